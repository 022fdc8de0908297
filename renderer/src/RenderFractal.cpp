/*
 * Turns a fractal object into Embree user geometry. from() reads the object's parameter block at
 * one time into VolumeFractalData, wraps an optional texture map as a per-point density, and keeps
 * the transform with its inverse. makeGeometry registers a single user primitive: its bounds
 * callback returns the world box of the fractal's bound, and its intersect and occluded callbacks
 * call intersect(). intersect() marches in object space and converts the distance back to the
 * world ray's parameter. Every candidate hit goes through the query context's filter before it is
 * committed, so filters see fractal hits the same way they see triangle hits.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <iparamb2.h>
#include <QuenraMaxRenderer.h>
#include "Convert.h"
#include "RenderFractal.h"
#include <quenra/FixedShadeContext.h>

namespace Quenra {

namespace {

// One object-space point as a map sees it when it is a density: the point is the position and every
// channel's UVW, the normal +Z, the object box (-1, -1, -1)..(1, 1, 1).
class PointContext final : public FixedShadeContext {
public:
    explicit PointContext(const Pos& p) : mP(p) {}
    Pos getPosition() const override { return mP; }
    Ray getRay() const override { return Ray{mP, -Dir::UNIT_Z}; }
    Pos getUvw(int) const override { return mP; }
    float getPixelToWorldRatio() const override { return 0.f; }

private:
    Pos mP;
};

// Dot products with the rows of inverse apply its transpose, so n moves with the inverse
// transpose; only rows 0 to 2 are read, so translation is ignored, and Normalize undoes any
// scaling.
Point3 transformNormal(const Matrix3& inverse, const Point3& n) {
    return Point3(DotProd(n, inverse.GetRow(0)), DotProd(n, inverse.GetRow(1)), DotProd(n, inverse.GetRow(2)))
        .Normalize();
}

// The two zeros fill the alignment slots of RTCBounds between the min and max corners.
void bounds(const RTCBoundsFunctionArguments* args) {
    const Box3 b = static_cast<const RenderFractal*>(args->geometryUserPtr)->worldBounds();
    *args->bounds_o = RTCBounds{b.pmin.x, b.pmin.y, b.pmin.z, 0.f, b.pmax.x, b.pmax.y, b.pmax.z, 0.f};
}

// The candidate hit handed to filters, which may reject it (exclusion lists, collected hits).
RTCHit candidate(unsigned geomID, const RTCIntersectContext* context, const Point3& n) {
    RTCHit h{};
    h.Ng_x = n.x;
    h.Ng_y = n.y;
    h.Ng_z = n.z;
    // The geometry has exactly one primitive, so its id is always 0.
    h.primID = 0;
    h.geomID = geomID;
    // Copying the instance id from the context lets a filter identify the hit as it would identify
    // an Embree-made one.
    h.instID[0] = context->instID[0];
    return h;
}

// Queries go through the single-ray calls, for which Embree hands over one ray at a time.
void intersectOne(const RTCIntersectFunctionNArguments* args) {
    // Packets and inactive lanes are left untouched, which means no hit for them.
    if (args->N != 1 || !args->valid[0]) return;
    auto* rh = reinterpret_cast<RTCRayHit*>(args->rayhit);
    RTCRay& ray = rh->ray;
    float t;
    Point3 n;
    if (!static_cast<const RenderFractal*>(args->geometryUserPtr)
             ->intersect({ray.org_x, ray.org_y, ray.org_z}, {ray.dir_x, ray.dir_y, ray.dir_z}, ray.tnear,
                         ray.tfar, t, n))
        return;
    RTCHit hit = candidate(args->geomID, args->context, n);
    // -1 is Embree's mark for an active lane; a filter rejects the hit by setting it to 0.
    int valid = -1;
    RTCFilterFunctionNArguments filter{&valid,
                                       args->geometryUserPtr,
                                       args->context,
                                       reinterpret_cast<RTCRayN*>(&ray),
                                       reinterpret_cast<RTCHitN*>(&hit),
                                       1};
    // The filter reads the candidate's distance from tfar, so tfar holds t during the call. If the
    // hit is rejected, the old tfar comes back so the ray stays open for farther surfaces.
    const float before = ray.tfar;
    ray.tfar = t;
    rtcFilterIntersection(args, &filter);
    if (valid == -1)
        rh->hit = hit;
    else
        ray.tfar = before;
}

void occludedOne(const RTCOccludedFunctionNArguments* args) {
    if (args->N != 1 || !args->valid[0]) return;
    auto* ray = reinterpret_cast<RTCRay*>(args->ray);
    float t;
    Point3 n;
    if (!static_cast<const RenderFractal*>(args->geometryUserPtr)
             ->intersect({ray->org_x, ray->org_y, ray->org_z}, {ray->dir_x, ray->dir_y, ray->dir_z},
                         ray->tnear, ray->tfar, t, n))
        return;
    RTCHit hit = candidate(args->geomID, args->context, n);
    int valid = -1;
    RTCFilterFunctionNArguments filter{
        &valid, args->geometryUserPtr, args->context, args->ray, reinterpret_cast<RTCHitN*>(&hit), 1};
    const float before = ray->tfar;
    ray->tfar = t;
    rtcFilterOcclusion(args, &filter);
    // -inf in tfar is how an occluded ray is reported, and RenderScene::occluded tests for exactly
    // that; a rejected hit restores tfar.
    ray->tfar = valid == -1 ? -std::numeric_limits<float>::infinity() : before;
}

} // namespace

// The density of a map's monochrome value, evaluated through the renderer's shade context.
class RenderFractal::Density final : public Abstract::VolumeFractalMap {
public:
    explicit Density(Texmap* map) : mMap(map) {}
    float density(const Pos& p) const override {
        // Each call builds its own context, so concurrent calls share only the map, and from() has
        // already updated it.
        PointContext core(p);
        MaxShadeContext sc(&core);
        sc.doMaps = TRUE;
        sc.objectBox = Box3(Point3(-1.f, -1.f, -1.f), Point3(1.f, 1.f, 1.f));
        return mMap->EvalMono(sc);
    }

private:
    Texmap* mMap;
};

std::unique_ptr<RenderFractal> RenderFractal::from(Object* obj, TimeValue t, const Matrix3& objectToWorld) {
    // A null result tells the caller to treat the object as an ordinary mesh.
    if (!obj || obj->ClassID() != FRACTAL_OBJECT_CLASS_ID) return nullptr;
    IParamBlock2* pb = obj->GetParamBlockByID(0);
    if (!pb) return nullptr;
    const float det = objectToWorld.Determinant();
    // The negated test also rejects a NaN determinant. A singular or non-finite transform would
    // make mWorldToObject meaningless.
    if (!(std::fabs(det) > 0.f) || !std::isfinite(det)) return nullptr;
    VolumeFractalData d;
    d.fractalType = pb->GetInt(FRACTAL_TYPE, t);
    d.iterationSteps = pb->GetInt(FRACTAL_ITERATIONS, t);
    d.power = pb->GetInt(FRACTAL_POWER, t);
    d.boxR = pb->GetFloat(FRACTAL_BOX_R, t);
    d.boxS = pb->GetFloat(FRACTAL_BOX_S, t);
    d.boxF = pb->GetFloat(FRACTAL_BOX_F, t);
    d.raymarchingSteps = pb->GetInt(FRACTAL_MARCH_STEPS, t);
    d.cdgEpsilon = pb->GetFloat(FRACTAL_EPSILON, t);
    d.precisionSteps = pb->GetInt(FRACTAL_PRECISION_STEPS, t);
    d.valueAdaptivity = pb->GetFloat(FRACTAL_ADAPTIVITY, t);
    Texmap* map = pb->GetTexmap(FRACTAL_TEXMAP, t);
    if (map) {
        Interval valid = FOREVER;
        map->Update(t, valid);
    }
    return std::make_unique<RenderFractal>(d, map, objectToWorld);
}

RenderFractal::RenderFractal(const VolumeFractalData& data, Texmap* density, const Matrix3& objectToWorld)
    : mData(data), mDensity(density ? std::make_unique<Density>(density) : nullptr),
      mObjectToWorld(objectToWorld), mWorldToObject(Inverse(objectToWorld)) {
    // mData keeps a raw pointer into mDensity. Copying is deleted, so the pointer cannot outlive
    // its owner through a copy.
    mData.densityMap = mDensity.get();
}

RenderFractal::~RenderFractal() = default;

Box3 RenderFractal::worldBounds() const {
    const float r = VolumeFractalData::BOUND;
    return Box3(Point3(-r, -r, -r), Point3(r, r, r)) * mObjectToWorld;
}

bool RenderFractal::intersect(const Point3& origin, const Point3& direction, float tNear, float tFar,
                              float& t, Point3& normal) const {
    // March from tNear on, in object space: the core measures along the unit object-space direction.
    const float start = std::max(tNear, 0.f);
    const Point3 o = mWorldToObject.PointTransform(origin + direction * start);
    const Point3 d = mWorldToObject.VectorTransform(direction);
    // For example, if objectToWorld scales by 2, a unit world direction is 0.5 long in object
    // space. A hit 3 object units away then gives t = start + 3 / 0.5 = start + 6.
    const float scale = Length(d); // object-space length of one unit of the ray's parameter
    if (!(scale > 0.f) || !std::isfinite(scale)) return false;
    VolumeFractalData::Hit hit{};
    if (!mData.intersect(STEP_SCALE, Ray{toPos(o), toDir(d)}, hit)) return false;
    t = start + hit.distance / scale;
    // Written negated so that a NaN t also counts as a miss.
    if (!(t <= tFar)) return false;
    // The inverse transpose of objectToWorld is the transpose of mWorldToObject, which is what
    // transformNormal applies.
    normal = transformNormal(mWorldToObject, toPoint3(hit.normal));
    return true;
}

RTCGeometry RenderFractal::makeGeometry(RTCDevice device) const {
    RTCGeometry geom = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_USER);
    rtcSetGeometryUserPrimitiveCount(geom, 1);
    // The callbacks only read through this pointer, and the fractal must live as long as the scene
    // can trace this geometry.
    rtcSetGeometryUserData(geom, const_cast<RenderFractal*>(this));
    rtcSetGeometryBoundsFunction(geom, bounds, nullptr);
    rtcSetGeometryIntersectFunction(geom, intersectOne);
    rtcSetGeometryOccludedFunction(geom, occludedOne);
    return geom;
}

} // namespace Quenra
