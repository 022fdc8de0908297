/*
 * Tests the sky map. Update copies the parameter block into a sky record, and the next colour
 * evaluation sets up the sky shader from that record once, even when many render threads arrive
 * together. Lookups through the renderer's context add a sun. Material-editor swatches show the
 * whole sphere as a sunless fisheye at a fifth of the sky's value. Further tests check that the
 * rollouts enable controls by sky model, that the spinners write the parameters their labels name,
 * and that export writes the record as XML.
 */
#include <cmath>
#include <thread>
#include <ExportableTexmap.h>
#include <quenra/SkyShader.h>
#include <quenra/Xml.h>
#include "LibraryFixture.h"
#include "SkyTex/SkyTex.h"
#include "render_hit.h"

using namespace qtest;
using Quenra::Dir;
using Quenra::Rgb;
using Quenra::SkyParams;
using Quenra::SkyShader;
using Quenra::SkyTex;
using Quenra::SunLight;

namespace {

// A renderer hit whose ray looks in a chosen world direction (an environment lookup).
class ViewHit : public FakeHit {
public:
    Dir view = Dir::UNIT_Z;
    // The ray starts at the origin, so only its direction matters to an environment lookup.
    Quenra::Ray getRay() const override { return {Quenra::Pos(), view}; }
};

struct RendererLookup {
    ViewHit hit;
    // Declared after the hit, so the context is built with a pointer to a hit that is already
    // constructed.
    Quenra::MaxShadeContext sc{&hit};
};

// Update marks the shader for setup from the current block, and EvalColor then performs that
// setup, so a test sees new block values only through this pair of calls.
AColor evalUpdated(Texmap* map, ShadeContext& sc) {
    Interval valid = FOREVER;
    map->Update(0, valid);
    return map->EvalColor(sc);
}

// The tolerance is relative to the expected channel plus 1e-6, so channels that are zero still
// compare; alpha must be exactly 1.
void expectRgb(const AColor& got, const Rgb& want, float rel = 1e-5f) {
    EXPECT_NEAR(got.r, want.r, rel * std::fabs(want.r) + 1e-6f);
    EXPECT_NEAR(got.g, want.g, rel * std::fabs(want.g) + 1e-6f);
    EXPECT_NEAR(got.b, want.b, rel * std::fabs(want.b) + 1e-6f);
    EXPECT_EQ(got.a, 1.f);
}

// A static cast: the tests link the library's interfaces, not its classes.
SkyTex* asSky(Texmap* map) { return static_cast<SkyTex*>(map); }

class SkyMap : public Library {};
class SkyMapThreads : public Library {};

} // namespace

TEST_F(SkyMap, RecordFollowsTheBlock) {
    Made<Texmap> map("QuenraSky");
    IParamBlock2* pb = map.pb();
    pb->SetValue(SkyTex::skyModel, 0, SkyParams::PREETHAM);
    pb->SetValue(SkyTex::intensityMultiplier, 0, 3.f);
    pb->SetValue(SkyTex::turbidity, 0, 6.f);
    pb->SetValue(SkyTex::groundColor, 0, Color(0.1f, 0.2f, 0.3f));
    pb->SetValue(SkyTex::horizonBlur, 0, 0.5f);
    pb->SetValue(SkyTex::affectGround, 0, FALSE);
    pb->SetValue(SkyTex::zorifakeZenithColor, 0, Color(0.f, 0.f, 1.f));
    pb->SetValue(SkyTex::zorifakeHorizonColor, 0, Color(1.f, 0.f, 0.f));
    pb->SetValue(SkyTex::zorifakeSundiskAmount, 0, 0.1f);
    pb->SetValue(SkyTex::zorifakeSunsideAmount, 0, 0.3f);
    pb->SetValue(SkyTex::zorifakeSunbleedAmount, 0, 0.4f);
    pb->SetValue(SkyTex::zorifakeSunFalloff, 0, 7.f);
    Interval valid = FOREVER;
    // Update copies the block into the record that skyParams returns below.
    map->Update(0, valid);
    const SkyParams& p = asSky(map.get())->skyParams();
    EXPECT_EQ(p.model, SkyParams::PREETHAM);
    EXPECT_EQ(p.intensity, 3.f);
    EXPECT_EQ(p.turbidity, 6.f);
    EXPECT_EQ(p.groundColor, Rgb(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(p.horizonBlur, 0.5f);
    EXPECT_FALSE(p.groundAffectedBySky);
    EXPECT_EQ(p.zenithColor, Rgb(0.f, 0.f, 1.f));
    EXPECT_EQ(p.horizonColor, Rgb(1.f, 0.f, 0.f));
    EXPECT_EQ(p.sunDiskGlow, 0.1f);
    EXPECT_EQ(p.sunSideGlow, 0.3f);
    EXPECT_EQ(p.sunColorBleed, 0.4f);
    EXPECT_EQ(p.sunColorFalloff, 7.f);
    // Defaults of the block are the record's, but the ground colour, which the map chooses darker.
    Made<Texmap> fresh("QuenraSky");
    fresh->Update(0, valid);
    SkyParams defaults;
    defaults.groundColor = Rgb(0.2f);
    const SkyParams& f = asSky(fresh.get())->skyParams();
    EXPECT_EQ(f.model, defaults.model);
    EXPECT_EQ(f.turbidity, defaults.turbidity);
    EXPECT_EQ(f.groundColor, defaults.groundColor);
    EXPECT_EQ(f.zenithColor, defaults.zenithColor);
    EXPECT_EQ(f.sunColorFalloff, defaults.sunColorFalloff);
}

// The swatch is a fisheye of the whole sphere: upper half inside the circle, lower half in the ring.
TEST_F(SkyMap, MaterialEditorShowsAFisheyeAtAFifth) {
    struct Case {
        float u, v;
        Dir want;
    } cases[] = {
        {0.5f, 0.5f, {0.f, 0.f, 1.f}},
        {1.f, 0.5f, {1.f, 0.f, 0.f}},
        {0.5f, 0.f, {0.f, -1.f, 0.f}},
        {0.75f, 0.5f, {0.5f, 0.f, std::sqrt(0.75f)}},
        {1.f,
         1.f,
         {(2.f - std::sqrt(2.f)) / std::sqrt(2.f), (2.f - std::sqrt(2.f)) / std::sqrt(2.f),
          -std::sqrt(1.f - (2.f - std::sqrt(2.f)) * (2.f - std::sqrt(2.f)))}},
        {3.f,
         -4.f,
         {(2.f - std::sqrt(2.f)) / std::sqrt(2.f), -(2.f - std::sqrt(2.f)) / std::sqrt(2.f),
          -std::sqrt(1.f - (2.f - std::sqrt(2.f)) * (2.f - std::sqrt(2.f)))}},
    };
    // The centre (0.5, 0.5) looks at the zenith and the circle's edge at the horizon: (1, 0.5)
    // looks along +X and (0.5, 0) along -Y. Halfway out, (0.75, 0.5) is 30° from the zenith, x =
    // 0.5. The corner (1, 1) lies in the ring and looks below the horizon. (3, -4) gets the
    // direction of the corner (1, 0), the mirror of (1, 1) in y.
    for (const Case& c : cases) {
        const Dir d = SkyTex::fisheyeDirection(c.u, c.v);
        EXPECT_NEAR(d.x, c.want.x, 1e-5f) << c.u << "," << c.v;
        EXPECT_NEAR(d.y, c.want.y, 1e-5f) << c.u << "," << c.v;
        EXPECT_NEAR(d.z, c.want.z, 1e-5f) << c.u << "," << c.v;
    }
    Made<Texmap> map("QuenraSky");
    HostPoint swatch;
    swatch.mtlEditor = true;
    swatch.uvw = Point3(0.7f, 0.4f, 0.f);
    SkyShader sky; // outside the renderer: no sun
    sky.init(asSky(map.get())->skyParams());
    // The swatch equals the sunless sky in the fisheye direction of its UV, scaled by 0.2.
    expectRgb(evalUpdated(map.get(), swatch), sky.evalSky(SkyTex::fisheyeDirection(0.7f, 0.4f)) * 0.2f);
}

// The renderer's lookups see the renderer's sun (or one at the zenith); other contexts see no sun.
TEST_F(SkyMap, SunComesFromTheRendererContextOnly) {
    Made<Texmap> map("QuenraSky");
    // A copy taken before Update. This test writes no parameter, so the copy matches the record
    // Update produces.
    const SkyParams params = asSky(map.get())->skyParams();
    const Dir down(0.3f, 0.f, -1.f), up(0.2f, 0.5f, 0.4f);

    Interval valid = FOREVER;
    map->Update(0, valid);
    SkyShader noSun;
    noSun.init(params);
    // No sun node is set on this context yet, so the expected colour comes from a shader given a
    // default SunLight.
    RendererLookup lookup;
    lookup.hit.view = down;
    SkyShader zenithSun;
    zenithSun.init(params, SunLight{});
    expectRgb(map->EvalColor(lookup.sc), zenithSun.evalSky(down), 1e-4f);
    EXPECT_GT(zenithSun.evalSky(down).g, 2.f * noSun.evalSky(down).g); // the sun lights the ground

    // A sun node low in the west: the map sees its +Z axis.
    Made<GenLight> sunObj("QuenraSun");
    INode* node = GetCOREInterface()->CreateObjectNode(sunObj.get());
    // The rotation of -1.3 radians about Y tips the node's +Z axis, the third row of its
    // transform, 1.3 radians away from the zenith.
    Matrix3 tm = RotateYMatrix(-1.3f);
    node->SetNodeTM(0, tm);
    lookup.sc.setSun(node);
    lookup.hit.view = up;
    map->Update(0, valid);
    SunLight west;
    const Point3 z = tm.GetRow(2);
    west.direction = Dir(z.x, z.y, z.z);
    SkyShader lit;
    lit.init(params, west);
    expectRgb(map->EvalColor(lookup.sc), lit.evalSky(up), 1e-4f);
    // Removes the node made here so it does not remain in the scene.
    GetCOREInterface()->DeleteNode(node, FALSE);
}

TEST_F(SkyMap, EachUpdateSetsTheShaderUpOnceAtTheNextEvaluation) {
    Made<Texmap> map("QuenraSky");
    SkyTex* sky = asSky(map.get());
    HostPoint sc;
    sc.mtlEditor = true;
    // Before any update the map shows the block's values rather than nothing.
    EXPECT_GT(map->EvalColor(sc).b, 0.f);
    // Counted from here, one Update followed by six evaluations must set the shader up exactly
    // once.
    const int before = sky->shaderInitCount();
    const AColor first = evalUpdated(map.get(), sc);
    for (int i = 0; i < 5; ++i)
        map->EvalColor(sc);
    EXPECT_EQ(sky->shaderInitCount(), before + 1);
    map.pb()->SetValue(SkyTex::turbidity, 0, 8.f);
    EXPECT_EQ(sky->shaderInitCount(), before + 1); // nothing until the host updates
    const AColor hazy = evalUpdated(map.get(), sc);
    map->EvalColor(sc);
    EXPECT_EQ(sky->shaderInitCount(), before + 2);
    // Turbidity 8 changes the sky under the default model, so the blue of the same swatch differs
    // from the first setup's.
    EXPECT_NE(first.b, hazy.b);
}

TEST_F(SkyMap, RolloutsEnableByModel) {
    Made<Texmap> map("QuenraSky");
    // For each model, the six Zori-fake controls are enabled only under ZORI_FAKE, turbidity is
    // disabled only under it, and intensity stays enabled under all three.
    for (int model : {SkyParams::PREETHAM, SkyParams::ZORI_FAKE, SkyParams::HOSEK_WILKIE}) {
        SCOPED_TRACE(model);
        map.pb()->SetValue(SkyTex::skyModel, 0, model);
        HostUI::EditObject(map.get());
        HWND main = HostUI::FindRollout(L"Quenra Sky Texmap");
        HWND zori = HostUI::FindRollout(L"Zori-fake model parameters");
        const bool isZori = model == SkyParams::ZORI_FAKE;
        EXPECT_EQ(HostUI::GetControl(HostUI::FindControlByLabel(main, L"Turbidity:")).enabled, !isZori);
        EXPECT_TRUE(HostUI::GetControl(HostUI::FindControlByLabel(main, L"Intensity:")).enabled);
        for (const wchar_t* label : {L"Zenith color:", L"Horizon color:", L"Sundisk glow:", L"Sunside glow:",
                                     L"Sun colorbleed:", L"Sun color faloff:"})
            EXPECT_EQ(HostUI::GetControl(HostUI::FindControlByLabel(zori, label)).enabled, isZori) << label;
        HostUI::EndEditObject();
    }
}

// Each spinner carries the label of what it sets.
TEST_F(SkyMap, GlowSpinnersSetWhatTheirLabelsSay) {
    Made<Texmap> map("QuenraSky");
    map.pb()->SetValue(SkyTex::skyModel, 0, SkyParams::ZORI_FAKE);
    HostUI::EditObject(map.get());
    HWND zori = HostUI::FindRollout(L"Zori-fake model parameters");
    // Two different values, so a swapped binding between the sunside and colour-bleed spinners
    // would show in the block.
    HostUI::SetValue(HostUI::FindControlByLabel(zori, L"Sunside glow:"), 0.7f);
    HostUI::SetValue(HostUI::FindControlByLabel(zori, L"Sun colorbleed:"), 0.6f);
    HostUI::EndEditObject();
    EXPECT_FLOAT_EQ(map.pb()->GetFloat(SkyTex::zorifakeSunsideAmount), 0.7f);
    EXPECT_FLOAT_EQ(map.pb()->GetFloat(SkyTex::zorifakeSunbleedAmount), 0.6f);
}

TEST_F(SkyMap, ExportWritesTheRecord) {
    Made<Texmap> map("QuenraSky");
    map.pb()->SetValue(SkyTex::turbidity, 0, 4.f);
    map.pb()->SetValue(SkyTex::skyModel, 0, SkyParams::ZORI_FAKE);
    Interval valid = FOREVER;
    map->Update(0, valid);
    // The map is reached through its export interface; a null cast would mean it does not offer
    // export.
    auto* exportable = dynamic_cast<Quenra::ExportableTexmap*>(map.get());
    ASSERT_NE(exportable, nullptr);
    Quenra::XmlDocument doc;
    Quenra::XmlWriterNode node = doc.getRoot().addChild("map");
    EXPECT_TRUE(exportable->exportMap(nullptr, {}, node));
    // The model is written as its enum value and numbers without trailing zeros. The ground
    // colour, the map's default 0.2 grey, is written as three space-separated channels.
    EXPECT_EQ(node.getAttribute("class"), "Sky");
    EXPECT_EQ(node.getChild("model").getValue(), "1");
    EXPECT_EQ(node.getChild("turbidity").getValue(), "4");
    EXPECT_EQ(node.getChild("groundColor").getValue(), "0.2 0.2 0.2");
}

// Render threads that meet a dirty shader together set it up once and all see the same sky.
TEST_F(SkyMapThreads, LazySetUpUnderManyThreads) {
    Made<Texmap> map("QuenraSky");
    SkyTex* sky = asSky(map.get());
    // Each round uses eight threads of 200 lookups. Each round sets model 0, 1 or 2 and updates,
    // so every round starts with a shader waiting for setup.
    constexpr int THREADS = 8, LOOKUPS = 200;
    for (int round = 0; round < 3; ++round) {
        map.pb()->SetValue(SkyTex::skyModel, 0, round);
        Interval valid = FOREVER;
        map->Update(0, valid);
        const int before = sky->shaderInitCount();
        std::vector<std::vector<AColor>> seen(THREADS);
        std::vector<std::thread> threads;
        for (int i = 0; i < THREADS; ++i)
            threads.emplace_back([&, i] {
                RendererLookup lookup;
                for (int k = 0; k < LOOKUPS; ++k) {
                    lookup.hit.view = Dir(std::cos(0.1f * float(k)), std::sin(0.1f * float(k)), 0.5f);
                    seen[size_t(i)].push_back(map->EvalColor(lookup.sc));
                }
            });
        for (auto& t : threads)
            t.join();
        // There must be one setup per round however many threads met it, and every thread's
        // sequence of colours must equal the first thread's.
        EXPECT_EQ(sky->shaderInitCount(), before + 1) << round;
        for (int i = 1; i < THREADS; ++i)
            EXPECT_EQ(seen[size_t(i)], seen[0]) << round;
        EXPECT_GT(seen[0][0].b, 0.f);
    }
}
