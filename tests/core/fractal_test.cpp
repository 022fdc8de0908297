#include <quenra/RandomStream.h>
#include <quenra/VolumeFractal.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <complex>
#include <limits>
#include <optional>

using namespace Quenra;

namespace {

VolumeFractalData bulb(int power = 8, int iterations = 10) {
    VolumeFractalData f;
    f.fractalType = VolumeFractalData::MANDELBULB;
    f.power = power;
    f.iterationSteps = iterations;
    return f;
}

std::optional<VolumeFractalData::Hit> cast(const VolumeFractalData& f, Pos from, Dir dir,
                                           float scale = 0.5f) {
    VolumeFractalData::Hit hit{};
    if (!f.intersect(scale, Ray{from, dir}, hit)) return std::nullopt;
    return hit;
}

// Escape-time membership of c in the Multibrot set of z^n + c, counted as the core counts: stop once
// |z| exceeds 2.
bool multibrotBounded(std::complex<double> c, int n, int iterations) {
    std::complex<double> z = c;
    for (int i = 0; i < iterations && std::abs(z) <= 2.0; ++i)
        z = std::pow(z, n) + c;
    return std::abs(z) <= 2.0;
}

// The Mandelbox written out step by step from its definition, at the core's scale of a sixth.
bool mandelboxBounded(double x, double y, double z, double s, double r, double f, int iterations) {
    const double c[3] = {6 * x, 6 * y, 6 * z};
    double v[3] = {c[0], c[1], c[2]};
    for (int i = 0; i < iterations; ++i) {
        for (double& a : v) {
            if (a > 1)
                a = 2 - a;
            else if (a < -1)
                a = -2 - a;
            a *= f;
        }
        const double r2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        const double k = r2 < r * r ? 1 / (r * r) : (r2 < 1 && r2 > 0 ? 1 / r2 : 1);
        for (int a = 0; a < 3; ++a)
            v[a] = s * v[a] * k + c[a];
        if (v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 1024) return false;
    }
    return true;
}

// A ball of radius 0.5 as a density falling linearly through the surface.
class Ball : public Abstract::VolumeFractalMap {
public:
    float density(const Pos& p) const override { return 0.5f + (0.5f - p.toDir().length()); }
};

class NanDensity : public Abstract::VolumeFractalMap {
public:
    float density(const Pos&) const override { return std::numeric_limits<float>::quiet_NaN(); }
};

} // namespace

TEST(VolumeFractal, MandelbulbPlaneSliceIsTheMultibrotSet) {
    for (int n : {2, 3, 8}) {
        const VolumeFractalData f = bulb(n, 12);
        int inside = 0, mismatches = 0;
        for (int i = 0; i < 41; ++i)
            for (int j = 0; j < 41; ++j) {
                const double x = -1.6 + 0.08 * i, y = -1.6 + 0.08 * j;
                const bool bounded = multibrotBounded({x, y}, n, 12);
                inside += bounded;
                mismatches += bounded != (f.distanceEstimate(Pos(float(x), float(y), 0.f)) == 0.0);
            }
        SCOPED_TRACE(n);
        EXPECT_GT(inside, 100);
        // Rounding of single-precision positions may flip a point that sits on the escape radius.
        EXPECT_LE(mismatches, 2);
    }
}

TEST(VolumeFractal, MandelbulbRayMeetsTheRealAxisCusp) {
    // On the positive real axis the set of z^8 + c ends at the parabolic point where x^8 + c = x
    // and 8x^7 = 1: c = 7/8 * 8^(-1/7).
    const double cusp = 7.0 / 8.0 * std::pow(8.0, -1.0 / 7.0);
    VolumeFractalData f = bulb(8, VolumeFractalData::MAX_ITERATIONS);
    // The estimate flattens at the cusp: a fine threshold, refined, with the budget to crawl there.
    f.cdgEpsilon = 0.001f;
    f.precisionSteps = 4;
    f.raymarchingSteps = 10000;
    auto hit = cast(f, {2.f, 0.f, 0.f}, {-1.f, 0.f, 0.f});
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->position.x, cusp, 0.003);
    EXPECT_NEAR(hit->distance, 2.0 - hit->position.x, 1e-4);
    EXPECT_GT(hit->normal.x, 0.99f); // mirror symmetry in y and z
}

TEST(VolumeFractal, MandelboxEstimateIsALowerBoundOfTheDistance) {
    VolumeFractalData f;
    f.fractalType = VolumeFractalData::MANDELBOX;
    f.iterationSteps = 12;
    EXPECT_EQ(mandelboxBounded(0, 0, 0, 2, 0.5, 1, 12), true);
    RandomStream rng(7);
    int checked = 0;
    for (int i = 0; i < 400; ++i) {
        const Pos p(4 * rng.nextFloat() - 2, 4 * rng.nextFloat() - 2, 4 * rng.nextFloat() - 2);
        const double de = f.distanceEstimate(p);
        if (de < 0.02) continue;
        // Any point well within the estimated distance escapes.
        for (int k = 0; k < 4; ++k) {
            const Dir d =
                Dir(rng.nextFloat() - 0.5f, rng.nextFloat() - 0.5f, rng.nextFloat() - 0.5f).getNormalized();
            const Pos q = p + d * float(0.5 * de * rng.nextFloat());
            EXPECT_FALSE(mandelboxBounded(q.x, q.y, q.z, 2, 0.5, 1, 12)) << p << " " << de;
            ++checked;
        }
    }
    EXPECT_GT(checked, 200);
    // A ray towards the origin, which stays at the origin, stops at a point of the set's border.
    auto hit = cast(f, {1.9f, 0.3f, 0.2f}, {-1.9f, -0.3f, -0.2f});
    ASSERT_TRUE(hit);
    EXPECT_LT(hit->distance, std::sqrt(1.9f * 1.9f + 0.3f * 0.3f + 0.2f * 0.2f));
    EXPECT_LE(f.distanceEstimate(hit->position), 0.0025 * 10);
    EXPECT_NEAR(hit->normal.length(), 1.f, 1e-4f);
}

TEST(VolumeFractal, DensityMapCrossingAndNormal) {
    Ball ball;
    VolumeFractalData f;
    f.fractalType = VolumeFractalData::TEXMAP;
    f.densityMap = &ball;
    // Density reaches 0.5 at radius 0.5; steps across the sphere of radius 2 are 0.01 long.
    auto hit = cast(f, {2.f, 0.f, 0.f}, {-3.f, 0.f, 0.f});
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 1.5f, 0.01f);
    EXPECT_NEAR(hit->normal.x, 1.f, 1e-3f);
    // Bisection by precision steps narrows the crossing.
    f.precisionSteps = 4;
    hit = cast(f, {2.f, 0.f, 0.f}, {-1.f, 0.f, 0.f});
    ASSERT_TRUE(hit);
    EXPECT_NEAR(hit->distance, 1.5f, 1e-4f);
    // From inside: a hit where the ray starts; past the ball: a miss.
    hit = cast(f, {0.1f, 0.f, 0.f}, {0.f, 1.f, 0.f});
    ASSERT_TRUE(hit);
    EXPECT_FLOAT_EQ(hit->distance, 0.f);
    EXPECT_FALSE(cast(f, {2.f, 0.8f, 0.f}, {-1.f, 0.f, 0.f}));
    f.densityMap = nullptr;
    EXPECT_FALSE(cast(f, {2.f, 0.f, 0.f}, {-1.f, 0.f, 0.f}));
    NanDensity nan;
    f.densityMap = &nan;
    EXPECT_FALSE(cast(f, {2.f, 0.f, 0.f}, {-1.f, 0.f, 0.f}));
}

TEST(VolumeFractal, FinerPrecisionLandsCloserToTheSurface) {
    VolumeFractalData f = bulb(8, 10);
    const Pos from(1.5f, 1.2f, 0.4f);
    const Dir dir = Pos::ZERO - from;
    f.precisionSteps = 1;
    auto coarse = cast(f, from, dir);
    f.precisionSteps = 6;
    auto fine = cast(f, from, dir);
    ASSERT_TRUE(coarse && fine);
    EXPECT_GE(fine->distance, coarse->distance);
    EXPECT_LT(f.distanceEstimate(fine->position), f.distanceEstimate(coarse->position) / 4);
    // The threshold grows along the ray: higher adaptivity stops earlier or at the same place.
    f.precisionSteps = 1;
    f.valueAdaptivity = 100.f;
    auto loose = cast(f, from, dir);
    ASSERT_TRUE(loose);
    EXPECT_LE(loose->distance, coarse->distance);
    // Rays that miss the bound or leave it.
    EXPECT_FALSE(cast(f, {3.f, 3.f, 0.f}, {0.f, 0.f, 1.f}));
    EXPECT_FALSE(cast(f, {1.5f, 0.f, 0.f}, {1.f, 0.f, 0.f}));
}

TEST(VolumeFractal, BadInputGivesDefinedResults) {
    struct Case {
        const char* what;
        void (*edit)(VolumeFractalData&, Ray&, float&);
        int expect; // 1 hit, 0 miss, -1 either
    };
    const Case cases[] = {
        {"power 0", [](VolumeFractalData& f, Ray&, float&) { f.power = 0; }, 0},
        {"negative power", [](VolumeFractalData& f, Ray&, float&) { f.power = -3; }, 0},
        {"power 1", [](VolumeFractalData& f, Ray&, float&) { f.power = 1; }, -1},
        {"huge power", [](VolumeFractalData& f, Ray&, float&) { f.power = INT_MAX; }, 1},
        {"huge iterations", [](VolumeFractalData& f, Ray&, float&) { f.iterationSteps = INT_MAX; }, 1},
        {"zero iterations", [](VolumeFractalData& f, Ray&, float&) { f.iterationSteps = 0; }, -1},
        {"huge march", [](VolumeFractalData& f, Ray&, float&) { f.raymarchingSteps = INT_MAX; }, 1},
        {"no march", [](VolumeFractalData& f, Ray&, float&) { f.raymarchingSteps = -5; }, 0},
        {"huge precision", [](VolumeFractalData& f, Ray&, float&) { f.precisionSteps = INT_MAX; }, 1},
        {"zero epsilon", [](VolumeFractalData& f, Ray&, float&) { f.cdgEpsilon = 0.f; }, -1},
        {"negative epsilon", [](VolumeFractalData& f, Ray&, float&) { f.cdgEpsilon = -1.f; }, -1},
        {"NaN epsilon", [](VolumeFractalData& f, Ray&, float&) { f.cdgEpsilon = NAN; }, 0},
        {"NaN adaptivity", [](VolumeFractalData& f, Ray&, float&) { f.valueAdaptivity = NAN; }, 0},
        {"zero adaptivity", [](VolumeFractalData& f, Ray&, float&) { f.valueAdaptivity = 0.f; }, 1},
        {"NaN box S", [](VolumeFractalData& f, Ray&, float&) { f.boxS = NAN; }, 0},
        {"huge box F",
         [](VolumeFractalData& f, Ray&, float&) {
             f.fractalType = VolumeFractalData::MANDELBOX;
             f.boxF = 3e38f;
         },
         0},
        {"unknown type", [](VolumeFractalData& f, Ray&, float&) { f.fractalType = 7; }, 0},
        {"NaN origin", [](VolumeFractalData&, Ray& r, float&) { r.origin.x = NAN; }, 0},
        {"zero direction", [](VolumeFractalData&, Ray& r, float&) { r.direction = Dir::ZERO; }, 0},
        {"infinite direction", [](VolumeFractalData&, Ray& r, float&) { r.direction.x = INFINITY; }, 0},
        {"NaN step scale", [](VolumeFractalData&, Ray&, float& s) { s = NAN; }, 1},
        {"negative step scale", [](VolumeFractalData&, Ray&, float& s) { s = -1.f; }, -1},
        {"huge step scale", [](VolumeFractalData&, Ray&, float& s) { s = 1e30f; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VolumeFractalData f = bulb();
        Ray ray{{2.f, 0.1f, 0.1f}, {-1.f, 0.f, 0.f}};
        float scale = 0.5f;
        c.edit(f, ray, scale);
        VolumeFractalData::Hit hit{};
        const bool got = f.intersect(scale, ray, hit);
        if (c.expect >= 0) {
            EXPECT_EQ(got, c.expect == 1);
        }
        if (got) {
            EXPECT_TRUE(hit.position.isFinite());
            EXPECT_NEAR(hit.normal.length(), 1.f, 1e-4f);
            EXPECT_TRUE(std::isfinite(hit.distance));
        }
    }
}
