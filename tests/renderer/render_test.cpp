// Render: what the pixels show, the environment choice, the colour mapping, failures and cancelling.
#include <cmath>
#include "render_fixtures.h"

using namespace rendertest;
using Quenra::QuenraMax;

namespace {

// A parallel view 6 units wide over 60 x 60 pixels onto a 4 x 4 quad at the origin: pixel (x, y)
// sees world (-1 + 0.1 (x + 0.5), 5 - 0.1 (y + 0.5)); every ray meets the quad head-on.
class RendererRender : public RendererTest {
protected:
    // Both image dimensions; with the 6-unit view of render() one pixel spans 0.1 world units, so
    // pixel 30 is centred on world (2.05, 1.95).
    static constexpr int SIZE = 60;
    INode* quad = nullptr;
    TestMtl* mtl = nullptr;
    Bitmap* bitmap = nullptr;

    void SetUp() override {
        RendererTest::SetUp();
        // Scaling by 4 in x and y gives the 4 x 4 quad, spanning world 0 to 4 under the view.
        quad = makeQuad(_M("Quad"), ScaleMatrix(Point3(4.f, 4.f, 1.f)));
        mtl = new TestMtl;
        // The fixture's material: tests set its diffuse colour or map through its parameter block,
        // or detach it so the quad falls back on its wire colour.
        quad->SetMtl(mtl);
        // Every test starts from the mapping under which, as the first test checks, a surface
        // colour reaches its pixel unchanged.
        setLinearMapping(renderer);
        BitmapInfo bi;
        bi.SetWidth(SIZE);
        bi.SetHeight(SIZE);
        // Float RGBA keeps the exact shaded values for the tolerances of expectPixel, and the
        // alpha flag keeps coverage: 1 on the quad, 0 over the background.
        bi.SetType(BMM_FLOAT_RGBA_32);
        bi.SetFlags(MAP_HAS_ALPHA);
        bitmap = TheManager->Create(&bi);
        // A failed assertion here ends SetUp with bitmap still null, which TearDown checks for.
        ASSERT_NE(bitmap, nullptr);
    }
    void TearDown() override {
        if (bitmap) bitmap->DeleteThis();
        RendererTest::TearDown();
    }
    // Runs one whole frame at time 0: Open, Render, Close. Each call opens again, so parameter and
    // scene changes made between calls take effect. A failed Open returns 0 without rendering and
    // leaves its message in getLastError.
    int render(RendProgressCallback* prog = nullptr) {
        // Centred on the quad's centre (2, 2) and 6 units wide, so x runs from -1 to 5 and y from
        // 5 down to -1.
        ViewParams view = topView(2.f, 2.f, 6.f);
        RendParams rp;
        rp.width = rp.height = SIZE;
        if (!renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, &view, rp, nullptr)) return 0;
        FrameRendParams frp;
        int ok = renderer->Render(0, bitmap, frp, nullptr, prog);
        // Close runs whether or not Render succeeded, so the next call can open again.
        renderer->Close(nullptr);
        return ok;
    }
    BMM_Color_fl pixel(int x, int y) {
        BMM_Color_fl c;
        bitmap->GetPixels(x, y, 1, &c);
        return c;
    }
};

// Compares all four channels, alpha included, each within tol.
void expectPixel(const BMM_Color_fl& c, float r, float g, float b, float a, float tol = 1e-5f) {
    EXPECT_NEAR(c.r, r, tol);
    EXPECT_NEAR(c.g, g, tol);
    EXPECT_NEAR(c.b, b, tol);
    EXPECT_NEAR(c.a, a, tol);
}

TEST_F(RendererRender, SurfacesShowTheirDisplayColourOrDiffuseMapThroughTheMapping) {
    mtl->pblock->SetValue(TestMtl::diffuse, 0, Color(0.5f, 0.25f, 1.f));
    // A non-black background shows at (5, 5) that the background colour still fills uncovered
    // pixels while their alpha stays 0.
    rpb()->SetValue(BACKGROUND_COLOR, 0, Color(0.f, 0.f, 1.f));
    ASSERT_EQ(render(), 1) << renderer->getLastError();
    expectPixel(pixel(30, 30), 0.5f, 0.25f, 1.f, 1.f);
    SCOPED_TRACE("outside the quad: the background, transparent");
    // Pixel (5, 5) sees world (-0.45, 4.45), left of and above the quad.
    expectPixel(pixel(5, 5), 0.f, 0.f, 1.f, 0.f);

    rpb()->SetValue(EXPOSURE_MULTIPLIER, 0, 2.f);
    rpb()->SetValue(DISPLAY_GAMMA, 0, 2.f);
    ASSERT_EQ(render(), 1) << renderer->getLastError();
    // Multiplier 2 and then gamma 2 map c to (2 c)^(1/2): 0.5 gives 1, 0.25 gives sqrt(0.5) and 1
    // gives sqrt(2). Values above 1 are not clipped.
    expectPixel(pixel(30, 30), 1.f, std::sqrt(0.5f), std::sqrt(2.f), 1.f);

    // Back to the plain mapping, so the UVW map's colours are read as they are.
    setLinearMapping(renderer);
    mtl->pblock->SetValue(TestMtl::diffuseMap, 0, static_cast<ReferenceTarget*>(new TestUvMap));
    ASSERT_EQ(render(), 1) << renderer->getLastError();
    // Pixel (12, 47) sees world (0.25, 0.25): UVW (0.0625, 0.0625).
    expectPixel(pixel(12, 47), 0.0625f, 0.0625f, 0.f, 1.f);
    // The centre pixel sees world (2.05, 1.95), and a quarter of that is its UVW.
    expectPixel(pixel(30, 30), 0.5125f, 0.4875f, 0.f, 1.f);

    // Without a material the quad shows its wire colour: bytes 0, 255, 51 become 0, 1, 0.2.
    quad->SetMtl(nullptr);
    quad->SetWireColor(MakeWireColor(0, 255, 51));
    ASSERT_EQ(render(), 1) << renderer->getLastError();
    expectPixel(pixel(30, 30), 0.f, 1.f, 0.2f, 1.f);
}

TEST_F(RendererRender, ColourMappingRemovalIsTheInverseOfTheRendersMapping) {
    // The map's colour must come out of the render exactly, whatever the exposure mode and however
    // strong the mapping, so the map's output and the render's mapping have to cancel.
    auto* map = new TestUnmappedMap;
    map->pblock->SetValue(TestUnmappedMap::color, 0, Color(0.3f, 0.6f, 0.9f));
    mtl->pblock->SetValue(TestMtl::diffuseMap, 0, static_cast<ReferenceTarget*>(map));
    for (int photographic : {0, 1}) {
        SCOPED_TRACE(photographic);
        rpb()->SetValue(QuenraMax::PHOTOGRAPHIC_EXPOSURE, 0, photographic);
        rpb()->SetValue(EXPOSURE_VALUE, 0, 1.5f);
        rpb()->SetValue(EXPOSURE_MULTIPLIER, 0, 3.f);
        rpb()->SetValue(DISPLAY_GAMMA, 0, 2.2f);
        ASSERT_EQ(render(), 1) << renderer->getLastError();
        expectPixel(pixel(30, 30), 0.3f, 0.6f, 0.9f, 1.f);
    }
}

TEST_F(RendererRender, EnvironmentIsTheRenderersOwnOrTheHosts) {
    Interface* ip = GetCOREInterface();
    auto* hostMap = new TestUnmappedMap;
    hostMap->pblock->SetValue(TestUnmappedMap::color, 0, Color(0.f, 1.f, 0.f));
    ip->SetEnvironmentMap(hostMap);
    auto* ownMap = new TestUnmappedMap;
    ownMap->pblock->SetValue(TestUnmappedMap::color, 0, Color(1.f, 0.f, 0.f));
    rpb()->SetValue(QuenraMax::ENVIRONMENT_MAP, 0, static_cast<ReferenceTarget*>(ownMap));
    rpb()->SetValue(BACKGROUND_COLOR, 0, Color(0.f, 0.f, 0.25f));

    // The renderer's own switch decides which flag counts. With own off only the host's use flag
    // matters; case 2 keeps ownUse on to show it is ignored. With own on only ownUse matters; case
    // 4 keeps hostUse on.
    struct Case {
        bool hostUse, own, ownUse;
        float r, g, b, a;
    } cases[] = {
        {true, false, false, 0.f, 1.f, 0.f, 1.f},   // the host's map
        {false, false, true, 0.f, 0.f, 0.25f, 0.f}, // the host's, switched off: background
        {true, true, true, 1.f, 0.f, 0.f, 1.f},     // the renderer's own
        {true, true, false, 0.f, 0.f, 0.25f, 0.f},  // own slot, switched off: background
    };
    for (const Case& k : cases) {
        // Labels each case by its three flags, for example "100" for the first.
        SCOPED_TRACE(std::to_string(k.hostUse) + std::to_string(k.own) + std::to_string(k.ownUse));
        ip->SetUseEnvironmentMap(k.hostUse);
        rpb()->SetValue(QuenraMax::USE_OWN_ENVIRONMENT, 0, int(k.own));
        rpb()->SetValue(QuenraMax::USE_ENVIRONMENT_MAP, 0, int(k.ownUse));
        ASSERT_EQ(render(), 1) << renderer->getLastError();
        // Pixel (2, 2) sees world (-0.75, 4.75), outside the quad, so it shows the environment or
        // the transparent background.
        expectPixel(pixel(2, 2), k.r, k.g, k.b, k.a);
        // Whatever the environment, the quad itself stays opaque.
        EXPECT_EQ(pixel(30, 30).a, 1.f);
    }
}

TEST_F(RendererRender, FailuresAreReportedAndCancellingStops) {
    struct Counter : RendProgressCallback {
        int calls = 0;
        int abortAfter;
        explicit Counter(int n) : abortAfter(n) {}
        // Counts every call and aborts on the abortAfter-th one; progress must never report more
        // done than total.
        int Progress(int done, int total) override {
            EXPECT_LE(done, total);
            return ++calls >= abortAfter ? RENDPROG_ABORT : RENDPROG_CONTINUE;
        }
    };
    // The full render never reaches this limit, as the assertion that it succeeds requires.
    Counter all(1000);
    ASSERT_EQ(render(&all), 1);
    EXPECT_GT(all.calls, 1) << "progress is reported as rows are done";
    Counter stop(1);
    // Aborting on the first progress call makes the render fail with a message that mentions
    // cancelling, and no further progress calls follow.
    EXPECT_EQ(render(&stop), 0);
    EXPECT_NE(renderer->getLastError().find("cancelled"), std::string::npos) << renderer->getLastError();
    EXPECT_EQ(stop.calls, 1);

    RendParams rp;
    FrameRendParams frp;
    // Render with no render open fails and says so; the last render() already ran Close.
    EXPECT_EQ(renderer->Render(0, bitmap, frp, nullptr), 0) << "not open";
    EXPECT_NE(renderer->getLastError().find("no render is open"), std::string::npos);
    // A node that is not a camera, passed as the camera, makes Open fail with the node's name in
    // the message.
    EXPECT_EQ(renderer->Open(GetCOREInterface()->GetRootNode(), quad, nullptr, rp, nullptr), 0);
    EXPECT_NE(renderer->getLastError().find("'Quad' is not a camera"), std::string::npos)
        << renderer->getLastError();
    // With neither a camera nor view parameters, Open fails too.
    EXPECT_EQ(renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, nullptr, rp, nullptr), 0);

    auto* tri = static_cast<TriObject*>(quad->GetObjectRef());
    // Repoints face 1 at vertex index 9; Open must then reject the mesh, naming the node and
    // counting one face.
    tri->mesh.faces[1].setVerts(2, 3, 9);
    ViewParams view = topView(2.f, 2.f, 6.f);
    EXPECT_EQ(renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, &view, rp, nullptr), 0);
    EXPECT_NE(renderer->getLastError().find("node 'Quad': 1 faces"), std::string::npos)
        << renderer->getLastError();
}

} // namespace

namespace {

// Every pixel of a threaded render against its closed form: the parallel view of RendererRender with
// the UVW map on the quad, at a time other than 0 (a second frame of one Open re-reads the scene).
class RenderThreads : public RendererRender {};

TEST_F(RenderThreads, EveryPixelShowsItsOwnUvw) {
    mtl->pblock->SetValue(TestMtl::diffuseMap, 0, static_cast<ReferenceTarget*>(new TestUvMap));
    ViewParams view = topView(2.f, 2.f, 6.f);
    RendParams rp;
    rp.width = rp.height = SIZE;
    ASSERT_EQ(renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, &view, rp, nullptr), 1);
    FrameRendParams frp;
    // Two frames of one Open, at time 0 and 160; the second must give the same image after the
    // scene is read again.
    for (TimeValue t : {0, 160}) {
        // Filling with 9 makes any pixel the frame leaves untouched fail both branches of the
        // check.
        bitmap->Fill(BMM_Color_fl(9.f, 9.f, 9.f, 9.f));
        ASSERT_EQ(renderer->Render(t, bitmap, frp, nullptr), 1) << renderer->getLastError();
        int wrong = 0;
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) {
                float wx = -1.f + 0.1f * (float(x) + 0.5f), wy = 5.f - 0.1f * (float(y) + 0.5f);
                // Pixel centres lie at world -0.95 + 0.1 x, never exactly on the quad's edges at 0
                // and 4, so the strict bounds place every pixel unambiguously.
                bool inside = wx > 0.f && wx < 4.f && wy > 0.f && wy < 4.f;
                BMM_Color_fl c = pixel(x, y);
                // Inside, red and green are the UVW, world position over 4, and alpha is 1;
                // outside, alpha and red must both be 0.
                bool ok = inside ? std::fabs(c.r - wx / 4.f) < 1e-4f && std::fabs(c.g - wy / 4.f) < 1e-4f &&
                                       c.a == 1.f
                                 : c.a == 0.f && c.r == 0.f;
                // Counts every wrong pixel but reports only the first three.
                if (!ok && ++wrong <= 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") shows " << c.r << " " << c.g;
            }
        EXPECT_EQ(wrong, 0) << "at t = " << t;
    }
    renderer->Close(nullptr);
}

} // namespace
