#include "image_io.h"
#include <OpenImageIO/imageio.h>
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace maxsdk_image {
namespace {

struct FormatRow {
    const char* extension;
    FileFormat format;
    const char* oiioName;
    OIIO::TypeDesc storage;
    int maxChannels;
};

// One row per file format the host writes.
const FormatRow kFormats[] = {
    {".png", FileFormat::Png, "png", OIIO::TypeDesc::UINT8, 4},
    {".exr", FileFormat::Exr, "openexr", OIIO::TypeDesc::FLOAT, 4},
    {".tif", FileFormat::Tiff, "tiff", OIIO::TypeDesc::UINT16, 4},
    {".tiff", FileFormat::Tiff, "tiff", OIIO::TypeDesc::UINT16, 4},
    {".hdr", FileFormat::Hdr, "hdr", OIIO::TypeDesc::FLOAT, 3},
};

const FormatRow* rowFor(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const FormatRow& r : kFormats)
        if (ext == r.extension) return &r;
    return nullptr;
}

std::string temporaryName(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

std::uint32_t crc32(const unsigned char* data, std::size_t n, std::uint32_t crc) {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    for (std::size_t i = 0; i < n; ++i)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

// The image library's PNG reader loses memory when libpng gives up on a damaged file, so PNG
// files are checked chunk by chunk (lengths, checksums, the closing IEND) before it sees them.
bool pngStructureSound(const std::string& path, std::string& why) {
    std::ifstream f(path, std::ios::binary);
    unsigned char head[8];
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!f.read(reinterpret_cast<char*>(head), 8) || !std::equal(head, head + 8, signature)) return true;
    std::vector<unsigned char> data;
    for (int chunk = 0;; ++chunk) {
        unsigned char h[8];
        if (!f.read(reinterpret_cast<char*>(h), 8)) {
            why = "PNG ends before its IEND chunk (chunk " + std::to_string(chunk) + ")";
            return false;
        }
        const std::uint32_t len =
            std::uint32_t(h[0]) << 24 | std::uint32_t(h[1]) << 16 | std::uint32_t(h[2]) << 8 | h[3];
        if (len > 0x7FFFFFFFu) {
            why = "PNG chunk " + std::to_string(chunk) + " has an impossible length";
            return false;
        }
        data.resize(std::size_t(len) + 4);
        if (!f.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()))) {
            why = "PNG chunk " + std::to_string(chunk) + " is cut short";
            return false;
        }
        std::uint32_t crc = crc32(h + 4, 4, 0xFFFFFFFFu);
        crc = crc32(data.data(), len, crc) ^ 0xFFFFFFFFu;
        const unsigned char* c = data.data() + len;
        const std::uint32_t stored =
            std::uint32_t(c[0]) << 24 | std::uint32_t(c[1]) << 16 | std::uint32_t(c[2]) << 8 | c[3];
        if (crc != stored) {
            why = "PNG chunk " + std::to_string(chunk) + " fails its checksum";
            return false;
        }
        if (std::equal(h + 4, h + 8, "IEND")) return true;
    }
}

} // namespace

FileFormat formatForPath(const std::string& path) {
    const FormatRow* r = rowFor(path);
    return r ? r->format : FileFormat::Unknown;
}

IoStatus writeImage(const std::string& path, const PixelView& view, int channelsOut, std::string& error) {
    const FormatRow* row = rowFor(path);
    if (!row) {
        error = "no image format for the extension of \"" + path + "\" (known: png, exr, tif, tiff, hdr)";
        return IoStatus::NoFormat;
    }
    if (view.width <= 0 || view.height <= 0 || (!view.bytes && !view.floats) || channelsOut < 1 ||
        channelsOut > view.channels) {
        error = "no pixels to write to \"" + path + "\"";
        return IoStatus::IoError;
    }
    channelsOut = std::min(channelsOut, row->maxChannels);
    auto out = OIIO::ImageOutput::create(row->oiioName);
    if (!out) {
        error = "image library has no writer \"" + std::string(row->oiioName) + "\" for \"" + path + "\"";
        return IoStatus::NoFormat;
    }
    OIIO::ImageSpec layout(view.width, view.height, channelsOut, row->storage);
    if (channelsOut == 4 || channelsOut == 2) layout.alpha_channel = channelsOut - 1;
    // Bitmaps hold colours not multiplied by alpha; files keep them as they are.
    layout.attribute("oiio:UnassociatedAlpha", 1);
    const std::string tmp = temporaryName(path);
    const OIIO::TypeDesc inType = view.bytes ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::FLOAT;
    const std::size_t pixelStride = inType.size() * std::size_t(view.channels);
    const void* data =
        view.bytes ? static_cast<const void*>(view.bytes) : static_cast<const void*>(view.floats);
    bool ok = out->open(tmp, layout) &&
              out->write_image(inType, data, OIIO::stride_t(pixelStride),
                               OIIO::stride_t(pixelStride * std::size_t(view.width))) &&
              out->close();
    if (!ok) {
        error = "cannot write \"" + path + "\": " + out->geterror();
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        return IoStatus::IoError;
    }
    out.reset();
    std::error_code ec;
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        error = "cannot move the written image over \"" + path + "\": " + ec.message();
        std::filesystem::remove(tmp, ec);
        return IoStatus::IoError;
    }
    return IoStatus::Ok;
}

IoStatus readImage(const std::string& path, int maxSide, std::int64_t maxPixels, LoadedImage& out,
                   std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "image file \"" + path + "\" not found";
        return IoStatus::NotFound;
    }
    std::string why;
    if (!pngStructureSound(path, why)) {
        error = "cannot read image \"" + path + "\": " + why;
        return IoStatus::BadFile;
    }
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto in = OIIO::ImageInput::open(path, &config);
    if (!in) {
        error = "cannot read image \"" + path + "\": " + OIIO::geterror();
        return IoStatus::BadFile;
    }
    const OIIO::ImageSpec& layout = in->spec();
    if (layout.width <= 0 || layout.height <= 0 || layout.nchannels <= 0 || layout.depth != 1) {
        error = "image \"" + path + "\" has no usable pixels (" + std::to_string(layout.width) + " x " +
                std::to_string(layout.height) + ", " + std::to_string(layout.nchannels) + " channels)";
        return IoStatus::BadFile;
    }
    if (layout.width > maxSide || layout.height > maxSide ||
        std::int64_t(layout.width) * layout.height > maxPixels) {
        error = "image \"" + path + "\" is too large (" + std::to_string(layout.width) + " x " +
                std::to_string(layout.height) + ")";
        return IoStatus::TooLarge;
    }
    out.width = layout.width;
    out.height = layout.height;
    out.channels = std::min(layout.nchannels, 4);
    out.eightBit = layout.format == OIIO::TypeDesc::UINT8;
    const std::size_t count = std::size_t(out.width) * std::size_t(out.height) * std::size_t(out.channels);
    bool ok;
    try {
        if (out.eightBit) {
            out.bytes.assign(count, 0);
            out.floats.clear();
            ok = in->read_image(0, 0, 0, out.channels, OIIO::TypeDesc::UINT8, out.bytes.data());
        } else {
            out.floats.assign(count, 0.f);
            out.bytes.clear();
            ok = in->read_image(0, 0, 0, out.channels, OIIO::TypeDesc::FLOAT, out.floats.data());
        }
    } catch (const std::bad_alloc&) {
        error = "out of memory reading image \"" + path + "\"";
        return IoStatus::TooLarge;
    }
    if (!ok) {
        error = "cannot read the pixels of \"" + path + "\": " + in->geterror();
        return IoStatus::BadFile;
    }
    return IoStatus::Ok;
}

} // namespace maxsdk_image
