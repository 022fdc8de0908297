/*
 * Checks the standard texture-output filter with one table row per combination of settings, on
 * colour, mono and perturbation inputs, then checks its defaults, its flag mask, animation and
 * creation by class ID. Each table test builds a fresh generator held by a holder, applies the
 * row's six settings and reads the flags back. It then compares all three Filter overloads with
 * the row. The second test keys the output amount and expects Update to take the value at its time
 * and to narrow the validity.
 */
#include <gtest/gtest.h>
#include <ostream>
#include "plugapi.h"
#include "shade_fixtures.h"

namespace {

// One row holds three flags, the output amount, the RGB level and offset, then a colour
// in/expected pair and a mono in/expected pair; the expected values also pin down the order in
// which the filter applies its steps.
struct OutCase {
    const char* name;
    bool invert, clamp, alphaFromRgb;
    float outAmt, level, offset;
    AColor in, want;
    float monoIn, monoWant;
};

// Rows are worked by hand. Level and offset give 0.2 × 2 + 0.1 = 0.5. Output amount applies after
// offset: (0.2 + 0.2) × 0.5 = 0.2, and mono (0 + 0.2) × 0.5 = 0.1. Alpha from RGB is the mean of
// the levelled channels, (0.6 + 1.2 + 1.8) / 3 = 1.2, held at 1. In the last row 0.2 inverts to
// 0.8, levels to 1.6, offsets to 1.1 and clamps to 1, while alpha 1.5 clamps to 1.
const OutCase kCases[] = {
    {"defaults pass through",
     false,
     false,
     false,
     1,
     1,
     0,
     {0.2f, 0.4f, 0.6f, 0.5f},
     {0.2f, 0.4f, 0.6f, 0.5f},
     0.4f,
     0.4f},
    {"invert", true, false, false, 1, 1, 0, {0.2f, 0.4f, 0.6f, 0.5f}, {0.8f, 0.6f, 0.4f, 0.5f}, 0.3f, 0.7f},
    {"level and offset",
     false,
     false,
     false,
     1,
     2,
     0.1f,
     {0.2f, 0.4f, 0.6f, 0.5f},
     {0.5f, 0.9f, 1.3f, 0.5f},
     0.6f,
     1.3f},
    {"clamp", false, true, false, 1, 2, 0.1f, {0.2f, 0.4f, 0.6f, 0.5f}, {0.5f, 0.9f, 1.f, 0.5f}, 0.6f, 1.f},
    {"clamp below zero",
     false,
     true,
     false,
     1,
     1,
     -0.5f,
     {0.2f, 0.4f, 0.6f, 0.5f},
     {0.f, 0.f, 0.1f, 0.5f},
     0.3f,
     0.f},
    {"output amount",
     false,
     false,
     false,
     0.5f,
     1,
     0,
     {0.2f, 0.4f, 0.6f, 0.5f},
     {0.1f, 0.2f, 0.3f, 0.5f},
     0.4f,
     0.2f},
    {"output amount after offset",
     false,
     false,
     false,
     0.5f,
     1,
     0.2f,
     {0.2f, 0.4f, 0.6f, 0.5f},
     {0.2f, 0.3f, 0.4f, 0.5f},
     0.f,
     0.1f},
    {"alpha from RGB",
     false,
     false,
     true,
     1,
     1,
     0,
     {0.2f, 0.4f, 0.6f, 0.9f},
     {0.2f, 0.4f, 0.6f, 0.4f},
     0.4f,
     0.4f},
    {"alpha from bright RGB is at most 1",
     false,
     false,
     true,
     1,
     3,
     0,
     {0.2f, 0.4f, 0.6f, 0.f},
     {0.6f, 1.2f, 1.8f, 1.f},
     0.5f,
     1.5f},
    {"invert, level, offset, clamp in order",
     true,
     true,
     false,
     1,
     2,
     -0.5f,
     {0.2f, 0.4f, 0.6f, 1.5f},
     {1.f, 0.7f, 0.3f, 1.f},
     0.9f,
     0.f},
};

// Gives the generator an owner through reference slot 0, the way a map holds it; the destructor
// deletes only the holder, never the generator directly.
struct OwnedTexout {
    shadetest::Holder* owner = new shadetest::Holder(1);
    StdTexoutGen* out = NewDefaultStdTexoutGen();
    OwnedTexout() { owner->ReplaceReference(0, out); }
    ~OwnedTexout() { owner->DeleteMe(); }
};

// Lets gtest print a row by its name in parameterised test names and failure messages.
std::ostream& operator<<(std::ostream& os, const OutCase& c) { return os << c.name; }

class StdTexoutCases : public ::testing::TestWithParam<OutCase> {};

TEST_P(StdTexoutCases, FiltersColourMonoAndPerturbation) {
    const OutCase& c = GetParam();
    OwnedTexout o;
    StdTexoutGen& out = *o.out;
    out.SetInvert(c.invert);
    out.SetClamp(c.clamp);
    out.SetAlphaFromRGB(c.alphaFromRgb);
    out.SetOutAmt(c.outAmt, 0);
    out.SetRGBAmt(c.level, 0);
    out.SetRGBOff(c.offset, 0);
    // Each setter must show up in the matching TEXOUT flag bit.
    EXPECT_EQ(out.GetFlag(TEXOUT_INVERT), c.invert);
    EXPECT_EQ(out.GetFlag(TEXOUT_CLAMP), c.clamp);
    EXPECT_EQ(out.GetFlag(TEXOUT_ALPHA_RGB), c.alphaFromRgb);
    AColor got = out.Filter(c.in);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], c.want[i], 1e-6f) << c.name << " channel " << i;
    // The mono overload follows the same order as the colour channels, for example 0.6 × 2 + 0.1 =
    // 1.3 when unclamped.
    EXPECT_NEAR(out.Filter(c.monoIn), c.monoWant, 1e-6f) << c.name;
    Point3 p = out.Filter(Point3(1, -2, 3));
    // A perturbation vector is only scaled by the output amount and negated when inverted; level,
    // offset and clamp leave it alone, so (1, -2, 3) becomes k times itself.
    float k = c.invert ? -c.outAmt : c.outAmt;
    EXPECT_EQ(p, Point3(k, -2 * k, 3 * k)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, StdTexoutCases, ::testing::ValuesIn(kCases));

// Makes the generator through the class directory from its super-class and class IDs, as a host
// would, and expects output amount 1, level 1, offset 0 and no flags.
TEST(StdTexoutGen, FlagsAnimationAndTheClassDirectory) {
    auto* made = static_cast<ReferenceTarget*>(CreateInstance(TEXOUTPUT_CLASS_ID, STDTEXOUT_CLASS_ID));
    ASSERT_NE(made, nullptr);
    auto* owner = new shadetest::Holder(1);
    owner->ReplaceReference(0, made);
    auto* out = dynamic_cast<StdTexoutGen*>(made);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetOutAmt(0), 1.f);
    EXPECT_EQ(out->GetRGBAmt(0), 1.f);
    EXPECT_EQ(out->GetRGBOff(0), 0.f);
    EXPECT_FALSE(out->GetInvert() || out->GetClamp() || out->GetAlphaFromRGB());

    // SetFlag takes a mask, so one call turns on both invert and clamp and leaves alpha-from-RGB
    // off.
    out->SetFlag(TEXOUT_INVERT | TEXOUT_CLAMP, 1);
    EXPECT_TRUE(out->GetInvert());
    EXPECT_TRUE(out->GetClamp());
    EXPECT_FALSE(out->GetAlphaFromRGB());
    // Clearing both flags again keeps the later Filter call from being inverted or clamped.
    out->SetFlag(TEXOUT_INVERT | TEXOUT_CLAMP, 0);

    // With animate mode on, setting 0 at time 4800 makes a key; the test expects the amount to
    // read 0.5 halfway, at 2400.
    SetAnimateMode(true);
    out->SetOutAmt(0.f, 4800);
    SetAnimateMode(false);
    Interval valid = FOREVER;
    out->Update(2400, valid);
    EXPECT_TRUE(valid.InInterval(2400));
    EXPECT_FALSE(valid.IsInfinite());
    // Filter uses the amount taken at Update time, so white comes out at half strength.
    EXPECT_NEAR(out->Filter(AColor(1.f, 1.f, 1.f, 1.f)).r, 0.5f, 1e-6f);
    EXPECT_NEAR(out->GetOutputLevel(4800), 0.f, 1e-6f);
    owner->DeleteMe();
}

} // namespace
