/*
 * Tests for the round-edges texmap. Outside the renderer it gives no perturbation. At a render hit
 * it probes the scene within a radius and tilts the shading normal towards surfaces it meets.
 * CornerHit is a scene with a floor and a wall 0.1 away; it counts its probes and keeps the last
 * hit filter. Each test builds a fresh map from the fixture, sets parameters by ParamID, and
 * evaluates through perturbAt, which runs Update first. The tests then check the perturbation, the
 * probe count, the filter, the rollout's enabled controls, or the shape of the exported XML.
 */
#include <cmath>
#include <ExportableTexmap.h>
#include "Exception.h"
#include "shader_map_fixtures.h"

using namespace qtest;
using Quenra::ExcludeMode;

namespace {

// These values address the map's parameter block by ID, so each must equal the ID the block
// declares for that parameter.
enum RoundEdgesParam : ParamID {
    radius = 600,
    samples = 601,
    mapRadius = 602,
    mapOnRadius = 603,
    mapAdditionalBump = 604,
    mapOnAdditional = 605,
    mapStrengthAdditional = 606,
    excludeMode = 607,
    excludeList = 608,
    includeMod = 609,
};

// A render hit on a flat floor (normal +Z) with a wall x = 0.1 facing -X beside it: probes along +X
// from x < 0.1 meet the wall, probes along Z meet the floor at z = 0.
class CornerHit : public SceneHit {
public:
    // Mutable because findHits is const; it counts calls across all evaluations, and the first
    // test needs it to stay 0 when the map should not probe.
    mutable int probes = 0;
    // Holds only the most recent probe's filter, so the exclude test reads it after a single
    // evaluation per case.
    mutable Quenra::HitFilter lastFilter;
    int findHits(const Quenra::Ray& r, float tMax, const Quenra::HitFilter& f, Quenra::SurfaceHit* hits,
                 int maxHits) const override {
        ++probes;
        lastFilter = f;
        int n = 0;
        // Keeps a hit only for t in (0, tMax] and while the caller's array has room, so probes
        // pointing away or stopping short of a surface return nothing.
        auto add = [&](float t, const Quenra::Dir& normal) {
            if (t > 0.f && t <= tMax && n < maxHits) hits[n++] = {t, r.at(t), normal, nullptr};
        };
        // Floor: t solves origin.z + t * direction.z = 0, e.g. from z = 0.2 along -Z, t = 0.2;
        // rays with |dz| at or below 1e-6 skip it instead of dividing by almost zero.
        if (std::fabs(r.direction.z) > 1e-6f) add(-r.origin.z / r.direction.z, Quenra::Dir(0.f, 0.f, 1.f));
        // The wall is reported only if the filter accepts a hit without an instance, which the
        // same-object exclude case relies on; from x = 0 along +X, t = (0.1 - 0) / 1 = 0.1.
        if (wall && std::fabs(r.direction.x) > 1e-6f && f.accepts(nullptr))
            add((0.1f - r.origin.x) / r.direction.x, Quenra::Dir(-1.f, 0.f, 0.f));
        return n;
    }
    bool wall = true;
};

// hit is declared before sc, so it is built first and sc is given the address of a live object.
struct CornerPoint {
    CornerHit hit;
    Quenra::MaxShadeContext sc{&hit};
};

class RoundEdgesMap : public Library {
protected:
    Made<Texmap> map{"QuenraRoundEdges"};
    // Tests change parameters and sub-maps between evaluations, so Update runs before every
    // EvalNormalPerturb.
    Point3 perturbAt(ShadeContext& sc) {
        Interval v = FOREVER;
        map->Update(0, v);
        return map->EvalNormalPerturb(sc);
    }
};

} // namespace

// Both a host point and a renderer hit with radius 0 give zero perturbation, opaque black and mono
// 0; the probe count shows the renderer case returns before touching the scene.
TEST_F(RoundEdgesMap, OutsideTheRendererAndWithoutRadiusNothingIsPerturbed) {
    HostPoint host;
    EXPECT_EQ(perturbAt(host), Point3());
    expectColor(evalAt(map.get(), host), 0.f, 0.f, 0.f, 1.f);
    EXPECT_EQ(map->EvalMono(host), 0.f);
    CornerPoint p;
    map.pb()->SetValue(radius, 0, 0.f);
    EXPECT_EQ(perturbAt(p.sc), Point3());
    expectColor(evalAt(map.get(), p.sc), 0.f, 0.f, 0.f, 1.f);
    EXPECT_EQ(p.hit.probes, 0);
}

TEST_F(RoundEdgesMap, RendererRoundsTheCornerWithinTheRadiusTimesItsMap) {
    CornerPoint p;
    map.pb()->SetValue(radius, 0, 0.5f);
    map.pb()->SetValue(samples, 0, 32);
    Point3 tilted = perturbAt(p.sc);
    EXPECT_EQ(p.hit.probes, 32);
    EXPECT_LT(tilted.x, -0.1f) << "towards the wall's normal";
    // The perturbation is a new unit normal minus +Z, so adding +Z back must give length 1.
    EXPECT_NEAR((Point3(0.f, 0.f, 1.f) + tilted).Length(), 1.f, 1e-4f);
    AColor c = evalAt(map.get(), p.sc);
    // The colour's red channel carries the perturbation's length, with alpha fixed at 1.
    EXPECT_NEAR(c.r, tilted.Length(), 1e-5f);
    EXPECT_EQ(c.a, 1.f);

    // A constant 0.1 in the radius slot scales 0.5 to 0.05, short of the wall 0.1 away; turning
    // mapOnRadius off restores the full 0.5.
    Made<Texmap> scale("QuenraColor");
    scale.pb()->SetValue(color, 0, Color(0.1f, 0.1f, 0.1f));
    map->SetSubTexmap(1, scale.get());
    EXPECT_EQ(map->GetSubTexmapSlotName(1), MSTR(L"Radius"));
    EXPECT_LT(perturbAt(p.sc).Length(), 1e-5f) << "a radius of 0.05 does not reach the wall";
    map.pb()->SetValue(mapOnRadius, 0, 0);
    EXPECT_GT(perturbAt(p.sc).Length(), 0.1f);
}

// The inner map alone is a radius-0.5 round edge, giving a known bump b; this map's own radius is
// 0, so only the additional bump can act.
TEST_F(RoundEdgesMap, AdditionalBumpAddsWithItsScaleFactor) {
    map.pb()->SetValue(radius, 0, 0.f);
    Made<Texmap> inner("QuenraRoundEdges"); // a unit-scale bump that tilts by the corner
    inner.pb()->SetValue(radius, 0, 0.5f);
    CornerPoint walled;
    Interval v = FOREVER;
    inner->Update(0, v);
    Point3 b = inner->EvalNormalPerturb(walled.sc);
    ASSERT_GT(b.Length(), 0.1f);
    map->SetSubTexmap(0, inner.get());
    map.pb()->SetValue(mapStrengthAdditional, 0, 0.5f);
    // This map's own radius is 0: the perturbation is the inner map's at half strength.
    Point3 expected = (Point3(0.f, 0.f, 1.f) + b * 0.5f).Normalize() - Point3(0.f, 0.f, 1.f);
    Point3 got = perturbAt(walled.sc);
    EXPECT_NEAR((got - expected).Length(), 0.f, 1e-5f);
    // Turning the additional bump off drops it entirely; 5e-7 is then treated as a strength of
    // zero.
    map.pb()->SetValue(mapOnAdditional, 0, 0);
    EXPECT_EQ(perturbAt(walled.sc), Point3());
    map.pb()->SetValue(mapOnAdditional, 0, 1);
    map.pb()->SetValue(mapStrengthAdditional, 0, 0.0000005f);
    EXPECT_EQ(perturbAt(walled.sc), Point3()) << "a strength within 0.000001 of 0 is off";
}

// Choices 0, 1 and 2 of excludeMode must pick the filter mode and whether the one listed node
// reaches the filter; the node list pointer is never null.
TEST_F(RoundEdgesMap, ExcludeChoicesMatchTheOcclusionMapsModes) {
    BoxNodes scene;
    INode* a = scene.make("a");
    PB2Value v;
    v.r = a;
    map.pb()->Append(excludeList, 1, &v);
    struct Case {
        int choice;
        ExcludeMode mode;
        size_t listed;
    } cases[] = {
        {0, ExcludeMode::NORMAL, 0}, {1, ExcludeMode::ONLY_SAME_OBJECT, 0}, {2, ExcludeMode::NORMAL, 1}};
    for (const Case& c : cases) {
        CornerPoint p;
        map.pb()->SetValue(excludeMode, 0, c.choice);
        perturbAt(p.sc);
        EXPECT_EQ(p.hit.lastFilter.mode, c.mode) << c.choice;
        ASSERT_NE(p.hit.lastFilter.nodes, nullptr);
        EXPECT_EQ(p.hit.lastFilter.nodes->size(), c.listed) << c.choice;
    }
    // Only the same object counts here, and the wall belongs to no object: the corner stays sharp.
    CornerPoint p;
    map.pb()->SetValue(excludeMode, 0, 1);
    EXPECT_LT(perturbAt(p.sc).Length(), 1e-5f);
    // Choice 3 lies outside the accepted range, so Update throws instead of picking a mode.
    map.pb()->SetValue(excludeMode, 0, 3);
    Interval valid = FOREVER;
    EXPECT_THROW(map->Update(0, valid), Quenra::Exception);
}

TEST_F(RoundEdgesMap, RolloutFollowsTheBumpSwitchAndEditsTheList) {
    BoxNodes scene;
    INode* a = scene.make("a");
    // The exclusion dialog's answer (node a, include off) must be queued before the click that
    // opens it.
    HostUI::QueueAnswer(HostUI::Answer::Exclusion({a}, false));
    clickInRollout(map.get(), L"Quenra Round Edges Texmap", L"[Include/exclude...]");
    ASSERT_EQ(map.pb()->Count(excludeList), 1);
    EXPECT_FALSE(map.pb()->GetInt(includeMod));

    // Gathers the enabled state of the non-checkbox controls grouped under the additional-bump
    // box; three controls remain once the checkbox is left out.
    auto bumpControlsEnabled = [&] {
        HostUI::EditInMtlEditor(map.get());
        HostUI::Pump();
        HWND r = HostUI::FindRollout(L"Quenra Round Edges Texmap");
        std::vector<bool> enabled;
        for (int id : HostUI::GetRollout(r).controlIds) {
            HostUI::ControlState c = HostUI::GetControl(r, id);
            if (c.group != 0 && HostUI::GetControl(r, c.group).label == L"Additional bump mapping" &&
                c.kind != CtrlKind::CheckBox)
                enabled.push_back(c.enabled);
        }
        HostUI::CloseMtlEditor();
        return enabled;
    };
    EXPECT_EQ(bumpControlsEnabled(), std::vector<bool>(3, true));
    map.pb()->SetValue(mapOnAdditional, 0, 0);
    EXPECT_EQ(bumpControlsEnabled(), std::vector<bool>(3, false));
}

TEST_F(RoundEdgesMap, ExportsSamplesRadiusAndTheRadiusMapOnly) {
    auto* ex = dynamic_cast<Quenra::ExportableTexmap*>(map.get());
    ASSERT_NE(ex, nullptr);
    std::vector<Texmap*> children;
    // Records each texmap handed off for export and tags its node with class 1, which shows as
    // map[1] in xmlShape.
    Quenra::ExportChild child = [&](Texmap* m, const Quenra::Rgb&, Quenra::XmlWriterNode node) {
        children.push_back(m);
        node.addAttribute("class", "1");
    };
    auto exported = [&] {
        Interval valid = FOREVER;
        map->Update(0, valid);
        Quenra::XmlDocument doc;
        Quenra::XmlWriterNode node = doc.getRoot().addChild("map");
        children.clear();
        EXPECT_TRUE(ex->exportMap(nullptr, child, node));
        return xmlShape(node);
    };
    map.pb()->SetValue(samples, 0, 12);
    map.pb()->SetValue(radius, 0, 2.5f);
    Made<Texmap> bump("QuenraNormal");
    map->SetSubTexmap(0, bump.get());
    // The additional bump in slot 0 never appears; slot 1 appears as mappedRadius only when set.
    EXPECT_EQ(exported(), "map[RoundEdges]{samples=12,maxRadius=2.5}");
    Made<Texmap> scale("QuenraColor");
    map->SetSubTexmap(1, scale.get());
    EXPECT_EQ(exported(), "map[RoundEdges]{samples=12,maxRadius=2.5,mappedRadius{map[1]}}");
    EXPECT_EQ(children, std::vector<Texmap*>{scale.get()});
    map.pb()->SetValue(radius, 0, 0.f);
    // With radius 0 the radius map is left out although slot 1 is still filled.
    EXPECT_EQ(exported(), "map[RoundEdges]{samples=12,maxRadius=0}");
}
