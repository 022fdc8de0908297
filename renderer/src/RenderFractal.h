// Fractal objects of the plug-in library in renders: read from the object's parameter block by id and
// ray-marched through the core's VolumeFractalData, as Embree user geometry bounded by the fractal's
// bounding sphere.
#pragma once
#include <memory>
#include <embree3/rtcore.h>
#include <imtl.h>
#include <object.h>
#include <quenra/VolumeFractal.h>

namespace Quenra {

// The library's volume fractal object as the renderer knows it: its class and the ids of its block 0.
inline const Class_ID FRACTAL_OBJECT_CLASS_ID(0xa81b220e, 0x7964d0a3);
enum FractalParam : ParamID {
    FRACTAL_POWER = 120,
    FRACTAL_MARCH_STEPS = 121,
    FRACTAL_ITERATIONS = 122,
    FRACTAL_PRECISION_STEPS = 123,
    FRACTAL_EPSILON = 124,
    FRACTAL_ADAPTIVITY = 125,
    FRACTAL_TYPE = 129,
    FRACTAL_BOX_S = 130,
    FRACTAL_BOX_R = 131,
    FRACTAL_BOX_F = 132,
    FRACTAL_TEXMAP = 133,
};

class RenderFractal {
public:
    // Share of each distance estimate taken per marching step: the object's own previews take the same,
    // so that renders and previews show one shape.
    static constexpr float STEP_SCALE = 0.5f;

    // The fractal of obj at t placed by objectToWorld; null when obj is not a fractal object or the
    // transform cannot be inverted. A density map is updated for t here (the main thread), so that
    // render threads only read it.
    static std::unique_ptr<RenderFractal> from(Object* obj, TimeValue t, const Matrix3& objectToWorld);
    RenderFractal(const VolumeFractalData& data, Texmap* density, const Matrix3& objectToWorld);
    RenderFractal(const RenderFractal&) = delete;
    RenderFractal& operator=(const RenderFractal&) = delete;
    ~RenderFractal();

    const VolumeFractalData& data() const { return mData; }
    // The fractal's bounding sphere's box in world space.
    Box3 worldBounds() const;
    // The nearest surface on the world ray within [tNear, tFar] (units of the direction's length): its
    // distance and outward unit world normal. Thread-safe.
    bool intersect(const Point3& origin, const Point3& direction, float tNear, float tFar, float& t,
                   Point3& normal) const;
    // The ray-marched geometry for Embree, answering as geomID.
    RTCGeometry makeGeometry(RTCDevice device) const;

private:
    class Density;

    VolumeFractalData mData;
    std::unique_ptr<Density> mDensity;
    Matrix3 mObjectToWorld, mWorldToObject;
};

} // namespace Quenra
