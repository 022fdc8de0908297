/*
 * Tests the fractal geometry object: its viewport previews, hit testing, bounds, validity and
 * creation by mouse. Each fixture test starts from a reset scene and keeps the log lines beginning
 * with "FRACTAL:", one of which appears each time the point cloud is cast, so counting them shows
 * whether a draw reused or rebuilt the cloud. The draw helper returns the primitives recorded by
 * one Display call. Preview type 0 draws a sphere mesh, type 1 dot-shaded blocks when the renderer
 * previews the viewport, and type 2 a point cloud of ray hits.
 */
#include <cmath>
#include <complex>
#include <string>
#include <vector>
#include <QuenraMaxRenderer.h>
#include <gfx.h>
#include <hostui.h>
#include <inode.h>
#include <objdisplay.h>
#include <quenra/Exception.h>
#include <quenra/Log.h>
#include <quenra/RandomStream.h>
#include <quenra/VolumeFractal.h>
#include "LibraryFixture.h"

using namespace qtest;
using Quenra::VolumeFractalData;

namespace {

// Ids of the object's block parameters used below; the declaration order does not follow the ids.
enum FractalParam : ParamID {
    pType = 129,
    pIterations = 122,
    pEpsilon = 124,
    pMarch = 121,
    pPrecision = 123,
    pAdaptivity = 125,
    pPower = 120,
    pBoxS = 130,
    pTexmap = 133,
    pPreviz = 126,
    pPoints = 127,
    pResolution = 128,
};

class FractalObjectTest : public Library {
protected:
    void SetUp() override {
        Library::SetUp();
        GetCOREInterface()->ResetScene();
        // Only "FRACTAL:" lines are kept, and the prior sink is saved so TearDown can restore it
        // for later suites.
        previous = Quenra::Log::setSink([this](const std::string& line) {
            if (line.rfind("FRACTAL:", 0) == 0) log.push_back(line);
        });
    }
    void TearDown() override {
        Quenra::Log::setSink(previous);
        // Cancel is cleared here too, so a test that stops between setting and clearing it does
        // not leave later draws cancelled.
        GetCOREInterface()->SetCancel(FALSE);
        GetCOREInterface()->ResetScene();
        Library::TearDown();
    }
    std::vector<GWPrimitive> draw(ReferenceTarget* obj, INode* node, ViewExp& vpt) {
        // Clearing first makes the returned list hold only this Display call's primitives.
        vpt.getGW()->clearRecording();
        static_cast<GeomObject*>(obj)->Display(0, node, &vpt, 0);
        return vpt.getGW()->recording();
    }
    std::vector<std::string> log;
    Quenra::Log::Sink previous;
};

// Suites named for threads also run under ThreadSanitizer: the core's workers evaluate the map.
class FractalObjectThreads : public FractalObjectTest {};

size_t count(const std::vector<GWPrimitive>& prims, GWPrimKind kind) {
    size_t n = 0;
    for (const GWPrimitive& p : prims)
        n += p.kind == kind;
    return n;
}

} // namespace

TEST_F(FractalObjectTest, PointCloudFollowsTheSeededRaysAndIsReused) {
    Made<GeomObject> obj("QFractal");
    INode* node = GetCOREInterface()->CreateObjectNode(obj.get());
    ViewExp& vpt = GetCOREInterface()->GetActiveViewExp();
    obj.pb()->SetValue(pPreviz, 0, 2);
    const auto markers = draw(obj.get(), node, vpt);
    ASSERT_EQ(log.size(), 1u);
    // The default point count gives 1000 rays, and the later count of 3 gives 3000.
    EXPECT_EQ(log[0].rfind("FRACTAL: point cloud of 1000 rays, ", 0), 0u) << log[0];

    // The same cloud from the rays written out here: seed 123456789, two sphere points per ray.
    Quenra::RandomStream rng(123456789);
    auto point = [&] {
        const float a = Quenra::RandomStream::toFloat(std::uint32_t(rng.next()));
        const float b = Quenra::RandomStream::toFloat(std::uint32_t(rng.next()));
        // Turns two uniform numbers into a point on a sphere of radius 2, with z uniform in [-1,
        // 1] and phi in [0, 2π), which spreads the points evenly over the surface.
        const float z = 1 - 2 * b, rho = std::sqrt(1 - z * z), phi = 2 * float(M_PI) * a;
        return Quenra::Pos(2 * rho * std::cos(phi), 2 * rho * std::sin(phi), 2 * z);
    };
    VolumeFractalData d; // the block's defaults
    std::vector<Point3> expected;
    for (int i = 0; i < 1000; ++i) {
        const Quenra::Pos from = point(), to = point();
        VolumeFractalData::Hit hit{};
        // Only rays that hit make a marker, in ray order, so the i-th marker matches the i-th
        // expected hit.
        if (d.intersect(0.5f, {from, (to - from).getNormalized()}, hit))
            expected.emplace_back(hit.position.x, hit.position.y, hit.position.z);
    }
    ASSERT_GT(expected.size(), 50u);
    ASSERT_EQ(markers.size(), expected.size());
    // Every 37th marker is compared, spread across the whole cloud.
    for (size_t i = 0; i < expected.size(); i += 37) {
        ASSERT_EQ(markers[i].kind, GWPrimKind::Marker);
        EXPECT_NEAR(Length(markers[i].points[0] - expected[i]), 0.f, 1e-4f) << i;
    }

    // Redrawing reuses the cloud; a change of the fractal or of the count rebuilds it.
    draw(obj.get(), node, vpt);
    EXPECT_EQ(log.size(), 1u);
    // A new power rebuilds the cloud, so the log grows by one line.
    obj.pb()->SetValue(pPower, 0, 4);
    draw(obj.get(), node, vpt);
    EXPECT_EQ(log.size(), 2u);
    obj.pb()->SetValue(pPoints, 0, 3);
    draw(obj.get(), node, vpt);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].rfind("FRACTAL: point cloud of 3000 rays, ", 0), 0u);
}

TEST_F(FractalObjectThreads, DensityComesFromTheMapAtEachPosition) {
    Made<GeomObject> obj("QFractal");
    INode* node = GetCOREInterface()->CreateObjectNode(obj.get());
    ViewExp& vpt = GetCOREInterface()->GetActiveViewExp();
    obj.pb()->SetValue(pPreviz, 0, 2);
    // Type 2 takes its density from the texmap parameter.
    obj.pb()->SetValue(pType, 0, 2);
    // The texmap type without a map has no density source: no hits, nothing drawn.
    EXPECT_TRUE(draw(obj.get(), node, vpt).empty());
    // The 2D fractal map reads the position as its UVW: the density is the Mandelbrot set on the
    // plane z = 0, repeated by the map's tiling and extruded along z. Every hit lies where the set's
    // escape count, computed here, reaches half the budget.
    auto* map = static_cast<Texmap*>(ClassDirectory::Get().FindByName("QuenraFractal2D")->Create(FALSE));
    obj.pb()->SetValue(pTexmap, 0, static_cast<ReferenceTarget*>(map));
    const auto points = draw(obj.get(), node, vpt);
    ASSERT_GT(points.size(), 100u);
    size_t inside = 0;
    for (const GWPrimitive& p : points) {
        const Point3 q = p.points[0];
        // The fractional part of each coordinate maps onto [-2, 2], so x = 1.25 has fraction 0.25
        // and gives -1. The loop then counts iterations until |z|² reaches 4, up to 100.
        const std::complex<double> c(4.0 * (q.x - std::floor(q.x)) - 2, 4.0 * (q.y - std::floor(q.y)) - 2);
        std::complex<double> z = 0;
        int n = 0;
        while (n < 100 && std::norm(z = z * z + c) < 4)
            ++n;
        // A hit counts as inside when it reaches 50 of the 100 iterations.
        inside += n >= 50;
    }
    // Positions are rounded to single precision on the set's border.
    EXPECT_GE(inside, points.size() * 9 / 10);
    // An edit of the map reaches the object through its block: the cloud is cast again.
    const size_t casts = log.size();
    // Changing the map's type must make the object cast its cloud again exactly once.
    map->GetParamBlock(0)->SetValue(0 /* type */, 0, 2);
    draw(obj.get(), node, vpt);
    EXPECT_EQ(log.size(), casts + 1);
}

TEST_F(FractalObjectTest, SphereBoxHitTestAndRetainedDisplay) {
    Made<GeomObject> obj("QFractal");
    INode* node = GetCOREInterface()->CreateObjectNode(obj.get());
    node->SetNodeTM(0, ScaleMatrix(Point3(40.f, 40.f, 40.f)));
    ViewExp& vpt = GetCOREInterface()->GetViewExpByID(0);
    const auto sphere = draw(obj.get(), node, vpt);
    ASSERT_EQ(count(sphere, GWPrimKind::Mesh), 1u);
    // The default sphere mesh holds 2 + 2·16·16 = 514 points.
    EXPECT_EQ(sphere[0].points.size(), 2u + 2u * 16u * 16u);
    Box3 box;
    obj->GetLocalBoundBox(0, node, &vpt, box);
    // The local bounds are the unit cube, regardless of the node's scale of 40.
    EXPECT_EQ(box.pmin, Point3(-1.f, -1.f, -1.f));
    EXPECT_EQ(box.pmax, Point3(1.f, 1.f, 1.f));
    // Hit testing uses the sphere whatever the preview.
    obj.pb()->SetValue(pPreviz, 0, 2);
    IPoint3 centre;
    const Point3 origin(0.f, 0.f, 0.f);
    // Projects the world origin to the screen, and a point 200 pixels to its right must miss.
    vpt.getGW()->wTransPoint(&origin, &centre);
    IPoint2 at(centre.x, centre.y), far(centre.x + 200, centre.y);
    EXPECT_TRUE(obj->HitTest(0, node, HITTYPE_POINT, TRUE, 0, &at, &vpt));
    EXPECT_FALSE(obj->HitTest(0, node, HITTYPE_POINT, TRUE, 0, &far, &vpt));
    auto* display = dynamic_cast<MaxSDK::Graphics::IObjectDisplay*>(
        obj->GetInterface(MaxSDK::Graphics::IOBJECT_DISPLAY_INTERFACE_ID));
    ASSERT_NE(display, nullptr);
    MaxSDK::Graphics::RenderItemHandleArray items;
    // Retained display builds items only for the sphere preview. With the point cloud it returns
    // false, and with type 0 it returns one mesh of 4·16·16 = 1024 faces.
    EXPECT_FALSE(display->UpdateDisplay(0, node, items));
    obj.pb()->SetValue(pPreviz, 0, 0);
    EXPECT_TRUE(display->UpdateDisplay(0, node, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].mesh.getNumFaces(), 4 * 16 * 16);
    // Keys on a parameter make the object valid for one instant only; without them, for ever.
    EXPECT_EQ(obj->ObjectValidity(0), FOREVER);
    SetAnimateMode(true);
    // A key at 4800 animates the power, so the validity at 2400 is no longer FOREVER.
    obj.pb()->SetValue(pPower, 4800, 6);
    SetAnimateMode(false);
    EXPECT_NE(obj->ObjectValidity(2400), FOREVER);
    // A preview type outside the three is an internal fault.
    obj.pb()->SetValue(pPreviz, 0, 5);
    try {
        draw(obj.get(), node, vpt);
        FAIL() << "no assertion";
    } catch (const Quenra::Exception& e) {
        // The exception carries code 123 and a message containing the object's source path.
        EXPECT_EQ(e.code(), 123);
        EXPECT_NE(std::string(e.what()).find("QuenraMaxUtils/FractalObject/FractalObject"), std::string::npos)
            << e.what();
    }
}

TEST_F(FractalObjectThreads, DotShadedPreviewTracesBlocksWhenTheRendererAsks) {
    Made<GeomObject> obj("QFractal");
    Interface* ip = GetCOREInterface();
    INode* node = ip->CreateObjectNode(obj.get());
    node->SetNodeTM(0, ScaleMatrix(Point3(60.f, 60.f, 60.f)));
    obj.pb()->SetValue(pPreviz, 0, 1);
    ViewExp& vpt = ip->GetViewExpByID(3);
    vpt.SetAffineTM(MakeViewTM(Point3(150.f, -200.f, 120.f), Point3(0.f, 0.f, 0.f)));
    // No preview of the renderer in this viewport: the sphere.
    auto prims = draw(obj.get(), node, vpt);
    ASSERT_EQ(count(prims, GWPrimKind::Mesh), 1u);
    // Everything below needs the renderer plug-in.
    if (!rendererLoaded()) GTEST_SKIP() << "the renderer plug-in is not built";
    Renderer* before = ip->GetProductionRenderer();
    Made<Renderer> quenra(
        static_cast<Renderer*>(CreateInstance(RENDERER_CLASS_ID, Quenra::QUENRA_MAX_CLASS_ID)));
    ip->AssignCurRenderer(quenra.get());
    FPInterface* fp = GetCOREInterface(Quenra::QUENRA_FP_INTERFACE_ID);
    ASSERT_NE(fp, nullptr);
    // Asks the renderer to preview this viewport by its id, and the test needs the answer 1 before
    // drawing.
    FPParams args{FPValue(vpt.GetViewID()), FPValue(true)};
    FPValue shown;
    fp->Invoke("previewViewport", &args, shown);
    ASSERT_EQ(shown.GetInt(), 1);

    obj.pb()->SetValue(pResolution, 0, -9); // blocks of 10 x 10 pixels
    prims = draw(obj.get(), node, vpt);
    EXPECT_EQ(count(prims, GWPrimKind::Mesh), 0u);
    const size_t blocks = count(prims, GWPrimKind::Triangles);
    EXPECT_GT(blocks, 50u);
    const int w = vpt.getGW()->getWinSizeX(), h = vpt.getGW()->getWinSizeY();
    // Blocks tile the window in 10-pixel squares, so there are at most ceil(w/10)·ceil(h/10) of
    // them, for example 64·48 for 640 by 480. The test expects fewer than that, since not every
    // block is drawn.
    EXPECT_LT(blocks, size_t((w + 9) / 10) * size_t((h + 9) / 10));
    float lightest = 0.f;
    for (const GWPrimitive& p : prims) {
        if (p.kind != GWPrimKind::Triangles) continue;
        ASSERT_TRUE(p.screenSpace);
        ASSERT_EQ(p.points.size(), 4u);
        // Each block is a screen-space quad whose four corners span at most 10 pixels, with grey
        // levels in [0, 1].
        EXPECT_LE(std::abs(p.points[2].x - p.points[0].x), 10.f);
        ASSERT_EQ(p.colors.size(), 4u);
        EXPECT_GE(p.colors[0].x, 0.f);
        EXPECT_LE(p.colors[0].x, 1.f);
        lightest = std::max(lightest, p.colors[0].x);
    }
    EXPECT_GT(lightest, 0.5f);

    // Cancelled: nothing traced, nothing drawn, and the host stays responsive.
    ip->SetCancel(TRUE);
    prims = draw(obj.get(), node, vpt);
    EXPECT_EQ(count(prims, GWPrimKind::Triangles), 0u);
    ip->SetCancel(FALSE);
    ip->AssignCurRenderer(before);
}

TEST_F(FractalObjectTest, CreationByMouseScalesTheNode) {
    Interface* ip = GetCOREInterface();
    ViewExp& vpt = ip->GetViewExpByID(0);
    Made<GeomObject> obj("QFractal");
    const Point3 a = vpt.GetPointOnCP(IPoint2(300, 200)), b = vpt.GetPointOnCP(IPoint2(340, 230));
    std::vector<Matrix3> seen;
    Matrix3 mat;
    EXPECT_EQ(
        HostUI::RunCreation(obj->GetCreateMouseCallBack(), &vpt, mat,
                            {{MOUSE_POINT, {300, 200}}, {MOUSE_MOVE, {340, 230}}, {MOUSE_POINT, {340, 230}}},
                            [&](const Matrix3& m) { seen.push_back(m); }),
        CREATE_STOP);
    ASSERT_GE(seen.size(), 2u);
    // The first callback matrix places the node at the first click with a scale of 0.01. The
    // release then sets a uniform scale equal to the dragged distance.
    EXPECT_NEAR(Length(seen[0].GetRow(0)), 0.01f, 1e-6f);
    EXPECT_NEAR(Length(seen[0].GetTrans() - a), 0.f, 1e-3f);
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(Length(mat.GetRow(r)), Length(b - a), 1e-3f);
    EXPECT_NEAR(Length(mat.GetTrans() - a), 0.f, 1e-3f);
    // Dragging back onto the first point keeps a tiny positive scale; a right click aborts.
    EXPECT_EQ(
        HostUI::RunCreation(obj->GetCreateMouseCallBack(), &vpt, mat,
                            {{MOUSE_POINT, {300, 200}}, {MOUSE_MOVE, {300, 200}}, {MOUSE_POINT, {300, 200}}}),
        CREATE_STOP);
    // A zero drag keeps a scale of 0.0001 rather than zero.
    EXPECT_NEAR(Length(mat.GetRow(0)), 0.0001f, 1e-7f);
    EXPECT_EQ(HostUI::RunCreation(obj->GetCreateMouseCallBack(), &vpt, mat,
                                  {{MOUSE_POINT, {300, 200}}, {MOUSE_ABORT, {300, 200}}}),
              CREATE_ABORT);
    // The class's display name and the base name given to new nodes differ.
    EXPECT_EQ(MSTR(obj->GetObjectName()), MSTR(L"Quenra Mandelbulb"));
    MSTR name;
    obj->InitNodeName(name);
    EXPECT_EQ(name, MSTR(L"QuenraFractal"));
}
