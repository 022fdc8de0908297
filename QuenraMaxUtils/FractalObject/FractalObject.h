// The volumetric fractal object: parameters of a Mandelbulb, Mandelbox or map-driven density that the
// renderer ray-marches, with three viewport previews (sphere, point cloud, dot-shaded image).
#pragma once
#include <atomic>
#include <memory>
#include <vector>
#include <objdisplay.h>
#include <quenra/ICore.h>
#include <quenra/VolumeFractal.h>
#include "../MapCommon/UvwContext.h"
#include "../PluginTemplate.h"

namespace Quenra {

class FractalObject;

struct FractalObjectTraits : PluginTraits<FractalObject, GeomObject, "QFractal"> {};

// A shade context at one object-space position: normal +Z, object box (-1, -1, -1)..(1, 1, 1).
class PositionContext : public UvwContext {
public:
    explicit PositionContext(const Pos& p);
    Box3 ObjectBox() override { return Box3(Point3(-1.f, -1.f, -1.f), Point3(1.f, 1.f, 1.f)); }
};

// The density of a texture map's monochrome value at a position, for the core's ray marching. The map
// must have been updated for the time; evaluation only reads it, from any thread.
class DensityMap : public Abstract::VolumeFractalMap {
public:
    explicit DensityMap(Texmap* map) : mMap(map) {}
    float density(const Pos& p) const override;
    Texmap* map() const { return mMap; }

private:
    Texmap* mMap;
};

class FractalObject : public PluginTemplate<FractalObjectTraits>, public MaxSDK::Graphics::IObjectDisplay {
public:
    // Stored in scenes and read by the renderer: never renumber, retype or reuse.
    enum ParamId : ParamID {
        fractalType = 129,
        iterationSteps = 122,
        cdgEpsilon = 124,
        raymarchingSteps = 121,
        precisionSteps = 123,
        valueAdaptivity = 125,
        mandelbulbFormulaPower = 120,
        boxS = 130,
        boxR = 131,
        boxF = 132,
        texmap = 133,
        previzType = 126,
        pointPrevizCount = 127,
        previzResolution = 128,
    };
    enum Previz { SPHERE_ONLY = 0, FULL_DOT = 1, POINT_CLOUD = 2 };
    static constexpr std::uint32_t CLOUD_SEED = 123456789;
    static constexpr float INTERSECT_STEP = 0.5f;
    // The flag the renderer's interface answers when the viewport is to be traced.
    static constexpr int TRACE_FLAG = 1;

    FractalObject();
    ~FractalObject() override;

    const MCHAR* GetObjectName() override { return _M("Quenra Mandelbulb"); }
    void InitNodeName(MSTR& s) override { s = _M("QuenraFractal"); }
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    BaseInterface* GetInterface(Interface_ID id) override;
    using PluginTemplate::GetInterface;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message) override;

    // Animated parameters change the fractal: valid while the block is.
    Interval ObjectValidity(TimeValue t) override;

    // Viewport.
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                ViewExp* vpt) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    void GetDeformBBox(TimeValue t, Box3& box, Matrix3* tm = nullptr);
    bool UpdateDisplay(TimeValue t, INode* node, MaxSDK::Graphics::RenderItemHandleArray& targets) override;

    // The core's fractal description from the block at t (the map, when set, updated for t).
    VolumeFractalData description(TimeValue t);
    // Rebuilds the point cloud for t unless the description and count it holds are current.
    void updateCloud(TimeValue t);
    const Mesh& cloud() const { return mCloud; }
    int cloudRays() const { return mCloudRays; }
    int cloudBuilds() const { return mCloudBuilds; }
    const Mesh& sphere() const { return mSphere; }
    // The preview rays of a cloud of n rays: from and to points on the sphere of radius 2, in order.
    static void previewRays(int n, std::vector<Ray>& rays);

    // The dot-shaded preview into the viewport; false when the renderer does not ask for it (the
    // sphere was drawn instead). Stops early, with the blocks traced so far, once cancelled.
    bool fullDotRender(TimeValue t, INode* inode, ViewExp* vpt);
    // Cancels a dot-shaded preview running on another thread (the host's cancel flag does too).
    void cancelPreview() { mCancel = true; }
    // Blocks traced by the last dot-shaded preview, and how many it had.
    int dotBlocksTraced() const { return mDotTraced; }
    int dotBlocksTotal() const { return mDotTotal; }

private:
    void drawSphere(GraphicsWindow* gw, HitRegion* hitRegion, const Point3& color);

    ICore* mCore = nullptr;
    Mesh mSphere;
    Mesh mCloud;
    VolumeFractalData mCloudData;
    int mCloudRays = -1;
    int mCloudBuilds = 0;
    bool mDirty = true;
    std::unique_ptr<DensityMap> mDensity;
    std::atomic<bool> mCancel{false};
    int mDotTraced = 0;
    int mDotTotal = 0;
};

} // namespace Quenra
