/*
 * Checks the shadow catcher material through its parameter block. The display colours the host
 * reads follow the shadow, reflection and back-plate parameters, and the display-colour setters
 * raise assertions. Saving and loading keep the parameters and the order of the six map slots.
 * Blocks saved under versions outside one span get their bump amount rescaled on load, and the
 * rollout enables its off-screen controls by projection mode and the environment switch.
 */
#include <deque>
#include "ShadowCatcherMtl/ShadowCatcherMtl.h"
#include "mtl_fixtures.h"

using namespace qtest;
using P = Quenra::ShadowCatcherMtl;

namespace {

// Each test gets a fresh material; pb() is that material's parameter block, which every test
// writes through.
class ShadowCatcher : public Library {
protected:
    Made<Mtl> mtl{"QuenraShadowCatcherMtl"};
    IParamBlock2* pb() { return mtl.pb(); }
};

} // namespace

TEST_F(ShadowCatcher, DisplayColoursComeFromShadowReflectionAndBackPlate) {
    EXPECT_EQ(mtl->GetDiffuse(0, FALSE), Color(1.f / 3.f, 1.f / 3.f, 1.f / 3.f));
    EXPECT_EQ(mtl->GetSpecular(0, FALSE), Color(0.f, 0.f, 0.f));
    EXPECT_FLOAT_EQ(mtl->GetShininess(0, FALSE), 0.5f);
    EXPECT_FLOAT_EQ(mtl->GetShinStr(0, FALSE), 1.52f * 0.0625f * 10.f * 0.5f);
    EXPECT_EQ(mtl->GetXParency(0, FALSE), 0.f);
    EXPECT_EQ(mtl->GetSelfIllumColor(0, FALSE), Color(0.5f, 0.5f, 0.5f));
    EXPECT_FLOAT_EQ(mtl->GetSelfIllum(0, FALSE), 0.5f);

    // From here each display value follows these writes. Shadow amount 6 shows as a grey of 2,
    // against 1/3 before. Specular is the reflect colour times the reflect level: (1, 0.5, 0) ×
    // 0.5 = (0.5, 0.25, 0). Self-illumination is the mean of the back-plate channels: (0.3 + 0.6 +
    // 0.9) / 3 = 0.6.
    pb()->SetValue(P::shadowAmount, 0, 6.f);
    pb()->SetValue(P::reflectLevel, 0, 0.5f);
    pb()->SetValue(P::colorReflect, 0, Color(1.f, 0.5f, 0.f));
    pb()->SetValue(P::reflectGlossiness, 0, 0.f);
    pb()->SetValue(P::reflectIor, 0, 999.f);
    pb()->SetValue(P::backplateColor, 0, Color(0.3f, 0.6f, 0.9f));
    EXPECT_EQ(mtl->GetDiffuse(0, FALSE), Color(2.f, 2.f, 2.f));
    EXPECT_EQ(mtl->GetSpecular(0, FALSE), Color(0.5f, 0.25f, 0.f));
    EXPECT_FLOAT_EQ(mtl->GetShininess(0, FALSE), 0.01f);
    EXPECT_FLOAT_EQ(mtl->GetShinStr(0, FALSE), 1.f * 10.f * 0.05f);
    EXPECT_FLOAT_EQ(mtl->GetSelfIllum(0, FALSE), 0.6f);
    // Each display-colour setter raises an assertion instead of storing a value, and the source
    // location at the end of each message tells the three apart.
    EXPECT_THAT(assertionOf([&] { mtl->SetAmbient(Color(), 0); }),
                testing::EndsWith("ShadowCatcherMtl(132)"));
    EXPECT_THAT(assertionOf([&] { mtl->SetSpecular(Color(), 0); }),
                testing::EndsWith("ShadowCatcherMtl(138)"));
    EXPECT_THAT(assertionOf([&] { mtl->SetShininess(0.f, 0); }), testing::EndsWith("ShadowCatcherMtl(141)"));
}

TEST_F(ShadowCatcher, RoundTripKeepsParametersAndSlotOrder) {
    const char* slots[] = {"Backplate",      "Off-screen map", "Fresnel IOR",
                           "Reflect gloss.", "Bump",           "Reflect color"};
    const ParamID maps[] = {P::backplateTexmap,         P::ofscreenMap, P::fresnelIorTexmap,
                            P::reflectGlossinessTexmap, P::bump,        P::reflectColorTexmap};
    // A deque never relocates existing elements on emplace_back, so each holder keeps its address
    // as more are added.
    std::deque<Made<Texmap>> made; // Made neither copies nor moves
    for (int i = 0; i < 6; ++i) {
        made.emplace_back("QuenraColor");
        mtl->SetSubTexmap(i, made.back().get());
        EXPECT_EQ(pb()->GetTexmap(maps[i]), made.back().get()) << slots[i];
    }
    pb()->SetValue(P::projectionMode, 0, 2);
    pb()->SetValue(P::alphaMode, 0, 2);
    pb()->SetValue(P::bumpAmount, 0, 3.5f);
    pb()->SetValue(P::offscreenColor, 0, Color(0.1f, 0.2f, 0.3f));
    pb()->SetValue(P::useEnviroOffscreen, 0, false);
    Made<Mtl> back(savedAndLoaded(mtl.get()));
    ASSERT_NE(back.get(), nullptr);
    expectSameValues(pb(), back.pb(), false);
    ASSERT_EQ(back->NumSubTexmaps(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(ToUTF8(back->GetSubTexmapSlotName(i).c_str()), slots[i]);
        EXPECT_NE(back->GetSubTexmap(i), nullptr);
        EXPECT_TRUE(back->SubTexmapOn(i));
    }
}

// Versions 12345 through 12445 load the bump amount as saved. Any version below or above that
// span, up to 0xFFFFFFFF, multiplies it by four, so 0.5 loads as 2. The product then stops at the
// range's ends: 500 loads as 999 rather than 2000, and -3 loads as 0 rather than -12.
TEST_F(ShadowCatcher, OlderBlocksHaveTheirBumpMadeFourTimesStronger) {
    struct Case {
        std::int64_t savedVersion;
        float saved, loaded;
    } cases[] = {
        {12345, 0.5f, 0.5f},
        {12400, 0.5f, 0.5f},
        {12445, 0.5f, 0.5f},
        {12446, 0.5f, 2.f},
        {12344, 0.5f, 2.f},
        {1, 0.5f, 2.f},
        {0xFFFFFFFF, 0.5f, 2.f},
        // Old values that the conversion would take beyond the range stop at its end.
        {1, 500.f, 999.f},
        {1, -3.f, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.savedVersion << " " << c.saved);
        pb()->SetValue(P::bumpAmount, 0, c.saved);
        Made<Mtl> back(savedAndLoaded(mtl.get(), c.savedVersion));
        ASSERT_NE(back.get(), nullptr);
        EXPECT_FLOAT_EQ(back.pb()->GetFloat(P::bumpAmount), c.loaded);
    }
}

// With projection mode 0 the switch is enabled, and the off-screen colour is enabled only while
// the switch is off. Modes 1 and 2 disable both.
TEST_F(ShadowCatcher, OffScreenControlsFollowProjectionAndEnvironment) {
    MtlRollout r(mtl.get(), L"Quenra Shadow Catcher Material");
    struct Case {
        int projection;
        bool enviro, offscreen, enviroSwitch;
    } cases[] = {
        {0, true, false, true}, {0, false, true, true}, {1, false, false, false}, {2, true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.projection << " " << c.enviro);
        pb()->SetValue(P::projectionMode, 0, c.projection);
        pb()->SetValue(P::useEnviroOffscreen, 0, c.enviro);
        // Lets the rollout handle the parameter changes before the enabled states are read.
        HostUI::Pump();
        EXPECT_EQ(r.enabled(L"Off-screen color:"), c.offscreen);
        EXPECT_EQ(r.enabled(L"Use enviro for off-screen rays"), c.enviroSwitch);
        EXPECT_FALSE(r.enabled(L"Preserve aspect ratio"));
    }
    // The map button beside the swatch follows it.
    HostUI::RolloutState rs = HostUI::GetRollout(r.hwnd);
    for (int id : rs.controlIds) {
        HostUI::ControlState cs = HostUI::GetControl(r.hwnd, id);
        // The last case left mode 2, which disables the swatch, so any control bound to the
        // off-screen map must be disabled too.
        if (cs.param == P::ofscreenMap) {
            EXPECT_FALSE(cs.enabled);
        }
    }
}
