// Every writer of the host goes through the safe writer: a failure at any step leaves the user's
// previous file as it was, leaves no temporary behind and is reported.
#include <bitmap.h>
#include <cstring>
#include <fileio/SafeFile.h>
#include <fstream>
#include <functional>
#include <quenra/Xml.h>
#include "scene_fixtures.h"

using namespace scenetest;
using Step = fileio::testing::Step;

namespace {

// Reads the whole file as raw bytes; a missing or unreadable file gives an empty string, because
// the failed stream yields an empty iterator range.
std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Counts only the direct entries of the folder, without recursing, so a temporary written beside
// the target shows up as a second entry.
size_t FilesIn(const std::string& folder) {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

// Makes a 16 by 8 bitmap, float RGBA for ".exr" and 32-bit true colour otherwise, and writes it to
// path; on failure the manager's last error text goes into err.
bool WriteBitmap(const std::string& path, std::string& err) {
    BitmapInfo bi(_M("safe"));
    bi.SetWidth(16);
    bi.SetHeight(8);
    bi.SetType(path.ends_with(".exr") ? BMM_FLOAT_RGBA_32 : BMM_TRUE_32);
    Bitmap* bm = TheManager->Create(&bi);
    BitmapInfo out(FromUTF8(path).c_str());
    // Short-circuits, so Write runs only after OpenOutput succeeded.
    bool ok = bm && bm->OpenOutput(&out) == BMMRES_SUCCESS && bm->Write(&out) == BMMRES_SUCCESS;
    if (!ok) err = TheManager->GetLastErrorText().ToUTF8();
    // Close and DeleteThis run whenever a bitmap was created, whether or not the write succeeded.
    if (bm) {
        bm->Close(&out);
        bm->DeleteThis();
    }
    return ok;
}

class IoSafeWrite : public SceneTest {
protected:
    // Faults are cleared before the base teardown, so one still armed when a test stops early
    // cannot reach the scene reset or the next test.
    void TearDown() override {
        fileio::testing::clearFaults();
        SceneTest::TearDown();
    }
};

TEST_F(IoSafeWrite, AFailedWriteKeepsThePreviousFileOfEveryWriter) {
    ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID));
    Labelled* obj = MakeLabelled(L"saved");
    // Locked so that it survives while nothing references it; it is unlocked and released after
    // the loop.
    obj->LockAutoDelete(true);
    const struct {
        const char* name;
        const char* file;
        std::function<bool(const std::string&, std::string&)> write;
    } writers[] = {
        {"scene", "a.qmx", [&](const std::string& p, std::string& e) { return ip->SaveToFile(p, &e); }},
        {"object", "a.qmo", [&](const std::string& p, std::string& e) { return SaveObjectFile(obj, p, &e); }},
        {"PNG", "a.png", WriteBitmap},
        {"EXR", "a.exr", WriteBitmap},
        {"XML", "a.xml",
         [](const std::string& p, std::string& e) {
             // The XML writer reports failure by throwing, so the exception is turned into false
             // plus its message to match the other writers' signature.
             try {
                 Quenra::XmlDocument doc;
                 doc.getRoot().addChild("scene");
                 doc.saveFile(p);
                 return true;
             } catch (const std::exception& x) {
                 e = x.what();
                 return false;
             }
         }},
    };
    // One fault for each step of writing a file, each with an errno whose strerror text must later
    // appear in the reported error.
    const struct {
        Step step;
        int err;
    } faults[] = {{Step::Create, EACCES},
                  {Step::Write, ENOSPC},
                  {Step::Sync, EIO},
                  {Step::Close, EIO},
                  {Step::Rename, EBUSY}};
    for (const auto& w : writers) {
        TempFolder dir;
        const std::string path = dir / w.file;
        std::string err;
        // Stops this test when the unfaulted write fails, since there would be no previous file to
        // compare against.
        ASSERT_TRUE(w.write(path, err)) << w.name << ": " << err;
        const std::string previous = Slurp(path);
        for (const auto& f : faults) {
            SCOPED_TRACE(std::string(w.name) + " failing with " + std::strerror(f.err));
            fileio::testing::failNext(f.step, f.err);
            err.clear();
            EXPECT_FALSE(w.write(path, err));
            EXPECT_NE(err.find(std::strerror(f.err)), std::string::npos) << err;
            // Cleared before the checks so that the reads below run with no fault armed, whether
            // or not the failed write used it up.
            fileio::testing::clearFaults();
            EXPECT_EQ(Slurp(path), previous);
            // dir / "" gives the folder path itself; exactly one entry means only the target file
            // remains.
            EXPECT_EQ(FilesIn(dir / ""), 1u) << "a temporary was left behind";
        }
    }
    obj->LockAutoDelete(false);
    obj->MaybeAutoDelete();
}

} // namespace
