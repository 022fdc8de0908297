-- The main material from a script: slot switches and kinds, requirement flags, the small map buttons
-- and the editor request they post, the conversion of a block saved by an old version, and refused
-- calls.
local T = dofile(arg[0]:match("^(.*)/") .. "/support/testing.lua")

local m = create("QuenraMtl")
assert(m:numsubtexmaps() == 22 and select(2, m:subtexmap(13)) == "Bump" and select(2, m:subtexmap(21)) == "")
assert(m:mapslottype(16) == "environ" and m:mapslottype(14) == "texture")
assert(not m:subtexmapon(0), "an empty slot is off")
m.texmapDiffuse = create("QuenraColor")
assert(m:subtexmapon(0))
m.texmapOnDiffuse = false
assert(not m:subtexmapon(0))
assert(m:requirements() == 0x709 and m:localrequirements() == 0x709)
m.levelRefract = 1
assert(m:requirements() == 0x800709, "a change clears the cached flags")
T.expectError(function() m:subtexmapon(22) end, "subtexmapon: slot 22 is outside 0..21")
T.expectError(function() m:mapslottype(-1) end, "mapslottype: slot -1 is outside")
T.expectError(function() create("QuenraColor"):localrequirements(0 / 0) end, "localrequirements")

-- The small buttons and the editor request; the amount spinners show percentages.
mtleditor(m)
local basic = rollout("Basic options")
assert(controlstate(control(basic, 2500)).text == "m")
clearrecords()
click(control(basic, 2500 + 5))
local posted = postedmessages()
assert(#posted == 1 and posted[1].msg == 0x4402 and posted[1].wparam == 5 and posted[1].lparam == m)
assert(#postedmessages("main") == 0)
T.expectError(function() postedmessages("toolbar") end, 'postedmessages: window must be "mtleditor" or "main"')
local amount = control(rollout("Maps"), 2360)
assert(T.near(controlstate(amount).value, 100) and T.near(controlstate(amount).high, 10000))
setvalue(amount, 40)
assert(T.near(m.mapamountDiffuse, 0.4), "the spinner stores a fraction")
closemtleditor()

-- A block of the oldest version is converted when it is loaded.
local old = create("QuenraMtl", {absorptionDistance = 2})
old:paramblock(0):setsaveas(1983711)
local file = os.tmpname()
saveobject(old, file)
local back = loadobject(file)
os.remove(file)
assert(back.legacyMode and back.legacyA7 and T.near(back.absorptionDistance, 2 / math.log(2), 1e-4))
assert(back:paramblock(0):blockinfo().loadedversion == 1983711)
