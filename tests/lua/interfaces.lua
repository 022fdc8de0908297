-- Function-published interfaces called by name: global (static) and per-object (mixin) ones.
local T = dofile(arg[0]:match("^(.*)/") .. "/support/testing.lua")
T.loadTestPlugin()

local p = create("QTestParams", {floatValue = 2, stringValue = "abc"})
local ops = interface("QTestOps")
assert(ops == QTestOps, "global interfaces are reachable by name")

assert(ops["repeat"]("ab") == "abab", "a defaulted argument may be omitted")
assert(ops["repeat"]("ab", 3) == "ababab")
assert(ops:sum({1, 2, 3.5}) == 6.5, "a colon call passes the interface itself")
assert(ops.sum({}) == 0)
assert(ops.scale(p, 2) == 4 and p.floatValue == 4)
assert(ops.describe(p) == "QTestParams abc")
-- An "[ERROR] " answer of a script function reaches the script as an error.
T.expectError(function() ops.describe(nil) end, "QTestOps.describe: 1 parameter - the object - is required")
T.expectError(function() ops.describe(create("QTestTarget")) end,
  "QTestOps.describe: Provided object is not a QTestParams")
local w = ops.weights({create("QTestTarget", {weight = 3}), p})
assert(#w == 2 and w[1] == 3 and w[2] == 0)

-- Types and ranges are checked before the implementation runs.
T.expectError(function() ops.scale(p, 11) end, "interfaces.lua:",
  "QTestOps.scale: parameter 'factor' = 11 is out of range 0..10")
assert(p.floatValue == 4, "a refused call changes nothing")
T.expectError(function() ops["repeat"]("ab", 6) end, "'count' = 6 is out of range 1..5")
T.expectError(function() ops["repeat"]("ab", 2.5) end, "parameter 'count' expects integer, got float 2.5")
T.expectError(function() ops["repeat"](7) end, "parameter 'text' expects string, got integer 7")
T.expectError(function() ops.sum({1, "x"}) end, "parameter 'values' expects floatTab", "element 2 is string")
T.expectError(function() ops.sum() end, "QTestOps.sum: missing argument 1 'values' (floatTab)")
T.expectError(function() ops.sum({}, 1) end, "QTestOps.sum: takes 1 argument, got 2")
T.expectError(function() return ops.nothing end, "QTestOps has no function 'nothing'")
T.expectError(function() interface("NoSuchInterface") end, "no global interface named 'NoSuchInterface'")

-- The mixin interface of an object acts on that object.
local m = p:interface("QTestMixin")
m.setFloat(6.5)
assert(m.getFloat() == 6.5 and p.floatValue == 6.5)
local q = create("QTestParams")
q:interface("QTestMixin").setFloat(1)
assert(p.floatValue == 6.5 and q.floatValue == 1)
T.expectError(function() m.setFloat(20) end, "QTestMixin.setFloat: parameter 'value' = 20 is out of range 0..10")
T.expectError(function() p:interface("QTestOps") end, "QTestParams has no interface named 'QTestOps'")
assert(p:interfaces()[1] == "QTestMixin")

-- Descriptions for scripts that explore.
local info = fpinfo(ops)
assert(info.name == "QTestOps" and info.kind == "static" and info.class == "QTestParams")
local byName = {}
for _, f in ipairs(info.functions) do byName[f.name] = f end
assert(byName["repeat"].params[2].min == 1 and byName["repeat"].params[2].max == 5)
assert(byName["repeat"].params[2].default == 2 and byName.weights.result == "floatTab")
local found = false
for _, d in ipairs(interfaces()) do found = found or d.name == "QTestMixin" and d.kind == "mixin" end
assert(found)
print("interfaces: ok")
