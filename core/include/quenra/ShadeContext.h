#pragma once

#include <quenra/Color.h>
#include <quenra/Matrix.h>
#include <quenra/Ray.h>
#include <quenra/SceneQuery.h>
#include <quenra/String.h>
#include <quenra/Vector.h>

#include <cstdint>

namespace Quenra {

/// Kind of the ray that reached the shading point. The values are the slots of the ray-switch
/// map and material.
enum class RayKind : int { GLOBAL_ILLUMINATION = 0, REFLECT = 1, REFRACT = 2, DIRECT = 3 };

/// The renderer's view of one shading point, handed to core shaders. Implemented by the renderer;
/// one object per shading thread, so implementations need no locking. All positions and
/// directions are in world space.
class IShadeContext {
public:
    /// What getKind answers for a context describing a ray hit in a running render.
    static constexpr int KIND_RENDER_HIT = 38;

    virtual ~IShadeContext();

    /// Identifies the kind of context; KIND_RENDER_HIT for a renderer hit point.
    virtual int getKind() const = 0;

    virtual Pos getPosition() const = 0;
    /// Unit normals facing the side the ray arrived from.
    virtual Dir getShadingNormal() const = 0;
    virtual Dir getGeometricNormal() const = 0;
    virtual bool isBackSide() const = 0;
    /// The ray that produced this hit (origin at the camera or the previous bounce).
    virtual Ray getRay() const = 0;
    virtual RayKind getRayKind() const = 0;
    /// Scene time of the sample, in seconds.
    virtual float getTime() const = 0;

    /// Map channels as the host numbers them (1 is the first texture channel).
    virtual Pos getUvw(int channel) const = 0;
    /// Change of UVW across one pixel.
    virtual Dir getDuvw(int channel) const = 0;
    /// Columns: tangent, bitangent and normal of the channel's texture space.
    virtual Matrix33 getTangentFrame(int channel) const = 0;
    /// World-space size of one image pixel at the shading point.
    virtual float getPixelToWorldRatio() const = 0;

    /// Small non-negative codes chosen by the renderer for the primitive, material and BSDF kinds.
    virtual int getPrimitiveType() const = 0;
    virtual std::uint32_t getPrimitiveId() const = 0;
    virtual int getMaterialType() const = 0;
    virtual int getBsdfType() const = 0;

    virtual bool hasMaterial() const = 0;
    virtual String getMaterialName() const = 0;
    virtual int getMaterialId() const = 0;
    virtual std::uint32_t getMaterialGBufferId() const = 0;

    virtual std::uint64_t getInstanceId() const = 0;
    virtual std::uint32_t getInstanceGBufferId() const = 0;
    virtual String getInstanceName() const = 0;
    /// The host wire colour of the instance hit.
    virtual Rgb getWireColor() const = 0;

    /// Inverse of the render's post-production colour mapping: a colour that, once mapped, shows
    /// as the given one.
    virtual Rgb removeColorMapping(const Rgb& color) const = 0;

    /// Queries of the scene around the shading point, for shaders that look around it. A context
    /// without scene geometry answers what an empty scene would: nothing occludes, nothing is hit.
    /// All are safe to call from many shading threads at once.

    /// The host node of the object being shaded (the identity HitFilter compares), or null.
    virtual const void* getInstanceNode() const { return nullptr; }
    /// Which sample of the render this is (pixel and pass): shaders derive their random numbers from
    /// it only, so the same index gives the same result.
    virtual std::uint64_t getSampleIndex() const { return 0; }
    /// Whether a surface that the filter accepts lies on the ray between 0 and tMax (in units of the
    /// direction's length).
    virtual bool isOccluded(const Ray& ray, float tMax, const HitFilter& filter) const {
        (void)ray, (void)tMax, (void)filter;
        return false;
    }
    /// How many of count rays isOccluded would answer true for, asked together: a renderer answers
    /// them in one query set-up. The default asks one by one.
    virtual int countOccluded(const Ray* rays, int count, float tMax, const HitFilter& filter) const {
        int n = 0;
        for (int i = 0; i < count; ++i)
            n += isOccluded(rays[i], tMax, filter) ? 1 : 0;
        return n;
    }
    /// Up to maxHits surfaces that the filter accepts on the ray between 0 and tMax, nearest first;
    /// answers how many were written to hits.
    virtual int findHits(const Ray& ray, float tMax, const HitFilter& filter, SurfaceHit* hits,
                         int maxHits) const {
        (void)ray, (void)tMax, (void)filter, (void)hits, (void)maxHits;
        return 0;
    }
    /// The triangle being shaded; false when the point lies on no triangle (the environment).
    virtual bool getTriangle(ShadedTriangle& out) const {
        (void)out;
        return false;
    }
};

} // namespace Quenra
