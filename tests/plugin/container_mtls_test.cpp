/*
 * Tests two container materials: a layered material with a base slot and ten layers, each layer
 * with an amount and a mask map, and a ray switcher with four slots for global illumination,
 * reflection, refraction and direct view. In the layered material, sub-material index 0 is the
 * base and index i + 1 is layer i, while map index i is mask i. The helpers create grey
 * shadow-catcher sub-materials and collect the rollout controls bound to one table parameter. The
 * tests cover defaults, slot names and ranges, viewport display colours, sharing across save, load
 * and clone, and both rollouts.
 */
#include <plugapi.h>
#include "ClassDescs.h"
#include "ContainerMtls/ContainerMtls.h"
#include "ShadowCatcherMtl/ShadowCatcherMtl.h"
#include "mtl_fixtures.h"

using namespace qtest;
using L = Quenra::LayeredMtl;
using R = Quenra::RaySwitchMtl;
using Catcher = Quenra::ShadowCatcherMtl;

namespace {

// The main material's class, when the library offers it.
bool mainMaterialBuilt() {
    // Lets the defaults test accept either outcome, depending on whether the main material's class
    // is registered.
    return ClassDirectory::Get().FindClass(MATERIAL_CLASS_ID, Quenra::classIdOf("QuenraMtl")) != nullptr;
}

// A new sub-material whose display diffuse is a chosen grey.
Mtl* grey(float level) {
    auto* m = dynamic_cast<Mtl*>(
        static_cast<Animatable*>(ClassDirectory::Get().FindByName("QuenraShadowCatcherMtl")->Create(FALSE)));
    // The tests read the given level back as the diffuse red, so grey(0.2) stores a shadow amount
    // of 0.6 and the material then reports a diffuse red of 0.2.
    m->GetParamBlock(0)->SetValue(Catcher::shadowAmount, 0, 3.f * level);
    return m;
}

// Controls bound to a parameter, in template order: the k-th shows table entry k.
std::vector<HWND> boundTo(HWND rollout, ParamID id, CtrlKind kind) {
    std::vector<HWND> out;
    for (int cid : HostUI::GetRollout(rollout).controlIds) {
        HostUI::ControlState c = HostUI::GetControl(rollout, cid);
        if (c.param == id && c.kind == kind) out.push_back(c.hwnd);
    }
    return out;
}

class ContainerMaterials : public Library {};

} // namespace

TEST_F(ContainerMaterials, NewMaterialsStartFromOneFreshMainMaterial) {
    Made<Mtl> layered("QuenraLayeredMtl");
    Made<Mtl> rays("QuenraRaySwitchMtl");
    IParamBlock2* pb = layered.pb();
    // Each of the ten layers starts empty, without a mask and at full amount.
    ASSERT_EQ(pb->Count(L::layers), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(pb->GetMtl(L::layers, 0, i), nullptr);
        EXPECT_EQ(pb->GetTexmap(L::mixmaps, 0, i), nullptr);
        EXPECT_EQ(pb->GetFloat(L::amounts, 0, i), 1.f);
    }
    Mtl* base = layered->GetSubMtl(0);
    Mtl* shared = rays->GetSubMtl(0);
    // With the main material present, the ray switcher gets its own fresh one: a different object
    // with a different name from the layered base.
    if (mainMaterialBuilt()) {
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(base->ClassID(), Quenra::classIdOf("QuenraMtl"));
        EXPECT_THAT(ToUTF8(base->GetName()), testing::StartsWith("Material #"));
        ASSERT_NE(shared, nullptr);
        EXPECT_NE(shared, base);
        EXPECT_NE(shared->GetName(), base->GetName());
    } else {
        EXPECT_EQ(base, nullptr) << "without the main material the base starts empty";
    }
    // Slots 1 to 3 hold the same object as slot 0.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(rays->GetSubMtl(i), shared);
    EXPECT_EQ(rays.pb()->GetInt(R::displacementSource), 0);
}

TEST_F(ContainerMaterials, SlotNamesAndCounts) {
    Made<Mtl> layered("QuenraLayeredMtl");
    Made<Mtl> rays("QuenraRaySwitchMtl");
    // The layered material counts the base plus ten layers as sub-materials and ten masks as maps.
    // The ray switcher has only its four material slots.
    EXPECT_EQ(layered->NumSubMtls(), 11);
    EXPECT_EQ(layered->NumSubTexmaps(), 10);
    EXPECT_EQ(rays->NumSubMtls(), 4);
    EXPECT_EQ(rays->NumSubTexmaps(), 0);
    struct Case {
        Mtl* mtl;
        int index;
        const wchar_t* name;
    } mtlNames[] = {{layered.get(), 0, L"Base material"},
                    {layered.get(), 1, L"Layer 0"},
                    {layered.get(), 10, L"Layer 9"},
                    {layered.get(), 11, L""},
                    {rays.get(), 0, L"Global illumination"},
                    {rays.get(), 1, L"Reflect override"},
                    {rays.get(), 2, L"Refract override"},
                    {rays.get(), 3, L"Direct override"},
                    {rays.get(), 4, L""},
                    {rays.get(), -1, L""}};
    // Index 11 of the layered material, index 4 of the ray switcher and index -1 have no slot and
    // read as an empty name.
    for (const Case& c : mtlNames)
        EXPECT_EQ(c.mtl->GetSubMtlSlotName(c.index), MSTR(c.name)) << c.index;
    EXPECT_EQ(layered->GetSubTexmapSlotName(0), MSTR(L"Mask 0"));
    EXPECT_EQ(layered->GetSubTexmapSlotName(9), MSTR(L"Mask 9"));
    EXPECT_EQ(layered->GetSubTexmapSlotName(10), MSTR());
    // Indices beyond the slots read as empty and setting them changes nothing.
    Made<Mtl> m(grey(0.5f));
    layered->SetSubMtl(11, m.get());
    rays->SetSubMtl(7, m.get());
    EXPECT_EQ(layered->GetSubMtl(11), nullptr);
    EXPECT_EQ(rays->GetSubMtl(7), nullptr);
    EXPECT_EQ(layered->GetSubTexmap(-1), nullptr);
}

TEST_F(ContainerMaterials, DisplayColoursComeFromTheFirstSubMaterial) {
    Made<Mtl> layered("QuenraLayeredMtl");
    Made<Mtl> layer3(grey(0.2f)), layer5(grey(0.7f));
    // With the base cleared, sub index 4 (layer 3) is the first filled slot, so it supplies the
    // viewport display and its diffuse of 0.2.
    layered->SetSubMtl(0, nullptr);
    layered->SetSubMtl(4, layer3.get());
    layered->SetSubMtl(6, layer5.get());
    EXPECT_EQ(layered.pb()->GetMtl(L::layers, 0, 3), layer3.get());
    EXPECT_EQ(layered->VPDisplaySubMtl(), 4);
    EXPECT_NEAR(layered->GetDiffuse(0, FALSE).r, 0.2f, 1e-6);
    EXPECT_FLOAT_EQ(layered->GetShininess(0, FALSE), 0.5f);

    Made<Mtl> rays("QuenraRaySwitchMtl");
    for (int i = 0; i < 4; ++i)
        rays->SetSubMtl(i, nullptr);
    // With every slot empty, the display values fall back to black diffuse, no transparency,
    // self-illumination on and no display sub-material, and Update leaves the validity at FOREVER.
    EXPECT_EQ(rays->GetDiffuse(0, FALSE), Color(0.f, 0.f, 0.f));
    EXPECT_EQ(rays->GetXParency(0, FALSE), 0.f);
    EXPECT_TRUE(rays->GetSelfIllumColorOn(0, FALSE));
    EXPECT_EQ(rays->VPDisplaySubMtl(), -1);
    Interval valid = FOREVER;
    rays->Update(0, valid);
    EXPECT_TRUE(valid == FOREVER);

    // A sub-material that is deleted leaves its slot empty: the next one answers.
    Mtl* doomed = grey(0.2f);
    rays->SetSubMtl(1, doomed);
    rays->SetSubMtl(3, layer5.get());
    EXPECT_NEAR(rays->GetDiffuse(0, FALSE).r, 0.2f, 1e-6);
    // Deleting slot 1's material empties the slot without any call on the switcher, so slot 3
    // becomes the display source with 0.7.
    doomed->DeleteMe();
    EXPECT_EQ(rays->GetSubMtl(1), nullptr);
    EXPECT_EQ(rays->VPDisplaySubMtl(), 3);
    EXPECT_NEAR(rays->GetDiffuse(0, FALSE).r, 0.7f, 1e-6);

    // Display colours can't be set on either container. Each setter raises an assertion, and the
    // test pins the end of each message.
    for (Mtl* m : {layered.get(), rays.get()}) {
        EXPECT_THAT(assertionOf([&] { m->SetAmbient(Color(), 0); }),
                    testing::EndsWith("PluginTemplate(524)"));
        EXPECT_THAT(assertionOf([&] { m->SetSpecular(Color(), 0); }),
                    testing::EndsWith("PluginTemplate(528)"));
        EXPECT_THAT(assertionOf([&] { m->SetShininess(0.f, 0); }), testing::EndsWith("PluginTemplate(531)"));
    }
}

TEST_F(ContainerMaterials, ReplacingOneRaySlotLeavesTheSharedMaterialInTheOthers) {
    Made<Mtl> rays("QuenraRaySwitchMtl");
    Made<Mtl> shared(grey(0.1f)), other(grey(0.9f));
    for (int i = 0; i < 4; ++i)
        rays->SetSubMtl(i, shared.get());
    // Replacing one slot leaves the shared material in the other three, and slot 2 is the one
    // stored as the refraction parameter.
    rays->SetSubMtl(2, other.get());
    EXPECT_EQ(rays->GetSubMtl(0), shared.get());
    EXPECT_EQ(rays->GetSubMtl(1), shared.get());
    EXPECT_EQ(rays->GetSubMtl(2), other.get());
    EXPECT_EQ(rays->GetSubMtl(3), shared.get());
    EXPECT_EQ(rays.pb()->GetMtl(R::refractMtl), other.get());
}

TEST_F(ContainerMaterials, SavingAndCloningKeepSubMaterialsMasksAndSharing) {
    Made<Mtl> layered("QuenraLayeredMtl");
    Made<Mtl> base(grey(0.3f)), layer(grey(0.6f));
    Made<Texmap> mask("QuenraColor");
    layered->SetSubMtl(0, base.get());
    layered->SetSubMtl(8, layer.get());
    layered->SetSubTexmap(7, mask.get());
    layered.pb()->SetValue(L::amounts, 0, 0.25f, 7);
    Made<Mtl> back(savedAndLoaded(layered.get()));
    ASSERT_NE(back.get(), nullptr);
    // The reloaded copy must carry the same block values, the greys of the base and layer 8, and a
    // mask in map slot 7.
    expectSameValues(layered.pb(), back.pb(), false);
    EXPECT_NEAR(back->GetSubMtl(0)->GetDiffuse(0, FALSE).r, 0.3f, 1e-6);
    EXPECT_NEAR(back->GetSubMtl(8)->GetDiffuse(0, FALSE).r, 0.6f, 1e-6);
    EXPECT_NE(back->GetSubTexmap(7), nullptr);

    Made<Mtl> rays("QuenraRaySwitchMtl");
    Made<Mtl> shared(grey(0.4f));
    for (int i = 0; i < 4; ++i)
        rays->SetSubMtl(i, i == 3 ? nullptr : shared.get());
    rays.pb()->SetValue(R::displacementSource, 0, 2);
    // Slots 0 to 2 held one material before saving. After loading they hold one new object, not
    // the original, and slot 3 stays empty.
    Made<Mtl> raysBack(savedAndLoaded(rays.get()));
    ASSERT_NE(raysBack.get(), nullptr);
    EXPECT_EQ(raysBack.pb()->GetInt(R::displacementSource), 2);
    ASSERT_NE(raysBack->GetSubMtl(0), nullptr);
    EXPECT_NE(raysBack->GetSubMtl(0), shared.get());
    EXPECT_EQ(raysBack->GetSubMtl(1), raysBack->GetSubMtl(0)) << "one material in several slots stays one";
    EXPECT_EQ(raysBack->GetSubMtl(2), raysBack->GetSubMtl(0));
    EXPECT_EQ(raysBack->GetSubMtl(3), nullptr);

    RemapDir remap;
    // Cloning through a RemapDir keeps the sharing too: the copy's slots 0 and 2 hold the same new
    // material.
    Made<Mtl> copy(static_cast<Mtl*>(rays->Clone(remap)));
    ASSERT_NE(copy->GetSubMtl(0), nullptr);
    EXPECT_NE(copy->GetSubMtl(0), shared.get());
    EXPECT_EQ(copy->GetSubMtl(2), copy->GetSubMtl(0));
}

TEST_F(ContainerMaterials, LayeredRolloutShowsOneRowPerLayer) {
    Made<Mtl> layered("QuenraLayeredMtl");
    MtlRollout r(layered.get(), L"Quenra Layered Material");
    // Each layer gets one row of a material button, an amount spinner and a mask button, ten of
    // each.
    std::vector<HWND> mtls = boundTo(r.hwnd, L::layers, CtrlKind::MtlButton);
    std::vector<HWND> spinners = boundTo(r.hwnd, L::amounts, CtrlKind::Spinner);
    std::vector<HWND> masks = boundTo(r.hwnd, L::mixmaps, CtrlKind::MapButton);
    ASSERT_EQ(mtls.size(), 10u);
    ASSERT_EQ(spinners.size(), 10u);
    ASSERT_EQ(masks.size(), 10u);
    EXPECT_EQ(HostUI::GetControl(r.labelled(L"9:")).kind, CtrlKind::Static);

    // Amounts show as percentages of the stored fractions.
    EXPECT_EQ(HostUI::GetControl(spinners[2]).value, 100.0);
    HostUI::SetSpinner(spinners[3], 50.0);
    EXPECT_FLOAT_EQ(layered.pb()->GetFloat(L::amounts, 0, 3), 0.5f);
    EXPECT_EQ(layered.pb()->GetFloat(L::amounts, 0, 2), 1.f);
    HostUI::SetSpinner(spinners[4], 1e6);
    EXPECT_EQ(layered.pb()->GetFloat(L::amounts, 0, 4), 100.f) << "spinners keep to the range";

    Made<Mtl> layer(grey(0.5f));
    Made<Texmap> mask("QuenraColor");
    mask->SetName(L"Stripes");
    // Button k belongs to layer k, so a drop on the third material button fills sub index 3. A map
    // dropped on a material button is refused and changes nothing.
    EXPECT_TRUE(HostUI::DropOn(mtls[2], layer.get()));
    EXPECT_TRUE(HostUI::DropOn(masks[9], mask.get()));
    EXPECT_FALSE(HostUI::DropOn(mtls[5], mask.get())) << "a map is no material";
    EXPECT_EQ(layered->GetSubMtl(3), layer.get());
    EXPECT_EQ(layered->GetSubTexmap(9), mask.get());
    EXPECT_EQ(layered->GetSubMtl(6), nullptr);
    EXPECT_EQ(HostUI::GetControl(masks[9]).text, MSTR(L"Stripes"));
    EXPECT_EQ(HostUI::GetControl(masks[8]).text, MSTR(L"None"));

    // Changes through the host's sub-material calls show at once.
    layered->SetSubMtl(1, layer.get());
    HostUI::Pump();
    EXPECT_EQ(HostUI::GetControl(mtls[0]).text, HostUI::GetControl(mtls[2]).text);
}

TEST_F(ContainerMaterials, RaySwitchRolloutChoosesTheDisplacementSource) {
    Made<Mtl> rays("QuenraRaySwitchMtl");
    MtlRollout r(rays.get(), L"Quenra Ray Switcher Material");
    // The dropdown's index is stored directly as the displacement source, and index 3 names the
    // directly visible material.
    HWND source = r.labelled(L"Displacement from:");
    HostUI::ControlState c = HostUI::GetControl(source);
    ASSERT_EQ(c.items.size(), 4u);
    EXPECT_EQ(c.items[3], MSTR(L"Directly visible mtl"));
    HostUI::SelectItem(source, 3);
    EXPECT_EQ(rays.pb()->GetInt(R::displacementSource), 3);
    Made<Mtl> m(grey(0.5f));
    // The reflection button is bound to sub-material slot 1.
    EXPECT_TRUE(HostUI::DropOn(r.labelled(L"Reflection:"), m.get()));
    EXPECT_EQ(rays->GetSubMtl(1), m.get());
}
