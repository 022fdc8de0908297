// The scene-querying shaders against contexts whose scene a test decides: what they answer without
// geometry, on degenerate triangles and for hostile numbers, and how their rays depend on the sample.
#include <quenra/FixedShadeContext.h>
#include <quenra/AoShader.h>
#include <quenra/RoundEdgesShader.h>
#include <quenra/WireShader.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

using namespace Quenra;

namespace {

// A hit at the origin facing +Z; scene queries answer through the test's functions, or as an empty
// scene (the interface's defaults) when none is set.
struct Hit : FixedShadeContext {
    Dir normal = Dir::UNIT_Z;
    std::uint64_t sample = 0;
    std::function<bool(const Ray&, float)> occluded;
    std::function<bool(ShadedTriangle&)> triangle;
    float pixel = 1.f;

    Dir getShadingNormal() const override { return normal; }
    Dir getGeometricNormal() const override { return normal; }
    float getPixelToWorldRatio() const override { return pixel; }

    std::uint64_t getSampleIndex() const override { return sample; }
    bool isOccluded(const Ray& r, float tMax, const HitFilter& f) const override {
        return occluded ? occluded(r, tMax) : IShadeContext::isOccluded(r, tMax, f);
    }
    bool getTriangle(ShadedTriangle& t) const override { return triangle ? triangle(t) : false; }
};

} // namespace

TEST(SceneShaders, WithoutGeometryNothingOccludesRoundsOrDrawsWires) {
    Hit empty;
    AoShader ao;
    EXPECT_EQ(ao.eval(empty, 100.f), 0.f);
    RoundEdgesShader rounded;
    EXPECT_EQ(rounded.evalPerturbation(empty, 1.f), Dir::ZERO);
    WireShader wire;
    wire.setVertices(true, 5.f);
    EXPECT_EQ(wire.eval(empty), WireShader::BASE);
    // A normal without length gives no frame to sample: nothing, rather than NaN.
    Hit flat;
    flat.normal = Dir::ZERO;
    flat.occluded = [](const Ray&, float) { return true; };
    EXPECT_EQ(ao.eval(flat, 100.f), 0.f);
}

TEST(SceneShaders, RaysDependOnTheSampleIndexOnly) {
    std::vector<Dir> rays;
    Hit hit;
    hit.occluded = [&](const Ray& r, float) {
        rays.push_back(r.direction);
        return r.direction.x > 0.f;
    };
    AoShader ao;
    ao.setSamples(0); // raised to 1
    EXPECT_EQ(ao.getSamples(), 1);
    ao.setSamples(64);
    const float first = ao.eval(hit, 1.f);
    const std::vector<Dir> firstRays = rays;
    ASSERT_EQ(firstRays.size(), 64u);
    EXPECT_NEAR(first, 0.5f, 0.1f) << "half the hemisphere is blocked";
    rays.clear();
    EXPECT_EQ(ao.eval(hit, 1.f), first);
    EXPECT_EQ(rays, firstRays);
    rays.clear();
    hit.sample = 1;
    ao.eval(hit, 1.f);
    EXPECT_NE(rays, firstRays);
    for (const Dir& d : rays) {
        EXPECT_NEAR(d.length(), 1.f, 1e-5f);
        EXPECT_GT(d.z, 0.f);
    }
    // Hostile configuration values fall back to defined ones.
    ao.setSpreadExponent(NAN);
    ao.setDirectionalityExponent(-3.f);
    ao.setDirectionOffsets(Dir(INFINITY, 0.f, 0.f));
    EXPECT_EQ(ao.getSpreadExponent(), 1.f);
    EXPECT_EQ(ao.getDirectionalityExponent(), 0.f);
    EXPECT_EQ(ao.getDirectionOffsets(), Dir::ZERO);
}

TEST(SceneShaders, WireMeasuresDegenerateTrianglesWithoutDividingByTheirArea) {
    struct Case {
        const char* what;
        Pos corners[3];
        float b[3];
        WireShader::Result expected;
    } cases[] = {
        {"all corners at one point", {{1, 1, 0}, {1, 1, 0}, {1, 1, 0}}, {1.f, 0.f, 0.f}, WireShader::VERTEX},
        {"corners on a line, midway",
         {{0, 0, 0}, {4, 0, 0}, {8, 0, 0}},
         {0.75f, 0.f, 0.25f},
         WireShader::EDGE},
        {"NaN corner", {{0, 0, 0}, {NAN, 0, 0}, {0, 8, 0}}, {0.5f, 0.f, 0.5f}, WireShader::BASE},
    };
    for (const Case& c : cases) {
        Hit hit;
        hit.triangle = [&](ShadedTriangle& t) {
            for (int i = 0; i < 3; ++i) {
                t.corners[i] = c.corners[i];
                t.barycentric[i] = c.b[i];
            }
            return true;
        };
        WireShader wire;
        wire.setWorldUnits(true);
        wire.setEdges(true, 0.5f);
        wire.setVertices(true, 0.5f);
        EXPECT_EQ(wire.eval(hit), c.expected) << c.what;
        // A pixel-to-world ratio that is not a positive number draws nothing.
        wire.setWorldUnits(false);
        for (float ratio : {0.f, -1.f, NAN}) {
            hit.pixel = ratio;
            EXPECT_EQ(wire.eval(hit), WireShader::BASE) << c.what << ", ratio " << ratio;
        }
    }
    WireShader wire;
    wire.setEdges(true, NAN);
    EXPECT_EQ(wire.getEdgeWidth(), 0.f);
}
