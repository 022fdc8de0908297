/*
 * Exercises how the standard UV generator maps shading-context coordinates. A table of offset,
 * scale, W angle, tiling and real-world settings runs through GetUV, then separate tests cover the
 * map channel, the blur footprint, untiled sampling, spherical environment mapping, animated
 * Update and cloning. Each test wraps a fresh generator in a holder and sets its parameters
 * through the setters. It feeds coordinates through a context the test fills with UVW, derivatives
 * or a view direction. Expected values are worked by hand from the rules the rows pin down: scale
 * about the centre 0.5, subtract offsets, then wrap or mirror.
 */
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include "plugapi.h"
#include "shade_fixtures.h"

namespace {

// Owns a generator the way a map does (as a reference) and releases it at the end.
struct OwnedUVGen {
    shadetest::Holder* owner = new shadetest::Holder(1);
    StdUVGen* gen;
    OwnedUVGen() : gen(NewDefaultStdUVGen()) { owner->ReplaceReference(0, gen); }
    ~OwnedUVGen() { owner->DeleteMe(); }
};

// One row holds the offsets, scales, W angle in degrees, tiling flags, the real-world switch, and
// the input and expected UV.
struct UVCase {
    const char* name;
    float uOff, vOff, uScl, vScl, wAngDeg;
    int tiling;
    bool realWorld;
    Point2 in, want;
};

const UVCase kCases[] = {
    {"defaults", 0, 0, 1, 1, 0, U_WRAP | V_WRAP, false, {0.3f, 0.7f}, {0.3f, 0.7f}},
    {"tiling about the centre", 0, 0, 2, 2, 0, U_WRAP | V_WRAP, false, {0.3f, 0.7f}, {0.1f, 0.9f}},
    {"tiling wraps", 0, 0, 3, 3, 0, U_WRAP | V_WRAP, false, {0.9f, 0.1f}, {0.7f, 0.3f}},
    {"offset moves the image", 0.25f, 0, 1, 1, 0, U_WRAP | V_WRAP, false, {0.3f, 0.7f}, {0.05f, 0.7f}},
    {"offset wraps", 0.5f, -0.5f, 1, 1, 0, U_WRAP | V_WRAP, false, {0.3f, 0.7f}, {0.8f, 0.2f}},
    {"W angle turns about the centre", 0, 0, 1, 1, 90, U_WRAP | V_WRAP, false, {0.3f, 0.7f}, {0.7f, 0.7f}},
    {"mirror shows the image twice", 0, 0, 1, 1, 0, U_MIRROR | V_WRAP, false, {0.25f, 0.3f}, {0.5f, 0.3f}},
    {"mirror reflects the second copy", 0, 0, 1, 1, 0, U_MIRROR | V_WRAP, false, {0.75f, 0.3f}, {0.5f, 0.3f}},
    {"mirror beyond one copy", 0, 0, 1, 1, 0, U_MIRROR | V_WRAP, false, {0.9f, 0.3f}, {0.2f, 0.3f}},
    {"mirror with tiling", 0, 0, 1, 2, 0, U_WRAP | V_MIRROR, false, {0.3f, 0.7f}, {0.3f, 0.2f}},
    {"no tiling keeps outside values", 0, 0, 3, 1, 0, V_WRAP, false, {0.3f, 0.7f}, {-0.1f, 0.7f}},
    {"real-world scale about the origin", 0.5f, 0, 0.5f, 1, 0, 0, true, {1.5f, 0.25f}, {0.5f, 0.25f}},
};

std::ostream& operator<<(std::ostream& os, const UVCase& c) { return os << c.name; }

class StdUVGenCases : public ::testing::TestWithParam<UVCase> {};

TEST_P(StdUVGenCases, MapsTheCaseUV) {
    const UVCase& c = GetParam();
    OwnedUVGen g;
    StdUVGen& uv = *g.gen;
    uv.SetUOffs(c.uOff, 0);
    uv.SetVOffs(c.vOff, 0);
    uv.SetUScl(c.uScl, 0);
    uv.SetVScl(c.vScl, 0);
    // The angle parameter takes radians, so the table's degrees are converted here.
    uv.SetWAng(DegToRad(c.wAngDeg), 0);
    uv.SetTextureTiling(c.tiling);
    uv.SetUseRealWorldScale(c.realWorld);
    Interval valid = FOREVER;
    // Update runs at time 0 with an unbounded interval before sampling, as a map would before
    // rendering.
    uv.Update(0, valid);
    EXPECT_EQ(uv.GetTextureTiling(), c.tiling);
    shadetest::UvwOnlyContext sc;
    // Only channel 1 is filled, because the table rows leave the map channel at its default.
    sc.uvw[1] = Point3(c.in.x, c.in.y, 0.f);
    Point2 got, duv;
    uv.GetUV(sc, got, duv);
    EXPECT_NEAR(got.x, c.want.x, 1e-5f) << c.name;
    EXPECT_NEAR(got.y, c.want.y, 1e-5f) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, StdUVGenCases, ::testing::ValuesIn(kCases));

// Returns its u and v as red and green, so the colour a map evaluation yields shows where it
// sampled.
class Constant : public MapSampler {
public:
    AColor Sample(ShadeContext&, float u, float v) override { return AColor(u, v, 0.f, 1.f); }
};

TEST(StdUVGen, ChannelFootprintAndOutsideOfAnUntiledSquare) {
    OwnedUVGen g;
    StdUVGen& uv = *g.gen;
    shadetest::UvwOnlyContext sc;
    // Channel 1 holds a decoy value; only channel 2 should be read after SetMapChannel(2).
    sc.uvw[1] = Point3(0.2f, 0.2f, 0.f);
    sc.uvw[2] = Point3(0.6f, 0.4f, 0.f);
    sc.duvw[2] = Point3(0.01f, 0.02f, 0.f);
    uv.SetMapChannel(2);
    uv.SetUScl(2, 0);
    uv.SetVScl(2, 0);
    uv.SetBlur(1.5f, 0);
    uv.SetBlurOffs(0.1f, 0);
    Point2 p, d;
    uv.GetUV(sc, p, d);
    // Channel 2's (0.6, 0.4), scaled by 2 about the centre, gives (0.7, 0.3).
    EXPECT_NEAR(p.x, 0.7f, 1e-5f);
    EXPECT_NEAR(p.y, 0.3f, 1e-5f);
    // The footprint is the channel's derivative times scale times blur, plus the blur offset: 0.01
    // × 2 × 1.5 + 0.1 = 0.13.
    EXPECT_NEAR(d.x, 0.01f * 2 * 1.5f + 0.1f, 1e-6f);
    EXPECT_NEAR(d.y, 0.02f * 2 * 1.5f + 0.1f, 1e-6f);
    EXPECT_EQ(uv.GetMapChannel(), 2);
    EXPECT_EQ(uv.Requirements(0), MTLREQ_UV);

    Constant samp;
    // With wrapping on, the sampler is called at the mapped point.
    EXPECT_EQ(uv.EvalUVMap(sc, &samp, FALSE), AColor(p.x, p.y, 0.f, 1.f));
    uv.SetFlag(U_WRAP, 0);
    sc.uvw[2] = Point3(0.9f, 0.4f, 0.f); // u' = 1.3: outside
    // With U_WRAP off, u = 1.3 lies outside the single copy, so both the colour and the mono
    // evaluations return zero, alpha included, while V_WRAP stays set.
    EXPECT_EQ(uv.EvalUVMap(sc, &samp, FALSE), AColor(0.f, 0.f, 0.f, 0.f));
    EXPECT_EQ(uv.EvalUVMapMono(sc, &samp, FALSE), 0.f);
    EXPECT_EQ(uv.GetFlag(U_WRAP), 0);
    EXPECT_EQ(uv.GetFlag(V_WRAP), 1);
}

TEST(StdUVGen, SphericalEnvironmentFollowsTheViewDirection) {
    OwnedUVGen g;
    StdUVGen& uv = *g.gen;
    // Preparing for the environment slot switches the mapping to spherical environment, which is
    // read from the view direction rather than from UVW.
    uv.InitSlotType(MAPSLOT_ENVIRON);
    EXPECT_EQ(uv.GetCoordMapping(), UVMAP_SPHERE_ENV);
    shadetest::UvwOnlyContext sc;
    // Looking along −y gives the centre; a quarter turn to ±x moves u by 0.25, and tilting 45° up
    // moves v by 0.25.
    struct {
        Point3 view;
        Point2 want;
    } views[] = {{Point3(0.f, -1.f, 0.f), {0.5f, 0.5f}},
                 {Point3(1.f, 0.f, 0.f), {0.75f, 0.5f}},
                 {Point3(-1.f, 0.f, 0.f), {0.25f, 0.5f}},
                 {Point3(0.f, -std::sqrt(0.5f), std::sqrt(0.5f)), {0.5f, 0.75f}}};
    for (const auto& c : views) {
        sc.view = c.view;
        Point2 p, d;
        uv.GetUV(sc, p, d);
        EXPECT_NEAR(p.x, c.want.x, 1e-5f);
        EXPECT_NEAR(p.y, c.want.y, 1e-5f);
    }
}

TEST(StdUVGen, UpdateTakesAnimatedValuesAtItsTime) {
    OwnedUVGen g;
    StdUVGen& uv = *g.gen;
    SetAnimateMode(true);
    uv.SetUOffs(0.f, 0);
    // Keys 0 at time 0 and 0.5 at 4800; at 2400 the offset is 0.25, so u = 0.3 − 0.25 = 0.05.
    uv.SetUOffs(0.5f, 4800);
    SetAnimateMode(false);
    shadetest::UvwOnlyContext sc;
    sc.uvw[1] = Point3(0.3f, 0.3f, 0.f);
    Interval valid = FOREVER;
    uv.Update(2400, valid);
    // The animated offset narrows the interval from FOREVER.
    EXPECT_FALSE(valid.IsInfinite());
    Point2 p, d;
    uv.GetUV(sc, p, d);
    EXPECT_NEAR(p.x, 0.05f, 1e-5f);
    EXPECT_NEAR(uv.GetUOffs(4800), 0.5f, 1e-6f);
    // Validity at time 0 still contains 0, but it is finite because of the keys.
    EXPECT_TRUE(uv.Validity(0).InInterval(0));
    EXPECT_FALSE(uv.Validity(0).IsInfinite());
}

TEST(StdUVGen, CreatedThroughTheClassDirectoryAndCloned) {
    auto* made = static_cast<ReferenceTarget*>(CreateInstance(UVGEN_CLASS_ID, STDUV_CLASS_ID));
    ASSERT_NE(made, nullptr);
    // Slot 0 holds the original and slot 1 the clone, so both have an owner for the rest of the
    // test.
    auto* owner = new shadetest::Holder(2);
    owner->ReplaceReference(0, made);
    auto* uv = dynamic_cast<StdUVGen*>(made);
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->SuperClassID(), UVGEN_CLASS_ID);
    // The descriptor can also be found by its lower-case name in the class directory.
    EXPECT_EQ(ClassDirectory::Get().FindByName("stduvgen"), GetStdUVGenDesc());
    uv->SetUScl(4, 0);
    uv->SetFlag(U_MIRROR, 1);
    uv->SetName(_M("coords"));

    RemapDir remap;
    // CloneRef copies the scale, flag and name, but the test expects a separate parameter block:
    // setting the copy's scale to 1 leaves the original at 4, and their UV transforms differ.
    auto* copy = dynamic_cast<StdUVGen*>(remap.CloneRef(made));
    ASSERT_NE(copy, nullptr);
    owner->ReplaceReference(1, copy);
    EXPECT_EQ(copy->GetUScl(0), 4.f);
    EXPECT_TRUE(copy->GetFlag(U_MIRROR));
    EXPECT_EQ(copy->GetName(), MSTR(_M("coords")));
    EXPECT_NE(copy->GetParamBlock(0), uv->GetParamBlock(0));
    copy->SetUScl(1, 0);
    EXPECT_EQ(uv->GetUScl(0), 4.f) << "the clone has a block of its own";
    Matrix3 a, b;
    uv->GetUVTransform(a);
    copy->GetUVTransform(b);
    EXPECT_FALSE(a == b);
    // Reset brings back the default scale 1 and clears the mirror flag.
    uv->Reset();
    EXPECT_EQ(uv->GetUScl(0), 1.f);
    EXPECT_FALSE(uv->GetFlag(U_MIRROR));
    owner->DeleteMe();
}

} // namespace
