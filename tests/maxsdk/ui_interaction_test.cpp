// User interaction as a script: message boxes and dialogs answered from the queue, quiet mode,
// wrong answers, pick modes, creation by mouse and the progress display.
#include <stdexcept>
#include "gfx.h"
#include "inode.h"
#include "ui_fixtures.h"

using namespace uitest;
using HostUI::Answer;
using HostUI::AnswerKind;

namespace {

// Runs f and returns the text of the runtime_error it throws, or a fixed marker when it returns
// normally; other exception types pass through.
std::string messageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(nothing thrown)";
}

// Owns the nodes a test makes and disposes of each one with DeleteMe when it goes out of scope,
// after the test's checks.
struct Nodes {
    std::vector<INode*> all;
    INode* make(const wchar_t* name) {
        auto* n = new INode;
        n->SetName(name);
        all.push_back(n);
        return n;
    }
    ~Nodes() {
        for (INode* n : all)
            n->DeleteMe();
    }
};

} // namespace

TEST_F(UiTest, MessageBoxesAreAnsweredFromTheQueueOrByTheirFirstButton) {
    ObjectPtr obj(make());
    HWND r = HostUI::EditObject(obj.get())[0];
    IParamBlock2* pb = obj->pblock;

    // The first Apply click uses the queued IDNO, so the procedure leaves the amount at its
    // default 1.
    HostUI::QueueAnswer(Answer::MessageBox(IDNO));
    HostUI::Click(ctrl(r, IDC_APPLY));
    EXPECT_FLOAT_EQ(pb->GetFloat(p_amount), 1.f);
    HostUI::Click(ctrl(r, IDC_APPLY)); // queue empty: the first button, Yes
    EXPECT_FLOAT_EQ(pb->GetFloat(p_amount), 5.f);

    // Each box is logged with its owner, type bits, result and whether a queued answer produced
    // it.
    auto boxes = HostUI::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, L"Quenra confirmation");
    EXPECT_EQ(boxes[0].text, L"Apply the amount 5?");
    EXPECT_EQ(boxes[0].owner, r);
    EXPECT_EQ(boxes[0].type & MB_TYPEMASK, MB_YESNO);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONQUESTION);
    EXPECT_EQ(boxes[0].result, IDNO);
    EXPECT_TRUE(boxes[0].scripted);
    EXPECT_EQ(boxes[1].result, IDYES);
    EXPECT_FALSE(boxes[1].scripted);
    EXPECT_FALSE(boxes[1].suppressed);

    // With nothing queued, each button set answers with its first button, whatever the icon bits.
    struct Case {
        UINT type;
        int first;
    } cases[] = {{MB_OK, IDOK}, {MB_OKCANCEL, IDOK}, {MB_YESNOCANCEL, IDYES}, {MB_RETRYCANCEL, IDRETRY}};
    for (const Case& c : cases)
        EXPECT_EQ(MessageBox(nullptr, L"t", L"c", c.type | MB_ICONWARNING), c.first);
}

TEST_F(UiTest, QuietModeSuppressesMessageBoxesAndKeepsTheQueue) {
    // In quiet mode the box is logged as suppressed and returns its first button, IDOK, without
    // using the queued IDCANCEL; once quiet mode ends, the next box takes that answer.
    GetCOREInterface()->SetQuietMode(TRUE);
    HostUI::QueueAnswer(Answer::MessageBox(IDCANCEL));
    EXPECT_EQ(MessageBox(HostUI::MainWindow(), L"Obsolete sun parameters detected. Please resave",
                         L"Quenra warning", MB_OKCANCEL | MB_ICONWARNING),
              IDOK);
    ASSERT_EQ(HostUI::MessageBoxes().size(), 1u);
    EXPECT_TRUE(HostUI::MessageBoxes()[0].suppressed);
    EXPECT_EQ(HostUI::PendingAnswers(), 1u);
    GetCOREInterface()->SetQuietMode(FALSE);
    EXPECT_EQ(MessageBox(nullptr, L"Really?", L"Quenra", MB_OKCANCEL), IDCANCEL);
}

TEST_F(UiTest, AnswersOfTheWrongKindOrOutsideTheDialogAreErrors) {
    // A file answer reaching a message box throws, naming the box by its caption and the answer by
    // its kind, and stays queued; the directory dialog that follows throws too, because the same
    // file answer is still first.
    HostUI::QueueAnswer(Answer::File(L"/tmp/a.qgeo"));
    std::string m = messageOf([] { MessageBox(nullptr, L"Proceed?", L"Quenra confirmation", MB_YESNO); });
    EXPECT_NE(m.find("message box 'Quenra confirmation'"), std::string::npos) << m;
    EXPECT_NE(m.find("file answer"), std::string::npos) << m;
    EXPECT_EQ(HostUI::PendingAnswers(), 1u); // left for the dialog it was meant for

    MSTR dir;
    m = messageOf([&] { GetCOREInterface()->ChooseDirectory(nullptr, L"Batch convert", dir); });
    EXPECT_NE(m.find("directory dialog 'Batch convert'"), std::string::npos) << m;
    HostUI::ClearAnswers();

    // An answer naming a button the box lacks throws and lists the buttons it has.
    HostUI::QueueAnswer(Answer::MessageBox(IDOK));
    m = messageOf([] { MessageBox(nullptr, L"Proceed?", L"Quenra confirmation", MB_YESNO); });
    EXPECT_NE(m.find("no button 1 (OK)"), std::string::npos) << m;
    EXPECT_NE(m.find("Yes, No"), std::string::npos) << m;

    HostUI::ClearAnswers();
    // A popup index beyond the item count throws; an empty path and a negative gamma are both
    // rejected when queued.
    HostUI::QueueAnswer(Answer::Popup(5));
    m = messageOf([] { HostUI::PopupMenu(nullptr, {L"Clear", L"Open in folder..."}); });
    EXPECT_NE(m.find("has 2 items"), std::string::npos) << m;
    EXPECT_THROW(HostUI::QueueAnswer(Answer::File(L"")), std::runtime_error);
    EXPECT_THROW(HostUI::QueueAnswer(Answer::File(L"/x.png", -1.f)), std::runtime_error);
}

TEST_F(UiTest, FileDirectoryColourAndPopupDialogsTakeTheirAnswers) {
    Interface* ip = GetCOREInterface();
    MSTR path = L"/start/old.qgeo";
    // The save dialog takes the path. The first open is cancelled and keeps the path, and the
    // second open has nothing queued, so it cancels too.
    HostUI::QueueAnswer(Answer::File(L"/data/new.qgeo"));
    HostUI::QueueAnswer(Answer::Cancel(AnswerKind::File));
    EXPECT_TRUE(ip->DoFileSaveDialog(nullptr, L"Save proxy", L"Quenra Proxy (*.qgeo)|*.qgeo", path));
    EXPECT_EQ(path, L"/data/new.qgeo");
    EXPECT_FALSE(ip->DoFileOpenDialog(nullptr, L"Open", L"All (*.*)|*.*", path));
    EXPECT_EQ(path, L"/data/new.qgeo");
    EXPECT_FALSE(ip->DoFileOpenDialog(nullptr, L"Open", L"All (*.*)|*.*", path)); // nothing queued: cancel

    // A bitmap answer carries a gamma alongside the path.
    HostUI::QueueAnswer(Answer::File(L"/maps/brick.exr", 2.2f));
    auto choice = HostUI::BitmapOpenDialog(nullptr, L"Load map", L"/maps", std::nullopt);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->path, L"/maps/brick.exr");
    EXPECT_EQ(choice->gamma, 2.2f);

    MSTR dir = L"/proxies";
    HostUI::QueueAnswer(Answer::Directory(L"/proxies/old"));
    EXPECT_TRUE(ip->ChooseDirectory(nullptr, L"Batch convert", dir));
    EXPECT_EQ(dir, L"/proxies/old");

    AColor c(0.1f, 0.2f, 0.3f);
    HostUI::QueueAnswer(Answer::Color(AColor(1.f, 0.f, 0.f)));
    EXPECT_TRUE(ModalColorPicker(nullptr, &c, L"Marker color"));
    EXPECT_EQ(c, AColor(1.f, 0.f, 0.f));

    // Six dialogs were shown: save, two opens, bitmap, directory and colour. The detail joins the
    // filter and the starting path with " | ".
    auto dialogs = HostUI::Dialogs();
    ASSERT_EQ(dialogs.size(), 6u);
    EXPECT_EQ(dialogs[0].kind, HostUI::DialogKind::FileSave);
    EXPECT_EQ(dialogs[0].title, L"Save proxy");
    EXPECT_EQ(dialogs[0].detail, L"Quenra Proxy (*.qgeo)|*.qgeo | /start/old.qgeo");
    EXPECT_FALSE(dialogs[1].ok);
    EXPECT_EQ(dialogs[5].kind, HostUI::DialogKind::Color);
    EXPECT_EQ(dialogs[5].title, L"Marker color");
}

TEST_F(UiTest, RightClickMenuAndSwatchPickerWorkThroughTheRollout) {
    ObjectPtr obj(make());
    HWND r = HostUI::EditObject(obj.get())[0];
    HostUI::QueueAnswer(Answer::Popup(1)); // separators are not choices
    HostUI::RightClick(ctrl(r, IDC_APPLY));
    // Index 1 among string items is Open in folder..., so TrackPopupMenu returns ID_OPEN.
    EXPECT_EQ(staticProc().menuChoice, int(ID_OPEN));
    HostUI::RightClick(ctrl(r, IDC_APPLY));
    EXPECT_EQ(staticProc().menuChoice, 0); // dismissed
    auto popups = HostUI::Dialogs();
    ASSERT_EQ(popups.size(), 2u);
    EXPECT_EQ(popups[0].items, (std::vector<MSTR>{L"Clear", L"Open in folder..."}));
    EXPECT_EQ(popups[0].result, L"Open in folder...");

    // Clicking the swatch opens the colour picker, which takes the queued blue, writes it to the
    // tint parameter and notifies the procedure once with CC_COLOR_CHANGE.
    HostUI::QueueAnswer(Answer::Color(AColor(0.f, 0.f, 1.f)));
    HostUI::Click(ctrl(r, IDC_TINT));
    EXPECT_EQ(obj->pblock->GetColor(p_tint), Color(0.f, 0.f, 1.f));
    EXPECT_EQ(staticProc().count(CC_COLOR_CHANGE), 1);
}

TEST_F(UiTest, ExclusionDialogReplacesTheListOnOkOnly) {
    Nodes nodes;
    INode *a = nodes.make(L"a"), *b = nodes.make(L"b"), *c = nodes.make(L"c");
    ExclList list;
    list.AddNode(a);
    Interface* ip = GetCOREInterface();

    // A cancelled exclusion dialog leaves the list as it was, with one node.
    HostUI::QueueAnswer(Answer::Cancel(AnswerKind::Exclusion));
    EXPECT_FALSE(ip->DoExclusionListDialog(&list, FALSE));
    EXPECT_EQ(list.Count(), 1);

    // The duplicate b and the null entry are dropped, leaving b then c, and the answer's include
    // switch sets NT_INCLUDE.
    HostUI::QueueAnswer(Answer::Exclusion({b, b, nullptr, c}, true));
    EXPECT_TRUE(ip->DoExclusionListDialog(&list, FALSE));
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list[0], b);
    EXPECT_EQ(list[1], c);
    EXPECT_TRUE(list.TestFlag(NT_INCLUDE));
    EXPECT_TRUE(list.TestFlag(NT_AFFECT_ILLUM | NT_AFFECT_SHADOWCAST));

    auto dialogs = HostUI::Dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[1].nodes, std::vector<INode*>{a});                 // what the dialog was handed
    EXPECT_EQ(dialogs[1].flags, NT_AFFECT_ILLUM | NT_AFFECT_SHADOWCAST); // no shadow option: bit 31 clear
}

namespace {

// Accepts only nodes whose names begin with ok. HitTest keeps the node the interface picks through
// that filter, and Pick records it, returning TRUE on the second pick, which ends the mode.
class PickByName : public PickModeCallback, public PickNodeCallback {
public:
    BOOL Filter(INode* node) override { return MSTR(node->GetName()).starts_with(L"ok"); }
    BOOL HitTest(Interface* ip, HWND hWnd, ViewExp*, IPoint2 m, int) override {
        hit = ip->PickNode(hWnd, m, this);
        return hit != nullptr;
    }
    BOOL Pick(Interface*, ViewExp* vpt) override {
        picked.push_back(hit);
        return picked.size() == 2;
    }
    void EnterMode(Interface*) override { ++entered; }
    void ExitMode(Interface*) override { ++exited; }
    INode* hit = nullptr;
    std::vector<INode*> picked;
    int entered = 0, exited = 0;
};

} // namespace

TEST_F(UiTest, PickModesTakeScriptedNodesUntilPickEndsThem) {
    Nodes nodes;
    INode *bad = nodes.make(L"box"), *ok1 = nodes.make(L"ok1"), *ok2 = nodes.make(L"ok2");
    Interface* ip = GetCOREInterface();
    PickByName mode;
    EXPECT_THROW(HostUI::PickNode(ok1), std::runtime_error); // no mode yet

    // Pick answers queued before the mode starts are used when SetPickMode enters it: Filter
    // refuses the box, ok1 is picked, and the queue empties.
    HostUI::QueueAnswer(Answer::Pick(bad));
    HostUI::QueueAnswer(Answer::Pick(ok1));
    ip->SetPickMode(&mode);
    EXPECT_EQ(mode.entered, 1);
    EXPECT_EQ(mode.picked, std::vector<INode*>{ok1}); // the filter refused "box"
    EXPECT_EQ(ip->GetCurPickMode(), &mode);
    EXPECT_EQ(HostUI::PendingAnswers(), 0u);

    // The second pick makes Pick return TRUE, so the mode is cleared and ExitMode runs once.
    EXPECT_TRUE(HostUI::PickNode(ok2));
    EXPECT_EQ(mode.picked, (std::vector<INode*>{ok1, ok2}));
    EXPECT_EQ(ip->GetCurPickMode(), nullptr);
    EXPECT_EQ(mode.exited, 1);
    EXPECT_EQ(ip->PickNode(nullptr, IPoint2(), nullptr), nullptr); // nothing on offer outside a pick
}

namespace {

// Click sets the position, drag sets a size, release ends; a right click or Esc aborts.
class BoxCreate : public CreateMouseCallBack {
public:
    // Each call is logged with its message and point index before anything else, so an abort is
    // recorded too.
    int proc(ViewExp* vpt, int msg, int point, int, IPoint2 m, Matrix3& mat) override {
        calls.push_back({msg, point});
        if (msg == MOUSE_ABORT) return CREATE_ABORT;
        IPoint2 snapped;
        Point3 p = vpt->SnapPoint(m, snapped);
        if (msg == MOUSE_POINT && point == 0) {
            mat.SetTrans(p);
            base = p;
        } else if (point == 1) {
            size = Length(p - base);
            if (msg == MOUSE_POINT) return CREATE_STOP;
        }
        return CREATE_CONTINUE;
    }
    std::vector<std::pair<int, int>> calls;
    Point3 base;
    float size = 0;
};

} // namespace

TEST_F(UiTest, CreationProceduresRunOnScriptedPoints) {
    ViewExp& vpt = GetCOREInterface()->GetActiveViewExp();
    BoxCreate cb;
    Matrix3 mat;
    int matrices = 0;
    // Four scripted mouse events; the point index stays 0 until the first MOUSE_POINT and is 1
    // after it.
    HostUI::QueueAnswer(Answer::Creation({{MOUSE_FREEMOVE, {5, 5}},
                                          {MOUSE_POINT, {100, 100}},
                                          {MOUSE_MOVE, {140, 100}},
                                          {MOUSE_POINT, {150, 100}}}));
    // The matrix callback runs once per event, four times in all, and the first click fixes the
    // translation at the construction-plane point under (100, 100).
    EXPECT_EQ(HostUI::RunQueuedCreation(&cb, &vpt, mat, [&](const Matrix3&) { ++matrices; }), CREATE_STOP);
    EXPECT_EQ(cb.calls, (std::vector<std::pair<int, int>>{
                            {MOUSE_FREEMOVE, 0}, {MOUSE_POINT, 0}, {MOUSE_MOVE, 1}, {MOUSE_POINT, 1}}));
    EXPECT_EQ(matrices, 4);
    EXPECT_EQ(mat.GetTrans(), vpt.GetPointOnCP(IPoint2(100, 100)));
    EXPECT_FLOAT_EQ(cb.size, Length(vpt.GetPointOnCP(IPoint2(150, 100)) - cb.base));

    BoxCreate unfinished;
    // A script that ends before the procedure stops sends MOUSE_ABORT at the point reached, so the
    // result is CREATE_ABORT.
    EXPECT_EQ(HostUI::RunCreation(&unfinished, &vpt, mat, {{MOUSE_POINT, {10, 10}}}), CREATE_ABORT);
    EXPECT_EQ(unfinished.calls.back(), (std::pair<int, int>{MOUSE_ABORT, 1}));
}

TEST_F(UiTest, ProgressRunsAndIsCancelledByTheScriptedUser) {
    Interface* ip = GetCOREInterface();
    static int ran = 0;
    // The counter is reset here because a static keeps its value between runs.
    ran = 0;
    // The scripted user presses cancel on the second progress update.
    HostUI::CancelProgressAfter(2);
    // ProgressStart runs the function once with its argument; a second start while one is active
    // returns FALSE.
    ASSERT_TRUE(ip->ProgressStart(
        L"Creating Quenra Proxy ...", TRUE,
        [](LPVOID arg) -> DWORD {
            ++*static_cast<int*>(arg);
            return 0;
        },
        &ran));
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(ip->ProgressStart(L"again", TRUE, nullptr, nullptr));
    // In terminal mode the bar goes to stderr; 30% of its 30 cells fills 9.
    HostUI::SetProgressTerminal(true);
    testing::internal::CaptureStderr();
    std::vector<bool> seen;
    for (int pct : {10, 20, 30}) {
        ip->ProgressUpdate(pct);
        seen.push_back(ip->GetCancel());
        // The cancel seen on the second update is cleared, so the third update reads no cancel.
        if (ip->GetCancel()) ip->SetCancel(FALSE); // "no": resume
    }
    std::string bar = testing::internal::GetCapturedStderr();
    HostUI::SetProgressTerminal(false);
    EXPECT_NE(bar.find("Creating Quenra Proxy ... [#########                     ]  30%"), std::string::npos)
        << bar;
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false}));
    // Progress stays active, with the last percent and update count, until ProgressEnd.
    HostUI::ProgressState s = HostUI::Progress();
    EXPECT_TRUE(s.active);
    EXPECT_EQ(s.percent, 30);
    EXPECT_EQ(s.updates, 3);
    EXPECT_EQ(s.title, L"Creating Quenra Proxy ...");
    ip->ProgressEnd();
    EXPECT_FALSE(HostUI::Progress().active);
}

namespace {

// A modal dialog: radio buttons "Once" and "Repeat", a "Count:" spinner taking input only for
// "Repeat", buttons "Go" (IDOK) and "Cancel". Go stores the choice into the Choice handed at init.
enum DlgCtrl : int { IDC_ONCE = 300, IDC_REPEAT, IDC_COUNT_EDIT, IDC_COUNT_SPIN };
// The controls are listed in this order; the modal test's snapshot indexes them, with index 3
// being the count spinner.
const DialogTemplate choiceTemplate{0x300,
                                    {{IDC_ONCE, CtrlKind::RadioButton, L"Once"},
                                     {IDC_REPEAT, CtrlKind::RadioButton, L"Repeat"},
                                     {IDC_COUNT_EDIT, CtrlKind::Edit, L""},
                                     {IDC_COUNT_SPIN, CtrlKind::Spinner, L"Count:"},
                                     {IDOK, CtrlKind::Button, L"Go"},
                                     {IDCANCEL, CtrlKind::Button, L"Cancel"}},
                                    L"Choose"};

// Carries the initial choice into the dialog and the result back out; endOnCancel lets a test make
// the procedure ignore IDCANCEL.
struct Choice {
    bool repeat = false;
    int count = 2;
    bool endOnCancel = true;
    std::vector<UINT> heard;
};

INT_PTR choiceProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The Choice arrives as the lParam of WM_INITDIALOG, which stores it in the window's user data
    // for every later message.
    auto* c = reinterpret_cast<Choice*>(msg == WM_INITDIALOG ? lParam : GetWindowLongPtr(dlg, GWLP_USERDATA));
    c->heard.push_back(msg);
    // The count spinner is enabled only while Repeat is checked.
    auto enableCount = [&] {
        EnableWindow(GetDlgItem(dlg, IDC_COUNT_SPIN), IsDlgButtonChecked(dlg, IDC_REPEAT));
    };
    if (msg == WM_INITDIALOG) {
        SetWindowLongPtr(dlg, GWLP_USERDATA, lParam);
        ISpinnerControl* s = GetISpinner(GetDlgItem(dlg, IDC_COUNT_SPIN));
        s->LinkToEdit(GetDlgItem(dlg, IDC_COUNT_EDIT), EDITTYPE_INT);
        // Limits of 1 to 10 mean a scripted 14 reads back as 10.
        s->SetLimits(1, 10, FALSE);
        s->SetValue(c->count, FALSE);
        ReleaseISpinner(s);
        CheckRadioButton(dlg, IDC_ONCE, IDC_REPEAT, c->repeat ? IDC_REPEAT : IDC_ONCE);
        enableCount();
    } else if (msg == WM_COMMAND && (LOWORD(wParam) == IDC_ONCE || LOWORD(wParam) == IDC_REPEAT)) {
        enableCount();
    } else if (msg == WM_COMMAND && LOWORD(wParam) == IDOK) {
        // Go reads the radio and spinner back before ending with IDOK.
        c->repeat = IsDlgButtonChecked(dlg, IDC_REPEAT) == BST_CHECKED;
        ISpinnerControl* s = GetISpinner(GetDlgItem(dlg, IDC_COUNT_SPIN));
        c->count = s->GetIVal();
        ReleaseISpinner(s);
        EndDialog(dlg, IDOK);
    } else if (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL && c->endOnCancel) {
        EndDialog(dlg, IDCANCEL);
    }
    // Returns TRUE for every message.
    return TRUE;
}

INT_PTR runChoice(Choice& c) {
    return DialogBoxParam(nullptr, &choiceTemplate, HostUI::MainWindow(), choiceProc,
                          reinterpret_cast<LPARAM>(&c));
}

// Builds a scripted step: the label of the control to act on and, for a spinner, the value to
// type.
HostUI::DialogStep act(const wchar_t* label, std::optional<double> value = std::nullopt) {
    HostUI::DialogStep s;
    s.label = label;
    s.value = value;
    return s;
}

} // namespace

TEST_F(UiTest, ModalDialogsRunTheScriptedUsersActionsUntilTheyEnd) {
    Choice c;
    // Steps run in order by control label: check Repeat, set the count to 14, press Go.
    HostUI::QueueAnswer(Answer::Dialog(L"Choose", {act(L"Repeat"), act(L"Count:", 14), act(L"Go")}));
    EXPECT_EQ(runChoice(c), IDOK);
    EXPECT_TRUE(c.repeat);
    EXPECT_EQ(c.count, 10); // the spinner's limit
    EXPECT_EQ(c.heard.front(), WM_INITDIALOG);
    EXPECT_EQ(c.heard.back(), WM_DESTROY);
    auto shown = HostUI::Dialogs().back();
    EXPECT_EQ(shown.kind, HostUI::DialogKind::Modal);
    EXPECT_EQ(shown.title, L"Choose");
    EXPECT_TRUE(shown.ok);
    // The result is the end code as text, 1 for IDOK.
    EXPECT_EQ(shown.result, L"1");
    // The snapshot is taken when the dialog first shows: Once is checked and the spinner is
    // disabled at 2.
    ASSERT_EQ(shown.controls.size(), 6u); // as first seen: "Once" chosen, the count idle
    EXPECT_TRUE(shown.controls[0].checked);
    EXPECT_FALSE(shown.controls[3].enabled);
    EXPECT_EQ(shown.controls[3].value, 2.0);

    // Nothing queued, or actions that leave it open: the user closes it.
    c = Choice{};
    EXPECT_EQ(runChoice(c), IDCANCEL);
    HostUI::QueueAnswer(Answer::Dialog(L"", {act(L"Repeat")}));
    EXPECT_EQ(runChoice(c), IDCANCEL);
    HostUI::QueueAnswer(Answer::Cancel(AnswerKind::Dialog));
    EXPECT_EQ(runChoice(c), IDCANCEL);
    // The cancelled runs leave repeat false, since only Go writes it back.
    EXPECT_FALSE(c.repeat);
    EXPECT_FALSE(HostUI::Dialogs().back().ok);

    // Each refused script throws: the count spinner is disabled while Once is chosen, no control
    // is labelled Twice, Go closes the dialog before the second step, and an answer titled for
    // another dialog is left queued.
    struct Refused {
        std::vector<HostUI::DialogStep> actions;
        MSTR title;
        const char* says;
    } refused[] = {
        {{act(L"Count:", 3)}, L"", "is disabled"},
        {{act(L"Twice")}, L"", "has no control labelled 'Twice'"},
        {{act(L"Go"), act(L"Repeat")}, L"", "closed after action 1 of 2"},
        {{act(L"Go")}, L"Export", "answer for the dialog 'Export'"},
    };
    for (const Refused& r : refused) {
        HostUI::QueueAnswer(Answer::Dialog(r.title, r.actions));
        std::string m = messageOf([&] { runChoice(c); });
        EXPECT_NE(m.find(r.says), std::string::npos) << m;
    }
    EXPECT_EQ(HostUI::PendingAnswers(), 1u); // the answer for another dialog stays
    HostUI::ClearAnswers();
    c.endOnCancel = false;
    // A procedure that does not end on IDCANCEL is an error when the scripted user closes the
    // dialog.
    EXPECT_NE(messageOf([&] { runChoice(c); }).find("does not end it on IDCANCEL"), std::string::npos);
    // EndDialog on a window that is not a modal dialog throws.
    EXPECT_THROW(EndDialog(HostUI::MainWindow(), IDOK), std::runtime_error);
}

TEST_F(UiTest, PickAnswersWaitWhileAModalDialogIsOpen) {
    Nodes nodes;
    INode* ok1 = nodes.make(L"ok1");
    PickByName mode;
    GetCOREInterface()->SetPickMode(&mode);
    HostUI::QueueAnswer(Answer::Dialog(L"Choose", {act(L"Repeat"), act(L"Go")}));
    // The pick answer, queued after the dialog answer, is held while the dialog runs, even though
    // the dialog's clicks pump the UI.
    HostUI::QueueAnswer(Answer::Pick(ok1));
    Choice c;
    EXPECT_EQ(runChoice(c), IDOK); // its clicks pump the UI
    EXPECT_TRUE(mode.picked.empty());
    // Once the dialog has closed, a pump delivers the held pick.
    HostUI::Pump();
    EXPECT_EQ(mode.picked, std::vector<INode*>{ok1});
    GetCOREInterface()->ClearPickMode();
}
