#pragma once

#include <quenra/String.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace Quenra {

/// The whole content of a file, read once at construction. Throws Exception with
/// ErrorCode::FILE_NOT_FOUND when nothing exists at the path (or it is a directory), and
/// ErrorCode::FILE_READ_ERROR when it exists but cannot be read or exceeds maxBytes.
class FileReader {
public:
    static constexpr std::size_t DEFAULT_MAX_BYTES = std::size_t(256) << 20;

    explicit FileReader(const String& path, std::size_t maxBytes = DEFAULT_MAX_BYTES);

    const String& getPath() const { return mPath; }
    std::string_view getData() const { return mData; }
    std::size_t getSize() const { return mData.size(); }

private:
    String mPath;
    std::string mData;
};

} // namespace Quenra
