-- Hostile script calls: every refused call raises a Lua error naming the binding and the value, and
-- leaves the host as it was.
local T = dofile(arg[0]:match("^(.*)/") .. "/support/testing.lua")
T.loadTestPlugin()

local tmp = os.tmpname()
os.remove(tmp)
local nan, inf = 0 / 0, math.huge
local p = create("QTestParams")
local n = createnode(create("Box"), "probe")
local ops = QTestOps

-- {call, fragments the message must hold, check that the call changed nothing}
local cases = {
  -- Times are 32-bit ticks: larger numbers are refused, never wrapped.
  {function() settime(2 ^ 40) end, {"settime:", "1099511627776 is outside"}, function() return gettime() == 0 end},
  {function() settime(-2 ^ 31 - 1) end, {"settime:", "is outside"}},
  {function() animrange(0, 2 ^ 33) end, {"animrange: end", "8589934592 is outside"},
   function() local s, e = animrange() return s == 0 and e == 16000 end},
  {function() p:set("floatValue", 1, 2 ^ 32) end, {"time (ticks)", "is outside"}},
  {function() frames(1e300) end, {"frames:", "do not fit a time"}},
  {function() frames(nan) end, {"frames:", "do not fit a time"}},
  -- Scales and stored floats must be finite and fit a float.
  {function() units("meters", 1e308) end, {"units: scale", "does not fit a float"},
   function() local u, s = units() return u == "inches" and s == 1 end},
  {function() units("meters", nan) end, {"units: scale", "NaN"}},
  {function() units("meters", inf) end, {"units: scale", "infinite"}},
  {function() p.floatValue = nan end, {"QTestParams.floatValue", "NaN"}, function() return p.floatValue == 1.5 end},
  {function() p.floatValue = -inf end, {"QTestParams.floatValue", "infinite"}},
  {function() p.worldValue = 1e39 end, {"QTestParams.worldValue", "does not fit a float"}},
  {function() p.floatList = {0.5, nan} end, {"QTestParams.floatList[2]", "NaN"}, function() return #p.floatList == 2 end},
  {function() p.pointValue = {1, nan, 3} end, {"QTestParams.pointValue", "component 2 is NaN"},
   function() return p.pointValue == point3(1, 2, 3) end},
  {function() p.colorValue = color(inf, 0, 0) end, {"QTestParams.colorValue", "component 1 is infinite"}},
  {function() p.point4Value = {1, 2, 3, 1e39} end, {"QTestParams.point4Value", "component 4"}},
  {function() n.pos = {0, 0, nan} end, {"node.pos", "NaN"}, function() return n.pos == point3(0, 0, 0) end},
  {function() n.wirecolor = color(nan, 0, 0) end, {"node.wirecolor", "NaN"}},
  {function() n.visibility = inf end, {"node.visibility", "infinite"}},
  {function() n.transform = transmatrix(point3(nan, 0, 0)) end, {"node.transform row 4", "NaN"}},
  {function() ops.scale(p, nan) end, {"QTestOps.scale: parameter 'factor'", "NaN"}},
  {function() ops.sum({1, inf}) end, {"QTestOps.sum", "infinite"}},
  {function() p.intValue = 1 << 40 end, {"QTestParams.intValue expects integer", "1099511627776"}},
  -- Paths with a NUL byte would silently name another file.
  {function() savescene(tmp .. "\0.qmx") end, {"savescene: path", "NUL byte"}},
  {function() loadscene(tmp .. "\0") end, {"loadscene: path", "NUL byte"}},
  {function() saveobject(p, tmp .. "\0x") end, {"saveobject: path", "NUL byte"}},
  {function() loadobject(tmp .. "\0") end, {"loadobject: path", "NUL byte"}},
  {function() create("QuenraColor"):swatch(tmp .. "\0.png") end, {"swatch: path", "NUL byte"}},
  {function() snapshot(tmp .. "\0.png") end, {"snapshot: path", "NUL byte"}},
  {function() loadplugins(tmp .. "\0.so") end, {"loadplugins: path", "NUL byte"}},
  {function() p.fileValue = "/tmp/a\0b" end, {"QTestParams.fileValue", "NUL byte"}, function() return p.fileValue == "" end},
  -- Stored text ends at a NUL byte: such a value would be kept cut short.
  {function() p.stringValue = "a\0b" end, {"QTestParams.stringValue", "NUL byte"},
   function() return p.stringValue == "hello" end},
  {function() p.stringList = {"a", "b\0c"} end, {"QTestParams.stringList[2]", "NUL byte"},
   function() return #p.stringList == 1 and p.stringList[1] == "item" end},
  {function() n.name = "a\0b" end, {"node.name", "NUL byte"}, function() return n.name == "probe" end},
  {function() QuenraExport.exportScene(tmp .. "\0.xml") end, {"QuenraExport.exportScene", "NUL byte"}},
  {function() answer{kind = "file", path = "a\0b"} end, {"answer: path", "NUL byte"},
   function() return pendinganswers() == 0 end},
  -- Failures of writers are errors, not return values a script may forget to check.
  {function() QuenraExport.exportScene("/nonexistent-dir/x.xml") end, {"QuenraExport.exportScene:", "/nonexistent-dir/x.xml"}},
  {function() savescene("/nonexistent-dir/x.qmx") end, {"savescene:"}},
  {function() saveobject(p, "/nonexistent-dir/x.qmo") end, {"saveobject:"}},
  {function() create("QuenraColor"):swatch("/nonexistent-dir/x.png") end, {"swatch:"}},
  {function() snapshot("/nonexistent-dir/x.png") end, {"snapshot:"}},
  {function() ops.describe(nil) end, {"QTestOps.describe: 1 parameter - the object - is required"}},
}
for i, c in ipairs(cases) do
  local ok, err = pcall(c[1])
  assert(not ok, ("case %d: expected an error"):format(i))
  err = tostring(err)
  for _, want in ipairs(c[2]) do
    assert(err:find(want, 1, true), ("case %d: %q does not contain %q"):format(i, err, want))
  end
  if c[3] then assert(c[3](), ("case %d: the refused call changed the host"):format(i)) end
end
for _, f in ipairs({tmp, tmp .. ".xml"}) do assert(not io.open(f), "nothing was written: " .. f) end

-- Script tables are read raw: a metamethod that raises is never run inside a binding.
local raising = {__len = function() error("__len ran") end, __index = function() error("__index ran") end}
local g = group(setmetatable({n}, raising), "g")
assert(g.isgrouphead)
p.floatList = setmetatable({0.25}, raising)
assert(#p.floatList == 1)
assert(ops.sum(setmetatable({1, 2}, raising)) == 3)
answer(setmetatable({kind = "messagebox", button = "no"}, raising))
assert(querybox("ok?") == false)

-- A thousand failing calls leave nothing behind (checked for leaks by the sanitizer build), and an
-- unplaced node made by a script is freed with its handle.
for _ = 1, 1000 do pcall(settime, 2 ^ 40) pcall(function() p.floatValue = "x" end) end
for _ = 1, 100 do local _ = create("Node") end
collectgarbage()
