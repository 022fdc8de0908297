-- The renderer's shadow type sampled as a render asks it: an omni light above a box; a point beside
-- the box sees the light, one under it does not, and soft shadows spread rays over a disc.
package.path = arg[0]:gsub("[^/]+$", "") .. "support/?.lua;" .. package.path
local T = require("testing")

local function length(p) return math.sqrt(p.x * p.x + p.y * p.y + p.z * p.z) end

-- A 10 x 10 x 10 box lifted so that it hangs between z = 10 and 20.
local box = createnode(create("Box", {length = 10, width = 10, height = 10}), "Occluder")
box.pos = point3(0, 0, 10)
local shadows = create("QuenraShadows")
local omni = create("Omnilight")
omni:setreference(1, shadows)
local light = createnode(omni, "Light")
light.pos = point3(0, 0, 50)

local lit, behind = point3(30, 0, 0), point3(0, 0, 0)

-- Hard shadows: one ray from the point to the light; its transmission is the result.
for _, case in ipairs({{lit, 1}, {behind, 0}}) do
  local r = shadowsample(light, case[1])
  assert(#r.rays == 1 and #r.samples == 0, "hard shadows trace one ray and draw no sample")
  assert(r.rays[1].from == case[1] and r.rays[1].to == point3(0, 0, 50), "the ray runs to the light")
  assert(r.rays[1].transmission == case[2] and r.color == color(case[2], case[2], case[2]),
         ("transmission %g at %s"):format(r.color.r, tostring(case[1])))
end

-- Soft shadows: n = max(1, factor x samples) rays to a disc of the area radius around the light.
shadows.areaShadows = true
shadows.areaRadius = 4
shadows.samples = 8
for _, case in ipairs({{1, 8}, {0.5, 4}, {0, 1}}) do
  local r = shadowsample(light, lit, {factor = case[1]})
  assert(#r.rays == case[2] and #r.samples == case[2], ("factor %g: %d rays"):format(case[1], #r.rays))
  for _, ray in ipairs(r.rays) do
    local offset = ray.to - point3(0, 0, 50)
    local w = (point3(0, 0, 50) - lit) * (1 / length(point3(0, 0, 50) - lit))
    assert(length(offset) <= 4 + 1e-3, "targets lie on the disc")
    assert(math.abs(offset.x * w.x + offset.y * w.y + offset.z * w.z) < 1e-3, "the disc faces the point")
  end
  assert(r.color == color(1, 1, 1), "nothing occludes the lit point")
end
assert(shadowsample(light, behind).color == color(0, 0, 0), "the box covers the whole disc")

-- The script's own samples: the centre of the square goes to the light itself, a corner to the rim.
local r = shadowsample(light, lit, {factor = 0.25, samples = {{0.5, 0.5}, {0, 0}}})
assert(#r.rays == 2 and r.samples[1][1] == 0.5 and r.samples[2][2] == 0)
assert(length(r.rays[1].to - point3(0, 0, 50)) < 1e-4, "the square's centre maps to the disc's centre")
assert(math.abs(length(r.rays[2].to - point3(0, 0, 50)) - 4) < 1e-3, "a corner maps to the rim")

-- Half in shadow: the box's edge cuts the point's view of the disc; the sample towards -X is hidden.
local half = shadowsample(light, point3(8, 0, 0), {samples = {{0.5, 0.1}, {0.5, 0.9}}, factor = 0.25})
assert(#half.rays == 2 and half.rays[1].to.x < 0 and half.rays[2].to.x > 0)
assert(half.rays[1].transmission == 0 and half.rays[2].transmission == 1, "the edge splits the disc")
assert(half.color == color(0.5, 0.5, 0.5))

-- Another shadow type given in the call takes the light's place.
local hard = create("QuenraShadows")
assert(#shadowsample(light, lit, {shadow = hard}).rays == 1)

-- Refused calls.
T.expectError(function() shadowsample(box, lit) end, "expects a light node")
T.expectError(function() shadowsample(light, "here") end, "expects a point")
T.expectError(function() shadowsample(light, point3(0 / 0, 0, 0)) end, "shadowsample")
T.expectError(function() shadowsample(light, lit, {samples = {{1, 0}}}) end, "sample 1 must be {u, v} in [0, 1)")
T.expectError(function() shadowsample(light, lit, {samples = {}}) end, "samples is empty")
T.expectError(function() shadowsample(light, lit, {factor = 0 / 0}) end, "factor")
omni:setreference(1, nil)
T.expectError(function() shadowsample(light, lit) end, "no shadow type")
