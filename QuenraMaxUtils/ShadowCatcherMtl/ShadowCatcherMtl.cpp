/*
 * Builds the shadow catcher material's rollout from a control table, binds every parameter to its
 * control in one parameter block, and answers the standard material queries from those parameters.
 * The block's single rollout uses a paint procedure that greys out the off-screen controls
 * whenever the projection mode or the environment option makes them irrelevant. The colour,
 * specular and shininess getters derive plain standard-material values from the parameters. An
 * older block is brought forward by scaling its bump amount.
 */
#include "RolloutPaint.h"
#include "ShadowCatcherMtl.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(ShadowCatcherMtl);

namespace {

// Control ids run consecutively from 1500 in declaration order. The template below and the
// parameter bindings refer to controls only through these names, so reordering the enum renumbers
// the controls but keeps them matched.
enum Ctrl : int {
    IDC_MATTE_GROUP = 1500,
    IDC_BACKPLATE_COLOR,
    IDC_BACKPLATE_MAP,
    IDC_PROJECTION_MODE,
    IDC_ALPHA_MODE,
    IDC_SHADOW_EDIT,
    IDC_SHADOW_SPIN,
    IDC_REFLECTION_GROUP,
    IDC_REFLECT_LEVEL_EDIT,
    IDC_REFLECT_LEVEL_SPIN,
    IDC_REFLECT_COLOR,
    IDC_REFLECT_COLOR_MAP,
    IDC_IOR_EDIT,
    IDC_IOR_SPIN,
    IDC_IOR_MAP,
    IDC_GLOSS_EDIT,
    IDC_GLOSS_SPIN,
    IDC_GLOSS_MAP,
    IDC_BUMP_MAP,
    IDC_BUMP_EDIT,
    IDC_BUMP_SPIN,
    IDC_PROJECT_GROUP,
    IDC_PROJECT_REFLECTION_MAPS,
    IDC_USE_ENVIRO_OFFSCREEN,
    IDC_PRESERVE_ASPECT,
    IDC_OFFSCREEN_COLOR,
    IDC_OFFSCREEN_MAP,
    IDC_COMPOSITING_NOTE,
};

// Each tip string is shared by a control in the template and by the matching parameter's tip, so
// the rollout and the parameter show the same text.
constexpr const char* BACKPLATE_TIP = "The back plate for compositing - a real world photo.";
constexpr const char* PROJECTION_TIP =
    "How the back plate is projected for secondary (reflected) rays, so that it matches the projection "
    "of the back plate seen by the camera.";
constexpr const char* ALPHA_TIP =
    "How the shadow catcher shows in the alpha channel. \"For compositing\" also makes it black for "
    "directly visible rays.";
constexpr const char* SHADOW_TIP =
    "How much light bounces off the shadow catcher: higher values mean less bouncing and darker shadows.";
constexpr const char* ENVIRO_TIP = "Use scene environment for off-view rays when using simple backplate.";
constexpr const char* OFFSCREEN_MAP_TIP = "Use this map for off-view rays when using simple backplate.";
constexpr const char* OFFSCREEN_COLOR_TIP = "Use this color for off-view rays when using simple backplate.";
constexpr const char* PROJECT_MAPS_TIP =
    "When on, all maps use the camera projection of \"Projection mode\". When off, only the "
    "self-illumination slot does.";
constexpr const char* FRESNEL_TIP =
    "Index of refraction of the Fresnel reflection. 999 turns the Fresnel effect off, giving a "
    "mirror-like material.";

// Dialog resource of the rollout: unique within the library.
constexpr int IDD_SHADOW_CATCHER_MTL = 0x4042;
// Each entry gives a control id, its kind, its label, its tooltip and, optionally, the id of the
// group it sits in. The three group entries and the closing note have no parent and sit at the top
// level.
const DialogTemplate rolloutTemplate{
    IDD_SHADOW_CATCHER_MTL,
    {
        {IDC_MATTE_GROUP, CtrlKind::Group, L"Matte/Shadow"},
        {IDC_BACKPLATE_COLOR, CtrlKind::ColorSwatch, L"Enviro/Backplate:", FromUTF8(BACKPLATE_TIP),
         IDC_MATTE_GROUP},
        {IDC_BACKPLATE_MAP, CtrlKind::MapButton, L"", FromUTF8(BACKPLATE_TIP), IDC_MATTE_GROUP},
        {IDC_PROJECTION_MODE, CtrlKind::ComboBox, L"Projection mode:", FromUTF8(PROJECTION_TIP),
         IDC_MATTE_GROUP},
        {IDC_ALPHA_MODE, CtrlKind::ComboBox, L"Alpha mode:", FromUTF8(ALPHA_TIP), IDC_MATTE_GROUP},
        {IDC_SHADOW_EDIT, CtrlKind::Edit, L"", L"", IDC_MATTE_GROUP},
        {IDC_SHADOW_SPIN, CtrlKind::Spinner, L"Shadow amount:", FromUTF8(SHADOW_TIP), IDC_MATTE_GROUP},
        {IDC_REFLECTION_GROUP, CtrlKind::Group, L"Reflection properties"},
        {IDC_REFLECT_LEVEL_EDIT, CtrlKind::Edit, L"", L"", IDC_REFLECTION_GROUP},
        {IDC_REFLECT_LEVEL_SPIN, CtrlKind::Spinner, L"Level:", L"", IDC_REFLECTION_GROUP},
        {IDC_REFLECT_COLOR, CtrlKind::ColorSwatch, L"Color:", L"", IDC_REFLECTION_GROUP},
        {IDC_REFLECT_COLOR_MAP, CtrlKind::MapButton, L"", L"", IDC_REFLECTION_GROUP},
        {IDC_IOR_EDIT, CtrlKind::Edit, L"", L"", IDC_REFLECTION_GROUP},
        {IDC_IOR_SPIN, CtrlKind::Spinner, L"Fresnel IOR:", FromUTF8(FRESNEL_TIP), IDC_REFLECTION_GROUP},
        {IDC_IOR_MAP, CtrlKind::MapButton, L"", L"", IDC_REFLECTION_GROUP},
        {IDC_GLOSS_EDIT, CtrlKind::Edit, L"", L"", IDC_REFLECTION_GROUP},
        {IDC_GLOSS_SPIN, CtrlKind::Spinner, L"Glossiness:", L"", IDC_REFLECTION_GROUP},
        {IDC_GLOSS_MAP, CtrlKind::MapButton, L"", L"", IDC_REFLECTION_GROUP},
        {IDC_BUMP_MAP, CtrlKind::MapButton, L"Bump:", L"", IDC_REFLECTION_GROUP},
        {IDC_BUMP_EDIT, CtrlKind::Edit, L"", L"", IDC_REFLECTION_GROUP},
        {IDC_BUMP_SPIN, CtrlKind::Spinner, L"", L"", IDC_REFLECTION_GROUP},
        {IDC_PROJECT_GROUP, CtrlKind::Group, L"Project backplate options"},
        {IDC_PROJECT_REFLECTION_MAPS, CtrlKind::CheckBox, L"Use matte projection mode",
         FromUTF8(PROJECT_MAPS_TIP), IDC_PROJECT_GROUP},
        {IDC_USE_ENVIRO_OFFSCREEN, CtrlKind::CheckBox, L"Use enviro for off-screen rays",
         FromUTF8(ENVIRO_TIP), IDC_PROJECT_GROUP},
        {IDC_PRESERVE_ASPECT, CtrlKind::CheckBox, L"Preserve aspect ratio", L"", IDC_PROJECT_GROUP},
        {IDC_OFFSCREEN_COLOR, CtrlKind::ColorSwatch, L"Off-screen color:", FromUTF8(OFFSCREEN_COLOR_TIP),
         IDC_PROJECT_GROUP},
        {IDC_OFFSCREEN_MAP, CtrlKind::MapButton, L"", FromUTF8(OFFSCREEN_MAP_TIP), IDC_PROJECT_GROUP},
        {IDC_COMPOSITING_NOTE, CtrlKind::Static,
         L"NOTE: When Alpha mode is set to \"For compositing\", directly visibile color of Shadow catcher "
         L"material will be overriden to black. To compose the render correctly, make sure to override "
         L"directlly visible environment color to black as well."},
    }};

using P = ShadowCatcherMtl;

// Off-screen rays take their own colour or map only with the screen projection and without the
// environment; the aspect-ratio option is not offered.
class ShadowCatcherMtlDlgProc : public PaintDlgProc {
protected:
    // The projection mode is read at time 0 and the environment option at the current time. With
    // mode 1 or 2, the off-screen colour, the off-screen map and the environment checkbox are all
    // disabled. With mode 0 and the environment option on, only the environment checkbox stays
    // enabled.
    void paint(TimeValue t, IParamMap2* map, HWND hWnd) override {
        IParamBlock2* pb = map->GetParamBlock();
        // A map with no block has nothing to read, so the controls keep their current state.
        if (!pb) return;
        const bool screen = pb->GetInt(P::projectionMode, 0) == 0;
        const bool enviro = pb->GetInt(P::useEnviroOffscreen, t) != 0;
        enableControls(hWnd, {IDC_OFFSCREEN_MAP, IDC_OFFSCREEN_COLOR}, screen && !enviro);
        enableControls(hWnd, {IDC_USE_ENVIRO_OFFSCREEN}, screen);
        enableControls(hWnd, {IDC_PRESERVE_ASPECT}, false);
    }
};
ShadowCatcherMtlDlgProc dlgProc;

// Paramblock version P::PB_VERSION, with one rollout painted by dlgProc. The subtex indices 0 to 5
// follow the order of SUB_MAPS in the traits: the back plate is 0, the off-screen map 1, the
// Fresnel IOR 2, the glossiness 3, the bump 4 and the reflect colour 5.
ParamBlockDesc2 shadowCatcherPb(
    {0, "ShadowCatcherPb", "Shadow catcher mtl paramblock", &ShadowCatcherMtlTraits::descriptor(),
     P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, P::PB_VERSION, 0},
    {{0, &rolloutTemplate, L"Quenra Shadow Catcher Material", 0, 0, &dlgProc}},
    {
        PColor(P::backplateColor, "backplateColor", P_ANIMATABLE)
            .def(Color(0.5f, 0.5f, 0.5f))
            .swatch(IDC_BACKPLATE_COLOR)
            .tip(BACKPLATE_TIP),
        PTexmap(P::backplateTexmap, "backplateTexmap", P_ANIMATABLE)
            .subtex(0)
            .mapbutton(IDC_BACKPLATE_MAP)
            .tip(BACKPLATE_TIP),
        PInt(P::projectionMode, "projectionMode", P_ANIMATABLE)
            .def(0)
            .range(0, 2)
            .combo(IDC_PROJECTION_MODE,
                   {"Screen projection onto geometry", "Enviro projection onto geometry",
                    "Do not alter projection"},
                   {0, 1, 2})
            .tip(PROJECTION_TIP),
        PInt(P::alphaMode, "alphaMode", P_ANIMATABLE)
            .def(1)
            .range(1, 2)
            .combo(IDC_ALPHA_MODE, {"Always solid", "For compositing", "Always transparent"}, {1, 2, 3})
            .tip(ALPHA_TIP),
        PFloat(P::shadowAmount, "shadowAmount", P_ANIMATABLE)
            .def(1.f)
            .range(0.1f, 10.f)
            .spinner(EDITTYPE_FLOAT, IDC_SHADOW_EDIT, IDC_SHADOW_SPIN)
            .tip(SHADOW_TIP),
        PFloat(P::reflectLevel, "reflectLevel", P_ANIMATABLE)
            .def(0.f)
            .range(0.f, 1.f)
            .spinner(EDITTYPE_FLOAT, IDC_REFLECT_LEVEL_EDIT, IDC_REFLECT_LEVEL_SPIN),
        PColor(P::colorReflect, "colorReflect", P_ANIMATABLE)
            .def(Color(1.f, 1.f, 1.f))
            .swatch(IDC_REFLECT_COLOR),
        PTexmap(P::reflectColorTexmap, "reflectColorTexmap", P_ANIMATABLE)
            .subtex(5)
            .mapbutton(IDC_REFLECT_COLOR_MAP),
        PFloat(P::reflectIor, "reflectIor", P_ANIMATABLE)
            .def(1.52f)
            .range(1.f, 999.f)
            .spinner(EDITTYPE_FLOAT, IDC_IOR_EDIT, IDC_IOR_SPIN)
            .tip(FRESNEL_TIP),
        PTexmap(P::fresnelIorTexmap, "fresnelIorTexmap", P_ANIMATABLE).subtex(2).mapbutton(IDC_IOR_MAP),
        PFloat(P::reflectGlossiness, "reflectGlossiness", P_ANIMATABLE)
            .def(0.5f)
            .range(0.f, 1.f)
            .spinner(EDITTYPE_FLOAT, IDC_GLOSS_EDIT, IDC_GLOSS_SPIN),
        PTexmap(P::reflectGlossinessTexmap, "reflectGlossinessTexmap", P_ANIMATABLE)
            .subtex(3)
            .mapbutton(IDC_GLOSS_MAP),
        PTexmap(P::bump, "bump", P_ANIMATABLE).subtex(4).mapbutton(IDC_BUMP_MAP),
        PFloat(P::bumpAmount, "bumpAmount", P_ANIMATABLE)
            .def(1.f)
            .range(0.f, 999.f)
            .spinner(EDITTYPE_FLOAT, IDC_BUMP_EDIT, IDC_BUMP_SPIN),
        PBool(P::projectReflectionMaps, "projectReflectionMaps", P_ANIMATABLE)
            .def(true)
            .checkbox(IDC_PROJECT_REFLECTION_MAPS)
            .tip(PROJECT_MAPS_TIP),
        PBool(P::useEnviroOffscreen, "useEnviroOffscreen", P_ANIMATABLE)
            .def(true)
            .checkbox(IDC_USE_ENVIRO_OFFSCREEN)
            .tip(ENVIRO_TIP),
        PBool(P::preserveAspectRatio, "preserveAspectRatio", P_ANIMATABLE)
            .def(false)
            .checkbox(IDC_PRESERVE_ASPECT),
        PColor(P::offscreenColor, "offscreenColor", P_ANIMATABLE)
            .def(Color(1.f, 1.f, 1.f))
            .swatch(IDC_OFFSCREEN_COLOR)
            .tip(OFFSCREEN_COLOR_TIP),
        PTexmap(P::ofscreenMap, "ofscreenMap", P_ANIMATABLE)
            .subtex(1)
            .mapbutton(IDC_OFFSCREEN_MAP)
            .tip(OFFSCREEN_MAP_TIP),
    });

} // namespace

// The grey level is the shadow amount divided by three, so the default of 1 gives 0.333 per
// channel. The top of the range, 10, gives 3.33, which is above 1.
Color ShadowCatcherMtl::GetDiffuse(int, BOOL) {
    const float grey = value(shadowAmount) / 3.f;
    return Color(grey, grey, grey);
}

// The reflect colour scaled by the reflect level. The default level of 0 makes the specular colour
// black whatever the colour is.
Color ShadowCatcherMtl::GetSpecular(int, BOOL) { return colour(colorReflect) * value(reflectLevel); }

// Glossiness is floored at 0.01, so a glossiness of 0 still reports a small positive shininess.
float ShadowCatcherMtl::GetShininess(int, BOOL) { return std::max(value(reflectGlossiness), 0.01f); }

// The IOR term is IOR/16 capped at 1, then scaled by 10 and by the glossiness floored at 0.05.
// With the defaults, IOR 1.52 gives 0.095, times 10 is 0.95, times 0.5 gives 0.475. Any IOR of 16
// or more saturates the first factor.
float ShadowCatcherMtl::GetShinStr(int, BOOL) {
    return std::min(1.f, value(reflectIor) * 0.0625f) * 10.f * std::max(0.05f, value(reflectGlossiness));
}

void ShadowCatcherMtl::convertOldBlock(IParamBlock2* pb) {
    // The bump amount stored at time 0 is quadrupled, so an old amount of 0.25 becomes 1.
    setConverted(pb, bumpAmount, pb->GetFloat(bumpAmount, 0) * 4.f);
}

} // namespace Quenra
