/*
 * Implements row-vector Matrix3 arithmetic and the standard transform builders. A product a * b
 * applies a first and then b, so the in-place rotations append to what is already there. Inverse
 * works from the adjugate of the 3x3 part, and Box3 transformation bounds the eight transformed
 * corners.
 */
#include "geom.h"

// The first three rows are transformed as directions and the fourth as a point, so for a row
// vector p, p * (a * b) equals (p * a) * b.
Matrix3 Matrix3::operator*(const Matrix3& b) const {
    Matrix3 r(false);
    for (int i = 0; i < 3; ++i)
        r.m_[i] = b.VectorTransform(m_[i]);
    r.m_[3] = b.PointTransform(m_[3]);
    return r;
}

// The rotation is post-multiplied, so it applies after the transform already held.
void Matrix3::RotateX(float a) { *this = *this * RotateXMatrix(a); }
void Matrix3::RotateY(float a) { *this = *this * RotateYMatrix(a); }
void Matrix3::RotateZ(float a) { *this = *this * RotateZMatrix(a); }

// Triple product of the three axis rows; a negative value means the 3x3 part mirrors.
float Matrix3::Determinant() const { return m_[0] % (m_[1] ^ m_[2]); }

Matrix3 Inverse(const Matrix3& m) {
    const Point3 &a = m.GetRow(0), &b = m.GetRow(1), &c = m.GetRow(2);
    float det = m.Determinant();
    // A singular matrix yields a default-constructed Matrix3 instead of a division by zero.
    if (det == 0) return Matrix3();
    float inv = 1.f / det;
    // Rows of the inverse of the 3x3 part: columns of the adjugate.
    Point3 c0 = (b ^ c) * inv, c1 = (c ^ a) * inv, c2 = (a ^ b) * inv;
    Matrix3 r(Point3(c0.x, c1.x, c2.x), Point3(c0.y, c1.y, c2.y), Point3(c0.z, c1.z, c2.z), Point3());
    // If q = p * A + T, then p = q * A^-1 - T * A^-1, so the translation is the negated
    // transformed one.
    r.SetTrans(-r.VectorTransform(m.GetTrans()));
    return r;
}

Matrix3 TransMatrix(const Point3& p) {
    Matrix3 m;
    m.SetTrans(p);
    return m;
}
Matrix3 ScaleMatrix(const Point3& s) {
    return Matrix3(Point3(s.x, 0.f, 0.f), Point3(0.f, s.y, 0.f), Point3(0.f, 0.f, s.z), Point3());
}
Matrix3 RotateXMatrix(float a) {
    float c = std::cos(a), s = std::sin(a);
    return Matrix3(Point3(1.f, 0.f, 0.f), Point3(0.f, c, s), Point3(0.f, -s, c), Point3());
}
Matrix3 RotateYMatrix(float a) {
    float c = std::cos(a), s = std::sin(a);
    return Matrix3(Point3(c, 0.f, -s), Point3(0.f, 1.f, 0.f), Point3(s, 0.f, c), Point3());
}
Matrix3 RotateZMatrix(float a) {
    float c = std::cos(a), s = std::sin(a);
    return Matrix3(Point3(c, s, 0.f), Point3(-s, c, 0.f), Point3(0.f, 0.f, 1.f), Point3());
}

Box3 Box3::operator*(const Matrix3& tm) const {
    Box3 r;
    // An empty box stays empty and is not turned into transformed garbage corners.
    if (IsEmpty()) return r;
    // The result is axis-aligned, so under rotation it can be looser than the original box.
    for (int i = 0; i < 8; ++i)
        r += tm.PointTransform((*this)[i]);
    return r;
}
