/*
 * Checks the swatch renderer from end to end. RenderSwatch shades a map or material over a sphere
 * into an RGBA8 SwatchImage, and WriteSwatchPNG stores the image for the bitmap manager to load
 * back. The checker test compares cell edges with the sphere's perspective projection, and the
 * lighting test compares the centre pixel with a worked diffuse term. The thread tests require
 * parallel and single-threaded rendering to give identical bytes and to pass a map's exception on
 * to the caller. Bad sizes and a zero display gamma must be refused.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include "shade_fixtures.h"

namespace {

const Color kRed(1.f, 0.f, 0.f), kBlue(0.f, 0.f, 1.f);

// A per-process directory under the system temp path, removed with its contents on destruction.
// The process id keeps test runs that overlap apart.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        path = std::filesystem::temp_directory_path() / ("shade_swatch_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

// Saturated channels must come out exactly 0 or 255, so bytes are compared exactly.
bool isRed(const std::uint8_t* p) { return p[0] == 255 && p[1] == 0 && p[2] == 0 && p[3] == 255; }
bool isBlue(const std::uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 255 && p[3] == 255; }

TEST(Swatch, CheckerMapShowsItsCellsWhereTheSphereGeometryPutsThem) {
    // Eight cells per unit: along the equator the cells change at u = 0.5 and 0.625 (and 0.375).
    // The point at u = 0.625 is (sin 45deg, 0, cos 45deg); from the camera at distance 4 it lies
    // at x / depth = 0.7071 / (4 - 0.7071) of the view, whose half-width is tan = 1 / sqrt(15).
    shadetest::CheckerMap map(8, kRed, kBlue);
    SwatchOptions o;
    o.size = 128;
    SwatchImage img;
    RenderSwatch(map, o, img);
    ASSERT_EQ(img.width, 128);
    ASSERT_EQ(img.rgba.size(), size_t(128 * 128 * 4));

    const double half = 64.0;
    // half·(0.7071 / 3.2929)·√15 ≈ 64 × 0.2147 × 3.873 ≈ 53.2, so the edge is expected near pixel
    // 117.2. Multiplying by √15 divides x/depth by the half-angle tangent.
    const double edge = half + half * (std::sqrt(0.5) / (4.0 - std::sqrt(0.5))) * std::sqrt(15.0);
    const int row = 60; // just above the equator: v in [0.5, 0.625)
    int firstChange = -1;
    // Scans right from just past the centre for the first change in the red byte, which marks the
    // next cell edge along u.
    for (int x = 65; x < 127; ++x)
        if (img.Pixel(x, row)[0] != img.Pixel(x + 1, row)[0]) {
            firstChange = x + 1;
            break;
        }
    EXPECT_NEAR(firstChange, edge, 1.5);
    // Cell (u in [0.5, 0.625), v in [0.5, 0.625)): index 4 + 4 even, the first colour.
    EXPECT_TRUE(isRed(img.Pixel(70, row)));
    EXPECT_TRUE(isBlue(img.Pixel(57, row))) << "u just below one half";
    EXPECT_TRUE(isBlue(img.Pixel(70, 68))) << "v just below one half";
    EXPECT_TRUE(isBlue(img.Pixel(firstChange + 2, row)));

    int covered = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const std::uint8_t* p = img.Pixel(x, y);
            // Pixels off the sphere must be fully transparent black. Covered pixels must be
            // exactly one cell colour, with no blending at the edges.
            if (p[3] == 0) {
                EXPECT_TRUE(p[0] == 0 && p[1] == 0 && p[2] == 0);
                continue;
            }
            ++covered;
            ASSERT_TRUE(isRed(p) || isBlue(p)) << x << "," << y;
        }
    // The covered area is compared with a disc of radius 64, π·64² ≈ 12868, allowing half a pixel
    // of circumference, about 201.
    EXPECT_NEAR(covered, PI * half * half, 2 * PI * half * 0.5);
    EXPECT_EQ(img.Pixel(0, 0)[3], 0);
}

TEST(SwatchThreads, ParallelAndSingleThreadedRowsAgreeAndThePngReadsBack) {
    shadetest::CheckerMap map(5, Color(0.2f, 0.6f, 1.f), Color(1.f, 0.5f, 0.f));
    SwatchOptions o;
    o.size = 96;
    o.displayGamma = 2.2f;
    SwatchImage parallel, single;
    RenderSwatch(map, o, parallel);
    o.parallel = false;
    RenderSwatch(map, o, single);
    // Splitting rows across threads must not change a single byte.
    ASSERT_EQ(parallel.rgba, single.rgba);
    // Display gamma: 0.2 shows as round(255 * 0.2^(1/2.2)).
    bool found = false;
    // 0.2^(1/2.2) ≈ 0.481, so an opaque pixel with red 0.2 should show 123. The loop looks for any
    // such pixel.
    for (int i = 0; i < 96 * 96 && !found; ++i)
        found = parallel.rgba[size_t(i) * 4 + 3] &&
                parallel.rgba[size_t(i) * 4] == std::lround(255 * std::pow(0.2, 1 / 2.2));
    EXPECT_TRUE(found);

    TempDir dir;
    std::string path = (dir.path / "swatch.png").string();
    std::string error;
    ASSERT_TRUE(WriteSwatchPNG(parallel, path, &error)) << error;
    MSTR name = FromUTF8(path);
    BitmapInfo bi(name.c_str());
    BMMRES status = BMMRES_SUCCESS;
    Bitmap* back = TheManager->Load(&bi, &status);
    ASSERT_NE(back, nullptr) << TheManager->GetLastErrorText().ToUTF8();
    ASSERT_EQ(back->Width(), 96);
    std::vector<BMM_Color_64> row(96);
    for (int y = 0; y < 96; ++y) {
        back->GetPixels(0, y, 96, row.data());
        for (int x = 0; x < 96; ++x) {
            const std::uint8_t* p = parallel.Pixel(x, y);
            // The 16-bit channels read back are expected to be the 8-bit values times 257, so 255
            // becomes 65535.
            ASSERT_EQ(row[size_t(x)].r, p[0] * 257) << x << "," << y;
            ASSERT_EQ(row[size_t(x)].a, p[3] * 257);
        }
    }
    back->DeleteThis();

    // A path inside a directory that does not exist must fail with an error mentioning that
    // directory. An empty image must also be refused.
    EXPECT_FALSE(WriteSwatchPNG(parallel, (dir.path / "missing" / "swatch.png").string(), &error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_FALSE(WriteSwatchPNG(SwatchImage{}, path, &error));
}

TEST(Swatch, MaterialIsLitFromTheUpperLeftFront) {
    shadetest::ColorMtl mtl(Color(1.f, 0.5f, 0.25f));
    SwatchOptions o;
    o.size = 65;
    SwatchImage img;
    RenderSwatch(mtl, o, img);
    // Centre: normal (0, 0, 1), light (-1, 1, 1) / sqrt 3: 0.1 + 0.9 / sqrt 3 of the diffuse colour.
    const double k = 0.1 + 0.9 / std::sqrt(3.0);
    const std::uint8_t* c = img.Pixel(32, 32);
    EXPECT_NEAR(c[0], 255 * k, 1.0);
    EXPECT_NEAR(c[1], 255 * k * 0.5, 1.0);
    EXPECT_NEAR(c[2], 255 * k * 0.25, 1.0);
    // 20,20 and 44,44 lie 12 pixels either side of the centre on the diagonal, and the light comes
    // from the upper left.
    EXPECT_GT(img.Pixel(20, 20)[0], img.Pixel(44, 44)[0]) << "upper left is brighter than lower right";
}

// Throws at exactly one pixel, 40,50, so the failure arises partway through the image.
class ThrowingMap : public shadetest::CheckerMap {
public:
    ThrowingMap() : CheckerMap(2, kRed, kBlue) {}
    AColor EvalColor(ShadeContext& sc) override {
        if (sc.ScreenCoord() == IPoint2(40, 50)) throw std::runtime_error("map failed at 40,50");
        return CheckerMap::EvalColor(sc);
    }
};

TEST(SwatchThreads, AnExceptionFromTheMapReachesTheCaller) {
    ThrowingMap map;
    SwatchImage img;
    // Both modes must let the same std::runtime_error reach the caller with its message intact.
    // Reaching ADD_FAILURE means the render finished without throwing.
    for (bool parallel : {true, false}) {
        SwatchOptions o;
        o.size = 96;
        o.parallel = parallel;
        try {
            RenderSwatch(map, o, img);
            ADD_FAILURE() << "no exception, parallel " << parallel;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "map failed at 40,50");
        }
    }
}

// Size 16 is taken to be valid, so the last throw comes from the zero gamma alone.
TEST(Swatch, RefusesBadOptions) {
    shadetest::CheckerMap map(2, kRed, kBlue);
    SwatchImage img;
    SwatchOptions o;
    o.size = 0;
    EXPECT_THROW(RenderSwatch(map, o, img), std::invalid_argument);
    o.size = 5000;
    EXPECT_THROW(RenderSwatch(map, o, img), std::invalid_argument);
    o.size = 16;
    o.displayGamma = 0.f;
    EXPECT_THROW(RenderSwatch(map, o, img), std::invalid_argument);
}

} // namespace
