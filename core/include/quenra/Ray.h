#pragma once

#include <quenra/Vector.h>

#include <iosfwd>

namespace Quenra {

/// A half line origin + t * direction for t >= 0; the direction need not be of unit length.
struct Ray {
    Pos origin;
    Dir direction = Dir::UNIT_Z;

    constexpr Pos at(float t) const { return origin + direction * t; }
    constexpr bool operator==(const Ray&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Ray& r);

} // namespace Quenra
