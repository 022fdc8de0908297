-- qmax: --development
-- The combining maps: a mix, a multi-map, a front/back and a ray-switch map, and the colour mapper
-- with its gradient control driven by the mouse. Writes swatches and the gradient control's picture
-- to the output folder, saves the scene, reloads it and compares.
local outdir = arg[1] or "out/demo"

local function say(fmt, ...)
  print(("combining: " .. fmt):format(...))
end

local red = create("QuenraColor", {color = color(0.9, 0.1, 0.1)})
local blue = create("QuenraColor", {color = color(0.1, 0.2, 0.9)})
local mix = create("QuenraMix", {mixOperation = 10, mixAmount = 0.8, offsetTop = 2})
mix.texmapTop = red
mix.texmapBottom = blue

local multi = create("QuenraMultiMap", {mode = 3, items = 4, mixAmount = 0.3, seed = 17})
local colours = multi.colors
colours[1], colours[2], colours[3], colours[4] = color(1, 0, 0), color(0, 1, 0), color(0, 0, 1), color(1, 1, 0)
multi.colors = colours
-- Slot 3 through the rollout: its map button asks the host's browser, answered with the mix map.
local mr = editobject(multi)[1]
answer{kind = "browse", object = mix}
click(control(mr, "Color/Map 3:"))
local shown = controlstate(control(mr, "Color/Map 3:")).text
endedit()
assert(select(1, multi:subtexmap(3)) == mix, "the map button assigned the mix")
say("multi-map button 'Color/Map 3:' shows %s", shown)
for id = 0, 3 do
  local c = multi:evalcolor(point3(0.5, 0.5, 0), {mtlnum = id})
  say("multi-map, material id %d (slot '%s'): %.3f %.3f %.3f", id, select(2, multi:subtexmap(id % 4)), c.r, c.g, c.b)
end

local side = create("QuenraFrontBack", {frontColor = color(0.9, 0.6, 0.1), backColor = color(0.1, 0.5, 0.9)})
local rays = create("QuenraRaySwitch", {giColor = color(0.2, 0.2, 0.2), reflectColor = color(0.8, 0.1, 0.1),
                                        refractColor = color(0.1, 0.8, 0.1)})
rays.directTexmap = side

-- The colour mapper over the mix, edited in its gradient control: a click adds a marker, a click on a
-- marker recolours it through the colour picker, a drag moves it.
local mapper = create("QuenraColorMapper")
mapper.inputMap = mix
mtleditor(mapper)
local gradient = window("Gradient control")
local info = windowinfo(gradient)
say("gradient control: class %s, %d x %d", info.class, info.width, info.height)
mouseclick(gradient, "left", 150, 40)
answer{kind = "color", color = color(1, 0.5, 0)}
mouseclick(gradient, "left", 150, info.height - 4)
mousedown(gradient, "left", 150, info.height - 4)
mousemove(gradient, 100, info.height - 4)
mouseup(gradient, "left", 100, info.height - 4)
answer{kind = "color", color = color(0.1, 0.1, 0.6)}
mouseclick(gradient, "left", 1, info.height - 4)
local png = outdir .. "/gradient_control.png"
savewindow(gradient, png)
say("gradient control with %d markers -> %s", #mapper.points, png)
closemtleditor()

local maps = {mix = mix, multimap = multi, frontback = side, rayswitch = rays, colormapper = mapper}
local names = {}
for name in pairs(maps) do names[#names + 1] = name end
table.sort(names)
for _, name in ipairs(names) do
  local file = ("%s/swatch_%s.png"):format(outdir, name)
  maps[name]:swatch(file, 128)
  say("%-12s swatch -> %s", maps[name]:classname(), file)
end

-- Saved and reloaded, every map evaluates as before.
local before = {}
for _, name in ipairs(names) do before[name] = maps[name]:evalcolor(point3(0.3, 0.6, 0), {mtlnum = 2}) end
for _, name in ipairs(names) do saveobject(maps[name], ("%s/combining_%s.qmo"):format(outdir, name)) end
for _, name in ipairs(names) do
  local again = loadobject(("%s/combining_%s.qmo"):format(outdir, name))
  local c = again:evalcolor(point3(0.3, 0.6, 0), {mtlnum = 2})
  local b = before[name]
  assert(math.abs(c.r - b.r) < 1e-6 and math.abs(c.g - b.g) < 1e-6 and math.abs(c.b - b.b) < 1e-6,
         name .. " changed in the round trip")
  say("%-12s reloaded: %.3f %.3f %.3f", name, c.r, c.g, c.b)
end
