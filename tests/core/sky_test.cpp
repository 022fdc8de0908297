#include <quenra/SkyShader.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace Quenra;

namespace {

// A sun at elevation eta in the XZ plane.
Dir sunAt(float eta) { return {std::cos(eta), 0.f, std::sin(eta)}; }

// The view direction at zenith angle theta that lies gamma away from the sun of sunAt(eta).
Dir viewAt(float eta, float theta, float gamma) {
    const float cosPhi =
        (std::cos(gamma) - std::cos(theta) * std::sin(eta)) / (std::sin(theta) * std::cos(eta));
    const float phi = std::acos(std::clamp(cosPhi, -1.f, 1.f));
    return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

SkyShader skyWith(SkyParams p, float eta) {
    p.horizonBlur = 1e-5f; // no blend with the ground above the horizon
    SkyShader s;
    SunLight sun;
    sun.direction = sunAt(eta);
    s.init(p, sun);
    return s;
}

void expectNear(const Rgb& got, const Rgb& want, float rel) {
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[c], rel * std::fabs(want[c])) << "channel " << c;
}

struct Case {
    float turbidity, albedo, eta, theta, gamma;
    Rgb want;
};

} // namespace

// The authors' own evaluation of their RGB dataset at directions whose geometry is consistent.
TEST(SkyShaderTest, HosekWilkieMatchesAuthorsEvaluation) {
    const Case cases[] = {
        {3.f, 0.3f, 0.8f, 1.5f, 2.0f, {13.998179379386203f, 20.151501723466012f, 26.354889968403711f}},
        {3.f, 0.3f, 0.8f, 0.7f, 1.0f, {3.0434461262532557f, 5.538809029991886f, 10.956376667267401f}},
        {2.5f, 0.f, 0.02f, 1.5f, 2.0f, {4.312199566946374f, 2.9179512101936163f, 1.0742798659311583f}},
    };
    for (const Case& c : cases) {
        SkyParams p;
        p.model = SkyParams::HOSEK_WILKIE;
        p.turbidity = c.turbidity;
        p.groundColor = Rgb(c.albedo);
        expectNear(skyWith(p, c.eta).evalSky(viewAt(c.eta, c.theta, c.gamma)), c.want, 2e-4f);
    }
}

// Preetham's formulas with the paper's coefficients, evaluated independently in double precision.
TEST(SkyShaderTest, PreethamMatchesPublishedFormulas) {
    const Case cases[] = {
        {2.5f, 0.f, 0.6f, 0.3f, 0.9f, {4.778334f, 7.799969f, 15.54775f}},
        {5.f, 0.f, 0.2f, 1.2f, 0.4f, {19.58671f, 15.7752f, 11.69632f}},
        {8.f, 0.f, 1.2f, 0.8f, 1.1f, {16.8946f, 27.96433f, 35.12685f}},
    };
    for (const Case& c : cases) {
        SkyParams p;
        p.model = SkyParams::PREETHAM;
        p.turbidity = c.turbidity;
        expectNear(skyWith(p, c.eta).evalSky(viewAt(c.eta, c.theta, c.gamma)), c.want, 5e-4f);
    }
}

// Preetham's sun transmittance of the extraterrestrial spectrum, integrated against the same CIE fit.
TEST(SkyShaderTest, SunRadianceMatchesTransmittanceFormulas) {
    const Case cases[] = {
        {2.5f, 0.f, 0.f, 0.0f, 0.f, {2362200.f, 2034443.f, 1788289.f}},
        {2.5f, 0.f, 0.f, 1.2f, 0.f, {1617819.f, 1237060.f, 831411.9f}},
        {6.f, 0.f, 0.f, 0.5f, 0.f, {1653046.f, 1303127.f, 988532.4f}},
    };
    for (const Case& c : cases)
        expectNear(SkyShader::sunRadiance(c.turbidity, c.theta), c.want, 1e-4f);
    // One sample is the disc's centre; more average over the disc, nearly the same for a high sun.
    SkyParams p;
    const SkyShader s = skyWith(p, std::numbers::pi_v<float> / 2.f - 1.2f);
    expectNear(s.avgSunColor(1), SkyShader::sunRadiance(2.5f, 1.2f), 1e-4f);
    expectNear(s.avgSunColor(1000), SkyShader::sunRadiance(2.5f, 1.2f), 1e-3f);
    EXPECT_EQ(SkyShader::sunRadiance(2.5f, 1.7f), Rgb::BLACK); // below the horizon
}

TEST(SkyShaderTest, InputsOutsideTheDataAreClamped) {
    const Dir view = viewAt(0.5f, 0.9f, 0.7f);
    auto eval = [&](int model, float turbidity, Rgb albedo, float eta) {
        SkyParams p;
        p.model = model;
        p.turbidity = turbidity;
        p.groundColor = albedo;
        return skyWith(p, eta).evalSky(view);
    };
    for (int model : {SkyParams::PREETHAM, SkyParams::HOSEK_WILKIE}) {
        EXPECT_EQ(eval(model, 40.f, Rgb(0.2f), 0.5f), eval(model, 10.f, Rgb(0.2f), 0.5f)) << model;
        EXPECT_TRUE(eval(model, -3.f, Rgb(0.2f), 0.5f).isFinite()) << model;
        EXPECT_TRUE(eval(model, NAN, Rgb(0.2f), 0.5f).isFinite()) << model;
    }
    EXPECT_EQ(eval(SkyParams::HOSEK_WILKIE, 0.2f, Rgb(0.2f), 0.5f),
              eval(SkyParams::HOSEK_WILKIE, 1.f, Rgb(0.2f), 0.5f));
    EXPECT_EQ(eval(SkyParams::PREETHAM, 1.f, Rgb(0.2f), 0.5f),
              eval(SkyParams::PREETHAM, 1.7f, Rgb(0.2f), 0.5f));
    EXPECT_EQ(eval(SkyParams::HOSEK_WILKIE, 3.f, Rgb(-1.f, 2.f, 0.f), 0.5f),
              eval(SkyParams::HOSEK_WILKIE, 3.f, Rgb(0.f, 1.f, 0.f), 0.5f));
}

// Below the horizon the models see a setting sun, dimmed to black over the twilight.
TEST(SkyShaderTest, SunBelowHorizonDimsTheSky) {
    const Dir view(0.f, 0.3f, 0.9f);
    for (int model : {SkyParams::PREETHAM, SkyParams::ZORI_FAKE, SkyParams::HOSEK_WILKIE}) {
        SkyParams p;
        p.model = model;
        const Rgb sunset = skyWith(p, 0.f).evalSky(view);
        const float threeDegrees = 3.f * std::numbers::pi_v<float> / 180.f;
        expectNear(skyWith(p, -threeDegrees).evalSky(view), sunset * 0.5f, 1e-4f);
        EXPECT_EQ(skyWith(p, -0.5f).evalSky(view), Rgb::BLACK) << model;
        EXPECT_GT(sunset.g, 0.f) << model;
        EXPECT_EQ(skyWith(p, -0.5f).avgSunColor(10), Rgb::BLACK) << model;
    }
}

TEST(SkyShaderTest, DegenerateDirectionsAndUninitialisedShaderAreBlack) {
    SkyShader fresh;
    EXPECT_EQ(fresh.evalSky(Dir::UNIT_Z), Rgb::BLACK);
    EXPECT_EQ(fresh.avgSunColor(10), Rgb::BLACK);
    SkyShader s;
    s.init(SkyParams{});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(s.evalSky(Dir::ZERO), Rgb::BLACK);
    EXPECT_EQ(s.evalSky(Dir(nan, 0.f, 1.f)), Rgb::BLACK);
    EXPECT_EQ(s.evalSky(Dir(0.f, 0.f, INFINITY)), Rgb::BLACK);
    // A sun record with no usable direction stands at the zenith, as without one.
    SunLight sun;
    sun.direction = Dir(nan, nan, nan);
    SkyShader withSun;
    withSun.init(SkyParams{}, sun);
    EXPECT_EQ(withSun.getSun().direction, Dir::UNIT_Z);
    EXPECT_EQ(withSun.evalSky(Dir(0.3f, 0.f, 0.5f)), s.evalSky(Dir(0.3f, 0.f, 0.5f)));
}

// A uniform artist sky of radiance L lights a white ground to radiance L (irradiance pi L over pi);
// the horizon band blends the two halves smoothly.
TEST(SkyShaderTest, GroundIsLitAlbedoOrFinalColour) {
    SkyParams p;
    p.model = SkyParams::ZORI_FAKE;
    p.zenithColor = p.horizonColor = Rgb(0.5f, 0.25f, 0.125f);
    p.sunDiskGlow = p.sunSideGlow = p.sunColorBleed = 0.f;
    p.groundColor = Rgb(0.5f);
    p.intensity = 2.f;
    SkyShader s;
    s.init(p);
    const Rgb sky = p.zenithColor * (SkyShader::ARTIST_RADIANCE_SCALE * 2.f);
    expectNear(s.evalSky(Dir(0.f, 0.f, 1.f)), sky, 1e-5f);
    expectNear(s.evalSky(Dir(0.f, 0.f, -1.f)), sky * 0.5f, 1e-4f);
    expectNear(s.evalSky(Dir(1.f, 0.f, 0.f)), sky * 0.75f, 1e-4f); // halfway across the band
    p.groundAffectedBySky = false;
    s.init(p);
    EXPECT_EQ(s.evalSky(Dir(0.2f, 0.f, -1.f)), Rgb(0.5f));
}

TEST(SkyShaderTest, ArtistGlowsGatherAroundTheSun) {
    SkyParams p;
    p.model = SkyParams::ZORI_FAKE;
    const SkyShader s = skyWith(p, 0.3f);
    const Rgb atSun = s.evalSky(viewAt(0.3f, 1.27f, 0.02f));
    const Rgb away = s.evalSky(viewAt(0.3f, 1.27f, 2.5f));
    EXPECT_GT(atSun.average(), 2.f * away.average());
    p.sunDiskGlow = p.sunSideGlow = p.sunColorBleed = 0.f;
    const SkyShader plain = skyWith(p, 0.3f);
    expectNear(plain.evalSky(viewAt(0.3f, 1.27f, 0.02f)), plain.evalSky(viewAt(0.3f, 1.27f, 2.5f)), 1e-4f);
}

TEST(SkyShaderTest, ExportWritesTheSkyElement) {
    XmlDocument doc;
    SkyParams p;
    p.model = SkyParams::PREETHAM;
    p.turbidity = 4.5f;
    SkyShader s;
    s.init(p);
    const XmlWriterNode map = doc.getRoot().addChild("map");
    s.exportMap(map);
    EXPECT_EQ(map.getAttribute("class"), "Sky");
    EXPECT_EQ(map.getChild("model").getValue(), "0");
    EXPECT_EQ(map.getChild("turbidity").getValue(), "4.5");
    EXPECT_EQ(map.getChild("groundAffectedBySky").getValue(), "true");
    EXPECT_TRUE(map.getChild("sun").isEmpty());
    SunLight sun;
    sun.direction = Dir(0.f, 0.f, 2.f);
    s.init(p, sun);
    const XmlWriterNode withSun = doc.getRoot().addChild("map");
    s.exportMap(withSun);
    EXPECT_EQ(withSun.getChild("sun").getAttribute("z"), "1");
}
