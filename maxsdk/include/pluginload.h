// Plug-in libraries as the host loads them: open the shared object, walk its exported entry points,
// register its class descriptors in the ClassDirectory, and shut it down at unload.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "plugapi.h"

// Exported entry points of a plug-in library (C linkage, looked up by these names).
extern "C" {
using LibDescriptionFn = const MCHAR* (*)();
using LibNumberClassesFn = int (*)();
using LibClassDescFn = ClassDesc* (*)(int i);
using LibVersionFn = ULONG (*)();
using LibInitializeFn = int (*)();
using LibShutdownFn = int (*)();
using CanAutoDeferFn = ULONG (*)();
}

// SDK API number inside a version stamp (LibVersion, Get3DSMAXVersion): a library built against
// another API number is refused.
inline constexpr unsigned SdkApiOf(ULONG version) { return unsigned((version >> 8) & 0xFF); }

// One loaded library. Its descriptors are registered in ClassDirectory under `file`.
struct PluginLibrary {
    std::string path;  // as opened
    std::string file;  // file name: the key in ClassDirectory and in scenes
    MSTR description;  // LibDescription
    ULONG version = 0; // LibVersion
    bool canAutoDefer = false;
    std::vector<ClassDesc*> classes; // registered descriptors by library index (null ones are skipped)
    std::vector<int> indices;        // library index of each entry in classes
    void* handle = nullptr;
    LibShutdownFn shutdown = nullptr;
};

// What one load attempt did. Errors name the library and, where it applies, the entry point or index;
// a failure never stops the loading of the other libraries.
struct PluginLoadResult {
    std::vector<std::string> loaded; // paths of the libraries now loaded
    std::vector<std::string> errors;
    int classes = 0; // descriptors registered
    bool ok() const { return errors.empty(); }
    void Append(const PluginLoadResult& o);
};

class PluginManager {
public:
    static PluginManager& Get();
    PluginManager(const PluginManager&) = delete;
    ~PluginManager();

    // Loads one library. The entry points are called in this order: LibDescription, LibNumberClasses,
    // LibClassDesc(i) for i = 0..n-1, LibVersion, LibInitialize, CanAutoDefer; the descriptors are
    // registered only when all of them succeed. LibInitialize, LibShutdown and CanAutoDefer are
    // optional. A library whose file name is already loaded is refused.
    bool Load(const std::string& path, PluginLoadResult& result);
    // Every "*.so" directly in dir, in file name order.
    PluginLoadResult LoadFolder(const std::string& dir);
    // Folders in order; a missing folder is an error unless it is listed in optional.
    PluginLoadResult LoadFolders(const std::vector<std::string>& dirs,
                                 const std::vector<std::string>& optional = {});

    // LibShutdown, removal of the library's classes from the ClassDirectory, then the library is closed.
    // Every object of the library's classes must have been deleted before.
    bool Unload(const std::string& file);
    void UnloadAll(); // in reverse load order

    const std::vector<std::unique_ptr<PluginLibrary>>& Libraries() const { return libs_; }
    const PluginLibrary* Find(const std::string& file) const;
    // The library that registered cd, or null (built-in classes).
    const PluginLibrary* LibraryOf(const ClassDesc* cd) const;

private:
    PluginManager() = default;
    std::vector<std::unique_ptr<PluginLibrary>> libs_;
};

// Plug-in folders in search order: the build's plug-in folder (QMAX_PLUGIN_DIR), then `extra`
// (command line), then the colon-separated QMAX_PLUGIN_PATH of the environment. Duplicates are dropped.
std::vector<std::string> PluginSearchPath(const std::vector<std::string>& extra, bool includeDefault = true);
// The build's plug-in folder.
std::string DefaultPluginDir();
