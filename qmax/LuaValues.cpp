/*
 * Exposes vectors and matrices to Lua as userdata with metatables, and provides argument-checking
 * helpers that turn bad script values into ScriptError messages describing what was actually
 * passed. A Vec always stores four floats, and its kind decides whether three or four of them are
 * visible to scripts. The Lua-facing functions create results with pushVec or pushMatrix3, which
 * attach metatables looked up by registry name. openValues must therefore run before any of these
 * functions is called. Most entry points run their body through guarded and report problems by
 * throwing ScriptError.
 */
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <geom.h>
#include <ref.h>
#include "LuaSupport.h"

namespace qmax {
namespace {

// %g keeps six significant digits, so 3.5e39 becomes "3.5e+39" in the storableFloat message.
std::string describeNumber(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// Registry keys for the metatables. checkVec and checkMat test against them, so userdata of any
// other type yields null rather than a wrong cast.
constexpr const char* VEC = "qmax.vec";
constexpr const char* MAT = "qmax.matrix3";
constexpr const char* LIBERROR = "qmax.libraryerror";

// __tostring for library error tables. The raw fields where, text and code end up at stack slots
// -3, -2 and -1, giving for example "<where>bad input (code 5)".
int libErrorToString(lua_State* L) {
    rawField(L, 1, "where");
    rawField(L, 1, "text");
    rawField(L, 1, "code");
    lua_pushfstring(L, "%s%s (code %d)", lua_tostring(L, -3), lua_tostring(L, -2), int(lua_tointeger(L, -1)));
    return 1;
}

// All four slots are always stored. Point3 and Color show only the first three, but arithmetic
// still carries the hidden fourth slot.
struct Vec {
    float v[4];
    VecKind kind;
};

// AColor also reports "color", so typeof and error messages do not tell it apart from Color.
const char* kindName(VecKind k) {
    switch (k) {
    case VecKind::Point3:
        return "point3";
    case VecKind::Point4:
        return "point4";
    case VecKind::Color:
        return "color";
    case VecKind::AColor:
        return "color";
    }
    return "vector";
}
int sizeOf(VecKind k) { return k == VecKind::Point3 || k == VecKind::Color ? 3 : 4; }

// Leaves the new userdata on top of the stack. The returned pointer is into Lua-owned memory and
// stays valid only while that value is reachable.
Vec* pushVec(lua_State* L, VecKind kind, float a, float b, float c, float d) {
    auto* v = static_cast<Vec*>(lua_newuserdatauv(L, sizeof(Vec), 0));
    *v = Vec{{a, b, c, d}, kind};
    luaL_setmetatable(L, VEC);
    return v;
}

// Returns null for anything that is not a vector; callers must test the result.
Vec* checkVec(lua_State* L, int idx) { return static_cast<Vec*>(luaL_testudata(L, idx, VEC)); }
Matrix3* checkMat(lua_State* L, int idx) { return static_cast<Matrix3*>(luaL_testudata(L, idx, MAT)); }

// Color kinds use r,g,b,a and other kinds use x,y,z,w, searched only up to the visible count. So
// "a" on a Color gives -1, but on an AColor it gives 3.
int componentIndex(VecKind kind, std::string_view key) {
    static const char* xyz[] = {"x", "y", "z", "w"};
    static const char* rgb[] = {"r", "g", "b", "a"};
    bool color = kind == VecKind::Color || kind == VecKind::AColor;
    for (int i = 0; i < sizeOf(kind); ++i)
        if (key == (color ? rgb[i] : xyz[i])) return i;
    return -1;
}

// Numeric keys are 1-based. A non-integral key such as 2.5 converts to 0, and both it and 0 or
// negatives end up with i < 0 and raise the error.
int vecIndex(lua_State* L) {
    return guarded(L, [&] {
        Vec* v = checkVec(L, 1);
        int i = -1;
        if (lua_type(L, 2) == LUA_TNUMBER) {
            i = int(lua_tointeger(L, 2)) - 1;
            // Only the upper bound is checked here; the lower bound is caught by the i < 0 test
            // below.
            if (i >= sizeOf(v->kind)) i = -1;
        } else if (lua_type(L, 2) == LUA_TSTRING) {
            i = componentIndex(v->kind, lua_tostring(L, 2));
        }
        if (i < 0) throw ScriptError(std::string(kindName(v->kind)) + " has no component " + describe(L, 2));
        lua_pushnumber(L, v->v[i]);
        return 1;
    });
}

// Resolves the key exactly like vecIndex, then requires the new value to be a Lua number before
// writing it into the slot in place.
int vecNewIndex(lua_State* L) {
    return guarded(L, [&] {
        Vec* v = checkVec(L, 1);
        int i = -1;
        if (lua_type(L, 2) == LUA_TNUMBER) {
            i = int(lua_tointeger(L, 2)) - 1;
            if (i >= sizeOf(v->kind)) i = -1;
        } else if (lua_type(L, 2) == LUA_TSTRING) {
            i = componentIndex(v->kind, lua_tostring(L, 2));
        }
        if (i < 0) throw ScriptError(std::string(kindName(v->kind)) + " has no component " + describe(L, 2));
        v->v[i] = float(argNumber(L, 3, kindName(v->kind), "component"));
        return 0;
    });
}

// Prints only the visible components, for example point3(1, 2.5, 0), or color(1, 0, 0, 0.5) for an
// AColor.
std::string format(const Vec& v) {
    std::string s = std::string(kindName(v.kind)) + "(";
    for (int i = 0; i < sizeOf(v.kind); ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%g", i ? ", " : "", double(v.v[i]));
        s += buf;
    }
    return s + ")";
}

int vecToString(lua_State* L) {
    lua_pushstring(L, format(*checkVec(L, 1)).c_str());
    return 1;
}

// Compares visible counts rather than kinds, so point3(1,2,3) == color(1,2,3) is true. The hidden
// fourth slot of three-component values is ignored.
int vecEq(lua_State* L) {
    Vec* a = checkVec(L, 1);
    Vec* b = checkVec(L, 2);
    bool eq = a && b && sizeOf(a->kind) == sizeOf(b->kind);
    for (int i = 0; eq && i < sizeOf(a->kind); ++i)
        eq = a->v[i] == b->v[i];
    lua_pushboolean(L, eq);
    return 1;
}

// Component-wise arithmetic; a number on either side of * scales.
int vecArith(lua_State* L, char op) {
    // When one side of * is not a vector, the other must be a number; all four slots are scaled
    // and the vector's kind is kept, so 2 * point3(1,2,3) gives point3(2,4,6).
    return guarded(L, [&] {
        Vec* a = checkVec(L, 1);
        Vec* b = checkVec(L, 2);
        if (op == '*' && (!a || !b)) {
            Vec* v = a ? a : b;
            double f = argNumber(L, a ? 2 : 1, "*", "scale");
            Vec* r = pushVec(L, v->kind, 0, 0, 0, 0);
            for (int i = 0; i < 4; ++i)
                r->v[i] = float(v->v[i] * f);
            return 1;
        }
        // Both sides must have the same visible size. The result takes the left operand's kind, so
        // point3 + color yields a point3.
        if (!a || !b || sizeOf(a->kind) != sizeOf(b->kind))
            throw ScriptError(std::string("cannot combine ") + describe(L, 1) + " and " + describe(L, 2));
        Vec* r = pushVec(L, a->kind, 0, 0, 0, 0);
        // For two vectors * is component-wise, not a dot product.
        for (int i = 0; i < 4; ++i)
            r->v[i] = op == '+' ? a->v[i] + b->v[i] : op == '-' ? a->v[i] - b->v[i] : a->v[i] * b->v[i];
        return 1;
    });
}
int vecAdd(lua_State* L) { return vecArith(L, '+'); }
int vecSub(lua_State* L) { return vecArith(L, '-'); }
int vecMul(lua_State* L) { return vecArith(L, '*'); }
int vecUnm(lua_State* L) {
    Vec* a = checkVec(L, 1);
    pushVec(L, a->kind, -a->v[0], -a->v[1], -a->v[2], -a->v[3]);
    return 1;
}
// The # operator returns the visible count: 3 or 4.
int vecLen(lua_State* L) {
    Vec* a = checkVec(L, 1);
    lua_pushinteger(L, sizeOf(a->kind));
    return 1;
}

// Checks the exact argument count and that every argument is a number, then builds the vector.
// Unused slots stay 0, so color(r,g,b) has 0 in its hidden slot, while pushColor stores 1 there.
int newVec(lua_State* L, VecKind kind, const char* fn) {
    return guarded(L, [&] {
        int n = lua_gettop(L);
        float c[4] = {0, 0, 0, kind == VecKind::AColor ? 1.f : 0.f};
        int need = sizeOf(kind);
        // A color called with four arguments becomes an AColor, for example color(1,0,0,0.5).
        if (kind == VecKind::Color && n == 4) kind = VecKind::AColor, need = 4;
        // The message uses the kind's size, so color(1,2) reports "color: takes 3 numbers, got 2
        // arguments".
        if (n != need)
            throw ScriptError(std::string(fn) + ": takes " + std::to_string(sizeOf(kind)) + " numbers, got " +
                              std::to_string(n) + " arguments");
        static const char* names[] = {"first", "second", "third", "fourth"};
        for (int i = 0; i < need; ++i)
            c[i] = float(argNumber(L, i + 1, fn, names[i]));
        pushVec(L, kind, c[0], c[1], c[2], c[3]);
        return 1;
    });
}
int lPoint3(lua_State* L) { return newVec(L, VecKind::Point3, "point3"); }
int lPoint4(lua_State* L) { return newVec(L, VecKind::Point4, "point4"); }
int lColor(lua_State* L) { return newVec(L, VecKind::Color, "color"); }

// Accepts any three-component value: a point3 or color userdata, or a table of exactly three
// numbers. A point4, an AColor and four-element tables are rejected.
Point3 argPoint3(lua_State* L, int idx, const char* fn) {
    float c[4];
    int n = 0;
    if (!toVec(L, idx, c, n) || n != 3)
        throw ScriptError(std::string(fn) + ": expects a point3, got " + describe(L, idx));
    return {c[0], c[1], c[2]};
}

// pos and row4 both name the fourth row. row1..row3 map to rows 0..2 through key[3] - '1'. A
// non-string key becomes "" and falls through to the error.
int matIndex(lua_State* L) {
    return guarded(L, [&] {
        Matrix3* m = checkMat(L, 1);
        std::string key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
        if (key == "pos" || key == "row4") return pushPoint3(L, m->GetRow(3)), 1;
        if (key.size() == 4 && key.compare(0, 3, "row") == 0 && key[3] >= '1' && key[3] <= '3')
            return pushPoint3(L, m->GetRow(key[3] - '1')), 1;
        throw ScriptError("matrix3 has no field " + describe(L, 2) + " (row1..row4, pos)");
    });
}

// The value is converted before the key is checked, so a bad value is reported even when the key
// is also bad. Rows are written in place, so every Lua reference to this matrix sees the change.
int matNewIndex(lua_State* L) {
    return guarded(L, [&] {
        Matrix3* m = checkMat(L, 1);
        std::string key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "";
        Point3 p = argPoint3(L, 3, "matrix3 row");
        if (key == "pos" || key == "row4")
            m->SetRow(3, p);
        else if (key.size() == 4 && key.compare(0, 3, "row") == 0 && key[3] >= '1' && key[3] <= '3')
            m->SetRow(key[3] - '1', p);
        else
            throw ScriptError("matrix3 has no field " + describe(L, 2) + " (row1..row4, pos)");
        return 0;
    });
}

// Matrix times matrix composes the two. Otherwise the right side must be a matrix and the left is
// read through argPoint3, so a plain {x, y, z} table also works. A matrix on the left with
// anything else on the right raises the error.
int matMul(lua_State* L) {
    return guarded(L, [&] {
        Matrix3* a = checkMat(L, 1);
        Matrix3* b = checkMat(L, 2);
        if (a && b) return pushMatrix3(L, *a * *b), 1;
        if (b) return pushPoint3(L, argPoint3(L, 1, "point3 * matrix3") * *b), 1;
        throw ScriptError("cannot multiply " + describe(L, 1) + " by " + describe(L, 2));
    });
}

int matEq(lua_State* L) {
    Matrix3* a = checkMat(L, 1);
    Matrix3* b = checkMat(L, 2);
    lua_pushboolean(L, a && b && *a == *b);
    return 1;
}

// Prints all four rows as [x, y, z], the fourth being the translation row.
int matToString(lua_State* L) {
    Matrix3* m = checkMat(L, 1);
    std::string s = "matrix3(";
    for (int r = 0; r < 4; ++r) {
        char buf[96];
        const Point3& p = m->GetRow(r);
        std::snprintf(buf, sizeof buf, "%s[%g, %g, %g]", r ? ", " : "", double(p.x), double(p.y),
                      double(p.z));
        s += buf;
    }
    lua_pushstring(L, (s + ")").c_str());
    return 1;
}

// Accepts either zero arguments or four row values in order row1..row4; any other count is an
// error.
int lMatrix3(lua_State* L) {
    return guarded(L, [&] {
        int n = lua_gettop(L);
        if (n == 0) return pushMatrix3(L, Matrix3()), 1;
        if (n != 4) throw ScriptError("matrix3: takes no arguments (identity) or four point3 rows");
        Matrix3 m(argPoint3(L, 1, "matrix3"), argPoint3(L, 2, "matrix3"), argPoint3(L, 3, "matrix3"),
                  argPoint3(L, 4, "matrix3"));
        return pushMatrix3(L, m), 1;
    });
}
int lTransMatrix(lua_State* L) {
    return guarded(L, [&] { return pushMatrix3(L, TransMatrix(argPoint3(L, 1, "transmatrix"))), 1; });
}
int lScaleMatrix(lua_State* L) {
    return guarded(L, [&] { return pushMatrix3(L, ScaleMatrix(argPoint3(L, 1, "scalematrix"))), 1; });
}
// Taking the function and its name as template arguments lets one body serve all three rotation
// globals.
template <Matrix3 (*F)(float), const char* Name>
int rotate(lua_State* L) {
    return guarded(L, [&] { return pushMatrix3(L, F(float(argNumber(L, 1, Name, "angle in radians")))), 1; });
}
// Namespace-scope arrays give the names the static storage that non-type template arguments need.
constexpr char rx[] = "rotatexmatrix", ry[] = "rotateymatrix", rz[] = "rotatezmatrix";
// typeof(v): "object", "point3", "point4", "color", "matrix3", "interface", or Lua's own type name.
int lTypeOf(lua_State* L) {
    if (isObject(L, 1))
        lua_pushstring(L, "object");
    else if (Vec* v = checkVec(L, 1))
        lua_pushstring(L, kindName(v->kind));
    else if (checkMat(L, 1))
        lua_pushstring(L, "matrix3");
    else if (luaL_testudata(L, 1, "qmax.interface"))
        lua_pushstring(L, "interface");
    else
        lua_pushstring(L, luaL_typename(L, 1));
    return 1;
}

// Only a matrix3 userdata is accepted; tables are not converted.
int lInverse(lua_State* L) {
    return guarded(L, [&] {
        Matrix3 m;
        if (!toMatrix3(L, 1, m)) throw ScriptError("inverse: expects a matrix3, got " + describe(L, 1));
        return pushMatrix3(L, Inverse(m)), 1;
    });
}

} // namespace

// Tests lua_type first, so numeric strings such as "3" are rejected instead of being coerced by
// lua_tonumber.
double argNumber(lua_State* L, int idx, const char* fn, const char* what) {
    if (lua_type(L, idx) != LUA_TNUMBER)
        throw ScriptError(std::string(fn) + ": " + what + " must be a number, got " + describe(L, idx));
    return lua_tonumber(L, idx);
}

// Leaves the new table on the stack. luaL_where at level 1 records the position of the calling Lua
// code, and a null text is stored as an empty string.
void pushLibraryError(lua_State* L, int code, const char* text) {
    lua_createtable(L, 0, 3);
    lua_pushinteger(L, code);
    lua_setfield(L, -2, "code");
    lua_pushstring(L, text ? text : "");
    lua_setfield(L, -2, "text");
    luaL_where(L, 1);
    lua_setfield(L, -2, "where");
    luaL_setmetatable(L, LIBERROR);
}

// Checks NaN, then infinity, then magnitude, so 1e39 reports "1e+39 does not fit a float".
float storableFloat(double v, const std::string& who) {
    if (std::isnan(v)) throw ScriptError(who + ": NaN is not a number that can be stored");
    if (!std::isfinite(v)) throw ScriptError(who + ": an infinite value cannot be stored");
    if (std::fabs(v) > double(FLT_MAX))
        throw ScriptError(who + ": " + describeNumber(v) + " does not fit a float");
    return float(v);
}

float argFloat(lua_State* L, int idx, const char* fn, const char* what) {
    return storableFloat(argNumber(L, idx, fn, what), std::string(fn) + ": " + what);
}

// Integers outside int range are refused rather than truncated, for example 3000000000.
int argInt(lua_State* L, int idx, const char* fn, const char* what) {
    long long v = argInteger(L, idx, fn, what);
    if (v < INT_MIN || v > INT_MAX)
        throw ScriptError(std::string(fn) + ": " + what + " " + std::to_string(v) + " is outside " +
                          std::to_string(INT_MIN) + ".." + std::to_string(INT_MAX));
    return int(v);
}

// Reports 1-based component numbers. A value that overflowed float has already become infinity,
// which is why infinite and too-large share one message.
void checkFinite(const float* c, int n, const std::string& who) {
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(c[i]))
            throw ScriptError(who + ": component " + std::to_string(i + 1) +
                              (std::isnan(c[i]) ? " is NaN" : " is infinite or does not fit a float"));
}

void checkPath(std::string_view path, const std::string& who) {
    if (path.find('\0') != std::string_view::npos)
        throw ScriptError(who + ": a path must not contain a NUL byte");
}

// A NUL byte is rejected before conversion. Non-string, non-number values yield a null pointer and
// skip the check.
MSTR toStoredText(lua_State* L, int idx, const std::string& who) {
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    if (s && std::string_view(s, n).find('\0') != std::string_view::npos)
        throw ScriptError(who +
                          ": a string value must not contain a NUL byte (the stored text would end there)");
    return toWide(L, idx);
}

std::string argPath(lua_State* L, int idx, const char* fn, const char* what) {
    std::string s = argString(L, idx, fn, what);
    checkPath(s, std::string(fn) + ": " + what);
    return s;
}

// Integral floats such as 3.0 are accepted through lua_tointegerx; 3.5 and non-numbers raise the
// error.
long long argInteger(lua_State* L, int idx, const char* fn, const char* what) {
    if (lua_type(L, idx) == LUA_TNUMBER) {
        int isInt = 0;
        lua_Integer i = lua_tointegerx(L, idx, &isInt);
        if (isInt) return i;
    }
    throw ScriptError(std::string(fn) + ": " + what + " must be an integer, got " + describe(L, idx));
}

// Copies by length, so embedded NUL bytes are kept. Numbers are rejected, not converted.
std::string argString(lua_State* L, int idx, const char* fn, const char* what) {
    if (lua_type(L, idx) != LUA_TSTRING)
        throw ScriptError(std::string(fn) + ": " + what + " must be a string, got " + describe(L, idx));
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    return std::string(s, n);
}

bool argBool(lua_State* L, int idx, const char* fn, const char* what) {
    if (lua_type(L, idx) != LUA_TBOOLEAN)
        throw ScriptError(std::string(fn) + ": " + what + " must be a boolean, got " + describe(L, idx));
    return lua_toboolean(L, idx) != 0;
}

// Builds the value text used in error messages. Vectors show their components, and an object that
// toObject refuses is reported as a deleted object.
std::string describe(lua_State* L, int idx) {
    if (Vec* v = checkVec(L, idx)) return format(*v);
    if (checkMat(L, idx)) return "matrix3";
    if (isObject(L, idx)) {
        ReferenceTarget* t = nullptr;
        try {
            t = toObject(L, idx, "", "");
        } catch (const ScriptError&) {
            return "deleted object";
        }
        return "object " + scriptClassName(t);
    }
    switch (lua_type(L, idx)) {
    case LUA_TNUMBER: {
        char buf[48];
        if (lua_isinteger(L, idx))
            std::snprintf(buf, sizeof buf, "integer %lld", (long long)lua_tointeger(L, idx));
        else
            std::snprintf(buf, sizeof buf, "number %g", lua_tonumber(L, idx));
        return buf;
    }
    case LUA_TSTRING:
        return "string \"" + std::string(lua_tostring(L, idx)) + "\"";
    case LUA_TBOOLEAN:
        return lua_toboolean(L, idx) ? "boolean true" : "boolean false";
    case LUA_TNONE:
        return "nothing";
    default:
        return luaL_typename(L, idx);
    }
}

// A null string is pushed as an empty Lua string.
void pushWide(lua_State* L, const MCHAR* s) {
    std::string u = ToUTF8(s ? s : L"");
    lua_pushlstring(L, u.data(), u.size());
}

// Values that lua_tolstring cannot convert become an empty string.
MSTR toWide(lua_State* L, int idx) {
    size_t n = 0;
    const char* s = lua_tolstring(L, idx, &n);
    return FromUTF8(std::string_view(s ? s : "", s ? n : 0));
}

// Point3 stores 0 in its hidden slot and Color stores 1.
void pushPoint3(lua_State* L, const Point3& p) { pushVec(L, VecKind::Point3, p.x, p.y, p.z, 0); }
void pushPoint4(lua_State* L, const Point4& p) { pushVec(L, VecKind::Point4, p.x, p.y, p.z, p.w); }
void pushColor(lua_State* L, const Color& c) { pushVec(L, VecKind::Color, c.r, c.g, c.b, 1); }
void pushAColor(lua_State* L, const AColor& c) { pushVec(L, VecKind::AColor, c.r, c.g, c.b, c.a); }

// Copy-constructs the matrix directly in the userdata block and leaves it on the stack.
void pushMatrix3(lua_State* L, const Matrix3& m) {
    void* p = lua_newuserdatauv(L, sizeof(Matrix3), 0);
    new (p) Matrix3(m);
    luaL_setmetatable(L, MAT);
}

// A vector userdata copies all four slots. A table must hold three or four numbers at keys 1..n,
// and three gives a Point3 kind with slot 3 set to 0. On failure out may be partly written and
// count is left unchanged.
bool toVec(lua_State* L, int idx, float out[4], int& count, VecKind* kind) {
    if (Vec* v = checkVec(L, idx)) {
        std::memcpy(out, v->v, sizeof v->v);
        count = sizeOf(v->kind);
        if (kind) *kind = v->kind;
        return true;
    }
    if (lua_type(L, idx) != LUA_TTABLE) return false;
    // Made absolute because lua_rawgeti pushes values, which would shift a relative index.
    idx = lua_absindex(L, idx);
    int n = arrayLength(L, idx);
    if (n < 3 || n > 4) return false;
    for (int i = 0; i < n; ++i) {
        lua_rawgeti(L, idx, i + 1);
        bool num = lua_type(L, -1) == LUA_TNUMBER;
        out[i] = float(lua_tonumber(L, -1));
        lua_pop(L, 1);
        // The slot is popped before returning so the stack stays balanced on failure.
        if (!num) return false;
    }
    if (n == 3) out[3] = 0;
    count = n;
    if (kind) *kind = n == 3 ? VecKind::Point3 : VecKind::Point4;
    return true;
}

// out is left unchanged when the value is not a matrix3.
bool toMatrix3(lua_State* L, int idx, Matrix3& out) {
    Matrix3* m = checkMat(L, idx);
    if (m) out = *m;
    return m != nullptr;
}

void setGlobal(lua_State* L, const char* name, lua_CFunction f) {
    lua_pushcfunction(L, f);
    lua_setglobal(L, name);
}

// luaL_newmetatable pushes the existing table if the name is already registered, so calling this
// again reuses the tables and overwrites their fields.
void openValues(lua_State* L) {
    static const luaL_Reg vecMeta[] = {
        {"__index", vecIndex}, {"__newindex", vecNewIndex}, {"__tostring", vecToString}, {"__eq", vecEq},
        {"__add", vecAdd},     {"__sub", vecSub},           {"__mul", vecMul},           {"__unm", vecUnm},
        {"__len", vecLen},     {nullptr, nullptr}};
    luaL_newmetatable(L, VEC);
    luaL_setfuncs(L, vecMeta, 0);
    lua_pop(L, 1);
    static const luaL_Reg matMeta[] = {{"__index", matIndex},       {"__newindex", matNewIndex},
                                       {"__mul", matMul},           {"__eq", matEq},
                                       {"__tostring", matToString}, {nullptr, nullptr}};
    luaL_newmetatable(L, MAT);
    luaL_setfuncs(L, matMeta, 0);
    lua_pop(L, 1);
    luaL_newmetatable(L, LIBERROR);
    lua_pushcfunction(L, libErrorToString);
    lua_setfield(L, -2, "__tostring");
    lua_pop(L, 1);
    setGlobal(L, "point3", lPoint3);
    setGlobal(L, "point4", lPoint4);
    setGlobal(L, "color", lColor);
    setGlobal(L, "matrix3", lMatrix3);
    setGlobal(L, "transmatrix", lTransMatrix);
    setGlobal(L, "scalematrix", lScaleMatrix);
    setGlobal(L, "rotatexmatrix", rotate<RotateXMatrix, rx>);
    setGlobal(L, "rotateymatrix", rotate<RotateYMatrix, ry>);
    setGlobal(L, "rotatezmatrix", rotate<RotateZMatrix, rz>);
    setGlobal(L, "inverse", lInverse);
    setGlobal(L, "typeof", lTypeOf);
}

} // namespace qmax
