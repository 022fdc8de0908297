// Bitmaps: creation limits, pixel access, file round trips and texture-handle makers.
#include <gtest/gtest.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <bitmap.h>
#include "core/TempDir.h"

namespace {

// Bitmaps are freed through DeleteThis rather than delete, and the unique_ptr calls it.
struct BitmapDeleter {
    void operator()(Bitmap* b) const {
        if (b) b->DeleteThis();
    }
};
using BitmapPtr = std::unique_ptr<Bitmap, BitmapDeleter>;

// Builds an info with size, type, an optional alpha flag and a name. On failure TheManager->Create
// returns null, which the tests check directly.
BitmapPtr create(int w, int h, int type, bool alpha = true, const MCHAR* name = _M("test")) {
    BitmapInfo bi(name);
    bi.SetWidth(w);
    bi.SetHeight(h);
    bi.SetType(type);
    if (alpha) bi.SetFlags(MAP_HAS_ALPHA);
    return BitmapPtr(TheManager->Create(&bi));
}

TEST(GfxBitmap, CreationFailuresAreReported) {
    struct Case {
        int w, h, type;
        const char* reason;
    } cases[] = {
        {0, 10, BMM_TRUE_32, "not positive"},
        {-4, 10, BMM_FLOAT_RGBA_32, "not positive"},
        {10, 0, BMM_TRUE_32, "not positive"},
        {BMM_MAX_SIDE + 1, 1, BMM_TRUE_32, "too large"},
        {40000, 40000, BMM_FLOAT_RGBA_32, "too large"},
        {8, 8, 99, "unsupported bitmap type 99"},
        {8, 8, BMM_NO_TYPE, "unsupported bitmap type 0"},
    };
    // Every refusal returns null and leaves a message containing the reason and the bitmap's
    // quoted name.
    for (const Case& c : cases) {
        EXPECT_EQ(create(c.w, c.h, c.type, true, _M("Broken")), nullptr) << c.w << " x " << c.h;
        const std::string text = TheManager->GetLastErrorText().ToUTF8();
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
        EXPECT_NE(text.find("\"Broken\""), std::string::npos) << "names the bitmap: " << text;
    }
    // A null info is refused as well.
    EXPECT_EQ(TheManager->Create(nullptr), nullptr);
}

TEST(GfxBitmap, PropertiesFollowTheInfo) {
    BitmapInfo bi(_M("OutputTemp"));
    bi.SetWidth(1024);
    bi.SetHeight(1024);
    bi.SetType(BMM_FLOAT_RGBA_32);
    bi.SetFlags(MAP_HAS_ALPHA);
    // A custom gamma takes effect only together with BMM_CUSTOM_GAMMA. Without it, the 8-bit
    // bitmap below reports 2.2.
    bi.SetCustomGamma(1.0f);
    bi.SetCustomFlag(BMM_CUSTOM_GAMMA);
    BitmapPtr bm(TheManager->Create(&bi));
    ASSERT_TRUE(bm);
    EXPECT_EQ(bm->Width(), 1024);
    EXPECT_EQ(bm->Type(), BMM_FLOAT_RGBA_32);
    EXPECT_TRUE(bm->HasAlpha());
    EXPECT_TRUE(bm->IsHighDynamicRange());
    EXPECT_EQ(bm->Gamma(), 1.f);
    EXPECT_EQ(MSTR(bm->Name()), MSTR(_M("OutputTemp")));

    BitmapPtr byte = create(4, 4, BMM_TRUE_32, false);
    EXPECT_FALSE(byte->HasAlpha());
    EXPECT_FLOAT_EQ(byte->Gamma(), 2.2f) << "8-bit bitmaps default to gamma 2.2";
}

TEST(GfxBitmap, PixelRunsConvertAndStayInside) {
    for (int type : {BMM_TRUE_32, BMM_FLOAT_RGBA_32}) {
        BitmapPtr bm = create(4, 3, type);
        ASSERT_TRUE(bm);
        // 16-bit values that 8 bits hold exactly (multiples of 257) survive both storages.
        BMM_Color_64 row[6];
        for (int i = 0; i < 6; ++i)
            row[i] = {WORD(257 * (i * 40)), WORD(257 * 255), 0, WORD(257 * (255 - i))};
        // Starting at (2,0) in a 4-wide bitmap, the 6 pixels fill (2,0) and (3,0), then all of row
        // 1. Success returns 1.
        ASSERT_EQ(bm->PutPixels(2, 0, 6, row), 1) << "a run continues on the next row";
        BMM_Color_64 back[6];
        ASSERT_EQ(bm->GetPixels(2, 0, 6, back), 1);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(back[i], row[i]) << "type " << type << " pixel " << i;
        BMM_Color_64 one;
        bm->GetPixels(1, 1, 1, &one);
        // (1,1) is the fourth pixel of the run: two on row 0, then (0,1) and (1,1).
        EXPECT_EQ(one, row[3]);

        BMM_Color_64 untouched;
        bm->GetPixels(3, 2, 1, &untouched);
        // (3,2) is the very last pixel, so a run of 2 from there overflows. The next lines refuse
        // a negative x, y = 3, x = 4 and a null buffer.
        EXPECT_EQ(bm->PutPixels(3, 2, 2, row), 0) << "past the last pixel";
        EXPECT_EQ(bm->PutPixels(-1, 0, 1, row), 0);
        EXPECT_EQ(bm->PutPixels(0, 3, 1, row), 0);
        EXPECT_EQ(bm->PutPixels(4, 0, 1, row), 0);
        EXPECT_EQ(bm->PutPixels(0, 0, 1, static_cast<BMM_Color_64*>(nullptr)), 0);
        BMM_Color_64 after;
        bm->GetPixels(3, 2, 1, &after);
        EXPECT_EQ(after, untouched) << "a refused run writes nothing";
    }

    // Float pixels: kept as they are in float storage, clamped and rounded in 8-bit storage.
    BMM_Color_fl hdr(2.5f, -0.25f, 0.5f, 1.f);
    BitmapPtr f = create(2, 2, BMM_FLOAT_RGBA_32), b = create(2, 2, BMM_TRUE_32);
    f->PutPixels(0, 0, 1, &hdr);
    b->PutPixels(0, 0, 1, &hdr);
    BMM_Color_fl fb, bb;
    f->GetPixels(0, 0, 1, &fb);
    b->GetPixels(0, 0, 1, &bb);
    EXPECT_EQ(fb, hdr);
    // 2.5 is clamped to 1 and -0.25 to 0. 0.5 × 255 = 127.5, which rounds to 128.
    EXPECT_EQ(bb, BMM_Color_fl(1.f, 0.f, 128.f / 255.f, 1.f));
    BMM_Color_64 w;
    f->GetPixels(0, 0, 1, &w);
    // Reading float storage as 16 bits clamps 2.5 to 65535, and 0.5 × 65535 = 32767.5 rounds to
    // 32768.
    EXPECT_EQ(w, (BMM_Color_64{65535, 0, 32768, 65535}));

    // 16 to 8 bits rounds to the nearest of the steps of 257: 200 is 0.78 steps, 32768 is 127.502 and
    // 32767 is 127.498.
    BMM_Color_64 near{200, 32768, 32767, 65535};
    b->PutPixels(1, 1, 1, &near);
    BMM_Color_64 stored;
    b->GetPixels(1, 1, 1, &stored);
    // 200 / 257 ≈ 0.78 rounds to step 1, stored as 257.
    EXPECT_EQ(stored, (BMM_Color_64{257, 128 * 257, 127 * 257, 65535}));
}

TEST(GfxBitmap, LinearPixelsUndoTheGamma) {
    BitmapPtr bm = create(1, 1, BMM_FLOAT_RGBA_32);
    BMM_Color_fl c(0.5f, 0.25f, 1.f, 0.5f);
    bm->PutPixels(0, 0, 1, &c);
    BMM_Color_fl lin;
    // Linear pixels raise each colour channel to the bitmap's gamma. At gamma 1 they equal the
    // stored values.
    bm->GetLinearPixels(0, 0, 1, &lin);
    EXPECT_EQ(lin, c) << "gamma 1";
    bm->SetGamma(2.2f);
    bm->GetLinearPixels(0, 0, 1, &lin);
    EXPECT_NEAR(lin.r, std::pow(0.5f, 2.2f), 1e-6f);
    EXPECT_NEAR(lin.g, std::pow(0.25f, 2.2f), 1e-6f);
    EXPECT_EQ(lin.b, 1.f);
    EXPECT_EQ(lin.a, 0.5f) << "alpha is never gamma-encoded";
    BMM_Color_64 lin16;
    bm->GetLinearPixels(0, 0, 1, &lin16);
    // A 16-bit linear value is the float result scaled by 65535 and rounded half up.
    EXPECT_EQ(lin16.r, WORD(std::pow(0.5f, 2.2f) * 65535.f + 0.5f));
}

// Deterministic colours across the unit range (and beyond it for floats).
BMM_Color_fl sample(int x, int y, bool hdr) {
    // hdr multiplies red and blue by 4, so they reach up to 4, while green and alpha stay within 0
    // to 1. For example, (1, 0) gives red 37/255 without hdr.
    const float s = hdr ? 4.f : 1.f;
    return {s * float((x * 37 + y * 11) % 256) / 255.f, float((x * 13 + y * 53) % 256) / 255.f,
            s * float((x * 7 + y * 101) % 256) / 255.f, float((x + y * 3) % 256) / 255.f};
}

TEST(GfxBitmap, FileRoundTripsOverFormats) {
    struct Format {
        const char* ext;
        int type;     // type written
        bool hdr;     // values beyond 1
        int loadType; // type read back
        float tol;    // per channel, relative for hdr
        bool keepsAlpha;
    } formats[] = {
        {"png", BMM_TRUE_32, false, BMM_TRUE_32, 0.f, true},
        {"png", BMM_FLOAT_RGBA_32, false, BMM_TRUE_32, 0.5f / 255.f, true},
        {"exr", BMM_FLOAT_RGBA_32, true, BMM_FLOAT_RGBA_32, 0.f, true},
        {"exr", BMM_TRUE_32, false, BMM_FLOAT_RGBA_32, 1e-6f, true},
        {"tif", BMM_FLOAT_RGBA_32, false, BMM_FLOAT_RGBA_32, 0.6f / 65535.f, true},
        {"hdr", BMM_FLOAT_RGBA_32, true, BMM_FLOAT_RGBA_32, 0.035f, false}, // 8-bit shared-exponent mantissas
    };
    TempDir dir;
    for (const Format& f : formats) {
        SCOPED_TRACE(std::string(f.ext) + " from type " + std::to_string(f.type));
        const int w = 37, h = 23;
        BitmapPtr bm = create(w, h, f.type);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                BMM_Color_fl c = sample(x, y, f.hdr);
                bm->PutPixels(x, y, 1, &c);
            }
        const std::string path = (dir / ("img_" + std::to_string(f.type) + "." + f.ext)).string();
        BitmapInfo out(FromUTF8(path).c_str());
        ASSERT_EQ(bm->OpenOutput(&out), BMMRES_SUCCESS);
        ASSERT_EQ(bm->Write(&out), BMMRES_SUCCESS) << TheManager->GetLastErrorText().ToUTF8();
        bm->Close(&out);

        BitmapInfo in(FromUTF8(path).c_str());
        BMMRES status = BMMRES_INTERNALERROR;
        // status starts as an error, so a success must actually have been stored by Load.
        BitmapPtr back(TheManager->Load(&in, &status));
        ASSERT_TRUE(back) << TheManager->GetLastErrorText().ToUTF8();
        EXPECT_EQ(status, BMMRES_SUCCESS);
        EXPECT_EQ(back->Width(), w);
        EXPECT_EQ(back->Height(), h);
        EXPECT_EQ(back->Type(), f.loadType);
        EXPECT_EQ(in.Width(), w) << "Load fills in the info";
        EXPECT_EQ(back->HasAlpha() != 0, f.keepsAlpha);
        float worst = 0.f;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                BMM_Color_fl want, got;
                bm->GetPixels(x, y, 1, &want);
                back->GetPixels(x, y, 1, &got);
                // Formats that drop alpha load as opaque, so they are compared against alpha 1.
                const float wv[4] = {want.r, want.g, want.b, f.keepsAlpha ? want.a : 1.f};
                const float gv[4] = {got.r, got.g, got.b, got.a};
                for (int k = 0; k < 4; ++k) {
                    const float err =
                        std::fabs(wv[k] - gv[k]) / (f.hdr ? std::max(1.f, std::fabs(wv[k])) : 1.f);
                    worst = std::max(worst, err);
                }
            }
        EXPECT_LE(worst, f.tol);
    }
    // No name in the folder may contain ".tmp" after all the writes.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << "left behind: " << entry.path();
}

TEST(GfxBitmap, FileFailuresAreReported) {
    TempDir dir;
    BitmapPtr bm = create(4, 4, BMM_TRUE_32);
    const std::string unknown = (dir / "image.xyz").string();
    BitmapInfo bad(FromUTF8(unknown).c_str());
    // An unknown extension fails at OpenOutput, before any write.
    EXPECT_EQ(bm->OpenOutput(&bad), BMMRES_NODRIVER);
    EXPECT_NE(TheManager->GetLastErrorText().ToUTF8().find("image.xyz"), std::string::npos);

    const std::string folder = (dir / "missing-folder" / "a.png").string();
    BitmapInfo noFolder(FromUTF8(folder).c_str());
    // A missing folder is not noticed by OpenOutput, only by Write.
    ASSERT_EQ(bm->OpenOutput(&noFolder), BMMRES_SUCCESS);
    EXPECT_NE(bm->Write(&noFolder), BMMRES_SUCCESS);
    EXPECT_NE(TheManager->GetLastErrorText().ToUTF8().find("missing-folder"), std::string::npos);

    BitmapInfo notOpened(FromUTF8((dir / "other.png").string()).c_str());
    EXPECT_EQ(bm->Write(&notOpened), BMMRES_IOERROR);

    const std::string absent = (dir / "absent.png").string();
    BitmapInfo missing(FromUTF8(absent).c_str());
    BMMRES status = BMMRES_SUCCESS;
    EXPECT_EQ(TheManager->Load(&missing, &status), nullptr);
    EXPECT_EQ(status, BMMRES_FILENOTFOUND);
    EXPECT_NE(TheManager->GetLastErrorText().ToUTF8().find("absent.png"), std::string::npos);

    // A truncated file and a text file that claims to be an image.
    const std::string good = (dir / "good.png").string(), cut = (dir / "cut.png").string();
    BitmapInfo goodInfo(FromUTF8(good).c_str());
    bm->OpenOutput(&goodInfo);
    ASSERT_EQ(bm->Write(&goodInfo), BMMRES_SUCCESS);
    const auto size = std::filesystem::file_size(good);
    std::filesystem::copy_file(good, cut);
    // Cut to half its length, so its pixel data end early.
    std::filesystem::resize_file(cut, size / 2);
    const std::string text = (dir / "text.exr").string();
    std::ofstream(text) << "not an image at all";
    for (const std::string& path : {cut, text}) {
        BitmapInfo info(FromUTF8(path).c_str());
        status = BMMRES_SUCCESS;
        EXPECT_EQ(TheManager->Load(&info, &status), nullptr) << path;
        EXPECT_EQ(status, BMMRES_INVALIDFORMAT) << path;
    }
}

TEST(GfxBitmapThreads, RowsFilledInParallel) {
    // Workers take interleaved rows, as a preview bake hands out batches of rows.
    const int side = 256, workers = 4;
    BitmapPtr bm = create(side, side, BMM_TRUE_32);
    std::vector<std::thread> pool;
    for (int w = 0; w < workers; ++w)
        pool.emplace_back([&, w] {
            std::vector<BMM_Color_64> row(side);
            for (int y = w; y < side; y += workers) {
                for (int x = 0; x < side; ++x)
                    row[size_t(x)] = {WORD(257 * x), WORD(257 * y), 0, 65535};
                // Row y is stored at side - 1 - y. Each worker writes only its own rows, so no two
                // threads ever write the same pixels.
                bm->PutPixels(0, side - 1 - y, side, row.data());
            }
        });
    for (std::thread& t : pool)
        t.join();
    // Samples every 17th row and 13th column of the 256 × 256 result.
    for (int y = 0; y < side; y += 17)
        for (int x = 0; x < side; x += 13) {
            BMM_Color_64 c;
            bm->GetPixels(x, side - 1 - y, 1, &c);
            ASSERT_EQ(c, (BMM_Color_64{WORD(257 * x), WORD(257 * y), 0, 65535}));
        }
}

TEST(GfxTexHandle, MakerRecordsWhatItWasHanded) {
    RecordingTexHandleMaker maker(512);
    EXPECT_EQ(maker.Size(), 512);
    // A null bitmap yields no handle and no record, as the count of 2 below confirms.
    EXPECT_EQ(maker.CreateHandle(nullptr), nullptr);

    BitmapPtr bm = create(3, 2, BMM_FLOAT_RGBA_32, true, _M("QuenraMixTemp"));
    BMM_Color_fl c(0.25f, 0.5f, 0.75f, 1.f);
    bm->PutPixels(2, 1, 1, &c);
    TexHandle* first = maker.CreateHandle(bm.get(), U_WRAP | V_WRAP, 0);
    ASSERT_TRUE(first);
    // The maker keeps a copy: later edits of the bitmap do not reach it.
    BMM_Color_fl other(1.f, 0.f, 0.f, 1.f);
    bm->PutPixels(2, 1, 1, &other);
    TexHandle* second = maker.CreateHandle(bm.get());
    EXPECT_NE(first->GetHandle(), second->GetHandle());
    ASSERT_EQ(maker.NumRecords(), 2);

    const auto& r = maker.GetRecord(0);
    EXPECT_EQ(r.width, 3);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(r.type, BMM_FLOAT_RGBA_32);
    EXPECT_EQ(r.symflags, 3);
    EXPECT_EQ(r.name, MSTR(_M("QuenraMixTemp")));
    EXPECT_TRUE(r.hasAlpha);
    ASSERT_EQ(r.pixels.size(), 6u);
    // In the 3-wide, 2-high copy, pixel (2,1) is at index 1 × 3 + 2 = 5.
    EXPECT_EQ(r.pixels[5], c);
    EXPECT_EQ(maker.GetRecord(1).pixels[5], other);
    // Asking for a record past the last one throws rather than reading out of range.
    EXPECT_THROW(maker.GetRecord(2), std::out_of_range);

    EXPECT_EQ(maker.NumLiveHandles(), 2);
    // DeleteThis marks the record as deleted and lowers the live count, but keeps the record.
    first->DeleteThis();
    EXPECT_TRUE(maker.GetRecord(0).deleted);
    EXPECT_EQ(maker.NumLiveHandles(), 1);
    // A size of 0 is rejected.
    EXPECT_THROW(maker.SetSize(0), std::invalid_argument);

    // A handle may outlive its maker.
    auto* late = new RecordingTexHandleMaker();
    TexHandle* kept = late->CreateHandle(bm.get());
    delete late;
    // The handle is released after its maker has been destroyed.
    kept->DeleteThis();
    second->DeleteThis();
}

} // namespace
