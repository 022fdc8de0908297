-- Maps that look at the scene around the shading point: ambient occlusion, rounded edges and wire,
-- evaluated through the renderer's shade context over a box standing on a ground slab. The scene is
-- saved and loaded again (the maps as objects of their own), and each map is rendered to an image from the loaded scene.
-- Usage: qmax run examples/shaders_demo.lua [OUTDIR]   (default OUTDIR: out/demo)

local outdir = arg[1] or "out/demo"
os.execute(("mkdir -p %q"):format(outdir))

resetscene()
local ok, quenra = pcall(create, "QuenraMax")
assert(ok, "the renderer plug-in is needed to evaluate these maps")
renderer(quenra)

local ground = createnode(create("Box", {length = 80, width = 80, height = 2}), "Ground")
ground.pos = point3(0, 0, -2)
local box = createnode(create("Box", {length = 20, width = 20, height = 20}), "Box")
box.transform = rotatezmatrix(math.rad(30))

-- A camera at eye looking at target (+Z up); cameras look down their local -Z.
local function lookAt(eye, target)
  local function norm(v) local l = math.sqrt(v.x * v.x + v.y * v.y + v.z * v.z); return point3(v.x / l, v.y / l, v.z / l) end
  local function cross(a, b) return point3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x) end
  local z = norm(eye - target)
  local x = norm(cross(point3(0, 0, 1), z))
  return matrix3(x, cross(z, x), z, eye)
end
local camera = createnode(create("Freecamera"), "Camera")
camera.transform = lookAt(point3(42, -58, 38), point3(0, 0, 6))

local ao = create("QuenraAO", {samplesCount = 32, maxDistance = 25, colorSpread = -0.2})
ao.colorOccluded = color(0.05, 0.05, 0.1)
ao.colorUnoccluded = color(1, 0.95, 0.85)
local rounded = create("QuenraRoundEdges", {radius = 2.5, samples = 24})
local wire = create("QuenraWire", {verticesOn = true, edgeWidthPixels = 3, vertexWidthPixels = 9})
wire.baseColor = color(0.8, 0.8, 0.8)
wire.edgeColor = color(0.1, 0.1, 0.6)
wire.vertexColor = color(0.9, 0.2, 0.1)
local maps = {ao = ao, round_edges = rounded, wire = wire}

-- The scene keeps the geometry and the camera; each map is saved on its own.
local scenefile = outdir .. "/shaders_demo.qmax"
savescene(scenefile)
for name, map in pairs(maps) do
  saveobject(map, outdir .. "/shaders_demo_" .. name .. ".qobj")
end

resetscene()
loadscene(scenefile)
renderer(create("QuenraMax"))
camera = getnode("Camera")
local expected = {
  ao = {samplesCount = 32, maxDistance = 25, colorSpread = -0.2},
  round_edges = {radius = 2.5, samples = 24},
  wire = {verticesOn = true, edgeWidthPixels = 3, vertexWidthPixels = 9},
}
for name, values in pairs(expected) do
  local map = loadobject(outdir .. "/shaders_demo_" .. name .. ".qobj")
  for param, want in pairs(values) do
    local got = map[param]
    if type(want) == "number" then
      assert(math.abs(got - want) < 1e-5, ("%s.%s: %s after loading, %s saved"):format(name, param, got, want))
    else
      assert(got == want, ("%s.%s changed in the round trip"):format(name, param))
    end
  end
  local file = outdir .. "/shaders_" .. name .. ".png"
  local err = QuenraMapRender.renderMap(map, camera, 480, 360, file, "color")
  assert(err == "", err)
  print(("shaders demo: %s written"):format(file))
end
