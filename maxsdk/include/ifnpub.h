// Function publishing: interfaces whose functions are described by id, name and typed parameters so
// that scripts (and other plug-ins) can call them by name. Types and ranges are enforced at dispatch,
// before the implementation runs.
#pragma once
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>
#include "geom.h"
#include "iparamb2.h"
#include "ref.h"

class ClassDesc;
class FPInterface;
class FPInterfaceDesc;

using FunctionID = short;
inline constexpr FunctionID FP_NO_FUNCTION = -1;

// Result type of a function that returns nothing; also the type of an empty FPValue.
inline constexpr ParamType2 TYPE_VOID = static_cast<ParamType2>(0x7F);
// A scene object (Object*). A node given for it stands for the node's base object (below its modifiers).
inline constexpr ParamType2 TYPE_OBJECT = static_cast<ParamType2>(0x7E);
inline constexpr ParamType2 TYPE_OBJECT_TAB = static_cast<ParamType2>(TYPE_OBJECT | TYPE_TAB);

// Interface descriptor flags.
inline constexpr USHORT FP_MIXIN = 0x0002; // implemented by each object, reached via Animatable::GetInterface
inline constexpr USHORT FP_CORE = 0x0004;  // global, found with GetCOREInterface(Interface_ID)
inline constexpr USHORT FP_STATIC = 0x0008; // global interface of a class: ClassDesc::GetInterface answers it

enum FPStatus { FPS_FAIL = 0, FPS_OK = 1, FPS_NO_SUCH_FUNCTION = -1 };

// A dispatch refused before or after the implementation ran: unknown function, wrong argument
// count, a value of the wrong type or outside its range. what() names interface, function and parameter.
class FPError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Script-facing name of an FP type: ParamTypeName, plus "void" and "object".
const char* FPTypeName(int type);
// The types an interface function may take or return.
bool FPIsSupportedType(int type);
// Reference-valued types: node, texmap, mtl, reftarg, object.
bool FPIsRefType(int type);

// One value crossing an interface: a type tag and the value. Reference values carry the target
// as a ReferenceTarget*; Ref<T>() casts it back.
class FPValue {
public:
    FPValue() = default;
    FPValue(int v) : type_(TYPE_INT), v_(v) {}
    FPValue(bool v) : type_(TYPE_BOOL), v_(v ? 1 : 0) {}
    FPValue(float v) : type_(TYPE_FLOAT), v_(v) {}
    FPValue(double v) : type_(TYPE_FLOAT), v_(float(v)) {}
    FPValue(const MCHAR* v) : type_(TYPE_STRING), v_(MSTR(v ? v : L"")) {}
    FPValue(const char* utf8) : type_(TYPE_STRING), v_(FromUTF8(utf8 ? utf8 : "")) {}
    FPValue(MSTR v) : type_(TYPE_STRING), v_(std::move(v)) {}
    FPValue(const Point3& v) : type_(TYPE_POINT3), v_(Point4(v.x, v.y, v.z, 0)) {}
    FPValue(const Color& v) : type_(TYPE_RGBA), v_(Point4(v.r, v.g, v.b, 1)) {}
    FPValue(const AColor& v) : type_(TYPE_FRGBA), v_(Point4(v.r, v.g, v.b, v.a)) {}
    FPValue(const Matrix3& v) : type_(TYPE_MATRIX3), v_(v) {}
    // Numeric value of a specific numeric type (TYPE_TIMEVALUE, TYPE_WORLD, ...).
    static FPValue Number(ParamType2 type, double v);
    static FPValue String(ParamType2 type, MSTR v);
    // type: TYPE_INODE, TYPE_TEXMAP, TYPE_MTL, TYPE_REFTARG or TYPE_OBJECT; null is allowed.
    static FPValue Ref(ParamType2 type, ReferenceTarget* r);
    // type: a table type (base | TYPE_TAB); the elements keep their own tags.
    static FPValue Tab(ParamType2 type, std::vector<FPValue> items);

    ParamType2 Type() const { return type_; }
    bool IsVoid() const { return type_ == TYPE_VOID; }
    bool IsTab() const { return is_tab(type_); }
    bool IsRef() const { return FPIsRefType(type_); }
    bool IsNumber() const;

    // Readers: each throws FPError when the value is not of a matching kind.
    int GetInt() const;     // integer kinds and booleans
    bool GetBool() const;   // booleans
    float GetFloat() const; // float and integer kinds
    const MSTR& GetString() const;
    ReferenceTarget* GetRef() const;
    Point3 GetPoint3() const;
    Color GetColor() const;   // colours of both kinds
    AColor GetAColor() const; // colours of both kinds (alpha 1 for TYPE_RGBA)
    Matrix3 GetMatrix3() const;
    const std::vector<FPValue>& GetTab() const;
    template <class T>
    T* Ref() const {
        return dynamic_cast<T*>(GetRef());
    }

    // Readable description for messages: "integer 3", "string \"a\"", "node <ClassName>".
    std::string ToString() const;
    bool operator==(const FPValue& o) const;

private:
    friend struct FPCoercion;
    ParamType2 type_ = TYPE_VOID;
    std::variant<std::monostate, int, float, MSTR, ReferenceTarget*, Point4, Matrix3, std::vector<FPValue>>
        v_;
};

// Arguments of one call, by position. Invoke converts them in place to the declared types and
// appends the defaults of omitted trailing parameters.
class FPParams {
public:
    FPParams() = default;
    FPParams(std::initializer_list<FPValue> values) : params(values) {}
    int Count() const { return static_cast<int>(params.size()); }
    FPValue& operator[](int i) { return params[size_t(i)]; }
    const FPValue& operator[](int i) const { return params[size_t(i)]; }
    std::vector<FPValue> params;
};

// One parameter of a published function. A default makes it optional (it may be omitted from the
// end of the argument list). A range applies to numeric types and to each element of numeric tables.
struct FPParamDef {
    MSTR internal_name;
    MSTR description;
    ParamType2 type = TYPE_INT;
    bool has_range = false;
    double range_low = 0, range_high = 0;
    bool has_default = false;
    FPValue def;

    FPParamDef& caption(std::string_view s) {
        description = FromUTF8(s);
        return *this;
    }
    template <class N>
    requires std::is_arithmetic_v<N> FPParamDef& range(N lo, N hi) {
        has_range = true;
        range_low = double(lo);
        range_high = double(hi);
        return *this;
    }
    FPParamDef& defaultValue(FPValue v) {
        has_default = true;
        def = std::move(v);
        return *this;
    }
};
inline FPParamDef FPArg(ParamType2 type, std::string_view name, std::string_view caption = {}) {
    FPParamDef p;
    p.type = type;
    p.internal_name = FromUTF8(name);
    p.description = caption.empty() ? p.internal_name : FromUTF8(caption);
    return p;
}

template <class T>
struct FPArgTraits;

// One published function: id, internal name, caption, result type, parameters and, optionally, the
// member function that implements it (bound with impl; its C++ signature is checked against the
// declared types when the interface is registered).
class FPFunctionDef {
public:
    using Thunk = std::function<void(FPInterface& self, FPParams& args, FPValue& result)>;

    FunctionID ID = FP_NO_FUNCTION;
    MSTR internal_name;
    MSTR description;
    ParamType2 result_type = TYPE_VOID;
    std::vector<FPParamDef> params;
    Thunk thunk;

    FPFunctionDef& caption(std::string_view s) {
        description = FromUTF8(s);
        return *this;
    }
    FPFunctionDef& arg(FPParamDef p) {
        params.push_back(std::move(p));
        return *this;
    }
    FPFunctionDef& args(std::vector<FPParamDef> ps) {
        for (auto& p : ps)
            params.push_back(std::move(p));
        return *this;
    }
    template <class C, class R, class... A>
    FPFunctionDef& impl(R (C::*m)(A...)) {
        bindSignature<R, A...>();
        thunk = [m](FPInterface& self, FPParams& p, FPValue& result) {
            call<C, R, A...>(
                self, p, result, [m](C& c, auto&&... a) { return (c.*m)(std::forward<decltype(a)>(a)...); },
                std::index_sequence_for<A...>{});
        };
        return *this;
    }
    template <class C, class R, class... A>
    FPFunctionDef& impl(R (C::*m)(A...) const) {
        bindSignature<R, A...>();
        thunk = [m](FPInterface& self, FPParams& p, FPValue& result) {
            call<C, R, A...>(
                self, p, result, [m](C& c, auto&&... a) { return (c.*m)(std::forward<decltype(a)>(a)...); },
                std::index_sequence_for<A...>{});
        };
        return *this;
    }
    int RequiredCount() const; // parameters before the first optional one
    const FPParamDef* FindParam(std::string_view name) const;
    // Declaration faults of this function (bad default, range on a non-numeric type, a bound
    // implementation whose C++ signature does not match): empty when sound.
    std::vector<std::string> Problems() const;

private:
    using Accepts = bool (*)(ParamType2);
    template <class R, class... A>
    void bindSignature() {
        static_assert(((!std::is_lvalue_reference_v<A> || std::is_const_v<std::remove_reference_t<A>>)&&...),
                      "published functions take their arguments by value or const reference");
        argAccepts_ = {&FPArgTraits<std::decay_t<A>>::accepts...};
        if constexpr (std::is_void_v<R>)
            resultAccepts_ = [](ParamType2 t) { return t == TYPE_VOID; };
        else
            resultAccepts_ = &FPArgTraits<std::decay_t<R>>::accepts;
        bound_ = true;
    }
    template <class C, class R, class... A, class F, size_t... I>
    static void call(FPInterface& self, FPParams& p, FPValue& result, F&& f, std::index_sequence<I...>);
    static FPError wrongObject(const FPInterface& self);

    bool bound_ = false;
    std::vector<Accepts> argAccepts_;
    Accepts resultAccepts_ = nullptr;
};
inline FPFunctionDef FPFn(FunctionID id, std::string_view name, ParamType2 result) {
    FPFunctionDef f;
    f.ID = id;
    f.internal_name = FromUTF8(name);
    f.description = f.internal_name;
    f.result_type = result;
    return f;
}

// Base of every function-published interface. Invoke checks the call against the descriptor and
// then runs Dispatch, which by default calls the bound implementation of the function.
class FPInterface : public BaseInterface {
public:
    // Null for an interface that publishes no functions (only C++ virtuals).
    virtual FPInterfaceDesc* GetDesc() { return nullptr; }
    Interface_ID GetID() override;

    // Converts args in place to the declared types (adding defaults), checks ranges, runs the
    // function and checks its result type. Throws FPError naming interface, function and parameter.
    FPStatus Invoke(FunctionID fid, FPParams* args, FPValue& result);
    FPStatus Invoke(FunctionID fid, FPValue& result) { return Invoke(fid, nullptr, result); }
    FPStatus Invoke(std::string_view fnName, FPParams* args, FPValue& result);
    // FP_NO_FUNCTION when the interface publishes no function of that name (case-insensitive).
    FunctionID FindFn(std::string_view name);

protected:
    // Runs one validated call; override for hand-written dispatch instead of impl bindings.
    virtual void Dispatch(const FPFunctionDef& fn, FPParams& args, FPValue& result);
};

// An interface that each object implements; its descriptor is a separate FPInterfaceDesc with FP_MIXIN.
class FPMixinInterface : public FPInterface {};

struct FPInterfaceHeader {
    Interface_ID id;
    std::string_view internal_name;
    std::string_view description;
    ClassDesc* cd = nullptr; // owning class for FP_STATIC and FP_MIXIN
    USHORT flags = FP_CORE;
};

// Describes an interface: id, names, owning class and function table. A descriptor registers itself
// while it exists. For FP_CORE and FP_STATIC interfaces the descriptor is also the implementation
// (derive from it, as FPStaticInterface); a mixin's descriptor is shared by all implementing objects.
class FPInterfaceDesc : public FPInterface {
public:
    FPInterfaceDesc(const FPInterfaceHeader& h, std::vector<FPFunctionDef> fns);
    FPInterfaceDesc(const FPInterfaceDesc&) = delete;
    FPInterfaceDesc& operator=(const FPInterfaceDesc&) = delete;
    ~FPInterfaceDesc() override;

    FPInterfaceDesc* GetDesc() override { return this; }
    Interface_ID GetID() override { return ID; }

    Interface_ID ID;
    MSTR internal_name;
    MSTR description;
    ClassDesc* cd;
    USHORT flags;
    std::vector<FPFunctionDef> functions;

    const FPFunctionDef* GetFnDef(FunctionID fid) const;
    const FPFunctionDef* GetFnDef(std::string_view name) const;
    // Declaration faults (duplicate ids or names, faults of the functions, an id already taken by
    // another registered interface): empty when sound.
    std::vector<std::string> Problems() const;
    std::string Name() const { return ToUTF8(internal_name); }
};
using FPStaticInterface = FPInterfaceDesc;

// Global (FP_CORE and FP_STATIC) interfaces by id; null when none is registered.
FPInterface* GetCOREInterface(Interface_ID id);
FPInterface* GetFPInterface(Interface_ID id);
// Global interface by internal name, case-insensitive; null when none.
FPInterface* GetFPInterface(std::string_view name);
// Every registered descriptor (global and mixin) in registration order.
std::vector<FPInterfaceDesc*> GetFPInterfaceDescs();
// The descriptors whose owning class is cd.
std::vector<FPInterfaceDesc*> GetClassFPInterfaces(ClassDesc* cd);

template <class C, class R, class... A, class F, size_t... I>
void FPFunctionDef::call(FPInterface& self, FPParams& p, FPValue& result, F&& f, std::index_sequence<I...>) {
    C* obj = dynamic_cast<C*>(&self);
    if (!obj) throw wrongObject(self);
    if constexpr (std::is_void_v<R>) {
        f(*obj, FPArgTraits<std::decay_t<A>>::get(p.params[I])...);
        result = FPValue();
    } else {
        result =
            FPArgTraits<std::decay_t<R>>::put(f(*obj, FPArgTraits<std::decay_t<A>>::get(p.params[I])...));
    }
}

// C++ types a bound implementation may take or return, with the FP types each one accepts.
template <>
struct FPArgTraits<int> {
    static bool accepts(ParamType2 t) {
        return t == TYPE_INT || t == TYPE_BOOL || t == TYPE_TIMEVALUE || t == TYPE_INDEX ||
               t == TYPE_RADIOBTN_INDEX;
    }
    static int get(const FPValue& v) { return v.GetInt(); }
    static FPValue put(int v) { return FPValue(v); }
};
template <>
struct FPArgTraits<bool> {
    static bool accepts(ParamType2 t) { return t == TYPE_BOOL; }
    static bool get(const FPValue& v) { return v.GetBool(); }
    static FPValue put(bool v) { return FPValue(v); }
};
template <>
struct FPArgTraits<float> {
    static bool accepts(ParamType2 t) {
        return t == TYPE_FLOAT || t == TYPE_WORLD || t == TYPE_ANGLE || t == TYPE_PCNT_FRAC ||
               t == TYPE_COLOR_CHANNEL;
    }
    static float get(const FPValue& v) { return v.GetFloat(); }
    static FPValue put(float v) { return FPValue(v); }
};
template <>
struct FPArgTraits<double> : FPArgTraits<float> {
    static double get(const FPValue& v) { return v.GetFloat(); }
    static FPValue put(double v) { return FPValue(v); }
};
template <>
struct FPArgTraits<MSTR> {
    static bool accepts(ParamType2 t) { return t == TYPE_STRING || t == TYPE_FILENAME; }
    static const MSTR& get(const FPValue& v) { return v.GetString(); }
    static FPValue put(MSTR v) { return FPValue(std::move(v)); }
};
template <>
struct FPArgTraits<const MCHAR*> : FPArgTraits<MSTR> {
    static const MCHAR* get(const FPValue& v) { return v.GetString().c_str(); }
    static FPValue put(const MCHAR* v) { return FPValue(v); }
};
template <>
struct FPArgTraits<std::string> : FPArgTraits<MSTR> {
    static std::string get(const FPValue& v) { return ToUTF8(v.GetString()); }
    static FPValue put(const std::string& v) { return FPValue(v.c_str()); }
};
template <>
struct FPArgTraits<Point3> {
    static bool accepts(ParamType2 t) { return t == TYPE_POINT3; }
    static Point3 get(const FPValue& v) { return v.GetPoint3(); }
    static FPValue put(const Point3& v) { return FPValue(v); }
};
template <>
struct FPArgTraits<Color> {
    static bool accepts(ParamType2 t) { return t == TYPE_RGBA || t == TYPE_FRGBA; }
    static Color get(const FPValue& v) { return v.GetColor(); }
    static FPValue put(const Color& v) { return FPValue(v); }
};
template <>
struct FPArgTraits<AColor> : FPArgTraits<Color> {
    static AColor get(const FPValue& v) { return v.GetAColor(); }
    static FPValue put(const AColor& v) { return FPValue(v); }
};
template <>
struct FPArgTraits<Matrix3> {
    static bool accepts(ParamType2 t) { return t == TYPE_MATRIX3; }
    static Matrix3 get(const FPValue& v) { return v.GetMatrix3(); }
    static FPValue put(const Matrix3& v) { return FPValue(v); }
};
template <>
struct FPArgTraits<FPValue> {
    static bool accepts(ParamType2 t) { return true; }
    static const FPValue& get(const FPValue& v) { return v; }
    static FPValue put(FPValue v) { return v; }
};
// Node, map, material and other reference targets; the declared type decides the tag.
template <class T>
struct FPArgTraits<T*> {
    static_assert(std::is_base_of_v<ReferenceTarget, T>, "pointer arguments must be reference targets");
    static bool accepts(ParamType2 t) { return FPIsRefType(t); }
    static T* get(const FPValue& v) {
        ReferenceTarget* r = v.GetRef();
        T* t = dynamic_cast<T*>(r);
        if (r && !t) throw FPError("value " + v.ToString() + " is not of the implementation's C++ class");
        return t;
    }
    static FPValue put(T* v) { return FPValue::Ref(TYPE_REFTARG, v); }
};
template <class E>
struct FPArgTraits<std::vector<E>> {
    static bool accepts(ParamType2 t) { return is_tab(t) && FPArgTraits<E>::accepts(base_type(t)); }
    static std::vector<E> get(const FPValue& v) {
        std::vector<E> out;
        for (const FPValue& e : v.GetTab())
            out.push_back(FPArgTraits<E>::get(e));
        return out;
    }
    static FPValue put(const std::vector<E>& v) {
        std::vector<FPValue> items;
        for (const E& e : v)
            items.push_back(FPArgTraits<E>::put(e));
        ParamType2 base = items.empty() ? TYPE_VOID : items.front().Type();
        return FPValue::Tab(static_cast<ParamType2>(base | TYPE_TAB), std::move(items));
    }
};
