-- What the host asks of the library's classes, driven from a script: descriptors by library index,
-- browser entry info and filters, sub-anims and blocks, viewport images and texture handles, shading
-- at a full point in both contexts, viewport primitives, notifications and the library's exceptions.
local T = dofile(arg[0]:match("^(.*)/") .. "/support/testing.lua")
local LIB = "QuenraMaxUtils_Release-2014.so"

-- Descriptors by the library's own index; outside its table it answers with a message box.
local n = libnumberclasses(LIB)
local byName = {}
for i = 0, n - 1 do
  local cd = libclassdesc(LIB, i)
  assert(cd and cd.library == LIB, "descriptor " .. i)
  byName[cd.internalname] = cd
  assert(cd.name == cd.internalname and cd.rolloutstate == 0x7FFFFFFF and cd.public)
end
assert(byName.QuenraColor == classdesc("QuenraColor") and byName.QuenraColor == classdesc(create("QuenraColor")))
for _, i in ipairs({-1, 30}) do
  clearrecords()
  assert(libclassdesc(LIB, i) == nil)
  local boxes = messageboxes()
  assert(#boxes == 1 and boxes[1].text == "STOP@LibClassDesc" and boxes[1].caption == "Quenra error", i)
end
T.expectError(function() libclassdesc(LIB, 2 ^ 40) end, "libclassdesc: index", "is outside")
T.expectError(function() libclassdesc("nope.so", 0) end, "no library 'nope.so' is loaded")

-- Outside a development environment the host is offered fewer classes, yet every index still answers.
local wasDev = developmentenvironment(false)
local offered = libnumberclasses(LIB)
developmentenvironment(true)
assert(libnumberclasses(LIB) >= offered)
if libclassdesc(LIB, 28) then
  assert(libnumberclasses(LIB) == offered + 2)
  developmentenvironment(false)
  clearrecords()
  assert(libclassdesc(LIB, 28) and #messageboxes() == 0)
end
developmentenvironment(wasDev)

-- Material-browser entry info: maps (and materials) only; the custom default name is an assertion.
local BROWSER_INFO = "0x5E19378B,0x55535E13"
local info = byName.QuenraColor:entryinfo()
assert(info.name == "QuenraColor" and info.category == "Maps\\Quenra")
assert(info.thumbnail == false and info.hascustomdefaultname == false)
assert(byName.QuenraColor:getinterface(BROWSER_INFO))
for _, name in ipairs({"QuenraCameraMod", "QuenraDisplacementMod"}) do
  assert(byName[name]:entryinfo() == nil and not byName[name]:getinterface(BROWSER_INFO), name)
end
local ok, err = pcall(function() return byName.QuenraColor:customdefaultname() end)
assert(not ok and type(err) == "table" and err.code == 123, tostring(err))
assert(err.text:match("^STOP@.*ClassDescs%(57%)$") and tostring(err):find("reach.lua:", 1, true), tostring(err))

-- Sub-anims and the parameter block: one reference, "Pblock", any block index answers the block.
local c = create("QuenraColor", {multiplier = 2, alpha = 0.5})
assert(c:numsubs() == 1 and c:subanimname(0) == "Pblock" and c:numrefs() == 1)
local pb = c:paramblock(0)
assert(pb == c:reference(0) and pb == c:subanim(0) and pb == c:paramblock(5) and pb == c:paramblockbyid(0))
assert(c:numparamblocks() == 1 and pb:blockinfo().owner == c and pb:blockinfo().id == 0)
assert(pb.multiplier == 2 and pb:getvalue(57) == 2)
-- A clone of an object whose block was removed keeps the fresh block of its construction.
local bare = create("QuenraColor")
bare:setreference(0, nil)
assert(bare:paramblock(0) == nil and bare:clone():paramblock(0) ~= nil)

-- The block's own SetValue stores out-of-range values as a plug-in or a file may; the map's update
-- then fails with the library's assertion, which the script receives with its code.
T.expectError(function() c.method = 7 end, "out of range 0..3")
pb:setvalue(50, 7)
ok, err = pcall(function() return c:evalcolor(point3(0.5, 0.5, 0)) end)
assert(not ok and err.code == 123 and err.text:find("^STOP@"), tostring(err))
pb:setvalue(50, 3)
T.expectError(function() pb:setvalue(59, 5) end, "QuenraColor.hexColor expects string")
T.expectError(function() pb:setvalue(57, 0 / 0) end, "NaN")
T.expectError(function() pb:setvalue(999, 1) end, "setvalue: the block has no parameter 999")

-- Shading at a full point: the colour map's hex code; the data map is black outside the renderer and
-- reads the renderer's core context inside it.
c.hexColor = "#ff8000"
c.multiplier = 1
local r = c:shade({p = point3(1, 2, 3), n = point3(0, 0, 1), uvw = point3(0.5, 0.5, 0)})
assert(T.near(r.color.r, 1) and T.near(r.color.g, (128 / 255) ^ 2.2, 1e-4) and r.color.b == 0)
local data = create("QuenraData")
local at = {p = point3(1, 2, 3), n = point3(0, 1, 0), campos = point3(1, 2, 13), uvw = {[1] = point3(0.1, 0.2, 0)}}
for _, mode in ipairs({10, 11, 14}) do
  data.mode = mode
  local host = data:shade(at, "host").color
  assert(host == color(0, 0, 0, 1), "host context, mode " .. mode)
end
data.mode = 10
assert(data:shade(at, "renderer").color == color(1, 2, 3, 1))
data.mode = 11
assert(data:shade(at, "renderer").color == color(0.5, 1, 0.5, 1))
data.mode = 14
assert(T.near(data:shade(at, "renderer").color.r, 10))
local normal = create("QuenraNormal")
assert(normal:shade(at).perturb == point3(0, 0, 0), "no input, no bump: no perturbation")
T.expectError(function() c:shade({p = point3(0, 0, 0)}, "viewport") end, "context must be")
T.expectError(function() c:shade({uvw = {x = point3(0, 0, 0)}}) end, "uvw channels are integers")

-- The library's own UVW context (viewport bakes, distribution sampling): a channel past the list
-- wraps round it; without a camera (or with one that is not finite) the camera stands one unit above
-- the point and the view is the latitude-longitude direction of the last entry.
local U = QuenraUvwContext
local two = {point3(0.1, 0.2, 0), point3(0.7, 0.8, 0)}
for channel, want in pairs({[0] = 1, [1] = 2, [5] = 2, [4] = 1, [-1] = 2}) do
  assert(U.uvw(two, channel) == two[want], "channel " .. channel)
end
local last = {point3(0.9, 0.9, 0), point3(0.25, 0.5, 0)}
assert(U.camPos(last, point3(1, 2, 3)) == point3(1, 2, 4))
local v = U.view(last, point3(1, 2, 3))
assert(T.near(v.x, 0) and T.near(v.y, 1) and T.near(v.z, 0), tostring(v))
assert(U.camPos(last, point3(1, 2, 3), {point3(1, 2, 13)}) == point3(1, 2, 13))
assert(U.view(last, point3(1, 2, 3), {point3(1, 2, 13)}) == point3(0, 0, -1))
local inContext = U.evalColor(c, {point3(0.5, 0.5, 0)}, point3(0.5, 0.5, 0))
assert(inContext == c:shade({p = point3(0.5, 0.5, 0), uvw = point3(0.5, 0.5, 0)}).color, tostring(inContext))
T.expectError(function() U.uvw({}, 0) end, "QuenraUvwContext.uvw", "uvw list is empty")
T.expectError(function() U.view(last, point3(0, 0, 0), {point3(0, 0, 1), point3(0, 0, 2)}) end,
  "camera: one position or none")
T.expectError(function() U.evalColor(nil, last, point3(0, 0, 0)) end, "QuenraUvwContext.evalColor")

-- Viewport images: baked through the library's UVW context at 1024 pixels at least.
local out = create("QuenraOutput", {inputTexmap = create("QuenraColor")})
local img, baked = out:vpdisplaydib(256)
assert(img and #baked == 1 and baked[1].width == 1024 and baked[1].height == 1024 and baked[1].name == "OutputTemp")
local px = img:pixel(0, 0)
assert(px.r == 1 and px.g == 1 and px.b == 1)
T.expectError(function() img:pixel(img.width, 0) end, "is outside the")
-- Texture handles: each call makes a new one and deletes the one kept before.
local _, before = texhandles()
local h1 = out:activetexhandle()
local h2 = out:activetexhandle()
local handles, live = texhandles()
assert(h1 ~= 0 and h2 ~= h1 and live == before + 1 and handles[h1].deleted and not handles[h2].deleted)
out:activatetexdisplay(false)
assert(select(2, texhandles()) == before)

-- Material-browser filter of a map's sub-slots.
local filter = out:browserfilter()
assert(filter:name() == "QuenraMtlFilter" and filter:id() == "0x1D1F513B,0x6F315A24")
assert(filter:include("0x250,0", 0) == false and filter:include("0x250,0", 1) == true)
assert(filter:include("0x260,0", 0) == false and filter:include("0x260,0", 1) == false)
assert(filter:include("0x70BE6506,0x448931DD") and filter:include(byName.QuenraColor) and filter:include(c))
renderer(nil)
filter:enable(true)
assert(filter:enabled() == false, "another (no) renderer is current")
if classdesc("QuenraMax") then
  renderer(create("QuenraMax"))
  assert(filter:enabled() == true)
  filter:enable(false)
  assert(filter:enabled() == false)
  filter:enable(true)
  renderer(nil)
end
assert(create("QuenraCameraMod"):browserfilter() == nil)

-- Notifications an object receives: a change of the input map reaches the output map through its block.
out:lognotifications(true)
out.inputTexmap.multiplier = 3
local got = out:notifications(true)
assert(#got >= 1 and got[1].name == "REFMSG_CHANGE" and got[1].from == "ParamBlock2" and got[1].ref == 0)
assert(#out:notifications() == 0)
out:lognotifications(false)
T.expectError(function() out:notifications() end, "lognotifications(true) first")

-- Conversions by saved block version: the camera modifier switches the simple exposure on for
-- blocks saved by other versions.
local saved = os.tmpname()
for _, case in ipairs({{5656, false}, {5756, false}, {5000, true}, {0x7FFFFFFF, true}}) do
  local m = create("QuenraCameraMod")
  m:paramblock(0):setsaveas(case[1])
  saveobject(m, saved)
  local back = loadobject(saved)
  assert(back.overrideSimpleExposure == case[2] and back:paramblock(0):blockinfo().loadedversion == case[1], case[1])
end
os.remove(saved)

-- Viewport primitives in world space, and world boxes with modifier gizmos: the camera modifier draws
-- its focus plane on a camera only.
resetscene()
local cam = createnode(create("Freecamera"), "cam")
local mod = create("QuenraCameraMod", {useOverrideFocus = true, overrideFocusDistance = 50})
cam:addmodifier(mod)
local box = createnode(create("Box"), "box")
box:addmodifier(create("QuenraCameraMod", {useOverrideFocus = true}))
box.pos = point3(500, 0, 0)
cam.selected = true
box.selected = true
local plane
for _, p in ipairs(viewportprimitives()) do
  if p.kind == "polyline" and p.closed and #p.points == 4 then plane = plane and error("two planes") or p end
end
assert(plane, "the focus plane is drawn on the camera")
for _, q in ipairs(plane.points) do assert(T.near(q.z, -50, 1e-3), "at the focus distance") end
local lo, hi = cam:worldboundingbox()
assert(lo and lo.z <= -50 + 1e-3 and hi.x >= plane.points[1].x - 1e-3)
local blo, bhi = box:worldboundingbox()
assert(blo.x >= 400 and bhi.z < 1000, "the box's modifier adds nothing")
resetscene()
