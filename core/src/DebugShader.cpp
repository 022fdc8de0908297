/*
 * Colours shading points for debugging: eval picks one quantity from the shade context according
 * to the current mode and maps it to an Rgb. Category codes get evenly spread hues through
 * kindColor, identifiers get hashed colours through idColor, and vectors map their components
 * straight to red, green and blue. setMode validates through modeFromInt and throws on
 * out-of-range integers, so eval only meets an unknown mode when a Mode value is built from an
 * unchecked integer.
 */
#include <quenra/DebugShader.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace Quenra {

namespace {

// Converts hue, saturation and value to RGB; h wraps to [0, 1), and the min keeps sector at 5 if
// rounding makes h6 reach 6. Example: h = 0.5 gives h6 = 3, sector 3 and f = 0, so q = v and the
// result is (p, v, v).
Rgb hsv(float h, float s, float v) {
    const float h6 = (h - std::floor(h)) * 6.f;
    const int sector = std::min(int(h6), 5);
    const float f = h6 - float(sector);
    const float p = v * (1.f - s), q = v * (1.f - s * f), t = v * (1.f - s * (1.f - f));
    switch (sector) {
    case 0:
        return {v, t, p};
    case 1:
        return {q, v, p};
    case 2:
        return {p, v, t};
    case 3:
        return {p, q, v};
    case 4:
        return {t, p, v};
    default:
        return {v, p, q};
    }
}

// Scrambles all 64 bits so neighbouring ids give unrelated hashes.
std::uint64_t splitMix64(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

Rgb fromDir(const Dir& d) { return {d.x, d.y, d.z}; }

} // namespace

// Valid values are 0 through MODE_COUNT - 1.
std::optional<DebugShader::Mode> DebugShader::modeFromInt(int mode) {
    if (mode < 0 || mode >= MODE_COUNT) return std::nullopt;
    return Mode(mode);
}

// Leaves the current mode unchanged when it throws.
void DebugShader::setMode(int mode) {
    const auto m = modeFromInt(mode);
    if (!m)
        throw std::out_of_range("DebugShader: mode " + std::to_string(mode) + " is outside 0 to " +
                                std::to_string(MODE_COUNT - 1));
    mMode = *m;
}

// Example: kind 1 gives hue 0.618 and kind 2 gives 0.236. Negative kinds go to idColor after sign
// extension to 64 bits.
Rgb DebugShader::kindColor(int kind) {
    // Golden-ratio hue steps keep consecutive small codes far apart on the colour wheel.
    if (kind < 0) return idColor(std::uint64_t(std::int64_t(kind)));
    const double hue = std::fmod(double(kind) * 0.6180339887498949, 1.0);
    return hsv(float(hue), 0.75f, 0.95f);
}

// Separate bit fields set the hue (low 24 bits), saturation in [0.5, 1] (next 8 bits) and value in
// [0.6, 1] (next 8 bits), so no id yields a dark or washed-out colour.
Rgb DebugShader::idColor(std::uint64_t id) {
    const std::uint64_t h = splitMix64(id);
    const float hue = float(h & 0xffffff) / float(0x1000000);
    const float sat = 0.5f + 0.5f * float((h >> 24) & 0xff) / 255.f;
    const float val = 0.6f + 0.4f * float((h >> 32) & 0xff) / 255.f;
    return hsv(hue, sat, val);
}

Rgb DebugShader::eval(const IShadeContext& sc) const {
    switch (mMode) {
    case Mode::PRIMITIVE_TYPE:
        return kindColor(sc.getPrimitiveType());
    case Mode::MATERIAL_TYPE:
        return kindColor(sc.getMaterialType());
    case Mode::BSDF_TYPE:
        return kindColor(sc.getBsdfType());
    case Mode::MATERIAL_ID:
        return idColor(std::uint64_t(std::int64_t(sc.getMaterialId())));
    case Mode::PRIMITIVE_ID:
        return idColor(sc.getPrimitiveId());
    case Mode::INSTANCE_ID:
        return idColor(sc.getInstanceId());
    case Mode::DUVW:
        return fromDir(sc.getDuvw(DEBUG_MAP_CHANNEL));
    case Mode::ABS_DUVW:
        return Rgb(sc.getDuvw(DEBUG_MAP_CHANNEL).length());
    case Mode::PIXEL_WORLD_RATIO: {
        const float v = sc.getPixelToWorldRatio();
        // Red is the raw ratio, green the ratio over 100 and blue its logarithm base 200, so a
        // ratio of 200 gives blue 1.
        return {v, v / 100.f, std::log(v) / std::log(200.f)};
    }
    case Mode::WIRE_COLOR:
        return sc.getWireColor();
    case Mode::WORLD_POSITION:
        return fromDir(sc.getPosition().toDir());
    case Mode::SHADING_NORMAL:
        // Normal components in [-1, 1] are mapped to [0, 1].
        return (fromDir(sc.getShadingNormal()) + 1.f) / 2.f;
    case Mode::GEOMETRY_NORMAL:
        return (fromDir(sc.getGeometricNormal()) + 1.f) / 2.f;
    case Mode::DOT_PRODUCT_SHADING: {
        // A point at the ray origin has no direction to the viewer: getNormalized gives zero, so grey 0.
        const Dir toViewer = (sc.getRay().origin - sc.getPosition()).getNormalized();
        return Rgb(std::abs(dot(sc.getShadingNormal(), toViewer)));
    }
    case Mode::Z_DEPTH:
        // The raw distance from the ray origin, not normalised.
        return Rgb(distance(sc.getRay().origin, sc.getPosition()));
    case Mode::BACKSIDE_HIT:
        return sc.isBackSide() ? Rgb::WHITE : Rgb::BLACK;
    case Mode::TANGENT:
        // First column of the tangent frame.
        return fromDir(sc.getTangentFrame(DEBUG_MAP_CHANNEL).getColumn(0));
    }
    // Only reachable through a Mode cast from an unchecked integer.
    throw std::out_of_range("DebugShader: invalid mode " + std::to_string(int(mMode)));
}

} // namespace Quenra
