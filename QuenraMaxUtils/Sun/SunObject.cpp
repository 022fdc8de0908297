/*
 * Implements the Quenra sun as a host light object. The block picks the colour: a fixed colour, a
 * blackbody temperature, or the averaged sun-disc colour of a fresh sky shader for the node's +Z
 * direction; EvalLightState and getSunState hand it to the host and renderer. A post-load callback
 * brings blocks of versions 0, 1000 and 1001 forward, baking old angle parameters into node
 * transforms, while the mLoading flag keeps setTargeted from reacting to block writes made during
 * that step. The viewport gizmo, hit test and bounds all size themselves from sunGizmoLength and
 * the unit circle built in the constructor.
 */
#include <algorithm>
#include <cmath>
#include <control.h>
#include <INaturalLightClass.h>
#include <quenra/Blackbody.h>
#include <quenra/Log.h>
#include <quenra/SkyShader.h>
#include "../Light/LightDisplay.h"
#include "../Light/Targets.h"
#include "../SkyTex/SkyTex.h"
#include "SunObject.h"
#include "SunRollout.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(SunObject);

namespace {

using P = SunObject;

// The host asks the class, not an object, whether it is a sun.
class SunNaturalLight : public INaturalLightClass {
public:
    using INaturalLightClass::INaturalLightClass;
    BOOL IsSun() override { return TRUE; }
    BOOL IsSky() override { return FALSE; }
};
enum : FunctionID { fnIsSun, fnIsSky };
// A single static interface on the class descriptor answers the host's natural-light query: this
// class is a sun and never a sky.
SunNaturalLight
    naturalLight({.id = NATURAL_LIGHT_CLASS_INTERFACE_ID,
                  .internal_name = "NaturalLightClass",
                  .description = "QuenraSun",
                  .cd = &SunObjectTraits::descriptor(),
                  .flags = FP_STATIC},
                 {
                     FPFn(fnIsSun, "isSun", TYPE_BOOL).caption("IsSun").impl(&SunNaturalLight::IsSun),
                     FPFn(fnIsSky, "isSky", TYPE_BOOL).caption("IsSky").impl(&SunNaturalLight::IsSky),
                 });

// Where the unsupported light operations fail.
constexpr AssertSite UNSUPPORTED_SITE{"Sun/SunObject", 200};
// Reported when a colour mode outside the known values reaches one of the colour switches.
constexpr AssertSite COLOR_MODE_SITE{"Sun/SunObject", 243};

// Normalises p, returning fallback when its length is zero, infinite or NaN (the comparison fails
// for NaN): (3, 4, 0) becomes (0.6, 0.8, 0), and (0, 0, 0) yields fallback.
Point3 unitOr(const Point3& p, const Point3& fallback) {
    const float len = Length(p);
    return len > 0.f && std::isfinite(len) ? p / len : fallback;
}

Color kelvinColor(float kelvin) {
    const Rgb c = blackbodyNormalizedRgb(kelvin);
    return Color(c.r, c.g, c.b);
}

// The rotation taking +Z to the unit direction d (about Z x d), or the identity when d is +Z.
Matrix3 rotationTo(const Point3& d) {
    // Directions within about 0.0014 rad of +Z return the identity, as the axis Z x d would be
    // nearly zero there.
    if (d.z >= 0.999999f) return Matrix3();
    // For d = -Z the cross product is zero and unitOr falls back to the X axis, giving a half turn
    // about X that still maps +Z to -Z.
    const Point3 k = unitOr(CrossProd(Point3::ZAxis, d), Point3::XAxis);
    const float a = std::acos(std::clamp(d.z, -1.f, 1.f));
    const float c = std::cos(a), s = std::sin(a);
    auto rotate = [&](const Point3& v) {
        // Rodrigues' rotation of v by angle a about the unit axis k.
        return v * c + CrossProd(k, v) * s + k * (DotProd(k, v) * (1.f - c));
    };
    // Rows hold the rotated X, Y and Z axes with zero translation; callers set the position.
    return Matrix3(rotate(Point3::XAxis), rotate(Point3::YAxis), rotate(Point3::ZAxis), Point3::Origin);
}

// The node transform without its scale.
Matrix3 withoutScale(const Matrix3& tm) {
    // Each axis row is normalised, so the gizmo keeps the size sunGizmoLength gives whatever the
    // node's scale; a collapsed axis falls back to the matching world axis.
    return Matrix3(unitOr(tm.GetRow(0), Point3::XAxis), unitOr(tm.GetRow(1), Point3::YAxis),
                   unitOr(tm.GetRow(2), Point3::ZAxis), tm.GetTrans());
}

class SunAccessor : public PBAccessor {
public:
    // Runs when the block stores one of the two parameters that name this accessor; owners that
    // are not suns are ignored.
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue) override {
        auto* sun = dynamic_cast<SunObject*>(owner);
        if (!sun) return;
        // A new temperature asks the rollout UI to redraw.
        if (id == P::blackbodyTemperature && sun->pblock) sun->pblock->GetDesc()->InvalidateUI();
        // Toggling targeted re-links the node targets through setTargeted, which does nothing
        // while mLoading is set.
        if (id == P::targeted) sun->setTargeted(v.i != 0);
    }
};
SunAccessor sunAccessor;

constexpr const char* VISIBLE_TIP = "Makes the light directly visible to the camera.";
constexpr const char* INTENSITY_TIP =
    "Relative intensity of the sun object. Value of 1 creates the physically "
    "correct sun illumination.";
constexpr const char* SIZE_TIP = "Size of the emissive disk, relative to the real world Sun. The physically "
                                 "plausible Sun or Moon objects have value 1";
constexpr const char* TEXTURED_TIP =
    "When disabled, the sun disk has uniform color on its entire surface. When enabled, there are subtle "
    "color differences towards its borders/horizon. Enabling this option can slow down rendering and "
    "produces no visible difference except when the sun is viewed directly in detail, so there is usually "
    "no need to enable it.";

// SunPostLoad compares the saved version against P::PB_VERSION. Obsolete entries keep the ids of
// retired parameters, so older files still load and the post-load step can read them. Temperature
// and targeted go through sunAccessor.
ParamBlockDesc2 sunPb(
    {0, "QuenraSunPb", "Sun paramblock", &SunObjectTraits::descriptor(),
     P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, P::PB_VERSION, 0},
    {{0, &sunRolloutTemplate(), L"Quenra Sun", 0, 0, &sunProc()}},
    {
        PBool(P::on, "on", P_ANIMATABLE).def(true).checkbox(IDC_SUN_ON),
        PBool(P::visibleDirectly, "visibleDirectly", P_ANIMATABLE)
            .def(true)
            .checkbox(IDC_SUN_VISIBLE)
            .tip(VISIBLE_TIP),
        PBool(P::visibleRefl, "visibleRefl", P_ANIMATABLE)
            .local("visibleInReflections")
            .def(true)
            .checkbox(IDC_SUN_VISIBLE_REFL),
        PBool(P::visibleRefr, "visibleRefr", P_ANIMATABLE)
            .local("visibleInRefractions")
            .def(true)
            .checkbox(IDC_SUN_VISIBLE_REFR),
        PFloat(P::intensity, "intensity", P_ANIMATABLE)
            .def(1.f)
            .range(0.f, 9999.f)
            .spinner(EDITTYPE_FLOAT, IDC_SUN_INTENSITY_EDIT, IDC_SUN_INTENSITY_SPIN)
            .tip(INTENSITY_TIP),
        PInt(P::colorMode, "colorMode", P_ANIMATABLE)
            .def(P::COLOR_REALISTIC)
            .range(0, 2)
            .radio({IDC_SUN_MODE_DIRECT, IDC_SUN_MODE_KELVIN, IDC_SUN_MODE_REALISTIC}, {0, 1, 2}),
        PColor(P::colorDirect, "colorDirect", P_ANIMATABLE)
            .local("colorDirectInput")
            .def(Color(1.f, 0.95f, 0.9f))
            .swatch(IDC_SUN_COLOR),
        PFloat(P::blackbodyTemperature, "blackbodyTemperature", P_ANIMATABLE)
            .local("colorKelvinTemp")
            .def(6500.f)
            .range(1000.f, 99999.f)
            .spinner(EDITTYPE_FLOAT, IDC_SUN_KELVIN_EDIT, IDC_SUN_KELVIN_SPIN)
            .accessor(&sunAccessor),
        PFloat(P::sizeMultiplier, "sizeMultiplier", P_ANIMATABLE)
            .local("size")
            .def(1.f)
            .range(0.1f, 64.f)
            .spinner(EDITTYPE_FLOAT, IDC_SUN_SIZE_EDIT, IDC_SUN_SIZE_SPIN)
            .tip(SIZE_TIP),
        PObsolete(P::obsoleteTargetDistance, TYPE_FLOAT),
        PObsolete(P::obsoleteTargetedFlag, TYPE_BOOL),
        PBool(P::separateSampling, "separateSampling", P_ANIMATABLE).def(true).checkbox(IDC_SUN_SEPARATE),
        PBool(P::textured, "textured", P_ANIMATABLE).def(false).checkbox(IDC_SUN_TEXTURED).tip(TEXTURED_TIP),
        PNode(P::excludeList, "excludeList").tab(0),
        PBool(P::excludeListIncludeMod, "excludeListIncludeMod", P_ANIMATABLE)
            .local("excludeListIncludeMode")
            .def(false),
        PObsolete(P::obsoleteAzimuth, TYPE_ANGLE),
        PObsolete(P::obsoleteZenithAngle, TYPE_ANGLE),
        PBool(P::targeted, "targeted", P_ANIMATABLE)
            .def(false)
            .checkbox(IDC_SUN_TARGETED)
            .accessor(&sunAccessor),
        PFloat(P::targetDistance, "targetDistance", P_ANIMATABLE).def(0.f),
    });

// Versions before 1002 stored the direction as two angles (degrees before 1000) and kept the target
// state apart from the node; each step brings the block one version forward.
class SunPostLoad : public PostLoadCallback {
public:
    explicit SunPostLoad(SunObject* sun) : mSun(sun) {}
    // Runs once after the scene loads, then deletes itself. mLoading is set around the correction
    // because writing targeted calls the accessor, and setTargeted must not rebuild targets during
    // the load.
    void proc(ILoad*) override {
        if (IParamBlock2* pb = mSun->pblock) {
            mSun->setLoading(true);
            correct(*pb);
            mSun->setLoading(false);
        }
        delete this;
    }

private:
    void correct(IParamBlock2& pb) {
        auto* info = dynamic_cast<IParamBlock2PostLoadInfo*>(pb.GetInterface(IPARAMBLOCK2POSTLOADINFO_ID));
        // A block without post-load information counts as the current version.
        const DWORD version = info ? info->GetVersion() : DWORD(P::PB_VERSION);
        // Only versions 0, 1000 and 1001 need work; every other version is left as it is.
        if (version != 0 && version != 1000 && version != 1001) return;
        // Version 0 stored the angles in degrees; they are converted in place at time 0 (90
        // becomes about 1.5708) before anything reads them.
        if (version == 0) {
            DEBUG_PRINT("Sun: doing post load correction");
            constexpr float DEG_TO_RAD = 0.017453292f;
            for (ParamID id : {P::obsoleteAzimuth, P::obsoleteZenithAngle})
                pb.SetValue(id, 0, pb.GetFloat(id, 0) * DEG_TO_RAD);
        }
        // Versions 0 and 1000 with the old targeted flag set copy the stored distance to the
        // current parameter and bake the angle pair into node rotations. This runs after the
        // degree conversion, so the bake reads radians.
        if (version <= 1000 && pb.GetInt(P::obsoleteTargetedFlag, 0) != 0) {
            pb.SetValue(P::targetDistance, 0, pb.GetFloat(P::obsoleteTargetDistance, 0));
            mSun->bakeObsoleteAngles();
        }
        // For all three versions, the targeted parameter is made to match whether the first node
        // actually has a target.
        if (INode* node = mSun->firstNode()) {
            const bool hasTarget = node->GetTarget() != nullptr;
            if ((pb.GetInt(P::targeted, 0) != 0) != hasTarget) pb.SetValue(P::targeted, 0, hasTarget);
        }
    }
    SunObject* mSun;
};

// Creation: the first click places the sun and its target on the ground, the second anchors the
// height measurement, moving lifts the sun, the next click ends.
class SunCreate : public CreateMouseCallBack {
public:
    // The callback object is shared, so each creation rebinds it and clears the anchor.
    void bind(SunObject* sun) {
        mSun = sun;
        mAnchored = false;
    }
    int proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat) override {
        // Abort ends creation; messages other than click and move are ignored.
        if (msg == MOUSE_ABORT) return CREATE_ABORT;
        if (msg != MOUSE_POINT && msg != MOUSE_MOVE) return CREATE_CONTINUE;
        // Without an object, a block or a viewport, creation is aborted.
        if (!mSun || !mSun->pblock || !vpt) return CREATE_ABORT;
        IPoint2 snapped;
        const Point3 p = vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_3D);
        const TimeValue t = GetCOREInterface()->GetTime();
        // First click: the sun is made targeted, and both it and its target go to the snapped
        // point lifted by 0.001.
        if (msg == MOUSE_POINT && point == 0) {
            mAnchored = false;
            // Setting the parameter reaches setTargeted through the accessor; the explicit call
            // below repeats it once a node exists.
            mSun->pblock->SetValue(P::targeted, 0, TRUE);
            mat = Matrix3();
            mat.SetTrans(p + Point3(0.f, 0.f, 0.001f));
            if (INode* node = mSun->firstNode()) {
                node->SetNodeTM(t, mat);
                mSun->setTargeted(true);
                if (INode* target = node->GetTarget()) target->SetNodeTM(t, mat);
            }
            return CREATE_CONTINUE;
        }
        // Second click: records the anchor and moves the target to the anchor height plus 0.001,
        // keeping its x and y.
        if (msg == MOUSE_POINT && !mAnchored) {
            mAnchored = true;
            mAnchor = p;
            if (INode* node = mSun->firstNode(); node && node->GetTarget()) {
                Matrix3 tm = node->GetTarget()->GetNodeTM(t);
                tm.SetTrans(Point3(tm.GetTrans().x, tm.GetTrans().y, mAnchor.z + 0.001f));
                node->GetTarget()->SetNodeTM(t, tm);
            }
            return CREATE_CONTINUE;
        }
        // Moves before the second click change nothing.
        if (!mAnchored) return CREATE_CONTINUE;
        const Point3 at = mat.GetTrans();
        // The height above the anchor equals the cursor's distance from it: with the anchor at z 0
        // and the cursor 30 units away, the sun sits at z 30.001. The third click stops creation.
        mat.SetTrans(Point3(at.x, at.y, mAnchor.z + 0.001f + Length(p - mAnchor)));
        return msg == MOUSE_POINT ? CREATE_STOP : CREATE_CONTINUE;
    }

private:
    SunObject* mSun = nullptr;
    bool mAnchored = false;
    Point3 mAnchor;
};

} // namespace

// Unit circle in the XY plane used for all gizmo drawing; drawGizmo reads indices 0 to 31, so it
// must hold at least 32 points. With 32, neighbours are 11.25 degrees apart.
SunObject::SunObject() {
    for (size_t k = 0; k < mCircle.size(); ++k) {
        const float a = float(k) * TWOPI / float(mCircle.size());
        mCircle[k] = Point3(std::cos(a), std::sin(a), 0.f);
    }
}

// The sun interface is answered by this object itself; every other id goes to the base.
BaseInterface* SunObject::GetInterface(Interface_ID id) {
    if (id == IPELMORA_SUN_INTERFACE_ID) return static_cast<IPelmoraSunInterface*>(this);
    return PluginTemplate::GetInterface(id);
}

// The correction is registered before the base load reads the block, and it runs only once the
// whole scene is in.
IOResult SunObject::Load(ILoad* iload) {
    iload->RegisterPostLoadCallback(new SunPostLoad(this));
    return PluginTemplate::Load(iload);
}

// One static callback serves every creation, rebound to the object being created.
CreateMouseCallBack* SunObject::GetCreateMouseCallBack() {
    static SunCreate create;
    create.bind(this);
    return &create;
}

// Only nodes whose object reference is this object itself count; other dependents are skipped.
std::vector<INode*> SunObject::nodes() {
    std::vector<INode*> out;
    for (ReferenceMaker* dep : Dependents())
        if (auto* node = dynamic_cast<INode*>(dep); node && node->GetObjectRef() == this) out.push_back(node);
    return out;
}

INode* SunObject::firstNode() {
    const std::vector<INode*> all = nodes();
    return all.empty() ? nullptr : all.front();
}

// True only for a daylight controller with at least one sub-controller; Display and HitTest skip
// such nodes.
bool SunObject::isDaylightDriven(INode* node) {
    Control* tm = node ? node->GetTMController() : nullptr;
    return tm && tm->NumSubs() > 0 && tm->SubAnim(0) && tm->ClassID() == DAYLIGHT_CONTROLLER_CLASS_ID;
}

void SunObject::setTargeted(bool value) {
    // Does nothing while loading or without a block.
    if (mLoading || !pblock) return;
    // When targets are turned off, the distance from the first targeted node to its target at the
    // current time is kept in targetDistance, which then sets the free sun's gizmo length.
    if (!value) {
        for (INode* node : nodes())
            if (INode* target = node->GetTarget()) {
                const TimeValue t = GetCOREInterface()->GetTime();
                const float d = Length(target->GetNodeTM(t).GetTrans() - node->GetNodeTM(t).GetTrans());
                mLoading = true; // storing the distance must not come back here
                pblock->SetValue(targetDistance, 0, d);
                mLoading = false;
                break;
            }
    }
    setNodeTargets(*this, value, pblock->GetFloat(targetDistance, 0));
}

// ---- colour -----------------------------------------------------------------------------------

void SunObject::resetObsoleteColorMode() {
    // The user is warned unless the host is in quiet mode, and the mode becomes realistic at time
    // 0.
    Interface* ip = GetCOREInterface();
    if (!ip->GetQuietMode())
        MessageBox(ip->GetMAXHWnd(), _M("Obsolete sun parameters detected. Please resave"),
                   _M("Quenra warning"), MB_OK);
    pblock->SetValue(colorMode, 0, int(COLOR_REALISTIC));
}

// Returns the sun colour in the renderer's radiance scale, with alpha holding RADIANCE_SCALE
// itself; every parameter read narrows valid.
AColor SunObject::computeSunColor(TimeValue t, const Point3& direction, SkyTex* sky, Interval& valid,
                                  int samples) {
    int mode = COLOR_REALISTIC;
    pblock->GetValue(colorMode, t, mode, valid);
    switch (mode) {
    // Direct and Kelvin colours are simply scaled to radiance.
    case COLOR_DIRECT: {
        Color c;
        pblock->GetValue(colorDirect, t, c, valid);
        return AColor(c.r * RADIANCE_SCALE, c.g * RADIANCE_SCALE, c.b * RADIANCE_SCALE, RADIANCE_SCALE);
    }
    case COLOR_KELVIN: {
        float kelvin = 6500.f;
        pblock->GetValue(blackbodyTemperature, t, kelvin, valid);
        const Color c = kelvinColor(kelvin) * RADIANCE_SCALE;
        return AColor(c.r, c.g, c.b, RADIANCE_SCALE);
    }
    case 3:
    case 4:
        resetObsoleteColorMode();
        [[fallthrough]];
    // A fresh shader is set up for this direction on each call. Without a sky map the record keeps
    // its defaults; with one, the map's Update also narrows valid. The sun colour is black before
    // init, and samples sets how many disc points are averaged: 1000 for getSunState and 50 for
    // the viewport colour.
    case COLOR_REALISTIC: {
        SkyParams params;
        if (sky) {
            sky->Update(t, valid);
            params = sky->skyParams();
        }
        SunLight sun;
        sun.direction = Dir(direction.x, direction.y, direction.z);
        sun.color = Rgb::BLACK;
        pblock->GetValue(sizeMultiplier, t, sun.sizeMultiplier, valid);
        SkyShader shader;
        shader.init(params, sun);
        const Rgb c = shader.avgSunColor(samples);
        return AColor(c.r, c.g, c.b, RADIANCE_SCALE);
    }
    default:
        assertionFailure(COLOR_MODE_SITE);
    }
}

// Without a node the transform is the identity, so the colour is evaluated for straight up (+Z).
// The validity interval is discarded.
void SunObject::getSunState(TimeValue t, INode* node, Matrix3& tmOut, Color& colorOut, float& sizeOut) {
    tmOut = node ? node->GetObjTMAfterWSM(t) : Matrix3();
    Interval valid = FOREVER;
    const AColor c = computeSunColor(t, tmOut.GetRow(2), nullptr, valid, 1000);
    colorOut = Color(c.r, c.g, c.b);
    sizeOut = pblock->GetFloat(sizeMultiplier, t);
}

// Viewport colour: no radiance scale, negatives clamped to zero, then the host's gamma. Modes 3
// and 4 are reset in the block, and this call continues with the Kelvin colour.
Point3 SunObject::GetRGBColor(TimeValue t, Interval& valid) {
    int mode = COLOR_REALISTIC;
    pblock->GetValue(colorMode, t, mode, valid);
    Point3 c;
    switch (mode) {
    case COLOR_DIRECT: {
        Color d;
        pblock->GetValue(colorDirect, t, d, valid);
        c = Point3(d.r, d.g, d.b);
        break;
    }
    case 3:
    case 4:
        resetObsoleteColorMode();
        [[fallthrough]];
    case COLOR_KELVIN: {
        float kelvin = 6500.f;
        pblock->GetValue(blackbodyTemperature, t, kelvin, valid);
        const Color k = kelvinColor(kelvin);
        c = Point3(std::max(k.r, 0.f), std::max(k.g, 0.f), std::max(k.b, 0.f));
        break;
    }
    case COLOR_REALISTIC: {
        INode* node = firstNode();
        // Without a node the realistic colour is taken for straight up.
        const Point3 dir = node ? node->GetObjTMAfterWSM(t).GetRow(2) : Point3::ZAxis;
        // The factor removes the radiance scale that computeSunColor applies.
        const AColor s = computeSunColor(t, dir, nullptr, valid, 50) * (1.f / RADIANCE_SCALE);
        c = Point3(std::max(s.r, 0.f), std::max(s.g, 0.f), std::max(s.b, 0.f));
        break;
    }
    default:
        assertionFailure(COLOR_MODE_SITE);
    }
    return applyHostGamma(c);
}

// ---- what the host asks of a light ------------------------------------------------------------

void SunObject::SetUseLight(int onOff) { pblock->SetValue(on, 0, onOff != 0); }
// On/off is read at time 0 whatever the current time.
BOOL SunObject::GetUseLight() { return pblock->GetInt(on, 0); }
void SunObject::SetRGBColor(TimeValue t, Point3& rgb) {
    pblock->SetValue(colorDirect, t, Color(rgb.x, rgb.y, rgb.z));
}
void SunObject::SetIntensity(TimeValue t, float f) { pblock->SetValue(intensity, t, f); }

// A light that is off reports zero intensity whatever the block holds.
float SunObject::GetIntensity(TimeValue t, Interval& valid) {
    if (!GetUseLight()) return 0.f;
    float f = 0.f;
    pblock->GetValue(intensity, t, f, valid);
    return f;
}

// The host's target distance is the gizmo length: to the daylight parent, to the target, or the
// stored distance.
float SunObject::GetTDist(TimeValue t, Interval&) { return sunGizmoLength(t, firstNode()); }
// Specular follows the reflection visibility flag.
BOOL SunObject::GetAffectSpecular() { return pblock->GetInt(visibleRefl, 0) != 0; }

// Reports a direct light with the gamma-applied viewport colour and zero intensity when off; every
// attenuation is switched off.
RefResult SunObject::EvalLightState(TimeValue t, Interval& valid, LightState* ls) {
    ls->type = DIRECT_LGT;
    ls->on = GetUseLight();
    const Point3 c = GetRGBColor(t, valid);
    ls->color = Color(c.x, c.y, c.z);
    ls->intens = GetIntensity(t, valid);
    ls->hotsize = GetHotspot(t, valid);
    ls->fallsize = GetFallsize(t, valid);
    ls->shape = GetSpotShape();
    ls->aspect = GetAspect(t, valid);
    ls->overshoot = FALSE;
    ls->shadow = GetShadow();
    ls->affectDiffuse = GetAffectDiffuse();
    ls->affectSpecular = GetAffectSpecular();
    ls->ambientOnly = FALSE;
    ls->useNearAtten = FALSE;
    ls->nearAttenStart = 0.f;
    ls->nearAttenEnd = 0.f;
    ls->useAtten = FALSE;
    ls->attenStart = 1.f;
    ls->attenEnd = 0.f;
    return REF_SUCCEED;
}

// Operations this light does not support end in UNSUPPORTED_SITE instead of acting.
void SunObject::SetAtten(TimeValue, int, float) { assertionFailure(UNSUPPORTED_SITE); }
float SunObject::GetAtten(TimeValue, int, Interval&) { assertionFailure(UNSUPPORTED_SITE); }
void SunObject::SetTDist(TimeValue, float) { assertionFailure(UNSUPPORTED_SITE); }
void SunObject::SetAspect(TimeValue, float) { assertionFailure(UNSUPPORTED_SITE); }
void SunObject::SetUseAtten(int) { assertionFailure(UNSUPPORTED_SITE); }
BOOL SunObject::GetUseAtten() { assertionFailure(UNSUPPORTED_SITE); }
void SunObject::SetAttenDisplay(int) { assertionFailure(UNSUPPORTED_SITE); }
BOOL SunObject::GetAttenDisplay() { assertionFailure(UNSUPPORTED_SITE); }
void SunObject::SetProjMap(Texmap*) { assertionFailure(UNSUPPORTED_SITE); }
void SunObject::UpdateTargDistance(TimeValue, INode*) { assertionFailure(UNSUPPORTED_SITE); }
void SunObject::ShallowCopy(GenLight*) { assertionFailure(UNSUPPORTED_SITE); }

// ---- load-time correction ---------------------------------------------------------------------

void SunObject::bakeObsoleteAngles() {
    // Turns the obsolete azimuth and zenith angles into node rotations over the whole animation
    // range. Animate mode is on so each SetNodeTM writes a key, and it is restored afterwards.
    // Each node keeps the position it has at the current time.
    Interface* ip = GetCOREInterface();
    const Interval range = ip->GetAnimRange();
    // At least one tick per step, so the loop below always advances.
    const TimeValue frame = std::max(ip->GetTicksPerFrame(), 1);
    const TimeValue now = ip->GetTime();
    const bool wasAnimating = AnimateOn();
    SetAnimateMode(true);
    for (INode* node : nodes()) {
        const Point3 position = node->GetNodeTM(now).GetTrans();
        for (TimeValue t = range.Start(); t <= range.End();) {
            Interval valid = FOREVER;
            float phi = 0.f, theta = 0.f;
            pblock->GetValue(obsoleteAzimuth, t, phi, valid);
            pblock->GetValue(obsoleteZenithAngle, t, theta, valid);
            // Spherical to Cartesian with theta measured from +Z: theta 0 gives (0, 0, 1) and the
            // identity; theta pi/2 with phi 0 gives (1, 0, 0).
            const Point3 d(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
            Matrix3 tm = rotationTo(d);
            tm.SetTrans(position);
            node->SetNodeTM(t, tm);
            // Step to the end of the values' validity, in whole frames, at least one frame on.
            const std::int64_t end = valid.End() >= range.End() ? std::int64_t(range.End()) + frame
                                                                : std::int64_t(valid.End()) / frame * frame;
            // With 160 ticks per frame and values valid up to 500, the next t is 480; valid only
            // up to 100 gives 0, raised to 160. Validity past the range end jumps beyond it and
            // ends the loop.
            t = TimeValue(std::max<std::int64_t>(end, std::int64_t(t) + frame));
        }
    }
    SetAnimateMode(wasAnimating);
}

// ---- viewport ---------------------------------------------------------------------------------

float SunObject::sunGizmoLength(TimeValue t, INode* node) {
    // Sources in order: a daylight-driven node measures to its parent, a targeted node to its
    // target, and anything else uses targetDistance at t.
    if (node && isDaylightDriven(node) && node->GetParentNode())
        return Length(node->GetNodeTM(t).GetTrans() - node->GetParentNode()->GetNodeTM(t).GetTrans());
    if (node && node->GetTarget())
        return Length(node->GetNodeTM(t).GetTrans() - node->GetTarget()->GetNodeTM(t).GetTrans());
    return pblock->GetFloat(targetDistance, t);
}

// Draws in the node's scale-free space: a disc of radius len times sin(size x SUN_ANGLE), 16
// spokes to every second rim point, and a 16-point star alternating 0.65 and 1 of 0.06 len. A free
// sun is drawn len up the +Z axis, with a shaft and two crossed arrowheads of size len/10 at the
// origin; a targeted one is drawn at the origin.
void SunObject::drawGizmo(GraphicsWindow* gw, TimeValue t, INode* node) {
    const float len = sunGizmoLength(t, node);
    const float s = std::sin((pblock->GetFloat(sizeMultiplier, t) + 1e-6f) * SUN_ANGLE);
    const bool free = node->GetTarget() == nullptr;
    const Point3 c(0.f, 0.f, free ? len : 0.f);
    std::array<Point3, 32> disc;
    for (size_t k = 0; k < disc.size(); ++k)
        disc[k] = c + mCircle[k] * (s * len);
    gw->polyline(int(disc.size()), disc.data(), nullptr, TRUE, nullptr);
    for (size_t k = 0; k < disc.size(); k += 2) {
        const Point3 spoke[2] = {c, disc[k]};
        gw->polyline(2, spoke, nullptr, FALSE, nullptr);
    }
    std::array<Point3, 16> star;
    for (size_t j = 0; j < star.size(); ++j)
        star[j] = c + mCircle[2 * j] * (0.06f * len * (j % 2 == 0 ? 0.65f : 1.f));
    gw->polyline(int(star.size()), star.data(), nullptr, TRUE, nullptr);
    if (free) {
        const Point3 shaft[2] = {Point3::Origin, c};
        gw->polyline(2, shaft, nullptr, FALSE, nullptr);
        const float a = len / 10.f;
        const Point3 head1[3] = {Point3::Origin, Point3(a / 2.f, 0.f, a), Point3(-a / 2.f, 0.f, a)};
        const Point3 head2[3] = {Point3::Origin, Point3(0.f, a / 2.f, a), Point3(0.f, -a / 2.f, a)};
        gw->polyline(3, head1, nullptr, TRUE, nullptr);
        gw->polyline(3, head2, nullptr, TRUE, nullptr);
    }
}

// Daylight-driven nodes draw nothing here. Wireframe is forced for the gizmo, and the previous
// limits are restored.
int SunObject::Display(TimeValue t, INode* inode, ViewExp* vpt, int) {
    if (!inode || !vpt || !vpt->getGW()) return 0;
    GraphicsWindow* gw = vpt->getGW();
    if (isDaylightDriven(inode)) return 0;
    gw->setColor(LINE_COLOR, lightLineColor(inode, GetUseLight() != 0));
    const DWORD limits = gw->getRndLimits();
    gw->setRndLimits(limits | GW_WIREFRAME);
    gw->setTransform(withoutScale(inode->GetNodeTM(t)));
    drawGizmo(gw, t, inode);
    drawTargetLine(gw, inode, t, true);
    gw->setRndLimits(limits);
    return 0;
}

// Picks in wireframe without the depth buffer, testing the gizmo first. The target line is tried
// only if that misses, and a hit on it marks the target of the pair via SetTargetNodePair(1).
int SunObject::HitTest(TimeValue t, INode* inode, int type, int crossing, int, IPoint2* p, ViewExp* vpt) {
    if (!inode || !vpt || !vpt->getGW() || !p || isDaylightDriven(inode)) return 0;
    GraphicsWindow* gw = vpt->getGW();
    HitRegion region;
    MakeHitRegion(region, type, crossing, 4, p);
    const DWORD limits = gw->getRndLimits();
    gw->setRndLimits((limits | GW_PICK | GW_WIREFRAME) & ~GW_Z_BUFFER);
    gw->setHitRegion(&region);
    gw->clearHitCode();
    gw->setTransform(withoutScale(inode->GetNodeTM(t)));
    drawGizmo(gw, t, inode);
    BOOL hit = gw->checkHitCode();
    if (!hit && drawTargetLine(gw, inode, t, false) && (hit = gw->checkHitCode()))
        inode->SetTargetNodePair(1);
    gw->setRndLimits(limits);
    return hit;
}

// Follows drawGizmo: the radius covers both the disc and the star (at least 0.06 len). Free suns
// span 0 to len in z, targeted ones -len to 0, and daylight-driven ones are flat at z 0.
void SunObject::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp*, Box3& box) {
    const float len = sunGizmoLength(t, inode);
    const float s = std::sin((pblock->GetFloat(sizeMultiplier, t) + 1e-6f) * SUN_ANGLE);
    const float r = std::max(0.06f, s) * len;
    float zMin = 0.f, zMax = len;
    if (inode && isDaylightDriven(inode))
        zMax = 0.f;
    else if (inode && inode->GetTarget())
        zMin = -len, zMax = 0.f;
    box = Box3(Point3(-r, -r, zMin), Point3(r, r, zMax));
}

// Transforms all eight local corners by the scale-free node matrix; bit 0 of i picks x, bit 1 y
// and bit 2 z, so i = 5 is (max x, min y, max z). Without a node the box stays empty after Init.
void SunObject::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) {
    Box3 local;
    GetLocalBoundBox(t, inode, vpt, local);
    box.Init();
    if (!inode) return;
    const Matrix3 tm = withoutScale(inode->GetNodeTM(t));
    for (int i = 0; i < 8; ++i)
        box +=
            tm.PointTransform(Point3(i & 1 ? local.pmax.x : local.pmin.x, i & 2 ? local.pmax.y : local.pmin.y,
                                     i & 4 ? local.pmax.z : local.pmin.z));
}

} // namespace Quenra
