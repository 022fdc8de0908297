// The window registry and the Win32-shaped calls over it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>
#include "uiimpl.h"

namespace HostUI::detail {

// Converts to UTF-8 so that MSTR text can be concatenated into the std::string error messages
// built below.
std::string narrow(const MSTR& s) { return s.ToUTF8(); }

void fail(const std::string& what) { throw std::runtime_error(what); }

// Builds the readable name used in every error message. A control names its id, kind and label and
// then recurses into its parent, giving text such as control 1001 (<kind> 'Smooth') in rollout
// 'Params'.
std::string describe(const Win& w) {
    Runtime& rt = Runtime::get();
    switch (w.wkind) {
    case WinKind::Rollout:
        return "rollout '" + narrow(w.text) + "'";
    case WinKind::Host:
        return "host window '" + narrow(w.text) + "'";
    case WinKind::Window:
        return "window '" + narrow(w.text) + "' of class '" + narrow(w.className) + "'";
    case WinKind::Dialog:
        return "dialog '" + narrow(w.text) + "'";
    case WinKind::Control:
        break;
    }
    std::string s = "control " + std::to_string(w.id) + " (" + CtrlKindName(w.kind);
    if (!w.label.empty()) s += " '" + narrow(w.label) + "'";
    s += ")";
    // A control whose parent handle is no longer registered ends its description at the closing
    // parenthesis.
    if (Win* p = rt.find(w.parent)) s += " in " + describe(*p);
    return s;
}

Runtime& Runtime::get() {
    // Never destroyed: plug-in descriptors and procedures may outlive any static destructor order.
    static Runtime* rt = new Runtime;
    return *rt;
}

Win* Runtime::find(HWND h) {
    auto it = wins.find(h);
    return it == wins.end() ? nullptr : it->second.get();
}

// Lookup that throws instead of returning null. A null handle and an unregistered handle get
// different messages, and both name the calling API.
Win& Runtime::win(HWND h, const char* call) {
    if (!h) fail(std::string(call) + ": null window handle");
    Win* w = find(h);
    if (!w) {
        char buf[32];
        // %#jx prints the handle in hex with a 0x prefix, so a handle of 0x30 appears as 0x30.
        std::snprintf(buf, sizeof buf, "%#jx", std::uintmax_t(reinterpret_cast<std::uintptr_t>(h)));
        fail(std::string(call) + ": window handle " + buf + " does not exist (destroyed or never made)");
    }
    return *w;
}

// Rollouts and dialogs are their own container. For anything else only the direct parent is
// checked, and having none throws.
Win& Runtime::rolloutOf(Win& w) {
    if (w.isRollout() || w.isDialog()) return w;
    Win* p = find(w.parent);
    if (!p) fail(describe(w) + " has no rollout");
    return *p;
}

// Searches only the direct children, in creation order, and returns the first whose id matches.
Win* Runtime::child(Win& rollout, int id) {
    for (HWND c : rollout.children)
        if (Win* w = find(c); w && w->id == id) return w;
    return nullptr;
}

// Each call advances nextHandle by 0x10, so handles stay distinct and a destroyed handle is not
// handed out again.
HWND Runtime::newHandle() {
    nextHandle += 0x10;
    return reinterpret_cast<HWND>(nextHandle);
}

// Registers the new Win under a fresh handle. Rollouts also go into the rollouts list that pump
// paints in order. The Win is linked into its parent's children only when the parent is
// registered; a null or unknown parent leaves it unlinked.
Win& Runtime::create(WinKind kind, HWND parent) {
    auto w = std::make_unique<Win>();
    w->hwnd = newHandle();
    w->wkind = kind;
    w->parent = parent;
    // The reference is taken before the unique_ptr moves into the map; the Win itself stays at the
    // same address, because the map owns it through the pointer.
    Win& ref = *w;
    wins.emplace(ref.hwnd, std::move(w));
    if (kind == WinKind::Rollout) rollouts.push_back(ref.hwnd);
    if (Win* p = find(parent)) p->children.push_back(ref.hwnd);
    return ref;
}

void Runtime::createControls(Win& container, const DialogTemplate& dlg) {
    const HWND h = container.hwnd;
    for (const DlgItem& item : dlg.items) {
        // A repeated id throws, whether it comes from this template or from an existing child,
        // because child() would only ever find the first control with that id.
        if (child(*find(h), item.id))
            fail("dialog template " + std::to_string(dlg.id) + " of " + describe(*find(h)) +
                 " holds control id " + std::to_string(item.id) + " twice");
        Win& c = create(WinKind::Control, h);
        c.id = item.id;
        c.kind = item.kind;
        c.label = c.text = item.label;
        c.tooltip = item.tooltip;
        c.group = item.group;
        // A CheckButton starts with the check button type, so that checkable accepts it and its
        // check state can be read.
        if (c.kind == CtrlKind::CheckButton) c.buttonType = CBT_CHECK;
    }
}

// Destroys children first, then unlinks h from its parent and from the rollout and window lists,
// drops messages queued under h, and frees it. An unknown handle is a no-op.
void Runtime::destroy(HWND h) {
    Win* w = find(h);
    if (!w) return;
    // The child list is copied because each recursive destroy erases itself from w->children while
    // the loop runs.
    std::vector<HWND> kids = w->children;
    for (HWND k : kids)
        destroy(k);
    if (Win* p = find(w->parent)) std::erase(p->children, h);
    std::erase(rollouts, h);
    std::erase(windows, h);
    std::erase_if(posted, [h](const auto& p) { return p.first == h; });
    wins.erase(h);
}

// Only the outermost guard, when depth falls back to zero, runs the deferred work. The list is
// swapped out first, so it can be refilled while its functions run.
Runtime::DepthGuard::~DepthGuard() {
    if (--rt.depth > 0 || rt.deferred.empty()) return;
    std::vector<std::function<void()>> run;
    run.swap(rt.deferred);
    for (auto& f : run)
        f();
}

// Inside a dispatched procedure (depth above zero), the work waits until the outermost procedure
// returns; outside any procedure it runs at once.
void Runtime::defer(std::function<void()> f) {
    if (depth > 0)
        deferred.push_back(std::move(f));
    else
        f();
}

// Tries a window with a wndProc first, then a dialog through its dlgProc, then a rollout through
// its param map's user procedure at the map's time. A missing procedure or an unknown handle
// returns 0. Each call holds a DepthGuard, so deferred work waits for it.
INT_PTR Runtime::dispatch(HWND rollout, UINT msg, WPARAM wParam, LPARAM lParam) {
    Win* r = find(rollout);
    if (r && r->isWindow() && r->wndProc) {
        DepthGuard guard(*this);
        return r->wndProc(rollout, msg, wParam, lParam);
    }
    if (r && r->isDialog()) {
        if (!r->dlgProc) return 0;
        DepthGuard guard(*this);
        return r->dlgProc(rollout, msg, wParam, lParam);
    }
    if (!r || !r->isRollout() || !r->map) return 0;
    ParamMapImpl* map = r->map;
    ParamMap2UserDlgProc* proc = map->GetUserDlgProc();
    if (!proc) return 0;
    DepthGuard guard(*this);
    return proc->DlgProc(map->time(), map, rollout, msg, wParam, lParam);
}

void Runtime::invalidate(HWND h) {
    Win* w = find(h);
    if (!w || w->wkind == WinKind::Host) return;
    // Invalidating a control marks its parent container, because painting is tracked per rollout,
    // window or dialog.
    if (!w->isRollout() && !w->isWindow() && !w->isDialog()) w = find(w->parent);
    if (w) w->paintPending = true;
}

void Runtime::paintNow(HWND rollout) {
    Win* r = find(rollout);
    if (!r || !r->paintPending) return;
    // The flag is cleared before the paint is dispatched, so a procedure that invalidates again
    // leaves the flag set for pump's next round.
    r->paintPending = false;
    ++r->paints;
    dispatch(rollout, WM_PAINT, 0, 0);
}

// Reentry returns at once. Done resets pumping even when fail throws. Each round handles posted
// messages, stale samples, pending paints (rollouts first, then windows) and queued pick answers,
// and the loop stops after the first round in which none of these had work.
void Runtime::pump() {
    if (pumping) return;
    pumping = true;
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{pumping};
    // A procedure that invalidates its own rollout on every paint would never settle.
    constexpr int maxRounds = 1000;
    for (int round = 0;; ++round) {
        bool busy = false;
        std::vector<std::pair<HWND, PostedMessage>> msgs;
        // Swapping the queue out means messages posted during these dispatches wait for the next
        // round.
        msgs.swap(posted);
        for (auto& [h, m] : msgs) {
            busy = true;
            dispatch(h, m.msg, m.wParam, m.lParam);
        }
        if (samplesStale) {
            busy = true;
            updateSamples();
        }
        std::vector<HWND> order = rollouts;
        order.insert(order.end(), windows.begin(), windows.end());
        for (HWND h : order) {
            Win* r = find(h);
            if (!r || !r->paintPending) continue;
            busy = true;
            // Rounds 0 to 999 paint normally; a paint still pending in round 1000 throws instead
            // of looping forever.
            if (round == maxRounds) fail(describe(*r) + " schedules a repaint on every repaint");
            paintNow(h);
        }
        // A modal dialog keeps the user's clicks from the viewports until it closes.
        while (modal == 0 && pickMode && front() && front()->kind == AnswerKind::Pick) {
            busy = true;
            INode* node = answers.front().node;
            answers.pop_front();
            HostUI::PickNode(node);
        }
        if (!busy) break;
    }
}

} // namespace HostUI::detail

using namespace HostUI::detail;

namespace {

// Throws both for an unknown dialog handle and for a dialog that has no control with this id.
Win& dlgItem(HWND dlg, int id, const char* call) {
    Runtime& rt = Runtime::get();
    Win& d = rt.win(dlg, call);
    Win* c = rt.child(d, id);
    if (!c) fail(std::string(call) + ": " + describe(d) + " has no control with id " + std::to_string(id));
    return *c;
}

// Plain buttons and map buttons count as checkable only when their buttonType is CBT_CHECK.
bool checkable(const Win& w) {
    return w.kind == CtrlKind::CheckBox || w.kind == CtrlKind::CheckButton ||
           w.kind == CtrlKind::RadioButton ||
           ((w.kind == CtrlKind::Button || w.kind == CtrlKind::MapButton) && w.buttonType == CBT_CHECK);
}

// Copies at most maxCount-1 characters and always writes the terminator; the return value excludes
// it. For example, Sphere with maxCount 4 gives Sph and returns 3. A null buffer or a non-positive
// size writes nothing and returns 0.
int copyText(const MSTR& s, MCHAR* buf, int maxCount) {
    if (!buf || maxCount <= 0) return 0;
    int n = std::min(int(s.size()), maxCount - 1);
    std::wmemcpy(buf, s.data(), size_t(n));
    buf[n] = 0;
    return n;
}

// Keeps items and itemData as parallel vectors alongside cursel. count is read before any change,
// so an ADDSTRING returns the new item's index.
LRESULT listMessage(Win& w, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto count = LRESULT(w.items.size());
    // The cast goes through intptr_t, so a wParam of -1 becomes a negative index.
    auto index = LRESULT(std::intptr_t(wParam));
    auto inRange = [&](LRESULT i) { return i >= 0 && i < count; };
    switch (msg) {
    case CB_ADDSTRING:
    case LB_ADDSTRING:
        w.items.emplace_back(reinterpret_cast<const MCHAR*>(lParam));
        w.itemData.push_back(0);
        return count;
    case CB_INSERTSTRING: {
        // A negative or too-large index appends; with 3 items and index 7, at is 3.
        LRESULT at = index < 0 || index > count ? count : index;
        w.items.insert(w.items.begin() + at, MSTR(reinterpret_cast<const MCHAR*>(lParam)));
        w.itemData.insert(w.itemData.begin() + at, 0);
        // A selection at or after the insertion point moves up by one and still names the same
        // item; no selection (-1) is unchanged.
        if (w.cursel >= at) ++w.cursel;
        return at;
    }
    case CB_DELETESTRING:
        if (!inRange(index)) return CB_ERR;
        w.items.erase(w.items.begin() + index);
        w.itemData.erase(w.itemData.begin() + index);
        // Deleting the selected item clears the selection, and a selection after the deleted item
        // moves down by one.
        if (w.cursel == index)
            w.cursel = -1;
        else if (w.cursel > index)
            --w.cursel;
        return count - 1;
    case CB_GETCOUNT:
    case LB_GETCOUNT:
        return count;
    case CB_GETCURSEL:
    case LB_GETCURSEL:
        return w.cursel;
    case CB_SETCURSEL:
    case LB_SETCURSEL:
        // An out-of-range index clears the selection and also reports CB_ERR.
        w.cursel = inRange(index) ? int(index) : -1;
        return inRange(index) ? index : CB_ERR;
    case CB_RESETCONTENT:
    case LB_RESETCONTENT:
        w.items.clear();
        w.itemData.clear();
        w.cursel = -1;
        return 0;
    case CB_GETLBTEXT:
        if (!inRange(index)) return CB_ERR;
        // Win32 contract: the caller's buffer holds the item and its terminator.
        std::wmemcpy(reinterpret_cast<MCHAR*>(lParam), w.items[size_t(index)].c_str(),
                     w.items[size_t(index)].size() + 1);
        return LRESULT(w.items[size_t(index)].size());
    case CB_GETLBTEXTLEN:
        return inRange(index) ? LRESULT(w.items[size_t(index)].size()) : CB_ERR;
    case CB_GETITEMDATA:
        return inRange(index) ? w.itemData[size_t(index)] : CB_ERR;
    case CB_SETITEMDATA:
        if (!inRange(index)) return CB_ERR;
        w.itemData[size_t(index)] = lParam;
        return 0;
    default:
        return 0;
    }
}

// These ranges depend on the numeric order of the message constants; anything outside them gets no
// list handling, and SendMessage returns 0 for it.
bool isComboMessage(UINT msg) { return msg >= CB_ADDSTRING && msg <= CB_SETITEMDATA; }
bool isListMessage(UINT msg) { return msg >= LB_ADDSTRING && msg <= LB_GETCOUNT; }

} // namespace

// A missing id returns null instead of throwing, but an unknown dialog handle still throws.
HWND GetDlgItem(HWND dlg, int id) {
    Runtime& rt = Runtime::get();
    Win* c = rt.child(rt.win(dlg, "GetDlgItem"), id);
    return c ? c->hwnd : nullptr;
}

int GetDlgCtrlID(HWND ctrl) { return Runtime::get().win(ctrl, "GetDlgCtrlID").id; }

HWND GetParent(HWND wnd) { return Runtime::get().win(wnd, "GetParent").parent; }

// Never throws, which makes it the way to test a handle that may already be destroyed.
BOOL IsWindow(HWND wnd) { return wnd && Runtime::get().find(wnd) ? TRUE : FALSE; }

BOOL EnableWindow(HWND wnd, BOOL enable) {
    Win& w = Runtime::get().win(wnd, "EnableWindow");
    // Returns the previous disabled state, following the Win32 return convention.
    BOOL wasDisabled = w.enabled ? FALSE : TRUE;
    w.enabled = enable != FALSE;
    return wasDisabled;
}

BOOL IsWindowEnabled(HWND wnd) { return Runtime::get().win(wnd, "IsWindowEnabled").enabled ? TRUE : FALSE; }

BOOL ShowWindow(HWND wnd, int cmd) {
    Win& w = Runtime::get().win(wnd, "ShowWindow");
    BOOL was = w.visible ? TRUE : FALSE;
    // Every command other than SW_HIDE counts as showing the window.
    w.visible = cmd != SW_HIDE;
    return was;
}

BOOL IsWindowVisible(HWND wnd) { return Runtime::get().win(wnd, "IsWindowVisible").visible ? TRUE : FALSE; }

BOOL SetWindowText(HWND wnd, const MCHAR* text) {
    Runtime::get().win(wnd, "SetWindowText").text = text ? text : L"";
    return TRUE;
}

int GetWindowText(HWND wnd, MCHAR* buf, int maxCount) {
    return copyText(Runtime::get().win(wnd, "GetWindowText").text, buf, maxCount);
}

int GetWindowTextLength(HWND wnd) { return Runtime::get().win(wnd, "GetWindowTextLength").text.Length(); }

BOOL SetDlgItemText(HWND dlg, int id, const MCHAR* text) {
    dlgItem(dlg, id, "SetDlgItemText").text = text ? text : L"";
    return TRUE;
}

UINT GetDlgItemText(HWND dlg, int id, MCHAR* buf, int maxCount) {
    return UINT(copyText(dlgItem(dlg, id, "GetDlgItemText").text, buf, maxCount));
}

// Text messages work on any kind of window. Other messages go to procedures for containers, are
// queued for host windows, or get check-state and list handling for controls. Anything else
// returns 0.
LRESULT SendMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Runtime& rt = Runtime::get();
    Win& w = rt.win(wnd, "SendMessage");
    switch (msg) {
    case WM_SETTEXT:
        w.text = lParam ? reinterpret_cast<const MCHAR*>(lParam) : L"";
        return TRUE;
    case WM_GETTEXT:
        return copyText(w.text, reinterpret_cast<MCHAR*>(lParam), int(wParam));
    case WM_GETTEXTLENGTH:
        return w.text.Length();
    default:
        break;
    }
    if (w.isRollout() || w.isWindow() || w.isDialog()) return rt.dispatch(wnd, msg, wParam, lParam);
    if (w.wkind == WinKind::Host) {
        // Host windows collect messages on their own posted list, not the runtime queue that pump
        // drains.
        w.posted.push_back({wnd, msg, wParam, lParam});
        return 0;
    }
    if (msg == BM_GETCHECK || msg == BM_SETCHECK) {
        if (!checkable(w)) fail("SendMessage: " + describe(w) + " has no check state");
        if (msg == BM_GETCHECK) return w.checked ? BST_CHECKED : BST_UNCHECKED;
        // Only BST_CHECKED sets the check; every other value clears it.
        w.checked = wParam == BST_CHECKED;
        return 0;
    }
    if (isComboMessage(msg)) {
        if (w.kind != CtrlKind::ComboBox) fail("SendMessage: combo-box message to " + describe(w));
        return listMessage(w, msg, wParam, lParam);
    }
    if (isListMessage(msg)) {
        if (w.kind != CtrlKind::ListBox && w.kind != CtrlKind::NodeList)
            fail("SendMessage: list-box message to " + describe(w));
        return listMessage(w, msg, wParam, lParam);
    }
    return 0;
}

LRESULT SendDlgItemMessage(HWND dlg, int id, UINT msg, WPARAM wParam, LPARAM lParam) {
    return SendMessage(dlgItem(dlg, id, "SendDlgItemMessage").hwnd, msg, wParam, lParam);
}

// Host windows queue on their own list, and windows queue under their own handle. Every other
// target queues under its container's handle, so pump dispatches the message to the container's
// procedure and destroying the container drops it.
BOOL PostMessage(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Runtime& rt = Runtime::get();
    Win& w = rt.win(wnd, "PostMessage");
    if (w.wkind == WinKind::Host)
        w.posted.push_back({wnd, msg, wParam, lParam});
    else if (w.isWindow())
        rt.posted.push_back({wnd, {wnd, msg, wParam, lParam}});
    else
        rt.posted.push_back({rt.rolloutOf(w).hwnd, {wnd, msg, wParam, lParam}});
    return TRUE;
}

BOOL CheckDlgButton(HWND dlg, int id, UINT check) {
    Win& c = dlgItem(dlg, id, "CheckDlgButton");
    if (!checkable(c)) fail("CheckDlgButton: " + describe(c) + " has no check state");
    c.checked = check == BST_CHECKED;
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dlg, int id) {
    Win& c = dlgItem(dlg, id, "IsDlgButtonChecked");
    if (!checkable(c)) fail("IsDlgButtonChecked: " + describe(c) + " has no check state");
    return c.checked ? BST_CHECKED : BST_UNCHECKED;
}

BOOL CheckRadioButton(HWND dlg, int first, int last, int check) {
    Runtime& rt = Runtime::get();
    Win& d = rt.win(dlg, "CheckRadioButton");
    // Called only to throw when no control has the id check.
    dlgItem(dlg, check, "CheckRadioButton");
    for (HWND h : d.children) {
        Win* c = rt.find(h);
        // Only radio buttons whose ids lie inside [first, last] change; other controls in the
        // range are left alone.
        if (c && c->id >= first && c->id <= last && c->kind == CtrlKind::RadioButton)
            c->checked = c->id == check;
    }
    return TRUE;
}

// The rectangle and erase flag are ignored; the whole container is marked for repainting.
BOOL InvalidateRect(HWND wnd, const RECT*, BOOL) {
    Runtime& rt = Runtime::get();
    rt.win(wnd, "InvalidateRect");
    rt.invalidate(wnd);
    return TRUE;
}

// Paints at once only if a paint is pending; host windows are ignored.
BOOL UpdateWindow(HWND wnd) {
    Runtime& rt = Runtime::get();
    Win& w = rt.win(wnd, "UpdateWindow");
    if (w.isWindow())
        rt.paintNow(wnd);
    else if (w.wkind != WinKind::Host)
        rt.paintNow(rt.rolloutOf(w).hwnd);
    return TRUE;
}

LONG_PTR SetWindowLongPtr(HWND wnd, int index, LONG_PTR value) {
    Win& w = Runtime::get().win(wnd, "SetWindowLongPtr");
    if (index != GWLP_USERDATA)
        fail("SetWindowLongPtr: only GWLP_USERDATA is kept, not index " + std::to_string(index));
    // Returns the previous value, as Win32 does.
    return std::exchange(w.userData, value);
}

LONG_PTR GetWindowLongPtr(HWND wnd, int index) {
    Win& w = Runtime::get().win(wnd, "GetWindowLongPtr");
    if (index != GWLP_USERDATA)
        fail("GetWindowLongPtr: only GWLP_USERDATA is kept, not index " + std::to_string(index));
    return w.userData;
}

HMENU CreatePopupMenu() {
    Runtime& rt = Runtime::get();
    std::uintptr_t id = rt.nextMenu++;
    // Indexing the map creates the new menu's empty item list.
    rt.menus[id];
    return reinterpret_cast<HMENU>(id);
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR id, const MCHAR* text) {
    Runtime& rt = Runtime::get();
    auto it = rt.menus.find(reinterpret_cast<std::uintptr_t>(menu));
    if (it == rt.menus.end()) fail("AppendMenu: unknown menu handle");
    // Separators and items with null text are stored with empty text.
    it->second.push_back({flags, id, (flags & MF_SEPARATOR) || !text ? MSTR() : MSTR(text)});
    return TRUE;
}

BOOL DestroyMenu(HMENU menu) {
    return Runtime::get().menus.erase(reinterpret_cast<std::uintptr_t>(menu)) ? TRUE : FALSE;
}

// Separators and greyed or disabled items are filtered out before PopupMenu sees the list, so the
// chosen index counts only the remaining choices. For items Copy, separator, Paste, a choice of 1
// selects Paste's id. With TPM_RETURNCMD the id is returned (0 when nothing is chosen); otherwise
// a WM_COMMAND is posted to the owner.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int, int, int, HWND owner, const RECT*) {
    Runtime& rt = Runtime::get();
    auto it = rt.menus.find(reinterpret_cast<std::uintptr_t>(menu));
    if (it == rt.menus.end()) fail("TrackPopupMenu: unknown menu handle");
    std::vector<MenuItem> choices;
    for (const MenuItem& m : it->second)
        if (!(m.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED))) choices.push_back(m);
    std::vector<MSTR> texts;
    for (const MenuItem& m : choices)
        texts.push_back(m.text);
    int chosen = HostUI::PopupMenu(owner, texts);
    UINT_PTR id = chosen >= 0 ? choices[size_t(chosen)].id : 0;
    if (flags & TPM_RETURNCMD) return BOOL(id);
    if (id && owner) PostMessage(owner, WM_COMMAND, MAKEWPARAM(unsigned(id), 0), 0);
    return TRUE;
}

void DragAcceptFiles(HWND wnd, BOOL accept) {
    Runtime::get().win(wnd, "DragAcceptFiles").acceptFiles = accept != FALSE;
}

UINT DragQueryFile(HDROP drop, UINT index, MCHAR* buf, UINT size) {
    Runtime& rt = Runtime::get();
    auto it = rt.drops.find(reinterpret_cast<std::uintptr_t>(drop));
    if (it == rt.drops.end()) fail("DragQueryFile: unknown drop handle");
    const auto& files = it->second;
    // Index 0xFFFFFFFF is the Win32 query for the number of dropped files.
    if (index == 0xFFFFFFFFu) return UINT(files.size());
    if (index >= files.size()) return 0;
    // A null buffer returns the name's length, without the terminator.
    if (!buf) return UINT(files[index].size());
    return UINT(copyText(files[index], buf, int(size)));
}

void DragFinish(HDROP drop) { Runtime::get().drops.erase(reinterpret_cast<std::uintptr_t>(drop)); }

HINSTANCE ShellExecute(HWND owner, const MCHAR* verb, const MCHAR* file, const MCHAR* params,
                       const MCHAR* dir, int show) {
    HostUI::DialogRecord r;
    r.kind = HostUI::DialogKind::Shell;
    r.owner = owner;
    r.title = verb ? verb : L"";
    // The file and its parameters are joined with one space, only when the parameters are
    // non-empty.
    r.detail = MSTR(file ? file : L"") + (params && *params ? MSTR(L" ") + params : MSTR());
    r.ok = true;
    // Records the request as a Shell dialog record instead of launching anything.
    Runtime::get().record(std::move(r));
    return reinterpret_cast<HINSTANCE>(std::uintptr_t(42));
}
