-- Sun and sky: a sun in the afternoon with the sky it puts into the environment, the sky's swatch, a
-- latitude-longitude image of the sky for each of its three models as the renderer sees it, the sun's
-- viewport gizmo, then the scene saved, loaded and checked.
-- Usage: qmax run examples/sky_demo.lua [OUTDIR]   (default OUTDIR: out/demo)

local outdir = arg[1] or "out/demo"
os.execute(("mkdir -p %q"):format(outdir))
local lines = {}
local function say(fmt, ...)
  local line = fmt:format(...)
  lines[#lines + 1] = line
  print(line)
end
local function near(a, b, eps) return math.abs(a - b) <= (eps or 1e-4) * math.max(1, math.abs(b)) end

resetscene()
units("meters", 1)
environmentmap(nil)

-- A free sun 35 degrees above the horizon in the south-west: its +Z axis points at the sun.
local sun = create("QuenraSun", {targetDistance = 40, sizeMultiplier = 2})
local sunNode = createnode(sun, "Sun")
local elevation, azimuth = math.rad(35), math.rad(-130)
sunNode.transform = rotateymatrix(math.pi / 2 - elevation) * rotatezmatrix(azimuth)
local dir = sunNode.transform.row3
say("sun direction (%.3f %.3f %.3f), %s", dir.x, dir.y, dir.z,
    NaturalLightClass.isSun() and "the host sees a sun" or "not a sun?")

-- The rollout's button puts a new sky into the (empty) environment without asking.
editobject(sun)
local rollout = rollout("Quenra Sun")
local button = control(rollout, "Add QuenraSky environment")
click(button)
local state = controlstate(button)
endedit()
local sky = environmentmap()
assert(sky and sky:classname() == "QuenraSky", "the sky is in the environment")
assert(#messageboxes() == 0 and not state.enabled, "added without a question; the button is spent")
say("environment: %s '%s'; button now reads \"%s\"", sky:classname(), sky.name, state.text)

-- The sun's colour in the three modes, as the viewport shows it.
for mode, name in pairs({[0] = "direct", [1] = "kelvin", [2] = "realistic"}) do
  sun.colorMode = mode
  local st = sun:lightstate()
  say("sun colour %-9s (%.3f %.3f %.3f)", name, st.color.r, st.color.g, st.color.b)
end

-- The sky swatch (the material editor's fisheye of the whole sphere) and the sky per model.
local swatch = outdir .. "/sky_swatch.png"
sky:swatch(swatch, 128)
say("sky swatch %s", swatch)
local models = {[0] = "preetham", [1] = "zorifake", [2] = "hosekwilkie"}
for m = 0, 2 do
  sky.skyModel = m
  local png = ("%s/sky_latlong_%s.png"):format(outdir, models[m])
  sky:environmentimage(png, 256, 128, {sun = sunNode, exposure = 0.04})
  local zenith = sky:shade({view = point3(0, 0, 1), sun = sunNode}, "renderer").color
  local ground = sky:shade({view = point3(0, 0, -1), sun = sunNode}, "renderer").color
  say("%-11s zenith (%.2f %.2f %.2f) ground (%.2f %.2f %.2f) -> %s", models[m], zenith.r, zenith.g, zenith.b,
      ground.r, ground.g, ground.b, png)
  assert(zenith.b > 0 and ground.g > 0, "every model gives a sky and a lit ground")
end
sky.skyModel = 2
sky.turbidity = 4

-- The sun's gizmo from the front and in perspective.
for _, view in ipairs({{1, "front"}, {3, "perspective"}}) do
  local png = ("%s/sky_sun_viewport_%s.png"):format(outdir, view[2])
  say("viewport %s: %d primitives", png, snapshot(png, view[1]))
end

-- Save, load and check.
local scene = outdir .. "/sky_demo.qscene"
savescene(scene)
resetscene()
loadscene(scene)
local sun2 = getnode("Sun")
assert(sun2 and near(sun2.baseobject.sizeMultiplier, 2) and near(sun2.baseobject.targetDistance, 40))
local sky2 = environmentmap()
assert(sky2 and sky2:classname() == "QuenraSky" and sky2.skyModel == 2 and near(sky2.turbidity, 4))
local d2 = sun2.transform.row3
assert(near(d2.x, dir.x) and near(d2.y, dir.y) and near(d2.z, dir.z), "the sun keeps its direction")
local again = outdir .. "/sky_latlong_reloaded.png"
sky2:environmentimage(again, 128, 64, {sun = sun2, exposure = 0.04})
say("scene %s saved and loaded: sun, sky and environment unchanged; %s", scene, again)

local rf = assert(io.open(outdir .. "/sky_report.txt", "w"))
rf:write(table.concat(lines, "\n"), "\n")
rf:close()
