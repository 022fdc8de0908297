// The renderer's sun: a directional light along its node's +Z axis (towards the sun), sized relative
// to the real sun, coloured directly, by temperature or by the sky model; free, targeted or driven by
// a daylight system.
#pragma once
#include <array>
#include "../PluginTemplate.h"
#include "IPelmoraSunInterface.h"

namespace Quenra {

class SunObject;
class SkyTex;

struct SunObjectTraits : PluginTraits<SunObject, GenLight, "QuenraSun"> {};

// The class of a daylight system's controller that drives a sun node.
inline constexpr Class_ID DAYLIGHT_CONTROLLER_CLASS_ID(0x4A1E6DEB, 0x31C77D57);

class SunObject : public PluginTemplate<SunObjectTraits>, public IPelmoraSunInterface {
public:
    // Ids, types and internal names are stored in scenes and read by the renderer: never renumber,
    // retype or reuse one; retire a parameter by marking it obsolete.
    enum ParamId : ParamID {
        on = 100,
        visibleDirectly = 105,
        visibleRefl = 115,
        visibleRefr = 116,
        intensity = 101,
        colorMode = 107,
        colorDirect = 108,
        blackbodyTemperature = 109,
        sizeMultiplier = 104,
        obsoleteTargetDistance = 106, // a distance until version 1000
        obsoleteTargetedFlag = 112,   // with 106, angles 102/103 gave the direction until version 1000
        separateSampling = 113,
        textured = 114,
        excludeList = 117,
        excludeListIncludeMod = 118,
        obsoleteAzimuth = 102,     // phi
        obsoleteZenithAngle = 103, // theta, from +Z
        targeted = 119,
        targetDistance = 120,
    };
    enum ColorMode { COLOR_DIRECT = 0, COLOR_KELVIN = 1, COLOR_REALISTIC = 2 };
    static constexpr int PB_VERSION = 1002;
    // computeSunColor's scale: a colour of 1 is this radiance (W/(sr m^2)), about the real sun's.
    static constexpr float RADIANCE_SCALE = 2000000.f;
    // Angular radius of the real sun in radians.
    static constexpr float SUN_ANGLE = 0.0044505894f;

    SunObject();

    // Colour of the sun for a direction (towards the sun), in the renderer's radiance scale; with a
    // sky map its parameters at t, else the sky map's defaults. Narrows valid by the block.
    virtual AColor computeSunColor(TimeValue t, const Point3& direction, SkyTex* sky, Interval& valid,
                                   int samples);

    // The renderer's interface.
    void getSunState(TimeValue t, INode* node, Matrix3& tmOut, Color& colorOut, float& sizeOut) override;
    BaseInterface* GetInterface(Interface_ID id) override;
    using PluginTemplate::GetInterface;

    // Host identity, lifecycle.
    const MCHAR* GetObjectName() override { return _M("QuenraSun"); }
    void InitNodeName(MSTR& s) override { s = _M("QuenraSun"); }
    IOResult Load(ILoad* iload) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override;
    Interval ObjectValidity(TimeValue t) override { return Validity(t); }

    // Viewport.
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                ViewExp* vpt) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;
    void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) override;

    // What the host asks of every light.
    RefResult EvalLightState(TimeValue t, Interval& valid, LightState* ls) override;
    void SetUseLight(int onOff) override;
    BOOL GetUseLight() override;
    void Enable(int enab) override { SetUseLight(enab); }
    float GetHotspot(TimeValue, Interval&) override { return 100000.f; }
    float GetFallsize(TimeValue, Interval&) override { return 100000.f; }
    void SetHotspot(TimeValue, float) override {}
    void SetFallsize(TimeValue, float) override {}
    float GetTDist(TimeValue t, Interval& valid) override;
    void SetRGBColor(TimeValue t, Point3& rgb) override;
    Point3 GetRGBColor(TimeValue t, Interval& valid) override;
    using LightObject::GetRGBColor;
    void SetIntensity(TimeValue t, float f) override;
    float GetIntensity(TimeValue t, Interval& valid) override;
    using LightObject::GetIntensity;
    float GetAspect(TimeValue, Interval&) override { return 1.f; }
    GenLight* NewLight(int) override { return new SunObject(); }
    int Type() override { return DIR_LIGHT; }
    BOOL IsSpot() override { return FALSE; }
    BOOL IsDir() override { return TRUE; }
    int GetSpotShape() override { return 1; }
    BOOL GetAffectDiffuse() override { return TRUE; }
    BOOL GetAffectSpecular() override;
    int GetShadow() override { return 1; }
    ExclList* GetExclList() override { return &mNoExclusions; }
    // Not supported by the sun.
    void SetAtten(TimeValue, int, float) override;
    float GetAtten(TimeValue, int, Interval&) override;
    void SetTDist(TimeValue, float) override;
    void SetAspect(TimeValue, float) override;
    void SetUseAtten(int) override;
    BOOL GetUseAtten() override;
    void SetAttenDisplay(int) override;
    BOOL GetAttenDisplay() override;
    void SetProjMap(Texmap*) override;
    void UpdateTargDistance(TimeValue, INode*) override;
    void ShallowCopy(GenLight*) override;

    // Sun specifics, shared with the rollout, the creation procedure and the load-time correction.
    void setTargeted(bool value);
    // The viewport length of the gizmo for a node (see the class comment of the display code).
    float sunGizmoLength(TimeValue t, INode* node);
    // The first scene node of this sun, or null.
    INode* firstNode();
    // Every scene node of this sun.
    std::vector<INode*> nodes();
    static bool isDaylightDriven(INode* node);
    // colorMode 3 and 4 of old scenes: warn (unless quiet) and store the realistic mode.
    void resetObsoleteColorMode();
    // Turns the obsolete direction angles into node rotations over the animation range.
    void bakeObsoleteAngles();
    bool loading() const { return mLoading; }
    void setLoading(bool on) { mLoading = on; }

private:
    void drawGizmo(GraphicsWindow* gw, TimeValue t, INode* node);

    std::array<Point3, 32> mCircle; // unit circle, k * 2 pi / 32
    bool mLoading = false;
    ExclList mNoExclusions;
};

} // namespace Quenra
