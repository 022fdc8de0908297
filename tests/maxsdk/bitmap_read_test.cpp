// Reading image files: every failure names the file and the reader's reason, in the manager's last
// error and in its list of unreadable files; tiled files load; real files of other tools load.
#include <gtest/gtest.h>
#include <OpenImageIO/imageio.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <bitmap.h>
#include <unistd.h>
#include "core/TempDir.h"

namespace {

struct BitmapDeleter {
    void operator()(Bitmap* b) const {
        if (b) b->DeleteThis();
    }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

BitmapPtr load(const std::filesystem::path& path, BMMRES& status) {
    BitmapInfo bi(FromUTF8(path.string()).c_str());
    status = BMMRES_SUCCESS;
    return BitmapPtr(TheManager->Load(&bi, &status));
}

// A small RGBA image, written by the image library itself in the layout asked for.
void writeImage(const std::filesystem::path& path, int w, int h, int tile) {
    OIIO::ImageSpec layout(w, h, 4, OIIO::TypeDesc::HALF);
    layout.alpha_channel = 3;
    layout.tile_width = layout.tile_height = tile;
    std::vector<float> px(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* p = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            p[0] = float(x) / 64.f, p[1] = float(y) / 64.f, p[2] = 0.5f, p[3] = 1.f;
        }
    auto out = OIIO::ImageOutput::create(path.string());
    ASSERT_TRUE(out && out->open(path.string(), layout) &&
                out->write_image(OIIO::TypeDesc::FLOAT, px.data()) && out->close());
}

TEST(BitmapRead, UnreadableFilesAreReportedWithTheirReason) {
    TempDir dir;
    writeImage(dir / "good.exr", 40, 30, 0);
    writeImage(dir / "tiled.exr", 40, 30, 16);
    const auto size = std::filesystem::file_size(dir / "good.exr");
    std::filesystem::copy_file(dir / "good.exr", dir / "cut.exr");
    std::filesystem::resize_file(dir / "cut.exr", size - 40);
    std::filesystem::copy_file(dir / "tiled.exr", dir / "cut_tiled.exr");
    std::filesystem::resize_file(dir / "cut_tiled.exr", std::filesystem::file_size(dir / "tiled.exr") / 2);
    // The JPEG reader fills in what a cut-short file lacks and leaves only a message behind.
    writeImage(dir / "whole.jpg", 64, 48, 0);
    std::filesystem::copy_file(dir / "whole.jpg", dir / "cut.jpg");
    std::filesystem::resize_file(dir / "cut.jpg", std::filesystem::file_size(dir / "whole.jpg") / 2);
    {
        // An attribute that declares more bytes than the file holds (the image library would
        // allocate them first).
        std::filesystem::copy_file(dir / "good.exr", dir / "huge_attribute.exr");
        std::fstream f(dir / "huge_attribute.exr", std::ios::in | std::ios::out | std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(f)), {});
        const std::string key("lineOrder\0lineOrder\0", 20);
        const auto at = bytes.find(key);
        ASSERT_NE(at, std::string::npos);
        f.seekp(std::streamoff(at + key.size()));
        f.write("\0\0\0\x68", 4);
    }
    {
        // A data window of 30001 x 30001 pixels: gigabytes announced by a file of a few kilobytes.
        std::filesystem::copy_file(dir / "good.exr", dir / "huge_window.exr");
        std::fstream f(dir / "huge_window.exr", std::ios::in | std::ios::out | std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(f)), {});
        const std::string key("dataWindow\0box2i\0\x10\0\0\0", 21);
        const auto at = bytes.find(key);
        ASSERT_NE(at, std::string::npos);
        f.seekp(std::streamoff(at + key.size() + 8));
        f.write("\x30\x75\0\0\x30\x75\0\0", 8);
    }
    std::ofstream(dir / "text.png") << "not an image at all";
    std::ofstream(dir / "empty.tif");
    std::filesystem::create_directory(dir / "folder.png");
    struct Case {
        const char* file;
        BMMRES status;
        std::vector<const char*> reason;
    } cases[] = {
        {"absent.png", BMMRES_FILENOTFOUND, {"not found"}},
        {"cut.exr", BMMRES_INVALIDFORMAT, {"cannot read", "the file is cut short: "}},
        {"cut_tiled.exr", BMMRES_INVALIDFORMAT, {"cannot read", "the file is cut short: "}},
        {"cut.jpg", BMMRES_INVALIDFORMAT, {"cannot read", "Premature end of JPEG file"}},
        {"huge_attribute.exr", BMMRES_INVALIDFORMAT, {"attribute \"lineOrder\" declares 1744830464 bytes"}},
        {"huge_window.exr", BMMRES_INVALIDFORMAT, {"announces 30001 x 30001 pixels", "more than its"}},
        {"text.png", BMMRES_INVALIDFORMAT, {"cannot read"}},
        {"empty.tif", BMMRES_INVALIDFORMAT, {"cannot read"}},
        {"folder.png", BMMRES_IOERROR, {"not a regular file"}},
    };
    TheManager->TakeLoadErrors();
    for (const Case& c : cases) {
        BMMRES status;
        EXPECT_FALSE(load(dir / c.file, status)) << c.file;
        EXPECT_EQ(status, c.status) << c.file;
        const std::string text = TheManager->GetLastErrorText().ToUTF8();
        EXPECT_NE(text.find(c.file), std::string::npos) << text;
        for (const char* part : c.reason)
            EXPECT_NE(text.find(part), std::string::npos) << text;
    }
    // A file that fails again is listed once, with its latest reason; good files are not listed.
    BMMRES status;
    load(dir / "absent.png", status);
    EXPECT_TRUE(load(dir / "good.exr", status));
    const std::vector<MSTR> listed = TheManager->TakeLoadErrors();
    ASSERT_EQ(listed.size(), std::size(cases));
    EXPECT_NE(listed.back().ToUTF8().find("absent.png"), std::string::npos);
    EXPECT_TRUE(TheManager->TakeLoadErrors().empty());
    if (::geteuid() != 0) { // permissions do not stop the superuser
        std::filesystem::permissions(dir / "good.exr", std::filesystem::perms::none);
        EXPECT_FALSE(load(dir / "good.exr", status));
        EXPECT_NE(TheManager->GetLastErrorText().ToUTF8().find("good.exr"), std::string::npos);
    }
}

TEST(BitmapRead, TiledFilesWithPartialTilesLoadLikeScanlineFiles) {
    TempDir dir;
    writeImage(dir / "lines.exr", 60, 57, 0);
    writeImage(dir / "tiles.exr", 60, 57, 20);
    BMMRES status;
    BitmapPtr lines = load(dir / "lines.exr", status), tiles = load(dir / "tiles.exr", status);
    ASSERT_TRUE(lines && tiles) << TheManager->GetLastErrorText().ToUTF8();
    ASSERT_EQ(tiles->Width(), 60);
    ASSERT_EQ(tiles->Height(), 57);
    std::vector<BMM_Color_fl> a(60 * 57), b(60 * 57);
    lines->GetPixels(0, 0, 60 * 57, a.data());
    tiles->GetPixels(0, 0, 60 * 57, b.data());
    EXPECT_EQ(a, b);
    EXPECT_FLOAT_EQ(b[56 * 60 + 59].r, 59.f / 64.f); // in the last, partial tile
}

// A TGA cut short inside its pixels fails with the reader's reason (the image library alone would
// fill in black and report success); one that lost only its optional footer still loads.
TEST(BitmapRead, TgaFilesCutShortFailUnlessOnlyTheirFooterIsLost) {
    TempDir dir;
    auto tga = [](int type, int depth, int descriptor, std::vector<unsigned char> pixels) {
        std::vector<unsigned char> f = {0,
                                        0,
                                        std::uint8_t(type),
                                        0,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0,
                                        0,
                                        4,
                                        0,
                                        3,
                                        0,
                                        std::uint8_t(depth),
                                        std::uint8_t(descriptor)};
        f.insert(f.end(), pixels.begin(), pixels.end());
        const char footer[] = "\0\0\0\0\0\0\0\0TRUEVISION-XFILE.";
        f.insert(f.end(), footer, footer + sizeof footer); // 26 bytes, the closing NUL included
        return f;
    };
    // 4 x 3 pixels: uncompressed BGR, and run-length BGRA in three packets (a run of 5, 6 raw, a run of 1).
    std::vector<unsigned char> plain;
    for (int i = 0; i < 12; ++i)
        plain.insert(plain.end(), {std::uint8_t(20 * i), 40, 200});
    std::vector<unsigned char> runs = {0x84, 10, 20, 30, 255, 0x05};
    for (int i = 0; i < 6; ++i)
        runs.insert(runs.end(), {std::uint8_t(i), 50, 60, 255});
    runs.insert(runs.end(), {0x80, 1, 2, 3, 255});
    const std::vector<unsigned char> files[] = {tga(2, 24, 0, plain), tga(10, 32, 0x28, runs)};
    struct Case {
        int file;
        std::size_t cutFromEnd; // bytes removed
        const char* reason;     // nullptr: loads
    } cases[] = {
        {0, 0, nullptr},
        {0, 26, nullptr}, // the footer alone
        {0, 27, "needs 36 bytes from byte 18 and the file has 53"},
        {0, 26 + 35, "needs 36 bytes from byte 18 and the file has 19"},
        {0, 26 + 36, "needs 36 bytes from byte 18 and the file has 18"},
        {0, 26 + 40, "shorter than its 18-byte header"},
        {1, 0, nullptr},
        {1, 26, nullptr},
        {1, 27, "run-length pixel data ends after 11 of its 12 pixels"},
        {1, 26 + 5, "run-length pixel data ends after 11 of its 12 pixels"},
        {1, 26 + 6, "run-length pixel data ends after 5 of its 12 pixels"},
        {1, 26 + 34, "run-length pixel data ends after 0 of its 12 pixels"},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char>& bytes = files[c.file];
        const auto path =
            dir / ("cut" + std::to_string(c.file) + "-" + std::to_string(c.cutFromEnd) + ".tga");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size() - c.cutFromEnd));
        BMMRES status;
        BitmapPtr bm = load(path, status);
        const std::string text = TheManager->GetLastErrorText().ToUTF8();
        if (!c.reason) {
            ASSERT_TRUE(bm) << path << ": " << text;
            BMM_Color_64 last;
            ASSERT_TRUE(bm->GetPixels(3, 2, 1, &last));
            // Bottom-up BGR (the bottom right is its 4th pixel) and top-down BGRA (its 12th).
            EXPECT_EQ(last.b, c.file == 0 ? 60 * 257 : 1 * 257) << path;
            continue;
        }
        EXPECT_FALSE(bm) << path;
        EXPECT_EQ(status, BMMRES_INVALIDFORMAT) << path;
        EXPECT_NE(text.find(c.reason), std::string::npos) << path << ": " << text;
    }
}

// Files of other tools, from the folder the environment's QMAX_CORPUS or the build's QMAX_CORPUS
// setting names (skipped without one).
TEST(BitmapRead, OutsideSampleFilesLoadOrNameTheirDamage) {
    const char* root = std::getenv("QMAX_CORPUS");
    if (!root || !*root) root = QMAX_CORPUS_DIR;
    if (!root || !*root || !std::filesystem::is_directory(std::filesystem::path(root) / "images"))
        GTEST_SKIP() << "QMAX_CORPUS names no folder with images/";
    const std::filesystem::path images = std::filesystem::path(root) / "images";
    struct Case {
        const char* file;
        int width, height;
        bool hdr, alpha;
        const char* damage; // for files that must fail
    } cases[] = {
        {"exr_half_rgba_piz.exr", 100, 50, true, true, nullptr},
        {"exr_float_rgb_zip.exr", 10, 20, true, false, nullptr},
        {"hdr_rgbe_rle.hdr", 544, 544, true, false, nullptr},
        {"png8_rgba.png", 256, 256, false, true, nullptr},
        {"png16_rgba.png", 32, 32, true, true, nullptr},
        {"jpeg_baseline.jpg", 64, 48, false, false, nullptr},
        {"tga32_rle_alpha_top-left.tga", 75, 70, false, true, nullptr},
        // Its alpha is declared meaningless (and is all zero): the picture stays opaque.
        {"tga32_uncompressed_alpha-undefined.tga", 128, 128, false, false, nullptr},
        {"tiff16_rgb_bigendian.tiff", 157, 151, true, false, nullptr},
        {"bad_truncated.exr", 0, 0, false, false, "chunk 2 of 2 needs bytes 3153 to 4657 of its 3905 bytes"},
        // Tiled, but its table places 7 of its 9 tiles beyond its 480 bytes.
        {"exr_half_rgba_tiled.exr", 0, 0, false, false,
         "7 of its 9 chunks start beyond its 480 bytes (the first at byte 666)"},
    };
    for (const Case& c : cases) {
        BMMRES status;
        BitmapPtr bm = load(images / c.file, status);
        if (c.damage) {
            EXPECT_FALSE(bm) << c.file;
            EXPECT_EQ(status, BMMRES_INVALIDFORMAT) << c.file;
            EXPECT_NE(TheManager->GetLastErrorText().ToUTF8().find(c.damage), std::string::npos)
                << TheManager->GetLastErrorText().ToUTF8();
            continue;
        }
        ASSERT_TRUE(bm) << TheManager->GetLastErrorText().ToUTF8();
        EXPECT_EQ(bm->Width(), c.width) << c.file;
        EXPECT_EQ(bm->Height(), c.height) << c.file;
        EXPECT_EQ(bool(bm->IsHighDynamicRange()), c.hdr) << c.file;
        EXPECT_EQ(bool(bm->HasAlpha()), c.alpha) << c.file;
        BMM_Color_fl px;
        ASSERT_TRUE(bm->GetPixels(c.width / 2, c.height / 2, 1, &px));
        EXPECT_TRUE(std::isfinite(px.r) && std::isfinite(px.a)) << c.file;
        if (!c.alpha) {
            EXPECT_EQ(px.a, 1.f) << c.file;
        }
    }
}

} // namespace
