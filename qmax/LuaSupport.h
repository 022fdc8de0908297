// Shared helpers of the Lua bindings. Lua raises errors with longjmp, which must never cross a C++
// frame that owns objects: every binding runs its body inside guarded(), which turns a C++ exception
// into a Lua error only after all C++ locals are gone. Bodies report bad input by throwing ScriptError
// and touch script values only through calls that cannot raise (raw access, no metamethods).
#pragma once
#include <lua.hpp>
#include <quenra/Exception.h>
#include <climits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <maxtypes.h>

class ReferenceTarget;
class Animatable;
class FPInterface;
class Matrix3;
class Point3;
class Color;
class AColor;
class Point4;

namespace qmax {

class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Pushes the error value of a library exception: a table {code, text, where} whose tostring is
// "where text (code N)".
void pushLibraryError(lua_State* L, int code, const char* text);

// Runs body (returning the number of Lua results); an exception becomes a Lua error carrying the
// calling script's file and line. The error value is pushed inside the handler and raised after it,
// when the exception object is gone.
template <class F>
int guarded(lua_State* L, F&& body) {
    try {
        return body();
    } catch (const Quenra::Exception& e) {
        pushLibraryError(L, e.code(), e.what());
    } catch (const std::exception& e) {
        luaL_where(L, 1);
        lua_pushstring(L, e.what());
        lua_concat(L, 2);
    } catch (...) {
        luaL_where(L, 1);
        lua_pushstring(L, "unknown C++ exception");
        lua_concat(L, 2);
    }
    return lua_error(L);
}

// Argument readers that throw ScriptError naming the function and the argument.
double argNumber(lua_State* L, int idx, const char* fn, const char* what);
long long argInteger(lua_State* L, int idx, const char* fn, const char* what);
std::string argString(lua_State* L, int idx, const char* fn, const char* what);
bool argBool(lua_State* L, int idx, const char* fn, const char* what);
// Readers for values that are stored: a finite number that fits a float, an integer that fits an
// int (times in ticks among them), a path without NUL bytes.
float argFloat(lua_State* L, int idx, const char* fn, const char* what);
int argInt(lua_State* L, int idx, const char* fn, const char* what);
std::string argPath(lua_State* L, int idx, const char* fn, const char* what);
// Throws unless v is finite and fits a float; who names the value in the message.
float storableFloat(double v, const std::string& who);
// Throws unless the n components are finite (a float that overflowed reads as infinite).
void checkFinite(const float* c, int n, const std::string& who);
// Throws when a path holds a NUL byte (it would silently end the path).
void checkPath(std::string_view path, const std::string& who);
// The string at idx as stored text (parameter values, names): throws when it holds a NUL byte,
// where the stored text would silently end.
MSTR toStoredText(lua_State* L, int idx, const std::string& who);
// Length of the table at idx without metamethods (a __len that raises would jump over C++ frames).
inline int arrayLength(lua_State* L, int idx) {
    lua_Unsigned n = lua_rawlen(L, idx);
    return n > lua_Unsigned(INT_MAX) ? INT_MAX : int(n);
}
// Field of the table at idx without metamethods; pushes it and returns its type.
inline int rawField(lua_State* L, int idx, const char* key) {
    idx = lua_absindex(L, idx);
    lua_pushstring(L, key);
    return lua_rawget(L, idx);
}
// Lua type name of the value at idx, with the qmax kinds ("point3", "color", "object QuenraMtl", ...).
std::string describe(lua_State* L, int idx);

void pushWide(lua_State* L, const MCHAR* s);
MSTR toWide(lua_State* L, int idx);

// Values: point3, point4, color (rgb or rgba) and matrix3 userdata.
enum class VecKind { Point3, Point4, Color, AColor };
void pushPoint3(lua_State* L, const Point3& p);
void pushPoint4(lua_State* L, const Point4& p);
void pushColor(lua_State* L, const Color& c);
void pushAColor(lua_State* L, const AColor& c);
void pushMatrix3(lua_State* L, const Matrix3& m);
// A vector userdata or a table of 3 (or 4) numbers; false when the value is neither.
bool toVec(lua_State* L, int idx, float out[4], int& count, VecKind* kind = nullptr);
bool toMatrix3(lua_State* L, int idx, Matrix3& out);

// Objects: reference targets held by scripts. A held object stays alive (LockAutoDelete) until the
// script drops it; one deleted by the host reads as a dead object and raises an error on use.
void pushObject(lua_State* L, ReferenceTarget* t);
// Null for nil; throws for other values and for dead objects.
ReferenceTarget* toObject(lua_State* L, int idx, const char* fn, const char* what);
bool isObject(lua_State* L, int idx);
// Script class name of an object (its descriptor's InternalName, else ClassName, else GetClassName).
std::string scriptClassName(Animatable* a);

// Function-published interfaces. owner keeps a mixin's object alive while the handle lives.
void pushInterface(lua_State* L, FPInterface* iface, ReferenceTarget* owner);

// Registration of the binding modules.
void openValues(lua_State* L);
void openObjects(lua_State* L);
void openInterfaces(lua_State* L);
void openHost(lua_State* L);
void openScene(lua_State* L);
void openShading(lua_State* L);
void openUi(lua_State* L);
void openWindows(lua_State* L);
void openClassDescs(lua_State* L);
void openAnims(lua_State* L);
void openEval(lua_State* L);

// Sets a function in the global table.
void setGlobal(lua_State* L, const char* name, lua_CFunction f);

} // namespace qmax
