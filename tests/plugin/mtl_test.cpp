/*
 * Tests the plugin's main material: display queries and requirement flags, the requirements cache,
 * sub-map slots, and which parameter changes announce a displacement change. Most of the file
 * checks how an old block is converted on load according to the version it was saved as, including
 * the move of old rounded-edge settings into a round-edges map and the repair of out-of-range
 * values. reloaded saves a material as a chosen version and loads it back, read collects the
 * converted fields, and patchDouble edits a raw stored value. CallbackOnly with
 * BlockWithoutLoadInfo drives a load that lacks post-load information. The remaining tests open
 * the material editor and check small map buttons, editor reuse, deletion while rollouts are open,
 * control enabling and controls shown only in the development set-up.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <imtl.h>
#include <sceneio.h>
#include <quenra/Exception.h>
#include <quenra/WinApi.h>
#include "LibraryFixture.h"

using namespace qtest;

namespace {

// The main material's parameter ids, written out here: they are stored in scenes.
enum MtlParam : ParamID {
    // Parameter ids of the main material's block, each matching the number the block uses.
    colorDiffuse = 101,
    colorReflect = 102,
    colorRefract = 103,
    colorOpacity = 105,
    colorSelfIllum = 107,
    levelDiffuse = 121,
    levelReflect = 122,
    levelRefract = 123,
    levelOpacity = 127,
    levelSelfIllum = 128,
    reflectGlossiness = 180,
    fresnelIor = 182,
    absorptionDistance = 188,
    bsdf = 202,
    thin = 210,
    caustics = 211,
    visibleInMasks = 314,
    displacementWaterLevelOn = 316,
    legacyMode = 318,
    anisotropyOrientationMode = 400,
    legacyA7 = 213,
    legacyBrdfNormalization = 317,
    legacyColoredOpacity = 319,
    texmapDiffuse = 141,
    texmapOnDiffuse = 161,
    texmapReflect = 142,
    texmapOnReflect = 162,
    texmapBump = 147,
    texmapOnBump = 167,
    mapamountBump = 296,
    texmapDisplace = 154,
    texmapOnDisplacement = 174,
    oldRadius = 196,
    oldSamples = 197,
    oldHiddenInMasks = 212,
    oldRadiusMap = 311,
    oldRadiusMapOn = 312,
};
// Parameter ids of the round-edges map's block, which old rounded-edge settings move into on load.
enum RoundEdgesParam : ParamID {
    reRadius = 600,
    reSamples = 601,
    reMapRadius = 602,
    reMapOnRadius = 603,
    reBump = 604,
    reBumpOn = 605,
    reBumpStrength = 606
};

// The version the current build writes. Saving as this version makes the load convert nothing, as
// the rounded-edges test checks.
constexpr DWORD CURRENT = 1983719;
// The control id of a small map button is this base plus the slot index, so slot 6 has id 2506.
constexpr int SMALL_BUTTON = 2500; // + slot

// Saves the material as the given version and loads it back. A failed load yields a holder of null
// with the failure already recorded, so callers check the result before using it.
Made<::Mtl> reloaded(::Mtl* mtl, std::int64_t savedAs) {
    mtl->GetParamBlock(0)->SetSaveAs(savedAs);
    std::vector<char> bytes;
    std::string error;
    EXPECT_TRUE(SaveToBuffer(mtl, bytes, &error)) << error;
    auto* back = dynamic_cast<::Mtl*>(LoadFromBuffer(bytes, &error));
    EXPECT_NE(back, nullptr) << error;
    return Made<::Mtl>(back);
}

Class_ID classOf(const char* name) { return ClassDirectory::Get().FindByName(name)->ClassID(); }

Texmap* makeMap(const char* name) {
    return static_cast<Texmap*>(ClassDirectory::Get().FindByName(name)->Create(FALSE));
}

// Sees every notice the material sends its dependents.
class Listener : public ReferenceMaker {
public:
    // The reference is made through ReplaceReference, and target is set by the SetReference
    // override.
    explicit Listener(ReferenceTarget* t) { ReplaceReference(0, t); }
    // Releases the reference first, so the material no longer notifies this object after it is
    // destroyed.
    ~Listener() override { DeleteAllRefsFromMe(); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return target; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID& part, RefMessage msg) override {
        messages.push_back({msg, part});
        return REF_SUCCEED;
    }
    // Counts only messages equal to m, whatever their part.
    int count(RefMessage m) const {
        return int(std::count_if(messages.begin(), messages.end(), [&](auto& p) { return p.first == m; }));
    }
    std::vector<std::pair<RefMessage, PartID>> messages;
    ReferenceTarget* target = nullptr;

protected:
    void SetReference(int, RefTargetHandle t) override { target = t; }
};

class MainMtl : public Library {
protected:
    // The editor is closed before the base teardown, so no rollout stays bound to a material the
    // fixture is about to release.
    void TearDown() override {
        HostUI::CloseMtlEditor();
        Library::TearDown();
    }
    ParamDlg* openInEditor(::Mtl* m) {
        // Opens the editor with the material's own parameter dialog, as the host would.
        return HostUI::OpenInMtlEditor(m, [m](HWND h, IMtlParams* ip) { return m->CreateParamDlg(h, ip); });
    }
    HWND smallButton(const char* rollout, int slot) {
        // Finds the rollout by its title, then the button by base id plus slot.
        return HostUI::FindControl(HostUI::FindRollout(FromUTF8(rollout)), SMALL_BUTTON + slot);
    }
};

TEST_F(MainMtl, DisplayQueriesAndRequirements) {
    Made<::Mtl> m("QuenraMtl");
    IParamBlock2* pb = m.pb();
    EXPECT_EQ(m->GetAmbient(), Color(0.f, 0.f, 0.f));
    EXPECT_EQ(m->GetDiffuse(), Color(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(m->GetSpecular(), Color(0.f, 0.f, 0.f));
    EXPECT_FLOAT_EQ(m->GetShininess(), 1.f);
    EXPECT_NEAR(m->GetShinStr(), 0.95f, 1e-6f);
    EXPECT_FLOAT_EQ(m->GetXParency(), 0.f);
    // The defaults give these display values and the listed requirement flags.
    EXPECT_EQ(m->LocalRequirements(0), 0x709u);

    // Raising the refraction level to 1 raises transparency and adds one more requirement bit.
    pb->SetValue(levelRefract, 0, 1.f);
    EXPECT_NEAR(m->GetXParency(), 0.891f, 1e-6f);
    EXPECT_EQ(m->LocalRequirements(0), 0x800709u);

    pb->SetValue(reflectGlossiness, 0, 0.f);
    pb->SetValue(fresnelIor, 0, 999.f);
    EXPECT_FLOAT_EQ(m->GetShininess(), 0.01f);
    EXPECT_NEAR(m->GetShinStr(), 0.5f, 1e-6f); // min(1, 62.4) * 10 * 0.05
    pb->SetValue(colorSelfIllum, 0, Color(0.2f, 0.4f, 0.6f));
    pb->SetValue(levelSelfIllum, 0, 2.f);
    // The self-illumination colour is scaled by its level without clamping: (0.2, 0.4, 0.6) times
    // 2 gives (0.4, 0.8, 1.2).
    EXPECT_EQ(m->GetSelfIllumColor(), Color(0.4f, 0.8f, 1.2f));
    EXPECT_NEAR(m->GetSelfIllum(), 0.8f, 1e-6f);
    EXPECT_TRUE(m->GetSelfIllumColorOn());

    m->SetDiffuse(Color(1.f, 0.f, 0.f), 0);
    // Lowering the diffuse level between two SetDiffuse calls shows that SetDiffuse resets the
    // level.
    pb->SetValue(levelDiffuse, 0, 0.25f);
    m->SetDiffuse(Color(1.f, 0.f, 0.f), 0);
    EXPECT_EQ(m->GetDiffuse(), Color(1.f, 0.f, 0.f)); // the level goes back to 1

    // These setters have no parameter behind them and must raise the plugin's assertion exception
    // with code 123. Its text must start with "STOP@" and name the call. A call that returns
    // normally is reported as a failure.
    for (auto call : std::vector<std::pair<std::function<void()>, const char*>>{
             {[&] { m->SetAmbient(Color(), 0); }, "Mtl(129)"},
             {[&] { m->SetSpecular(Color(), 0); }, "Mtl(138)"},
             {[&] { m->SetShininess(0.5f, 0); }, "Mtl(141)"}}) {
        try {
            call.first();
            ADD_FAILURE() << "no assertion for " << call.second;
        } catch (const Quenra::Exception& e) {
            EXPECT_EQ(e.code(), 123);
            EXPECT_EQ(std::string(e.what()).rfind("STOP@", 0), 0u);
            EXPECT_NE(std::string(e.what()).find(call.second), std::string::npos) << e.what();
        }
    }
}

TEST_F(MainMtl, RequirementsAreCachedUntilUpdateOrAChange) {
    Made<::Mtl> m("QuenraMtl");
    // The first call computes and caches the flags.
    EXPECT_EQ(m->Requirements(0), 0x709u);
    // A change of the block invalidates the cache through the notification.
    m.pb()->SetValue(levelRefract, 0, 1.f);
    EXPECT_EQ(m->Requirements(0), 0x800709u);
    // Touching the entries directly bypasses notifications: the cached answer stays until Update.
    const_cast<PBEntry&>(m.pb()->Entries(levelRefract)[0]).num.c[0] = 0.0;
    // Even with another argument, the stale cached answer comes back.
    EXPECT_EQ(m->Requirements(7), 0x800709u);
    Interval valid = FOREVER;
    // Update recomputes from the block's current values, which drops the cached refraction bit.
    m->Update(0, valid);
    EXPECT_EQ(m->Requirements(7), 0x709u);
}

TEST_F(MainMtl, SubMapSlots) {
    Made<::Mtl> m("QuenraMtl");
    ASSERT_EQ(m->NumSubTexmaps(), 22);
    EXPECT_EQ(m->GetSubTexmapSlotName(0), MSTR(L"Diffuse color"));
    EXPECT_EQ(m->GetSubTexmapSlotName(13), MSTR(L"Bump"));
    EXPECT_EQ(m->GetSubTexmapSlotName(18), MSTR(L"Scatter color"));
    // Slots 19 to 21 lie inside the count of 22 but have no name, map or switch, in the same way
    // as the out-of-range indices.
    for (int i : {-1, 19, 20, 21, 22}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m->GetSubTexmapSlotName(i), MSTR());
        EXPECT_EQ(m->GetSubTexmap(i), nullptr);
        EXPECT_FALSE(m->SubTexmapOn(i));
    }
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(m->MapSlotType(i), i == 15 || i == 16 ? MAPSLOT_ENVIRON : MAPSLOT_TEXTURE) << i;

    Texmap* map = makeMap("QuenraColor");
    m->SetSubTexmap(20, map); // no parameter behind the slot: ignored
    EXPECT_EQ(m->GetSubTexmap(20), nullptr);
    EXPECT_FALSE(m->SubTexmapOn(0)); // no map
    m->SetSubTexmap(0, map);
    EXPECT_EQ(m.pb()->GetTexmap(texmapDiffuse), map);
    EXPECT_TRUE(m->SubTexmapOn(0));
    // A slot counts as on only with both a map and its switch set.
    m.pb()->SetValue(texmapOnDiffuse, 0, false);
    EXPECT_FALSE(m->SubTexmapOn(0));
}

// The listed message is sent only when the displacement map parameter changes while its switch is
// on, and it carries part 0. Setting the map while the switch is off, turning the switch on, or
// changing another map's parameter sends nothing. So the count goes 0, 0, 1, 1.
TEST_F(MainMtl, DisplacementChangeIsAnnouncedOnlyWhileTheSlotIsOn) {
    Made<::Mtl> m("QuenraMtl");
    Listener listener(m.get());
    Texmap* a = makeMap("QuenraColor");
    m.pb()->SetValue(texmapOnDisplacement, 0, false);
    m.pb()->SetValue(texmapDisplace, 0, static_cast<ReferenceTarget*>(a));
    EXPECT_EQ(listener.count(0x10293), 0);
    m.pb()->SetValue(texmapOnDisplacement, 0, true);
    EXPECT_EQ(listener.count(0x10293), 0); // only the map parameter announces
    m.pb()->SetValue(texmapDisplace, 0, static_cast<ReferenceTarget*>(nullptr));
    ASSERT_EQ(listener.count(0x10293), 1);
    for (auto& [msg, part] : listener.messages)
        if (msg == 0x10293) {
            EXPECT_EQ(part, 0u);
        }
    m.pb()->SetValue(texmapDiffuse, 0, static_cast<ReferenceTarget*>(makeMap("QuenraColor")));
    EXPECT_EQ(listener.count(0x10293), 1);
}

// What the conversion on load decides, read back from a reloaded block.
struct Converted {
    // One field for each outcome of the conversion on load. emptySlotOn reads the reflection
    // slot's switch, because that slot has no map in the saved state.
    bool legacyA7, legacyBrdf, legacyColored, legacyMode, visibleInMasks, waterOn, emptySlotOn;
    int bsdf;
    float absorption, bumpAmount;
};

// Integer parameters are read as flags by comparing them with zero.
Converted read(IParamBlock2* pb) {
    return {pb->GetInt(legacyA7) != 0,
            pb->GetInt(legacyBrdfNormalization) != 0,
            pb->GetInt(legacyColoredOpacity) != 0,
            pb->GetInt(legacyMode) != 0,
            pb->GetInt(visibleInMasks) != 0,
            pb->GetInt(displacementWaterLevelOn) != 0,
            pb->GetInt(texmapOnReflect) != 0,
            pb->GetInt(bsdf),
            pb->GetFloat(absorptionDistance),
            pb->GetFloat(mapamountBump)};
}

TEST_F(MainMtl, ConversionOnLoadBySavedVersion) {
    // Absorption of 1 scaled by 1/ln 2 is about 1.4427. This is the value expected when every
    // conversion step runs.
    const float A = 1.f / std::log(2.f);
    // Saved state: legacy A7 and BRDF normalisation on, legacy mode off, hidden in masks (old flag),
    // water level off, Phong, an empty reflection slot switched off, a colour map as bump at 0.5.
    // clang-format off
    struct Case { std::int64_t version; Converted expect; } cases[] = {
        //            A7     brdf   color  mode   masks  water  slot  bsdf absorb bump
        {1983719,    {true,  true,  false, false, true,  false, false, 0, 1.f,   0.5f}},
        {1983720,    {true,  true,  false, false, true,  false, false, 0, 1.f,   0.5f}},
        {1983819,    {true,  true,  false, false, true,  false, false, 0, 1.f,   0.5f}},
        {1983718,    {true,  true,  false, false, true,  false, false, 0, 1.f,   0.5f}},
        {1983717,    {false, false, true,  true,  true,  false, false, 0, 1.f,   0.5f}},
        {1983716,    {false, false, true,  true,  true,  false, false, 0, 1.f,   2.f}},
        {1983715,    {false, true,  true,  true,  true,  false, false, 0, 1.f,   2.f}},
        {1983714,    {false, true,  true,  true,  true,  true,  false, 3, 1.f,   2.f}},
        {1983713,    {false, true,  true,  true,  true,  true,  true,  3, 1.f,   2.f}},
        {1983712,    {false, true,  true,  true,  false, true,  true,  3, 1.f,   2.f}},
        // Older than all numbered versions, and numbers no build wrote: every step.
        {1983711,    {true,  true,  true,  true,  false, true,  true,  3, A,     2.f}},
        {1983820,    {true,  true,  true,  true,  false, true,  true,  3, A,     2.f}},
        {0,          {true,  true,  true,  true,  false, true,  true,  3, A,     2.f}},
        {0xFFFFFFFF, {true,  true,  true,  true,  false, true,  true,  3, A,     2.f}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Versions 1983718 and newer numbered ones load unchanged. Going down the table, each
        // older version adds a step. For example, 1983716 multiplies the colour bump amount by 4
        // (0.5 becomes 2), 1983714 turns the water level on and sets bsdf to 3, 1983713 turns on
        // the empty reflection slot's switch, and 1983712 turns the old hidden flag into visible
        // false.
        SCOPED_TRACE(c.version);
        Made<::Mtl> m("QuenraMtl");
        IParamBlock2* pb = m.pb();
        pb->SetValue(legacyA7, 0, true);
        pb->SetValue(legacyBrdfNormalization, 0, true);
        pb->SetValue(oldHiddenInMasks, 0, true);
        pb->SetValue(bsdf, 0, 0);
        pb->SetValue(texmapOnReflect, 0, false);
        pb->SetValue(absorptionDistance, 0, 1.f);
        pb->SetValue(texmapBump, 0, static_cast<ReferenceTarget*>(makeMap("QuenraColor")));
        pb->SetValue(mapamountBump, 0, 0.5f);
        // The block is written as the case's version and converted while it loads.
        Made<::Mtl> back = reloaded(m.get(), c.version);
        ASSERT_NE(back.get(), nullptr);
        Converted got = read(back.pb());
        const Converted& e = c.expect;
        EXPECT_EQ(got.legacyA7, e.legacyA7);
        EXPECT_EQ(got.legacyBrdf, e.legacyBrdf);
        EXPECT_EQ(got.legacyColored, e.legacyColored);
        EXPECT_EQ(got.legacyMode, e.legacyMode);
        EXPECT_EQ(got.visibleInMasks, e.visibleInMasks);
        EXPECT_EQ(got.waterOn, e.waterOn);
        EXPECT_EQ(got.emptySlotOn, e.emptySlotOn);
        EXPECT_EQ(got.bsdf, e.bsdf);
        EXPECT_NEAR(got.absorption, e.absorption, 1e-5f);
        EXPECT_FLOAT_EQ(got.bumpAmount, e.bumpAmount);
        // A slot with a map keeps its switch; the bump map stays where it was (no rounded edges).
        EXPECT_EQ(back.pb()->GetTexmap(texmapBump)->ClassID(), classOf("QuenraColor"));
    }
}

TEST_F(MainMtl, LegacyModeOfOldBlocksThatHadItOnKeepsTheirFlags) {
    Made<::Mtl> m("QuenraMtl");
    m.pb()->SetValue(legacyMode, 0, true);
    m.pb()->SetValue(legacyA7, 0, true);
    // With legacy mode already on, a 1983716 block keeps legacy A7 set instead of losing it as in
    // that version's table row.
    Made<::Mtl> back = reloaded(m.get(), 1983716);
    Converted got = read(back.pb());
    EXPECT_TRUE(got.legacyA7);
    EXPECT_FALSE(got.legacyBrdf); // as loaded: step 5 is for older blocks
    EXPECT_TRUE(got.legacyMode);
}

TEST_F(MainMtl, NormalMapInTheBumpSlotKeepsItsAmount) {
    Made<::Mtl> m("QuenraMtl");
    m.pb()->SetValue(texmapBump, 0, static_cast<ReferenceTarget*>(makeMap("QuenraNormal")));
    m.pb()->SetValue(mapamountBump, 0, 0.5f);
    Made<::Mtl> back = reloaded(m.get(), 1983716);
    // A normal map's bump amount is not multiplied by 4 as a colour map's is, so 0.5 stays 0.5.
    // The legacy flags are still converted.
    EXPECT_FLOAT_EQ(back.pb()->GetFloat(mapamountBump), 0.5f);
    EXPECT_TRUE(back.pb()->GetInt(legacyColoredOpacity));
    EXPECT_TRUE(back.pb()->GetInt(legacyMode));
}

TEST_F(MainMtl, RoundedEdgesOfOldBlocksMoveIntoARoundEdgesMap) {
    // Both 1983718 and the older 1983700 carry old rounded-edge settings, which move into a
    // round-edges map placed in the bump slot.
    for (std::int64_t version : {std::int64_t(1983718), std::int64_t(1983700)}) {
        SCOPED_TRACE(version);
        Made<::Mtl> m("QuenraMtl");
        IParamBlock2* pb = m.pb();
        Texmap* bump = makeMap("QuenraColor");
        Texmap* radiusMap = makeMap("QuenraOutput");
        pb->SetValue(oldRadius, 0, 2.5f);
        pb->SetValue(oldSamples, 0, 12);
        pb->SetValue(oldRadiusMap, 0, static_cast<ReferenceTarget*>(radiusMap));
        pb->SetValue(oldRadiusMapOn, 0, true);
        pb->SetValue(texmapBump, 0, static_cast<ReferenceTarget*>(bump));
        pb->SetValue(texmapOnBump, 0, false);
        pb->SetValue(mapamountBump, 0, 0.75f);
        Made<::Mtl> back = reloaded(m.get(), version);
        IParamBlock2* b = back.pb();
        Texmap* edges = b->GetTexmap(texmapBump);
        ASSERT_NE(edges, nullptr);
        ASSERT_EQ(edges->ClassID(), classOf("QuenraRoundEdges"));
        // The slot is switched on with amount 1. The former bump map moves inside the round-edges
        // map together with its own switch, which is off, and its amount.
        EXPECT_TRUE(b->GetInt(texmapOnBump));
        EXPECT_FLOAT_EQ(b->GetFloat(mapamountBump), 1.f);
        IParamBlock2* e = edges->GetParamBlock(0);
        EXPECT_FLOAT_EQ(e->GetFloat(reRadius), 2.5f);
        EXPECT_EQ(e->GetInt(reSamples), 12);
        ASSERT_NE(e->GetTexmap(reMapRadius), nullptr);
        EXPECT_EQ(e->GetTexmap(reMapRadius)->ClassID(), classOf("QuenraOutput"));
        EXPECT_TRUE(e->GetInt(reMapOnRadius));
        ASSERT_NE(e->GetTexmap(reBump), nullptr);
        EXPECT_EQ(e->GetTexmap(reBump)->ClassID(), classOf("QuenraColor"));
        EXPECT_FALSE(e->GetInt(reBumpOn));
        // Blocks older than 1983717 multiplied the colour map's bump by 4 first.
        EXPECT_FLOAT_EQ(e->GetFloat(reBumpStrength), version < 1983717 ? 3.f : 0.75f);
    }
    // Without a radius, or from the current version, nothing moves.
    for (auto [radius, version] :
         {std::pair{0.f, std::int64_t(1983718)}, std::pair{2.5f, std::int64_t(CURRENT)}}) {
        Made<::Mtl> m("QuenraMtl");
        m.pb()->SetValue(oldRadius, 0, radius);
        Made<::Mtl> back = reloaded(m.get(), version);
        EXPECT_EQ(back.pb()->GetTexmap(texmapBump), nullptr);
    }
}

// Replaces a stored double in saved bytes (a value no SetValue accepts) and reseals the file.
void patchDouble(std::vector<char>& bytes, double from, double to) {
    // Scans every byte offset, aligned or not, for the first exact bit match of from. Only that
    // first occurrence is replaced, and a missing value fails the test.
    for (size_t i = 0; i + sizeof(double) <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, &from, sizeof(double)) == 0) {
            std::memcpy(bytes.data() + i, &to, sizeof(double));
            // Resealing after the edit lets the changed buffer load.
            SealBuffer(bytes);
            return;
        }
    ADD_FAILURE() << "value not found";
}

TEST_F(MainMtl, OldValuesOutOfRangeAreBroughtIntoRange) {
    Made<::Mtl> m("QuenraMtl");
    IParamBlock2* pb = m.pb();
    pb->SetValue(texmapBump, 0, static_cast<ReferenceTarget*>(makeMap("QuenraColor")));
    // 30 times 4 is 120, which the load clamps to 99 in the round-edges map's bump strength.
    pb->SetValue(mapamountBump, 0, 30.f);      // times 4 lies beyond 99
    pb->SetValue(absorptionDistance, 0, -2.f); // a negative distance from a damaged file
    pb->SetValue(oldRadius, 0, 1.f);
    pb->SetValue(oldSamples, 0, 1234.5678f > 0 ? 7 : 0);
    pb->SetSaveAs(1983700);
    std::vector<char> bytes;
    std::string error;
    ASSERT_TRUE(SaveToBuffer(m.get(), bytes, &error)) << error;
    Made<::Mtl> back(dynamic_cast<::Mtl*>(LoadFromBuffer(bytes, &error)));
    ASSERT_NE(back.get(), nullptr) << error;
    // The negative distance is brought up to 0.
    EXPECT_FLOAT_EQ(back.pb()->GetFloat(absorptionDistance), 0.f);
    Texmap* edges = back.pb()->GetTexmap(texmapBump);
    ASSERT_NE(edges, nullptr);
    EXPECT_FLOAT_EQ(edges->GetParamBlock(0)->GetFloat(reBumpStrength), 99.f);

    // A NaN distance in the file becomes the default rather than poisoning the material.
    Made<::Mtl> nan("QuenraMtl");
    nan.pb()->SetValue(absorptionDistance, 0, 1234.5f);
    nan.pb()->SetSaveAs(1983700);
    bytes.clear();
    ASSERT_TRUE(SaveToBuffer(nan.get(), bytes, &error)) << error;
    // Replaces the stored 1234.5 with a NaN, which SetValue would not have let through.
    patchDouble(bytes, 1234.5, std::nan(""));
    Made<::Mtl> healed(dynamic_cast<::Mtl*>(LoadFromBuffer(bytes, &error)));
    ASSERT_NE(healed.get(), nullptr) << error;
    EXPECT_FLOAT_EQ(healed.pb()->GetFloat(absorptionDistance), 0.f);
    // A 1983700 block also runs the legacy mode step.
    EXPECT_TRUE(healed.pb()->GetInt(legacyMode));
}

TEST_F(MainMtl, SomethingOtherThanAMapInTheBumpSlot) {
    // A material where the bump map belongs: neither multiplied nor kept as the additional bump.
    for (std::int64_t version : {std::int64_t(1983716), std::int64_t(1983718)}) {
        SCOPED_TRACE(version);
        Made<::Mtl> m("QuenraMtl");
        IParamBlock2* pb = m.pb();
        pb->SetValue(texmapBump, 0,
                     static_cast<ReferenceTarget*>(
                         static_cast<::Mtl*>(ClassDirectory::Get().FindByName("QuenraMtl")->Create())));
        pb->SetValue(mapamountBump, 0, 0.5f);
        // Only the 1983718 run has a radius, so only it builds a round-edges map. The 1983716 run
        // checks just the bump amount scaling.
        pb->SetValue(oldRadius, 0, version == 1983718 ? 1.f : 0.f);
        Made<::Mtl> back = reloaded(m.get(), version);
        ASSERT_NE(back.get(), nullptr);
        if (version == 1983716) {
            // A material in the bump slot is not multiplied by 4.
            EXPECT_FLOAT_EQ(back.pb()->GetFloat(mapamountBump), 0.5f);
        } else {
            Texmap* edges = back.pb()->GetTexmap(texmapBump);
            ASSERT_NE(edges, nullptr);
            // The material is not carried into the round-edges map's bump slot either.
            EXPECT_EQ(edges->GetParamBlock(0)->GetTexmap(reBump), nullptr);
        }
    }
}

// A load that only collects the post-load callback, for a block of our choosing.
class CallbackOnly : public ILoad {
public:
    // Reporting the end at once stops any chunk loop before its first chunk.
    IOResult OpenChunk() override { return IO_END; }
    USHORT CurChunkID() override { return 0; }
    unsigned long long CurChunkLength() override { return 0; }
    IOResult CloseChunk() override { return IO_OK; }
    int CurChunkDepth() override { return 0; }
    // Reads report zero bytes and an error.
    IOResult Read(void*, ULONG, ULONG* n) override { return *n = 0, IO_ERROR; }
    IOResult ReadWStringChunk(MSTR&) override { return IO_ERROR; }
    IOResult ReadCStringChunk(std::string&) override { return IO_ERROR; }
    void RegisterPostLoadCallback(PostLoadCallback* cb) override { callbacks.push_back(cb); }
    void SetError(const std::string&) override {}
    ReferenceTarget* GetObjectByRefID(int) override { return nullptr; }
    std::vector<PostLoadCallback*> callbacks;
};

// A block that answers null when asked for its post-load information interface and otherwise
// behaves like the base block.
class BlockWithoutLoadInfo : public IParamBlock2 {
public:
    using IParamBlock2::IParamBlock2;
    BaseInterface* GetInterface(Interface_ID id) override {
        return id == IPARAMBLOCK2POSTLOADINFO_ID ? nullptr : IParamBlock2::GetInterface(id);
    }
    using IParamBlock2::GetInterface;
};

TEST_F(MainMtl, BlockWithoutLoadInformationIsLeftAsLoaded) {
    Made<::Mtl> m("QuenraMtl");
    auto* block = new BlockWithoutLoadInfo(m.pb()->GetDesc(), m.get());
    // Puts the custom block in place of the material's own block.
    ASSERT_EQ(m->ReplaceReference(0, block), REF_SUCCEED);
    ASSERT_EQ(m->GetParamBlock(0), block);
    CallbackOnly load;
    ASSERT_EQ(m->Load(&load), IO_OK);
    ASSERT_EQ(load.callbacks.size(), 1u);
    // Running the callback applies the on-load conversion to the block.
    load.callbacks[0]->proc(&load); // deletes itself
    // Without load information the conversion does not run, so the flags keep their defaults.
    EXPECT_FALSE(block->GetInt(legacyMode));
    EXPECT_FALSE(block->GetInt(legacyColoredOpacity));
    EXPECT_FALSE(block->GetInt(displacementWaterLevelOn));
}

TEST_F(MainMtl, SmallButtonsFollowTheirSlots) {
    Made<::Mtl> m("QuenraMtl");
    openInEditor(m.get());
    HWND diffuse = smallButton("Basic options", 0);
    // The button text shows the slot's state: a space for no map, "M" for a map with its switch
    // on, and "m" for a map with its switch off.
    EXPECT_EQ(HostUI::GetControl(diffuse).text, MSTR(L" "));
    Texmap* map = makeMap("QuenraColor");
    m->SetSubTexmap(0, map);
    EXPECT_EQ(HostUI::GetControl(diffuse).text, MSTR(L"M"));
    m.pb()->SetValue(texmapOnDiffuse, 0, false);
    EXPECT_EQ(HostUI::GetControl(diffuse).text, MSTR(L"m"));
    m->SetSubTexmap(0, nullptr);
    EXPECT_EQ(HostUI::GetControl(diffuse).text, MSTR(L" "));
    // A map deleted by the host leaves the slot empty.
    Texmap* gone = makeMap("QuenraColor");
    m.pb()->SetValue(texmapOnDiffuse, 0, true);
    m->SetSubTexmap(0, gone);
    EXPECT_EQ(HostUI::GetControl(diffuse).text, MSTR(L"M"));
    gone->DeleteMe();
    EXPECT_EQ(HostUI::GetControl(diffuse).text, MSTR(L" "));

    // Buttons live in their slots' rollouts; bump and environment slots have none.
    EXPECT_NO_THROW(smallButton("Advanced options", 12));
    EXPECT_NO_THROW(smallButton("Volumetric absorption and scattering", 17));
    EXPECT_NO_THROW(smallButton("Basic options", 14));
    for (int slot : {13, 15, 16})
        EXPECT_EQ(GetDlgItem(HostUI::FindRollout(L"Basic options"), SMALL_BUTTON + slot), nullptr);

    // A click asks the editor to go to the slot's map.
    HostUI::ClearPostedMessages();
    HostUI::Click(smallButton("Basic options", 6));
    auto posted = HostUI::PostedMessages(HostUI::MtlEditorHWnd());
    // One message is posted to the editor window, carrying the slot index in wParam and the
    // material pointer in lParam.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].msg, 0x4402u);
    EXPECT_EQ(posted[0].wParam, WPARAM(6));
    EXPECT_EQ(posted[0].lParam, LPARAM(static_cast<::Mtl*>(m.get())));

    // Maps dropped on a small button go into its slot; other things are refused.
    Texmap* dropped = makeMap("QuenraColor");
    // A map dropped on slot 1's button lands in the reflection map parameter and updates the
    // button. A material dropped on a button is refused.
    EXPECT_TRUE(HostUI::DropOn(smallButton("Basic options", 1), dropped));
    EXPECT_EQ(m.pb()->GetTexmap(texmapReflect), dropped);
    EXPECT_EQ(HostUI::GetControl(smallButton("Basic options", 1)).text, MSTR(L"M"));
    Made<::Mtl> other("QuenraMtl");
    EXPECT_FALSE(HostUI::DropOn(smallButton("Basic options", 2), other.get()));
}

TEST_F(MainMtl, EditorReuseHandsTheRolloutsToTheNextMaterial) {
    Made<::Mtl> a("QuenraMtl");
    Made<::Mtl> b("QuenraMtl");
    b->SetSubTexmap(0, makeMap("QuenraColor"));
    openInEditor(a.get());
    HWND diffuse = smallButton("Basic options", 0);
    EXPECT_EQ(HostUI::GetControl(diffuse).text, MSTR(L" "));
    openInEditor(b.get());
    // Opening the second material reuses the same control, now bound to b.
    EXPECT_EQ(smallButton("Basic options", 0), diffuse); // the same rollouts
    EXPECT_EQ(HostUI::GetControl(diffuse).text, MSTR(L"M"));
    // A change to the former material must not reach the button.
    a->SetSubTexmap(0, makeMap("QuenraColor")); // the former material no longer drives the button
    b.pb()->SetValue(texmapOnDiffuse, 0, false);
    EXPECT_EQ(HostUI::GetControl(diffuse).text, MSTR(L"m"));
    HostUI::ClearPostedMessages();
    HostUI::Click(diffuse);
    auto posted = HostUI::PostedMessages(HostUI::MtlEditorHWnd());
    ASSERT_EQ(posted.size(), 1u);
    // The click now names b as the material to go to.
    EXPECT_EQ(posted[0].lParam, LPARAM(static_cast<::Mtl*>(b.get())));
    HostUI::CloseMtlEditor();
    // Closing the editor must release every control handle.
    EXPECT_EQ(HostUI::OutstandingControlHandles(), 0);
}

TEST_F(MainMtl, MaterialDeletedWhileItsRolloutsAreOpen) {
    auto* m = static_cast<::Mtl*>(ClassDirectory::Get().FindByName("QuenraMtl")->Create());
    IParamBlock2* pb = m->GetParamBlock(0);
    // With the block locked, deleting the material leaves the block alive under open rollouts.
    pb->LockAutoDelete(true); // a script holding the block keeps the rollouts alive
    openInEditor(m);
    HWND diffuse = smallButton("Basic options", 0);
    m->DeleteMe();
    // The material's deletion must still release its control handles, and clicking any window that
    // remains must not throw.
    EXPECT_EQ(HostUI::OutstandingControlHandles(), 0);
    if (IsWindow(diffuse)) {
        EXPECT_NO_THROW(HostUI::Click(diffuse));
    }
    HostUI::CloseMtlEditor();
    // Unlocks the block and lets it delete itself now that nothing holds it.
    pb->LockAutoDelete(false);
    pb->MaybeAutoDelete();
}

TEST_F(MainMtl, RolloutsEnableTheirControlsOnRepaint) {
    Made<::Mtl> m("QuenraMtl");
    IParamBlock2* pb = m.pb();
    openInEditor(m.get());
    HWND basic = HostUI::FindRollout(L"Basic options");
    HWND advanced = HostUI::FindRollout(L"Advanced options");
    struct Case {
        std::vector<std::pair<ParamID, int>> set;
        HWND rollout;
        int control;
        bool enabled;
    } cases[] = {
        {{{displacementWaterLevelOn, 0}}, basic, 2000 + 41, false},
        {{{displacementWaterLevelOn, 1}}, basic, 2000 + 41, true},
        {{{caustics, 1}, {thin, 0}}, basic, 2000 + 24, false}, // thin off while caustics on
        {{{caustics, 1}, {thin, 0}}, basic, 2000 + 25, true},
        {{{caustics, 0}, {thin, 1}}, basic, 2000 + 25, false},
        {{{caustics, 0}, {thin, 0}}, basic, 2000 + 24, true},
        {{{legacyA7, 0}, {legacyBrdfNormalization, 0}, {legacyColoredOpacity, 0}}, advanced, 2211, false},
        {{{legacyColoredOpacity, 1}}, advanced, 2211, true},
        {{{anisotropyOrientationMode, 0}}, advanced, 2215, false},
        {{{anisotropyOrientationMode, 1}}, advanced, 2215, true},
    };
    // Each case sets its values, lets the rollouts repaint, then reads one control's enabled
    // state.
    for (const Case& c : cases) {
        for (auto [id, v] : c.set)
            pb->SetValue(id, 0, v);
        HostUI::Pump();
        EXPECT_EQ(HostUI::GetControl(c.rollout, c.control).enabled, c.enabled)
            << "control " << c.control << " after setting " << c.set.front().first;
    }
}

TEST_F(MainMtl, DevelopmentControlsShowOnlyInTheDevelopmentSetUp) {
    for (bool development : {false, true}) {
        SCOPED_TRACE(development);
        // The development setting has to be chosen before the material and its rollouts are
        // created.
        Quenra::WinApi::setDevelopmentEnviro(development);
        Made<::Mtl> m("QuenraMtl");
        openInEditor(m.get());
        HWND advanced = HostUI::FindRollout(L"Advanced options");
        HWND volume = HostUI::FindRollout(L"Volumetric absorption and scattering");
        EXPECT_EQ(HostUI::GetControl(HostUI::FindControlByLabel(advanced, L"BSDF:")).visible, development);
        EXPECT_EQ(HostUI::GetControl(advanced, 2206).visible, development); // the drop-down
        EXPECT_EQ(HostUI::GetControl(HostUI::FindControlByLabel(volume, L"Optimize for SSS")).visible,
                  development);
        EXPECT_TRUE(HostUI::GetControl(HostUI::FindControlByLabel(volume, L"Single bounce only")).visible);
        // The volumetric rollout starts closed and the maps rollout starts open in both set-ups.
        EXPECT_FALSE(HostUI::GetRollout(volume).open);
        EXPECT_TRUE(HostUI::GetRollout(HostUI::FindRollout(L"Maps")).open);
        HostUI::CloseMtlEditor();
    }
    // Restores the default so later tests run outside the development set-up.
    Quenra::WinApi::setDevelopmentEnviro(false);
}

} // namespace
