/*
 * Evaluates sky radiance with one of three models, a Preetham fit, a Hosek-Wilkie fit or an artist
 * gradient, blended into a ground colour below the horizon. It also computes spectral sun
 * radiance. init stores the parameters and calls setUp, which sanitises them, fits every model
 * coefficient to the sun's elevation and turbidity, and integrates the sky into the ground colour.
 * evalSky and avgSunColor return black until that has run, and afterwards each evaluation only
 * reads the stored coefficients.
 */
#include <quenra/SkyShader.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "../Cie.h"
#include "HosekWilkieData.h"

namespace Quenra {

namespace {

constexpr float PI = std::numbers::pi_v<float>;
constexpr float HALF_PI = PI / 2.f;
constexpr float TWILIGHT = 6.f * PI / 180.f;      // a sun this far below the horizon leaves the sky black
constexpr float KCD_TO_RADIANCE = 1000.f / 683.f; // kcd/m^2 to the renderer's unit

// A non-finite or zero-length direction falls back to the given unit vector.
Dir unitOr(const Dir& d, const Dir& fallback) {
    if (!d.isFinite()) return fallback;
    const Dir n = d.getNormalized();
    return n == Dir::ZERO ? fallback : n;
}

float smoothstep(float x) {
    x = std::clamp(x, 0.f, 1.f);
    return x * x * (3.f - 2.f * x);
}

// ---- Hosek-Wilkie ---------------------------------------------------------------------------------

// Quintic Bezier over the cube root of the elevation, as the dataset was fitted.
float bezier(const float* p, int stride, float x) {
    // Bernstein weights of degree 5. p steps through the six control points by stride, so the same
    // code reads the interleaved parameter table and the plain radiance table.
    const float y = 1.f - x;
    const float w[6] = {y * y * y * y * y,        5.f * y * y * y * y * x, 10.f * y * y * y * x * x,
                        10.f * y * y * x * x * x, 5.f * y * x * x * x * x, x * x * x * x * x};
    float v = 0.f;
    for (int k = 0; k < 6; ++k)
        v += w[k] * p[k * stride];
    return v;
}

// Parameter p (9: the radiance scale) of channel c, blended over albedo and turbidity.
float hosekValue(int c, int p, float albedo, float turbidity, float x) {
    // Turbidity blends linearly between the two neighbouring integer tables, and albedo between
    // the two albedo tables. Turbidity 2.5 with albedo 0.2 takes tables 2 and 3 half each, split
    // 0.8 to 0.2 between albedo 0 and 1. At 10 only one table is read, since f is 0 and there is
    // no eleventh.
    const int t0 = std::clamp(int(std::floor(turbidity)), 1, 10);
    const float f = turbidity - float(t0);
    auto at = [&](int a, int t) {
        // PARAMS holds nine parameters per control point, so a stride of 9 moves from one control
        // point to the next.
        return p < 9 ? bezier(&HosekWilkie::PARAMS[c][a][t - 1][0][p], 9, x)
                     : bezier(&HosekWilkie::RADIANCES[c][a][t - 1][0], 1, x);
    };
    float v = (1.f - albedo) * (1.f - f) * at(0, t0) + albedo * (1.f - f) * at(1, t0);
    if (t0 < 10) v += (1.f - albedo) * f * at(0, t0 + 1) + albedo * f * at(1, t0 + 1);
    return v;
}

// ---- Preetham -------------------------------------------------------------------------------------

// Perez coefficients A..E as m T + b, for Y, x and y (the paper's four-digit values).
constexpr float PEREZ[3][5][2] = {
    {{0.1787f, -1.4630f}, {-0.3554f, 0.4275f}, {-0.0227f, 5.3251f}, {0.1206f, -2.5771f}, {-0.0670f, 0.3703f}},
    {{-0.0193f, -0.2592f},
     {-0.0665f, 0.0008f},
     {-0.0004f, 0.2125f},
     {-0.0641f, -0.8989f},
     {-0.0033f, 0.0452f}},
    {{-0.0167f, -0.2608f},
     {-0.0950f, 0.0092f},
     {-0.0079f, 0.2102f},
     {-0.0441f, -1.6537f},
     {-0.0109f, 0.0529f}},
};
// Zenith chromaticity: rows T^2, T, 1; columns theta_s^3, ^2, ^1, 1.
constexpr float ZENITH_X[3][4] = {{0.00166f, -0.00375f, 0.00209f, 0.f},
                                  {-0.02903f, 0.06377f, -0.03202f, 0.00394f},
                                  {0.11693f, -0.21196f, 0.06052f, 0.25886f}};
constexpr float ZENITH_Y[3][4] = {{0.00275f, -0.00610f, 0.00317f, 0.f},
                                  {-0.04214f, 0.08970f, -0.04153f, 0.00516f},
                                  {0.15346f, -0.26756f, 0.06670f, 0.26688f}};

// Perez form with c[0]..c[4] as A..E. Callers keep cosTheta above 0 so c[1] / cosTheta stays
// finite.
float perez(const std::array<float, 5>& c, float cosTheta, float gamma) {
    const float cg = std::cos(gamma);
    return (1.f + c[0] * std::exp(c[1] / cosTheta)) * (1.f + c[2] * std::exp(c[3] * gamma) + c[4] * cg * cg);
}

float zenithChromaticity(const float (&m)[3][4], float t, float thetaS) {
    const float ts[4] = {thetaS * thetaS * thetaS, thetaS * thetaS, thetaS, 1.f};
    const float tt[3] = {t * t, t, 1.f};
    float v = 0.f;
    // Sum over i and j of T^(2-i) times m[i][j] times theta_s^(3-j).
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            v += tt[i] * m[i][j] * ts[j];
    return v;
}

Rgb xyYToRgb(float x, float y, float luminance) {
    // y at or below 0 has no defined XYZ and gives black.
    if (!(y > 0.f)) return Rgb::BLACK;
    return xyzToLinearRgb(XYZ(x * luminance / y, luminance, (1.f - x - y) * luminance / y));
}

// ---- Preetham's sun transmittance (after Iqbal) ------------------------------------------------

struct Sample {
    float nm, value;
};
// Linear between the points, 0 outside them.
float curve(std::span<const Sample> pts, float nm) {
    if (nm < pts.front().nm || nm > pts.back().nm) return 0.f;
    // Finds the first sample at or beyond nm, so the tables must be sorted by wavelength.
    for (size_t i = 1; i < pts.size(); ++i)
        if (nm <= pts[i].nm) {
            const Sample& a = pts[i - 1];
            const Sample& b = pts[i];
            return a.value + (b.value - a.value) * (nm - a.nm) / (b.nm - a.nm);
        }
    return pts.back().value;
}

constexpr Sample OZONE[] = {
    {300, 10},    {305, 4.8},   {310, 2.7},   {315, 1.35},  {320, 0.8},   {325, 0.38},  {330, 0.16},
    {335, 0.075}, {340, 0.04},  {345, 0.019}, {350, 0.007}, {355, 0},     {445, 0.003}, {450, 0.003},
    {455, 0.004}, {460, 0.006}, {465, 0.008}, {470, 0.009}, {475, 0.012}, {480, 0.014}, {485, 0.017},
    {490, 0.021}, {495, 0.025}, {500, 0.03},  {505, 0.035}, {510, 0.04},  {515, 0.045}, {520, 0.048},
    {525, 0.057}, {530, 0.063}, {535, 0.07},  {540, 0.075}, {545, 0.08},  {550, 0.085}, {555, 0.095},
    {560, 0.103}, {565, 0.11},  {570, 0.12},  {575, 0.122}, {580, 0.12},  {585, 0.118}, {590, 0.115},
    {595, 0.12},  {600, 0.125}, {605, 0.13},  {610, 0.12},  {620, 0.105}, {630, 0.09},  {640, 0.079},
    {650, 0.067}, {660, 0.057}, {670, 0.048}, {680, 0.036}, {690, 0.028}, {700, 0.023}, {710, 0.018},
    {720, 0.014}, {730, 0.011}, {740, 0.01},  {750, 0.009}, {760, 0.007}, {770, 0.004}, {780, 0},
    {790, 0}};
constexpr Sample MIXED_GASES[] = {{759, 0}, {760, 3.0}, {770, 0.21}, {771, 0}};
constexpr Sample WATER[] = {{689, 0},      {690, 0.016},  {700, 0.024}, {710, 0.0125}, {720, 1.0},
                            {730, 0.87},   {740, 0.061},  {750, 0.001}, {760, 1e-05},  {770, 1e-05},
                            {780, 0.0006}, {790, 0.0175}, {800, 0.036}};
// Extraterrestrial solar spectrum, 380..750 nm every 10 nm (scaled by 100 below, as its authors did).
constexpr float S0[] = {165.5, 162.3, 211.2, 258.8, 258.2, 242.3, 267.6, 296.6, 305.4, 300.6,
                        306.6, 288.3, 287.1, 278.2, 271.0, 272.3, 263.6, 255.0, 250.6, 253.1,
                        253.5, 251.3, 246.3, 241.7, 236.8, 232.1, 228.2, 223.4, 219.7, 215.3,
                        211.0, 207.3, 202.4, 198.7, 194.3, 190.7, 186.3, 182.6};

float extraterrestrial(float nm) {
    if (nm < 380.f || nm > 750.f) return 0.f;
    const float f = (nm - 380.f) / 10.f;
    // Capping i at 36 keeps i + 1 inside the 38 samples; 750 nm gives f = 37, i = 36 and the last
    // sample. At 385 nm, f = 0.5 lands halfway between 165.5 and 162.3, giving 163.9.
    const int i = std::min(int(f), 36);
    return S0[i] + (S0[i + 1] - S0[i]) * (f - float(i));
}

constexpr int LAMBDA_FIRST = 350, LAMBDA_STEP = 5, LAMBDA_COUNT = 91; // to 800 nm

// Per wavelength: the colour-matching functions and the absorption coefficients, built once.
struct SunSpectrum {
    std::array<std::array<double, 3>, LAMBDA_COUNT> cmf;
    // um holds each wavelength in micrometres, the unit the transmittance powers take.
    std::array<float, LAMBDA_COUNT> s0, ko, kg, kwa, um;
    SunSpectrum() {
        for (int i = 0; i < LAMBDA_COUNT; ++i) {
            const float nm = float(LAMBDA_FIRST + i * LAMBDA_STEP);
            cmf[size_t(i)] = Cie::cmf(nm);
            s0[size_t(i)] = extraterrestrial(nm);
            ko[size_t(i)] = curve(OZONE, nm);
            kg[size_t(i)] = curve(MIXED_GASES, nm);
            kwa[size_t(i)] = curve(WATER, nm);
            um[size_t(i)] = nm / 1000.f;
        }
    }
};
const SunSpectrum& sunSpectrum() {
    // Built on first use. The function-local static is constructed once, even across threads.
    static const SunSpectrum s;
    return s;
}

} // namespace

Rgb SkyShader::sunRadiance(float turbidity, float zenithAngle) {
    if (!std::isfinite(turbidity) || !std::isfinite(zenithAngle)) return Rgb::BLACK;
    const double thetaDeg = double(zenithAngle) * 180.0 / std::numbers::pi;
    if (thetaDeg >= 90.0) return Rgb::BLACK; // below the horizon the air mass has no meaning
    const double t = std::clamp(double(turbidity), 1.0, 10.0);
    // Relative air mass. The second term keeps it finite at the horizon, where 1/cos alone would
    // diverge, and thetaDeg below 90 keeps the power's base positive.
    const double m = 1.0 / (std::cos(double(zenithAngle)) + 0.15 * std::pow(93.885 - thetaDeg, -1.253));
    const double beta = 0.04608365822050 * t - 0.04586025928522;
    constexpr double alpha = 1.3, ozone = 0.35, water = 2.0;
    const SunSpectrum& s = sunSpectrum();
    double x = 0.0, y = 0.0, z = 0.0;
    for (size_t i = 0; i < size_t(LAMBDA_COUNT); ++i) {
        // Wavelengths outside the 380..750 nm solar table add nothing and are skipped.
        if (s.s0[i] == 0.f) continue;
        const double um = s.um[i];
        const double tauR = std::exp(-m * 0.008735 * std::pow(um, -4.08));
        const double tauA = std::exp(-m * beta * std::pow(um, -alpha));
        const double tauO = std::exp(-m * s.ko[i] * ozone);
        const double kg = s.kg[i], kwa = s.kwa[i];
        const double tauG = std::exp(-1.41 * kg * m / std::pow(1.0 + 118.93 * kg * m, 0.45));
        const double tauWa =
            std::exp(-0.2385 * kwa * water * m / std::pow(1.0 + 20.07 * kwa * water * m, 0.45));
        // Each 5 nm sample stands for a band of that width, so the sum approximates the integral
        // over wavelength.
        const double l = 100.0 * s.s0[i] * tauR * tauA * tauO * tauG * tauWa * LAMBDA_STEP;
        x += l * s.cmf[i][0];
        y += l * s.cmf[i][1];
        z += l * s.cmf[i][2];
    }
    return xyzToLinearRgb(XYZ(float(x), float(y), float(z)));
}

void SkyShader::init(const SkyParams& params) {
    mParams = params;
    // The sunless overload resets the sun to its defaults, which setUp still normalises and uses
    // as the sky's sun position.
    mSun = SunLight{};
    mHasSun = false;
    setUp();
}

void SkyShader::init(const SkyParams& params, const SunLight& sun) {
    mParams = params;
    mSun = sun;
    mHasSun = true;
    setUp();
}

void SkyShader::setUp() {
    auto finiteOr = [](float v, float fallback) { return std::isfinite(v) ? v : fallback; };
    // Sanitising writes back into the stored members, so exportMap later writes the cleaned
    // values. Turbidity and ground colour are cleaned only in local copies.
    mSun.direction = unitOr(mSun.direction, Dir::UNIT_Z);
    mSun.sizeMultiplier = std::max(finiteOr(mSun.sizeMultiplier, 1.f), 0.f);
    mParams.intensity = std::max(finiteOr(mParams.intensity, 1.f), 0.f);
    mParams.horizonBlur = std::clamp(finiteOr(mParams.horizonBlur, 0.1f), 1e-5f, 1.f);
    mParams.sunColorFalloff = std::max(finiteOr(mParams.sunColorFalloff, 3.f), 0.1f);
    const Dir& s = mSun.direction;
    const float elevation = std::asin(std::clamp(s.z, -1.f, 1.f));
    // The fade falls linearly across the twilight band. A sun 3 degrees below the horizon gives
    // half the intensity, and from 6 degrees down the sky is black.
    mFade = mParams.intensity * std::clamp(1.f + elevation / TWILIGHT, 0.f, 1.f);
    // The models know no sun below the horizon: they see it setting, in its own azimuth.
    const float horizontal = std::sqrt(s.x * s.x + s.y * s.y);
    mSunDir =
        s.z >= 0.f ? s : (horizontal > 0.f ? Dir(s.x / horizontal, s.y / horizontal, 0.f) : Dir::UNIT_X);
    // eta is the elevation the fits use, which is 0 for any sun below the horizon.
    const float eta = std::clamp(elevation, 0.f, HALF_PI);

    const float hwTurbidity = std::clamp(finiteOr(mParams.turbidity, 2.5f), 1.f, 10.f);
    // The fits take the cube root of the elevation over a right angle, so a sun at 45 degrees
    // gives x = cbrt(0.5), about 0.794.
    const float x = std::cbrt(eta / HALF_PI);
    for (int c = 0; c < 3; ++c) {
        const float albedo = std::clamp(finiteOr(mParams.groundColor[c], 0.f), 0.f, 1.f);
        for (int p = 0; p < 9; ++p)
            mHw[size_t(c)][size_t(p)] = hosekValue(c, p, albedo, hwTurbidity, x);
        mHwRadiance[size_t(c)] = hosekValue(c, 9, albedo, hwTurbidity, x);
    }

    // The Preetham fit uses a turbidity floor of 1.7, the Hosek-Wilkie fit a floor of 1.
    const float t = std::clamp(finiteOr(mParams.turbidity, 2.5f), 1.7f, 10.f);
    const float thetaS = HALF_PI - eta;
    for (size_t k = 0; k < 3; ++k) {
        for (size_t i = 0; i < 5; ++i)
            mPerez[k][i] = PEREZ[k][i][0] * t + PEREZ[k][i][1];
        // The Perez value at the zenith, where the view angle is 0 and the angle to the sun is
        // theta_s. It normalises evalPreetham so the zenith reproduces mZenith.
        mPerezZenith[k] = perez(mPerez[k], 1.f, thetaS);
    }
    const float chi = (4.f / 9.f - t / 120.f) * (PI - 2.f * thetaS);
    // Zenith luminance in kcd/m^2, converted by KCD_TO_RADIANCE.
    mZenith[0] = ((4.0453f * t - 4.9710f) * std::tan(chi) - 0.2155f * t + 2.4192f) * KCD_TO_RADIANCE;
    mZenith[1] = zenithChromaticity(ZENITH_X, t, thetaS);
    mZenith[2] = zenithChromaticity(ZENITH_Y, t, thetaS);

    // Set here, before the ground integration, because avgSunColor below returns black while the
    // shader is uninitialised. evalModel there reads every coefficient computed above, which is
    // why the ground block comes last.
    mInitialized = true;
    mArtistSun = Rgb::WHITE;
    if (mSun.color != Rgb::BLACK && mSun.color.max() > 0.f) {
        mArtistSun = mSun.color / mSun.color.max();
    } else {
        // Without a sun colour, the hue comes from the spectral sun at theta_s. With the sun at
        // the horizon theta_s is 90 degrees, sunRadiance gives black, and the hue stays white.
        const Rgb c = sunRadiance(t, thetaS);
        if (c.max() > 0.f) mArtistSun = c.getClamped(0.f, INFINITY) / c.max();
    }

    // Ground: an albedo lit by the irradiance of the sky (midpoint rule in cos theta and azimuth)
    // and, with a sun record, of the sun; or a final colour.
    const Rgb ground = mParams.groundColor.getClamped(0.f, INFINITY);
    if (!mParams.groundAffectedBySky) {
        mGround = ground;
        return;
    }
    constexpr int RINGS = 16, SEGMENTS = 32;
    WideRGB e;
    for (int i = 0; i < RINGS; ++i) {
        // Midpoints in cos theta over (0, 1), so the first ring sits at 1/32.
        const float cosTheta = (float(i) + 0.5f) / RINGS;
        const float sinTheta = std::sqrt(1.f - cosTheta * cosTheta);
        for (int j = 0; j < SEGMENTS; ++j) {
            const float phi = 2.f * PI * (float(j) + 0.5f) / SEGMENTS;
            const Dir d(sinTheta * std::cos(phi), sinTheta * std::sin(phi), cosTheta);
            e += WideRGB(evalModel(d) * cosTheta);
        }
    }
    // This integrates L cos theta over cos theta in (0, 1) and azimuth in (0, 2 pi). Each of the
    // 512 cells covers 2 pi / 512 of that domain.
    Rgb irradiance = (e * (2.0 * std::numbers::pi / (RINGS * SEGMENTS))).toRgb();
    if (mHasSun && s.z > 0.f) {
        const float r = SUN_ANGULAR_RADIUS * mSun.sizeMultiplier;
        // The sun adds its average radiance times its solid angle pi r^2 and times s.z, the cosine
        // of its zenith angle.
        irradiance += avgSunColor(16) * (PI * r * r * s.z * mSun.intensity);
    }
    // A diffuse surface reflects albedo times irradiance over pi.
    mGround = ground * irradiance / PI;
}

Rgb SkyShader::evalPreetham(const Dir& d) const {
    // The floor keeps the Perez term c[1] / cosTheta finite at and below the horizon.
    const float cosTheta = std::max(d.z, 0.001f);
    const float gamma = std::acos(std::clamp(dot(d, mSunDir), -1.f, 1.f));
    float v[3];
    for (size_t k = 0; k < 3; ++k)
        v[k] = mZenith[k] * perez(mPerez[k], cosTheta, gamma) / mPerezZenith[k];
    return xyYToRgb(v[1], v[2], v[0]);
}

Rgb SkyShader::evalHosekWilkie(const Dir& d) const {
    const float cosTheta = std::max(d.z, 0.f);
    const float cosGamma = std::clamp(dot(d, mSunDir), -1.f, 1.f);
    const float gamma = std::acos(cosGamma);
    const float rayleigh = cosGamma * cosGamma;
    const float zenith = std::sqrt(cosTheta);
    // The 0.01 offset keeps the horizon term finite at cosTheta 0.
    const float horizon = 1.f / (cosTheta + 0.01f);
    float out[3];
    for (size_t c = 0; c < 3; ++c) {
        const auto& p = mHw[c];
        // rayleigh is cos^2 gamma, and the Mie lobe with p[8] as its anisotropy grows as cosGamma
        // approaches 1.
        const float mie = (1.f + rayleigh) / std::pow(1.f + p[8] * p[8] - 2.f * p[8] * cosGamma, 1.5f);
        out[c] = (1.f + p[0] * std::exp(p[1] * horizon)) *
                 (p[2] + p[3] * std::exp(p[4] * gamma) + p[5] * rayleigh + p[6] * mie + p[7] * zenith) *
                 mHwRadiance[c];
    }
    return {out[0], out[1], out[2]};
}

// Gradient from the horizon to the zenith colour; a halo at the sun, a broad glow on its side, and the
// sun's hue bleeding into the sky near the horizon towards the sun.
Rgb SkyShader::evalArtist(const Dir& d) const {
    const float up = std::max(d.z, 0.f);
    const float cosGamma = std::clamp(dot(d, mSunDir), -1.f, 1.f);
    const float gamma = std::acos(cosGamma);
    // Maps cosGamma from -1..1 to 0..1: 1 facing the sun, 0.5 at right angles to it, 0 facing
    // away.
    const float towards = 0.5f * (1.f + cosGamma);
    Rgb sky = mParams.horizonColor + (mParams.zenithColor - mParams.horizonColor) * std::sqrt(up);
    // The bleed vanishes at the zenith and grows towards the horizon and towards the sun,
    // sharpened by sunColorFalloff.
    const float bleed = mParams.sunColorBleed * std::pow(towards, mParams.sunColorFalloff) * (1.f - up);
    // Moves the sky towards the sun's hue at the sky's own average brightness, with the weight
    // clamped to [0, 1].
    sky = sky + (mArtistSun * sky.average() - sky) * std::clamp(bleed, 0.f, 1.f);
    // At 0.1 rad from the sun, exp(-30 gamma) is exp(-3), about 0.05, so the halo is tight.
    sky += mArtistSun * (mParams.sunDiskGlow * 2.f * std::exp(-30.f * gamma));
    sky += mArtistSun * (mParams.sunSideGlow * std::pow(towards, 8.f));
    return sky * ARTIST_RADIANCE_SCALE;
}

Rgb SkyShader::evalModel(const Dir& d) const {
    switch (mParams.model) {
    case SkyParams::PREETHAM:
        return evalPreetham(d) * mFade;
    case SkyParams::ZORI_FAKE:
        return evalArtist(d) * mFade;
    default:
        return evalHosekWilkie(d) * mFade;
    }
}

Rgb SkyShader::evalSky(const Dir& direction) const {
    if (!mInitialized || !direction.isFinite()) return Rgb::BLACK;
    const Dir d = direction.getNormalized();
    if (d == Dir::ZERO) return Rgb::BLACK;
    // After setUp's clamp, band lies in [2e-6, 0.2], so the division below never divides by zero.
    // With horizonBlur 0.1, band is 0.02, and a level direction blends at w = smoothstep(0.5) =
    // 0.5.
    const float band = 0.2f * mParams.horizonBlur;
    if (d.z >= band) return evalModel(d);
    if (d.z <= -band) return mGround;
    // The sky is seen at the horizon itself in the direction's azimuth.
    const float h = std::sqrt(d.x * d.x + d.y * d.y);
    // Only directions below the horizon are projected; straight down picks UNIT_X.
    const Dir atHorizon = d.z >= 0.f ? d : (h > 0.f ? Dir(d.x / h, d.y / h, 0.f) : Dir::UNIT_X);
    const float w = smoothstep((d.z + band) / (2.f * band));
    return mGround + (evalModel(atHorizon) - mGround) * w;
}

Rgb SkyShader::avgSunColor(int samples) const {
    if (!mInitialized) return Rgb::BLACK;
    // A set sun colour replaces the spectral model. It is scaled by a fixed factor and, on this
    // path, not by intensity.
    if (mSun.color != Rgb::BLACK) return mSun.color * 2e6f;
    const int n = std::max(samples, 1);
    const float t = std::clamp(std::isfinite(mParams.turbidity) ? mParams.turbidity : 2.5f, 1.f, 10.f);
    const Dir& w = mSun.direction;
    // The reference axis switches near the poles so that cross(ref, w) stays well defined.
    const Dir ref = std::fabs(w.z) > 0.999f ? Dir::UNIT_X : Dir::UNIT_Z;
    const Dir u = cross(ref, w).getNormalized();
    const Dir v = cross(w, u);
    const float radius = SUN_ANGULAR_RADIUS * std::max(mSun.sizeMultiplier, 1e-6f);
    constexpr float GOLDEN_ANGLE = 2.39996323f;
    // Points of equal area over the disc (Vogel's spiral), so the mean is the disc's average.
    WideRGB sum;
    for (int i = 0; i < n; ++i) {
        // With 16 samples the first lies at radius * sqrt(1/32) and the last at radius *
        // sqrt(31/32).
        const float r = radius * std::sqrt((float(i) + 0.5f) / float(n));
        const float phi = GOLDEN_ANGLE * float(i);
        // Tilts w by angle r towards the in-disc direction at angle phi in the (u, v) plane.
        const Dir p =
            (w * std::cos(r) + (u * std::cos(phi) + v * std::sin(phi)) * std::sin(r)).getNormalized();
        // Each sample uses its own zenith angle, and samples at or below the horizon return black.
        sum += WideRGB(sunRadiance(t, std::acos(std::clamp(p.z, -1.f, 1.f))));
    }
    // The mean over the disc, scaled by the sun's intensity.
    return (sum / double(n)).toRgb() * mSun.intensity;
}

void SkyShader::exportMap(XmlWriterNode node) const {
    // Writes the stored, sanitised values. The sun element is written only for a shader
    // initialised with a sun.
    node.addAttribute("class", "Sky");
    node.addChild("model", mParams.model);
    node.addChild("intensity", mParams.intensity);
    node.addChild("horizonBlur", mParams.horizonBlur);
    node.addChild("groundColor", mParams.groundColor);
    node.addChild("groundAffectedBySky", mParams.groundAffectedBySky);
    node.addChild("turbidity", mParams.turbidity);
    node.addChild("zenithColor", mParams.zenithColor);
    node.addChild("horizonColor", mParams.horizonColor);
    node.addChild("sunDiskGlow", mParams.sunDiskGlow);
    node.addChild("sunSideGlow", mParams.sunSideGlow);
    node.addChild("sunColorBleed", mParams.sunColorBleed);
    node.addChild("sunColorFalloff", mParams.sunColorFalloff);
    if (!mHasSun) return;
    XmlWriterNode sun = node.addChild("sun");
    // addAttribute returns a handle to the same node, so all three coordinates land on the sun
    // element.
    sun.addAttribute("x", mSun.direction.x)
        .addAttribute("y", mSun.direction.y)
        .addAttribute("z", mSun.direction.z);
    sun.addChild("color", mSun.color);
    sun.addChild("sizeMultiplier", mSun.sizeMultiplier);
    sun.addChild("intensity", mSun.intensity);
}

} // namespace Quenra
