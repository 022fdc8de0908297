// Damaged scene files fail with a message naming what and where, never crash and leave the
// current scene as it was.
#include <fstream>
#include <cstring>
#include <random>
#include <sys/stat.h>
#include "scene_fixtures.h"

using namespace scenetest;

namespace {

std::vector<char> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}
// Writes a new file each time: rewriting one in place makes the file system flush it to disk.
void WriteAll(const std::string& path, const std::vector<char>& bytes) {
    std::filesystem::remove(path);
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

class IoCorrupt : public SceneTest {
protected:
    // A small scene of every kind of thing the file holds.
    std::string SaveSmallScene() {
        INode* box = ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID));
        auto* all = new AllTypes;
        INode* n = ip->CreateObjectNode(all);
        all->pblock->SetValue(p_string, 0, L"text");
        all->pblock->SetValue(p_texmap, 0, MakeLabelled(L"map"));
        all->pblock->SetCount(p_nodeTab, 1);
        all->pblock->SetValue(p_nodeTab, 0, box, 0);
        SetAnimateMode(true);
        all->pblock->SetValue(p_keyedFloat, 4800, 3.f);
        box->SetNodeTM(4800, TransMatrix(Point3(1.f, 2.f, 3.f))); // transform keys
        SetAnimateMode(false);
        box->AttachChild(n);
        std::string path = dir / "small.qmx", err;
        EXPECT_TRUE(ip->SaveToFile(path, &err)) << err;
        return path;
    }

    // The current scene in a comparable form: node names, handles, parents and a parameter.
    std::vector<std::string> Signature() {
        std::vector<std::string> s;
        std::vector<INode*> stack{ip->GetRootNode()};
        while (!stack.empty()) {
            INode* n = stack.back();
            stack.pop_back();
            std::string line = ToUTF8(n->GetName()) + "#" + std::to_string(n->GetHandle());
            if (auto* a = dynamic_cast<AllTypes*>(n->GetObjectRef()))
                line += " " + ToUTF8(a->pblock->GetStr(p_string)) +
                        std::to_string(a->pblock->GetFloat(p_keyedFloat, 2400));
            s.push_back(line);
            for (int i = 0; i < n->NumberOfChildren(); ++i)
                stack.push_back(n->GetChildNode(i));
        }
        s.push_back(std::to_string(ip->GetFrameRate()) + " " + std::to_string(ip->GetRendWidth()));
        return s;
    }

    // Loads bytes that must not load; the message must say where, the scene must not change.
    void ExpectRejected(const std::vector<char>& bytes, const std::string& what) {
        std::string path = dir / "bad.qmx", err;
        WriteAll(path, bytes);
        std::vector<std::string> before = Signature();
        EXPECT_FALSE(ip->LoadFromFile(path, &err)) << what;
        EXPECT_NE(err.find("offset"), std::string::npos) << what << ": " << err;
        EXPECT_EQ(Signature(), before) << what;
    }
    TempFolder dir;
};

TEST_F(IoCorrupt, EveryTruncationFailsAndKeepsTheScene) {
    std::vector<char> good = ReadAll(SaveSmallScene());
    ASSERT_GT(good.size(), 200u);
    // A scene different from the file's, so that a wrong partial install would show.
    ip->ResetScene();
    ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID))->SetName(_M("keep me"));
    ip->SetRendWidth(99);
    for (size_t n = 0; n < good.size(); ++n)
        ExpectRejected(std::vector<char>(good.begin(), good.begin() + std::ptrdiff_t(n)),
                       "truncated to " + std::to_string(n) + " bytes");
    std::string path = dir / "whole.qmx", err;
    WriteAll(path, good);
    EXPECT_TRUE(ip->LoadFromFile(path, &err)) << err;
}

TEST_F(IoCorrupt, DamagedStructureIsNamedInTheMessage) {
    std::vector<char> good = ReadAll(SaveSmallScene());
    struct Case {
        const char* name;
        size_t offset;
        char value;
        const char* expect;
    };
    // Offsets: header tag 0, version 4, kind 8, checksum 12, length 16, class table chunk id 24,
    // its length 26. Damage behind the header is resealed, so that the parser meets it.
    const Case cases[] = {
        {"header tag", 0, 'X', "header tag"},
        {"format version", 4, 9, "format version 9"},
        {"kind", 8, 2, "object graph"},
        {"checksum", 13, 0x5A, "checksum"},
        {"length", 16, 0x01, "announces"},
        {"class table id", 24, 0x77, "class table"},
        {"class table length", 33, 0x40, "claims"},
    };
    for (const Case& c : cases) {
        std::vector<char> bad = good;
        bad[c.offset] = c.value;
        if (c.offset >= 24) SealBuffer(bad);
        std::string path = dir / "case.qmx", err;
        WriteAll(path, bad);
        EXPECT_FALSE(ip->LoadFromFile(path, &err)) << c.name;
        EXPECT_NE(err.find(c.expect), std::string::npos) << c.name << ": " << err;
    }
}

TEST_F(IoCorrupt, RandomByteFlipsNeverCrash) {
    std::vector<char> good = ReadAll(SaveSmallScene());
    std::mt19937 rng(1234);
    int rejected = 0;
    const int kRuns = 2000;
    for (int run = 0; run < kRuns; ++run) {
        std::vector<char> bad = good;
        int flips = 1 + int(rng() % 4);
        for (int f = 0; f < flips; ++f)
            bad[rng() % bad.size()] ^= char(1 + rng() % 255);
        if (run % 2) SealBuffer(bad); // half meet the checksum, half the parser behind it
        std::string path = dir / "flip.qmx", err;
        WriteAll(path, bad);
        std::vector<std::string> before = Signature();
        if (ip->LoadFromFile(path, &err)) continue; // the flip hit a value, which loads as another value
        ++rejected;
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(Signature(), before) << err;
    }
    EXPECT_GT(rejected, kRuns / 2);
}

// Files that are not scene files, or lie about their size, are refused after reading at most
// what their header announces, without blocking; the message names the file.
TEST_F(IoCorrupt, HostileFilesAreRefusedWithoutReadingThemWhole) {
    std::vector<char> good = ReadAll(SaveSmallScene());
    ASSERT_EQ(::mkfifo((dir / "fifo.qmx").c_str(), 0600), 0);
    std::filesystem::create_directory(dir / "folder.qmx");
    {
        // Sparse: 4 GiB that a reader would have to fetch before it reached a wrong header tag.
        std::ofstream huge(dir / "huge.qmx", std::ios::binary);
        huge << "NOTQMXS";
        huge.seekp((std::streamoff(1) << 32) - 1);
        huge.put('\0');
    }
    std::vector<char> lying = good;
    const std::uint64_t claim = std::uint64_t(1) << 40;
    std::memcpy(lying.data() + 16, &claim, 8);
    WriteAll(dir / "lying.qmx", lying);
    std::vector<char> appended = good;
    appended.push_back('!');
    WriteAll(dir / "appended.qmx", appended);
    WriteAll(dir / "v4.qmx", [&] {
        std::vector<char> v = good;
        v[4] = 4;
        return v;
    }());
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {dir / "fifo.qmx", "a FIFO"},
        {"/dev/zero", "a device"},
        {dir / "folder.qmx", "a folder"},
        {dir / "missing.qmx", "No such file"},
        {std::string(dir / "small.qmx") + std::string("\0.bak", 5), "NUL"},
        {dir / "huge.qmx", "header tag"},
        {dir / "lying.qmx", "announces 1099511627776 bytes"},
        {dir / "appended.qmx", "bytes appended"},
        {dir / "v4.qmx", "format version 4"},
    };
    std::vector<std::string> before = Signature();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string err;
        EXPECT_FALSE(ip->LoadFromFile(c.path, &err));
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_NE(err.find(c.path.substr(0, c.path.find('\0'))), std::string::npos)
            << "names the file: " << err;
        EXPECT_EQ(Signature(), before);
        EXPECT_EQ(LoadObjectFile(c.path, &err), nullptr);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
}

TEST_F(IoCorrupt, ObjectFilesCarryAChecksumToo) {
    auto* map = MakeLabelled(L"label");
    map->LockAutoDelete(true);
    std::string err;
    ASSERT_TRUE(SaveObjectFile(map, dir / "map.qmo", &err)) << err;
    std::vector<char> bytes = ReadAll(dir / "map.qmo");
    bytes[bytes.size() / 2] ^= 0x20;
    WriteAll(dir / "map.qmo", bytes);
    EXPECT_EQ(LoadObjectFile(dir / "map.qmo", &err), nullptr);
    EXPECT_NE(err.find("checksum"), std::string::npos) << err;
    EXPECT_NE(err.find(dir / "map.qmo"), std::string::npos) << err;
    map->LockAutoDelete(false);
    map->MaybeAutoDelete();
}

TEST_F(IoCorrupt, UnknownClassIsNamedWithItsIdAndLeavesTheSceneAlone) {
    std::string path = SaveSmallScene();
    std::vector<std::string> before = Signature();
    ClassDirectory::Get().RemoveLibrary(kTestLibrary);
    std::string err;
    EXPECT_FALSE(ip->LoadFromFile(path, &err));
    RegisterTestClasses();
    EXPECT_NE(err.find("unknown class"), std::string::npos) << err;
    EXPECT_NE(err.find(AllTypes::kClassID.ToString()), std::string::npos) << err;
    EXPECT_NE(err.find("offset"), std::string::npos) << err;
    EXPECT_EQ(Signature(), before);
}

TEST_F(IoCorrupt, BufferTruncationsFailCleanly) {
    auto* all = new AllTypes;
    all->LockAutoDelete(true);
    all->pblock->SetValue(p_mtl, 0, MakeLabelled(L"m"));
    std::vector<char> bytes;
    std::string err;
    ASSERT_TRUE(SaveToBuffer(all, bytes, &err)) << err;
    for (size_t n = 0; n < bytes.size(); ++n) {
        std::vector<char> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
        EXPECT_EQ(LoadFromBuffer(cut, &err), nullptr) << n;
        EXPECT_FALSE(err.empty());
    }
    all->LockAutoDelete(false);
    all->DeleteMe();
}

} // namespace
