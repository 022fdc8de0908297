-- The library's modifiers and maps in a small scene: a camera with its overrides and the focus plane
-- drawn in a viewport snapshot, a box with displacement settings, one of each map with a swatch,
-- all saved, loaded again and checked.
-- Usage: qmax run examples/library_demo.lua [OUTDIR]   (default OUTDIR: out/demo)

local outdir = arg[1] or "out/demo"
os.execute(("mkdir -p %q"):format(outdir))
local lines = {}
local function say(fmt, ...)
  local line = fmt:format(...)
  lines[#lines + 1] = line
  print(line)
end
local function near(a, b) return math.abs(a - b) < 1e-4 end

resetscene()

-- The renderer plug-in loaded beside the library becomes the production renderer.
local ok, quenra = pcall(create, "QuenraMax")
if ok then
  renderer(quenra)
  say("production renderer: %s", renderer():classname())
end

-- A camera carrying its own exposure, tone mapping and focus overrides.
local camera = createnode(create("Freecamera"), "Camera01")
local camMod = create("QuenraCameraMod")
camera:addmodifier(camMod)
camMod.useOverrideFocus = true
camMod.overrideFocusDistance = 60
camMod.fStop = 2.8
camMod.iso = 400
camMod.overrideToneMapping = true
camMod.whiteBalance = 5200
camMod.colorTint = color(1, 0.9, 0.8)
camMod.overrideSimpleExposure = true
camMod.simpleExposure = 1.5
camera.selected = true

-- A box with render-time displacement from a custom map.
local box = createnode(create("Box"), "Ground")
local dispMod = create("QuenraDisplacementMod")
box:addmodifier(dispMod)
local disp = create("QuenraColor", {method = 3, hexColor = "#808080"})
dispMod.texmap = disp
dispMod.levelMin = -0.5
dispMod.levelMax = 2.5
dispMod.useWaterLevel = true
dispMod.waterLevel = 0.25

-- One of each map.
local solid = create("QuenraColor", {method = 3, hexColor = "#ff8000", multiplier = 1.5})
local kelvin = create("QuenraColor", {method = 2, temperature = 3200})
local output = create("QuenraOutput")
output.inputTexmap = solid
local flat = create("QuenraColor", {color = color(0.5, 0.5, 1)})
local normal = create("QuenraNormal")
normal.normalMap = flat
local data = create("QuenraData", {mode = 11})
local maps = {solid = solid, kelvin = kelvin, output = output, normal = normal, data = data}
local keep = {}
for name, m in pairs(maps) do keep[#keep + 1] = name end
table.sort(keep)
for _, name in ipairs(keep) do
  local png = ("%s/swatch_%s.png"):format(outdir, name)
  maps[name]:swatch(png, 96)
  local c = maps[name]:evalcolor(point3(0.5, 0.5, 0))
  say("map %-7s %-14s colour at (0.5, 0.5): %.4f %.4f %.4f %.4f -> %s", name, maps[name]:classname(), c.r, c.g,
      c.b, c.a, png)
end

-- The rollouts as the user sees and uses them.
local rolls = editobject(camMod)
for _, r in ipairs(rolls) do say("rollout '%s'", rolloutinfo(r).title) end
endedit()
local dr = editobject(dispMod)[1]
local function mapButtonEnabled()
  for _, id in ipairs(rolloutinfo(dr).controls) do
    local st = controlstate(control(dr, id))
    if st.kind == "mapbutton" then return st.enabled end
  end
end
say("displacement map button enabled: %s", tostring(mapButtonEnabled()))
click(control(dr, "Get from material"))
assert(dispMod.mapSource == 0, "the radio button sets the map source")
say("after clicking 'Get from material': map source %d, map button enabled: %s, map kept: %s", dispMod.mapSource,
    tostring(mapButtonEnabled()), dispMod.texmap and dispMod.texmap:classname() or "none")
click(control(dr, "Custom:"))
endedit()

-- A question answered from the script, as a user would answer it.
clearrecords()
answer{kind = "messagebox", button = "no"}
local keep = querybox("Keep the displacement water level?", "Quenra confirmation")
if not keep then dispMod.useWaterLevel = false end
local box = messageboxes()[1]
say("message box '%s': '%s' answered %s", box.caption, box.text, box.result)
dispMod.useWaterLevel = true

-- Viewport snapshot: the overridden focus plane of the selected camera.
local shot = outdir .. "/camera_focus_plane.png"
local drawn = snapshot(shot)
say("viewport snapshot %s: %d primitives drawn", shot, drawn)

-- Save, load and check.
local scene = outdir .. "/library_demo.qscene"
savescene(scene)
resetscene()
loadscene(scene)
local cam2 = getnode("Camera01")
local mod2 = cam2.modifiers[1]
assert(mod2:classname() == "QuenraCameraMod", "camera modifier survives the round trip")
assert(mod2.useOverrideFocus and near(mod2.overrideFocusDistance, 60) and near(mod2.fStop, 2.8))
assert(near(mod2.iso, 400) and near(mod2.whiteBalance, 5200) and mod2.overrideSimpleExposure)
local d2 = getnode("Ground").modifiers[1]
assert(d2:classname() == "QuenraDisplacementMod" and near(d2.levelMin, -0.5) and near(d2.levelMax, 2.5))
assert(d2.texmap and d2.texmap:classname() == "QuenraColor" and d2.texmap.hexColor == "#808080")
say("scene %s saved and loaded: modifier values unchanged", scene)

-- The renderer's XML scene description, with the maps that describe themselves.
if QuenraExport then
  local xml = outdir .. "/scene.xml"
  environmentmap(solid)
  for _, name in ipairs({"output", "normal", "data", "kelvin"}) do
    local holder = createnode(create("Box"), "MapHolder_" .. name)
    local m = create("QuenraDisplacementMod")
    holder:addmodifier(m)
    m.texmap = maps[name]
  end
  QuenraExport.exportScene(xml)
  say("scene description written to %s", xml)
end

local f = assert(io.open(outdir .. "/library_report.txt", "w"))
f:write(table.concat(lines, "\n"), "\n")
f:close()
