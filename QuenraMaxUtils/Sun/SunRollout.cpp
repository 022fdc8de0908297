/*
 * Builds the sun's rollout: a dialog template of controls, and a dialog procedure for what the
 * parameter map does not handle by itself. The procedure hides the separate-sampling checkbox
 * outside development environments, disables the targeted checkbox for a daylight-driven sun,
 * paints the Kelvin swatch from the blackbody temperature, opens the include/exclude editor and
 * adds a sky environment map. The template and the procedure are function-local statics, so every
 * call returns the same object.
 */
#include <maxapi.h>
#include <QuenraMaxRenderer.h>
#include <quenra/WinApi.h>
#include "../Light/LightDisplay.h"
#include "../MapCommon/NodeLists.h"
#include "../RolloutPaint.h"
#include "../SkyTex/SkyTex.h"
#include "SunObject.h"
#include "SunRollout.h"

namespace Quenra {

namespace {

using P = SunObject;

// Puts a new sky map where renders read the environment: the renderer's own slot when the current
// renderer uses it, else the host's. An occupied slot is replaced only when the user agrees.
bool addSkyEnvironment(HWND dlg) {
    Interface* ip = GetCOREInterface();
    IParamBlock2* rpb = nullptr;
    // rpb stays null, and the host's environment slot is used, unless the current renderer is
    // Quenra and its block 0 has its own environment switched on at time 0.
    if (QuenraMax* renderer = currentQuenraRenderer())
        if (IParamBlock2* pb = renderer->GetParamBlockByID(0);
            pb && pb->GetInt(QuenraMax::USE_OWN_ENVIRONMENT, 0))
            rpb = pb;
    const MSTR place = rpb ? _M("Quenra Environment rollout") : _M("3ds Max environment rollout");
    // The sky is created before asking so its name is ready; on a refusal it must be deleted, as
    // nothing else holds it.
    auto* sky = new SkyTex();
    sky->SetName(_M("Skylight environment"));
    Texmap* current = rpb ? rpb->GetTexmap(QuenraMax::ENVIRONMENT_MAP, 0) : ip->GetEnvironmentMap();
    // An empty slot is filled without asking; an occupied one needs OK in the confirmation box.
    if (current) {
        MSTR className;
        current->GetClassName(className);
        const MSTR text = _M("Really replace map '") + current->GetName() + _M("' (") + className +
                          _M(") in ") + place + _M(" with new QuenraSky?");
        if (MessageBox(dlg, text.c_str(), _M("Quenra confirmation"), MB_OKCANCEL) != IDOK) {
            sky->DeleteThis();
            return false;
        }
    }
    if (rpb) {
        // Assigning the map alone is not enough: the matching use-environment switch is also
        // turned on so renders read the new sky.
        rpb->SetValue(QuenraMax::ENVIRONMENT_MAP, 0, static_cast<ReferenceTarget*>(sky));
        rpb->SetValue(QuenraMax::USE_ENVIRONMENT_MAP, 0, 1);
    } else {
        ip->SetEnvironmentMap(sky);
        ip->SetUseEnvironmentMap(TRUE);
    }
    return true;
}

class SunProc : public ParamMap2UserDlgProc {
public:
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override {
        IParamBlock2* pb = map->GetParamBlock();
        // sun is null when there is no block or its owner is not a SunObject.
        auto* sun = pb ? dynamic_cast<SunObject*>(pb->GetOwner()) : nullptr;
        switch (msg) {
        case WM_INITDIALOG: {
            // Separate sampling is offered only in a development environment; elsewhere the
            // checkbox is hidden but still bound to its parameter.
            ShowWindow(GetDlgItem(hWnd, IDC_SUN_SEPARATE), WinApi::isDevelopmentEnviro() ? SW_SHOW : SW_HIDE);
            INode* node = sun ? sun->firstNode() : nullptr;
            // Targeting is disabled only when the sun's first node is driven by a daylight system;
            // with no node yet, as during creation, it stays enabled.
            EnableWindow(GetDlgItem(hWnd, IDC_SUN_TARGETED), !(node && SunObject::isDaylightDriven(node)));
            return TRUE;
        }
        case WM_PAINT:
            // FALSE reports the message as unhandled, so normal painting of the dialog still
            // happens after the swatch is drawn.
            paintKelvinSwatch(hWnd, IDC_SUN_KELVIN_SWATCH, pb->GetFloat(P::blackbodyTemperature, t));
            return FALSE;
        case WM_COMMAND:
            // Only button clicks are handled here; every other notification is left to the
            // parameter map.
            if (HIWORD(wParam) != BN_CLICKED) return FALSE;
            if (LOWORD(wParam) == IDC_SUN_EXCLUDE) {
                editNodeList(pb, P::excludeList, P::excludeListIncludeMod);
                return TRUE;
            }
            // After a successful add the button is disabled and relabelled, so the rollout cannot
            // add a second sky; a refusal leaves it as it was.
            if (LOWORD(wParam) == IDC_SUN_ADD_SKY && addSkyEnvironment(hWnd)) {
                HWND button = GetDlgItem(hWnd, IDC_SUN_ADD_SKY);
                EnableWindow(button, FALSE);
                SetWindowText(button, _M("Environment map added"));
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
        }
    }
    // Empty because the procedure is the static object from sunProc and must not be deleted.
    void DeleteThis() override {}
};

} // namespace

const DialogTemplate& sunRolloutTemplate() {
    // Each entry gives the control id from SunRollout.h, its kind, its label and an optional
    // tooltip.
    static const DialogTemplate t{0x4042,
                                  {
                                      {IDC_SUN_ON, CtrlKind::CheckBox, L"On"},
                                      {IDC_SUN_VISIBLE, CtrlKind::CheckBox, L"Visible directly",
                                       L"Makes the light directly visible to the camera."},
                                      {IDC_SUN_VISIBLE_REFL, CtrlKind::CheckBox, L"Visible in reflections"},
                                      {IDC_SUN_VISIBLE_REFR, CtrlKind::CheckBox, L"Visible in refractions"},
                                      {IDC_SUN_INTENSITY_EDIT, CtrlKind::Edit, L""},
                                      {IDC_SUN_INTENSITY_SPIN, CtrlKind::Spinner, L"Intensity:"},
                                      {IDC_SUN_MODE_DIRECT, CtrlKind::RadioButton, L"Direct input"},
                                      {IDC_SUN_COLOR, CtrlKind::ColorSwatch, L""},
                                      {IDC_SUN_MODE_KELVIN, CtrlKind::RadioButton, L"Kelvin temp"},
                                      {IDC_SUN_KELVIN_EDIT, CtrlKind::Edit, L""},
                                      {IDC_SUN_KELVIN_SPIN, CtrlKind::Spinner, L""},
                                      {IDC_SUN_KELVIN_SWATCH, CtrlKind::ColorSwatch, L""},
                                      {IDC_SUN_MODE_REALISTIC, CtrlKind::RadioButton, L"Realistic"},
                                      {IDC_SUN_SIZE_EDIT, CtrlKind::Edit, L""},
                                      {IDC_SUN_SIZE_SPIN, CtrlKind::Spinner, L"Size:"},
                                      {IDC_SUN_SEPARATE, CtrlKind::CheckBox, L"Sep.sam."},
                                      {IDC_SUN_TEXTURED, CtrlKind::CheckBox, L"Textured"},
                                      {IDC_SUN_TARGETED, CtrlKind::CheckBox, L"Targeted"},
                                      {IDC_SUN_EXCLUDE, CtrlKind::Button, L"Include/Exclude..."},
                                      {IDC_SUN_ADD_SKY, CtrlKind::Button, L"Add QuenraSky environment"},
                                  }};
    return t;
}

ParamMap2UserDlgProc& sunProc() {
    static SunProc proc;
    return proc;
}

} // namespace Quenra
