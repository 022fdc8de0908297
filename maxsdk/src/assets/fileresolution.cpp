/*
 * Resolves asset file names to existing files and keeps the folders that resolution searches. A
 * process-wide Resolver holds the search paths (each for every type or for one type), the scene
 * folder and the project folder behind one shared mutex: lookups take it shared, changes take it
 * exclusively. Folders are stored absolute and lexically normalised, so adding, removing and
 * comparing see one spelling per folder. GetFullFilePath builds an ordered list of candidates and
 * answers the first that is a regular file, made absolute and normalised, or an empty string.
 */
#include <algorithm>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include "assetmanagement.h"

using namespace MaxSDK::AssetManagement;
namespace fs = std::filesystem;

namespace {

// Stored as a SearchPath's type to make it match every asset type.
constexpr int kAllTypes = -1;

struct SearchPath {
    fs::path folder;
    int type; // kAllTypes or one AssetType
};

struct Resolver {
    mutable std::shared_mutex lock;
    std::vector<SearchPath> paths;
    fs::path sceneFolder;
    fs::path projectFolder; // empty: the working directory
};

Resolver& resolver() {
    static Resolver r;
    return r;
}

fs::path toPath(const MSTR& s) { return fs::path(s.ToUTF8()); }
MSTR fromPath(const fs::path& p) { return FromUTF8(p.string()); }

bool isFile(const fs::path& p) {
    std::error_code ec;
    // The error_code overloads make a missing or unreadable path answer false instead of throwing.
    return fs::is_regular_file(p, ec);
}

bool isFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

fs::path absoluteNormal(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    // When the path cannot be made absolute it is normalised as given.
    if (ec) a = p;
    a = a.lexically_normal();
    // "dir/." normalises to "dir/": one spelling per folder.
    if (!a.has_filename() && a.has_relative_path()) a = a.parent_path();
    return a;
}

// The last component of a path written with either separator (scenes may come from other systems).
fs::path bareName(const MSTR& file) {
    size_t cut = file.find_last_of(L"/\\");
    // Example: "C:\maps\wood.png" gives "wood.png" on any system, since both separators are
    // searched.
    return toPath(cut == MSTR::npos ? file : MSTR(file.substr(cut + 1)));
}

bool matches(const SearchPath& s, AssetType type) { return s.type == kAllTypes || s.type == int(type); }

bool addPath(const MSTR& folder, int type) {
    // An empty name or one that is not an existing folder is refused with false; a folder already
    // listed for the same type is not added again but still answers true.
    if (folder.empty()) return false;
    fs::path p = toPath(folder);
    if (!isFolder(p)) return false;
    p = absoluteNormal(p);
    Resolver& r = resolver();
    std::unique_lock guard(r.lock);
    auto same = [&](const SearchPath& s) { return s.folder == p && s.type == type; };
    // One folder may be listed once per type, and once more for all types.
    if (std::none_of(r.paths.begin(), r.paths.end(), same)) r.paths.push_back({p, type});
    return true;
}

} // namespace

IFileResolutionManager* IFileResolutionManager::GetInstance() {
    static IFileResolutionManager instance;
    return &instance;
}

MSTR IFileResolutionManager::GetFullFilePath(const MCHAR* file, AssetType type) {
    if (!file || !*file) return MSTR();
    MSTR text(file);
    fs::path given = toPath(text);
    fs::path name = bareName(text);
    Resolver& r = resolver();
    std::shared_lock guard(r.lock);
    std::vector<fs::path> candidates;
    if (given.is_absolute()) {
        candidates.push_back(given);
    } else {
        std::error_code ec;
        // With no project folder the working directory stands in; if that cannot be read the
        // project candidate is skipped.
        fs::path project = r.projectFolder.empty() ? fs::current_path(ec) : r.projectFolder;
        if (!project.empty()) candidates.push_back(project / given);
        if (!r.sceneFolder.empty()) candidates.push_back(r.sceneFolder / given);
    }
    // Candidate order, for "maps/wood.png": project/maps/wood.png, scene/maps/wood.png,
    // scene/wood.png, then for each matching search path in insertion order folder/maps/wood.png
    // and folder/wood.png. An absolute "/x/wood.png" tries itself, scene/wood.png, then each
    // folder/wood.png. A bare "wood.png" skips the name-only forms, which would repeat the given
    // ones.
    if (!r.sceneFolder.empty() && name != given) candidates.push_back(r.sceneFolder / name);
    for (const SearchPath& s : r.paths) {
        if (!matches(s, type)) continue;
        if (!given.is_absolute()) candidates.push_back(s.folder / given);
        if (name != given || given.is_absolute()) candidates.push_back(s.folder / name);
    }
    for (const fs::path& c : candidates)
        if (isFile(c)) return fromPath(absoluteNormal(c));
    return MSTR();
}

MSTR IFileResolutionManager::GetFullFilePath(const AssetUser& asset) {
    if (asset.IsNull()) return MSTR();
    return GetFullFilePath(asset.GetFileName().c_str(), asset.GetType());
}

bool IFileResolutionManager::GetFullFilePath(MSTR& filePath, AssetType type) {
    MSTR full = GetFullFilePath(filePath.c_str(), type);
    if (full.empty()) return false;
    filePath = std::move(full);
    return true;
}

bool IFileResolutionManager::AddSearchPath(const MSTR& folder) { return addPath(folder, kAllTypes); }

bool IFileResolutionManager::AddSearchPath(const MSTR& folder, AssetType type) {
    return addPath(folder, int(type));
}

bool IFileResolutionManager::RemoveSearchPath(const MSTR& folder) {
    fs::path p = absoluteNormal(toPath(folder));
    Resolver& r = resolver();
    std::unique_lock guard(r.lock);
    // Removes the folder for every type it was added with; true when at least one entry went. The
    // folder need not still exist.
    return std::erase_if(r.paths, [&](const SearchPath& s) { return s.folder == p; }) > 0;
}

void IFileResolutionManager::ClearSearchPaths() {
    Resolver& r = resolver();
    std::unique_lock guard(r.lock);
    r.paths.clear();
}

std::vector<MSTR> IFileResolutionManager::GetSearchPaths(AssetType type) const {
    Resolver& r = resolver();
    std::shared_lock guard(r.lock);
    std::vector<MSTR> out;
    for (const SearchPath& s : r.paths)
        if (matches(s, type)) out.push_back(fromPath(s.folder));
    return out;
}

void IFileResolutionManager::SetSceneFolder(const MSTR& folder) {
    Resolver& r = resolver();
    std::unique_lock guard(r.lock);
    // An empty name clears the scene folder, after which no scene candidates are tried.
    r.sceneFolder = folder.empty() ? fs::path() : absoluteNormal(toPath(folder));
}

void IFileResolutionManager::SetProjectFolder(const MSTR& folder) {
    Resolver& r = resolver();
    std::unique_lock guard(r.lock);
    r.projectFolder = folder.empty() ? fs::path() : absoluteNormal(toPath(folder));
}

MSTR IFileResolutionManager::GetProjectFolder() const {
    Resolver& r = resolver();
    std::shared_lock guard(r.lock);
    if (!r.projectFolder.empty()) return fromPath(r.projectFolder);
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    // Falls back to the working directory, or an empty string when that cannot be read.
    return ec ? MSTR() : fromPath(absoluteNormal(cwd));
}

MSTR IFileResolutionManager::GetSceneFolder() const {
    Resolver& r = resolver();
    std::shared_lock guard(r.lock);
    // An empty string while no scene folder is set.
    return fromPath(r.sceneFolder);
}
