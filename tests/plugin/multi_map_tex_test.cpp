#include <cmath>
#include <hostui.h>
#include <imtl.h>
#include <quenra/Xml.h>
#include "Exception.h"
#include "LibraryFixture.h"
#include <ExportableTexmap.h>
#include "MultiMapTex/ItemKey.h"
#include "render_hit.h"

using namespace qtest;

namespace {

enum MultiParam : ParamID {
    mode = 700,
    items = 701,
    texmaps = 702,
    colors = 703,
    mixAmount = 704,
    seed = 705
};

// Item i has colour (i/10, 0, 0): the chosen index shows in red.
void numberItems(Made<Texmap>& m, int n) {
    m.pb()->SetValue(items, 0, n);
    for (int i = 0; i < n; ++i)
        m.pb()->SetValue(colors, 0, Color(float(i) / 10.f, 0.f, 0.f), i);
}

int chosen(Texmap* map, ShadeContext& sc) {
    Interval v = FOREVER;
    map->Update(0, v);
    return int(std::lround(map->EvalColor(sc).r * 10.f));
}

class MultiMap : public Library {};

} // namespace

// Expected values worked out independently from the definitions (64-bit and 32-bit modular
// arithmetic done by hand in a calculator script), not by running this code.
TEST(MultiMapHash, FixedValues) {
    const unsigned char a[] = {'a'}, red[] = {'R', 'e', 'd'};
    const unsigned char seven[8] = {7, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(Quenra::itemHash({}), 0x516af705693480efull);
    EXPECT_EQ(Quenra::itemHash(a), 0x773e3ffbe83e7233ull);
    EXPECT_EQ(Quenra::itemHash(red), 0x7c1c370da4a511f9ull);
    EXPECT_EQ(Quenra::itemHash(seven), 0xa7fc0e3839adea3full);

    EXPECT_EQ(Quenra::scrambleSeed(0), 0u);
    EXPECT_EQ(Quenra::scrambleSeed(1), 0x0476df67u);
    EXPECT_EQ(Quenra::scrambleSeed(42), 0xe39edf83u);
    EXPECT_EQ(Quenra::scrambleSeed(9999), 0x44009c00u);

    EXPECT_FLOAT_EQ(Quenra::randomFromKey(0), 0.7528208494186401f);
    EXPECT_FLOAT_EQ(Quenra::randomFromKey(7), 0.844498872756958f);
    EXPECT_FLOAT_EQ(Quenra::randomFromKey(0x123456789abcdef0ull), 0.9806188344955444f);
}

// Keys per mode inside and outside the renderer, seed 42 (scrambled 0xe39edf83), six items.
TEST_F(MultiMap, KeyPerModeInAndOutOfTheRenderer) {
    Made<Texmap> map("QuenraMultiMap");
    numberItems(map, 6);
    map.pb()->SetValue(seed, 0, 42);
    const std::uint64_t s = 0xe39edf83u;

    HostPoint host;
    host.face = 11;
    host.node = 9;
    host.mtlNum = 7;
    RenderPoint render;
    render.sc.faceNumber = 11;
    render.sc.mtlNum = 7;
    render.hit.materialName = "Red";
    render.hit.instanceId = 9;
    render.hit.materialGBufferId = 17;
    render.hit.instanceGBufferId = 22;

    struct Row {
        int mode;
        std::uint64_t host, render;
    } rows[] = {
        {0, 11 ^ s, 11 ^ s},
        {1, 7 ^ s, s ^ 0x7c1c370da4a511f9ull},
        {2, 0xd9f654d3001e687cull, 0xd9f654d3001e687cull}, // H of the 8 bytes of s ^ 9
        {3, 7, 7},
        {4, 7, 17},
        {5, 11, 22},
    };
    for (const Row& r : rows) {
        map.pb()->SetValue(mode, 0, r.mode);
        EXPECT_EQ(Quenra::itemKey(r.mode, std::uint32_t(s), host), r.host) << r.mode;
        EXPECT_EQ(Quenra::itemKey(r.mode, std::uint32_t(s), render.sc), r.render) << r.mode;
        EXPECT_EQ(chosen(map.get(), host), int(r.host % 6)) << r.mode;
        EXPECT_EQ(chosen(map.get(), render.sc), int(r.render % 6)) << r.mode;
    }
    // A material-less hit hashes the 8 bytes of the material number; a core context of another kind
    // counts as outside the renderer.
    render.hit.material = false;
    EXPECT_EQ(Quenra::itemKey(1, std::uint32_t(s), render.sc), s ^ 0xa7fc0e3839adea3full);
    render.hit.kind = 37;
    EXPECT_EQ(Quenra::itemKey(4, std::uint32_t(s), render.sc), 7u);
    // Negative numbers are sign-extended before the unsigned modulo.
    host.mtlNum = -1;
    map.pb()->SetValue(mode, 0, 3);
    EXPECT_EQ(chosen(map.get(), host), int(0xffffffffffffffffull % 6));

    for (int bad : {6, -1}) {
        map.pb()->SetValue(mode, 0, bad);
        Interval v = FOREVER;
        map->Update(0, v);
        EXPECT_THROW(map->EvalColor(host), Quenra::Exception) << bad;
    }
}

TEST_F(MultiMap, MaterialIdPicksModuloWithoutSeedAndMapsWin) {
    Made<Texmap> map("QuenraMultiMap"), sub("QuenraColor");
    numberItems(map, 6);
    map.pb()->SetValue(seed, 0, 1234); // no seed in "Material ID"
    HostPoint sc;
    sc.mtlNum = 7;
    EXPECT_EQ(chosen(map.get(), sc), 1);
    sub.pb()->SetValue(52, 0, Color(0.9f, 0.9f, 0.9f));
    map->SetSubTexmap(1, sub.get());
    EXPECT_EQ(chosen(map.get(), sc), 9);
    // A count outside the range stored by a script never divides by zero.
    map.pb()->SetValue(items, 0, 0);
    sc.mtlNum = 5;
    EXPECT_EQ(chosen(map.get(), sc), 9); // 5 mod 2 = 1
}

TEST_F(MultiMap, RandomTintTowardsTheAverage) {
    Made<Texmap> map("QuenraMultiMap"), sub("QuenraColor");
    numberItems(map, 4); // reds 0, 0.1, 0.2, 0.3
    sub.pb()->SetValue(52, 0, Color(0.8f, 0.4f, 0.f));
    map->SetSubTexmap(3, sub.get());
    // Average: (0 + 0.1 + 0.2 + 0.8) / 4 red, 0.4 / 4 green; alpha (3 + 1) / 4.
    AColor average(1.1f / 4.f, 0.1f, 0.f, 1.f);
    HostPoint sc;
    Interval v = FOREVER;
    // 100 %: tint minimum and maximum 1, so every result is the average.
    map.pb()->SetValue(mixAmount, 0, 1.f);
    for (int m : {0, 1, 3}) {
        sc.mtlNum = m;
        map->Update(0, v);
        AColor c = map->EvalColor(sc);
        EXPECT_NEAR(c.r, average.r, 1e-6);
        EXPECT_NEAR(c.g, average.g, 1e-6);
        EXPECT_NEAR(c.a, 1.f, 1e-6);
        float monoAverage = (0.f + 0.1f / 3 + 0.2f / 3 + 0.4f) / 4.f;
        EXPECT_NEAR(map->EvalMono(sc), monoAverage, 1e-6);
    }
    // 50 %: minimum 0, maximum 1, so w = r drawn from the key (mtlNum 1: r = randomFromKey(1)).
    map.pb()->SetValue(mixAmount, 0, 0.5f);
    map->Update(0, v);
    sc.mtlNum = 1;
    float w = Quenra::randomFromKey(1);
    AColor c = map->EvalColor(sc);
    EXPECT_NEAR(c.r, w * average.r + (1 - w) * 0.1f, 1e-6);
    EXPECT_NEAR(c.g, w * average.g, 1e-6);
    // The host refuses a NaN amount (the 50 % stay); off, the default, means no tint.
    EXPECT_FALSE(map.pb()->SetValue(mixAmount, 0, NAN));
    EXPECT_EQ(map.pb()->GetFloat(mixAmount), 0.5f);
    map.pb()->SetValue(mixAmount, 0, 0.f);
    EXPECT_NEAR(chosen(map.get(), sc), 1, 0);
}

TEST_F(MultiMap, SlotNamesExportAndViewportDisplay) {
    Made<Texmap> map("QuenraMultiMap"), sub("QuenraColor");
    EXPECT_EQ(map->NumSubTexmaps(), 100);
    EXPECT_EQ(map->GetSubTexmapSlotName(0), MSTR(L"Color 1"));
    map.pb()->SetValue(mode, 0, 2);
    EXPECT_EQ(map->GetSubTexmapSlotName(0), MSTR(L"Color 0"));
    EXPECT_EQ(map->GetSubTexmapSlotName(99), MSTR(L"Color 99"));

    RecordingTexHandleMaker maker(64);
    Interval v = FOREVER;
    EXPECT_EQ(map->GetVPDisplayDIB(0, maker, v), nullptr);
    EXPECT_FALSE(map->SupportTexDisplay());
    map->SetSubTexmap(42, sub.get());
    EXPECT_EQ(map->GetSubTexmap(42), sub.get());
    EXPECT_EQ(map.pb()->GetTexmap(texmaps, 0, 42), sub.get());
    Bitmap* dib = map->GetVPDisplayDIB(0, maker, v);
    ASSERT_NE(dib, nullptr);
    dib->DeleteThis();

    numberItems(map, 3);
    map.pb()->SetValue(mixAmount, 0, 0.75f);
    map->SetSubTexmap(1, sub.get());
    map->Update(0, v);
    auto* ex = dynamic_cast<Quenra::ExportableTexmap*>(map.get());
    ASSERT_NE(ex, nullptr);
    std::vector<Texmap*> maps;
    Quenra::XmlDocument doc;
    Quenra::XmlWriterNode node = doc.getRoot().addChild("map");
    ASSERT_TRUE(ex->exportMap(
        nullptr,
        [&](Texmap* m, const Quenra::Rgb& c, Quenra::XmlWriterNode n) {
            maps.push_back(m);
            n.setValue(c);
        },
        node));
    EXPECT_EQ(xmlShape(node),
              "map[Select]{mixMin=0.5,mixMax=1,item{map=0 0 0},item{map=0.1 0 0},item{map=0.2 0 0}}");
    EXPECT_EQ(maps, (std::vector<Texmap*>{nullptr, sub.get(), nullptr}));
}

// The first 15 slots have a map button and a swatch each, bound to their table entries: a click asks
// the host's browser for a new or an existing map, a drop assigns or clears, the swatch sets the
// colour, and both follow the table.
TEST_F(MultiMap, RolloutButtonsBrowseDropAndFollowTheTable) {
    constexpr int IDC_MAP_0 = 1720, IDC_COLOR_0 = 1740;
    Made<Texmap> m("QuenraMultiMap");
    Made<Texmap> other("QuenraColor");
    HostUI::EditObject(m.get());
    HWND r = HostUI::FindRollout(L"Quenra Multi Texmap");
    auto button = [&](int i) { return HostUI::FindControl(r, IDC_MAP_0 + i); };
    auto slot = [&](int i) { return m.pb()->GetTexmap(texmaps, 0, i); };

    HostUI::QueueAnswer(HostUI::Answer::Browse(L"QuenraColor"));
    HostUI::Click(button(2));
    ASSERT_NE(slot(2), nullptr);
    EXPECT_EQ(slot(2)->ClassID(), other->ClassID());
    EXPECT_EQ(HostUI::GetControl(button(2)).text, L"QuenraColor");
    HostUI::QueueAnswer(HostUI::Answer::Browse(other.get()));
    HostUI::Click(button(0));
    EXPECT_EQ(slot(0), other.get());
    HostUI::QueueAnswer(HostUI::Answer::Cancel(HostUI::AnswerKind::Browse));
    HostUI::Click(button(3));
    EXPECT_EQ(slot(3), nullptr);
    // A material is not offered for a map slot; the map itself would close a loop.
    HostUI::QueueAnswer(HostUI::Answer::Browse(L"QuenraMtl"));
    EXPECT_THROW(HostUI::Click(button(3)), std::runtime_error);
    HostUI::ClearAnswers();
    HostUI::QueueAnswer(HostUI::Answer::Browse(m.get()));
    HostUI::Click(button(3));
    EXPECT_EQ(slot(3), nullptr);
    EXPECT_EQ(HostUI::GetControl(button(3)).text, L"None");
    auto records = HostUI::Dialogs();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().kind, HostUI::DialogKind::Browser);

    EXPECT_TRUE(HostUI::DropOn(button(4), other.get()));
    EXPECT_EQ(slot(4), other.get());
    EXPECT_TRUE(HostUI::DropOn(button(4), nullptr));
    EXPECT_EQ(slot(4), nullptr);

    HostUI::SetSwatchColor(HostUI::FindControl(r, IDC_COLOR_0 + 5), AColor(0.25f, 0.5f, 0.75f));
    EXPECT_EQ(m.pb()->GetColor(colors, 0, 5), Color(0.25f, 0.5f, 0.75f));
    m.pb()->SetValue(colors, 0, Color(1.f, 0.f, 0.f), 1);
    m.pb()->SetValue(texmaps, 0, other.get(), 1);
    HostUI::Pump();
    EXPECT_EQ(HostUI::GetControl(r, IDC_COLOR_0 + 1).color, AColor(1.f, 0.f, 0.f));
    EXPECT_EQ(HostUI::GetControl(button(1)).text, L"QuenraColor");
    m.pb()->SetValue(items, 0, 3);
    HostUI::Pump();
    EXPECT_TRUE(HostUI::GetControl(button(2)).enabled);
    EXPECT_FALSE(HostUI::GetControl(button(3)).enabled);
    HostUI::EndEditObject();
}
