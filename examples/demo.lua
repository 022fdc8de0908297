-- Demo: every class of the loaded plug-in libraries is created, every settable parameter is given a
-- value other than its default, the scene is saved and loaded again and the values are compared.
-- Usage: qmax [--plugins DIR] run examples/demo.lua [OUTDIR]   (default OUTDIR: out/demo)

local outdir = arg[1] or "out/demo"
os.execute(("mkdir -p %q"):format(outdir))
quiet(true) -- warnings of plug-ins go to the record, not to a person

local report = {}
local function say(fmt, ...)
  local line = fmt:format(...)
  report[#report + 1] = line
  print(line)
end

-- Comparable text of a parameter value.
local function repr(v)
  local t = type(v)
  if t == "number" then return ("%.7g"):format(v) end
  if t == "table" then
    local parts = {}
    for i, x in ipairs(v) do parts[i] = repr(x) end
    return "{" .. table.concat(parts, ", ") .. "}"
  end
  if typeof(v) == "object" then return "object " .. v:classname() end
  return tostring(v)
end

local libraryClasses = {}
for _, c in ipairs(classes()) do
  if c.library ~= "" then libraryClasses[#libraryClasses + 1] = c end
end

say("Plug-in libraries:")
for _, lib in ipairs(libraries()) do
  say("  %s (%s): %d classes", lib.file, lib.description, lib.classes)
end
for _, e in ipairs(pluginerrors()) do say("  load error: %s", e) end
say("Classes:")
for _, c in ipairs(libraryClasses) do
  say("  %-32s %-14s %-12s %s %s #%d", c.name, c.superclass, c.category, c.classid, c.library, c.index)
end

-- A default instance of the first public class of a super class, for reference-valued parameters.
local function instanceOf(superclass, avoid)
  for _, c in ipairs(classes()) do
    if c.superclass == superclass and c.public and c.name ~= avoid then
      local ok, obj = pcall(create, c.name)
      if ok then return obj end
    end
  end
end

-- A value of the parameter's type that differs from its default and lies in its range.
local function otherValue(d, owner, k)
  local def = d.default
  if d.values and #d.values > 1 then
    for _, v in ipairs(d.values) do
      if v ~= def then return v end
    end
  end
  if d.type == "boolean" then return not def end
  if type(def) == "number" then
    local isInt = math.type(def) == "integer"
    local v
    local finite = d.min and d.max and d.min > -math.huge and d.max < math.huge
    if finite then
      v = d.min + (d.max - d.min) * 0.375
      if isInt then v = math.floor(v) end
      if v == def then v = (def == d.max) and d.min or d.max end
    else
      v = def + (isInt and 1 or 0.5) + (k or 0)
    end
    return v
  end
  if d.type == "string" then return "demo " .. d.name .. (k and tostring(k) or "") end
  if d.type == "filename" then return outdir .. "/missing_" .. d.name .. ".dat" end
  if d.type == "color" or d.type == "frgba" then
    local c = d.type == "frgba" and color(0.2, 0.4, 0.6, 0.8) or color(0.2, 0.4, 0.6)
    return (def == c) and color(0.6, 0.4, 0.2, 1) or c
  end
  if d.type == "point3" then return (def or point3(0, 0, 0)) + point3(1, 2, 3) end
  if d.type == "point4" then return (def or point4(0, 0, 0, 0)) + point4(1, 1, 1, 1) end
  if d.type == "texturemap" then return instanceOf("textureMap", owner:classname()) end
  if d.type == "material" then return instanceOf("material", owner:classname()) end
  if d.type == "node" then return createnode(create("Dummy"), "demo_" .. d.name) end
  return nil -- reference targets of unknown kind stay empty
end

local function setAll(obj)
  local set, refused, notes = 0, 0, {}
  for _, d in ipairs(obj:params()) do
    if not d.obsolete and not d.transient then
      local value
      if d.tab then
        local n = d.variable and 2 or d.count
        value = {}
        for k = 1, n do value[k] = otherValue(d, obj, k) end
        if n > 0 and value[1] == nil then value = nil end
      else
        value = otherValue(d, obj)
      end
      if value ~= nil then
        local ok, err = pcall(function() obj[d.name] = value end)
        if ok then
          set = set + 1
        else
          refused = refused + 1
          notes[#notes + 1] = ("refused %s: %s"):format(d.name, err)
        end
      end
    end
  end
  return set, refused, notes
end

local function valuesOf(obj)
  local values = {}
  for _, d in ipairs(obj:params()) do
    if not d.obsolete and not d.transient then values[d.name] = repr(obj[d.name]) end
  end
  return values
end

-- Where an object lives in a saved scene: a node of its own, a box's material or modifier stack, or
-- (maps and other targets) an object file of its own.
local placed = {}
local function place(obj, i)
  local name = ("demo_%02d_%s"):format(i, obj:classname())
  local kind = obj:superclass()
  if kind == "geometry" or kind == "light" or kind == "helper" or kind == "camera" or kind == "shape" then
    createnode(obj, name)
    return {node = name}
  elseif kind == "material" then
    createnode(create("Box"), name).material = obj
    return {node = name, via = "material"}
  elseif kind == "modifier" then
    createnode(create("Box"), name):addmodifier(obj)
    return {node = name, via = "modifier"}
  end
  local file = outdir .. "/" .. name .. ".qobj"
  saveobject(obj, file)
  return {file = file}
end

local function findAgain(where)
  if where.file then return loadobject(where.file) end
  local node = getnode(where.node)
  if not node then return nil end
  if where.via == "material" then return node.material end
  if where.via == "modifier" then return node.modifiers[1] end
  return node.baseobject
end

-- Each class's rollouts as a user would open them: command panel or material editor.
local function openUi(obj)
  local kind = obj:superclass()
  local rolls
  if kind == "material" or kind == "textureMap" then
    rolls = mtleditor(obj)
  else
    rolls = editobject(obj)
  end
  local controls = 0
  for _, r in ipairs(rolls) do controls = controls + #rolloutinfo(r).controls end
  if kind == "material" or kind == "textureMap" then closemtleditor() else endedit() end
  return #rolls, controls
end

resetscene()
say("Instances:")
local entries = {}
local uiProblems = 0
for i, c in ipairs(libraryClasses) do
  local ok, obj = pcall(create, c.name)
  if not ok then
    say("  %s: cannot create: %s", c.name, obj)
  else
    local set, refused, notes = setAll(obj)
    local entry = {class = c.name, obj = obj, set = set, refused = refused, notes = notes}
    entry.before = valuesOf(obj)
    local uiOk, rolls, controls = pcall(openUi, obj)
    if uiOk then
      entry.ui = ("%d rollouts, %d controls"):format(rolls, controls)
    else
      entry.ui = "rollouts failed: " .. tostring(rolls)
      uiProblems = uiProblems + 1
    end
    if obj:superclass() == "material" or obj:superclass() == "textureMap" then
      local file = ("%s/swatch_%s.png"):format(outdir, c.name)
      local ok, err = pcall(obj.swatch, obj, file, 96)
      entry.swatch = ok and file or ("swatch failed: " .. tostring(err))
    end
    local placedOk, where = pcall(place, obj, i)
    if placedOk then entry.where = where else entry.placeError = where end
    entries[#entries + 1] = entry
  end
end

local scene = outdir .. "/demo.qscene"
for _, e in ipairs(entries) do
  if e.where and e.where.file then saveobject(e.obj, e.where.file) end
end
savescene(scene)
resetscene()
loadscene(scene)

local mismatches = 0
for _, e in ipairs(entries) do
  local line = ("  %s: %d parameters set"):format(e.class, e.set)
  if e.refused > 0 then line = line .. (", %d refused"):format(e.refused) end
  if not e.where then
    line = line .. ", not saved: " .. tostring(e.placeError)
    mismatches = mismatches + 1
  else
    local back = findAgain(e.where)
    if not back then
      line = line .. ", MISSING after reload"
      mismatches = mismatches + 1
    else
      local after = valuesOf(back)
      local bad = {}
      for name, v in pairs(e.before) do
        if after[name] ~= v then bad[#bad + 1] = ("%s %s -> %s"):format(name, v, tostring(after[name])) end
      end
      table.sort(bad)
      if #bad == 0 then
        local n = 0
        for _ in pairs(e.before) do n = n + 1 end
        line = line .. (", %d values identical after save and load"):format(n)
      else
        mismatches = mismatches + #bad
        line = line .. ", CHANGED after reload: " .. table.concat(bad, "; ")
      end
    end
  end
  say("%s", line)
  say("      UI: %s", e.ui)
  if e.swatch then say("      swatch: %s", e.swatch) end
  for _, n in ipairs(e.notes) do say("      %s", n) end
end

local shot = outdir .. "/viewport.png"
local okShot, drawn = pcall(snapshot, shot)
say("Viewport: %s", okShot and ("%d primitives drawn into %s"):format(drawn, shot) or tostring(drawn))

say("Summary: %d classes, %d instances, %d mismatches, %d classes whose rollouts failed", #libraryClasses,
    #entries, mismatches, uiProblems)

local path = outdir .. "/report.txt"
local f = assert(io.open(path .. ".tmp", "w"))
f:write(table.concat(report, "\n"), "\n")
f:close()
assert(os.rename(path .. ".tmp", path))
if mismatches > 0 then os.exit(1) end
