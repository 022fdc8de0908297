// What the graphics window records, world-to-screen projection and viewports.
#include <gtest/gtest.h>
#include <cmath>
#include <stdexcept>
#include <gfx.h>
#include <maxapi.h>
#include <mesh.h>

namespace {

TEST(GfxRecording, PrimitivesKeepTheStateTheyWereDrawnIn) {
    GraphicsWindow gw(320, 240);
    // Captured by every primitive drawn before the reset to identity.
    const Matrix3 tm = TransMatrix({1.f, 2.f, 3.f});
    gw.setTransform(tm);
    gw.setRndLimits(GW_WIREFRAME | GW_Z_BUFFER);
    gw.setColor(LINE_COLOR, 1.f, 1.f, 0.f);
    // setColor takes floats, a Color or a Point3, and each is recorded the same way.
    gw.setColor(TEXT_COLOR, Color(0.f, 1.f, 0.f));
    gw.setColor(FILL_COLOR, Point3(0.f, 0.f, 1.f));

    Point3 pts[3] = {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {1.f, 1.f, 0.f}};
    Point3 rgb[3] = {{1.f, 0.f, 0.f}, {0.f, 1.f, 0.f}, {0.f, 0.f, 1.f}};
    int es[3] = {GW_EDGE_VIS, GW_EDGE_INVIS, GW_EDGE_SKIP};
    // A closed polyline with per-vertex colours and edge states, all stored in the record.
    gw.polyline(3, pts, rgb, TRUE, es);
    // Changing the line colour after drawing leaves rec[0]'s colour alone and applies only to
    // later primitives.
    gw.setColor(LINE_COLOR, 0.298f, 0.706f, 0.988f);
    gw.polyline(2, pts, nullptr, FALSE, nullptr);
    gw.marker(&pts[2], DOT_MRKR);
    gw.text(&pts[1], _M("Sun"));
    gw.setTransform(Matrix3());
    gw.setRndLimits(GW_ILLUM | GW_Z_BUFFER);
    gw.triangle(pts, nullptr);

    const auto& rec = gw.recording();
    // Two polylines, a marker, text and a triangle: one record per call.
    ASSERT_EQ(rec.size(), 5u);
    EXPECT_EQ(rec[0].kind, GWPrimKind::Polyline);
    EXPECT_TRUE(rec[0].closed);
    EXPECT_EQ(rec[0].points, std::vector<Point3>(pts, pts + 3));
    EXPECT_EQ(rec[0].colors, std::vector<Point3>(rgb, rgb + 3));
    EXPECT_EQ(rec[0].edgeStates, std::vector<int>(es, es + 3)) << "a closed polyline has one state per point";
    EXPECT_EQ(rec[0].lineColor, Color(1.f, 1.f, 0.f));
    EXPECT_EQ(rec[0].tm, tm);
    EXPECT_EQ(rec[0].rndLimits, GW_WIREFRAME | GW_Z_BUFFER);
    // False because GW_PICK was not among the render limits.
    EXPECT_FALSE(rec[0].hitTest);

    EXPECT_FALSE(rec[1].closed);
    EXPECT_TRUE(rec[1].colors.empty());
    EXPECT_EQ(rec[1].lineColor, Color(0.298f, 0.706f, 0.988f));

    EXPECT_EQ(rec[2].kind, GWPrimKind::Marker);
    EXPECT_EQ(rec[2].marker, DOT_MRKR);
    EXPECT_EQ(rec[2].points.at(0), pts[2]);

    EXPECT_EQ(rec[3].kind, GWPrimKind::Text);
    EXPECT_EQ(rec[3].text, MSTR(_M("Sun")));
    EXPECT_EQ(rec[3].textColor, Color(0.f, 1.f, 0.f));

    EXPECT_EQ(rec[4].kind, GWPrimKind::Triangles);
    EXPECT_EQ(rec[4].faces.size(), 1u);
    EXPECT_EQ(rec[4].fillColor, Color(0.f, 0.f, 1.f));
    EXPECT_TRUE(rec[4].tm.IsIdentity());
    EXPECT_EQ(rec[4].rndLimits, GW_ILLUM | GW_Z_BUFFER);

    gw.clearRecording();
    EXPECT_TRUE(gw.recording().empty());
}

TEST(GfxRecording, SegmentsMeshesAndPolygons) {
    GraphicsWindow gw;
    gw.startSegments();
    // Each segment call takes two points, so two calls give four recorded points.
    Point3 s1[2] = {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}}, s2[2] = {{2.f, 0.f, 0.f}, {3.f, 0.f, 0.f}};
    gw.segment(s1, 1);
    gw.segment(s2, 0);
    // Segments drawn between startSegments and endSegments are merged into one primitive.
    gw.endSegments();
    ASSERT_EQ(gw.recording().size(), 1u);
    EXPECT_EQ(gw.recording()[0].kind, GWPrimKind::Segments);
    EXPECT_EQ(gw.recording()[0].points.size(), 4u);
    // The second argument of segment becomes its edge state: 1 is visible, 0 is invisible.
    EXPECT_EQ(gw.recording()[0].edgeStates, (std::vector<int>{GW_EDGE_VIS, GW_EDGE_INVIS}));

    Mesh m;
    m.setNumVerts(4);
    for (int i = 0; i < 4; ++i)
        m.setVert(i, float(i & 1), float(i >> 1), 0.f);
    m.setNumFaces(3);
    m.faces[0].setVerts(0, 1, 3);
    m.faces[1].setVerts(0, 3, 2);
    m.faces[1].setMatID(3);
    m.faces[1].setEdgeVisFlags(EDGE_INVIS, EDGE_VIS, EDGE_VIS);
    m.faces[2].setVerts(0, 1, 2);
    m.faces[2].Hide();
    Material mtls[2];
    mtls[1].Kd = Point3(1.f, 0.f, 0.f);
    // The final argument is the material count, here 2.
    m.render(&gw, mtls, nullptr, COMP_ALL, 2);
    const GWPrimitive& mp = gw.recording().back();
    EXPECT_EQ(mp.kind, GWPrimKind::Mesh);
    EXPECT_EQ(mp.points, m.verts);
    ASSERT_EQ(mp.faces.size(), 2u) << "hidden faces are not drawn";
    // A material id wraps by the count: 3 % 2 = 1.
    EXPECT_EQ(mp.faces[1].mtl, 1) << "material id 3 of 2 materials";
    // Flags INVIS, VIS, VIS on edges A, B, C leave only B and C set.
    EXPECT_EQ(mp.faces[1].edgeVis, EDGE_B | EDGE_C);
    EXPECT_EQ(mp.materials.size(), 2u);

    Point3 pent[5] = {{0.f, 0.f, 0.f}, {2.f, 0.f, 0.f}, {3.f, 1.f, 0.f}, {1.f, 2.f, 0.f}, {-1.f, 1.f, 0.f}};
    // A pentagon is split into a fan of three triangles about point 0: (0,1,2), (0,2,3), (0,3,4).
    gw.polygon(5, pent, nullptr, nullptr);
    const GWPrimitive& poly = gw.recording().back();
    ASSERT_EQ(poly.faces.size(), 3u);
    // A fan shows only the outline: 0-1, then k-(k+1) on every face, then 4-0.
    EXPECT_EQ(poly.faces[0].edgeVis, 3u);
    EXPECT_EQ(poly.faces[1].edgeVis, 2u);
    // Face 2 keeps edges 3-4 and 4-0, giving 2 + 4 = 6.
    EXPECT_EQ(poly.faces[2].edgeVis, 6u);
}

TEST(GfxRecording, BadCallsSayWhatWasWrong) {
    GraphicsWindow gw;
    Point3 p;
    // Returns the invalid_argument text, or "no exception" so that a call that does not throw
    // fails the find.
    auto message = [](auto&& call) {
        try {
            call();
        } catch (const std::invalid_argument& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    EXPECT_NE(message([&] { gw.polyline(-1, &p, nullptr, FALSE, nullptr); }).find("polyline"),
              std::string::npos);
    EXPECT_NE(message([&] { gw.polyline(2, nullptr, nullptr, FALSE, nullptr); }).find("no points"),
              std::string::npos);
    EXPECT_NE(message([&] { gw.segment(&p, 1); }).find("outside startSegments"), std::string::npos);
    EXPECT_NE(message([&] { gw.marker(&p, MarkerType(99)); }).find("marker type 99"), std::string::npos);
    // A zero width is refused, and the message gives the size asked for.
    EXPECT_NE(message([&] { gw.setPos(0, 0, 0, 10); }).find("0 x 10"), std::string::npos);
    EXPECT_NE(message([&] { gw.getMaterial(5); }).find("material index 5"), std::string::npos);
    ViewCamera cam;
    cam.fov = 0.f;
    EXPECT_NE(message([&] { gw.setViewCamera(cam); }).find("field of view"), std::string::npos);

    Mesh m;
    m.setNumVerts(2);
    m.setNumFaces(1);
    m.faces[0].setVerts(0, 1, 7);
    // The message names the face, the bad index and the vertex count.
    EXPECT_NE(message([&] { gw.drawMesh(m); }).find("face 0 refers to vertex 7 of 2"), std::string::npos);
    // None of the refused calls above left a primitive behind.
    EXPECT_TRUE(gw.recording().empty()) << "refused calls record nothing";
}

// Camera 10 units in front of the origin looking along +Y, 90 degree field of view across 200 pixels:
// 100 pixels per unit at the origin's depth.
GraphicsWindow& perspectiveWindow(GraphicsWindow& gw) {
    ViewCamera cam;
    // Eye at y = -10 looking along +Y at the origin, which is therefore at depth 10.
    cam.affineTM = MakeViewTM({0.f, -10.f, 0.f}, Point3::Origin);
    cam.fov = DegToRad(90.f);
    gw.setViewCamera(cam);
    return gw;
}

TEST(GfxProjection, WorldToScreen) {
    GraphicsWindow gw(200, 100);
    perspectiveWindow(gw);
    // At depth 10 a 90 degree view is 2 * 10 * tan 45 = 20 units wide, 10 pixels per unit across
    // 200, so x = 0.35 is 3.5 pixels right; the expected pixels match rounding down, e.g. 103.5 to
    // 103.
    struct Case {
        Point3 world;
        IPoint3 screen;
        DWORD clip;
    } cases[] = {
        {{0.f, 0.f, 0.f}, {100, 50, 10}, 0},
        {{0.35f, 0.f, 0.f}, {103, 50, 10}, 0},
        {{0.f, 0.f, 0.25f}, {100, 47, 10}, 0},
        {{0.35f, 10.f, 0.f}, {101, 50, 20}, 0}, // twice as deep: half the offset
        {{-10.95f, 0.f, 0.f}, {-10, 50, 10}, GW_CLIP_LEFT},
        {{0.f, 0.f, -6.05f}, {100, 110, 10}, GW_CLIP_BOTTOM},
        {{0.f, -20.f, 0.f}, {0, 0, -10}, GW_CLIP_NEAR},
    };
    for (const Case& c : cases) {
        IPoint3 s;
        EXPECT_EQ(gw.wTransPoint(&c.world, &s), c.clip) << c.world.x << " " << c.world.y << " " << c.world.z;
        // Screen coordinates are checked only for points in front of the eye.
        if (c.clip != GW_CLIP_NEAR) {
            EXPECT_EQ(s, c.screen) << c.world.x << " " << c.world.y << " " << c.world.z;
        }
    }

    // transPoint goes through the current transform and keeps sub-pixel positions.
    gw.setTransform(TransMatrix({0.3f, 0.f, 0.f}));
    Point3 out, origin;
    EXPECT_EQ(gw.transPoint(&origin, &out), 0u);
    EXPECT_NEAR(out.x, 103.f, 1e-3f);
    EXPECT_NEAR(out.y, 50.f, 1e-3f);
    EXPECT_NEAR(out.z, 10.f, 1e-4f);
}

TEST(GfxProjection, Orthographic) {
    GraphicsWindow gw(400, 300);
    ViewCamera cam;
    cam.perspective = false;
    // 400 pixels across 100 units.
    cam.orthoWidth = 100.f; // 4 pixels per unit
    cam.affineTM = MakeViewTM({0.f, -50.f, 0.f}, Point3::Origin);
    gw.setViewCamera(cam);
    for (float depth : {0.f, 30.f, -70.f}) { // depth does not move anything, even behind the eye
        Point3 w(10.f, depth, 5.f);
        IPoint3 s;
        EXPECT_EQ(gw.wTransPoint(&w, &s), 0u);
        // x = 10 is 40 pixels right of centre 200, and z = 5 is 20 pixels above centre 150.
        EXPECT_EQ(s.x, 240);
        EXPECT_EQ(s.y, 130);
    }
}

TEST(GfxViewExp, ScreenRaysAndTheConstructionPlane) {
    ViewExp vp(7, VIEW_PERSP_USER, 320, 240);
    EXPECT_EQ(vp.GetViewID(), 7);
    EXPECT_TRUE(vp.IsPerspView());
    GraphicsWindow* gw = vp.getGW();
    for (Point3 world : {Point3(30.f, 40.f, 0.f), Point3(-55.f, 12.5f, 0.f), Point3(0.f, 0.f, 0.f)}) {
        Point3 s;
        ASSERT_EQ(gw->transPoint(&world, &s), 0u);
        // The ray through the projected position passes through the point.
        const Ray r = vp.MapScreenToWorldRay(s.x, s.y);
        const Point3 toP = world - r.p;
        EXPECT_LT((toP - r.dir * (toP % r.dir)).Length(), 1e-2f);
        // The construction plane is the world ground plane: the pixel's point lies within a pixel's
        // footprint of the original.
        const Point3 cp = vp.GetPointOnCP(IPoint2(int(s.x), int(s.y)));
        EXPECT_NEAR(cp.z, 0.f, 1e-5f);
        EXPECT_LT((cp - world).Length(), 2.f);
    }

    // Grid snap rounds in the plane and reports where the snapped point is on screen.
    vp.SetGridSnap(TRUE, 25.f);
    Point3 near(30.f, 40.f, 0.f), s;
    gw->transPoint(&near, &s);
    IPoint2 out;
    // With 25-unit snapping, (30, 40) rounds to (25, 50); out receives the snapped point's own
    // pixel.
    const Point3 snapped = vp.SnapPoint(IPoint2(int(s.x), int(s.y)), out, nullptr, SNAP_IN_3D);
    EXPECT_EQ(snapped, Point3(25.f, 50.f, 0.f));
    IPoint3 expected;
    gw->wTransPoint(&snapped, &expected);
    EXPECT_EQ(out, IPoint2(expected.x, expected.y));
    // SNAP_OFF_TEMP turns snapping off for this call, so the unrounded point comes back.
    EXPECT_NE(vp.SnapPoint(IPoint2(int(s.x), int(s.y)), out, nullptr, SNAP_OFF_TEMP), snapped);

    // A raised construction plane gives points in its own space.
    vp.SetGridSnap(FALSE);
    // The plane is lifted 20 units; points from GetPointOnCP are in the plane's own space, hence z
    // = 0.
    vp.SetConstructionTM(TransMatrix({0.f, 0.f, 20.f}));
    Point3 raised(10.f, 5.f, 20.f);
    gw->transPoint(&raised, &s);
    const Point3 onRaised = vp.GetPointOnCP(IPoint2(int(s.x), int(s.y)));
    EXPECT_NEAR(onRaised.x, 10.f, 2.f);
    EXPECT_NEAR(onRaised.y, 5.f, 2.f);
    EXPECT_EQ(onRaised.z, 0.f);
}

TEST(GfxViewExp, CameraSettings) {
    ViewExp top(0, VIEW_TOP, 200, 100);
    EXPECT_FALSE(top.IsPerspView());
    EXPECT_EQ(top.GetViewType(), VIEW_TOP);
    Point3 p(10.f, 20.f, 0.f);
    IPoint3 s;
    // 200 units across 200 pixels: one pixel per unit about centre (100, 50).
    top.SetOrthoWidth(200.f);
    top.getGW()->wTransPoint(&p, &s);
    EXPECT_EQ(IPoint2(s.x, s.y), IPoint2(110, 30)) << "top view: +X right, +Y up";
    // For this orthographic view the scale factor equals the ortho width.
    EXPECT_EQ(top.GetScreenScaleFactor(p), 200.f);

    ViewExp front(1, VIEW_FRONT, 200, 100);
    front.SetOrthoWidth(200.f);
    Point3 q(10.f, 0.f, 20.f);
    front.getGW()->wTransPoint(&q, &s);
    EXPECT_EQ(IPoint2(s.x, s.y), IPoint2(110, 30)) << "front view: +X right, +Z up";

    ViewExp persp(3, VIEW_PERSP_USER);
    persp.SetAffineTM(MakeViewTM({0.f, -10.f, 0.f}, Point3::Origin));
    persp.SetFOV(DegToRad(60.f));
    // The point is at depth 20, where a 60 degree view is 2 * 20 * tan 30 units across.
    EXPECT_NEAR(persp.GetScreenScaleFactor(Point3(0.f, 10.f, 0.f)), 2.f * 20.f * std::tan(DegToRad(30.f)),
                1e-4f);
    Matrix3 tm;
    persp.GetAffineTM(tm);
    EXPECT_EQ(tm, MakeViewTM({0.f, -10.f, 0.f}, Point3::Origin));
    EXPECT_THROW(persp.SetFOV(4.f), std::invalid_argument);
    EXPECT_THROW(persp.setViewportDPIScale(0.f), std::invalid_argument);
    persp.setViewportDPIScale(1.5f);
    EXPECT_EQ(persp.getViewportDPIScale(), 1.5f);
    EXPECT_THROW(MakeViewTM(Point3::Origin, Point3::Origin), std::invalid_argument);
    // Looking straight down from z = 5 makes the up vector Z parallel to the view direction, which
    // is refused, as is an eye on its target.
    EXPECT_THROW(MakeViewTM({0.f, 0.f, 5.f}, Point3::Origin, Point3::ZAxis), std::invalid_argument);
    EXPECT_FALSE(ViewExp::Dead().IsAlive());
}

} // namespace

namespace {

TEST(GfxViewports, TheHostKeepsFourViewports) {
    Interface* ip = GetCOREInterface();
    ASSERT_EQ(ip->getNumViewports(), 4);
    const int types[4] = {VIEW_TOP, VIEW_FRONT, VIEW_LEFT, VIEW_PERSP_USER};
    for (int i = 0; i < 4; ++i) {
        ViewExp& vp = ip->GetViewExpByID(i);
        EXPECT_TRUE(vp.IsAlive());
        EXPECT_EQ(vp.GetViewID(), i);
        EXPECT_EQ(vp.GetViewType(), types[i]);
        EXPECT_EQ(vp.IsPerspView() != 0, i == 3);
    }
    // Out-of-range IDs return a view that is not alive, not an error.
    EXPECT_FALSE(ip->GetViewExpByID(4).IsAlive());
    EXPECT_FALSE(ip->GetViewExpByID(-1).IsAlive());

    const int before = ip->getActiveViewportIndex();
    EXPECT_EQ(before, 3) << "the perspective viewport is active at start";
    EXPECT_TRUE(ip->setActiveViewport(1));
    EXPECT_EQ(&ip->GetActiveViewExp(), &ip->GetViewExpByID(1));
    EXPECT_FALSE(ip->setActiveViewport(9));
    EXPECT_EQ(ip->getActiveViewportIndex(), 1);
    // Restores the starting active viewport, since the host's viewports outlive this test.
    ip->setActiveViewport(before);
}

} // namespace
