-- The renderer reads the special and container materials by parameter id: the scene description
-- holds every parameter of their blocks, sub-materials nested (a shared one written once, then by
-- reference), mask maps and the light material's node list.
local T = dofile(arg[0]:match("^(.*)/") .. "/support/testing.lua")
if not QuenraExport then return end

local catcher = create("QuenraShadowCatcherMtl", {shadowAmount = 1.5})
local light = create("QuenraLightMtl", {intensity = 3})
local layered = create("QuenraLayeredMtl")
layered:setsubmtl(0, catcher)
layered:setsubmtl(4, light)
layered:setsubtexmap(3, create("QuenraColor"))
local rays = create("QuenraRaySwitchMtl", {displacementSource = 2})
for i = 0, 3 do rays:setsubmtl(i, catcher) end
assert(layered:displaycolors().vpdisplaysubmtl == 0 and T.near(layered:displaycolors().diffuse.r, 0.5))

local box = createnode(create("Box"), "Layered")
box.material = layered
createnode(create("Box"), "Rays").material = rays
-- A node that does not hold the light material itself (that would close a reference loop).
light.excludeList = {createnode(create("Box"), "Pillar")}

local xml = os.tmpname() .. ".xml"
QuenraExport.exportScene(xml)
local text = assert(io.open(xml)):read("a")
os.remove(xml)

local function param(id, name)
  local at = text:find(('<param id="%d" name="%s"'):format(id, name), 1, true)
  assert(at, ("parameter %d %s is exported"):format(id, name))
  return at
end
for id, name in pairs({[1000] = "baseMtl", [1001] = "layers", [1002] = "amounts", [1003] = "mixmaps",
                       [1600] = "giMtl", [1603] = "directMtl", [1604] = "displacementSource",
                       [164] = "excludeList", [110] = "intensity", [355] = "bumpAmount"}) do
  param(id, name)
end
assert(text:find('<param id="1001" name="layers" type="[^"]*" count="10"'), "all ten layers are listed")
assert(text:find('<param id="1604" name="displacementSource" type="[^"]*">2</param>'))
local _, shared = text:gsub('class="QuenraShadowCatcherMtl"', "")
assert(shared == 1, "the shadow catcher is written once and referenced elsewhere, found " .. shared)
assert(text:find('handle="%d+">Pillar<', 1), "the excluded node is named with its handle")
