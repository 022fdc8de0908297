-- Maps, rollouts, scripted answers, interactive creation and viewport snapshots through the generic
-- bindings, on the test library's checker map and marker helper.
local T = dofile(arg[0]:match("^(.*)/") .. "/support/testing.lua")
T.loadTestPlugin()

local function isPng(path)
  local f = io.open(path, "rb")
  if not f then return false end
  local head = f:read(8)
  f:close()
  return head == "\137PNG\r\n\26\n"
end

-- Evaluation at texture coordinates: size 2 makes cells of half a unit.
local chk = create("QTestChecker", {color1 = color(1, 0, 0)})
assert(chk:superclass() == "textureMap")
assert(chk:evalcolor(point3(0.1, 0.1, 0)) == color(1, 0, 0, 1))
assert(chk:evalcolor(point3(0.6, 0.1, 0)) == color(1, 1, 1, 1))
assert(T.near(chk:evalmono(point3(0.6, 0.1, 0)), 1))

-- Sub-maps: slot 0 is the parameter map1; a sub-map replaces colour 1.
local inner = create("QTestChecker", {color1 = color(0, 0, 1), size = 100})
assert(chk:numsubtexmaps() == 1)
chk:setsubtexmap(0, inner)
local sub, slot = chk:subtexmap(0)
assert(sub == inner and slot == "Color 1 map" and chk.map1 == inner)
assert(chk:evalcolor(point3(0.1, 0.1, 0)) == inner:evalcolor(point3(0.1, 0.1, 0)))
T.expectError(function() chk:subtexmap(1) end, "subtexmap: slot 1 is outside 0..0")
T.expectError(function() chk:setsubtexmap(0, create("QTestTarget")) end, "must be a texture map")
chk.map1 = nil
T.expectError(function() create("QTestTarget"):evalcolor(point3(0, 0, 0)) end, "evalcolor: object must be a texture map")

chk.name = "Checker #1"
assert(chk.name == "Checker #1")

local png = os.tmpname() .. ".png"
chk:swatch(png, 32)
assert(isPng(png), "swatch PNG")
os.remove(png)

assert(environmentmap() == nil)
environmentmap(chk)
assert(environmentmap() == chk)
environmentmap(nil)
assert(environmentmap() == nil)

-- The material editor: controls follow parameters, user actions set them.
local rolls = mtleditor(chk)
assert(#rolls == 1)
local r = rollout("Checker Parameters")
assert(r == rolls[1] and rolloutinfo(r).materialeditor)
local status = control(r, 2007)
assert(controlstate(status).text == "Map: none")
chk.map1 = inner
assert(controlstate(status).text == "Map: QTestChecker", controlstate(status).text)
local swatch = controlstate(control(r, "Color 1:"))
assert(swatch.kind == "colorswatch" and swatch.color == color(1, 0, 0, 1))
local spin = control(r, 2005)
setvalue(spin, 5)
assert(chk.size == 5)
setvalue(spin, 1000)
assert(chk.size == 100, "spinners clamp to their limits")
setswatch(control(r, 2001), color(0, 1, 0))
assert(chk.color1 == color(0, 1, 0))

-- A question answered from the queue, then one answered by default (its first button).
clearrecords()
answer{kind = "messagebox", button = "no"}
click(control(r, "Reset"))
assert(chk.color1 == color(0, 1, 0), "answered no: nothing reset")
local boxes = messageboxes()
assert(#boxes == 1 and boxes[1].caption == "QTest confirmation" and boxes[1].text == "Reset both colours?")
assert(boxes[1].result == "no" and boxes[1].scripted)
click(control(r, "Reset"))
assert(chk.color1 == color(0, 0, 0) and #messageboxes() == 2 and messageboxes()[2].result == "yes")
assert(pendinganswers() == 0)
T.expectError(function() answer{kind = "messagebox", button = "maybe"} end, "unknown button 'maybe'")
T.expectError(function() control(r, 9999) end, "9999")
closemtleditor()

-- Interactive creation: the first click places the centre, the second sets the size.
resetscene()
local node = createinteractive("QTestMarker", {{"point", 320, 240}, {"move", 330, 240}, {"point", 340, 250}})
assert(node and node.baseobject:classname() == "QTestMarker")
local marker = node.baseobject
assert(marker.size > 0, "size from the second click")
local lo, hi = marker:boundingbox()
assert(T.near(lo.x, -marker.size / 2) and T.near(hi.y, marker.size / 2) and lo.z == 0)
assert(createinteractive("QTestMarker", {{"point", 10, 10}, {"abort", 0, 0}}) == nil)
assert(#nodes() == 1, "an aborted creation leaves no node")

-- Viewport snapshot: the marker draws a square, a marker and its label.
local shot = os.tmpname() .. ".png"
local drawn = snapshot(shot)
assert(drawn == 3 and isPng(shot), "primitives drawn: " .. drawn)
node.hidden = true
assert(snapshot(shot) == 0, "hidden nodes are not drawn")
os.remove(shot)

-- Host queries of built-in objects.
assert(create("Box"):rendermesh().numfaces == 12)
local ls = create("Omnilight"):lightstate()
assert(ls.on and ls.intens > 0)
print("ui_shading: ok")
