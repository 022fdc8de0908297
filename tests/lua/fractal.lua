-- The fractal object as scripts drive it: created by mouse, its three previews in snapshots, the
-- dot-shaded preview asked of the renderer and cancelled, the script ranges, save and load.
local T = dofile(arg[0]:match("^(.*)/") .. "/support/testing.lua")
resetscene()
local tmp = T.tempDir()
local view = 3

-- Creation by mouse scales the node uniformly to the drag; a right click aborts.
local node = createinteractive("QFractal", {{"point", 320, 240}, {"move", 380, 240}, {"point", 380, 240}}, 0)
assert(node and node.name:match("^QuenraFractal"), "the creation should finish")
local lo, hi = node:worldboundingbox()
local size = hi.x - lo.x
assert(size > 1 and T.near(hi.y - lo.y, size, 1e-3) and T.near(hi.z - lo.z, size, 1e-3), "uniform scale")
assert(createinteractive("QFractal", {{"point", 320, 240}, {"abort", 0, 0}}, 0) == nil)
local f = node.object

-- The sphere, then the point cloud of 2,000 rays: at most one point per ray, the same on a redraw.
local function kinds(prims)
  local n = {}
  for _, p in ipairs(prims) do n[p.kind] = (n[p.kind] or 0) + 1 end
  return n
end
assert(kinds(viewportprimitives(view)).mesh == 1, "the sphere")
f.previzType = 2
f.pointPrevizCount = 2
local points = snapshot(tmp .. "/cloud.png", view)
assert(points > 100 and points <= 2000, points)
assert(snapshot(tmp .. "/cloud2.png", view) == points)
f.fractalType = 1
assert(snapshot(tmp .. "/box.png", view) ~= points, "the Mandelbox casts another cloud")

-- Ranges hold from scripts: the Texmap type is the rollout's, not a script value.
T.expectError(function() f.fractalType = 2 end, "out of range")
T.expectError(function() f.iterationSteps = 1000 end, "out of range")
T.expectError(function() f.cdgEpsilon = 0 end, "out of range")
T.expectError(function() f.previzType = 3 end, "out of range")

-- The dot-shaded preview: the sphere until the renderer shows its preview in the viewport.
f.fractalType = 0
f.previzType = 1
assert(kinds(viewportprimitives(view)).mesh == 1)
renderer(create("QuenraMax"))
assert(QuenraFp.previewViewport(view, true) == 1)
f.previzResolution = -7
local blocks = kinds(viewportprimitives(view))
assert(blocks.mesh == nil and (blocks.triangles or 0) > 20, "blocks of the dot-shaded image")
assert(setcancel(true) == false)
assert(kinds(viewportprimitives(view)).triangles == nil, "a cancelled preview traces nothing")
assert(setcancel(false) == true)

-- Save and load keep every parameter.
f.mandelbulbFormulaPower = 5
f.valueAdaptivity = 20
savescene(tmp .. "/fractal.qmx")
local name = node.name
loadscene(tmp .. "/fractal.qmx")
local back = getnode(name).object
assert(back.mandelbulbFormulaPower == 5 and back.valueAdaptivity == 20 and back.previzType == 1)
assert(back.previzResolution == -7 and back.pointPrevizCount == 2)
os.execute(("rm -rf %q"):format(tmp))
print("fractal scenario passed")
