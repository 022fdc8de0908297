// The scripted user: reading rollouts and controls, and acting on them as a user would.
#include <algorithm>
#include <cmath>
#include <cwchar>
#include "uiimpl.h"

using namespace HostUI::detail;

namespace {

// Fails, with a message that starts with call, unless the window is a rollout.
Win& rolloutWin(HWND h, const char* call) {
    Win& r = Runtime::get().win(h, call);
    if (!r.isRollout()) fail(std::string(call) + ": " + describe(r) + " is not a rollout");
    return r;
}

// A control the user can act on: it must exist, be enabled and be shown.
Win& usable(HWND h, const char* call) {
    // Checks the kind, then visibility, then enabled, so a control that is both hidden and
    // disabled is reported as hidden.
    Win& c = Runtime::get().win(h, call);
    if (c.wkind != WinKind::Control) fail(std::string(call) + ": " + describe(c) + " is not a control");
    if (!c.visible) fail(std::string(call) + ": " + describe(c) + " is hidden");
    if (!c.enabled) fail(std::string(call) + ": " + describe(c) + " is disabled");
    return c;
}

[[noreturn]] void wrongKind(const char* call, const Win& c) {
    fail(std::string(call) + ": " + describe(c) + " does not take this action");
}

// The parameter map of the control's rollout; callers must allow for null when the rollout has no
// map.
ParamMapImpl* mapOf(Win& c) { return Runtime::get().rolloutOf(c).map; }

const ParamDef* bound(Win& c) {
    ParamMapImpl* m = mapOf(c);
    return m ? m->binding(c) : nullptr;
}

// Sends WM_COMMAND to the rollout as a real control would: the control ID and notification code go
// in wParam, the control's handle in lParam.
void command(Win& c, WORD code) {
    Runtime& rt = Runtime::get();
    rt.dispatch(rt.rolloutOf(c).hwnd, WM_COMMAND, MAKEWPARAM(unsigned(c.id), code),
                reinterpret_cast<LPARAM>(c.hwnd));
}

// Does nothing when the rollout has no parameter map.
void storeInt(Win& c, int v) {
    if (ParamMapImpl* m = mapOf(c)) {
        PB2Value pv;
        pv.i = v;
        m->store(c, pv);
    }
}

// The click of a map or material button bound to a parameter: the browser, then the parameter. A new
// object the parameter did not take (a refused loop) is deleted.
void browseButton(Win& c, const ParamDef& d) {
    // The handle is kept so that, after the modal browser returns, the Win can be found again. The
    // choice is stored only if the control still exists. The browser's owner is the block's owner
    // when that is a ReferenceTarget.
    HWND h = c.hwnd;
    ParamMapImpl* m = mapOf(c);
    IParamBlock2* pb = m->GetParamBlock();
    SClass_ID want = d.ui.type == TYPE_TEXMAPBUTTON ? TEXMAP_CLASS_ID : MATERIAL_CLASS_ID;
    bool made = false;
    std::optional<ReferenceTarget*> chosen =
        HostUI::MaterialBrowser(Runtime::get().rolloutOf(c).hwnd, want,
                                pb ? dynamic_cast<ReferenceTarget*>(pb->GetOwner()) : nullptr, &made);
    if (!chosen) return;
    ReferenceTarget* thing = *chosen;
    PB2Value v;
    v.r = thing;
    Win* w = Runtime::get().find(h);
    if (w) mapOf(*w)->store(*w, v);
    if (made && thing->Dependents().empty()) thing->DeleteThis();
}

// The click of a file button bound to a filename parameter: the dialog, then the parameter.
void fileButton(Win& c, const ParamDef& d) {
    HWND h = c.hwnd;
    HWND owner = Runtime::get().rolloutOf(c).hwnd;
    Interval iv = FOREVER;
    PB2Value cur;
    // The parameter's current value at the map's time becomes the dialog's starting name.
    mapOf(c)->GetParamBlock()->GetValue(d.id, mapOf(c)->time(), cur, iv);
    auto kind =
        d.ui.type == TYPE_FILESAVEBUTTON ? HostUI::DialogKind::FileSave : HostUI::DialogKind::FileOpen;
    std::optional<MSTR> path = HostUI::FileDialog(kind, owner, c.label, d.ui.file_types, cur.s);
    Win* w = Runtime::get().find(h);
    // Cancelling, or the control disappearing while the dialog was open, stores nothing.
    if (!path || !w) return;
    PB2Value v;
    v.s = *path;
    mapOf(*w)->store(*w, v);
}

// Every action ends here, so messages it posted are handled before it returns.
void finish() { Runtime::get().pump(); }

} // namespace

namespace HostUI {

// Returns a copy, so callers can open or close rollouts while they iterate it.
std::vector<HWND> Rollouts() { return Runtime::get().rollouts; }

HWND FindRollout(const MSTR& title) {
    Runtime& rt = Runtime::get();
    // Searches from the end of the list, so with duplicate titles the last one listed wins.
    for (auto it = rt.rollouts.rbegin(); it != rt.rollouts.rend(); ++it)
        if (Win* r = rt.find(*it); r && r->text == title) return *it;
    fail("FindRollout: no open rollout titled '" + narrow(title) + "'");
}

RolloutState GetRollout(HWND rollout) {
    Runtime& rt = Runtime::get();
    // Pumps first, so the snapshot includes pending messages.
    rt.pump();
    Win& r = rolloutWin(rollout, "GetRollout");
    RolloutState s;
    s.hwnd = rollout;
    s.title = r.text;
    s.open = r.open;
    s.map = r.map;
    s.mapId = r.map ? r.map->GetMapID() : MapID(0);
    s.materialEditor = r.map && r.map->materialEditor();
    s.paints = r.paints;
    for (HWND h : r.children)
        if (Win* c = rt.find(h)) s.controlIds.push_back(c->id);
    return s;
}

void SetRolloutOpen(HWND rollout, bool open) {
    Runtime& rt = Runtime::get();
    Win& r = rolloutWin(rollout, "SetRolloutOpen");
    r.open = open;
    if (ParamMapImpl* m = r.map; m && m->GetDesc()->cd)
        rt.rolloutMemory[{m->GetDesc()->cd, m->GetDesc()->ID, m->GetMapID()}] = open;
    finish();
}

HWND FindControl(HWND rollout, int id) {
    Win& r = rolloutWin(rollout, "FindControl");
    Win* c = Runtime::get().child(r, id);
    if (!c) fail("FindControl: " + describe(r) + " has no control with id " + std::to_string(id));
    return c->hwnd;
}

HWND FindControlByLabel(HWND rollout, const MSTR& label) {
    Runtime& rt = Runtime::get();
    Win& r = rolloutWin(rollout, "FindControlByLabel");
    for (HWND h : r.children)
        if (Win* c = rt.find(h); c && c->label == label) return h;
    fail("FindControlByLabel: " + describe(r) + " has no control labelled '" + narrow(label) + "'");
}

ControlState GetControl(HWND ctrl) {
    Runtime& rt = Runtime::get();
    rt.pump();
    Win& c = rt.win(ctrl, "GetControl");
    if (c.wkind != WinKind::Control) fail("GetControl: " + describe(c) + " is not a control");
    ControlState s;
    s.hwnd = ctrl;
    s.id = c.id;
    s.kind = c.kind;
    s.label = c.label;
    s.text = c.text;
    s.tooltip = c.tooltip;
    s.group = c.group;
    s.enabled = c.enabled;
    s.visible = c.visible;
    s.checked = c.checked;
    s.selection = c.cursel;
    s.items = c.items;
    s.color = c.color;
    s.param = c.param;
    // value depends on kind: a spinner gives its value and limits, checkables give 1 or 0, lists
    // give the selected index, and node lists give their item count. A combo box's text is then
    // replaced by its selected item when the index is in range.
    switch (c.kind) {
    case CtrlKind::Spinner:
        s.value = c.value;
        s.low = c.lo;
        s.high = c.hi;
        break;
    case CtrlKind::CheckBox:
    case CtrlKind::CheckButton:
    case CtrlKind::RadioButton:
        s.value = c.checked ? 1 : 0;
        break;
    case CtrlKind::ComboBox:
    case CtrlKind::ListBox:
        s.value = c.cursel;
        break;
    case CtrlKind::NodeList:
        s.value = double(c.items.size());
        break;
    default:
        if (c.buttonType == CBT_CHECK) s.value = c.checked ? 1 : 0;
        break;
    }
    if (c.kind == CtrlKind::ComboBox && c.cursel >= 0 && size_t(c.cursel) < c.items.size())
        s.text = c.items[size_t(c.cursel)];
    return s;
}

ControlState GetControl(HWND rollout, int id) { return GetControl(FindControl(rollout, id)); }

// The sequence is: change the control's state, store it in any bound parameter, send BN_CLICKED to
// the rollout, then pump. Check-type buttons toggle. Other buttons open a file dialog or the
// browser only when bound to a matching parameter; otherwise they only notify.
void Click(HWND ctrl) {
    Win& c = usable(ctrl, "Click");
    const ParamDef* d = bound(c);
    switch (c.kind) {
    case CtrlKind::Button:
    case CtrlKind::CheckButton:
    case CtrlKind::MapButton:
    case CtrlKind::MtlButton:
        if (c.buttonType == CBT_CHECK) {
            c.checked = !c.checked;
            if (d) storeInt(c, c.checked ? 1 : 0);
        } else if (d && (d->ui.type == TYPE_FILEOPENBUTTON || d->ui.type == TYPE_FILESAVEBUTTON)) {
            fileButton(c, *d);
        } else if (d && (d->ui.type == TYPE_TEXMAPBUTTON || d->ui.type == TYPE_MTLBUTTON)) {
            browseButton(c, *d);
        }
        break;
    case CtrlKind::CheckBox:
        c.checked = !c.checked;
        if (d) storeInt(c, c.checked ? 1 : 0);
        break;
    case CtrlKind::RadioButton: {
        Runtime& rt = Runtime::get();
        for (HWND h : rt.rolloutOf(c).children) {
            Win* o = rt.find(h);
            if (!o || o == &c || o->kind != CtrlKind::RadioButton) continue;
            // A bound radio's set is every radio bound to the same parameter; an unbound radio's
            // set is the unbound radios in its group. Clicking a radio that is already checked
            // still stores and notifies.
            bool sameSet = d ? o->param == c.param : (o->param < 0 && o->group == c.group);
            if (sameSet) o->checked = false;
        }
        c.checked = true;
        if (d) storeInt(c, radioValue(*d, c.bindIndex));
        break;
    }
    case CtrlKind::ColorSwatch: {
        // A swatch click sends no BN_CLICKED. The chosen colour goes through SetSwatchColor, and
        // cancelling the picker changes nothing.
        HWND owner = Runtime::get().rolloutOf(c).hwnd;
        std::optional<AColor> col = ColorPicker(owner, c.label, c.color);
        if (col) SetSwatchColor(ctrl, *col);
        finish();
        return;
    }
    default:
        wrongKind("Click", c);
    }
    // Found again by handle, since a dialog opened above may have destroyed the control.
    if (Win* w = Runtime::get().find(ctrl)) command(*w, BN_CLICKED);
    finish();
}

void RightClick(HWND ctrl) {
    Win& c = usable(ctrl, "RightClick");
    if (c.kind == CtrlKind::Spinner) {
        // A right click returns a spinner to its reset value.
        setSpinnerValue(c, c.resetValue);
        spinnerChanged(ctrl);
    } else if (c.rightClickNotify) {
        command(c, BN_RIGHTCLICK);
    }
    finish();
}

void SetChecked(HWND ctrl, bool on) {
    Win& c = usable(ctrl, "SetChecked");
    bool checkable =
        c.kind == CtrlKind::CheckBox || c.kind == CtrlKind::RadioButton || c.buttonType == CBT_CHECK;
    if (!checkable) wrongKind("SetChecked", c);
    // A radio can only be checked directly. Because Click runs only when the state differs, asking
    // for the current state just pumps.
    if (c.kind == CtrlKind::RadioButton && !on)
        fail("SetChecked: " + describe(c) + " is cleared by choosing another");
    if (c.checked != on) Click(ctrl);
    finish();
}

void SetSpinner(HWND ctrl, double value) {
    Win& c = usable(ctrl, "SetSpinner");
    if (c.kind != CtrlKind::Spinner) wrongKind("SetSpinner", c);
    c.indeterminate = false;
    setSpinnerValue(c, value);
    spinnerChanged(ctrl);
    finish();
}

void SelectItem(HWND ctrl, int index) {
    Win& c = usable(ctrl, "SelectItem");
    if (c.kind != CtrlKind::ComboBox && c.kind != CtrlKind::ListBox && c.kind != CtrlKind::NodeList)
        wrongKind("SelectItem", c);
    // Example: with three items, index 3 or -1 fails and index 2 selects the last item.
    if (index < 0 || size_t(index) >= c.items.size())
        fail("SelectItem: " + describe(c) + " has " + std::to_string(c.items.size()) +
             " items, not an item " + std::to_string(index));
    c.cursel = index;
    c.text = c.kind == CtrlKind::ComboBox ? c.items[size_t(index)] : c.text;
    // Node lists keep only the selection; every other bound list stores the value of the chosen
    // item.
    if (const ParamDef* d = bound(c); d && d->ui.type != TYPE_NODELISTBOX) storeInt(c, itemValue(*d, index));
    if (Win* w = Runtime::get().find(ctrl)) command(*w, CBN_SELCHANGE);
    finish();
}

void SetSwatchColor(HWND ctrl, const AColor& color) {
    Win& c = usable(ctrl, "SetSwatchColor");
    if (c.kind != CtrlKind::ColorSwatch) wrongKind("SetSwatchColor", c);
    c.color = color;
    swatchChanged(ctrl);
    finish();
}

void EnterText(HWND ctrl, const MSTR& text) {
    Win& c = usable(ctrl, "EnterText");
    if (c.kind != CtrlKind::Edit) wrongKind("EnterText", c);
    // An edit with a spinner buddy sets that spinner instead. The text must parse completely as a
    // finite number, or through parseUniverse when the spinner's universe flag is set; otherwise
    // the call fails and the spinner stays as it was.
    if (Win* s = Runtime::get().find(c.buddy)) {
        wchar_t* end = nullptr;
        double v = std::wcstod(text.c_str(), &end);
        bool ok =
            s->universe ? parseUniverse(text, v) : !text.empty() && end && *end == 0 && std::isfinite(v);
        if (!ok) fail("EnterText: '" + narrow(text) + "' is not a number for " + describe(*s));
        HWND sh = s->hwnd;
        s->indeterminate = false;
        setSpinnerValue(*s, v);
        spinnerChanged(sh);
    } else {
        c.text = text;
        if (const ParamDef* d = bound(c)) {
            PB2Value v;
            if (d->kind() == PBKind::String) {
                v.s = text;
            } else {
                wchar_t* end = nullptr;
                double n = std::wcstod(text.c_str(), &end);
                if (text.empty() || !end || *end != 0)
                    fail("EnterText: '" + narrow(text) + "' is not a number for " + describe(c));
                v.f = float(n);
                v.i = int(std::lround(n));
            }
            mapOf(c)->store(c, v);
        }
    }
    Runtime& rt = Runtime::get();
    // Each entry ends as if Return were pressed: gotReturn is set and WM_CUSTEDIT_ENTER goes to
    // the rollout.
    if (Win* w = rt.find(ctrl)) {
        w->gotReturn = true;
        rt.dispatch(rt.rolloutOf(*w).hwnd, WM_CUSTEDIT_ENTER, WPARAM(w->id), reinterpret_cast<LPARAM>(ctrl));
    }
    finish();
}

void SetValue(HWND ctrl, double value) {
    Win& c = Runtime::get().win(ctrl, "SetValue");
    // Routes a number to the action that suits the kind. An edit without a buddy, or any other
    // kind that is not a check-type button, fails. A radio ignores value and is always checked,
    // and list values round to the nearest index.
    switch (c.kind) {
    case CtrlKind::Spinner:
        return SetSpinner(ctrl, value);
    case CtrlKind::Edit:
        if (c.buddy) return SetSpinner(c.buddy, value);
        break;
    case CtrlKind::CheckBox:
    case CtrlKind::CheckButton:
        return SetChecked(ctrl, value != 0);
    case CtrlKind::RadioButton:
        return SetChecked(ctrl, true);
    case CtrlKind::ComboBox:
    case CtrlKind::ListBox:
        return SelectItem(ctrl, int(std::lround(value)));
    default:
        if (c.buttonType == CBT_CHECK) return SetChecked(ctrl, value != 0);
        break;
    }
    wrongKind("SetValue", c);
}

bool DropOn(HWND ctrl, ReferenceTarget* thing) {
    Win& c = usable(ctrl, "DropOn");
    POINT p;
    SClass_ID type = thing ? thing->SuperClassID() : 0;
    bool accepted = false;
    // A control's own drag-and-drop manager takes priority. Otherwise a bound map or material
    // button accepts null, which clears it, or an object of the matching superclass. Returns false
    // when the drop is refused; a control with neither mechanism fails.
    if (DADMgr* dad = c.dad) {
        if (dad->OkToDrop(thing, nullptr, ctrl, p, type, FALSE)) {
            dad->Drop(thing, ctrl, p, type, nullptr, FALSE);
            accepted = true;
        }
    } else if (const ParamDef* d = bound(c);
               d && (d->ui.type == TYPE_TEXMAPBUTTON || d->ui.type == TYPE_MTLBUTTON)) {
        SClass_ID want = d->ui.type == TYPE_TEXMAPBUTTON ? TEXMAP_CLASS_ID : MATERIAL_CLASS_ID;
        if (!thing || type == want) {
            PB2Value v;
            v.r = thing;
            mapOf(c)->store(c, v);
            accepted = true;
        }
    } else {
        fail("DropOn: " + describe(c) + " accepts no drops");
    }
    finish();
    return accepted;
}

void DropFiles(HWND rollout, const std::vector<MSTR>& paths) {
    Runtime& rt = Runtime::get();
    Win& r = rolloutWin(rollout, "DropFiles");
    if (!r.acceptFiles) fail("DropFiles: " + describe(r) + " does not accept dropped files");
    if (paths.empty()) fail("DropFiles: no files");
    // Each drop gets a fresh ID, passed as wParam. Finish erases the paths stored under that ID
    // when the function exits, even if the handler throws.
    std::uintptr_t id = rt.nextDrop++;
    rt.drops[id] = paths;
    struct Finish {
        std::uintptr_t id;
        ~Finish() { Runtime::get().drops.erase(id); }
    } done{id};
    rt.dispatch(rollout, WM_DROPFILES, WPARAM(id), 0);
    finish();
}

void Pump() { Runtime::get().pump(); }

std::vector<PostedMessage> PostedMessages(HWND wnd) {
    return Runtime::get().win(wnd, "PostedMessages").posted;
}

void ClearPostedMessages() {
    for (auto& [h, w] : Runtime::get().wins)
        w->posted.clear();
}

HWND MainWindow() {
    Runtime& rt = Runtime::get();
    // Created on first use, and again whenever the recorded window no longer exists.
    if (!rt.find(rt.mainWnd)) {
        Win& w = rt.create(WinKind::Host, nullptr);
        w.text = w.label = L"Main";
        rt.mainWnd = w.hwnd;
    }
    return rt.mainWnd;
}

int OutstandingControlHandles() { return Runtime::get().handles; }

// The order is: end any edit session, close the material editor, then close every parameter map.
// The maps are iterated over a copy, since close may change rt.maps. Last, destroy non-host
// windows whose parent is gone, so host windows such as the main window survive.
void Reset() {
    Runtime& rt = Runtime::get();
    if (rt.edited) EndEditObject();
    CloseMtlEditor();
    for (ParamMapImpl* m : std::vector<ParamMapImpl*>(rt.maps))
        m->close();
    std::vector<HWND> left;
    for (auto& [h, w] : rt.wins)
        if (w->wkind != WinKind::Host && !rt.find(w->parent)) left.push_back(h);
    for (HWND h : left)
        rt.destroy(h);
    rt.posted.clear();
    ClearPostedMessages();
    resetInteraction();
    rt.declaredProcs.clear();
    rt.rolloutMemory.clear();
}

} // namespace HostUI
