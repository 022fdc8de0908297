// The sun's rollout: control ids, dialog template and procedure.
#pragma once
#include <iparamm2.h>

namespace Quenra {

// Control ids of the sun's rollout, consecutive from 2450 through 2469 for IDC_SUN_ADD_SKY; new
// ids belong at the end so existing values stay unchanged.
enum SunCtrl : int {
    IDC_SUN_ON = 2450,
    IDC_SUN_VISIBLE,
    IDC_SUN_VISIBLE_REFL,
    IDC_SUN_VISIBLE_REFR,
    IDC_SUN_INTENSITY_EDIT,
    IDC_SUN_INTENSITY_SPIN,
    IDC_SUN_MODE_DIRECT,
    IDC_SUN_COLOR,
    IDC_SUN_MODE_KELVIN,
    IDC_SUN_KELVIN_EDIT,
    IDC_SUN_KELVIN_SPIN,
    IDC_SUN_KELVIN_SWATCH,
    IDC_SUN_MODE_REALISTIC,
    IDC_SUN_SIZE_EDIT,
    IDC_SUN_SIZE_SPIN,
    IDC_SUN_SEPARATE,
    IDC_SUN_TEXTURED,
    IDC_SUN_TARGETED,
    IDC_SUN_EXCLUDE,
    IDC_SUN_ADD_SKY,
};

// Both return function-local statics shared by every sun.
const DialogTemplate& sunRolloutTemplate();
ParamMap2UserDlgProc& sunProc();

} // namespace Quenra
