/*
 * Exposes function-publishing interfaces to Lua scripts as userdata handles carrying the
 * qmax.interface metatable. Indexing a handle looks a function up by name in the interface's
 * descriptor and returns a closure over the handle and the function id. Calling that closure
 * converts each Lua argument with toFP against the declared parameter type, invokes the function,
 * and converts the result back with pushFP. A handle for a mixin keeps its owning object in a user
 * value, so every use first checks that the object still exists. openInterfaces also gives the
 * global table a metatable, so unknown global names resolve to global interfaces or to class
 * constructors that forward to create.
 */
#include <climits>
#include <cmath>
#include <ifnpub.h>
#include <plugapi.h>
#include "LuaObjects.h"

namespace qmax {
namespace {

// Registry key of the metatable that marks interface handles; luaL_testudata compares against it,
// so only userdata made by pushInterface pass testIface.
constexpr const char* IFACE = "qmax.interface";

// Payload of an interface handle, allocated by pushInterface with exactly one user value slot.
struct IfaceUd {
    FPInterface* iface;
    bool hasOwner; // a mixin: user value 1 holds its object, which must still exist
};

// Returns null for anything that is not an interface handle, including non-userdata, so callers
// can test a value without raising a Lua error.
IfaceUd* testIface(lua_State* L, int idx) { return static_cast<IfaceUd*>(luaL_testudata(L, idx, IFACE)); }

// The interface behind the handle at idx; throws when its object has been deleted.
FPInterface* liveInterface(lua_State* L, int idx) {
    IfaceUd* u = testIface(L, idx);
    if (!u) throw ScriptError("expected an interface, got " + describe(L, idx));
    if (u->hasOwner) {
        // Pushes the owner's object handle from user value 1; whether its Holder still has a
        // target decides liveness.
        lua_getiuservalue(L, idx, 1);
        bool alive = true;
        try {
            // toObject throws when the owner was deleted and returns null for nil; both count as
            // dead.
            alive = toObject(L, -1, "interface", "owner") != nullptr;
        } catch (const ScriptError&) {
            alive = false;
        }
        // The owner is popped before any throw, so the stack is balanced on both paths.
        lua_pop(L, 1);
        if (!alive) throw ScriptError("the object of this interface has been deleted");
    }
    return u->iface;
}

// Falls back to the word interface when there is no descriptor, so messages never dereference a
// null descriptor.
std::string ifaceName(FPInterface* f) {
    FPInterfaceDesc* d = f->GetDesc();
    return d ? d->Name() : std::string("interface");
}

// Lua value -> FPValue. Only tables need the declared type (tables of values, or a point/colour).
FPValue toFP(lua_State* L, int idx, ParamType2 declared, const std::string& who) {
    // Made absolute because later calls push values, which would shift a negative index; the
    // recursive call passes -1.
    idx = lua_absindex(L, idx);
    switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL:
        return FPValue();
    case LUA_TBOOLEAN:
        return FPValue(lua_toboolean(L, idx) != 0);
    case LUA_TNUMBER:
        // Integers that fit in 32 bits become int values: 5 becomes an int, while 2^40 falls
        // through to the double path.
        if (lua_isinteger(L, idx)) {
            lua_Integer i = lua_tointeger(L, idx);
            if (i >= INT_MIN && i <= INT_MAX) return FPValue(int(i));
        }
        // Implementations store what they are given: a number that is not finite, or that a float
        // parameter cannot hold, never reaches them.
        if (!std::isfinite(lua_tonumber(L, idx)) || kind_of(base_type(declared)) == PBKind::Float)
            storableFloat(lua_tonumber(L, idx), who);
        // storableFloat is called only for its check; its result is discarded and the double is
        // passed unchanged.
        return FPValue(lua_tonumber(L, idx));
    case LUA_TSTRING:
        // Filename parameters have their raw UTF-8 bytes checked by checkPath before conversion to
        // a wide string.
        if (base_type(declared) == TYPE_FILENAME) {
            size_t n = 0;
            const char* s = lua_tolstring(L, idx, &n);
            checkPath(std::string_view(s, n), who);
        }
        return FPValue(toWide(L, idx));
    default:
        break;
    }
    // An object handle becomes a reference; a deleted object makes toObject throw, naming the
    // parameter.
    if (isObject(L, idx)) return FPValue::Ref(TYPE_REFTARG, toObject(L, idx, who.c_str(), "argument"));
    Matrix3 m;
    // The matrix test comes before the table tests, so a matrix value is never read as an array or
    // a vector.
    if (toMatrix3(L, idx, m)) return FPValue(m);
    // A table becomes a tab only when the parameter is declared as one. Each element is converted
    // with the base type, so a nested table can only be a point or colour.
    if (lua_type(L, idx) == LUA_TTABLE && is_tab(declared)) {
        std::vector<FPValue> items;
        int n = arrayLength(L, idx);
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, idx, i);
            items.push_back(toFP(L, -1, base_type(declared), who));
            lua_pop(L, 1);
        }
        return FPValue::Tab(base_type(declared), std::move(items));
    }
    float c[4];
    int n = 0;
    VecKind kind;
    if (toVec(L, idx, c, n, &kind)) {
        checkFinite(c, n, who);
        bool table = lua_type(L, idx) == LUA_TTABLE;
        // A Color handle, or a 3-value table for an RGBA parameter, becomes Color: {1, 0.5, 0}
        // declared RGBA gives Color(1, 0.5, 0).
        if (kind == VecKind::Color || (table && declared == TYPE_RGBA && n == 3))
            return FPValue(Color(c[0], c[1], c[2]));
        // An AColor handle, or any other table for FRGBA or RGBA, becomes AColor. A missing fourth
        // value means alpha 1: {1,0,0} for FRGBA gives (1,0,0,1).
        if (kind == VecKind::AColor || (table && (declared == TYPE_FRGBA || declared == TYPE_RGBA)))
            return FPValue(AColor(c[0], c[1], c[2], n == 4 ? c[3] : 1.f));
        // Any other 3-value vector becomes a Point3; a 4-value vector that matched no colour case
        // falls through to the error.
        if (n == 3) return FPValue(Point3(c[0], c[1], c[2]));
    }
    // Functions, threads and unmatched tables or userdata end here; the message names the declared
    // type.
    throw ScriptError(who + " expects " + FPTypeName(declared) + ", got " + describe(L, idx));
}

// Converts an FPValue to Lua, recursing into tab elements. Whatever no test matches is pushed as a
// float, so bool, reference and string tests must come before the integer tests and the float
// fallback.
void pushFP(lua_State* L, const FPValue& v) {
    ParamType2 t = v.Type();
    // Void values become nil.
    if (v.IsVoid()) return lua_pushnil(L);
    if (v.IsTab()) {
        const auto& items = v.GetTab();
        // Tabs become 1-based Lua arrays, preallocated to the tab's size.
        lua_createtable(L, int(items.size()), 0);
        for (size_t i = 0; i < items.size(); ++i) {
            pushFP(L, items[i]);
            lua_rawseti(L, -2, lua_Integer(i + 1));
        }
        return;
    }
    if (t == TYPE_BOOL) return lua_pushboolean(L, v.GetBool());
    if (v.IsRef()) return pushObject(L, v.GetRef());
    if (t == TYPE_STRING || t == TYPE_FILENAME) return pushWide(L, v.GetString().c_str());
    if (t == TYPE_POINT3) return pushPoint3(L, v.GetPoint3());
    if (t == TYPE_RGBA) return pushColor(L, v.GetColor());
    if (t == TYPE_FRGBA) return pushAColor(L, v.GetAColor());
    if (t == TYPE_MATRIX3) return pushMatrix3(L, v.GetMatrix3());
    if (t == TYPE_INT || t == TYPE_TIMEVALUE || t == TYPE_INDEX || t == TYPE_RADIOBTN_INDEX)
        return lua_pushinteger(L, v.GetInt());
    lua_pushnumber(L, v.GetFloat());
}

// Upvalues: the interface handle and the function id. iface.fn(args) or iface:fn(args).
int callFn(lua_State* L) {
    // The interface is checked again on every call, so a closure kept after its mixin owner was
    // deleted raises an error instead of invoking.
    return guarded(L, [&] {
        FPInterface* f = liveInterface(L, lua_upvalueindex(1));
        auto fid = FunctionID(lua_tointeger(L, lua_upvalueindex(2)));
        const FPFunctionDef* fn = f->GetDesc()->GetFnDef(fid);
        int first = 1;
        // With method syntax the handle itself arrives first. It is skipped only when it is the
        // same interface, so a different interface handle is still passed as an argument.
        if (testIface(L, 1) && liveInterface(L, 1) == f) first = 2;
        std::string label = ifaceName(f) + "." + ToUTF8(fn->internal_name);
        FPParams args;
        int top = lua_gettop(L);
        for (int i = first; i <= top; ++i) {
            size_t k = size_t(i - first);
            // Arguments beyond the declared parameters get TYPE_VOID and convert by their Lua type
            // alone, so a plain array table among them is rejected.
            ParamType2 declared = k < fn->params.size() ? fn->params[k].type : TYPE_VOID;
            // Names the parameter by its internal name, or by its 1-based position when
            // undeclared, giving for example "Foo.bar: parameter 3".
            std::string who = label + ": parameter " +
                              (k < fn->params.size() ? "'" + ToUTF8(fn->params[k].internal_name) + "'"
                                                     : std::to_string(k + 1));
            args.params.push_back(toFP(L, i, declared, who));
        }
        FPValue result;
        f->Invoke(fid, &args, result);
        // A void result returns no values to Lua rather than nil.
        if (result.IsVoid()) return 0;
        // Script functions of the library answer a failure as text beginning "[ERROR] " instead of
        // throwing; a script gets it as an error so that an unchecked failure cannot pass silently.
        if (result.Type() == TYPE_STRING || result.Type() == TYPE_FILENAME) {
            static const std::wstring marker = L"[ERROR] ";
            const MSTR& text = result.GetString();
            if (text.compare(0, marker.size(), marker) == 0)
                throw ScriptError(label + ": " + ToUTF8(text.substr(marker.size())));
        }
        pushFP(L, result);
        return 1;
    });
}

// Each lookup builds a new closure and nothing is cached; a non-string key or an unknown name
// raises an error naming the interface.
int ifaceIndex(lua_State* L) {
    return guarded(L, [&] {
        FPInterface* f = liveInterface(L, 1);
        std::string name = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : describe(L, 2);
        FPInterfaceDesc* d = f->GetDesc();
        const FPFunctionDef* fn = d ? d->GetFnDef(name) : nullptr;
        if (!fn) throw ScriptError(ifaceName(f) + " has no function '" + name + "'");
        // The handle and the function id become upvalues 1 and 2, which callFn reads.
        lua_pushvalue(L, 1);
        lua_pushinteger(L, fn->ID);
        lua_pushcclosure(L, callFn, 2);
        return 1;
    });
}

int ifaceToString(lua_State* L) {
    IfaceUd* u = testIface(L, 1);
    lua_pushfstring(L, "<interface %s>", ifaceName(u->iface).c_str());
    return 1;
}

// Compares the interface pointers, so two separately made handles to one interface are equal.
int ifaceEq(lua_State* L) {
    IfaceUd* a = testIface(L, 1);
    IfaceUd* b = testIface(L, 2);
    lua_pushboolean(L, a && b && a->iface == b->iface);
    return 1;
}

// Mixin wins over static when both flags are set; neither flag gives core.
const char* kindOf(USHORT flags) {
    return (flags & FP_MIXIN) ? "mixin" : (flags & FP_STATIC) ? "static" : "core";
}

// A parameter without a default pushes nil, which leaves the default field absent when it is set.
void pushDefault(lua_State* L, const FPParamDef& p) {
    if (!p.has_default) return lua_pushnil(L);
    FPValue d = p.def;
    pushFP(L, d);
}

void pushInfo(lua_State* L, FPInterfaceDesc* d) {
    lua_newtable(L);
    pushWide(L, d->internal_name.c_str());
    lua_setfield(L, -2, "name");
    pushWide(L, d->description.c_str());
    lua_setfield(L, -2, "description");
    lua_pushstring(L, kindOf(d->flags));
    lua_setfield(L, -2, "kind");
    char id[32];
    // The id is two eight-digit hex halves, the same format classIdText produces.
    std::snprintf(id, sizeof id, "0x%08lX,0x%08lX", d->ID.PartA(), d->ID.PartB());
    lua_pushstring(L, id);
    lua_setfield(L, -2, "id");
    if (d->cd) {
        // Class descriptors without an internal name fall back to their display class name.
        pushWide(L, d->cd->InternalName() ? d->cd->InternalName() : d->cd->ClassName());
        lua_setfield(L, -2, "class");
    }
    lua_newtable(L);
    int i = 0;
    for (const FPFunctionDef& fn : d->functions) {
        lua_newtable(L);
        pushWide(L, fn.internal_name.c_str());
        lua_setfield(L, -2, "name");
        pushWide(L, fn.description.c_str());
        lua_setfield(L, -2, "description");
        lua_pushinteger(L, fn.ID);
        lua_setfield(L, -2, "id");
        lua_pushstring(L, FPTypeName(fn.result_type));
        lua_setfield(L, -2, "result");
        lua_newtable(L);
        int k = 0;
        for (const FPParamDef& p : fn.params) {
            lua_newtable(L);
            pushWide(L, p.internal_name.c_str());
            lua_setfield(L, -2, "name");
            pushWide(L, p.description.c_str());
            lua_setfield(L, -2, "description");
            lua_pushstring(L, FPTypeName(p.type));
            lua_setfield(L, -2, "type");
            if (p.has_range) {
                lua_pushnumber(L, p.range_low);
                lua_setfield(L, -2, "min");
                lua_pushnumber(L, p.range_high);
                lua_setfield(L, -2, "max");
            }
            pushDefault(L, p);
            lua_setfield(L, -2, "default");
            // Each parameter table is appended to the params array below it; the nesting relies on
            // every push being matched by one set.
            lua_rawseti(L, -2, ++k);
        }
        lua_setfield(L, -2, "params");
        lua_rawseti(L, -2, ++i);
    }
    lua_setfield(L, -2, "functions");
}

// Finds only global interfaces; mixins are reached through obj:interface(name).
int lInterface(lua_State* L) {
    return guarded(L, [&] {
        std::string name = argString(L, 1, "interface", "interface name");
        FPInterface* f = GetFPInterface(name);
        if (!f) throw ScriptError("interface: no global interface named '" + name + "'");
        // Global interfaces get no owner, so no liveness check applies to them.
        pushInterface(L, f, nullptr);
        return 1;
    });
}

int lInterfaces(lua_State* L) {
    return guarded(L, [&] {
        lua_newtable(L);
        int i = 0;
        for (FPInterfaceDesc* d : GetFPInterfaceDescs()) {
            pushInfo(L, d);
            lua_rawseti(L, -2, ++i);
        }
        return 1;
    });
}

// Describes an existing handle's interface in the same table shape that interfaces() lists.
int lFpInfo(lua_State* L) {
    return guarded(L, [&] {
        FPInterface* f = liveInterface(L, 1);
        if (!f->GetDesc()) throw ScriptError("fpinfo: the interface publishes no functions");
        pushInfo(L, f->GetDesc());
        return 1;
    });
}

// Constructor of a class found through a global name: QuenraMtl{...} == create("QuenraMtl", {...}).
int classCtor(lua_State* L) {
    // Uses the create function saved when the bindings opened, so reassigning the global create in
    // a script does not change constructors.
    lua_getfield(L, LUA_REGISTRYINDEX, "qmax.create");
    lua_insert(L, 1);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 2);
    // The stack is now create, the class name, then the caller's arguments. The call is
    // unprotected, so errors from create propagate to the script unchanged.
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// Unknown globals resolve to global interfaces by name, then to class constructors.
int globalIndex(lua_State* L) {
    // Non-string keys resolve to nothing, like an absent global.
    if (lua_type(L, 2) != LUA_TSTRING) return 0;
    return guarded(L, [&] {
        std::string name = lua_tostring(L, 2);
        // A name matching both a global interface and a class resolves to the interface.
        if (FPInterface* f = GetFPInterface(name)) {
            pushInterface(L, f, nullptr);
            return 1;
        }
        if (ClassDirectory::Get().FindByName(name)) {
            lua_pushvalue(L, 2);
            lua_pushcclosure(L, classCtor, 1);
            return 1;
        }
        // Zero results make the lookup nil, as for any undefined global.
        return 0;
    });
}

} // namespace

void pushInterface(lua_State* L, FPInterface* iface, ReferenceTarget* owner) {
    // One user value slot is always allocated; it stays nil for global interfaces. Each call makes
    // a new handle, unlike pushObject, which reuses handles.
    auto* u = static_cast<IfaceUd*>(lua_newuserdatauv(L, sizeof(IfaceUd), 1));
    u->iface = iface;
    u->hasOwner = owner != nullptr;
    luaL_setmetatable(L, IFACE);
    if (owner) {
        // Storing the owner's handle keeps that Lua object, and so its Holder and lock, alive as
        // long as this interface handle.
        pushObject(L, owner);
        lua_setiuservalue(L, -2, 1);
    }
}

void openInterfaces(lua_State* L) {
    luaL_newmetatable(L, IFACE);
    static const luaL_Reg meta[] = {
        {"__index", ifaceIndex}, {"__tostring", ifaceToString}, {"__eq", ifaceEq}, {nullptr, nullptr}};
    luaL_setfuncs(L, meta, 0);
    lua_pop(L, 1);
    setGlobal(L, "interface", lInterface);
    setGlobal(L, "interfaces", lInterfaces);
    setGlobal(L, "fpinfo", lFpInfo);

    // create must already be a global, as openObjects makes it; classCtor calls this registry
    // copy.
    lua_getglobal(L, "create");
    lua_setfield(L, LUA_REGISTRYINDEX, "qmax.create");
    lua_pushglobaltable(L);
    lua_newtable(L);
    // Only reads of absent globals reach globalIndex; existing globals are found directly.
    lua_pushcfunction(L, globalIndex);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
}

} // namespace qmax
