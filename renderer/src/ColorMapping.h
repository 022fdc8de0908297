// The renderer's post-production colour mapping: an exposure multiplier, then a display gamma.
#pragma once
#include <cmath>
#include <quenra/Color.h>

namespace Quenra {

struct ColorMapping {
    float exposure = 1.f; // > 0
    float gamma = 2.2f;   // > 0

    // Sign-preserving, so that negative (out-of-gamut) values survive a round trip.
    Rgb apply(const Rgb& c) const { return {map(c.r), map(c.g), map(c.b)}; }
    Rgb remove(const Rgb& c) const { return {unmap(c.r), unmap(c.g), unmap(c.b)}; }

private:
    float map(float v) const { return std::copysign(std::pow(std::fabs(v * exposure), 1.f / gamma), v); }
    float unmap(float v) const { return std::copysign(std::pow(std::fabs(v), gamma), v) / exposure; }
};

} // namespace Quenra
