#pragma once

#include <quenra/Color.h>
#include <quenra/Vector.h>
#include <quenra/Xml.h>

#include <array>

namespace Quenra {

/// What a sky is made of, as the sky map fills it. Colours are linear RGB; radiances are in the
/// renderer's unit, W/(sr m^2) weighted so that 683 lm/W turns them into cd/m^2.
struct SkyParams {
    enum Model : int { PREETHAM = 0, ZORI_FAKE = 1, HOSEK_WILKIE = 2 };

    int model = HOSEK_WILKIE;
    float intensity = 1.f;
    /// Half-width of the blend between sky and ground, 0..1 (1: about 11 degrees either side).
    float horizonBlur = 0.1f;
    Rgb groundColor{0.25f};
    /// The ground colour is an albedo lit by the sky (and the sun) rather than a final colour.
    bool groundAffectedBySky = true;
    float turbidity = 2.5f;
    Rgb zenithColor{16.f / 255.f, 59.f / 255.f, 132.f / 255.f};
    Rgb horizonColor{73.f / 255.f, 115.f / 255.f, 139.f / 255.f};
    float sunDiskGlow = 1.f;
    float sunSideGlow = 0.2f;
    float sunColorBleed = 1.f;
    float sunColorFalloff = 3.f;
};

/// The sun as the sky sees it.
struct SunLight {
    /// Towards the sun, world space; need not be unit length. Zero or not finite counts as +Z.
    Dir direction = Dir::UNIT_Z;
    /// Black: the physical colour for the turbidity and elevation; otherwise this colour.
    Rgb color = Rgb::BLACK;
    /// Angular size relative to the real sun.
    float sizeMultiplier = 1.f;
    float intensity = 1.f;
    bool visibleDirectly = true;
    bool textured = false;
};

/// The procedural sky: Preetham, Shirley and Smits (1999); an artist-driven gradient ("Zori-fake")
/// from zenith and horizon colours with sun glows; Hosek and Wilkie (2012, RGB dataset). Inputs
/// outside each model's data are clamped: turbidity to 1..10 (Preetham 1.7..10), ground albedo to
/// 0..1 per channel, solar elevation to 0..90 degrees; a sun below the horizon dims the sky to
/// black over 6 degrees of twilight. Configure with init on one thread, then evaluate from any
/// number of threads: evalSky and avgSunColor only read.
class SkyShader {
public:
    /// Ground radiance of the sky is lit by the sky alone; the models place their sun at the zenith.
    void init(const SkyParams& params);
    /// The sky under the given sun; the ground is lit by the sky and that sun.
    void init(const SkyParams& params, const SunLight& sun);
    bool isInitialized() const { return mInitialized; }
    const SkyParams& getParams() const { return mParams; }
    /// The sun as clamped and normalised by init (direction +Z without a sun record).
    const SunLight& getSun() const { return mSun; }
    bool hasSun() const { return mHasSun; }

    /// Radiance seen in a world direction (+Z up), the sun disc excluded. Below the horizon the ground,
    /// blended with the sky across the horizon-blur band. Black before init and for a zero or
    /// non-finite direction.
    Rgb evalSky(const Dir& direction) const;

    /// Radiance of the sun disc (renderer's unit; about 2e6 for a high sun in a clear sky), averaged
    /// over `samples` points of the disc (at least 1): Preetham's transmittance of the extraterrestrial
    /// spectrum for the turbidity and each point's elevation. Parts of the disc below the horizon are
    /// black; so is a sun with a non-black colour of its own replaced by that colour times 2e6.
    Rgb avgSunColor(int samples) const;

    /// Writes the sky into node: attribute class "Sky", the parameters as children and, with a sun
    /// record, a child "sun".
    void exportMap(XmlWriterNode node) const;

    /// Sun radiance for a turbidity and the zenith angle of one point of the disc (radians), before
    /// any clamping to the horizon: the spectral transmittance integrated against the CIE curves.
    static Rgb sunRadiance(float turbidity, float zenithAngle);

    /// Angular radius of the real sun's disc in radians.
    static constexpr float SUN_ANGULAR_RADIUS = 0.0044505894f;
    /// The artist gradient's colours map to radiance by this factor (a 0.5 blue gives a clear sky).
    static constexpr float ARTIST_RADIANCE_SCALE = 20.f;

private:
    void setUp();
    Rgb evalModel(const Dir& d) const;
    Rgb evalPreetham(const Dir& d) const;
    Rgb evalArtist(const Dir& d) const;
    Rgb evalHosekWilkie(const Dir& d) const;

    SkyParams mParams;
    SunLight mSun;
    bool mHasSun = false;
    bool mInitialized = false;
    Dir mSunDir = Dir::UNIT_Z; // unit, towards the sun as the models see it (at or above the horizon)
    float mFade = 1.f;         // twilight dimming of a sun below the horizon, times the intensity
    // Hosek-Wilkie: nine parameters and the radiance scale per channel.
    std::array<std::array<float, 9>, 3> mHw{};
    std::array<float, 3> mHwRadiance{};
    // Preetham: zenith values and Perez coefficients of Y, x, y; F(0, theta_s) of each.
    std::array<std::array<float, 5>, 3> mPerez{};
    std::array<float, 3> mZenith{}; // Y (renderer's unit), x, y
    std::array<float, 3> mPerezZenith{};
    Rgb mArtistSun = Rgb::WHITE; // the sun's hue for the glows, largest component 1
    Rgb mGround;                 // radiance of the ground
};

} // namespace Quenra
