/*
 * Registers the light material and describes its parameter block and its one rollout. The dialog
 * template lists the controls, and the block binds each parameter of LightMtl's ParamId enum to a
 * control by id. One shared dialog procedure opens the include/exclude editor and greys out the
 * emission controls while emission is off. The material's flat self-illumination is colour times
 * intensity, clamped at zero. Old blocks are switched into legacy mode.
 */
#include <map>
#include <custcont.h>
#include "MapCommon/NodeLists.h"
#include "RolloutPaint.h"
#include "LightMtl.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(LightMtl);

namespace {

// Ids start at 1300 and each follows the previous by one. The template and the block both use them
// by name, so they stay consistent when an entry is inserted.
enum Ctrl : int {
    IDC_INTENSITY_EDIT = 1300,
    IDC_INTENSITY_SPIN,
    IDC_COLOR,
    IDC_TEXMAP,
    IDC_TEXMAP_ON,
    IDC_OPACITY_GROUP,
    IDC_OPACITY_MAP,
    IDC_OPACITY_ON,
    IDC_EMISSION_GROUP,
    IDC_EMIT_LIGHT,
    IDC_OCCLUDE_OTHER,
    IDC_TWOSIDED,
    IDC_SHADOWCATCHER_ILLUMINATOR,
    IDC_DIRECTIONALITY_EDIT,
    IDC_DIRECTIONALITY_SPIN,
    IDC_EXCLUDE,
    IDC_VISIBILITY_GROUP,
    IDC_VISIBLE_DIRECT,
    IDC_VISIBLE_REFL,
    IDC_VISIBLE_REFRACT,
    IDC_AFFECT_ALPHA,
    IDC_VISIBLE_IN_MASKS,
    IDC_LEGACY_MODE,
};

// Each tip is used twice: converted with FromUTF8 for the rollout control, and given as is to the
// matching parameter through tip().
constexpr const char* AFFECT_ALPHA_TIP =
    "When enabled, then the light will be displayed opaque (white) in the alpha channel.";
constexpr const char* OCCLUDE_TIP =
    "When enabled, this light blocks shadow rays from other lights in the scene. That is to say, its "
    "geometry casts shadows when other lights shine at it.";
constexpr const char* EMIT_TIP =
    "When on, then this light is a proper emitter, casting illumination into the scene. Disable to "
    "create a camera back-plate that does not alter the scene lighting";
constexpr const char* DIRECT_TIP = "Makes the light directly visible to the camera.";
constexpr const char* DIRECTIONALITY_TIP =
    "How much the emission is concentrated around the surface normal. Higher values give a spotlight "
    "effect and may make the emitter look black when seen from the side by the camera.";
constexpr const char* ILLUMINATOR_TIP =
    "With shadow catcher materials in the scene, this light illuminates the catcher instead of casting "
    "shadows on it.";
constexpr const char* TWOSIDED_TIP =
    "When enabled, the light emits also on the back side. When disabled, it is black on the back side.";
constexpr const char* MASKS_TIP = "When disabled, the material is hidden from the masking render elements.";
constexpr const char* LEGACY_TIP =
    "Preserves the look of materials saved by a previous version of Quenra. It is switched on "
    "automatically for them.";

// Dialog resource of the rollout: unique within the library.
constexpr int IDD_LIGHT_MTL = 0x4040;
// Each entry gives control id, kind, label, tooltip and, where present, the group it sits in.
// Entries with no group argument are placed at the top level.
const DialogTemplate rolloutTemplate{
    IDD_LIGHT_MTL,
    {
        {IDC_INTENSITY_EDIT, CtrlKind::Edit, L""},
        {IDC_INTENSITY_SPIN, CtrlKind::Spinner, L"Intensity:"},
        {IDC_COLOR, CtrlKind::ColorSwatch, L"Color:"},
        {IDC_TEXMAP, CtrlKind::MapButton, L"Texmap:"},
        {IDC_TEXMAP_ON, CtrlKind::CheckBox, L""},
        {IDC_OPACITY_GROUP, CtrlKind::Group, L"Opacity"},
        {IDC_OPACITY_MAP, CtrlKind::MapButton, L"", L"", IDC_OPACITY_GROUP},
        {IDC_OPACITY_ON, CtrlKind::CheckBox, L"", L"", IDC_OPACITY_GROUP},
        {IDC_EMISSION_GROUP, CtrlKind::Group, L"Light emission"},
        {IDC_EMIT_LIGHT, CtrlKind::CheckBox, L"Emit Light", FromUTF8(EMIT_TIP), IDC_EMISSION_GROUP},
        {IDC_OCCLUDE_OTHER, CtrlKind::CheckBox, L"Occlude other lights", FromUTF8(OCCLUDE_TIP),
         IDC_EMISSION_GROUP},
        {IDC_TWOSIDED, CtrlKind::CheckBox, L"Emit on both sides", FromUTF8(TWOSIDED_TIP), IDC_EMISSION_GROUP},
        {IDC_SHADOWCATCHER_ILLUMINATOR, CtrlKind::CheckBox, L"Shadowcatcher illuminator",
         FromUTF8(ILLUMINATOR_TIP), IDC_EMISSION_GROUP},
        {IDC_DIRECTIONALITY_EDIT, CtrlKind::Edit, L"", L"", IDC_EMISSION_GROUP},
        {IDC_DIRECTIONALITY_SPIN, CtrlKind::Spinner, L"Directionality:", FromUTF8(DIRECTIONALITY_TIP),
         IDC_EMISSION_GROUP},
        {IDC_EXCLUDE, CtrlKind::Button, L"Include/Exclude...", L"", IDC_EMISSION_GROUP},
        {IDC_VISIBILITY_GROUP, CtrlKind::Group, L"Visibility"},
        {IDC_VISIBLE_DIRECT, CtrlKind::CheckBox, L"Visible directly", FromUTF8(DIRECT_TIP),
         IDC_VISIBILITY_GROUP},
        {IDC_VISIBLE_REFL, CtrlKind::CheckBox, L"Visible in reflections", L"", IDC_VISIBILITY_GROUP},
        {IDC_VISIBLE_REFRACT, CtrlKind::CheckBox, L"Visible in refractions", L"", IDC_VISIBILITY_GROUP},
        {IDC_AFFECT_ALPHA, CtrlKind::CheckBox, L"Visible to alpha channel", FromUTF8(AFFECT_ALPHA_TIP),
         IDC_VISIBILITY_GROUP},
        {IDC_VISIBLE_IN_MASKS, CtrlKind::CheckBox, L"Visible in masking elements", FromUTF8(MASKS_TIP),
         IDC_VISIBILITY_GROUP},
        {IDC_LEGACY_MODE, CtrlKind::CheckBox, L"Legacy mode", FromUTF8(LEGACY_TIP), IDC_VISIBILITY_GROUP},
    }};

using P = LightMtl;

// One procedure serves every open rollout of the class (command panel and material editor alike), so
// the include/exclude button it holds is kept per rollout.
class LightMtlDlgProc : public ParamMap2UserDlgProc {
public:
    // Every message is reported as not handled (FALSE), so the map's own handling of it still
    // runs.
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override {
        switch (msg) {
        case WM_INITDIALOG:
            // Only a handle the host returns as a custom button is stored. Without an entry, paint
            // leaves the button alone.
            if (ICustButton* b = GetICustButton(GetDlgItem(hWnd, IDC_EXCLUDE))) mButtons[hWnd] = b;
            break;
        case WM_DESTROY:
            if (auto it = mButtons.find(hWnd); it != mButtons.end()) {
                // Each button obtained at WM_INITDIALOG is released once here. Its entry is
                // erased, so the map holds only rollouts that are open.
                ReleaseICustButton(it->second);
                mButtons.erase(it);
            }
            break;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDC_EXCLUDE && HIWORD(wParam) == BN_CLICKED)
                editNodeList(map->GetParamBlock(), P::excludeList, P::excludeListIncludeMod);
            break;
        case WM_PAINT:
            // Control states are recomputed on each paint from the block at time t, so they follow
            // emitLight however it was changed.
            paint(t, map->GetParamBlock(), hWnd);
            break;
        default:
            break;
        }
        return FALSE;
    }
    // Statically allocated: never deleted by a map.
    void DeleteThis() override {}

private:
    void paint(TimeValue t, IParamBlock2* pb, HWND hWnd) {
        if (!pb) return;
        // Read at the dialog's time, so an animated emitLight greys controls out or in from frame
        // to frame.
        const bool emits = pb->GetInt(P::emitLight, t) != 0;
        enableControls(hWnd,
                       {IDC_OCCLUDE_OTHER, IDC_TWOSIDED, IDC_SHADOWCATCHER_ILLUMINATOR,
                        IDC_DIRECTIONALITY_EDIT, IDC_DIRECTIONALITY_SPIN},
                       emits);
        // The button's Enable is called only when its current state differs from emits.
        if (auto it = mButtons.find(hWnd);
            it != mButtons.end() && (it->second->IsEnabled() != FALSE) != emits)
            it->second->Enable(emits ? TRUE : FALSE);
        // Legacy mode can be toggled only on blocks flagged legacyReflection, and only while the
        // material does not emit. For example, a converted old block with emitLight on shows the
        // checkbox greyed.
        enableControls(hWnd, {IDC_LEGACY_MODE}, pb->GetInt(P::legacyReflection, t) != 0 && !emits);
    }

    // One entry per open rollout, keyed by the rollout's window handle.
    std::map<HWND, ICustButton*> mButtons;
};
// Shared by every rollout through the block description below.
LightMtlDlgProc dlgProc;

// The block is stored with version P::PB_VERSION. The two texmaps take sub-texture slots 0 and 1,
// in the order of the traits' SUB_MAPS entries, and carry the same parameter ids. excludeList is a
// node table that starts empty. excludeListIncludeMod has no control of its own and is set through
// the dialog. legacyReflection has no control and is hidden from the user. Intensity may be
// negative down to -10000, and directionality is kept within 0 to 1.
ParamBlockDesc2 lightMtlPb(
    {0, "LightMtlPb", "LightMtl paramblock", &LightMtlTraits::descriptor(),
     P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, P::PB_VERSION, 0},
    {{0, &rolloutTemplate, L"Quenra Light Material", 0, 0, &dlgProc}},
    {
        PFloat(P::intensity, "intensity", P_ANIMATABLE)
            .def(1.f)
            .range(-10000.f, 10000.f)
            .spinner(EDITTYPE_FLOAT, IDC_INTENSITY_EDIT, IDC_INTENSITY_SPIN),
        PColor(P::color, "color", P_ANIMATABLE).def(Color(1.f, 1.f, 1.f)).swatch(IDC_COLOR),
        PTexmap(P::texmap, "texmap").subtex(0).mapbutton(IDC_TEXMAP),
        PBool(P::texmapOn, "texmapOn", P_ANIMATABLE).def(true).checkbox(IDC_TEXMAP_ON),
        PTexmap(P::opacityTexmap, "opacityTexmap").subtex(1).mapbutton(IDC_OPACITY_MAP),
        PBool(P::opacityTexmapOn, "opacityTexmapOn", P_ANIMATABLE).def(true).checkbox(IDC_OPACITY_ON),
        PBool(P::emitLight, "emitLight", P_ANIMATABLE).def(true).checkbox(IDC_EMIT_LIGHT).tip(EMIT_TIP),
        PBool(P::occludeOther, "occludeOther", P_ANIMATABLE)
            .def(true)
            .checkbox(IDC_OCCLUDE_OTHER)
            .tip(OCCLUDE_TIP),
        PBool(P::twosidedEmission, "twosidedEmission", P_ANIMATABLE)
            .def(false)
            .checkbox(IDC_TWOSIDED)
            .tip(TWOSIDED_TIP),
        PBool(P::shadowcatcherIlluminator, "shadowcatcherIlluminator", P_ANIMATABLE)
            .def(false)
            .checkbox(IDC_SHADOWCATCHER_ILLUMINATOR)
            .tip(ILLUMINATOR_TIP),
        PFloat(P::directionality, "directionality", P_ANIMATABLE)
            .def(0.f)
            .range(0.f, 1.f)
            .spinner(EDITTYPE_FLOAT, IDC_DIRECTIONALITY_EDIT, IDC_DIRECTIONALITY_SPIN)
            .tip(DIRECTIONALITY_TIP),
        PNode(P::excludeList, "excludeList").tab(0),
        PBool(P::excludeListIncludeMod, "excludeListIncludeMod", P_ANIMATABLE).def(false),
        PBool(P::visibleDirect, "visibleDirect", P_ANIMATABLE)
            .def(true)
            .checkbox(IDC_VISIBLE_DIRECT)
            .tip(DIRECT_TIP),
        PBool(P::visibleRefl, "visibleRefl", P_ANIMATABLE).def(true).checkbox(IDC_VISIBLE_REFL),
        PBool(P::visibleRefract, "visibleRefract", P_ANIMATABLE).def(true).checkbox(IDC_VISIBLE_REFRACT),
        PBool(P::affectAlpha, "affectAlpha", P_ANIMATABLE)
            .def(true)
            .checkbox(IDC_AFFECT_ALPHA)
            .tip(AFFECT_ALPHA_TIP),
        PBool(P::visibleInMasks, "visibleInMasks", P_ANIMATABLE)
            .def(true)
            .checkbox(IDC_VISIBLE_IN_MASKS)
            .tip(MASKS_TIP),
        PBool(P::legacyMode, "legacyMode", P_ANIMATABLE).def(false).checkbox(IDC_LEGACY_MODE).tip(LEGACY_TIP),
        PBool(P::legacyReflection, "legacyReflection", P_ANIMATABLE | P_INVISIBLE).def(false),
    });

} // namespace

// A texmap that is switched on and present at time 0 takes over, and the flat value is black.
// Otherwise the result is colour times intensity, with negative intensities counting as zero. For
// example, colour (1, 0.5, 0) at intensity -2 gives black, and at intensity 3 gives (3, 1.5, 0).
Color LightMtl::GetSelfIllumColor(int, BOOL) {
    if (on(texmapOn) && pblock->GetTexmap(texmap, 0)) return Color(0.f, 0.f, 0.f);
    return colour(color) * std::max(value(intensity), 0.f);
}

// Both flags are set at time 0. legacyReflection has no control, and setting it here is what lets
// paint enable the Legacy mode checkbox while emission is off.
void LightMtl::convertOldBlock(IParamBlock2* pb) {
    pb->SetValue(legacyReflection, 0, true);
    pb->SetValue(legacyMode, 0, true);
}

} // namespace Quenra
