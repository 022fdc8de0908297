/*
 * Displacement modifier whose settings are a displacement map source (from the material or a
 * custom map), an optional water-level cutoff, and the world-space distances for black and white
 * texture values. The parameter block builds the rollout, and the dialog procedure greys out the
 * water-level field and the custom map button when they are not in use. The same tip strings serve
 * the dialog controls and, converted to UTF-8, the parameter tips.
 */
#include <limits>
#include "RolloutPaint.h"
#include "DisplacementMod.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(DisplacementMod);

namespace {

// Control ids start at 1100 and count up in declaration order. The rollout template, the dialog
// procedure and the parameter block all refer to them.
enum Ctrl : int {
    IDC_MAP_GROUP = 1100,
    IDC_SOURCE_MATERIAL,
    IDC_SOURCE_CUSTOM,
    IDC_TEXMAP,
    IDC_USE_WATER,
    IDC_WATER_EDIT,
    IDC_WATER_SPIN,
    IDC_MIN_EDIT,
    IDC_MIN_SPIN,
    IDC_MAX_EDIT,
    IDC_MAX_SPIN,
};

// Tip shared by the water check box, edit and spinner, and by the waterLevel and useWaterLevel
// parameters.
constexpr const wchar_t* WATER_TIP = L"Displacement cutoff threshold.\n\nAny microtriangles with "
                                     L"displacement texture value below this level are "
                                     L"removed.";
constexpr const wchar_t* MIN_TIP =
    L"Displacement distance applied to areas with black (0.0) texture. Measured in world-space units.";
constexpr const wchar_t* MAX_TIP = L"Strength of the displacement effect. It is the world-space displacement "
                                   L"distance applied to areas with white (1.0) texture.";

// Dialog resource of the rollout: unique within the library.
constexpr int IDD_DISPLACEMENT_MOD = 0x4002;
const DialogTemplate rolloutTemplate{
    IDD_DISPLACEMENT_MOD,
    {
        {IDC_MAP_GROUP, CtrlKind::Group, L"Displacement map"},
        {IDC_SOURCE_MATERIAL, CtrlKind::RadioButton, L"Get from material", L"", IDC_MAP_GROUP},
        {IDC_SOURCE_CUSTOM, CtrlKind::RadioButton, L"Custom:", L"", IDC_MAP_GROUP},
        {IDC_TEXMAP, CtrlKind::MapButton, L"None", L"", IDC_MAP_GROUP},
        {IDC_USE_WATER, CtrlKind::CheckBox, L"Water Level:", WATER_TIP},
        {IDC_WATER_EDIT, CtrlKind::Edit, L"", WATER_TIP},
        {IDC_WATER_SPIN, CtrlKind::Spinner, L"", WATER_TIP},
        {IDC_MIN_EDIT, CtrlKind::Edit, L"", MIN_TIP},
        {IDC_MIN_SPIN, CtrlKind::Spinner, L"Min Level:", MIN_TIP},
        {IDC_MAX_EDIT, CtrlKind::Edit, L"", MAX_TIP},
        {IDC_MAX_SPIN, CtrlKind::Spinner, L"Max Level:", MAX_TIP},
    }};

constexpr float INF = std::numeric_limits<float>::infinity();
using P = DisplacementMod;

// Parameter tips take narrow strings, so the wide dialog tips are converted to UTF-8 here.
std::string narrow(const wchar_t* w) { return ToUTF8(w); }

class DisplacementModDlgProc : public PaintDlgProc {
protected:
    void paint(TimeValue t, IParamMap2* map, HWND hWnd) override {
        IParamBlock2* pb = map->GetParamBlock();
        // The water level is editable only while its check box is on.
        bool water = pb->GetInt(P::useWaterLevel, t) != 0;
        enableControls(hWnd, {IDC_WATER_EDIT, IDC_WATER_SPIN}, water);
        // The map button is enabled only for mapSource 1, the "Custom" radio button.
        enableControls(hWnd, {IDC_TEXMAP}, pb->GetInt(P::mapSource, t) == 1);
    }
};

DisplacementModDlgProc dlgProc;

// Every float range is open in both directions through INF. mapSource defaults to 1, so a new
// modifier uses its own custom map; its radio buttons map material to 0 and custom to 1.
ParamBlockDesc2 displacementModPb(
    {0, "DisplacementModPb", "Displacement Mod PB", &DisplacementModTraits::descriptor(),
     P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0},
    {{0, &rolloutTemplate, L"Quenra Displacement", 0, 0, &dlgProc}},
    {
        PTexmap(P::texmap, "texmap").local("displacementMap").subtex(0).mapbutton(IDC_TEXMAP),
        PFloat(P::waterLevel, "waterLevel", P_ANIMATABLE)
            .def(0.5f)
            .range(-INF, INF)
            .spinner(EDITTYPE_FLOAT, IDC_WATER_EDIT, IDC_WATER_SPIN)
            .tip(narrow(WATER_TIP)),
        PWorld(P::levelMin, "levelMin", P_ANIMATABLE)
            .local("minLevel")
            .def(0.f)
            .range(-INF, INF)
            .spinner(EDITTYPE_UNIVERSE, IDC_MIN_EDIT, IDC_MIN_SPIN)
            .tip(narrow(MIN_TIP)),
        PWorld(P::levelMax, "levelMax", P_ANIMATABLE)
            .local("maxLevel")
            .def(1.f)
            .range(-INF, INF)
            .spinner(EDITTYPE_UNIVERSE, IDC_MAX_EDIT, IDC_MAX_SPIN)
            .tip(narrow(MAX_TIP)),
        PBool(P::useWaterLevel, "useWaterLevel", P_ANIMATABLE)
            .def(false)
            .checkbox(IDC_USE_WATER)
            .tip(narrow(WATER_TIP)),
        PInt(P::mapSource, "mapSource", P_ANIMATABLE)
            .local("displacementMapSource")
            .def(1)
            .range(0, 1)
            .radio({IDC_SOURCE_MATERIAL, IDC_SOURCE_CUSTOM}, {0, 1}),
    });

} // namespace

} // namespace Quenra
