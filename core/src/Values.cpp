/*
 * Builds and inverts 3x3 matrices and affine transforms, and prints the library's vector, ray and
 * colour types to streams. Inversion goes through isInvertible, so getInverse of both Matrix33 and
 * AffineTm throws std::domain_error rather than return non-finite entries.
 */
#include <quenra/Color.h>
#include <quenra/Matrix.h>
#include <quenra/Ray.h>
#include <quenra/Vector.h>

#include <cmath>
#include <ostream>
#include <stdexcept>

namespace Quenra {

// Rodrigues form with the angle in radians. The axis is used as given, so the result is a pure
// rotation only for a unit-length axis.
Matrix33 Matrix33::rotation(const Dir& axis, float angle) {
    const float c = std::cos(angle), s = std::sin(angle), t = 1.f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    return {t * x * x + c,     t * x * y - s * z, t * x * z + s * y, //
            t * x * y + s * z, t * y * y + c,     t * y * z - s * x, //
            t * x * z - s * y, t * y * z + s * x, t * z * z + c};
}

bool Matrix33::isInvertible() const {
    const float det = determinant();
    // A nonzero determinant can still have a reciprocal that overflows. For example, det = 1e-39
    // gives 1/det = 1e39, which is above the largest float, so such a matrix is rejected as well.
    return det != 0.f && std::isfinite(det) && std::isfinite(1.f / det);
}

Matrix33 Matrix33::getInverse() const {
    if (!isInvertible())
        throw std::domain_error("Matrix33::getInverse: the matrix is singular or not finite");
    const float inv = 1.f / determinant();
    const auto& a = m;
    // The adjugate (transposed cofactors) scaled by 1/det. Row 0 holds the cofactors of column 0,
    // so the second entry is the cofactor of a[1][0].
    return {(a[1][1] * a[2][2] - a[1][2] * a[2][1]) * inv, (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv,
            (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv, (a[1][2] * a[2][0] - a[1][0] * a[2][2]) * inv,
            (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv, (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv,
            (a[1][0] * a[2][1] - a[1][1] * a[2][0]) * inv, (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv,
            (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv};
}

AffineTm AffineTm::getInverse() const {
    const Matrix33 inv = linear.getInverse();
    // For y = L x + t the inverse is x = L^-1 y - L^-1 t, hence the negated product as the new
    // translation.
    return {inv, -(inv * translation)};
}

std::ostream& operator<<(std::ostream& os, const Vector2& v) {
    return os << '(' << v.x << ", " << v.y << ')';
}
// Pixels print in square brackets, Vector2 in parentheses.
std::ostream& operator<<(std::ostream& os, const Pixel& p) { return os << '[' << p.x << ", " << p.y << ']'; }
std::ostream& operator<<(std::ostream& os, const Dir& d) {
    return os << "Dir(" << d.x << ", " << d.y << ", " << d.z << ')';
}
std::ostream& operator<<(std::ostream& os, const Pos& p) {
    return os << "Pos(" << p.x << ", " << p.y << ", " << p.z << ')';
}
std::ostream& operator<<(std::ostream& os, const Matrix33& m) {
    return os << '[' << m.getRow(0) << ", " << m.getRow(1) << ", " << m.getRow(2) << ']';
}
std::ostream& operator<<(std::ostream& os, const AffineTm& tm) {
    return os << "AffineTm(" << tm.linear << ", " << tm.translation << ')';
}
std::ostream& operator<<(std::ostream& os, const Ray& r) {
    return os << "Ray(" << r.origin << " -> " << r.direction << ')';
}
std::ostream& operator<<(std::ostream& os, const Rgb& c) {
    return os << "Rgb(" << c.r << ", " << c.g << ", " << c.b << ')';
}
std::ostream& operator<<(std::ostream& os, const WideRGB& c) {
    return os << "WideRGB(" << c.r << ", " << c.g << ", " << c.b << ')';
}
std::ostream& operator<<(std::ostream& os, const XYZ& c) {
    return os << "XYZ(" << c.x << ", " << c.y << ", " << c.z << ')';
}

} // namespace Quenra
