-- The bitmap map on the project's own UV test grid (examples/uv_grid.png, 64 x 64 RGBA made for this
-- demo): its rollout text, a swatch and the viewport bake written to the output folder, a file that
-- cannot be read, the renderer's XML element, and a save/load round trip.
-- Usage: qmax run examples/bitmap_demo.lua [OUTDIR]   (default OUTDIR: out/demo)

local outdir = arg[1] or "out/demo"
os.execute(("mkdir -p %q"):format(outdir))
local here = debug.getinfo(1, "S").source:match("^@(.*)[/\\]") or "."
local image = here .. "/uv_grid.png"
local lines = {}
local function say(fmt, ...)
  local line = fmt:format(...)
  lines[#lines + 1] = line
  print(line)
end
local function near(a, b) return math.abs(a - b) < 1e-4 end
local INFO = 1402 -- the rollout's read-only text box

resetscene()
pcall(function() renderer(create("QuenraMax")) end)

local bitmap = create("QuenraBitmap", {filename = image, interpolation = 1, alphaSource = 0})
bitmap.uvwScale = point3(2, 2, 1)
bitmap.uvwOffset = point3(0.1, 0, 0)
bitmap.tilingV = 2

-- The bitmap drives a box's displacement, so that it is part of the scene and its export.
local box = createnode(create("Box"), "BitmapHolder")
local disp = create("QuenraDisplacementMod")
box:addmodifier(disp)
disp.texmap = bitmap

-- Shown, the map is updated as its sample slot is rendered: the rollout tells what it loaded.
local r = editobject(bitmap)[1]
local info = controlstate(control(r, INFO)).text
-- "View Image": the host's image window; dragging its rectangle sets the crop/place parameters.
click(control(r, "View Image"))
local view = window("Crop/Place")
local top = 24 -- the window's toolbar: "Crop" at x 4..59, "Place" at x 64..119
mousedown(view, "left", 64, 64 + top) -- the bottom-right corner of the whole 64 x 64 image
mousemove(view, 48, 40 + top)
mouseup(view, "left", 48, 40 + top)
mousedown(view, "left", 10, 10 + top) -- inside: moves the rectangle
mousemove(view, 18, 14 + top)
mouseup(view, "left", 18, 14 + top)
mouseclick(view, "left", 80, 10) -- "Place"
savewindow(view, outdir .. "/bitmap_crop_place.png")
assert(near(bitmap.clippingU, 0.125) and near(bitmap.clippingV, 0.0625) and near(bitmap.clippingWidth, 0.75)
       and near(bitmap.clippingHeight, 0.625) and bitmap.clippingMode == 1, "the window set the rectangle")
say("crop/place window %s/bitmap_crop_place.png: u %.4f v %.4f width %.4f height %.4f, place mode", outdir,
    bitmap.clippingU, bitmap.clippingV, bitmap.clippingWidth, bitmap.clippingHeight)
bitmap.clippingU, bitmap.clippingV, bitmap.clippingWidth, bitmap.clippingHeight = 0, 0, 1, 1
bitmap.clippingMode = 0
endedit()
assert(info:find("^Loaded: uv_grid.png"), "the rollout tells what was loaded: " .. info)
say("rollout text: %s", (info:gsub("\r\n", " | ")))
local swatch = outdir .. "/bitmap_swatch.png"
bitmap:swatch(swatch, 128)
local w, h = bitmap:viewportimage(outdir .. "/bitmap_viewport.png", 512)
assert(w == 1024 and h == 1024, "a 512-pixel request bakes 1024 x 1024")
say("swatch %s; viewport bake %s/bitmap_viewport.png (%d x %d)", swatch, outdir, w, h)
local c = bitmap:evalcolor(point3(0.3, 0.6, 0))
say("colour at (0.3, 0.6): %.4f %.4f %.4f %.4f", c.r, c.g, c.b, c.a)

-- A file that cannot be read: the reason, and transparent black everywhere.
local broken = outdir .. "/not_an_image.png"
local f = assert(io.open(broken, "w"))
f:write("this is not a PNG file\n")
f:close()
local bad = create("QuenraBitmap", {filename = broken})
local br = editobject(bad)[1]
local why = controlstate(control(br, INFO)).text
endedit()
local z = bad:evalcolor(point3(0.5, 0.5, 0))
assert(why:find("^Could not load texture file: "), why)
assert(z.r == 0 and z.g == 0 and z.b == 0 and z.a == 0)
say("unreadable file: %s", (why:gsub("\r\n", " | ")))

if QuenraExport then
  local xml = outdir .. "/bitmap_scene.xml"
  QuenraExport.exportScene(xml)
  local text = assert(io.open(xml)):read("a")
  assert(text:find('class="Texture"') and text:find("uv_grid.png", 1, true), "the bitmap writes its texture element")
  say("scene description with the bitmap's texture element: %s", xml)
end

local scene = outdir .. "/bitmap_demo.qscene"
savescene(scene)
resetscene()
loadscene(scene)
local back = getnode("BitmapHolder").modifiers[1].texmap
assert(back and back:classname() == "QuenraBitmap", "the bitmap survives the round trip")
assert(back.interpolation == 1 and back.tilingV == 2 and near(back.uvwScale.x, 2) and near(back.uvwOffset.x, 0.1))
local c2 = back:evalcolor(point3(0.3, 0.6, 0))
assert(near(c2.r, c.r) and near(c2.g, c.g) and near(c2.b, c.b) and near(c2.a, c.a), "same colour after loading")
say("scene %s saved and loaded: parameters and colours unchanged", scene)

local report = assert(io.open(outdir .. "/bitmap_report.txt", "w"))
report:write(table.concat(lines, "\n"), "\n")
report:close()
