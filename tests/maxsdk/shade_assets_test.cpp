/*
 * Tests file resolution and asset identity against a temporary folder tree. Covered are name
 * resolution through the project folder, scene folder and typed search paths, which search paths
 * are accepted, how asset ids map back to a name and type, and how auxiliary-file enumeration
 * walks a reference tree. The fixture builds the tree per process and empties the resolver's
 * search paths and scene folder on entry and exit. The enumeration tests use a local callback that
 * records each reported file and can retarget declared ones.
 */
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include "shade_fixtures.h"

namespace {

using namespace MaxSDK::AssetManagement;
namespace fs = std::filesystem;

// Paths become MSTR through their narrow string, decoded as UTF-8.
MSTR W(const fs::path& p) { return FromUTF8(p.string()); }

// A scene folder, two search folders and files in them; the resolver is process-wide, so every
// test leaves it empty.
class Assets : public ::testing::Test {
protected:
    fs::path root, scene, mapsA, mapsB;
    IFileResolutionManager& frm = *IFileResolutionManager::GetInstance();

    void SetUp() override {
        // The process id keeps concurrent test processes from sharing one tree.
        root = fs::temp_directory_path() / ("shade_assets_" + std::to_string(::getpid()));
        scene = root / "scene";
        mapsA = root / "mapsA";
        mapsB = root / "mapsB";
        // Creating mapsB/sub makes mapsB as well.
        for (const fs::path& d : {scene, mapsA, mapsB / "sub"})
            fs::create_directories(d);
        // brick.png sits both in mapsA and in the scene folder so the precedence between them can
        // be seen; each file holds a single character.
        for (const fs::path& f : {mapsA / "brick.png", mapsB / "sub" / "wood.png", mapsB / "light.ies",
                                  scene / "brick.png", mapsB / "only_b.png"})
            std::ofstream(f) << "x";
        // Clearing on entry as well means state left by an earlier failing test does not carry
        // over.
        frm.ClearSearchPaths();
        frm.SetSceneFolder(MSTR());
    }
    void TearDown() override {
        frm.ClearSearchPaths();
        frm.SetSceneFolder(MSTR());
        // Removes the whole tree, files included.
        fs::remove_all(root);
    }
};

TEST_F(Assets, ResolvesThroughSceneFolderAndSearchPaths) {
    ASSERT_TRUE(frm.AddSearchPath(W(mapsA)));
    ASSERT_TRUE(frm.AddSearchPath(W(mapsB)));
    ASSERT_TRUE(frm.AddSearchPath(W(mapsB), kPhotometricAsset));
    // Resolution traced by the cases: an existing absolute path is kept as it is, and a relative
    // name or path is looked for below each search path in order. Failing that, the bare file name
    // of a path is tried, even for a folder that does not exist or a drive-letter path with
    // backslashes. A folder or an empty name resolves to empty.
    struct {
        const char* what;
        MSTR file;
        AssetType type;
        fs::path want; // empty: missing
    } cases[] = {
        {"absolute existing path", W(mapsB / "only_b.png"), kBitmapAsset, mapsB / "only_b.png"},
        {"relative name in a search path", _M("only_b.png"), kBitmapAsset, mapsB / "only_b.png"},
        {"relative path under a search path", _M("sub/wood.png"), kBitmapAsset, mapsB / "sub" / "wood.png"},
        {"moved file found by its bare name", W(root / "gone" / "only_b.png"), kBitmapAsset,
         mapsB / "only_b.png"},
        {"path from another system", _M("C:\\textures\\only_b.png"), kBitmapAsset, mapsB / "only_b.png"},
        {"missing file", _M("nowhere.png"), kBitmapAsset, {}},
        {"empty name", _M(""), kBitmapAsset, {}},
        {"a folder is not a file", _M("sub"), kBitmapAsset, {}},
        {"typed search path", _M("light.ies"), kPhotometricAsset, mapsB / "light.ies"},
        {"search order: first folder wins", _M("brick.png"), kBitmapAsset, mapsA / "brick.png"},
    };
    for (const auto& c : cases) {
        MSTR got = frm.GetFullFilePath(c.file.c_str(), c.type);
        EXPECT_EQ(got, c.want.empty() ? MSTR() : W(c.want)) << c.what;
    }

    frm.SetSceneFolder(W(scene));
    EXPECT_EQ(frm.GetFullFilePath(_M("brick.png"), kBitmapAsset), W(scene / "brick.png"))
        << "the scene folder comes before the search paths";
    frm.SetProjectFolder(W(mapsA));
    EXPECT_EQ(frm.GetFullFilePath(_M("brick.png"), kBitmapAsset), W(mapsA / "brick.png"))
        << "the project folder comes before the scene folder";
    frm.SetProjectFolder(MSTR());
    frm.SetSceneFolder(MSTR());

    // This overload takes the string by reference, returns whether it resolved, and rewrites the
    // string to the full path only on success.
    MSTR inPlace = _M("nowhere.png");
    EXPECT_FALSE(frm.GetFullFilePath(inPlace, kBitmapAsset));
    EXPECT_EQ(inPlace, MSTR(_M("nowhere.png")));
    inPlace = _M("sub/wood.png");
    EXPECT_TRUE(frm.GetFullFilePath(inPlace, kBitmapAsset));
    EXPECT_EQ(inPlace, W(mapsB / "sub" / "wood.png"));
}

// mapsA/. names the same folder as mapsA, so the call succeeds but the list keeps one entry.
// Photometric lookups see the general paths followed by their typed ones, while bitmap lookups do
// not see mapsB, which was added for photometric assets only.
TEST_F(Assets, SearchPathsAreFoldersKeptOnceAndByType) {
    EXPECT_FALSE(frm.AddSearchPath(W(mapsA / "brick.png"))) << "a file is not a search folder";
    EXPECT_FALSE(frm.AddSearchPath(W(root / "absent")));
    EXPECT_FALSE(frm.AddSearchPath(MSTR()));
    EXPECT_TRUE(frm.AddSearchPath(W(mapsA)));
    EXPECT_TRUE(frm.AddSearchPath(W(mapsA / ".")));
    EXPECT_TRUE(frm.AddSearchPath(W(mapsB), kPhotometricAsset));
    EXPECT_EQ(frm.GetSearchPaths(kBitmapAsset), std::vector<MSTR>{W(mapsA)});
    EXPECT_EQ(frm.GetSearchPaths(kPhotometricAsset), (std::vector<MSTR>{W(mapsA), W(mapsB)}));
    EXPECT_EQ(frm.GetFullFilePath(_M("light.ies"), kBitmapAsset), MSTR());
    EXPECT_TRUE(frm.RemoveSearchPath(W(mapsA)));
    // A second removal finds nothing to remove.
    EXPECT_FALSE(frm.RemoveSearchPath(W(mapsA)));
    // With mapsA gone and no scene folder set, brick.png no longer resolves.
    EXPECT_EQ(frm.GetFullFilePath(_M("brick.png"), kBitmapAsset), MSTR());
}

TEST_F(Assets, AssetUsersHaveStableGuidIds) {
    IAssetManager& am = *IAssetManager::GetInstance();
    // An empty file name gives the null asset.
    AssetUser none = am.GetAsset(MSTR(), kBitmapAsset);
    EXPECT_TRUE(none.IsNull());
    EXPECT_EQ(none.GetId(), MSTR(_M("{00000000-0000-0000-0000-000000000000}")));
    EXPECT_TRUE(am.GetAsset(kNullAssetId, kBitmapAsset).IsNull()) << "the null id text names no file";
    EXPECT_EQ(none.GetFullFilePath(), MSTR());

    AssetUser a = am.GetAsset(_M("brick.png"), kBitmapAsset);
    EXPECT_FALSE(a.IsNull());
    EXPECT_TRUE(IAssetManager::IsValidAssetId(a.GetId())) << ToUTF8(a.GetId());
    // Ids are stable for the same name and type, and they differ when either the type or the name
    // differs.
    EXPECT_EQ(am.GetAsset(_M("brick.png"), kBitmapAsset).GetId(), a.GetId());
    EXPECT_NE(am.GetAsset(_M("brick.png"), kPhotometricAsset).GetId(), a.GetId());
    EXPECT_NE(am.GetAsset(_M("other.png"), kBitmapAsset).GetId(), a.GetId());
    // Looking up by id gives back the name and type the id was made from.
    AssetUser byId = am.GetAsset(a.GetId());
    EXPECT_EQ(byId.GetFileName(), MSTR(_M("brick.png")));
    EXPECT_EQ(byId.GetType(), kBitmapAsset);
    // A well-formed id that was never handed out names no asset, and a malformed one is not a
    // valid id at all.
    EXPECT_TRUE(am.GetAsset(AssetId(_M("{12345678-1234-1234-1234-123456789ABC}"))).IsNull());
    EXPECT_FALSE(IAssetManager::IsValidAssetId(_M("{1234}")));

    // The full path is resolved when asked, not when the asset is made: it is empty while no
    // search path holds brick.png and found once mapsA is added.
    EXPECT_EQ(a.GetFullFilePath(), MSTR());
    frm.AddSearchPath(W(mapsA));
    EXPECT_EQ(a.GetFullFilePath(), W(mapsA / "brick.png"));
}

// RecordAsset and DeclareAsset both append to files, in the order the enumeration reports them.
struct Recorder : public IEnumAuxAssetsCallback {
    std::vector<MSTR> files;
    std::vector<IAssetAccessor*> seen;
    MSTR retarget; // when set, every declared asset is moved there
    void RecordAsset(const AssetUser& a) override { files.push_back(a.GetFileName()); }
    void DeclareAsset(IAssetAccessor& acc) override {
        files.push_back(acc.GetPath());
        // Setting the path through the accessor changes the file the map refers to, as checked
        // after the retargeting below.
        if (!retarget.empty()) acc.SetPath(retarget);
    }
};

TEST_F(Assets, EnumerationReportsSharedFilesOnceAndMissingOnesOnly) {
    frm.AddSearchPath(W(mapsA));
    using shadetest::FileMap;
    using shadetest::Holder;
    // Tree: root holds mtl1 and mtl2, mtl1 holds present and missing, and mtl2 holds present
    // again, so a walk without marks meets brick.png twice.
    auto* present = new FileMap(_M("brick.png"));
    auto* missing = new FileMap(_M("lost.png"));
    auto* mtl1 = new Holder(2);
    auto* mtl2 = new Holder(1);
    auto* root = new Holder(2);
    mtl1->ReplaceReference(0, present);
    mtl1->ReplaceReference(1, missing);
    mtl2->ReplaceReference(0, present);
    root->ReplaceReference(0, mtl1);
    root->ReplaceReference(1, mtl2);

    auto files = [&](DWORD flags) {
        Recorder r;
        EnumerateAuxFiles(*root, r, flags);
        return r.files;
    };
    const MSTR brick = _M("brick.png"), lost = _M("lost.png");
    EXPECT_EQ(files(FILE_ENUM_ALL), (std::vector<MSTR>{brick, lost, brick})) << "shared map met twice";
    // FILE_ENUM_CHECK_AWORK1 skips a map already visited in the same walk, which drops the second
    // brick.png.
    EXPECT_EQ(files(FILE_ENUM_ALL | FILE_ENUM_CHECK_AWORK1), (std::vector<MSTR>{brick, lost}));
    EXPECT_EQ(files(FILE_ENUM_ALL | FILE_ENUM_CHECK_AWORK1), (std::vector<MSTR>{brick, lost}))
        << "marks are cleared before each enumeration";
    // brick.png resolves through mapsA, so lost.png is the only file reported as missing.
    EXPECT_EQ(files(FILE_ENUM_ALL | FILE_ENUM_CHECK_AWORK1 | FILE_ENUM_MISSING_ONLY),
              std::vector<MSTR>{lost});
    EXPECT_EQ(files(FILE_ENUM_VP), std::vector<MSTR>{}) << "the maps report render files only";
    // Without recursion only root itself is asked, and it reports no file.
    EXPECT_EQ(files(FILE_ENUM_ALL | FILE_ENUM_DONT_RECURSE), std::vector<MSTR>{});

    // Accessors let the caller retarget the missing file to one that resolves.
    Recorder r;
    r.retarget = _M("brick.png");
    // FILE_ENUM_ACCESSOR_INTERFACE makes the map declare its file through an accessor, which the
    // callback retargets to brick.png.
    missing->EnumAuxFiles(r, FILE_ENUM_ALL | FILE_ENUM_ACCESSOR_INTERFACE);
    EXPECT_EQ(r.files, std::vector<MSTR>{lost});
    EXPECT_EQ(missing->file(), brick);
    // The retargeted map now resolves, so nothing is missing.
    EXPECT_EQ(files(FILE_ENUM_ALL | FILE_ENUM_CHECK_AWORK1 | FILE_ENUM_MISSING_ONLY), std::vector<MSTR>{});
    root->DeleteMe();
}

TEST_F(Assets, EnumerationEndsOnReferenceCycles) {
    auto* top = new shadetest::Holder(1);
    auto* a = new shadetest::Holder(2);
    auto* b = new shadetest::Holder(1);
    auto* map = new shadetest::FileMap(_M("lost.png"));
    top->ReplaceReference(0, a);
    a->ReplaceReference(0, b);
    a->ReplaceReference(1, map);
    // b refers back to a, closing the loop a to b to a.
    b->ReplaceReference(0, a);
    Recorder r;
    // The walk from a must end despite the loop and report lost.png once.
    a->EnumAuxFiles(r, FILE_ENUM_ALL);
    EXPECT_EQ(r.files, std::vector<MSTR>{_M("lost.png")});
    // The loop is cut before top is deleted.
    b->DeleteReference(0);
    top->DeleteMe();
}

} // namespace
