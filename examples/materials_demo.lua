-- The main material: a few looks with maps in their slots, the small map buttons of the material
-- editor, a material saved by the oldest version and converted on load, the scene description the
-- renderer reads, and swatches. Saves the scene, reloads it and compares.
local outdir = arg[1] or "out/demo"

local function say(fmt, ...)
  print(("materials: " .. fmt):format(...))
end
local function near(a, b, tol) return math.abs(a - b) <= (tol or 1e-4) end

local looks = {
  clay = create("QuenraMtl", {colorDiffuse = color(0.8, 0.45, 0.3)}),
  chrome = create("QuenraMtl", {colorDiffuse = color(0.05, 0.05, 0.05), levelReflect = 1,
                                reflectGlossiness = 0.85, fresnelIor = 999, anisotropy = 0.4}),
  glass = create("QuenraMtl", {levelRefract = 1, ior = 1.5, absorptionDistance = 2,
                               absorptionColor = color(0.2, 0.6, 0.9), caustics = true}),
  glow = create("QuenraMtl", {colorDiffuse = color(0.2, 0.2, 0.2), colorSelfIllum = color(1, 0.6, 0.2),
                              levelSelfIllum = 0.8}),
}
looks.clay.name, looks.chrome.name, looks.glass.name, looks.glow.name = "Clay", "Chrome", "Glass", "Glow"

-- Maps in slots: a colour in the diffuse slot of the clay, an output map scaling its reflection
-- glossiness, a normal map as bump and a bitmap grid in the glow's self-illumination.
local tint = create("QuenraColor", {color = color(0.75, 0.35, 0.2)})
looks.clay:setsubtexmap(0, tint)
looks.clay.mapamountDiffuse = 0.6
local gloss = create("QuenraOutput")
looks.clay.texmapReflectGlossiness = gloss
looks.clay.texmapOnReflectGlossiness = false
looks.clay.texmapBump = create("QuenraNormal")
local grid = create("QuenraBitmap", {filename = "examples/uv_grid.png"})
looks.glow.texmapSelfIllum = grid

local names = {}
for name in pairs(looks) do names[#names + 1] = name end
table.sort(names)
for _, name in ipairs(names) do
  local m = looks[name]
  local d = m:displaycolors()
  say("%-6s diffuse %.3f %.3f %.3f  xparency %.3f  shinstr %.3f  requirements 0x%x", name, d.diffuse.r,
      d.diffuse.g, d.diffuse.b, d.xparency, d.shinstr, m:requirements())
end
assert(looks.glass:localrequirements() == 0x800709, "refraction asks for transparency")
assert(looks.clay:subtexmapon(0) and not looks.clay:subtexmapon(2), "the switched-off slot is off")
assert(looks.clay:mapslottype(15) == "environ" and looks.clay:mapslottype(0) == "texture")

-- The material editor: small buttons show " ", "m" or "M"; a click asks the editor for the slot's map.
mtleditor(looks.clay)
local basic = rollout("Basic options")
local buttons = {}
for slot = 0, 2 do buttons[#buttons + 1] = controlstate(control(basic, 2500 + slot)).text end
say("small buttons of the clay's diffuse, reflection and glossiness slots: [%s]", table.concat(buttons, "]["))
assert(table.concat(buttons) == "M m", "one map on, no map, one map off")
clearrecords()
click(control(basic, 2500 + 2))
local posted = postedmessages()
assert(#posted == 1 and posted[1].msg == 0x4402 and posted[1].wparam == 2 and posted[1].lparam == looks.clay)
say("small button of slot 2 clicked: the editor is asked for message 0x%x, slot %d", posted[1].msg, posted[1].wparam)
closemtleditor()

-- A material as the oldest build saved it: every conversion step runs when it is loaded.
local old = create("QuenraMtl", {absorptionDistance = 1, mapamountBump = 0.5})
old.name = "Old"
old.texmapBump = create("QuenraColor")
old:paramblock(0):setvalue(196, 0.25) -- a rounded-edge radius of that build
old:paramblock(0):setsaveas(1983711)
local oldFile = outdir .. "/materials_old.qobj"
saveobject(old, oldFile)
local converted = loadobject(oldFile)
assert(converted.legacyMode and converted.legacyA7 and converted.legacyColoredOpacity)
assert(near(converted.absorptionDistance, 1 / math.log(2)))
assert(converted.texmapBump:classname() == "QuenraRoundEdges" and near(converted.mapamountBump, 1))
assert(near(converted.texmapBump.mapStrengthAdditional, 2) and near(converted.texmapBump.radius, 0.25))
say("oldest version converted: legacy mode on, absorption %.4f, bump slot now %s (radius %.2f, strength %.1f)",
    converted.absorptionDistance, converted.texmapBump:classname(), converted.texmapBump.radius,
    converted.texmapBump.mapStrengthAdditional)
looks.old = converted
names[#names + 1] = "old"

-- Swatches, and boxes wearing the materials for the scene description.
for i, name in ipairs(names) do
  local file = ("%s/swatch_mtl_%s.png"):format(outdir, name)
  looks[name]:swatch(file, 128)
  local box = createnode(create("Box"), "MtlBox_" .. name)
  box.pos = point3(30 * i, 0, 0)
  box.material = looks[name]
  say("%-6s swatch -> %s", name, file)
end

if QuenraExport then
  local xml = outdir .. "/materials_scene.xml"
  QuenraExport.exportScene(xml)
  local text = assert(io.open(xml)):read("a")
  assert(text:find('name="colorDiffuse"', 1, true) and text:find('id="290"', 1, true), "parameters by id")
  assert(not text:find('name="removedParam"', 1, true), "obsolete parameters are not exported")
  say("scene description with the materials' parameters by id: %s", xml)
end

local scene = outdir .. "/materials_demo.qscene"
savescene(scene)
resetscene()
loadscene(scene)
for _, name in ipairs(names) do
  local back = getnode("MtlBox_" .. name).material
  for _, p in ipairs(back:params()) do
    if not p.obsolete and p.type ~= "texturemap" then
      local a, b = back[p.name], looks[name][p.name]
      if type(a) == "number" then
        assert(near(a, b), ("%s.%s changed: %s -> %s"):format(name, p.name, tostring(b), tostring(a)))
      elseif typeof(a) == "color" then
        assert(near(a.r, b.r) and near(a.g, b.g) and near(a.b, b.b), name .. "." .. p.name .. " changed")
      else
        assert(a == b, name .. "." .. p.name .. " changed")
      end
    end
  end
end
assert(getnode("MtlBox_clay").material.texmapDiffuse:classname() == "QuenraColor")
say("scene %s saved and loaded: every parameter unchanged, no conversion of current materials", scene)
