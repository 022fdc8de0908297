/*
 * Reads a whole file into memory under a byte limit, turning each failure into an Exception with
 * an error code. A missing path or a directory reports FILE_NOT_FOUND before opening, then fopen's
 * errno chooses between not-found and read error. Reading stops at the first short block, and
 * ferror separates end of file from a failed read.
 */
#include <quenra/Exception.h>
#include <quenra/FileReader.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace Quenra {

FileReader::FileReader(const String& path, std::size_t maxBytes) : mPath(path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path p(path.str());
    const fs::file_status st = fs::status(p, ec);
    if (path.empty() || !fs::exists(st) || fs::is_directory(st))
        throw Exception("File \"" + path + "\" does not exist", ErrorCode::FILE_NOT_FOUND);

    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) {
        const int err = errno;
        throw Exception("Cannot open \"" + path + "\": " + std::strerror(err),
                        err == ENOENT ? ErrorCode::FILE_NOT_FOUND : ErrorCode::FILE_READ_ERROR);
    }
    // Read in blocks rather than trusting a size reported up front: the file may be a pipe or
    // change while it is read.
    char block[1 << 16];
    for (;;) {
        const std::size_t n = std::fread(block, 1, sizeof block, f.get());
        // Checked before appending, so the buffer never grows past maxBytes.
        if (mData.size() + n > maxBytes)
            throw Exception("File \"" + path + "\" is larger than " + maxBytes + " bytes",
                            ErrorCode::FILE_READ_ERROR);
        mData.append(block, n);
        if (n < sizeof block) break;
    }
    if (std::ferror(f.get()))
        throw Exception("Cannot read \"" + path + "\": " + std::strerror(errno), ErrorCode::FILE_READ_ERROR);
}

} // namespace Quenra
