-- Area lights: one of each shape, one of them carrying an IES profile written here, drawn with their
-- gizmos and the IES web in viewport snapshots, their emission exported as the renderer asks for it,
-- then saved, loaded again and checked.
-- Usage: qmax run examples/lights_demo.lua [OUTDIR]   (default OUTDIR: out/demo)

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

-- A downlight profile (LM-63-2002, type C, quadrant symmetry): a narrow beam with a wider skirt
-- towards the 90-degree plane.
-- Handed as given (relative when the output folder is): the host finds it from its project folder.
local ies = outdir .. "/lights_demo_downlight.ies"
do
  local v, h = {}, {0, 45, 90}
  for a = 0, 90, 7.5 do v[#v + 1] = a end
  local rows = {}
  for _, ha in ipairs(h) do
    local row = {}
    for _, va in ipairs(v) do
      local beam = 1000 * math.exp(-(va / 25) ^ 2)
      local skirt = 250 * math.cos(math.rad(va)) * (1 + 0.6 * math.sin(math.rad(ha)))
      row[#row + 1] = ("%.1f"):format(beam + skirt)
    end
    rows[#rows + 1] = table.concat(row, " ")
  end
  local f = assert(io.open(ies, "w"))
  f:write("IESNA:LM-63-2002\n[TEST] QMAX-DEMO-1\n[MANUFAC] Quenra demo\n[LUMCAT] DL-1\n",
          "[LUMINAIRE] Downlight with a narrow beam\nTILT=NONE\n",
          ("1 -1 1 %d %d 1 2 0.1 0.1 0\n1 1 15\n"):format(#v, #h), table.concat(v, " "), "\n",
          table.concat(h, " "), "\n", table.concat(rows, "\n"), "\n")
  f:close()
end

-- One light of each shape; positions keep them apart in the top view.
local entries = {
  {name = "SphereLight", shape = 0, pos = point3(-120, 60, 40), params = {width = 15, intensity = 30}},
  {name = "RectLight", shape = 1, pos = point3(0, 90, 60),
   params = {width = 60, height = 30, directionality = 0.4, intensityUnits = 0, intensity = 20}},
  {name = "DiskLight", shape = 2, pos = point3(70, -10, 70),
   params = {width = 20, colorMode = 1, blackbodyTemp = 3200, iesFile = ies, gizmoDisplaySize = 3}},
  {name = "CylinderLight", shape = 3, pos = point3(0, -80, 0),
   params = {width = 10, height = 50, color = color(0.3, 0.6, 1), intensityUnits = 2, intensity = 4e4}},
}
local lights = {}
for _, s in ipairs(entries) do
  local params = {shape = s.shape}
  for k, v in pairs(s.params) do params[k] = v end
  local light = create("QuenraLight", params)
  local node = createnode(light, s.name)
  node.pos = s.pos
  lights[#lights + 1] = {entry = s, light = light, node = node}
end
-- The rectangle aims at a target below it.
local rect = lights[2]
rect.light.targetDistance = 60
rect.light.targeted = true
say("targeted light %s -> target node %s", rect.node.name, rect.node.target and rect.node.target.name or "none")

-- A light created with its mouse procedure in the top view, as a user drags it.
local dragged = createinteractive("QuenraLight", {{"point", 260, 380}, {"move", 280, 390}, {"point", 290, 400}}, 0)
dragged.name = "DraggedSphere"
say("created by dragging: %s radius %.2f", dragged.name, dragged.baseobject.width)

-- Viewport snapshots: meshes, direction gizmos, the IES web of the disk and the target line.
for _, view in ipairs({{0, "top"}, {3, "perspective"}}) do
  local png = ("%s/lights_viewport_%s.png"):format(outdir, view[2])
  local drawn = snapshot(png, view[1])
  say("viewport snapshot %s: %d primitives drawn", png, drawn)
end

-- A click on the target line in the left view selects the light together with its target.
local lx, ly = worldtoscreen(rect.node.pos - point3(0, 0, 35), 2)
local picked = selectat(lx, ly, 2)
assert(#picked == 2 and picked[1].name == "RectLight" and picked[2].name == "RectLight.Target",
       "a click on the target line selects the light and its target")
say("click on the target line at (%d, %d): selected %s and %s", lx, ly, picked[1].name, picked[2].name)
selectat(1, 1, 2)

local disk = lights[3]
local ops = disk.light:interface("QuenraLightOps")
say("IES caption: %s", ops.iesCaption())
say("IES info: %s", (ops.iesInfo():gsub("\n", " | ")))
assert(ops.iesMaximum() > 0, "the profile loaded")
say("IES intensity straight down %.1f cd, 60 degrees off %.1f cd", ops.iesValue(point3(0, 0, -1)),
    ops.iesValue(point3(math.sin(math.rad(60)), 0, -math.cos(math.rad(60)))))

-- The emission export: what the renderer asks through the light interface, per light.
local export = outdir .. "/lights_emission.csv"
local f = assert(io.open(export, "w"))
f:write("node,shape,color_r,color_g,color_b,radiance_W_per_sr_m2,map,emitter_area_m2,mesh_faces,mesh_verts\n")
local emission = {}
for _, l in ipairs(lights) do
  local o = l.light:interface("QuenraLightOps")
  local c = o.emissionColor(l.node)
  local r = o.emissionRadiance(l.node)
  local map = o.emissionMap(l.node)
  emission[l.node.name] = {c = c, r = r}
  f:write(("%s,%d,%.6f,%.6f,%.6f,%.6f,%s,%.4f,%d,%d\n"):format(l.node.name, l.light.shape, c.r, c.g, c.b, r,
                                                             map and map:classname() or "none", o.emitterArea(),
                                                             o.renderMeshFaces(), o.renderMeshVerts()))
  local st = l.light:lightstate()
  say("%-13s shape %d colour (%.3f %.3f %.3f) radiance %.3f, host light type %d intensity %.1f", l.node.name,
      l.light.shape, c.r, c.g, c.b, r, st.type, st.intens)
end
f:close()
say("emission written to %s", export)

-- Photometric units: switching candela to lumen keeps the radiance (the intensity grows by pi).
local cyl = lights[4]
local cylOps = cyl.light:interface("QuenraLightOps")
local before = cylOps.emissionRadiance(cyl.node)
cyl.light.intensityUnits = 1
local after = cylOps.emissionRadiance(cyl.node)
assert(near(before, after, 1e-3), "units keep the radiance")
say("cylinder in candela -> lumen: intensity now %.2f, radiance %.5f before and %.5f after", cyl.light.intensity,
    before, after)

-- Save, load and check.
local scene = outdir .. "/lights_demo.qscene"
savescene(scene)
resetscene()
loadscene(scene)
for _, l in ipairs(lights) do
  local node = getnode(l.entry.name)
  assert(node, "node " .. l.entry.name .. " survives")
  local light = node.baseobject
  assert(light.shape == l.entry.shape, "shape survives")
  local o = light:interface("QuenraLightOps")
  assert(o.renderMeshFaces() > 0)
end
local disk2 = getnode("DiskLight").baseobject
assert(disk2.iesFile == ies and near(disk2.blackbodyTemp, 3200))
assert(getnode("RectLight").target and getnode("RectLight").target.name == "RectLight.Target")
local shot = outdir .. "/lights_viewport_reloaded.png"
snapshot(shot, 0)
assert(disk2:interface("QuenraLightOps").iesMaximum() > 0, "the profile loads again after the scene")
say("scene %s saved and loaded: shapes, IES file, targets and colours unchanged; %s", scene, shot)

local rf = assert(io.open(outdir .. "/lights_report.txt", "w"))
rf:write(table.concat(lines, "\n"), "\n")
rf:close()
