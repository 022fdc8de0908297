/*
 * Checks that the ray switch map picks one of four slots: by ray kind during a render, by a band
 * of the U coordinate in the material editor, and the GI slot in any other context. It also checks
 * that the viewport swatch and the export each use their own slot order. numberSlots gives each
 * slot a colour whose red channel encodes the slot's index, and slotSeen decodes the colour the
 * map returns back into that index.
 */
#include <cmath>
#include <imtl.h>
#include <quenra/Xml.h>
#include "LibraryFixture.h"
#include <ExportableTexmap.h>
#include "render_hit.h"

using namespace qtest;

namespace {

// Slot i: colour 100 + i, map 110 + i, in the order GI, reflect, refract, direct.
void numberSlots(Made<Texmap>& m) {
    // Slot i gets red (i + 1) / 10, so GI is 0.1, reflect 0.2, refract 0.3 and direct 0.4.
    for (int i = 0; i < 4; ++i)
        m.pb()->SetValue(100 + i, 0, Color(float(i + 1) / 10.f, 0.f, 0.f));
}

int slotSeen(Texmap* map, ShadeContext& sc) {
    Interval v = FOREVER;
    map->Update(0, v);
    // Undoes numberSlots: red 0.3 gives lround(3.0) - 1 = 2, the refract slot, and rounding
    // absorbs float error in the product.
    return int(std::lround(map->EvalColor(sc).r * 10.f)) - 1;
}

class RaySwitchMap : public Library {};

} // namespace

TEST_F(RaySwitchMap, SlotByRayKindEditorBandOrGlobalIllumination) {
    Made<Texmap> map("QuenraRaySwitch");
    numberSlots(map);
    RenderPoint render;
    using K = Quenra::RayKind;
    for (auto [kind, slot] :
         {std::pair{K::GLOBAL_ILLUMINATION, 0}, {K::REFLECT, 1}, {K::REFRACT, 2}, {K::DIRECT, 3}}) {
        render.hit.rayKind = kind;
        EXPECT_EQ(slotSeen(map.get(), render.sc), slot);
    }
    HostPoint editor;
    editor.mtlEditor = true;
    struct Row {
        float u;
        int slot;
    } rows[] = {{0.f, 0}, {0.26f, 1}, {0.5f, 2}, {0.99f, 3}, {1.f, 3}, {-0.5f, 0}, {7.f, 3}, {NAN, 0}};
    for (const Row& r : rows) {
        editor.uvw = Point3(r.u, 0.f, 0.f);
        EXPECT_EQ(slotSeen(map.get(), editor), r.slot) << r.u;
    }
    HostPoint other;
    other.uvw = Point3(0.9f, 0.f, 0.f);
    // Neither a render nor the editor: U 0.9 would mean direct in the editor, but here it gives
    // GI.
    EXPECT_EQ(slotSeen(map.get(), other), 0);
    // Mono is the mean of the channels of GI's colour (0.1, 0, 0), so 0.1 / 3.
    EXPECT_NEAR(map->EvalMono(other), 0.1f / 3.f, 1e-6);
}

TEST_F(RaySwitchMap, ExportOrderAndViewportDisplayOrder) {
    Made<Texmap> map("QuenraRaySwitch"), reflect("QuenraColor"), refract("QuenraColor"),
        direct("QuenraColor");
    numberSlots(map);
    RecordingTexHandleMaker maker(64);
    Interval v = FOREVER;
    // With no sub-map in any slot, there is no swatch at all.
    EXPECT_EQ(map->GetVPDisplayDIB(0, maker, v), nullptr);
    // Display order: GI, direct, reflect, refract.
    map->SetSubTexmap(2, refract.get());
    map->SetSubTexmap(1, reflect.get());
    reflect.pb()->SetValue(52, 0, Color(0.f, 1.f, 0.f));
    direct.pb()->SetValue(52, 0, Color(0.f, 0.f, 1.f));
    auto shown = [&] {
        Bitmap* dib = map->GetVPDisplayDIB(0, maker, v);
        if (!dib) return AColor();
        BMM_Color_fl px;
        // Only the top-left pixel is read, and the bitmap is freed before the colour is returned.
        dib->GetPixels(0, 0, 1, &px);
        dib->DeleteThis();
        return AColor(px.r, px.g, px.b, px.a);
    };
    // Refract is set too, but reflect comes first in display order, so reflect's green shows.
    EXPECT_EQ(shown(), AColor(0.f, 1.f, 0.f, 1.f));
    map->SetSubTexmap(3, direct.get());
    // Once direct is set, it wins over reflect.
    EXPECT_EQ(shown(), AColor(0.f, 0.f, 1.f, 1.f));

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
    EXPECT_EQ(
        xmlShape(node),
        "map[RaySwitch]{direct{map=0.4 0 0},reflect{map=0.2 0 0},refract{map=0.3 0 0},base{map=0.1 0 0}}");
    // The callback receives each slot's map in export order; GI has no map, hence nullptr, yet its
    // colour 0.1 is still written as base.
    EXPECT_EQ(maps, (std::vector<Texmap*>{direct.get(), reflect.get(), refract.get(), nullptr}));
}
