/*
 * Embeds a Lua interpreter that runs one script and gives it host functions. The LuaHost
 * constructor creates the state, stores the Session pointer in the registry, and calls each open*
 * function to register globals. openHost adds plugin loading, the animate and
 * development-environment switches, some constants, and a replacement os.exit. RunFile sets the
 * global arg table, loads the file as text only, and calls it under messageHandler, which adds a
 * traceback unless the error is the exit marker. runScript builds a host, runs the first argument
 * with the rest as script arguments, and closes the state before returning the code.
 */
#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <iparamb2.h>
#include <pluginload.h>
#include <quenra/WinApi.h>
#include "Commands.h"
#include "LuaHost.h"
#include "LuaObjects.h"

namespace qmax {
namespace {

// The error object of os.exit: unwinds the script like an error, then becomes the exit code.
int exitMarker;
// Registry key under which the constructor stores the Session pointer; session() reads it back.
constexpr const char* SESSION = "qmax.session";

// True or no argument gives 0, false gives 1, and an integer is used as is. For example,
// os.exit(false) stores 1 under qmax.exitcode, then raises the marker so the script unwinds and
// RunFile reads the stored code.
int lExit(lua_State* L) {
    int code = 0;
    if (lua_type(L, 1) == LUA_TBOOLEAN)
        code = lua_toboolean(L, 1) ? 0 : 1;
    else if (!lua_isnoneornil(L, 1))
        code = int(luaL_checkinteger(L, 1));
    lua_pushinteger(L, code);
    lua_setfield(L, LUA_REGISTRYINDEX, "qmax.exitcode");
    lua_pushlightuserdata(L, &exitMarker);
    return lua_error(L);
}

int messageHandler(lua_State* L) {
    // The exit marker is returned unchanged so RunFile can recognize it by address; a traceback
    // would turn it into a string.
    if (lua_touserdata(L, 1) == &exitMarker) return 1;
    const char* msg = lua_tostring(L, 1);
    if (!msg) {
        // Non-string errors use __tostring when it yields a string, otherwise a message naming the
        // value's type.
        if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING)
            msg = lua_tostring(L, -1);
        else
            msg = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
    }
    // Level 1 starts the traceback at the function that raised the error.
    luaL_traceback(L, L, msg, 1);
    return 1;
}

// The pop leaves the stack as it was; the pointer stays valid only while the Session outlives the
// host.
Session& session(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, SESSION);
    auto* s = static_cast<Session*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return *s;
}

// Pushes a 1-based array, e.g. {"a","b"} becomes t[1]="a", t[2]="b"; an empty vector gives an
// empty table.
void pushStrings(lua_State* L, const std::vector<std::string>& v) {
    lua_createtable(L, int(v.size()), 0);
    for (size_t i = 0; i < v.size(); ++i) {
        lua_pushstring(L, v[i].c_str());
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
}

// loadplugins(path): a library file or a folder of them. Returns the number of classes registered
// and the list of error messages (empty when everything loaded).
int lLoadPlugins(lua_State* L) {
    return guarded(L, [&] {
        std::string path = argPath(L, 1, "loadplugins", "path");
        PluginLoadResult r;
        std::error_code ec;
        // Passing ec makes a missing or unreadable path report false instead of throwing, so such
        // a path goes to Load, which reports through r.
        if (std::filesystem::is_directory(path, ec))
            r = PluginManager::Get().LoadFolder(path);
        else
            PluginManager::Get().Load(path, r);
        lua_pushinteger(L, r.classes);
        pushStrings(L, r.errors);
        return 2;
    });
}

// Reads the errors kept in the session's load result, not those returned by loadplugins calls.
int lPluginErrors(lua_State* L) {
    return guarded(L, [&] {
        pushStrings(L, session(L).LoadResult().errors);
        return 1;
    });
}

int lLibraries(lua_State* L) {
    return guarded(L, [&] {
        const auto& libs = PluginManager::Get().Libraries();
        lua_createtable(L, int(libs.size()), 0);
        for (size_t i = 0; i < libs.size(); ++i) {
            const PluginLibrary& lib = *libs[i];
            lua_newtable(L);
            lua_pushstring(L, lib.file.c_str());
            lua_setfield(L, -2, "file");
            lua_pushstring(L, lib.path.c_str());
            lua_setfield(L, -2, "path");
            pushWide(L, lib.description.c_str());
            lua_setfield(L, -2, "description");
            lua_pushinteger(L, lua_Integer(lib.classes.size()));
            lua_setfield(L, -2, "classes");
            // Stores the entry table at index i+1 of the outer array and pops it.
            lua_rawseti(L, -2, lua_Integer(i + 1));
        }
        return 1;
    });
}

int lAnimate(lua_State* L) {
    return guarded(L, [&] {
        // Read before any change so the previous setting is returned.
        bool was = AnimateOn();
        if (!lua_isnoneornil(L, 1)) SetAnimateMode(argBool(L, 1, "animate", "on"));
        lua_pushboolean(L, was);
        return 1;
    });
}

// developmentenvironment([on]): whether the core reports a development environment (the library then
// offers its development-only classes); returns the previous setting.
int lDevelopmentEnvironment(lua_State* L) {
    return guarded(L, [&] {
        bool was = Quenra::WinApi::isDevelopmentEnviro();
        if (!lua_isnoneornil(L, 1))
            Quenra::WinApi::setDevelopmentEnviro(argBool(L, 1, "developmentenvironment", "on"));
        lua_pushboolean(L, was);
        return 1;
    });
}

std::string selfExe() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Falls back to "qmax" when /proc/self/exe can't be read.
    return ec ? std::string("qmax") : p.string();
}

} // namespace

void openHost(lua_State* L) {
    setGlobal(L, "loadplugins", lLoadPlugins);
    setGlobal(L, "pluginerrors", lPluginErrors);
    setGlobal(L, "libraries", lLibraries);
    setGlobal(L, "animate", lAnimate);
    setGlobal(L, "developmentenvironment", lDevelopmentEnvironment);
    lua_pushinteger(L, TIME_TICKSPERSEC);
    lua_setglobal(L, "TICKS_PER_SECOND");
    lua_pushstring(L, DefaultPluginDir().c_str());
    lua_setglobal(L, "PLUGIN_DIR");
    lua_pushstring(L, selfExe().c_str());
    lua_setglobal(L, "QMAX_EXE");
    // Replaces the standard os.exit, so it must run after luaL_openlibs.
    lua_getglobal(L, "os");
    lua_pushcfunction(L, lExit);
    lua_setfield(L, -2, "exit");
    lua_pop(L, 1);
}

LuaHost::LuaHost(Session& s) : L_(luaL_newstate()) {
    if (!L_) throw std::runtime_error("cannot create a Lua state");
    // Standard libraries are opened before openHost so its os.exit replacement isn't overwritten.
    luaL_openlibs(L_);
    lua_pushlightuserdata(L_, &s);
    lua_setfield(L_, LUA_REGISTRYINDEX, SESSION);
    openValues(L_);
    openObjects(L_);
    openInterfaces(L_);
    openHost(L_);
    openScene(L_);
    openShading(L_);
    openUi(L_);
    openWindows(L_);
    openClassDescs(L_);
    openAnims(L_);
    openEval(L_);
}

LuaHost::~LuaHost() { lua_close(L_); }

int LuaHost::RunFile(const std::string& path, const std::vector<std::string>& args) {
    lua_State* L = L_;
    // arg[0] holds the script path and arg[1..n] its arguments; one hash slot is reserved for
    // index 0.
    lua_createtable(L, int(args.size()), 1);
    lua_pushstring(L, path.c_str());
    lua_rawseti(L, -2, 0);
    for (size_t i = 0; i < args.size(); ++i) {
        lua_pushstring(L, args[i].c_str());
        lua_rawseti(L, -2, lua_Integer(i + 1));
    }
    lua_setglobal(L, "arg");

    lua_pushcfunction(L, messageHandler);
    // The handler sits below the chunk and arguments, so its index stays valid for lua_pcall.
    int handler = lua_gettop(L);
    // Mode "t" rejects precompiled binary chunks.
    if (luaL_loadfilex(L, path.c_str(), "t") != LUA_OK) {
        std::fprintf(stderr, "qmax: %s\n", lua_tostring(L, -1));
        lua_settop(L, 0);
        return 1;
    }
    // Lua guarantees only a few free stack slots; every argument takes one.
    if (args.size() > (1 << 20) || !lua_checkstack(L, int(args.size()) + 1)) {
        std::fprintf(stderr, "qmax: too many script arguments (%zu)\n", args.size());
        lua_settop(L, 0);
        return 1;
    }
    for (const std::string& a : args)
        lua_pushstring(L, a.c_str());
    // The arguments are also passed as the chunk's varargs (...), besides the arg table.
    int status = lua_pcall(L, int(args.size()), 0, handler);
    int code = 0;
    if (status != LUA_OK) {
        // Only lExit raises this light userdata, so the address alone marks a deliberate exit.
        if (lua_touserdata(L, -1) == &exitMarker) {
            lua_getfield(L, LUA_REGISTRYINDEX, "qmax.exitcode");
            code = int(lua_tointeger(L, -1));
        } else {
            const char* msg = lua_tostring(L, -1);
            std::fprintf(stderr, "qmax: %s\n", msg ? msg : "error without a message");
            code = 1;
        }
    }
    // Clears the handler and any error value so the next run starts on an empty stack.
    lua_settop(L, 0);
    std::fflush(stdout);
    return code;
}

int runScript(Session& session, const std::vector<std::string>& args) {
    // Returns 2 for a usage error, apart from the 1 of a failed script.
    if (args.empty()) {
        std::fprintf(stderr, "qmax run: needs a script (qmax run SCRIPT.lua [ARGS...])\n");
        return 2;
    }
    int code = 0;
    {
        LuaHost host(session);
        code = host.RunFile(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
    }
    return code;
}

} // namespace qmax
