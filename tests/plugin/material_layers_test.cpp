// The material layers of the class template, on two small materials of the test's own (the library's
// materials reach the same code through the same templates).
#include "LibraryFixture.h"
#include "PluginTemplate.h"

using qtest::Made;

// The descriptors compiled into this test have no library entry routine behind them.
HINSTANCE Quenra::moduleHandle() { return nullptr; }

namespace {

using namespace Quenra;

class PlainMtl;
// Traits of a minimal material: one sub-map slot named 'Diffuse map' tied to parameters 2 and 3,
// the latter its on switch, plus the assertion sites its unsupported setters report.
struct PlainMtlTraits : PluginTraits<PlainMtl, Mtl, MATERIAL_CLASS_ID> {
    static constexpr std::array<SubMapSlot, 1> SUB_MAPS{{{"Diffuse map", 2, 3}}};
    // Each site shows up in the assertion text as 'Mtl(129)' and so on; Holder sets none and
    // reports PluginTemplate sites instead.
    static constexpr AssertSite SET_AMBIENT_SITE{"Mtl", 129};
    static constexpr AssertSite SET_SPECULAR_SITE{"Mtl", 138};
    static constexpr AssertSite SET_SHININESS_SITE{"Mtl", 141};
};
class PlainMtl : public MaterialTemplate<PlainMtlTraits> {
public:
    static constexpr int REGISTRY_INDEX = 0;
    Color GetAmbient(int, BOOL) override { return Color(0.1f, 0.1f, 0.1f); }
    // Diffuse is read from parameter 1, so SetDiffuse, which leaves the block alone, never changes
    // it.
    Color GetDiffuse(int, BOOL) override { return pblock->GetColor(1); }
    Color GetSpecular(int, BOOL) override { return Color(); }
    float GetShininess(int, BOOL) override { return 0.25f; }
    float GetShinStr(int, BOOL) override { return 0.5f; }
    float GetXParency(int, BOOL) override { return 0.75f; }
    BOOL GetSelfIllumColorOn(int, BOOL) override { return FALSE; }
    void Update(TimeValue, Interval&) override {}
};
// Diffuse defaults to (0.2, 0.4, 0.6), the value the tests read back, and the map slot starts on.
ParamBlockDesc2
    plainPb({0, "plainPb", "plainPb", &PlainMtlTraits::descriptor(), P_AUTO_CONSTRUCT | P_VERSION, 1, 0}, {},
            {PColor(1, "diffuse").def(Color(0.2f, 0.4f, 0.6f)), PTexmap(2, "diffuseMap").subtex(0),
             PBool(3, "diffuseMapOn").def(true)});

class Holder;
struct HolderTraits : PluginTraits<Holder, Mtl, MATERIAL_CLASS_ID> {};
class Holder : public MtlContainer<HolderTraits> {
public:
    static constexpr int REGISTRY_INDEX = 26;
    int NumSubMtls() override { return 2; }
    // Sub-materials live in parameter 10, a two-entry material table.
    Mtl* GetSubMtl(int i) override { return pblock->GetMtl(10, 0, i); }
    void SetSubMtl(int i, Mtl* m) override { pblock->SetValue(10, 0, static_cast<ReferenceTarget*>(m), i); }
};
ParamBlockDesc2 holderPb({0, "holderPb", "holderPb", &HolderTraits::descriptor(),
                          P_AUTO_CONSTRUCT | P_VERSION, 1, 0},
                         {}, {PMtl(10, "materials").tab(2, false)});

// Runs call and returns the message of the Quenra::Exception it throws, checking its code is 123;
// a call that throws nothing yields 'no assertion', which fails the caller's prefix check, and
// other exception types propagate.
template <class T>
std::string assertionOf(T&& call) {
    try {
        call();
    } catch (const Quenra::Exception& e) {
        EXPECT_EQ(e.code(), 123);
        return e.what();
    }
    return "no assertion";
}

} // namespace

TEST(MaterialLayers, UnsupportedSettersAssertAtTheirSites) {
    Made<Mtl> plain(new PlainMtl());
    Made<Mtl> holder(new Holder());
    struct Case {
        std::function<void()> call;
        const char* site;
    } cases[] = {
        {[&] { plain->SetAmbient(Color(), 0); }, "Mtl(129)"},
        {[&] { plain->SetSpecular(Color(), 0); }, "Mtl(138)"},
        {[&] { plain->SetShininess(0.f, 0); }, "Mtl(141)"},
        {[&] { holder->SetAmbient(Color(), 0); }, "PluginTemplate(524)"},
        {[&] { holder->SetSpecular(Color(), 0); }, "PluginTemplate(528)"},
        {[&] { holder->SetShininess(0.f, 0); }, "PluginTemplate(531)"},
    };
    for (const Case& c : cases) {
        std::string what = assertionOf(c.call);
        // Every message starts with 'STOP@' and names its site.
        EXPECT_EQ(what.rfind("STOP@", 0), 0u) << what;
        EXPECT_NE(what.find(c.site), std::string::npos) << what;
    }
    plain->SetDiffuse(Color(1.f, 1.f, 1.f), 0);
    EXPECT_EQ(plain->GetDiffuse(), Color(0.2f, 0.4f, 0.6f)); // SetDiffuse does nothing
    EXPECT_FALSE(plain->SupportsShaders());
    EXPECT_EQ(plain->EvalDisplacement(*std::make_unique<ShadeContext>()), 0.f);
}

TEST(MaterialLayers, ContainerAnswersFromItsFirstSubMaterial) {
    Made<Mtl> holder(new Holder());
    // With both slots empty there is no sub-material to show (-1), and the container answers black
    // diffuse, zero shininess and self-illumination on.
    EXPECT_EQ(holder->VPDisplaySubMtl(), -1);
    EXPECT_EQ(holder->GetDiffuse(), Color());
    EXPECT_EQ(holder->GetShininess(), 0.f);
    EXPECT_TRUE(holder->GetSelfIllumColorOn());

    Made<Mtl> second(new PlainMtl());
    // Only slot 1 is filled, so the container answers from it.
    holder->SetSubMtl(1, second.get());
    EXPECT_EQ(holder->VPDisplaySubMtl(), 1);
    EXPECT_EQ(holder->GetDiffuse(), Color(0.2f, 0.4f, 0.6f));
    EXPECT_EQ(holder->GetXParency(), 0.75f);
    EXPECT_FALSE(holder->GetSelfIllumColorOn());

    Made<Mtl> first(new PlainMtl());
    first->GetParamBlock(0)->SetValue(1, 0, Color(1.f, 0.f, 0.f));
    // Once slot 0 is filled it takes over from slot 1.
    holder->SetSubMtl(0, first.get());
    EXPECT_EQ(holder->VPDisplaySubMtl(), 0);
    EXPECT_EQ(holder->GetDiffuse(), Color(1.f, 0.f, 0.f));
    // Containers keep the host's interface answers: no browser filter of their own.
    EXPECT_EQ(Get_ISubMtlMap_BrowserFilter(holder.get()), nullptr);
    EXPECT_NE(Get_ISubMtlMap_BrowserFilter(first.get()), nullptr);
}

TEST(MaterialLayers, SubMapSlotsFollowTheTraitsTable) {
    Made<Mtl> plain(new PlainMtl());
    EXPECT_EQ(plain->NumSubTexmaps(), 1);
    EXPECT_EQ(plain->GetSubTexmapSlotName(0), MSTR(L"Diffuse map"));
    EXPECT_TRUE(plain->SubTexmapOn(0));
    plain->GetParamBlock(0)->SetValue(3, 0, 0);
    EXPECT_FALSE(plain->SubTexmapOn(0));
    // An unset map and an out-of-range index both give null.
    EXPECT_EQ(plain->GetSubTexmap(0), nullptr);
    EXPECT_EQ(plain->GetSubTexmap(5), nullptr);
}
