// Rollouts from parameter maps: controls from the template, parameters followed both ways, dialog
// procedures enabling on paint, clear errors, and the life of maps in the command panel and editor.
#include <limits>
#include <stdexcept>
#include "ui_fixtures.h"

using namespace uitest;
using HostUI::ControlState;

namespace {

// Succeeds only when f throws a std::runtime_error whose message contains every fragment in parts;
// returning normally fails, and an exception of any other type is not caught and leaves the test.
// With an empty parts list any runtime_error passes.
testing::AssertionResult throwsWith(const std::function<void()>& f,
                                    std::initializer_list<const char*> parts) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        std::string m = e.what();
        // Fragments are searched independently, so their order in the message does not matter; the
        // first missing one is named in the failure.
        for (const char* p : parts)
            if (m.find(p) == std::string::npos)
                return testing::AssertionFailure() << "message '" << m << "' lacks '" << p << "'";
        return testing::AssertionSuccess();
    }
    // Reached only when f returned without throwing.
    return testing::AssertionFailure() << "nothing was thrown";
}

} // namespace

// Opening the object must give exactly one rollout, titled "UI Test", expanded, with one control
// per template item and a map bound to this object's block.
TEST_F(UiTest, RolloutIsBuiltFromTheTemplateAndShowsTheDefaults) {
    ObjectPtr obj(make());
    std::vector<HWND> open = HostUI::EditObject(obj.get());
    ASSERT_EQ(open.size(), 1u);
    HWND r = HostUI::FindRollout(L"UI Test");
    EXPECT_EQ(r, open[0]);
    HostUI::RolloutState rs = HostUI::GetRollout(r);
    EXPECT_TRUE(rs.open);
    EXPECT_EQ(rs.controlIds.size(), rolloutTemplate().items.size());
    EXPECT_EQ(rs.map->GetParamBlock(), obj->pblock);

    // Expected kind, label, initial value and bound parameter of each control. Both radio buttons
    // share p_side and carry values 0 and 1; the Apply button has parameter -1, bound to none.
    struct Row {
        int id;
        CtrlKind kind;
        const wchar_t* label;
        double value;
        ParamID param;
    } rows[] = {
        {IDC_ENABLE, CtrlKind::CheckBox, L"Enable", 0, p_enable},
        {IDC_AMOUNT_SPIN, CtrlKind::Spinner, L"Amount:", 1.0, p_amount},
        {IDC_MODE, CtrlKind::ComboBox, L"Mode:", 0, p_mode},
        {IDC_SIDE_A, CtrlKind::RadioButton, L"Front", 0, p_side},
        {IDC_SIDE_B, CtrlKind::RadioButton, L"Back", 1, p_side},
        {IDC_APPLY, CtrlKind::Button, L"Apply", 0, -1},
    };
    for (const Row& row : rows) {
        // Tags any failure in this iteration with the control id, so a mismatch names its row.
        SCOPED_TRACE(row.id);
        ControlState s = state(r, row.id);
        EXPECT_EQ(s.kind, row.kind);
        EXPECT_EQ(s.label, row.label);
        EXPECT_DOUBLE_EQ(s.value, row.value);
        EXPECT_EQ(s.param, row.param);
        EXPECT_TRUE(s.visible);
    }
    EXPECT_EQ(state(r, IDC_ENABLE).tooltip, L"Uses the amount");
    // The edit beside the spinner shows the default with three decimals: 1.0 becomes "1.000".
    EXPECT_EQ(state(r, IDC_AMOUNT_EDIT).text, L"1.000");
    EXPECT_EQ(state(r, IDC_AMOUNT_SPIN).low, 0.0);
    EXPECT_EQ(state(r, IDC_AMOUNT_SPIN).high, 10.0);
    EXPECT_EQ(state(r, IDC_MODE).text, L"Low");
    // Item labels in order; the default selection is index 0, so the text reads "Low".
    EXPECT_EQ(state(r, IDC_MODE).items, (std::vector<MSTR>{L"Low", L"High"}));
    EXPECT_EQ(state(r, IDC_TINT).color, AColor(1.f, 0.5f, 0.25f, 1.f));
    EXPECT_EQ(state(r, IDC_TINT).group, IDC_GROUP);
    EXPECT_EQ(state(r, IDC_NAME).text, L"first");
    // Building the rollout sent the dialog procedure exactly one WM_INITDIALOG.
    EXPECT_EQ(staticProc().count(WM_INITDIALOG), 1);
}

TEST_F(UiTest, ControlsSetTheirParametersAndFollowThem) {
    ObjectPtr obj(make());
    HWND r = HostUI::EditObject(obj.get())[0];
    IParamBlock2* pb = obj->pblock;
    HostUI::Click(ctrl(r, IDC_ENABLE));
    EXPECT_EQ(pb->GetInt(p_enable), 1);

    // Spinners clamp to the declared range before the parameter sees the value.
    for (auto [typed, stored] : {std::pair{4.5, 4.5f}, {25.0, 10.f}, {-3.0, 0.f}}) {
        // With the range 0 to 10 checked in the first test, 4.5 is kept, 25.0 is stored as 10 and
        // -3.0 as 0, and the spinner then shows the clamped value, not the typed one.
        HostUI::SetSpinner(ctrl(r, IDC_AMOUNT_SPIN), typed);
        EXPECT_FLOAT_EQ(pb->GetFloat(p_amount), stored);
        EXPECT_DOUBLE_EQ(state(r, IDC_AMOUNT_SPIN).value, stored);
    }
    // The edit is a second way into the same float parameter.
    HostUI::EnterText(ctrl(r, IDC_AMOUNT_EDIT), L"2.25");
    EXPECT_FLOAT_EQ(pb->GetFloat(p_amount), 2.25f);

    HostUI::SelectItem(ctrl(r, IDC_MODE), 1);
    EXPECT_EQ(pb->GetInt(p_mode), 5); // the item's value, not its index
    // Checking Front stores its own value 0 into p_side and unchecks Back, so a radio group holds
    // one value.
    HostUI::SetValue(ctrl(r, IDC_SIDE_A), 1);
    EXPECT_EQ(pb->GetInt(p_side), 0);
    EXPECT_FALSE(state(r, IDC_SIDE_B).checked);
    // The swatch takes an AColor but the parameter is a Color, so only RGB is compared.
    HostUI::SetSwatchColor(ctrl(r, IDC_TINT), AColor(0.f, 1.f, 0.f));
    EXPECT_EQ(pb->GetColor(p_tint), Color(0.f, 1.f, 0.f));
    HostUI::EnterText(ctrl(r, IDC_NAME), L"second");
    EXPECT_EQ(MSTR(pb->GetStr(p_name)), L"second");
    // Of several dropped files only the first path lands in the string parameter.
    HostUI::DropFiles(r, {L"/maps/dropped.png", L"/maps/other.png"});
    EXPECT_EQ(MSTR(pb->GetStr(p_name)), L"/maps/dropped.png");

    // The other way: parameters set by anyone show in their controls.
    pb->SetValue(p_amount, 0, 7.5f);
    pb->SetValue(p_mode, 0, 2);
    pb->SetValue(p_side, 0, 1);
    pb->SetValue(p_tint, 0, Color(0.25f, 0.25f, 0.25f));
    pb->SetValue(p_name, 0, _M("third"));
    // 7.5 set on the block shows in the edit in the same three-decimal form, "7.500".
    EXPECT_DOUBLE_EQ(state(r, IDC_AMOUNT_SPIN).value, 7.5);
    EXPECT_EQ(state(r, IDC_AMOUNT_EDIT).text, L"7.500");
    // Setting p_mode to 2 from the block leaves the combo at selection 0.
    EXPECT_EQ(state(r, IDC_MODE).selection, 0);
    EXPECT_TRUE(state(r, IDC_SIDE_B).checked);
    EXPECT_FALSE(state(r, IDC_SIDE_A).checked);
    EXPECT_EQ(state(r, IDC_TINT).color, AColor(0.25f, 0.25f, 0.25f, 1.f));
    EXPECT_EQ(state(r, IDC_NAME).text, L"third");
    // Resetting the block puts back the defaults, amount 1.0 and enable off, and the controls
    // follow.
    pb->ResetAll();
    EXPECT_DOUBLE_EQ(state(r, IDC_AMOUNT_SPIN).value, 1.0);
    EXPECT_FALSE(state(r, IDC_ENABLE).checked);
}

// The amount controls and the status text follow p_enable on each paint, whether the change comes
// from the rollout, from the block or from an explicit invalidation.
TEST_F(UiTest, DialogProcedureEnablesOnEveryPaint) {
    ObjectPtr obj(make());
    HWND r = HostUI::EditObject(obj.get())[0];
    // Remembered so later steps can show that a change caused at least one more paint.
    int paints = HostUI::GetRollout(r).paints;
    EXPECT_GE(paints, 1);
    // p_enable starts off, so after the first paint both amount controls are disabled.
    EXPECT_FALSE(state(r, IDC_AMOUNT_SPIN).enabled);
    EXPECT_FALSE(state(r, IDC_AMOUNT_EDIT).enabled);
    EXPECT_EQ(state(r, IDC_STATUS).text, L"Amount ignored");

    HostUI::Click(ctrl(r, IDC_ENABLE));
    EXPECT_TRUE(state(r, IDC_AMOUNT_SPIN).enabled);
    EXPECT_EQ(state(r, IDC_STATUS).text, L"Amount in use");
    EXPECT_GT(HostUI::GetRollout(r).paints, paints);

    // A change from outside the rollout repaints it as well.
    obj->pblock->SetValue(p_enable, 0, FALSE);
    EXPECT_FALSE(state(r, IDC_AMOUNT_SPIN).enabled);
    // Explicit invalidation through the descriptor repaints too.
    int before = HostUI::GetRollout(r).paints;
    // Invalidating one parameter through the class descriptor repaints the rollout exactly once.
    desc().InvalidateUI(&blockDesc(), p_amount);
    EXPECT_EQ(HostUI::GetRollout(r).paints, before + 1);

    // The procedure heard the check box as a command with its id.
    bool heardClick = false;
    // Looks for a WM_COMMAND from the check box carrying BN_CLICKED in the procedure's record of
    // messages.
    for (const Heard& h : staticProc().heard)
        heardClick |= h.msg == WM_COMMAND && h.id == IDC_ENABLE && h.code == BN_CLICKED;
    EXPECT_TRUE(heardClick);
}

// Each refused action throws a message naming the control id, or the rollout title for an unknown
// id, together with the reason.
TEST_F(UiTest, BadActionsNameTheControl) {
    ObjectPtr obj(make());
    HWND r = HostUI::EditObject(obj.get())[0];
    EXPECT_TRUE(throwsWith([&] { HostUI::FindControl(r, 4242); }, {"4242", "UI Test"}));
    // p_enable is still off here, so the spinner is disabled and refuses a value.
    EXPECT_TRUE(throwsWith([&] { HostUI::SetSpinner(ctrl(r, IDC_AMOUNT_SPIN), 3.0); }, {"102", "disabled"}));
    EXPECT_TRUE(throwsWith([&] { HostUI::Click(ctrl(r, IDC_STATUS)); }, {"109", "static"}));
    // The combo holds two items, so index 2 is out of range and the message gives the count.
    EXPECT_TRUE(throwsWith([&] { HostUI::SelectItem(ctrl(r, IDC_MODE), 2); }, {"103", "2 items"}));
    // While the edit is disabled that is reported first; only after the click below does the same
    // text fail as not a number.
    EXPECT_TRUE(throwsWith([&] { HostUI::EnterText(ctrl(r, IDC_AMOUNT_EDIT), L"abc"); }, {"disabled"}));
    HostUI::Click(ctrl(r, IDC_ENABLE));
    EXPECT_TRUE(
        throwsWith([&] { HostUI::EnterText(ctrl(r, IDC_AMOUNT_EDIT), L"abc"); }, {"'abc' is not a number"}));
    // A hidden button refuses clicks even though it exists and is enabled.
    ShowWindow(ctrl(r, IDC_APPLY), SW_HIDE);
    EXPECT_TRUE(throwsWith([&] { HostUI::Click(ctrl(r, IDC_APPLY)); }, {"108", "hidden"}));
    // A message of the wrong control class is refused instead of being ignored.
    EXPECT_TRUE(
        throwsWith([&] { SendMessage(ctrl(r, IDC_AMOUNT_SPIN), CB_GETCOUNT, 0, 0); }, {"combo-box message"}));
    // Win32 semantics: an id the dialog lacks is a null handle; using it is the error.
    EXPECT_EQ(GetDlgItem(r, 4242), nullptr);
    // GetDlgItem gave a null handle for the absent id, and EnableWindow names itself when used
    // with it.
    EXPECT_TRUE(
        throwsWith([&] { EnableWindow(GetDlgItem(r, 4242), TRUE); }, {"EnableWindow", "null window handle"}));
    EXPECT_TRUE(throwsWith([&] { CheckDlgButton(r, 4242, BST_CHECKED); }, {"4242"}));
    // Asking for a spinner interface on a check box throws.
    EXPECT_TRUE(throwsWith([&] { GetISpinner(ctrl(r, IDC_ENABLE)); }, {"not a spinner"}));
}

// Building a map from a template that lacks a control for a parameter, or has the wrong kind of
// control, throws and leaves no rollout behind.
TEST_F(UiTest, TemplatesThatDoNotFitTheirBlockAreRefused) {
    ObjectPtr obj(make());
    // Holds only the check box, so the first parameter without a control is parameter 2, 'amount',
    // whose spinner id must appear in the message.
    const DialogTemplate missing{0x5002, {{IDC_ENABLE, CtrlKind::CheckBox, L"Enable"}}};
    EXPECT_TRUE(throwsWith(
        [&] { CreateCPParamMap2(0, obj->pblock, GetCOREInterface(), nullptr, &missing, L"Bad", 0); },
        {"parameter 2 ('amount')", std::to_string(IDC_AMOUNT_SPIN).c_str(), "lacks"}));
    // A copy of the valid template in which the check box becomes a spinner, so parameter 1 finds
    // the wrong kind.
    DialogTemplate wrongKind = rolloutTemplate();
    wrongKind.items[0].kind = CtrlKind::Spinner;
    EXPECT_TRUE(throwsWith(
        [&] { CreateCPParamMap2(0, obj->pblock, GetCOREInterface(), nullptr, &wrongKind, L"Bad", 0); },
        {"parameter 1 ('enable')", "checkbox"}));
    // Neither failed build left a rollout open.
    EXPECT_TRUE(HostUI::Rollouts().empty());
}

TEST_F(UiTest, CustomControlHandlesActOnTheirControls) {
    ObjectPtr obj(make());
    HWND r = HostUI::EditObject(obj.get())[0];
    // Turns p_enable on so the amount controls are enabled for the spinner handle calls below.
    HostUI::Click(ctrl(r, IDC_ENABLE));
    ISpinnerControl* spin = GetISpinner(ctrl(r, IDC_AMOUNT_SPIN));
    spin->SetValue(3.f, FALSE); // without notification the parameter does not move
    EXPECT_FLOAT_EQ(obj->pblock->GetFloat(p_amount), 1.f);
    spin->SetValue(4.f, TRUE);
    EXPECT_FLOAT_EQ(obj->pblock->GetFloat(p_amount), 4.f);
    // Narrowing the limits to 0 to 2 pulls the current value 4 down to 2.
    spin->SetLimits(0.f, 2.f);
    EXPECT_FLOAT_EQ(spin->GetFVal(), 2.f);
    spin->Disable(); // disables its edit too
    EXPECT_FALSE(IsWindowEnabled(ctrl(r, IDC_AMOUNT_EDIT)));
    EXPECT_TRUE(state(r, IDC_AMOUNT_EDIT).enabled); // the pending repaint enabled it again
    ReleaseISpinner(spin);
    // Only one of the spinner calls above reached the procedure as a spinner change.
    EXPECT_EQ(staticProc().count(CC_SPINNER_CHANGE), 1);

    ICustButton* apply = GetICustButton(ctrl(r, IDC_APPLY));
    apply->SetText(_M("Apply now"));
    apply->Disable();
    EXPECT_EQ(state(r, IDC_APPLY).text, L"Apply now");
    EXPECT_FALSE(state(r, IDC_APPLY).enabled);
    // Closing the editor destroys the button while the handle still exists; calls through it then
    // throw, and the handle must still be released.
    HostUI::EndEditObject();
    EXPECT_THROW(apply->Enable(), std::runtime_error); // its control is gone
    ReleaseICustButton(apply);
}

// With limits set to minus and plus infinity, values are kept as far as a float parameter can hold
// them, while infinities and NaN are refused.
TEST_F(UiTest, SpinnersWithUnboundedLimitsKeepValuesTheirParametersCanHold) {
    ObjectPtr obj(make());
    HWND r = HostUI::EditObject(obj.get())[0];
    HostUI::Click(ctrl(r, IDC_ENABLE));
    ISpinnerControl* spin = GetISpinner(ctrl(r, IDC_AMOUNT_SPIN));
    const float inf = std::numeric_limits<float>::infinity();
    spin->SetLimits(-inf, inf, FALSE);
    ReleaseISpinner(spin);
    // A float spinner saturates at the float range, so the float parameter gets what it showed; its
    // edit shows the number in a short form.
    struct Case {
        double typed;
        float stored;
        const wchar_t* text;
    };
    // 1e308 lies beyond the float range and saturates to the largest float, shown as
    // "3.40282e+38"; 2.5e15 is stored as 2.5e15f; -0.25 keeps the fixed three-decimal form.
    for (const Case& c : {Case{1e308, std::numeric_limits<float>::max(), L"3.40282e+38"},
                          Case{-1e308, -std::numeric_limits<float>::max(), L"-3.40282e+38"},
                          Case{2.5e15, 2.5e15f, L"2.5e+15"}, Case{-0.25, -0.25f, L"-0.250"}}) {
        HostUI::SetSpinner(ctrl(r, IDC_AMOUNT_SPIN), c.typed);
        EXPECT_EQ(obj->pblock->GetFloat(p_amount), c.stored) << c.typed;
        EXPECT_EQ(state(r, IDC_AMOUNT_SPIN).value, double(c.stored)) << c.typed;
        EXPECT_EQ(state(r, IDC_AMOUNT_EDIT).text, c.text) << c.typed;
    }
    // Even with infinite limits, infinities and NaN throw "not a value".
    for (double bad : {double(inf), -double(inf), std::nan("")})
        EXPECT_TRUE(throwsWith([&] { HostUI::SetSpinner(ctrl(r, IDC_AMOUNT_SPIN), bad); }, {"not a value"}));
}

// Editing a second object of the same class hands the open rollout to the new block instead of
// opening another; ending the edit closes it, destroys its window once and keeps the static
// procedure.
TEST_F(UiTest, CommandPanelKeepsRolloutsForTheSameClassAndClosesThemOtherwise) {
    ObjectPtr a(make()), b(make());
    HWND r = HostUI::EditObject(a.get())[0];
    // b holds 9 before it is edited, so the reused rollout must reread the new block to show 9.
    b->pblock->SetValue(p_amount, 0, 9.f);
    std::vector<HWND> open = HostUI::EditObject(b.get());
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0], r); // the same rollout took b's block
    EXPECT_EQ(HostUI::GetRollout(r).map->GetParamBlock(), b->pblock);
    EXPECT_DOUBLE_EQ(state(r, IDC_AMOUNT_SPIN).value, 9.0);
    // Still one parameter map for the class after the switch.
    EXPECT_EQ(desc().NumParamMaps(), 1);

    HostUI::EndEditObject();
    EXPECT_TRUE(HostUI::Rollouts().empty());
    EXPECT_EQ(desc().NumParamMaps(), 0);
    EXPECT_EQ(staticProc().count(WM_DESTROY), 1);
    // WM_DESTROY arrived once, yet the static procedure was never deleted.
    EXPECT_EQ(staticProc().deleted, 0); // declared with the block: never deleted by a map
}

// A procedure installed through the descriptor while a rollout is open gets WM_INITDIALOG at once,
// is deleted with the map, and the descriptor goes back to its declared procedure.
TEST_F(UiTest, InstalledProceduresGetInitAndAreDeletedWithTheirMap) {
    ObjectPtr obj(make());
    HostUI::EditObject(obj.get());
    auto* proc = new TestDlgProc(true);
    // Installing on the open rollout sends the new procedure its init right away.
    desc().SetUserDlgProc(&blockDesc(), proc);
    EXPECT_EQ(proc->count(WM_INITDIALOG), 1);
    EXPECT_EQ(staticProc().deleted, 0);
    HostUI::EndEditObject(); // deletes proc; ASan reports it otherwise
    // The descriptor is back to the procedure it was declared with.
    EXPECT_EQ(blockDesc().GetRollout(0)->proc, &staticProc());
}

TEST_F(UiTest, DeletingTheObjectClosesItsOpenRollouts) {
    // A raw pointer, not an ObjectPtr, because DeleteMe below frees the object.
    TestObject* obj = make();
    HostUI::EditObject(obj);
    // Opens a second rollout and map on the same block beside the command panel one.
    CreateCPParamMap2(obj->pblock, GetCOREInterface()); // a second rollout on the same block
    EXPECT_EQ(HostUI::Rollouts().size(), 2u);
    HostUI::EndEditObject();
    // Only after the object is deleted are both rollouts and all parameter maps expected gone.
    obj->DeleteMe();
    EXPECT_TRUE(HostUI::Rollouts().empty());
    EXPECT_EQ(desc().NumParamMaps(), 0);
}

// Collapsing a rollout in the material editor is remembered for the class and applied when another
// object of that class opens there.
TEST_F(UiTest, RolloutStateIsRememberedPerClass) {
    ObjectPtr a(make()), b(make());
    // EditInMtlEditor returns the dialog, or null, in which case r stays null and the assertion
    // stops the test.
    HWND r = HostUI::EditInMtlEditor(a.get()) ? HostUI::FindRollout(L"UI Test") : nullptr;
    ASSERT_TRUE(r);
    EXPECT_TRUE(HostUI::GetRollout(r).materialEditor);
    // Collapsed for a; after closing the editor, b of the same class reopens collapsed.
    HostUI::SetRolloutOpen(r, false);
    HostUI::CloseMtlEditor();
    EXPECT_TRUE(HostUI::Rollouts().empty());
    HostUI::EditInMtlEditor(b.get());
    EXPECT_FALSE(HostUI::GetRollout(HostUI::FindRollout(L"UI Test")).open);
}

// The material editor keeps one dialog and switches it to the new object, counts changes made in
// the rollout, and records posted messages.
TEST_F(UiTest, MaterialEditorReusesTheDialogAndRecordsPostedMessages) {
    ObjectPtr a(make()), b(make());
    ParamDlg* dlg = HostUI::EditInMtlEditor(a.get());
    HWND r = HostUI::FindRollout(L"UI Test");
    HostUI::Click(ctrl(r, IDC_ENABLE));
    // The single click counts as one material editor change.
    EXPECT_EQ(HostUI::MtlEditorChangeCount(), 1);
    // Mode 5 is the value of item 1, "High", so the reused dialog must show "High"; enable stays
    // at its default, unchecked.
    b->pblock->SetValue(p_mode, 0, 5);
    EXPECT_EQ(HostUI::EditInMtlEditor(b.get()), dlg);
    EXPECT_EQ(dlg->GetThing(), b.get());
    EXPECT_EQ(state(r, IDC_MODE).text, L"High");
    EXPECT_FALSE(state(r, IDC_ENABLE).checked);

    // The posted message is recorded for the editor window with its wParam and lParam unchanged
    // and read back through PostedMessages.
    PostMessage(HostUI::MtlEditorHWnd(), 0x4402, 3, reinterpret_cast<LPARAM>(b.get()));
    auto posted = HostUI::PostedMessages(HostUI::MtlEditorHWnd());
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, 0x4402u);
    EXPECT_EQ(posted[0].wParam, 3u);
    EXPECT_EQ(posted[0].lParam, reinterpret_cast<LPARAM>(b.get()));
}
