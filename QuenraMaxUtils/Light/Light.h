// The renderer's area light: an emitter mesh of four shapes, physical units, colour by value,
// temperature or map, an optional IES profile, targets and viewport gizmos.
#pragma once
#include <memory>
#include <assetmanagement.h>
#include <quenra/Ies.h>
#include "../PluginTemplate.h"
#include "IPelmoraLightInterface.h"
#include "LightTypes.h"

namespace Quenra {

class Light;

struct LightTraits : PluginTraits<Light, GenLight, "QuenraLight"> {};

class Light : public PluginTemplate<LightTraits>, public IPelmoraLightInterface {
public:
    // Ids, types and internal names are stored in scenes and read by the renderer: never renumber,
    // retype or reuse one; retire a parameter by marking it obsolete.
    enum ParamId : ParamID {
        on = 120,
        shape = 121,
        visibleDirectly = 122,
        visibleRefl = 128,
        visibleRefr = 119,
        occludeOtherLights = 129,
        color = 130,
        intensity = 131,
        colorMode = 132,
        intensityUnits = 136,
        blackbodyTemp = 133,
        excludeList = 134,
        excludeIncludeMod = 135,
        targeted = 137,
        targetDistance = 138,
        height = 161,
        width = 160,
        directionality = 162,
        segments = 163,
        iesOn = 124,
        iesFile = 125,
        iesSharpnessFake = 127,
        gizmoDisplaySize = 126,
        texmap = 139,
        shadowcatcherIlluminator = 140,
        twosidedEmission = 141,
        viewportWireframe = 142,
    };
    enum Shape { SHAPE_SPHERE = 0, SHAPE_RECTANGLE = 1, SHAPE_DISK = 2, SHAPE_CYLINDER = 3 };
    enum Units { UNITS_RADIANCE = 0, UNITS_LUMEN = 1, UNITS_CANDELA = 2, UNITS_LUX = 3 };
    enum ColorMode { COLOR_DIRECT = 0, COLOR_KELVIN = 1, COLOR_TEXMAP = 2 };
    enum class IesStatus { NoFile, Missing, Invalid, Valid };

    Light();
    ~Light() override;

    // The renderer's interface.
    Mesh* getRenderMesh(TimeValue t, Mesh*& meshOut, BOOL& needDelete) override;
    void getEmission(TimeValue t, const Matrix3& nodeTm, Point3& colorOut, float& radianceOut,
                     Texmap*& mapOut) override;
    BaseInterface* GetInterface(Interface_ID id) override;
    using PluginTemplate::GetInterface;

    // Host identity, lifecycle and references.
    const MCHAR* GetObjectName() override { return _M("QuenraLight"); }
    void InitNodeName(MSTR& s) override { s = _M("QuenraLight"); }
    void Reset() override;
    ReferenceTarget* Clone(RemapDir& remap) override;
    IOResult Load(ILoad* iload) override;
    void RefAdded(RefMakerHandle rm) override;
    void EnumAuxFiles(AssetEnumCallback& assetEnum, DWORD flags) override;
    CreateMouseCallBack* GetCreateMouseCallBack() override { return mType->getCreateCallback(); }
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
    float GetHotspot(TimeValue, Interval&) override { return 0.5f; }
    float GetFallsize(TimeValue t, Interval& valid) override;
    float GetTDist(TimeValue, Interval&) override { return 100.f; }
    void SetRGBColor(TimeValue t, Point3& rgb) override;
    Point3 GetRGBColor(TimeValue t, Interval& valid) override;
    using LightObject::GetRGBColor;
    void SetIntensity(TimeValue t, float f) override;
    float GetIntensity(TimeValue t, Interval& valid) override;
    using LightObject::GetIntensity;
    float GetAspect(TimeValue, Interval&) override { return 1.f; }
    Point3 GetHSVColor(TimeValue, Interval&) override { return Point3(1.f, 1.f, 1.f); }
    GenLight* NewLight(int type) override { return new Light(); }
    int Type() override;
    int GetSpotShape() override { return shapeAt(0) == SHAPE_RECTANGLE ? 0 : 1; }
    BOOL GetAffectDiffuse() override { return TRUE; }
    BOOL GetAffectSpecular() override;
    int GetUseGlobal() override { return 1; }
    int GetShadow() override { return 1; }
    int GetShadowType() override { return 1; }
    ExclList* GetExclList() override { return &mNoExclusions; }
    // The host asks this of every targeted light whenever its node is evaluated; the light's
    // target distance only places new targets, so there is nothing to update.
    void UpdateTargDistance(TimeValue, INode*) override {}
    // Not supported by this light.
    void SetHotspot(TimeValue, float) override;
    void SetFallsize(TimeValue, float) override;
    void SetAtten(TimeValue, int, float) override;
    float GetAtten(TimeValue, int, Interval&) override;
    void SetTDist(TimeValue, float) override;
    void SetAspect(TimeValue, float) override;
    void SetUseAtten(int) override;
    BOOL GetUseAtten() override;
    void SetAttenDisplay(int) override;
    BOOL GetAttenDisplay() override;
    void SetProjMap(Texmap*) override;
    void ShallowCopy(GenLight*) override;

    // Face and vertex counts of the emitter mesh.
    void PolygonCount(TimeValue t, int& numFaces, int& numVerts);

    // Light specifics, shared with the rollouts, the shapes and the renderer's reads.
    void setShape(int value);
    void setTargeted(bool value);
    void updateEmitterArea(TimeValue t, const Matrix3& tm);
    // Radiance in the renderer's unit (W/(sr m^2)) of `value` given in `units` over `area` system
    // units squared; fails an assertion for an unknown unit.
    static float emissionUnitFactor(int units, float area, float value);
    // Converts the intensity so that the radiance stays when the unit changes to newUnits.
    void changeUnits(int newUnits, TimeValue t);
    // Black-body colour of the temperature, its largest component 1.
    static Color kelvinColor(float kelvin);
    float emitterArea() const { return mEmitterArea; }
    int areaUnits() const { return mAreaUnits; }
    Abstract::LightType& lightType() { return *mType; }
    bool attachedToNode() const { return mAttachedToNode; }
    bool loading() const { return mLoading; }
    void setLoading(bool on) { mLoading = on; }

    // IES profile.
    void loadIes();
    void markIesDirty();
    void drawIesWeb(GraphicsWindow* gw, TimeValue t);
    const MSTR& iesCaption() const { return mIesCaption; }
    const MSTR& iesInfo() const { return mIesInfo; }
    bool iesDirty() const { return mIesDirty; }
    const std::shared_ptr<const DirectionDistribution>& iesData() const { return mIesData; }
    // The asset named by iesFile (the null asset when it names none).
    MaxSDK::AssetManagement::AssetUser iesAsset(TimeValue t = 0);
    const Box3& gizmoBox() const { return mGizmoBox; }

private:
    // What construction, reset, clone and load share.
    void initialise();
    int shapeAt(TimeValue t);
    bool drawable(TimeValue t);

    friend BaseInterface* lightOpsInterface(Light& light, Interface_ID id);
    std::unique_ptr<BaseInterface> mOps; // the script interface, made on first request
    std::unique_ptr<Abstract::LightType> mType;
    std::shared_ptr<const DirectionDistribution> mIesData;
    bool mIesDirty = true;
    MSTR mIesCaption = _M("None");
    MSTR mIesInfo;
    Box3 mGizmoBox;
    float mEmitterArea = 0.f;
    int mAreaUnits = -1;
    bool mAttachedToNode = false;
    bool mLoading = false;
    ExclList mNoExclusions;
};

} // namespace Quenra
