/*
 * Writes through a temporary and a rename. The constructor creates a uniquely named temporary
 * beside the target with the right permissions, write appends to it, and commit flushes, closes,
 * renames and flushes the folder, in that order. A failure before the rename goes through fail,
 * which discards the temporary and throws. The destructor also discards, and mDone marks that the
 * temporary no longer exists under its own name. Each system step first takes a one-shot errno
 * from the testing slots.
 */
#include "fileio/SafeFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {
namespace {

// One errno slot per testing::Step, indexed by the enum's value; zero means no fault is pending.
std::array<std::atomic<int>, 6> gFaults{};

// The injected errno for this step, once; 0 to run the real call.
int injected(testing::Step step) { return gFaults[size_t(step)].exchange(0, std::memory_order_relaxed); }

std::string reason(int err) { return err ? std::string(": ") + std::strerror(err) : std::string(); }

// mkstemp creates files for the owner only; a saved file gets what the user's umask allows.
mode_t newFileMode() {
    // Computed once per process: a umask of 022 gives 0644 and 027 gives 0640, and 022 is assumed
    // when the status file cannot be read.
    static const mode_t mode = [] {
        mode_t mask = 022;
        if (FILE* f = std::fopen("/proc/self/status", "r")) {
            char line[128];
            while (std::fgets(line, sizeof line, f))
                if (std::strncmp(line, "Umask:", 6) == 0) mask = mode_t(std::strtoul(line + 6, nullptr, 8));
            std::fclose(f);
        }
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

// Example: "a.txt" gives ".", "/x" gives "/" and "/a/b" gives "/a", the folder whose entry the
// rename changes.
std::string folderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace

FileError::FileError(std::string path, const std::string& what, int code)
    : std::runtime_error(what), mPath(std::move(path)), mCode(code) {}

void checkPath(std::string_view path) {
    if (path.empty()) throw FileError(std::string(), "no file name given");
    if (path.find('\0') != std::string_view::npos) {
        std::string shown(path.substr(0, path.find('\0')));
        throw FileError(shown, "the file name \"" + shown + "\\0...\" holds a NUL byte");
    }
}

SafeFile::SafeFile(std::string target) : mTarget(std::move(target)) {
    checkPath(mTarget);
    struct stat st {};
    const bool exists = ::stat(mTarget.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode))
        throw FileError(mTarget, "cannot write \"" + mTarget + "\": it is " +
                                     (S_ISDIR(st.st_mode) ? "a folder" : "not a regular file"));
    // The temporary keeps the target's extension: some writers pick their format by it.
    const size_t slash = mTarget.find_last_of('/');
    const size_t dot = mTarget.find_last_of('.');
    // Example: "/d/pic.png" gives ".png" and the pattern "/d/pic.tmp-XXXXXX.png". A leading dot as
    // in "/d/.rc", or a dot only in a folder name, gives no extension, so the suffix goes at the
    // end.
    const std::string ext =
        dot != std::string::npos && (slash == std::string::npos || dot > slash + 1) ? mTarget.substr(dot) : "";
    std::string pattern = mTarget.substr(0, mTarget.size() - ext.size()) + ".tmp-XXXXXX" + ext;
    int err = injected(testing::Step::Create);
    if (!err) {
        // The suffix length makes mkostemps replace only the six X's in front of the extension.
        mFd = ::mkostemps(pattern.data(), int(ext.size()), O_CLOEXEC);
        if (mFd < 0) err = errno;
    }
    if (err) throw FileError(mTarget, "cannot create a file beside \"" + mTarget + "\"" + reason(err), err);
    mTemp = std::move(pattern);
    // Going through fail removes the temporary that was just created before the error is thrown.
    if (::fchmod(mFd, exists ? (st.st_mode & 07777) : newFileMode()) != 0) fail("cannot set the permissions of", errno);
}

SafeFile::~SafeFile() { discard(); }

SafeFile::SafeFile(SafeFile&& other) noexcept
    : mTarget(std::move(other.mTarget)), mTemp(std::move(other.mTemp)), mFd(other.mFd), mDone(other.mDone) {
    other.mFd = -1;
    // Marking the source done keeps its destructor from unlinking the temporary that the new
    // object now owns.
    other.mDone = true;
}

void SafeFile::fail(const std::string& what, int err) {
    discard();
    throw FileError(mTarget, what + " \"" + mTarget + "\"" + reason(err), err);
}

void SafeFile::write(const void* data, std::size_t n) {
    if (mDone || mFd < 0) throw FileError(mTarget, "\"" + mTarget + "\" is no longer open for writing");
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        int err = injected(testing::Step::Write);
        ssize_t got = -1;
        if (!err) {
            got = ::write(mFd, p, n);
            if (got < 0) err = errno;
            else if (got == 0) err = ENOSPC;
        }
        // A write that returns zero counts as a full disk, because retrying it could loop forever;
        // interrupted calls retry with the same pointer.
        if (err == EINTR) continue;
        if (err) fail("cannot write", err);
        p += got;
        n -= size_t(got);
    }
}

void SafeFile::commit() {
    if (mDone || mFd < 0) throw FileError(mTarget, "\"" + mTarget + "\" is no longer open for writing");
    // A writer that opened the temporary by name wrote the same inode: syncing ours flushes it.
    int err = injected(testing::Step::Sync);
    if (!err && ::fsync(mFd) != 0) err = errno;
    if (err) fail("cannot flush to the disk", err);
    // Delayed write errors (network and full file systems) surface at close; never retry it.
    err = injected(testing::Step::Close);
    // The descriptor is cleared before closing, so a later discard never closes it again, whatever
    // close returns.
    const int fd = mFd;
    mFd = -1;
    if (err) ::close(fd);
    else if (::close(fd) != 0) err = errno;
    if (err) fail("cannot finish writing", err);
    err = injected(testing::Step::Rename);
    if (!err && std::rename(mTemp.c_str(), mTarget.c_str()) != 0) err = errno;
    if (err) fail("cannot replace", err);
    // The temporary's name is gone from here on, so discard must not unlink it. A folder-sync
    // failure below leaves the new target in place and only reports.
    mDone = true;
    // The rename itself lives in the folder: without this a power cut could still lose it.
    const std::string folder = folderOf(mTarget);
    err = injected(testing::Step::SyncFolder);
    if (!err) {
        const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) err = errno;
        else {
            if (::fsync(dir) != 0 && errno != EINVAL) err = errno; // EINVAL: no folder sync there
            ::close(dir);
        }
    }
    if (err)
        throw FileError(mTarget, "\"" + mTarget + "\" was written but its folder could not be flushed to the disk" +
                                     reason(err), err);
}

void SafeFile::discard() noexcept {
    closeQuietly(mFd);
    // An empty mTemp means the temporary was never created, so there is nothing to remove.
    if (!mDone && !mTemp.empty()) ::unlink(mTemp.c_str());
    mDone = true;
}

void writeFile(const std::string& path, std::string_view bytes) {
    SafeFile f(path);
    f.write(bytes);
    f.commit();
}

bool writeFile(const std::string& path, std::string_view bytes, std::string& error) noexcept {
    try {
        writeFile(path, bytes);
        return true;
    } catch (const std::exception& e) {
        // A FileError's message already names the file and the reason, so it is passed on
        // unchanged.
        error = e.what();
        return false;
    }
}

namespace testing {
// A second call before the step runs replaces the pending errno rather than queueing another one.
void failNext(Step step, int err) { gFaults[size_t(step)].store(err, std::memory_order_relaxed); }
void clearFaults() {
    for (auto& f : gFaults) f.store(0, std::memory_order_relaxed);
}
} // namespace testing

} // namespace fileio
