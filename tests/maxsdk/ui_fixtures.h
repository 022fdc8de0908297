// A small plug-in class with one rollout, shaped like the library's classes: a descriptor, a block
// with parameter-bound controls and a dialog procedure that enables the amount spinner on paint
// while "enable" is on, asks before applying and offers a popup menu on right click.
#pragma once
#include <memory>
#include <vector>
#include <gtest/gtest.h>
#include "hostui.h"
#include "iparamm2.h"
#include "maxapi.h"
#include "plugapi.h"
#include "common/test_class_desc.h"

namespace uitest {

// Parameter IDs start at 1 and run in order; p_obsolete is declared only as an obsolete float.
enum Param : ParamID { p_enable = 1, p_amount, p_mode, p_tint, p_name, p_side, p_obsolete };
// Control IDs run up from 100 in this order; both the rollout template and the parameter bindings
// refer to them.
enum Ctrl : int {
    IDC_ENABLE = 100,
    IDC_AMOUNT_EDIT,
    IDC_AMOUNT_SPIN,
    IDC_MODE,
    IDC_TINT,
    IDC_NAME,
    IDC_SIDE_A,
    IDC_SIDE_B,
    IDC_APPLY,
    IDC_STATUS,
    IDC_GROUP,
};
// Command IDs returned by the right-click popup on Apply.
enum Menu : UINT_PTR { ID_CLEAR = 40001, ID_OPEN = 40002 };

// One recorded message with the low and high words of its WPARAM, which for WM_COMMAND are the
// control ID and the notification code.
struct Heard {
    UINT msg;
    int id;
    int code;
};

// Records what it hears; can be heap-made to check that maps delete what they were handed.
class TestDlgProc : public ParamMap2UserDlgProc {
public:
    explicit TestDlgProc(bool owned = false) : owned_(owned) {}
    // Every message is logged before it is handled, so tests can count messages the switch
    // ignores. The block is fetched from the map on each call rather than kept.
    INT_PTR DlgProc(TimeValue t, IParamMap2* map, HWND hWnd, UINT msg, WPARAM wParam, LPARAM) override {
        heard.push_back({msg, LOWORD(wParam), HIWORD(wParam)});
        IParamBlock2* pb = map->GetParamBlock();
        switch (msg) {
        case WM_INITDIALOG: {
            // Right-click notify must be turned on here, or the Apply button never sends
            // BN_RIGHTCLICK; the button interface is released at once, because the fixture's
            // teardown expects no open control handles.
            ICustButton* apply = GetICustButton(GetDlgItem(hWnd, IDC_APPLY));
            apply->SetRightClickNotify(TRUE);
            ReleaseICustButton(apply);
            DragAcceptFiles(hWnd, TRUE);
            return TRUE;
        }
        // Syncs the amount controls to the current enable value, then returns FALSE so painting
        // goes on.
        case WM_PAINT: {
            BOOL on = pb->GetInt(p_enable, t) ? TRUE : FALSE;
            EnableWindow(GetDlgItem(hWnd, IDC_AMOUNT_SPIN), on);
            EnableWindow(GetDlgItem(hWnd, IDC_AMOUNT_EDIT), on);
            SetDlgItemText(hWnd, IDC_STATUS, on ? _M("Amount in use") : _M("Amount ignored"));
            return FALSE;
        }
        case WM_DROPFILES: {
            auto drop = reinterpret_cast<HDROP>(wParam);
            MCHAR path[512];
            // Asking with index 0xFFFFFFFF returns the count of dropped files; only the first path
            // is stored into the name parameter, and the drop handle is finished in every case.
            if (DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0) > 0 && DragQueryFile(drop, 0, path, 512) > 0)
                pb->SetValue(p_name, t, path);
            DragFinish(drop);
            return TRUE;
        }
        case WM_COMMAND:
            if (LOWORD(wParam) == IDC_APPLY && HIWORD(wParam) == BN_CLICKED) {
                // Only a Yes answer writes 5 to the amount; any other answer leaves it as it was.
                if (MessageBox(hWnd, _M("Apply the amount 5?"), _M("Quenra confirmation"),
                               MB_YESNO | MB_ICONQUESTION) == IDYES)
                    pb->SetValue(p_amount, t, 5.f);
            } else if (LOWORD(wParam) == IDC_APPLY && HIWORD(wParam) == BN_RIGHTCLICK) {
                HMENU menu = CreatePopupMenu();
                AppendMenu(menu, MF_STRING, ID_CLEAR, _M("Clear"));
                AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
                AppendMenu(menu, MF_STRING, ID_OPEN, _M("Open in folder..."));
                // With TPM_RETURNCMD the chosen command ID comes back, or 0 when the menu is
                // dismissed; the separator has no ID.
                menuChoice = int(TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, hWnd, nullptr));
                DestroyMenu(menu);
            }
            return TRUE;
        default:
            return FALSE;
        }
    }
    // Counts each call; only a heap-made, owned instance deletes itself, so the shared static one
    // survives maps that release it.
    void DeleteThis() override {
        ++deleted;
        if (owned_) delete this;
    }
    // Number of logged messages of one kind.
    int count(UINT msg) const {
        int n = 0;
        for (const Heard& h : heard)
            n += h.msg == msg;
        return n;
    }
    std::vector<Heard> heard;
    int menuChoice = -1;
    int deleted = 0;

private:
    bool owned_;
};

class TestObject;

// Function-local statics build the descriptor, the shared procedure, the template and the block on
// first use, so their construction order follows the first calls rather than file order.
inline qtest::TestClassDesc<TestObject>& desc() {
    static qtest::TestClassDesc<TestObject> d(_M("UiTestObject"), REF_TARGET_CLASS_ID,
                                              Class_ID(0x7E57A001, 0x2));
    return d;
}

inline TestDlgProc& staticProc() {
    static TestDlgProc p;
    return p;
}

inline const DialogTemplate& rolloutTemplate() {
    // The last four controls name IDC_GROUP as their group, which places them under the Look box.
    static const DialogTemplate t{0x5001,
                                  {
                                      {IDC_ENABLE, CtrlKind::CheckBox, L"Enable", L"Uses the amount"},
                                      {IDC_AMOUNT_EDIT, CtrlKind::Edit, L""},
                                      {IDC_AMOUNT_SPIN, CtrlKind::Spinner, L"Amount:"},
                                      {IDC_MODE, CtrlKind::ComboBox, L"Mode:"},
                                      {IDC_GROUP, CtrlKind::Group, L"Look"},
                                      {IDC_TINT, CtrlKind::ColorSwatch, L"Tint:", L"", IDC_GROUP},
                                      {IDC_NAME, CtrlKind::Edit, L"Name:", L"", IDC_GROUP},
                                      {IDC_SIDE_A, CtrlKind::RadioButton, L"Front", L"", IDC_GROUP},
                                      {IDC_SIDE_B, CtrlKind::RadioButton, L"Back", L"", IDC_GROUP},
                                      {IDC_APPLY, CtrlKind::Button, L"Apply"},
                                      {IDC_STATUS, CtrlKind::Static, L""},
                                  }};
    return t;
}

inline ParamBlockDesc2& blockDesc() {
    // Auto-construct and auto-UI make the descriptor build the block and its rollout itself. The
    // mode combo shows Low and High but stores 2 and 5. The side radio stores 0 or 1, with default
    // 1 (Back).
    static ParamBlockDesc2 d(
        {0, "UiTestPb", "UI test", &desc(), P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0},
        {{0, &rolloutTemplate(), L"UI Test", 0, 0, &staticProc()}},
        {
            PBool(p_enable, "enable").def(false).checkbox(IDC_ENABLE),
            PFloat(p_amount, "amount", P_ANIMATABLE)
                .def(1.f)
                .range(0.f, 10.f)
                .spinner(EDITTYPE_FLOAT, IDC_AMOUNT_EDIT, IDC_AMOUNT_SPIN),
            PInt(p_mode, "mode").def(2).combo(IDC_MODE, {"Low", "High"}, {2, 5}),
            PColor(p_tint, "tint").def(Color(1.f, 0.5f, 0.25f)).swatch(IDC_TINT),
            PString(p_name, "name").def(std::string_view("first")).editbox(IDC_NAME),
            PRadio(p_side, "side").def(1).radio({IDC_SIDE_A, IDC_SIDE_B}, {0, 1}),
            PObsolete(p_obsolete, TYPE_FLOAT),
        });
    return d;
}

class TestObject : public ReferenceTarget {
public:
    TestObject() {
        blockDesc(); // the block registers itself with the descriptor before the first object
        desc().MakeAutoParamBlocks(this);
    }
    Class_ID ClassID() override { return desc().ClassID(); }
    SClass_ID SuperClassID() override { return desc().SuperClassID(); }
    void GetClassName(MSTR& s) override { s = desc().ClassName(); }
    // The single reference is the block, which SetReference keeps only if the target is a
    // parameter block, storing null otherwise.
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return pblock; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    IParamBlock2* GetParamBlockByID(BlockID) override { return pblock; }
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override {
        desc().BeginEditParams(ip, this, flags, prev);
    }
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override {
        desc().EndEditParams(ip, this, flags, next);
    }
    // Rollout state is restored only after the dialogs exist.
    ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) {
        ParamDlg* dlg = desc().CreateParamDlgs(hwMtlEdit, imp, this);
        desc().RestoreRolloutState();
        return dlg;
    }
    IParamBlock2* pblock = nullptr;

protected:
    void SetReference(int, RefTargetHandle r) override { pblock = dynamic_cast<IParamBlock2*>(r); }
};

// Create(FALSE) goes through the descriptor, so the auto-made block is attached.
inline TestObject* make() { return static_cast<TestObject*>(desc().Create(FALSE)); }

struct ObjectDeleter {
    // Objects are removed with DeleteMe rather than delete, and a null pointer is skipped.
    void operator()(TestObject* o) const {
        if (o) o->DeleteMe();
    }
};
using ObjectPtr = std::unique_ptr<TestObject, ObjectDeleter>;

// Every test starts and ends with a bare UI, out of quiet mode.
class UiTest : public ::testing::Test {
protected:
    // The static procedure keeps its log across tests, so the log is cleared and the procedure
    // rebound to rollout 0 each time, in case a test swapped it.
    void SetUp() override {
        HostUI::Reset();
        GetCOREInterface()->SetQuietMode(FALSE);
        staticProc().heard.clear();
        blockDesc().SetUserDlgProc(0, &staticProc());
    }
    void TearDown() override {
        HostUI::Reset();
        GetCOREInterface()->SetQuietMode(FALSE);
        // Any control interface fetched and not released fails the test here.
        EXPECT_EQ(HostUI::OutstandingControlHandles(), 0);
    }
    HWND ctrl(HWND rollout, int id) { return HostUI::FindControl(rollout, id); }
    HostUI::ControlState state(HWND rollout, int id) { return HostUI::GetControl(rollout, id); }
};

} // namespace uitest
