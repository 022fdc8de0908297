-- Any map rendered through the renderer's shade context: a wire map over a box seen from above shows
-- its edges, the AO map its occlusion, and refused calls raise their reason and write nothing.
local dir = os.tmpname()
os.remove(dir)
os.execute(("mkdir -p %q"):format(dir))

local box = createnode(create("Box", {length = 10, width = 10, height = 10}), "Box")
local camera = createnode(create("Freecamera"), "Camera")
camera.transform = matrix3(point3(1, 0, 0), point3(0, 1, 0), point3(0, 0, 1), point3(0, 0, 40))

local wire = create("QuenraWire", {widthMode = 1, edgeWidthWorld = 0.5})
local file = dir .. "/wire.png"
assert(QuenraMapRender.renderMap(wire, camera, 64, 48, file) == "")
local f = assert(io.open(file, "rb"))
assert(f:read(4) == "\137PNG", "a PNG image")
f:close()

for _, output in ipairs({"mono", "perturbation"}) do
  assert(QuenraMapRender.renderMap(create("QuenraAO"), camera, 16, 16, dir .. "/" .. output .. ".png", output) == "")
end

-- Refused calls raise the reason as a script error.
local refused = {
  {function() QuenraMapRender.renderMap(wire, nil, 8, 8, dir .. "/a.png") end, "no camera"},
  {function() QuenraMapRender.renderMap(nil, camera, 8, 8, dir .. "/b.png") end, "no map"},
  {function() QuenraMapRender.renderMap(wire, camera, 8, 8, dir .. "/c.png", "normals") end, "unknown output"},
}
for i, case in ipairs(refused) do
  local ok, message = pcall(case[1])
  assert(not ok and tostring(message):find(case[2], 1, true), ("case %d: %s"):format(i, tostring(message)))
end
-- Sizes outside 1 to 16384 are refused before anything runs.
assert(not pcall(QuenraMapRender.renderMap, wire, camera, 0, 8, dir .. "/d.png"))
assert(not io.open(dir .. "/a.png") and not io.open(dir .. "/d.png"), "refused calls write nothing")
os.execute(("rm -rf %q"):format(dir))
