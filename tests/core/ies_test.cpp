/*
 * Tests the IES photometric parser, the direction distribution it returns, and the file reader's
 * error codes, then runs a shared corpus of real and malformed files. `parse` and `parseError`
 * wrap `IesParser::parseIesData`. `profile` builds a small valid LM-63-2002 type C text, so each
 * negative case changes one field and provokes one fault. The corpus tests list files from the
 * checksum lines of a manifest and skip when that manifest is missing.
 */
#include <quenra/Exception.h>
#include <quenra/FileReader.h>
#include <quenra/Ies.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "TempDir.h"

using namespace Quenra;
using DD = DirectionDistribution;

namespace {

// The description text is thrown away here; tests that check it call `parseIesData` directly.
std::shared_ptr<const DD> parse(const std::string& text, IesHeader* header = nullptr) {
    String description;
    return IesParser::parseIesData(text, description, header);
}

// The error of a file that must be refused (fails the test when it parses).
Exception parseError(const std::string& text) {
    try {
        parse(text);
    } catch (const Exception& e) {
        return e;
    }
    // Reached only when no exception was thrown. `ADD_FAILURE` records a non-fatal failure, and
    // the returned placeholder has an empty message and code 0, so the caller's own checks on code
    // and message fail as well.
    ADD_FAILURE() << "parsed:\n" << text;
    return Exception("", 0);
}

// A small type C profile: 3 vertical angles (0, 45, 90), horizontal angles and values given.
std::string profile(const std::string& horizontal, int nh, const std::string& values, int type = 1,
                    const std::string& vertical = "0 45 90", int nv = 3) {
    std::ostringstream s;
    // The numbers after TILT follow LM-63 order: lamps, lumens per lamp, candela multiplier,
    // vertical count, horizontal count, photometric type, units type, width, length, height. The
    // next line holds ballast factor, ballast-lamp (or future-use) factor and input watts. The
    // value block needs nv × nh numbers after the angles.
    s << "IESNA:LM-63-2002\n[MANUFAC] Test\nTILT=NONE\n1 1000 1 " << nv << " " << nh << " " << type
      << " 2 0 0 0\n1 1 10\n"
      << vertical << "\n"
      << horizontal << "\n"
      << values << "\n";
    return s.str();
}

} // namespace

TEST(IesParser, ReadsHeaderFactorsAndWrappedNumbers) {
    // 1995: candela multiplier 2, ballast factor 0.5 and ballast-lamp factor 3 all scale the values;
    // the numbers are spread over lines, separated by commas, with CRLF ends.
    const std::string text = "IESNA:LM-63-1995\r\n[MANUFAC] Maker\r\n[MORE] continued\r\n[LUMCAT] X-1\r\n"
                             "TILT=NONE\r\n1\r\n1000,2\r\n3 1\r\n1 2 0.1 0.2 0.3\r\n0.5 3 40\r\n"
                             "0,45,90\r\n0\r\n10 20\r\n30\r\nEND\r\n\x1a";
    // The header here reads as lamps 1, lumens 1000, multiplier 2, 3 vertical by 1 horizontal,
    // type 1, units 2, sizes 0.1, 0.2, 0.3, ballast 0.5, ballast-lamp factor 3, watts 40.
    IesHeader h;
    String description;
    auto d = IesParser::parseIesData(text, description, &h);
    EXPECT_EQ(h.format, String("LM-63-1995"));
    EXPECT_EQ(h.lamps, 1);
    EXPECT_FLOAT_EQ(h.candelaMultiplier, 2.f);
    EXPECT_EQ(h.unitsType, 2);
    EXPECT_FLOAT_EQ(h.height, 0.3f);
    EXPECT_FLOAT_EQ(h.inputWatts, 40.f);
    ASSERT_EQ(h.labels.size(), 2u);
    // `[MORE]` continues the previous label, joined with a space, so only the `MANUFAC` and
    // `LUMCAT` labels remain.
    EXPECT_EQ(h.labels[0], String("[MANUFAC] Maker continued"));
    EXPECT_EQ(d->getVerticalAngles(), (std::vector<float>{0, 45, 90}));
    // Values 10, 20, 30 are scaled by 2 × 0.5 × 3 = 3, giving 30, 60, 90; sample (0, 2) is the
    // last one, 90, which is also the maximum.
    EXPECT_FLOAT_EQ(d->getSample(0, 2), 30.f * 2 * 0.5f * 3);
    EXPECT_FLOAT_EQ(d->getMaximum(), 90.f);
    EXPECT_NE(description.str().find("[MANUFAC] Maker continued"), std::string::npos) << description;
    EXPECT_NE(description.str().find("Maximum: 90 cd"), std::string::npos) << description;

    // LM-63-2002 calls the second factor "future use": it must not scale the values.
    std::string v2002 = text;
    // The first 16 characters are exactly `IESNA:LM-63-1995`, so only the format line changes.
    v2002.replace(0, 16, "IESNA:LM-63-2002");
    EXPECT_FLOAT_EQ(parse(v2002)->getSample(0, 2), 30.f * 2 * 0.5f);
}

TEST(IesParser, TiltIncludeAndTiltFile) {
    IesHeader h;
    // After TILT=INCLUDE come the lamp-to-luminaire geometry (1), the angle count (3), the angles
    // and then one factor per angle, before the usual photometric header.
    parse("IESNA:LM-63-2002\nTILT=INCLUDE\n1\n3\n0 45 90\n1 0.9 0.8\n1 1000 1 2 1 1 2 0 0 0\n1 1 1\n0 "
          "90\n0\n5 1\n",
          &h);
    EXPECT_EQ(h.tilt, IesHeader::Tilt::Include);
    EXPECT_EQ(h.tiltAngles, (std::vector<float>{0, 45, 90}));
    EXPECT_EQ(h.tiltFactors, (std::vector<float>{1.f, 0.9f, 0.8f}));

    // LM-63-1986 without a format line: the first line is a label; a tilt file is named, not read.
    auto d = parse("Some lab\nTILT=lamp.tlt\n1 1000 1 2 1 1 2 0 0 0\n1 1 1\n0 90\n0\n5 1\n", &h);
    EXPECT_EQ(h.format, String("LM-63-1986"));
    EXPECT_EQ(h.tilt, IesHeader::Tilt::File);
    EXPECT_EQ(h.tiltFile, String("lamp.tlt"));
    EXPECT_EQ(h.labels, (std::vector<String>{"Some lab"}));
    // Values 5 and 1 with multiplier 1 and factors 1 1 1 leave 5 as the largest.
    EXPECT_FLOAT_EQ(d->getMaximum(), 5.f);
}

TEST(IesParser, InvalidFilesNameTheFault) {
    // The unchanged profile must parse first, so each case below fails only because of the one
    // field it alters.
    const std::string ok = profile("0", 1, "1 2 3");
    ASSERT_TRUE(parse(ok));
    // Each case pairs a text that must be refused with a piece of its message. For example, "1 2"
    // leaves 3 vertical + 1 horizontal + 2 values = 6 numbers where 3 + 1 + 3 = 7 are needed.
    struct Case {
        std::string text, fragment;
    } cases[] = {
        {"", "empty"},
        {"IESNA:LM-63-2002\n[TEST] x\n", "No TILT= line"},
        {profile("0", 1, "1 2 n/a"), "Line 8: expected the candela value, found 'n/a'"},
        {profile("0", 1, "1 2"), "which need 7 numbers, but only 6 follow"},
        {profile("0", 1, "1 2 3", 1, "0 90 45"), "vertical angles must ascend"},
        {profile("0", 1, "1 2 3", 1, "0 45 200"), "outside 0 to 180"},
        {profile("0", 1, "1 2 3", 4), "photometric type must be a whole number from 1 to 3"},
        {profile("0", 1, "0 0 0"), "All candela values are zero"},
        {profile("0", 1, "1 2 3", 1, "0", 1), "number of vertical angles must be a whole number from 2"},
        {profile("0", 1, "1 2 1e39"), "A candela value is too large"},
        {"IESNA:LM-63-2002\nTILT=NONE\n1 1000 0 3 1 1 2 0 0 0\n1 1 1\n0 45 90\n0\n1 2 3\n",
         "candela multiplier must be above 0"},
        {"IESNA:LM-63-2002\nTILT=NONE\n1 1000 1 99999 99999 1 2 0 0 0\n1 1 1\n0 45\n", "only 2 follow"},
        {"IESNA:LM-63-2002\nTILT=INCLUDE\n1\n5\n0 45 90\n", "tilt table declares 5 angles"},
        {"IESNA:LM-63-2002\nTILT=\n", "TILT= names nothing"},
    };
    for (const Case& c : cases) {
        Exception e = parseError(c.text);
        EXPECT_EQ(e.code(), ErrorCode::INVALID_IES) << c.text;
        EXPECT_NE(e.message().str().find(c.fragment), std::string::npos)
            << "message: " << e.message() << "\nexpected: " << c.fragment;
    }
}

TEST(DirectionDistribution, InterpolatesBetweenMeasuredAngles) {
    // Two horizontal planes (0, 90) with quadrant symmetry; values rise with the vertical angle.
    auto d = parse(profile("0 90", 2, "10 20 40  30 60 100"));
    ASSERT_EQ(d->getSymmetry(), DD::Symmetry::Quadrant);
    // Interpolation is linear in both angles. (67.5, 45) averages 30 (plane 0) and 80 (plane 90)
    // to 55. Quadrant symmetry folds 135 and 315 to 45, and 270 and -90 to 90. Vertical 120 lies
    // past the measured 0..90 and gives 0, while 90 + 1e-4 still gives 40.
    struct Case {
        float v, h, expected;
    } cases[] = {
        {0, 0, 10},   {45, 0, 20},     {90, 0, 40},         {22.5f, 0, 15},     {90, 90, 100},
        {45, 45, 40}, {67.5f, 45, 55}, {45, 135, 40},       {45, 270, 60},      {45, 315, 40},
        {120, 0, 0},  {45, -90, 60},   {90 + 1e-4f, 0, 40}, {45, 360 + 45, 40},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(d->getValue(c.v, c.h), c.expected, 1e-3) << "v " << c.v << " h " << c.h;
        // The direction form reads the same angles back.
        if (c.v <= 90) {
            // Scaling by 3 shows that the direction's length does not change the value. The looser
            // tolerance allows for the round trip through angles, which is checked only for
            // vertical angles up to 90.
            EXPECT_NEAR(d->getValue(d->getDirection(c.v, c.h) * 3.f), c.expected, 2e-2)
                << "direction of v " << c.v << " h " << c.h;
        }
    }
    EXPECT_FLOAT_EQ(d->getValue(Dir(0, 0, -1)), 10.f); // straight down is vertical angle 0
    EXPECT_FLOAT_EQ(d->getValue(Dir(0, 0, 1)), 0.f);   // upwards: outside the measured 0..90
    // A zero or NaN direction and a NaN angle all give 0 rather than an undefined value.
    EXPECT_EQ(d->getValue(Dir::ZERO), 0.f);
    EXPECT_EQ(d->getValue(Dir(NAN, 0, -1)), 0.f);
    EXPECT_EQ(d->getValue(NAN, 0.f), 0.f);
}

TEST(DirectionDistribution, HorizontalSymmetries) {
    // Values are the horizontal angle itself (constant over the vertical), so the folded angle shows.
    struct Case {
        std::string angles;
        int count;
        DD::Symmetry symmetry;
        float h, expected;
    } cases[] = {
        {"0", 1, DD::Symmetry::Rotational, 123, 0},
        {"0 90", 2, DD::Symmetry::Quadrant, 200, 20},
        {"0 180", 2, DD::Symmetry::Bilateral, 300, 60},
        {"0 180", 2, DD::Symmetry::Bilateral, 100, 100},
        {"90 270", 2, DD::Symmetry::Bilateral90, 30, 150},
        {"90 270", 2, DD::Symmetry::Bilateral90, 300, 240},
        {"0 120 240 360", 4, DD::Symmetry::Full, 300, 300},
        {"0 120 240", 3, DD::Symmetry::Full, 300, 120}, // between 240 and 360 = 0: halfway back to 0
        {"0 45", 2, DD::Symmetry::Partial, 30, 30},
        {"0 45", 2, DD::Symmetry::Partial, 60, 0},
    };
    for (const Case& c : cases) {
        std::string values;
        std::istringstream in(c.angles);
        // Each horizontal angle is written three times, once per vertical angle of the profile.
        for (float a; in >> a;)
            values += std::to_string(a) + " " + std::to_string(a) + " " + std::to_string(a) + " ";
        // All-zero rows are refused, so lift every value by one.
        std::string lifted;
        std::istringstream vin(values);
        for (float v; vin >> v;)
            lifted += std::to_string(v + 1) + " ";
        auto d = parse(profile(c.angles, c.count, lifted));
        EXPECT_EQ(d->getSymmetry(), c.symmetry) << c.angles;
        // A Partial set covers only its listed planes; outside them, as at 60 for 0–45, the value
        // stays 0 and is not lifted.
        const float expected = c.symmetry == DD::Symmetry::Partial && c.expected == 0 ? 0 : c.expected + 1;
        EXPECT_NEAR(d->getValue(45, c.h), expected, 1e-3) << c.angles << " at " << c.h;
    }
}

TEST(DirectionDistribution, TypeBFollowsItsPolarAxis) {
    // Type B with lateral symmetry (0..90): the value grows with the horizontal angle, which turns
    // from the emission axis (-Z) towards +X about the polar axis +Y.
    auto d = parse(profile("0 90", 2, "1 1 1  5 5 5", 2, "-90 0 90"));
    EXPECT_EQ(d->getType(), DD::PhotometricType::B);
    EXPECT_EQ(d->getSymmetry(), DD::Symmetry::Lateral);
    EXPECT_NEAR(d->getValue(Dir(0, 0, -1)), 1.f, 1e-4);
    EXPECT_NEAR(d->getValue(Dir(1, 0, 0)), 5.f, 1e-4);
    EXPECT_NEAR(d->getValue(Dir(-1, 0, 0)), 5.f, 1e-4);
    // (1, 0, -1) lies halfway between the emission axis and +X, so it interpolates 1 and 5 to 3.
    // (-1, 0, 0) mirrors +X under lateral symmetry.
    EXPECT_NEAR(d->getValue(Dir(1, 0, -1)), 3.f, 1e-4);
    EXPECT_NEAR(d->getValue(d->getDirection(0, 45)), 3.f, 1e-4);
}

TEST(FileReader, MissingFileIsCode456AndOtherFailuresAreNot) {
    TempDir dir;
    const std::string missing = (dir / "none.ies").string();
    // A missing file, a directory and an empty path all give `FILE_NOT_FOUND`.
    for (const std::string& path : {missing, dir.path().string(), std::string()}) {
        try {
            FileReader r{String(path)};
            ADD_FAILURE() << "read " << path;
        } catch (const Exception& e) {
            EXPECT_EQ(e.code(), ErrorCode::FILE_NOT_FOUND) << path;
        }
    }
    const std::string big = (dir / "big.ies").string();
    // The temporary stream is closed at the end of this statement, so all 100 bytes are on disk
    // before the reads below.
    std::ofstream(big) << std::string(100, 'x');
    EXPECT_EQ(FileReader(String(big)).getSize(), 100u);
    try {
        // A size limit of 99 below the file's 100 bytes turns the read into `FILE_READ_ERROR`.
        FileReader r(String(big), 99);
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.code(), ErrorCode::FILE_READ_ERROR);
    }
}

// Every IES file of the shared corpus: real files parse with the counts and ranges their manifest
// states, the malformed ones are refused with a message. Skipped where the corpus is not present.
TEST(IesCorpus, EveryFileParsesOrIsRefused) {
    const char* env = std::getenv("QUENRA_CORPUS");
    // `QUENRA_CORPUS` overrides the default root.
    const std::filesystem::path root = env ? env : "/work/shared/corpus";
    const std::filesystem::path manifest = root / "MANIFEST.md";
    if (!std::filesystem::exists(manifest)) GTEST_SKIP() << "no corpus at " << root;

    struct Facts {
        int nv, nh;
        float v0, v1, h0, h1;
        DD::PhotometricType type = DD::PhotometricType::C;
        const char* format;
    };
    // Per file: vertical and horizontal counts, first and last vertical angle, first and last
    // horizontal angle, photometric type and format line.
    const std::map<std::string, Facts> facts = {
        {"lm63-1986_one-value-per-line_end-ctrlz.ies",
         {19, 1, 0, 90, 0, 0, DD::PhotometricType::C, "LM-63-1986"}},
        {"lm63-1986_nonascii-label.ies", {19, 1, 0, 90, 0, 0, DD::PhotometricType::C, "LM-63-1986"}},
        {"lm63-1986_freetext-labels_v0-180.ies",
         {37, 5, 0, 180, 0, 90, DD::PhotometricType::C, "LM-63-1986"}},
        {"iesna91_irregular-line-breaks.ies", {37, 1, 0, 90, 0, 0, DD::PhotometricType::C, "LM-63-1991"}},
        {"iesna91_one-per-line-header_comma-separated.ies",
         {37, 5, 0, 90, 0, 90, DD::PhotometricType::C, "LM-63-1991"}},
        {"iesna95-header_non-keyword-line.ies", {73, 5, 0, 180, 0, 90, DD::PhotometricType::C, "LM-63-1995"}},
        {"lm63-1995_long-lines_v0-180.ies", {73, 1, 0, 180, 0, 0, DD::PhotometricType::C, "LM-63-1995"}},
        {"lm63-1995_h90-270.ies", {37, 13, 0, 90, 90, 270, DD::PhotometricType::C, "LM-63-1995"}},
        {"lm63-2002_h0-180_user-keywords.ies", {37, 73, 0, 90, 0, 180, DD::PhotometricType::C, "LM-63-2002"}},
        {"lm63-2002_crlf_h0-360.ies", {37, 25, 0, 180, 0, 360, DD::PhotometricType::C, "LM-63-2002"}},
        {"lm63-2002_crlf_type-b.ies", {45, 45, -90, 90, -90, 90, DD::PhotometricType::B, "LM-63-2002"}},
        {"lm63-2002_very-long-lines.ies", {181, 1, 0, 180, 0, 0, DD::PhotometricType::C, "LM-63-2002"}},
        {"lm63-2002_tilt-include_synthetic.ies", {5, 1, 0, 90, 0, 0, DD::PhotometricType::C, "LM-63-2002"}},
    };

    // Only these malformed files have their messages checked; any other `bad_` file just needs
    // `INVALID_IES`.
    const std::map<std::string, std::string> faults = {
        {"bad_truncated.ies", "which need 23 numbers, but only 21 follow"},
        {"bad_nonnumeric.ies", "expected the candela value, found 'n/a'"},
        {"bad_wrong_count.ies", "which need 31 numbers, but only 23 follow"},
    };

    // The manifest's checksum list names every file of the corpus.
    std::ifstream in(manifest);
    // A line counts as an entry only with a 64-hex-digit checksum followed by a path under `ies/`
    // ending in `.ies`; all other manifest lines are skipped.
    const std::regex entry(R"(^[0-9a-f]{64}\s+ies/(\S+\.ies)\s*$)");
    int good = 0, bad = 0;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, entry)) continue;
        const std::string name = m[1];
        SCOPED_TRACE(name);
        String description;
        try {
            FileReader reader(String((root / "ies" / name).string()), IesParser::MAX_FILE_BYTES);
            IesHeader header;
            auto d = IesParser::parseIesData(reader.getData(), description, &header);
            EXPECT_FALSE(name.starts_with("bad_")) << "a malformed file parsed: " << description;
            auto it = facts.find(name);
            // `ASSERT` returns from the whole test, so one unlisted real file stops the files
            // after it from being checked.
            ASSERT_NE(it, facts.end()) << "a real file without facts in this test";
            const Facts& f = it->second;
            EXPECT_EQ(d->getVerticalAngles().size(), size_t(f.nv));
            EXPECT_EQ(d->getHorizontalAngles().size(), size_t(f.nh));
            EXPECT_FLOAT_EQ(d->getVerticalAngles().front(), f.v0);
            EXPECT_FLOAT_EQ(d->getVerticalAngles().back(), f.v1);
            EXPECT_FLOAT_EQ(d->getHorizontalAngles().front(), f.h0);
            EXPECT_FLOAT_EQ(d->getHorizontalAngles().back(), f.h1);
            EXPECT_EQ(d->getType(), f.type);
            EXPECT_EQ(header.format, String(f.format));
            EXPECT_GT(d->getMaximum(), 0.f);
            // The description is shown in a rollout: valid UTF-8 even for Latin-1 labels.
            EXPECT_TRUE(std::regex_search(description.str(), std::regex("Maximum: [0-9.e+]+ cd")));
            EXPECT_EQ(description.str().find('\xb0'), std::string::npos);
            ++good;
        } catch (const Exception& e) {
            EXPECT_TRUE(name.starts_with("bad_")) << e.message();
            EXPECT_EQ(e.code(), ErrorCode::INVALID_IES);
            auto it = faults.find(name);
            if (it != faults.end()) {
                EXPECT_NE(e.message().str().find(it->second), std::string::npos) << e.message();
            }
            ++bad;
        }
    }
    // Every listed real file must have been found and parsed, and at least one refusal confirms
    // the malformed path ran.
    EXPECT_EQ(good, int(facts.size()));
    EXPECT_GT(bad, 0);
}

TEST(IesCorpus, MultiplierAndOnePerLineLayout) {
    const char* env = std::getenv("QUENRA_CORPUS");
    const std::filesystem::path file = std::filesystem::path(env ? env : "/work/shared/corpus") /
                                       "ies/lm63-1986_one-value-per-line_end-ctrlz.ies";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no corpus file " << file;
    String description;
    // This goes through `parseIesLight` with a `FileReader` rather than `parseIesData`.
    auto d = IesParser::parseIesLight(FileReader(String(file.string())), description);
    // The file's first candela value is 681.879276637 with a multiplier of 2.2.
    EXPECT_NEAR(d->getSample(0, 0), 681.879276637 * 2.2, 1e-3);
    // Both directions share the same angle from straight down but differ horizontally, so equal
    // values show rotational symmetry.
    EXPECT_FLOAT_EQ(d->getValue(Dir(0.3f, -0.2f, -1)), d->getValue(Dir(-0.2f, 0.3f, -1))); // rotational
    EXPECT_NE(description.str().find("ERCO"), std::string::npos) << description;
}
