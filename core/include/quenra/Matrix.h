/*
 * Row-major 3x3 matrices and affine transforms built on them. Matrix33 multiplies column vectors
 * from the left, and its products compose so that (A * B) * v equals A * (B * v). AffineTm pairs a
 * Matrix33 with a translation; points get the translation but directions do not. Most operations
 * are constexpr, while rotation and the inverses are declared out of line.
 */
#pragma once

#include <quenra/Vector.h>

#include <iosfwd>

namespace Quenra {

/// 3x3 float matrix, row-major: m[row][column]. Multiplies column vectors from the left.
struct Matrix33 {
    // The default is the zero matrix, not the identity; AffineTm, by contrast, defaults its linear
    // part to IDENTITY.
    float m[3][3] = {{0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}, {0.f, 0.f, 0.f}};

    static const Matrix33 ZERO;
    static const Matrix33 IDENTITY;

    constexpr Matrix33() = default;
    constexpr Matrix33(float m00, float m01, float m02, float m10, float m11, float m12, float m20, float m21,
                       float m22)
        : m{{m00, m01, m02}, {m10, m11, m12}, {m20, m21, m22}} {}

    // Each argument becomes one column, so fromColumns(UNIT_X, UNIT_Y, UNIT_Z) is IDENTITY and M *
    // UNIT_X gives back c0.
    static constexpr Matrix33 fromColumns(const Dir& c0, const Dir& c1, const Dir& c2) {
        return {c0.x, c1.x, c2.x, c0.y, c1.y, c2.y, c0.z, c1.z, c2.z};
    }
    static constexpr Matrix33 fromRows(const Dir& r0, const Dir& r1, const Dir& r2) {
        return {r0.x, r0.y, r0.z, r1.x, r1.y, r1.z, r2.x, r2.y, r2.z};
    }
    static constexpr Matrix33 scale(float sx, float sy, float sz) {
        return {sx, 0.f, 0.f, 0.f, sy, 0.f, 0.f, 0.f, sz};
    }
    /// Rotation by angle (radians, right-handed) about a unit axis.
    static Matrix33 rotation(const Dir& axis, float angle);

    // The index is not checked; it must be 0, 1 or 2.
    constexpr Dir getColumn(int c) const { return {m[0][c], m[1][c], m[2][c]}; }
    constexpr Dir getRow(int r) const { return {m[r][0], m[r][1], m[r][2]}; }

    constexpr Dir operator*(const Dir& v) const {
        return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
    }
    // Row i of this is dotted with column j of o, so the product applies o first: (A * B) * v
    // equals A * (B * v).
    constexpr Matrix33 operator*(const Matrix33& o) const {
        Matrix33 r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j];
        return r;
    }
    // For an orthonormal matrix such as a pure rotation, the transpose is also its inverse.
    constexpr Matrix33 getTransposed() const {
        return {m[0][0], m[1][0], m[2][0], m[0][1], m[1][1], m[2][1], m[0][2], m[1][2], m[2][2]};
    }
    // Cofactor expansion along the first row; IDENTITY gives 1 and ZERO gives 0.
    constexpr float determinant() const {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    }
    /// True when the determinant is finite and not zero.
    bool isInvertible() const;
    /// Throws std::domain_error for a matrix that is not invertible.
    Matrix33 getInverse() const;

    // Exact element comparison with no tolerance, so a product that differs by rounding compares
    // unequal.
    constexpr bool operator==(const Matrix33& o) const {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (m[i][j] != o.m[i][j]) return false;
        return true;
    }
};
inline constexpr Matrix33 Matrix33::ZERO{};
inline constexpr Matrix33 Matrix33::IDENTITY{1.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f};

/// Affine transform: a linear part followed by a translation, p' = linear * p + translation.
struct AffineTm {
    // A default-constructed AffineTm is the identity, with its linear part IDENTITY and its
    // translation ZERO.
    Matrix33 linear = Matrix33::IDENTITY;
    Dir translation = Dir::ZERO;

    static const AffineTm IDENTITY;

    constexpr AffineTm() = default;
    constexpr AffineTm(const Matrix33& linear, const Dir& translation)
        : linear(linear), translation(translation) {}
    static constexpr AffineTm translate(const Dir& t) { return {Matrix33::IDENTITY, t}; }

    // The point is turned into a Dir for the linear part, then translated; transformDir below
    // applies only the linear part, so directions ignore the translation.
    constexpr Pos transformPoint(const Pos& p) const { return Pos(linear * p.toDir() + translation); }
    constexpr Dir transformDir(const Dir& d) const { return linear * d; }
    /// Applies this after o: (a * b).transformPoint(p) == a.transformPoint(b.transformPoint(p)).
    constexpr AffineTm operator*(const AffineTm& o) const {
        // Derived from a(b(p)) = La(Lb p + tb) + ta = (La Lb) p + (La tb + ta). For example, a =
        // scale 2 and b = translate (1, 0, 0) give translation (2, 0, 0).
        return {linear * o.linear, linear * o.translation + translation};
    }
    bool isInvertible() const { return linear.isInvertible(); }
    /// Throws std::domain_error when the linear part is not invertible.
    AffineTm getInverse() const;

    constexpr bool operator==(const AffineTm&) const = default;
};
// Equal to a default-constructed AffineTm, since the defaults are the identity.
inline constexpr AffineTm AffineTm::IDENTITY{};

std::ostream& operator<<(std::ostream& os, const Matrix33& m);
std::ostream& operator<<(std::ostream& os, const AffineTm& tm);

} // namespace Quenra
