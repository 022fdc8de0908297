#include <hostui.h>
#include <maxapi.h>
#include "Session.h"

namespace qmax {

Session::Session(const Options& options)
    : path_(PluginSearchPath(options.pluginDirs, options.defaultPlugins)) {
    // The host starts (its built-in classes come first in the class directory) before any library loads.
    GetCOREInterface();
    // The build's folder exists only once a plug-in library has been built into it.
    if (options.defaultPlugins) optional_.push_back(DefaultPluginDir());
}

Session::~Session() {
    // Objects of a library's classes must be gone before the library is closed: rollouts, the scene
    // (and the renderer it keeps) hold them.
    HostUI::Reset();
    Interface* ip = GetCOREInterface();
    ip->AssignCurRenderer(nullptr);
    ip->SetEnvironmentMap(nullptr);
    ip->ResetScene();
    PluginManager::Get().UnloadAll();
}

const PluginLoadResult& Session::LoadPlugins() {
    loaded_.Append(PluginManager::Get().LoadFolders(path_, optional_));
    return loaded_;
}

} // namespace qmax
