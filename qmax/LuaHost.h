// The Lua 5.4 state of one script run, with every qmax binding opened.
#pragma once
#include <string>
#include <vector>
#include "LuaSupport.h"
#include "Session.h"

namespace qmax {

class LuaHost {
public:
    explicit LuaHost(Session& session);
    LuaHost(const LuaHost&) = delete;
    // Closes the state: every object the script still holds is released.
    ~LuaHost();

    // Runs the script with arg[0] = path and arg[1..] = args. On a Lua error prints the message (with
    // file and line) and a traceback to stderr and returns 1; os.exit(n) returns n.
    int RunFile(const std::string& path, const std::vector<std::string>& args);
    lua_State* state() { return L_; }

private:
    lua_State* L_;
};

} // namespace qmax
