// Writing and opening files safely.
//
// Every file the project writes goes through SafeFile: the bytes go to a temporary file with a
// unique name beside the target, every write and the close are checked, the data is flushed to
// the disk, the temporary is renamed over the target and the folder is flushed. On any failure the
// previous target is untouched, the temporary is removed and a FileError names the file and the
// system's reason. Readers of outside files open them through InputFile, which refuses FIFOs,
// devices, sockets and folders without blocking on them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace fileio {

// A failed file operation. what() is a complete sentence naming the file; code() is the errno
// behind it (0 when the failure is not the system's, such as a NUL inside a path).
class FileError : public std::runtime_error {
public:
    FileError(std::string path, const std::string& what, int code = 0);
    const std::string& path() const noexcept { return mPath; }
    int code() const noexcept { return mCode; }

private:
    std::string mPath;
    int mCode;
};

// Throws FileError when path cannot name a file: empty, or holding a NUL byte (which the system
// would read as the end of a shorter path).
void checkPath(std::string_view path);

// A file being written. The target changes only in commit(); destroying a SafeFile that was not
// committed (or whose commit failed) removes the temporary. One thread per object.
class SafeFile {
public:
    // Creates the temporary. Throws FileError when the path is invalid, the folder is missing or
    // not writable, or the target exists and is not a regular file (a folder, device or FIFO is
    // never replaced).
    explicit SafeFile(std::string target);
    ~SafeFile();
    SafeFile(SafeFile&& other) noexcept;
    SafeFile& operator=(SafeFile&&) = delete;
    SafeFile(const SafeFile&) = delete;

    const std::string& target() const noexcept { return mTarget; }
    // For libraries that write by file name (image and XML writers): they write this path, then
    // the caller commits. The temporary carries the target's extension.
    const std::string& temporaryPath() const noexcept { return mTemp; }

    // Appends n bytes; retries short writes and interrupted calls. Throws FileError (the disk is
    // full, the file too large, an I/O error); the SafeFile can then only be discarded.
    void write(const void* data, std::size_t n);
    void write(std::string_view bytes) { write(bytes.data(), bytes.size()); }

    // Flushes the data to the disk, closes, renames over the target and flushes the folder.
    // Throws FileError; the temporary is removed and the target untouched if it fails before the
    // rename. Permissions are the previous target's, or the usual ones for a new file (umask).
    void commit();
    // Removes the temporary; the target stays as it was.
    void discard() noexcept;

private:
    [[noreturn]] void fail(const std::string& what, int err);

    std::string mTarget;
    std::string mTemp;
    int mFd = -1;
    bool mDone = false;
};

// The whole file at once, through SafeFile. Throws FileError.
void writeFile(const std::string& path, std::string_view bytes);
// The same for callers that report errors as text: false, with a message naming the file.
bool writeFile(const std::string& path, std::string_view bytes, std::string& error) noexcept;

// A regular file opened for reading. Opening never blocks (O_NONBLOCK, then fstat): FIFOs,
// devices, sockets and folders are refused with a FileError naming what the path is.
class InputFile {
public:
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& path() const noexcept { return mPath; }
    // The size when opened; readers bound what they read by it and by what the data announces.
    std::uint64_t size() const noexcept { return mSize; }
    // Reads up to n bytes; fewer only at the end of the file. Throws FileError on an I/O error.
    std::size_t readSome(void* out, std::size_t n);
    // Reads exactly n bytes; throws FileError (naming what) if the file ends first.
    void read(void* out, std::size_t n, std::string_view what = "data");

private:
    std::string mPath;
    int mFd = -1;
    std::uint64_t mSize = 0;
};

// Test hooks: the next time a step of SafeFile runs anywhere in the process, it fails with the
// given errno instead of calling the system (write, flush to disk, close and rename are hard to
// make fail on demand otherwise).
namespace testing {
enum class Step { Create, Write, Sync, Close, Rename, SyncFolder };
void failNext(Step step, int err);
void clearFaults();
} // namespace testing

} // namespace fileio
