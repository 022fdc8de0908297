/*
 * Runs the small buttons that the material's basic, advanced and volume rollouts show beside slot
 * colours and values. Mtl::CreateParamDlg installs one MtlDlgProc per rollout. On WM_INITDIALOG
 * each procedure takes the custom buttons of the slots whose smallButtonRollout matches its
 * rollout and stores them in the material's smallButtons, each with that slot's drag manager from
 * smallDrags. A click posts MTL_EDITOR_GO_TO_SLOT to the editor window. Every live procedure sits
 * in liveProcs, so Mtl::forgetDialogs can detach them all from a material that is going away.
 */
#include <algorithm>
#include <utility>
#include <vector>
#include <quenra/WinApi.h>
#include "MtlControls.h"
#include "Mtl.h"

namespace Quenra {

namespace {

using namespace MtlUi;
using P = Mtl;

// The material editor's request to go to the map of a slot: wParam the slot, lParam the material.
constexpr UINT MTL_EDITOR_GO_TO_SLOT = 0x4402;

// Controls already in the wanted state are left alone, so each paint touches only the controls
// whose state differs. Ids with no control in the dialog are skipped.
void setEnabled(HWND dlg, std::initializer_list<int> ids, bool on) {
    for (int id : ids)
        if (HWND c = GetDlgItem(dlg, id); c && (IsWindowEnabled(c) != 0) != on)
            EnableWindow(c, on ? TRUE : FALSE);
}

// Declared ahead so that liveProcs can name the class before its definition.
class MtlDlgProc;
// Procedures alive (main thread only): a material that goes tells those that hold it.
std::vector<MtlDlgProc*>& liveProcs() {
    // A function-local static, built on first use.
    static std::vector<MtlDlgProc*> procs;
    return procs;
}

// One per rollout with small buttons; installed when the material editor opens the material and
// deleted with the rollout.
class MtlDlgProc : public ParamMap2UserDlgProc {
public:
    // Registers itself at once, so forgetDialogs reaches every procedure from construction to
    // destruction.
    MtlDlgProc(Mtl* mtl, HWND hwMtlEdit, MapID rollout) : mMtl(mtl), mMtlEdit(hwMtlEdit), mRollout(rollout) {
        liveProcs().push_back(this);
    }
    ~MtlDlgProc() override { std::erase(liveProcs(), this); }

    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override {
        // A procedure whose material has been forgotten ignores every message.
        if (!mMtl) return FALSE;
        switch (msg) {
        case WM_INITDIALOG:
            mDlg = hWnd;
            // mDlg must be set first, because takeButtons looks the buttons up in mDlg.
            takeButtons();
            // Outside the development environment the BSDF combo and its label, and the SSS mode
            // check box, stay hidden.
            if (!WinApi::isDevelopmentEnviro()) {
                if (mRollout == MTL_ROLLOUT_ADVANCED) {
                    ShowWindow(GetDlgItem(hWnd, IDC_BSDF), SW_HIDE);
                    ShowWindow(GetDlgItem(hWnd, IDC_BSDF_LABEL), SW_HIDE);
                } else if (mRollout == MTL_ROLLOUT_VOLUME) {
                    ShowWindow(GetDlgItem(hWnd, IDC_SSS_MODE), SW_HIDE);
                }
            }
            return TRUE;
        case WM_PAINT:
            // FALSE lets default painting go on after the enable states are brought up to date.
            paint(t, map->GetParamBlock(), hWnd);
            return FALSE;
        case WM_COMMAND: {
            // The control id minus IDC_SMALL_BUTTON gives the slot: IDC_SMALL_BUTTON + 3 is slot
            // 3. Any other control gives a slot that ownsSlot rejects, including negative ones.
            int slot = int(LOWORD(wParam)) - IDC_SMALL_BUTTON;
            if (HIWORD(wParam) != BN_CLICKED || !ownsSlot(slot)) return FALSE;
            // Posted rather than sent, so the editor acts after this click has been handled.
            // lParam carries the material pointer.
            PostMessage(mMtlEdit, MTL_EDITOR_GO_TO_SLOT, WPARAM(slot), LPARAM(mMtl));
            return TRUE;
        }
        case WM_DESTROY:
            // Buttons go back while their controls still exist, and the material keeps no handle
            // into the closed dialog.
            releaseButtons();
            mDlg = nullptr;
            return FALSE;
        default:
            return FALSE;
        }
    }
    void DeleteThis() override { delete this; }

    // The material editor shows another main material in these rollouts.
    void SetThing(ReferenceTarget* m) override {
        auto* mtl = dynamic_cast<Mtl*>(m);
        // A null, non-material or unchanged target leaves everything as it is.
        if (!mtl || mtl == mMtl) return;
        if (mMtl) releaseButtons();
        mMtl = mtl;
        // Without a dialog the buttons are taken later, on WM_INITDIALOG.
        if (mDlg) takeButtons();
    }

    // The material is being deleted: its buttons go back and nothing reaches it any more.
    void forget(Mtl* mtl) {
        // Other materials' calls are ignored, since forgetDialogs calls every live procedure.
        if (mtl != mMtl) return;
        releaseButtons();
        mMtl = nullptr;
    }

private:
    bool ownsSlot(int slot) const {
        // The range test comes before MTL_SLOTS is indexed.
        return slot >= 0 && slot < MTL_SLOT_COUNT && MTL_SLOTS[size_t(slot)].smallButtonRollout == mRollout;
    }
    void takeButtons() {
        for (int i = 0; i < MTL_SLOT_COUNT; ++i) {
            if (!ownsSlot(i)) continue;
            ICustButton* b = GetICustButton(GetDlgItem(mDlg, IDC_SMALL_BUTTON + i));
            if (!b) continue;
            // A handle already stored for the slot is released before it is replaced, so none is
            // left unreleased.
            if (ICustButton* old = mMtl->smallButtons[size_t(i)]) ReleaseICustButton(old);
            mMtl->smallButtons[size_t(i)] = b;
            // Dragging to or from this button then goes through the slot's own SmallTexmapDrag.
            b->SetDADMgr(&mMtl->smallDrags[size_t(i)]);
            b->SetText(smallButtonText(mMtl->mapSlotState(i)));
        }
    }
    void releaseButtons() {
        for (int i = 0; i < MTL_SLOT_COUNT; ++i) {
            if (!ownsSlot(i)) continue;
            // The stored pointer is cleared before the handle is released.
            if (ICustButton* b = std::exchange(mMtl->smallButtons[size_t(i)], nullptr)) {
                b->SetDADMgr(nullptr);
                ReleaseICustButton(b);
            }
        }
    }
    void paint(TimeValue t, IParamBlock2* pb, HWND hWnd) {
        if (!pb) return;
        auto on = [&](ParamID id) { return pb->GetInt(id, t) != 0; };
        if (mRollout == MTL_ROLLOUT_BASIC) {
            setEnabled(hWnd, {IDC_WATER_LEVEL_EDIT, IDC_WATER_LEVEL_SPIN}, on(P::displacementWaterLevelOn));
            // Thin and caustics exclude each other: each box is disabled while the other one is
            // on.
            setEnabled(hWnd, {IDC_THIN}, !on(P::caustics));
            setEnabled(hWnd, {IDC_CAUSTICS}, !on(P::thin));
        } else if (mRollout == MTL_ROLLOUT_ADVANCED) {
            // The legacy box stays usable only while at least one of the three legacy flags is on.
            setEnabled(hWnd, {IDC_LEGACY_MODE},
                       on(P::legacyA7) || on(P::legacyBrdfNormalization) || on(P::legacyColoredOpacity));
            // The UVW channel is editable only while the orientation mode is 1.
            setEnabled(hWnd, {IDC_ANISO_UVW_CHANNEL_EDIT, IDC_ANISO_UVW_CHANNEL_SPIN},
                       pb->GetInt(P::anisotropyOrientationMode, t) == 1);
        }
    }

    // Null after forget.
    Mtl* mMtl;
    // Receives the posted go-to-slot messages.
    HWND mMtlEdit;
    MapID mRollout;
    // Non-null only between WM_INITDIALOG and WM_DESTROY.
    HWND mDlg = nullptr;
};

} // namespace

BOOL SmallTexmapDrag::OkToDrop(ReferenceTarget* dropThis, HWND, HWND, POINT, SClass_ID type, BOOL) {
    // Only a texmap, dragged as a texmap, may be dropped.
    return type == TEXMAP_CLASS_ID && dropThis && dropThis->SuperClassID() == TEXMAP_CLASS_ID ? TRUE : FALSE;
}

// Dragging out of a small button hands over the slot's current map, which may be null.
ReferenceTarget* SmallTexmapDrag::GetInstance(HWND, POINT, SClass_ID) { return mtl->GetSubTexmap(slot); }

void SmallTexmapDrag::Drop(ReferenceTarget* dropThis, HWND, POINT, SClass_ID type, DADMgr*, BOOL) {
    auto* map = dynamic_cast<Texmap*>(dropThis);
    if (type != TEXMAP_CLASS_ID || !map) return;
    mtl->SetActiveMB(nullptr);
    mtl->SetSubTexmap(slot, map);
}

void Mtl::forgetDialogs() {
    // The loop walks a copy, so procedures that are added or removed during the calls cannot
    // disturb it.
    for (MtlDlgProc* p : std::vector<MtlDlgProc*>(liveProcs()))
        p->forget(this);
    // Handles that no procedure released are released here as well.
    for (ICustButton*& b : smallButtons)
        if (b) ReleaseICustButton(std::exchange(b, nullptr));
}

ParamDlg* Mtl::CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) {
    ParamDlg* dlg = MaterialTemplate::CreateParamDlg(hwMtlEdit, imp);
    auto& cd = MtlTraits::descriptor();
    ParamBlockDesc2* pbd = pblock->GetDesc();
    // The maps rollout gets no procedure, because no slot puts its small button there.
    for (MapID rollout : {MTL_ROLLOUT_BASIC, MTL_ROLLOUT_ADVANCED, MTL_ROLLOUT_VOLUME})
        cd.SetUserDlgProc(pbd, rollout, new MtlDlgProc(this, hwMtlEdit, rollout));
    // Runs after the procedures are installed.
    cd.RestoreRolloutState();
    return dlg;
}

} // namespace Quenra
