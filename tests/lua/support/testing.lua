-- Helpers shared by the Lua scenarios: load the test plug-in library and check errors.
local M = {}

M.testplugins = PLUGIN_DIR:gsub("/plugins/?$", "") .. "/testplugins"

-- Loads the test plug-in library once (raises with the loader's messages when it fails).
function M.loadTestPlugin()
  if #libraries() > 0 then
    for _, lib in ipairs(libraries()) do
      if lib.file == "testplugin.so" then return end
    end
  end
  local n, errors = loadplugins(M.testplugins .. "/testplugin.so")
  assert(n == 4 and #errors == 0, "cannot load the test plug-in: " .. table.concat(errors, "; "))
end

-- Runs fn, which must raise an error whose message contains every plain-text fragment given.
function M.expectError(fn, ...)
  local ok, err = pcall(fn)
  assert(not ok, "expected an error, got none", 2)
  err = tostring(err)
  for _, want in ipairs({...}) do
    if not err:find(want, 1, true) then
      error(("error %q does not contain %q"):format(err, want), 2)
    end
  end
  return err
end

-- A new empty folder for the scenario's files.
function M.tempDir()
  local dir = os.tmpname()
  os.remove(dir)
  assert(os.execute(("mkdir -p %q"):format(dir)), "cannot make " .. dir)
  return dir
end

function M.near(a, b, eps)
  return math.abs(a - b) <= (eps or 1e-5)
end

-- Runs qmax with the given arguments; returns its exit code and everything it printed.
function M.runQmax(args)
  local out = os.tmpname()
  local cmd = ("%q %s >%q 2>&1"):format(QMAX_EXE, args, out)
  local ok, how, code = os.execute(cmd)
  local f = assert(io.open(out))
  local text = f:read("a")
  f:close()
  os.remove(out)
  return (how == "exit") and code or 128 + code, text
end

return M
