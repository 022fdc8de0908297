/*
 * Opens an outside file for reading only after proving it is a regular file, then reads it in a
 * loop until the request is met or the file ends. The constructor opens without blocking, checks
 * the type on the open descriptor and records the size. readSome is the only reading loop, and
 * read turns a short result into an error that names the missing part.
 */
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "fileio/SafeFile.h"

namespace fileio {
namespace {
// Names what the path is for the refusal message; any type the tests here do not match is reported
// only as not a regular file.
const char* kindOf(mode_t m) {
    if (S_ISDIR(m)) return "a folder";
    if (S_ISFIFO(m)) return "a FIFO";
    if (S_ISCHR(m) || S_ISBLK(m)) return "a device";
    if (S_ISSOCK(m)) return "a socket";
    return "not a regular file";
}
} // namespace

InputFile::InputFile(const std::string& path) : mPath(path) {
    checkPath(path);
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait forever.
    mFd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (mFd < 0) {
        const int err = errno;
        throw FileError(path, "cannot open \"" + path + "\": " + std::strerror(err), err);
    }
    struct stat st {};
    // The type is checked on the opened descriptor, not on the path, so the file checked is the
    // one read. A constructor that throws runs no destructor, hence the explicit closes.
    if (::fstat(mFd, &st) != 0) {
        const int err = errno;
        ::close(mFd);
        throw FileError(path, "cannot open \"" + path + "\": " + std::strerror(err), err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(mFd);
        throw FileError(path, "cannot read \"" + path + "\": it is " + kindOf(st.st_mode));
    }
    mSize = std::uint64_t(st.st_size);
}

InputFile::~InputFile() {
    if (mFd >= 0) ::close(mFd);
}

InputFile::InputFile(InputFile&& other) noexcept
    : mPath(std::move(other.mPath)), mFd(other.mFd), mSize(other.mSize) {
    other.mFd = -1;
}

std::size_t InputFile::readSome(void* out, std::size_t n) {
    char* p = static_cast<char*>(out);
    std::size_t total = 0;
    while (total < n) {
        const ssize_t got = ::read(mFd, p + total, n - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            throw FileError(mPath, "cannot read \"" + mPath + "\": " + std::strerror(err), err);
        }
        // Zero bytes means end of file, and the short count is returned as is.
        if (got == 0) break;
        total += std::size_t(got);
    }
    return total;
}

void InputFile::read(void* out, std::size_t n, std::string_view what) {
    if (readSome(out, n) != n)
        throw FileError(mPath, "\"" + mPath + "\" ends inside its " + std::string(what));
}

} // namespace fileio
