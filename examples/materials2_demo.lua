-- The special and container materials: a light, portal, shadow-catcher and volume material, a layered
-- material over a base with masked layers, and a ray-switch material. Each goes on a box of its own;
-- the light material's include/exclude list is edited through its rollout. The scene is saved,
-- reloaded, compared and exported; every material's swatch goes to the output folder.
local outdir = arg[1] or "out/demo"
os.execute(("mkdir -p %q"):format(outdir))

local function say(fmt, ...)
  print(("materials: " .. fmt):format(...))
end

local function near(a, b) return math.abs(a - b) < 1e-5 end

local light = create("QuenraLightMtl", {intensity = 4, color = color(1, 0.8, 0.5), directionality = 0.3,
                                        twosidedEmission = true, visibleRefl = false})
local portal = create("QuenraPortalMtl")
local catcher = create("QuenraShadowCatcherMtl", {shadowAmount = 1.8, reflectLevel = 0.4, colorReflect = color(0.9, 0.9, 1),
                                                  backplateColor = color(0.35, 0.5, 0.7), bumpAmount = 2})
local volume = create("QuenraVolumeMtl", {absorptionDist = 2, absorptionColor = color(0.8, 0.3, 0.2),
                                          emissionDist = 5, emissionColor = color(0.2, 0.4, 1)})

local layered = create("QuenraLayeredMtl")
layered:setsubmtl(0, catcher)
layered:setsubmtl(1, volume)
layered:setsubmtl(3, light)
local amounts = layered.amounts
amounts[1], amounts[3] = 0.5, 0.25
layered.amounts = amounts
layered:setsubtexmap(0, create("QuenraColor", {color = color(0.5, 0.5, 0.5)}))

local rays = create("QuenraRaySwitchMtl", {displacementSource = 3})
for i = 0, 3 do rays:setsubmtl(i, i == 1 and light or volume) end

local materials = {light = light, portal = portal, shadowcatcher = catcher, volume = volume, layered = layered,
                   rayswitch = rays}
local names = {}
for name in pairs(materials) do names[#names + 1] = name end
table.sort(names)

-- Two boxes the light material leaves out of its emission, picked in the include/exclude dialog (boxes
-- whose materials do not hold the light material: a list may not reference its own holder).
for i, name in ipairs(names) do
  local node = createnode(create("Box"), "Mtl_" .. name)
  node.pos = point3(30 * i, 0, 0)
  node.material = materials[name]
end
mtleditor(light)
local r = rollout("Quenra Light Material")
answer{kind = "exclusion", nodes = {getnode("Mtl_portal"), getnode("Mtl_shadowcatcher")}, include = false}
click(control(r, "Include/Exclude..."))
light.emitLight = false
say("light material: %d nodes excluded; with emission off 'Directionality:' enabled: %s", #light.excludeList,
    tostring(controlstate(control(r, "Directionality:")).enabled))
light.emitLight = true
closemtleditor()

for _, name in ipairs(names) do
  local m = materials[name]
  local d = m:displaycolors()
  local file = ("%s/swatch_mtl_%s.png"):format(outdir, name)
  m:swatch(file, 128)
  say("%-22s diffuse %.3f %.3f %.3f, self-illumination %.3f -> %s", m:classname(), d.diffuse.r, d.diffuse.g,
      d.diffuse.b, d.selfillum, file)
end

if QuenraExport then
  local xml = outdir .. "/materials_scene.xml"
  QuenraExport.exportScene(xml)
  local text = assert(io.open(xml)):read("a")
  assert(text:find('name="layers"', 1, true) and text:find('name="displacementSource"', 1, true))
  assert(text:find('name="excludeList"', 1, true), "the light material's list is exported")
  say("scene description with every material's parameters: %s", xml)
end

local before = {}
for _, name in ipairs(names) do before[name] = materials[name]:displaycolors() end
local scene = outdir .. "/materials_demo.qscene"
savescene(scene)
resetscene()
loadscene(scene)
for _, name in ipairs(names) do
  local m = getnode("Mtl_" .. name).material
  local a, b = m:displaycolors(), before[name]
  assert(near(a.diffuse.r, b.diffuse.r) and near(a.selfillum, b.selfillum), name .. " changed in the round trip")
end
local back = getnode("Mtl_layered").material
assert(back:submtl(3):classname() == "QuenraLightMtl" and #back:submtl(3).excludeList == 2)
local raysBack = getnode("Mtl_rayswitch").material
assert(raysBack:submtl(0) == raysBack:submtl(2), "one material in several slots stays one")
say("scene %s saved and loaded: display colours, sub-materials and lists unchanged", scene)
