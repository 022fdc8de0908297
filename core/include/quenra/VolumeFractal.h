#pragma once
#include <quenra/Ray.h>
#include <quenra/Vector.h>

namespace Quenra {

namespace Abstract {

/// A density field in object space whose level set at VolumeFractalData::DENSITY_LEVEL is the
/// surface. Evaluated from many threads at once: implementations must not change shared state.
class VolumeFractalMap {
public:
    virtual ~VolumeFractalMap() = default;
    virtual float density(const Pos& p) const = 0;
};

} // namespace Abstract

/// The description of a volumetric fractal and its ray intersection. The shape lies within the
/// sphere of radius BOUND about the origin, in object space.
///
/// - Mandelbulb of power n (latitude form, so the plane z = 0 holds the Multibrot set of z^n + c).
/// - Mandelbox: box fold at +-1, multiply by F, ball fold with minimum radius R, z = S z + c, drawn
///   at a sixth of its size, so that the scale-2 box (reaching +-6) fills the object box +-1.
/// - Density map: inside where the map's density reaches DENSITY_LEVEL.
///
/// The distance-estimated types march by the estimate; the hit threshold is epsilon = cdgEpsilon / 100
/// at the ray's entry into the bound, growing linearly to valueAdaptivity times that at its exit (far
/// surfaces need less detail). Each precision step after the first halves the threshold and marches
/// on. Density maps march in raymarchingSteps equal steps across the bound and refine the crossing by
/// four bisections per precision step. Out-of-range parameters are clamped to what keeps the time
/// per ray bounded; a non-finite parameter or a power below 1 gives an empty fractal.
class VolumeFractalData {
public:
    enum Type : int { MANDELBULB = 0, MANDELBOX = 1, TEXMAP = 2 };
    static constexpr float BOUND = 2.f;
    static constexpr float DENSITY_LEVEL = 0.5f;
    static constexpr float MANDELBOX_SCALE = 6.f;
    static constexpr int MAX_ITERATIONS = 1000;
    static constexpr int MAX_MARCH_STEPS = 100000;
    static constexpr int MAX_PRECISION_STEPS = 16;
    static constexpr float MIN_EPSILON = 1e-6f;

    int fractalType = MANDELBULB;
    int iterationSteps = 10;
    int power = 8;
    float boxR = 0.5f;
    float boxS = 2.f;
    float boxF = 1.f;
    const Abstract::VolumeFractalMap* densityMap = nullptr; // not owned
    int raymarchingSteps = 400;
    float cdgEpsilon = 0.25f;
    int precisionSteps = 1;
    float valueAdaptivity = 10.f;

    struct Hit {
        Pos position;
        Dir normal;     // unit, pointing out of the fractal
        float distance; // along the ray, in units of its (normalised) direction
    };

    /// Marches `ray` (its direction need not be unit) through the fractal. `stepScale`, in (0, 1],
    /// is the share of each distance estimate taken per step: lower values cost more steps but
    /// suit estimates that overshoot (high powers); values outside are clamped, NaN gives 1.
    /// True with hit filled when the ray meets the surface within the bound and the step budget.
    bool intersect(float stepScale, const Ray& ray, Hit& hit) const;

    /// Distance estimate at p (0 inside); for density maps, DENSITY_LEVEL minus the density.
    /// Infinite when the description is empty (see above).
    double distanceEstimate(const Pos& p) const;

    /// Whether the description can have a surface (finite parameters, a power of at least 1, a map
    /// for the density type).
    bool usable() const;

    bool operator==(const VolumeFractalData&) const = default;
};

} // namespace Quenra
