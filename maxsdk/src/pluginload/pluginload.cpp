/*
 * Loads plug-in shared libraries, checks their entry points and API version, and registers their
 * class descriptors in the ClassDirectory. PluginManager is a single process-wide owner of one
 * PluginLibrary record per loaded file, keyed by file name. Load registers classes only after
 * every check passes. Unload runs the library's shutdown, removes its classes, and only then
 * closes the library. PluginSearchPath builds the folder list that LoadFolders walks.
 */
#include <dlfcn.h>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>
#include "pluginload.h"

namespace fs = std::filesystem;

namespace {

// dlerror clears the message as it reads it, so a second call yields the fallback text.
std::string dlError() {
    const char* e = dlerror();
    return e ? e : "unknown error";
}

template <class F>
F symbol(void* handle, const char* name) {
    // Clears any stale message first. A missing symbol comes back null, which callers treat as
    // absent.
    dlerror();
    void* p = dlsym(handle, name);
    return reinterpret_cast<F>(p);
}

// Runs one entry point; an exception escaping the library becomes an error naming the call.
template <class F>
bool guarded(const std::string& lib, const std::string& call, PluginLoadResult& result, F&& f) {
    // Returns false after recording the error; the caller decides whether that aborts the load.
    try {
        f();
        return true;
    } catch (const std::exception& e) {
        result.errors.push_back(lib + ": " + call + " threw: " + e.what());
    } catch (...) {
        result.errors.push_back(lib + ": " + call + " threw an unknown exception");
    }
    return false;
}

std::string hex(ULONG v) {
    // For example, 255 prints as "0x000000FF".
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08lX", v);
    return buf;
}

} // namespace

// Keeps each list in order, with o's items after this one's, and sums the class counts.
void PluginLoadResult::Append(const PluginLoadResult& o) {
    loaded.insert(loaded.end(), o.loaded.begin(), o.loaded.end());
    errors.insert(errors.end(), o.errors.begin(), o.errors.end());
    classes += o.classes;
}

PluginManager& PluginManager::Get() {
    static PluginManager m;
    return m;
}

// Libraries still open at exit stay mapped (objects of their classes may outlive the manager).
PluginManager::~PluginManager() = default;

// Compares only the file name, not the full path.
const PluginLibrary* PluginManager::Find(const std::string& file) const {
    for (const auto& l : libs_)
        if (l->file == file) return l.get();
    return nullptr;
}

const PluginLibrary* PluginManager::LibraryOf(const ClassDesc* cd) const {
    for (const auto& l : libs_)
        if (std::find(l->classes.begin(), l->classes.end(), cd) != l->classes.end()) return l.get();
    return nullptr;
}

bool PluginManager::Load(const std::string& path, PluginLoadResult& result) {
    std::string file = fs::path(path).filename().string();
    // A second library with the same file name is refused even from another folder, because Unload
    // and the ClassDirectory identify libraries by file name.
    if (const PluginLibrary* other = Find(file)) {
        result.errors.push_back(path + ": a library named " + file + " is already loaded from " +
                                other->path);
        return false;
    }
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        result.errors.push_back(path + ": no such plug-in library");
        return false;
    }
    // RTLD_NOW makes unresolved symbols fail here instead of at first use. RTLD_LOCAL keeps this
    // library's symbols, including its entry points, from resolving references in later-loaded
    // libraries.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        result.errors.push_back(path + ": cannot load: " + dlError());
        return false;
    }
    // Used only after dlopen succeeded; it closes the handle and always yields false.
    auto fail = [&](const std::string& msg) {
        result.errors.push_back(path + ": " + msg);
        dlclose(handle);
        return false;
    };

    // The first four are required. LibInitialize, LibShutdown and CanAutoDefer may be absent.
    auto description = symbol<LibDescriptionFn>(handle, "LibDescription");
    auto numberClasses = symbol<LibNumberClassesFn>(handle, "LibNumberClasses");
    auto classDesc = symbol<LibClassDescFn>(handle, "LibClassDesc");
    auto version = symbol<LibVersionFn>(handle, "LibVersion");
    auto initialize = symbol<LibInitializeFn>(handle, "LibInitialize");
    auto shutdown = symbol<LibShutdownFn>(handle, "LibShutdown");
    auto canAutoDefer = symbol<CanAutoDeferFn>(handle, "CanAutoDefer");
    std::string missing;
    // Lists every missing required name. For example, lacking LibClassDesc and LibVersion gives
    // "missing entry point LibClassDesc, LibVersion".
    for (auto [ok, name] :
         {std::pair{description != nullptr, "LibDescription"},
          std::pair{numberClasses != nullptr, "LibNumberClasses"},
          std::pair{classDesc != nullptr, "LibClassDesc"}, std::pair{version != nullptr, "LibVersion"}})
        if (!ok) missing += std::string(missing.empty() ? "" : ", ") + name;
    if (!missing.empty()) return fail("not a plug-in library: missing entry point " + missing);

    auto lib = std::make_unique<PluginLibrary>();
    lib->path = path;
    lib->file = file;
    lib->handle = handle;
    lib->shutdown = shutdown;

    const MCHAR* desc = nullptr;
    int count = 0;
    if (!guarded(path, "LibDescription", result, [&] { desc = description(); })) return fail("load aborted");
    // A null description is stored as an empty string.
    lib->description = desc ? desc : L"";
    if (!guarded(path, "LibNumberClasses", result, [&] { count = numberClasses(); }))
        return fail("load aborted");
    // Zero is accepted and yields a library with no classes.
    if (count < 0) return fail("LibNumberClasses returned " + std::to_string(count));
    // A descriptor call that throws or returns null is reported and skipped without aborting.
    // indices keeps the original positions: with count 3 and index 1 null, classes holds cd0 and
    // cd2 and indices holds 0 and 2.
    for (int i = 0; i < count; ++i) {
        ClassDesc* cd = nullptr;
        if (!guarded(path, "LibClassDesc(" + std::to_string(i) + ")", result, [&] { cd = classDesc(i); }))
            continue;
        if (!cd) {
            result.errors.push_back(path + ": LibClassDesc(" + std::to_string(i) +
                                    ") returned no class descriptor");
            continue;
        }
        lib->classes.push_back(cd);
        lib->indices.push_back(i);
    }
    if (!guarded(path, "LibVersion", result, [&] { lib->version = version(); })) return fail("load aborted");
    // Only the SDK API parts of the two version words must match.
    if (SdkApiOf(lib->version) != SdkApiOf(Get3DSMAXVersion()))
        return fail("built for SDK API " + std::to_string(SdkApiOf(lib->version)) + " (LibVersion " +
                    hex(lib->version) + "), the host has API " +
                    std::to_string(SdkApiOf(Get3DSMAXVersion())));
    // Runs only after the version check, so an incompatible library's initializer is never called.
    // A zero return aborts and closes the library.
    if (initialize) {
        int ok = 0;
        if (!guarded(path, "LibInitialize", result, [&] { ok = initialize(); })) return fail("load aborted");
        if (!ok) return fail("LibInitialize returned FALSE");
    }
    if (canAutoDefer) {
        ULONG defer = 0;
        // A throwing CanAutoDefer is recorded but does not abort; the flag is left unchanged.
        if (guarded(path, "CanAutoDefer", result, [&] { defer = canAutoDefer(); }))
            lib->canAutoDefer = defer != 0;
    }

    // Classes are registered only after every check passed, so a failed load leaves the directory
    // untouched. The file name is the library key that RemoveLibrary matches on unload.
    for (size_t k = 0; k < lib->classes.size(); ++k) {
        ClassDirectory::Get().AddClass(lib->classes[k], file, lib->indices[k]);
        ++result.classes;
    }
    result.loaded.push_back(path);
    libs_.push_back(std::move(lib));
    return true;
}

PluginLoadResult PluginManager::LoadFolder(const std::string& dir) {
    PluginLoadResult result;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        result.errors.push_back(dir + ": no such plug-in folder");
        return result;
    }
    std::vector<std::string> paths;
    // Only regular .so files directly in dir are taken, without descending into subfolders.
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        std::error_code fec;
        if (e.path().extension() == ".so" && e.is_regular_file(fec)) paths.push_back(e.path().string());
    }
    // A listing error is reported, but whatever entries were gathered are still loaded.
    if (ec) result.errors.push_back(dir + ": cannot list: " + ec.message());
    // Sorting fixes the load order by path. Because names are unique per file, the first of two
    // same-named files in the search path wins.
    std::sort(paths.begin(), paths.end());
    // A failing library does not stop the rest; its errors go into the shared result.
    for (const std::string& p : paths)
        Load(p, result);
    return result;
}

PluginLoadResult PluginManager::LoadFolders(const std::vector<std::string>& dirs,
                                            const std::vector<std::string>& optional) {
    PluginLoadResult result;
    for (const std::string& d : dirs) {
        std::error_code ec;
        bool isOptional = std::find(optional.begin(), optional.end(), d) != optional.end();
        // Missing optional folders are skipped silently; a missing required one is reported by
        // LoadFolder.
        if (isOptional && !fs::is_directory(d, ec)) continue;
        result.Append(LoadFolder(d));
    }
    return result;
}

bool PluginManager::Unload(const std::string& file) {
    auto it = std::find_if(libs_.begin(), libs_.end(), [&](const auto& l) { return l->file == file; });
    if (it == libs_.end()) return false;
    // The record leaves libs_ first. The shutdown hook runs while the code is still mapped, then
    // the classes are removed before dlclose.
    std::unique_ptr<PluginLibrary> lib = std::move(*it);
    libs_.erase(it);
    if (lib->shutdown) {
        try {
            lib->shutdown();
        } catch (...) {
            // The library is going away either way; a failing shutdown must not keep it registered.
        }
    }
    ClassDirectory::Get().RemoveLibrary(lib->file);
    dlclose(lib->handle);
    return true;
}

void PluginManager::UnloadAll() {
    // Unloads from the most recently loaded back to the first.
    while (!libs_.empty())
        Unload(libs_.back()->file);
}

std::string DefaultPluginDir() { return QMAX_PLUGIN_DIR; }

// Order is the default folder, then extra, then the colon-separated QMAX_PLUGIN_PATH. Later
// duplicates are dropped by comparing canonical paths with trailing slashes removed, so "/p/"
// after "/p" is skipped while the first spelling is kept. If canonicalizing fails, the raw string
// is the key.
std::vector<std::string> PluginSearchPath(const std::vector<std::string>& extra, bool includeDefault) {
    std::vector<std::string> dirs, keys;
    auto add = [&](const std::string& d) {
        if (d.empty()) return;
        std::error_code ec;
        fs::path canon = fs::weakly_canonical(fs::path(d), ec);
        std::string key = ec ? d : canon.string();
        while (key.size() > 1 && key.back() == '/')
            key.pop_back();
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) return;
        keys.push_back(key);
        dirs.push_back(d);
    };
    if (includeDefault) add(DefaultPluginDir());
    for (const std::string& d : extra)
        add(d);
    if (const char* env = std::getenv("QMAX_PLUGIN_PATH")) {
        std::string s = env;
        size_t start = 0;
        // Using <= visits a trailing empty segment, which add drops. For example, "a::b:" adds
        // only "a" and "b".
        while (start <= s.size()) {
            size_t end = s.find(':', start);
            if (end == std::string::npos) end = s.size();
            add(s.substr(start, end - start));
            start = end + 1;
        }
    }
    return dirs;
}
