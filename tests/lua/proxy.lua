-- The proxy as users drive it: created by mouse, files made through the pick mode and the rollout,
-- batch conversion and duplication from the rollout's buttons, the script interface's refusals.
resetscene()
quiet(false)
local tmp = os.tmpname()
os.remove(tmp)
os.execute(("mkdir -p %q"):format(tmp))

-- Creation by mouse: the drag sets the icon size; a right click aborts.
local node = createinteractive("QProxy", {{"point", 320, 240}, {"move", 360, 240}, {"point", 360, 240}}, 0)
assert(node, "the creation should finish")
local proxy = node.object
assert(proxy.viewportIconSize > 0.001, "the drag should size the icon")
assert(createinteractive("QProxy", {{"point", 320, 240}, {"abort", 0, 0}}, 0) == nil)

-- A static box picked from the scene: the save dialog names the file, the proxy loads it and takes
-- the box's placement.
local box = createnode(create("Box", {length = 10, width = 20, height = 5}), "Crate")
box.pos = point3(30, 0, 0)
editobject(proxy)
local r = rollout("Quenra Proxy")
local file = tmp .. "/crate.qgeo"
answer{kind = "file", path = file}
click(control(r, "Pick from scene..."))
assert(picknode(box), "the box should be pickable")
local ops = proxy:interface("QuenraProxyOps")
assert(ops.sampleCount() == 1, "a static file expected")
assert(node.pos.x == 30, "the proxy node takes the box's transform")
assert(ProxyFp.originalObjectName(node) == "Crate")
assert(controlstate(control(r, "Keep in memory")).enabled)
proxy.previzType = 3
assert(not controlstate(control(r, "Keep in memory")).enabled and proxy.cacheInRam)
proxy.previzType = 1

-- An animated sphere through the pick mode: the range menu's "Custom Frame Range".
local sphere = create("Sphere")
animate(true)
sphere:set("radius", 5, frames(0))
sphere:set("radius", 15, frames(4))
animate(false)
local ball = createnode(sphere, "Ball")
ops.setCustomRange(1, 3)
answer{kind = "file", path = tmp .. "/ball.qgeo"}
answer{kind = "popup", index = 2}
click(control(r, "Pick from scene..."))
picknode(ball)
assert(ops.sampleCount() == 3, "frames 1..3 give three samples, got " .. ops.sampleCount())
assert(proxy.animationOffset == 1)
assert(proxy.cacheInRam == false, "an animated proxy drops the RAM cache")

-- Rollout buttons: duplicate to mesh, batch convert with its result box.
click(control(r, "Duplicate to mesh"))
assert(getnode(node.name .. "-mesh"), "the duplicate should exist")
local f = assert(io.open(tmp .. "/tri.obj", "w"))
f:write("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n")
f:close()
clearrecords()
answer{kind = "directory", path = tmp}
click(control(r, "Batch convert..."))
local boxes = messageboxes()
assert(boxes[#boxes].caption == "Conversion result" and boxes[#boxes].text == "Successfully resaved 1 proxies.",
       boxes[#boxes].text)
endedit()

-- Refusals: the interface's range and the error texts.
assert(not pcall(ProxyFp.fromSceneAnimated, node, ball, tmp .. "/x.qgeo", 0, 1, 100, 201))
assert(ProxyFp.fromSceneAnimated(node, ball, tmp .. "/x.qgeo", 0, 1, 100, 200) == 0)
assert(ProxyFp.fromScene(ball, ball, tmp .. "/y.qgeo") == 1)
assert(not pcall(ProxyFp.originalObjectName, ball), "the error text raises in scripts")
os.execute(("rm -rf %q"):format(tmp))
