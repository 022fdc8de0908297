/*
 * Camera modifier that holds per-view overrides for projection type, exposure, tone mapping and
 * depth of field, edited through an auto-built rollout. The dialog procedure greys out controls
 * according to the override check boxes and, when a Quenra renderer is current, its photographic
 * exposure switch. On load, a post-load callback turns on the simple exposure override for
 * parameter blocks whose stored version is far from PB_VERSION. When focus override is on, Display
 * and GetWorldBoundBox share focusPlane to draw and bound a rectangle at the focus distance in
 * front of the camera.
 */
#include <cmath>
#include <cstdint>
#include <gfx.h>
#include <QuenraMaxRenderer.h>
#include "RolloutPaint.h"
#include "CameraMod.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(CameraMod);

namespace {

// Control ids start at 1000 and count up in declaration order. The rollout template, the dialog
// procedure and the parameter block all refer to them.
enum Ctrl : int {
    IDC_PROJECTION_LABEL = 1000,
    IDC_TYPE_OVERRIDE,
    IDC_USE_TYPE_OVERRIDE,
    IDC_CAMERA_GROUP,
    IDC_FSTOP_EDIT,
    IDC_FSTOP_SPIN,
    IDC_SENSOR_EDIT,
    IDC_SENSOR_SPIN,
    IDC_ISO_EDIT,
    IDC_ISO_SPIN,
    IDC_SHUTTER_EDIT,
    IDC_SHUTTER_SPIN,
    IDC_USE_FOCUS,
    IDC_FOCUS_EDIT,
    IDC_FOCUS_SPIN,
    IDC_CYL_HEIGHT_EDIT,
    IDC_CYL_HEIGHT_SPIN,
    IDC_TONE_GROUP,
    IDC_OVERRIDE_TONE,
    IDC_HIGHLIGHT_EDIT,
    IDC_HIGHLIGHT_SPIN,
    IDC_CONTRAST_EDIT,
    IDC_CONTRAST_SPIN,
    IDC_WHITE_EDIT,
    IDC_WHITE_SPIN,
    IDC_TINT,
    IDC_DOF_GROUP,
    IDC_DOF_OFF,
    IDC_EXPOSURE_GROUP,
    IDC_OVERRIDE_EV,
    IDC_EV_EDIT,
    IDC_EV_SPIN,
};

// Dialog resource of the rollout: unique within the library.
constexpr int IDD_CAMERA_MOD = 0x4001;
// Entries list controls in layout order, which differs from id order. Controls inside a group name
// their group box as parent.
const DialogTemplate rolloutTemplate{
    IDD_CAMERA_MOD,
    {
        {IDC_PROJECTION_LABEL, CtrlKind::Static, L"Projection type"},
        {IDC_TYPE_OVERRIDE, CtrlKind::ComboBox, L""},
        {IDC_USE_TYPE_OVERRIDE, CtrlKind::CheckBox, L"Override:",
         L"Overrides the camera type with a special projection type"},
        {IDC_CYL_HEIGHT_EDIT, CtrlKind::Edit, L""},
        {IDC_CYL_HEIGHT_SPIN, CtrlKind::Spinner, L"Cylindrical height:"},
        {IDC_CAMERA_GROUP, CtrlKind::Group, L"Override camera settings"},
        {IDC_ISO_EDIT, CtrlKind::Edit, L"", L"", IDC_CAMERA_GROUP},
        {IDC_ISO_SPIN, CtrlKind::Spinner, L"ISO:", L"", IDC_CAMERA_GROUP},
        {IDC_SHUTTER_EDIT, CtrlKind::Edit, L"", L"", IDC_CAMERA_GROUP},
        {IDC_SHUTTER_SPIN, CtrlKind::Spinner, L"Shutter speed[1/s]:", L"", IDC_CAMERA_GROUP},
        {IDC_FSTOP_EDIT, CtrlKind::Edit, L"", L"", IDC_CAMERA_GROUP},
        {IDC_FSTOP_SPIN, CtrlKind::Spinner, L"F-stop:", L"", IDC_CAMERA_GROUP},
        {IDC_SENSOR_EDIT, CtrlKind::Edit, L"", L"", IDC_CAMERA_GROUP},
        {IDC_SENSOR_SPIN, CtrlKind::Spinner, L"Sensor width [mm]:", L"", IDC_CAMERA_GROUP},
        {IDC_EXPOSURE_GROUP, CtrlKind::Group, L"Override simple exposure"},
        {IDC_OVERRIDE_EV, CtrlKind::CheckBox, L"Exposure (EV):", L"", IDC_EXPOSURE_GROUP},
        {IDC_EV_EDIT, CtrlKind::Edit, L"", L"", IDC_EXPOSURE_GROUP},
        {IDC_EV_SPIN, CtrlKind::Spinner, L"", L"", IDC_EXPOSURE_GROUP},
        {IDC_DOF_GROUP, CtrlKind::Group, L"DOF:"},
        {IDC_DOF_OFF, CtrlKind::CheckBox, L"Force DOF off in this view", L"", IDC_DOF_GROUP},
        {IDC_USE_FOCUS, CtrlKind::CheckBox, L"Override focus:", L"", IDC_DOF_GROUP},
        {IDC_FOCUS_EDIT, CtrlKind::Edit, L"", L"", IDC_DOF_GROUP},
        {IDC_FOCUS_SPIN, CtrlKind::Spinner, L"", L"", IDC_DOF_GROUP},
        {IDC_TONE_GROUP, CtrlKind::Group, L"Tone mapping"},
        {IDC_OVERRIDE_TONE, CtrlKind::CheckBox, L"Enable override",
         L"When enabled, the tone mapping values below will be used. When disabled, the global settings will "
         L"be "
         L"used instead.",
         IDC_TONE_GROUP},
        {IDC_HIGHLIGHT_EDIT, CtrlKind::Edit, L"", L"", IDC_TONE_GROUP},
        {IDC_HIGHLIGHT_SPIN, CtrlKind::Spinner, L"Highlight compress:", L"", IDC_TONE_GROUP},
        {IDC_CONTRAST_EDIT, CtrlKind::Edit, L"", L"", IDC_TONE_GROUP},
        {IDC_CONTRAST_SPIN, CtrlKind::Spinner, L"Contrast:", L"", IDC_TONE_GROUP},
        {IDC_WHITE_EDIT, CtrlKind::Edit, L"", L"", IDC_TONE_GROUP},
        {IDC_WHITE_SPIN, CtrlKind::Spinner, L"White balance [K]:", L"", IDC_TONE_GROUP},
        {IDC_TINT, CtrlKind::ColorSwatch, L"Color tint:", L"", IDC_TONE_GROUP},
    }};

// Infinity is used as the upper bound for ranges with no maximum.
constexpr float INF = std::numeric_limits<float>::infinity();
using P = CameraMod;

// Redraws the rollout's enabled state from the current parameter values at time t.
class CameraModDlgProc : public PaintDlgProc {
protected:
    void paint(TimeValue t, IParamMap2* map, HWND hWnd) override {
        IParamBlock2* pb = map->GetParamBlock();
        auto on = [&](ParamID id) { return pb->GetInt(id, t) != 0; };
        bool typeOn = on(P::useTypeOverride);
        // Cylindrical height is editable only when the type override is on and set to 3, the value
        // the combo assigns to "Cylindrical".
        enableControls(hWnd, {IDC_CYL_HEIGHT_EDIT, IDC_CYL_HEIGHT_SPIN},
                       typeOn && pb->GetInt(P::typeOverride, t) == 3);
        enableControls(hWnd, {IDC_TYPE_OVERRIDE}, typeOn);
        bool tone = on(P::overrideToneMapping);
        enableControls(hWnd,
                       {IDC_HIGHLIGHT_EDIT, IDC_HIGHLIGHT_SPIN, IDC_TINT, IDC_CONTRAST_EDIT,
                        IDC_CONTRAST_SPIN, IDC_WHITE_EDIT, IDC_WHITE_SPIN},
                       tone);
        bool dofOff = on(P::overrideDofOff);
        // Forcing depth of field off greys out the focus check box and the focus distance with it.
        enableControls(hWnd, {IDC_USE_FOCUS}, !dofOff);
        enableControls(hWnd, {IDC_FOCUS_EDIT, IDC_FOCUS_SPIN}, on(P::useOverrideFocus) && !dofOff);
        // Without a current Quenra renderer, ISO stays enabled and EV follows its check box. With
        // one, ISO is enabled only under photographic exposure, and EV only outside it and when
        // checked.
        bool isoOn = true, evOn = on(P::overrideSimpleExposure);
        if (QuenraMax* r = currentQuenraRenderer()) {
            bool photographic =
                r->GetParamBlock(0) && r->GetParamBlock(0)->GetInt(QuenraMax::PHOTOGRAPHIC_EXPOSURE, t) != 0;
            isoOn = photographic;
            evOn = !photographic && evOn;
        }
        enableControls(hWnd, {IDC_ISO_EDIT, IDC_ISO_SPIN}, isoOn);
        enableControls(hWnd, {IDC_EV_EDIT, IDC_EV_SPIN}, evOn);
        // Shutter, f-stop and sensor width are enabled in every state.
        enableControls(hWnd,
                       {IDC_SHUTTER_EDIT, IDC_SHUTTER_SPIN, IDC_FSTOP_EDIT, IDC_FSTOP_SPIN, IDC_SENSOR_EDIT,
                        IDC_SENSOR_SPIN},
                       true);
    }
};

// One procedure instance is shared by every rollout this descriptor builds.
CameraModDlgProc dlgProc;

// Values in the block are versioned by PB_VERSION, which the post-load callback compares against.
// The typeOverride combo stores 2 and 3 rather than 0 and 1, matching its range. PObsolete entries
// keep retired ids reserved so that old files still load.
ParamBlockDesc2 cameraModPb(
    {0, "CameraModPb", "Quenra Camera Modifier pbdesc", &CameraModTraits::descriptor(),
     P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, P::PB_VERSION, 0},
    {{0, &rolloutTemplate, L"Quenra Camera Modifier", 0, 0, &dlgProc}},
    {
        PInt(P::typeOverride, "typeOverride", P_ANIMATABLE)
            .local("overrideType")
            .def(2)
            .range(2, 3)
            .combo(IDC_TYPE_OVERRIDE, {"Spherical", "Cylindrical"}, {2, 3}),
        PBool(P::useTypeOverride, "useTypeOverride", P_ANIMATABLE)
            .local("useOverrideType")
            .def(false)
            .checkbox(IDC_USE_TYPE_OVERRIDE)
            .tip("Overrides the camera type with a special projection type"),
        PFloat(P::fStop, "fStop", P_ANIMATABLE)
            .def(16.f)
            .range(0.01f, 50.f)
            .spinner(EDITTYPE_FLOAT, IDC_FSTOP_EDIT, IDC_FSTOP_SPIN),
        PFloat(P::sensorWidth, "sensorWidth", P_ANIMATABLE)
            .def(35.f)
            .range(0.001f, 999999.f)
            .spinner(EDITTYPE_FLOAT, IDC_SENSOR_EDIT, IDC_SENSOR_SPIN),
        PFloat(P::iso, "iso", P_ANIMATABLE)
            .def(100.f)
            .range(0.00001f, INF)
            .spinner(EDITTYPE_FLOAT, IDC_ISO_EDIT, IDC_ISO_SPIN),
        PObsolete(P::removedParam100, TYPE_BOOL),
        PBool(P::useOverrideFocus, "useOverrideFocus", P_ANIMATABLE).def(false).checkbox(IDC_USE_FOCUS),
        PWorld(P::overrideFocusDistance, "overrideFocusDistance", P_ANIMATABLE)
            .def(100.f)
            .range(0.001f, INF)
            .spinner(EDITTYPE_UNIVERSE, IDC_FOCUS_EDIT, IDC_FOCUS_SPIN),
        PFloat(P::shutterSpeed, "shutterSpeed", P_ANIMATABLE)
            .def(50.f)
            .range(0.001f, 99999.f)
            .spinner(EDITTYPE_FLOAT, IDC_SHUTTER_EDIT, IDC_SHUTTER_SPIN),
        PFloat(P::cylinderHeight, "cylinderHeight", P_ANIMATABLE)
            .local("cylindricalCameraHeight")
            .def(2.f)
            .range(0.001f, 99999.f)
            .spinner(EDITTYPE_FLOAT, IDC_CYL_HEIGHT_EDIT, IDC_CYL_HEIGHT_SPIN),
        PObsolete(P::removedParam208, TYPE_BOOL),
        PFloat(P::highlightCompression, "highlightCompression", P_ANIMATABLE)
            .def(1.f)
            .range(0.01f, 999.f)
            .spinner(EDITTYPE_FLOAT, IDC_HIGHLIGHT_EDIT, IDC_HIGHLIGHT_SPIN),
        PFloat(P::contrast, "contrast", P_ANIMATABLE)
            .def(1.f)
            .range(1.f, 99.f)
            .spinner(EDITTYPE_FLOAT, IDC_CONTRAST_EDIT, IDC_CONTRAST_SPIN),
        PFloat(P::whiteBalance, "whiteBalance", P_ANIMATABLE)
            .def(6500.f)
            .range(1000.f, 99999.f)
            .spinner(EDITTYPE_FLOAT, IDC_WHITE_EDIT, IDC_WHITE_SPIN),
        PFloat(P::simpleExposure, "simpleExposure", P_ANIMATABLE)
            .local("exposureEv")
            .def(0.f)
            .range(-20.f, 20.f)
            .spinner(EDITTYPE_FLOAT, IDC_EV_EDIT, IDC_EV_SPIN),
        PColor(P::colorTint, "colorTint", P_ANIMATABLE).def(Color(1.f, 1.f, 1.f)).swatch(IDC_TINT),
        PBool(P::overrideToneMapping, "overrideToneMapping", P_ANIMATABLE)
            .local("toneMapping_enableOverride")
            .def(false)
            .checkbox(IDC_OVERRIDE_TONE)
            .tip("When enabled, the tone mapping values below will be used. When disabled, the global "
                 "settings will "
                 "be used instead."),
        PBool(P::overrideDofOff, "overrideDofOff", P_ANIMATABLE)
            .local("forceDofOffInThisView")
            .def(false)
            .checkbox(IDC_DOF_OFF),
        PBool(P::overrideSimpleExposure, "overrideSimpleExposure", P_ANIMATABLE)
            .def(false)
            .checkbox(IDC_OVERRIDE_EV),
    });

// Blocks written before the exposure switch existed meant "simple exposure on".
class CameraModPostLoad : public PostLoadCallback {
public:
    // Keeps the modifier whose block is checked once loading has finished.
    explicit CameraModPostLoad(CameraMod* mod) : mMod(mod) {}
    void proc(ILoad*) override {
        IParamBlock2* pb = mMod->pblock;
        if (pb) {
            // Post-load info, when the block offers it, reports the version stored in the file.
            // Without it, the current version is assumed and nothing changes.
            auto* info =
                dynamic_cast<IParamBlock2PostLoadInfo*>(pb->GetInterface(IPARAMBLOCK2POSTLOADINFO_ID));
            // The stored version is any 32-bit pattern a file holds: compare it without overflow.
            const std::int64_t version =
                info ? std::int64_t(std::int32_t(info->GetVersion())) : P::PB_VERSION;
            // A stored version more than 100 away from PB_VERSION turns the simple exposure
            // override on. For example, a stored 1 differs by 5655 and is switched on, while 5656
            // is left alone.
            if (std::abs(version - P::PB_VERSION) > 100) pb->SetValue(P::overrideSimpleExposure, 0, TRUE);
        }
        // The callback was allocated with new in Load and frees itself after its single run.
        delete this;
    }

private:
    CameraMod* mMod;
};

} // namespace

// The callback is registered before the base load, and it runs after the whole file has been read.
IOResult CameraMod::Load(ILoad* iload) {
    iload->RegisterPostLoadCallback(new CameraModPostLoad(this));
    return ModifierTemplate::Load(iload);
}

// Gives false when there is no node or block, when the focus override is off, or when the node
// does not evaluate to a camera.
bool CameraMod::focusPlane(TimeValue t, INode* node, Point3 corners[4]) {
    if (!node || !pblock || !pblock->GetInt(useOverrideFocus, t)) return false;
    ObjectState os = node->EvalWorldState(t);
    auto* camera = dynamic_cast<GenCamera*>(os.obj);
    if (!camera) return false;
    Interface* ip = GetCOREInterface();
    float d = pblock->GetFloat(overrideFocusDistance, t);
    // b is 2 * tan(fov / 2) * d. For a field of view of PI/2 and d = 100 this is 200.
    float b = 2.f * std::tan(camera->GetFOV(t) / 2.f) * d;
    // a scales b by the render aspect ratio, and the height is held at 1 or more so a zero height
    // cannot divide by zero. At 640 x 480, b = 200 gives a = 266.7.
    float a = b * float(ip->GetRendWidth()) / float(std::max(1, ip->GetRendHeight()));
    // Corners lie at plus or minus b on x and plus or minus a on y, at distance d along negative z
    // in the camera node's space.
    corners[0] = Point3(b, a, -d);
    corners[1] = Point3(b, -a, -d);
    corners[2] = Point3(-b, -a, -d);
    corners[3] = Point3(-b, a, -d);
    return true;
}

int CameraMod::Display(TimeValue t, INode* node, ViewExp* vpt, int flags) {
    Point3 pts[4];
    // Nothing is drawn without a viewport or a focus plane. The return value is 0 on every path.
    if (!vpt || !focusPlane(t, node, pts)) return 0;
    // Drawn while the camera is selected or shows its cone.
    auto* camera = dynamic_cast<GenCamera*>(node->EvalWorldState(t).obj);
    if (!node->Selected() && !(camera && camera->GetConeState())) return 0;
    GraphicsWindow* gw = vpt->getGW();
    // The node transform is set because the corners are in the camera node's space.
    gw->setTransform(node->GetNodeTM(t));
    gw->setColor(LINE_COLOR, Color(1.f, 0.55f, 0.1f));
    // A closed four-point polyline joins the last corner back to the first.
    gw->polyline(4, pts, nullptr, TRUE, nullptr);
    return 0;
}

// The box is emptied first and stays empty when there is no focus plane; otherwise it grows to
// hold the corners transformed to world space.
void CameraMod::GetWorldBoundBox(TimeValue t, INode* node, ViewExp*, Box3& box) {
    box.Init();
    Point3 pts[4];
    if (!focusPlane(t, node, pts)) return;
    Matrix3 tm = node->GetNodeTM(t);
    for (const Point3& p : pts)
        box += tm.PointTransform(p);
}

} // namespace Quenra
