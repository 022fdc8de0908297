/*
 * Tests the light material: the self-illumination it reports to the host, the fixed answers of its
 * other colour getters, save and load of every parameter with legacy-flag conversion by saved
 * version, and its rollout's enabling rules, include/exclude dialog and swatch. Each test gets a
 * fresh material from the fixture, and parameters are addressed by the LightMtl enum through the
 * alias P.
 */
#include <inode.h>
#include "LightMtl/LightMtl.h"
#include "mtl_fixtures.h"
#include "shader_map_fixtures.h"

using namespace qtest;
using P = Quenra::LightMtl;

namespace {

// Gives each test its own material and a shortcut to its parameter block.
class LightMaterial : public Library {
protected:
    Made<Mtl> mtl{"QuenraLightMtl"};
    IParamBlock2* pb() { return mtl.pb(); }
};

} // namespace

TEST_F(LightMaterial, ShowsItsEmissionAsSelfIllumination) {
    Made<Texmap> map("QuenraColor");
    struct Case {
        const char* what;
        float intensity;
        Color color;
        bool withMap, mapOn;
        Color expected;
    } cases[] = {
        {"new", 1.f, Color(1.f, 1.f, 1.f), false, true, Color(1.f, 1.f, 1.f)},
        {"scaled", 2.f, Color(0.2f, 0.4f, 0.6f), false, true, Color(0.4f, 0.8f, 1.2f)},
        {"negative intensity", -5.f, Color(1.f, 1.f, 1.f), false, true, Color(0.f, 0.f, 0.f)},
        {"map shown instead", 1.f, Color(1.f, 1.f, 1.f), true, true, Color(0.f, 0.f, 0.f)},
        {"map switched off", 3.f, Color(0.1f, 0.2f, 0.3f), true, false, Color(0.3f, 0.6f, 0.9f)},
    };
    // The reported colour is colour times intensity, not capped at 1 (2 × 0.6 = 1.2); black for
    // negative intensity or while an enabled map is set; and colour times intensity again with the
    // map off: 3 × (0.1, 0.2, 0.3) = (0.3, 0.6, 0.9).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pb()->SetValue(P::intensity, 0, c.intensity);
        pb()->SetValue(P::color, 0, c.color);
        pb()->SetValue(P::texmap, 0, c.withMap ? static_cast<ReferenceTarget*>(map.get()) : nullptr);
        pb()->SetValue(P::texmapOn, 0, c.mapOn);
        Color got = mtl->GetSelfIllumColor(0, FALSE);
        EXPECT_NEAR(got.r, c.expected.r, 1e-6);
        EXPECT_NEAR(got.g, c.expected.g, 1e-6);
        EXPECT_NEAR(got.b, c.expected.b, 1e-6);
        // The scalar value is the mean of the channels, e.g. (0.4 + 0.8 + 1.2) / 3 = 0.8.
        EXPECT_NEAR(mtl->GetSelfIllum(0, FALSE), (c.expected.r + c.expected.g + c.expected.b) / 3.f, 1e-6);
        EXPECT_TRUE(mtl->GetSelfIllumColorOn(0, FALSE));
    }
    // No diffuse, ambient or specular colour, transparency or shininess is reported.
    EXPECT_EQ(mtl->GetDiffuse(0, FALSE), Color(0.f, 0.f, 0.f));
    EXPECT_EQ(mtl->GetAmbient(0, FALSE), Color(0.f, 0.f, 0.f));
    EXPECT_EQ(mtl->GetSpecular(0, FALSE), Color(0.f, 0.f, 0.f));
    EXPECT_EQ(mtl->GetXParency(0, FALSE), 0.f);
    EXPECT_EQ(mtl->GetShininess(0, FALSE), 0.f);
    // Three setters raise assertions, each naming its own place in LightMtl; SetDiffuse is
    // accepted but changes nothing.
    EXPECT_THAT(assertionOf([&] { mtl->SetAmbient(Color(), 0); }), testing::EndsWith("LightMtl(109)"));
    EXPECT_THAT(assertionOf([&] { mtl->SetSpecular(Color(), 0); }), testing::EndsWith("LightMtl(115)"));
    EXPECT_THAT(assertionOf([&] { mtl->SetShininess(0.f, 0); }), testing::EndsWith("LightMtl(118)"));
    mtl->SetDiffuse(Color(1.f, 0.f, 0.f), 0);
    EXPECT_EQ(mtl->GetDiffuse(0, FALSE), Color(0.f, 0.f, 0.f));
}

// Saves and reloads a material with non-default values, an emission map, a switched-off opacity
// map and a one-node exclude list, then compares every block value.
TEST_F(LightMaterial, RoundTripKeepsEveryParameterAndTheMaps) {
    Made<Texmap> emission("QuenraColor"), opacity("QuenraColor");
    BoxNodes scene;
    INode* lamp = scene.make("Lamp");
    pb()->SetValue(P::intensity, 0, 7.5f);
    pb()->SetValue(P::color, 0, Color(0.3f, 0.2f, 0.1f));
    pb()->SetValue(P::texmap, 0, static_cast<ReferenceTarget*>(emission.get()));
    // The opacity map goes in through sub-texmap slot 1 rather than the block; that slot's on
    // state follows opacityTexmapOn.
    mtl->SetSubTexmap(1, static_cast<Texmap*>(opacity.get()));
    pb()->SetValue(P::opacityTexmapOn, 0, false);
    pb()->SetValue(P::directionality, 0, 0.25f);
    pb()->SetValue(P::twosidedEmission, 0, true);
    pb()->SetValue(P::visibleRefract, 0, false);
    pb()->SetValue(P::excludeListIncludeMod, 0, true);
    PB2Value node;
    node.r = lamp;
    // Append with count 1 makes the lamp the list's only entry.
    pb()->Append(P::excludeList, 1, &node);

    Made<Mtl> back(savedAndLoaded(mtl.get()));
    ASSERT_NE(back.get(), nullptr);
    expectSameValues(pb(), back.pb(), false);
    EXPECT_EQ(back.pb()->GetINode(P::excludeList, 0, 0), lamp);
    EXPECT_FALSE(back.pb()->GetInt(P::legacyMode)) << "a current block is not converted";
    EXPECT_EQ(back->GetSubTexmapSlotName(0), MSTR(L"Texmap"));
    EXPECT_EQ(back->GetSubTexmapSlotName(1), MSTR(L"Opacity"));
    EXPECT_FALSE(back->SubTexmapOn(1));
}

TEST_F(LightMaterial, BlocksOfOlderBuildsKeepTheirLegacyLook) {
    struct Case {
        std::int64_t savedVersion;
        bool legacy;
    } cases[] = {{12845, false}, {12900, false}, {12945, false},     {12946, true},      {12844, true},
                 {1, true},      {0, true},      {0x7FFFFFFF, true}, {0x80000000, true}, {0xFFFFFFFF, true}};
    // Versions 12845 to 12945 inclusive load without the legacy flags; anything lower or higher,
    // down to 0 and up to 0xFFFFFFFF, turns both on.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.savedVersion);
        Made<Mtl> back(savedAndLoaded(mtl.get(), c.savedVersion));
        ASSERT_NE(back.get(), nullptr);
        // Both flags move together for every version in the table.
        EXPECT_EQ(back.pb()->GetInt(P::legacyReflection) != 0, c.legacy);
        EXPECT_EQ(back.pb()->GetInt(P::legacyMode) != 0, c.legacy);
    }
    // A build that did not know the legacy flags yet: they take their defaults, then the conversion.
    Made<Mtl> old(savedAndLoaded(mtl.get(), 12000, {P::legacyMode, P::legacyReflection}));
    ASSERT_NE(old.get(), nullptr);
    // The defaulted flags are then converted for version 12000, below that range, so legacy mode
    // comes on.
    EXPECT_TRUE(old.pb()->GetInt(P::legacyMode));
}

// Counts control handles before and after the rollout's scope to show it holds exactly one and
// releases it on close.
TEST_F(LightMaterial, RolloutFollowsEmissionAndLegacyReflection) {
    int handlesBefore = HostUI::OutstandingControlHandles();
    {
        MtlRollout r(mtl.get(), L"Quenra Light Material");
        const wchar_t* emission[] = {L"Occlude other lights", L"Emit on both sides",
                                     L"Shadowcatcher illuminator", L"Include/Exclude...", L"Directionality:"};
        struct Case {
            bool emit, legacyReflection, legacyEnabled;
        } cases[] = {{true, false, false}, {true, true, false}, {false, false, false}, {false, true, true}};
        // The five emission controls follow emitLight alone; "Legacy mode" is enabled only with
        // emission off and legacyReflection on.
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "emit " << c.emit << " legacy " << c.legacyReflection);
            pb()->SetValue(P::emitLight, 0, c.emit);
            pb()->SetValue(P::legacyReflection, 0, c.legacyReflection);
            // Pump runs before each read so the rollout has handled the parameter changes.
            HostUI::Pump();
            for (const wchar_t* label : emission)
                EXPECT_EQ(r.enabled(label), c.emit) << ToUTF8(label);
            EXPECT_EQ(r.enabled(L"Legacy mode"), c.legacyEnabled);
        }
        // Switching the check box itself repaints the rollout.
        pb()->SetValue(P::legacyReflection, 0, false);
        // This time the change comes from the check box instead of the block.
        HostUI::SetChecked(r.labelled(L"Emit Light"), true);
        EXPECT_TRUE(r.enabled(L"Include/Exclude..."));
        EXPECT_EQ(HostUI::OutstandingControlHandles(), handlesBefore + 1) << "the rollout holds its button";
    }
    EXPECT_EQ(HostUI::OutstandingControlHandles(), handlesBefore) << "closing releases the button";
}

TEST_F(LightMaterial, IncludeExcludeButtonEditsTheListAndCancelKeepsIt) {
    BoxNodes scene;
    INode *a = scene.make("a"), *b = scene.make("b");
    MtlRollout r(mtl.get(), L"Quenra Light Material");
    // The queued answer picks a and b in include mode; both land in the list in that order with
    // the include flag set.
    HostUI::QueueAnswer(HostUI::Answer::Exclusion({a, b}, true));
    HostUI::Click(r.labelled(L"Include/Exclude..."));
    ASSERT_EQ(pb()->Count(P::excludeList), 2);
    EXPECT_EQ(pb()->GetINode(P::excludeList, 0, 0), a);
    EXPECT_EQ(pb()->GetINode(P::excludeList, 0, 1), b);
    EXPECT_TRUE(pb()->GetInt(P::excludeListIncludeMod));

    HostUI::QueueAnswer(HostUI::Answer::Cancel(HostUI::AnswerKind::Exclusion));
    HostUI::Click(r.labelled(L"Include/Exclude..."));
    // A cancelled dialog leaves the two entries in place.
    EXPECT_EQ(pb()->Count(P::excludeList), 2);
}

// A pure red emission renders full red and opaque at the swatch centre, transparent off the
// sphere.
TEST_F(LightMaterial, SwatchShowsTheEmissionAndTheHostsShadeLeavesNothing) {
    pb()->SetValue(P::color, 0, Color(1.f, 0.f, 0.f));
    SwatchImage image;
    SwatchOptions options;
    options.size = 32;
    RenderSwatch(*mtl.get(), options, image);
    const std::uint8_t* centre = image.Pixel(16, 16);
    EXPECT_EQ(centre[0], 255);
    EXPECT_EQ(centre[1], 0);
    EXPECT_EQ(centre[3], 255);
    EXPECT_EQ(image.Pixel(0, 0)[3], 0) << "off the sphere";

    MtlEditSampleContext sc(32, 32);
    ASSERT_TRUE(sc.SetPixel(16, 16));
    // A known colour is put in the output first, so any change by Shade would show.
    sc.out.c = Color(0.25f, 0.5f, 0.75f);
    mtl->Shade(sc);
    EXPECT_EQ(sc.out.c, Color(0.25f, 0.5f, 0.75f));
}

// A node that already carries the material is dropped from the picked list; the other stays, and
// one warning box names the dropped node.
TEST_F(LightMaterial, ANodeThatHoldsTheMaterialCannotBeListedAndTheUserIsTold) {
    BoxNodes scene;
    INode *self = scene.make("Self"), *other = scene.make("Other");
    self->SetMtl(mtl.get());
    MtlRollout r(mtl.get(), L"Quenra Light Material");
    HostUI::QueueAnswer(HostUI::Answer::Exclusion({self, other}, false));
    HostUI::Click(r.labelled(L"Include/Exclude..."));
    ASSERT_EQ(pb()->Count(P::excludeList), 1);
    EXPECT_EQ(pb()->GetINode(P::excludeList, 0, 0), other);
    std::vector<HostUI::MessageBoxRecord> boxes = HostUI::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, MSTR(L"Quenra warning"));
    EXPECT_NE(boxes[0].text.find(L"Self"), MSTR::npos);
    // Detached before the scene goes away.
    self->SetMtl(nullptr);
}
