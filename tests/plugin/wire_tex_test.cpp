/*
 * Tests the wire texture map. In the renderer it gives a hit the vertex colour near a corner, the
 * edge colour near a visible edge, and the base colour elsewhere. Widths are in world units, or in
 * pixels converted by the hit's pixel-to-world ratio. Outside the renderer the map shows its base
 * colour or base map. TriangleHit supplies one fixed triangle and turns a point into barycentric
 * weights, and the WireMap fixture sets edge and vertex colours unlike the grey base so each
 * outcome is known by its colour.
 */
#include <ExportableTexmap.h>
#include "shader_map_fixtures.h"

using namespace qtest;

namespace {

// Parameter ids of the wire map's block that the tests set.
enum WireParam : ParamID {
    baseColor = 1,
    edgeColor = 2,
    vertexColor = 3,
    widthMode = 4,
    allEdges = 5,
    verticesOn = 6,
    edgeWidthPixels = 7,
    edgeWidthWorld = 8,
    vertexWidthPixels = 9,
    vertexWidthWorld = 10,
    edgesOn = 11,
    baseMapOn = 13,
};

// A hit on the triangle (0,0,0) (10,0,0) (0,10,0) whose edge 2 (the one back to corner 0) is hidden,
// seen with 2 world units per pixel.
class TriangleHit : public SceneHit {
public:
    // Barycentric weights of the hit, at the centroid until at() moves them.
    float b[3] = {1.f / 3, 1.f / 3, 1.f / 3};
    float getPixelToWorldRatio() const override { return 2.f; }
    bool getTriangle(Quenra::ShadedTriangle& t) const override {
        t.corners[0] = Pos(0.f, 0.f, 0.f);
        t.corners[1] = Pos(10.f, 0.f, 0.f);
        t.corners[2] = Pos(0.f, 10.f, 0.f);
        for (int i = 0; i < 3; ++i)
            t.barycentric[i] = b[i];
        // Edge 2 runs from corner 2 back to corner 0, along the line x = 0.
        t.edgeVisible[2] = false;
        return true;
    }
    // The point (x, y) of the triangle.
    void at(float x, float y) {
        // Weights 1 and 2 are x and y over the side length 10, and weight 0 takes the rest. at(5,
        // 0.4) gives (0.46, 0.5, 0.04), a point 0.4 from the bottom edge.
        b[1] = x / 10.f;
        b[2] = y / 10.f;
        b[0] = 1.f - b[1] - b[2];
    }
};

class WireMap : public Library {
protected:
    Made<Texmap> map{"QuenraWire"};
    void SetUp() override {
        Library::SetUp();
        map.pb()->SetValue(edgeColor, 0, Color(0.f, 0.f, 0.6f));
        map.pb()->SetValue(vertexColor, 0, Color(0.9f, 0.f, 0.f));
    }
};

} // namespace

// An edge covers points within half its width. A point 0.4 from the bottom edge is inside a world
// width of 1 and one 0.6 away is not, but 1 pixel at 2 world units per pixel is 2 units wide, so
// 0.6 is inside. The point (9.6, 0.2) is about 0.45 from corner (10, 0), so the vertex colour wins
// over the edge.
TEST_F(WireMap, RendererPicksVertexEdgeOrBaseByDistance) {
    TriangleHit hit;
    Quenra::MaxShadeContext sc(&hit);
    struct Case {
        const char* what;
        float x, y;
        int mode;
        float edgeWidth, vertexWidth;
        bool vertices, all;
        float r, g, b;
    } cases[] = {
        {"middle", 3.f, 3.f, 1, 1.f, 1.f, true, false, 0.5f, 0.5f, 0.5f},
        {"0.4 from the bottom edge, world width 1", 5.f, 0.4f, 1, 1.f, 1.f, false, false, 0.f, 0.f, 0.6f},
        {"0.6 from the bottom edge, world width 1", 5.f, 0.6f, 1, 1.f, 1.f, false, false, 0.5f, 0.5f, 0.5f},
        {"0.6 from it, 1 pixel of 2 world units", 5.f, 0.6f, 0, 1.f, 1.f, false, false, 0.f, 0.f, 0.6f},
        {"near the hidden edge", 0.2f, 5.f, 1, 1.f, 1.f, false, false, 0.5f, 0.5f, 0.5f},
        {"near the hidden edge, all edges", 0.2f, 5.f, 1, 1.f, 1.f, false, true, 0.f, 0.f, 0.6f},
        {"near a corner", 9.6f, 0.2f, 1, 1.f, 1.f, true, false, 0.9f, 0.f, 0.f},
        {"near a corner, vertices off", 9.6f, 0.2f, 1, 1.f, 1.f, false, false, 0.f, 0.f, 0.6f},
        {"zero widths switch both off", 9.6f, 0.2f, 1, 0.f, 0.f, true, true, 0.5f, 0.5f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hit.at(c.x, c.y);
        map.pb()->SetValue(widthMode, 0, c.mode);
        // The mode chooses which pair of widths takes the case's values; the other pair keeps
        // whatever it had.
        map.pb()->SetValue(c.mode ? edgeWidthWorld : edgeWidthPixels, 0, c.edgeWidth);
        map.pb()->SetValue(c.mode ? vertexWidthWorld : vertexWidthPixels, 0, c.vertexWidth);
        map.pb()->SetValue(verticesOn, 0, c.vertices ? 1 : 0);
        map.pb()->SetValue(allEdges, 0, c.all ? 1 : 0);
        expectColor(evalAt(map.get(), sc), c.r, c.g, c.b, 1.f);
        // EvalMono is the mean of the three colour channels.
        EXPECT_NEAR(map->EvalMono(sc), (c.r + c.g + c.b) / 3.f, 1e-6f);
    }
    // With edges off, even a point 0.1 from a visible edge shows the base colour.
    map.pb()->SetValue(edgesOn, 0, 0);
    hit.at(5.f, 0.1f);
    expectColor(evalAt(map.get(), sc), 0.5f, 0.5f, 0.5f, 1.f);
}

// HostPoint has no renderer triangle, so the map falls back to its base colour or base map.
TEST_F(WireMap, OutsideTheRendererShowsTheBaseAndTheBaseMapAnswersMonoAndPerturbation) {
    HostPoint host;
    expectColor(evalAt(map.get(), host), 0.5f, 0.5f, 0.5f, 1.f);
    EXPECT_EQ(map->EvalNormalPerturb(host), Point3());
    Made<Texmap> base("QuenraColor"), bump("QuenraNormal");
    base.pb()->SetValue(color, 0, Color(0.2f, 0.4f, 0.9f));
    base.pb()->SetValue(alpha, 0, 0.5f);
    // With the base map set, colour and alpha come from it, and EvalMono is its channel mean: (0.2
    // + 0.4 + 0.9) / 3 = 0.5.
    map->SetSubTexmap(0, base.get());
    EXPECT_FALSE(dynamic_cast<Quenra::ExportableTexmap*>(map.get()));
    expectColor(evalAt(map.get(), host), 0.2f, 0.4f, 0.9f, 0.5f);
    EXPECT_NEAR(map->EvalMono(host), 0.5f, 1e-6f);
    // On an edge the edge colour wins; elsewhere the base map.
    TriangleHit hit;
    Quenra::MaxShadeContext sc(&hit);
    hit.at(5.f, 0.1f);
    // The same point 0.1 from the bottom edge shows the edge colour over the base map.
    expectColor(evalAt(map.get(), sc), 0.f, 0.f, 0.6f, 1.f);
    map.pb()->SetValue(baseMapOn, 0, 0);
    expectColor(evalAt(map.get(), host), 0.5f, 0.5f, 0.5f, 1.f);
    // The perturbation is the base map's whatever the wire test says.
    map->SetSubTexmap(0, bump.get());
    map.pb()->SetValue(baseMapOn, 0, 1);
    Interval v = FOREVER;
    map->Update(0, v);
    Made<Texmap> flat("QuenraColor");
    flat.pb()->SetValue(color, 0, Color(1.f, 0.5f, 0.5f)); // tilts towards +X
    bump->SetSubTexmap(0, flat.get());
    // Update runs again after the bump map gets its sub-map, before the perturbation is read.
    map->Update(0, v);
    Point3 p = map->EvalNormalPerturb(host);
    EXPECT_GT(p.x, 0.5f);
    // The wire map passes the bump map's perturbation through unchanged.
    EXPECT_EQ(p, bump->EvalNormalPerturb(host));
}
