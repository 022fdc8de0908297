#include "image_io.h"
#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>
#include <fileio/SafeFile.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    std::error_code ec;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, ec);
    if (ec) return true; // the image library reports what it cannot read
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
        // A length beyond what the file still holds is refused before anything is allocated for it.
        const std::streamoff at = f.tellg();
        const bool fits = at >= 0 && std::uintmax_t(len) + 4 <= fileSize - std::uintmax_t(at);
        if (fits) data.resize(std::size_t(len) + 4);
        if (!fits || !f.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()))) {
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

// What a file can announce before anything is allocated for it. No codec of these formats packs
// real pixels much beyond 1000:1 (deflate's ceiling), so pixel data beyond 4096 times the file's size
// (and beyond a floor that any small file may claim) is a damaged or hostile header. Tiles may be
// larger than a small image, up to the same floor.
constexpr double kFloorBytes = 16 << 20, kMostBytesPerFileByte = 4096;

bool moreThanFileCanHold(double pixelBytes, std::uintmax_t fileSize) {
    return pixelBytes > std::max(kFloorBytes, double(fileSize) * kMostBytesPerFileByte);
}

bool tileTooLarge(double tileBytes, double imageBytes) {
    return tileBytes > std::max(kFloorBytes, imageBytes);
}

std::string announced(std::int64_t w, std::int64_t h, double bytes, std::uintmax_t fileSize) {
    char amount[32]; // beyond 64 bits for some headers
    std::snprintf(amount, sizeof amount, "%.0f", bytes);
    return "it announces " + std::to_string(w) + " x " + std::to_string(h) + " pixels (" + amount +
           " bytes), more than its " + std::to_string(fileSize) + " bytes can hold";
}

// Why a header value of a known OpenEXR type does not fill exactly the size declared for it.
std::string exrValueMismatch(const std::string& type, const unsigned char* v, std::uint32_t size) {
    static const std::pair<const char*, std::uint32_t> fixed[] = {
        {"box2i", 16},      {"box2f", 16},   {"chromaticities", 32},
        {"compression", 1}, {"double", 8},   {"envmap", 1},
        {"float", 4},       {"int", 4},      {"keycode", 28},
        {"lineOrder", 1},   {"m33f", 36},    {"m33d", 72},
        {"m44f", 64},       {"m44d", 128},   {"rational", 8},
        {"tiledesc", 9},    {"timecode", 8}, {"v2i", 8},
        {"v2f", 8},         {"v2d", 16},     {"v3i", 12},
        {"v3f", 12},        {"v3d", 24},     {"deepImageState", 1}};
    for (const auto& [name, bytes] : fixed)
        if (type == name && size != bytes)
            return "of type " + type + " declares " + std::to_string(size) + " bytes, not " +
                   std::to_string(bytes);
    if (type == "chlist") {
        // Entries of a name, then 16 bytes; a closing empty name ends the list at the value's end.
        std::uint32_t at = 0;
        while (at < size && v[at] != 0) {
            const auto* end = static_cast<const unsigned char*>(std::memchr(v + at, 0, size - at));
            if (!end || std::uint32_t(end - v) + 17 > size)
                return "(a channel list) runs past its declared size";
            at = std::uint32_t(end - v) + 17;
        }
        if (at + 1 != size) return "(a channel list) does not end where its declared size does";
    }
    if (type == "preview") {
        if (size < 8) return "(a preview) is shorter than its own size fields";
        const std::uint64_t w = std::uint32_t(v[0] | v[1] << 8 | v[2] << 16 | std::uint32_t(v[3]) << 24);
        const std::uint64_t h = std::uint32_t(v[4] | v[5] << 8 | v[6] << 16 | std::uint32_t(v[7]) << 24);
        if ((h != 0 && w > size / 4 / h) || 8 + 4 * w * h != size)
            return "(a preview) declares " + std::to_string(w) + " x " + std::to_string(h) + " pixels in " +
                   std::to_string(size) + " bytes";
    }
    return "";
}

// Why an OpenEXR file the image library could not read is damaged, when its layout shows it: a
// single-part file whose chunk offsets or chunk sizes run past the end of the file was cut short.
// Empty when the layout looks sound or is of a kind not checked here (multi-part, deep, multi-level).
// With headerOnly, only the header is walked: the image library allocates what an attribute
// declares before it finds the file too short, so a header that promises more than the file holds
// is refused before the library sees it.
std::string exrDamage(const std::string& path, bool headerOnly = false) {
    std::error_code ec;
    const std::uintmax_t fileSize = std::filesystem::file_size(path, ec);
    const std::uintmax_t limit = headerOnly ? (std::uintmax_t(1) << 20) : (std::uintmax_t(64) << 20);
    if (ec || (!headerOnly && fileSize > limit)) return "";
    std::ifstream f(path, std::ios::binary);
    static const unsigned char magic[4] = {0x76, 0x2F, 0x31, 0x01};
    std::vector<unsigned char> d(std::size_t(std::min(fileSize, limit)));
    if (d.size() < 8 || !f.read(reinterpret_cast<char*>(d.data()), 4) ||
        !std::equal(magic, magic + 4, d.data()) ||
        !f.read(reinterpret_cast<char*>(d.data()) + 4, std::streamsize(d.size() - 4)))
        return "";
    auto u32 = [&](std::size_t at) {
        return std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16 |
               std::uint32_t(d[at + 3]) << 24;
    };
    auto i32 = [&](std::size_t at) { return std::int32_t(u32(at)); };
    if (d.size() < 8 || u32(0) != 20000630u) return "";
    const std::uint32_t flags = u32(4);
    if (flags & (0x800u | 0x1000u)) return ""; // deep or multi-part
    const bool tiled = flags & 0x200u;
    std::int64_t x0 = 0, y0 = 0, x1 = -1, y1 = -1, tileW = 0, tileH = 0;
    int compression = -1, levelMode = 0;
    std::uint64_t pixelBytes = 0;
    std::size_t at = 8;
    for (;;) {
        if (at >= d.size()) return d.size() < fileSize ? "" : "the header is cut short";
        if (d[at] == 0) {
            ++at;
            break;
        }
        const auto nameEnd = std::find(d.begin() + std::ptrdiff_t(at), d.end(), 0);
        const std::string name(d.begin() + std::ptrdiff_t(at), nameEnd);
        const auto typeEnd = nameEnd == d.end() ? d.end() : std::find(nameEnd + 1, d.end(), 0);
        if (typeEnd == d.end() || std::size_t(typeEnd - d.begin()) + 5 > d.size())
            return d.size() < fileSize ? "" : "the header is cut short";
        const std::size_t value = std::size_t(typeEnd - d.begin()) + 5;
        const std::uint32_t size = u32(value - 4);
        if (size > fileSize - value)
            return "the header is cut short: its attribute \"" + name + "\" declares " +
                   std::to_string(size) + " bytes and the file has " + std::to_string(fileSize);
        if (size > d.size() - value) return "";
        // The library reads a value of a known type by its structure, not by its declared size: a
        // size that disagrees sends it reading the rest of the header out of step (into sizes of
        // gigabytes it allocates), and a preview is allocated as its own header says.
        const std::string type(nameEnd + 1, typeEnd);
        if (std::string why = exrValueMismatch(type, d.data() + value, size); !why.empty())
            return "its header attribute \"" + name + "\" " + why;
        if (name == "dataWindow" && size == 16) {
            x0 = i32(value), y0 = i32(value + 4), x1 = i32(value + 8), y1 = i32(value + 12);
        } else if (name == "compression" && size == 1) {
            compression = d[value];
        } else if (name == "tiles" && size == 9) {
            tileW = u32(value), tileH = u32(value + 4), levelMode = d[value + 8] & 0x0F;
        } else if (name == "channels") {
            // name, pixel type (1: half), linear flag, 3 reserved bytes, x and y sampling
            pixelBytes = 0;
            for (std::size_t c = value, end = value + size; c < end && d[c] != 0;) {
                const std::size_t type =
                    std::size_t(std::find(d.begin() + std::ptrdiff_t(c), d.begin() + std::ptrdiff_t(end), 0) -
                                d.begin()) +
                    1;
                if (type + 16 > end) break;
                pixelBytes += u32(type) == 1 ? 2 : 4;
                c = type + 16;
            }
        }
        at = value + size;
    }
    const std::int64_t width = x1 - x0 + 1, height = y1 - y0 + 1;
    // The library sets aside line and tile buffers as it opens the file.
    if (headerOnly) {
        const double imageBytes =
            width > 0 && height > 0 ? double(width) * double(height) * double(pixelBytes) : 0;
        if (moreThanFileCanHold(imageBytes, fileSize)) return announced(width, height, imageBytes, fileSize);
        if (tiled && tileTooLarge(double(tileW) * double(tileH) * double(pixelBytes), imageBytes))
            return "it declares tiles of " + std::to_string(tileW) + " x " + std::to_string(tileH) +
                   " pixels, larger than the image (" + std::to_string(width) + " x " +
                   std::to_string(height) + ")";
    }
    if (headerOnly || d.size() < fileSize) return "";
    static const int linesPerChunk[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
    if (width <= 0 || height <= 0 || compression < 0 || compression > 9) return "";
    std::int64_t chunks;
    if (tiled) {
        if (tileW <= 0 || tileH <= 0 || levelMode != 0) return "";
        const std::int64_t across = (width + tileW - 1) / tileW, down = (height + tileH - 1) / tileH;
        if (across > std::int64_t(d.size()) || down > std::int64_t(d.size()))
            return "the file ends inside its table of tiles";
        chunks = across * down;
    } else {
        chunks = (height + linesPerChunk[compression] - 1) / linesPerChunk[compression];
    }
    const std::size_t tableEnd = at + std::size_t(chunks) * 8;
    if (chunks <= 0 || chunks > std::int64_t(d.size()) || tableEnd > d.size())
        return "the file ends inside its table of " + std::to_string(chunks) + " chunks";
    const std::size_t chunkHead = tiled ? 20 : 8;
    const std::string of = " of its " + std::to_string(d.size()) + " bytes";
    std::int64_t beyond = 0;
    std::uint64_t firstBeyond = 0;
    std::string shortChunk;
    for (std::int64_t k = 0; k < chunks; ++k) {
        std::uint64_t offset = 0;
        for (int b = 7; b >= 0; --b)
            offset = offset << 8 | d[at + std::size_t(k) * 8 + std::size_t(b)];
        if (offset < tableEnd) continue; // a broken table entry the library may rebuild by itself
        if (d.size() < chunkHead || offset > d.size() - chunkHead) {
            if (beyond++ == 0) firstBeyond = offset;
            continue;
        }
        const std::uint64_t end = offset + chunkHead + u32(std::size_t(offset) + chunkHead - 4);
        if (end > d.size() && shortChunk.empty())
            shortChunk = "the file is cut short: chunk " + std::to_string(k + 1) + " of " +
                         std::to_string(chunks) + " needs bytes " + std::to_string(offset) + " to " +
                         std::to_string(end) + of;
    }
    if (beyond)
        return "the file is cut short: " + std::to_string(beyond) + " of its " + std::to_string(chunks) +
               " chunks start beyond its " + std::to_string(d.size()) + " bytes (the first at byte " +
               std::to_string(firstBeyond) + ")";
    if (!shortChunk.empty()) return shortChunk;
    return "";
}

// The first bytes of a file name its reader when its format has a signature.
const char* readerBySignature(const unsigned char* h, std::size_t n) {
    auto starts = [&](const char* sig, std::size_t len) { return n >= len && std::memcmp(h, sig, len) == 0; };
    if (starts("\x89PNG\r\n\x1a\n", 8)) return "png";
    if (starts("\x76\x2f\x31\x01", 4)) return "openexr";
    if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) return "tiff";
    if (starts("#?RADIANCE", 10) || starts("#?RGBE", 6)) return "hdr";
    if (starts("\xff\xd8\xff", 3)) return "jpeg";
    return nullptr;
}

// The reader of a file: its signature's (a PNG named .exr is still read as a PNG), else its
// extension's. Only that reader sees the file: left to itself, the image library hands a file its
// reader refuses to every reader it has, dozens of formats the host never meant to parse.
std::string readerFor(const std::string& path, const unsigned char* head, std::size_t n) {
    if (const char* r = readerBySignature(head, n)) return r;
    std::string ext = std::filesystem::path(path).extension().string();
    if (ext.size() < 2) return "";
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& [format, extensions] : OIIO::get_extension_map())
        if (std::find(extensions.begin(), extensions.end(), ext.substr(1)) != extensions.end()) return format;
    return "";
}

// Why a TGA file cannot hold the pixels its header announces: the reader of the image library
// fills what a cut-short file lacks with black and reports success. Empty when the pixel data is
// whole (a missing footer or extension area is harmless) or the header is of a kind not checked here.
std::string tgaDamage(const std::vector<unsigned char>& d) {
    if (d.size() < 18) return "the file is shorter than its 18-byte header";
    auto u16 = [&](std::size_t at) { return std::size_t(d[at]) | std::size_t(d[at + 1]) << 8; };
    const int type = d[2];
    const bool rle = type >= 9 && type <= 11;
    if ((type < 1 || type > 3) && !rle) return "";
    const std::size_t mapEntries = d[1] == 1 ? u16(5) : 0;
    const std::size_t mapBytes = mapEntries * ((std::size_t(d[7]) + 7) / 8);
    const std::size_t pixelBytes = (std::size_t(d[16]) + 7) / 8;
    const std::size_t pixels = u16(12) * u16(14);
    std::size_t at = 18 + std::size_t(d[0]) + mapBytes;
    const std::string cut = "the file is cut short: its pixel data ";
    if (at > d.size())
        return cut + "would start at byte " + std::to_string(at) + " of its " + std::to_string(d.size());
    if (pixelBytes == 0) return "";
    if (!rle) {
        if (pixels * pixelBytes <= d.size() - at) return "";
        return cut + "needs " + std::to_string(pixels * pixelBytes) + " bytes from byte " +
               std::to_string(at) + " and the file has " + std::to_string(d.size());
    }
    std::size_t done = 0;
    while (done < pixels) {
        if (at >= d.size()) break;
        const unsigned char packet = d[at++];
        const std::size_t count = (packet & 0x7Fu) + 1;
        const std::size_t bytes = packet & 0x80u ? pixelBytes : count * pixelBytes;
        if (bytes > d.size() - at) break;
        at += bytes;
        done += count;
    }
    if (done >= pixels) return "";
    return "the file is cut short: its run-length pixel data ends after " + std::to_string(done) +
           " of its " + std::to_string(pixels) + " pixels";
}

// The first `channels` channels of the whole image, converted to `want`. Read in the file's own
// format and converted here: the image library's own converting read stages each call through a
// 64 MB buffer, however small the image.
bool readPixels(OIIO::ImageInput& in, const OIIO::ImageSpec& layout, int channels, OIIO::TypeDesc want,
                void* out) {
    OIIO::TypeDesc native = layout.format;
    for (int c = 0; c < channels && std::size_t(c) < layout.channelformats.size(); ++c)
        if (layout.channelformats[std::size_t(c)] != layout.channelformats[0])
            return in.read_image(0, 0, 0, channels, want, out); // mixed channel formats: the library converts
    if (!layout.channelformats.empty()) native = layout.channelformats[0];
    const std::size_t values = std::size_t(layout.width) * std::size_t(layout.height) * std::size_t(channels);
    std::vector<unsigned char> staging;
    void* target = out;
    if (native != want) {
        staging.resize(values * native.size());
        target = staging.data();
    }
    const bool ok = layout.tile_width > 0 ? in.read_native_tiles(0, 0, layout.x, layout.x + layout.width,
                                                                 layout.y, layout.y + layout.height, layout.z,
                                                                 layout.z + 1, 0, channels, target)
                                          : in.read_native_scanlines(0, 0, layout.y, layout.y + layout.height,
                                                                     layout.z, 0, channels, target);
    if (!ok || native == want) return ok;
    if (!OIIO::convert_image(channels, layout.width, layout.height, 1, staging.data(), native,
                             OIIO::AutoStride, OIIO::AutoStride, OIIO::AutoStride, out, want,
                             OIIO::AutoStride, OIIO::AutoStride, OIIO::AutoStride)) {
        in.errorfmt("cannot convert its pixels from {}", native);
        return false;
    }
    return true;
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
    const OIIO::TypeDesc inType = view.bytes ? OIIO::TypeDesc::UINT8 : OIIO::TypeDesc::FLOAT;
    const std::size_t pixelStride = inType.size() * std::size_t(view.channels);
    const void* data =
        view.bytes ? static_cast<const void*>(view.bytes) : static_cast<const void*>(view.floats);
    try {
        fileio::SafeFile file(path);
        // Encoded in memory where the writer allows it, so that every byte reaches the disk through
        // checked writes (image writers do not all check theirs); by name into the temporary if not.
        std::vector<unsigned char> encoded;
        OIIO::Filesystem::IOVecOutput memory(encoded);
        const bool inMemory = out->supports("ioproxy") && out->set_ioproxy(&memory);
        const bool ok = out->open(inMemory ? path : file.temporaryPath(), layout) &&
                        out->write_image(inType, data, OIIO::stride_t(pixelStride),
                                         OIIO::stride_t(pixelStride * std::size_t(view.width))) &&
                        out->close();
        if (!ok) {
            error = "cannot write \"" + path + "\": " + out->geterror();
            return IoStatus::IoError;
        }
        if (inMemory) file.write(encoded.data(), encoded.size());
        out.reset();
        file.commit();
    } catch (const fileio::FileError& e) {
        error = e.what();
        return IoStatus::IoError;
    }
    return IoStatus::Ok;
}

IoStatus readImage(const std::string& path, int maxSide, std::int64_t maxPixels, LoadedImage& out,
                   std::string& error) {
    std::error_code ec;
    const auto kind = std::filesystem::status(path, ec).type();
    if (kind == std::filesystem::file_type::not_found || kind == std::filesystem::file_type::none) {
        error = "image file \"" + path + "\" not found";
        return IoStatus::NotFound;
    }
    if (kind != std::filesystem::file_type::regular) {
        error = "cannot read image \"" + path + "\": it is not a regular file";
        return IoStatus::IoError;
    }
    std::string why;
    if (!pngStructureSound(path, why)) {
        error = "cannot read image \"" + path + "\": " + why;
        return IoStatus::BadFile;
    }
    if (std::string damage = exrDamage(path, true); !damage.empty()) {
        error = "cannot read image \"" + path + "\": " + damage;
        return IoStatus::BadFile;
    }
    const std::uintmax_t fileSize = std::filesystem::file_size(path, ec);
    unsigned char head[16] = {};
    std::size_t headSize = 0;
    if (std::ifstream f{path, std::ios::binary})
        headSize = std::size_t(f.read(reinterpret_cast<char*>(head), 16).gcount());
    const std::string reader = readerFor(path, head, headSize);
    if (reader.empty()) {
        error = "cannot read image \"" + path +
                "\": neither its first bytes nor its extension name an image format";
        return IoStatus::BadFile;
    }
    if (reader == "targa") {
        std::ifstream f(path, std::ios::binary);
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(f)), {});
        if (std::string damage = tgaDamage(bytes); !damage.empty()) {
            error = "cannot read image \"" + path + "\": " + damage;
            return IoStatus::BadFile;
        }
    }
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    // Opened in two steps so that the reader hands back the file's layout as it opens it.
    OIIO::ImageSpec layout;
    auto in = OIIO::ImageInput::create(reader, false, &config);
    if (!in || !in->open(path, layout, config)) {
        error = "cannot read image \"" + path + "\": " + (in ? in->geterror() : OIIO::geterror());
        if (std::string damage = exrDamage(path); !damage.empty()) error += " (" + damage + ")";
        return IoStatus::BadFile;
    }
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
    // The image library reads a tiled file a row of whole tiles at a time: a header whose tiles
    // dwarf the image would have it allocate gigabytes for a few pixels.
    if (layout.tile_width > 0 &&
        tileTooLarge(double(layout.tile_bytes(true)), double(layout.image_bytes(true)))) {
        error = "image \"" + path + "\" declares tiles of " + std::to_string(layout.tile_width) + " x " +
                std::to_string(layout.tile_height) + " pixels, larger than the image (" +
                std::to_string(layout.width) + " x " + std::to_string(layout.height) + ")";
        return IoStatus::BadFile;
    }
    int channels = std::min(layout.nchannels, 4);
    // A TGA file says whether its fourth channel is opacity; "undefined" alpha (often all zero)
    // would make the picture transparent.
    if (channels == 4 && layout.get_int_attribute("targa:alpha_type", 3) < 3) channels = 3;
    const std::size_t count = std::size_t(layout.width) * std::size_t(layout.height) * std::size_t(channels);
    if (const double bytes = double(count) * double(layout.format.size());
        moreThanFileCanHold(bytes, fileSize)) {
        error =
            "cannot read image \"" + path + "\": " + announced(layout.width, layout.height, bytes, fileSize);
        return IoStatus::BadFile;
    }
    out.width = layout.width;
    out.height = layout.height;
    out.channels = channels;
    out.eightBit = layout.format == OIIO::TypeDesc::UINT8;
    bool ok;
    try {
        if (out.eightBit) {
            out.bytes.assign(count, 0);
            out.floats.clear();
            ok = readPixels(*in, layout, channels, OIIO::TypeDesc::UINT8, out.bytes.data());
        } else {
            out.floats.assign(count, 0.f);
            out.bytes.clear();
            ok = readPixels(*in, layout, channels, OIIO::TypeDesc::FLOAT, out.floats.data());
        }
    } catch (const std::bad_alloc&) {
        error = "out of memory reading image \"" + path + "\"";
        return IoStatus::TooLarge;
    }
    // Some readers (JPEG) fill in what a cut-short file lacks and only leave a message behind.
    std::string late = ok && in->has_error() ? in->geterror() : std::string();
    if (!late.empty()) {
        error = "cannot read the pixels of \"" + path + "\": " + late;
        return IoStatus::BadFile;
    }
    if (!ok) {
        error = "cannot read the pixels of \"" + path + "\": " + in->geterror();
        if (std::string damage = exrDamage(path); !damage.empty()) error += " (" + damage + ")";
        return IoStatus::BadFile;
    }
    return IoStatus::Ok;
}

} // namespace maxsdk_image
