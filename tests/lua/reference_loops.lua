-- References that would close a loop are refused with an error and change nothing; long chains of
-- maps build, evaluate, save and load.
local T = dofile(arg[0]:match("^(.*)/") .. "/support/testing.lua")

resetscene()
local a = create("QuenraOutput")
T.expectError(function() a:setsubtexmap(0, a) end, "setsubtexmap", "reference loop")
T.expectError(function() a.inputTexmap = a end, "inputTexmap", "reference loop")
assert(a:subtexmap(0) == nil, "the refused slot stays empty")

local b = create("QuenraOutput")
a:setsubtexmap(0, b)
T.expectError(function() b:setsubtexmap(0, a) end, "reference loop")
T.expectError(function() b.inputTexmap = a end, "reference loop")
assert(b:subtexmap(0) == nil and a:subtexmap(0) == b)
a:evalcolor(point3(0.5, 0.5, 0)) -- evaluates: no cycle reached the map

-- A long chain from either end: the newest map takes the chain, then the chain's end takes a new map.
local top = create("QuenraOutput")
for _ = 1, 2000 do
  local m = create("QuenraOutput")
  m.inputTexmap = top
  top = m
end
local bottom = top
while bottom:subtexmap(0) do bottom = bottom:subtexmap(0) end
for _ = 1, 2000 do
  local m = create("QuenraOutput")
  bottom.inputTexmap = m
  bottom = m
end
T.expectError(function() bottom.inputTexmap = top end, "reference loop")

local dir = os.tmpname()
os.remove(dir)
saveobject(top, dir .. ".qobj")
local back = loadobject(dir .. ".qobj")
local depth = 0
while back do
  depth = depth + 1
  back = back:subtexmap(0)
end
assert(depth == 4001, depth)
os.remove(dir .. ".qobj")
