-- Parameters by internal name: every common type, tables, references, ranges, times and the errors.
local T = dofile(arg[0]:match("^(.*)/") .. "/support/testing.lua")
T.loadTestPlugin()

local p = create("QTestParams")
assert(p:classname() == "QTestParams" and p:superclass() == "referenceTarget")
assert(p:classid() == "0x51A7E001,0x0000C0DE")

-- Defaults as declared.
assert(T.near(p.floatValue, 1.5) and p.intValue == 3 and p.boolValue == true)
assert(p.colorValue == color(0.5, 0.25, 0.125) and p.pointValue == point3(1, 2, 3))
assert(p.fcolorValue == color(0.1, 0.2, 0.3, 0.4) and p.point4Value == point4(1, 2, 3, 4))
assert(p.stringValue == "hello" and p.fileValue == "" and p.mapValue == nil)
assert(#p.floatList == 2 and T.near(p.floatList[1], 0.25))

-- Set and read back each kind (tables of numbers stand for points and colours).
local cases = {
  {"floatValue", 7.25}, {"intValue", -5}, {"boolValue", false}, {"colorValue", color(1, 0, 0.5)},
  {"fcolorValue", color(0.5, 0.5, 0.5, 0.25)}, {"pointValue", point3(-1, 0, 4)},
  {"point4Value", point4(4, 3, 2, 1)}, {"worldValue", 1000}, {"angleValue", -3.5},
  {"percentValue", 0}, {"stringValue", "héllo wörld"}, {"fileValue", "/tmp/x.qgeo"}, {"mode", 2},
  {"choice", 0},
}
for _, c in ipairs(cases) do
  local name, value = c[1], c[2]
  p[name] = value
  local got = p[name]
  if type(value) == "number" then
    assert(T.near(got, value), name .. ": got " .. tostring(got))
  else
    assert(got == value, name .. ": got " .. tostring(got))
  end
end
p.pointValue = {7, 8, 9}
assert(p.pointValue == point3(7, 8, 9))

-- get/set with the parameter name as a string, and methods win over parameters of the same name.
p:set("intValue", 42)
assert(p:get("intValue") == 42)
assert(p:hasparam("floatList") and not p:hasparam("removedParam") and not p:hasparam("nope"))

-- Tables: variable size grows and shrinks; fixed size must match.
p.floatList = {0.1, 0.2, 0.3}
assert(#p.floatList == 3 and T.near(p.floatList[3], 0.3))
p.floatList = {}
assert(#p.floatList == 0)
p.stringList = {"a", "b"}
assert(p.stringList[2] == "b")

-- References: objects by reference, nil clears, the class must fit the parameter type.
local t = create("QTestTarget", {weight = 5, label = "first"})
p.targetValue = t
assert(p.targetValue == t and p.targetValue.weight == 5)
p.targetValue = nil
assert(p.targetValue == nil)

-- Errors name the class, the parameter and the expected type or range.
T.expectError(function() p.floatValue = "x" end, "params.lua:", "QTestParams.floatValue expects float, got string \"x\"")
T.expectError(function() p.intValue = 2.5 end, "QTestParams.intValue expects integer, got number 2.5")
T.expectError(function() p.boolValue = 1 end, "QTestParams.boolValue expects boolean, got integer 1")
T.expectError(function() p.pointValue = color(1, 1, 1) end, "QTestParams.pointValue expects point3")
T.expectError(function() p.colorValue = {1, 2} end, "QTestParams.colorValue expects color")
T.expectError(function() p.intValue = 101 end, "QTestParams.intValue: 101 is out of range -5..100")
T.expectError(function() p.floatValue = -0.5 end, "QTestParams.floatValue: -0.5 is out of range 0..10")
T.expectError(function() p.floatList = {0.5, 2} end, "QTestParams.floatList[2]: 2 is out of range 0..1")
T.expectError(function() p.intList = {1, 2} end, "QTestParams.intList is a table of fixed size 3, got 2 values")
T.expectError(function() p.mapValue = t end, "QTestParams.mapValue expects texturemap, got object QTestTarget")
T.expectError(function() p.nodeValue = t end, "QTestParams.nodeValue expects node")
T.expectError(function() return p.nope end, "QTestParams has no parameter 'nope'")
T.expectError(function() p.removedParam = 1 end, "QTestParams has no parameter 'removedParam'")
T.expectError(function() create("NoSuchClass") end, "create: no class named 'NoSuchClass' is loaded")
T.expectError(function() create("QTestParams", {intValue = "three"}) end, "QTestParams.intValue expects integer")
-- A refused value leaves the parameter unchanged.
assert(p.intValue == 42 and #p.floatList == 0)

-- Values at a time: animatable parameters take keys in animate mode.
animate(true)
p:set("floatValue", 0, 0)
p:set("floatValue", 10, frames(10))
animate(false)
assert(T.near(p:get("floatValue", frames(5)), 5), "linear key interpolation")
settime(frames(10))
assert(T.near(p.floatValue, 10))
settime(0)

-- The parameter list describes types, ranges, defaults and radio values.
local info = {}
for _, d in ipairs(p:params()) do info[d.name] = d end
assert(info.intValue.type == "integer" and info.intValue.min == -5 and info.intValue.max == 100)
assert(info.floatList.tab and info.floatList.variable and info.intList.variable == false)
assert(info.mode.values[3] == 2 and info.choice.values[1] == 0)
assert(info.removedParam.obsolete)
assert(info.colorValue.default == color(0.5, 0.25, 0.125))

-- A held object stays alive after the only reference to it goes away; a deleted one is dead.
p.targetValue = t
p.targetValue = nil
assert(t:isvalid() and t.label == "first")
t:delete()
assert(not t:isvalid())
T.expectError(function() return t.weight end, "has been deleted")
print("params: ok")
