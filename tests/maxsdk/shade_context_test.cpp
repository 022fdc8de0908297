/*
 * Checks the shading context in three parts. The first is what a plain ShadeContext answers when
 * nothing is overridden. The second is the reflection, refraction, bump-basis and camera-transform
 * helpers built on V, Normal, DPdUVW and globContext. The third is the material-editor sample
 * context, which maps each swatch pixel onto a unit sphere. SetPixel chooses a pixel and says
 * whether it hits the sphere, and every later geometric query describes that hit. sphereAt inverts
 * the sample's UVW, so positions and finite-difference derivatives can be compared with what the
 * context reports.
 */
#include <gtest/gtest.h>
#include <cmath>
#include "shade_fixtures.h"

namespace {

// Compares x, y and z separately, so a failure names the axis and the label. The tolerance bounds
// each component, not the distance between the points.
void expectNear(const Point3& a, const Point3& b, float tol, const char* what) {
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// Point on the unit sphere for spherical coordinates (the inverse of the sample's mapping).
Point3 sphereAt(float u, float v) {
    // For u = v = 0.5, phi and theta are both 0, giving (0, 0, 1), the front of the sphere. u
    // spans a full turn of phi, and v spans theta from -90 to +90 degrees.
    float phi = TWOPI * (u - 0.5f), theta = PI * (v - 0.5f);
    return Point3(std::sin(phi) * std::cos(theta), std::sin(theta), std::cos(phi) * std::cos(theta));
}

// A bare context is expected to answer zero, null or false almost everywhere. The exceptions are
// an IOR and sample-size scale of 1, a NodeID of -1 and an empty object box. With globContext
// null, PointTo and VectorFrom pass the point through unchanged.
TEST(ShadeContextDefaults, AnswerZeroNoneOrFalse) {
    ShadeContext sc;
    EXPECT_FALSE(sc.doMaps);
    EXPECT_FALSE(sc.filterMaps);
    EXPECT_FALSE(sc.shadow);
    EXPECT_FALSE(sc.backFace);
    EXPECT_EQ(sc.mtlNum, 0);
    EXPECT_EQ(sc.globContext, nullptr);
    EXPECT_FALSE(sc.InMtlEditor());
    EXPECT_EQ(sc.CurTime(), 0);
    EXPECT_EQ(sc.NodeID(), -1);
    EXPECT_EQ(sc.Node(), nullptr);
    EXPECT_EQ(sc.FaceNumber(), 0);
    EXPECT_FLOAT_EQ(sc.GetIOR(), 1.f);
    EXPECT_FLOAT_EQ(sc.GetSampleSizeScale(), 1.f);
    EXPECT_TRUE(sc.ObjectBox().IsEmpty());
    for (Point3 p :
         {sc.UVW(0), sc.UVW(3), sc.DUVW(1), sc.P(), sc.DP(), sc.PObj(), sc.DPObj(), sc.PObjRelBox(),
          sc.DPObjRelBox(), sc.Normal(), sc.OrigNormal(), sc.GNormal(), sc.V(), sc.OrigView(),
          sc.ReflectVector(), sc.RefractVector(1.5f), sc.CamPos(), sc.BarycentricCoords(), sc.UVWNormal(1)})
        EXPECT_EQ(p, Point3());
    for (float f : {sc.RayDiam(), sc.RayConeAngle(), sc.Curve()})
        EXPECT_EQ(f, 0.f);
    // The out-parameters start at non-zero values, so zeros afterwards prove that ScreenUV wrote
    // them.
    Point2 uv(3, 3), duv(3, 3);
    sc.ScreenUV(uv, duv);
    EXPECT_EQ(uv, Point2());
    EXPECT_EQ(duv, Point2());
    EXPECT_EQ(sc.ScreenCoord(), IPoint2());
    // dp[2] starts at (1,1,1), so a zero afterwards shows that the default DPdUVW overwrote it.
    Point3 dp[3] = {Point3(1.f, 1.f, 1.f), Point3(1.f, 1.f, 1.f), Point3(1.f, 1.f, 1.f)};
    sc.DPdUVW(dp, 1);
    EXPECT_EQ(dp[2], Point3());
    Point3 p(1, 2, 3);
    EXPECT_EQ(sc.PointTo(p, REF_WORLD), p);
    EXPECT_EQ(sc.VectorFrom(p, REF_OBJECT), p);
    AColor c(1.f, 1.f, 1.f, 1.f);
    // The default context keeps nothing, so a colour put into the cache is not found again.
    sc.PutCache(nullptr, c);
    EXPECT_FALSE(sc.GetCache(nullptr, c));
    // The G-buffer id lands in the output block's gbufId field.
    sc.SetGBufferID(7);
    EXPECT_EQ(sc.out.gbufId, 7);
}

// Lets the view, normal and DPdUVW basis be set directly, so the base-class helpers derived from
// them can be checked against hand-worked vectors.
class Surface : public ShadeContext {
public:
    Point3 v, n;
    Point3 d[3];
    Point3 V() override { return v; }
    Point3 Normal() override { return n; }
    void DPdUVW(Point3 dP[3], int) override { std::copy(d, d + 3, dP); }
};

TEST(ShadeContextDefaults, ReflectionRefractionAndBumpBasisFollowTheGeometry) {
    Surface sc;
    sc.n = Point3(0.f, 0.f, 1.f);
    sc.v = Point3(0.6f, 0.f, -0.8f);
    // R = V - 2(V·N)N. Here V·N = -0.8, so R = (0.6, 0, -0.8) + 1.6(0, 0, 1) = (0.6, 0, 0.8).
    expectNear(sc.ReflectVector(), Point3(0.6f, 0.f, 0.8f), 1e-6f, "reflection");
    // An index of 1 bends nothing, so the refracted ray equals the view ray.
    expectNear(sc.RefractVector(1.f), sc.v, 1e-6f, "index 1 keeps the direction");
    // Snell: sin t = sin i / 1.5 = 0.4.
    expectNear(sc.RefractVector(1.5f), Point3(0.4f, 0.f, -std::sqrt(0.84f)), 1e-5f, "into glass");
    sc.v = Point3(0.8f, 0.f, 0.6f); // leaving glass at sin i = 0.8: total internal reflection
    // The refracted sine would be 1.5 × 0.8 = 1.2, above one. The expected result is therefore V
    // mirrored about the surface: (0.8,0,0.6) - 2(0.6)(0,0,1) = (0.8, 0, -0.6).
    expectNear(sc.RefractVector(1.5f), Point3(0.8f, 0.f, -0.6f), 1e-6f, "total internal reflection");

    sc.d[0] = Point3(2.f, 0.f, 0.f);
    sc.d[1] = Point3(0.f, 0.f, 3.f);
    sc.d[2] = Point3(0.f, 4.f, 0.f);
    Point3 b[2];
    // Each basis vector is the matching DPdUVW column normalised. AXIS_UV takes du (2,0,0) to
    // (1,0,0) and dv (0,0,3) to (0,0,1). AXIS_VW takes dv and dw (0,4,0) to (0,1,0).
    sc.BumpBasisVectors(b, AXIS_UV, 1);
    EXPECT_EQ(b[0], Point3(1.f, 0.f, 0.f));
    EXPECT_EQ(b[1], Point3(0.f, 0.f, 1.f));
    sc.BumpBasisVectors(b, AXIS_VW, 1);
    EXPECT_EQ(b[0], Point3(0.f, 0.f, 1.f));
    EXPECT_EQ(b[1], Point3(0.f, 1.f, 0.f));

    RenderGlobalContext g;
    // Camera space is offset 10 along z from world. PointTo adds 10 to z and PointFrom removes it.
    // VectorTo ignores translation, so (1,2,3) stays as it is.
    g.camToWorld = TransMatrix(Point3(0.f, 0.f, 10.f));
    g.worldToCam = TransMatrix(Point3(0.f, 0.f, -10.f));
    sc.globContext = &g;
    EXPECT_EQ(sc.PointTo(Point3(1.f, 2.f, 3.f), REF_WORLD), Point3(1.f, 2.f, 13.f));
    EXPECT_EQ(sc.PointFrom(Point3(1.f, 2.f, 13.f), REF_WORLD), Point3(1.f, 2.f, 3.f));
    EXPECT_EQ(sc.VectorTo(Point3(1.f, 2.f, 3.f), REF_WORLD), Point3(1.f, 2.f, 3.f));
}

// In a 65-pixel swatch the centre pixel 32,32 hits the front point (0,0,1) with UVW (0.5,0.5,0) in
// screen channel 0 and sphere channel 1. The camera sits kCameraDistance along z, and the third
// constructor argument is the time CurTime reports. Corner pixels miss the sphere, so SetPixel
// returns false for them.
TEST(MtlEditSampleContext, CentrePixelSeesTheFrontOfTheSphere) {
    MtlEditSampleContext sc(65, 65, 160);
    ASSERT_TRUE(sc.SetPixel(32, 32));
    EXPECT_TRUE(sc.InMtlEditor());
    EXPECT_EQ(sc.CurTime(), 160);
    EXPECT_EQ(sc.NodeID(), -1);
    expectNear(sc.UVW(1), Point3(0.5f, 0.5f, 0.f), 1e-6f, "uvw");
    expectNear(sc.UVW(0), Point3(0.5f, 0.5f, 0.f), 1e-6f, "screen uvw");
    expectNear(sc.Normal(), Point3(0.f, 0.f, 1.f), 1e-6f, "normal");
    expectNear(sc.V(), Point3(0.f, 0.f, -1.f), 1e-6f, "view");
    expectNear(sc.P(), Point3(0.f, 0.f, 1.f - MtlEditSampleContext::kCameraDistance), 1e-5f,
               "camera-space point");
    expectNear(sc.PointTo(sc.P(), REF_WORLD), Point3(0.f, 0.f, 1.f), 1e-5f, "world point");
    EXPECT_EQ(sc.ScreenCoord(), IPoint2(32, 32));
    EXPECT_FALSE(sc.SetPixel(0, 0));
    EXPECT_FALSE(sc.SetPixel(64, 64));
}

TEST(MtlEditSampleContext, EveryHitPixelIsConsistent) {
    const int n = 48;
    MtlEditSampleContext sc(n, n);
    // Counts hit pixels for the disc-area check after the loop. For n = 48 the radius is 24, the
    // area is about 1809.6, and the allowance is half a pixel of circumference, about 75.4.
    int hits = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            if (!sc.SetPixel(x, y)) continue;
            ++hits;
            Point3 pObj = sc.PObj(), nrm = sc.Normal(), v = sc.V();
            ASSERT_NEAR(pObj.Length(), 1.f, 1e-4f) << x << "," << y;
            ASSERT_NEAR(v.Length(), 1.f, 1e-5f);
            ASSERT_LT(DotProd(v, nrm), 0.f) << "a visible point faces the camera";
            expectNear(sc.PointTo(sc.P(), REF_OBJECT), pObj, 1e-5f, "object point");
            Point3 uvw = sc.UVW(1);
            expectNear(sphereAt(uvw.x, uvw.y), pObj, 1e-4f, "spherical mapping inverts to the point");
            // Left half of the swatch: screen u below one half; the sphere's u agrees in sign.
            Point3 screen = sc.UVW(0);
            ASSERT_EQ(screen.x < 0.5f, x < n / 2);
            ASSERT_EQ(uvw.x < 0.5f, x < n / 2);
            // The per-pixel UV footprint must be non-zero but small, well under a quarter of the
            // mapping's range on either axis.
            Point3 duvw = sc.DUVW(1);
            ASSERT_GT(duvw.x + duvw.y, 0.f);
            ASSERT_LT(duvw.x, 0.25f);
            ASSERT_LT(duvw.y, 0.25f);
            // dP/du and dP/dv against a finite difference of the mapping.
            Point3 d[3];
            sc.DPdUVW(d, 1);
            // A central difference with h = 1e-3 on float values near 1 can carry rounding near
            // 1e-4 in the quotient, so the 2e-2 tolerance is loose.
            const float h = 1e-3f;
            expectNear(d[0], (sphereAt(uvw.x + h, uvw.y) - sphereAt(uvw.x - h, uvw.y)) / (2 * h), 2e-2f,
                       "dP/du");
            expectNear(d[1], (sphereAt(uvw.x, uvw.y + h) - sphereAt(uvw.x, uvw.y - h)) / (2 * h), 2e-2f,
                       "dP/dv");
        }
    // The sphere's outline is the inscribed circle of the square swatch.
    EXPECT_NEAR(double(hits), PI * (n / 2.0) * (n / 2.0), 2.0 * PI * (n / 2.0) * 0.5);
}

// Cache entries are keyed by map and by value kind. A colour and a float for map a coexist, and
// b's point is not returned as a colour. TossCache drops only a's entries, and moving to another
// pixel empties everything.
TEST(MtlEditSampleContext, CacheHoldsPerMapAndKindForOnePixel) {
    MtlEditSampleContext sc(16, 16);
    ASSERT_TRUE(sc.SetPixel(8, 8));
    // a and b are built identically, so keeping their entries apart shows that the cache keys on
    // the map object, not on its contents.
    shadetest::CheckerMap a(2, Color(1.f, 0.f, 0.f), Color(0.f, 0.f, 1.f)),
        b(2, Color(1.f, 0.f, 0.f), Color(0.f, 0.f, 1.f));
    AColor c;
    float f = 0;
    Point3 p;
    EXPECT_FALSE(sc.GetCache(&a, c));
    sc.PutCache(&a, AColor(0.1f, 0.2f, 0.3f, 0.4f));
    sc.PutCache(&a, 0.75f);
    sc.PutCache(&b, Point3(1.f, 2.f, 3.f));
    ASSERT_TRUE(sc.GetCache(&a, c));
    EXPECT_EQ(c, AColor(0.1f, 0.2f, 0.3f, 0.4f));
    ASSERT_TRUE(sc.GetCache(&a, f));
    EXPECT_EQ(f, 0.75f);
    EXPECT_FALSE(sc.GetCache(&a, p)) << "kinds are kept apart";
    ASSERT_TRUE(sc.GetCache(&b, p));
    EXPECT_EQ(p, Point3(1.f, 2.f, 3.f));
    EXPECT_FALSE(sc.GetCache(&b, c));
    sc.TossCache(&a);
    EXPECT_FALSE(sc.GetCache(&a, c));
    EXPECT_TRUE(sc.GetCache(&b, p));
    sc.SetPixel(9, 8);
    EXPECT_FALSE(sc.GetCache(&b, p)) << "a new pixel starts without cached values";
}

} // namespace
