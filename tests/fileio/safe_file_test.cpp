/*
 * Tests for SafeFile, writeFile and InputFile. Data go to a temporary file in the target's folder,
 * and the target is replaced only at commit, keeping its permissions. fileio::testing::failNext
 * makes the next run of a chosen Step fail with a chosen errno, so every failure path can be
 * checked for an unchanged target, a message naming the path and cause, and no stray temporary.
 * Folder gives each test a fresh directory whose names() exposes any leftover file, and the
 * fixture clears injected faults after each test. Further tests cover special targets, read-only
 * folders, a file-size limit, concurrent writers, an uncommitted SafeFile, and InputFile refusing
 * special files and reads past the end.
 */
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include "fileio/SafeFile.h"

namespace fs = std::filesystem;
using fileio::FileError;
using fileio::SafeFile;
using Step = fileio::testing::Step;

namespace {

// A unique directory made by mkdtemp, removed with everything in it when the object is destroyed.
class Folder {
public:
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "safefile-XXXXXX").string();
        // mkdtemp fills in the XXXXXX inside the buffer itself, so on success pattern holds the
        // created path.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path = pattern;
    }
    ~Folder() {
        // Owner rights are added back first because one test makes the folder 0555, which would
        // stop remove_all from deleting its entries.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(path);
    }
    std::string operator/(const std::string& name) const { return (path / name).string(); }
    // Every name in the folder: a failed write must leave no temporary behind.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(path))
            out.push_back(e.path().filename().string());
        // Sorted so tests can compare against fixed vectors such as {"pipe", "sub"}.
        std::sort(out.begin(), out.end());
        return out;
    }
    fs::path path;
};

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // Reads the whole file in binary. A file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

class FaultsCleared : public ::testing::Test {
protected:
    // Clears faults so that an armed fault the test never triggered cannot fail the next test.
    void TearDown() override { fileio::testing::clearFaults(); }
};

} // namespace

using SafeFileTest = FaultsCleared;

TEST_F(SafeFileTest, ReplacesTheTargetKeepingItsPermissionsAndLeavesNothingElse) {
    Folder dir;
    const std::string target = dir / "scene.qmx";
    spit(target, "old contents");
    fs::permissions(target, fs::perms(0640));
    SafeFile f(target);
    // The temporary sits beside the target so the final rename stays within one folder, and it
    // keeps the target's extension.
    EXPECT_EQ(fs::path(f.temporaryPath()).parent_path(), dir.path);
    EXPECT_EQ(fs::path(f.temporaryPath()).extension(), ".qmx");
    f.write("new ");
    f.write(std::string(100000, 'x'));
    EXPECT_EQ(slurp(target), "old contents") << "the target changes only at commit";
    f.commit();
    EXPECT_EQ(slurp(target), "new " + std::string(100000, 'x'));
    // The 0640 set on the old file survives the replace.
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"scene.qmx"});

    fileio::writeFile(dir / "fresh.png", "png");
    // umask can only be read by setting it, so it is set to 0 and the old mask is put back at
    // once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(dir / "fresh.png").permissions(), fs::perms(0666 & ~mask))
        << "a new file gets the usual permissions, not the temporary's owner-only ones";
}

TEST_F(SafeFileTest, AFailureAtAnyStepKeepsThePreviousFileAndRemovesTheTemporary) {
    // Each case gives the step to fail, the errno to inject, and a phrase the error message must
    // contain.
    const struct {
        Step step;
        int err;
        const char* says;
    } cases[] = {
        {Step::Create, EACCES, "Permission denied"}, {Step::Write, ENOSPC, "No space left on device"},
        {Step::Write, EIO, "Input/output error"},    {Step::Sync, EIO, "flush"},
        {Step::Close, EDQUOT, "finish writing"},     {Step::Rename, EXDEV, "cannot replace"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        Folder dir;
        const std::string target = dir / "object.qmo";
        spit(target, "previous");
        // Arms a single failure for the next time this step runs inside writeFile.
        fileio::testing::failNext(c.step, c.err);
        std::string error;
        EXPECT_FALSE(fileio::writeFile(target, std::string(5000, 'n'), error));
        EXPECT_NE(error.find(target), std::string::npos) << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(slurp(target), "previous");
        EXPECT_EQ(dir.names(), std::vector<std::string>{"object.qmo"});
        // Cleared inside the loop because TearDown runs only once, after the last case.
        fileio::testing::clearFaults();
    }
}

TEST_F(SafeFileTest, AFolderThatCannotBeFlushedIsReportedAfterTheReplace) {
    Folder dir;
    // The folder sync comes after the rename, so the new content is already in place, yet
    // writeFile still throws a FileError carrying the code and the path.
    fileio::testing::failNext(Step::SyncFolder, EIO);
    try {
        fileio::writeFile(dir / "a.txt", "new");
        FAIL() << "no error";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), EIO);
        EXPECT_EQ(e.path(), dir / "a.txt");
    }
    EXPECT_EQ(slurp(dir / "a.txt"), "new");
}

TEST_F(SafeFileTest, UnwritableFoldersAndSpecialTargetsAreRefusedUntouched) {
    Folder dir;
    fs::create_directory(dir / "sub");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const std::string cases[] = {
        dir / "missing/a.qmx", // no such folder
        "/proc/self/a.qmx",    // a folder nobody may create files in, not even root
        dir / "sub",           // a folder
        dir / "pipe",          // a FIFO: must not block, must not be replaced
        "/dev/null",           // a device: renaming a file over it would break the system
        std::string("a.qmx\0/etc/passwd", 17),
        "",
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        std::string error;
        EXPECT_FALSE(fileio::writeFile(path, "x", error));
        EXPECT_FALSE(error.empty());
    }
    // The special files are still what they were: the FIFO was not replaced and the device is
    // still a device.
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_FALSE(fs::exists("a.qmx"));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"pipe", "sub"}));
}

TEST_F(SafeFileTest, AReadOnlyFolderIsRefused) {
    Folder dir;
    spit(dir / "keep.qmx", "previous");
    // 0555 removes write permission from the folder, so no temporary can be created in it.
    fs::permissions(dir.path, fs::perms(0555));
    // Permissions do not bind root: then the write runs in a child that gives up root first.
    auto attempt = [&](std::string& error) { return fileio::writeFile(dir / "keep.qmx", "new", error); };
    std::string error;
    if (::geteuid() != 0) {
        EXPECT_FALSE(attempt(error));
        EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    } else {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group is dropped before the user, since after setuid the process may no longer
            // change its group.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
            const bool ok = attempt(error);
            ::_exit(ok ? 1 : error.find("Permission denied") == std::string::npos ? 2 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: written, 2: another error, 3: could not give up root";
    }
    EXPECT_EQ(slurp(dir / "keep.qmx"), "previous");
}

// A file-size limit fails writes exactly as a full disk does, for any user.
TEST_F(SafeFileTest, AFullDiskFailsTheWriteAndKeepsThePreviousFile) {
    Folder dir;
    const std::string target = dir / "big.exr";
    spit(target, "previous");
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored because exceeding RLIMIT_FSIZE would otherwise kill the test process.
    // With the signal ignored, the write simply fails.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // A 4096-byte soft limit, well under the 100000 bytes written, so the write fails part way
    // through.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string error;
    const bool ok = fileio::writeFile(target, std::string(100000, 'p'), error);
    ::setrlimit(RLIMIT_FSIZE, &old);
    // The limit and handler are restored right after the write, before any checks, so nothing else
    // in the process runs under them.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
    EXPECT_EQ(slurp(target), "previous");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"big.exr"});
}

TEST_F(SafeFileTest, ConcurrentSavesToOnePathNeverCollide) {
    Folder dir;
    const std::string target = dir / "shared.qmx";
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    // Eight threads each save 20 times, each with 3000 bytes of its own letter. Colliding
    // temporary names would let one thread rename or delete another's file.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::string error;
            for (int i = 0; i < 20; ++i)
                if (!fileio::writeFile(target, std::string(3000, char('a' + t)), error)) ++failures;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures, 0);
    const std::string last = slurp(target);
    ASSERT_EQ(last.size(), 3000u);
    // The result must be one complete save: 3000 copies of a single letter.
    EXPECT_EQ(last, std::string(3000, last[0])) << "one whole save, never a mix";
    EXPECT_EQ(dir.names(), std::vector<std::string>{"shared.qmx"});
}

TEST_F(SafeFileTest, AnUncommittedFileLeavesTheTargetAsItWas) {
    Folder dir;
    spit(dir / "a.qmx", "previous");
    {
        // Destroyed without commit, the SafeFile must discard its temporary and leave the target
        // alone.
        SafeFile f(dir / "a.qmx");
        f.write("half");
    }
    EXPECT_EQ(slurp(dir / "a.qmx"), "previous");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a.qmx"});
}

TEST(InputFileTest, SpecialFilesAreRefusedWithoutBlocking) {
    Folder dir;
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    // Each case is a path InputFile must refuse and a phrase its error must contain. The FIFO has
    // no writer, so a plain blocking open for reading would hang the test.
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {dir / "pipe", "a FIFO"},
        {"/dev/zero", "a device"},
        {dir.path.string(), "a folder"},
        {dir / "missing", "No such file"},
        {std::string("/etc/hostname\0x", 15), "NUL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        try {
            fileio::InputFile f(c.path);
            ADD_FAILURE() << "opened";
        } catch (const FileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
        }
    }
}

TEST(InputFileTest, ReadsStopAtTheEndOfTheFile) {
    Folder dir;
    spit(dir / "a.bin", "12345");
    fileio::InputFile f(dir / "a.bin");
    EXPECT_EQ(f.size(), 5u);
    char buf[8] = {};
    // The third argument names the part being read and appears in the error. After 3 of 5 bytes, a
    // second 3-byte read needs 1 more byte than the file holds.
    f.read(buf, 3, "header");
    EXPECT_EQ(std::string(buf, 3), "123");
    try {
        f.read(buf, 3, "header");
        FAIL() << "read past the end";
    } catch (const FileError& e) {
        EXPECT_NE(std::string(e.what()).find("ends inside its header"), std::string::npos) << e.what();
    }
}
