// What the renderer plug-in shares with plug-in libraries loaded beside it: its renderer class, its
// shade contexts and its global function interface. Each class's key function lives in the
// renderer's interface library so that run-time type tests agree across dlopen'ed modules.
#pragma once
#include <functional>
#include <imtl.h>
#include <ifnpub.h>
#include <object.h>
#include <quenra/ShadeContext.h>

namespace Quenra {

inline constexpr Class_ID QUENRA_MAX_CLASS_ID(0x62A85DCC, 0x523C3604);
inline constexpr Interface_ID QUENRA_FP_INTERFACE_ID(0x0AB39874, 0x00937C45);

class SunLight;

// The renderer's shade context base: carries the core shade context of the point being shaded.
class MaxShadeContextBase : public ShadeContext {
public:
    explicit MaxShadeContextBase(IShadeContext* core) : mCore(core) {}
    ~MaxShadeContextBase() override;
    IShadeContext* getCoreContext() const { return mCore; }
    // The scene's sun as the renderer sees it, or none.
    virtual INode* getSun() const { return mSun; }
    void setSun(INode* sun) { mSun = sun; }

protected:
    IShadeContext* mCore;
    INode* mSun = nullptr;
};

class MaxShadeContext : public MaxShadeContextBase {
public:
    using MaxShadeContextBase::MaxShadeContextBase;
    ~MaxShadeContext() override;
};

// What a shadow generator is offered at a lit point during a render.
class LightShadeContext : public ShadeContext {
public:
    ~LightShadeContext() override;
    Point3 shadingPoint;
    float sampleCountFactor = 1.f;
    // 2D random samples in [0, 1)^2; the renderer decides the sequence.
    std::function<Point2(int index)> sample2D;
    // Traces a shadow ray from the shading point towards a world point: 1 unoccluded, 0 occluded.
    std::function<float(const Point3& from, const Point3& to)> traceShadowRay;
    // The result the shadow generator writes for the renderer.
    Color shadowResult{1.f, 1.f, 1.f};
};

// The renderer class as the library sees it.
class QuenraMax : public Renderer {
public:
    ~QuenraMax() override;
    enum ParamId : ParamID {
        ENVIRONMENT_MAP = 1001,
        USE_ENVIRONMENT_MAP = 1013,
        USE_OWN_ENVIRONMENT = 1057,
        PHOTOGRAPHIC_EXPOSURE = 1077,
    };
};

// The renderer's global function interface: one operation taking a viewport and a flag.
class QuenraFp : public FPInterfaceDesc {
public:
    using FPInterfaceDesc::FPInterfaceDesc;
    ~QuenraFp() override;
};

// The current production renderer when it is this renderer, else null.
QuenraMax* currentQuenraRenderer();

} // namespace Quenra
