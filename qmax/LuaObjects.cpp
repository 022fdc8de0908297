/*
 * Wraps host reference targets as Lua userdata objects and reads and writes their parameter-block
 * parameters. pushObject gives each live target one handle, found again through a weak-valued
 * cache keyed by the target pointer. Each handle owns a Holder that locks the target against
 * auto-deletion and sees its reference cleared when the target is deleted. Field access on an
 * object tries the shared methods table, then registered property providers, then a parameter
 * found by internal name across the target's blocks. elementFromLua and pushElement convert single
 * values by parameter kind, and openObjects must run before addMethods, the methods or create are
 * used.
 */
#include <cmath>
#include <cstdio>
#include <ifnpub.h>
#include <inode.h>
#include <iparamb2.h>
#include <plugapi.h>
#include "LuaObjects.h"

namespace qmax {
namespace {

// Registry key of the metatable of object handles; it also holds the methods table.
constexpr const char* OBJ = "qmax.object";
// Registry key of the weak cache that maps target pointers to their handles.
constexpr const char* CACHE = "qmax.objectcache";

// Watches one target for a script: keeps it from auto-deletion and notices when the host deletes it.
// A weak dependency, so it neither clones nor saves with the target.
class Holder : public ReferenceMaker {
public:
    // Locks the target first, then takes reference 0; ReplaceReference stores the pointer through
    // SetReference, which is the only place target_ is assigned.
    explicit Holder(ReferenceTarget* t) {
        t->LockAutoDelete(true);
        ReplaceReference(0, t);
    }
    // Null once the reference has been cleared, which is how every handle detects a deleted
    // object.
    ReferenceTarget* target() const { return target_; }
    // Unlocks the target; it is deleted now when nothing else depends on it. A node keeps itself
    // alive until the scene deletes it; one the script made and never placed in the scene is the
    // script's to delete.
    void release() {
        ReferenceTarget* t = target_;
        if (!t) return;
        // The node cast is made while the target is still held.
        auto* node = madeByScript_ ? dynamic_cast<INode*>(t) : nullptr;
        t->LockAutoDelete(false);
        // TRUE lets the reference system delete the target now if nothing else depends on it.
        ReplaceReference(0, nullptr, TRUE);
        // An unparented, non-root, childless script-made node with no dependents is unlocked again
        // and offered for auto-deletion.
        if (node && !node->GetParentNode() && !node->IsRootNode() && node->NumberOfChildren() == 0 &&
            !node->HasDependents()) {
            node->LockAutoDelete(false);
            node->MaybeAutoDelete();
        }
    }
    void markMadeByScript() { madeByScript_ = true; }
    // One reference slot, index 0, holds the target.
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return target_; }
    BOOL IsRealDependency(ReferenceTarget*) override { return FALSE; }
    // Messages from the target are ignored; deletion is seen only through SetReference.
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override {
        return REF_SUCCEED;
    }

protected:
    void SetReference(int, RefTargetHandle r) override { target_ = r; }

private:
    ReferenceTarget* target_ = nullptr;
    // Set only by lCreate for objects the script created; release uses it to decide on node
    // cleanup.
    bool madeByScript_ = false;
};

// Payload of an object handle. holder is null while the handle is being built and after __gc.
struct ObjUd {
    Holder* holder;
};

ObjUd* testObj(lua_State* L, int idx) { return static_cast<ObjUd*>(luaL_testudata(L, idx, OBJ)); }

ReferenceTarget* self(lua_State* L, const char* fn) { return selfObject(L, fn); }

// Registered property providers, tried in insertion order by objIndex and objNewIndex before
// parameters.
std::vector<PropertyProvider>& providers() {
    static std::vector<PropertyProvider> p;
    return p;
}

// %g keeps range messages short: 0.5 and 100 rather than 0.500000 and 100.000000.
std::string number(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Superclass that a reference parameter of this base type requires; zero means any target is
// accepted.
SClass_ID requiredSuperClass(int base) {
    switch (base) {
    case TYPE_TEXMAP:
        return TEXMAP_CLASS_ID;
    case TYPE_MTL:
        return MATERIAL_CLASS_ID;
    case TYPE_INODE:
        return BASENODE_CLASS_ID;
    default:
        return 0;
    }
}

// Pushes a parameter-definition number (a default or a range bound) held as up to four doubles.
// Text comes from s, which callers pass empty for range bounds. Ints are rounded to nearest, so
// 2.6 gives 3.
void pushNum(lua_State* L, int base, const PBNum& n, const MSTR& s) {
    switch (kind_of(base)) {
    case PBKind::Float:
        lua_pushnumber(L, n.c[0]);
        break;
    case PBKind::Int:
        if (base == TYPE_BOOL)
            lua_pushboolean(L, n.c[0] != 0);
        else
            lua_pushinteger(L, lua_Integer(std::llround(n.c[0])));
        break;
    case PBKind::Point3:
        if (base == TYPE_RGBA)
            pushColor(L, Color(float(n.c[0]), float(n.c[1]), float(n.c[2])));
        else
            pushPoint3(L, Point3(float(n.c[0]), float(n.c[1]), float(n.c[2])));
        break;
    case PBKind::Point4:
        if (base == TYPE_FRGBA)
            pushAColor(L, AColor(float(n.c[0]), float(n.c[1]), float(n.c[2]), float(n.c[3])));
        else
            pushPoint4(L, Point4(float(n.c[0]), float(n.c[1]), float(n.c[2]), float(n.c[3])));
        break;
    case PBKind::String:
        pushWide(L, s.c_str());
        break;
    default:
        lua_pushnil(L);
        break;
    }
}

// Reads element tab (0 for a non-tab parameter) at time t; the validity interval is discarded.
void pushElement(lua_State* L, const ParamRef& p, TimeValue t, int tab) {
    PB2Value v;
    Interval valid = FOREVER;
    if (!p.pb->GetValue(p.def->id, t, v, valid, tab))
        throw ScriptError(p.who + ": cannot read element " + std::to_string(tab + 1));
    int base = base_type(p.def->type);
    switch (p.def->kind()) {
    case PBKind::Float:
        lua_pushnumber(L, v.f);
        break;
    case PBKind::Int:
        if (base == TYPE_BOOL)
            lua_pushboolean(L, v.i != 0);
        else
            lua_pushinteger(L, v.i);
        break;
    case PBKind::Point3:
        if (base == TYPE_RGBA)
            pushColor(L, Color(v.p));
        else
            pushPoint3(L, v.p);
        break;
    case PBKind::Point4:
        if (base == TYPE_FRGBA)
            pushAColor(L, AColor(v.p4.x, v.p4.y, v.p4.z, v.p4.w));
        else
            pushPoint4(L, v.p4);
        break;
    case PBKind::String:
        pushWide(L, v.s.c_str());
        break;
    case PBKind::Ref:
        pushObject(L, v.r);
        break;
    default:
        // Kinds with no case here cannot be read by scripts.
        throw ScriptError(p.who + ": type " + ParamTypeName(p.def->type) + " cannot be read by scripts");
    }
}

// Converts the Lua value at idx into one element of parameter p; throws naming the parameter.
PB2Value elementFromLua(lua_State* L, int idx, const ParamRef& p, const std::string& who,
                        bool checkRange = true) {
    // The range check after the switch applies only to the Int and Float kinds, because every
    // other case returns early. For example, 150 for a parameter ranged 0..100 raises "out of
    // range 0..100".
    int base = base_type(p.def->type);
    // The error is built only when needed, so the value is described only on failure.
    auto wrong = [&] {
        return ScriptError(who + " expects " + ParamTypeName(base) + ", got " + describe(L, idx));
    };
    PB2Value v;
    double num = 0;
    switch (p.def->kind()) {
    case PBKind::Int:
        if (base == TYPE_BOOL) {
            if (lua_type(L, idx) != LUA_TBOOLEAN) throw wrong();
            v.i = lua_toboolean(L, idx) ? 1 : 0;
            return v;
        }
        if (lua_type(L, idx) != LUA_TNUMBER) throw wrong();
        num = lua_tonumber(L, idx);
        // Integers must be whole and fit in int: 2.5 and 3e10 are rejected, while 3.0 is accepted
        // as 3.
        if (num != std::floor(num) || num < INT_MIN || num > INT_MAX) throw wrong();
        v.i = int(num);
        break;
    case PBKind::Float:
        if (lua_type(L, idx) != LUA_TNUMBER) throw wrong();
        num = lua_tonumber(L, idx);
        // storableFloat rejects values a float cannot hold; num keeps the double for the range
        // check.
        v.f = storableFloat(num, who);
        break;
    case PBKind::Point3:
    case PBKind::Point4: {
        float c[4];
        int n = 0;
        VecKind k;
        if (!toVec(L, idx, c, n, &k)) throw wrong();
        bool isColor = base == TYPE_RGBA || base == TYPE_FRGBA;
        bool vecIsColor = k == VecKind::Color || k == VecKind::AColor;
        // Only userdata vectors are checked for colour versus point; a plain table fits either.
        if (lua_type(L, idx) == LUA_TUSERDATA && isColor != vecIsColor) throw wrong();
        checkFinite(c, n, who);
        if (p.def->kind() == PBKind::Point3) {
            // Point3 parameters take 3 values, or 4 for an RGBA colour, whose fourth value is
            // dropped.
            if (n != 3 && !(base == TYPE_RGBA && n == 4)) throw wrong();
            v.p = Point3(c[0], c[1], c[2]);
        } else {
            // Point4 parameters take 4 values, or 3 for an FRGBA colour with alpha 1, so {1,0,0}
            // gives (1,0,0,1).
            if (n != 4 && !(base == TYPE_FRGBA && n == 3)) throw wrong();
            v.p4 = Point4(c[0], c[1], c[2], n == 3 ? 1.f : c[3]);
        }
        return v;
    }
    case PBKind::String:
        if (lua_type(L, idx) != LUA_TSTRING) throw wrong();
        if (base == TYPE_FILENAME) {
            size_t n = 0;
            const char* s = lua_tolstring(L, idx, &n);
            checkPath(std::string_view(s, n), who);
        }
        v.s = toStoredText(L, idx, who);
        return v;
    case PBKind::Ref: {
        // nil is accepted and returns v without a target set.
        if (lua_isnil(L, idx)) return v;
        if (!isObject(L, idx)) throw wrong();
        ReferenceTarget* r = toObject(L, idx, who.c_str(), "value");
        SClass_ID need = requiredSuperClass(base);
        // Texture-map, material and node parameters also require the matching superclass, so a
        // material given to a texture-map parameter is rejected.
        if (need && r->SuperClassID() != need) throw wrong();
        v.r = r;
        return v;
    }
    default:
        throw ScriptError(who + ": type " + ParamTypeName(p.def->type) + " cannot be set by scripts");
    }
    if (checkRange && p.def->has_range && (num < p.def->range_low.c[0] || num > p.def->range_high.c[0]))
        throw ScriptError(who + ": " + number(num) + " is out of range " + number(p.def->range_low.c[0]) +
                          ".." + number(p.def->range_high.c[0]));
    return v;
}

// Releases and frees the Holder once. The null check and reset turn a repeated call, or a handle
// whose Holder was never made, into a no-op.
int objGc(lua_State* L) {
    ObjUd* u = testObj(L, 1);
    if (u && u->holder) {
        u->holder->release();
        delete u->holder;
        u->holder = nullptr;
    }
    return 0;
}

// Two distinct handles compare equal only when both still hold the same live target.
int objEq(lua_State* L) {
    ObjUd* a = testObj(L, 1);
    ObjUd* b = testObj(L, 2);
    lua_pushboolean(L, a && b && a->holder && b->holder && a->holder->target() == b->holder->target() &&
                           a->holder->target() != nullptr);
    return 1;
}

int objToString(lua_State* L) {
    ObjUd* u = testObj(L, 1);
    ReferenceTarget* t = u && u->holder ? u->holder->target() : nullptr;
    if (!t)
        lua_pushstring(L, "<deleted object>");
    else
        lua_pushfstring(L, "<%s %p>", scriptClassName(t).c_str(), static_cast<void*>(t));
    return 1;
}

// A missing or nil time means the current time; otherwise it is an integer tick count.
TimeValue optTime(lua_State* L, int idx, const char* fn) {
    if (lua_isnoneornil(L, idx)) return currentTime();
    return TimeValue(argInt(L, idx, fn, "time (ticks)"));
}

int mGet(lua_State* L) {
    return guarded(L, [&] {
        ReferenceTarget* t = self(L, "get");
        ParamRef p = findParam(t, argString(L, 2, "get", "parameter name"));
        // Unlike obj.name, which always reads at the current time, get can read at a given tick.
        pushParam(L, p, optTime(L, 3, "get"));
        return 1;
    });
}

int mSet(lua_State* L) {
    return guarded(L, [&] {
        ReferenceTarget* t = self(L, "set");
        ParamRef p = findParam(t, argString(L, 2, "set", "parameter name"));
        // Unlike assigning obj.name, set can write at a given tick.
        setParam(L, 3, p, optTime(L, 4, "set"));
        return 0;
    });
}

// Returns false instead of raising when the name is absent; a deleted object still raises.
int mHasParam(lua_State* L) {
    return guarded(L, [&] {
        ParamRef p;
        lua_pushboolean(L,
                        tryFindParam(self(L, "hasparam"), argString(L, 2, "hasparam", "parameter name"), p));
        return 1;
    });
}

// Lists every parameter of every block, in block order. Tab entries also carry their current count
// and a variable flag.
int mParams(lua_State* L) {
    return guarded(L, [&] {
        ReferenceTarget* t = self(L, "params");
        lua_newtable(L);
        int row = 0;
        for (IParamBlock2* pb : paramBlocks(t)) {
            for (const ParamDef& d : pb->GetDesc()->Params()) {
                lua_newtable(L);
                int base = base_type(d.type);
                pushWide(L, d.int_name.c_str());
                lua_setfield(L, -2, "name");
                lua_pushinteger(L, d.id);
                lua_setfield(L, -2, "id");
                lua_pushinteger(L, pb->ID());
                lua_setfield(L, -2, "block");
                lua_pushstring(L, ParamTypeName(base));
                lua_setfield(L, -2, "type");
                lua_pushboolean(L, is_tab(d.type));
                lua_setfield(L, -2, "tab");
                if (is_tab(d.type)) {
                    lua_pushinteger(L, pb->Count(d.id));
                    lua_setfield(L, -2, "count");
                    lua_pushboolean(L, (d.flags & P_VARIABLE_SIZE) != 0);
                    lua_setfield(L, -2, "variable");
                }
                lua_pushboolean(L, d.obsolete());
                lua_setfield(L, -2, "obsolete");
                lua_pushboolean(L, (d.flags & P_ANIMATABLE) != 0);
                lua_setfield(L, -2, "animatable");
                lua_pushboolean(L, (d.flags & P_TRANSIENT) != 0);
                lua_setfield(L, -2, "transient");
                pushNum(L, base, d.def, d.def_str);
                lua_setfield(L, -2, "default");
                if (d.has_range) {
                    pushNum(L, base, d.range_low, MSTR());
                    lua_setfield(L, -2, "min");
                    pushNum(L, base, d.range_high, MSTR());
                    lua_setfield(L, -2, "max");
                }
                // Choice values come from radio values, else item values, else the 0-based indices
                // of the items: three items with no values give {0,1,2}.
                const std::vector<int>& values =
                    !d.ui.radio_values.empty() ? d.ui.radio_values : d.ui.item_values;
                if (!values.empty() || !d.ui.items.empty()) {
                    lua_newtable(L);
                    size_t n = values.empty() ? d.ui.items.size() : values.size();
                    for (size_t i = 0; i < n; ++i) {
                        lua_pushinteger(L, values.empty() ? lua_Integer(i) : values[i]);
                        lua_rawseti(L, -2, lua_Integer(i + 1));
                    }
                    lua_setfield(L, -2, "values");
                }
                // A negative sub_tex or sub_mtl means none, and the field is left absent.
                if (d.sub_tex >= 0) {
                    lua_pushinteger(L, d.sub_tex);
                    lua_setfield(L, -2, "subtex");
                }
                if (d.sub_mtl >= 0) {
                    lua_pushinteger(L, d.sub_mtl);
                    lua_setfield(L, -2, "submtl");
                }
                lua_rawseti(L, -2, ++row);
            }
        }
        return 1;
    });
}

int mClassName(lua_State* L) {
    return guarded(L, [&] {
        lua_pushstring(L, scriptClassName(self(L, "classname")).c_str());
        return 1;
    });
}

int mClassId(lua_State* L) {
    return guarded(L, [&] {
        lua_pushstring(L, classIdText(self(L, "classid")->ClassID()).c_str());
        return 1;
    });
}

int mSuperClass(lua_State* L) {
    return guarded(L, [&] {
        lua_pushstring(L, superClassName(self(L, "superclass")->SuperClassID()).c_str());
        return 1;
    });
}

// Never raises: non-objects and deleted objects both give false.
int mIsValid(lua_State* L) {
    ObjUd* u = testObj(L, 1);
    lua_pushboolean(L, u && u->holder && u->holder->target());
    return 1;
}

int mClone(lua_State* L) {
    return guarded(L, [&] {
        ReferenceTarget* t = self(L, "clone");
        ReferenceTarget* copy = CloneRefHierarchy(t);
        // CloneRefHierarchy returning null becomes an error naming the class.
        if (!copy) throw ScriptError("clone: " + scriptClassName(t) + " cannot be cloned");
        pushObject(L, copy);
        return 1;
    });
}

int mDelete(lua_State* L) {
    return guarded(L, [&] {
        // The handle reads as deleted once the target's deletion clears the Holder's reference.
        self(L, "delete")->DeleteMe();
        return 0;
    });
}

// Matches only the mixin interfaces of the target's class, by internal name. The handle gets the
// object as owner, so its calls check that the object still exists.
int mInterface(lua_State* L) {
    return guarded(L, [&] {
        ReferenceTarget* t = self(L, "interface");
        std::string name = argString(L, 2, "interface", "interface name");
        ClassDesc* cd = ClassDirectory::Get().FindClass(t->SuperClassID(), t->ClassID());
        for (FPInterfaceDesc* d : GetClassFPInterfaces(cd)) {
            if (!(d->flags & FP_MIXIN) || ToUTF8(d->internal_name) != name) continue;
            // The target itself is asked for the interface by id; a class that lists it but
            // returns no FPInterface raises an error.
            auto* fp = dynamic_cast<FPInterface*>(t->GetInterface(d->ID));
            if (!fp)
                throw ScriptError("interface: " + scriptClassName(t) + " does not answer its interface " +
                                  name);
            pushInterface(L, fp, t);
            return 1;
        }
        throw ScriptError("interface: " + scriptClassName(t) + " has no interface named '" + name + "'");
    });
}

int mInterfaces(lua_State* L) {
    return guarded(L, [&] {
        ReferenceTarget* t = self(L, "interfaces");
        ClassDesc* cd = ClassDirectory::Get().FindClass(t->SuperClassID(), t->ClassID());
        lua_newtable(L);
        int i = 0;
        for (FPInterfaceDesc* d : GetClassFPInterfaces(cd)) {
            // Only mixin names are listed, the same set mInterface accepts.
            if (!(d->flags & FP_MIXIN)) continue;
            pushWide(L, d->internal_name.c_str());
            lua_rawseti(L, -2, ++i);
        }
        return 1;
    });
}

// Shared by all object handles through the metatable's methods field, and extended by addMethods.
// These names shadow parameters of the same name, which get and set still reach.
const luaL_Reg methods[] = {
    {"get", mGet},
    {"set", mSet},
    {"hasparam", mHasParam},
    {"params", mParams},
    {"classname", mClassName},
    {"classid", mClassId},
    {"superclass", mSuperClass},
    {"isvalid", mIsValid},
    {"clone", mClone},
    {"delete", mDelete},
    {"interface", mInterface},
    {"interfaces", mInterfaces},
    {nullptr, nullptr},
};

// obj.name: a method of the object table first, then a parameter by internal name.
int objIndex(lua_State* L) {
    // Method lookup is raw and needs no live object, so obj:isvalid() works on a deleted object.
    if (lua_type(L, 2) == LUA_TSTRING) {
        lua_getmetatable(L, 1);
        lua_getfield(L, -1, "methods");
        lua_pushvalue(L, 2);
        lua_rawget(L, -2);
        if (!lua_isnil(L, -1)) return 1;
        // Pops the nil result, the methods table and the metatable before falling back.
        lua_pop(L, 3);
    }
    return guarded(L, [&] {
        ReferenceTarget* t = self(L, "index");
        if (lua_type(L, 2) != LUA_TSTRING)
            throw ScriptError(scriptClassName(t) + " has no field " + describe(L, 2));
        std::string key = lua_tostring(L, 2);
        for (const PropertyProvider& p : providers())
            if (p.get && p.get(L, t, key)) return 1;
        // Field reads use the current time.
        pushParam(L, findParam(t, key), currentTime());
        return 1;
    });
}

int objNewIndex(lua_State* L) {
    return guarded(L, [&] {
        ReferenceTarget* t = self(L, "newindex");
        if (lua_type(L, 2) != LUA_TSTRING)
            throw ScriptError(scriptClassName(t) + " has no field " + describe(L, 2));
        std::string key = lua_tostring(L, 2);
        for (const PropertyProvider& p : providers())
            if (p.set && p.set(L, t, key, 3)) return 0;
        setParam(L, 3, findParam(t, key), currentTime());
        return 0;
    });
}

int lCreate(lua_State* L) {
    return guarded(L, [&] {
        std::string name = argString(L, 1, "create", "class name");
        bool init = lua_type(L, 2) == LUA_TTABLE;
        if (!init && !lua_isnoneornil(L, 2))
            throw ScriptError("create: parameters must be a table, got " + describe(L, 2));
        // Extra arguments are dropped, so the parameter table stays at index 2 and the new object
        // lands at 3.
        lua_settop(L, 2);
        ClassDesc* cd = ClassDirectory::Get().FindByName(name);
        if (!cd) throw ScriptError("create: no class named '" + name + "' is loaded");
        // FALSE is the loading flag: the instance is made for use, not for a file load.
        void* made = cd->Create(FALSE);
        if (!made) throw ScriptError("create: the descriptor of " + name + " created nothing");
        // Descriptors hand out the new object as a pointer to its SDK base class.
        auto* anim = static_cast<Animatable*>(made);
        auto* t = dynamic_cast<ReferenceTarget*>(anim);
        if (!t) {
            // The instance is deleted at once, because no handle will own it.
            anim->DeleteThis();
            throw ScriptError("create: " + name + " objects are not reference targets");
        }
        pushObject(L, t);
        // The target is new, so pushObject has just made this handle and its Holder.
        testObj(L, -1)->holder->markMadeByScript();
        if (init) {
            int obj = lua_gettop(L);
            lua_pushnil(L);
            // Parameters are set in lua_next order, which Lua leaves unspecified; the first
            // failure raises with the object already made.
            while (lua_next(L, 2) != 0) {
                if (lua_type(L, -2) != LUA_TSTRING)
                    throw ScriptError("create: parameter names must be strings, got " + describe(L, -2));
                // The top of the stack is the value lua_next just pushed, and its key sits below
                // it.
                setParam(L, lua_gettop(L), findParam(t, lua_tostring(L, -2)), currentTime());
                lua_pop(L, 1);
            }
            // Drops the last key, leaving the new object on top as the result.
            lua_settop(L, obj);
        }
        return 1;
    });
}

int lClasses(lua_State* L) {
    return guarded(L, [&] {
        lua_newtable(L);
        int i = 0;
        for (const ClassEntry& e : ClassDirectory::Get().Entries()) {
            lua_newtable(L);
            // Classes without an internal name are listed by display name, the same name create
            // and the global lookup accept.
            const MCHAR* n = e.cd->InternalName() ? e.cd->InternalName() : e.cd->ClassName();
            pushWide(L, n);
            lua_setfield(L, -2, "name");
            lua_pushstring(L, e.library.c_str());
            lua_setfield(L, -2, "library");
            lua_pushinteger(L, e.index);
            lua_setfield(L, -2, "index");
            lua_pushstring(L, superClassName(e.cd->SuperClassID()).c_str());
            lua_setfield(L, -2, "superclass");
            pushWide(L, e.cd->Category());
            lua_setfield(L, -2, "category");
            lua_pushstring(L, classIdText(e.cd->ClassID()).c_str());
            lua_setfield(L, -2, "classid");
            lua_pushboolean(L, e.cd->IsPublic() != 0);
            lua_setfield(L, -2, "public");
            lua_rawseti(L, -2, ++i);
        }
        return 1;
    });
}

} // namespace

// Called with nothing at index 1, for example obj.classname() instead of obj:classname(), it
// raises the colon-syntax hint.
ReferenceTarget* selfObject(lua_State* L, const char* fn) {
    ReferenceTarget* t = toObject(L, 1, fn, "object");
    if (!t) throw ScriptError(std::string(fn) + ": called without an object (use obj:" + fn + "(...))");
    return t;
}

// A provider whose get and set both match one already registered is ignored, so registering it
// again does nothing.
void addPropertyProvider(const PropertyProvider& p) {
    for (const PropertyProvider& have : providers())
        if (have.get == p.get && have.set == p.set) return;
    providers().push_back(p);
}

// Needs the metatable from openObjects; entries with an existing name replace the earlier method.
void addMethods(lua_State* L, const luaL_Reg* fns) {
    luaL_getmetatable(L, OBJ);
    lua_getfield(L, -1, "methods");
    luaL_setfuncs(L, fns, 0);
    lua_pop(L, 2);
}

void setParamElement(lua_State* L, int idx, const ParamRef& p, TimeValue t, int tab) {
    // Writes one element without the range check that setParam applies.
    PB2Value v = elementFromLua(L, lua_absindex(L, idx), p, p.who, false);
    if (!p.pb->SetValue(p.def->id, t, v, tab))
        throw ScriptError(p.who + ": element " + std::to_string(tab) + " was refused");
}

void pushParamElement(lua_State* L, const ParamRef& p, TimeValue t, int tab) { pushElement(L, p, t, tab); }

std::vector<IParamBlock2*> paramBlocks(ReferenceTarget* t) {
    std::vector<IParamBlock2*> out;
    // A block seen by a script is its own only block.
    if (auto* pb = dynamic_cast<IParamBlock2*>(t)) {
        if (pb->GetDesc()) out.push_back(pb);
        return out;
    }
    // Slot 0 is tried even when NumParamBlocks reports zero; blocks without a descriptor are
    // skipped.
    int n = std::max(t->NumParamBlocks(), 1);
    for (int i = 0; i < n; ++i)
        if (IParamBlock2* pb = t->GetParamBlock(i); pb && pb->GetDesc()) out.push_back(pb);
    return out;
}

// The first block holding the name wins, so a name in two blocks always resolves to the earlier
// block. who becomes Class.param for messages.
bool tryFindParam(ReferenceTarget* t, const std::string& name, ParamRef& out) {
    MSTR w = FromUTF8(name);
    for (IParamBlock2* pb : paramBlocks(t)) {
        int idx = pb->GetDesc()->FindParamByName(w);
        if (idx < 0) continue;
        out.pb = pb;
        out.def = pb->GetDesc()->GetParamDefByIndex(idx);
        out.who = scriptClassName(t) + "." + ToUTF8(out.def->int_name);
        return true;
    }
    return false;
}

ParamRef findParam(ReferenceTarget* t, const std::string& name) {
    ParamRef p;
    if (!tryFindParam(t, name, p)) throw ScriptError(scriptClassName(t) + " has no parameter '" + name + "'");
    return p;
}

void pushParam(lua_State* L, const ParamRef& p, TimeValue t) {
    if (!is_tab(p.def->type)) return pushElement(L, p, t, 0);
    int n = p.pb->Count(p.def->id);
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i) {
        pushElement(L, p, t, i);
        lua_rawseti(L, -2, i + 1);
    }
}

void setParam(lua_State* L, int idx, const ParamRef& p, TimeValue t) {
    idx = lua_absindex(L, idx);
    ParamID id = p.def->id;
    if (!is_tab(p.def->type)) {
        PB2Value v = elementFromLua(L, idx, p, p.who);
        if (!p.pb->SetValue(id, t, v, 0))
            throw ScriptError(p.who + ": value " + describe(L, idx) + " was refused" +
                              (p.def->kind() == PBKind::Ref && p.pb->ClosesLoop(v.r)
                                   ? " (it would close a reference loop)"
                                   : ""));
        return;
    }
    if (lua_type(L, idx) != LUA_TTABLE)
        throw ScriptError(p.who + " expects " + ParamTypeName(p.def->type) + " (a table), got " +
                          describe(L, idx));
    int n = arrayLength(L, idx);
    bool variable = (p.def->flags & P_VARIABLE_SIZE) != 0;
    // Fixed-size tabs need exactly their current count, so a fixed tab of 4 rejects a 3-value
    // table.
    if (!variable && n != p.pb->Count(id))
        throw ScriptError(p.who + " is a table of fixed size " + std::to_string(p.pb->Count(id)) + ", got " +
                          std::to_string(n) + " values");
    // Every element is converted before the count changes or any value is written, so a conversion
    // error leaves the tab untouched.
    std::vector<PB2Value> values;
    for (int i = 1; i <= n; ++i) {
        lua_rawgeti(L, idx, i);
        values.push_back(elementFromLua(L, -1, p, p.who + "[" + std::to_string(i) + "]"));
        lua_pop(L, 1);
    }
    // Variable tabs are resized to the table's length first, so an empty table empties them.
    if (variable) p.pb->SetCount(id, n);
    for (int i = 0; i < n; ++i)
        if (!p.pb->SetValue(id, t, values[size_t(i)], i))
            throw ScriptError(p.who + "[" + std::to_string(i + 1) + "]: value was refused");
}

std::string classIdText(const Class_ID& id) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%08lX,0x%08lX", id.PartA(), id.PartB());
    return buf;
}

std::string superClassName(SClass_ID sid) {
    switch (sid) {
    case GEOMOBJECT_CLASS_ID:
        return "geometry";
    case CAMERA_CLASS_ID:
        return "camera";
    case LIGHT_CLASS_ID:
        return "light";
    case SHAPE_CLASS_ID:
        return "shape";
    case HELPER_CLASS_ID:
        return "helper";
    case BASENODE_CLASS_ID:
        return "node";
    case OSM_CLASS_ID:
        return "modifier";
    case WSM_CLASS_ID:
        return "spacewarpModifier";
    case MATERIAL_CLASS_ID:
        return "material";
    case TEXMAP_CLASS_ID:
        return "textureMap";
    case RENDERER_CLASS_ID:
        return "renderer";
    case SHADOW_TYPE_CLASS_ID:
        return "shadowType";
    case REF_TARGET_CLASS_ID:
        return "referenceTarget";
    case PARAMETER_BLOCK2_CLASS_ID:
        return "paramBlock2";
    default: {
        char buf[24];
        // Superclass ids not named above print as hex.
        std::snprintf(buf, sizeof buf, "0x%X", unsigned(sid));
        return buf;
    }
    }
}

// Prefers the class descriptor's internal name, then its display name, then the object's own class
// name; null gives undefined.
std::string scriptClassName(Animatable* a) {
    if (!a) return "undefined";
    if (ClassDesc* cd = ClassDirectory::Get().FindClass(a->SuperClassID(), a->ClassID())) {
        const MCHAR* n = cd->InternalName() ? cd->InternalName() : cd->ClassName();
        if (n) return ToUTF8(n);
    }
    MSTR s;
    a->GetClassName(s);
    return ToUTF8(s);
}

bool isObject(lua_State* L, int idx) { return testObj(L, idx) != nullptr; }

void pushObject(lua_State* L, ReferenceTarget* t) {
    if (!t) {
        lua_pushnil(L);
        return;
    }
    lua_getfield(L, LUA_REGISTRYINDEX, CACHE);
    // The cache maps the raw target pointer to its handle.
    lua_rawgetp(L, -1, t);
    // A cached handle is reused only while its Holder still holds t; otherwise a fresh handle
    // replaces it.
    if (ObjUd* u = testObj(L, -1); u && u->holder && u->holder->target() == t) {
        lua_remove(L, -2);
        return;
    }
    lua_pop(L, 1);
    auto* u = static_cast<ObjUd*>(lua_newuserdatauv(L, sizeof(ObjUd), 0));
    // holder is null before the metatable is set, so __gc finds nothing to release if making the
    // Holder fails.
    u->holder = nullptr;
    luaL_setmetatable(L, OBJ);
    u->holder = new Holder(t);
    lua_pushvalue(L, -1);
    // The cache entry goes when the handle is collected, because the cache's values are weak.
    lua_rawsetp(L, -3, t);
    lua_remove(L, -2);
}

ReferenceTarget* toObject(lua_State* L, int idx, const char* fn, const char* what) {
    // nil and none give null without error; selfObject and liveInterface treat that as missing or
    // dead.
    if (lua_isnoneornil(L, idx)) return nullptr;
    ObjUd* u = testObj(L, idx);
    if (!u) throw ScriptError(std::string(fn) + ": " + what + " must be an object, got " + describe(L, idx));
    if (!u->holder || !u->holder->target())
        throw ScriptError(std::string(fn) + ": " + what + " is an object that has been deleted");
    return u->holder->target();
}

void openObjects(lua_State* L) {
    // Weak values ("v") let cached handles be collected, which runs __gc and releases their
    // Holders.
    lua_newtable(L);
    lua_newtable(L);
    lua_pushstring(L, "v");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, CACHE);

    luaL_newmetatable(L, OBJ);
    lua_newtable(L);
    luaL_setfuncs(L, methods, 0);
    // objIndex reads methods from this field of the metatable with a raw get.
    lua_setfield(L, -2, "methods");
    static const luaL_Reg meta[] = {{"__index", objIndex}, {"__newindex", objNewIndex},
                                    {"__gc", objGc},       {"__tostring", objToString},
                                    {"__eq", objEq},       {nullptr, nullptr}};
    luaL_setfuncs(L, meta, 0);
    lua_pop(L, 1);
    // These globals must exist before openInterfaces, which saves create for class constructors.
    setGlobal(L, "create", lCreate);
    setGlobal(L, "classes", lClasses);
}

} // namespace qmax
