-- The fractal map's coordinates rollout as scripts drive it: the host's UV-generator controls below
-- the map's own rollout edit the generator, and thereby where the map samples the fractal.
local T = dofile(arg[0]:match("^(.*)/") .. "/support/testing.lua")
-- The map is offered in the development set-up only: take its descriptor from the library.
developmentenvironment(true)
local desc
for _, lib in ipairs(libraries()) do
  for i = 0, libnumberclasses(lib.file) - 1 do
    local cd = libclassdesc(lib.file, i)
    if cd and cd.name == "QuenraFractal2D" then desc = cd end
  end
end
assert(desc, "the library offers QuenraFractal2D")
local function fractalMap() return desc:create() end
local map = fractalMap()
map.iterations = 10
local uv = map:reference(1)
assert(uv == map.uvGen and uv.uTiling == 1)

mtleditor(map)
assert(rollout("Quenra Fractal Map"))
local r = rollout("Coordinates")
setvalue(control(r, "U Offset:"), 0.25)
assert(T.near(uv.uOffset, 0.25), "the spinner sets the generator's offset")
-- With the offset, the lookup at u = 1 lands on c = (1, 0), which escapes after one iteration.
assert(T.near(map:evalmono(point3(1, 0.5, 0)), 0.1))
click(control(r, "U Mirror"))
assert(uv.uMirror == true and controlstate(control(r, "U Mirror")).checked)
uv.vTiling = 4
assert(controlstate(control(r, "V Tiling:")).value == 4, "the control follows its parameter")
selectitem(control(r, "Mapping:"), 3)
assert(uv.uvwSource == 3, "Planar from World XYZ")

-- Another fractal map in the editor: the same rollout now edits that map's generator.
local other = fractalMap()
mtleditor(other)
assert(controlstate(control(rollout("Coordinates"), "V Tiling:")).value == 1)
setvalue(control(rollout("Coordinates"), "V Tiling:"), 2)
assert(other:reference(1).vTiling == 2 and uv.vTiling == 4)
closemtleditor()
T.expectError(function() rollout("Coordinates") end, "Coordinates")
