#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>
#include <gtest/gtest.h>
#include <quenra/ImageTexture.h>
#include "ImageFixtures.h"
#include "TempDir.h"

using namespace Quenra;
using qtest::writeImage;

namespace {

float srgb(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }

struct CountingObserver : ImageTextureObserver {
    int calls = 0;
    void onImageTextureChanged() override { ++calls; }
};

// Moves a file's modification time so that the cache sees a change even within one clock tick.
void touchLater(const std::filesystem::path& p) {
    auto t = std::filesystem::last_write_time(p);
    std::filesystem::last_write_time(p, t + std::chrono::seconds(2));
}

} // namespace

// Every image of the shared corpus: the size and kind it must load with, or that it must fail.
TEST(ImageCorpus, EveryFileLoadsOrFailsWithReason) {
    auto dir = qtest::corpusDir();
    if (dir.empty()) GTEST_SKIP() << "corpus not found (set QUENRA_CORPUS_DIR)";
    struct Case {
        const char* file;
        int width, height, channels;
        bool alpha;
        ImageData::Sample sample;
    };
    using S = ImageData::Sample;
    const Case cases[] = {
        {"exr_half_rgba_piz.exr", 100, 50, 4, true, S::FLOAT},
        {"exr_float_rgb_zip.exr", 10, 20, 3, false, S::FLOAT},
        {"hdr_rgbe_rle.hdr", 544, 544, 3, false, S::FLOAT},
        {"png8_rgba.png", 256, 256, 4, true, S::UINT8},
        {"png16_rgba.png", 32, 32, 4, true, S::UINT16},
        {"jpeg_baseline.jpg", 64, 48, 3, false, S::UINT8},
        {"tga32_rle_alpha_top-left.tga", 75, 70, 4, true, S::UINT8},
        // The alpha bytes are all 0 and declared meaningless: read as opaque.
        {"tga32_uncompressed_alpha-undefined.tga", 128, 128, 4, false, S::UINT8},
        {"tiff16_rgb_bigendian.tiff", 157, 151, 3, false, S::UINT16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto img = ImageData::load((dir / "images" / c.file).string());
        ASSERT_TRUE(img->isValid()) << img->getErrorMessage().str();
        EXPECT_EQ(img->getWidth(), c.width);
        EXPECT_EQ(img->getHeight(), c.height);
        EXPECT_EQ(img->getChannels(), c.channels);
        EXPECT_EQ(img->hasAlpha(), c.alpha);
        EXPECT_EQ(img->getSample(), c.sample);
        // The automatic plane decodes integer files from sRGB and keeps float files linear; alpha as stored.
        auto plane = img->getPlane(0.f);
        const auto& l = plane->levels[0];
        float minA = 1.f, maxA = 0.f;
        bool finite = true;
        for (int y = 0; y < c.height; y += 7) {
            for (int x = 0; x < c.width; x += 5) {
                const float* p = &l.rgba[(size_t(y) * size_t(l.width) + size_t(x)) * 4];
                float raw = img->getRawSample(x, y, 0);
                float want = c.sample == S::FLOAT ? raw : srgb(raw);
                ASSERT_NEAR(p[0], want, 1e-4f) << x << "," << y;
                minA = std::min(minA, p[3]), maxA = std::max(maxA, p[3]);
                finite = finite && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
            }
        }
        EXPECT_TRUE(finite);
        if (!c.alpha) {
            EXPECT_EQ(minA, 1.f);
        }
        EXPECT_EQ(plane->levels.back().width, 1);
        EXPECT_EQ(plane->levels.back().height, 1);
    }
    // The RLE TGA's alpha varies over the whole range, and its top-left origin puts the file's first
    // row at the top.
    auto tga = ImageData::load((dir / "images" / "tga32_rle_alpha_top-left.tga").string());
    auto l = tga->getPlane(0.f)->levels[0];
    float lo = 1.f, hi = 0.f;
    for (size_t i = 3; i < l.rgba.size(); i += 4)
        lo = std::min(lo, l.rgba[i]), hi = std::max(hi, l.rgba[i]);
    EXPECT_EQ(lo, 0.f);
    EXPECT_EQ(hi, 1.f);

    // The tiled file's offset table points past its 480 bytes (eight tiles lie beyond the end and the
    // first is cut short): no reader can decode it, so it must fail with the reader's reason.
    for (const char* name : {"bad_truncated.exr", "exr_half_rgba_tiled.exr"}) {
        SCOPED_TRACE(name);
        auto bad = ImageData::load((dir / "images" / name).string());
        EXPECT_FALSE(bad->isValid());
        EXPECT_FALSE(bad->getErrorMessage().empty());
        EXPECT_EQ(bad->getPlane(0.f), nullptr);
    }
}

TEST(ImageData, BadInputGivesReasons) {
    TempDir dir;
    std::ofstream(dir / "garbage.png") << "not a png at all";
    std::ofstream(dir / "empty.exr");
    std::ofstream(dir / "noext") << "\x89PNG\r\n\x1a\n";
    for (const char* name : {"garbage.png", "empty.exr", "noext", "missing.png"}) {
        SCOPED_TRACE(name);
        auto img = ImageData::load((dir / name).string());
        EXPECT_FALSE(img->isValid());
        EXPECT_FALSE(img->getErrorMessage().empty());
    }
    EXPECT_EQ(ImageData::load((dir / "missing.png").string())->getErrorMessage(), "File does not exist");
    EXPECT_EQ(ImageData::load("")->getErrorMessage(), "No file name given");
    EXPECT_FALSE(ImageData::load(dir.path().string())->isValid()); // a folder
}

TEST(ImageData, GammaDecodesColourButNotAlpha) {
    TempDir dir;
    // 8-bit grey + alpha: 128/255 grey, alpha 0.5
    writeImage(dir / "g.png", 1, 1, 2, {128.f / 255.f, 128.f / 255.f}, OIIO::TypeDesc::UINT8);
    writeImage(dir / "f.exr", 1, 1, 3, {0.25f, 0.5f, 2.f});
    auto g = ImageData::load((dir / "g.png").string());
    ASSERT_TRUE(g->isValid());
    struct Case {
        float gamma;
        float want;
    } cases[] = {{0.f, srgb(128.f / 255.f)}, {1.f, 128.f / 255.f}, {2.2f, std::pow(128.f / 255.f, 2.2f)}};
    for (auto c : cases) {
        const float* p = g->getPlane(c.gamma)->levels[0].rgba.data();
        EXPECT_NEAR(p[0], c.want, 1e-5f) << c.gamma;
        EXPECT_EQ(p[0], p[1]); // grey spreads to RGB
        EXPECT_EQ(p[1], p[2]);
        EXPECT_NEAR(p[3], 128.f / 255.f, 1e-6f);
    }
    // One plane per gamma: asking again gives the same object.
    EXPECT_EQ(g->getPlane(2.2f), g->getPlane(2.2f));
    auto f = ImageData::load((dir / "f.exr").string());
    const float* p = f->getPlane(0.f)->levels[0].rgba.data();
    EXPECT_FLOAT_EQ(p[0], 0.25f); // float files are linear by default
    EXPECT_FLOAT_EQ(p[2], 2.f);   // and keep values above 1
    EXPECT_FLOAT_EQ(p[3], 1.f);
    EXPECT_NEAR(f->getPlane(2.f)->levels[0].rgba[0], 0.0625f, 1e-6f);
}

TEST(ImageCache, OneReadPerFileWhileHeld) {
    TempDir dir;
    writeImage(dir / "a.exr", 2, 2, 3, std::vector<float>(12, 0.5f));
    std::size_t before = ImageCache::getReadCount();
    auto h1 = ImageCache::get((dir / "a.exr").string());
    auto h2 = ImageCache::get((dir / "sub" / ".." / "a.exr").string()); // another spelling of the same file
    EXPECT_TRUE(h1);
    EXPECT_TRUE(h1.isValid());
    EXPECT_EQ(h1, h2);
    EXPECT_EQ(ImageCache::getReadCount() - before, 1u);
    EXPECT_EQ(h1.getResolution(), (Pixel{2, 2}));
    EXPECT_EQ(h1.getPath(), (dir / "a.exr").string());
    // Released by every holder: the next request reads the file again.
    h1 = h2 = ImageTextureHandle();
    auto h3 = ImageCache::get((dir / "a.exr").string());
    EXPECT_EQ(ImageCache::getReadCount() - before, 2u);

    ImageTextureHandle empty;
    EXPECT_FALSE(empty);
    EXPECT_FALSE(empty.isValid());
    EXPECT_EQ(empty.getResolution(), (Pixel{0, 0}));
    empty.addObserver(nullptr); // harmless on an empty handle
}

TEST(ImageCache, ChangedFilesReloadAndTellObservers) {
    TempDir dir;
    auto path = dir / "c.exr";
    writeImage(path, 1, 1, 3, {0.1f, 0.1f, 0.1f});
    auto h = ImageCache::get(path.string());
    auto old = h.getData();
    CountingObserver a, b;
    h.addObserver(&a);
    h.addObserver(&a); // kept once
    h.addObserver(&b);
    EXPECT_EQ(ImageCache::refresh(), 0);
    EXPECT_EQ(a.calls, 0);

    writeImage(path, 3, 1, 3, std::vector<float>(9, 0.7f));
    touchLater(path);
    EXPECT_EQ(ImageCache::refresh(), 1);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    EXPECT_EQ(h.getResolution(), (Pixel{3, 1}));
    EXPECT_EQ(old->getWidth(), 1); // holders of the old image keep it intact

    h.removeObserver(&b);
    EXPECT_TRUE(ImageCache::reload(path.string()));
    EXPECT_EQ(a.calls, 2);
    EXPECT_EQ(b.calls, 1);

    // A file that goes missing turns the handle invalid with a reason; coming back heals it.
    std::filesystem::rename(path, dir / "away.exr");
    EXPECT_EQ(ImageCache::refresh(), 1);
    EXPECT_FALSE(h.isValid());
    EXPECT_EQ(h.getErrorMessage(), "File does not exist");
    std::filesystem::rename(dir / "away.exr", path);
    auto again = ImageCache::get(path.string());
    EXPECT_EQ(again, h);
    EXPECT_TRUE(h.isValid());
    EXPECT_FALSE(ImageCache::reload((dir / "never.exr").string()));
}

// An observer that stops observing and asks the cache again from inside its call.
TEST(ImageCache, ObserverMayReenterTheCache) {
    TempDir dir;
    auto path = dir / "r.exr";
    writeImage(path, 1, 1, 3, {0.f, 0.f, 0.f});
    struct Reentrant : ImageTextureObserver {
        ImageTextureHandle h;
        std::string path;
        int calls = 0;
        void onImageTextureChanged() override {
            ++calls;
            h.removeObserver(this);
            h = ImageCache::get(path);
            h.addObserver(this);
        }
    } o;
    o.path = path.string();
    o.h = ImageCache::get(o.path);
    o.h.addObserver(&o);
    ImageCache::reload(o.path);
    EXPECT_EQ(o.calls, 1);
    o.h.removeObserver(&o);
}

TEST(ImageCacheThreads, ConcurrentRequestsReadOnce) {
    TempDir dir;
    auto path = dir / "t.exr";
    writeImage(path, 64, 64, 4, std::vector<float>(64 * 64 * 4, 0.5f));
    std::size_t before = ImageCache::getReadCount();
    std::vector<ImageTextureHandle> got(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&, i] {
            got[i] = ImageCache::get(path.string());
            auto plane = got[i].getData()->getPlane(0.f);
            EXPECT_EQ(plane->levels[0].width, 64);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ImageCache::getReadCount() - before, 1u);
    for (auto& h : got)
        EXPECT_EQ(h, got[0]);
}
