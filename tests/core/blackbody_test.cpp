#include <quenra/Blackbody.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace Quenra;

namespace {

// Planckian locus chromaticity by the cubic-spline fit of Kim et al. (US patent 7,024,034; valid
// 1667 K to 25000 K): an approximation independent of the integration under test.
Vector2 kimPlanckianXy(double t) {
    const double t2 = t * t, t3 = t2 * t;
    const double x = t <= 4000 ? -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910
                               : -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    const double x2 = x * x, x3 = x2 * x;
    double y;
    if (t <= 2222)
        y = -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683;
    else if (t <= 4000)
        y = -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867;
    else
        y = 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
    return {float(x), float(y)};
}

} // namespace

TEST(Blackbody, ChromaticityFollowsThePlanckianLocus) {
    // The analytic colour-matching fit is least accurate in the red tail, which dominates cool
    // temperatures; hence the wider tolerance there.
    struct Case {
        float kelvin, tolerance;
    } cases[] = {{1700.f, 0.004f},   {2000.f, 0.004f},  {2700.f, 0.0015f}, {3500.f, 0.0015f},
                 {4000.f, 0.0015f},  {5000.f, 0.0015f}, {6500.f, 0.0015f}, {9000.f, 0.0015f},
                 {15000.f, 0.0015f}, {25000.f, 0.0015f}};
    for (const Case& c : cases) {
        const Vector2 got = blackbodyColor(c.kelvin).chromaticity();
        const Vector2 want = kimPlanckianXy(c.kelvin);
        EXPECT_NEAR(got.x, want.x, c.tolerance) << c.kelvin << " K: " << got << " vs " << want;
        EXPECT_NEAR(got.y, want.y, c.tolerance) << c.kelvin << " K: " << got << " vs " << want;
    }
}

TEST(Blackbody, ColourIsRelativeWithUnitLuminance) {
    for (float kelvin : {1000.f, 6500.f, 40000.f})
        EXPECT_FLOAT_EQ(blackbodyColor(kelvin).y, 1.f);
}

TEST(Blackbody, NormalisedRgbAtTypicalTemperatures) {
    // 6500 K: close to white; the Planckian locus lies a little below D65 (less green).
    const Rgb daylight = blackbodyNormalizedRgb(6500.f);
    EXPECT_EQ(daylight.max(), 1.f) << daylight;
    EXPECT_GT(daylight.min(), 0.9f) << daylight;
    EXPECT_LT(daylight.g, daylight.r) << daylight;
    EXPECT_LT(daylight.g, daylight.b) << daylight;

    const Rgb candle = blackbodyNormalizedRgb(1000.f);
    EXPECT_EQ(candle.r, 1.f) << candle;
    EXPECT_LT(candle.g, 0.25f) << candle;
    EXPECT_LT(candle.b, 0.05f) << candle;

    const Rgb sky = blackbodyNormalizedRgb(20000.f);
    EXPECT_EQ(sky.b, 1.f) << sky;
    EXPECT_LT(sky.r, 0.75f) << sky;
    EXPECT_LT(sky.r, sky.g) << sky;
}

TEST(Blackbody, HotterIsBluerThroughoutTheRange) {
    // Planck's law shifts weight to shorter wavelengths as the temperature rises, so Z grows
    // against X without exception (the RGB ratios do not: they leave the gamut below 2000 K).
    float previousRatio = 0.f, previousX = 1.f;
    for (float kelvin = 1000.f; kelvin <= 50000.f; kelvin *= 1.1f) {
        const XYZ c = blackbodyColor(kelvin);
        ASSERT_TRUE(blackbodyNormalizedRgb(kelvin).isFinite()) << kelvin;
        EXPECT_GT(c.z / c.x, previousRatio) << kelvin << " K: " << c;
        EXPECT_LT(c.chromaticity().x, previousX) << kelvin << " K: " << c;
        previousRatio = c.z / c.x;
        previousX = c.chromaticity().x;
    }
}

TEST(Blackbody, ExtremeTemperaturesStayFinite) {
    for (float kelvin : {1.f, 10.f, 1e6f, 1e12f, std::numeric_limits<float>::max()}) {
        const XYZ c = blackbodyColor(kelvin);
        EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.z)) << kelvin << ": " << c;
        EXPECT_TRUE(blackbodyNormalizedRgb(kelvin).isFinite()) << kelvin;
    }
}

TEST(Blackbody, RejectsTemperaturesWithoutMeaning) {
    for (float kelvin : {0.f, -300.f, NAN, INFINITY})
        EXPECT_THROW(blackbodyColor(kelvin), std::invalid_argument) << kelvin;
}
