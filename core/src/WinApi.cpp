/*
 * Routes popup menus, listbox queries and file dialogs to host-supplied callbacks. It also keeps a
 * process-wide development flag, counts the processors this process may run on, and lists files
 * under a directory. The callbacks live in one shared HostHooks record behind a mutex. Each
 * hook-based call copies that record before running the hook, and a missing hook yields -1 or an
 * empty String.
 */
#include <quenra/WinApi.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include <sched.h>

namespace Quenra {

namespace {

// Relaxed ordering, as the flag orders no other memory.
std::atomic<bool> gDevelopmentEnviro{false};
std::mutex gHooksMutex;
WinApi::HostHooks gHooks;

// A copy, so a hook runs without the lock held and may itself replace the hooks.
WinApi::HostHooks currentHooks() {
    std::lock_guard lock(gHooksMutex);
    return gHooks;
}

} // namespace

void WinApi::setHostHooks(HostHooks hooks) {
    std::lock_guard lock(gHooksMutex);
    gHooks = std::move(hooks);
}

bool WinApi::isDevelopmentEnviro() { return gDevelopmentEnviro.load(std::memory_order_relaxed); }
void WinApi::setDevelopmentEnviro(bool enabled) {
    gDevelopmentEnviro.store(enabled, std::memory_order_relaxed);
}

int WinApi::getLogicalProcessorCount() {
    // The affinity mask is what this process may actually use (containers, taskset).
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    // hardware_concurrency may report 0 when unknown, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

int WinApi::doPopupMenu(const std::vector<String>& items, void* window) {
    const HostHooks hooks = currentHooks();
    if (items.empty() || !hooks.popupMenu) return -1;
    const int chosen = hooks.popupMenu(items, window);
    // A host index outside the item list is reported as -1, the same as no choice.
    return chosen >= 0 && std::size_t(chosen) < items.size() ? chosen : -1;
}

int WinApi::selectedIndexInListbox(void* listbox) {
    const HostHooks hooks = currentHooks();
    if (!hooks.listboxSelection) return -1;
    // Any negative host answer is folded to -1.
    return std::max(-1, hooks.listboxSelection(listbox));
}

String WinApi::filenameSaveDlg(void* window, const String& title, const String& filter,
                               const String& initialPath) {
    const HostHooks hooks = currentHooks();
    return hooks.saveFileDialog ? hooks.saveFileDialog(window, title, filter, initialPath) : String();
}

String WinApi::dirSelectDlg(void* window, const String& title) {
    const HostHooks hooks = currentHooks();
    return hooks.directoryDialog ? hooks.directoryDialog(window, title) : String();
}

std::vector<String> WinApi::getFiles(const String& dir, const String& extension) {
    namespace fs = std::filesystem;
    // The extension becomes a lowercase dot suffix: "*.PNG" and "png" both become ".png". "*" or
    // "" leave it empty, which accepts every regular file.
    std::string suffix = extension.toLower().str();
    if (suffix.starts_with("*")) suffix.erase(0, 1);
    if (!suffix.empty() && !suffix.starts_with(".")) suffix.insert(0, ".");

    std::vector<String> files;
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir.str(), ec)) return files;
    // The error_code overloads keep filesystem failures from throwing, and directories without
    // permission are skipped. The loop ends at the first iteration error and returns what it
    // gathered up to then.
    fs::recursive_directory_iterator it(dir.str(), fs::directory_options::skip_permission_denied, ec);
    const fs::recursive_directory_iterator end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        // An entry whose status cannot be read is skipped without ending the walk.
        if (!it->is_regular_file(typeEc)) continue;
        String path(it->path().string());
        if (!suffix.empty() && !path.toLower().endsWith(suffix)) continue;
        files.push_back(std::move(path));
    }
    // Sorting makes the result independent of the directory iteration order.
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace Quenra
