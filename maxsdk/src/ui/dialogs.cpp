// User interaction as a script: the answer queue, message boxes and dialogs, pick modes, creation
// by mouse and the progress display.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include "IMtlBrowserFilter.h"
#include "gfx.h"
#include "plugapi.h"
#include "uiimpl.h"

namespace HostUI {

// Gives the names used in messages about an answer that does not fit the dialog that met it.
const char* AnswerKindName(AnswerKind k) {
    switch (k) {
    case AnswerKind::MessageBox:
        return "message-box";
    case AnswerKind::File:
        return "file";
    case AnswerKind::Directory:
        return "directory";
    case AnswerKind::Popup:
        return "popup-menu";
    case AnswerKind::Color:
        return "colour";
    case AnswerKind::Exclusion:
        return "include/exclude";
    case AnswerKind::Pick:
        return "pick";
    case AnswerKind::Creation:
        return "creation";
    case AnswerKind::Browse:
        return "browse";
    case AnswerKind::Dialog:
        return "dialog";
    }
    return "unknown";
}

const char* DialogKindName(DialogKind k) {
    switch (k) {
    case DialogKind::FileOpen:
        return "file-open dialog";
    case DialogKind::FileSave:
        return "file-save dialog";
    case DialogKind::BitmapOpen:
        return "bitmap-open dialog";
    case DialogKind::Directory:
        return "directory dialog";
    case DialogKind::Popup:
        return "popup menu";
    case DialogKind::Color:
        return "colour picker";
    case DialogKind::Exclusion:
        return "include/exclude dialog";
    case DialogKind::PickMode:
        return "pick mode";
    case DialogKind::Shell:
        return "shell command";
    case DialogKind::Browser:
        return "material/map browser";
    case DialogKind::Modal:
        return "dialog";
    }
    return "unknown";
}

// Each factory sets the kind and the fields that kind reads. Cancel is the only one that sets ok
// to false; the others leave ok at its default.
Answer Answer::MessageBox(int button) {
    Answer a;
    a.kind = AnswerKind::MessageBox;
    a.button = button;
    return a;
}
Answer Answer::File(const MSTR& path, std::optional<float> gamma) {
    Answer a;
    a.kind = AnswerKind::File;
    a.path = path;
    a.gamma = gamma;
    return a;
}
Answer Answer::Directory(const MSTR& path) {
    Answer a;
    a.kind = AnswerKind::Directory;
    a.path = path;
    return a;
}
Answer Answer::Cancel(AnswerKind kind) {
    Answer a;
    a.kind = kind;
    a.ok = false;
    return a;
}
Answer Answer::Popup(int index) {
    Answer a;
    a.kind = AnswerKind::Popup;
    a.index = index;
    return a;
}
Answer Answer::Color(const AColor& c) {
    Answer a;
    a.kind = AnswerKind::Color;
    a.color = c;
    return a;
}
Answer Answer::Exclusion(std::vector<INode*> nodes, bool include) {
    Answer a;
    a.kind = AnswerKind::Exclusion;
    a.nodes = std::move(nodes);
    a.include = include;
    return a;
}
Answer Answer::Pick(INode* node) {
    Answer a;
    a.kind = AnswerKind::Pick;
    a.node = node;
    return a;
}
Answer Answer::Browse(const MSTR& className) {
    Answer a;
    a.kind = AnswerKind::Browse;
    a.className = className;
    return a;
}
Answer Answer::Browse(ReferenceTarget* thing) {
    Answer a;
    a.kind = AnswerKind::Browse;
    a.thing = thing;
    return a;
}
Answer Answer::Dialog(const MSTR& title, std::vector<DialogStep> actions) {
    Answer a;
    a.kind = AnswerKind::Dialog;
    a.title = title;
    a.actions = std::move(actions);
    return a;
}
Answer Answer::Creation(std::vector<CreationStep> steps) {
    Answer a;
    a.kind = AnswerKind::Creation;
    a.steps = std::move(steps);
    return a;
}

} // namespace HostUI

namespace HostUI::detail {

// Answers are consumed strictly in queue order. An empty queue gives nullopt, which callers treat
// as cancel or the default choice. An answer of the wrong kind fails without being popped, so a
// message-box answer queued ahead of a file answer stops the file dialog and stays queued.
std::optional<Answer> Runtime::take(AnswerKind want, const char* dialog, const MSTR& title) {
    if (answers.empty()) return std::nullopt;
    AnswerKind got = answers.front().kind;
    if (got != want)
        fail(std::string(dialog) + " '" + narrow(title) + "' met a queued " + AnswerKindName(got) +
             " answer; it takes a " + AnswerKindName(want) + " answer");
    Answer a = std::move(answers.front());
    answers.pop_front();
    return a;
}

ViewExp* defaultViewport() { return &GetCOREInterface()->GetActiveViewExp(); }

namespace {

// Holds the single progress display. cancelAfter of -1 means no cancel is scheduled, and cancel is
// atomic so that different threads may read and write it.
struct ProgressData {
    bool active = false;
    MSTR title;
    int percent = 0;
    int updates = 0;
    int starts = 0;
    int cancelAfter = -1;
    bool terminal = false;
    std::atomic<bool> cancel{false};
};

ProgressData& progress() {
    // The object is created once and never destroyed, so it stays usable even during static
    // destruction.
    static ProgressData* p = new ProgressData;
    return *p;
}

// Draws only in terminal mode; \r redraws over the same line. For example, 50% fills 15 of the 30
// cells, and the last draw ends with a newline.
void drawProgress(bool last) {
    ProgressData& p = progress();
    if (!p.terminal) return;
    constexpr int width = 30;
    int filled = p.percent * width / 100;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%%s", narrow(p.title).c_str(),
                 std::string(size_t(filled), '#').c_str(), std::string(size_t(width - filled), ' ').c_str(),
                 p.percent, last ? "\n" : "");
    std::fflush(stderr);
}

const char* buttonName(int id) {
    switch (id) {
    case IDOK:
        return "OK";
    case IDCANCEL:
        return "Cancel";
    case IDABORT:
        return "Abort";
    case IDRETRY:
        return "Retry";
    case IDIGNORE:
        return "Ignore";
    case IDYES:
        return "Yes";
    case IDNO:
        return "No";
    default:
        return "?";
    }
}

} // namespace

// Clears any pick mode through ClearPickMode so its ExitMode runs, then empties the queue, the
// records and the progress state. The terminal setting is kept.
void resetInteraction() {
    Runtime& rt = Runtime::get();
    if (rt.pickMode) GetCOREInterface()->ClearPickMode();
    rt.offered = nullptr;
    rt.answers.clear();
    rt.boxes.clear();
    rt.dialogs.clear();
    rt.menus.clear();
    rt.drops.clear();
    ProgressData& p = progress();
    p.active = false;
    p.title.clear();
    p.percent = p.updates = p.starts = 0;
    p.cancelAfter = -1;
    p.cancel = false;
}

} // namespace HostUI::detail

using namespace HostUI;
using namespace HostUI::detail;

// The MB_TYPEMASK bits index the button sets, and the first button of a set is the default result.
// In quiet mode the box is suppressed without consuming an answer. For example, MB_YESNO (4)
// offers Yes and No with Yes as the default, and a queued Cancel answer fails, listing "Yes, No".
int MessageBox(HWND owner, const MCHAR* text, const MCHAR* caption, UINT type) {
    static const std::vector<int> sets[] = {
        {IDOK},        {IDOK, IDCANCEL},   {IDABORT, IDRETRY, IDIGNORE}, {IDYES, IDNO, IDCANCEL},
        {IDYES, IDNO}, {IDRETRY, IDCANCEL}};
    Runtime& rt = Runtime::get();
    MessageBoxRecord r;
    r.owner = owner;
    r.caption = caption ? caption : L"";
    r.text = text ? text : L"";
    r.type = type;
    UINT set = type & MB_TYPEMASK;
    if (set >= std::size(sets))
        fail("message box '" + narrow(r.caption) + "': button set " + std::to_string(set) +
             " is not offered");
    const std::vector<int>& buttons = sets[set];
    r.result = buttons.front();
    if (GetCOREInterface()->GetQuietMode()) {
        r.suppressed = true;
    } else if (std::optional<Answer> a = rt.take(AnswerKind::MessageBox, "message box", r.caption)) {
        if (std::find(buttons.begin(), buttons.end(), a->button) == buttons.end()) {
            std::string offered;
            for (int b : buttons)
                offered += std::string(offered.empty() ? "" : ", ") + buttonName(b);
            // The answer goes back to the front before failing, so the queue is left as it was.
            rt.answers.push_front(*a);
            fail("message box '" + narrow(r.caption) + "' has no button " + std::to_string(a->button) + " (" +
                 buttonName(a->button) + "); it offers " + offered);
        }
        r.result = a->button;
        r.scripted = true;
    }
    // Every box is recorded, including suppressed ones and ones that fell back to the default.
    rt.boxes.push_back(r);
    return r.result;
}

namespace HostUI {

// Checks an answer when it is queued, so a malformed answer fails at the point it is written
// rather than when a dialog meets it. A popup index of -1 is allowed and means no item is chosen.
void QueueAnswer(Answer a) {
    if (a.kind == AnswerKind::Popup && a.index < -1)
        fail("popup-menu answer: index " + std::to_string(a.index));
    if (a.kind == AnswerKind::Pick && !a.node) fail("pick answer: no node");
    if (a.kind == AnswerKind::File && a.gamma && !(std::isfinite(*a.gamma) && *a.gamma > 0))
        fail("file answer: gamma " + std::to_string(*a.gamma) + " is not a positive number");
    for (const DialogStep& s : a.actions)
        if (s.value && !std::isfinite(*s.value))
            fail("dialog answer: the value for control " +
                 (s.label.empty() ? std::to_string(s.id) : "'" + narrow(s.label) + "'") + " is not a number");
    if (a.ok && (a.kind == AnswerKind::File || a.kind == AnswerKind::Directory) && a.path.empty())
        fail(std::string(AnswerKindName(a.kind)) + " answer: an empty path (queue a cancel instead)");
    Runtime::get().answers.push_back(std::move(a));
}

size_t PendingAnswers() { return Runtime::get().answers.size(); }
void ClearAnswers() { Runtime::get().answers.clear(); }
std::vector<MessageBoxRecord> MessageBoxes() { return Runtime::get().boxes; }
std::vector<DialogRecord> Dialogs() { return Runtime::get().dialogs; }

// Clears the records and posted messages but leaves queued answers in place.
void ClearRecords() {
    Runtime& rt = Runtime::get();
    rt.boxes.clear();
    rt.dialogs.clear();
    ClearPostedMessages();
}

// No answer and a cancel answer both give nullopt. The record is written in every case, and its
// detail shows the filter and any initial path.
std::optional<MSTR> FileDialog(DialogKind kind, HWND owner, const MSTR& title, const MSTR& filter,
                               const MSTR& initialPath) {
    if (kind != DialogKind::FileOpen && kind != DialogKind::FileSave && kind != DialogKind::BitmapOpen)
        fail(std::string("FileDialog: a ") + DialogKindName(kind) + " is not a file dialog");
    Runtime& rt = Runtime::get();
    DialogRecord r;
    r.kind = kind;
    r.owner = owner;
    r.title = title;
    r.detail = filter + (initialPath.empty() ? MSTR() : MSTR(L" | ") + initialPath);
    std::optional<Answer> a = rt.take(AnswerKind::File, DialogKindName(kind), title);
    std::optional<MSTR> out;
    if (a && a->ok) {
        out = a->path;
        r.ok = true;
        r.result = a->path;
    }
    rt.record(std::move(r));
    return out;
}

// A gamma queued with the answer is handed back; QueueAnswer has already checked that it is
// positive.
std::optional<BitmapChoice> BitmapOpenDialog(HWND owner, const MSTR& title, const MSTR& initialDir,
                                             std::optional<float> presetGamma) {
    Runtime& rt = Runtime::get();
    DialogRecord r;
    r.kind = DialogKind::BitmapOpen;
    r.owner = owner;
    r.title = title;
    r.detail = initialDir;
    if (presetGamma) r.detail += L" | gamma " + formatNumber(*presetGamma, false);
    std::optional<Answer> a = rt.take(AnswerKind::File, DialogKindName(DialogKind::BitmapOpen), title);
    std::optional<BitmapChoice> out;
    if (a && a->ok) {
        out = BitmapChoice{a->path, a->gamma};
        r.ok = true;
        r.result = a->path;
    }
    rt.record(std::move(r));
    return out;
}

std::optional<MSTR> DirectoryDialog(HWND owner, const MSTR& title, const MSTR& initialDir) {
    Runtime& rt = Runtime::get();
    DialogRecord r;
    r.kind = DialogKind::Directory;
    r.owner = owner;
    r.title = title;
    r.detail = initialDir;
    std::optional<Answer> a = rt.take(AnswerKind::Directory, DialogKindName(DialogKind::Directory), title);
    std::optional<MSTR> out;
    if (a && a->ok) {
        out = a->path;
        r.ok = true;
        r.result = a->path;
    }
    rt.record(std::move(r));
    return out;
}

// An empty list returns -1 without consuming an answer or recording anything, and the first item
// serves as the title in messages. For example, with three items an answer of 2 selects items[2],
// while an answer of 3 is put back and fails.
int PopupMenu(HWND owner, const std::vector<MSTR>& items) {
    if (items.empty()) return -1;
    Runtime& rt = Runtime::get();
    DialogRecord r;
    r.kind = DialogKind::Popup;
    r.owner = owner;
    r.items = items;
    std::optional<Answer> a = rt.take(AnswerKind::Popup, DialogKindName(DialogKind::Popup), items.front());
    int index = a && a->ok ? a->index : -1;
    if (index >= int(items.size())) {
        rt.answers.push_front(*a);
        fail("popup menu '" + narrow(items.front()) + "...' has " + std::to_string(items.size()) +
             " items; the queued answer chose item " + std::to_string(index));
    }
    if (index >= 0) {
        r.ok = true;
        r.result = items[size_t(index)];
    }
    rt.record(std::move(r));
    return index;
}

// The record notes only whether a colour was chosen, not the colour itself.
std::optional<AColor> ColorPicker(HWND owner, const MSTR& title, const AColor& initial) {
    Runtime& rt = Runtime::get();
    DialogRecord r;
    r.kind = DialogKind::Color;
    r.owner = owner;
    r.title = title;
    std::optional<Answer> a = rt.take(AnswerKind::Color, DialogKindName(DialogKind::Color), title);
    std::optional<AColor> out;
    if (a && a->ok) {
        out = a->color;
        r.ok = true;
    }
    rt.record(std::move(r));
    return out;
}

namespace {
MSTR className(ReferenceTarget* t) {
    MSTR s;
    t->GetClassName(s);
    return s;
}
} // namespace

// A browse answer gives either a ready object, whose superclass must match want, or a class name.
// A class name must resolve to a class of that superclass, pass the slot owner's sub-material or
// sub-map filter when one is enabled, and then be instantiated. created is true only when a new
// object was made, and the record keeps the class name.
std::optional<ReferenceTarget*> MaterialBrowser(HWND owner, SClass_ID want, ReferenceTarget* slotOwner,
                                                bool* created) {
    if (created) *created = false;
    Runtime& rt = Runtime::get();
    const MSTR title = L"Material/Map Browser";
    const char* kind = want == MATERIAL_CLASS_ID ? "a material" : "a map";
    DialogRecord r;
    r.kind = DialogKind::Browser;
    r.owner = owner;
    r.title = title;
    std::optional<Answer> a = rt.take(AnswerKind::Browse, DialogKindName(DialogKind::Browser), title);
    std::optional<ReferenceTarget*> out;
    if (a && a->ok) {
        if (a->thing) {
            if (a->thing->SuperClassID() != want)
                fail("the material/map browser offers " + std::string(kind) + " here, not a " +
                     narrow(className(a->thing)));
            out = a->thing;
        } else {
            ClassDesc* cd = ClassDirectory::Get().FindByName(narrow(a->className));
            if (!cd || cd->SuperClassID() != want)
                fail("the material/map browser offers no class '" + narrow(a->className) + "' for " + kind);
            ISubMtlMap_BrowserFilter* holder = Get_ISubMtlMap_BrowserFilter(slotOwner);
            IMtlBrowserFilter* filter = !holder                     ? nullptr
                                        : want == MATERIAL_CLASS_ID ? holder->GetSubMtlBrowserFilter()
                                                                    : holder->GetSubMapBrowserFilter();
            if (filter && filter->Enabled() && !filter->Include(*cd, 1))
                fail("the material/map browser hides the class '" + narrow(a->className) +
                     "' here (filter '" + narrow(filter->FilterName()) + "')");
            // The result of Create is reached through Animatable and checked with dynamic_cast, so
            // an object that is not a ReferenceTarget fails.
            auto* made = dynamic_cast<ReferenceTarget*>(static_cast<Animatable*>(cd->Create(FALSE)));
            if (!made) fail("the class '" + narrow(a->className) + "' made no object");
            out = made;
            if (created) *created = true;
        }
        r.ok = true;
        r.result = className(*out);
    }
    rt.record(std::move(r));
    return out;
}

// Lists, node lists and combo boxes all keep their selection in cursel.
int ListboxSelection(HWND listbox) {
    Win& w = Runtime::get().win(listbox, "ListboxSelection");
    if (w.kind != CtrlKind::ListBox && w.kind != CtrlKind::NodeList && w.kind != CtrlKind::ComboBox)
        fail("ListboxSelection: " + describe(w) + " is not a list");
    return w.cursel;
}

// Offers a node to the active pick mode the way a viewport click would. A node rejected by the
// mode's filter returns false before any hit test. It returns true once the hit test accepts the
// node, whether or not Pick then ends the mode.
bool PickNode(INode* node, ViewExp* vpt) {
    Runtime& rt = Runtime::get();
    PickModeCallback* pc = rt.pickMode;
    if (!pc) fail("PickNode: no pick mode is active");
    if (!node) fail("PickNode: no node to pick");
    if (PickNodeCallback* f = pc->GetFilter(); f && !f->Filter(node)) return false;
    Interface* ip = GetCOREInterface();
    if (!vpt) vpt = defaultViewport();
    // Interface::PickNode reads this node while HitTest and Pick run; the guard below clears it on
    // every exit, including an exception.
    rt.offered = node;
    struct Clear {
        INode*& n;
        ~Clear() { n = nullptr; }
    } clear{rt.offered};
    if (!pc->HitTest(ip, MainWindow(), vpt, IPoint2(0, 0), 0)) return false;
    // A true result from Pick ends the mode, unless Pick already switched to another mode, which
    // is left active.
    if (pc->Pick(ip, vpt) && rt.pickMode == pc) ip->ClearPickMode();
    return true;
}

PickModeCallback* ActivePickMode() { return Runtime::get().pickMode; }

// Feeds each step to the creation procedure. point counts the MOUSE_POINT messages already sent,
// so steps point, move, point are sent with 0, 1, 1. CREATE_ABORT returns at once without
// onMatrix; CREATE_STOP returns after onMatrix has seen the matrix. If the steps run out,
// MOUSE_ABORT is sent at the last position, which is a default IPoint2 when there were no steps.
int RunCreation(CreateMouseCallBack* cb, ViewExp* vpt, Matrix3& mat, const std::vector<CreationStep>& steps,
                const std::function<void(const Matrix3&)>& onMatrix) {
    if (!cb) fail("RunCreation: no creation procedure");
    if (!vpt) vpt = defaultViewport();
    int point = 0;
    IPoint2 last;
    for (const CreationStep& s : steps) {
        int res = cb->proc(vpt, s.msg, point, s.flags, s.m, mat);
        last = s.m;
        if (s.msg == MOUSE_POINT) ++point;
        if (res == CREATE_ABORT) return CREATE_ABORT;
        if (onMatrix) onMatrix(mat);
        if (res == CREATE_STOP) return CREATE_STOP;
    }
    // The user gave up before the procedure finished.
    cb->proc(vpt, MOUSE_ABORT, point, 0, last, mat);
    return CREATE_ABORT;
}

int RunQueuedCreation(CreateMouseCallBack* cb, ViewExp* vpt, Matrix3& mat,
                      const std::function<void(const Matrix3&)>& onMatrix) {
    // With no queued creation answer the step list is empty, so the procedure gets only
    // MOUSE_ABORT.
    std::optional<Answer> a = Runtime::get().take(AnswerKind::Creation, "creation", L"mouse procedure");
    return RunCreation(cb, vpt, mat, a ? a->steps : std::vector<CreationStep>{}, onMatrix);
}

ProgressState Progress() {
    ProgressData& p = progress();
    return {p.active, p.title, p.percent, p.cancel.load(), p.updates, p.starts};
}

// Counts against the updates of the current run: with 3, the third ProgressUpdate sets cancel. The
// schedule then clears itself, so it fires once.
void CancelProgressAfter(int updates) {
    if (updates < 1) fail("CancelProgressAfter: " + std::to_string(updates) + " updates");
    progress().cancelAfter = updates;
}

void SetProgressTerminal(bool on) { progress().terminal = on; }

} // namespace HostUI

// Bounds-checked. Unlike AddNode, Set accepts null and duplicates.
void ExclList::Set(int i, INode* node) {
    if (i < 0 || i >= Count())
        fail("ExclList::Set: index " + std::to_string(i) + " outside 0.." + std::to_string(Count() - 1));
    nodes_[size_t(i)] = node;
}

int ExclList::FindNode(INode* node) const {
    auto it = std::find(nodes_.begin(), nodes_.end(), node);
    return it == nodes_.end() ? -1 : int(it - nodes_.begin());
}

// Null is refused with -1, a node already present returns its existing index, and a new node is
// appended.
int ExclList::AddNode(INode* node) {
    if (!node) return -1;
    if (int i = FindNode(node); i >= 0) return i;
    nodes_.push_back(node);
    return Count() - 1;
}

// Removes every occurrence of the node.
void ExclList::RemoveNode(INode* node) { std::erase(nodes_, node); }

// An index out of range is ignored.
void ExclList::RemoveNode(int i) {
    if (i >= 0 && i < Count()) nodes_.erase(nodes_.begin() + i);
}

// A negative size counts as 0, and growing the list fills the new slots with null.
void ExclList::SetSize(int n) { nodes_.resize(size_t(std::max(0, n)), nullptr); }

// Records the current nodes and flags, with doShadows marked in the top bit of the recorded flags.
// On an OK answer the list is rebuilt through AddNode, which drops nulls and duplicates, and the
// include flag is set. A cancel leaves the list untouched.
BOOL Interface::DoExclusionListDialog(ExclList* nl, BOOL doShadows) {
    if (!nl) fail("DoExclusionListDialog: no list");
    Runtime& rt = Runtime::get();
    DialogRecord r;
    r.kind = DialogKind::Exclusion;
    r.owner = MainWindow();
    r.title = L"Include/Exclude";
    for (int i = 0; i < nl->Count(); ++i)
        r.nodes.push_back((*nl)[i]);
    r.flags = nl->Flags() | (doShadows ? 1u << 31 : 0u);
    std::optional<Answer> a = rt.take(AnswerKind::Exclusion, DialogKindName(DialogKind::Exclusion), r.title);
    BOOL ok = FALSE;
    if (a && a->ok) {
        nl->SetSize(0);
        for (INode* n : a->nodes)
            nl->AddNode(n);
        nl->SetFlag(NT_INCLUDE, a->include ? TRUE : FALSE);
        ok = TRUE;
        r.ok = true;
    }
    rt.record(std::move(r));
    return ok;
}

void Interface::SetPickMode(PickModeCallback* pc) {
    Runtime& rt = Runtime::get();
    // Setting the mode that is already active does nothing. Otherwise the old mode exits before
    // the new one enters, and null only clears.
    if (rt.pickMode == pc) return;
    ClearPickMode();
    if (!pc) return;
    rt.pickMode = pc;
    DialogRecord r;
    r.kind = DialogKind::PickMode;
    rt.record(std::move(r));
    pc->EnterMode(this);
    // A click in the viewport comes after the command that entered the mode has returned.
    if (rt.depth == 0) rt.pump();
}

void Interface::ClearPickMode() {
    // pickMode is nulled before ExitMode runs, so a ClearPickMode from inside ExitMode finds
    // nothing to exit again.
    if (PickModeCallback* pc = std::exchange(Runtime::get().pickMode, nullptr)) pc->ExitMode(this);
}

PickModeCallback* Interface::GetCurPickMode() { return Runtime::get().pickMode; }

// Returns the node that HostUI::PickNode is offering, if the filter accepts it; at any other time
// it returns null.
INode* Interface::PickNode(HWND, IPoint2, PickNodeCallback* filt) {
    INode* n = Runtime::get().offered;
    return n && (!filt || filt->Filter(n)) ? n : nullptr;
}

// A start while a run is active returns FALSE and changes nothing. Each start resets the percent,
// update count and cancel flag, counts the start, and runs fn on this thread before returning.
BOOL Interface::ProgressStart(const MCHAR* title, BOOL, LPTHREAD_START_ROUTINE fn, LPVOID arg) {
    ProgressData& p = progress();
    if (p.active) return FALSE;
    p.active = true;
    p.title = title ? title : L"";
    p.percent = 0;
    p.updates = 0;
    ++p.starts;
    p.cancel = false;
    drawProgress(false);
    if (fn) fn(arg);
    return TRUE;
}

// Updates outside a run are ignored, and the percent is clamped, so 150 shows as 100.
void Interface::ProgressUpdate(int pct, BOOL, const MCHAR* title) {
    ProgressData& p = progress();
    if (!p.active) return;
    p.percent = std::clamp(pct, 0, 100);
    if (title) p.title = title;
    ++p.updates;
    if (p.cancelAfter > 0 && p.updates >= p.cancelAfter) {
        p.cancel = true;
        p.cancelAfter = -1;
    }
    drawProgress(false);
}

// The title and percent are kept after the run ends, so Progress() still reports the final values.
void Interface::ProgressEnd() {
    ProgressData& p = progress();
    if (!p.active) return;
    p.active = false;
    drawProgress(true);
}

BOOL Interface::GetCancel() { return progress().cancel.load() ? TRUE : FALSE; }
void Interface::SetCancel(BOOL sw) { progress().cancel = sw != FALSE; }

// dir supplies the initial directory and receives the choice only when one is made.
BOOL Interface::ChooseDirectory(HWND hWnd, const MCHAR* title, MSTR& dir) {
    std::optional<MSTR> d = DirectoryDialog(hWnd, title ? title : L"", dir);
    if (!d) return FALSE;
    dir = *d;
    return TRUE;
}

BOOL Interface::DoFileOpenDialog(HWND hWnd, const MCHAR* title, const MCHAR* filter, MSTR& path) {
    std::optional<MSTR> f =
        FileDialog(DialogKind::FileOpen, hWnd, title ? title : L"", filter ? filter : L"", path);
    if (!f) return FALSE;
    path = *f;
    return TRUE;
}

BOOL Interface::DoFileSaveDialog(HWND hWnd, const MCHAR* title, const MCHAR* filter, MSTR& path) {
    std::optional<MSTR> f =
        FileDialog(DialogKind::FileSave, hWnd, title ? title : L"", filter ? filter : L"", path);
    if (!f) return FALSE;
    path = *f;
    return TRUE;
}

namespace {

// The control of a modal dialog that a scripted step names.
HWND stepControl(Win& dlg, const DialogStep& step) {
    Runtime& rt = Runtime::get();
    for (HWND h : dlg.children)
        if (Win* c = rt.find(h); c && (step.label.empty() ? c->id == step.id : c->label == step.label))
            return h;
    fail(describe(dlg) + " has no control " +
         (step.label.empty() ? std::to_string(step.id) : "labelled '" + narrow(step.label) + "'"));
}

// Text takes precedence over a value, and a step with neither is a click.
void act(HWND ctrl, const DialogStep& step) {
    if (step.text)
        HostUI::EnterText(ctrl, *step.text);
    else if (step.value)
        HostUI::SetValue(ctrl, *step.value);
    else
        HostUI::Click(ctrl);
}

} // namespace

// Runs a modal dialog to completion. It creates the dialog and its controls, sends WM_INITDIALOG,
// then plays a queued dialog answer's steps in order. Anything still open is closed with IDCANCEL,
// after which the procedure must have called EndDialog. The Close guard drops the modal count and
// destroys the window on every exit.
INT_PTR DialogBoxParam(HINSTANCE, const DialogTemplate* dlg, HWND owner, DLGPROC proc, LPARAM initParam) {
    if (!dlg) fail("DialogBoxParam: no dialog template");
    if (!proc) fail("DialogBoxParam: dialog template " + std::to_string(dlg->id) + " has no procedure");
    Runtime& rt = Runtime::get();
    Win& d = rt.create(WinKind::Dialog, nullptr);
    const HWND h = d.hwnd;
    d.text = d.label = dlg->caption;
    d.dlgProc = proc;
    ++rt.modal;
    struct Close {
        Runtime& rt;
        HWND h;
        ~Close() {
            --rt.modal;
            rt.destroy(h);
        }
    } close{rt, h};
    rt.createControls(d, *dlg);
    // The dialog is looked up again at each use because any dispatched message may destroy it,
    // which would leave a held reference dangling.
    auto open = [&]() -> Win& {
        Win* w = rt.find(h);
        if (!w)
            fail("DialogBoxParam: dialog template " + std::to_string(dlg->id) + " was destroyed while open");
        return *w;
    };
    rt.dispatch(h, WM_INITDIALOG, 0, initParam);
    DialogRecord r;
    r.kind = DialogKind::Modal;
    r.owner = owner;
    r.title = open().text;
    // The child list is copied first, so the loop does not depend on the stored list while
    // GetControl runs.
    for (HWND c : std::vector<HWND>(open().children))
        r.controls.push_back(GetControl(c));
    // A dialog ended during WM_INITDIALOG consumes no answer.
    if (!open().ended) {
        // When there is no answer or the answer is a cancel, the steps are skipped and the dialog
        // is closed with IDCANCEL below.
        if (std::optional<Answer> a = rt.take(AnswerKind::Dialog, "dialog", r.title); a && a->ok) {
            // An empty title in the answer matches any dialog; a different title is put back in
            // the queue and fails.
            if (!a->title.empty() && a->title != r.title) {
                rt.answers.push_front(*a);
                fail("dialog '" + narrow(r.title) + "' met a queued answer for the dialog '" +
                     narrow(a->title) + "'");
            }
            for (size_t i = 0; i < a->actions.size(); ++i) {
                // Each step needs the dialog open, so a step that ends it must be the last one.
                if (open().ended)
                    fail(describe(open()) + " closed after action " + std::to_string(i) + " of " +
                         std::to_string(a->actions.size()) + "; the rest has nothing to act on");
                act(stepControl(open(), a->actions[i]), a->actions[i]);
            }
        }
    }
    // The user closes what is still open (Escape or the close box).
    if (!open().ended) rt.dispatch(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    if (!open().ended) fail(describe(open()) + ": its procedure does not end it on IDCANCEL");
    const INT_PTR result = open().endResult;
    // WM_DESTROY is sent while the window still exists; the Close guard removes the window
    // afterwards.
    rt.dispatch(h, WM_DESTROY, 0, 0);
    r.ok = result != IDCANCEL;
    // The result is recorded as decimal text, so IDOK is recorded as "1".
    r.result = MSTR(std::to_wstring(result));
    rt.record(std::move(r));
    return result;
}

// Only marks the dialog as ended with its result; DialogBoxParam checks the mark and returns
// endResult.
BOOL EndDialog(HWND dlg, INT_PTR result) {
    Win& d = Runtime::get().win(dlg, "EndDialog");
    if (!d.isDialog()) fail("EndDialog: " + describe(d) + " is not a modal dialog");
    d.ended = true;
    d.endResult = result;
    return TRUE;
}
