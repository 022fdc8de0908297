/*
 * Checks the "QuenraBitmap" texture map from outside, through the host's parameter block, rollout,
 * image window, save and load, asset enumeration and shading contexts. The BitmapMap fixture
 * writes a 4 x 2 float image into a temporary folder of its own before each test and removes that
 * folder afterwards. A test creates a map, sets parameters through its block, calls update so the
 * map picks them up, and then evaluates it. The lookup can go through a plain UVW context (at),
 * the renderer's context over a fake hit, or EnvContext for lookups with no node. Most expected
 * colours follow from the grid's rule, so a texel's red gives its column and its green gives its
 * row.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <assetmanagement.h>
#include <bitmap.h>
#include <hostui.h>
#include <imtl.h>
#include <sceneio.h>
#include <QuenraMaxRenderer.h>
#include <quenra/ImageTexture.h>
#include <quenra/Xml.h>
#include "LibraryFixture.h"
#include "render_hit.h"
#include <ExportableTexmap.h>
#include <ImageGammaSource.h>
#include "MapCommon/UvwContext.h"

using namespace qtest;
using Quenra::Dir;
using Quenra::Pos;
using Quenra::UvwContext;
namespace fs = std::filesystem;

namespace {

// Parameter IDs that the tests use to address the map's block through SetValue and the Get
// functions; the numbering skips values that no test touches.
enum BitmapParam : ParamID {
    output = 100,
    filename = 101,
    enviroMapping = 102,
    uvwChannel = 103,
    uvwScale = 105,
    uvwOffset = 106,
    filteringBlur = 107,
    tilingU = 108,
    tilingV = 109,
    interpolation = 110,
    uvwAngle = 111,
    realWorldScale = 114,
    alphaSource = 115,
    monoChannelOutput = 117,
    rgbChannelOutput = 118,
    clippingOn = 119,
    clippingMode = 120,
    clippingU = 121,
    clippingV = 122,
    clippingWidth = 123,
    clippingHeight = 124,
    gamma = 125,
};
// Rollout control IDs, counting up from 1400: IDC_FILENAME is 1401, IDC_INFO is 1402 and
// IDC_RELOAD is 1403.
enum Ctrl : int { IDC_LOAD = 1400, IDC_FILENAME, IDC_INFO, IDC_RELOAD };

// A host context without a node: an environment lookup along view, with a one-entry colour cache.
class EnvContext : public ShadeContext {
public:
    // Pointing along +x, the spherical lookup lands on u = 0.75, v = 0.5, as
    // RendererEnvironmentAndCachedLookups expects.
    Point3 view{1.f, 0.f, 0.f};
    Point2 screen{0.25f, 0.75f};
    Point3 V() override { return view; }
    void ScreenUV(Point2& uv, Point2& duv) override {
        uv = screen;
        duv = Point2();
    }
    // A hit needs only the same map pointer and ignores the view, so a second lookup by the same
    // map returns the stored colour even after view changes.
    BOOL GetCache(Texmap* m, AColor& c) override {
        if (m != cached) return FALSE;
        c = cache;
        return TRUE;
    }
    // puts counts stores, so a test can see that one evaluation wrote to the cache exactly once.
    void PutCache(Texmap* m, const AColor& c) override {
        cached = m;
        cache = c;
        ++puts;
    }
    Texmap* cached = nullptr;
    AColor cache;
    int puts = 0;
};

// Compares the four channels one by one, each within tol; a tol of 0 demands exact equality.
void expectColor(const AColor& c, float r, float g, float b, float a, float tol = 1e-4f) {
    EXPECT_NEAR(c.r, r, tol);
    EXPECT_NEAR(c.g, g, tol);
    EXPECT_NEAR(c.b, b, tol);
    EXPECT_NEAR(c.a, a, tol);
}

// 4 x 2 float RGBA written through the host's bitmaps, top row first: red = x / 4, green = y,
// blue 0.25, alpha 0.2 + 0.2 x.
void writeGrid(const fs::path& path, int width = 4) {
    // The height is fixed at 2 and only the width varies, so the "Resolution" texts the tests
    // expect read "width * 2".
    BitmapInfo bi;
    bi.SetType(BMM_FLOAT_RGBA_32);
    bi.SetWidth(width);
    bi.SetHeight(2);
    bi.SetFlags(MAP_HAS_ALPHA);
    Bitmap* bmp = TheManager->Create(&bi);
    ASSERT_NE(bmp, nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < width; ++x) {
            // For example, x = 2, y = 1 gives red 0.5, green 1, blue 0.25 and alpha 0.6, the texel
            // that ColourAlphaAndMonoRules reads.
            BMM_Color_fl c(float(x) / 4.f, float(y), 0.25f, 0.2f + 0.2f * float(x));
            bmp->PutPixels(x, y, 1, &c);
        }
    // The output name is set on the same info after the pixels are filled and before OpenOutput,
    // which writes to that path.
    bi.SetName(path.wstring().c_str());
    ASSERT_EQ(bmp->OpenOutput(&bi), BMMRES_SUCCESS);
    ASSERT_EQ(bmp->Write(&bi), BMMRES_SUCCESS);
    bmp->Close(&bi);
    // Close ends the output, and DeleteThis then frees the bitmap the manager created.
    bmp->DeleteThis();
}

// Turns a texel counted from the top-left into the UV of its centre, with V pointing up, for the
// 4-wide grid: texel (2, 1) gives u = 2.5 / 4 = 0.625 and v = 1 - 1.5 / 2 = 0.25.
Point3 texelCentre(int x, int y) { return Point3((x + 0.5f) / 4.f, 1.f - (y + 0.5f) / 2.f, 0.f); }

class BitmapMap : public Library {
protected:
    void SetUp() override {
        Library::SetUp();
        // The process ID and the test name keep concurrent runs and successive tests out of each
        // other's files.
        dir = fs::temp_directory_path() / ("quenra-bitmap-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        grid = dir / "grid.exr";
        // Each test starts with a freshly written 4 x 2 grid at this path.
        writeGrid(grid);
    }
    void TearDown() override {
        Library::TearDown();
        std::error_code ec;
        // The error_code overload makes a failed removal silent rather than throwing during
        // teardown.
        fs::remove_all(dir, ec);
    }
    void update(Texmap* m) {
        // Updates at time 0 with an unbounded validity interval, which is how the tests make
        // parameter changes take effect before evaluating.
        Interval v = FOREVER;
        m->Update(0, v);
    }
    AColor at(Texmap* m, const Point3& uvw) {
        // A context whose UVW stack holds the single point, so EvalColor samples the map exactly
        // there.
        UvwContext sc;
        sc.uvw.push(Pos(uvw.x, uvw.y, uvw.z));
        return m->EvalColor(sc);
    }
    // Gives the map the grid and updates it.
    void load(Made<Texmap>& m) {
        m.pb()->SetValue(filename, 0, grid.wstring().c_str());
        update(m.get());
    }
    MSTR infoText(Texmap* m) {
        // The rollout exists only while the object is being edited, so the info text is read
        // between EditObject and EndEditObject.
        HostUI::EditObject(m);
        HWND r = HostUI::FindRollout(L"Quenra Bitmap");
        MSTR text = HostUI::GetControl(r, IDC_INFO).text;
        HostUI::EndEditObject();
        return text;
    }
    fs::path dir, grid;
};

} // namespace

TEST_F(BitmapMap, InfoTextsTellWhatWasLoaded) {
    fs::create_directories(dir / "search");
    writeGrid(dir / "search" / "found.exr", 3);
    // Text written under an image extension, so the reader fails on content rather than on a
    // missing file.
    std::ofstream(dir / "broken.png") << "not an image";
    // The relative name "found.exr" in the third case resolves only through this search path; it
    // is removed again after the loop so later tests do not see it.
    IFileResolutionManager::GetInstance()->AddSearchPath(FromUTF8((dir / "search").string()));
    struct Case {
        const char* what;
        MSTR name;
        MSTR expected;
    } cases[] = {
        {"empty", L"", L"No file selected"},
        {"full path", grid.wstring(), L"Loaded: grid.exr\r\nResolution: 4 * 2"},
        {"resolved by search path", L"found.exr",
         L"Loaded: found.exr\r\nFull path: \r\n" + (dir / "search" / "found.exr").wstring() +
             L"Resolution: 3 * 2"},
        {"missing", L"/nowhere/missing.png",
         L"Could not load texture file: /nowhere/missing.png\r\nReason: File does not exist"},
    };
    // Each case uses a fresh map, so no load state carries from one case to the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Made<Texmap> m("QuenraBitmap");
        m.pb()->SetValue(filename, 0, c.name.c_str());
        update(m.get());
        EXPECT_EQ(infoText(m.get()), c.expected);
    }
    IFileResolutionManager::GetInstance()->RemoveSearchPath(FromUTF8((dir / "search").string()));

    // An unreadable file: the reader's reason, and nothing but transparent black anywhere.
    Made<Texmap> bad("QuenraBitmap");
    bad.pb()->SetValue(filename, 0, (dir / "broken.png").wstring().c_str());
    update(bad.get());
    MSTR text = infoText(bad.get());
    MSTR prefix = L"Could not load texture file: " + (dir / "broken.png").wstring() + L"\r\nReason: ";
    // Only the prefix is fixed, because the reason comes from the image reader; the size check
    // requires that some reason follows.
    EXPECT_EQ(text.substr(0, prefix.size()), prefix);
    EXPECT_GT(text.size(), prefix.size());
    FakeHit hit;
    hit.uvw = Pos(0.5f, 0.5f, 0.f);
    Quenra::MaxShadeContext rsc(&hit);
    UvwContext usc;
    usc.uvw.push(Pos(0.5f, 0.5f, 0.f));
    // The same failed map is checked through the renderer's context and the plain UVW context, and
    // both must give zero colour, mono and bump.
    for (ShadeContext* sc : {static_cast<ShadeContext*>(&rsc), static_cast<ShadeContext*>(&usc)}) {
        expectColor(bad->EvalColor(*sc), 0, 0, 0, 0, 0);
        EXPECT_EQ(bad->EvalMono(*sc), 0.f);
        EXPECT_EQ(bad->EvalNormalPerturb(*sc), Point3());
    }
    Quenra::XmlDocument doc;
    auto* exportable = dynamic_cast<Quenra::ExportableTexmap*>(bad.get());
    ASSERT_NE(exportable, nullptr);
    // With no image loaded, exporting reports failure.
    EXPECT_FALSE(exportable->exportMap(nullptr, {}, doc.getRoot().addChild("map")));
}

// The clipping rectangle is kept inside the image: U + width stays at most 1, and whichever value
// is set last keeps its value while the other gives way. Width 0.5 and then U 0.8 leave width 0.2,
// and a width of 0.9 then pushes U back to 0.1.
TEST_F(BitmapMap, AccessorKeepsClippingInsideAndFlipsRealWorldScale) {
    Made<Texmap> m("QuenraBitmap");
    IParamBlock2* pb = m.pb();
    pb->SetValue(clippingWidth, 0, 0.5f);
    pb->SetValue(clippingU, 0, 0.8f);
    EXPECT_FLOAT_EQ(pb->GetFloat(clippingWidth), 0.2f);
    EXPECT_FLOAT_EQ(pb->GetFloat(clippingU), 0.8f);
    pb->SetValue(clippingWidth, 0, 0.9f); // U gives way to the new width
    EXPECT_NEAR(pb->GetFloat(clippingU), 0.1f, 1e-6f);
    pb->SetValue(clippingHeight, 0, 0.3f);
    pb->SetValue(clippingV, 0, 0.9f);
    EXPECT_NEAR(pb->GetFloat(clippingHeight), 0.1f, 1e-6f);
    pb->SetValue(clippingHeight, 0, 1.f);
    EXPECT_FLOAT_EQ(pb->GetFloat(clippingV), 0.f);

    pb->SetValue(uvwScale, 0, Point3(2.f, 4.f, 1.f));
    // Switching real-world scale on replaces each scale component with its reciprocal: (2, 4, 1)
    // becomes (0.5, 0.25, 1).
    pb->SetValue(realWorldScale, 0, TRUE);
    EXPECT_EQ(pb->GetPoint3(uvwScale), Point3(0.5f, 0.25f, 1.f));
    pb->SetValue(realWorldScale, 0, TRUE); // the same state again leaves the scale alone
    EXPECT_EQ(pb->GetPoint3(uvwScale), Point3(0.5f, 0.25f, 1.f));
    pb->SetValue(realWorldScale, 0, FALSE);
    EXPECT_EQ(pb->GetPoint3(uvwScale), Point3(2.f, 4.f, 1.f));

    // The host's UV generator follows the UVW parameters.
    pb->SetValue(uvwOffset, 0, Point3(0.1f, 0.2f, 0.f));
    pb->SetValue(uvwAngle, 0, Point3(0.f, 0.f, 0.5f));
    // Tiling 2 is mirror, so with V tiling 0 (off) the map reports U_MIRROR alone.
    pb->SetValue(tilingU, 0, 2);
    pb->SetValue(tilingV, 0, 0);
    pb->SetValue(uvwChannel, 0, 3);
    pb->SetValue(filteringBlur, 0, 2.5f);
    auto* gen = static_cast<StdUVGen*>(m->GetTheUVGen());
    ASSERT_NE(gen, nullptr);
    EXPECT_FLOAT_EQ(gen->GetUOffs(0), 0.1f);
    EXPECT_FLOAT_EQ(gen->GetVOffs(0), 0.2f);
    EXPECT_FLOAT_EQ(gen->GetWAng(0), 0.5f);
    EXPECT_FLOAT_EQ(gen->GetUScl(0), 2.f);
    EXPECT_FLOAT_EQ(gen->GetBlur(0), 2.5f);
    EXPECT_EQ(m->GetMapChannel(), 3);
    EXPECT_EQ(m->GetTextureTiling(), U_MIRROR);
    // The block now holds the size 0.5, while the generator still reports 1 / 0.5 = 2, together
    // with its real-world flag.
    pb->SetValue(realWorldScale, 0, TRUE);
    EXPECT_FLOAT_EQ(gen->GetUScl(0), 2.f); // the generator holds the reciprocal of the size
    EXPECT_TRUE(gen->GetUseRealWorldScale());
}

TEST_F(BitmapMap, ColourAlphaAndMonoRules) {
    Made<Texmap> m("QuenraBitmap");
    load(m);
    IParamBlock2* pb = m.pb();
    // With nearest lookups, texel values come back exactly, so every case below can be compared at
    // a tolerance of 1e-4.
    pb->SetValue(interpolation, 0, 2); // nearest: texel values exactly
    update(m.get());
    Point3 p = texelCentre(2, 1); // red 0.5, green 1, blue 0.25, alpha 0.6
    struct Case {
        int rgbOut, alphaSrc, monoOut;
        float r, g, b, a, mono;
    } cases[] = {
        {0, 2, 0, 0.5f, 1.f, 0.25f, 1.f, 1.75f / 3.f},
        {0, 0, 1, 0.5f, 1.f, 0.25f, 0.6f, 0.6f},
        {0, 1, 0, 0.5f, 1.f, 0.25f, 1.75f / 3.f, 1.75f / 3.f},
        // The RGB output rule wins: the alpha-source rule is not applied.
        {1, 2, 0, 0.6f, 0.6f, 0.6f, 0.6f, 1.75f / 3.f},
        {1, 1, 0, 0.6f, 0.6f, 0.6f, 0.6f, 1.75f / 3.f},
    };
    // The renderer's unfiltered bilinear lookups (exact at a texel centre) take their own path.
    FakeHit hit;
    hit.uvw = Pos(p.x, p.y, 0.f);
    Quenra::MaxShadeContext rsc(&hit);
    rsc.filterMaps = FALSE;
    // Switches to interpolation 0 only around one renderer evaluation, and then back to nearest,
    // with an update after each change so the map sees it.
    auto rendered = [&] {
        pb->SetValue(interpolation, 0, 0);
        update(m.get());
        AColor c = m->EvalColor(rsc);
        pb->SetValue(interpolation, 0, 2);
        update(m.get());
        return c;
    };
    for (const Case& c : cases) {
        // Packs the three settings into one number for the failure trace; for example rgbOut 1,
        // alphaSrc 2, monoOut 0 trace as 120.
        SCOPED_TRACE(c.rgbOut * 100 + c.alphaSrc * 10 + c.monoOut);
        pb->SetValue(rgbChannelOutput, 0, c.rgbOut);
        pb->SetValue(alphaSource, 0, c.alphaSrc);
        pb->SetValue(monoChannelOutput, 0, c.monoOut);
        update(m.get());
        expectColor(at(m.get(), p), c.r, c.g, c.b, c.a);
        expectColor(rendered(), c.r, c.g, c.b, c.a);
        UvwContext sc;
        sc.uvw.push(Pos(p.x, p.y, 0.f));
        EXPECT_NEAR(m->EvalMono(sc), c.mono, 1e-5f);
    }
    // The output object filters the colour: inverted.
    auto* out = static_cast<StdTexoutGen*>(pb->GetReferenceTarget(output));
    ASSERT_NE(out, nullptr);
    pb->SetValue(rgbChannelOutput, 0, 0);
    pb->SetValue(alphaSource, 0, 0);
    // Inverting gives 1 - x on each colour channel: 0.5, 1 - 1 = 0 and 1 - 0.25 = 0.75, while
    // alpha stays 0.6.
    out->SetInvert(TRUE);
    update(m.get());
    expectColor(at(m.get(), p), 0.5f, 0.f, 0.75f, 0.6f);
    expectColor(rendered(), 0.5f, 0.f, 0.75f, 0.6f);
}

TEST_F(BitmapMap, RendererEnvironmentAndCachedLookups) {
    Made<Texmap> m("QuenraBitmap");
    load(m);
    m.pb()->SetValue(interpolation, 0, 2);
    update(m.get());
    // Renderer: the carried core context's UVW, through the core shader.
    FakeHit hit;
    Point3 p = texelCentre(1, 0);
    hit.uvw = Pos(p.x, p.y, 0.f);
    Quenra::MaxShadeContext rsc(&hit);
    // Texel (1, 0) gives red 0.25, green 0 and blue 0.25, with alpha 1 rather than the image's 0.4
    // under the default settings.
    expectColor(m->EvalColor(rsc), 0.25f, 0.f, 0.25f, 1.f);
    // Host context without a node: spherical lookup of the view direction (u = 0.75, v = 0.5).
    EnvContext env;
    AColor sphere = m->EvalColor(env);
    // Red and green must match a direct lookup at (0.75, 0.5); blue and alpha are the same in
    // every texel.
    expectColor(sphere, at(m.get(), Point3(0.75f, 0.5f, 0.f)).r, at(m.get(), Point3(0.75f, 0.5f, 0.f)).g,
                0.25f, 1.f);
    EXPECT_EQ(env.puts, 1);
    // The context's cache answers the second time, even for another direction.
    env.view = Point3(-1.f, 0.f, 0.f);
    expectColor(m->EvalColor(env), sphere.r, sphere.g, sphere.b, sphere.a);
    // Screen mode: the screen position.
    m.pb()->SetValue(enviroMapping, 0, 1);
    update(m.get());
    // A fresh context, so its empty cache cannot answer with the spherical colour.
    EnvContext screen;
    AColor s = m->EvalColor(screen);
    AColor direct = at(m.get(), Point3(0.25f, 0.75f, 0.f));
    expectColor(s, direct.r, direct.g, direct.b, direct.a);
    // No tiling: a point outside the image is transparent black.
    m.pb()->SetValue(tilingU, 0, 0);
    update(m.get());
    expectColor(at(m.get(), Point3(1.5f, 0.5f, 0.f)), 0, 0, 0, 0, 0);
    UvwContext out;
    out.uvw.push(Pos(1.5f, 0.5f, 0.f));
    EXPECT_EQ(m->EvalMono(out), 0.f);
}

TEST_F(BitmapMap, TransformsFollowTheHostUvGenerator) {
    Made<Texmap> m("QuenraBitmap");
    load(m);
    IParamBlock2* pb = m.pb();
    pb->SetValue(interpolation, 0, 2);
    struct Case {
        const char* what;
        Point3 scale, offset, angle;
        int tilingU;
        Point3 uvw;
        int texelX; // of the top row
    } cases[] = {
        {"offset moves the image", {1.f, 1.f, 1.f}, {0.25f, 0.f, 0.f}, {}, 1, texelCentre(2, 0), 1},
        {"tiling 2 repeats twice about the centre",
         {2.f, 1.f, 1.f},
         {},
         {},
         1,
         Point3(0.3125f, 0.75f, 0.f),
         0},
        {"half a turn", {1.f, 1.f, 1.f}, {}, {0.f, 0.f, PI}, 1, texelCentre(0, 1), 3},
        {"mirrored second copy", {1.f, 1.f, 1.f}, {}, {}, 2, Point3(0.9f, 0.75f, 0.f), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pb->SetValue(uvwScale, 0, c.scale);
        pb->SetValue(uvwOffset, 0, c.offset);
        pb->SetValue(uvwAngle, 0, c.angle);
        pb->SetValue(tilingU, 0, c.tilingU);
        update(m.get());
        AColor got = at(m.get(), c.uvw);
        // Red is column / 4 and green 0 marks the top row, so the two checks together identify the
        // texel.
        EXPECT_NEAR(got.r, c.texelX / 4.f, 1e-5f);
        EXPECT_NEAR(got.g, 0.f, 1e-5f);
    }
    // Crop and place count V from the top of the image.
    pb->SetValue(uvwScale, 0, Point3(1, 1, 1));
    pb->SetValue(uvwOffset, 0, Point3());
    pb->SetValue(uvwAngle, 0, Point3());
    pb->SetValue(tilingU, 0, 1);
    pb->SetValue(clippingOn, 0, TRUE);
    pb->SetValue(clippingU, 0, 0.5f);
    pb->SetValue(clippingWidth, 0, 0.5f);
    pb->SetValue(clippingV, 0, 0.5f);
    pb->SetValue(clippingHeight, 0, 0.5f);
    update(m.get());
    // In crop mode, u = 0.25 maps to 0.5 + 0.25 x 0.5 = 0.625, column 2 (red 0.5); green 1 shows
    // that the lower half of the image was taken.
    AColor crop = at(m.get(), Point3(0.25f, 0.5f, 0.f)); // the bottom-right quarter, its left texel
    EXPECT_NEAR(crop.r, 0.5f, 1e-5f);
    EXPECT_NEAR(crop.g, 1.f, 1e-5f);
    // Mode 1 places the whole image inside the rectangle instead, so u = 0.625 becomes (0.625 -
    // 0.5) / 0.5 = 0.25, column 1 (red 0.25), and points outside the rectangle are transparent
    // black.
    pb->SetValue(clippingMode, 0, 1);
    update(m.get());
    expectColor(at(m.get(), Point3(0.25f, 0.75f, 0.f)), 0, 0, 0, 0, 0); // outside the placed image
    EXPECT_NEAR(at(m.get(), Point3(0.625f, 0.125f, 0.f)).r, 0.25f, 1e-5f);
}

TEST_F(BitmapMap, ViewportBakeAndPreviewBitmap) {
    Made<Texmap> m("QuenraBitmap");
    load(m);
    m.pb()->SetValue(interpolation, 0, 2);
    // V tiling 2 is mirror, which shows in the bake's symmetry flags next to the default U wrap.
    m.pb()->SetValue(tilingV, 0, 2);
    RecordingTexHandleMaker maker(512);
    Interval valid = FOREVER;
    // The map returns a bake whose size follows the maker: 1024 when the maker reports 512, and
    // 2048 after SetSize(2048).
    Bitmap* dib = m->GetVPDisplayDIB(0, maker, valid);
    ASSERT_NE(dib, nullptr);
    EXPECT_EQ(dib->Width(), 1024);
    EXPECT_EQ(dib->Height(), 1024);
    ASSERT_EQ(maker.DibRecords().size(), 1u);
    EXPECT_EQ(maker.DibRecords()[0].name, L"QuenraBitmapTemp");
    EXPECT_EQ(maker.DibRecords()[0].symflags, U_WRAP | V_MIRROR);
    // The bake shows the image itself: top-left quarter of the bake is texel (0, 0), opaque.
    BMM_Color_fl px;
    // Pixel (10, 10) falls in texel (0, 0): red 0, and opaque even though that texel's image alpha
    // is 0.2.
    dib->GetPixels(10, 10, 1, &px);
    EXPECT_NEAR(px.r, 0.f, 1e-2f);
    EXPECT_NEAR(px.a, 1.f, 1e-6f);
    dib->GetPixels(1000, 1000, 1, &px); // bottom-right: texel (3, 1)
    EXPECT_NEAR(px.r, 0.75f, 1e-2f);
    EXPECT_NEAR(px.g, 1.f, 1e-2f);
    // The caller frees each returned bake.
    dib->DeleteThis();
    maker.SetSize(2048);
    dib = m->GetVPDisplayDIB(0, maker, valid);
    EXPECT_EQ(dib->Width(), 2048);
    dib->DeleteThis();

    Made<Texmap> none("QuenraBitmap");
    // A map with no file gives no bake.
    EXPECT_EQ(none->GetVPDisplayDIB(0, maker, valid), nullptr);
}

TEST_F(BitmapMap, ExportWritesTheCoreTextureElement) {
    Made<Texmap> m("QuenraBitmap");
    load(m);
    m.pb()->SetValue(uvwOffset, 0, Point3(0.25f, 0.f, 0.f));
    m.pb()->SetValue(BitmapParam::gamma, 0, 1.8f);
    update(m.get());
    auto* exportable = dynamic_cast<Quenra::ExportableTexmap*>(m.get());
    ASSERT_NE(exportable, nullptr);
    EXPECT_EQ(exportable->getOutput(), m.pb()->GetReferenceTarget(output));
    Quenra::XmlDocument doc;
    Quenra::XmlWriterNode node = doc.getRoot().addChild("map");
    ASSERT_TRUE(exportable->exportMap(nullptr, {}, node));
    EXPECT_EQ(node.getAttribute("class"), "Texture");
    EXPECT_EQ(node.getChild("file").getValue(), grid.string());
    // Twelve numbers, a 3 x 4 matrix read row by row, so the U offset of 0.25 shows as -0.25 at
    // the end of the first row.
    EXPECT_EQ(node.getChild("transform").getValue(), "1 0 0 -0.25 0 1 0 0 0 0 1 0");
    EXPECT_EQ(node.getChild("blurOffset").getValue(), "0.01");
    EXPECT_EQ(node.getChild("bumpAxisAngle").getValue(), "-1.5708");
    EXPECT_EQ(node.getChild("gamma").getValue(), "1.8");
    // The normal map asks bitmaps how their image is decoded.
    auto* source = dynamic_cast<Quenra::ImageGammaSource*>(m.get());
    ASSERT_NE(source, nullptr);
    EXPECT_FLOAT_EQ(source->imageGamma(), 1.8f);
    EXPECT_EQ(source->imageFileName(), L"grid.exr");
    // Gamma 0 means automatic; for this float EXR file that yields 1.
    m.pb()->SetValue(BitmapParam::gamma, 0, 0.f);
    update(m.get());
    EXPECT_FLOAT_EQ(source->imageGamma(), 1.f); // automatic: float files are linear
}

TEST_F(BitmapMap, OldBlocksGetANewOutputWhenLoaded) {
    struct Case {
        int savedVersion;
        bool replaced;
    } cases[] = {{47345, true}, {47346, false}, {47347, false}, {47447, false}, {47448, true}, {1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.savedVersion);
        Made<Texmap> m("QuenraBitmap");
        load(m);
        auto* out = static_cast<StdTexoutGen*>(m.pb()->GetReferenceTarget(output));
        // An output amount of 3 tells a kept output from a replaced one, which has amount 1; the
        // UV offset must survive in both cases.
        out->SetOutAmt(3.f, 0);
        m.pb()->SetValue(uvwOffset, 0, Point3(0.3f, 0.f, 0.f));
        // Makes the block save as if written by the given version, which is what the loader
        // decides on.
        m.pb()->SetSaveAs(c.savedVersion);
        std::vector<char> bytes;
        std::string error;
        ASSERT_TRUE(SaveToBuffer(m.get(), bytes, &error)) << error;
        Made<Texmap> back(static_cast<Texmap*>(LoadFromBuffer(bytes, &error)));
        ASSERT_NE(back.get(), nullptr) << error;
        auto* loadedOut = static_cast<StdTexoutGen*>(back.pb()->GetReferenceTarget(output));
        ASSERT_NE(loadedOut, nullptr);
        EXPECT_FLOAT_EQ(loadedOut->GetOutAmt(0), c.replaced ? 1.f : 3.f);
        EXPECT_FLOAT_EQ(static_cast<StdUVGen*>(back->GetTheUVGen())->GetUOffs(0), 0.3f);
        // A loaded map reads its file at the next update without asking for one.
        HostUI::ClearRecords();
        // Even marked for display, which makes a new map ask for a file (see
        // NewMapAsksForAFileOnceItIsDisplayed), a loaded map opens no dialog and reads its file in
        // the update.
        back->SupportTexDisplay();
        update(back.get());
        EXPECT_TRUE(HostUI::Dialogs().empty());
        EXPECT_NEAR(at(back.get(), texelCentre(3, 0)).a, 1.f, 1e-6f);
    }
}

TEST_F(BitmapMap, AssetsAreReportedAndRetargeted) {
    Made<Texmap> m("QuenraBitmap");
    load(m);
    struct Collector : MaxSDK::AssetManagement::IEnumAuxAssetsCallback {
        std::vector<MSTR> names;
        std::vector<MaxSDK::AssetManagement::IAssetAccessor*> accessors;
        // Assets reported through an asset user are recorded by file name.
        void RecordAsset(const MaxSDK::AssetManagement::AssetUser& a) override {
            names.push_back(a.GetFileName());
        }
        void DeclareAsset(MaxSDK::AssetManagement::IAssetAccessor& acc) override {
            names.push_back(acc.GetPath());
            // Assets declared through an accessor are recorded and then pointed at a file that
            // does not exist, which the later missing-only pass detects.
            acc.SetPath(L"elsewhere.exr");
        }
    };
    Collector all;
    // Render enumeration reports the grid once; missing-only reports nothing while the grid
    // exists, and viewport-only reports nothing at all.
    EnumerateAuxFiles(*m.get(), all, FILE_ENUM_RENDER | FILE_ENUM_CHECK_AWORK1);
    EXPECT_EQ(all.names, std::vector<MSTR>{grid.wstring()});
    Collector missing;
    EnumerateAuxFiles(*m.get(), missing, FILE_ENUM_RENDER | FILE_ENUM_MISSING_ONLY);
    EXPECT_TRUE(missing.names.empty());
    Collector viewportOnly;
    EnumerateAuxFiles(*m.get(), viewportOnly, FILE_ENUM_VP);
    EXPECT_TRUE(viewportOnly.names.empty());
    Collector retarget;
    // Through the accessor interface, SetPath rewrites the map's filename parameter.
    EnumerateAuxFiles(*m.get(), retarget, FILE_ENUM_RENDER | FILE_ENUM_ACCESSOR_INTERFACE);
    EXPECT_EQ(retarget.names, std::vector<MSTR>{grid.wstring()});
    EXPECT_STREQ(m.pb()->GetStr(filename), L"elsewhere.exr");
    Collector gone;
    EnumerateAuxFiles(*m.get(), gone, FILE_ENUM_RENDER | FILE_ENUM_MISSING_ONLY);
    EXPECT_EQ(gone.names, std::vector<MSTR>{L"elsewhere.exr"});
    Made<Texmap> empty("QuenraBitmap");
    Collector nothing;
    // A map with no file reports nothing, even under FILE_ENUM_ALL.
    EnumerateAuxFiles(*empty.get(), nothing, FILE_ENUM_ALL);
    EXPECT_TRUE(nothing.names.empty());
}

TEST_F(BitmapMap, RolloutLoadsReloadsAndTakesDroppedFiles) {
    Made<Texmap> m("QuenraBitmap");
    HostUI::EditObject(m.get());
    HWND r = HostUI::FindRollout(L"Quenra Bitmap");
    // Load map: the bitmap dialog, with a custom gamma chosen.
    HostUI::QueueAnswer(HostUI::Answer::File(grid.wstring(), 2.2f));
    HostUI::Click(HostUI::FindControl(r, IDC_LOAD));
    EXPECT_EQ(MSTR(m.pb()->GetStr(filename)), grid.wstring());
    EXPECT_FLOAT_EQ(m.pb()->GetFloat(BitmapParam::gamma), 2.2f);
    // Again, with the gamma preset and automatic chosen this time.
    HostUI::QueueAnswer(HostUI::Answer::File(grid.wstring()));
    HostUI::Click(HostUI::FindControl(r, IDC_LOAD));
    EXPECT_EQ(m.pb()->GetFloat(BitmapParam::gamma), 0.f);
    auto dialogs = HostUI::Dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].kind, HostUI::DialogKind::BitmapOpen);
    // The first dialog opened while gamma was still automatic, so it carried no preset; the second
    // carried the 2.2 chosen before.
    EXPECT_EQ(dialogs[0].detail.find(L"gamma 2"), MSTR::npos); // automatic then: no preset
    EXPECT_NE(dialogs[1].detail.find(L"gamma 2.2"), MSTR::npos);
    update(m.get());
    // An update followed by Pump refreshes the info control with the new load.
    HostUI::Pump();
    EXPECT_EQ(HostUI::GetControl(r, IDC_INFO).text, L"Loaded: grid.exr\r\nResolution: 4 * 2");

    // Right click: reveal and open, recorded as shell calls.
    HostUI::ClearRecords();
    // Popup item 0 reveals the file (the "/select," shell call) and item 1 opens it.
    HostUI::QueueAnswer(HostUI::Answer::Popup(0));
    HostUI::RightClick(HostUI::FindControl(r, IDC_LOAD));
    HostUI::QueueAnswer(HostUI::Answer::Popup(1));
    HostUI::RightClick(HostUI::FindControl(r, IDC_LOAD));
    std::vector<HostUI::DialogRecord> shell;
    for (auto& d : HostUI::Dialogs())
        if (d.kind == HostUI::DialogKind::Shell) shell.push_back(d);
    ASSERT_EQ(shell.size(), 2u);
    EXPECT_NE(shell[0].detail.find(L"/select,\"" + grid.wstring() + L"\""), MSTR::npos);
    EXPECT_NE(shell[1].detail.find(grid.wstring()), MSTR::npos);

    // Reload reads a changed file.
    writeGrid(grid, 6);
    // Rewritten at width 6, the file reads anew after Reload and the next update.
    HostUI::Click(HostUI::FindControl(r, IDC_RELOAD));
    update(m.get());
    HostUI::Pump();
    EXPECT_EQ(HostUI::GetControl(r, IDC_INFO).text, L"Loaded: grid.exr\r\nResolution: 6 * 2");

    // A dropped file becomes the map's file.
    writeGrid(dir / "dropped.exr", 5);
    // Only the first of the dropped files becomes the map's file.
    HostUI::DropFiles(r, {(dir / "dropped.exr").wstring(), grid.wstring()});
    EXPECT_EQ(MSTR(m.pb()->GetStr(filename)), (dir / "dropped.exr").wstring());

    // Labels follow the real-world switch.
    auto label = [&](const MSTR& initial) {
        return HostUI::GetControl(HostUI::FindControlByLabel(r, initial)).text;
    };
    EXPECT_EQ(label(L"Tiling:"), L"Tiling:");
    // Turning real-world scale on relabels the tiling spinners as Size, Width and Height.
    m.pb()->SetValue(realWorldScale, 0, TRUE);
    HostUI::Pump();
    EXPECT_EQ(label(L"Tiling:"), L"Size:");
    EXPECT_EQ(label(L"U:"), L"Width:");
    EXPECT_EQ(label(L"V:"), L"Height:");
    HostUI::EndEditObject();
}

// The host updates a map it shows, as its sample slot is rendered: a file named by script shows in
// the rollout at once, in the command panel and the material editor, and a new file while it is open.
TEST_F(BitmapMap, ShownMapTellsWhatItsFileLoadedWithoutAnUpdateOfItsOwn) {
    writeGrid(dir / "wide.exr", 6);
    Made<Texmap> m("QuenraBitmap");
    m.pb()->SetValue(filename, 0, grid.wstring().c_str());
    HostUI::EditObject(m.get());
    HWND r = HostUI::FindRollout(L"Quenra Bitmap");
    // No update is called here; the info text shows the loaded grid only because the host updates
    // the map it shows.
    EXPECT_EQ(HostUI::GetControl(r, IDC_INFO).text, L"Loaded: grid.exr\r\nResolution: 4 * 2");
    m.pb()->SetValue(filename, 0, (dir / "wide.exr").wstring().c_str());
    HostUI::Pump();
    EXPECT_EQ(HostUI::GetControl(r, IDC_INFO).text, L"Loaded: wide.exr\r\nResolution: 6 * 2");
    HostUI::EndEditObject();

    Made<Texmap> other("QuenraBitmap");
    other.pb()->SetValue(filename, 0, (dir / "absent.exr").wstring().c_str());
    ASSERT_NE(HostUI::EditInMtlEditor(other.get()), nullptr);
    MSTR text = HostUI::GetControl(HostUI::FindRollout(L"Quenra Bitmap"), IDC_INFO).text;
    // Only the prefix is checked, because the reason comes from the image reader.
    EXPECT_EQ(text.rfind(L"Could not load texture file: ", 0), 0u) << text.ToUTF8();
    HostUI::CloseMtlEditor();
}

// "View Image": the image in the host's image window, whose rectangle drags the crop/place
// parameters; the window goes with the map.
TEST_F(BitmapMap, ViewImageWindowDragsCropAndPlaceIntoTheParameters) {
    // TOP is the toolbar height, so image row y sits at window row y + TOP; that is why the window
    // is 50 + TOP high.
    constexpr int IDC_VIEW_IMAGE = 1446, TOP = IMAGE_WINDOW_TOOLBAR;
    BitmapInfo bi;
    bi.SetType(BMM_FLOAT_RGBA_32);
    bi.SetWidth(100);
    bi.SetHeight(50);
    Bitmap* src = TheManager->Create(&bi);
    ASSERT_NE(src, nullptr);
    src->Fill(BMM_Color_fl(0.f, 0.f, 1.f, 1.f));
    bi.SetName((dir / "wide.exr").wstring().c_str());
    ASSERT_EQ(src->OpenOutput(&bi), BMMRES_SUCCESS);
    ASSERT_EQ(src->Write(&bi), BMMRES_SUCCESS);
    src->Close(&bi);
    src->DeleteThis();
    {
        Made<Texmap> m("QuenraBitmap");
        m.pb()->SetValue(clippingOn, 0, TRUE);
        HostUI::EditObject(m.get());
        HWND r = HostUI::FindRollout(L"Quenra Bitmap");
        // Without a file, the button opens no window.
        HostUI::Click(HostUI::FindControl(r, IDC_VIEW_IMAGE)); // no image: no window
        EXPECT_TRUE(HostUI::TopWindows().empty());
        m.pb()->SetValue(filename, 0, (dir / "wide.exr").wstring().c_str());
        HostUI::Click(HostUI::FindControl(r, IDC_VIEW_IMAGE));
        HWND w = HostUI::FindTopWindow(L"Crop/Place");
        HostUI::WindowState ws = HostUI::GetWindowState(w);
        EXPECT_EQ(ws.className, IMAGE_WINDOW_CLASS);
        EXPECT_EQ(ws.height, 50 + TOP);
        auto drag = [&](int x0, int y0, int x1, int y1) {
            HostUI::MouseDown(w, 0, x0, y0);
            HostUI::MouseMove(w, x1, y1);
            HostUI::MouseUp(w, 0, x1, y1);
        };
        auto expectRect = [&](float u, float v, float width, float height) {
            EXPECT_NEAR(m.pb()->GetFloat(clippingU), u, 1e-6f);
            EXPECT_NEAR(m.pb()->GetFloat(clippingV), v, 1e-6f);
            EXPECT_NEAR(m.pb()->GetFloat(clippingWidth), width, 1e-6f);
            EXPECT_NEAR(m.pb()->GetFloat(clippingHeight), height, 1e-6f);
        };
        // Dragging the bottom-right corner from (100, 50) to (60, 25) sets width 60 / 100 = 0.6
        // and height 25 / 50 = 0.5, with the origin at 0, 0.
        drag(100, 50 + TOP, 60, 25 + TOP); // the bottom-right corner
        expectRect(0.f, 0.f, 0.6f, 0.5f);
        // A drag inside the rectangle moves it by (20, 10) pixels, which is 0.2 of the width and
        // 0.2 of the height.
        drag(30, 10 + TOP, 50, 20 + TOP); // inside: moves
        expectRect(0.2f, 0.2f, 0.6f, 0.5f);
        // A 450-pixel drag is held at U = 1 - 0.6 = 0.4, so the rectangle stays inside the image.
        drag(50, 20 + TOP, 500, 20 + TOP); // stays in the image
        expectRect(0.4f, 0.2f, 0.6f, 0.5f);
        EXPECT_EQ(m.pb()->GetInt(clippingMode), 0);
        // These coordinates carry no TOP offset, so the click lands in the toolbar and switches
        // the mode to Place.
        HostUI::MouseDown(w, 0, 80, 10); // "Place"
        HostUI::MouseUp(w, 0, 80, 10);
        EXPECT_EQ(m.pb()->GetInt(clippingMode), 1);
        int pw = 0, ph = 0;
        std::vector<COLORREF> px = HostUI::PaintWindow(w, pw, ph);
        // Row 10 is V 0.2 x 50, the rectangle's top edge, drawn cyan at x = 70; at x = 10, left of
        // the rectangle, the blue image shows.
        EXPECT_EQ(px[size_t(10 + TOP) * size_t(pw) + 70], RGB(0, 255, 255)); // the rectangle's top edge
        EXPECT_EQ(px[size_t(40 + TOP) * size_t(pw) + 10], RGB(0, 0, 255));   // the image beside it
        // The rollout's spinners follow the window.
        EXPECT_NEAR(HostUI::GetControl(HostUI::FindControlByLabel(r, L"Width:")).value, 0.6, 1e-6);
        HostUI::EndEditObject();
    }
    // Leaving the scope destroys the map, and its image window closes with it.
    EXPECT_TRUE(HostUI::TopWindows().empty());
}

// Under real-world scale the size and offset spinners are lengths in the system unit.
TEST_F(BitmapMap, RealWorldSizeSpinnersShowWorldUnits) {
    constexpr int IDC_SCALE_U_EDIT = 1411, IDC_OFFSET_U_EDIT = 1417;
    int type = 0;
    float scale = 1.f;
    // The master unit is saved here and restored at the end, so the metre setting does not carry
    // into later tests.
    GetCOREInterface()->GetMasterUnitInfo(&type, &scale);
    GetCOREInterface()->SetMasterUnitInfo(UNITS_METERS, 1.f);
    Made<Texmap> m("QuenraBitmap");
    m.pb()->SetValue(uvwScale, 0, Point3(0.5f, 0.25f, 1.f));
    HostUI::EditObject(m.get());
    HWND r = HostUI::FindRollout(L"Quenra Bitmap");
    auto text = [&](int id) { return HostUI::GetControl(r, id).text; };
    EXPECT_EQ(text(IDC_SCALE_U_EDIT), L"0.500");
    // Real-world scale flips the stored scale 0.5 to the size 2, shown with the unit as "2.000m".
    m.pb()->SetValue(realWorldScale, 0, TRUE);
    HostUI::Pump();
    EXPECT_EQ(text(IDC_SCALE_U_EDIT), L"2.000m");
    EXPECT_EQ(text(IDC_OFFSET_U_EDIT), L"0.000m");
    // "25cm" is 0.25 in the metre system unit, stored directly as the size; "1.5" with no unit is
    // taken as 1.5 in the system unit.
    HostUI::EnterText(HostUI::FindControl(r, IDC_SCALE_U_EDIT), L"25cm");
    EXPECT_FLOAT_EQ(m.pb()->GetPoint3(uvwScale).x, 0.25f);
    HostUI::EnterText(HostUI::FindControl(r, IDC_OFFSET_U_EDIT), L"1.5");
    EXPECT_FLOAT_EQ(m.pb()->GetPoint3(uvwOffset).x, 1.5f);
    // Text with an unknown unit makes EnterText throw.
    EXPECT_THROW(HostUI::EnterText(HostUI::FindControl(r, IDC_SCALE_U_EDIT), L"3 parsecs"),
                 std::runtime_error);
    // Switching back stores the reciprocal of 0.25, shown as 4.000.
    m.pb()->SetValue(realWorldScale, 0, FALSE);
    HostUI::Pump();
    EXPECT_EQ(text(IDC_SCALE_U_EDIT), L"4.000");
    HostUI::EndEditObject();
    GetCOREInterface()->SetMasterUnitInfo(type, scale);
}

TEST_F(BitmapMap, NewMapAsksForAFileOnceItIsDisplayed) {
    Made<Texmap> m("QuenraBitmap");
    // An update before the map is marked for display opens no dialog.
    update(m.get());
    EXPECT_TRUE(HostUI::Dialogs().empty());
    m->SupportTexDisplay();
    HostUI::QueueAnswer(HostUI::Answer::File(grid.wstring()));
    update(m.get());
    EXPECT_EQ(HostUI::Dialogs().size(), 1u);
    // The file from the queued answer is read in the same update that asked for it, so texel (0,
    // 0) is already opaque.
    EXPECT_NEAR(at(m.get(), texelCentre(0, 0)).a, 1.f, 1e-6f); // loaded in the same update
    update(m.get());
    EXPECT_EQ(HostUI::Dialogs().size(), 1u); // once only
    // Quiet mode shows nothing.
    Made<Texmap> quiet("QuenraBitmap");
    // In quiet mode no dialog opens, so the count stays at the one from before.
    GetCOREInterface()->SetQuietMode(TRUE);
    quiet->SupportTexDisplay();
    update(quiet.get());
    GetCOREInterface()->SetQuietMode(FALSE);
    EXPECT_EQ(HostUI::Dialogs().size(), 1u);
}

TEST_F(BitmapMap, ChangedFileOnDiskReloadsThroughTheCache) {
    Made<Texmap> m("QuenraBitmap");
    load(m);
    writeGrid(grid, 8);
    // Moving the modification time three seconds forward makes the rewrite detectable even if it
    // happened in the same clock tick as the first write; refresh then reports one reloaded entry.
    fs::last_write_time(grid, fs::last_write_time(grid) + std::chrono::seconds(3));
    EXPECT_EQ(Quenra::ImageCache::refresh(), 1);
    update(m.get());
    EXPECT_EQ(infoText(m.get()), L"Loaded: grid.exr\r\nResolution: 8 * 2");
}

TEST_F(BitmapMap, CloneSharesTheImageAndKeepsSettings) {
    Made<Texmap> m("QuenraBitmap");
    load(m);
    m.pb()->SetValue(uvwOffset, 0, Point3(0.25f, 0.f, 0.f));
    update(m.get());
    Made<Texmap> copy(CloneRefHierarchy(m.get()));
    update(copy.get());
    // The clone gets its own UV generator and output object, yet it keeps the offset and returns
    // exactly the same colour.
    EXPECT_NE(copy->GetTheUVGen(), m->GetTheUVGen());
    EXPECT_FLOAT_EQ(static_cast<StdUVGen*>(copy->GetTheUVGen())->GetUOffs(0), 0.25f);
    EXPECT_NE(copy.pb()->GetReferenceTarget(output), m.pb()->GetReferenceTarget(output));
    AColor a = at(m.get(), Point3(0.3f, 0.3f, 0.f)), b = at(copy.get(), Point3(0.3f, 0.3f, 0.f));
    expectColor(b, a.r, a.g, a.b, a.a, 0.f);
}

TEST_F(BitmapMap, EvaluationThreadsAgreeWithOneThread) {
    Made<Texmap> m("QuenraBitmap");
    load(m);
    // Bicubic through the general lookup, and the renderer's own inline bilinear lookup.
    for (int interpolationMode : {1, 0}) {
        SCOPED_TRACE(interpolationMode);
        m.pb()->SetValue(interpolation, 0, interpolationMode);
        update(m.get());
        std::vector<AColor> single(2000), parallel(2000);
        // Each call uses its own hit and context, and the two threads fill even and odd indices,
        // so no element is written twice. The UVs reach about 27 in u, wrapping the image many
        // times.
        auto run = [&](std::vector<AColor>& out, size_t first, size_t step) {
            FakeHit hit;
            Quenra::MaxShadeContext sc(&hit);
            for (size_t i = first; i < out.size(); i += step) {
                hit.uvw = Pos(float(i) * 0.0137f, float(i) * 0.0071f, 0.f);
                out[i] = m->EvalColor(sc);
            }
        };
        run(single, 0, 1);
        std::thread a(run, std::ref(parallel), 0, 2), b(run, std::ref(parallel), 1, 2);
        a.join();
        b.join();
        for (size_t i = 0; i < single.size(); ++i)
            ASSERT_EQ(BMM_Color_fl(single[i]), BMM_Color_fl(parallel[i])) << i;
    }
}
