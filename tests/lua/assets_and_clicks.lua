-- File resolution, viewport clicks, the material/map browser and the image window, driven from a
-- script as a user would, with the errors bad arguments get.
local T = dofile(arg[0]:match("^(.*)/") .. "/support/testing.lua")
resetscene()

-- A relative IES name resolves from the project folder, then beside the saved scene.
local dir = os.tmpname()
os.remove(dir)
os.execute(("mkdir -p %q"):format(dir .. "/elsewhere"))
local f = assert(io.open(dir .. "/lamp.ies", "w"))
f:write("IESNA:LM-63-2002\nTILT=NONE\n1 1000 1 3 1 1 2 0 0 0\n1 1 10\n0 45 90\n0\n100 80 10\n")
f:close()
local working = projectfolder()
assert(projectfolder(dir) == dir)
assert(resolvefile("lamp.ies", "photometric") == dir .. "/lamp.ies")
local light = create("QuenraLight", {shape = 1, width = 20, height = 20, iesFile = "lamp.ies"})
local node = createnode(light, "Lamp")
node.pos = point3(0, 0, 50)
snapshot(dir .. "/view.png")
assert(light:interface("QuenraLightOps").iesCaption() == dir .. "/lamp.ies")
projectfolder(dir .. "/elsewhere")
assert(resolvefile("lamp.ies") == nil)
savescene(dir .. "/lit.qscene")
assert(resolvefile("lamp.ies") == dir .. "/lamp.ies", "beside the scene file")
assert(projectfolder("") == working)
T.expectError(function() projectfolder(dir .. "/lamp.ies") end, "projectfolder:", "is not a folder")
T.expectError(function() resolvefile("x", "sound") end, "unknown asset type \"sound\"")
T.expectError(function() addsearchpath(dir .. "/absent") end, "addsearchpath:", "is not a folder")
addsearchpath(dir, "photometric")
assert(searchpaths("photometric")[1] == dir and #searchpaths("bitmap") == 0)
assert(removesearchpath(dir))

-- A click on the line to the target selects the light and its target; a click on nothing clears.
light.targetDistance = 80
light.targeted = true
local x, y = worldtoscreen(point3(0, 0, 0), 1)
local picked = selectat(x, y, 1)
assert(#picked == 2 and picked[1] == node and picked[2] == node.target and node.selected and node.target.selected)
assert(#selectat(0, 0, 1) == 0 and not node.selected)
T.expectError(function() selectat(1, 1, 9) end, "selectat: no such viewport")
T.expectError(function() worldtoscreen(1) end, "worldtoscreen: point must be a point3")

-- The multi-map's buttons: the browser by class or by object; a cancel leaves the slot.
local multi = create("QuenraMultiMap")
local r = editobject(multi)[1]
answer{kind = "browse", class = "QuenraColor"}
click(control(r, "Color/Map 1:"))
assert(multi:subtexmap(1):classname() == "QuenraColor")
local mine = create("QuenraColor")
answer{kind = "browse", object = mine}
click(control(r, "Color/Map 2:"))
assert(multi:subtexmap(2) == mine)
answer{kind = "cancel", of = "browse"}
click(control(r, "Color/Map 3:"))
assert(multi:subtexmap(3) == nil)
answer{kind = "browse", class = "NoSuchClass"}
T.expectError(function() click(control(r, "Color/Map 3:")) end, "offers no class 'NoSuchClass'")
clearanswers()
T.expectError(function() answer{kind = "browse"} end, "answer")
endedit()
os.execute(("rm -rf %q"):format(dir))
print("assets and clicks: ok")
