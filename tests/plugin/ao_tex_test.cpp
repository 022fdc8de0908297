/*
 * Exercises the ambient-occlusion texmap of class "QuenraAO": its colour ramp in the material
 * editor and in other host contexts, its occlusion in the renderer's context, the rays and hit
 * filters its parameters produce, its include/exclude button, and its export as a mix. The AoMap
 * fixture makes occluded red and unoccluded green, so in each expected colour the red channel
 * reads as the occlusion amount and green as one minus it. cast() evaluates the map once in a fake
 * renderer point whose occlusion callback blocks nothing, and returns every ray direction and hit
 * filter the map asked about, in call order.
 */
#include <cmath>
#include <ExportableTexmap.h>
#include "Exception.h"
#include "shader_map_fixtures.h"

using namespace qtest;
using Quenra::ExcludeMode;

namespace {

// Parameter ids of the map's block as these tests use them. Id 17 is set by number at its one use;
// turning it off there stops the unoccluded-side map from applying.
enum AoParam : ParamID {
    colorOccluded = 0,
    colorUnoccluded = 1,
    samplesCount = 2,
    maxDistance = 3,
    colorSpread = 4,
    rayDirectionality = 5,
    invert = 6,
    texmapOccluded = 10,
    texmapUnoccluded = 11,
    texmapDistance = 12,
    excludeMode = 13,
    excludeList = 14,
    includeMod = 15,
    texmapOccludedOn = 16,
    texmapDistanceOn = 18,
    directionOffsets = 19,
};

class AoMap : public Library {
protected:
    // Created by script class name when the fixture is constructed, before SetUp, and kept alive
    // for the whole test.
    Made<Texmap> map{"QuenraAO"};
    void SetUp() override {
        Library::SetUp();
        // Red for occluded, green for unoccluded, so expected colours read directly as occlusion
        // amounts.
        map.pb()->SetValue(colorOccluded, 0, Color(1.f, 0.f, 0.f));
        map.pb()->SetValue(colorUnoccluded, 0, Color(0.f, 1.f, 0.f));
    }
    // The rays and filters one renderer evaluation of the map casts (nothing occludes).
    struct Cast {
        std::vector<Quenra::Dir> directions;
        std::vector<Quenra::HitFilter> filters;
    };
    Cast cast() {
        SceneRenderPoint p;
        Cast c;
        // Records each ray direction and hit filter and answers false, so nothing occludes and
        // every ray the map asks about is kept.
        p.hit.occluded = [&](const Quenra::Ray& r, float, const Quenra::HitFilter& f) {
            c.directions.push_back(r.direction);
            c.filters.push_back(f);
            return false;
        };
        evalAt(map.get(), p.sc);
        return c;
    }
};

} // namespace

TEST_F(AoMap, MaterialEditorRampsFromTheCentreAndOtherHostContextsShowTheOccludedSide) {
    HostPoint editor;
    editor.mtlEditor = true;
    struct Case {
        float u, v, spread, occluded;
    } cases[] = {
        {0.5f, 0.5f, 0.f, 0.f},
        {0.75f, 0.5f, 0.f, 0.5f},
        {0.5f, 0.125f, 0.f, 0.75f},
        {1.f, 0.f, 0.f, 1.f},
        {0.75f, 0.5f, 1.f, std::pow(0.5f, 1.f / 21.f)},
        {0.75f, 0.5f, -1.f, std::pow(0.5f, 21.f)},
        {0.75f, 0.5f, 0.5f, std::pow(0.5f, 1.f / 6.f)},
        {0.75f, 0.5f, -0.5f, std::pow(0.5f, 20.f / 32.f + 1.f)},
    };
    for (const Case& c : cases) {
        editor.uvw = Point3(c.u, c.v, 0.f);
        map.pb()->SetValue(colorSpread, 0, c.spread);
        expectColor(evalAt(map.get(), editor), c.occluded, 1.f - c.occluded, 0.f, 1.f);
    }
    // Any other host context shows the fully occluded red.
    HostPoint elsewhere;
    expectColor(evalAt(map.get(), elsewhere), 1.f, 0.f, 0.f, 1.f);
    Quenra::UvwContext uvw;
    uvw.uvw.push(Pos());
    expectColor(evalAt(map.get(), uvw), 1.f, 0.f, 0.f, 1.f);
    // The mono value of pure red is 1/3, the mean of its channels.
    EXPECT_NEAR(map->EvalMono(uvw), 1.f / 3.f, 1e-6f);
    EXPECT_EQ(map->EvalNormalPerturb(uvw), Point3());
    // Only exactly the renderer's context carries the occlusion: a derived one counts as elsewhere.
    SceneHit open;
    DerivedRenderContext derived(&open);
    expectColor(evalAt(map.get(), derived), 1.f, 0.f, 0.f, 1.f);
}

// Occlusion counts only as far as the maximum distance, scaled by the distance map while that
// map's switch is on.
TEST_F(AoMap, RendererOcclusionReachesAsFarAsTheDistanceTimesItsMap) {
    SceneRenderPoint p;
    float wall = 5.f; // every direction is blocked at this distance
    // Blocks every ray whose reach reaches the wall.
    p.hit.occluded = [&](const Quenra::Ray&, float reach, const Quenra::HitFilter&) { return reach >= wall; };
    map.pb()->SetValue(maxDistance, 0, 10.f);
    // A distance of 10 reaches a wall at 5, so red; with the wall at 20, 10 falls short, so green.
    expectColor(evalAt(map.get(), p.sc), 1.f, 0.f, 0.f, 1.f);
    wall = 20.f;
    expectColor(evalAt(map.get(), p.sc), 0.f, 1.f, 0.f, 1.f);

    Made<Texmap> scale("QuenraColor");
    scale.pb()->SetValue(color, 0, Color(3.f, 3.f, 3.f));
    map->SetSubTexmap(2, scale.get());
    expectColor(evalAt(map.get(), p.sc), 1.f, 0.f, 0.f, 1.f); // 10 times 3 reaches the wall at 20
    map.pb()->SetValue(texmapDistanceOn, 0, 0);
    // With the distance map switched off the reach is 10 again, short of 20.
    expectColor(evalAt(map.get(), p.sc), 0.f, 1.f, 0.f, 1.f);
    map.pb()->SetValue(texmapDistanceOn, 0, 1);
    EXPECT_FALSE(scale.pb()->SetValue(multiplier, 0, NAN)); // the host refuses a NaN multiplier
    scale.pb()->SetValue(multiplier, 0, 0.f);
    // With multiplier 0 the scale map makes the reach 0, so the wall at 20 is never hit.
    expectColor(evalAt(map.get(), p.sc), 0.f, 1.f, 0.f, 1.f); // a zero distance reaches nothing

    // Side maps replace their colours while their switches are on.
    Made<Texmap> blue("QuenraColor");
    blue.pb()->SetValue(color, 0, Color(0.f, 0.f, 1.f));
    blue.pb()->SetValue(alpha, 0, 0.5f);
    map->SetSubTexmap(1, blue.get());
    // Nothing is occluded, so the unoccluded side's map gives blue with its alpha 0.5.
    expectColor(evalAt(map.get(), p.sc), 0.f, 0.f, 1.f, 0.5f);
    map.pb()->SetValue(17, 0, 0);
    expectColor(evalAt(map.get(), p.sc), 0.f, 1.f, 0.f, 1.f);
}

// The sample count sets the number of rays; directionality, invert and the direction offsets move
// the cone they form.
TEST_F(AoMap, ParametersShapeTheRays) {
    // Smallest cosine between any recorded ray and n; a higher value means a tighter cone around
    // n.
    auto minCos = [](const Cast& c, const Quenra::Dir& n) {
        float m = 1.f;
        for (const Quenra::Dir& d : c.directions)
            m = std::min(m, dot(d, n));
        return m;
    };
    const Quenra::Dir up(0.f, 0.f, 1.f); // the fake hit's normal
    map.pb()->SetValue(samplesCount, 0, 40);
    Cast wide = cast();
    EXPECT_EQ(wide.directions.size(), 40u);
    // With 40 rays and no directionality, all stay above the surface (cosine > 0) yet spread wide
    // (some below 0.5).
    EXPECT_GT(minCos(wide, up), 0.f);
    EXPECT_LT(minCos(wide, up), 0.5f);
    map.pb()->SetValue(rayDirectionality, 0, 1.f); // exponent 999: all rays close to the normal
    EXPECT_GT(minCos(cast(), up), 0.9f);
    map.pb()->SetValue(invert, 0, 1);
    // Invert turns the cone toward the opposite of the normal.
    EXPECT_GT(minCos(cast(), -up), 0.9f);
    map.pb()->SetValue(invert, 0, 0);
    map.pb()->SetValue(rayDirectionality, 0, 0.f);
    // An offset of 10 along x bends every ray close to +x.
    map.pb()->SetValue(directionOffsets, 0, Point3(10.f, 0.f, 0.f));
    EXPECT_GT(minCos(cast(), Quenra::Dir(1.f, 0.f, 0.f)), 0.9f);
    // Offsets beyond 10 are refused.
    map.pb()->SetValue(directionOffsets, 0, Point3(0.f, 10.5f, 0.f));
    // The out-of-range 10.5 was not stored; the previous offset remains.
    EXPECT_EQ(map.pb()->GetPoint3(directionOffsets), Point3(10.f, 0.f, 0.f));
}

// Each exclude choice becomes a shader mode in the hit filter; only choice 1 passes the node list,
// and include mode marks it as an include list.
TEST_F(AoMap, ExcludeChoicesGiveShaderModesAndLists) {
    BoxNodes scene;
    INode* a = scene.make("a");
    PB2Value v;
    v.r = a;
    map.pb()->Append(excludeList, 1, &v);
    // Include mode on, so the listed filter must report include.
    map.pb()->SetValue(includeMod, 0, 1);
    struct Case {
        int choice;
        ExcludeMode mode;
        bool listed;
    } cases[] = {{0, ExcludeMode::NORMAL, false},
                 {1, ExcludeMode::NORMAL, true},
                 {2, ExcludeMode::ONLY_OTHER_OBJECTS, false},
                 {3, ExcludeMode::ONLY_SAME_OBJECT, false}};
    for (const Case& c : cases) {
        map.pb()->SetValue(excludeMode, 0, c.choice);
        Cast rays = cast();
        ASSERT_FALSE(rays.filters.empty());
        const Quenra::HitFilter& f = rays.filters[0];
        EXPECT_EQ(f.mode, c.mode) << c.choice;
        ASSERT_NE(f.nodes, nullptr);
        EXPECT_EQ(f.nodes->size(), c.listed ? 1u : 0u) << c.choice;
        if (c.listed) {
            EXPECT_TRUE(f.nodes->contains(a) && f.nodes->isInclude());
        }
    }
    map.pb()->SetValue(excludeMode, 0, 4);
    Interval valid = FOREVER;
    // Choice 4 has no shader mode, so updating the map throws.
    EXPECT_THROW(map->Update(0, valid), Quenra::Exception);
}

TEST_F(AoMap, IncludeExcludeButtonEditsTheList) {
    BoxNodes scene;
    INode *a = scene.make("a"), *b = scene.make("b");
    // Queues the answer the include/exclude dialog will give: nodes a and b, as an include list.
    HostUI::QueueAnswer(HostUI::Answer::Exclusion({a, b}, true));
    clickInRollout(map.get(), L"Quenra Ambient Occlusion Texmap", L"[Include/exclude...]");
    ASSERT_EQ(map.pb()->Count(excludeList), 2);
    // Entry at time 0, index 1, is b, the second chosen node.
    EXPECT_EQ(map.pb()->GetINode(excludeList, 0, 1), b);
    EXPECT_TRUE(map.pb()->GetInt(includeMod));
}

// The map exports as a Mix whose amount is the occlusion shader; side colours and maps go out as
// children through the callback.
TEST_F(AoMap, ExportsAMixWhoseAmountIsTheOcclusionShader) {
    auto* ex = dynamic_cast<Quenra::ExportableTexmap*>(map.get());
    ASSERT_NE(ex, nullptr);
    std::vector<std::pair<Texmap*, Quenra::Rgb>> children;
    // Records each child's map and fallback colour and writes class "1", which is why children
    // appear as map[1] in the shape.
    Quenra::ExportChild child = [&](Texmap* m, const Quenra::Rgb& c, Quenra::XmlWriterNode node) {
        children.emplace_back(m, c);
        node.addAttribute("class", "1");
    };
    BoxNodes scene;
    PB2Value v;
    v.r = scene.make("Pillar");
    map.pb()->Append(excludeList, 1, &v);
    // Exclude choice 1 shows up as excludeMode=0 in the shader, with the listed node, matching the
    // NORMAL mode the filter test expects.
    map.pb()->SetValue(excludeMode, 0, 1);
    map.pb()->SetValue(maxDistance, 0, 12.5f);
    const std::string shaderShape =
        "map[AmbientOcclusion]{samples=16,directionality=0,spreadExponent=1,invert=false,"
        "directionOffsets{x=0,y=0,z=0},excludeMode=0,excludeList{node=Pillar},maxDistance=12.5";
    auto exported = [&] {
        Interval valid = FOREVER;
        // Update before each export so the latest parameter changes are the ones exported.
        map->Update(0, valid);
        Quenra::XmlDocument doc;
        Quenra::XmlWriterNode node = doc.getRoot().addChild("map");
        children.clear();
        EXPECT_TRUE(ex->exportMap(nullptr, child, node));
        return xmlShape(node);
    };
    EXPECT_EQ(exported(), "map[Mix]{amountB{" + shaderShape + "}},a{map[1]},b{map[1]}}");
    ASSERT_EQ(children.size(), 2u);
    // Without side maps the children are the unoccluded green first, then the occluded red, both
    // with no map.
    EXPECT_EQ(children[0], std::make_pair((Texmap*)nullptr, Quenra::Rgb(0.f, 1.f, 0.f)));
    EXPECT_EQ(children[1], std::make_pair((Texmap*)nullptr, Quenra::Rgb(1.f, 0.f, 0.f)));

    Made<Texmap> distance("QuenraColor"), occluded("QuenraColor");
    map->SetSubTexmap(2, distance.get());
    map->SetSubTexmap(0, occluded.get());
    // The distance map adds a mappedDistance child inside the shader and a third child overall.
    EXPECT_EQ(exported(),
              "map[Mix]{amountB{" + shaderShape + ",mappedDistance{map[1]}}},a{map[1]},b{map[1]}}");
    ASSERT_EQ(children.size(), 3u);
    // The distance map goes first, with black as its fallback; the occluded map comes third.
    EXPECT_EQ(children[0], std::make_pair((Texmap*)distance.get(), Quenra::Rgb::BLACK));
    EXPECT_EQ(children[2].first, occluded.get());
    map.pb()->SetValue(texmapDistanceOn, 0, 0);
    map.pb()->SetValue(texmapOccludedOn, 0, 0);
    // With both switches off the maps are ignored: the shape is as before and the occluded child
    // has no map.
    EXPECT_EQ(exported(), "map[Mix]{amountB{" + shaderShape + "}},a{map[1]},b{map[1]}}");
    EXPECT_EQ(children[1].first, nullptr);
}
