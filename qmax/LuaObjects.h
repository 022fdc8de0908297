// Parameter access of script-held objects, shared by the binding modules.
#pragma once
#include <string>
#include <vector>
#include <iparamb2.h>
#include "LuaSupport.h"

namespace qmax {

// One parameter of an object, found by internal name over all its parameter blocks.
struct ParamRef {
    IParamBlock2* pb = nullptr;
    const ParamDef* def = nullptr;
    std::string who; // "ClassName.paramName", for messages
};

std::vector<IParamBlock2*> paramBlocks(ReferenceTarget* t);
bool tryFindParam(ReferenceTarget* t, const std::string& name, ParamRef& out);
// Throws "<Class> has no parameter '<name>'".
ParamRef findParam(ReferenceTarget* t, const std::string& name);
// Pushes the value at time t (a table for table parameters). Values are the stored ones: angles in
// radians, percentages as fractions.
void pushParam(lua_State* L, const ParamRef& p, TimeValue t);
// Sets the parameter from the Lua value at idx, checking type and range first; a table parameter takes
// a Lua array (its size for variable tables, the same size for fixed ones).
void setParam(lua_State* L, int idx, const ParamRef& p, TimeValue t);

// One element of a table parameter (tab 0 for others) as the block's own SetValue takes it: type and
// finiteness checked, the declared range not (plug-ins and loaded files may store any value).
void setParamElement(lua_State* L, int idx, const ParamRef& p, TimeValue t, int tab);
void pushParamElement(lua_State* L, const ParamRef& p, TimeValue t, int tab);

// Properties beyond parameters (node placement, material names, ...): a provider answers the keys it
// knows (true) and leaves the others (false). get pushes one value; set reads the value at idx.
struct PropertyProvider {
    bool (*get)(lua_State* L, ReferenceTarget* t, const std::string& key);
    bool (*set)(lua_State* L, ReferenceTarget* t, const std::string& key, int idx);
};
void addPropertyProvider(const PropertyProvider& p);
// Adds methods (obj:name(...)) shared by every object; each checks the kind of object it is called on.
void addMethods(lua_State* L, const luaL_Reg* methods);
// The object at argument 1 of a method; throws when it is missing or deleted.
ReferenceTarget* selfObject(lua_State* L, const char* fn);
// The object at idx as T (null for nil); throws naming the expected kind for other objects.
template <class T>
T* objectAs(lua_State* L, int idx, const char* fn, const char* what, const char* kind) {
    ReferenceTarget* r = toObject(L, idx, fn, what);
    if (!r) return nullptr;
    T* t = dynamic_cast<T*>(r);
    if (!t)
        throw ScriptError(std::string(fn) + ": " + what + " must be " + kind + ", got " + describe(L, idx));
    return t;
}

std::string classIdText(const Class_ID& id); // "0x70BE6506,0x448931DD"
std::string superClassName(SClass_ID sid);   // "material", "textureMap", ... or the hex number
TimeValue currentTime();                     // the host's current time

} // namespace qmax
