/*
 * Publishes functions of interfaces to callers by name or ID. FPValue holds a value tagged with a
 * parameter type, and FPCoercion converts it to a declared type. Function and interface
 * descriptors check their own declarations in Problems(). Descriptors add themselves to a global
 * registry on construction and leave it on destruction, and lookups walk that registry. Invoke
 * resolves a function, fills in defaults, coerces and range-checks each argument, calls the bound
 * thunk, then converts the result to the declared type.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <mutex>
#include "ifnpub.h"
#include "inode.h"
#include "plugapi.h"

namespace {

// Type families: int-like tags store an int and float-like tags store a float.
bool isIntType(int t) {
    return t == TYPE_INT || t == TYPE_TIMEVALUE || t == TYPE_INDEX || t == TYPE_RADIOBTN_INDEX;
}
bool isFloatType(int t) {
    return t == TYPE_FLOAT || t == TYPE_WORLD || t == TYPE_ANGLE || t == TYPE_PCNT_FRAC ||
           t == TYPE_COLOR_CHANNEL;
}
bool isStringType(int t) { return t == TYPE_STRING || t == TYPE_FILENAME; }
bool isColorType(int t) { return t == TYPE_RGBA || t == TYPE_FRGBA; }

// Case-insensitive per character through towlower; strings of different lengths are never equal.
bool sameName(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(wint_t(x)) == std::towlower(wint_t(y));
           });
}

// Whole numbers below 1e15 print without a decimal point (3.0 gives "3"); other values use %g, so
// 0.25 gives "0.25" and 1e20 gives "1e+20".
std::string number(double v) {
    char buf[48];
    if (v == std::floor(v) && std::fabs(v) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// A function-local static, built on first use. The mutex guards descs, which holds raw pointers
// that each descriptor adds and removes itself.
struct Registry {
    std::mutex mutex;
    std::vector<FPInterfaceDesc*> descs;
    static Registry& get() {
        static Registry r;
        return r;
    }
};

} // namespace

// Three tags are named here and all others by ParamTypeName.
const char* FPTypeName(int type) {
    if (type == TYPE_VOID) return "void";
    if (type == TYPE_OBJECT) return "object";
    if (type == TYPE_OBJECT_TAB) return "objectTab";
    return ParamTypeName(type);
}

bool FPIsRefType(int type) {
    return type == TYPE_INODE || type == TYPE_TEXMAP || type == TYPE_MTL || type == TYPE_REFTARG ||
           type == TYPE_OBJECT;
}

// base_type strips the table flag, so a table is supported exactly when its element type is in a
// supported family.
bool FPIsSupportedType(int type) {
    int b = base_type(type);
    if (is_tab(type) && b == TYPE_VOID) return false;
    return isIntType(b) || isFloatType(b) || isStringType(b) || isColorType(b) || FPIsRefType(b) ||
           b == TYPE_BOOL || b == TYPE_POINT3 || b == TYPE_MATRIX3;
}

// Int and bool tags truncate toward zero (2.9 gives 2, -2.9 gives -2). Any other non-float tag is
// stored as TYPE_FLOAT.
FPValue FPValue::Number(ParamType2 type, double v) {
    FPValue r;
    if (isIntType(type) || type == TYPE_BOOL) {
        r.v_ = int(v);
        r.type_ = type;
    } else {
        r.v_ = float(v);
        r.type_ = isFloatType(type) ? type : TYPE_FLOAT;
    }
    return r;
}

// A non-string tag leaves whatever type the MSTR constructor set.
FPValue FPValue::String(ParamType2 type, MSTR v) {
    FPValue r(std::move(v));
    if (isStringType(type)) r.type_ = type;
    return r;
}

// A tag that is not a reference type becomes TYPE_REFTARG.
FPValue FPValue::Ref(ParamType2 type, ReferenceTarget* ref) {
    FPValue r;
    r.type_ = FPIsRefType(type) ? type : TYPE_REFTARG;
    r.v_ = ref;
    return r;
}

// The items are not checked here; coercion checks them against the element type later.
FPValue FPValue::Tab(ParamType2 type, std::vector<FPValue> items) {
    FPValue r;
    r.type_ = static_cast<ParamType2>(type | TYPE_TAB);
    r.v_ = std::move(items);
    return r;
}

bool FPValue::IsNumber() const { return !IsTab() && (isIntType(type_) || isFloatType(type_)); }

namespace {
FPError wrongKind(const FPValue& v, const char* want) {
    return FPError("expected " + std::string(want) + ", got " + v.ToString());
}
} // namespace

// Booleans are stored as int, so GetInt accepts them too.
int FPValue::GetInt() const {
    if (IsTab() || !(isIntType(type_) || type_ == TYPE_BOOL)) throw wrongKind(*this, "integer");
    return std::get<int>(v_);
}

bool FPValue::GetBool() const {
    if (type_ != TYPE_BOOL) throw wrongKind(*this, "boolean");
    return std::get<int>(v_) != 0;
}

// Ints widen to float (3 gives 3.0f); anything else throws.
float FPValue::GetFloat() const {
    if (!IsTab() && isFloatType(type_)) return std::get<float>(v_);
    if (!IsTab() && isIntType(type_)) return float(std::get<int>(v_));
    throw wrongKind(*this, "float");
}

const MSTR& FPValue::GetString() const {
    if (IsTab() || !isStringType(type_)) throw wrongKind(*this, "string");
    return std::get<MSTR>(v_);
}

ReferenceTarget* FPValue::GetRef() const {
    if (IsTab() || !FPIsRefType(type_)) throw wrongKind(*this, "reference target");
    return std::get<ReferenceTarget*>(v_);
}

// Points and colours are both stored as Point4, and w is dropped here.
Point3 FPValue::GetPoint3() const {
    if (type_ != TYPE_POINT3) throw wrongKind(*this, "point3");
    const Point4& p = std::get<Point4>(v_);
    return {p.x, p.y, p.z};
}

Color FPValue::GetColor() const {
    if (IsTab() || !isColorType(type_)) throw wrongKind(*this, "color");
    const Point4& p = std::get<Point4>(v_);
    return {p.x, p.y, p.z};
}

// Only FRGBA carries its own alpha; RGBA reads as alpha 1.
AColor FPValue::GetAColor() const {
    if (IsTab() || !isColorType(type_)) throw wrongKind(*this, "color");
    const Point4& p = std::get<Point4>(v_);
    return {p.x, p.y, p.z, type_ == TYPE_FRGBA ? p.w : 1.f};
}

Matrix3 FPValue::GetMatrix3() const {
    if (type_ != TYPE_MATRIX3) throw wrongKind(*this, "matrix3");
    return std::get<Matrix3>(v_);
}

const std::vector<FPValue>& FPValue::GetTab() const {
    if (!IsTab()) throw wrongKind(*this, "table");
    return std::get<std::vector<FPValue>>(v_);
}

// Gives the type name followed by the value, e.g. "float 0.5" or "objectTab of 3", and just
// "nothing" for void. Error messages use it.
std::string FPValue::ToString() const {
    std::string t = FPTypeName(type_);
    if (type_ == TYPE_VOID) return "nothing";
    if (IsTab()) return t + " of " + std::to_string(GetTab().size());
    if (type_ == TYPE_BOOL) return t + (GetBool() ? " true" : " false");
    if (isIntType(type_)) return t + " " + std::to_string(std::get<int>(v_));
    if (isFloatType(type_)) return t + " " + number(std::get<float>(v_));
    if (isStringType(type_)) return t + " \"" + ToUTF8(std::get<MSTR>(v_)) + "\"";
    if (FPIsRefType(type_)) {
        ReferenceTarget* r = std::get<ReferenceTarget*>(v_);
        if (!r) return t + " null";
        MSTR cls;
        r->GetClassName(cls);
        return t + " <" + ToUTF8(cls) + ">";
    }
    if (type_ == TYPE_MATRIX3) return t;
    const Point4& p = std::get<Point4>(v_);
    std::string s = t + " [" + number(p.x) + ", " + number(p.y) + ", " + number(p.z);
    if (type_ == TYPE_FRGBA) s += ", " + number(p.w);
    return s + "]";
}

// Tags must match exactly, so int 1 and float 1 differ.
bool FPValue::operator==(const FPValue& o) const { return type_ == o.type_ && v_ == o.v_; }

// The one place where values are converted to a declared type.
struct FPCoercion {
    // False (with why) when v cannot stand for a value of type want; otherwise v is re-tagged.
    static bool coerce(ParamType2 want, FPValue& v, std::string& why) {
        // Each element is coerced in place; the first failing one, counted from 1, overwrites why
        // and stops the check.
        if (is_tab(want)) {
            if (!v.IsTab()) return false;
            auto& items = std::get<std::vector<FPValue>>(v.v_);
            for (size_t k = 0; k < items.size(); ++k) {
                if (!coerce(base_type(want), items[k], why)) {
                    why = "element " + std::to_string(k + 1) + " is " + items[k].ToString();
                    return false;
                }
            }
            v.type_ = want;
            return true;
        }
        // A table never stands for a scalar.
        if (v.IsTab()) return false;
        ParamType2 have = v.type_;
        if (isIntType(want)) {
            if (isIntType(have)) {
                v.type_ = want;
                return true;
            }
            // A float becomes an int only when it is whole and within int range: 3.0 gives 3,
            // while 3.5 is rejected.
            if (isFloatType(have)) {
                double f = std::get<float>(v.v_);
                if (f != std::floor(f) || f < double(INT_MIN) || f > double(INT_MAX)) return false;
                v = FPValue::Number(want, f);
                return true;
            }
            return false;
        }
        if (isFloatType(want)) {
            if (isFloatType(have)) {
                v.type_ = want;
                return true;
            }
            if (isIntType(have)) {
                v = FPValue::Number(want, std::get<int>(v.v_));
                return true;
            }
            return false;
        }
        // No int-to-bool conversion happens here; Invoke converts int results itself before
        // coercing.
        if (want == TYPE_BOOL) return have == TYPE_BOOL;
        if (isStringType(want)) {
            if (!isStringType(have)) return false;
            v.type_ = want;
            return true;
        }
        if (isColorType(want)) {
            if (!isColorType(have)) return false;
            // RGBA to FRGBA sets alpha to 1; every other colour pair only re-tags.
            if (want == TYPE_FRGBA && have == TYPE_RGBA) std::get<Point4>(v.v_).w = 1.f;
            v.type_ = want;
            return true;
        }
        if (want == TYPE_POINT3 || want == TYPE_MATRIX3) return have == want;
        if (FPIsRefType(want)) {
            // Void becomes a null reference of the wanted type.
            if (have == TYPE_VOID) {
                v = FPValue::Ref(want, nullptr);
                return true;
            }
            if (!FPIsRefType(have)) return false;
            ReferenceTarget* r = std::get<ReferenceTarget*>(v.v_);
            // A node stands for the base object under its object reference. Null passes, but a
            // non-Object target fails.
            if (want == TYPE_OBJECT) {
                if (auto* node = dynamic_cast<INode*>(r)) {
                    Object* obj = node->GetObjectRef();
                    r = obj ? obj->FindBaseObject() : nullptr;
                }
                if (r && !dynamic_cast<Object*>(r)) return false;
                v = FPValue::Ref(TYPE_OBJECT, r);
                return true;
            }
            // Nodes, texmaps and materials must have the matching superclass. Other reference
            // types have need 0 and accept any target, and null always passes.
            SClass_ID need = want == TYPE_INODE    ? BASENODE_CLASS_ID
                             : want == TYPE_TEXMAP ? TEXMAP_CLASS_ID
                             : want == TYPE_MTL    ? MATERIAL_CLASS_ID
                                                   : 0;
            if (r && need && r->SuperClassID() != need) return false;
            v.type_ = want;
            return true;
        }
        return false;
    }
};

namespace {

// With no range everything passes, and so do non-numbers. Ints are compared as ints. On failure
// shown gets the value, prefixed for tables by a 1-based index, e.g. "[2] = 12".
bool inRange(const FPParamDef& p, const FPValue& v, std::string& shown) {
    if (!p.has_range) return true;
    auto check = [&](const FPValue& x) {
        if (!x.IsNumber()) return true;
        double d = x.GetFloat();
        if (isIntType(x.Type())) d = x.GetInt();
        if (d >= p.range_low && d <= p.range_high) return true;
        shown = number(d);
        return false;
    };
    if (!v.IsTab()) return check(v);
    const auto& items = v.GetTab();
    for (size_t k = 0; k < items.size(); ++k) {
        if (!check(items[k])) {
            shown = "[" + std::to_string(k + 1) + "] = " + shown;
            return false;
        }
    }
    return true;
}

std::string rangeText(const FPParamDef& p) { return number(p.range_low) + ".." + number(p.range_high); }

} // namespace

// Counts parameters up to the first one with a default; later required ones are not counted.
int FPFunctionDef::RequiredCount() const {
    int n = 0;
    for (const FPParamDef& p : params) {
        if (p.has_default) break;
        ++n;
    }
    return n;
}

// First case-insensitive match, or null.
const FPParamDef* FPFunctionDef::FindParam(std::string_view name) const {
    MSTR w = FromUTF8(name);
    for (const FPParamDef& p : params)
        if (sameName(p.internal_name, w)) return &p;
    return nullptr;
}

// Collects messages rather than throwing. Duplicate names are reported once for each earlier twin.
// Defaults are coerced on a copy so def stays unchanged. After any default, a parameter without
// one is reported.
std::vector<std::string> FPFunctionDef::Problems() const {
    std::vector<std::string> out;
    std::string fn = ToUTF8(internal_name);
    if (result_type != TYPE_VOID && !FPIsSupportedType(result_type))
        out.push_back(fn + ": unsupported result type " + FPTypeName(result_type));
    bool optionalSeen = false;
    for (size_t i = 0; i < params.size(); ++i) {
        const FPParamDef& p = params[i];
        std::string where = fn + ": parameter '" + ToUTF8(p.internal_name) + "'";
        if (!FPIsSupportedType(p.type)) out.push_back(where + " has unsupported type " + FPTypeName(p.type));
        for (size_t j = 0; j < i; ++j)
            if (sameName(params[j].internal_name, p.internal_name))
                out.push_back(where + " is declared twice");
        int b = base_type(p.type);
        if (p.has_range && !(isIntType(b) || isFloatType(b)))
            out.push_back(where + " has a range but type " + FPTypeName(p.type) + " is not numeric");
        if (p.has_range && p.range_low > p.range_high)
            out.push_back(where + " has an empty range " + rangeText(p));
        if (p.has_default) {
            FPValue d = p.def;
            std::string why, shown;
            if (!FPCoercion::coerce(p.type, d, why))
                out.push_back(where + " default " + p.def.ToString() + " is not a " + FPTypeName(p.type));
            else if (!inRange(p, d, shown))
                out.push_back(where + " default " + shown + " is outside " + rangeText(p));
            optionalSeen = true;
        } else if (optionalSeen) {
            out.push_back(where + " is required but follows an optional parameter");
        }
    }
    // Only with a bound implementation: arity is compared, and each argument acceptor is checked
    // for as many positions as both lists share.
    if (bound_) {
        if (argAccepts_.size() != params.size())
            out.push_back(fn + ": implementation takes " + std::to_string(argAccepts_.size()) +
                          " arguments, " + std::to_string(params.size()) + " declared");
        for (size_t i = 0; i < std::min(argAccepts_.size(), params.size()); ++i)
            if (!argAccepts_[i](params[i].type))
                out.push_back(fn + ": implementation argument " + std::to_string(i + 1) + " cannot take a " +
                              FPTypeName(params[i].type) + " ('" + ToUTF8(params[i].internal_name) + "')");
        if (resultAccepts_ && !resultAccepts_(result_type))
            out.push_back(fn + ": implementation result does not match the declared " +
                          FPTypeName(result_type));
    }
    return out;
}

FPError FPFunctionDef::wrongObject(const FPInterface& self) {
    return FPError("the interface object does not implement this function's C++ class");
}

// With no descriptor, the default Interface_ID is returned.
Interface_ID FPInterface::GetID() {
    FPInterfaceDesc* d = GetDesc();
    return d ? d->ID : Interface_ID();
}

// Returns FP_NO_FUNCTION when there is no descriptor or no such name.
FunctionID FPInterface::FindFn(std::string_view name) {
    FPInterfaceDesc* d = GetDesc();
    const FPFunctionDef* f = d ? d->GetFnDef(name) : nullptr;
    return f ? f->ID : FP_NO_FUNCTION;
}

FPStatus FPInterface::Invoke(std::string_view fnName, FPParams* args, FPValue& result) {
    FPInterfaceDesc* d = GetDesc();
    const FPFunctionDef* f = d ? d->GetFnDef(fnName) : nullptr;
    if (!f)
        throw FPError((d ? d->Name() : std::string("interface")) + ": no function named '" +
                      std::string(fnName) + "'");
    return Invoke(f->ID, args, result);
}

// A null args uses the empty none. Otherwise the caller's FPParams is extended with defaults and
// converted in place, so the caller sees the coerced values.
FPStatus FPInterface::Invoke(FunctionID fid, FPParams* args, FPValue& result) {
    FPInterfaceDesc* d = GetDesc();
    if (!d) throw FPError("interface publishes no functions");
    const FPFunctionDef* fn = d->GetFnDef(fid);
    if (!fn) throw FPError(d->Name() + ": no function with id " + std::to_string(fid));
    std::string label = d->Name() + "." + ToUTF8(fn->internal_name);
    FPParams none;
    FPParams& p = args ? *args : none;
    size_t declared = fn->params.size();
    // Extra arguments throw; missing trailing ones take defaults, and one without a default
    // throws.
    if (p.params.size() > declared)
        throw FPError(label + ": takes " + std::to_string(declared) + " argument" +
                      (declared == 1 ? "" : "s") + ", got " + std::to_string(p.params.size()));
    for (size_t i = p.params.size(); i < declared; ++i) {
        const FPParamDef& pd = fn->params[i];
        if (!pd.has_default)
            throw FPError(label + ": missing argument " + std::to_string(i + 1) + " '" +
                          ToUTF8(pd.internal_name) + "' (" + FPTypeName(pd.type) + ")");
        p.params.push_back(pd.def);
    }
    for (size_t i = 0; i < declared; ++i) {
        const FPParamDef& pd = fn->params[i];
        FPValue& v = p.params[i];
        std::string why, shown;
        // given is taken before coercion so the error shows what the caller passed.
        std::string given = v.ToString();
        if (!FPCoercion::coerce(pd.type, v, why))
            throw FPError(label + ": parameter '" + ToUTF8(pd.internal_name) + "' expects " +
                          FPTypeName(pd.type) + ", got " + given + (why.empty() ? "" : " (" + why + ")"));
        if (!inRange(pd, v, shown))
            throw FPError(label + ": parameter '" + ToUTF8(pd.internal_name) + "' " +
                          (v.IsTab() ? shown : "= " + shown) + " is out of range " + rangeText(pd));
    }
    // Errors from the implementation are rethrown with the interface.function label in front.
    try {
        Dispatch(*fn, p, result);
    } catch (const FPError& e) {
        throw FPError(label + ": " + e.what());
    }
    // A void function's result is reset to an empty value, whatever the implementation wrote.
    if (fn->result_type == TYPE_VOID) {
        result = FPValue();
        return FPS_OK;
    }
    // Implementations return the host's BOOL, an int: 0 is false, anything else true.
    if (fn->result_type == TYPE_BOOL && !result.IsTab() && isIntType(result.Type()))
        result = FPValue(result.GetInt() != 0);
    std::string why, given = result.ToString();
    // A result that cannot be coerced to the declared type throws rather than being returned.
    if (!FPCoercion::coerce(fn->result_type, result, why))
        throw FPError(label + ": implementation returned " + given + ", declared " +
                      FPTypeName(fn->result_type));
    return FPS_OK;
}

void FPInterface::Dispatch(const FPFunctionDef& fn, FPParams& args, FPValue& result) {
    if (!fn.thunk) throw FPError("no implementation is bound");
    fn.thunk(*this, args, result);
}

// The description falls back to the internal name. Registering here and unregistering in the
// destructor keeps the registry free of destroyed descriptors.
FPInterfaceDesc::FPInterfaceDesc(const FPInterfaceHeader& h, std::vector<FPFunctionDef> fns)
    : ID(h.id), internal_name(FromUTF8(h.internal_name)),
      description(h.description.empty() ? FromUTF8(h.internal_name) : FromUTF8(h.description)), cd(h.cd),
      flags(h.flags), functions(std::move(fns)) {
    Registry& r = Registry::get();
    std::lock_guard lock(r.mutex);
    r.descs.push_back(this);
}

FPInterfaceDesc::~FPInterfaceDesc() {
    Registry& r = Registry::get();
    std::lock_guard lock(r.mutex);
    r.descs.erase(std::remove(r.descs.begin(), r.descs.end(), this), r.descs.end());
}

// Linear search by ID or by case-insensitive name; the first match wins.
const FPFunctionDef* FPInterfaceDesc::GetFnDef(FunctionID fid) const {
    for (const FPFunctionDef& f : functions)
        if (f.ID == fid) return &f;
    return nullptr;
}

const FPFunctionDef* FPInterfaceDesc::GetFnDef(std::string_view name) const {
    MSTR w = FromUTF8(name);
    for (const FPFunctionDef& f : functions)
        if (sameName(f.internal_name, w)) return &f;
    return nullptr;
}

// Checks that exactly one of the three kinds is set, that static and mixin interfaces have a
// ClassDesc, that function IDs and names are unique, and that the interface ID is not shared. Each
// function's own problems are included with this interface's name in front.
std::vector<std::string> FPInterfaceDesc::Problems() const {
    std::vector<std::string> out;
    std::string me = Name();
    int kinds = ((flags & FP_CORE) ? 1 : 0) + ((flags & FP_STATIC) ? 1 : 0) + ((flags & FP_MIXIN) ? 1 : 0);
    if (kinds != 1) out.push_back(me + ": flags must hold exactly one of FP_CORE, FP_STATIC, FP_MIXIN");
    if ((flags & (FP_STATIC | FP_MIXIN)) && !cd)
        out.push_back(me + ": a class interface needs its ClassDesc");
    for (size_t i = 0; i < functions.size(); ++i) {
        const FPFunctionDef& f = functions[i];
        for (size_t j = 0; j < i; ++j) {
            if (functions[j].ID == f.ID)
                out.push_back(me + ": function id " + std::to_string(f.ID) + " is used twice");
            if (sameName(functions[j].internal_name, f.internal_name))
                out.push_back(me + ": function name '" + ToUTF8(f.internal_name) + "' is used twice");
        }
        for (const std::string& p : f.Problems())
            out.push_back(me + "." + p);
    }
    // GetFPInterfaceDescs returns a copy taken under the lock, so this loop runs without holding
    // it.
    for (FPInterfaceDesc* other : GetFPInterfaceDescs())
        if (other != this && other->ID == ID)
            out.push_back(me + ": interface id is also used by '" + other->Name() + "'");
    return out;
}

std::vector<FPInterfaceDesc*> GetFPInterfaceDescs() {
    Registry& r = Registry::get();
    std::lock_guard lock(r.mutex);
    return r.descs;
}

std::vector<FPInterfaceDesc*> GetClassFPInterfaces(ClassDesc* cd) {
    std::vector<FPInterfaceDesc*> out;
    if (!cd) return out;
    for (FPInterfaceDesc* d : GetFPInterfaceDescs())
        if (d->cd == cd) out.push_back(d);
    return out;
}

// Only core and static interfaces are found here, never mixins. The descriptor itself is the
// returned interface.
FPInterface* GetCOREInterface(Interface_ID id) {
    Registry& r = Registry::get();
    std::lock_guard lock(r.mutex);
    // Latest registration wins, so a reloaded library's interface replaces a stale one.
    for (auto it = r.descs.rbegin(); it != r.descs.rend(); ++it)
        if ((*it)->ID == id && ((*it)->flags & (FP_CORE | FP_STATIC))) return *it;
    return nullptr;
}

FPInterface* GetFPInterface(Interface_ID id) { return GetCOREInterface(id); }

// Name lookup is case-insensitive and newest first, like the ID lookup.
FPInterface* GetFPInterface(std::string_view name) {
    MSTR w = FromUTF8(name);
    Registry& r = Registry::get();
    std::lock_guard lock(r.mutex);
    for (auto it = r.descs.rbegin(); it != r.descs.rend(); ++it)
        if (((*it)->flags & (FP_CORE | FP_STATIC)) && sameName((*it)->internal_name, w)) return *it;
    return nullptr;
}
