-- Retained-mode viewports: objects that hand the viewport render items (the proxy, the fractal) look
-- in a snapshot exactly as when they draw themselves; the items follow each display method.
local T = dofile(arg[0]:match("^(.*)/") .. "/support/testing.lua")
resetscene()
local tmp = T.tempDir()
local view = 3

local function bytes(path)
  local f = assert(io.open(path, "rb"))
  local b = f:read("a")
  f:close()
  return b
end

-- Snapshots of the scene in immediate and in retained mode, which must be the same image; returns the
-- render items that retained mode drew.
local shots = 0
local function snapshotsAgree(what)
  shots = shots + 1
  assert(retainedmode() == false)
  local immediate = ("%s/%d_immediate.png"):format(tmp, shots)
  local retained = ("%s/%d_retained.png"):format(tmp, shots)
  local drawn = snapshot(immediate, view)
  assert(#renderitems(view) == 0, "immediate mode collects no items")
  assert(retainedmode(true) == false)
  -- The same number of primitives: the objects leave out what they hand as items.
  assert(snapshot(retained, view) == drawn, what .. ": another number of primitives")
  local items = renderitems(view)
  assert(retainedmode(false) == true)
  assert(bytes(immediate) == bytes(retained), what .. ": the retained-mode snapshot differs")
  return items
end

-- A proxy of an animated sphere (frames 0..2), its source hidden.
local sphere = create("Sphere", {radius = 20, segs = 16})
animate(true)
sphere:set("radius", 10, frames(0))
sphere:set("radius", 20, frames(2))
animate(false)
local source = createnode(sphere, "Ball")
local proxy = create("QProxy")
local pnode = createnode(proxy, "BallProxy")
assert(ProxyFp.fromSceneAnimated(pnode, source, tmp .. "/ball.qgeo", 0, 2, 1000, 1) == 0)
source.hidden = true
pnode.wirecolor = color(0.2, 0.6, 1.0)
local ops = proxy:interface("QuenraProxyOps")
settime(frames(1))

-- By method: the box or the full mesh as one item in the node's wire colour, nothing for the wire box
-- and the cloud (the proxy draws those itself).
for _, case in ipairs({
  {method = 0, faces = 12, verts = 8},
  {method = 1},
  {method = 2},
  {method = 3, full = true},
}) do
  proxy.previzType = case.method
  local items = snapshotsAgree("method " .. case.method)
  if not case.faces and not case.full then
    assert(#items == 0, "method " .. case.method .. " hands no items")
  else
    assert(#items == 1 and items[1].node == pnode, "method " .. case.method .. ": one item")
    local counts = ops.polygonCount(frames(1))
    assert(items[1].numfaces == (case.faces or counts.x) and items[1].numverts == (case.verts or counts.y))
    assert(case.faces or items[1].numfaces > 100, "the sphere's faces")
    assert(T.near(items[1].color.b, 1.0, 1e-3) and T.near(items[1].color.r, 0.2, 3e-3), "the wire colour")
    local lo, hi = pnode:worldboundingbox()
    assert(T.near(items[1].max.x, hi.x, 1e-3) and T.near(items[1].min.z, lo.z, 1e-3), "the item's place")
  end
end

-- A selected node shows the selection colour; the item keeps the object's colour.
proxy.previzType = 0
pnode.selected = true
local items = snapshotsAgree("selected")
assert(items[1].shown ~= items[1].color, "the selection colour")
pnode.selected = false

-- Hidden out of range: the cache is empty, so there is no item.
proxy.previzType = 3
proxy.animationMode = 3
settime(frames(9))
assert(#snapshotsAgree("hidden sample") == 0)
settime(0)

-- The fractal: its sphere preview as an item, its fallback sphere and its point cloud drawn by itself.
pnode.hidden = true
local fractal = create("QFractal")
local fnode = createnode(fractal, "Bulb")
fnode.transform = scalematrix(point3(30, 30, 30))
for _, case in ipairs({{previz = 0, items = 1}, {previz = 1, items = 0}, {previz = 2, items = 0}}) do
  fractal.previzType = case.previz
  fractal.pointPrevizCount = 1
  local got = snapshotsAgree("fractal preview " .. case.previz)
  assert(#got == case.items, ("fractal preview %d: %d items"):format(case.previz, #got))
  if case.items == 1 then
    assert(got[1].node == fnode and got[1].numfaces > 100)
    assert(T.near(got[1].max.z, 30, 1e-2) and T.near(got[1].min.z, -30, 1e-2), "the unit sphere, scaled")
  end
end
os.execute(("rm -rf %q"):format(tmp))
