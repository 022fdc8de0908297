// Image files through OpenImageIO, kept out of the public headers.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace maxsdk_image {

enum class FileFormat { Png, Exr, Tiff, Hdr, Unknown };

// By the file name's extension, case-insensitive.
FileFormat formatForPath(const std::string& path);

// Interleaved pixels, top row first: either bytes or floats, `channels` per pixel.
struct PixelView {
    int width = 0, height = 0, channels = 4;
    const std::uint8_t* bytes = nullptr;
    const float* floats = nullptr;
};

enum class IoStatus { Ok, NotFound, NoFormat, BadFile, TooLarge, IoError };

// Writes `channelsOut` channels (the first ones of the view) in the format the name asks for,
// through a temporary file in the same folder renamed over the target.
IoStatus writeImage(const std::string& path, const PixelView& view, int channelsOut, std::string& error);

struct LoadedImage {
    int width = 0, height = 0, channels = 0;
    bool eightBit = false;           // pixels in bytes, else in floats
    std::vector<std::uint8_t> bytes; // width * height * channels
    std::vector<float> floats;
};

// Rejects images whose side exceeds maxSide or whose pixel count exceeds maxPixels.
IoStatus readImage(const std::string& path, int maxSide, std::int64_t maxPixels, LoadedImage& out,
                   std::string& error);

} // namespace maxsdk_image
