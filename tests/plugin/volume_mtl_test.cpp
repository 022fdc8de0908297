/*
 * Tests the volume material through the library: its viewport answers as absorption and emission
 * distances and colours change, and a save/load round trip of its parameters and map slots. It
 * also tests the rescaling of the absorption distance when loading blocks saved under older
 * versions. Each test gets a fresh QuenraVolumeMtl from the VolumeMaterial fixture, and P names
 * the class so parameter ids read P::name.
 */
#include <cmath>
#include "VolumeMtl/VolumeMtl.h"
#include "mtl_fixtures.h"

using namespace qtest;
using P = Quenra::VolumeMtl;

namespace {

class VolumeMaterial : public Library {
protected:
    Made<Mtl> mtl{"QuenraVolumeMtl"};
    IParamBlock2* pb() { return mtl.pb(); }
};

} // namespace

// At the default distances of zero the viewport shows white diffuse and no self-illumination. Once
// the distances are set, diffuse follows the absorption colour and self-illumination follows the
// emission colour.
TEST_F(VolumeMaterial, DistanceZeroTurnsAbsorptionAndEmissionOffInTheViewport) {
    EXPECT_EQ(mtl->GetDiffuse(0, FALSE), Color(1.f, 1.f, 1.f));
    EXPECT_EQ(mtl->GetSelfIllumColor(0, FALSE), Color(0.f, 0.f, 0.f));
    EXPECT_EQ(mtl->GetSelfIllum(0, FALSE), 1.f);
    EXPECT_FLOAT_EQ(mtl->GetXParency(0, FALSE), 0.7f);
    EXPECT_EQ(mtl->GetSpecular(0, FALSE), Color(0.f, 0.f, 0.f));

    pb()->SetValue(P::absorptionDist, 0, 2.f);
    pb()->SetValue(P::absorptionColor, 0, Color(0.2f, 0.3f, 0.4f));
    pb()->SetValue(P::emissionDist, 0, 1.f);
    pb()->SetValue(P::emissionColor, 0, Color(0.9f, 0.5f, 0.1f));
    EXPECT_EQ(mtl->GetDiffuse(0, FALSE), Color(0.2f, 0.3f, 0.4f));
    EXPECT_EQ(mtl->GetSelfIllumColor(0, FALSE), Color(0.9f, 0.5f, 0.1f));

    // The colours are read at the host's current time; the distances at time 0.
    AnimateSuspend suspend;
    SetAnimateMode(true);
    pb()->SetValue(P::absorptionColor, 4800, Color(1.f, 0.f, 0.f));
    SetAnimateMode(false);
    // GetDiffuse reads at the host's current time, so moving the time to 4800 shows the keyed red.
    GetCOREInterface()->SetTime(4800);
    EXPECT_EQ(mtl->GetDiffuse(0, FALSE), Color(1.f, 0.f, 0.f));
    Interval valid = FOREVER;
    // Update narrows the interval it is given, because the absorption colour now has a key.
    mtl->Update(2400, valid);
    EXPECT_FALSE(valid == FOREVER) << "an animated colour narrows the validity";
    GetCOREInterface()->SetTime(0);
    // Unsupported setters stop at the volume material's own sites, which appear at the end of the
    // message.
    EXPECT_THAT(assertionOf([&] { mtl->SetAmbient(Color(), 0); }), testing::EndsWith("VolumeMtl(94)"));
    EXPECT_THAT(assertionOf([&] { mtl->SetShininess(0.f, 0); }), testing::EndsWith("VolumeMtl(103)"));
}

// Two maps fill slots 0 and 1, the scattering check box is turned off and several values are
// moved. The saved and loaded copy must match them and keep both slot names and on states, and
// slot 2 has no map.
TEST_F(VolumeMaterial, RoundTripKeepsParametersAndMaps) {
    Made<Texmap> absorb("QuenraColor"), scatter("QuenraColor");
    mtl->SetSubTexmap(0, absorb.get());
    mtl->SetSubTexmap(1, scatter.get());
    pb()->SetValue(P::scatteringColorTexmapOn, 0, false);
    pb()->SetValue(P::absorptionDist, 0, 12.f);
    pb()->SetValue(P::scatteringDirectionality, 0, -0.5f);
    pb()->SetValue(P::singleBounce, 0, true);
    pb()->SetValue(P::emissionDist, 0, 3.f);
    Made<Mtl> back(savedAndLoaded(mtl.get()));
    ASSERT_NE(back.get(), nullptr);
    expectSameValues(pb(), back.pb(), false);
    EXPECT_EQ(back->GetSubTexmapSlotName(0), MSTR(L"Absorption"));
    EXPECT_EQ(back->GetSubTexmapSlotName(1), MSTR(L"Scattering"));
    EXPECT_TRUE(back->SubTexmapOn(0));
    EXPECT_FALSE(back->SubTexmapOn(1));
    EXPECT_EQ(back->GetSubTexmap(2), nullptr);
}

// Absorption distances saved under the listed versions 47346 and 47446 load as saved. Under every
// other listed version they are divided by ln 2, so 1 loads as about 1.4427 and 3 as about 4.328.
// A saved 0 stays 0, and a negative value is raised to 0.
TEST_F(VolumeMaterial, OlderBlocksMeasureAbsorptionInHalvings) {
    const float ln2 = std::log(2.f);
    struct Case {
        std::int64_t savedVersion;
        float saved, loaded;
    } cases[] = {
        {47346, 1.f, 1.f},
        {47446, 1.f, 1.f},
        {47447, 1.f, 1.f / ln2},
        {47345, 1.f, 1.f / ln2},
        {1, 1.f, 1.f / ln2},
        {1, 0.f, 0.f},
        {0xFFFFFFFF, 3.f, 3.f / ln2},
        // A negative distance from a damaged file ends at the range's start.
        {1, -2.f, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.savedVersion << " " << c.saved);
        pb()->SetValue(P::absorptionDist, 0, c.saved);
        // The second argument is the version the saved block is marked with before it is loaded
        // back.
        Made<Mtl> back(savedAndLoaded(mtl.get(), c.savedVersion));
        ASSERT_NE(back.get(), nullptr);
        EXPECT_NEAR(back.pb()->GetFloat(P::absorptionDist), c.loaded, 1e-5);
    }
}
