/*
 * Colour value types and their conversions: float linear Rgb for shading, double WideRGB for long
 * sums, and CIE XYZ. XYZ and linear RGB convert through the two constant matrices, with Dir used
 * only to carry three components through Matrix33 multiplication. Arithmetic is componentwise and
 * constexpr, with no clamping or checks. Stream output is declared for each type.
 */
#pragma once

#include <quenra/Matrix.h>
#include <quenra/Vector.h>

#include <algorithm>
#include <cmath>
#include <iosfwd>

namespace Quenra {

/// Linear floating-point RGB; components are not clamped (HDR values and negatives are allowed).
struct Rgb {
    // Components default to zero, so a default-constructed Rgb equals BLACK.
    float r = 0.f, g = 0.f, b = 0.f;

    static const Rgb BLACK;
    static const Rgb WHITE;
    static const Rgb RED;
    static const Rgb GREEN;
    static const Rgb BLUE;

    constexpr Rgb() = default;
    constexpr Rgb(float r, float g, float b) : r(r), g(g), b(b) {}
    // Explicit, so a plain float never turns into a grey colour by implicit conversion; Rgb(0.5f)
    // is (0.5, 0.5, 0.5).
    constexpr explicit Rgb(float grey) : r(grey), g(grey), b(grey) {}

    // Only 0 and 1 are tested; every other index, including negative ones, answers b, so [2] and
    // [7] both give b.
    constexpr float operator[](int i) const { return i == 0 ? r : (i == 1 ? g : b); }
    constexpr Rgb operator+(const Rgb& o) const { return {r + o.r, g + o.g, b + o.b}; }
    constexpr Rgb operator-(const Rgb& o) const { return {r - o.r, g - o.g, b - o.b}; }
    constexpr Rgb operator*(const Rgb& o) const { return {r * o.r, g * o.g, b * o.b}; }
    // Componentwise with no zero check: a zero component in o gives an infinite or NaN component.
    constexpr Rgb operator/(const Rgb& o) const { return {r / o.r, g / o.g, b / o.b}; }
    constexpr Rgb operator-() const { return {-r, -g, -b}; }
    constexpr Rgb operator*(float s) const { return {r * s, g * s, b * s}; }
    constexpr Rgb operator/(float s) const { return {r / s, g / s, b / s}; }
    // Adds s to every component, so Rgb(1, 2, 3) + 1.f is (2, 3, 4); this is not a grey colour
    // being added.
    constexpr Rgb operator+(float s) const { return {r + s, g + s, b + s}; }
    constexpr Rgb operator-(float s) const { return {r - s, g - s, b - s}; }
    constexpr Rgb& operator+=(const Rgb& o) { return *this = *this + o; }
    constexpr Rgb& operator-=(const Rgb& o) { return *this = *this - o; }
    constexpr Rgb& operator*=(const Rgb& o) { return *this = *this * o; }
    constexpr Rgb& operator*=(float s) { return *this = *this * s; }
    constexpr Rgb& operator/=(float s) { return *this = *this / s; }
    // Defaulted equality compares exact floats, so a colour with a NaN component is not equal to
    // itself.
    constexpr bool operator==(const Rgb&) const = default;

    constexpr float max() const { return std::max(r, std::max(g, b)); }
    constexpr float min() const { return std::min(r, std::min(g, b)); }
    /// Mean of the three components (the "intensity" the maps report).
    constexpr float average() const { return (r + g + b) / 3.f; }
    // Clamps each component on its own and keeps the hue only when no component is clipped;
    // std::clamp needs lo <= hi.
    constexpr Rgb getClamped(float lo = 0.f, float hi = 1.f) const {
        return {std::clamp(r, lo, hi), std::clamp(g, lo, hi), std::clamp(b, lo, hi)};
    }
    bool isFinite() const { return std::isfinite(r) && std::isfinite(g) && std::isfinite(b); }
};
// Inline constexpr definitions of the static members declared above, so every translation unit
// shares one definition.
inline constexpr Rgb Rgb::BLACK{0.f, 0.f, 0.f};
inline constexpr Rgb Rgb::WHITE{1.f, 1.f, 1.f};
inline constexpr Rgb Rgb::RED{1.f, 0.f, 0.f};
inline constexpr Rgb Rgb::GREEN{0.f, 1.f, 0.f};
inline constexpr Rgb Rgb::BLUE{0.f, 0.f, 1.f};

// Allows a scalar on the left, so 2.f * c equals c * 2.f.
constexpr Rgb operator*(float s, const Rgb& c) { return c * s; }

/// Double-precision RGB for sums of many samples (sky and sun integration), where float
/// accumulation would lose the small terms.
struct WideRGB {
    double r = 0.0, g = 0.0, b = 0.0;

    constexpr WideRGB() = default;
    constexpr WideRGB(double r, double g, double b) : r(r), g(g), b(b) {}
    // Widening float to double is exact, so a sum seeded from an Rgb starts without rounding.
    constexpr explicit WideRGB(const Rgb& c) : r(c.r), g(c.g), b(c.b) {}

    constexpr WideRGB operator+(const WideRGB& o) const { return {r + o.r, g + o.g, b + o.b}; }
    constexpr WideRGB operator-(const WideRGB& o) const { return {r - o.r, g - o.g, b - o.b}; }
    constexpr WideRGB operator*(double s) const { return {r * s, g * s, b * s}; }
    constexpr WideRGB operator/(double s) const { return {r / s, g / s, b / s}; }
    constexpr WideRGB& operator+=(const WideRGB& o) { return *this = *this + o; }
    constexpr bool operator==(const WideRGB&) const = default;

    // Narrows each component to float, which rounds and can become infinite for sums beyond float
    // range.
    constexpr Rgb toRgb() const { return {float(r), float(g), float(b)}; }
};

/// CIE 1931 XYZ tristimulus values.
struct XYZ {
    float x = 0.f, y = 0.f, z = 0.f;

    constexpr XYZ() = default;
    constexpr XYZ(float x, float y, float z) : x(x), y(y), z(z) {}

    constexpr XYZ operator+(const XYZ& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr XYZ operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr XYZ operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr bool operator==(const XYZ&) const = default;

    /// CIE xy chromaticity; (0, 0) for black.
    constexpr Vector2 chromaticity() const {
        const float sum = x + y + z;
        // Only an exact zero sum falls back to (0, 0); for example (0.5, 1, 0.5) has sum 2 and
        // gives (0.25, 0.5). Components that cancel to zero also give (0, 0).
        return sum != 0.f ? Vector2{x / sum, y / sum} : Vector2::ZERO;
    }
};

/// CIE XYZ to linear RGB with sRGB / Rec. 709 primaries and D65 white (unclamped).
inline constexpr Matrix33 XYZ2linRGBMatrix{3.2404542f,  -1.5371385f, -0.4985314f, //
                                           -0.9692660f, 1.8760108f,  0.0415560f,  //
                                           0.0556434f,  -0.2040259f, 1.0572252f};
/// The inverse of XYZ2linRGBMatrix.
inline constexpr Matrix33 linRGB2XYZMatrix{0.4124564f, 0.3575761f, 0.1804375f, //
                                           0.2126729f, 0.7151522f, 0.0721750f, //
                                           0.0193339f, 0.1191920f, 0.9503041f};

constexpr Rgb xyzToLinearRgb(const XYZ& c) {
    // The column vector (x, y, z) is multiplied from the left, and each result component is one
    // matrix row dotted with it.
    const Dir v = XYZ2linRGBMatrix * Dir{c.x, c.y, c.z};
    return {v.x, v.y, v.z};
}
constexpr XYZ linearRgbToXyz(const Rgb& c) {
    const Dir v = linRGB2XYZMatrix * Dir{c.r, c.g, c.b};
    return {v.x, v.y, v.z};
}

std::ostream& operator<<(std::ostream& os, const Rgb& c);
std::ostream& operator<<(std::ostream& os, const WideRGB& c);
std::ostream& operator<<(std::ostream& os, const XYZ& c);

} // namespace Quenra
