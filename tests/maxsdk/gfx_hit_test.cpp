// Hit testing of graphics-window primitives against point, rectangle and circle regions.
#include <gtest/gtest.h>
#include <cmath>
#include <stdexcept>
#include <gfx.h>
#include <mesh.h>

namespace {

// 200 x 100 window looking down -Z at one pixel per unit: world (x, y) lands on pixel
// (100 + x, 50 - y), so expected pixels can be read off the coordinates.
void topView(GraphicsWindow& gw) {
    ViewCamera cam;
    cam.perspective = false;
    cam.orthoWidth = 200.f;
    gw.setViewCamera(cam);
}

// Builds a point region with crossing set to TRUE; a negative eps or null point is refused, as
// BadRegionsAreRefused checks.
HitRegion pointRegion(int x, int y, int eps) {
    HitRegion hr;
    IPoint2 p(x, y);
    MakeHitRegion(hr, POINT_RGN, TRUE, eps, &p);
    return hr;
}

// Starts a pick pass as an object's HitTest does.
void beginPick(GraphicsWindow& gw, const HitRegion& hr, DWORD extra = 0) {
    // The hit code and distance persist across draws until cleared (see
    // DistanceIsTheNearestSinceClear), so the final clear keeps hits from an earlier pass out of
    // this one.
    gw.setRndLimits(GW_PICK | GW_WIREFRAME | extra);
    gw.setHitRegion(&hr);
    gw.clearHitCode();
}

// Two triangles (0,1,2) and (0,2,3) share the diagonal 0-2, from world (-half, -half) to (half,
// half).
Mesh quad(float half, float z = 0.f, bool flip = false) {
    Mesh m;
    m.setNumVerts(4);
    m.setVert(0, -half, -half, z);
    m.setVert(1, half, -half, z);
    m.setVert(2, half, half, z);
    m.setVert(3, -half, half, z);
    m.setNumFaces(2);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(0, 2, 3);
    // Swapping two vertices of each face reverses its winding; MeshShadedWireframeAndBackCulled
    // relies on this to make the faces count as back-facing.
    if (flip) {
        m.faces[0].setVerts(0, 2, 1);
        m.faces[1].setVerts(0, 3, 2);
    }
    // Face 0's edges are 0-1, 1-2 and 2-0, and face 1's are 0-2, 2-3 and 3-0, so these flags hide
    // only the shared diagonal and leave the four outer edges visible.
    m.faces[0].setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
    m.faces[1].setEdgeVisFlags(EDGE_INVIS, EDGE_VIS, EDGE_VIS);
    return m;
}

struct PointCase {
    const char* what;
    IPoint2 cursor;
    int eps;
    bool hit;
    // For a miss, PointRegionAgainstHorizontalLine expects 0xFFFFFFFF instead, and
    // PointRegionAgainstMarker checks nothing.
    DWORD dist; // checked when hit
};

// World x = -50..50 at y = 0 maps to pixels 50..150 on row 50.
TEST(GfxHit, PointRegionAgainstHorizontalLine) {
    // The line runs along window row 50 from x = 50 to x = 150.
    const PointCase cases[] = {
        {"on the line", {100, 50}, 0, true, 0},         {"3 rows below, eps 4", {100, 53}, 4, true, 3},
        {"3 rows above, eps 4", {100, 47}, 4, true, 2}, {"6 rows below, eps 4", {100, 56}, 4, false, 0},
        {"just past the end", {153, 50}, 2, false, 0},  {"diagonal from the end", {152, 52}, 2, true, 3},
    };
    for (const PointCase& c : cases) {
        // Each case gets a fresh window, so no hit from an earlier case can leak in.
        GraphicsWindow gw(200, 100);
        topView(gw);
        beginPick(gw, pointRegion(c.cursor.x, c.cursor.y, c.eps));
        Point3 pts[2] = {{-50.f, 0.f, 0.f}, {50.f, 0.f, 0.f}};
        gw.polyline(2, pts, nullptr, FALSE, nullptr);
        EXPECT_EQ(gw.checkHitCode() != 0, c.hit) << c.what;
        if (c.hit)
            EXPECT_EQ(gw.getHitDistance(), c.dist) << c.what;
        else
            EXPECT_EQ(gw.getHitDistance(), 0xFFFFFFFFu) << c.what;
    }
}

TEST(GfxHit, PointRegionAgainstMarker) {
    // Marker at world (20, 10): pixel (120, 40).
    const PointCase cases[] = {
        {"on it", {120, 40}, 0, true, 0},
        {"2 right 1 down, eps 2", {122, 41}, 2, true, 2},
        {"3 right, eps 2", {123, 40}, 2, false, 0},
        {"3 right, eps 3", {123, 40}, 3, true, 3},
    };
    // (122, 41) is 2 columns off, within eps 2, and reports distance 2; (123, 40) is 3 columns
    // off, so it needs eps 3.
    for (const PointCase& c : cases) {
        GraphicsWindow gw(200, 100);
        topView(gw);
        beginPick(gw, pointRegion(c.cursor.x, c.cursor.y, c.eps));
        Point3 p(20.f, 10.f, 0.f);
        gw.marker(&p, X_MRKR);
        EXPECT_EQ(gw.checkHitCode() != 0, c.hit) << c.what;
        if (c.hit) {
            EXPECT_EQ(gw.getHitDistance(), c.dist) << c.what;
        }
    }
}

TEST(GfxHit, OnlyPickModeAndOnlyVisibleEdgesHit) {
    GraphicsWindow gw(200, 100);
    topView(gw);
    const HitRegion hr = pointRegion(100, 50, 1);
    // The first segment crosses the cursor at (100, 50); the second runs up pixel column 150, far
    // from it.
    Point3 pts[3] = {{-50.f, 0.f, 0.f}, {50.f, 0.f, 0.f}, {50.f, 40.f, 0.f}};

    // A region and a cleared hit code are not enough: without GW_PICK in the render limits,
    // drawing records no hit.
    gw.setHitRegion(&hr);
    gw.clearHitCode();
    gw.setRndLimits(GW_WIREFRAME);
    gw.polyline(2, pts, nullptr, FALSE, nullptr);
    EXPECT_FALSE(gw.checkHitCode()) << "drawn outside hit-test mode";

    beginPick(gw, hr);
    // One state per segment: the first segment, the only one near the cursor, is skipped, so
    // neither segment can hit.
    int skipFirst[2] = {GW_EDGE_SKIP, GW_EDGE_VIS};
    gw.polyline(3, pts, nullptr, FALSE, skipFirst);
    EXPECT_FALSE(gw.checkHitCode()) << "a skipped segment";

    int invisFirst[2] = {GW_EDGE_INVIS, GW_EDGE_VIS};
    // The hit code is not cleared before this draw; this works because the skipped-segment draw
    // left it clear.
    gw.polyline(3, pts, nullptr, FALSE, invisFirst);
    EXPECT_FALSE(gw.checkHitCode()) << "an invisible segment without GW_ALL_EDGES";
    // GW_WIREFRAME is dropped here, and GW_ALL_EDGES makes the invisible first segment testable.
    gw.setRndLimits(GW_PICK | GW_ALL_EDGES);
    gw.polyline(3, pts, nullptr, FALSE, invisFirst);
    EXPECT_TRUE(gw.checkHitCode()) << "an invisible segment with GW_ALL_EDGES";

    beginPick(gw, hr);
    // Dropping the region after beginPick leaves nothing to test against, so no draw can hit.
    gw.setHitRegion(nullptr);
    gw.polyline(2, pts, nullptr, FALSE, nullptr);
    EXPECT_FALSE(gw.checkHitCode()) << "no region";
}

TEST(GfxHit, ClosingSegmentAndSegmentsAreTested) {
    GraphicsWindow gw(200, 100);
    topView(gw);
    // Triangle (-40, -20), (40, -20), (0, 20); the closing edge runs from (0, 20) back to (-40, -20)
    // and passes world (-20, 0): pixel (80, 50).
    Point3 tri[3] = {{-40.f, -20.f, 0.f}, {40.f, -20.f, 0.f}, {0.f, 20.f, 0.f}};
    beginPick(gw, pointRegion(80, 50, 1));
    // Open, only the edges (-40,-20)-(40,-20) and (40,-20)-(0,20) are drawn, and neither passes
    // (80, 50).
    gw.polyline(3, tri, nullptr, FALSE, nullptr);
    EXPECT_FALSE(gw.checkHitCode()) << "open";
    // The earlier open draw left no hit, so a hit now can only come from the closing edge.
    gw.polyline(3, tri, nullptr, TRUE, nullptr);
    EXPECT_TRUE(gw.checkHitCode()) << "closed";

    beginPick(gw, pointRegion(80, 50, 1));
    gw.startSegments();
    // Pixels (150..160, 20), well outside eps 1 of the cursor.
    Point3 far[2] = {{50.f, 30.f, 0.f}, {60.f, 30.f, 0.f}};
    gw.segment(far, 1);
    EXPECT_FALSE(gw.checkHitCode());
    // Runs down pixel column 80 from row 40 to row 60, through the cursor.
    Point3 near[2] = {{-20.f, 10.f, 0.f}, {-20.f, -10.f, 0.f}};
    gw.segment(near, 1);
    EXPECT_TRUE(gw.checkHitCode()) << "a hit is known as soon as the segment is drawn";
    gw.endSegments();
}

TEST(GfxHit, DistanceIsTheNearestSinceClear) {
    GraphicsWindow gw(200, 100);
    topView(gw);
    // Cursor at (100, 50) with eps 10; markers at world x 8 and 3 land on pixels 108 and 103.
    beginPick(gw, pointRegion(100, 50, 10));
    Point3 a(8.f, 0.f, 0.f), b(3.f, 0.f, 0.f);
    gw.marker(&a, POINT_MRKR);
    EXPECT_EQ(gw.getHitDistance(), 7u);
    gw.marker(&b, POINT_MRKR);
    EXPECT_EQ(gw.getHitDistance(), 2u);
    gw.marker(&a, POINT_MRKR);
    // Each hit replaces the distance only if it is smaller, so redrawing the farther marker leaves
    // 2.
    EXPECT_EQ(gw.getHitDistance(), 2u) << "a farther hit keeps the nearest";
    gw.clearHitCode();
    EXPECT_FALSE(gw.checkHitCode());
    // After a clear the distance reads 0xFFFFFFFF, as for a miss.
    EXPECT_EQ(gw.getHitDistance(), 0xFFFFFFFFu);
}

TEST(GfxHit, RectangleWindowAndCrossing) {
    GraphicsWindow gw(200, 100);
    topView(gw);
    // Segment from pixel (90, 50) to (110, 50).
    Point3 seg[2] = {{-10.f, 0.f, 0.f}, {10.f, 0.f, 0.f}};
    // crossing FALSE needs the whole segment inside the rectangle; TRUE accepts any part of it
    // inside.
    struct Case {
        IPoint2 a, b;
        int crossing;
        bool hit;
    } cases[] = {
        {{80, 40}, {120, 60}, FALSE, true},  // wholly inside
        {{95, 40}, {120, 60}, FALSE, false}, // only partly inside
        {{95, 40}, {120, 60}, TRUE, true},   // crossing
        {{60, 40}, {85, 60}, TRUE, false},   // beside it
        {{120, 60}, {80, 40}, FALSE, true},  // corners in any order
    };
    for (const Case& c : cases) {
        HitRegion hr;
        IPoint2 p[2] = {c.a, c.b};
        MakeHitRegion(hr, RECT_RGN, c.crossing, 0, p);
        // The window is reused across cases; beginPick's clear stops one case's hit from reaching
        // the next.
        beginPick(gw, hr);
        gw.polyline(2, seg, nullptr, FALSE, nullptr);
        EXPECT_EQ(gw.checkHitCode() != 0, c.hit) << c.a.x << "," << c.a.y << " crossing " << c.crossing;
    }
}

TEST(GfxHit, CircleRegion) {
    GraphicsWindow gw(200, 100);
    topView(gw);
    Point3 p(0.f, 0.f, 0.f);                     // pixel (100, 50)
    // The first point is the centre and the radius is its distance to the second, 109 - 104 = 5;
    // the marker at pixel 100 is 4 away.
    IPoint2 within[2] = {{104, 50}, {109, 50}};  // radius 5 about (104, 50)
    // Radius 107 - 104 = 3 is less than the marker's distance of 4.
    IPoint2 outside[2] = {{104, 50}, {107, 50}}; // radius 3
    HitRegion hr;
    MakeHitRegion(hr, CIRCLE_RGN, TRUE, 0, within);
    EXPECT_EQ(hr.circle.r, 5);
    beginPick(gw, hr);
    gw.marker(&p, POINT_MRKR);
    EXPECT_TRUE(gw.checkHitCode());
    MakeHitRegion(hr, CIRCLE_RGN, TRUE, 0, outside);
    beginPick(gw, hr);
    gw.marker(&p, POINT_MRKR);
    EXPECT_FALSE(gw.checkHitCode());
}

TEST(GfxHit, MeshShadedWireframeAndBackCulled) {
    // A quad 40 units wide about the origin: pixels 80..120 by 30..70, its invisible diagonal on
    // y = 150 - x; (103, 45) lies inside, away from the outline.
    const HitRegion inside = pointRegion(103, 45, 1);
    GraphicsWindow gw(200, 100);
    topView(gw);
    Mesh m = quad(20.f);
    Material mtl;

    // Without GW_WIREFRAME, select tests the filled faces, so any point inside the quad hits at
    // distance 0; select needs no beginPick first.
    gw.setRndLimits(GW_Z_BUFFER);
    EXPECT_TRUE(m.select(&gw, &mtl, const_cast<HitRegion*>(&inside))) << "shaded: inside the faces";
    EXPECT_EQ(gw.getHitDistance(), 0u);

    gw.setRndLimits(GW_WIREFRAME);
    // The shaded hit would otherwise still be held by the window, as
    // SelectKeepsEarlierHitsOfTheWindow shows.
    gw.clearHitCode();
    EXPECT_FALSE(m.select(&gw, &mtl, const_cast<HitRegion*>(&inside))) << "wireframe: away from the edges";
    HitRegion onEdge = pointRegion(120, 45, 1);
    // World x = 20 is pixel column 120, the quad's right edge.
    EXPECT_TRUE(m.select(&gw, &mtl, &onEdge)) << "wireframe: on the right edge";
    HitRegion onDiagonal = pointRegion(97, 53, 0);
    // select returns false although the window still holds the previous hit, so its return value
    // reports only this mesh's test.
    EXPECT_FALSE(m.select(&gw, &mtl, &onDiagonal)) << "the invisible diagonal";
    gw.setRndLimits(GW_WIREFRAME | GW_ALL_EDGES);
    EXPECT_TRUE(m.select(&gw, &mtl, &onDiagonal)) << "the diagonal with GW_ALL_EDGES";

    Mesh away = quad(20.f, 0.f, true);
    // The flipped quad covers the same pixels; only its winding differs, so GW_BACKCULL alone
    // decides the result.
    gw.setRndLimits(GW_Z_BUFFER | GW_BACKCULL);
    gw.clearHitCode();
    EXPECT_FALSE(away.select(&gw, &mtl, const_cast<HitRegion*>(&inside))) << "back-facing, culled";
    gw.setRndLimits(GW_Z_BUFFER);
    EXPECT_TRUE(away.select(&gw, &mtl, const_cast<HitRegion*>(&inside))) << "back-facing, not culled";
}

TEST(GfxHit, SelectKeepsEarlierHitsOfTheWindow) {
    GraphicsWindow gw(200, 100);
    topView(gw);
    // The marker sits on the cursor, while the 5-unit quad spans pixels 95..105, far from x = 150.
    HitRegion hr = pointRegion(150, 50, 2);
    beginPick(gw, hr);
    Point3 p(50.f, 0.f, 0.f); // pixel (150, 50)
    gw.marker(&p, POINT_MRKR);
    ASSERT_TRUE(gw.checkHitCode());
    Mesh m = quad(5.f);
    // The quad misses, so select returns false, yet the window keeps the marker's hit and its
    // distance 0.
    EXPECT_FALSE(m.select(&gw, nullptr, &hr));
    EXPECT_TRUE(gw.checkHitCode());
    EXPECT_EQ(gw.getHitDistance(), 0u);
}

TEST(GfxHit, PerspectiveSegmentThroughTheCamera) {
    GraphicsWindow gw(200, 100);
    ViewCamera cam;
    // Eye at y = -10 looking at the origin, so the segment below runs from the target through the
    // eye to y = -20.
    cam.affineTM = MakeViewTM({0.f, -10.f, 0.f}, Point3::Origin);
    cam.fov = DegToRad(90.f);
    gw.setViewCamera(cam);
    // From the origin back past the camera: only the part in front is on screen, through the centre.
    Point3 pts[2] = {{0.f, 0.f, 0.f}, {0.f, -20.f, 0.f}};
    beginPick(gw, pointRegion(100, 50, 2));
    gw.polyline(2, pts, nullptr, FALSE, nullptr);
    EXPECT_TRUE(gw.checkHitCode());

    HitRegion all;
    // The whole 200 x 100 window, with crossing FALSE.
    IPoint2 corners[2] = {{0, 0}, {199, 99}};
    MakeHitRegion(all, RECT_RGN, FALSE, 0, corners);
    beginPick(gw, all);
    gw.polyline(2, pts, nullptr, FALSE, nullptr);
    EXPECT_FALSE(gw.checkHitCode()) << "a segment cut by the near plane is never wholly inside";

    Point3 behind(0.f, -30.f, 0.f);
    // GW_PICK alone, with no clear; the previous check was already false, so any hit must come
    // from the marker behind the eye.
    gw.setRndLimits(GW_PICK);
    gw.marker(&behind, POINT_MRKR);
    EXPECT_FALSE(gw.checkHitCode());
}

TEST(GfxHit, BadRegionsAreRefused) {
    HitRegion hr;
    IPoint2 p(0, 0);
    // A value that is not one of the region kinds is rejected.
    EXPECT_THROW(MakeHitRegion(hr, 0x40, TRUE, 0, &p), std::invalid_argument);
    EXPECT_THROW(MakeHitRegion(hr, POINT_RGN, TRUE, -1, &p), std::invalid_argument);
    EXPECT_THROW(MakeHitRegion(hr, POINT_RGN, TRUE, 0, nullptr), std::invalid_argument);
    GraphicsWindow gw;
    // A region altered after MakeHitRegion is checked again when handed to the window.
    hr.type = 77;
    EXPECT_THROW(gw.setHitRegion(&hr), std::invalid_argument);
}

} // namespace
