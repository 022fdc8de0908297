-- qmax: --development
-- Fractals: a Mandelbulb made by mouse, shown as a point cloud and as the dot-shaded preview that the
-- renderer's viewport asks for, then rendered beside a Mandelbox; swatches of the three 2D fractal map
-- types; saved and loaded again.
-- Usage: qmax --development run examples/fractal_demo.lua [OUTDIR]   (default OUTDIR: out/demo)

local outdir = arg[1] or "out/demo"
os.execute(("mkdir -p %q"):format(outdir))

resetscene()
local view = 3 -- the perspective viewport

-- Click the centre, drag the size: the node is scaled to the drag distance.
local node = createinteractive("QFractal", {{"point", 320, 240}, {"move", 420, 240}, {"point", 420, 240}}, 0)
assert(node, "creating the fractal by mouse failed")
local bulb = node.object
local name = node.name
print(("fractal node %q, transform scale from the drag"):format(name))

-- Point cloud of 50,000 rays through the power-8 Mandelbulb.
bulb.previzType = 2
bulb.pointPrevizCount = 50
bulb.iterationSteps = 12
local png = outdir .. "/fractal_viewport_pointcloud.png"
print(("viewport snapshot %s: %d primitives"):format(png, snapshot(png, view)))

-- The dot-shaded preview traces only while the viewport shows the renderer's preview.
local quenra = create("QuenraMax")
renderer(quenra)
assert(QuenraFp.previewViewport(view, true) == 1, "the renderer did not take the viewport")
bulb.previzType = 1
bulb.previzResolution = -2
png = outdir .. "/fractal_viewport_dotshaded.png"
print(("viewport snapshot %s: %d primitives"):format(png, snapshot(png, view)))

-- A Mandelbox beside it, as a point cloud.
local box = create("QFractal", {fractalType = 1, previzType = 2, pointPrevizCount = 30, iterationSteps = 12})
local boxnode = createnode(box, "Mandelbox")
boxnode.transform = scalematrix({35, 35, 35}) * transmatrix({-110, 60, 0})
png = outdir .. "/fractal_viewport_both.png"
print(("viewport snapshot %s: %d primitives"):format(png, snapshot(png, view)))

-- A render of both through the viewport's camera: the renderer ray-marches each fractal within its
-- node's transform and shades it with its material.
node.material = create("QuenraMtl", {colorDiffuse = color(0.85, 0.55, 0.25)})
boxnode.material = create("QuenraMtl", {colorDiffuse = color(0.3, 0.6, 0.9)})
png = outdir .. "/fractal_render.png"
quenra.previewFile = png
assert(QuenraFp.previewViewport(view, true) == 1, "the render of the fractals failed")
quenra.previewFile = ""
print("render " .. png)

-- The 2D map's three fractals.
local map = create("QuenraFractal2D")
for type, name in pairs({[0] = "mandelbrot", [1] = "mandelbox", [2] = "julia"}) do
  map.type = type
  map.iterations = 60
  local swatch = ("%s/fractal_map_%s.png"):format(outdir, name)
  map:viewportimage(swatch, 256)
  print("map swatch " .. swatch)
end
map.type = 0
map.power = 3

-- Save and load: the parameters come back.
local scene = outdir .. "/fractal_demo.qmx"
savescene(scene)
loadscene(scene)
local back = getnode(name).object
assert(back.previzType == 1 and back.pointPrevizCount == 50 and back.iterationSteps == 12,
       "the fractal did not come back")
assert(getnode("Mandelbox").object.fractalType == 1, "the Mandelbox did not come back")
png = outdir .. "/fractal_viewport_reloaded.png"
back.previzType = 2
snapshot(png, view)
print("fractal demo: outputs in " .. outdir)
