-- Saves and loads that cannot succeed raise an error naming the file and keep what was there.
local T = dofile(arg[0]:match("^(.*)/") .. "/support/testing.lua")

local dir = T.tempDir()
local function read(path)
  local f = assert(io.open(path, "rb"))
  local s = f:read("a")
  f:close()
  return s
end
local function write(path, s)
  local f = assert(io.open(path, "wb"))
  f:write(s)
  f:close()
end

resetscene()
local map = create("QuenraOutput")
local good = dir .. "/good.qobj"
saveobject(map, good)
local bytes = read(good)

os.execute(("mkfifo %q"):format(dir .. "/fifo.qobj"))
write(dir .. "/damaged.qobj", bytes:sub(1, 40) .. string.char((bytes:byte(41) + 1) % 256) .. bytes:sub(42))
write(dir .. "/cut.qobj", bytes:sub(1, #bytes - 1))
write(dir .. "/text.qobj", "hello, this is not a scene file at all")
local cases = {
  {dir .. "/fifo.qobj", "FIFO"},
  {"/dev/zero", "device"},
  {dir, "folder"},
  {dir .. "/missing.qobj", "No such file"},
  {dir .. "/damaged.qobj", "checksum"},
  {dir .. "/cut.qobj", "announces"},
  {dir .. "/text.qobj", "header tag"},
}
for _, c in ipairs(cases) do
  T.expectError(function() loadobject(c[1]) end, "loadobject", c[1], c[2])
  T.expectError(function() loadscene(c[1]) end, "loadscene", c[1], c[2])
end

-- Saving over something that is not a regular file, or into a missing folder, keeps everything.
T.expectError(function() saveobject(map, dir) end, "saveobject", "folder")
T.expectError(function() saveobject(map, "/dev/null") end, "saveobject", "not a regular file")
T.expectError(function() savescene(dir .. "/no/such/folder.qscene") end, "savescene")
assert(read(good) == bytes)
os.execute(("rm -rf %q"):format(dir))
