-- Scatter from a script: creation by mouse, the "Objects" rollout's per-entry spinners, and the
-- script interface on a scatter that was never drawn.
resetscene()

local node = createinteractive("QScatter", {{"point", 320, 240}, {"move", 400, 240}, {"point", 400, 240}}, 0)
assert(node, "creation by mouse failed")
local scatter = node.object
assert(scatter.iconSize > 0.0001, "dragging sets the icon size")
assert(createinteractive("QScatter", {{"point", 320, 240}, {"abort", 0, 0}}, 0) == nil)

local a = createnode(create("Box", {length = 10, width = 10, height = 0}), "A")
local b = createnode(create("Box", {length = 10, width = 10, height = 0}), "B")
local item = createnode(create("Box", {length = 1, width = 1, height = 1}), "Item")
scatter.distributionObjects = {a, b}
scatter.scatteredObjects = {item}
assert(#scatter.distributionObjectsDensity == 2 and #scatter.scatteredObjectsFrequency == 1)

-- The spinner shows and edits the entry selected in the list.
editobject(scatter)
local r = rollout("Objects")
local list = control(r, "Distribute on objects:")
local spin = control(r, "Density:")
selectitem(list, 1)
setvalue(spin, 4)
assert(scatter.distributionObjectsDensity[2] == 4, "the spinner writes the selected entry")
assert(scatter.distributionObjectsDensity[1] == 1)
selectitem(list, 0)
assert(controlstate(spin).value == 1, "selecting an entry shows its value")
endedit()

-- Density 4 : 1 by area: B receives about four fifths of the instances.
b.pos = point3(100, 0, 0)
scatter.count = 2000
assert(ScatterOps.update(node, point3(0, 0, 50), 0) == 0)
local onB = 0
for i = 0, ScatterOps.getNumInstances(node) - 1 do
  if ScatterOps.getInstanceTm(node, i).pos.x > 50 then onB = onB + 1 end
end
assert(math.abs(onB / 2000 - 0.8) < 0.04, "densities weigh the objects: " .. onB)
assert(ScatterOps.getInstanceObject(node, 2000) == nil)
