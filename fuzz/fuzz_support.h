// What every fuzz target shares: the host started with the plug-in libraries of the build loaded, so
// that the plug-in classes' own readers are reached, and a scratch file for readers that take a path.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <maxapi.h>
#include <pluginload.h>
#include <string>
#include <unistd.h>

namespace fuzzsupport {

// Loads the build's plug-in folder once; stops the run when the product library is missing, since
// fuzzing without it would silently skip every plug-in class.
inline void startHost() {
    GetCOREInterface();
    PluginLoadResult r = PluginManager::Get().LoadFolder(DefaultPluginDir());
    for (const std::string& e : r.errors)
        std::fprintf(stderr, "fuzz: %s\n", e.c_str());
    if (!PluginManager::Get().Find("QuenraMaxUtils_Release-2014.so")) {
        std::fprintf(stderr, "fuzz: the product library is not in %s\n", DefaultPluginDir().c_str());
        std::exit(1);
    }
}

// A file name of this process for the bytes of the current input, ending in suffix.
inline std::string scratchFile(const char* suffix) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/qmax-fuzz-" + std::to_string(::getpid()) + suffix;
}

} // namespace fuzzsupport
