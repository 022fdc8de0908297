// Sample points and local frames shared by the shaders that cast rays around the shading point.
#pragma once

#include <quenra/Vector.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Quenra::sampling {

inline std::uint64_t splitMix64(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

// Largest float below 1, so that a rotated sample never reaches 1.
inline constexpr float ONE_MINUS_EPSILON = 0x1.fffffep-1f;

inline float toUnit(std::uint32_t bits) { return std::min(float(bits) * 0x1p-32f, ONE_MINUS_EPSILON); }

// The first two dimensions of the Sobol sequence, well stratified for any prefix of length 2^k,
// shifted by a per-sample rotation (Cranley-Patterson) so that neighbouring samples decorrelate.
class Sequence2D {
public:
    Sequence2D(std::uint64_t sampleIndex, std::uint64_t salt) {
        const std::uint64_t h = splitMix64(sampleIndex ^ splitMix64(salt));
        mShift0 = std::uint32_t(h);
        mShift1 = std::uint32_t(h >> 32);
    }
    // The i-th point in [0, 1)^2.
    void at(std::uint32_t i, float& u0, float& u1) const {
        std::uint32_t vdc = reverseBits(i);
        std::uint32_t s = 0;
        for (std::uint32_t v = 1u << 31, k = i; k; k >>= 1, v ^= v >> 1)
            if (k & 1) s ^= v;
        u0 = toUnit(vdc + mShift0); // wraps modulo 2^32: the rotation modulo 1
        u1 = toUnit(s + mShift1);
    }

private:
    static std::uint32_t reverseBits(std::uint32_t v) {
        v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
        v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
        v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
        v = ((v >> 8) & 0x00FF00FFu) | ((v & 0x00FF00FFu) << 8);
        return (v >> 16) | (v << 16);
    }
    std::uint32_t mShift0, mShift1;
};

// Two unit tangents completing the unit normal n to a right-handed frame (Duff et al. 2017).
inline void tangentsOf(const Dir& n, Dir& t, Dir& b) {
    const float sign = std::copysign(1.f, n.z);
    const float a = -1.f / (sign + n.z);
    const float c = n.x * n.y * a;
    t = Dir(1.f + sign * n.x * n.x * a, sign * c, -sign * n.x);
    b = Dir(c, sign + n.y * n.y * a, -n.y);
}

// A ray origin just off the surface on the side of n, far enough that the surface's own triangle
// is not met again through rounding at any distance from the world origin.
inline Pos offsetOrigin(const Pos& p, const Dir& n) {
    const float scale = std::max({1.f, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
    return p + n * (scale * 2e-5f);
}

inline constexpr float PI_F = 3.14159265358979323846f;

} // namespace Quenra::sampling
