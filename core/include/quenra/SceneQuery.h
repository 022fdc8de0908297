#pragma once

#include <quenra/ExcludedNodes.h>
#include <quenra/Vector.h>

#include <cstdint>

namespace Quenra {

/// Which objects may affect a shader that looks around the shading point (occlusion, rounded edges).
/// The numbers are the shaders' configuration values; never renumber.
enum class ExcludeMode : int {
    NORMAL = 0,             ///< every object, less the shader's excluded nodes
    ONLY_OTHER_OBJECTS = 1, ///< the object being shaded is ignored
    ONLY_SAME_OBJECT = 2,   ///< only the object being shaded counts
};

/// Decides which surfaces a ray query sees. Objects are identified by their opaque host node (the
/// same pointers that ExcludedNodes holds); a null node is a surface of no known object.
struct HitFilter {
    ExcludeMode mode = ExcludeMode::NORMAL;
    const void* self = nullptr;           ///< the node of the shading point
    const ExcludedNodes* nodes = nullptr; ///< consulted in NORMAL mode only; null: none

    /// True when the filter lets every surface through, so a query may skip per-hit callbacks.
    bool isPassThrough() const {
        return mode == ExcludeMode::NORMAL && (!nodes || (nodes->empty() && !nodes->isInclude()));
    }
    bool accepts(const void* node) const {
        switch (mode) {
        case ExcludeMode::ONLY_OTHER_OBJECTS:
            return node != self;
        case ExcludeMode::ONLY_SAME_OBJECT:
            return self != nullptr && node == self;
        default:
            return !nodes || !nodes->isExcluded(node);
        }
    }
};

/// One surface a ray query met.
struct SurfaceHit {
    float distance = 0.f; ///< along the ray, in units of its direction's length
    Pos position;
    Dir normal; ///< unit interpolated normal on the surface's own front side
    const void* node = nullptr;
};

/// The triangle under the shading point, in world space.
struct ShadedTriangle {
    Pos corners[3];
    /// Weights of the corners at the shading point (they sum to 1).
    float barycentric[3] = {1.f, 0.f, 0.f};
    /// Edge i runs from corner i to corner (i + 1) % 3; false for an edge the modeller hides (the
    /// diagonal of a quad, the inner edges of a polygon).
    bool edgeVisible[3] = {true, true, true};
};

} // namespace Quenra
