-- Image files from scripts: openbitmap reads or raises the reader's reason; a map whose file cannot
-- be read evaluates as transparent black and the file shows in bitmaperrors() with its reason.
local T = dofile(arg[0]:match("^(.*)/") .. "/support/testing.lua")
T.loadTestPlugin()

local dir = T.tempDir()
local good, cut, text = dir .. "/good.png", dir .. "/cut.png", dir .. "/text.exr"
create("QTestChecker"):swatch(good, 16)
local f = io.open(good, "rb")
local bytes = f:read("a")
f:close()
f = io.open(cut, "wb")
f:write(bytes:sub(1, #bytes // 2))
f:close()
f = io.open(text, "wb")
f:write("not an image")
f:close()

local info = openbitmap(good)
assert(info.width == 16 and info.height == 16 and not info.hdr, "good.png reads as 16 x 16, 8-bit")
bitmaperrors() -- forget what came before
T.expectError(function() openbitmap(dir .. "/absent.png") end, "openbitmap:", "absent.png", "not found")
T.expectError(function() openbitmap(cut) end, "openbitmap:", "cut.png", "PNG")
T.expectError(function() openbitmap(text) end, "openbitmap:", "text.exr", "cannot read")
T.expectError(function() openbitmap(dir) end, "not a regular file")

-- Maps go on rendering without the file; the reason is listed once per file.
local map = create("Bitmaptexture", {fileName = cut})
assert(map:evalcolor(point3(0.5, 0.5, 0)) == color(0, 0, 0, 0))
map.fileName = good
assert(map:evalcolor(point3(0.5, 0.5, 0)).a == 1)
local errors = bitmaperrors()
assert(#errors == 4, "four unreadable files, got " .. #errors .. ": " .. table.concat(errors, " | "))
assert(errors[4]:find("cut.png", 1, true) and errors[4]:find("PNG", 1, true), errors[4])
assert(#bitmaperrors() == 0)
os.execute(("rm -rf %q"):format(dir))
