// Parameter blocks: a declarative descriptor per class and the typed, animatable value store.
#pragma once
#include <memory>
#include <span>
#include <string>
#include <vector>
#include "geom.h"
#include "ioapi.h"
#include "ref.h"

class ClassDesc2;
class Texmap;
class Mtl;
class INode;
class IParamMap2;
class ParamMap2UserDlgProc;
class IParamBlock2;

// How a parameter's stored value is shown: Convert turns it into the displayed value.
class ParamDimension {
public:
    virtual ~ParamDimension() = default;
    virtual float Convert(float value) { return value; }
    virtual float UnConvert(float shown) { return shown; }
};
// Fractions shown as percentages (stored 1.0 shows 100).
extern ParamDimension* stdPercentDim;

enum ParamType2 : int {
    TYPE_FLOAT = 0,
    TYPE_INT = 1,
    TYPE_RGBA = 2,
    TYPE_POINT3 = 3,
    TYPE_BOOL = 4,
    TYPE_ANGLE = 5,
    TYPE_PCNT_FRAC = 6,
    TYPE_WORLD = 7,
    TYPE_STRING = 8,
    TYPE_FILENAME = 9,
    TYPE_HSV = 10,
    TYPE_COLOR_CHANNEL = 11,
    TYPE_TIMEVALUE = 12,
    TYPE_RADIOBTN_INDEX = 13,
    TYPE_MTL = 14,
    TYPE_TEXMAP = 15,
    TYPE_BITMAP = 16,
    TYPE_INODE = 17,
    TYPE_REFTARG = 18,
    TYPE_INDEX = 19,
    TYPE_MATRIX3 = 20,
    TYPE_PBLOCK2 = 21,
    TYPE_POINT4 = 22,
    TYPE_FRGBA = 23,
    TYPE_TAB = 0x800,
    TYPE_FLOAT_TAB = TYPE_FLOAT | TYPE_TAB,
    TYPE_INT_TAB = TYPE_INT | TYPE_TAB,
    TYPE_RGBA_TAB = TYPE_RGBA | TYPE_TAB,
    TYPE_POINT3_TAB = TYPE_POINT3 | TYPE_TAB,
    TYPE_BOOL_TAB = TYPE_BOOL | TYPE_TAB,
    TYPE_WORLD_TAB = TYPE_WORLD | TYPE_TAB,
    TYPE_STRING_TAB = TYPE_STRING | TYPE_TAB,
    TYPE_FILENAME_TAB = TYPE_FILENAME | TYPE_TAB,
    TYPE_MTL_TAB = TYPE_MTL | TYPE_TAB,
    TYPE_TEXMAP_TAB = TYPE_TEXMAP | TYPE_TAB,
    TYPE_INODE_TAB = TYPE_INODE | TYPE_TAB,
    TYPE_REFTARG_TAB = TYPE_REFTARG | TYPE_TAB,
    TYPE_POINT4_TAB = TYPE_POINT4 | TYPE_TAB,
    TYPE_FRGBA_TAB = TYPE_FRGBA | TYPE_TAB,
};
inline constexpr ParamType2 base_type(int t) { return static_cast<ParamType2>(t & ~TYPE_TAB); }
inline constexpr bool is_tab(int t) { return (t & TYPE_TAB) != 0; }

// What a parameter's value is made of.
enum class PBKind { Float, Int, Point3, Point4, String, Ref, Unsupported };
constexpr PBKind kind_of(int type) {
    switch (base_type(type)) {
    case TYPE_FLOAT:
    case TYPE_ANGLE:
    case TYPE_PCNT_FRAC:
    case TYPE_WORLD:
    case TYPE_COLOR_CHANNEL:
        return PBKind::Float;
    case TYPE_INT:
    case TYPE_BOOL:
    case TYPE_TIMEVALUE:
    case TYPE_RADIOBTN_INDEX:
    case TYPE_INDEX:
        return PBKind::Int;
    case TYPE_RGBA:
    case TYPE_POINT3:
    case TYPE_HSV:
        return PBKind::Point3;
    case TYPE_POINT4:
    case TYPE_FRGBA:
        return PBKind::Point4;
    case TYPE_STRING:
    case TYPE_FILENAME:
        return PBKind::String;
    case TYPE_MTL:
    case TYPE_TEXMAP:
    case TYPE_INODE:
    case TYPE_REFTARG:
    case TYPE_PBLOCK2:
        return PBKind::Ref;
    default:
        return PBKind::Unsupported;
    }
}
const char* ParamTypeName(int type);

// Parameter flags (bit values are stored in scenes).
inline constexpr int P_ANIMATABLE = 0x0001;
inline constexpr int P_TRANSIENT = 0x0002;
inline constexpr int P_NO_INIT = 0x0004;
inline constexpr int P_COMPUTED_NAME = 0x0008;
inline constexpr int P_INVISIBLE = 0x0010;
inline constexpr int P_RESET_DEFAULT = 0x0020;
inline constexpr int P_SUBANIM = 0x0040;
inline constexpr int P_TV_SHOW_ALL = 0x0080;
inline constexpr int P_NO_REF = 0x0100;
inline constexpr int P_OWNERS_REF = 0x0200;
inline constexpr int P_VARIABLE_SIZE = 0x1000;
inline constexpr int P_OBSOLETE = 0x40000000;
// Block flags.
inline constexpr int P_AUTO_CONSTRUCT = 0x0002;
inline constexpr int P_AUTO_UI = 0x0004;
inline constexpr int P_USE_PARAMS = 0x0008;
inline constexpr int P_INCLUDE_PARAMS = 0x0010;
inline constexpr int P_MULTIMAP = 0x0020;
inline constexpr int P_CALLSETS_ON_LOAD = 0x0040;
inline constexpr int P_VERSION = 0x0200;

enum ControlType2 {
    TYPE_NONE = -1,
    TYPE_SPINNER = 0,
    TYPE_RADIO,
    TYPE_SINGLECHEKBOX,
    TYPE_MULTICHEKBOX,
    TYPE_COLORSWATCH,
    TYPE_EDITBOX,
    TYPE_CHECKBUTTON,
    TYPE_PICKNODEBUTTON,
    TYPE_TEXMAPBUTTON,
    TYPE_MTLBUTTON,
    TYPE_BITMAPBUTTON,
    TYPE_FILEOPENBUTTON,
    TYPE_FILESAVEBUTTON,
    TYPE_INTLISTBOX,
    TYPE_INT_COMBOBOX,
    TYPE_NODELISTBOX,
    TYPE_SLIDER,
};
enum EditSpinnerType {
    EDITTYPE_INT = 1,
    EDITTYPE_FLOAT,
    EDITTYPE_UNIVERSE,
    EDITTYPE_POS_INT,
    EDITTYPE_POS_FLOAT,
    EDITTYPE_POS_UNIVERSE,
    EDITTYPE_TIME,
};

// The kinds of control a rollout (dialog template) can hold.
enum class CtrlKind {
    Spinner,
    Edit,
    CheckBox,
    RadioButton,
    ComboBox,
    ListBox,
    ColorSwatch,
    MapButton,
    MtlButton,
    NodeList,
    Button,
    CheckButton,
    Static,
    Group,
    Custom
};
const char* CtrlKindName(CtrlKind k);

// One control of a dialog template: the headless stand-in for a dialog resource.
struct DlgItem {
    int id = 0;
    CtrlKind kind = CtrlKind::Static;
    MSTR label;
    MSTR tooltip;
    int group = 0; // id of the enclosing group box, 0 for none
};
struct DialogTemplate {
    int id = 0;
    std::vector<DlgItem> items;
    MSTR caption; // the title of a modal dialog (DialogBoxParam); rollouts take theirs from the map
    const DlgItem* Find(int id) const;
};

struct RolloutDef {
    MapID map_id = 0;
    const DialogTemplate* dialog = nullptr;
    MSTR title;
    int flag_mask = 0;
    int rollup_flags = 0;
    ParamMap2UserDlgProc* proc = nullptr;
};

// Value as accessors, validators and the UI see it.
struct PB2Value {
    float f = 0;
    int i = 0;
    Point3 p;
    Point4 p4;
    MSTR s;
    ReferenceTarget* r = nullptr;
};

enum tab_changes { tab_insert, tab_append, tab_delete, tab_ref_deleted, tab_setcount, tab_sort };

class PBAccessor {
public:
    virtual ~PBAccessor() = default;
    // Called after a value is read; may change it and narrow valid.
    virtual void Get(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t,
                     Interval& valid) {}
    // Called before a value is stored; may change it.
    virtual void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex, TimeValue t) {}
    virtual void TabChanged(tab_changes changeCode, ReferenceMaker* owner, ParamID id, int tabIndex,
                            int count) {}
    virtual void DeleteThis() {}
};

class PBValidator {
public:
    virtual ~PBValidator() = default;
    virtual BOOL Validate(PB2Value& v) = 0;
    virtual BOOL Validate(PB2Value& v, ReferenceMaker* owner, ParamID id, int tabIndex) {
        return Validate(v);
    }
    virtual void DeleteThis() {}
};

// Numeric payload of one value: up to four components in double, exact for ints.
struct PBNum {
    double c[4] = {0, 0, 0, 0};
    bool operator==(const PBNum&) const = default;
};

// UI binding of a parameter.
struct ParamUI {
    ControlType2 type = TYPE_NONE;
    std::vector<int> ctrl_ids;
    EditSpinnerType spin_type = EDITTYPE_FLOAT;
    float scale = 0; // 0: automatic
    std::vector<int> radio_values;
    std::vector<MSTR> items; // combo box / list entries
    std::vector<int> item_values;
    MSTR file_types; // file buttons: "Description (*.ext)|*.ext|"
};

// The fields every value access reads come first, so that they share one cache line.
struct ParamDef {
    ParamID id = -1;
    ParamType2 type = TYPE_FLOAT;
    int flags = 0;
    PBAccessor* accessor = nullptr;
    PBValidator* validator = nullptr;
    MSTR int_name;
    MSTR local_name;
    int tab_size = 0;
    PBNum def;
    MSTR def_str;
    bool has_range = false;
    PBNum range_low, range_high;
    ParamUI ui;
    MSTR tooltip;
    MapID map_id = 0;
    int sub_tex = -1;
    int sub_mtl = -1;
    ParamDimension* dim = nullptr;
    MSTR sub_name;       // a sub-map slot's name (empty: the local name)
    ParamID sub_on = -1; // the check box parameter that turns a sub-map slot on (-1: always on)
    PBKind kind() const { return kind_of(type); }
    bool obsolete() const { return (flags & P_OBSOLETE) != 0; }
};

// Fluent, type-checked declaration of one parameter: def() and range() accept only the C++ type
// of the parameter's kind, so a table row cannot give a colour default to a float.
template <class V>
class ParamSpec : public ParamDef {
public:
    ParamSpec(ParamID pid, std::string_view name, ParamType2 t, int f) {
        id = pid;
        int_name = FromUTF8(name);
        local_name = int_name;
        type = t;
        flags = f;
    }
    ParamSpec& flag(int f) {
        flags |= f;
        return *this;
    }
    ParamSpec& animatable() { return flag(P_ANIMATABLE); }
    ParamSpec& local(std::string_view s) {
        local_name = FromUTF8(s);
        return *this;
    }
    ParamSpec& tip(std::string_view s) {
        tooltip = FromUTF8(s);
        return *this;
    }
    ParamSpec& rollout(MapID m) {
        map_id = m;
        return *this;
    }
    ParamSpec& tab(int size, bool variable = true) {
        type = static_cast<ParamType2>(type | TYPE_TAB);
        tab_size = size;
        if (variable) flags |= P_VARIABLE_SIZE;
        return *this;
    }
    ParamSpec& def(const V& v) requires(!std::is_same_v<V, ReferenceTarget*>) {
        ParamSpec::store(ParamDef::def, def_str, v);
        return *this;
    }
    ParamSpec& range(const V& lo, const V& hi) requires(std::is_arithmetic_v<V>) {
        has_range = true;
        MSTR unused;
        store(range_low, unused, lo);
        store(range_high, unused, hi);
        return *this;
    }
    ParamSpec& subtex(int slot) {
        sub_tex = slot;
        return flag(P_SUBANIM);
    }
    // Sub-map slot `slot` of the owner, shown as slotName, turned on by the check box parameter
    // onOff (-1: always on).
    ParamSpec& subtex(int slot, std::string_view slotName, ParamID onOff = -1) {
        sub_name = FromUTF8(slotName);
        sub_on = onOff;
        return subtex(slot);
    }
    ParamSpec& submtl(int slot) {
        sub_mtl = slot;
        return flag(P_SUBANIM);
    }
    ParamSpec& dimension(ParamDimension* d) {
        dim = d;
        return *this;
    }
    ParamSpec& accessor(PBAccessor* a) {
        ParamDef::accessor = a;
        return *this;
    }
    ParamSpec& validator(PBValidator* v) {
        ParamDef::validator = v;
        return *this;
    }
    ParamSpec& spinner(EditSpinnerType st, int editId, int spinId, float scl = 0) {
        ui.type = TYPE_SPINNER;
        ui.spin_type = st;
        ui.ctrl_ids = {editId, spinId};
        ui.scale = scl;
        return *this;
    }
    ParamSpec& checkbox(int ctrl) { return control(TYPE_SINGLECHEKBOX, {ctrl}); }
    ParamSpec& checkbutton(int ctrl) { return control(TYPE_CHECKBUTTON, {ctrl}); }
    ParamSpec& swatch(int ctrl) { return control(TYPE_COLORSWATCH, {ctrl}); }
    ParamSpec& mapbutton(int ctrl) { return control(TYPE_TEXMAPBUTTON, {ctrl}); }
    ParamSpec& mtlbutton(int ctrl) { return control(TYPE_MTLBUTTON, {ctrl}); }
    ParamSpec& editbox(int ctrl) { return control(TYPE_EDITBOX, {ctrl}); }
    ParamSpec& fileopen(int ctrl, std::string_view fileTypes) {
        ui.file_types = FromUTF8(fileTypes);
        return control(TYPE_FILEOPENBUTTON, {ctrl});
    }
    ParamSpec& nodelist(int list, int pick, int add = 0, int replace = 0, int remove = 0) {
        return control(TYPE_NODELISTBOX, {list, pick, add, replace, remove});
    }
    ParamSpec& radio(std::vector<int> ctrls, std::vector<int> values = {}) {
        ui.radio_values = std::move(values);
        return control(TYPE_RADIO, std::move(ctrls));
    }
    ParamSpec& combo(int ctrl, std::vector<std::string_view> labels, std::vector<int> values = {}) {
        for (auto l : labels)
            ui.items.push_back(FromUTF8(l));
        ui.item_values = std::move(values);
        return control(TYPE_INT_COMBOBOX, {ctrl});
    }
    ParamSpec& control(ControlType2 t, std::vector<int> ctrls) {
        ui.type = t;
        ui.ctrl_ids = std::move(ctrls);
        return *this;
    }

private:
    static void store(PBNum& n, MSTR& s, const V& v) {
        if constexpr (std::is_same_v<V, float> || std::is_same_v<V, int>)
            n.c[0] = v;
        else if constexpr (std::is_same_v<V, bool>)
            n.c[0] = v ? 1 : 0;
        else if constexpr (std::is_same_v<V, Point3>)
            n = {{v.x, v.y, v.z, 0}};
        else if constexpr (std::is_same_v<V, Color>)
            n = {{v.r, v.g, v.b, 0}};
        else if constexpr (std::is_same_v<V, AColor>)
            n = {{v.r, v.g, v.b, v.a}};
        else if constexpr (std::is_same_v<V, Point4>)
            n = {{v.x, v.y, v.z, v.w}};
        else if constexpr (std::is_same_v<V, std::string_view>)
            s = FromUTF8(v);
    }
};

inline ParamSpec<float> PFloat(ParamID id, std::string_view n, int f = 0) { return {id, n, TYPE_FLOAT, f}; }
inline ParamSpec<float> PWorld(ParamID id, std::string_view n, int f = 0) { return {id, n, TYPE_WORLD, f}; }
inline ParamSpec<float> PAngle(ParamID id, std::string_view n, int f = 0) { return {id, n, TYPE_ANGLE, f}; }
inline ParamSpec<float> PPercent(ParamID id, std::string_view n, int f = 0) {
    return {id, n, TYPE_PCNT_FRAC, f};
}
inline ParamSpec<int> PInt(ParamID id, std::string_view n, int f = 0) { return {id, n, TYPE_INT, f}; }
inline ParamSpec<int> PRadio(ParamID id, std::string_view n, int f = 0) {
    return {id, n, TYPE_RADIOBTN_INDEX, f};
}
inline ParamSpec<bool> PBool(ParamID id, std::string_view n, int f = 0) { return {id, n, TYPE_BOOL, f}; }
inline ParamSpec<Color> PColor(ParamID id, std::string_view n, int f = 0) { return {id, n, TYPE_RGBA, f}; }
inline ParamSpec<AColor> PFColor(ParamID id, std::string_view n, int f = 0) { return {id, n, TYPE_FRGBA, f}; }
inline ParamSpec<Point3> PPoint3(ParamID id, std::string_view n, int f = 0) {
    return {id, n, TYPE_POINT3, f};
}
inline ParamSpec<Point4> PPoint4(ParamID id, std::string_view n, int f = 0) {
    return {id, n, TYPE_POINT4, f};
}
inline ParamSpec<std::string_view> PString(ParamID id, std::string_view n, int f = 0) {
    return {id, n, TYPE_STRING, f};
}
inline ParamSpec<std::string_view> PFilename(ParamID id, std::string_view n, int f = 0) {
    return {id, n, TYPE_FILENAME, f};
}
inline ParamSpec<ReferenceTarget*> PTexmap(ParamID id, std::string_view n, int f = 0) {
    return {id, n, TYPE_TEXMAP, f};
}
inline ParamSpec<ReferenceTarget*> PMtl(ParamID id, std::string_view n, int f = 0) {
    return {id, n, TYPE_MTL, f};
}
inline ParamSpec<ReferenceTarget*> PNode(ParamID id, std::string_view n, int f = 0) {
    return {id, n, TYPE_INODE, f};
}
inline ParamSpec<ReferenceTarget*> PRefTarg(ParamID id, std::string_view n, int f = 0) {
    return {id, n, TYPE_REFTARG, f};
}
// A retired parameter: keeps its id and type so that old scenes load; no UI.
inline ParamDef PObsolete(ParamID id, ParamType2 type, std::string_view name = "removedParam") {
    ParamSpec<int> p(id, name, type, P_OBSOLETE);
    return p;
}

struct PBlockHeader {
    BlockID id = 0;
    std::string_view int_name;
    std::string_view local_name;
    ClassDesc2* cd = nullptr; // from the class's descriptor accessor (constructed on first use)
    int flags = P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION;
    int version = 0;
    int ref_no = 0;
};

class ParamBlockDesc2 {
public:
    ParamBlockDesc2(const PBlockHeader& h, std::vector<RolloutDef> rollouts, std::vector<ParamDef> params);
    ParamBlockDesc2(const ParamBlockDesc2&) = delete;
    ~ParamBlockDesc2();

    BlockID ID;
    MSTR int_name;
    MSTR local_name;
    ClassDesc2* cd;
    int flags;
    int version;
    int ref_no;
    std::vector<RolloutDef> rollouts;

    int Count() const { return static_cast<int>(params_.size()); }
    // Constant time: a dense table from id to declaration index.
    int IDtoIndex(ParamID id) const {
        int k = int(id) - minId_;
        return k >= 0 && k < int(index_.size()) ? index_[size_t(k)] : -1;
    }
    ParamID IndextoID(int i) const { return i >= 0 && i < Count() ? params_[size_t(i)].id : ParamID(-1); }
    const ParamDef* GetParamDef(ParamID id) const {
        int i = IDtoIndex(id);
        return i < 0 ? nullptr : &params_[size_t(i)];
    }
    ParamDef* GetParamDefByIndex(int i) { return i >= 0 && i < Count() ? &params_[size_t(i)] : nullptr; }
    const std::vector<ParamDef>& Params() const { return params_; }
    // The single texture-map parameters that are sub-map slots, by slot number.
    std::vector<const ParamDef*> SubTexmapParams() const;
    int FindParamByName(const MSTR& name) const; // index or -1
    // Declaration faults (duplicate ids or names, tables without the table type): empty when sound.
    const std::vector<std::string>& Problems() const { return problems_; }
    void SetUserDlgProc(MapID map, ParamMap2UserDlgProc* proc);
    void SetUserDlgProc(ParamMap2UserDlgProc* proc) { SetUserDlgProc(0, proc); }
    RolloutDef* GetRollout(MapID map);
    // Refreshes every open rollout of this block (all parameters when id is -1).
    void InvalidateUI(ParamID id = -1, int tabIndex = -1);
    void SetAccessor(ParamID id, PBAccessor* a);

private:
    std::vector<ParamDef> params_;
    std::vector<short> index_;
    int minId_ = 0;
    std::vector<std::string> problems_;
};

// Interface id of the load-time information of a block.
inline constexpr Interface_ID IPARAMBLOCK2POSTLOADINFO_ID(0x6C7B290A, 0x7C56423C);
class IParamBlock2PostLoadInfo : public BaseInterface {
public:
    Interface_ID GetID() override { return IPARAMBLOCK2POSTLOADINFO_ID; }
    virtual DWORD GetVersion() = 0;
};

// Something that wants to hear about every value change of a block (open rollouts).
class PB2Observer {
public:
    virtual ~PB2Observer() = default;
    virtual void ParamChanged(IParamBlock2* pb, ParamID id, int tabIndex) = 0;
    // The block is being destroyed (still intact); it forgets its observers afterwards.
    virtual void BlockDeleted(IParamBlock2* pb) {}
};

struct PBKey {
    TimeValue t;
    PBNum v;
};
// Keys and the constant come first: a numeric read touches one cache line.
struct PBEntry {
    std::vector<PBKey> keys; // sorted by time; empty: constant
    PBNum num;
    int ref = -1; // reference slot of a target-valued entry
    MSTR str;
};

class IParamBlock2 : public ReferenceTarget, public IParamBlock2PostLoadInfo {
public:
    explicit IParamBlock2(ParamBlockDesc2* desc = nullptr, ReferenceMaker* owner = nullptr);
    ~IParamBlock2() override;

    ParamBlockDesc2* GetDesc() const { return desc_; }
    ReferenceMaker* GetOwner() const { return owner_; }
    void SetOwner(ReferenceMaker* o) { owner_ = o; }
    BlockID ID() const { return desc_ ? desc_->ID : BlockID(-1); }
    int NumParams() const { return desc_ ? desc_->Count() : 0; }
    int IDtoIndex(ParamID id) const { return desc_ ? desc_->IDtoIndex(id) : -1; }
    ParamID IndextoID(int i) const { return desc_ ? desc_->IndextoID(i) : ParamID(-1); }
    ParamType2 GetParameterType(ParamID id) const;
    const ParamDef* GetParamDef(ParamID id) const { return desc_ ? desc_->GetParamDef(id) : nullptr; }
    MSTR GetLocalName(ParamID id, int tabIndex = -1) const;

    // Typed access. FALSE (and the value untouched) for an unknown id, a wrong kind or a bad table index.
    BOOL GetValue(ParamID id, TimeValue t, float& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, int& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Point3& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Color& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Point4& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, AColor& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, const MCHAR*& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Texmap*& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, Mtl*& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, INode*& v, Interval& valid, int tabIndex = 0);
    BOOL GetValue(ParamID id, TimeValue t, ReferenceTarget*& v, Interval& valid, int tabIndex = 0);
    // Generic form used by scripts and the UI.
    BOOL GetValue(ParamID id, TimeValue t, PB2Value& v, Interval& valid, int tabIndex = 0);

    BOOL SetValue(ParamID id, TimeValue t, float v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, int v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, bool v, int tabIndex = 0) {
        return SetValue(id, t, v ? 1 : 0, tabIndex);
    }
    BOOL SetValue(ParamID id, TimeValue t, double v, int tabIndex = 0) {
        return SetValue(id, t, float(v), tabIndex);
    }
    BOOL SetValue(ParamID id, TimeValue t, const Point3& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const Color& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const Point4& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const AColor& v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const MCHAR* v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, ReferenceTarget* v, int tabIndex = 0);
    BOOL SetValue(ParamID id, TimeValue t, const PB2Value& v, int tabIndex = 0);

    float GetFloat(ParamID id, TimeValue t = 0, int tabIndex = 0);
    int GetInt(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Point3 GetPoint3(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Point4 GetPoint4(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Color GetColor(ParamID id, TimeValue t = 0, int tabIndex = 0);
    AColor GetAColor(ParamID id, TimeValue t = 0, int tabIndex = 0);
    const MCHAR* GetStr(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Texmap* GetTexmap(ParamID id, TimeValue t = 0, int tabIndex = 0);
    Mtl* GetMtl(ParamID id, TimeValue t = 0, int tabIndex = 0);
    INode* GetINode(ParamID id, TimeValue t = 0, int tabIndex = 0);
    ReferenceTarget* GetReferenceTarget(ParamID id, TimeValue t = 0, int tabIndex = 0);

    // Tables.
    int Count(ParamID id) const;
    int SetCount(ParamID id, int n);
    int Append(ParamID id, int num, const PB2Value* vals = nullptr);
    int Insert(ParamID id, int at, int num, const PB2Value* vals = nullptr);
    int Delete(ParamID id, int start, int num);
    void ZeroCount(ParamID id) { SetCount(id, 0); }

    // Animation.
    bool IsAnimated(ParamID id, int tabIndex = 0) const;
    int NumKeys(ParamID id, int tabIndex = 0) const;
    // Intersects valid with the validity of every parameter at t.
    void GetValidity(TimeValue t, Interval& valid);

    void ResetAll(BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE);
    void Reset(ParamID id, int tabIndex = -1, BOOL updateUI = TRUE, BOOL callSetHandlers = TRUE);
    ParamID LastNotifyParamID() const { return lastNotifyId_; }
    ParamID LastNotifyParamID(int& tabIndex) const {
        tabIndex = lastNotifyTab_;
        return lastNotifyId_;
    }

    void AddObserver(PB2Observer* o);
    void RemoveObserver(PB2Observer* o);
    void SetMap(IParamMap2* m, MapID map = 0);
    IParamMap2* GetMap(MapID map = 0) const;

    // Writes the block as a build with this block version would (tests of conversions); the
    // parameters listed are left out as if that build did not know them. Any 32-bit version can be
    // written, as a damaged file holds one; negative: the current version.
    void SetSaveAs(std::int64_t version, std::vector<ParamID> omit = {});
    // Version the block was loaded with (the current version for a block made in this session).
    DWORD GetVersion() override { return loadedVersion_; }
    std::span<const PBEntry> Entries(ParamID id) const; // raw storage, for tests and IO

    // ReferenceTarget.
    Class_ID ClassID() override { return PARAMBLOCK2_CLASS_ID; }
    SClass_ID SuperClassID() override { return PARAMETER_BLOCK2_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = _M("ParamBlock2"); }
    int NumRefs() override { return static_cast<int>(refs_.size()); }
    RefTargetHandle GetReference(int i) override;
    int NumSubs() override;
    Animatable* SubAnim(int i) override;
    MSTR SubAnimName(int i) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message) override;
    ReferenceTarget* Clone(RemapDir& remap) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
    BaseInterface* GetInterface(Interface_ID id) override;
    using ReferenceTarget::GetInterface;
    Interface_ID GetID() override { return IPARAMBLOCK2POSTLOADINFO_ID; }

protected:
    void SetReference(int i, RefTargetHandle rtarg) override;

private:
    struct Slot {
        int index;
        const ParamDef* def;
        PBEntry* entry;
    };
    void init(ParamBlockDesc2* desc);
    // The values of the parameter with declaration index idx.
    size_t firstOf(size_t idx) const { return tabStart_.empty() ? idx : tabStart_[idx]; }
    size_t countOf(size_t idx) const { return tabStart_.empty() ? 1 : tabStart_[idx + 1] - tabStart_[idx]; }
    std::span<PBEntry> values(size_t idx) { return {entries_.data() + firstOf(idx), countOf(idx)}; }
    std::span<const PBEntry> values(size_t idx) const {
        return {entries_.data() + firstOf(idx), countOf(idx)};
    }
    // Replaces `remove` values of table parameter idx from `at` on with `insert` copies of fill.
    void splice(size_t idx, size_t at, size_t remove, size_t insert, const PBEntry& fill);
    PBEntry fresh(const ParamDef& d) const;
    // The value at t, or init when the id, kind or table index does not fit.
    template <class T>
    T read(ParamID id, TimeValue t, int tabIndex, T init = T()) {
        Interval iv = FOREVER;
        GetValue(id, t, init, iv, tabIndex);
        return init;
    }
    bool find(ParamID id, int tabIndex, PBKind want, Slot& s);
    void readNum(const PBEntry& e, TimeValue t, PBNum& out, Interval& valid) const;
    BOOL setNum(ParamID id, TimeValue t, const PBNum& n, int tabIndex, PBKind kind);
    void changed(ParamID id, int tabIndex);
    void initEntry(const ParamDef& d, PBEntry& e) const;
    int allocRefSlot();
    void releaseEntry(PBEntry& e);
    PB2Value toValue(const ParamDef& d, const PBEntry& e, TimeValue t, Interval& valid) const;
    bool fromValue(const ParamDef& d, const PB2Value& v, PBNum& n) const;

    ParamBlockDesc2* desc_;
    ReferenceMaker* owner_;
    // Every parameter's values end to end in declaration order: one allocation per block.
    std::vector<PBEntry, HostPoolAllocator<PBEntry>> entries_; // pooled: a scene makes a block per object
    // Where each parameter's values start, and the end (count + 1 offsets); empty when the block
    // has no table, so that every parameter holds one value at its declaration index.
    std::vector<std::uint32_t> tabStart_;
    std::vector<ReferenceTarget*> refs_;
    std::vector<PB2Observer*> observers_;
    std::vector<std::pair<MapID, IParamMap2*>> maps_;
    ParamID lastNotifyId_ = -1;
    int lastNotifyTab_ = -1;
    DWORD loadedVersion_ = 0;
    std::int64_t saveAsVersion_ = -1;
    std::vector<ParamID> saveOmit_;
};

// t as a parameter block (null when it is none), without a dynamic_cast.
inline IParamBlock2* AsParamBlock(ReferenceTarget* t) {
    return t && t->GetHostKind() == ReferenceTarget::HostKind::ParamBlock ? static_cast<IParamBlock2*>(t)
                                                                          : nullptr;
}

// Animate mode: value changes at a time other than 0 set keys instead of the constant.
bool AnimateOn();
void SetAnimateMode(bool on);
struct AnimateSuspend {
    bool was = AnimateOn();
    AnimateSuspend() { SetAnimateMode(false); }
    ~AnimateSuspend() { SetAnimateMode(was); }
};

IParamBlock2* CreateParameterBlock2(ParamBlockDesc2* pdesc, ReferenceMaker* owner);
