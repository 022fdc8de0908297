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

-- An animated sphere through the pick mode and the "Create Proxy" dialog, use after use: what each
-- use answers, then the samples and frame offset made (nil: nothing made).
local sphere = create("Sphere")
animate(true)
sphere:set("radius", 5, frames(0))
sphere:set("radius", 15, frames(4))
animate(false)
local ball = createnode(sphere, "Ball")
animrange(frames(0), frames(4))
settime(frames(2))
local uses = {
    {actions = {{"Cancel"}}},
    {actions = nil}, -- no answer: the user closes the dialog
    {actions = {{"Custom Frame Range"}, {"From:", 1}, {"To:", 3}, {"Create"}}, samples = 3, offset = 1},
    {actions = {{"Create"}}, samples = 3, offset = 1, remembered = true},
    {actions = {{"From:", 4}, {"Create"}}, samples = 1, offset = 4}, -- "To:" follows
    {actions = {{"Active Time Segment"}, {"Create"}}, samples = 5, offset = 0},
    {actions = {{"Current Frame"}, {"Create"}}, samples = 1, offset = 2},
}
for i, use in ipairs(uses) do
    local path = ("%s/ball%d.qgeo"):format(tmp, i)
    local before = ops.sampleCount()
    clearrecords()
    answer{kind = "file", path = path}
    if use.actions then answer{kind = "dialog", title = "Create Proxy", actions = use.actions} end
    click(control(r, "Pick from scene..."))
    assert(picknode(ball))
    assert(pendinganswers() == 0, "use " .. i .. " left answers")
    local shown = dialogs()[#dialogs()]
    assert(shown.kind == "dialog" and shown.title == "Create Proxy" and shown.ok == (use.samples ~= nil))
    local made = io.open(path)
    if made then made:close() end
    if use.samples then
        assert(made, "use " .. i .. " should write the file")
        assert(ops.sampleCount() == use.samples,
               ("use %d: %d samples, got %d"):format(i, use.samples, ops.sampleCount()))
        assert(proxy.animationOffset == use.offset, "use " .. i .. ": offset " .. proxy.animationOffset)
    else
        assert(not made and ops.sampleCount() == before, "a cancelled dialog makes nothing")
    end
    if use.remembered then
        local seen = {}
        for _, c in ipairs(shown.controls) do seen[c.label] = c end
        assert(seen["Custom Frame Range"].checked and not seen["Current Frame"].checked)
        assert(seen["From:"].value == 1 and seen["To:"].value == 3 and seen["From:"].enabled)
    end
end
assert(proxy.cacheInRam == false, "an animated proxy drops the RAM cache")
-- The spinners take no input while the range is not custom; the dialog closes all the same.
answer{kind = "file", path = tmp .. "/refused.qgeo"}
answer{kind = "dialog", actions = {{"Current Frame"}, {"From:", 2}}}
click(control(r, "Pick from scene..."))
local ok, err = pcall(picknode, ball)
assert(not ok and tostring(err):find("disabled"), tostring(err))
assert(not io.open(tmp .. "/refused.qgeo"))
settime(0)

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
