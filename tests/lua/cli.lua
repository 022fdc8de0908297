-- The qmax program as a user meets it: help, classes, script arguments, errors and exit codes.
local T = dofile(arg[0]:match("^(.*)/") .. "/support/testing.lua")

local function script(text)
  local path = os.tmpname() .. ".lua"
  local f = assert(io.open(path, "w"))
  f:write(text)
  f:close()
  return path
end

local function contains(text, want)
  assert(text:find(want, 1, true), ("output does not contain %q:\n%s"):format(want, text))
end

local code, out = T.runQmax("--help")
assert(code == 0)
contains(out, "usage: qmax")
contains(out, "classes")
contains(out, "run SCRIPT.lua")

code, out = T.runQmax("frobnicate")
assert(code == 2)
contains(out, "unknown command 'frobnicate'")

-- A runtime error: message with file and line, a traceback, exit code 1.
local bad = script("local x = 1\nlocal y = 2\nerror('boom')\n")
code, out = T.runQmax("run " .. bad)
assert(code == 1, "exit code " .. code)
contains(out, bad .. ":3: boom")
contains(out, "stack traceback")

-- An error raised by a binding carries the script's line too.
local badCall = script("\ncreate('NoSuchClass')\n")
code, out = T.runQmax("run " .. badCall)
assert(code == 1)
contains(out, badCall .. ":2: create: no class named 'NoSuchClass' is loaded")

local syntax = script("local = 3\n")
code, out = T.runQmax("run " .. syntax)
assert(code == 1)
contains(out, syntax .. ":1:")

code, out = T.runQmax("run /nonexistent/script.lua")
assert(code == 1)
contains(out, "cannot open /nonexistent/script.lua")

-- Arguments and os.exit.
local args = script("assert(arg[1] == 'a b' and arg[2] == '7' and select('#', ...) == 2)\nos.exit(tonumber(arg[2]))\n")
code, out = T.runQmax("run " .. args .. " 'a b' 7")
assert(code == 7, "exit code " .. code .. ": " .. out)

-- More arguments than Lua's stack has free slots at the start.
local many = {}
for i = 1, 3000 do many[i] = "x" .. i end
local counted = script("assert(#arg == 3000 and select('#', ...) == 3000 and select(3000, ...) == 'x3000')\n")
code, out = T.runQmax("run " .. counted .. " " .. table.concat(many, " "))
assert(code == 0, "exit code " .. code .. ": " .. out)

-- classes: one tab-separated line per class in load order; broken libraries are reported, not fatal.
code, out = T.runQmax("--no-default-plugins --plugins " .. T.testplugins .. " classes")
assert(code == 0, out)
contains(out, "testplugin.so\t0\tQTestParams\treferenceTarget\tQTest\t0x51A7E001,0x0000C0DE\n")
contains(out, "testplugin.so\t1\tQTestTarget\treferenceTarget\tQTest\t0x51A7E002,0x0000C0DE\n")
contains(out, "testplugin_faulty.so\t2\tQFaultyThird\t")
contains(out, "testplugin_faulty.so: LibClassDesc(1) returned no class descriptor")
contains(out, "testplugin_noentry.so: not a plug-in library: missing entry point LibClassDesc")
assert(out:find("QTestParams", 1, true) < out:find("QTestTarget", 1, true))

code, out = T.runQmax("--plugins /nonexistent/folder classes")
contains(out, "/nonexistent/folder: no such plug-in folder")

for _, p in ipairs({bad, badCall, syntax, args}) do os.remove(p) end
print("cli: ok")
