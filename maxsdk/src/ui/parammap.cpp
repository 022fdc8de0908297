// Parameter maps: rollouts built from dialog templates, bound to their parameter blocks.
#include <algorithm>
#include <cmath>
#include <limits>
#include "inode.h"
#include "maxapi.h"
#include "uiimpl.h"

namespace HostUI::detail {

TimeValue currentTime() { return GetCOREInterface()->GetTime(); }

// Watching the target already watched does nothing. If the new target is a parameter block whose
// owner is now this watcher, the owner is reset to null, so watching a block never makes the
// watcher count as its owner.
void Watcher::watch(ReferenceTarget* t) {
    if (t == target_) return;
    // Unlinking never deletes: the watched object belongs to its scene or its maker.
    ReplaceReference(0, t, FALSE);
    if (auto* pb = dynamic_cast<IParamBlock2*>(t); pb && pb->GetOwner() == this) pb->SetOwner(nullptr);
}

// Deleting the watched target clears target_ before onDeleted runs, so the callback never sees the
// dead pointer. Change messages call onChanged whatever target sent them. The result is always
// REF_SUCCEED.
RefResult Watcher::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message) {
    if (message == REFMSG_TARGET_DELETED && hTarget && hTarget == target_) {
        target_ = nullptr;
        if (onDeleted) onDeleted();
    } else if (message == REFMSG_CHANGE && onChanged) {
        onChanged();
    }
    return REF_SUCCEED;
}

// Maps a radio button's position to the value it stores, or to the position itself when
// radio_values is shorter. With radio_values {5, 9}: index 1 gives 9 and index 2 gives 2.
int radioValue(const ParamDef& d, int index) {
    return size_t(index) < d.ui.radio_values.size() ? d.ui.radio_values[size_t(index)] : index;
}

// Same rule as radioValue for list and combo items: item_values {10, 20} maps item 0 to 10, and
// item 3 maps to 3.
int itemValue(const ParamDef& d, int index) {
    return size_t(index) < d.ui.item_values.size() ? d.ui.item_values[size_t(index)] : index;
}

// Remembers, the first time only, the dialog proc that the descriptor declared for this rollout
// (null if none). Later SetUserDlgProc replacements never overwrite it, so releaseProc can restore
// it.
void recordDeclared(ParamBlockDesc2* pbd, MapID id) {
    Runtime& rt = Runtime::get();
    auto key = std::make_pair(pbd, id);
    if (rt.declaredProcs.count(key)) return;
    RolloutDef* r = pbd->GetRollout(id);
    rt.declaredProcs[key] = r ? r->proc : nullptr;
}

// Deletes a proc no one uses any more. It is kept while another open map uses it or while it is
// the declared proc of any descriptor's rollout. Rollouts of this descriptor that still point at
// it get their declared proc back. Deletion is deferred through the runtime, so a proc that is on
// the call stack is not destroyed under itself.
void releaseProc(ParamMapImpl* from, ParamMap2UserDlgProc* proc) {
    if (!proc) return;
    Runtime& rt = Runtime::get();
    for (ParamMapImpl* m : rt.maps)
        if (m != from && m->GetUserDlgProc() == proc) return;
    for (auto& [key, declared] : rt.declaredProcs)
        if (declared == proc) return;
    ParamBlockDesc2* d = from->GetDesc();
    for (RolloutDef& r : d->rollouts)
        if (r.proc == proc) r.proc = rt.declaredProcs[{d, r.map_id}];
    rt.defer([proc] { proc->DeleteThis(); });
}

namespace {

// Label used in the failure messages below, naming the parameter's id and internal name.
std::string paramName(const ParamDef& d) {
    return "parameter " + std::to_string(d.id) + " ('" + narrow(d.int_name) + "')";
}

// Joins kind names for error text, e.g. {Spinner, Custom} gives "… or …" with no leading
// separator.
std::string kindList(std::initializer_list<CtrlKind> kinds) {
    std::string s;
    for (CtrlKind k : kinds)
        s += (s.empty() ? "" : " or ") + std::string(CtrlKindName(k));
    return s;
}

// Display text for reference buttons and node lists: "None" for null, a node's name, a material or
// map's name when non-empty, otherwise the class name.
MSTR refName(ReferenceTarget* r) {
    if (!r) return L"None";
    if (auto* n = dynamic_cast<INode*>(r)) return n->GetName();
    if (auto* m = dynamic_cast<MtlBase*>(r); m && !m->GetName().empty()) return m->GetName();
    MSTR s;
    r->GetClassName(s);
    return s;
}

// One binding of a rollout: a parameter, or one entry of a table shown entry by entry, whose controls
// (an edit and spinner pair for spinners) follow those of the entry before. Node tables show in one list.
struct BindUnit {
    const ParamDef* def;
    size_t first; // index of the unit's first control id
    int entry;    // the table entry, 0 for a plain parameter
};

// Skips obsolete parameters, parameters without UI and parameters of other maps. A non-table, or a
// node-list table, is one unit. A table in another control type gives one unit per entry, taking 2
// ids per entry for spinners and 1 otherwise. Example: a spinner table with 6 ids yields units at
// first 0, 2, 4 for entries 0, 1, 2. An empty list or 5 ids fails.
std::vector<BindUnit> bindUnits(const ParamBlockDesc2& desc, MapID map) {
    std::vector<BindUnit> units;
    for (const ParamDef& d : desc.Params()) {
        if (d.obsolete() || d.ui.type == TYPE_NONE || d.map_id != map) continue;
        if (!is_tab(d.type) || d.ui.type == TYPE_NODELISTBOX) {
            units.push_back({&d, 0, 0});
            continue;
        }
        // Only these control types can show a table entry by entry. Any other type on a
        // non-node-list table is rejected below.
        static constexpr ControlType2 entryWise[] = {TYPE_SPINNER,     TYPE_SINGLECHEKBOX, TYPE_CHECKBUTTON,
                                                     TYPE_COLORSWATCH, TYPE_EDITBOX,       TYPE_TEXMAPBUTTON,
                                                     TYPE_MTLBUTTON};
        if (std::find(std::begin(entryWise), std::end(entryWise), d.ui.type) == std::end(entryWise))
            fail(paramName(d) + " of type " + ParamTypeName(d.type) +
                 " cannot show its entries in control type " + std::to_string(int(d.ui.type)));
        const size_t stride = d.ui.type == TYPE_SPINNER ? 2 : 1;
        if (d.ui.ctrl_ids.empty() || d.ui.ctrl_ids.size() % stride)
            fail(paramName(d) + " needs " + std::to_string(stride) + " control ids per table entry");
        for (size_t k = 0; k < d.ui.ctrl_ids.size() / stride; ++k)
            units.push_back({&d, k * stride, int(k)});
    }
    return units;
}

MSTR fileName(const MSTR& path) {
    size_t slash = path.find_last_of(L"/\\");
    return slash == MSTR::npos ? path : MSTR(path.substr(slash + 1));
}

} // namespace

class ParamMapImpl::Watch final : public PB2Observer {
public:
    explicit Watch(ParamMapImpl& m) : map(m) {}
    void ParamChanged(IParamBlock2*, ParamID id, int) override { map.Invalidate(id); }
    void BlockDeleted(IParamBlock2*) override { map.blockGone(); }
    ParamMapImpl& map;
};

// A bad block or template fails before anything is created. If creating or binding the controls
// throws, the rollout window is destroyed and the error rethrown, so no half-built rollout stays
// behind. Only a fully bound map gets registered, observed and loaded.
ParamMapImpl::ParamMapImpl(MapID id, IParamBlock2* pb, IMtlParams* imp, const DialogTemplate* dlg,
                           const MSTR& title, int rollupFlags, ParamMap2UserDlgProc* proc)
    : mapId_(id), imp_(imp), proc_(proc) {
    if (!pb || !pb->GetDesc()) fail("parameter map '" + narrow(title) + "': no parameter block");
    if (!dlg) fail("parameter map '" + narrow(title) + "': the rollout has no dialog template");
    desc_ = pb->GetDesc();
    recordDeclared(desc_, id);
    Runtime& rt = Runtime::get();
    Win& r = rt.create(WinKind::Rollout, nullptr);
    hwnd_ = r.hwnd;
    r.text = r.label = title;
    // APPENDROLL_CLOSED makes the rollout start collapsed.
    r.open = !(rollupFlags & APPENDROLL_CLOSED);
    try {
        rt.createControls(r, *dlg);
        bind();
    } catch (...) {
        rt.destroy(hwnd_);
        throw;
    }
    // Links the rollout window back to this map, so the runtime can find the map that owns a
    // window.
    rt.find(hwnd_)->map = this;
    // watch_ must exist before attach, which registers it as the block's observer.
    watch_ = std::make_unique<Watch>(*this);
    attach(pb);
    rt.maps.push_back(this);
    if (desc_->cd) desc_->cd->Maps().push_back(this);
    // Initial fill of every bound control. This needs pb_, so it must come after attach.
    for (HWND h : rt.find(hwnd_)->children)
        if (Win* c = rt.find(h); c && c->param >= 0) load(*c);
}

ParamMapImpl::~ParamMapImpl() = default;

// Marks each control with its parameter id, its position within its unit (bindIndex) and its table
// entry (tabIndex). Template problems fail here rather than showing up later as silent
// misbehaviour.
void ParamMapImpl::bind() {
    Runtime& rt = Runtime::get();
    Win& r = *rt.find(hwnd_);
    for (const BindUnit& unit : bindUnits(*desc_, mapId_)) {
        const ParamDef& d = *unit.def;
        const size_t first = unit.first;
        // Resolves the unit's k-th id, offset by the unit's first id. It checks that the control
        // exists, has an allowed kind and is not already bound to a different parameter, then
        // marks it. Binding it twice to the same parameter is allowed.
        auto need = [&](size_t k, std::initializer_list<CtrlKind> kinds) -> Win& {
            k += first;
            if (k >= d.ui.ctrl_ids.size()) fail(paramName(d) + " names too few controls");
            int cid = d.ui.ctrl_ids[k];
            Win* c = rt.child(r, cid);
            if (!c)
                fail(paramName(d) + " is bound to control " + std::to_string(cid) + ", which " + describe(r) +
                     " lacks");
            if (std::find(kinds.begin(), kinds.end(), c->kind) == kinds.end())
                fail(paramName(d) + " is bound to " + describe(*c) + "; it needs a " + kindList(kinds));
            if (c->param >= 0 && c->param != d.id)
                fail(describe(*c) + " is bound to parameters " + std::to_string(c->param) + " and " +
                     std::to_string(d.id));
            c->param = d.id;
            c->bindIndex = int(k - first);
            c->tabIndex = unit.entry;
            return *c;
        };
        // Also rejects a node-list box on a parameter that is not a table.
        auto requireKind = [&](std::initializer_list<PBKind> kinds, const char* what) {
            if (std::find(kinds.begin(), kinds.end(), d.kind()) == kinds.end() ||
                (d.ui.type == TYPE_NODELISTBOX && !is_tab(d.type)))
                fail(paramName(d) + " of type " + ParamTypeName(d.type) + " cannot drive " + what);
        };
        switch (d.ui.type) {
        case TYPE_SPINNER:
        case TYPE_SLIDER: {
            // Non-table Point3 or Point4 spinners get one edit/spinner pair per component. Table
            // vector spinners fall through to requireKind, which rejects them.
            bool vector = d.kind() == PBKind::Point3 || d.kind() == PBKind::Point4;
            if (vector && d.ui.type == TYPE_SPINNER && !is_tab(d.type)) {
                // One edit/spinner pair per component, in the order x, y, z (, w).
                size_t pairs = d.ui.ctrl_ids.size() / 2;
                // Example: a Point3 with 6 ids gives 3 pairs; 8 ids (4 pairs) or 5 ids fail.
                if (pairs < 1 || pairs > (d.kind() == PBKind::Point4 ? 4u : 3u) || d.ui.ctrl_ids.size() % 2)
                    fail(paramName(d) + " needs one edit and spinner id pair per component");
                for (size_t k = 0; k < pairs; ++k) {
                    Win& s = need(2 * k + 1, {CtrlKind::Spinner, CtrlKind::Custom});
                    s.intValues = false;
                    // Every component uses the range of component 0. Only the reset value is taken
                    // per component, clamped into that range.
                    s.lo = d.has_range ? d.range_low.c[0] : -std::numeric_limits<float>::max();
                    s.hi = d.has_range ? d.range_high.c[0] : std::numeric_limits<float>::max();
                    s.resetValue = std::clamp(d.def.c[k], s.lo, s.hi);
                    Win& e = need(2 * k, {CtrlKind::Edit});
                    s.buddy = e.hwnd;
                    e.buddy = s.hwnd;
                }
                break;
            }
            requireKind({PBKind::Float, PBKind::Int}, "a spinner");
            bool slider = d.ui.type == TYPE_SLIDER;
            // A slider is the unit's only control; a spinner's id 0 is its edit and id 1 the
            // spinner itself.
            Win& s = need(slider ? 0 : 1, {CtrlKind::Spinner, CtrlKind::Custom});
            s.intValues = d.kind() == PBKind::Int;
            s.universe = d.ui.spin_type == EDITTYPE_UNIVERSE || d.ui.spin_type == EDITTYPE_POS_UNIVERSE;
            if (d.has_range) {
                // A dimension shows stored values in its own units (fractions as percentages).
                s.lo = d.dim ? d.dim->Convert(float(d.range_low.c[0])) : d.range_low.c[0];
                s.hi = d.dim ? d.dim->Convert(float(d.range_high.c[0])) : d.range_high.c[0];
            } else if (s.intValues) {
                s.lo = std::numeric_limits<int>::min();
                s.hi = std::numeric_limits<int>::max();
            } else {
                s.lo = -std::numeric_limits<float>::max();
                s.hi = std::numeric_limits<float>::max();
            }
            // Reset value is the default in display units, clamped into the range. Example with no
            // dimension: default 5 and range 0..2 give 2.
            s.resetValue = std::clamp(d.dim ? d.dim->Convert(float(d.def.c[0])) : d.def.c[0], s.lo, s.hi);
            if (slider) break;
            // A missing edit is created on the spinner's group and bound by hand. Its bindIndex is
            // left unset, which load ignores for edits. A present edit goes through need so its
            // kind and binding are checked.
            int editId = d.ui.ctrl_ids[first];
            Win* e = rt.child(r, editId);
            if (!e) {
                // The template may leave out the edit a spinner is linked to.
                e = &rt.create(WinKind::Control, hwnd_);
                e->id = editId;
                e->kind = CtrlKind::Edit;
                e->group = s.group;
            } else {
                need(0, {CtrlKind::Edit});
            }
            e->param = d.id;
            e->tabIndex = unit.entry;
            s.buddy = e->hwnd;
            e->buddy = s.hwnd;
            break;
        }
        case TYPE_SINGLECHEKBOX:
            requireKind({PBKind::Int}, "a check box");
            need(0, {CtrlKind::CheckBox, CtrlKind::CheckButton});
            break;
        case TYPE_CHECKBUTTON:
            requireKind({PBKind::Int}, "a check button");
            // Forcing CBT_CHECK lets a plain button bound here toggle like a check button.
            need(0, {CtrlKind::CheckButton, CtrlKind::CheckBox, CtrlKind::Button}).buttonType = CBT_CHECK;
            break;
        case TYPE_RADIO:
            requireKind({PBKind::Int}, "radio buttons");
            // Every id must be a radio button. Its bindIndex picks its stored value through
            // radioValue.
            for (size_t k = 0; k < d.ui.ctrl_ids.size(); ++k)
                need(k, {CtrlKind::RadioButton});
            break;
        case TYPE_INT_COMBOBOX:
        case TYPE_INTLISTBOX: {
            requireKind({PBKind::Int}, "a list");
            Win& c = d.ui.type == TYPE_INT_COMBOBOX ? need(0, {CtrlKind::ComboBox})
                                                    : need(0, {CtrlKind::ListBox, CtrlKind::ComboBox});
            // The control shows the declared item strings; itemData is reset to one zero per item.
            c.items = d.ui.items;
            c.itemData.assign(c.items.size(), 0);
            break;
        }
        case TYPE_COLORSWATCH:
            requireKind({PBKind::Point3, PBKind::Point4}, "a colour swatch");
            need(0, {CtrlKind::ColorSwatch});
            break;
        case TYPE_EDITBOX:
            requireKind({PBKind::String, PBKind::Float, PBKind::Int}, "an edit box");
            need(0, {CtrlKind::Edit});
            break;
        case TYPE_TEXMAPBUTTON:
            requireKind({PBKind::Ref}, "a map button");
            need(0, {CtrlKind::MapButton, CtrlKind::Button});
            break;
        case TYPE_MTLBUTTON:
            requireKind({PBKind::Ref}, "a material button");
            need(0, {CtrlKind::MtlButton, CtrlKind::Button});
            break;
        case TYPE_FILEOPENBUTTON:
        case TYPE_FILESAVEBUTTON:
            requireKind({PBKind::String}, "a file button");
            need(0, {CtrlKind::Button});
            break;
        case TYPE_NODELISTBOX:
            requireKind({PBKind::Ref}, "a node list");
            need(0, {CtrlKind::NodeList, CtrlKind::ListBox});
            // Later ids name optional buttons; zero means none. They must exist but are not bound
            // to the parameter.
            for (size_t k = 1; k < d.ui.ctrl_ids.size(); ++k) {
                int cid = d.ui.ctrl_ids[k];
                if (cid && !rt.child(r, cid))
                    fail(paramName(d) + " names button " + std::to_string(cid) + ", which " + describe(r) +
                         " lacks");
            }
            break;
        default:
            fail(paramName(d) + " uses control type " + std::to_string(int(d.ui.type)) +
                 ", which the headless UI does not provide");
        }
    }
}

// A null block is allowed and leaves the map unbound, so load and store do nothing.
void ParamMapImpl::attach(IParamBlock2* pb) {
    pb_ = pb;
    if (!pb) return;
    pb->AddObserver(watch_.get());
    pb->SetMap(this, mapId_);
}

// Clears the block's map slot only if it still points here, so a map that has since taken that
// slot keeps it.
void ParamMapImpl::detach() {
    if (!pb_) return;
    pb_->RemoveObserver(watch_.get());
    if (pb_->GetMap(mapId_) == this) pb_->SetMap(nullptr, mapId_);
    pb_ = nullptr;
}

void ParamMapImpl::blockGone() {
    // The block is in its destructor and has already dropped its observers.
    pb_ = nullptr;
    // pb_ is already null, so close sends no WM_DESTROY to the proc.
    close(false);
}

// Uses the material editor's time when the map has one, otherwise the core interface's.
TimeValue ParamMapImpl::time() const { return imp_ ? imp_->GetTime() : currentTime(); }

MSTR ParamMapImpl::GetTitle() {
    Win* r = Runtime::get().find(hwnd_);
    return r ? r->text : MSTR();
}

// The new block must share this map's descriptor; null is allowed. The proc is told only when the
// block really changes, but the controls always reload.
void ParamMapImpl::SetParamBlock(IParamBlock2* pb) {
    if (closed_) fail("SetParamBlock on a closed parameter map");
    if (pb && pb->GetDesc() != desc_)
        fail("SetParamBlock: a block of '" + narrow(pb->GetDesc() ? pb->GetDesc()->int_name : MSTR()) +
             "' for the rollout '" + narrow(GetTitle()) + "' of '" + narrow(desc_->int_name) + "'");
    if (pb != pb_) {
        detach();
        attach(pb);
        if (proc_) proc_->SetParamBlock(pb);
    }
    Invalidate();
}

// The old proc is released first, possibly deferring its deletion. WM_INITDIALOG is then re-sent
// so the new proc can initialise the existing rollout.
void ParamMapImpl::SetUserDlgProc(ParamMap2UserDlgProc* proc) {
    if (closed_ || proc == proc_) return;
    ParamMap2UserDlgProc* old = proc_;
    proc_ = proc;
    releaseProc(this, old);
    Runtime& rt = Runtime::get();
    rt.dispatch(hwnd_, WM_INITDIALOG, 0, 0);
    rt.invalidate(hwnd_);
}

// A negative id reloads every bound control; otherwise only the controls of that parameter reload.
// Nothing happens once the map is closed or its window is gone.
void ParamMapImpl::Invalidate(ParamID id, int) {
    if (closed_) return;
    Runtime& rt = Runtime::get();
    Win* r = rt.find(hwnd_);
    if (!r) return;
    for (HWND h : r->children)
        if (Win* c = rt.find(h); c && c->param >= 0 && (id < 0 || c->param == id)) load(*c);
    rt.invalidate(hwnd_);
}

// The time argument is ignored; values load at the map's own time().
void ParamMapImpl::UpdateUI(TimeValue) { Invalidate(); }

namespace {

// Calls f on every child control of the rollout bound to id, including a spinner's buddy edit.
// Does nothing if the rollout no longer exists.
template <class F>
void forBound(HWND rollout, ParamID id, F f) {
    Runtime& rt = Runtime::get();
    Win* r = rt.find(rollout);
    if (!r) return;
    for (HWND h : r->children)
        if (Win* c = rt.find(h); c && c->param == id) f(*c);
}

} // namespace

void ParamMapImpl::Enable(ParamID id, BOOL onOff, int) {
    forBound(hwnd_, id, [&](Win& c) { c.enabled = onOff != FALSE; });
}
void ParamMapImpl::Show(ParamID id, BOOL showHide, int) {
    forBound(hwnd_, id, [&](Win& c) { c.visible = showHide != FALSE; });
}
void ParamMapImpl::SetText(ParamID id, const MCHAR* text, int) {
    forBound(hwnd_, id, [&](Win& c) {
        // Edits are skipped so the value text that load writes is not replaced.
        if (c.kind != CtrlKind::Edit) c.text = text ? text : L"";
    });
}
void ParamMapImpl::SetTooltip(ParamID id, bool onOff, const MCHAR* text, int) {
    // Turning the tooltip off, or passing null, leaves an empty tooltip.
    forBound(hwnd_, id, [&](Win& c) { c.tooltip = onOff && text ? text : L""; });
}

void ParamMapImpl::SetThing(ReferenceTarget* m) {
    if (proc_) proc_->SetThing(m);
}

// Null for unbound controls or when the map has no block, which makes load and store no-ops.
const ParamDef* ParamMapImpl::binding(const Win& c) const {
    return c.param >= 0 && pb_ ? desc_->GetParamDef(c.param) : nullptr;
}

// Reads the control's table entry at the map's time, converts it for the control type and writes
// it into the control. Node lists read their count and nodes instead of one value.
void ParamMapImpl::load(Win& c) {
    const ParamDef* d = binding(c);
    if (!d) return;
    TimeValue t = time();
    PB2Value v;
    Interval iv = FOREVER;
    if (d->ui.type != TYPE_NODELISTBOX) pb_->GetValue(d->id, t, v, iv, c.tabIndex);
    switch (d->ui.type) {
    case TYPE_SPINNER:
    case TYPE_SLIDER:
        // The edit of a spinner pair is skipped; only the spinner gets the value.
        if (c.kind == CtrlKind::Edit) break;
        if (d->kind() == PBKind::Point3 || d->kind() == PBKind::Point4)
            setSpinnerValue(c, double((&v.p4.x)[std::clamp(c.bindIndex / 2, 0, 3)]));
        else
            setSpinnerValue(c, d->kind() == PBKind::Int ? double(v.i)
                                                        : double(d->dim ? d->dim->Convert(v.f) : v.f));
        break;
    case TYPE_SINGLECHEKBOX:
    case TYPE_CHECKBUTTON:
        c.checked = v.i != 0;
        break;
    case TYPE_RADIO:
        c.checked = radioValue(*d, c.bindIndex) == v.i;
        break;
    case TYPE_INT_COMBOBOX:
    case TYPE_INTLISTBOX: {
        // Selects the last item whose stored value matches, or none. The text changes only when an
        // item matches.
        c.cursel = -1;
        for (size_t i = 0; i < c.items.size(); ++i)
            if (itemValue(*d, int(i)) == v.i) c.cursel = int(i);
        if (c.cursel >= 0) c.text = c.items[size_t(c.cursel)];
        break;
    }
    case TYPE_COLORSWATCH:
        c.color = d->kind() == PBKind::Point4 ? AColor(v.p4.x, v.p4.y, v.p4.z, v.p4.w)
                                              : AColor(v.p.x, v.p.y, v.p.z);
        break;
    case TYPE_EDITBOX:
        c.text = d->kind() == PBKind::String
                     ? v.s
                     : formatNumber(d->kind() == PBKind::Int ? v.i : v.f, d->kind() == PBKind::Int);
        break;
    case TYPE_TEXMAPBUTTON:
    case TYPE_MTLBUTTON:
        c.text = refName(v.r);
        break;
    case TYPE_FILEOPENBUTTON:
    case TYPE_FILESAVEBUTTON:
        // An empty path shows the button's own label; otherwise only the file name part is shown.
        c.text = v.s.empty() ? c.label : fileName(v.s);
        break;
    case TYPE_NODELISTBOX: {
        c.items.clear();
        int n = pb_->Count(d->id);
        for (int i = 0; i < n; ++i)
            c.items.push_back(refName(pb_->GetINode(d->id, t, i)));
        c.itemData.assign(c.items.size(), 0);
        c.value = n;
        if (c.cursel >= n) c.cursel = -1;
        break;
    }
    default:
        break;
    }
}

// Writes a control's value into the block at the map's time, then reloads the control, so it shows
// what the block actually holds.
void ParamMapImpl::store(Win& c, const PB2Value& v) {
    const ParamDef* d = binding(c);
    if (!d) return;
    // The handle is kept so the control can be looked up again after SetValue. Its notifications
    // may have destroyed the window that c refers to.
    HWND h = c.hwnd;
    // Reads the whole vector, replaces component k (bindIndex 5 gives k = 2, the z component) in
    // both the Point4 and Point3 views, and writes it back. A w edit (k = 3) touches only p4.
    if (d->ui.type == TYPE_SPINNER && (d->kind() == PBKind::Point3 || d->kind() == PBKind::Point4)) {
        // A component spinner changes its own component only.
        PB2Value cur;
        Interval iv = FOREVER;
        pb_->GetValue(d->id, time(), cur, iv);
        int k = std::clamp(c.bindIndex / 2, 0, 3);
        (&cur.p4.x)[k] = v.f;
        if (k < 3) (&cur.p.x)[k] = v.f;
        pb_->SetValue(d->id, time(), cur);
    } else if (d->dim && d->kind() == PBKind::Float && d->ui.type == TYPE_SPINNER) {
        PB2Value stored = v;
        // Dimensioned float spinners show display units, so the value is converted back to stored
        // units before writing.
        stored.f = d->dim->UnConvert(v.f);
        pb_->SetValue(d->id, time(), stored, c.tabIndex);
    } else {
        pb_->SetValue(d->id, time(), v, c.tabIndex);
    }
    // A validator may have refused the value: show what the block holds.
    if (Win* w = Runtime::get().find(h)) load(*w);
    if (imp_) imp_->MtlChanged();
}

// Runs only once. The proc gets WM_DESTROY only when asked and the block is still attached. The
// cleanup in finish runs even if the proc throws, so the map is unregistered, its window destroyed
// and its proc released in every case. The object deletes itself through a deferred call, so
// callers still on the stack may touch it until the runtime runs deferred work.
void ParamMapImpl::close(bool tellProc) {
    if (closed_) return;
    closed_ = true;
    Runtime& rt = Runtime::get();
    auto finish = [&] {
        detach();
        std::erase(rt.maps, this);
        if (desc_->cd) std::erase(desc_->cd->Maps(), static_cast<IParamMap2*>(this));
        rt.destroy(hwnd_);
        releaseProc(this, std::exchange(proc_, nullptr));
        rt.defer([this] { delete this; });
    };
    try {
        if (tellProc && pb_) rt.dispatch(hwnd_, WM_DESTROY, 0, 0);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

namespace {

// The constructor has already loaded the controls, so the proc's WM_INITDIALOG sees current
// values. The rollout is then invalidated for redraw.
ParamMapImpl* openMap(MapID id, IParamBlock2* pb, IMtlParams* imp, const DialogTemplate* dlg,
                      const MSTR& title, int rollupFlags, ParamMap2UserDlgProc* proc) {
    auto* m = new ParamMapImpl(id, pb, imp, dlg, title, rollupFlags, proc);
    Runtime& rt = Runtime::get();
    HWND h = m->GetHWnd();
    rt.dispatch(h, WM_INITDIALOG, 0, 0);
    rt.invalidate(h);
    return m;
}

// Opens a rollout exactly as the descriptor declares it.
ParamMapImpl* openMap(ClassDesc2* cd, IParamBlock2* pb, IMtlParams* imp, const RolloutDef& r) {
    return openMap(r.map_id, pb, imp, r.dialog, r.title, r.rollup_flags, r.proc);
}

// Fails for any pointer that is not an open map, including maps already closed.
ParamMapImpl* liveMap(IParamMap2* map, const char* call) {
    auto& maps = Runtime::get().maps;
    auto it = std::find(maps.begin(), maps.end(), map);
    if (it == maps.end()) fail(std::string(call) + ": not an open parameter map");
    return *it;
}

// Finds obj's block for this descriptor, first by block ID and then through the descriptor's
// reference number. Either way the block must belong to the descriptor.
IParamBlock2* blockOf(ReferenceMaker* obj, ParamBlockDesc2* pbd) {
    if (!obj) return nullptr;
    if (IParamBlock2* pb = obj->GetParamBlockByID(pbd->ID); pb && pb->GetDesc() == pbd) return pb;
    auto* pb = dynamic_cast<IParamBlock2*>(obj->GetReference(pbd->ref_no));
    return pb && pb->GetDesc() == pbd ? pb : nullptr;
}

// The open command-panel map of this descriptor and rollout, if any. Material editor maps never
// match.
ParamMapImpl* findCommandPanelMap(ParamBlockDesc2* pbd, MapID id) {
    for (ParamMapImpl* m : Runtime::get().maps)
        if (m->GetDesc() == pbd && m->GetMapID() == id && m->commandPanel) return m;
    return nullptr;
}

bool alive(ParamMapImpl* m) {
    auto& maps = Runtime::get().maps;
    return std::find(maps.begin(), maps.end(), m) != maps.end();
}

// Changes made while updateSamples runs do not mark the samples stale again.
void staleSamples() {
    Runtime& rt = Runtime::get();
    if (!rt.updatingSamples) rt.samplesStale = true;
}

// Only materials and maps have samples; they are updated at the current time.
void updateSample(Animatable* a) {
    if (auto* m = dynamic_cast<MtlBase*>(a)) {
        Interval valid = FOREVER;
        m->Update(currentTime(), valid);
    }
}

// Material editor host for the auto dialogs: it counts MtlChanged calls, gives them a host window
// and watches the thing being edited.
class MtlEditor final : public IMtlParams {
public:
    void MtlChanged() override { ++changes; }
    TimeValue GetTime() override { return currentTime(); }
    // The host window is created on first use and again whenever it has been destroyed.
    HWND hwnd() {
        Runtime& rt = Runtime::get();
        if (!rt.find(wnd)) {
            Win& w = rt.create(WinKind::Host, nullptr);
            w.text = w.label = L"Material Editor";
            wnd = w.hwnd;
        }
        return wnd;
    }
    void show(ReferenceTarget* t) {
        thing = t;
        watcher.watch(t);
    }
    HWND wnd = nullptr;
    ParamDlg* dlg = nullptr;
    ReferenceTarget* thing = nullptr;
    Watcher watcher;
    int changes = 0;
};

MtlEditor& editor() {
    // Created once and never deleted. The watcher callbacks are set once here and hold the
    // pointer.
    static MtlEditor* e = [] {
        auto* m = new MtlEditor;
        // Its rollouts close with the thing's block; the dialog goes when the editor next changes.
        m->watcher.onDeleted = [m] { m->thing = nullptr; };
        m->watcher.onChanged = staleSamples;
        return m;
    }();
    return *e;
}

// Gathers the rollouts that CreateParamDlgs opened for one thing, together with any sub-dialogs
// added to it. SetThing, SetTime and ReloadDialog fan out to all of them.
class AutoDlg final : public IAutoMParamDlg {
public:
    AutoDlg(ClassDesc2* cd, ReferenceTarget* thing, IMtlParams* imp) : cd_(cd), thing_(thing), imp_(imp) {}

    Class_ID ClassID() override { return cd_->ClassID(); }
    // Each live map takes the new thing's block for its descriptor. When the thing has no such
    // block, the map keeps its old one but is still told the new thing. Sub-dialogs are retargeted
    // only for materials and maps.
    void SetThing(ReferenceTarget* m) override {
        thing_ = m;
        for (ParamMapImpl* map : liveMaps()) {
            if (IParamBlock2* pb = blockOf(m, map->GetDesc())) map->SetParamBlock(pb);
            map->SetThing(m);
        }
        if (auto* mb = dynamic_cast<MtlBase*>(m))
            for (ParamDlg* d : dlgs_)
                if (d) mb->SetDlgThing(d);
        ReloadDialog();
    }
    ReferenceTarget* GetThing() override { return thing_; }
    void SetTime(TimeValue t) override {
        for (ParamDlg* d : dlgs_)
            if (d) d->SetTime(t);
        ReloadDialog();
    }
    void ReloadDialog() override {
        for (ParamMapImpl* map : liveMaps())
            map->Invalidate();
        for (ParamDlg* d : dlgs_)
            if (d) d->ReloadDialog();
    }
    // The editor's pointer is cleared and the sub-dialog list swapped out first, so calls made
    // while deleting see neither. Then the open maps are closed and the object deletes itself.
    void DeleteThis() override {
        if (editor().dlg == this) editor().dlg = nullptr;
        std::vector<ParamDlg*> dlgs;
        dlgs.swap(dlgs_);
        for (ParamDlg* d : dlgs)
            if (d) d->DeleteThis();
        for (ParamMapImpl* map : liveMaps())
            map->close();
        delete this;
    }
    // Activation only recolours the sample slots of a real editor.
    void ActivateDlg(BOOL) override {}
    void InvalidateUI() override { ReloadDialog(); }
    void MtlChanged() override {
        if (imp_) imp_->MtlChanged();
    }
    int NumDlgs() override { return int(dlgs_.size()); }
    void AddDlg(ParamDlg* dlg) override { dlgs_.push_back(dlg); }
    ParamDlg* GetDlg(int i) override {
        return i >= 0 && size_t(i) < dlgs_.size() ? dlgs_[size_t(i)] : nullptr;
    }
    // Unlike GetDlg, which returns null, an out-of-range index fails.
    void SetDlg(int i, ParamDlg* dlg) override {
        if (i < 0 || size_t(i) >= dlgs_.size())
            fail("IAutoMParamDlg::SetDlg: no dialog " + std::to_string(i));
        dlgs_[size_t(i)] = dlg;
    }
    // Unknown dialogs are ignored. A listed dialog is removed and deleted, and a null entry is
    // just removed.
    void DeleteDlg(ParamDlg* dlg) override {
        auto it = std::find(dlgs_.begin(), dlgs_.end(), dlg);
        if (it == dlgs_.end()) return;
        dlgs_.erase(it);
        if (dlg) dlg->DeleteThis();
    }
    IParamMap2* GetMap() override {
        auto maps = liveMaps();
        return maps.empty() ? nullptr : maps.front();
    }

    // Filled by CreateParamDlgs. It may hold maps closed elsewhere; liveMaps prunes them.
    std::vector<ParamMapImpl*> maps;

private:
    // Drops maps that are no longer open and returns a copy, so callers can close maps while
    // looping over it.
    std::vector<ParamMapImpl*> liveMaps() {
        std::erase_if(maps, [](ParamMapImpl* m) { return !alive(m); });
        return maps;
    }
    ClassDesc2* cd_;
    ReferenceTarget* thing_;
    IMtlParams* imp_;
    std::vector<ParamDlg*> dlgs_;
};

} // namespace

// The stale flag is cleared first. updatingSamples stays true until Done's destructor resets it,
// even if an update throws, so the changes the updates cause are not marked stale. The edited
// object is skipped when it is the editor's own thing.
void updateSamples() {
    Runtime& rt = Runtime::get();
    rt.samplesStale = false;
    rt.updatingSamples = true;
    struct Done {
        bool& f;
        ~Done() { f = false; }
    } done{rt.updatingSamples};
    updateSample(editor().thing);
    if (rt.edited != editor().thing) updateSample(rt.edited);
}

void closeMtlEditorDlg() {
    MtlEditor& e = editor();
    // The pointer is cleared before DeleteThis, so AutoDlg's check against editor().dlg does not
    // find it.
    ParamDlg* d = std::exchange(e.dlg, nullptr);
    e.show(nullptr);
    if (d) d->DeleteThis();
}

} // namespace HostUI::detail

using namespace HostUI::detail;

// Command-panel maps get no IMtlParams, so their time comes from the core interface. A null title
// becomes empty.
IParamMap2* CreateCPParamMap2(MapID map_id, IParamBlock2* pb, Interface*, HINSTANCE,
                              const DialogTemplate* dlg, const MCHAR* title, DWORD flags,
                              ParamMap2UserDlgProc* proc) {
    return openMap(map_id, pb, nullptr, dlg, title ? title : L"", int(flags), proc);
}

// Opens the rollout declared for map_id by the block's own descriptor; fails if none exists.
IParamMap2* CreateCPParamMap2(IParamBlock2* pb, Interface*, MapID map_id) {
    RolloutDef* r = pb && pb->GetDesc() ? pb->GetDesc()->GetRollout(map_id) : nullptr;
    if (!r) fail("CreateCPParamMap2: the block declares no rollout " + std::to_string(map_id));
    return openMap(map_id, pb, nullptr, r->dialog, r->title, r->rollup_flags, r->proc);
}

// Null is ignored; a pointer that is not an open map fails. The proc gets WM_DESTROY.
void DestroyCPParamMap2(IParamMap2* map) {
    if (map) liveMap(map, "DestroyCPParamMap2")->close();
}

IParamMap2* CreateMParamMap2(MapID map_id, IParamBlock2* pb, IMtlParams* ip, HINSTANCE,
                             const DialogTemplate* dlg, const MCHAR* title, DWORD flags,
                             ParamMap2UserDlgProc* proc) {
    if (!ip) fail("CreateMParamMap2: no material editor");
    return openMap(map_id, pb, ip, dlg, title ? title : L"", int(flags), proc);
}

void DestroyMParamMap2(IParamMap2* map) {
    if (map) liveMap(map, "DestroyMParamMap2")->close();
}

// Loops over a copy of the descriptor list. Only auto-UI descriptors for which obj has a block get
// rollouts. An open command-panel rollout for the same descriptor and map takes the new block;
// otherwise a new one opens and is marked as command-panel.
void ClassDesc2::BeginEditParams(IObjParam*, ReferenceMaker* obj, ULONG, Animatable*) {
    for (ParamBlockDesc2* pbd : std::vector<ParamBlockDesc2*>(pbDescs_)) {
        if (!(pbd->flags & P_AUTO_UI)) continue;
        IParamBlock2* pb = blockOf(obj, pbd);
        if (!pb) continue;
        for (const RolloutDef& r : pbd->rollouts) {
            // The rollouts of the previous object of this class stay up and take the new block.
            if (ParamMapImpl* open = findCommandPanelMap(pbd, r.map_id))
                open->SetParamBlock(pb);
            else
                openMap(this, pb, nullptr, r)->commandPanel = true;
        }
    }
}

// Without END_EDIT_REMOVEUI the rollouts stay up for the next object of the class. Otherwise this
// class's command-panel maps close when they have no block or show obj's block. The loop runs over
// a copy and checks alive, because closing one map can close others.
void ClassDesc2::EndEditParams(IObjParam*, ReferenceMaker* obj, ULONG flags, Animatable*) {
    if (!(flags & END_EDIT_REMOVEUI)) return;
    for (ParamMapImpl* m : std::vector<ParamMapImpl*>(Runtime::get().maps)) {
        if (!alive(m) || !m->commandPanel || m->GetDesc()->cd != this) continue;
        IParamBlock2* pb = m->GetParamBlock();
        if (!pb || pb == blockOf(obj, m->GetDesc())) m->close();
    }
}

// A null descriptor reloads every map of the class. A copy is iterated because reloading may
// change maps_.
void ClassDesc2::InvalidateUI(ParamBlockDesc2* pbd, ParamID id) {
    for (IParamMap2* m : std::vector<IParamMap2*>(maps_))
        if (!pbd || m->GetDesc() == pbd) m->Invalidate(id);
}

// If any rollout fails to open, DeleteThis closes those already opened before the error is
// rethrown.
IAutoMParamDlg* ClassDesc2::CreateParamDlgs(HWND, IMtlParams* imp, ReferenceTarget* obj) {
    if (!imp) fail("CreateParamDlgs: no material editor");
    auto* dlg = new AutoDlg(this, obj, imp);
    try {
        for (ParamBlockDesc2* pbd : std::vector<ParamBlockDesc2*>(pbDescs_)) {
            if (!(pbd->flags & P_AUTO_UI)) continue;
            IParamBlock2* pb = blockOf(obj, pbd);
            if (!pb) continue;
            for (const RolloutDef& r : pbd->rollouts)
                dlg->maps.push_back(openMap(this, pb, imp, r));
        }
    } catch (...) {
        dlg->DeleteThis();
        throw;
    }
    return dlg;
}

// Reapplies each map's remembered open or closed state, keyed by class, block ID and map ID; maps
// with no memory are left as they are.
void ClassDesc2::RestoreRolloutState() {
    Runtime& rt = Runtime::get();
    for (IParamMap2* m : maps_) {
        auto it = rt.rolloutMemory.find({this, m->GetDesc()->ID, m->GetMapID()});
        if (it == rt.rolloutMemory.end()) continue;
        if (Win* r = rt.find(m->GetHWnd())) r->open = it->second;
    }
}

int ClassDesc2::NumParamMaps() { return int(maps_.size()); }

IParamMap2* ClassDesc2::GetParamMap(int i) {
    return i >= 0 && size_t(i) < maps_.size() ? maps_[size_t(i)] : nullptr;
}

IParamMap2* ClassDesc2::GetParamMap(ParamBlockDesc2* pbd, MapID id) {
    for (IParamMap2* m : maps_)
        if (m->GetDesc() == pbd && m->GetMapID() == id) return m;
    return nullptr;
}

// Targets the descriptor's first rollout, or map 0 if it has none.
void ClassDesc2::SetUserDlgProc(ParamBlockDesc2* pbd, ParamMap2UserDlgProc* proc) {
    SetUserDlgProc(pbd, pbd && !pbd->rollouts.empty() ? pbd->rollouts.front().map_id : MapID(0), proc);
}

// The declared proc is recorded before the descriptor's proc is replaced, so releaseProc can put
// it back later. Open maps of that rollout switch at once.
void ClassDesc2::SetUserDlgProc(ParamBlockDesc2* pbd, MapID id, ParamMap2UserDlgProc* proc) {
    if (!pbd) fail("ClassDesc2::SetUserDlgProc: no block descriptor");
    recordDeclared(pbd, id);
    pbd->SetUserDlgProc(id, proc);
    for (IParamMap2* m : std::vector<IParamMap2*>(maps_))
        if (m->GetDesc() == pbd && m->GetMapID() == id) m->SetUserDlgProc(proc);
}

namespace HostUI {

// Refreshes the thing's sample first. The open dialog is reused when it is of the same class and
// super class; otherwise it is closed and the factory builds a new one on the editor window. If
// the factory returns null, the editor stops watching. Deferred work runs before returning.
ParamDlg* OpenInMtlEditor(ReferenceTarget* thing, const ParamDlgFactory& create) {
    if (!thing) fail("OpenInMtlEditor: nothing to edit");
    MtlEditor& e = editor();
    Runtime& rt = Runtime::get();
    updateSample(thing);
    if (e.dlg && e.thing && e.dlg->ClassID() == thing->ClassID() &&
        e.thing->SuperClassID() == thing->SuperClassID()) {
        e.show(thing);
        e.dlg->SetThing(thing);
    } else {
        closeMtlEditorDlg();
        e.show(thing);
        e.dlg = create(e.hwnd(), &e);
        if (!e.dlg) e.show(nullptr);
    }
    rt.pump();
    return e.dlg;
}

void CloseMtlEditor() {
    closeMtlEditorDlg();
    Runtime::get().pump();
}

ParamDlg* MtlEditorDlg() { return editor().dlg; }
HWND MtlEditorHWnd() { return editor().hwnd(); }
IMtlParams* MtlEditorParams() { return &editor(); }
int MtlEditorChangeCount() { return editor().changes; }

// Switching objects ends the previous edit first, keeping its UI up only when the new object is of
// the same class and super class, so BeginEditParams can hand that UI the new block. Editing the
// same object again only pumps. The result lists the open command-panel rollouts, leaving out
// material editor rollouts.
std::vector<HWND> EditObject(Animatable* obj, ULONG flags) {
    if (!obj) fail("EditObject: no object");
    Runtime& rt = Runtime::get();
    Interface* ip = GetCOREInterface();
    if (rt.edited != obj) {
        Animatable* prev = std::exchange(rt.edited, nullptr);
        if (prev) {
            bool same = prev->ClassID() == obj->ClassID() && prev->SuperClassID() == obj->SuperClassID();
            prev->EndEditParams(ip, same ? 0 : END_EDIT_REMOVEUI, obj);
        }
        rt.edited = obj;
        // If the edited object is deleted, it stops being the edited object; its changes mark the
        // samples stale.
        rt.editedWatch.onDeleted = [&rt] { rt.edited = nullptr; };
        rt.editedWatch.onChanged = staleSamples;
        rt.editedWatch.watch(dynamic_cast<ReferenceTarget*>(obj));
        updateSample(obj);
        obj->BeginEditParams(ip, flags, prev);
    }
    rt.pump();
    std::vector<HWND> out;
    for (HWND h : rt.rollouts)
        if (Win* r = rt.find(h); r && r->map && !r->map->materialEditor()) out.push_back(h);
    return out;
}

void EndEditObject() {
    Runtime& rt = Runtime::get();
    // Watching stops before EndEditParams, so the object's own changes during teardown do not mark
    // samples stale.
    rt.editedWatch.watch(nullptr);
    if (Animatable* obj = std::exchange(rt.edited, nullptr))
        obj->EndEditParams(GetCOREInterface(), END_EDIT_REMOVEUI);
    rt.pump();
}

Animatable* EditedObject() { return Runtime::get().edited; }

} // namespace HostUI
