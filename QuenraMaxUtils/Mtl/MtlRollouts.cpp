/*
 * Builds the dialog templates for the material's four rollouts, each once, on the first call of
 * its function, and keeps it in a function-local static. basicTemplate, volumeTemplate and
 * advancedTemplate list fixed controls, and withSmallButtons then appends a small button for every
 * slot that MTL_SLOTS assigns to that rollout. mapsTemplate builds a row for each slot that has a
 * map: an on check box, an amount edit and spinner when the slot has an amount, and a map button.
 * Control ids are offset by the slot index, which is what MtlDlgProc relies on when it turns a
 * clicked id back into a slot.
 */
#include "MtlControls.h"

namespace Quenra::MtlUi {

namespace {

// Dialog resources of the four rollouts: unique within the library.
constexpr int IDD_MTL_BASIC = 0x4120;
constexpr int IDD_MTL_VOLUME = 0x4121;
constexpr int IDD_MTL_ADVANCED = 0x4122;
constexpr int IDD_MTL_MAPS = 0x4123;

// Each slot whose small button lies in `rollout` adds a button beside its colour or value.
DialogTemplate withSmallButtons(DialogTemplate t, MapID rollout) {
    // Slots are matched by smallButtonRollout, the same test MtlDlgProc::ownsSlot uses, so the
    // dialog procedure finds exactly the buttons added here.
    for (int i = 0; i < MTL_SLOT_COUNT; ++i)
        if (MTL_SLOTS[size_t(i)].smallButtonRollout == rollout)
            t.items.push_back(
                {IDC_SMALL_BUTTON + i, CtrlKind::Button, L" ", FromUTF8(MTL_SLOTS[size_t(i)].name)});
    // The small buttons come after the listed controls. Their text is a single space until
    // takeButtons sets it from the slot state, and the slot name goes in the tip field.
    return t;
}

} // namespace

const DialogTemplate& basicTemplate() {
    // The fifth field of an item names the group box it sits in, such as IDC_DIFFUSE_GROUP.
    static const DialogTemplate t = withSmallButtons(
        {IDD_MTL_BASIC,
         {
             {IDC_DIFFUSE_GROUP, CtrlKind::Group, L"Diffuse"},
             {IDC_DIFFUSE_COLOR, CtrlKind::ColorSwatch, L"", L"", IDC_DIFFUSE_GROUP},
             {IDC_DIFFUSE_LEVEL_EDIT, CtrlKind::Edit, L"", L"", IDC_DIFFUSE_GROUP},
             {IDC_DIFFUSE_LEVEL_SPIN, CtrlKind::Spinner, L"Level:", L"", IDC_DIFFUSE_GROUP},
             {IDC_REFLECT_GROUP, CtrlKind::Group, L"Reflection"},
             {IDC_REFLECT_COLOR, CtrlKind::ColorSwatch, L"", L"", IDC_REFLECT_GROUP},
             {IDC_REFLECT_LEVEL_EDIT, CtrlKind::Edit, L"", L"", IDC_REFLECT_GROUP},
             {IDC_REFLECT_LEVEL_SPIN, CtrlKind::Spinner, L"Level:", L"", IDC_REFLECT_GROUP},
             {IDC_REFLECT_GLOSS_EDIT, CtrlKind::Edit, L"", L"", IDC_REFLECT_GROUP},
             {IDC_REFLECT_GLOSS_SPIN, CtrlKind::Spinner, L"Glossiness:", L"", IDC_REFLECT_GROUP},
             {IDC_FRESNEL_IOR_EDIT, CtrlKind::Edit, L"", L"", IDC_REFLECT_GROUP},
             {IDC_FRESNEL_IOR_SPIN, CtrlKind::Spinner, L"Fresnel IOR:", L"", IDC_REFLECT_GROUP},
             {IDC_ANISOTROPY_EDIT, CtrlKind::Edit, L"", L"", IDC_REFLECT_GROUP},
             {IDC_ANISOTROPY_SPIN, CtrlKind::Spinner, L"Anisotropy:", L"", IDC_REFLECT_GROUP},
             {IDC_ANISO_ROTATION_EDIT, CtrlKind::Edit, L"", L"", IDC_REFLECT_GROUP},
             {IDC_ANISO_ROTATION_SPIN, CtrlKind::Spinner, L"Rotation:", L"", IDC_REFLECT_GROUP},
             {IDC_REFRACT_GROUP, CtrlKind::Group, L"Refraction"},
             {IDC_REFRACT_COLOR, CtrlKind::ColorSwatch, L"", L"", IDC_REFRACT_GROUP},
             {IDC_REFRACT_LEVEL_EDIT, CtrlKind::Edit, L"", L"", IDC_REFRACT_GROUP},
             {IDC_REFRACT_LEVEL_SPIN, CtrlKind::Spinner, L"Level:", L"", IDC_REFRACT_GROUP},
             {IDC_REFRACT_GLOSS_EDIT, CtrlKind::Edit, L"", L"", IDC_REFRACT_GROUP},
             {IDC_REFRACT_GLOSS_SPIN, CtrlKind::Spinner, L"Glossiness:", L"", IDC_REFRACT_GROUP},
             {IDC_IOR_EDIT, CtrlKind::Edit, L"", L"", IDC_REFRACT_GROUP},
             {IDC_IOR_SPIN, CtrlKind::Spinner, L"IOR:", L"", IDC_REFRACT_GROUP},
             {IDC_THIN, CtrlKind::CheckBox, L"Thin (no refraction)", L"", IDC_REFRACT_GROUP},
             {IDC_CAUSTICS, CtrlKind::CheckBox, L"Caustics (slow)", L"", IDC_REFRACT_GROUP},
             {IDC_OPACITY_GROUP, CtrlKind::Group, L"Opacity"},
             {IDC_OPACITY_COLOR, CtrlKind::ColorSwatch, L"", L"", IDC_OPACITY_GROUP},
             {IDC_OPACITY_LEVEL_EDIT, CtrlKind::Edit, L"", L"", IDC_OPACITY_GROUP},
             {IDC_OPACITY_LEVEL_SPIN, CtrlKind::Spinner, L"Level:", L"", IDC_OPACITY_GROUP},
             {IDC_TRANSLUCENCY_GROUP, CtrlKind::Group, L"Translucency"},
             {IDC_TRANSLUCENCY_COLOR, CtrlKind::ColorSwatch, L"", L"", IDC_TRANSLUCENCY_GROUP},
             {IDC_TRANSLUCENCY_LEVEL_EDIT, CtrlKind::Edit, L"", L"", IDC_TRANSLUCENCY_GROUP},
             {IDC_TRANSLUCENCY_LEVEL_SPIN, CtrlKind::Spinner, L"Fraction:", L"", IDC_TRANSLUCENCY_GROUP},
             {IDC_DISPLACEMENT_GROUP, CtrlKind::Group, L"Displacement"},
             {IDC_DISPLACEMENT_MIN_EDIT, CtrlKind::Edit, L"", L"", IDC_DISPLACEMENT_GROUP},
             {IDC_DISPLACEMENT_MIN_SPIN, CtrlKind::Spinner, L"Min level:", L"", IDC_DISPLACEMENT_GROUP},
             {IDC_DISPLACEMENT_MAX_EDIT, CtrlKind::Edit, L"", L"", IDC_DISPLACEMENT_GROUP},
             {IDC_DISPLACEMENT_MAX_SPIN, CtrlKind::Spinner, L"Max level:", L"", IDC_DISPLACEMENT_GROUP},
             {IDC_WATER_LEVEL_ON, CtrlKind::CheckBox, L"Water lvl.:", L"", IDC_DISPLACEMENT_GROUP},
             {IDC_WATER_LEVEL_EDIT, CtrlKind::Edit, L"", L"", IDC_DISPLACEMENT_GROUP},
             {IDC_WATER_LEVEL_SPIN, CtrlKind::Spinner, L"", L"", IDC_DISPLACEMENT_GROUP},
         }},
        MTL_ROLLOUT_BASIC);
    // Every later call returns the same object.
    return t;
}

const DialogTemplate& volumeTemplate() {
    // This rollout has no group boxes, so its items carry no parent.
    static const DialogTemplate t =
        withSmallButtons({IDD_MTL_VOLUME,
                          {
                              {IDC_ABSORPTION_DISTANCE_EDIT, CtrlKind::Edit, L""},
                              {IDC_ABSORPTION_DISTANCE_SPIN, CtrlKind::Spinner, L"Distance:"},
                              {IDC_ABSORPTION_COLOR, CtrlKind::ColorSwatch, L"Color:"},
                              {IDC_SCATTER_COLOR, CtrlKind::ColorSwatch, L"Color:"},
                              {IDC_SCATTER_DIRECTIONALITY_EDIT, CtrlKind::Edit, L""},
                              {IDC_SCATTER_DIRECTIONALITY_SPIN, CtrlKind::Spinner, L"Directionality:"},
                              {IDC_SSS_MODE, CtrlKind::CheckBox, L"Optimize for SSS"},
                              {IDC_SINGLE_BOUNCE, CtrlKind::CheckBox, L"Single bounce only"},
                          }},
                         MTL_ROLLOUT_VOLUME);
    // Every later call returns the same object.
    return t;
}

const DialogTemplate& advancedTemplate() {
    // MtlDlgProc hides IDC_BSDF and its label outside the development environment. It also enables
    // IDC_LEGACY_MODE and the UVW channel controls from parameter values.
    static const DialogTemplate t = withSmallButtons(
        {IDD_MTL_ADVANCED,
         {
             {IDC_SELF_ILLUM_GROUP, CtrlKind::Group, L"Self illumination"},
             {IDC_SELF_ILLUM_COLOR, CtrlKind::ColorSwatch, L"", L"", IDC_SELF_ILLUM_GROUP},
             {IDC_SELF_ILLUM_LEVEL_EDIT, CtrlKind::Edit, L"", L"", IDC_SELF_ILLUM_GROUP},
             {IDC_SELF_ILLUM_LEVEL_SPIN, CtrlKind::Spinner, L"Multiplier:", L"", IDC_SELF_ILLUM_GROUP},
             {IDC_SELF_ILLUM_NOTE, CtrlKind::Static,
              L"NOTE: Do NOT use this feature as the main light source in your scene - use QuenraLightMtl "
              L"instead.",
              L"", IDC_SELF_ILLUM_GROUP},
             {IDC_BSDF_LABEL, CtrlKind::Static, L"BSDF:"},
             {IDC_BSDF, CtrlKind::ComboBox, L""},
             {IDC_ALPHA_MODE, CtrlKind::ComboBox, L"Alpha mode:"},
             {IDC_GBUFFER_EDIT, CtrlKind::Edit, L""},
             {IDC_GBUFFER_SPIN, CtrlKind::Spinner, L"G-Buffer ID override (-1 = disabled):"},
             {IDC_VISIBLE_IN_MASKS, CtrlKind::CheckBox, L"Visible in masks"},
             {IDC_LEGACY_MODE, CtrlKind::CheckBox, L"Legacy mode"},
             {IDC_ANISO_ORIENTATION_GROUP, CtrlKind::Group, L"Anisotropy orientation"},
             {IDC_ANISO_LOCAL_AXIS, CtrlKind::RadioButton, L"Local axis", L"", IDC_ANISO_ORIENTATION_GROUP},
             {IDC_ANISO_UVW, CtrlKind::RadioButton, L"UVW:", L"", IDC_ANISO_ORIENTATION_GROUP},
             {IDC_ANISO_UVW_CHANNEL_EDIT, CtrlKind::Edit, L"", L"", IDC_ANISO_ORIENTATION_GROUP},
             {IDC_ANISO_UVW_CHANNEL_SPIN, CtrlKind::Spinner, L"", L"", IDC_ANISO_ORIENTATION_GROUP},
         }},
        MTL_ROLLOUT_ADVANCED);
    // Every later call returns the same object.
    return t;
}

const DialogTemplate& mapsTemplate() {
    // An immediately invoked lambda, because the items come from a loop rather than a fixed list.
    static const DialogTemplate t = [] {
        DialogTemplate d{IDD_MTL_MAPS, {}};
        // Ids are IDC_MAP_ON + i and so on for the slot index i, not the row number, so slots
        // without a map leave gaps in the id ranges.
        for (int i = 0; i < MTL_SLOT_COUNT; ++i) {
            const MtlSlot& s = MTL_SLOTS[size_t(i)];
            if (!s.map) continue;
            d.items.push_back({IDC_MAP_ON + i, CtrlKind::CheckBox, FromUTF8(s.mapsLabel)});
            // Slots with no amount parameter get only the check box and the map button.
            if (s.amount) {
                d.items.push_back({IDC_MAP_AMOUNT_EDIT + i, CtrlKind::Edit, L""});
                d.items.push_back({IDC_MAP_AMOUNT_SPIN + i, CtrlKind::Spinner, L""});
            }
            // The button reads "None" until a map is bound to it.
            d.items.push_back({IDC_MAP_BUTTON + i, CtrlKind::MapButton, L"None"});
        }
        return d;
    }();
    return t;
}

} // namespace Quenra::MtlUi
