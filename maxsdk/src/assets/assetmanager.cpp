/*
 * Hands out asset identities: each pair of asset type and file name gets one random braced GUID,
 * kept in a process-wide registry behind one mutex. Two maps hold the pairing both ways, so a name
 * finds its id and an id finds its name and type. GetAsset by name creates the id on first use,
 * while GetAsset by id only looks up. AssetUser resolves its path through the file resolution
 * manager.
 */
#include <cwctype>
#include <map>
#include <mutex>
#include <random>
#include <utility>
#include "assetmanagement.h"

namespace MaxSDK::AssetManagement {

namespace {

struct Registry {
    std::mutex lock;
    // Keyed by type as well as name, so one file asked for as two asset types gets two ids.
    std::map<std::pair<int, MSTR>, AssetId> byName;
    std::map<AssetId, std::pair<MSTR, AssetType>> byId;
    std::mt19937_64 random{std::random_device{}()};
};

Registry& registry() {
    static Registry r;
    return r;
}

AssetId newGuid(std::mt19937_64& random) {
    static const wchar_t* digits = L"0123456789ABCDEF";
    // Two 64-bit draws give 32 hex digits, most significant nibble first; the dashes then split
    // them 8-4-4-4-12, which with the braces makes 38 characters.
    std::uint64_t hi = random(), lo = random();
    MSTR hex;
    for (int i = 15; i >= 0; --i)
        hex += digits[(hi >> (4 * i)) & 0xF];
    for (int i = 15; i >= 0; --i)
        hex += digits[(lo >> (4 * i)) & 0xF];
    return L"{" + hex.substr(0, 8) + L"-" + hex.substr(8, 4) + L"-" + hex.substr(12, 4) + L"-" +
           hex.substr(16, 4) + L"-" + hex.substr(20, 12) + L"}";
}

} // namespace

IAssetManager* IAssetManager::GetInstance() {
    static IAssetManager instance;
    return &instance;
}

AssetUser IAssetManager::GetAsset(const MSTR& fileName, AssetType type) {
    if (fileName.empty() || fileName == kNullAssetId) return AssetUser();
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto key = std::make_pair(int(type), fileName);
    auto it = r.byName.find(key);
    if (it != r.byName.end()) return AssetUser(it->second, fileName, type);
    AssetId id;
    // Redrawn until the id is neither the null id nor one already given out, so byId stays
    // one-to-one with byName.
    do
        id = newGuid(r.random);
    while (id == kNullAssetId || r.byId.count(id));
    r.byName.emplace(key, id);
    r.byId.emplace(id, std::make_pair(fileName, type));
    return AssetUser(id, fileName, type);
}

AssetUser IAssetManager::GetAsset(const AssetId& id) {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.byId.find(id);
    if (it == r.byId.end()) return AssetUser();
    return AssetUser(id, it->second.first, it->second.second);
}

bool IAssetManager::IsValidAssetId(const AssetId& id) {
    static constexpr int kGroups[] = {8, 4, 4, 4, 12};
    // Only the shape is checked, not whether the id is registered: 38 characters, braces at both
    // ends, hex digits grouped 8-4-4-4-12.
    if (id.size() != 38 || id.front() != L'{' || id.back() != L'}') return false;
    size_t pos = 1;
    for (int g = 0; g < 5; ++g) {
        for (int i = 0; i < kGroups[g]; ++i, ++pos)
            if (!std::iswxdigit(wint_t(id[pos]))) return false;
        if (g < 4 && id[pos++] != L'-') return false;
    }
    // Example: 1 for the brace plus 32 digits plus 4 dashes leaves pos at 37, the index of the
    // closing brace.
    return pos == 37;
}

MSTR AssetUser::GetFullFilePath() const {
    return IFileResolutionManager::GetInstance()->GetFullFilePath(*this);
}

bool AssetUser::GetFullFilePath(MSTR& fullPath) const {
    MSTR p = GetFullFilePath();
    // An empty path means resolution found no file; fullPath is then left as it was.
    if (p.empty()) return false;
    fullPath = std::move(p);
    return true;
}

} // namespace MaxSDK::AssetManagement
