// Assets: files the scene uses, named by asset users with stable ids, resolved to full paths through
// the file-resolution manager's search paths, and enumerated through EnumAuxFiles.
//
// The asset manager and the resolver are process-wide and safe to call from any thread; enumeration
// (EnumAuxFiles and the A_WORK1 marks) belongs to the main thread.
#pragma once
#include <vector>
#include "maxtypes.h"
#include "ref.h"

namespace MaxSDK::AssetManagement {

// Values are stored in scenes and named by plug-ins (a proxy file is asset type 7).
enum AssetType {
    kOtherAsset = 0,
    kBitmapAsset = 1,
    kXRefAsset = 2,
    kPhotometricAsset = 3,
    kAnimationAsset = 4,
    kVideoPost = 5,
    kBatchRender = 6,
    kExternalLink = 7,
    kRenderOutput = 8,
    kPreRenderScript = 9,
    kPostRenderScript = 10,
    kSoundAsset = 11,
    kContainerAsset = 12,
    kLastAssetType = 13
};

// GUID text "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in upper-case hexadecimal.
using AssetId = MSTR;
inline const AssetId kNullAssetId = _M("{00000000-0000-0000-0000-000000000000}");

// One file as the scene names it. The null user (no file) has the null id and an empty name.
class AssetUser {
public:
    AssetUser() = default;
    const AssetId& GetId() const { return id_; }
    AssetType GetType() const { return type_; }
    // The path as the user gave it (possibly relative or no longer existing).
    const MSTR& GetFileName() const { return fileName_; }
    bool IsNull() const { return id_ == kNullAssetId; }
    // The resolved full path, or empty when the file cannot be found (see IFileResolutionManager).
    MSTR GetFullFilePath() const;
    bool GetFullFilePath(MSTR& fullPath) const;
    bool operator==(const AssetUser& o) const { return id_ == o.id_; }

private:
    friend class IAssetManager;
    AssetUser(AssetId id, MSTR fileName, AssetType type)
        : id_(std::move(id)), fileName_(std::move(fileName)), type_(type) {}
    AssetId id_ = kNullAssetId;
    MSTR fileName_;
    AssetType type_ = kOtherAsset;
};

// Hands out asset users: the same (file name, type) always gets the same id during a session.
class IAssetManager {
public:
    static IAssetManager* GetInstance();
    // The null user for an empty file name.
    AssetUser GetAsset(const MSTR& fileName, AssetType type);
    AssetUser GetAsset(const MCHAR* fileName, AssetType type) {
        return GetAsset(MSTR(fileName ? fileName : L""), type);
    }
    // The user registered under id, or the null user when the id is unknown.
    AssetUser GetAsset(const AssetId& id);
    // Ids are GUIDs: 32 hexadecimal digits in the form above.
    static bool IsValidAssetId(const AssetId& id);

private:
    IAssetManager() = default;
};

// Gives one asset to an enumeration caller that wants to change it (path retargeting).
class IAssetAccessor {
public:
    virtual ~IAssetAccessor() = default;
    virtual AssetType GetAssetType() const = 0;
    virtual AssetUser GetAsset() const = 0;
    // Stores the asset in the owner; false when the owner refuses it.
    virtual bool SetAsset(const AssetUser& asset) = 0;

    MSTR GetPath() const { return GetAsset().GetFileName(); }
    bool SetPath(const MSTR& path) {
        return SetAsset(IAssetManager::GetInstance()->GetAsset(path, GetAssetType()));
    }
};

} // namespace MaxSDK::AssetManagement

// Receives the files of an enumeration.
class AssetEnumCallback {
public:
    virtual ~AssetEnumCallback() = default;
    virtual void RecordAsset(const MaxSDK::AssetManagement::AssetUser& asset) = 0;
};

namespace MaxSDK::AssetManagement {
// The callback given with FILE_ENUM_ACCESSOR_INTERFACE: objects declare accessors instead of assets.
class IEnumAuxAssetsCallback : public AssetEnumCallback {
public:
    virtual void DeclareAsset(IAssetAccessor& accessor) = 0;
};
} // namespace MaxSDK::AssetManagement

// EnumAuxFiles flags. The three kinds select which files an object reports.
inline constexpr DWORD FILE_ENUM_INACTIVE = 1u << 0; // files of switched-off features too
inline constexpr DWORD FILE_ENUM_VP = 1u << 1;       // files the viewports use
inline constexpr DWORD FILE_ENUM_RENDER = 1u << 2;   // files the renderer uses
inline constexpr DWORD FILE_ENUM_ALL = FILE_ENUM_INACTIVE | FILE_ENUM_VP | FILE_ENUM_RENDER;
inline constexpr DWORD FILE_ENUM_MISSING_ONLY = 1u << 8;        // only files that do not resolve
inline constexpr DWORD FILE_ENUM_DONT_RECURSE = 1u << 9;        // this object only, not its references
inline constexpr DWORD FILE_ENUM_CHECK_AWORK1 = 1u << 10;       // skip objects marked A_WORK1, mark the rest
inline constexpr DWORD FILE_ENUM_ACCESSOR_INTERFACE = 1u << 11; // callback is an IEnumAuxAssetsCallback

// Enumerates root and everything it references. With FILE_ENUM_CHECK_AWORK1 the marks are cleared
// over the reachable graph first, so that an object shared by several owners is reported once.
void EnumerateAuxFiles(Animatable& root, AssetEnumCallback& assetEnum, DWORD flags);

// Finds files by name: the path as given when it is absolute and exists; a relative path under the
// project folder, then under the scene folder; else in the search paths (for a path with folders,
// also its bare file name). Paths are UTF-8 on disk; answers are absolute and lexically normal.
class IFileResolutionManager {
public:
    static IFileResolutionManager* GetInstance();

    // Empty when the file cannot be found.
    MSTR GetFullFilePath(const MCHAR* file, MaxSDK::AssetManagement::AssetType type);
    MSTR GetFullFilePath(const MaxSDK::AssetManagement::AssetUser& asset);
    // In place: true and filePath replaced by the full path when found; false and untouched otherwise.
    bool GetFullFilePath(MSTR& filePath, MaxSDK::AssetManagement::AssetType type);

    // Search paths apply to every asset type, or to one type only. A path that is not an existing
    // folder is refused (false); one already present is not added twice.
    bool AddSearchPath(const MSTR& folder);
    bool AddSearchPath(const MSTR& folder, MaxSDK::AssetManagement::AssetType type);
    bool RemoveSearchPath(const MSTR& folder);
    void ClearSearchPaths();
    std::vector<MSTR> GetSearchPaths(MaxSDK::AssetManagement::AssetType type) const;

    // Folder of the current scene file, kept by the scene's load, save and reset; relative names are
    // tried there after the project folder. Empty: none.
    void SetSceneFolder(const MSTR& folder);
    MSTR GetSceneFolder() const;
    // The folder relative names are tried in first; empty sets it back to the host's working folder.
    void SetProjectFolder(const MSTR& folder);
    MSTR GetProjectFolder() const;

private:
    IFileResolutionManager() = default;
};
