-- Writes under hostile conditions: every way the host writes a file (scene, object, swatch,
-- snapshot, export) aims at files that already exist. Run once with "prepare" to write the good
-- files, then with "attempt" in a read-only folder or with the file size limited (a full disk); the
-- driver (fuzz/trials.sh) then compares the files. Prints one line per write: "<file> ok|error <msg>".
-- Usage: qmax run fuzz/disk_trials.lua prepare|attempt DIR
quiet(true)
local mode, dir = arg[1], arg[2]
local map
for _, c in ipairs(classes()) do
  if c.superclass == "textureMap" and c.public and c.library ~= "" then
    local ok, m = pcall(create, c.name)
    if ok and m then map = m; break end
  end
end
local box = create("Box")
createnode(box, "box")
environmentmap(map)
-- A bigger scene for the attempt, so that a write cut short would differ from the prepared file.
if mode == "attempt" then
  for i = 1, 200 do createnode(create("Box"), "more" .. i) end
end
local writes = {
  {"scene.qmx", function(p) savescene(p) end},
  {"object.qmo", function(p) saveobject(map, p) end},
  {"swatch.png", function(p) map:swatch(p, mode == "attempt" and 256 or 32) end},
  {"snapshot.png", function(p) snapshot(p) end},
  {"export.xml", function(p)
    local r = QuenraExport.exportScene(p)
    if type(r) == "string" and r:find("ERROR", 1, true) then error(r) end
  end},
}
for _, w in ipairs(writes) do
  local ok, err = pcall(w[2], dir .. "/" .. w[1])
  print(("%s %s %s"):format(w[1], ok and "ok" or "error", ok and "" or tostring(err):gsub("\n", " ")))
end
