/*
 * Tests WinApi helpers: recursive file listing with extension filters, menus and dialogs answered
 * by host hooks, the development-environment switch and the processor count. Files are created
 * inside a TempDir. Dialog tests derive from HooksReset, whose destructor installs empty hooks so
 * that hooks capturing a test's locals are gone once that test ends.
 */
#include "TempDir.h"

#include <quenra/WinApi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace Quenra;
namespace fs = std::filesystem;

namespace {

// Creates missing parent directories, then writes one byte so the entry is a regular file.
void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

class HooksReset : public testing::Test {
protected:
    ~HooksReset() override { WinApi::setHostHooks({}); }
};

} // namespace

TEST(WinApi, GetFilesListsRegularFilesRecursivelySorted) {
    TempDir dir;
    touch(dir / "b.QGEO");
    touch(dir / "a/mesh.qgeo");
    touch(dir / "a/deep/er/old.qbin");
    touch(dir / "z.txt");
    touch(dir / "x.qgeo.bak");
    fs::create_directories(dir / "empty");
    // A link back to the root; following it would repeat the tree without end, and the expected
    // list holds nothing under a/loop.
    fs::create_directory_symlink(dir.path(), dir / "a/loop"); // must not be followed

    // Relative paths keep the comparison independent of where TempDir lives.
    auto names = [&](const std::vector<String>& files) {
        std::vector<std::string> rel;
        for (const String& f : files)
            rel.push_back(fs::relative(f.str(), dir.path()).string());
        return rel;
    };
    const String root(dir.path().string());
    // Sorted by full relative path; the empty directory and the link add nothing.
    EXPECT_EQ(names(WinApi::getFiles(root)), (std::vector<std::string>{"a/deep/er/old.qbin", "a/mesh.qgeo",
                                                                       "b.QGEO", "x.qgeo.bak", "z.txt"}));
    // Every spelling must match the extension ignoring case, and "x.qgeo.bak" is left out because
    // only the last extension counts.
    for (const char* filter : {"qgeo", ".qgeo", "*.qgeo", "*.QGeo"})
        EXPECT_EQ(names(WinApi::getFiles(root, filter)), (std::vector<std::string>{"a/mesh.qgeo", "b.QGEO"}))
            << filter;
    EXPECT_TRUE(WinApi::getFiles(root, "obj").empty());
    // An empty directory, a missing path, a plain file and an empty path all yield an empty list.
    EXPECT_TRUE(WinApi::getFiles((dir / "empty").string()).empty());
    EXPECT_TRUE(WinApi::getFiles((dir / "missing").string()).empty());
    EXPECT_TRUE(WinApi::getFiles((dir / "z.txt").string()).empty());
    EXPECT_TRUE(WinApi::getFiles("").empty());
}

TEST_F(HooksReset, DialogsWithoutAHostAnswerCancelled) {
    // With no hooks installed, menus and list boxes answer -1 and dialogs an empty path.
    WinApi::setHostHooks({});
    EXPECT_EQ(WinApi::doPopupMenu({"Clear", "Open in folder..."}, nullptr), -1);
    EXPECT_EQ(WinApi::selectedIndexInListbox(nullptr), -1);
    EXPECT_TRUE(WinApi::filenameSaveDlg(nullptr, "Save", "Quenra Proxy (*.qgeo)|*.qgeo").empty());
    EXPECT_TRUE(WinApi::dirSelectDlg(nullptr, "Select").empty());
}

TEST_F(HooksReset, DialogsAreAnsweredByTheHostHooks) {
    int window = 0;
    std::vector<String> menuSeen;
    String titleSeen, filterSeen;
    int menuAnswer = 1;
    WinApi::HostHooks hooks;
    // The hooks capture locals by reference, which is why the fixture clears them when the test
    // ends.
    hooks.popupMenu = [&](const std::vector<String>& items, void* w) {
        EXPECT_EQ(w, &window);
        menuSeen = items;
        return menuAnswer;
    };
    hooks.listboxSelection = [](void*) { return 2; };
    hooks.saveFileDialog = [&](void*, const String& title, const String& filter, const String&) {
        titleSeen = title;
        filterSeen = filter;
        return String("/tmp/out.qgeo");
    };
    hooks.directoryDialog = [](void*, const String& title) { return "/data/" + title; };
    WinApi::setHostHooks(hooks);

    EXPECT_EQ(WinApi::doPopupMenu({"Clear", "Open in folder..."}, &window), 1);
    EXPECT_EQ(menuSeen, (std::vector<String>{"Clear", "Open in folder..."}));
    menuAnswer = 2; // beyond the items: treated as dismissed
    EXPECT_EQ(WinApi::doPopupMenu({"Clear", "Open in folder..."}, &window), -1);
    menuSeen.clear();
    // An empty menu answers -1 without calling the hook.
    EXPECT_EQ(WinApi::doPopupMenu({}, &window), -1);
    EXPECT_TRUE(menuSeen.empty()) << "an empty menu is not shown";

    EXPECT_EQ(WinApi::selectedIndexInListbox(nullptr), 2);
    EXPECT_EQ(WinApi::filenameSaveDlg(nullptr, "Save proxy", "Quenra Proxy (*.qgeo)|*.qgeo"),
              "/tmp/out.qgeo");
    EXPECT_EQ(titleSeen, "Save proxy");
    EXPECT_EQ(filterSeen, "Quenra Proxy (*.qgeo)|*.qgeo");
    EXPECT_EQ(WinApi::dirSelectDlg(nullptr, "root"), "/data/root");
}

TEST(WinApi, DevelopmentEnviroIsASwitchableSetting) {
    WinApi::setDevelopmentEnviro(true);
    EXPECT_TRUE(WinApi::isDevelopmentEnviro());
    WinApi::setDevelopmentEnviro(false);
    EXPECT_FALSE(WinApi::isDevelopmentEnviro());
}

TEST(WinApi, LogicalProcessorCountIsPlausible) {
    const int n = WinApi::getLogicalProcessorCount();
    EXPECT_GE(n, 1);
    if (std::thread::hardware_concurrency() > 0) {
        // The count may not exceed what the standard library reports, when it reports anything.
        EXPECT_LE(unsigned(n), std::thread::hardware_concurrency());
    }
}
