// Inputs that once broke a reader, kept in tests/data/regressions/<reader>/ (as the fuzz target of
// that reader took them) with one line per file in the folder's NOTES ("file: what it broke"). Each
// is read again with the product library loaded: it loads or fails with a message, and the process
// survives (the sanitizer runs catch what does not crash outright).
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>
#include "LibraryFixture.h"
#include "readers.h"

using namespace qtest;

namespace {

std::filesystem::path regressions() {
    const char* data = std::getenv("QMAX_TEST_DATA");
    return std::filesystem::path(data ? data : QMAX_SOURCE_ROOT "tests/data") / "regressions";
}

// file -> note, from the folder's NOTES.
std::map<std::string, std::string> notes(const std::filesystem::path& folder) {
    std::map<std::string, std::string> out;
    std::ifstream in(folder / "NOTES");
    for (std::string line; std::getline(in, line);) {
        const auto colon = line.find(": ");
        if (line.empty() || line[0] == '#') continue;
        EXPECT_NE(colon, std::string::npos) << folder << ": a note is \"file: what it broke\": " << line;
        if (colon != std::string::npos) out[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return out;
}

class ReaderRegressions : public Library {};

TEST_F(ReaderRegressions, EveryKeptInputIsNotedAndReadsWithoutHarm) {
    using Reader = bool (*)(const std::uint8_t*, std::size_t, const std::string&, std::string&);
    const std::map<std::string, Reader> readers = {{"scene", fuzzreaders::readScene},
                                                   {"image", fuzzreaders::readImage},
                                                   {"ies", fuzzreaders::readIes},
                                                   {"mesh", fuzzreaders::readMesh}};
    const std::string scratch =
        (std::filesystem::temp_directory_path() / ("qmax-regression-" + std::to_string(::getpid()))).string();
    for (const auto& folder : std::filesystem::directory_iterator(regressions())) {
        const std::string reader = folder.path().filename().string();
        ASSERT_TRUE(readers.count(reader)) << "no reader called " << reader;
        std::map<std::string, std::string> noted = notes(folder.path());
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            const std::string name = entry.path().filename().string();
            if (name == "NOTES") continue;
            EXPECT_TRUE(noted.erase(name)) << entry.path() << " has no line in NOTES";
            std::ifstream in(entry.path(), std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
            std::string error;
            const bool loaded = readers.at(reader)(bytes.data(), bytes.size(), scratch, error);
            EXPECT_TRUE(loaded || !error.empty()) << entry.path() << " failed without a message";
        }
        for (const auto& [file, note] : noted)
            ADD_FAILURE() << folder.path() << "/NOTES names a missing " << file;
    }
}

} // namespace
