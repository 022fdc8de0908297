-- The bitmap map driven from a script: its file chosen in the load dialog with a custom gamma, the
-- rollout's text, the viewport image binding and its refused arguments.
local T = dofile(arg[0]:match("^(.*)/") .. "/support/testing.lua")
local image = arg[0]:match("^(.*)/tests/lua/") .. "/examples/uv_grid.png"
local tmp = os.tmpname()
local INFO = 1402

local m = create("QuenraBitmap")
assert(m:viewportimage(tmp .. ".png") == nil, "no image, no viewport texture")
local r = editobject(m)[1]
assert(controlstate(control(r, INFO)).text == "No file selected")
answer{kind = "file", path = image, gamma = 2.2}
click(control(r, "Load map"))
assert(m.filename == image and T.near(m.gamma, 2.2), "the dialog's file and gamma are stored")
assert(dialogs()[#dialogs()].kind == "bitmap-open dialog")
m:evalcolor(point3(0.5, 0.5, 0)) -- updates the map
assert(controlstate(control(r, INFO)).text == "Loaded: uv_grid.png\r\nResolution: 64 * 64")
endedit()

local w, h = m:viewportimage(tmp .. ".png", 300)
assert(w == 1024 and h == 1024, "requests below 1024 pixels bake 1024")
local f = assert(io.open(tmp .. ".png", "rb"))
assert(f:read(8) == "\137PNG\r\n\26\n")
f:close()
os.remove(tmp .. ".png")
os.remove(tmp)

T.expectError(function() m:viewportimage(tmp .. ".png", 0) end, "viewportimage: size must be 1 to 8192")
T.expectError(function() m:viewportimage("/nonexistent-dir/x.png") end, "viewportimage:")
T.expectError(function() create("QuenraCameraMod"):viewportimage(tmp .. ".png") end, "viewportimage")
