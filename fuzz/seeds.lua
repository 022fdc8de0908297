-- Seed inputs for the scene fuzz target: one saved object graph per creatable class of the loaded
-- libraries, and one scene with a node per object class, each material and modifier on a box and
-- the first map as environment, so that mutations start from every class's data.
-- Usage: qmax run fuzz/seeds.lua OUTDIR
local outdir = assert(arg[1], "usage: qmax run fuzz/seeds.lua OUTDIR")
quiet(true)
local written, made = 0, {}
for _, c in ipairs(classes()) do
  if c.library ~= "" and c.public then
    local ok, obj = pcall(create, c.name)
    if ok and obj then
      if pcall(saveobject, obj, ("%s/%s.qmo"):format(outdir, c.name)) then written = written + 1 end
      made[#made + 1] = {class = c, obj = obj}
    end
  end
end
local nodes, mtls, mods, env = {}, {}, {}, nil
for _, m in ipairs(made) do
  local s = m.class.superclass
  if s == "geometry" or s == "light" or s == "helper" or s == "camera" or s == "shape" then
    local ok, n = pcall(createnode, m.obj, m.class.name)
    if ok then nodes[#nodes + 1] = n end
  elseif s == "material" then mtls[#mtls + 1] = m.obj
  elseif s == "modifier" then mods[#mods + 1] = m.obj
  elseif s == "textureMap" and not env then env = m.obj end
end
-- Materials and modifiers sit on boxes of their own.
for i, m in ipairs(mtls) do pcall(function() createnode(create("Box"), "mtl" .. i).material = m end) end
for i, mod in ipairs(mods) do pcall(function() createnode(create("Box"), "mod" .. i):addmodifier(mod) end) end
if env then environmentmap(env) end
savescene(outdir .. "/scene.qmx")
print(("seeds: %d object graphs and a scene in %s"):format(written, outdir))
