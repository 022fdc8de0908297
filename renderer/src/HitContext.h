// The core shade context of one shading point of a render: a ray's hit on an instance's face, or the
// environment a ray that leaves the scene sees.
#pragma once
#include <quenra/ShadeContext.h>
#include "Camera.h"
#include "ColorMapping.h"
#include "RenderScene.h"

namespace Quenra {

// Kind codes this renderer reports.
inline constexpr int PRIMITIVE_TRIANGLE_MESH = 0;
inline constexpr int PRIMITIVE_ENVIRONMENT = 1;
inline constexpr int MATERIAL_NONE = 0;    // shaded with the node's wire colour
inline constexpr int MATERIAL_DISPLAY = 1; // shaded with the material's display diffuse colour
inline constexpr int MATERIAL_MAPPED = 2;  // shaded with the map in the material's first slot
inline constexpr int BSDF_NONE = 0;        // the environment
inline constexpr int BSDF_LAMBERT = 1;
// A ray-marched fractal: it has no faces, and every channel's UVW is the object-space position.
inline constexpr int PRIMITIVE_FRACTAL = 2;

// What every shading point of a frame shares; read-only while shading threads run.
struct ShadingFrame {
    const RenderCamera* camera = nullptr;
    ColorMapping mapping;
    TimeValue time = 0;
    const RenderScene* scene = nullptr; // what shaders' ray queries see; none: an empty scene
    INode* sun = nullptr;               // the scene's sun as maps are told of it; none: no sun
};

// The map in the material's first slot when it is on: the host's display convention for the diffuse map.
Texmap* diffuseMap(Mtl* mtl);

class HitContext final : public IShadeContext {
public:
    // A hit of the camera ray through image position (px, py).
    HitContext(const ShadingFrame& frame, const RenderHit& hit, const Ray& ray, float px, float py);
    // The environment in the direction of a ray that meets nothing. Every map channel answers the
    // direction's latitude-longitude: u = atan2(y, x) / 2pi in [0, 1), v = 1/2 + asin(z) / pi.
    HitContext(const ShadingFrame& frame, const Ray& ray);

    const RenderInstance* getInstance() const { return mInstance; }
    int getFace() const { return mFace; }
    Point3 getBarycentric() const { return Point3(mB[0], mB[1], mB[2]); }
    Mtl* getMaterial() const { return mMaterial; }

    int getKind() const override { return KIND_RENDER_HIT; }
    Pos getPosition() const override { return mPosition; }
    Dir getShadingNormal() const override { return mShadingNormal; }
    Dir getGeometricNormal() const override { return mGeometricNormal; }
    bool isBackSide() const override { return mBackSide; }
    Ray getRay() const override { return mRay; }
    RayKind getRayKind() const override { return RayKind::DIRECT; }
    float getTime() const override { return float(mFrame->time) / float(TIME_TICKSPERSEC); }

    Pos getUvw(int channel) const override;
    Dir getDuvw(int channel) const override;
    Matrix33 getTangentFrame(int channel) const override;
    float getPixelToWorldRatio() const override;

    int getPrimitiveType() const override;
    std::uint32_t getPrimitiveId() const override { return std::uint32_t(mFace); }
    int getMaterialType() const override;
    int getBsdfType() const override { return mInstance ? BSDF_LAMBERT : BSDF_NONE; }

    bool hasMaterial() const override { return mMaterial != nullptr; }
    String getMaterialName() const override;
    int getMaterialId() const override;
    std::uint32_t getMaterialGBufferId() const override { return mMaterial ? mMaterial->GetGBufID() : 0; }

    std::uint64_t getInstanceId() const override;
    std::uint32_t getInstanceGBufferId() const override { return mInstance ? mInstance->index : 0; }
    String getInstanceName() const override;
    Rgb getWireColor() const override;

    Rgb removeColorMapping(const Rgb& color) const override { return mFrame->mapping.remove(color); }

    const void* getInstanceNode() const override { return mInstance ? mInstance->node : nullptr; }
    // One sample per pixel: the pixel's index in the image, row by row.
    std::uint64_t getSampleIndex() const override { return mSampleIndex; }
    bool isOccluded(const Ray& ray, float tMax, const HitFilter& filter) const override;
    int countOccluded(const Ray* rays, int count, float tMax, const HitFilter& filter) const override;
    int findHits(const Ray& ray, float tMax, const HitFilter& filter, SurfaceHit* hits,
                 int maxHits) const override;
    bool getTriangle(ShadedTriangle& out) const override;

private:
    bool hasChannel(int channel) const;
    // UVW of the face's three corners in a channel in use.
    void cornerUvw(int channel, Point3 uvw[3]) const;
    // Change of the barycentric weights when the hit point moves by d within the face's plane.
    void baryDelta(const Point3& d, float db[3]) const;

    const ShadingFrame* mFrame;
    const RenderInstance* mInstance = nullptr;
    Mtl* mMaterial = nullptr;
    int mFace = 0;
    float mB[3] = {1.f, 0.f, 0.f};
    Ray mRay;
    Pos mPosition;
    Dir mShadingNormal, mGeometricNormal;
    bool mBackSide = false;
    Point3 mDpDx, mDpDy; // the hit point's move over one pixel to the right and one down
    std::uint64_t mSampleIndex = 0;
};

} // namespace Quenra
