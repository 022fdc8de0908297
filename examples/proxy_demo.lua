-- Proxy: a proxy file made from an animated sphere, played back in the four animation modes, drawn as
-- a wire box, a point cloud and the full mesh in viewport snapshots (the full mesh also in retained
-- mode), converted back to a mesh, then saved and loaded again.
-- Usage: qmax run examples/proxy_demo.lua [OUTDIR]   (default OUTDIR: out/demo)

local outdir = arg[1] or "out/demo"
os.execute(("mkdir -p %q"):format(outdir))
local absdir = outdir:sub(1, 1) == "/" and outdir or (os.getenv("PWD") or ".") .. "/" .. outdir

resetscene()
units("meters", 1)
framerate(30)
animrange(0, frames(20))

-- A sphere whose radius swells over frames 0..10: the topology stays, so samples blend.
local sphere = create("Sphere", {segs = 24})
local was = animate(true)
sphere:set("radius", 10, frames(0))
sphere:set("radius", 30, frames(10))
animate(was)
local source = createnode(sphere, "Pulse")

local proxy = create("QProxy")
local pnode = createnode(proxy, "PulseProxy")
local file = absdir .. "/proxy_demo_pulse.qgeo"
assert(ProxyFp.fromSceneAnimated(pnode, source, file, 0, 10, 10000, 1) == 0, "creating the proxy file failed")
local ops = proxy:interface("QuenraProxyOps")
print(ops.infoText())
assert(ops.sampleCount() == 11, "eleven samples expected")
assert(ProxyFp.originalObjectName(pnode) == "Pulse")
source.hidden = true

-- Playback: which sample shows at frames -4..24 in each mode (first sample, or '-' for none).
local modes = {"Repeat", "Ping Pong", "Freeze out of range", "Hide out of range"}
proxy.animationOffset = 0
for mode = 0, 3 do
  proxy.animationMode = mode
  local row = {}
  for f = -4, 24, 2 do
    local s = ops.sampleState(frames(f))
    row[#row + 1] = s.x < 0 and "-" or ("%d"):format(math.floor(s.x))
  end
  print(("%-20s %s"):format(modes[mode + 1], table.concat(row, " ")))
end
proxy.animationMode = 0

-- Render meshes grow with the radius, between samples too (frame 5.5 blends 5 and 6).
local last = 0
for _, f in ipairs({0, 3, 5.5, 8, 10}) do
  settime(math.floor(frames(f)))
  local m = proxy:rendermesh(pnode)
  assert(m.max.x > last, "the render mesh should grow")
  last = m.max.x
  print(("frame %4.1f: %d faces, radius %.2f"):format(f, m.numfaces, m.max.x))
end

-- Viewport snapshots of the three kinds of display, at frame 6.
settime(frames(6))
for _, shot in ipairs({{1, "wirebox"}, {2, "pointcloud"}, {3, "fullmesh"}}) do
  proxy.previzType = shot[1]
  if shot[1] == 2 then proxy.pointcloudDensity = 0.25 end
  local png = ("%s/proxy_viewport_%s.png"):format(outdir, shot[2])
  print(("viewport snapshot %s: %d primitives"):format(png, snapshot(png, 3)))
end

-- The full mesh again with the viewport in retained mode: the proxy hands the mesh as a render item
-- that the viewport draws, and the picture is the one above.
proxy.previzType = 3
local was = retainedmode(true)
local items = renderitems(3)
assert(#items == 1 and items[1].node == pnode, "the full mesh should be one render item")
local png = outdir .. "/proxy_viewport_fullmesh_retained.png"
print(("retained-mode snapshot %s: %d primitives, item of %d faces"):format(png, snapshot(png, 3),
                                                                          items[1].numfaces))
retainedmode(was)

-- Back to plain geometry, then a save and load that keeps the proxy playing.
assert(ops.duplicateToMesh() == 1)
assert(getnode("PulseProxy-mesh"), "duplicate missing")
getnode("PulseProxy-mesh").hidden = true
local scene = outdir .. "/proxy_demo.qmx"
savescene(scene)
loadscene(scene)
local back = getnode("PulseProxy").object
assert(back.previzType == 3 and back.filename == file, "the proxy did not come back")
settime(frames(6))
snapshot(outdir .. "/proxy_viewport_reloaded.png", 3)
print(back:interface("QuenraProxyOps").infoText())
print("proxy demo: outputs in " .. outdir)
