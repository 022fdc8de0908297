-- Scatter: boxes scattered over a ground plane whose density map is black on its left half, shown in
-- viewport snapshots per preview type, with collisions avoided, converted to host instances, then
-- saved and loaded again.
-- Usage: qmax run examples/scatter_demo.lua [OUTDIR]   (default OUTDIR: out/demo)

local outdir = arg[1] or "out/demo"
os.execute(("mkdir -p %q"):format(outdir))
local absdir = outdir:sub(1, 1) == "/" and outdir or (os.getenv("PWD") or ".") .. "/" .. outdir

resetscene()
units("meters", 1)

-- A two-pixel grey image: black left, white right (binary PGM, read by the image library).
local mask = absdir .. "/scatter_demo_half.pgm"
local f = assert(io.open(mask, "wb"))
f:write("P5\n2 1\n255\n", string.char(0, 255))
f:close()

local ground = createnode(create("Box", {length = 100, width = 100, height = 0}), "Ground")
local crate = createnode(create("Box", {length = 2, width = 2, height = 2}), "Crate")
local pillar = createnode(create("Box", {length = 1, width = 1, height = 6}), "Pillar")
crate.pos = point3(0, 0, -40)
pillar.pos = point3(10, 0, -40)

local scatter = create("QScatter")
local snode = createnode(scatter, "Scatter")
scatter.distributionObjects = {ground}
scatter.scatteredObjects = {crate, pillar}
scatter.scatteredObjectsFrequency = {3, 1}
scatter.count = 1500
scatter.seed = 7
scatter.scaleMin = point3(0.5, 0.5, 0.5)
scatter.scaleMax = point3(1.5, 1.5, 1.5)
scatter.rotateMax = point3(0, 0, math.pi)
scatter.distributionObjectDensityMap = create("QuenraBitmap", {filename = mask, interpolation = 2})

local function update() return ScatterOps.update(snode, point3(0, 0, 200), 0) end
assert(update() == 0)
local n = ScatterOps.getNumInstances(snode)
-- The flat box's top face maps u along x: its left half is black. (Its bottom face, facing down,
-- maps u along y.) The map is sampled once per cell of a grid about 1.2 units wide here: cells that
-- straddle the edge may place a few instances just across it, never deeper than a cell.
local top, topLeft = 0, 0
for i = 0, n - 1 do
  local tm = ScatterOps.getInstanceTm(snode, i)
  if tm.row3.z > 0 then
    top = top + 1
    if tm.pos.x < -2 then topLeft = topLeft + 1 end
  end
end
print(("%d instances, %d on the top face, %d of them deeper than 2 units into its black half"):format(n, top, topLeft))
assert(n == 1500 and top > 500 and topLeft == 0, "the black half must stay empty")

for _, shot in ipairs({{1, "dots"}, {2, "boxes"}, {3, "wireboxes"}, {4, "full"}}) do
  scatter.previzType = shot[1]
  local png = ("%s/scatter_viewport_%s.png"):format(outdir, shot[2])
  print(("viewport snapshot %s: %d primitives"):format(png, snapshot(png, 3)))
end
scatter.displayedFraction = 0.25
snapshot(outdir .. "/scatter_viewport_quarter.png", 3)
scatter.displayedFraction = 1

-- No overlaps: far fewer kept than attempted.
scatter["Collision Detect"] = true
scatter.count = 5000
assert(update() == 0)
print(("with collisions avoided: %d of 5000 kept"):format(ScatterOps.getNumInstances(snode)))
scatter.previzType = 2
snapshot(outdir .. "/scatter_viewport_collisions.png", 3)

-- A small scatter becomes host instances.
scatter["Collision Detect"] = false
scatter.count = 40
assert(ScatterOps.convertToGeometry(snode, 0) == 0)
local made = 0
for _, node in ipairs(nodes()) do
  if node.name:find("^QScatter_convert_") then made = made + 1 end
end
print(("converted: %d host instances"):format(made))
assert(made == 40)
snode.hidden = true
snapshot(outdir .. "/scatter_viewport_converted.png", 3)
snode.hidden = false

local scene = outdir .. "/scatter_demo.qmx"
savescene(scene)
loadscene(scene)
local back = getnode("Scatter").object
assert(back.count == 40 and back.seed == 7, "the scatter did not come back")
assert(ScatterOps.update(getnode("Scatter"), point3(0, 0, 200), 0) == 0)
assert(ScatterOps.getNumInstances(getnode("Scatter")) == 40)
snapshot(outdir .. "/scatter_viewport_reloaded.png", 3)
print("scatter demo: outputs in " .. outdir)
