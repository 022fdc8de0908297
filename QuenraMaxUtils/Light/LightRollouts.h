// What the light's files share privately: rollout control ids, the IES rollout procedure and the
// script interface.
#pragma once
#include <iparamm2.h>

namespace Quenra {

class Light;

enum LightCtrl : int {
    IDC_LIGHT_ON = 1300,
    IDC_LIGHT_SHAPE,
    IDC_LIGHT_TARGETED,
    IDC_LIGHT_WIDTH_EDIT,
    IDC_LIGHT_WIDTH_SPIN,
    IDC_LIGHT_HEIGHT_EDIT,
    IDC_LIGHT_HEIGHT_SPIN,
    IDC_LIGHT_SEGMENTS_EDIT,
    IDC_LIGHT_SEGMENTS_SPIN,
    IDC_LIGHT_DIRECTIONALITY_EDIT,
    IDC_LIGHT_DIRECTIONALITY_SPIN,
    IDC_LIGHT_INTENSITY_GROUP,
    IDC_LIGHT_INTENSITY_EDIT,
    IDC_LIGHT_INTENSITY_SPIN,
    IDC_LIGHT_UNITS,
    IDC_LIGHT_MODE_DIRECT,
    IDC_LIGHT_COLOR,
    IDC_LIGHT_MODE_KELVIN,
    IDC_LIGHT_KELVIN_EDIT,
    IDC_LIGHT_KELVIN_SPIN,
    IDC_LIGHT_KELVIN_SWATCH,
    IDC_LIGHT_MODE_TEXMAP,
    IDC_LIGHT_TEXMAP,
    IDC_LIGHT_VISIBLE,
    IDC_LIGHT_VISIBLE_REFL,
    IDC_LIGHT_VISIBLE_REFR,
    IDC_LIGHT_OCCLUDE,
    IDC_LIGHT_SHADOWCATCHER,
    IDC_LIGHT_TWOSIDED,
    IDC_LIGHT_EXCLUDE,
    IDC_LIGHT_VIEWPORT_GROUP,
    IDC_LIGHT_GIZMO_EDIT,
    IDC_LIGHT_GIZMO_SPIN,
    IDC_LIGHT_WIREFRAME,
    IDC_IES_ON = 1350,
    IDC_IES_FILE,
    IDC_IES_SHARP,
    IDC_IES_INFO,
};

// The IES rollout's procedure (map 1 of the light's block).
ParamMap2UserDlgProc& lightIesProc();

// The light's script interface "QuenraLightOps" when id is its id, else null.
BaseInterface* lightOpsInterface(Light& light, Interface_ID id);

} // namespace Quenra
