-- Bad script calls, counted: every parameter of every creatable class is set to hostile values, and
-- the host's functions are called with hostile arguments. Each call ends as a clean error (a Lua
-- error with a message), an accepted value that reads back sound, or a wrong success (accepted, but
-- what is stored is not finite, outside the declared range, not what was given, or a script-made
-- loop). A crash or hang ends the process: the driver (fuzz/trials.sh) counts it.
-- Usage: qmax run fuzz/script_trials.lua [GROUP]   (GROUP: params | calls; default both)
quiet(true)
local group = arg[1]
local tally = {tried = 0, clean = 0, accepted = 0, wrong = 0}
local wrongs = {}

local function finite(x) return type(x) == "number" and x == x and x ~= math.huge and x ~= -math.huge end

-- Runs f; check(result...) says whether an accepted call left a sound state (true) or not.
local function try(what, f, check)
  tally.tried = tally.tried + 1
  local res = table.pack(pcall(f))
  if not res[1] then
    if type(res[2]) == "string" and #res[2] > 0 then tally.clean = tally.clean + 1
    else tally.wrong = tally.wrong + 1; wrongs[#wrongs + 1] = what .. ": error without a message" end
    return
  end
  local ok, why = true, nil
  if check then ok, why = check(table.unpack(res, 2, res.n)) end
  if ok then tally.accepted = tally.accepted + 1
  else tally.wrong = tally.wrong + 1; wrongs[#wrongs + 1] = what .. (why and (": " .. why) or "") end
end

local nan, inf = 0 / 0, math.huge
local badNumbers = {nan, inf, -inf, 1e308, -1e308, math.maxinteger, math.mininteger, 2 ^ 63, -2 ^ 63, 2 ^ 31, 4.9e-324}
local badOthers = {"text", "", "a\0b", {}, true, false, point3(nan, 0, 0), color(inf, 0, 0), matrix3()}

local function soundNumber(d, got)
  if type(got) ~= "number" then return true end -- a kind change was refused elsewhere
  if not finite(got) then return false, "stored " .. tostring(got) end
  if d.min and got < d.min then return false, ("stored %g below %g"):format(got, d.min) end
  if d.max and got > d.max then return false, ("stored %g above %g"):format(got, d.max) end
  return true
end

local function soundValue(d, got, given)
  if type(got) == "number" then return soundNumber(d, got) end
  if type(got) == "string" and type(given) == "string" and got ~= given then
    return false, ("stored %q for %q"):format(got, given)
  end
  if typeof(got) == "point3" or typeof(got) == "color" or typeof(got) == "point4" then
    for _, k in ipairs({"x", "y", "z"}) do
      local ok, c = pcall(function() return got[k] end)
      if ok and type(c) == "number" and not finite(c) then return false, "stored a component " .. tostring(c) end
    end
  end
  return true
end

if group == nil or group == "params" then
  for _, c in ipairs(classes()) do
    if c.public then
      local ok, obj = pcall(create, c.name)
      if ok and obj and obj.params then
        for _, d in ipairs(obj:params()) do
          if not d.obsolete and not d.tab then
            for _, v in ipairs(badNumbers) do
              try(("%s.%s = %s"):format(c.name, d.name, tostring(v)), function() obj[d.name] = v end,
                  function() return soundValue(d, obj[d.name], v) end)
            end
            for _, v in ipairs(badOthers) do
              try(("%s.%s = %s"):format(c.name, d.name, typeof(v)), function() obj[d.name] = v end,
                  function() return soundValue(d, obj[d.name], v) end)
            end
          end
        end
      end
    end
  end
end

if group == nil or group == "calls" then
  local function firstMap()
    for _, c in ipairs(classes()) do
      if c.superclass == "textureMap" and c.public then
        local ok, m = pcall(create, c.name)
        if ok and m and m:numsubtexmaps() > 0 then return m end
      end
    end
  end
  for _, v in ipairs(badNumbers) do
    try("units(meters, " .. tostring(v) .. ")", function() units("meters", v) end, function()
      local _, scale = units()
      return finite(scale) and scale > 0, "scale " .. tostring(scale)
    end)
    try("settime(" .. tostring(v) .. ")", function() settime(v) end,
        function() return gettime() == v, "reads back " .. tostring(gettime()) end)
    try("animrange(0, " .. tostring(v) .. ")", function() animrange(0, v) end, function()
      local s, e = animrange()
      return e == v, "end reads back " .. tostring(e)
    end)
    try("framerate(" .. tostring(v) .. ")", function() framerate(v) end,
        function() return finite(framerate()) and framerate() > 0, "rate " .. tostring(framerate()) end)
    try("frames(" .. tostring(v) .. ")", function() return frames(v) end, function(r)
      local tpf = TICKS_PER_SECOND / framerate()
      return math.type(r) == "integer" and math.abs(r - v * tpf) <= 0.5 + math.abs(v * tpf) * 1e-12, "frames " .. tostring(r)
    end)
  end
  settime(0); animrange(0, 100 * TICKS_PER_SECOND // 30); units("meters", 1)
  for _, v in ipairs(badOthers) do
    try("create(" .. typeof(v) .. ")", function() return create(v) end, function(r) return r == nil, "made an object" end)
    try("units(" .. typeof(v) .. ")", function() units(v, 1) end, function() return type(v) == "string" and v ~= "" and not v:find("\0", 1, true), "accepted" end)
  end
  -- Endless special files (/dev/zero, a FIFO) only with QMAX_TRIALS_ENDLESS=1: a reader that does not
  -- refuse them reads without bound.
  local paths = {"", "/nonexistent/x.qmx", "/", "/dev/null", "a\0b.qmx", ("x"):rep(5000)}
  if os.getenv("QMAX_TRIALS_ENDLESS") == "1" then paths[#paths + 1] = "/dev/zero" end
  for _, path in ipairs(paths) do
    try(("loadscene(%q)"):format(path:sub(1, 40)), function() loadscene(path) end, function() return false, "loaded" end)
    try(("loadobject(%q)"):format(path:sub(1, 40)), function() return loadobject(path) end, function() return false, "loaded" end)
    try(("openbitmap(%q)"):format(path:sub(1, 40)), function() return openbitmap(path) end, function() return false, "loaded" end)
  end
  local function show(v) return type(v) == "string" and ("%q"):format(v) or typeof(v) end
  for _, v in ipairs(badOthers) do
    if v ~= "text" then -- a file called "text" may be written and read
      try("savescene(" .. show(v) .. ")", function() savescene(v) end, function() return false, "saved" end)
      try("loadscene(" .. show(v) .. ")", function() loadscene(v) end, function() return false, "loaded" end)
    end
    try("environmentmap(" .. show(v) .. ")", function() environmentmap(v) end, function() return false, "accepted" end)
  end
  -- Loops: a map in its own slot, two maps in each other's, and the output map's input.
  local a, b = firstMap(), firstMap()
  if a and b then
    try("a:setsubtexmap(0, a)", function() a:setsubtexmap(0, a) end, function() return a:subtexmap(0) ~= a, "made a loop" end)
    a:setsubtexmap(0, nil)
    try("a:setsubtexmap(0, b); b:setsubtexmap(0, a)", function() a:setsubtexmap(0, b); b:setsubtexmap(0, a) end,
        function() return b:subtexmap(0) ~= a, "made a loop" end)
    pcall(function() a:setsubtexmap(0, nil); b:setsubtexmap(0, nil) end)
    for i = -3, a:numsubtexmaps() + 3 do
      if i < 0 or i >= a:numsubtexmaps() then
        try("a:setsubtexmap(" .. i .. ", b)", function() a:setsubtexmap(i, b) end, function() return false, "accepted" end)
        try("a:subtexmap(" .. i .. ")", function() return a:subtexmap(i) end, function(r) return r == nil, "answered" end)
      end
    end
    for _, v in ipairs(badOthers) do
      try("evalcolor(" .. typeof(v) .. ")", function() return a:evalcolor(v) end,
          function() return typeof(v) == "point3" or typeof(v) == "color", "evaluated" end)
    end
  end
end

print(("script calls: %d tried, %d clean errors, %d accepted and sound, %d wrong successes"):format(
  tally.tried, tally.clean, tally.accepted, tally.wrong))
for i = 1, math.min(#wrongs, 40) do print("  wrong: " .. wrongs[i]) end
if #wrongs > 40 then print(("  ... and %d more"):format(#wrongs - 40)) end
