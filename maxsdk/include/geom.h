// Geometry and colour values of the host SDK stand-in.
#pragma once
#include <cmath>
#include <string>

class Point2 {
public:
    float x = 0, y = 0;
    constexpr Point2() = default;
    constexpr Point2(float X, float Y) : x(X), y(Y) {}
    constexpr bool operator==(const Point2&) const = default;
};

class Point3 {
public:
    float x = 0, y = 0, z = 0;
    constexpr Point3() = default;
    constexpr Point3(float X, float Y, float Z) : x(X), y(Y), z(Z) {}
    // The float, double and int overloads let literals such as Point3(0, 1, 0) or Point3(0.5, 0.0,
    // 1.0) compile without narrowing; mixed arguments such as (1, 2.f, 3) match the float and int
    // overloads equally well and do not compile.
    constexpr Point3(double X, double Y, double Z) : x(float(X)), y(float(Y)), z(float(Z)) {}
    constexpr Point3(int X, int Y, int Z) : x(float(X)), y(float(Y)), z(float(Z)) {}
    // Indexes the three members as an array starting at x, so i must be 0, 1 or 2.
    float& operator[](int i) { return (&x)[i]; }
    const float& operator[](int i) const { return (&x)[i]; }
    constexpr Point3 operator+(const Point3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Point3 operator-(const Point3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Point3 operator-() const { return {-x, -y, -z}; }
    constexpr Point3 operator*(float f) const { return {x * f, y * f, z * f}; }
    constexpr Point3 operator/(float f) const { return {x / f, y / f, z / f}; }
    // Example: (1, 2, 3) % (4, 5, 6) = 4 + 10 + 18 = 32.
    constexpr float operator%(const Point3& o) const { return x * o.x + y * o.y + z * o.z; } // dot
    // Right-handed: XAxis ^ YAxis gives (0, 0, 1), which is ZAxis.
    constexpr Point3 operator^(const Point3& o) const {                                      // cross
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    Point3& operator+=(const Point3& o) { return *this = *this + o; }
    Point3& operator-=(const Point3& o) { return *this = *this - o; }
    Point3& operator*=(float f) { return *this = *this * f; }
    constexpr bool operator==(const Point3&) const = default;
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    float LengthSquared() const { return x * x + y * y + z * z; }
    // A zero-length vector comes back unchanged instead of being divided by zero; (3, 0, 4) has
    // length 5 and becomes (0.6, 0, 0.8).
    Point3 Normalize() const {
        float l = Length();
        return l > 0 ? *this / l : *this;
    }
    static const Point3 Origin, XAxis, YAxis, ZAxis;
};
// Lets a scalar stand on the left, as in 2.f * p.
inline constexpr Point3 operator*(float f, const Point3& p) { return p * f; }
inline float Length(const Point3& p) { return p.Length(); }
inline Point3 Normalize(const Point3& p) { return p.Normalize(); }
inline float DotProd(const Point3& a, const Point3& b) { return a % b; }
inline Point3 CrossProd(const Point3& a, const Point3& b) { return a ^ b; }
// The axis constants are defined here, after the class, because Point3 is still incomplete inside
// its own body.
inline constexpr Point3 Point3::Origin{0.f, 0.f, 0.f};
inline constexpr Point3 Point3::XAxis{1.f, 0.f, 0.f};
inline constexpr Point3 Point3::YAxis{0.f, 1.f, 0.f};
inline constexpr Point3 Point3::ZAxis{0.f, 0.f, 1.f};

class Point4 {
public:
    float x = 0, y = 0, z = 0, w = 0;
    constexpr Point4() = default;
    constexpr Point4(float X, float Y, float Z, float W) : x(X), y(Y), z(Z), w(W) {}
    constexpr bool operator==(const Point4&) const = default;
};

class Color {
public:
    float r = 0, g = 0, b = 0;
    constexpr Color() = default;
    constexpr Color(float R, float G, float B) : r(R), g(G), b(B) {}
    constexpr Color(double R, double G, double B) : r(float(R)), g(float(G)), b(float(B)) {}
    constexpr Color(int R, int G, int B) : r(float(R)), g(float(G)), b(float(B)) {}
    // Explicit, so a position never turns into a colour without a cast.
    explicit constexpr Color(const Point3& p) : r(p.x), g(p.y), b(p.z) {}
    float& operator[](int i) { return (&r)[i]; }
    const float& operator[](int i) const { return (&r)[i]; }
    constexpr Color operator+(const Color& o) const { return {r + o.r, g + o.g, b + o.b}; }
    constexpr Color operator-(const Color& o) const { return {r - o.r, g - o.g, b - o.b}; }
    // Component-wise product, e.g. (1, 0.5, 0) * (0.5, 0.5, 0.5) = (0.5, 0.25, 0).
    constexpr Color operator*(const Color& o) const { return {r * o.r, g * o.g, b * o.b}; }
    constexpr Color operator*(float f) const { return {r * f, g * f, b * f}; }
    constexpr bool operator==(const Color&) const = default;
    // Clamps each channel to [0, 1]: (-0.2, 0.5, 1.3) becomes (0, 0.5, 1); a NaN fails both
    // comparisons and stays NaN.
    void ClampMinMax() {
        for (float* c : {&r, &g, &b})
            *c = *c < 0 ? 0 : (*c > 1 ? 1 : *c);
    }
    explicit operator Point3() const { return {r, g, b}; }
};
inline constexpr Color operator*(float f, const Color& c) { return c * f; }

class AColor {
public:
    float r = 0, g = 0, b = 0, a = 0;
    constexpr AColor() = default;
    // Alpha defaults to 1, fully opaque.
    constexpr AColor(float R, float G, float B, float A = 1.f) : r(R), g(G), b(B), a(A) {}
    constexpr AColor(double R, double G, double B, double A = 1.0)
        : r(float(R)), g(float(G)), b(float(B)), a(float(A)) {}
    constexpr AColor(const Color& c, float A = 1.f) : r(c.r), g(c.g), b(c.b), a(A) {}
    float& operator[](int i) { return (&r)[i]; }
    const float& operator[](int i) const { return (&r)[i]; }
    constexpr AColor operator+(const AColor& o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    constexpr AColor operator-(const AColor& o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
    constexpr AColor operator*(const AColor& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
    constexpr AColor operator*(float f) const { return {r * f, g * f, b * f, a * f}; }
    constexpr bool operator==(const AColor&) const = default;
    // Drops alpha.
    explicit constexpr operator Color() const { return {r, g, b}; }
};
inline constexpr AColor operator*(float f, const AColor& c) { return c * f; }

// Affine transform as four rows: three axes and the translation (row vectors, p * M).
class Matrix3 {
public:
    Matrix3() { IdentityMatrix(); }
    // Explicit so that a bool never converts to a matrix; Matrix3(false) gives all zeros, even in
    // the translation row.
    explicit Matrix3(bool identity) {
        if (identity)
            IdentityMatrix();
        else
            Zero();
    }
    Matrix3(const Point3& r0, const Point3& r1, const Point3& r2, const Point3& r3) : m_{r0, r1, r2, r3} {}
    void IdentityMatrix() { *this = Matrix3(Point3::XAxis, Point3::YAxis, Point3::ZAxis, Point3::Origin); }
    void Zero() { m_[0] = m_[1] = m_[2] = m_[3] = Point3(); }
    const Point3& GetRow(int i) const { return m_[i]; }
    void SetRow(int i, const Point3& p) { m_[i] = p; }
    Point3 GetTrans() const { return m_[3]; }
    void SetTrans(const Point3& p) { m_[3] = p; }
    void Translate(const Point3& p) { m_[3] += p; }
    // Adds the translation row after the axis rows, so with identity axes and translation (0, 0,
    // 5), the point (1, 0, 0) maps to (1, 0, 5).
    Point3 PointTransform(const Point3& p) const { return VectorTransform(p) + m_[3]; }
    // Ignores the translation because it treats p as a direction: x * row0 + y * row1 + z * row2.
    Point3 VectorTransform(const Point3& p) const { return m_[0] * p.x + m_[1] * p.y + m_[2] * p.z; }
    Matrix3 operator*(const Matrix3& b) const; // this then b
    // Appends b after this matrix, so p * M afterwards first applies the old M and then b.
    Matrix3& operator*=(const Matrix3& b) { return *this = *this * b; }
    // Compares exact floats, so a rotation composed with its inverse may fail IsIdentity after
    // rounding.
    bool operator==(const Matrix3& o) const {
        return m_[0] == o.m_[0] && m_[1] == o.m_[1] && m_[2] == o.m_[2] && m_[3] == o.m_[3];
    }
    bool IsIdentity() const { return *this == Matrix3(); }
    // Scales each row component by component, the translation row included, so the scale acts
    // after the existing transform: translation (2, 0, 0) with s = (3, 1, 1) becomes (6, 0, 0).
    void Scale(const Point3& s) {
        for (auto& r : m_)
            r = Point3(r.x * s.x, r.y * s.y, r.z * s.z);
    }
    void RotateX(float a);
    void RotateY(float a);
    void RotateZ(float a);
    float Determinant() const;

private:
    // Rows 0 to 2 hold the images of the X, Y and Z axes; row 3 holds the translation.
    Point3 m_[4];
};

// Host setters refuse numbers that are not finite: stored once, a NaN or an infinity spreads into
// every evaluation and every saved file.
inline bool IsFinite(const Point3& p) {
    // std::isfinite rejects NaN and both infinities.
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}
inline bool IsFinite(const Matrix3& m) {
    // Checks all four rows, the translation included.
    return IsFinite(m.GetRow(0)) && IsFinite(m.GetRow(1)) && IsFinite(m.GetRow(2)) && IsFinite(m.GetRow(3));
}
// p * m moves a point and applies the translation; use VectorTransform for directions.
inline Point3 operator*(const Point3& p, const Matrix3& m) { return m.PointTransform(p); }
Matrix3 Inverse(const Matrix3& m);
Matrix3 TransMatrix(const Point3& p);
Matrix3 ScaleMatrix(const Point3& s);
Matrix3 RotateXMatrix(float a);
Matrix3 RotateYMatrix(float a);
Matrix3 RotateZMatrix(float a);
inline Point3 VectorTransform(const Matrix3& m, const Point3& v) { return m.VectorTransform(v); }

// Unit quaternion rotation (x, y, z: axis * sin(angle / 2), w: cos(angle / 2)).
class Quat {
public:
    // w = 1 with a zero vector part is the identity rotation.
    float x = 0, y = 0, z = 0, w = 1;
    constexpr Quat() = default;
    constexpr Quat(float X, float Y, float Z, float W) : x(X), y(Y), z(Z), w(W) {}
    // Rotation by angle (radians) about axis.
    static Quat FromAngleAxis(float angle, const Point3& axis) {
        // Normalises the axis so the result has unit length; a rotation of pi about ZAxis gives
        // about (0, 0, 1, 0).
        Point3 a = axis.Normalize() * std::sin(angle * 0.5f);
        return {a.x, a.y, a.z, std::cos(angle * 0.5f)};
    }
    void Identity() { *this = Quat(); }
    bool IsIdentity() const { return x == 0 && y == 0 && z == 0 && w == 1; }
    constexpr bool operator==(const Quat&) const = default;
    // Builds the rotation matrix of a unit quaternion in the row-vector convention; about Z by 90
    // degrees (z = w ≈ 0.7071), row 0 becomes (0, 1, 0), so X maps to Y.
    void MakeMatrix(Matrix3& m) const {
        float xx = x * x, yy = y * y, zz = z * z, xy = x * y, xz = x * z, yz = y * z, wx = w * x, wy = w * y,
              wz = w * z;
        // Overwrites all of m and sets its translation row to zero.
        m = Matrix3(Point3(1 - 2 * (yy + zz), 2 * (xy + wz), 2 * (xz - wy)),
                    Point3(2 * (xy - wz), 1 - 2 * (xx + zz), 2 * (yz + wx)),
                    Point3(2 * (xz + wy), 2 * (yz - wx), 1 - 2 * (xx + yy)), Point3());
    }
};

// Scale along the axes of a rotation.
struct ScaleValue {
    // A scale of 1 on each axis leaves geometry unchanged.
    Point3 s{1.f, 1.f, 1.f};
    Quat q;
    constexpr ScaleValue() = default;
    constexpr ScaleValue(const Point3& scale, const Quat& axes = Quat()) : s(scale), q(axes) {}
    constexpr bool operator==(const ScaleValue&) const = default;
};

class Box3 {
public:
    Point3 pmin, pmax;
    Box3() { Init(); }
    Box3(const Point3& a, const Point3& b) : pmin(a), pmax(b) {}
    // Sets min above max on purpose: the box is empty, and the first added point becomes both pmin
    // and pmax.
    void Init() {
        pmin = Point3(1e30f, 1e30f, 1e30f);
        pmax = Point3(-1e30f, -1e30f, -1e30f);
    }
    // Empty as soon as any axis has min > max, which is the state Init leaves.
    bool IsEmpty() const { return pmin.x > pmax.x || pmin.y > pmax.y || pmin.z > pmax.z; }
    Box3& operator+=(const Point3& p) {
        for (int i = 0; i < 3; ++i) {
            // std::fmin and std::fmax return the other argument when one is NaN, so a NaN
            // coordinate leaves the bounds unchanged.
            pmin[i] = std::fmin(pmin[i], p[i]);
            pmax[i] = std::fmax(pmax[i], p[i]);
        }
        return *this;
    }
    Box3& operator+=(const Box3& b) {
        // Skipping empty boxes keeps the ±1e30 sentinels from being merged in as if they were real
        // extents.
        if (!b.IsEmpty()) {
            *this += b.pmin;
            *this += b.pmax;
        }
        return *this;
    }
    Point3 Min() const { return pmin; }
    Point3 Max() const { return pmax; }
    Point3 Center() const { return (pmin + pmax) * 0.5f; }
    // On an empty box this gives (-2e30, -2e30, -2e30), so check IsEmpty first.
    Point3 Width() const { return pmax - pmin; }
    // Inclusive on every face; an empty box contains no point.
    bool Contains(const Point3& p) const {
        return p.x >= pmin.x && p.x <= pmax.x && p.y >= pmin.y && p.y <= pmax.y && p.z >= pmin.z &&
               p.z <= pmax.z;
    }
    // i runs from 0 to 7; corner 5 (bits 0 and 2) is (pmax.x, pmin.y, pmax.z).
    Point3 operator[](int i) const { // corner i: bit0 x, bit1 y, bit2 z
        return {(i & 1) ? pmax.x : pmin.x, (i & 2) ? pmax.y : pmin.y, (i & 4) ? pmax.z : pmin.z};
    }
    Box3 operator*(const Matrix3& tm) const;
};

constexpr float PI = 3.14159265358979323846f;
constexpr float TWOPI = 2.f * PI;
// DegToRad(90) gives PI / 2, about 1.5708.
inline constexpr float DegToRad(float d) { return d * (PI / 180.f); }
inline constexpr float RadToDeg(float r) { return r * (180.f / PI); }
