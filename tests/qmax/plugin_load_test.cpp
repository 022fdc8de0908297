/*
 * Loads the test plug-in libraries through the PluginManager singleton and checks what
 * ClassDirectory registers for them. Since both registries persist across tests, TearDown unloads
 * every library and clears the fault variable after each fixture test. The tests cover a full load
 * with blocks and interfaces, unload and reload, missing or invalid files, a partial class table,
 * LibShutdown on unload, libraries refused at load, folder loading that continues past errors, and
 * search-path order.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <ifnpub.h>
#include <pluginload.h>
#include "plugins/testplugin/TestPlugin.h"

namespace fs = std::filesystem;

namespace {

// The test libraries sit in a "testplugins" folder beside the folder named by QMAX_PLUGIN_DIR.
std::string testPluginDir() { return (fs::path(QMAX_PLUGIN_DIR).parent_path() / "testplugins").string(); }
std::string lib(const char* name) { return testPluginDir() + "/" + name + ".so"; }

// Each item ends with a newline, so the text can be both printed and searched for a whole message.
std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v)
        s += x + "\n";
    return s;
}

// Finds the descriptor by script name, in any case ("qtestparams" matches QTestParams), then
// returns the directory entry that holds it, or null.
const ClassEntry* entryOf(const char* scriptName) {
    ClassDesc* cd = ClassDirectory::Get().FindByName(scriptName);
    for (const ClassEntry& e : ClassDirectory::Get().Entries())
        if (e.cd == cd) return &e;
    return nullptr;
}

class PluginLoad : public ::testing::Test {
protected:
    void TearDown() override {
        PluginManager::Get().UnloadAll();
        unsetenv("QMAX_TESTPLUGIN_FAULT");
    }
};

// All four classes register, with the library file name and their LibClassDesc index recorded.
TEST_F(PluginLoad, RegistersEveryClassWithLibraryAndIndex) {
    PluginLoadResult r;
    ASSERT_TRUE(PluginManager::Get().Load(lib("testplugin"), r)) << joined(r.errors);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.classes, QTest::CLASS_COUNT);
    const PluginLibrary* pl = PluginManager::Get().Find(QTest::LIBRARY_FILE);
    ASSERT_NE(pl, nullptr);
    EXPECT_EQ(pl->description, MSTR(QTest::LIBRARY_DESCRIPTION));
    EXPECT_EQ(pl->version, Get3DSMAXVersion());
    EXPECT_FALSE(pl->canAutoDefer);

    const ClassEntry* params = entryOf("qtestparams");
    const ClassEntry* target = entryOf(QTest::TARGET_CLASS_NAME);
    ASSERT_TRUE(params && target);
    EXPECT_EQ(params->library, QTest::LIBRARY_FILE);
    EXPECT_EQ(params->index, 0);
    EXPECT_EQ(target->index, 1);
    EXPECT_EQ(params->cd->ClassID(), QTest::PARAMS_CLASS_ID);
    EXPECT_EQ(PluginManager::Get().LibraryOf(params->cd), pl);

    // Objects come from the library's descriptor with their parameter block in place.
    auto* obj = static_cast<ReferenceTarget*>(static_cast<Animatable*>(params->cd->Create(FALSE)));
    ASSERT_NE(obj, nullptr);
    IParamBlock2* pb = obj->GetParamBlock(0);
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(pb->GetFloat(QTest::pFloat), 1.5f);
    EXPECT_GE(pb->GetDesc()->FindParamByName(L"floatList"), 0);
    EXPECT_TRUE(pb->GetDesc()->Problems().empty()) << joined(pb->GetDesc()->Problems());

    // Its static interface is found globally and through its class; its mixin through the object.
    auto* ops = dynamic_cast<FPInterface*>(params->cd->GetInterface(QTest::OPS_INTERFACE_ID));
    ASSERT_NE(ops, nullptr);
    EXPECT_EQ(GetCOREInterface(QTest::OPS_INTERFACE_ID), ops);
    EXPECT_TRUE(ops->GetDesc()->Problems().empty()) << joined(ops->GetDesc()->Problems());
    // scale on the default 1.5 with factor 2 gives 3. Factor 11 is outside 0..10, so it throws
    // without touching the block, which still holds 3.
    FPParams args{FPValue::Ref(TYPE_REFTARG, obj), 2};
    FPValue result;
    ops->Invoke(QTest::opsScale, &args, result);
    EXPECT_EQ(result.GetFloat(), 3.f);
    FPParams tooBig{FPValue::Ref(TYPE_REFTARG, obj), 11};
    EXPECT_THROW(ops->Invoke(QTest::opsScale, &tooBig, result), FPError);
    EXPECT_EQ(pb->GetFloat(QTest::pFloat), 3.f);

    auto* mixin = dynamic_cast<FPInterface*>(obj->GetInterface(QTest::MIXIN_INTERFACE_ID));
    ASSERT_NE(mixin, nullptr);
    EXPECT_TRUE(mixin->GetDesc()->Problems().empty()) << joined(mixin->GetDesc()->Problems());
    // 4.5 lies inside setFloat's 0..10, so reading it back returns 4.5.
    FPParams set{4.5f};
    mixin->Invoke(QTest::mixSetFloat, &set, result);
    mixin->Invoke(QTest::mixGetFloat, nullptr, result);
    EXPECT_EQ(result.GetFloat(), 4.5f);
    // Nothing else references obj, so it is freed here.
    obj->MaybeAutoDelete();
}

// A second load of the same file name is refused. After an unload the classes are gone, a repeat
// unload returns false, and loading again works.
TEST_F(PluginLoad, UnloadRemovesTheClassesAndAllowsReload) {
    PluginLoadResult r;
    ASSERT_TRUE(PluginManager::Get().Load(lib("testplugin"), r)) << joined(r.errors);
    EXPECT_FALSE(PluginManager::Get().Load(lib("testplugin"), r));
    EXPECT_NE(joined(r.errors).find("a library named testplugin.so is already loaded from"),
              std::string::npos)
        << joined(r.errors);
    EXPECT_TRUE(PluginManager::Get().Unload(QTest::LIBRARY_FILE));
    EXPECT_EQ(ClassDirectory::Get().FindByName(QTest::PARAMS_CLASS_NAME), nullptr);
    EXPECT_FALSE(PluginManager::Get().Unload(QTest::LIBRARY_FILE));
    PluginLoadResult again;
    ASSERT_TRUE(PluginManager::Get().Load(lib("testplugin"), again)) << joined(again.errors);
    EXPECT_NE(ClassDirectory::Get().FindByName(QTest::PARAMS_CLASS_NAME), nullptr);
}

// Both failures add to the same result, in order, each message prefixed with the path, and no
// library stays registered.
TEST_F(PluginLoad, MissingLibraryAndEntryPointAreNamed) {
    PluginLoadResult r;
    EXPECT_FALSE(PluginManager::Get().Load(lib("no_such_library"), r));
    EXPECT_FALSE(PluginManager::Get().Load(lib("testplugin_noentry"), r));
    ASSERT_EQ(r.errors.size(), 2u) << joined(r.errors);
    EXPECT_EQ(r.errors[0], lib("no_such_library") + ": no such plug-in library");
    EXPECT_EQ(r.errors[1],
              lib("testplugin_noentry") + ": not a plug-in library: missing entry point LibClassDesc");
    EXPECT_TRUE(PluginManager::Get().Libraries().empty());

    PluginLoadResult notPlugin;
    // A text file with a .so name fails inside the loader itself, which is reported as "cannot
    // load:".
    fs::path text = fs::temp_directory_path() / "qmax_not_a_library.so";
    {
        std::FILE* f = std::fopen(text.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("not an ELF file", f);
        std::fclose(f);
    }
    EXPECT_FALSE(PluginManager::Get().Load(text.string(), notPlugin));
    fs::remove(text);
    ASSERT_EQ(notPlugin.errors.size(), 1u);
    EXPECT_NE(notPlugin.errors[0].find(text.string() + ": cannot load: "), std::string::npos)
        << notPlugin.errors[0];
}

// Only index 1 returns no descriptor. Its error is the only one, and the other two classes keep
// indices 0 and 2.
TEST_F(PluginLoad, NullDescriptorIsReportedAndTheOtherClassesLoad) {
    PluginLoadResult r;
    ASSERT_TRUE(PluginManager::Get().Load(lib("testplugin_faulty"), r));
    EXPECT_EQ(joined(r.errors),
              lib("testplugin_faulty") + ": LibClassDesc(1) returned no class descriptor\n");
    EXPECT_EQ(r.classes, 2);
    ASSERT_NE(entryOf("QFaultyFirst"), nullptr);
    ASSERT_NE(entryOf("QFaultyThird"), nullptr);
    EXPECT_EQ(entryOf("QFaultyFirst")->index, 0);
    EXPECT_EQ(entryOf("QFaultyThird")->index, 2);
}

TEST_F(PluginLoad, UnloadRunsLibShutdown) {
    // The process id makes the mark path unique. The mark must appear only on Unload, not on Load.
    fs::path mark = fs::temp_directory_path() / ("qmax_shutdown_" + std::to_string(getpid()));
    fs::remove(mark);
    setenv("QMAX_TESTPLUGIN_SHUTDOWN_MARK", mark.c_str(), 1);
    PluginLoadResult r;
    PluginManager::Get().Load(lib("testplugin_faulty"), r);
    EXPECT_FALSE(fs::exists(mark));
    EXPECT_TRUE(PluginManager::Get().Unload("testplugin_faulty.so"));
    EXPECT_TRUE(fs::exists(mark));
    unsetenv("QMAX_TESTPLUGIN_SHUTDOWN_MARK");
    fs::remove(mark);
}

struct Fault {
    const char* kind;
    const char* message;
};

// "version" replaces bits 8..15 of the host's version with 15, which the loader reports as API 15
// against the host's 16. Each fault must leave no classes and no library entry behind.
TEST_F(PluginLoad, RefusedLibrariesRegisterNothing) {
    for (const Fault& f :
         {Fault{"version", ": built for SDK API 15 (LibVersion 0x3E800F00), the host has API 16"},
          Fault{"init", ": LibInitialize returned FALSE"},
          Fault{"throw", ": LibNumberClasses threw: class table unavailable"}}) {
        SCOPED_TRACE(f.kind);
        setenv("QMAX_TESTPLUGIN_FAULT", f.kind, 1);
        PluginLoadResult r;
        EXPECT_FALSE(PluginManager::Get().Load(lib("testplugin_faulty"), r));
        EXPECT_NE(joined(r.errors).find(lib("testplugin_faulty") + f.message), std::string::npos)
            << joined(r.errors);
        EXPECT_EQ(r.classes, 0);
        EXPECT_EQ(ClassDirectory::Get().FindByName("QFaultyFirst"), nullptr);
        EXPECT_EQ(PluginManager::Get().Find("testplugin_faulty.so"), nullptr);
    }
}

// The broken and missing entries are reported while the rest still load, giving two loaded
// libraries, in file name order.
TEST_F(PluginLoad, FolderLoadContinuesPastBrokenLibraries) {
    PluginLoadResult r = PluginManager::Get().LoadFolders({testPluginDir(), "/nonexistent/qmax/plugins"});
    EXPECT_NE(ClassDirectory::Get().FindByName(QTest::PARAMS_CLASS_NAME), nullptr);
    EXPECT_NE(ClassDirectory::Get().FindByName("QFaultyThird"), nullptr);
    std::string errors = joined(r.errors);
    EXPECT_NE(errors.find("missing entry point LibClassDesc"), std::string::npos) << errors;
    EXPECT_NE(errors.find("/nonexistent/qmax/plugins: no such plug-in folder"), std::string::npos) << errors;
    EXPECT_EQ(r.loaded.size(), 2u);
    // File name order within a folder.
    ASSERT_GE(PluginManager::Get().Libraries().size(), 2u);
    EXPECT_EQ(PluginManager::Get().Libraries()[0]->file, "testplugin.so");
    EXPECT_EQ(PluginManager::Get().Libraries()[1]->file, "testplugin_faulty.so");

    // Listing the missing folder in the second argument as well suppresses its error, so the
    // result is ok.
    PluginLoadResult quiet =
        PluginManager::Get().LoadFolders({"/nonexistent/qmax/plugins"}, {"/nonexistent/qmax/plugins"});
    EXPECT_TRUE(quiet.ok());
}

// Empty entries are skipped and a trailing slash does not make a new entry, so /tmp/a appears once
// and /tmp/b keeps its command-line place. With false and no environment variable set, the result
// is empty.
TEST(PluginSearchPath, DefaultThenCommandLineThenEnvironmentWithoutDuplicates) {
    setenv("QMAX_PLUGIN_PATH", "/tmp/a:/tmp/b::/tmp/a/", 1);
    auto dirs = PluginSearchPath({"/tmp/c", "/tmp/b"});
    unsetenv("QMAX_PLUGIN_PATH");
    std::vector<std::string> want = {DefaultPluginDir(), "/tmp/c", "/tmp/b", "/tmp/a"};
    EXPECT_EQ(dirs, want);
    EXPECT_EQ(PluginSearchPath({}, false), std::vector<std::string>{});
}

} // namespace
