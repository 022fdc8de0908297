-- Save and load: scenes (nodes, placement, objects, parameters, references) and single objects.
local T = dofile(arg[0]:match("^(.*)/") .. "/support/testing.lua")
T.loadTestPlugin()

local dir = os.tmpname()
os.remove(dir)
local scene = dir .. ".qscene"
local objfile = dir .. ".qobj"

resetscene()
local box = create("Box", {length = 12, width = 3})
local a = createnode(box, "boxA")
a.transform = rotatezmatrix(0.5) * transmatrix(point3(1, 2, 3))
a.wirecolor = color(1, 0, 0)
a.renderable = false
local b = createnode(create("Dummy"), "helperB")
b.parent = a
b.pos = point3(10, 0, 0)

-- A plug-in object referenced from the scene through a node's parameter: keeps its values.
local p = create("QTestParams", {floatValue = 9.5, intList = {1, 2, 3}, stringValue = "kept"})
p.nodeValue = a
local target = create("QTestTarget", {weight = 42})
p.targetValue = target
animate(true)
p:set("floatValue", 2, frames(20))
animate(false)
saveobject(p, objfile)

local tmA = a.transform
savescene(scene)
assert(scenepath() == scene)
resetscene()
assert(#nodes() == 0 and getnode("boxA") == nil)

loadscene(scene)
local a2, b2 = getnode("boxA"), getnode("helperB")
assert(a2 and b2 and a2 ~= a, "loading makes new nodes")
assert(a2.transform == tmA, tostring(a2.transform))
assert(a2.wirecolor == color(1, 0, 0) and a2.renderable == false)
assert(b2.parent == a2 and T.near(b2.pos.x, 10) and T.near(b2.pos.y, 0))
assert(a2.object:classname() == "Box" and a2.object.length == 12 and a2.object.width == 3)

local p2 = loadobject(objfile)
assert(p2 ~= p and p2:classname() == "QTestParams")
assert(p2:get("floatValue", 0) == 9.5 and T.near(p2:get("floatValue", frames(20)), 2), "keys survive")
assert(p2.stringValue == "kept" and p2.intList[3] == 3)
assert(p2.targetValue ~= target and p2.targetValue.weight == 42, "referenced objects come along")
assert(p2.nodeValue == a2, "nodes are found again by handle in the current scene")

-- A damaged file fails with a message and leaves the scene as it was.
local f = assert(io.open(scene, "r+b"))
local size = f:seek("end")
f:close()
local cut = assert(io.open(scene, "rb")):read(size // 2)
local g = assert(io.open(scene, "wb"))
g:write(cut)
g:close()
T.expectError(function() loadscene(scene) end, "loadscene:")
assert(getnode("boxA") == a2, "a failed load keeps the current scene")
T.expectError(function() loadobject(dir .. ".missing") end, "loadobject: cannot open")

os.remove(scene)
os.remove(objfile)
print("scene_roundtrip: ok")
