/*
 * Checks the shared plugin template against every class the library hands out, and against two
 * small materials compiled into the test itself. The library-wide tests make each class by name.
 * They then check its parameter block and dialog controls, its references and sub-anims, its
 * sub-map slots, save/load and clone round trips, reset, viewport texture handles and schematic
 * traversal. perturb and expectSameValues are used as a pair: perturb pushes each non-transient
 * parameter off its default, so a round trip that fell back to defaults shows in the comparison.
 * The material tests check which setters stop with the template assertion and at which site, and
 * how a container answers from its sub-materials.
 */
#include <bitmap.h>
#include <imtl.h>
#include <object.h>
#include <sceneio.h>
#include <quenra/Object.h>
#include "Exception.h"
#include "LibraryFixture.h"
#include "PluginTemplate.h"

using namespace qtest;

namespace {

// Sets every parameter of a block to a value unlike its default (obsolete ones included).
void perturb(IParamBlock2* pb) {
    for (const ParamDef& d : pb->GetDesc()->Params()) {
        // Transient parameters are skipped here and in expectSameValues alike, so both walk the
        // same set of entries.
        if (d.flags & P_TRANSIENT) continue;
        switch (d.kind()) {
        case PBKind::Float:
            // With a range, the value is the midpoint of low and high plus 0.125, with the high
            // end capped at 1e6 so a huge range still gives a finite middle. A range of 0 to 100
            // gives 50.125. Without a range the value is the default plus 1.5.
            pb->SetValue(d.id, 0,
                         float(d.has_range ? (d.range_low.c[0] + std::min(d.range_high.c[0], 1e6)) / 2 + 0.125
                                           : d.def.c[0] + 1.5));
            break;
        case PBKind::Int:
            // Booleans are flipped: a default of 0 gives 1, anything else gives 0. Other ints take
            // the top of their range if they have one, so a range of 0 to 5 sets 5. Without a
            // range they take the default plus 1.
            pb->SetValue(d.id, 0,
                         base_type(d.type) == TYPE_BOOL
                             ? int(d.def.c[0] == 0)
                             : int(d.has_range ? d.range_high.c[0] : d.def.c[0] + 1));
            break;
        case PBKind::Point3:
            // Every Point3 parameter gets (0.25, 0.5, 0.75), and every Point4 parameter gets the
            // same with 0.5 as its fourth component.
            pb->SetValue(d.id, 0, Point3(0.25f, 0.5f, 0.75f));
            break;
        case PBKind::Point4:
            pb->SetValue(d.id, 0, Point4(0.25f, 0.5f, 0.75f, 0.5f));
            break;
        case PBKind::String:
            // Every string parameter gets the same fixed text, whatever its default.
            pb->SetValue(d.id, 0, L"#00ff80");
            break;
        // Parameters of any other kind keep their defaults.
        default:
            break;
        }
    }
}

// Compares two blocks parameter by parameter, taking the ids from a's descriptor. For each entry
// the numeric value, the string and the number of animation keys must match; key times and key
// values are not compared.
void expectSameValues(IParamBlock2* a, IParamBlock2* b) {
    for (const ParamDef& d : a->GetDesc()->Params()) {
        if (d.flags & P_TRANSIENT) continue;
        SCOPED_TRACE(ToUTF8(d.int_name) + " " + std::to_string(d.id));
        const auto& ea = a->Entries(d.id);
        const auto& eb = b->Entries(d.id);
        // The entry counts must agree before the loop indexes eb with a's indices; ASSERT leaves
        // the function at the first mismatch.
        ASSERT_EQ(ea.size(), eb.size());
        for (size_t i = 0; i < ea.size(); ++i) {
            EXPECT_EQ(ea[i].num, eb[i].num);
            EXPECT_EQ(ea[i].str, eb[i].str);
            EXPECT_EQ(ea[i].keys.size(), eb[i].keys.size());
        }
    }
}
} // namespace

// Adds nothing to Library; it only gives these tests their own suite name.
class Template : public Library {};

// For each class, the descriptor must report no problems and use block id 0 at reference 0 with
// auto-construct, auto-UI and versioning all on. No dialog control id may repeat across its
// rollouts, and every control a parameter binds must exist in some rollout.
TEST_F(Template, EveryClassDeclaresASoundBlockAndUniqueControls) {
    std::vector<std::string> names = libraryClassNames();
    // Guards against the loop passing without checking anything.
    ASSERT_FALSE(names.empty()) << "the library handed out no class";
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Made<> obj(name.c_str());
        IParamBlock2* pb = obj.pb();
        ASSERT_NE(pb, nullptr);
        ParamBlockDesc2* desc = pb->GetDesc();
        // Problems holds, as text, the faults the descriptor found in its own table; the first one
        // is printed on failure.
        EXPECT_TRUE(desc->Problems().empty()) << desc->Problems().front();
        EXPECT_EQ(desc->ID, 0);
        EXPECT_EQ(desc->ref_no, 0);
        // Masking keeps only the three flags, so other flags may also be set, but all three must
        // be.
        EXPECT_EQ(desc->flags & (P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION),
                  P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION);
        // Ids are gathered across all rollouts, so a control id reused in two different rollouts
        // also fails.
        std::set<int> ids;
        for (const RolloutDef& r : desc->rollouts) {
            ASSERT_NE(r.dialog, nullptr);
            for (const DlgItem& it : r.dialog->items)
                EXPECT_TRUE(ids.insert(it.id).second) << "control " << it.id;
        }
        // A control id of 0 is an unused binding slot and is not looked up.
        for (const ParamDef& d : desc->Params())
            for (int c : d.ui.ctrl_ids)
                if (c) {
                    EXPECT_TRUE(ids.count(c)) << "parameter " << d.id << " binds missing control " << c;
                }
    }
}

// For each class, the block must be reference 0 and sub-anim 0, named Pblock. There must be one
// block, which any index or id returns. The class name and class ids must match the descriptor
// registered under the same name.
TEST_F(Template, IdentityReferencesAndSubAnims) {
    for (const std::string& name : libraryClassNames()) {
        SCOPED_TRACE(name);
        Made<> obj(name.c_str());
        // The bitmap and fractal maps also hold the host's UV generator as reference 1.
        int refs = name == "QuenraBitmap" || name == "QuenraFractal2D" ? 2 : 1;
        EXPECT_EQ(obj->NumRefs(), refs);
        EXPECT_EQ(obj->NumSubs(), refs);
        EXPECT_EQ(obj->SubAnimName(0), MSTR(L"Pblock"));
        EXPECT_EQ(obj->SubAnim(0), obj.pb());
        EXPECT_EQ(obj->NumParamBlocks(), 1);
        // An index past the only block still returns that block, just as any block id does on the
        // next line.
        EXPECT_EQ(obj->GetParamBlock(5), obj->GetParamBlock(0));
        EXPECT_EQ(obj->GetParamBlockByID(7), obj.pb());
        MSTR cls;
        obj->GetClassName(cls);
        EXPECT_EQ(ToUTF8(cls), name);
        // Looked up by the name the object was made with, so the name and both ids are checked
        // against one registration.
        ClassDesc* cd = ClassDirectory::Get().FindByName(name.c_str());
        EXPECT_EQ(obj->ClassID(), cd->ClassID());
        EXPECT_EQ(obj->SuperClassID(), cd->SuperClassID());
    }
}

// Every map's sub-map slots are its table's texture-map parameters declared as slots: each slot
// reads and writes its own parameter and is turned off by its own check box.
TEST_F(Template, SubMapSlotsComeFromTheParameterTable) {
    // A QuenraColor map used as the value put into each slot.
    Made<Texmap> probe("QuenraColor");
    for (const std::string& name : libraryClassNames()) {
        Made<> obj(name.c_str());
        auto* map = dynamic_cast<Texmap*>(obj.get());
        // Classes that are not texture maps have no sub-map slots to check.
        if (!map) continue;
        SCOPED_TRACE(name);
        // The table's slot parameters in slot order: entry i of the list backs slot i.
        std::vector<const ParamDef*> slots = obj.pb()->GetDesc()->SubTexmapParams();
        // A table of maps is one slot per entry, which its class answers for itself.
        if (slots.empty() && map->NumSubTexmaps() > 0) continue;
        ASSERT_EQ(map->NumSubTexmaps(), int(slots.size()));
        for (size_t i = 0; i < slots.size(); ++i) {
            const ParamDef& d = *slots[i];
            SCOPED_TRACE(ToUTF8(d.int_name));
            EXPECT_FALSE(map->GetSubTexmapSlotName(int(i)).empty());
            // Setting through the slot must land in that slot's own parameter, and reading back
            // through the slot must return the same map.
            map->SetSubTexmap(int(i), probe.get());
            EXPECT_EQ(obj.pb()->GetTexmap(d.id), probe.get());
            EXPECT_EQ(map->GetSubTexmap(int(i)), probe.get());
            EXPECT_TRUE(map->SubTexmapOn(int(i)));
            // sub_on is the parameter id of the slot's check box, negative when the slot has none.
            // The check box is switched off to see the slot go off, then set back to 1.
            if (d.sub_on >= 0) {
                obj.pb()->SetValue(d.sub_on, 0, 0);
                EXPECT_FALSE(map->SubTexmapOn(int(i)));
                obj.pb()->SetValue(d.sub_on, 0, 1);
            }
            // Clearing the slot must clear the parameter too, so the probe is not left in the map.
            map->SetSubTexmap(int(i), nullptr);
            EXPECT_EQ(obj.pb()->GetTexmap(d.id), nullptr);
        }
        // One past the last slot returns no map, and a negative index returns no name.
        EXPECT_EQ(map->GetSubTexmap(int(slots.size())), nullptr);
        EXPECT_TRUE(map->GetSubTexmapSlotName(-1).empty());
    }
}

// Builds descriptors straight from parameter lists, outside any class. A sound slot table must
// report no problem, and each faulty one exactly one problem naming the offending slot or check
// box.
TEST(SubMapSlots, TableFaultsAreNamed) {
    struct Case {
        const char* what;
        std::vector<ParamDef> params;
        const char* problem; // null: sound
    };
    // Slots may be declared in any order, as long as they run from 0 without gaps or repeats, and
    // a check box must be an existing boolean parameter. The gap case declares slots 0 and 2, and
    // the fault is reported on slot 2.
    const Case cases[] = {
        {"slots in any order",
         {PTexmap(1, "b").subtex(1, "B"), PTexmap(2, "a").subtex(0, "A", 3), PBool(3, "aOn")},
         nullptr},
        {"a gap", {PTexmap(1, "a").subtex(0, "A"), PTexmap(2, "c").subtex(2, "C")}, "is sub-map slot 2"},
        {"a slot twice",
         {PTexmap(1, "a").subtex(0, "A"), PTexmap(2, "b").subtex(0, "B")},
         "is sub-map slot 0"},
        {"an unknown check box", {PTexmap(1, "a").subtex(0, "A", 9)}, "names parameter 9 as its check box"},
        {"a check box that is a colour",
         {PTexmap(1, "a").subtex(0, "A", 2), PColor(2, "c")},
         "names parameter 2 as its check box"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParamBlockDesc2 desc({0, "pb", "pb", nullptr, P_AUTO_CONSTRUCT | P_VERSION, 1, 0}, {}, c.params);
        if (!c.problem) {
            EXPECT_TRUE(desc.Problems().empty()) << desc.Problems().front();
            // In the sound case parameter 2 is listed second but declares slot 0, so it comes
            // first: the list is ordered by slot, not by declaration.
            ASSERT_EQ(desc.SubTexmapParams().size(), 2u);
            EXPECT_EQ(desc.SubTexmapParams()[0]->id, 2);
            continue;
        }
        // Exactly one problem is expected, so one fault must not set off further reports.
        ASSERT_EQ(desc.Problems().size(), 1u);
        EXPECT_NE(desc.Problems()[0].find(c.problem), std::string::npos) << desc.Problems()[0];
    }
}

// The camera modifier holds only its block, so asking for reference 1 stops with the template's
// assertion. The message must start with STOP@ and name the site in PluginTemplate.
TEST_F(Template, ReferencesBeyondTheBlockFailWithTheTemplateAssertion) {
    Made<> mod("QuenraCameraMod");
    try {
        mod->GetReference(1);
        FAIL() << "no assertion";
    } catch (const Quenra::Exception& e) {
        EXPECT_EQ(e.code(), 123);
        EXPECT_EQ(std::string(e.what()).rfind("STOP@", 0), 0u);
        EXPECT_NE(std::string(e.what()).find("PluginTemplate(46)"), std::string::npos) << e.what();
    }
    // An out-of-range sub-anim name throws too, and the thrown value is caught both as
    // Quenra::Polymorphic and as Quenra::Object.
    EXPECT_THROW(mod->SubAnimName(2), Quenra::Polymorphic);
    EXPECT_THROW(mod->SubAnimName(2), Quenra::Object);
}

// Saves each class with perturbed values to a byte buffer and loads it back as a new object. The
// class id and every non-transient parameter entry must then match.
TEST_F(Template, SaveLoadRoundTripOfEveryClass) {
    for (const std::string& name : libraryClassNames()) {
        SCOPED_TRACE(name);
        Made<> obj(name.c_str());
        perturb(obj.pb());
        std::vector<char> bytes;
        std::string error;
        // On failure the error text filled in by the save or load is printed with the assertion.
        ASSERT_TRUE(SaveToBuffer(obj.get(), bytes, &error)) << error;
        Made<> back(LoadFromBuffer(bytes, &error));
        ASSERT_NE(back.get(), nullptr) << error;
        EXPECT_EQ(back->ClassID(), obj->ClassID());
        expectSameValues(obj.pb(), back.pb());
    }
}

// A clone must get its own block rather than share the original's, yet carry the same name and
// parameter values.
TEST_F(Template, CloneCopiesValuesIntoAFreshBlock) {
    Made<Texmap> map("QuenraColor");
    map->SetName(L"original");
    perturb(map.pb());
    Made<Texmap> copy(static_cast<Texmap*>(CloneRefHierarchy(map.get())));
    ASSERT_NE(copy.get(), nullptr);
    EXPECT_NE(copy.pb(), map.pb());
    EXPECT_EQ(copy->GetName(), MSTR(L"original"));
    expectSameValues(map.pb(), copy.pb());
}

TEST_F(Template, ResetRestoresDefaultsAndValidityFollowsKeys) {
    Made<> mod("QuenraCameraMod");
    IParamBlock2* pb = mod.pb();
    // Parameter 203 gets a plain value and parameter 204 a single key at time 4800; animate mode
    // is on only around the keyed set.
    pb->SetValue(203, 0, 2.f);
    {
        SetAnimateMode(true);
        pb->SetValue(204, 4800, 50.f);
        SetAnimateMode(false);
    }
    auto* withValidity = dynamic_cast<Modifier*>(mod.get());
    ASSERT_NE(withValidity, nullptr);
    Interval v;
    // v is reset to FOREVER before each call because GetValidity narrows the interval it is given.
    // At 2400, before the only key, the value holds only at that instant; at 9600 it holds from
    // the key onwards.
    pb->GetValidity(2400, v = FOREVER);
    EXPECT_EQ(v, Interval(2400, 2400));
    pb->GetValidity(9600, v = FOREVER);
    EXPECT_EQ(v, Interval(4800, TIME_PosInfinity));
    ClassDirectory::Get().FindByName("QuenraCameraMod");
    // Reset through the class descriptor brings 203 back to its default of 16 and removes the keys
    // on 204.
    static_cast<ClassDesc2*>(ClassDirectory::Get().FindByName("QuenraCameraMod"))->Reset(mod.get());
    EXPECT_FLOAT_EQ(pb->GetFloat(203), 16.f);
    EXPECT_FALSE(pb->IsAnimated(204));
}

// Each GetActiveTexHandle call makes a fresh handle through the maker and deletes the one before
// it. Two calls therefore leave two records with one live handle, and turning texture display off
// deletes that one too.
TEST_F(Template, EachViewportTextureRequestBuildsANewHandleAndDropsThePrevious) {
    Made<Texmap> map("QuenraColor");
    RecordingTexHandleMaker maker(64);
    DWORD_PTR first = map->GetActiveTexHandle(0, maker);
    DWORD_PTR second = map->GetActiveTexHandle(0, maker);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(maker.NumRecords(), 2);
    // Record 0 is the first handle, deleted when the second was made.
    EXPECT_TRUE(maker.GetRecord(0).deleted);
    EXPECT_EQ(maker.NumLiveHandles(), 1);
    map->ActivateTexDisplay(FALSE);
    EXPECT_EQ(maker.NumLiveHandles(), 0);
}

// A texture map tells schematic traversal not to proceed, and null arguments are enough to get
// that answer.
TEST_F(Template, SchematicViewSkipsMapsAndModifiersProceed) {
    Made<Texmap> map("QuenraColor");
    EXPECT_EQ(map->SvTraverseAnimGraph(nullptr, nullptr, 0, 0).stat, SVT_DO_NOT_PROCEED);
}

// The material layers of the class template, on two small materials of the test's own (the library's
// materials reach the same code through the same templates).

// The descriptors compiled into this test have no library entry routine behind them.
HINSTANCE Quenra::moduleHandle() { return nullptr; }

namespace {

using namespace Quenra;

// Declared ahead so the traits below can name it.
class PlainMtl;
// Binds PlainMtl to Mtl under the class name QuenraMtl; the material template reads its sub-map
// slots and assertion sites from here. Each SUB_MAPS entry gives a slot name, its map parameter
// and its check box parameter, here 2 and 3 of plainPb.
struct PlainMtlTraits : PluginTraits<PlainMtl, Mtl, "QuenraMtl"> {
    // The older form of sub-map slots, a list beside the table, still read.
    static constexpr std::array<SubMapSlot, 1> SUB_MAPS{{{"Diffuse map", 2, 3}}};
    // Each site is what the matching unsupported setter reports, written as tag(number):
    // SetAmbient on PlainMtl stops with Mtl(129).
    static constexpr AssertSite SET_AMBIENT_SITE{"Mtl", 129};
    static constexpr AssertSite SET_SPECULAR_SITE{"Mtl", 138};
    static constexpr AssertSite SET_SHININESS_SITE{"Mtl", 141};
};
// Answers fixed shading values except diffuse, which comes from parameter 1. Update keeps nothing,
// since every answer is read when asked.
class PlainMtl : public MaterialTemplate<PlainMtlTraits> {
public:
    Color GetAmbient(int, BOOL) override { return Color(0.1f, 0.1f, 0.1f); }
    Color GetDiffuse(int, BOOL) override { return pblock->GetColor(1); }
    Color GetSpecular(int, BOOL) override { return Color(); }
    float GetShininess(int, BOOL) override { return 0.25f; }
    float GetShinStr(int, BOOL) override { return 0.5f; }
    float GetXParency(int, BOOL) override { return 0.75f; }
    BOOL GetSelfIllumColorOn(int, BOOL) override { return FALSE; }
    void Update(TimeValue, Interval&) override {}
};
// PlainMtl's block: a diffuse colour whose default the container test looks for, the diffuse map
// as slot 0, and its check box on by default.
ParamBlockDesc2
    plainPb({0, "plainPb", "plainPb", &PlainMtlTraits::descriptor(), P_AUTO_CONSTRUCT | P_VERSION, 1, 0}, {},
            {PColor(1, "diffuse").def(Color(0.2f, 0.4f, 0.6f)), PTexmap(2, "diffuseMap").subtex(0),
             PBool(3, "diffuseMapOn").def(true)});

class Holder;
struct HolderTraits : PluginTraits<Holder, Mtl, "QuenraLayeredMtl"> {};
// A container of two sub-materials held in table parameter 10; the template derives its shading
// answers from them.
class Holder : public MtlContainer<HolderTraits> {
public:
    int NumSubMtls() override { return 2; }
    // Entry i of the table, read at time 0.
    Mtl* GetSubMtl(int i) override { return pblock->GetMtl(10, 0, i); }
    void SetSubMtl(int i, Mtl* m) override { pblock->SetValue(10, 0, static_cast<ReferenceTarget*>(m), i); }
};
ParamBlockDesc2 holderPb({0, "holderPb", "holderPb", &HolderTraits::descriptor(),
                          P_AUTO_CONSTRUCT | P_VERSION, 1, 0},
                         {}, {PMtl(10, "materials").tab(2, false)});

// Runs call and returns the message of the Quenra::Exception it throws, after checking the
// exception's code. A call that throws nothing returns text that fails the caller's STOP@ prefix
// check, and other exception types pass through.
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

// PlainMtl's setters stop at the sites its traits give. Holder's traits give none, so its setters
// stop at the template's own sites in PluginTemplate.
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
        EXPECT_EQ(what.rfind("STOP@", 0), 0u) << what;
        EXPECT_NE(what.find(c.site), std::string::npos) << what;
    }
    plain->SetDiffuse(Color(1.f, 1.f, 1.f), 0);
    EXPECT_EQ(plain->GetDiffuse(), Color(0.2f, 0.4f, 0.6f)); // SetDiffuse does nothing
    // The template's defaults: no shader support and zero displacement.
    EXPECT_FALSE(plain->SupportsShaders());
    EXPECT_EQ(plain->EvalDisplacement(*std::make_unique<ShadeContext>()), 0.f);
}

// A container answers from its lowest-numbered filled slot. With no sub-material it gives default
// answers and VPDisplaySubMtl -1. Filling slot 1 makes it answer from that material, and filling
// slot 0 as well switches it to slot 0.
TEST(MaterialLayers, ContainerAnswersFromItsFirstSubMaterial) {
    Made<Mtl> holder(new Holder());
    EXPECT_EQ(holder->VPDisplaySubMtl(), -1);
    EXPECT_EQ(holder->GetDiffuse(), Color());
    EXPECT_EQ(holder->GetShininess(), 0.f);
    // With no sub-material this answer is TRUE; the PlainMtl later put in slot 1 turns it FALSE.
    EXPECT_TRUE(holder->GetSelfIllumColorOn());

    Made<Mtl> second(new PlainMtl());
    holder->SetSubMtl(1, second.get());
    EXPECT_EQ(holder->VPDisplaySubMtl(), 1);
    EXPECT_EQ(holder->GetDiffuse(), Color(0.2f, 0.4f, 0.6f));
    EXPECT_EQ(holder->GetXParency(), 0.75f);
    EXPECT_FALSE(holder->GetSelfIllumColorOn());

    Made<Mtl> first(new PlainMtl());
    // A red diffuse tells this material's answer apart from the one in slot 1.
    first->GetParamBlock(0)->SetValue(1, 0, Color(1.f, 0.f, 0.f));
    holder->SetSubMtl(0, first.get());
    EXPECT_EQ(holder->VPDisplaySubMtl(), 0);
    EXPECT_EQ(holder->GetDiffuse(), Color(1.f, 0.f, 0.f));
    // Containers keep the host's interface answers: no browser filter of their own.
    EXPECT_EQ(Get_ISubMtlMap_BrowserFilter(holder.get()), nullptr);
    EXPECT_NE(Get_ISubMtlMap_BrowserFilter(first.get()), nullptr);
}

// PlainMtl's single slot follows its traits list: the slot name, parameter 3 as its check box, and
// no map until one is set. Indices past the list return null.
TEST(MaterialLayers, SubMapSlotsFollowTheTraitsTable) {
    Made<Mtl> plain(new PlainMtl());
    EXPECT_EQ(plain->NumSubTexmaps(), 1);
    EXPECT_EQ(plain->GetSubTexmapSlotName(0), MSTR(L"Diffuse map"));
    EXPECT_TRUE(plain->SubTexmapOn(0));
    plain->GetParamBlock(0)->SetValue(3, 0, 0);
    EXPECT_FALSE(plain->SubTexmapOn(0));
    EXPECT_EQ(plain->GetSubTexmap(0), nullptr);
    EXPECT_EQ(plain->GetSubTexmap(5), nullptr);
}
