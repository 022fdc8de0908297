/*
 * Provides an area light of four shapes whose parameter block drives both the renderer and the
 * host's light interface. LightAccessor reacts to shape, IES, units and target changes; mType,
 * rebuilt by setShape, supplies the mesh, box and gizmo. updateEmitterArea records the world-space
 * emitter area and the units in force, from Display and getEmission. changeUnits and
 * EvalLightState depend on that shared state: until it is measured, unit changes do not rescale
 * and the host's light state is asked for again. mLoading keeps initialisation and loading from
 * changing the targets of nodes.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <quenra/Blackbody.h>
#include "../MapCommon/NodeLists.h"
#include "../RolloutPaint.h"
#include "Light.h"
#include "LightDisplay.h"
#include "LightRollouts.h"
#include "Targets.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(Light);

namespace {

using P = Light;
// Upper bound of ranges that are open above.
constexpr float INF = std::numeric_limits<float>::infinity();
constexpr float LM_PER_W_PI = 2145.7078f; // 683 lm/W times pi
constexpr float CD_PER_W = 683.f;

constexpr const char* VISIBLE_TIP = "Makes the light directly visible to the camera.";
constexpr const char* OCCLUDE_TIP = "When enabled, this light blocks shadow rays from other lights in the "
                                    "scene. That is to say, its geometry "
                                    "casts shadows when other lights shine at it.";
constexpr const char* UNITS_TIP =
    "Physical units for the light emission. The default option (W/(sr.m^2)) is in "
    "Quenra equal to the \"image units\"";
constexpr const char* DIRECTIONALITY_TIP =
    "How concentrated should the light emission be around the normal. Higher values create a spotlight "
    "effect. "
    "Note that higher values can make the emitter appear black to camera. Although surprising, this is the "
    "correct, unbiased behavior";
constexpr const char* SEGMENTS_TIP =
    "How many segments will the geometry of the light have. NOTE: when possible, "
    "spheres are represented as ideal spheres during rendering, ignoring this value.";
constexpr const char* SHARP_TIP =
    "A fake that modifies the light emission to preserve sharp illumination patterns even with large area "
    "lights. "
    "These patterns would otherwise get more blurred with increasing the light size.";
constexpr const char* GIZMO_TIP =
    "Size of the viewport lines/gonioweb indicating direction of light emission. Set "
    "to 0 to disable them.";
constexpr const char* SHADOWCATCHER_TIP =
    "Used in combination with shadow catcher materials. If enabled, this light illuminates the shadow "
    "catcher "
    "instead of casting shadows on it. Enable for CG lights that are being added to the footage and are not "
    "present in the 2D backplate/footage.";
constexpr const char* TWOSIDED_TIP =
    "When enabled, the light emits also on the back side, when disabled, it is black on the back side.";
constexpr const char* WIREFRAME_TIP =
    "When enabled, the light is drawn in the viewport in wireframe. Has no effect on the rendering.";

// Controls that give a group id as their last field are placed inside that group box.
const DialogTemplate mainTemplate{
    0x4020,
    {
        {IDC_LIGHT_ON, CtrlKind::CheckBox, L"On"},
        {IDC_LIGHT_SHAPE, CtrlKind::ComboBox, L""},
        {IDC_LIGHT_TARGETED, CtrlKind::CheckBox, L"Targeted"},
        {IDC_LIGHT_WIDTH_EDIT, CtrlKind::Edit, L""},
        {IDC_LIGHT_WIDTH_SPIN, CtrlKind::Spinner, L"Width/radius:"},
        {IDC_LIGHT_HEIGHT_EDIT, CtrlKind::Edit, L""},
        {IDC_LIGHT_HEIGHT_SPIN, CtrlKind::Spinner, L"Height:"},
        {IDC_LIGHT_SEGMENTS_EDIT, CtrlKind::Edit, L""},
        {IDC_LIGHT_SEGMENTS_SPIN, CtrlKind::Spinner, L"Segments:", FromUTF8(SEGMENTS_TIP)},
        {IDC_LIGHT_DIRECTIONALITY_EDIT, CtrlKind::Edit, L""},
        {IDC_LIGHT_DIRECTIONALITY_SPIN, CtrlKind::Spinner, L"Directionality:", FromUTF8(DIRECTIONALITY_TIP)},
        {IDC_LIGHT_INTENSITY_GROUP, CtrlKind::Group, L"Intensity"},
        {IDC_LIGHT_INTENSITY_EDIT, CtrlKind::Edit, L"", L"", IDC_LIGHT_INTENSITY_GROUP},
        {IDC_LIGHT_INTENSITY_SPIN, CtrlKind::Spinner, L"", L"", IDC_LIGHT_INTENSITY_GROUP},
        {IDC_LIGHT_UNITS, CtrlKind::ComboBox, L"", FromUTF8(UNITS_TIP), IDC_LIGHT_INTENSITY_GROUP},
        {IDC_LIGHT_MODE_DIRECT, CtrlKind::RadioButton, L"Direct input:"},
        {IDC_LIGHT_COLOR, CtrlKind::ColorSwatch, L""},
        {IDC_LIGHT_MODE_KELVIN, CtrlKind::RadioButton, L"Kelvin temp:"},
        {IDC_LIGHT_KELVIN_EDIT, CtrlKind::Edit, L""},
        {IDC_LIGHT_KELVIN_SPIN, CtrlKind::Spinner, L""},
        {IDC_LIGHT_KELVIN_SWATCH, CtrlKind::ColorSwatch, L""},
        {IDC_LIGHT_MODE_TEXMAP, CtrlKind::RadioButton, L"Texmap:"},
        {IDC_LIGHT_TEXMAP, CtrlKind::MapButton, L""},
        {IDC_LIGHT_VISIBLE, CtrlKind::CheckBox, L"Visible directly", FromUTF8(VISIBLE_TIP)},
        {IDC_LIGHT_VISIBLE_REFL, CtrlKind::CheckBox, L"Visible in reflections"},
        {IDC_LIGHT_VISIBLE_REFR, CtrlKind::CheckBox, L"Visible in refractions"},
        {IDC_LIGHT_OCCLUDE, CtrlKind::CheckBox, L"Occlude other lights", FromUTF8(OCCLUDE_TIP)},
        {IDC_LIGHT_SHADOWCATCHER, CtrlKind::CheckBox, L"Shadowcatcher illuminator",
         FromUTF8(SHADOWCATCHER_TIP)},
        {IDC_LIGHT_TWOSIDED, CtrlKind::CheckBox, L"Emit on both sides", FromUTF8(TWOSIDED_TIP)},
        {IDC_LIGHT_EXCLUDE, CtrlKind::Button, L"Include/Exclude..."},
        {IDC_LIGHT_VIEWPORT_GROUP, CtrlKind::Group, L"Viewport"},
        {IDC_LIGHT_GIZMO_EDIT, CtrlKind::Edit, L"", L"", IDC_LIGHT_VIEWPORT_GROUP},
        {IDC_LIGHT_GIZMO_SPIN, CtrlKind::Spinner, L"Gizmo size:", FromUTF8(GIZMO_TIP),
         IDC_LIGHT_VIEWPORT_GROUP},
        {IDC_LIGHT_WIREFRAME, CtrlKind::CheckBox, L"Wireframe", FromUTF8(WIREFRAME_TIP),
         IDC_LIGHT_VIEWPORT_GROUP},
    }};

const DialogTemplate iesTemplate{
    0x4021,
    {
        {IDC_IES_ON, CtrlKind::CheckBox, L"On"},
        {IDC_IES_FILE, CtrlKind::Button, L"None"},
        {IDC_IES_SHARP, CtrlKind::CheckBox, L"Keep sharp patterns", FromUTF8(SHARP_TIP)},
        {IDC_IES_INFO, CtrlKind::Static, L"[no file loaded]"},
    }};

// Reacts to the parameters whose change means more than a new value.
class LightAccessor : public PBAccessor {
public:
    // Runs on each change of a parameter it is attached to, with v holding the value. Owners that
    // are not a Light are ignored.
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue t) override {
        auto* light = dynamic_cast<Light*>(owner);
        if (!light) return;
        switch (id) {
        case P::shape:
            light->setShape(v.i);
            break;
        case P::iesOn:
        case P::iesFile:
            light->markIesDirty();
            break;
        case P::blackbodyTemp:
            // The Kelvin swatch is painted from blackbodyTemp, so the UI is redrawn when the
            // temperature changes.
            if (light->pblock) light->pblock->GetDesc()->InvalidateUI();
            break;
        case P::intensityUnits:
            // The stored intensity is rescaled so the emitted radiance stays the same in the new
            // units; see changeUnits.
            light->changeUnits(v.i, t);
            break;
        case P::targeted:
            light->setTargeted(v.i != 0);
            break;
        default:
            break;
        }
    }
};
LightAccessor lightAccessor;

class LightMainProc : public PaintDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam,
                    LPARAM lParam) override {
        // The Include/Exclude button edits the node list and its mode. Every other message goes to
        // the painting procedure.
        if (msg == WM_COMMAND && LOWORD(wParam) == IDC_LIGHT_EXCLUDE && HIWORD(wParam) == BN_CLICKED) {
            editNodeList(map->GetParamBlock(), P::excludeList, P::excludeIncludeMod);
            return TRUE;
        }
        return PaintDlgProc::DlgProc(t, map, hWnd, msg, wParam, lParam);
    }

protected:
    void paint(TimeValue t, IParamMap2* map, HWND hWnd) override {
        IParamBlock2* pb = map->GetParamBlock();
        auto* light = dynamic_cast<Light*>(pb->GetOwner());
        const int s = pb->GetInt(P::shape, t);
        // Segments apply to every shape but the rectangle, height to the rectangle and cylinder,
        // and directionality and two-sided emission only to the flat rectangle and disk. Targeted
        // is enabled only once a node uses the light.
        const bool flat = s == P::SHAPE_RECTANGLE || s == P::SHAPE_DISK;
        enableControls(hWnd, {IDC_LIGHT_SEGMENTS_EDIT, IDC_LIGHT_SEGMENTS_SPIN}, s != P::SHAPE_RECTANGLE);
        enableControls(hWnd, {IDC_LIGHT_HEIGHT_EDIT, IDC_LIGHT_HEIGHT_SPIN},
                       s == P::SHAPE_RECTANGLE || s == P::SHAPE_CYLINDER);
        enableControls(
            hWnd, {IDC_LIGHT_DIRECTIONALITY_EDIT, IDC_LIGHT_DIRECTIONALITY_SPIN, IDC_LIGHT_TWOSIDED}, flat);
        enableControls(hWnd, {IDC_LIGHT_TARGETED}, light && light->attachedToNode());
        paintKelvinSwatch(hWnd, IDC_LIGHT_KELVIN_SWATCH, pb->GetFloat(P::blackbodyTemp, t));
    }
};
LightMainProc mainProc;

// Two rollouts, the main one and the IES one (rollout 1).
ParamBlockDesc2 lightPb(
    {0, "QuenraLightPb", "Light base paramblock", &LightTraits::descriptor(),
     P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0},
    {{0, &mainTemplate, L"Quenra Light", 0, 0, &mainProc}, {1, &iesTemplate, L"IES", 0, 0, &lightIesProc()}},
    {
        PBool(P::on, "on", P_ANIMATABLE).def(true).checkbox(IDC_LIGHT_ON),
        PInt(P::shape, "shape", P_ANIMATABLE)
            .def(0)
            .range(0, 3)
            .combo(IDC_LIGHT_SHAPE, {"Sphere", "Rectangle", "Disk", "Cylinder"}, {0, 1, 2, 3})
            .accessor(&lightAccessor),
        PBool(P::visibleDirectly, "visibleDirectly", P_ANIMATABLE)
            .def(true)
            .checkbox(IDC_LIGHT_VISIBLE)
            .tip(VISIBLE_TIP),
        PBool(P::visibleRefl, "visibleRefl", P_ANIMATABLE)
            .local("visibleInReflections")
            .def(true)
            .checkbox(IDC_LIGHT_VISIBLE_REFL),
        PBool(P::visibleRefr, "visibleRefr", P_ANIMATABLE)
            .local("visibleInRefractions")
            .def(true)
            .checkbox(IDC_LIGHT_VISIBLE_REFR),
        PBool(P::occludeOtherLights, "occludeOtherLights", P_ANIMATABLE)
            .def(true)
            .checkbox(IDC_LIGHT_OCCLUDE)
            .tip(OCCLUDE_TIP),
        PColor(P::color, "color", P_ANIMATABLE)
            .local("colorDirectInput")
            .def(Color(1.f, 1.f, 1.f))
            .swatch(IDC_LIGHT_COLOR),
        PFloat(P::intensity, "intensity", P_ANIMATABLE)
            .def(50.f)
            .range(0.f, 999999.f)
            .spinner(EDITTYPE_FLOAT, IDC_LIGHT_INTENSITY_EDIT, IDC_LIGHT_INTENSITY_SPIN),
        PInt(P::colorMode, "colorMode", P_ANIMATABLE)
            .def(0)
            .range(0, 2)
            .radio({IDC_LIGHT_MODE_DIRECT, IDC_LIGHT_MODE_KELVIN, IDC_LIGHT_MODE_TEXMAP}, {0, 1, 2}),
        PInt(P::intensityUnits, "intensityUnits", P_ANIMATABLE)
            .def(0)
            .range(0, 3)
            .combo(IDC_LIGHT_UNITS, {"Default: W/(sr.m^2)", "Candela (cd)", "Lumen (lm)", "Lux (lx)"},
                   {0, 2, 1, 3})
            .tip(UNITS_TIP)
            .accessor(&lightAccessor),
        PFloat(P::blackbodyTemp, "blackbodyTemp", P_ANIMATABLE)
            .local("colorKevinTemp")
            .def(6500.f)
            .range(1000.f, 99999.f)
            .spinner(EDITTYPE_FLOAT, IDC_LIGHT_KELVIN_EDIT, IDC_LIGHT_KELVIN_SPIN)
            .accessor(&lightAccessor),
        PNode(P::excludeList, "excludeList").tab(0),
        PBool(P::excludeIncludeMod, "excludeIncludeMod", P_ANIMATABLE).local("excludeIncludeMode").def(false),
        PBool(P::targeted, "targeted", P_ANIMATABLE)
            .def(false)
            .checkbox(IDC_LIGHT_TARGETED)
            .accessor(&lightAccessor),
        PFloat(P::targetDistance, "targetDistance", P_ANIMATABLE).def(100.f).range(0.f, INF),
        PWorld(P::height, "height", P_ANIMATABLE)
            .def(10.f)
            .range(0.f, INF)
            .spinner(EDITTYPE_UNIVERSE, IDC_LIGHT_HEIGHT_EDIT, IDC_LIGHT_HEIGHT_SPIN),
        PWorld(P::width, "width", P_ANIMATABLE)
            .local("widthRadius")
            .def(10.f)
            .range(0.f, INF)
            .spinner(EDITTYPE_UNIVERSE, IDC_LIGHT_WIDTH_EDIT, IDC_LIGHT_WIDTH_SPIN),
        PFloat(P::directionality, "directionality", P_ANIMATABLE)
            .def(0.f)
            .range(0.f, 1.f)
            .spinner(EDITTYPE_FLOAT, IDC_LIGHT_DIRECTIONALITY_EDIT, IDC_LIGHT_DIRECTIONALITY_SPIN)
            .tip(DIRECTIONALITY_TIP),
        PInt(P::segments, "segments", P_ANIMATABLE)
            .def(16)
            .range(3, 128)
            .spinner(EDITTYPE_INT, IDC_LIGHT_SEGMENTS_EDIT, IDC_LIGHT_SEGMENTS_SPIN)
            .tip(SEGMENTS_TIP),
        PBool(P::iesOn, "iesOn", P_ANIMATABLE)
            .def(true)
            .checkbox(IDC_IES_ON)
            .rollout(1)
            .accessor(&lightAccessor),
        PFilename(P::iesFile, "iesFile", P_ANIMATABLE)
            .fileopen(IDC_IES_FILE, "IES files (*.ies)|*.ies|")
            .rollout(1)
            .accessor(&lightAccessor),
        PBool(P::iesSharpnessFake, "iesSharpnessFake", P_ANIMATABLE)
            .local("iesKeepSharpPatterns")
            .def(true)
            .checkbox(IDC_IES_SHARP)
            .rollout(1)
            .tip(SHARP_TIP),
        PFloat(P::gizmoDisplaySize, "gizmoDisplaySize", P_ANIMATABLE)
            .local("viewportGizmoSize")
            .def(1.f)
            .range(0.f, 99.f)
            .spinner(EDITTYPE_FLOAT, IDC_LIGHT_GIZMO_EDIT, IDC_LIGHT_GIZMO_SPIN)
            .tip(GIZMO_TIP),
        PTexmap(P::texmap, "texmap").local("colorTexmap").mapbutton(IDC_LIGHT_TEXMAP).subtex(0),
        PBool(P::shadowcatcherIlluminator, "shadowcatcherIlluminator", P_ANIMATABLE)
            .def(false)
            .checkbox(IDC_LIGHT_SHADOWCATCHER)
            .tip(SHADOWCATCHER_TIP),
        PBool(P::twosidedEmission, "twosidedEmission", P_ANIMATABLE)
            .local("emitOnBothSides")
            .def(false)
            .checkbox(IDC_LIGHT_TWOSIDED)
            .tip(TWOSIDED_TIP),
        PBool(P::viewportWireframe, "viewportWireframe", P_ANIMATABLE)
            .def(false)
            .checkbox(IDC_LIGHT_WIREFRAME)
            .tip(WIREFRAME_TIP),
    });

// After loading, the accessors see every loaded value once, so that the shape object and the IES
// state follow the file; targets are left as loaded.
class LightPostLoad : public PostLoadCallback {
public:
    explicit LightPostLoad(Light* light) : mLight(light) {}
    // Replays the accessor of each non-table parameter with its value at time 0 while loading is
    // flagged, so the shape and IES state follow the file but setTargeted does nothing.
    void proc(ILoad*) override {
        if (IParamBlock2* pb = mLight->pblock) {
            mLight->setLoading(true);
            for (const ParamDef& d : pb->GetDesc()->Params()) {
                if (!d.accessor || (d.type & TYPE_TAB)) continue;
                PB2Value v;
                Interval valid = FOREVER;
                if (pb->GetValue(d.id, 0, v, valid)) d.accessor->Set(v, mLight, d.id, 0, 0);
            }
            mLight->setLoading(false);
        }
        // The callback is allocated by Load and deletes itself after running once.
        delete this;
    }

private:
    Light* mLight;
};

// Length of one system unit in metres.
float metresPerUnit() { return float(GetCOREInterface()->GetMasterScale(UNITS_MILLIMETERS) / 1000.0); }

} // namespace

Light::Light() { initialise(); }

Light::~Light() = default;

// Shared by construction, Reset, Clone and Load. It brings the cached state back to that of a new
// light: the shape from the block, no IES data, and no measured area (mAreaUnits -1).
void Light::initialise() {
    if (pblock) {
        // The previous flag is restored rather than cleared, because Load calls this too.
        const bool wasLoading = mLoading;
        mLoading = true; // clearing `targeted` must not remove the targets of nodes
        pblock->SetValue(targeted, 0, FALSE);
        mLoading = wasLoading;
    }
    setShape(pblock ? pblock->GetInt(shape, 0) : SHAPE_SPHERE);
    mIesCaption = _M("None");
    mEmitterArea = 0.f;
    mAreaUnits = -1;
    mIesDirty = true;
    mIesData.reset();
    mGizmoBox.Init();
}

void Light::Reset() {
    // The base reset runs first so that initialise reads the reset block.
    PluginTemplate::Reset();
    initialise();
}

ReferenceTarget* Light::Clone(RemapDir& remap) {
    auto* copy = static_cast<Light*>(PluginTemplate::Clone(remap));
    // The copy starts from the reset state, then takes the IES file and the targeted flag through
    // SetValue. This way their accessors mark the IES data dirty and create targets for the copy.
    // A missing file becomes an empty string.
    copy->initialise();
    const MCHAR* file = pblock->GetStr(iesFile, 0);
    copy->pblock->SetValue(iesFile, 0, file ? file : _M(""));
    copy->pblock->SetValue(targeted, 0, pblock->GetInt(targeted, 0));
    return copy;
}

IOResult Light::Load(ILoad* iload) {
    initialise();
    IOResult r = PluginTemplate::Load(iload);
    // Accessors are replayed only after the whole scene is loaded, through LightPostLoad.
    iload->RegisterPostLoadCallback(new LightPostLoad(this));
    return r;
}

void Light::RefAdded(RefMakerHandle rm) {
    if (rm && rm->SuperClassID() == BASENODE_CLASS_ID) mAttachedToNode = true;
}

BaseInterface* Light::GetInterface(Interface_ID id) {
    // The renderer interface is checked first, then the light operations interface, then the base.
    if (id == IPELMORA_LIGHT_INTERFACE_ID) return static_cast<IPelmoraLightInterface*>(this);
    if (BaseInterface* ops = lightOpsInterface(*this, id)) return ops;
    return PluginTemplate::GetInterface(id);
}

int Light::shapeAt(TimeValue t) { return pblock ? pblock->GetInt(shape, t) : SHAPE_SPHERE; }

void Light::setShape(int value) {
    // Shapes outside sphere..cylinder are an assertion failure. mType is replaced for every valid
    // value, even an unchanged one.
    if (value < SHAPE_SPHERE || value > SHAPE_CYLINDER) assertionFailure(AssertSite{"Light/Light", 412});
    mType = makeLightType(value, *this);
}

void Light::setTargeted(bool value) {
    // While loading or initialising, targets are left as they are. Otherwise the distance comes
    // from the block at time 0.
    if (mLoading) return;
    setNodeTargets(*this, value, pblock->GetFloat(targetDistance, 0));
}

// ---- emission -------------------------------------------------------------------------------

void Light::updateEmitterArea(TimeValue t, const Matrix3& tm) {
    // Sums the triangle areas after transforming the vertices by tm, so node scale counts, with
    // the sum kept in double. For example, a triangle (0,0,0), (1,0,0), (0,1,0) adds 0.5.
    const Mesh& mesh = mType->getMesh(t);
    double area = 0.0;
    for (const Face& f : mesh.faces) {
        const Point3 a = tm.PointTransform(mesh.getVert(int(f.v[0])));
        const Point3 b = tm.PointTransform(mesh.getVert(int(f.v[1])));
        const Point3 c = tm.PointTransform(mesh.getVert(int(f.v[2])));
        area += 0.5 * double(Length(CrossProd(b - a, c - a)));
    }
    mEmitterArea = float(area);
    // The units are recorded with the area: changeUnits converts from these units, and only once
    // an area exists.
    mAreaUnits = pblock->GetInt(intensityUnits, t);
}

// Turns a value in the given units into radiance. Lumen is divided by area × 2145.7 and candela by
// area × 683, both over the area in square metres; lux ignores the area. For example, 2145.7 lm
// over 1 m² gives 1.
float Light::emissionUnitFactor(int units, float area, float value) {
    const float m = metresPerUnit();
    const float squareMetres = m * m * area;
    switch (units) {
    case UNITS_RADIANCE:
        return value;
    // Before any area is known the radiance is unknown too: none rather than an infinite one.
    case UNITS_LUMEN:
        return squareMetres > 0.f ? value / (squareMetres * LM_PER_W_PI) : 0.f;
    case UNITS_CANDELA:
        return squareMetres > 0.f ? value / (squareMetres * CD_PER_W) : 0.f;
    case UNITS_LUX:
        return value / LM_PER_W_PI;
    default:
        assertionFailure(AssertSite{"Light/Light", 451});
    }
}

void Light::changeUnits(int newUnits, TimeValue t) {
    // Both conversions use a value of 1, and their ratio is applied to intensity. For example,
    // with a 1 m² emitter going from lumen to candela the factor is 683/2145.7 ≈ 0.318, so 2145.7
    // lm becomes 683 cd. The new units are recorded even when no rescaling happens.
    if (newUnits != mAreaUnits && mAreaUnits >= 0 && mEmitterArea > 0.f) {
        // The per-unit radiance of lumen and candela falls below 1e-6 for emitters above a few
        // hundred square metres, so it is only kept away from zero, not clamped to 1e-6.
        const float to =
            std::max(emissionUnitFactor(newUnits, mEmitterArea, 1.f), std::numeric_limits<float>::min());
        const float factor = emissionUnitFactor(mAreaUnits, mEmitterArea, 1.f) / to;
        pblock->SetValue(intensity, t, pblock->GetFloat(intensity, t) * factor);
    }
    mAreaUnits = newUnits;
}

Color Light::kelvinColor(float kelvin) {
    // The blackbody colour at the temperature, in the normalised form the colour library returns.
    const Rgb c = blackbodyNormalizedRgb(kelvin);
    return Color(c.r, c.g, c.b);
}

Mesh* Light::getRenderMesh(TimeValue t, Mesh*& meshOut, BOOL& needDelete) {
    // The mesh belongs to mType, so the caller must not delete it.
    needDelete = FALSE;
    meshOut = &mType->getMesh(t);
    return meshOut;
}

void Light::getEmission(TimeValue t, const Matrix3& nodeTm, Point3& colorOut, float& radianceOut,
                        Texmap*& mapOut) {
    // The area is measured for this node transform before anything else, so lumen and candela
    // follow the node's current scale.
    updateEmitterArea(t, nodeTm);
    // The outputs are zeroed first, so a light that is off reports black, zero radiance and no
    // map.
    colorOut = Point3(0.f, 0.f, 0.f);
    radianceOut = 0.f;
    mapOut = nullptr;
    Interval valid = FOREVER;
    int isOn = 0, units = 0, mode = 0;
    float value = 0.f;
    pblock->GetValue(on, t, isOn, valid);
    if (!isOn) return;
    pblock->GetValue(intensityUnits, t, units, valid);
    pblock->GetValue(intensity, t, value, valid);
    radianceOut = emissionUnitFactor(units, mEmitterArea, value);
    pblock->GetValue(colorMode, t, mode, valid);
    Color c;
    switch (mode) {
    case COLOR_DIRECT:
        pblock->GetValue(color, t, c, valid);
        break;
    case COLOR_KELVIN: {
        float kelvin = 0.f;
        pblock->GetValue(blackbodyTemp, t, kelvin, valid);
        c = kelvinColor(kelvin);
        break;
    }
    case COLOR_TEXMAP:
        // In texmap mode both the map and the colour swatch are reported.
        pblock->GetValue(texmap, t, mapOut, valid);
        pblock->GetValue(color, t, c, valid);
        break;
    default:
        assertionFailure(AssertSite{"Light/Light", 497});
    }
    colorOut = Point3(c.r, c.g, c.b);
}

// ---- what the host asks of a light ----------------------------------------------------------

void Light::SetUseLight(int onOff) { pblock->SetValue(on, 0, onOff != 0); }
// The on state is stored and read at time 0, whatever time the host asks about.
BOOL Light::GetUseLight() { return pblock->GetInt(on, 0); }

float Light::GetFallsize(TimeValue, Interval&) {
    // Directionality 0 gives 162, 0.5 gives 90 and 1 gives 18.
    return 18.f + 144.f * (1.f - pblock->GetFloat(directionality, 0));
}

void Light::SetRGBColor(TimeValue t, Point3& rgb) { pblock->SetValue(color, t, Color(rgb.x, rgb.y, rgb.z)); }

Point3 Light::GetRGBColor(TimeValue t, Interval& valid) {
    int mode = 0;
    pblock->GetValue(colorMode, t, mode, valid);
    Point3 c;
    switch (mode) {
    case COLOR_KELVIN: {
        float kelvin = 0.f;
        pblock->GetValue(blackbodyTemp, t, kelvin, valid);
        const Color k = kelvinColor(kelvin);
        // Negative blackbody components are clamped to 0 for the host. Texmap mode reports the
        // colour swatch.
        c = Point3(std::max(k.r, 0.f), std::max(k.g, 0.f), std::max(k.b, 0.f));
        break;
    }
    case COLOR_DIRECT:
    case COLOR_TEXMAP: {
        Color col;
        pblock->GetValue(color, t, col, valid);
        c = Point3(col.r, col.g, col.b);
        break;
    }
    default:
        assertionFailure(AssertSite{"Light/Light", 533});
    }
    return applyHostGamma(c);
}

void Light::SetIntensity(TimeValue t, float f) { pblock->SetValue(intensity, t, f); }

float Light::GetIntensity(TimeValue t, Interval& valid) {
    float f = 0.f;
    pblock->GetValue(intensity, t, f, valid);
    return f;
}

// Flat shapes report themselves as a free spot and the others as an omni light, judged by the
// shape at time 0.
int Light::Type() {
    const int s = shapeAt(0);
    return s == SHAPE_RECTANGLE || s == SHAPE_DISK ? FSPOT_LIGHT : OMNI_LIGHT;
}

// The host's specular flag follows visibility in reflections.
BOOL Light::GetAffectSpecular() { return pblock->GetInt(visibleRefl, 0); }

// The spot, attenuation, projector and copy settings have no parameters here, so these setters and
// getters end in an assertion failure.
void Light::SetHotspot(TimeValue, float) { assertionFailure(AssertSite{"Light/Light", 560}); }
void Light::SetFallsize(TimeValue, float) { assertionFailure(AssertSite{"Light/Light", 561}); }
void Light::SetAtten(TimeValue, int, float) { assertionFailure(AssertSite{"Light/Light", 562}); }
float Light::GetAtten(TimeValue, int, Interval&) { assertionFailure(AssertSite{"Light/Light", 563}); }
void Light::SetTDist(TimeValue, float) { assertionFailure(AssertSite{"Light/Light", 564}); }
void Light::SetAspect(TimeValue, float) { assertionFailure(AssertSite{"Light/Light", 565}); }
void Light::SetUseAtten(int) { assertionFailure(AssertSite{"Light/Light", 566}); }
BOOL Light::GetUseAtten() { assertionFailure(AssertSite{"Light/Light", 567}); }
void Light::SetAttenDisplay(int) { assertionFailure(AssertSite{"Light/Light", 568}); }
BOOL Light::GetAttenDisplay() { assertionFailure(AssertSite{"Light/Light", 569}); }
void Light::SetProjMap(Texmap*) { assertionFailure(AssertSite{"Light/Light", 570}); }
void Light::ShallowCopy(GenLight*) { assertionFailure(AssertSite{"Light/Light", 571}); }

void Light::PolygonCount(TimeValue t, int& numFaces, int& numVerts) {
    const Mesh& m = mType->getMesh(t);
    numFaces = m.getNumFaces();
    numVerts = m.getNumVerts();
}

// Fills the host's light state from the block. The intensity, of a spot (flat) light for example,
// scales by 1 + 99·d³ (13.375 at d = 0.5) and non-flat shapes take half.
RefResult Light::EvalLightState(TimeValue t, Interval& valid, LightState* ls) {
    const int s = shapeAt(t);
    const bool spot = s == SHAPE_RECTANGLE || s == SHAPE_DISK;
    ls->type = spot ? SPOT_LGT : OMNI_LGT;
    ls->on = GetUseLight();
    const Point3 c = GetRGBColor(t, valid);
    ls->color = Color(c.x, c.y, c.z);
    ls->hotsize = GetHotspot(t, valid);
    ls->fallsize = GetFallsize(t, valid);
    ls->shape = GetSpotShape();
    ls->aspect = GetAspect(t, valid);
    ls->useNearAtten = FALSE;
    ls->nearAttenStart = 0.f;
    ls->nearAttenEnd = 100.f;
    ls->useAtten = FALSE;
    ls->attenStart = 100.f;
    ls->attenEnd = 200.f;
    ls->overshoot = FALSE;
    ls->shadow = TRUE;
    ls->affectDiffuse = TRUE;
    ls->affectSpecular = GetAffectSpecular();
    ls->ambientOnly = FALSE;
    if (ls->extra == 256) ls->extra |= 32;
    if (!ls->on) {
        ls->intens = 0.f;
        return REF_SUCCEED;
    }
    const float d = pblock->GetFloat(directionality, t);
    const float k = spot ? 1.f + 99.f * d * d * d : 1.f;
    const float h = spot ? 1.f : 0.5f;
    const float u = 1.f / metresPerUnit();
    float f = 0.f;
    // Radiance and lux scale by the measured emitter area. Lumen and candela scale by the square
    // of units per metre instead (10000 when a unit is a centimetre).
    switch (pblock->GetInt(intensityUnits, t)) {
    case UNITS_RADIANCE:
        f = mEmitterArea;
        break;
    case UNITS_LUMEN:
        f = u * u / LM_PER_W_PI;
        break;
    case UNITS_CANDELA:
        f = u * u / CD_PER_W;
        break;
    case UNITS_LUX:
        f = mEmitterArea / LM_PER_W_PI;
        break;
    default:
        assertionFailure(AssertSite{"Light/Light", 612});
    }
    ls->intens = GetIntensity(t, valid) * 68300.f * k * h * f;
    // Until the light is drawn its area is unknown: ask again rather than keep a wrong answer.
    if (mEmitterArea == 0.f) valid = NEVER;
    return REF_SUCCEED;
}

// ---- viewport -------------------------------------------------------------------------------

bool Light::drawable(TimeValue t) {
    // A light whose width, or for the rectangle and cylinder whose height, is at most
    // MIN_LIGHT_DIMENSION is neither drawn nor picked.
    const int s = shapeAt(t);
    if (pblock->GetFloat(width, t) <= MIN_LIGHT_DIMENSION) return false;
    return !((s == SHAPE_RECTANGLE || s == SHAPE_CYLINDER) &&
             pblock->GetFloat(height, t) <= MIN_LIGHT_DIMENSION);
}

int Light::Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) {
    if (!inode || !vpt || !vpt->getGW()) return 0;
    GraphicsWindow* gw = vpt->getGW();
    const Matrix3 tm = inode->GetObjectTM(t);
    // Measured before the drawable check, so each redraw refreshes the area EvalLightState and
    // changeUnits use.
    updateEmitterArea(t, tm);
    if (!drawable(t)) return 0;

    gw->setTransform(tm);
    Material mtl;
    mtl.opacity = 1.f;
    mtl.selfIllum = 1.f; // an emitter shows its colour unlit
    const bool isOn = GetUseLight() != 0;
    const Point3 line = lightLineColor(inode, isOn);
    // A light that is off shows black, and a frozen, unselected one shows the line colour.
    mtl.Kd = isOn ? GetRGBColor(t) : Point3(0.f, 0.f, 0.f);
    if (!inode->Selected() && inode->IsFrozen()) mtl.Kd = line;
    gw->setColor(LINE_COLOR, line);
    const DWORD limits = gw->getRndLimits();
    // Wireframe is switched on for the mesh alone, and the previous limits are restored right
    // after.
    if (pblock->GetInt(viewportWireframe, t)) gw->setRndLimits(limits | GW_WIREFRAME);
    mType->getMesh(t).render(gw, &mtl, nullptr, COMP_ALL);
    gw->setRndLimits(limits);

    // IES data is loaded only when the viewport first needs it after a change.
    if (mIesDirty && !mIesData) loadIes();
    // With IES on (read at time 0) and data loaded, the web replaces the direction gizmo.
    if (pblock->GetInt(iesOn, 0) && mIesData)
        drawIesWeb(gw, t);
    else
        mType->drawGizmo(gw, vpt, t, mGizmoBox, pblock->GetFloat(gizmoDisplaySize, t));

    drawTargetLine(gw, inode, t, true);
    return 0;
}

int Light::HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p, ViewExp* vpt) {
    if (!inode || !vpt || !vpt->getGW() || !p || !drawable(t)) return 0;
    GraphicsWindow* gw = vpt->getGW();
    HitRegion region;
    MakeHitRegion(region, type, crossing, 4, p);
    const DWORD limits = gw->getRndLimits();
    gw->setRndLimits((limits | GW_PICK | GW_WIREFRAME) & ~GW_Z_BUFFER);
    gw->setHitRegion(&region);
    gw->clearHitCode();
    const Matrix3 tm = inode->GetObjectTM(t);
    gw->setTransform(tm);

    // Picking draws the gizmo into a copy of the box, so mGizmoBox keeps what Display recorded.
    Box3 scratch = mGizmoBox;
    if (pblock->GetInt(iesOn, 0) && mIesData)
        drawIesWeb(gw, t);
    else
        mType->drawGizmo(gw, vpt, t, scratch, pblock->GetFloat(gizmoDisplaySize, t));
    BOOL hit = gw->checkHitCode();
    // The target line is tested only when the gizmo missed. A hit there picks the target as well,
    // and the object transform is set again for the mesh test.
    if (!hit && drawTargetLine(gw, inode, t, false)) {
        hit = gw->checkHitCode();
        // The host selects the target with the light.
        if (hit) inode->SetTargetNodePair(1);
        gw->setTransform(tm);
    }
    if (!hit) {
        Material mtl;
        // The mesh is tested last, stopping at the first hit when the host asks for that.
        hit = mType->getMesh(t).select(gw, &mtl, &region, flags & HIT_ABORTONHIT);
    }
    gw->setRndLimits(limits);
    return hit;
}

void Light::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp*, Box3& box) {
    box = mType->getLocalBox(t);
    // The bounds include the gizmo once it has been drawn, and the target distance as a point on
    // -Z.
    if (!mGizmoBox.IsEmpty()) box += mGizmoBox;
    if (inode && inode->GetTarget()) {
        const float d = Length(inode->GetTarget()->GetNodeTM(t).GetTrans() - inode->GetNodeTM(t).GetTrans());
        box += Point3(0.f, 0.f, -d);
    }
}

void Light::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box) {
    Box3 local;
    GetLocalBoundBox(t, inode, vpt, local);
    box.Init();
    if (!inode || local.IsEmpty()) return;
    const Matrix3 tm = inode->GetObjectTM(t);
    // Bits 0, 1 and 2 of i choose max or min on x, y and z: for example, i = 5 gives (max x, min
    // y, max z). All eight corners are covered.
    for (int i = 0; i < 8; ++i)
        box +=
            tm.PointTransform(Point3(i & 1 ? local.pmax.x : local.pmin.x, i & 2 ? local.pmax.y : local.pmin.y,
                                     i & 4 ? local.pmax.z : local.pmin.z));
}

} // namespace Quenra
