/*
 * Implements parameter block descriptors and the blocks that hold their values. A ParamBlockDesc2
 * checks its parameter definitions once, collecting problems as text rather than failing, and
 * builds a dense table from parameter ids to definition positions. An IParamBlock2 keeps every
 * value, table entries included, in one flat entries_ vector in definition order, with tabStart_
 * offsets only when some parameter is a table. Reads go through find, which checks kind and table
 * index, then readNum interpolates keys and an accessor may rewrite the result; writes pass a
 * validator and accessor, key or shift the value depending on animate mode, and end in changed,
 * which notifies dependents and observers. Reference targets sit in refs_ slots that entries name
 * by number, and Save and Load write and read a header chunk followed by a chunk of parameter
 * records.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <iterator>
#include <memory>
#include "plugapi.h"
#include "iparamb2.h"

namespace {
// One process-wide flag; relaxed ordering is enough because nothing else is published through it.
std::atomic<bool> g_animate{false};
// A negative index, such as -1, is never valid, so callers passing -1 to mean the whole table fail
// here.
bool validIndex(std::span<const PBEntry> v, int i) { return i >= 0 && size_t(i) < v.size(); }

// Shows a stored fraction as a percentage: Convert(0.25) gives 25 and UnConvert(25) gives back
// 0.25.
class PercentDimension : public ParamDimension {
public:
    float Convert(float value) override { return value * 100.f; }
    float UnConvert(float shown) override { return shown / 100.f; }
};
PercentDimension g_percentDim;
} // namespace

ParamDimension* stdPercentDim = &g_percentDim;

bool AnimateOn() { return g_animate.load(std::memory_order_relaxed); }
void SetAnimateMode(bool on) { g_animate.store(on, std::memory_order_relaxed); }

const char* ParamTypeName(int type) {
    // Indexed by base_type, so the order must follow the numbering of the base types.
    static const char* names[] = {"float",      "integer",      "color",      "point3",        "boolean",
                                  "angle",      "percent",      "worldUnits", "string",        "filename",
                                  "hsv",        "colorChannel", "time",       "radiobtnIndex", "material",
                                  "texturemap", "bitmap",       "node",       "maxObject",     "index",
                                  "matrix3",    "paramBlock2",  "point4",     "frgba"};
    int b = base_type(type);
    // A base type outside the table yields "unknown" rather than an out-of-range read.
    if (b < 0 || b >= int(std::size(names))) return "unknown";
    if (is_tab(type)) {
        // Table names are built in a per-thread string, so the returned pointer stays valid only
        // until the next table-type call on the same thread; a float table gives "floatTab".
        static thread_local std::string s;
        s = std::string(names[b]) + "Tab";
        return s.c_str();
    }
    return names[b];
}

const char* CtrlKindName(CtrlKind k) {
    switch (k) {
    case CtrlKind::Spinner:
        return "spinner";
    case CtrlKind::Edit:
        return "edit";
    case CtrlKind::CheckBox:
        return "checkbox";
    case CtrlKind::RadioButton:
        return "radiobutton";
    case CtrlKind::ComboBox:
        return "combobox";
    case CtrlKind::ListBox:
        return "listbox";
    case CtrlKind::ColorSwatch:
        return "colorswatch";
    case CtrlKind::MapButton:
        return "mapbutton";
    case CtrlKind::MtlButton:
        return "mtlbutton";
    case CtrlKind::NodeList:
        return "nodelist";
    case CtrlKind::Button:
        return "button";
    case CtrlKind::CheckButton:
        return "checkbutton";
    case CtrlKind::Static:
        return "static";
    case CtrlKind::Group:
        return "group";
    case CtrlKind::Custom:
        return "custom";
    }
    // Reached for any value not listed in the switch.
    return "unknown";
}

const DlgItem* DialogTemplate::Find(int cid) const {
    // Returns the first item with that id, or null when none matches.
    for (const DlgItem& it : items)
        if (it.id == cid) return &it;
    return nullptr;
}

ParamBlockDesc2::ParamBlockDesc2(const PBlockHeader& h, std::vector<RolloutDef> rolls,
                                 std::vector<ParamDef> params)
    : ID(h.id), int_name(FromUTF8(h.int_name)), local_name(FromUTF8(h.local_name)), cd(h.cd), flags(h.flags),
      version(h.version), ref_no(h.ref_no), rollouts(std::move(rolls)), params_(std::move(params)) {
    // With no parameters, minId_ and index_ keep their prior values and no checks run.
    if (!params_.empty()) {
        int lo = params_[0].id, hi = params_[0].id;
        for (const ParamDef& p : params_) {
            lo = std::min<int>(lo, p.id);
            hi = std::max<int>(hi, p.id);
        }
        minId_ = lo;
        // The table spans the whole id range, -1 marking ids that are not used: ids 10, 12 and 15
        // give minId_ 10 and the six slots 0, -1, 1, -1, -1, 2.
        index_.assign(size_t(hi - lo + 1), short(-1));
        for (size_t i = 0; i < params_.size(); ++i) {
            const ParamDef& p = params_[i];
            short& slot = index_[size_t(p.id - lo)];
            // On a duplicate the first parameter keeps the slot, so the later one cannot be
            // reached by id.
            if (slot >= 0)
                problems_.push_back("duplicate parameter id " + std::to_string(p.id));
            else
                slot = short(i);
            if (p.kind() == PBKind::Unsupported)
                problems_.push_back("parameter " + std::to_string(p.id) + " has an unsupported type");
            // A live parameter whose UI type is set but lists no control ids is reported here.
            if (!p.obsolete() && p.ui.type != TYPE_NONE && p.ui.ctrl_ids.empty())
                problems_.push_back("parameter " + std::to_string(p.id) + " has a control without ids");
        }
        // Compares every later parameter with each non-obsolete earlier one; the name match is
        // exact, case included.
        for (size_t i = 0; i < params_.size(); ++i)
            for (size_t j = i + 1; j < params_.size(); ++j)
                if (!params_[i].obsolete() && params_[i].int_name == params_[j].int_name)
                    problems_.push_back("duplicate internal name " + params_[i].int_name.ToUTF8());
        // Sub-map slots: numbered 0 to n-1 once each; a slot's check box is an integer parameter.
        std::vector<const ParamDef*> slots = SubTexmapParams();
        // After sorting, the k-th slot must carry number k: slots numbered 0, 1 and 3 report the
        // third as 3 where 2 was due, and two slots numbered 0 report the second.
        for (size_t k = 0; k < slots.size(); ++k) {
            const ParamDef& p = *slots[k];
            if (p.sub_tex != int(k))
                problems_.push_back("parameter " + std::to_string(p.id) + " is sub-map slot " +
                                    std::to_string(p.sub_tex) + ", but the slots before it are " +
                                    std::to_string(k) + " (slots are numbered 0 to n-1, once each)");
            const ParamDef* on = p.sub_on >= 0 ? GetParamDef(p.sub_on) : nullptr;
            // sub_on may be -1 for none; otherwise it must name a non-table integer parameter.
            if (p.sub_on >= 0 && (!on || on->kind() != PBKind::Int || is_tab(on->type)))
                problems_.push_back("parameter " + std::to_string(p.id) + " names parameter " +
                                    std::to_string(p.sub_on) +
                                    " as its check box, which is no integer parameter");
        }
    }
    // Registration with the class descriptor happens after all checks, so problems_ is complete by
    // then.
    if (cd) cd->AddParamBlockDesc(this);
}

ParamBlockDesc2::~ParamBlockDesc2() = default;

std::vector<const ParamDef*> ParamBlockDesc2::SubTexmapParams() const {
    std::vector<const ParamDef*> slots;
    for (const ParamDef& p : params_)
        if (p.sub_tex >= 0 && p.type == TYPE_TEXMAP && !p.obsolete()) slots.push_back(&p);
    // stable_sort keeps declaration order among slots with the same number, which keeps the
    // duplicate report above predictable.
    std::stable_sort(slots.begin(), slots.end(),
                     [](const ParamDef* a, const ParamDef* b) { return a->sub_tex < b->sub_tex; });
    return slots;
}

int ParamBlockDesc2::FindParamByName(const MSTR& name) const {
    // Lower-cases each character on its own with towlower, so the match ignores case; it returns a
    // definition position, not an id, or -1 when no live parameter matches.
    auto lower = [](const MSTR& s) {
        MSTR r = s;
        for (auto& c : r)
            c = wchar_t(std::towlower(wint_t(c)));
        return r;
    };
    MSTR n = lower(name);
    for (size_t i = 0; i < params_.size(); ++i)
        if (!params_[i].obsolete() && lower(params_[i].int_name) == n) return int(i);
    return -1;
}

RolloutDef* ParamBlockDesc2::GetRollout(MapID map) {
    // Returns the first rollout with that map id, or null.
    for (RolloutDef& r : rollouts)
        if (r.map_id == map) return &r;
    return nullptr;
}

void ParamBlockDesc2::SetUserDlgProc(MapID map, ParamMap2UserDlgProc* proc) {
    // A map id with no rollout is ignored.
    if (RolloutDef* r = GetRollout(map)) r->proc = proc;
}

void ParamBlockDesc2::InvalidateUI(ParamID id, int tabIndex) {
    // Only the id is forwarded; nothing happens when the descriptor has no class descriptor.
    if (cd) cd->InvalidateUI(this, id);
}

void ParamBlockDesc2::SetAccessor(ParamID id, PBAccessor* a) {
    int i = IDtoIndex(id);
    // The accessor is set on the shared definition, so it applies to every block using this
    // descriptor; unknown ids are ignored.
    if (i >= 0) params_[size_t(i)].accessor = a;
}

IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* pdesc, ReferenceMaker* owner) {
    return new IParamBlock2(pdesc, owner);
}

// desc_ starts null and init sets it, so a null descriptor yields a block with no values.
IParamBlock2::IParamBlock2(ParamBlockDesc2* desc, ReferenceMaker* owner) : desc_(nullptr), owner_(owner) {
    hostKind_ = HostKind::ParamBlock;
    init(desc);
}

void IParamBlock2::init(ParamBlockDesc2* desc) {
    desc_ = desc;
    // Clears any earlier layout, so init can also re-target a block to another descriptor,
    // dropping its values.
    entries_.clear();
    tabStart_.clear();
    if (!desc_) return;
    // The descriptor's version until Load replaces it with the one read from the file.
    loadedVersion_ = DWORD(desc_->version);
    const std::vector<ParamDef>& params = desc_->Params();
    auto count = [](const ParamDef& d) {
        // A table holds tab_size entries, a negative size counting as 0; any other parameter holds
        // one.
        return is_tab(d.type) ? size_t(std::max(0, d.tab_size)) : size_t(1);
    };
    size_t total = params.size();
    // Without tables there is one entry per parameter and tabStart_ stays empty; with them,
    // tabStart_ holds params.size()+1 offsets, the last one the total. A float, an integer table
    // of 3 and a point3 give offsets 0, 1, 4, 5.
    if (std::any_of(params.begin(), params.end(), [](const ParamDef& d) { return is_tab(d.type); })) {
        tabStart_.resize(params.size() + 1);
        total = 0;
        for (size_t i = 0; i < params.size(); ++i) {
            tabStart_[i] = std::uint32_t(total);
            total += count(params[i]);
        }
        tabStart_.back() = std::uint32_t(total);
    }
    // Fresh entries in one allocation, then each parameter's default (a loaded scene's blocks are
    // all made here).
    entries_.resize(total);
    // Walks the entries in the same order the offsets were laid out, each table entry receiving
    // the definition's default.
    PBEntry* e = entries_.data();
    for (const ParamDef& d : params)
        for (size_t k = count(d); k > 0; --k, ++e) {
            e->num = d.def;
            if (!d.def_str.empty()) e->str = d.def_str;
        }
}

PBEntry IParamBlock2::fresh(const ParamDef& d) const {
    // A default entry used as the fill when a table grows or is reset.
    PBEntry e;
    initEntry(d, e);
    return e;
}

// Replaces remove entries, starting at offset at within parameter idx, with insert copies of fill,
// then shifts the offsets of later parameters. With offsets 0, 1, 4, 5, inserting 2 at the end of
// parameter 1 gives 0, 1, 6, 7. Erase and insert move entries, so any pointer into entries_ is
// stale afterwards.
void IParamBlock2::splice(size_t idx, size_t at, size_t remove, size_t insert, const PBEntry& fill) {
    auto pos = entries_.begin() + std::ptrdiff_t(firstOf(idx) + at);
    pos = entries_.erase(pos, pos + std::ptrdiff_t(remove));
    entries_.insert(pos, insert, fill);
    // The unsigned offsets subtract before adding; any intermediate wrap cancels in the modular
    // result.
    for (size_t p = idx + 1; p < tabStart_.size(); ++p)
        tabStart_[p] = std::uint32_t(tabStart_[p] - remove + insert);
}

IParamBlock2::~IParamBlock2() {
    // The list is swapped out before calling back, so an observer that removes itself during
    // BlockDeleted does not alter the vector being walked.
    std::vector<PB2Observer*> obs;
    obs.swap(observers_);
    for (PB2Observer* o : obs)
        o->BlockDeleted(this);
}

void IParamBlock2::initEntry(const ParamDef& d, PBEntry& e) const {
    // Leaves ref untouched; callers release the entry first.
    e.keys.clear();
    e.num = d.def;
    e.str = d.def_str;
}

int IParamBlock2::allocRefSlot() {
    // Reuses the lowest slot that is both empty and named by no entry; a slot can be empty yet
    // still named, and handing it out would make two entries share it. refs_ [A, null, B] with no
    // entry naming 1 returns 1.
    for (size_t i = 0; i < refs_.size(); ++i)
        if (!refs_[i] &&
            std::none_of(entries_.begin(), entries_.end(), [&](const PBEntry& e) { return e.ref == int(i); }))
            return int(i);
    // Otherwise the table grows by one empty slot.
    refs_.push_back(nullptr);
    return int(refs_.size() - 1);
}

void IParamBlock2::releaseEntry(PBEntry& e) {
    if (e.ref >= 0) {
        int slot = e.ref;
        // The entry stops naming the slot before the reference is dropped; the slot stays in refs_
        // as null for reuse.
        e.ref = -1;
        if (size_t(slot) < refs_.size() && refs_[size_t(slot)]) DeleteReference(slot);
    }
}

ParamType2 IParamBlock2::GetParameterType(ParamID id) const {
    const ParamDef* d = GetParamDef(id);
    // An unknown id yields type -1.
    return d ? d->type : static_cast<ParamType2>(-1);
}

MSTR IParamBlock2::GetLocalName(ParamID id, int tabIndex) const {
    const ParamDef* d = GetParamDef(id);
    if (!d) return MSTR();
    // Table entries get a one-based suffix: tabIndex 2 gives the local name followed by " 3".
    return tabIndex >= 0 ? MSTR(d->local_name + L" " + std::to_wstring(tabIndex + 1)) : d->local_name;
}

bool IParamBlock2::find(ParamID id, int tabIndex, PBKind want, Slot& s) {
    // Gets the definition's position, its entry and the entry's address in one step; the address
    // is valid only until entries_ is next resized.
    int idx = desc_ ? desc_->IDtoIndex(id) : -1;
    if (idx < 0) return false;
    const ParamDef& d = desc_->Params()[size_t(idx)];
    PBKind k = d.kind();
    bool numeric = [](PBKind x) { return x == PBKind::Float || x == PBKind::Int; }(k);
    bool wantNumeric = want == PBKind::Float || want == PBKind::Int;
    bool vector = k == PBKind::Point3 || k == PBKind::Point4;
    bool wantVector = want == PBKind::Point3 || want == PBKind::Point4;
    // Float and Int stand in for each other, as do Point3 and Point4; all other kinds must match
    // exactly, so a float read of an integer parameter succeeds.
    if (k != want && !(numeric && wantNumeric) && !(vector && wantVector)) return false;
    std::span<PBEntry> entries = values(size_t(idx));
    // tabIndex must lie inside the parameter's entries; a plain parameter has only index 0.
    if (!validIndex(entries, tabIndex)) return false;
    s = {idx, &d, &entries[size_t(tabIndex)]};
    return true;
}

// Linear keys; the validity is the whole span where the value cannot change.
void IParamBlock2::readNum(const PBEntry& e, TimeValue t, PBNum& out, Interval& valid) const {
    // An unkeyed value leaves valid as it is.
    if (e.keys.empty()) {
        out = e.num;
        return;
    }
    const auto& k = e.keys;
    // Before the first key and after the last the value is held, so validity runs to the matching
    // infinity.
    if (t <= k.front().t) {
        out = k.front().v;
        valid &= Interval(TIME_NegInfinity, k.front().t);
        return;
    }
    if (t >= k.back().t) {
        out = k.back().v;
        valid &= Interval(k.back().t, TIME_PosInfinity);
        return;
    }
    // t lies strictly between the first and last key here, so hi is neither the first key nor the
    // end. Keys (0, 0) and (100, 10) at t 25 give u 0.25, value 2.5 and validity narrowed to [25,
    // 25]; at a key's own time u is 0 and that key's value is returned.
    auto hi =
        std::upper_bound(k.begin(), k.end(), t, [](TimeValue tv, const PBKey& key) { return tv < key.t; });
    auto lo = hi - 1;
    double u = double(t - lo->t) / double(hi->t - lo->t);
    for (int c = 0; c < 4; ++c)
        out.c[c] = lo->v.c[c] + (hi->v.c[c] - lo->v.c[c]) * u;
    // A flat segment keeps the whole span between its two keys.
    if (lo->v == hi->v)
        valid &= Interval(lo->t, hi->t);
    else
        valid &= Interval(t, t);
}

PB2Value IParamBlock2::toValue(const ParamDef& d, const PBEntry& e, TimeValue t, Interval& valid) const {
    PB2Value v;
    // Every numeric view is filled from the same components, so whichever field an accessor reads
    // is current; the integer view rounds half away from zero, 2.5 becoming 3.
    switch (d.kind()) {
    case PBKind::Float:
    case PBKind::Int:
    case PBKind::Point3:
    case PBKind::Point4: {
        PBNum n;
        readNum(e, t, n, valid);
        v.f = float(n.c[0]);
        v.i = int(std::lround(n.c[0]));
        v.p = Point3(float(n.c[0]), float(n.c[1]), float(n.c[2]));
        v.p4 = Point4(float(n.c[0]), float(n.c[1]), float(n.c[2]), float(n.c[3]));
        break;
    }
    case PBKind::String:
        v.s = e.str;
        break;
    case PBKind::Ref:
        // An entry with no slot, or one beyond refs_, reads as a null target.
        v.r = e.ref >= 0 && size_t(e.ref) < refs_.size() ? refs_[size_t(e.ref)] : nullptr;
        break;
    default:
        break;
    }
    return v;
}

bool IParamBlock2::fromValue(const ParamDef& d, const PB2Value& v, PBNum& n) const {
    // Only the view matching the definition's kind is read back; strings and references return
    // false and leave n unchanged.
    switch (d.kind()) {
    case PBKind::Float:
        n = {{v.f, 0, 0, 0}};
        return true;
    case PBKind::Int:
        n = {{double(v.i), 0, 0, 0}};
        return true;
    case PBKind::Point3:
        n = {{v.p.x, v.p.y, v.p.z, 0}};
        return true;
    case PBKind::Point4:
        n = {{v.p4.x, v.p4.y, v.p4.z, v.p4.w}};
        return true;
    default:
        return false;
    }
}

// Generates the numeric GetValue overloads. Without an accessor the keys are read directly; with
// one, the value passes through a PB2Value, the accessor may change it and narrow valid, and it is
// converted back by the definition's kind. Color reads Point3-kind parameters and AColor reads
// Point4-kind ones.
#define PB_GET_NUM(TYPE, KIND, ASSIGN)                                                                       \
    BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, TYPE& v, Interval& valid, int tabIndex) {           \
        Slot s;                                                                                              \
        if (!find(id, tabIndex, KIND, s)) return FALSE;                                                      \
        PBNum n;                                                                                             \
        if (!s.def->accessor) {                                                                              \
            readNum(*s.entry, t, n, valid);                                                                  \
        } else {                                                                                             \
            PB2Value pv = toValue(*s.def, *s.entry, t, valid);                                               \
            s.def->accessor->Get(pv, owner_, id, tabIndex, t, valid);                                        \
            fromValue(*s.def, pv, n);                                                                        \
        }                                                                                                    \
        ASSIGN;                                                                                              \
        return TRUE;                                                                                         \
    }

PB_GET_NUM(float, PBKind::Float, v = float(n.c[0]))
PB_GET_NUM(int, PBKind::Int, v = int(std::lround(n.c[0])))
PB_GET_NUM(Point3, PBKind::Point3, v = Point3(float(n.c[0]), float(n.c[1]), float(n.c[2])))
PB_GET_NUM(Color, PBKind::Point3, v = Color(float(n.c[0]), float(n.c[1]), float(n.c[2])))
PB_GET_NUM(Point4, PBKind::Point4, v = Point4(float(n.c[0]), float(n.c[1]), float(n.c[2]), float(n.c[3])))
PB_GET_NUM(AColor, PBKind::Point4, v = AColor(float(n.c[0]), float(n.c[1]), float(n.c[2]), float(n.c[3])))
#undef PB_GET_NUM

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, const MCHAR*& v, Interval& valid, int tabIndex) {
    // The returned pointer refers into the stored string, so it lasts until that string changes or
    // entries_ is resized.
    Slot s;
    if (!find(id, tabIndex, PBKind::String, s)) return FALSE;
    if (s.def->accessor) {
        PB2Value pv = toValue(*s.def, *s.entry, t, valid);
        s.def->accessor->Get(pv, owner_, id, tabIndex, t, valid);
        // Looked up again: values share one store, which the accessor may have resized.
        if (!find(id, tabIndex, PBKind::String, s)) return FALSE;
        // The accessor's result is stored in the entry so the pointer returned below outlives pv.
        s.entry->str = pv.s;
    }
    v = s.entry->str.c_str();
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, ReferenceTarget*& v, Interval& valid, int tabIndex) {
    Slot s;
    if (!find(id, tabIndex, PBKind::Ref, s)) return FALSE;
    // toValue fills r from the entry's slot before any accessor sees it.
    PB2Value pv = toValue(*s.def, *s.entry, t, valid);
    if (s.def->accessor) s.def->accessor->Get(pv, owner_, id, tabIndex, t, valid);
    v = pv.r;
    return TRUE;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, PB2Value& v, Interval& valid, int tabIndex) {
    // Finds with the definition's own kind, so the lookup fails only on a bad id or table index.
    const ParamDef* d = GetParamDef(id);
    if (!d) return FALSE;
    Slot s;
    if (!find(id, tabIndex, d->kind(), s)) return FALSE;
    v = toValue(*s.def, *s.entry, t, valid);
    if (s.def->accessor) s.def->accessor->Get(v, owner_, id, tabIndex, t, valid);
    return TRUE;
}

void IParamBlock2::changed(ParamID id, int tabIndex) {
    // Recorded before notifying, so they already describe this change while dependents and
    // observers run.
    lastNotifyId_ = id;
    lastNotifyTab_ = tabIndex;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    // Iterates a copy, so observers may add or remove themselves during the call.
    std::vector<PB2Observer*> obs = observers_;
    for (PB2Observer* o : obs)
        o->ParamChanged(this, id, tabIndex);
}

BOOL IParamBlock2::setNum(ParamID id, TimeValue t, const PBNum& in, int tabIndex, PBKind kind) {
    Slot s;
    if (!find(id, tabIndex, kind, s)) return FALSE;
    // Any NaN or infinite component, including unused ones, refuses the whole write before
    // anything changes.
    if (!std::all_of(std::begin(in.c), std::end(in.c), [](double c) { return std::isfinite(c); }))
        return FALSE;
    PBNum n = in;
    // Integers round half away from zero, so 2.5 is stored as 3; booleans store any non-zero value
    // as 1, so 5 becomes 1.
    if (s.def->kind() == PBKind::Int) n.c[0] = std::round(n.c[0]);
    if (base_type(s.def->type) == TYPE_BOOL) n.c[0] = n.c[0] != 0 ? 1 : 0;
    if (s.def->accessor || s.def->validator) {
        Interval iv = FOREVER;
        PB2Value pv = toValue(*s.def, *s.entry, t, iv);
        PBEntry tmp;
        tmp.num = n;
        // The new value is wrapped in an unkeyed entry, so toValue returns exactly n at any time.
        pv = toValue(*s.def, tmp, t, iv);
        // A rejected value leaves the entry untouched and sends no notification.
        if (s.def->validator && !s.def->validator->Validate(pv, owner_, id, tabIndex)) return FALSE;
        if (s.def->accessor) s.def->accessor->Set(pv, owner_, id, tabIndex, t);
        // The accessor may replace the value through pv; it is copied back into n before storing.
        fromValue(*s.def, pv, n);
        // Looked up again: values share one store, which the accessor may have resized.
        if (!find(id, tabIndex, kind, s)) return FALSE;
    }
    PBEntry& e = *s.entry;
    bool animatable = (s.def->flags & P_ANIMATABLE) != 0;
    // Keys are made only for animatable parameters in animate mode, and only when t is not 0 or
    // keys already exist, so a first set at time 0 still changes the constant. A constant 5 set to
    // 10 at t 100 becomes keys (0, 5) and (100, 10): the seeded key at 0 keeps the earlier value
    // there.
    if (animatable && AnimateOn() && (t != 0 || !e.keys.empty())) {
        if (e.keys.empty() && t != 0) e.keys.push_back({0, e.num});
        // lower_bound keeps keys sorted; a key already at t is overwritten rather than duplicated.
        auto it = std::lower_bound(e.keys.begin(), e.keys.end(), t,
                                   [](const PBKey& k, TimeValue tv) { return k.t < tv; });
        if (it != e.keys.end() && it->t == t)
            it->v = n;
        else
            e.keys.insert(it, PBKey{t, n});
    } else if (!e.keys.empty()) {
        // Outside animate mode an animated value moves as a whole, keeping its shape.
        auto it = std::find_if(e.keys.begin(), e.keys.end(), [&](const PBKey& k) { return k.t == t; });
        // A key exactly at t is replaced; otherwise every key shifts by the gap between the new
        // value and the value at t. Keys (0, 0) and (100, 10) set to 7 at t 50, where the value is
        // 5, become (0, 2) and (100, 12).
        if (it != e.keys.end()) {
            it->v = n;
        } else {
            Interval iv = FOREVER;
            PBNum cur;
            readNum(e, t, cur, iv);
            for (PBKey& k : e.keys)
                for (int c = 0; c < 4; ++c)
                    k.v.c[c] += n.c[c] - cur.c[c];
        }
    } else {
        e.num = n;
    }
    // Notifies on every accepted write, even when the stored value did not change.
    changed(id, tabIndex);
    return TRUE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, float v, int tabIndex) {
    // Each overload packs its value into four components, unused ones 0; colours go to Point3 and
    // Point4 kinds.
    return setNum(id, t, {{v, 0, 0, 0}}, tabIndex, PBKind::Float);
}
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, int v, int tabIndex) {
    return setNum(id, t, {{double(v), 0, 0, 0}}, tabIndex, PBKind::Int);
}
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex) {
    return setNum(id, t, {{v.x, v.y, v.z, 0}}, tabIndex, PBKind::Point3);
}
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Color& v, int tabIndex) {
    return setNum(id, t, {{v.r, v.g, v.b, 0}}, tabIndex, PBKind::Point3);
}
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const Point4& v, int tabIndex) {
    return setNum(id, t, {{v.x, v.y, v.z, v.w}}, tabIndex, PBKind::Point4);
}
BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const AColor& v, int tabIndex) {
    return setNum(id, t, {{v.r, v.g, v.b, v.a}}, tabIndex, PBKind::Point4);
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const MCHAR* v, int tabIndex) {
    Slot s;
    if (!find(id, tabIndex, PBKind::String, s)) return FALSE;
    PB2Value pv;
    // A null string is stored as empty; t is passed only to the accessor, since strings hold no
    // keys.
    pv.s = v ? v : L"";
    if (s.def->validator && !s.def->validator->Validate(pv, owner_, id, tabIndex)) return FALSE;
    if (s.def->accessor) s.def->accessor->Set(pv, owner_, id, tabIndex, t);
    if (!find(id, tabIndex, PBKind::String, s)) return FALSE; // the accessor may have resized tables
    // Stores pv.s, so an accessor may replace the string before it is kept.
    s.entry->str = pv.s;
    changed(id, tabIndex);
    return TRUE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tabIndex) {
    Slot s;
    if (!find(id, tabIndex, PBKind::Ref, s)) return FALSE;
    PB2Value pv;
    pv.r = v;
    // A target for which ClosesLoop holds is refused before the validator or accessor sees it.
    if (ClosesLoop(v)) return FALSE;
    if (s.def->validator && !s.def->validator->Validate(pv, owner_, id, tabIndex)) return FALSE;
    if (s.def->accessor) s.def->accessor->Set(pv, owner_, id, tabIndex, t);
    if (!find(id, tabIndex, PBKind::Ref, s)) return FALSE; // the accessor may have resized tables
    PBEntry& e = *s.entry;
    if (pv.r) {
        // A slot is allocated only when the entry has none; on a failed ReplaceReference a newly
        // allocated slot is given up again, left empty in refs_ for reuse.
        const bool fresh = e.ref < 0;
        if (fresh) e.ref = allocRefSlot();
        if (ReplaceReference(e.ref, pv.r) != REF_SUCCEED) {
            if (fresh) e.ref = -1;
            return FALSE;
        }
    } else {
        // A null target releases the entry's slot instead of storing null in it.
        releaseEntry(e);
    }
    changed(id, tabIndex);
    return TRUE;
}

BOOL IParamBlock2::SetValue(ParamID id, TimeValue t, const PB2Value& v, int tabIndex) {
    const ParamDef* d = GetParamDef(id);
    if (!d) return FALSE;
    // Dispatches on the definition's kind, so Point3 kinds take v.p, colours included, and Point4
    // kinds take v.p4.
    switch (d->kind()) {
    case PBKind::Float:
        return SetValue(id, t, v.f, tabIndex);
    case PBKind::Int:
        return SetValue(id, t, v.i, tabIndex);
    case PBKind::Point3:
        return SetValue(id, t, v.p, tabIndex);
    case PBKind::Point4:
        return SetValue(id, t, v.p4, tabIndex);
    case PBKind::String:
        return SetValue(id, t, v.s.c_str(), tabIndex);
    case PBKind::Ref:
        return SetValue(id, t, v.r, tabIndex);
    default:
        return FALSE;
    }
}

float IParamBlock2::GetFloat(ParamID id, TimeValue t, int tabIndex) { return read<float>(id, t, tabIndex); }
int IParamBlock2::GetInt(ParamID id, TimeValue t, int tabIndex) { return read<int>(id, t, tabIndex); }
Point3 IParamBlock2::GetPoint3(ParamID id, TimeValue t, int tabIndex) {
    return read<Point3>(id, t, tabIndex);
}
Point4 IParamBlock2::GetPoint4(ParamID id, TimeValue t, int tabIndex) {
    return read<Point4>(id, t, tabIndex);
}
Color IParamBlock2::GetColor(ParamID id, TimeValue t, int tabIndex) { return read<Color>(id, t, tabIndex); }
AColor IParamBlock2::GetAColor(ParamID id, TimeValue t, int tabIndex) {
    return read<AColor>(id, t, tabIndex);
}
const MCHAR* IParamBlock2::GetStr(ParamID id, TimeValue t, int tabIndex) {
    return read<const MCHAR*>(id, t, tabIndex, nullptr);
}
ReferenceTarget* IParamBlock2::GetReferenceTarget(ParamID id, TimeValue t, int tabIndex) {
    return read<ReferenceTarget*>(id, t, tabIndex, nullptr);
}

int IParamBlock2::Count(ParamID id) const {
    int idx = IDtoIndex(id);
    // Unknown ids count 0 entries.
    return idx < 0 ? 0 : int(countOf(size_t(idx)));
}

int IParamBlock2::SetCount(ParamID id, int n) {
    int idx = IDtoIndex(id);
    // Returns the new count on success, the old count when the change fails, and 0 for an unknown
    // id, a non-table or a negative n.
    if (idx < 0 || n < 0) return 0;
    const ParamDef& d = desc_->Params()[size_t(idx)];
    if (!is_tab(d.type)) return 0;
    int old = int(countOf(size_t(idx)));
    // Shrinking deletes from the end: a count of 5 set to 2 deletes 3 entries from index 2.
    if (n < old) return Delete(id, n, old - n) >= 0 ? n : old;
    if (n > old) return Append(id, n - old) >= 0 ? n : old;
    return n;
}

int IParamBlock2::Append(ParamID id, int num, const PB2Value* vals) {
    int idx = IDtoIndex(id);
    // Appending is inserting at the current count; an unknown id gives -1.
    return idx < 0 ? -1 : Insert(id, int(countOf(size_t(idx))), num, vals);
}

int IParamBlock2::Insert(ParamID id, int at, int num, const PB2Value* vals) {
    int idx = IDtoIndex(id);
    if (idx < 0 || num < 0) return -1;
    const ParamDef& d = desc_->Params()[size_t(idx)];
    // at may equal the count, which appends.
    if (!is_tab(d.type) || at < 0 || size_t(at) > countOf(size_t(idx))) return -1;
    // Every reference is checked before anything is inserted, so a refused target leaves the table
    // unchanged.
    if (vals && d.kind() == PBKind::Ref)
        for (int k = 0; k < num; ++k)
            if (ClosesLoop(vals[k].r)) return -1;
    // New entries start as defaults; supplied values then overwrite them one by one.
    splice(size_t(idx), size_t(at), 0, size_t(num), fresh(d));
    if (vals) {
        for (int k = 0; k < num; ++k) {
            PBEntry& e = values(size_t(idx))[size_t(at + k)];
            if (d.kind() == PBKind::String)
                e.str = vals[k].s;
            else if (d.kind() == PBKind::Ref) {
                if (vals[k].r) {
                    e.ref = allocRefSlot();
                    ReplaceReference(e.ref, vals[k].r);
                }
            } else
                fromValue(d, vals[k], e.num);
        }
    }
    // The accessor hears of the insertion only after the new entries are filled; the call returns
    // the new count.
    if (d.accessor) d.accessor->TabChanged(tab_insert, owner_, id, at, num);
    changed(id, at);
    return int(countOf(size_t(idx)));
}

int IParamBlock2::Delete(ParamID id, int start, int num) {
    int idx = IDtoIndex(id);
    if (idx < 0) return -1;
    const ParamDef& d = desc_->Params()[size_t(idx)];
    // start and num are summed as size_t, so large ints cannot overflow the range check.
    if (!is_tab(d.type) || start < 0 || num < 0 || size_t(start) + size_t(num) > countOf(size_t(idx)))
        return -1;
    // References are released before the entries are removed, so no slot stays named by a vanished
    // entry.
    for (int k = start; k < start + num; ++k)
        releaseEntry(values(size_t(idx))[size_t(k)]);
    splice(size_t(idx), size_t(start), size_t(num), 0, PBEntry());
    if (d.accessor) d.accessor->TabChanged(tab_delete, owner_, id, start, num);
    changed(id, start);
    return int(countOf(size_t(idx)));
}

// Unknown ids and out-of-range indices count as not animated.
bool IParamBlock2::IsAnimated(ParamID id, int tabIndex) const { return NumKeys(id, tabIndex) > 0; }

int IParamBlock2::NumKeys(ParamID id, int tabIndex) const {
    int idx = IDtoIndex(id);
    if (idx < 0 || !validIndex(values(size_t(idx)), tabIndex)) return 0;
    return int(values(size_t(idx))[size_t(tabIndex)].keys.size());
}

void IParamBlock2::GetValidity(TimeValue t, Interval& valid) {
    // Only keyed entries narrow valid; constants hold forever.
    for (const PBEntry& e : entries_) {
        if (e.keys.empty()) continue;
        PBNum n;
        readNum(e, t, n, valid);
    }
}

void IParamBlock2::ResetAll(BOOL updateUI, BOOL callSetHandlers) {
    for (int i = 0; i < NumParams(); ++i)
        Reset(IndextoID(i), -1, FALSE, callSetHandlers);
    // -1 marks a change not tied to one parameter.
    lastNotifyId_ = -1;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    if (updateUI && desc_) desc_->InvalidateUI();
}

void IParamBlock2::Reset(ParamID id, int tabIndex, BOOL updateUI, BOOL callSetHandlers) {
    int idx = IDtoIndex(id);
    if (idx < 0) return;
    const ParamDef& d = desc_->Params()[size_t(idx)];
    // Values are looked up afresh after every call out: a release or an accessor may resize tables.
    if (tabIndex < 0 && is_tab(d.type)) {
        for (size_t k = 0; k < countOf(size_t(idx)); ++k)
            releaseEntry(values(size_t(idx))[k]);
        splice(size_t(idx), 0, countOf(size_t(idx)), size_t(std::max(0, d.tab_size)), fresh(d));
    } else {
        // Otherwise a negative tabIndex resets every entry and a non-negative one only its own; an
        // index out of range resets nothing, yet the accessor and UI steps below still run.
        for (size_t k = 0; k < countOf(size_t(idx)); ++k) {
            if (tabIndex >= 0 && int(k) != tabIndex) continue;
            releaseEntry(values(size_t(idx))[k]);
            initEntry(d, values(size_t(idx))[k]);
        }
    }
    // The accessor is told each entry's default at time 0; references are skipped. Reset itself
    // sends no change notification.
    if (callSetHandlers && d.accessor && d.kind() != PBKind::Ref) {
        for (size_t k = 0; k < countOf(size_t(idx)); ++k) {
            Interval iv = FOREVER;
            PB2Value v = toValue(d, values(size_t(idx))[k], 0, iv);
            d.accessor->Set(v, owner_, id, int(k), 0);
        }
    }
    if (updateUI && desc_) desc_->InvalidateUI(id);
}

void IParamBlock2::AddObserver(PB2Observer* o) {
    // Adding an observer twice keeps one copy; removal drops every copy.
    if (std::find(observers_.begin(), observers_.end(), o) == observers_.end()) observers_.push_back(o);
}
void IParamBlock2::RemoveObserver(PB2Observer* o) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
}

void IParamBlock2::SetMap(IParamMap2* m, MapID map) {
    // Replaces the map stored for that id, or appends a new pair; GetMap returns null for an
    // unknown id.
    for (auto& [id, pm] : maps_)
        if (id == map) {
            pm = m;
            return;
        }
    maps_.push_back({map, m});
}
IParamMap2* IParamBlock2::GetMap(MapID map) const {
    for (auto& [id, pm] : maps_)
        if (id == map) return pm;
    return nullptr;
}

void IParamBlock2::SetSaveAs(std::int64_t version, std::vector<ParamID> omit) {
    // A negative version makes Save write the descriptor's own version; omitted ids are left out
    // of the saved records.
    saveAsVersion_ = version;
    saveOmit_ = std::move(omit);
}

std::span<const PBEntry> IParamBlock2::Entries(ParamID id) const {
    int idx = IDtoIndex(id);
    // An unknown id yields an empty span; the span is invalidated by any later resize.
    return idx < 0 ? std::span<const PBEntry>() : values(size_t(idx));
}

RefTargetHandle IParamBlock2::GetReference(int i) {
    return i >= 0 && size_t(i) < refs_.size() ? refs_[size_t(i)] : nullptr;
}

void IParamBlock2::SetReference(int i, RefTargetHandle rtarg) {
    if (i < 0) return;
    // Grows refs_ with empty slots as needed; negative indices are ignored.
    if (size_t(i) >= refs_.size()) refs_.resize(size_t(i) + 1, nullptr);
    refs_[size_t(i)] = rtarg;
}

int IParamBlock2::NumSubs() {
    int n = 0;
    if (!desc_) return 0;
    // One sub-anim per entry of each live animatable or sub-anim parameter: an animatable float
    // plus a sub-anim table of 3 maps gives 4.
    for (const ParamDef& d : desc_->Params())
        if (!d.obsolete() && (d.flags & (P_ANIMATABLE | P_SUBANIM)))
            n += int(countOf(size_t(desc_->IDtoIndex(d.id))));
    return n;
}

Animatable* IParamBlock2::SubAnim(int i) {
    if (!desc_) return nullptr;
    for (size_t p = 0; p < desc_->Params().size(); ++p) {
        const ParamDef& d = desc_->Params()[p];
        // Walks parameters in the same order NumSubs counts them, subtracting each parameter's
        // entry count from i.
        if (d.obsolete() || !(d.flags & (P_ANIMATABLE | P_SUBANIM))) continue;
        int n = int(countOf(p));
        // Numeric entries have no sub-anim object; an empty reference entry yields null because
        // GetReference refuses slot -1. In the example above, i 2 skips the float and returns
        // entry 1 of the table.
        if (i < n) return d.kind() == PBKind::Ref ? GetReference(values(p)[size_t(i)].ref) : nullptr;
        i -= n;
    }
    return nullptr;
}

MSTR IParamBlock2::SubAnimName(int i) {
    if (!desc_) return MSTR();
    for (size_t p = 0; p < desc_->Params().size(); ++p) {
        const ParamDef& d = desc_->Params()[p];
        if (d.obsolete() || !(d.flags & (P_ANIMATABLE | P_SUBANIM))) continue;
        int n = int(countOf(p));
        // Table entries get one-based names such as "Maps 2"; other parameters their plain local
        // name.
        if (i < n) return is_tab(d.type) ? GetLocalName(d.id, i) : d.local_name;
        i -= n;
    }
    return MSTR();
}

RefResult IParamBlock2::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&,
                                         RefMessage message) {
    if (message == REFMSG_TARGET_DELETED) {
        // A referenced map or node went away: its entry becomes empty.
        for (size_t p = 0; desc_ && p < desc_->Params().size(); ++p)
            for (size_t k = 0; k < countOf(p); ++k) {
                PBEntry& e = values(p)[k];
                if (e.ref >= 0 && size_t(e.ref) < refs_.size() && refs_[size_t(e.ref)] == hTarget) {
                    const ParamDef& d = desc_->Params()[p];
                    // The accessor is told of each entry losing its target, one entry at a time.
                    if (d.accessor) d.accessor->TabChanged(tab_ref_deleted, owner_, d.id, int(k), 1);
                    // Only the entry forgets the slot; refs_ is left as it is here, and other
                    // messages are ignored.
                    e.ref = -1;
                }
            }
    }
    return REF_SUCCEED;
}

ReferenceTarget* IParamBlock2::Clone(RemapDir& remap) {
    // The copy starts without an owner and takes the same layout, with slot numbers unchanged
    // because refs_ keeps its size.
    auto* copy = new IParamBlock2(desc_, nullptr);
    copy->entries_ = entries_;
    copy->tabStart_ = tabStart_;
    copy->refs_.assign(refs_.size(), nullptr);
    // Registered before any target is cloned, so a target that refers back to this block maps to
    // the copy.
    remap.AddEntry(this, copy);
    for (size_t i = 0; i < refs_.size(); ++i)
        if (refs_[i]) {
            // Nodes are not owned by a block: a clone shares them.
            ReferenceTarget* r = refs_[i];
            bool isNode = r->SuperClassID() == BASENODE_CLASS_ID;
            copy->ReplaceReference(int(i), isNode ? r : remap.CloneRef(r));
        }
    BaseClone(this, copy, remap);
    return copy;
}

BaseInterface* IParamBlock2::GetInterface(Interface_ID id) {
    // The post-load information is served by the block itself; other ids go to the base class.
    if (id == IPARAMBLOCK2POSTLOADINFO_ID) return static_cast<IParamBlock2PostLoadInfo*>(this);
    return ReferenceTarget::GetInterface(id);
}

// Stored layout, chunk by chunk:
//   0x0100 header: owner super class, owner class id (a, b), block id, version
//   0x0120 every saved parameter's record end to end (files of format 3 on); files before held one
//          chunk 0x0110 per record instead, which still loads. A record: id, type, flags, entry
//          count, then each entry: numeric: key count, constant[4] or keys (time, value[4]);
//          string: UTF-8 length + bytes; target: reference slot (-1 none)
namespace {
constexpr USHORT kHeaderChunk = 0x0100;
constexpr USHORT kParamChunk = 0x0110;
constexpr USHORT kRecordsChunk = 0x0120;
// Upper bounds on counts read from a file, so a corrupt count fails cleanly instead of forcing a
// huge allocation.
constexpr std::uint32_t kMaxEntries = 1u << 24;
constexpr std::uint32_t kMaxKeys = 1u << 24;
constexpr std::uint32_t kMaxString = 1u << 26;
constexpr std::int32_t kMaxRefSlot = 1 << 20;

// A copy of a block's records, for readers that do not hold their bytes in memory (ILoad::Unread
// is empty): one read per block rather than one per value. Usual blocks fit on the stack.
class RecordBuffer {
public:
    RecordBuffer() = default;
    // Not copyable: begin_, at_ and end_ may point into the object's own local_ array.
    RecordBuffer(const RecordBuffer&) = delete;
    RecordBuffer& operator=(const RecordBuffer&) = delete;
    const char* data() const { return begin_; }
    size_t size() const { return size_t(at_ - begin_); }
    // Room for n bytes from the start, to be filled by the caller.
    char* assign(size_t n) {
        // at_ is reset before growing, so grow copies no old bytes: assign discards earlier
        // contents and only keeps capacity.
        at_ = begin_;
        if (size_t(end_ - at_) < n) grow(n);
        at_ = begin_ + n;
        return begin_;
    }

private:
    void grow(size_t n) {
        // Capacity at least doubles: assign(5000) on the 2048-byte local array makes a 5000-byte
        // heap block, which later smaller records reuse.
        const size_t used = size(), cap = std::max(2 * size_t(end_ - begin_), used + n);
        auto bigger = std::make_unique<char[]>(cap);
        std::memcpy(bigger.get(), begin_, used);
        heap_ = std::move(bigger);
        begin_ = heap_.get();
        at_ = begin_ + used;
        end_ = begin_ + cap;
    }
    char local_[2048];
    std::unique_ptr<char[]> heap_;
    char* begin_ = local_;
    char* at_ = local_;
    char* end_ = local_ + sizeof local_;
};

// Reads a record's bytes, already in memory; every read is bounded by them.
struct RecordSource {
    const char* at;
    const char* end;
    size_t left() const { return size_t(end - at); }
    template <class T>
    bool get(T& v) {
        return bytes(&v, sizeof(T));
    }
    bool bytes(void* out, size_t n) {
        // A read past the end fails without moving at, and get copies raw bytes in the host
        // representation.
        if (left() < n) return false;
        std::memcpy(out, at, n);
        at += n;
        return true;
    }
};

// One stored numeric value: key count, then the constant or the keys (time, value).
bool readNumber(ILoad* iload, RecordSource& in, std::int16_t id, PBEntry& e) {
    std::uint32_t nk = 0;
    // Each key needs more than one byte, so a count above the bytes left is corrupt; the check
    // precedes the resize that would allocate for it.
    if (!in.get(nk) || nk > kMaxKeys || nk > in.left()) {
        iload->SetError("keys of parameter " + std::to_string(id) + " are corrupt");
        return false;
    }
    // The constant is present only when there are no keys; keyed entries keep their default num.
    if (nk == 0 && !in.get(e.num)) {
        iload->SetError("value of parameter " + std::to_string(id) + " is truncated");
        return false;
    }
    e.keys.resize(nk);
    for (PBKey& k : e.keys)
        if (!in.get(k.t) || !in.get(k.v)) {
            iload->SetError("keys of parameter " + std::to_string(id) + " are truncated");
            return false;
        }
    // Keys must not go backwards in time, because readNum's binary search relies on that order;
    // equal times pass.
    if (!std::is_sorted(e.keys.begin(), e.keys.end(),
                        [](const PBKey& x, const PBKey& y) { return x.t < y.t; })) {
        iload->SetError("keys of parameter " + std::to_string(id) + " are out of order");
        return false;
    }
    return true;
}
} // namespace

// Values go straight into the writer's buffer (WriteValue), one plain copy each: a scene saves
// a block per object.
IOResult IParamBlock2::Save(ISave* isave) {
    // Needs a descriptor with a class descriptor, because the header names the owner class.
    if (!desc_ || !desc_->cd) return IO_ERROR;
    IOResult r = IO_OK;
    // A failed write marks the result but writing goes on, so both chunks are still closed.
    auto put = [&](const auto& v) {
        if (isave->WriteValue(v) != IO_OK) r = IO_ERROR;
    };
    const Class_ID cid = desc_->cd->ClassID();
    isave->BeginChunk(kHeaderChunk);
    put(std::uint32_t(desc_->cd->SuperClassID()));
    put(std::uint32_t(cid.PartA()));
    put(std::uint32_t(cid.PartB()));
    put(std::int16_t(desc_->ID));
    // A negative save-as version means the descriptor's version.
    put(std::uint32_t(saveAsVersion_ >= 0 ? saveAsVersion_ : desc_->version));
    isave->EndChunk();
    isave->BeginChunk(kRecordsChunk);
    const std::vector<ParamDef>& params = desc_->Params();
    for (size_t p = 0; p < params.size(); ++p) {
        const ParamDef& d = params[p];
        // Transient and omitted parameters leave no record at all; Load then keeps their defaults.
        if (d.flags & P_TRANSIENT) continue;
        if (std::find(saveOmit_.begin(), saveOmit_.end(), d.id) != saveOmit_.end()) continue;
        const std::span<const PBEntry> entries = values(p);
        put(std::int16_t(d.id));
        put(std::int32_t(d.type));
        put(std::int32_t(d.flags));
        put(std::uint32_t(entries.size()));
        for (const PBEntry& e : entries) {
            switch (d.kind()) {
            case PBKind::String: {
                std::string u = e.str.ToUTF8();
                put(std::uint32_t(u.size()));
                ULONG n = 0;
                // The byte count is written first, so an empty string stores only a length of 0.
                if (!u.empty() && isave->Write(u.data(), ULONG(u.size()), &n) != IO_OK) r = IO_ERROR;
                break;
            }
            case PBKind::Ref: {
                const bool held = e.ref >= 0 && size_t(e.ref) < refs_.size() && refs_[size_t(e.ref)];
                // Saves only the slot number, -1 when the slot holds no target.
                put(std::int32_t(held ? e.ref : -1));
                break;
            }
            default:
                put(std::uint32_t(e.keys.size()));
                // The constant is written only for unkeyed values, matching what readNumber
                // expects.
                if (e.keys.empty()) put(e.num);
                for (const PBKey& k : e.keys) {
                    put(k.t);
                    put(k.v);
                }
                break;
            }
        }
    }
    isave->EndChunk();
    return r;
}

IOResult IParamBlock2::Load(ILoad* iload) {
    IOResult res;
    bool haveHeader = false;
    // One buffer for every record of every block: loading a scene allocates no buffer per value.
    thread_local std::vector<PBEntry> entries;
    RecordBuffer bytes;
    // One parameter's record.
    auto readRecord = [&](RecordSource& in) {
        std::int16_t id = 0;
        std::int32_t type = 0, flags = 0;
        std::uint32_t count = 0;
        if (!in.get(id) || !in.get(type) || !in.get(flags) || !in.get(count) || count > kMaxEntries ||
            count > in.left() / 4) { // each stored entry takes at least 4 bytes
            iload->SetError("parameter record is corrupt");
            return false;
        }
        PBKind kind = kind_of(type);
        // An unknown type fails the whole load, since its bytes cannot be skipped; an unknown id
        // is parsed and then dropped.
        if (kind == PBKind::Unsupported) {
            iload->SetError("parameter " + std::to_string(id) + " has an unknown type " +
                            std::to_string(type));
            return false;
        }
        const int idx = desc_->IDtoIndex(id);
        // Known means the id exists and its kind still matches the file's.
        const bool known = idx >= 0 && desc_->Params()[size_t(idx)].kind() == kind;
        // The usual record, one numeric value of a known parameter, is read in place (a failed
        // load discards the block).
        if (known && count == 1 && kind != PBKind::String && kind != PBKind::Ref &&
            !is_tab(desc_->Params()[size_t(idx)].type))
            return readNumber(iload, in, id, values(size_t(idx))[0]);
        // Entries are read into the reused buffer first, so a record that fails midway leaves the
        // block's values as they were.
        entries.assign(count, PBEntry());
        for (PBEntry& e : entries) {
            if (kind == PBKind::String) {
                std::uint32_t n = 0;
                if (!in.get(n) || n > kMaxString || n > in.left()) {
                    iload->SetError("string of parameter " + std::to_string(id) + " is corrupt");
                    return false;
                }
                e.str = FromUTF8(std::string_view(in.at, n));
                in.at += n;
            } else if (kind == PBKind::Ref) {
                std::int32_t slot = -1;
                if (!in.get(slot) || slot < -1 || slot > kMaxRefSlot) {
                    iload->SetError("reference of parameter " + std::to_string(id) + " is corrupt");
                    return false;
                }
                e.ref = slot;
            } else if (!readNumber(iload, in, id, e)) {
                return false;
            }
        }
        // A parameter this build no longer knows, or whose kind changed, keeps its default.
        if (!known) return true;
        const ParamDef& d = desc_->Params()[size_t(idx)];
        // A plain parameter must have exactly one stored value.
        if (!is_tab(d.type) && entries.size() != 1) {
            iload->SetError("parameter " + std::to_string(id) + " has " + std::to_string(count) + " values");
            return false;
        }
        for (const PBEntry& e : entries) {
            if (e.ref < 0) continue;
            if (size_t(e.ref) >= refs_.size()) refs_.resize(size_t(e.ref) + 1, nullptr);
            // Checked against every entry already in the block, records loaded earlier included,
            // so one slot cannot back two entries.
            if (std::any_of(entries_.begin(), entries_.end(),
                            [&](const PBEntry& o) { return o.ref == e.ref; })) {
                iload->SetError("reference slot " + std::to_string(e.ref) + " is used twice");
                return false;
            }
        }
        // A table saved with another size is resized first, so the move below fills it exactly.
        if (countOf(size_t(idx)) != entries.size()) // a table saved with another size
            splice(size_t(idx), 0, countOf(size_t(idx)), entries.size(), PBEntry());
        // Entries are moved, not copied; the buffer is reset by assign on the next record.
        std::move(entries.begin(), entries.end(), values(size_t(idx)).begin());
        return true;
    };
    while ((res = iload->OpenChunk()) == IO_OK) {
        USHORT cid = iload->CurChunkID();
        if (cid == kHeaderChunk) {
            std::uint32_t sid = 0, a = 0, b = 0;
            std::int16_t bid = 0;
            std::uint32_t version = 0;
            if (iload->ReadValue(sid) != IO_OK || iload->ReadValue(a) != IO_OK ||
                iload->ReadValue(b) != IO_OK || iload->ReadValue(bid) != IO_OK ||
                iload->ReadValue(version) != IO_OK) {
                iload->SetError("parameter block header is truncated");
                return IO_ERROR;
            }
            // The owner class and block id from the header choose the descriptor through the class
            // directory.
            ClassDesc* cd = ClassDirectory::Get().FindClass(sid, Class_ID(a, b));
            ParamBlockDesc2* pd = cd ? cd->GetParamBlockDescByID(bid) : nullptr;
            if (!pd) {
                iload->SetError("parameter block " + std::to_string(bid) + " of unknown class " +
                                Class_ID(a, b).ToString());
                return IO_ERROR;
            }
            // Switching descriptors re-initialises the block, dropping any values it held.
            if (desc_ != pd) init(pd);
            loadedVersion_ = DWORD(version);
            haveHeader = true;
        } else if (cid == kParamChunk || cid == kRecordsChunk) {
            // Records need the descriptor named by the header, so they must follow it.
            if (!haveHeader) {
                iload->SetError("parameter block data before its header");
                return IO_ERROR;
            }
            const unsigned long long n = iload->CurChunkLength();
            // Parsed where the reader holds the bytes, else from a copy.
            std::string_view held = iload->Unread();
            // Bytes the reader already holds are parsed in place; otherwise the chunk is copied
            // into the buffer, and lengths beyond 32 bits are refused because Read takes a ULONG.
            if (held.size() != n) {
                ULONG got = 0;
                if (n > 0xFFFFFFFFull ||
                    (n && iload->Read(bytes.assign(size_t(n)), ULONG(n), &got) != IO_OK)) {
                    iload->SetError("parameter record is corrupt");
                    return IO_ERROR;
                }
                held = std::string_view(bytes.data(), size_t(n));
            }
            RecordSource in{held.data(), held.data() + held.size()};
            // An older file's chunk holds one record; the block's record chunk holds them all (none
            // when the block saves no parameter).
            if (cid == kParamChunk && !readRecord(in)) return IO_ERROR;
            while (cid == kRecordsChunk && in.left() > 0)
                if (!readRecord(in)) return IO_ERROR;
        }
        if (iload->CloseChunk() != IO_OK) return IO_ERROR;
    }
    // OpenChunk failing with IO_ERROR is an error; any other result ends the chunk list normally.
    if (res == IO_ERROR) return IO_ERROR;
    // A stream with no header chunk never chose a descriptor, so it fails.
    if (!haveHeader) {
        iload->SetError("parameter block without header");
        return IO_ERROR;
    }
    return IO_OK;
}
