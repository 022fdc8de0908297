#pragma once

#include <cmath>
#include <iosfwd>

namespace Quenra {

/// Two floats: texture coordinates, 2D offsets, chromaticities.
struct Vector2 {
    float x = 0.f, y = 0.f;

    static const Vector2 ZERO;

    constexpr Vector2() = default;
    constexpr Vector2(float x, float y) : x(x), y(y) {}

    constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator-() const { return {-x, -y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
    constexpr bool operator==(const Vector2&) const = default;
    float length() const { return std::sqrt(x * x + y * y); }
};
inline constexpr Vector2 Vector2::ZERO{0.f, 0.f};

/// Integer image coordinate; (0, 0) is the top left pixel.
struct Pixel {
    int x = 0, y = 0;
    constexpr bool operator==(const Pixel&) const = default;
};

/// A direction or displacement in 3D (not necessarily of unit length). Positions are the distinct
/// type Pos, so that transforms apply translation only where it belongs.
struct Dir {
    float x = 0.f, y = 0.f, z = 0.f;

    static const Dir ZERO;
    static const Dir UNIT_X;
    static const Dir UNIT_Y;
    static const Dir UNIT_Z;

    constexpr Dir() = default;
    constexpr Dir(float x, float y, float z) : x(x), y(y), z(z) {}

    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr Dir operator+(const Dir& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Dir operator-(const Dir& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Dir operator-() const { return {-x, -y, -z}; }
    constexpr Dir operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Dir operator/(float s) const { return {x / s, y / s, z / s}; }
    constexpr Dir& operator+=(const Dir& o) { return *this = *this + o; }
    constexpr Dir& operator-=(const Dir& o) { return *this = *this - o; }
    constexpr Dir& operator*=(float s) { return *this = *this * s; }
    constexpr bool operator==(const Dir&) const = default;

    constexpr float lengthSquared() const { return x * x + y * y + z * z; }
    float length() const { return std::sqrt(lengthSquared()); }
    /// Unit vector of the same direction; the zero vector (or one too short to scale) stays zero
    /// rather than turning into NaNs.
    Dir getNormalized() const {
        const float len = length();
        return len > 0.f && std::isfinite(1.f / len) ? *this / len : ZERO;
    }
    bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};
inline constexpr Dir Dir::ZERO{0.f, 0.f, 0.f};
inline constexpr Dir Dir::UNIT_X{1.f, 0.f, 0.f};
inline constexpr Dir Dir::UNIT_Y{0.f, 1.f, 0.f};
inline constexpr Dir Dir::UNIT_Z{0.f, 0.f, 1.f};

constexpr Dir operator*(float s, const Dir& d) { return d * s; }
constexpr float dot(const Dir& a, const Dir& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Dir cross(const Dir& a, const Dir& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

/// A point in 3D (world, object or UVW space).
struct Pos {
    float x = 0.f, y = 0.f, z = 0.f;

    static const Pos ZERO;

    constexpr Pos() = default;
    constexpr Pos(float x, float y, float z) : x(x), y(y), z(z) {}
    /// The point reached from the origin by d.
    constexpr explicit Pos(const Dir& d) : x(d.x), y(d.y), z(d.z) {}

    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr Pos operator+(const Dir& d) const { return {x + d.x, y + d.y, z + d.z}; }
    constexpr Pos operator-(const Dir& d) const { return {x - d.x, y - d.y, z - d.z}; }
    constexpr Dir operator-(const Pos& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Pos& operator+=(const Dir& d) { return *this = *this + d; }
    constexpr bool operator==(const Pos&) const = default;

    /// The displacement from the origin to this point.
    constexpr Dir toDir() const { return {x, y, z}; }
    bool isFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};
inline constexpr Pos Pos::ZERO{0.f, 0.f, 0.f};

inline float distance(const Pos& a, const Pos& b) { return (a - b).length(); }

std::ostream& operator<<(std::ostream& os, const Vector2& v);
std::ostream& operator<<(std::ostream& os, const Pixel& p);
std::ostream& operator<<(std::ostream& os, const Dir& d);
std::ostream& operator<<(std::ostream& os, const Pos& p);

} // namespace Quenra
