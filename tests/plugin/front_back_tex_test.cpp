/*
 * Checks that the front/back map picks its front or back colour from the shade context, and that
 * each side's sub-map applies only while its check box is on. evalAt updates the map over FOREVER
 * before every evaluation.
 */
#include <cmath>
#include <imtl.h>
#include "LibraryFixture.h"
#include <ExportableTexmap.h>
#include "render_hit.h"

using namespace qtest;

namespace {

// Block IDs of the two check boxes, the two sub-maps and the two fallback colours.
enum FrontBackParam : ParamID {
    frontTexmapOn = 100,
    backTexmapOn = 101,
    frontTexmap = 102,
    backTexmap = 103,
    frontColor = 104,
    backColor = 105
};

AColor evalAt(Texmap* map, ShadeContext& sc) {
    Interval v = FOREVER;
    map->Update(0, v);
    return map->EvalColor(sc);
}

class FrontBackMap : public Library {};

} // namespace

TEST_F(FrontBackMap, SideByContext) {
    Made<Texmap> map("QuenraFrontBack");
    const AColor front(0.7f, 0.3f, 0.3f, 1.f), back(0.3f, 0.7f, 0.3f, 1.f);
    RenderPoint render;
    EXPECT_EQ(evalAt(map.get(), render.sc), front);
    render.hit.backSide = true;
    EXPECT_EQ(evalAt(map.get(), render.sc), back);
    // The mono value averages the back colour: (0.3 + 0.7 + 0.3) / 3 ≈ 0.433.
    EXPECT_NEAR(map->EvalMono(render.sc), (0.3f + 0.7f + 0.3f) / 3.f, 1e-6);

    // The material editor's sample: front on the left half, back on the right; NaN reads as front.
    HostPoint editor;
    editor.mtlEditor = true;
    struct Row {
        float u;
        AColor want;
    } rows[] = {{0.f, front}, {0.49f, front}, {0.5f, back}, {1.f, back}, {NAN, front}};
    // 0.49 and 0.5 bracket the split between the halves.
    for (const Row& r : rows) {
        editor.uvw = Point3(r.u, 0.5f, 0.f);
        EXPECT_EQ(evalAt(map.get(), editor), r.want) << r.u;
    }
    // Anywhere else the front shows, even with backFace set by the host.
    HostPoint other;
    other.uvw = Point3(0.9f, 0.f, 0.f);
    other.backFace = TRUE;
    EXPECT_EQ(evalAt(map.get(), other), front);
    // Maps off: black, alpha 1.
    other.doMaps = FALSE;
    EXPECT_EQ(evalAt(map.get(), other), AColor(0.f, 0.f, 0.f, 1.f));
}

TEST_F(FrontBackMap, SideMapsFollowTheirCheckBoxes) {
    Made<Texmap> map("QuenraFrontBack"), sub("QuenraColor");
    // The sub-map's colour and alpha, set through its raw block IDs, reappear unchanged, alpha 0.5
    // included.
    sub.pb()->SetValue(52, 0, Color(0.1f, 0.2f, 0.3f));
    sub.pb()->SetValue(56, 0, 0.5f);
    map->SetSubTexmap(1, sub.get());
    EXPECT_EQ(map->GetSubTexmapSlotName(1), MSTR(L"Back"));
    RenderPoint render;
    render.hit.backSide = true;
    EXPECT_EQ(evalAt(map.get(), render.sc), AColor(0.1f, 0.2f, 0.3f, 0.5f));
    // With slot 1's check box off the default back colour shows, though the sub-map stays
    // assigned.
    map.pb()->SetValue(backTexmapOn, 0, 0);
    EXPECT_EQ(evalAt(map.get(), render.sc), AColor(0.3f, 0.7f, 0.3f, 1.f));
    EXPECT_FALSE(map->SubTexmapOn(1));
    // This map is not an ExportableTexmap.
    EXPECT_EQ(dynamic_cast<Quenra::ExportableTexmap*>(map.get()), nullptr);
}
