// One run of the host program: the plug-in libraries it loaded and the order of tear-down.
#pragma once
#include <string>
#include <vector>
#include <pluginload.h>

namespace qmax {

struct Options {
    std::vector<std::string> pluginDirs; // --plugins DIR, in order
    bool defaultPlugins = true;          // the build's plug-in folder (off with --no-default-plugins)
};

class Session {
public:
    explicit Session(const Options& options);
    Session(const Session&) = delete;
    // Unloads the libraries (LibShutdown) after everything that may hold their objects is gone.
    ~Session();

    // Loads every library of the plug-in search path; the messages are kept and returned.
    const PluginLoadResult& LoadPlugins();
    const PluginLoadResult& LoadResult() const { return loaded_; }
    const std::vector<std::string>& SearchPath() const { return path_; }

private:
    std::vector<std::string> path_;
    std::vector<std::string> optional_;
    PluginLoadResult loaded_;
};

} // namespace qmax
