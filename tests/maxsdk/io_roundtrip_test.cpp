// Every parameter type, keyed animation, tables, references and versions survive a scene file.
#include <algorithm>
#include "scene_fixtures.h"

using namespace scenetest;

namespace {

// Each test gets its own temporary folder. The tests build with BuildScene, save into that folder,
// reset or replace the scene, load, and compare Snapshot lines taken before and after.
class IoRoundTrip : public SceneTest {
protected:
    // Builds a node holding an AllTypes object with every parameter set away from its default.
    AllTypes* BuildScene() {
        auto* obj = new AllTypes;
        INode* node = ip->CreateObjectNode(obj);
        node->SetName(_M("allTypes"));
        INode* a = ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID));
        INode* b = ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID));
        a->SetName(_M("nodeA"));
        b->SetName(_M("nodeB"));
        // Every SetValue is checked through EXPECT, so a parameter that refuses its value shows up
        // here rather than as a snapshot mismatch after loading.
        IParamBlock2* pb = obj->pblock;
        EXPECT_TRUE(pb->SetValue(p_float, 0, -2.25f));
        EXPECT_TRUE(pb->SetValue(p_int, 0, 12345));
        EXPECT_TRUE(pb->SetValue(p_rgba, 0, Color(0.9f, 0.8f, 0.7f)));
        EXPECT_TRUE(pb->SetValue(p_point3, 0, Point3(-1.f, 1e6f, 3.5f)));
        EXPECT_TRUE(pb->SetValue(p_bool, 0, false));
        EXPECT_TRUE(pb->SetValue(p_angle, 0, 3.f));
        EXPECT_TRUE(pb->SetValue(p_pcnt, 0, 0.6f));
        EXPECT_TRUE(pb->SetValue(p_world, 0, 1234.5f));
        // The text holds two- and three-byte UTF-8 characters, so the stored form must carry more
        // than ASCII.
        EXPECT_TRUE(pb->SetValue(p_string, 0, L"h\u00e9llo \u4e16\u754c"));
        EXPECT_TRUE(pb->SetValue(p_filename, 0, L"C:/maps/b\u00fcro.exr"));
        EXPECT_TRUE(pb->SetValue(p_hsv, 0, Point3(0.1f, 0.2f, 0.3f)));
        EXPECT_TRUE(pb->SetValue(p_channel, 0, 0.4f));
        EXPECT_TRUE(pb->SetValue(p_time, 0, 4800 * 3));
        EXPECT_TRUE(pb->SetValue(p_radio, 0, 2));
        EXPECT_TRUE(pb->SetValue(p_index, 0, 7));
        EXPECT_TRUE(pb->SetValue(p_point4, 0, Point4(4.f, 3.f, 2.f, 1.f)));
        EXPECT_TRUE(pb->SetValue(p_frgba, 0, AColor(0.1f, 0.2f, 0.3f, 0.4f)));
        // The same map goes into p_texmap and p_texmapTab[0], so after the save and load both
        // slots must hold one object.
        Labelled* shared = MakeLabelled(L"shared map");
        EXPECT_TRUE(pb->SetValue(p_texmap, 0, shared));
        EXPECT_TRUE(pb->SetValue(p_mtl, 0, MakeLabelled(L"material")));
        EXPECT_TRUE(pb->SetValue(p_node, 0, a));
        EXPECT_TRUE(pb->SetValue(p_reftarg, 0, MakeLabelled(L"target")));
        EXPECT_TRUE(pb->SetValue(p_floatTab, 0, 9.5f, 1));
        EXPECT_EQ(pb->SetCount(p_intTab, 3), 3);
        // The three entries are set to 10*i-5, giving -5, 5 and 15.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(pb->SetValue(p_intTab, 0, 10 * i - 5, i));
        EXPECT_TRUE(pb->SetValue(p_point3Tab, 0, Point3(7.f, 8.f, 9.f), 0));
        EXPECT_EQ(pb->SetCount(p_stringTab, 2), 2);
        EXPECT_TRUE(pb->SetValue(p_stringTab, 0, L"", 0));
        EXPECT_TRUE(pb->SetValue(p_stringTab, 0, L"second", 1));
        // Index 1 is never set, so the table holds the shared map, nothing, and the tab map.
        EXPECT_EQ(pb->SetCount(p_texmapTab, 3), 3);
        EXPECT_TRUE(pb->SetValue(p_texmapTab, 0, shared, 0));
        EXPECT_TRUE(pb->SetValue(p_texmapTab, 0, MakeLabelled(L"tab map"), 2));
        EXPECT_EQ(pb->SetCount(p_nodeTab, 2), 2);
        EXPECT_TRUE(pb->SetValue(p_nodeTab, 0, b, 0));
        EXPECT_TRUE(pb->SetValue(p_nodeTab, 0, a, 1));
        EXPECT_TRUE(pb->SetValue(p_frgbaTab, 0, AColor(1.f, 0.f, 1.f, 0.5f), 0));
        EXPECT_TRUE(pb->SetValue(p_obsoleteFloat, 0, 42.f));
        EXPECT_TRUE(pb->SetValue(p_obsoleteString, 0, L"old text"));
        EXPECT_TRUE(pb->SetValue(p_newInV2, 0, 8.f));
        // With animate mode on, each SetValue adds a key at its time. p_keyedFloat gets 10 at 4800
        // and -10 at 9600, and p_keyedPoint4 gets a key at a negative time, -320.
        SetAnimateMode(true);
        EXPECT_TRUE(pb->SetValue(p_keyedFloat, 4800, 10.f));
        EXPECT_TRUE(pb->SetValue(p_keyedFloat, 9600, -10.f));
        EXPECT_TRUE(pb->SetValue(p_keyedColor, 160, Color(1.f, 0.5f, 0.f)));
        EXPECT_TRUE(pb->SetValue(p_keyedPoint4, -320, Point4(1.f, 1.f, 1.f, 1.f)));
        SetAnimateMode(false);
        return obj;
    }

    // The object is found through the node name set in BuildScene, so this works after a reload
    // has replaced every pointer. It returns null when the node is missing or holds another object
    // type.
    AllTypes* LoadedObject() {
        INode* n = ip->GetINodeByName(_M("allTypes"));
        return n ? dynamic_cast<AllTypes*>(n->GetObjectRef()) : nullptr;
    }

    static std::wstring Label(ReferenceTarget* r) {
        auto* l = dynamic_cast<Labelled*>(r);
        return l ? std::wstring(l->label) : L"<none>";
    }
    static std::wstring NodeName(ReferenceTarget* r) {
        auto* n = dynamic_cast<INode*>(r);
        return n ? std::wstring(n->GetName()) : L"<none>";
    }

    // Everything the block stores, in a form that survives the objects being replaced.
    static std::vector<std::string> Snapshot(IParamBlock2* pb) {
        // Each stored entry gives one line, prefixed with the parameter id and entry index (for
        // example 5[2]), so a moved or lost entry changes the line itself.
        std::vector<std::string> out;
        for (const ParamDef& d : pb->GetDesc()->Params()) {
            const auto& es = pb->Entries(d.id);
            for (size_t i = 0; i < es.size(); ++i) {
                const PBEntry& e = es[i];
                std::string s = std::to_string(d.id) + "[" + std::to_string(i) + "] ";
                // References print as node names or labels rather than pointers, because pointers
                // change with a reload.
                if (d.kind() == PBKind::Ref) {
                    ReferenceTarget* r = pb->GetReferenceTarget(d.id, 0, int(i));
                    s += ToUTF8(base_type(d.type) == TYPE_INODE ? NodeName(r) : Label(r));
                } else if (d.kind() == PBKind::String) {
                    s += ToUTF8(e.str);
                } else {
                    auto num = [](const PBNum& n) {
                        std::string t;
                        for (double c : n.c)
                            t += std::to_string(c) + ",";
                        return t;
                    };
                    // An animated entry prints only its keys, each as time then value, so its
                    // constant value is not compared. A plain entry prints its components
                    // separated by commas.
                    s += e.keys.empty() ? num(e.num) : std::string();
                    for (const PBKey& k : e.keys)
                        s += "@" + std::to_string(k.t) + ":" + num(k.v);
                }
                out.push_back(s);
            }
        }
        return out;
    }
    TempFolder dir;
};

TEST_F(IoRoundTrip, EveryParameterTypeTableAndKeySurvivesASceneFile) {
    AllTypes* obj = BuildScene();
    std::vector<std::string> before = Snapshot(obj->pblock);
    std::string path = dir / "all.qmx", err;
    ASSERT_TRUE(ip->SaveToFile(path, &err)) << err;
    ip->ResetScene();
    ASSERT_EQ(ip->GetINodeByName(_M("allTypes")), nullptr);
    // The list is cleared here so it holds only the versions reported by this load, which must be
    // exactly one: kAllTypesVersion.
    LoadedVersions().clear();

    ASSERT_TRUE(ip->LoadFromFile(path, &err)) << err;
    AllTypes* loaded = LoadedObject();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Snapshot(loaded->pblock), before);
    EXPECT_EQ(LoadedVersions(), std::vector<DWORD>{DWORD(kAllTypesVersion)});
    // A target referenced twice is one object after loading, and still owned by the block.
    IParamBlock2* pb = loaded->pblock;
    // BuildScene put one map in both slots; equal pointers mean the load rebuilt the sharing
    // instead of making two copies.
    EXPECT_EQ(pb->GetReferenceTarget(p_texmap), pb->GetReferenceTarget(p_texmapTab, 0, 0));
    EXPECT_EQ(pb->GetOwner(), loaded);
    EXPECT_EQ(pb->GetINode(p_node), ip->GetINodeByName(_M("nodeA")));
    // Keys interpolate as before.
    EXPECT_FLOAT_EQ(pb->GetFloat(p_keyedFloat, 7200), 0.f);
    EXPECT_TRUE(pb->IsAnimated(p_keyedFloat));
}

// Inserting into, deleting from and resetting tables moves no other parameter's value, reference
// or key, and the edited block saves and loads as it stands.
TEST_F(IoRoundTrip, TableEditsLeaveEveryOtherValueInPlace) {
    AllTypes* obj = BuildScene();
    IParamBlock2* pb = obj->pblock;
    const std::vector<ParamID> edited = {p_intTab, p_texmapTab, p_floatTab};
    // This drops the lines of the edited tables. The rfind at position 0 is a prefix test, and the
    // bracket stops id 1 from matching the lines of id 12.
    auto untouched = [&](const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (const std::string& l : lines)
            if (std::none_of(edited.begin(), edited.end(),
                             [&](ParamID id) { return l.rfind(std::to_string(id) + "[", 0) == 0; }))
                out.push_back(l);
        return out;
    };
    const std::vector<std::string> before = Snapshot(pb);
    // Only the int member is set, because these values go into an int table.
    PB2Value two[2];
    two[0].i = 77;
    two[1].i = 78;
    // Inserting two values at index 1 into -5, 5, 15 gives -5, 77, 78, 5, 15; the call returns the
    // new count, 5.
    EXPECT_EQ(pb->Insert(p_intTab, 1, 2, two), 5);
    // Deleting entry 0 of (shared map, nothing, tab map) leaves (nothing, tab map). The tab map
    // moves to index 1 and the count becomes 2.
    EXPECT_EQ(pb->Delete(p_texmapTab, 0, 1), 2) << "the shared map's table entry";
    // After the reset, the test expects two entries with 0.75 at index 1, not the 9.5 that
    // BuildScene wrote there.
    pb->Reset(p_floatTab);
    // Every parameter other than the three edited tables must print the same lines as before the
    // edits.
    EXPECT_EQ(untouched(Snapshot(pb)), untouched(before));
    std::vector<int> ints;
    for (int i = 0; i < pb->Count(p_intTab); ++i)
        ints.push_back(pb->GetInt(p_intTab, 0, i));
    EXPECT_EQ(ints, (std::vector<int>{-5, 77, 78, 5, 15}));
    EXPECT_EQ(Label(pb->GetReferenceTarget(p_texmapTab, 0, 1)), L"tab map");
    EXPECT_EQ(Label(pb->GetReferenceTarget(p_texmap)), L"shared map") << "still held by its own parameter";
    EXPECT_EQ(pb->Count(p_floatTab), 2);
    EXPECT_FLOAT_EQ(pb->GetFloat(p_floatTab, 0, 1), 0.75f);

    const std::vector<std::string> edits = Snapshot(pb);
    std::string path = dir / "edited.qmx", err;
    ASSERT_TRUE(ip->SaveToFile(path, &err)) << err;
    ASSERT_TRUE(ip->LoadFromFile(path, &err)) << err;
    ASSERT_NE(LoadedObject(), nullptr);
    EXPECT_EQ(Snapshot(LoadedObject()->pblock), edits);
}

TEST_F(IoRoundTrip, OlderBlockVersionReachesThePostLoadCallbackAndOmitsNewParameters) {
    AllTypes* obj = BuildScene();
    // The block is saved as version 1 with p_newInV2 left out. Loading must therefore keep that
    // parameter's default, 7, rather than the 8 that BuildScene set.
    obj->pblock->SetSaveAs(1, {p_newInV2});
    std::string path = dir / "v1.qmx", err;
    ASSERT_TRUE(ip->SaveToFile(path, &err)) << err;
    LoadedVersions().clear();
    ASSERT_TRUE(ip->LoadFromFile(path, &err)) << err;
    // The post-load callback must see the stored version, 1, not the class's current one.
    ASSERT_EQ(LoadedVersions(), std::vector<DWORD>{1u});
    AllTypes* loaded = LoadedObject();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->pblock->GetVersion(), 1u);
    EXPECT_FLOAT_EQ(loaded->pblock->GetFloat(p_newInV2), 7.f)
        << "a parameter the old version lacked keeps its default";
    EXPECT_FLOAT_EQ(loaded->pblock->GetFloat(p_float), -2.25f);
    EXPECT_FLOAT_EQ(loaded->pblock->GetFloat(p_obsoleteFloat), 42.f) << "obsolete parameters still load";
}

TEST_F(IoRoundTrip, BufferGraphKeepsSharingAndResolvesNodesByHandle) {
    AllTypes* obj = BuildScene();
    std::vector<char> bytes;
    std::string err;
    ASSERT_TRUE(SaveToBuffer(obj, bytes, &err)) << err;
    ReferenceTarget* copy = LoadFromBuffer(bytes, &err);
    ASSERT_NE(copy, nullptr) << err;
    auto* loaded = dynamic_cast<AllTypes*>(copy);
    ASSERT_NE(loaded, nullptr);
    // The loaded graph is a separate object with the same values. Owned targets such as the map
    // are new objects, while node references point at the scene's existing nodes.
    EXPECT_NE(loaded, obj);
    EXPECT_EQ(Snapshot(loaded->pblock), Snapshot(obj->pblock));
    EXPECT_EQ(loaded->pblock->GetINode(p_node), obj->pblock->GetINode(p_node)) << "nodes are the scene's own";
    EXPECT_NE(loaded->pblock->GetReferenceTarget(p_texmap), obj->pblock->GetReferenceTarget(p_texmap));
    loaded->DeleteMe();

    // A node deleted in between resolves to none.
    INode* a = ip->GetINodeByName(_M("nodeA"));
    // The bytes still name nodeA's handle. The load must succeed even though no node in the scene
    // now has that handle.
    ip->DeleteNode(a);
    copy = LoadFromBuffer(bytes, &err);
    ASSERT_NE(copy, nullptr) << err;
    // The static_cast relies on the first load having produced an AllTypes from these same bytes.
    EXPECT_EQ(static_cast<AllTypes*>(copy)->pblock->GetINode(p_node), nullptr);
    copy->DeleteMe();
}

TEST_F(IoRoundTrip, SceneSettingsAndNodeStateSurvive) {
    INode* parent = ip->CreateObjectNode(Create(HELPER_CLASS_ID, DUMMY_CLASS_ID));
    INode* cam = ip->CreateObjectNode(Create(CAMERA_CLASS_ID, LOOKAT_CAM_CLASS_ID));
    INode* target = ip->CreateObjectNode(Create(HELPER_CLASS_ID, DUMMY_CLASS_ID));
    parent->SetNodeTM(0, TransMatrix(Point3(10.f, 0.f, 0.f)));
    parent->AttachChild(cam);
    cam->SetNodeTM(0, TransMatrix(Point3(10.f, 5.f, 0.f)));
    cam->SetObjOffsetPos(Point3(0.f, 0.f, 1.f));
    cam->SetObjOffsetRot(Quat::FromAngleAxis(0.5f, Point3::ZAxis));
    cam->SetWireColor(MakeWireColor(1, 2, 3));
    cam->SetRenderable(FALSE);
    cam->Freeze(TRUE);
    ip->BindToTarget(cam, target);
    // The group flags are set directly on the parent and the camera rather than through
    // GroupNodes, and the loaded camera must keep both.
    parent->SetGroupHead(TRUE);
    cam->SetGroupMember(TRUE);
    ip->SetFrameRate(25);
    ip->SetAnimRange(Interval(-960, 9600));
    ip->SetTime(1920);
    ip->SetRendWidth(320);
    ip->SetRendHeight(200);
    // Two and a half centimeters per unit; the test reads the master scale back in centimeters and
    // expects 2.5.
    ip->SetMasterUnitInfo(UNITS_CENTIMETERS, 2.5f);
    gammaMgr.Enable(FALSE);
    gammaMgr.SetFileInGamma(1.8f);
    ip->SetUseEnvironmentMap(FALSE);
    auto* env = new FlatMap; // deleted with the scene it belongs to
    env->color = AColor(0.9f, 0.1f, 0.2f, 1.f);
    ip->SetEnvironmentMap(env);
    auto* renderer = new NullRenderer;
    renderer->quality = 7;
    ip->AssignCurRenderer(renderer);
    SetAnimateMode(true);
    // This adds a key at 480 next to the transform at 0. The test expects key times 0 and 480 and
    // compares the transform at 240 with the one captured here.
    parent->SetNodeTM(480, RotateYMatrix(1.f) * TransMatrix(Point3(10.f, 0.f, 7.f)));
    SetAnimateMode(false);
    const Matrix3 parentAt240 = parent->GetNodeTM(240);
    Matrix3 camTM = cam->GetObjectTM(0);
    // The handle and name are kept so the loaded camera can be found by handle, which also checks
    // that both survived.
    ULONG camHandle = cam->GetHandle();
    std::wstring camName = cam->GetName();

    std::string path = dir / "settings.qmx", err;
    ASSERT_TRUE(ip->SaveToFile(path, &err)) << err;
    ip->ResetScene();
    // The reset brings the frame rate back to 30, so the 25 seen after loading has to come from
    // the file.
    EXPECT_EQ(ip->GetFrameRate(), 30);
    ASSERT_TRUE(ip->LoadFromFile(path, &err)) << err;

    EXPECT_EQ(ip->GetFrameRate(), 25);
    EXPECT_EQ(ip->GetAnimRange(), Interval(-960, 9600));
    EXPECT_EQ(ip->GetTime(), 1920);
    EXPECT_EQ(ip->GetRendWidth(), 320);
    EXPECT_EQ(ip->GetRendHeight(), 200);
    EXPECT_NEAR(ip->GetMasterScale(UNITS_CENTIMETERS), 2.5, 1e-9);
    EXPECT_FALSE(gammaMgr.IsEnabled());
    EXPECT_FLOAT_EQ(gammaMgr.GetFileInGamma(), 1.8f);
    EXPECT_FALSE(ip->GetUseEnvironmentMap());
    auto* lenv = dynamic_cast<FlatMap*>(ip->GetEnvironmentMap());
    ASSERT_NE(lenv, nullptr);
    EXPECT_EQ(lenv->color, AColor(0.9f, 0.1f, 0.2f, 1.f));
    auto* lrend = dynamic_cast<NullRenderer*>(ip->GetProductionRenderer());
    ASSERT_NE(lrend, nullptr);
    EXPECT_EQ(lrend->quality, 7);
    ip->AssignCurRenderer(nullptr);
    EXPECT_EQ(ip->GetCurFilePath(), path);

    INode* lcam = ip->GetINodeByHandle(camHandle);
    ASSERT_NE(lcam, nullptr);
    EXPECT_EQ(std::wstring(lcam->GetName()), camName);
    ASSERT_NE(lcam->GetParentNode(), nullptr);
    EXPECT_TRUE(lcam->GetParentNode()->IsGroupHead());
    EXPECT_TRUE(lcam->IsGroupMember());
    EXPECT_EQ(lcam->GetObjectTM(0), camTM);
    EXPECT_EQ(lcam->GetWireColor(), MakeWireColor(1, 2, 3));
    EXPECT_FALSE(lcam->Renderable());
    EXPECT_TRUE(lcam->IsFrozen());
    ASSERT_NE(lcam->GetTarget(), nullptr);
    EXPECT_EQ(lcam->GetTarget()->GetLookatNode(), lcam);
    INode* lparent = lcam->GetParentNode();
    EXPECT_EQ(lparent->GetTMKeyTimes(), (std::vector<TimeValue>{0, 480}));
    EXPECT_EQ(lparent->GetNodeTM(240), parentAt240) << "keyed transforms come back";
    // The loaded target camera measures its distance to the loaded target.
    auto* camObj = dynamic_cast<GenCamera*>(lcam->EvalWorldState(0).obj);
    ASSERT_NE(camObj, nullptr);
    // The expected distance is measured between the loaded camera and target nodes at time 0, so
    // GetTDist must be using the loaded target.
    float d = (lcam->GetNodeTM(0).GetTrans() - lcam->GetTarget()->GetNodeTM(0).GetTrans()).Length();
    EXPECT_NEAR(camObj->GetTDist(0), d, 1e-4f);
}

} // namespace

namespace {

TEST_F(IoRoundTrip, BuiltInObjectWithoutItsBlockGetsDefaultsBack) {
    auto* box = static_cast<Object*>(
        static_cast<ReferenceTarget*>(CreateInstance(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID)));
    // The lock is held across the reference deletion and the save, and released before DeleteMe.
    box->LockAutoDelete(true);
    // Reference 0 is the block. Deleting it makes the box save with no block, as the next
    // assertion confirms.
    box->DeleteReference(0);
    ASSERT_EQ(box->GetParamBlock(0), nullptr);
    std::vector<char> bytes;
    std::string err;
    ASSERT_TRUE(SaveToBuffer(box, bytes, &err)) << err;
    box->LockAutoDelete(false);
    box->DeleteMe();
    auto* loaded = dynamic_cast<Object*>(LoadFromBuffer(bytes, &err));
    ASSERT_NE(loaded, nullptr) << err;
    ASSERT_NE(loaded->GetParamBlock(0), nullptr);
    Box3 b;
    loaded->GetLocalBoundBox(0, nullptr, nullptr, b);
    // A z extent of 25 shows that the load gave the box a new block holding default values.
    EXPECT_FLOAT_EQ(b.Width().z, 25.f);
    loaded->DeleteMe();
}

// A label that counts the live ones, and a target whose post-load step swaps its loaded label for
// a new one, as conversions of old versions swap sub-objects.
class CountedLabel : public Labelled {
public:
    // This counts constructions minus destructions. Being inline, it is a single counter for the
    // whole program; the test compares it with the number of labels that should be alive.
    static inline int live = 0;
    static constexpr Class_ID kClassID{0x7E570101, 0x1};
    CountedLabel() { ++live; }
    ~CountedLabel() override { --live; }
    Class_ID ClassID() override { return kClassID; }
};
// It holds one reference, in sub. Its Load reads no data and registers a post-load step that
// replaces that reference with a new CountedLabel, so the label built from the data is swapped out
// once loading ends.
class SwapsAfterLoad : public ReferenceTarget {
public:
    static constexpr Class_ID kClassID{0x7E570102, 0x1};
    ReferenceTarget* sub = nullptr;
    Class_ID ClassID() override { return kClassID; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return sub; }
    IOResult Load(ILoad* iload) override {
        afterLoad(iload, [this] { ReplaceReference(0, new CountedLabel); });
        return IO_OK;
    }

protected:
    // This stores whatever the reference system passes, including null, so ReplaceReference is the
    // way sub changes.
    void SetReference(int, RefTargetHandle r) override { sub = r; }
};

TEST_F(IoRoundTrip, ASubObjectSwappedAfterLoadingIsDeletedAndTheRestStays) {
    // These are static, so each descriptor is built once and lives for the rest of the program,
    // however often the test runs.
    static TestDesc<CountedLabel> labelDesc(_M("CountedLabel"), REF_TARGET_CLASS_ID, CountedLabel::kClassID);
    static TestDesc<SwapsAfterLoad> swapDesc(_M("SwapsAfterLoad"), REF_TARGET_CLASS_ID,
                                             SwapsAfterLoad::kClassID);
    ClassDirectory::Get().AddClass(&labelDesc, kTestLibrary);
    ClassDirectory::Get().AddClass(&swapDesc, kTestLibrary);
    auto* original = new SwapsAfterLoad;
    original->LockAutoDelete(true);
    original->ReplaceReference(0, new CountedLabel);
    std::vector<char> bytes;
    std::string err;
    ASSERT_TRUE(SaveToBuffer(original, bytes, &err)) << err;
    // One label is alive, the original's; saving creates none.
    ASSERT_EQ(CountedLabel::live, 1);
    auto* copy = dynamic_cast<SwapsAfterLoad*>(LoadFromBuffer(bytes, &err));
    ASSERT_NE(copy, nullptr) << err;
    EXPECT_EQ(CountedLabel::live, 2) << "the loaded label went when the load ended, its replacement stays";
    ASSERT_NE(copy->sub, nullptr);
    // The replacement has exactly one dependent, the copy.
    EXPECT_EQ(copy->sub->Dependents().size(), 1u);
    // The copy comes back as if just made: deleting it frees its label.
    copy->DeleteMe();
    EXPECT_EQ(CountedLabel::live, 1);
    original->LockAutoDelete(false);
    original->DeleteMe();
    // The count is zero once the original is deleted too, so neither side left a label behind.
    EXPECT_EQ(CountedLabel::live, 0);
}

// Loaded handles stay unique and non-zero, whatever order or range they were saved in, and the next
// node gets a handle beyond every loaded one.
TEST_F(IoRoundTrip, LoadedHandlesAreUniqueAndNewNodesGetFreshOnes) {
    // Each case saves boxes with these handles in creation order. The later check assumes the
    // root's children come back in that order, so loaded[i] belongs to saved[i].
    struct Case {
        const char* name;
        std::vector<ULONG> saved;
    };
    const Case cases[] = {
        {"ascending", {3, 4, 9}},
        {"unordered within a small range", {5, 2, 4, 3}},
        {"repeated within a small range", {7, 5, 7, 6}},
        {"zero", {2, 0, 1}},
        {"spread wide", {900000, 7, 40000}},
        {"repeated and spread wide", {900000, 7, 900000}},
    };
    // In the case 7, 5, 7, 6, only 5 and 6 must keep their handles, while the two 7s must end up
    // distinct. In the case 2, 0, 1, the 0 must become a non-zero handle other than 1 and 2.
    for (const Case& c : cases) {
        ip->ResetScene();
        for (ULONG h : c.saved)
            ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID))->SetHandle(h);
        std::string path = dir / "handles.qmx", err;
        ASSERT_TRUE(ip->SaveToFile(path, &err)) << err;
        ip->ResetScene();
        ASSERT_TRUE(ip->LoadFromFile(path, &err)) << err;
        std::vector<ULONG> loaded;
        for (int i = 0; i < ip->GetRootNode()->NumberOfChildren(); ++i)
            loaded.push_back(ip->GetRootNode()->GetChildNode(i)->GetHandle());
        // This node is created after loading, so its handle shows what the scene hands out next.
        INode* fresh = ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID));
        std::vector<ULONG> sorted = loaded;
        std::sort(sorted.begin(), sorted.end());
        // In a sorted list any repeated handle sits next to its twin, so finding no adjacent pair
        // means all handles are unique.
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << c.name;
        EXPECT_NE(sorted.front(), 0u) << c.name;
        EXPECT_GT(fresh->GetHandle(), sorted.back()) << c.name;
        // A handle that was unique in the file is kept.
        for (size_t i = 0; i < c.saved.size(); ++i)
            if (c.saved[i] != 0 && std::count(c.saved.begin(), c.saved.end(), c.saved[i]) == 1) {
                EXPECT_EQ(loaded[i], c.saved[i]) << c.name;
            }
    }
}

} // namespace

// Stored text is UTF-8: every sequence length decodes, and damage (a stray continuation byte, a
// sequence cut short or broken) becomes one replacement character per bad byte, nothing more.
TEST_F(IoRoundTrip, TextDecodesEveryUtf8FormAndReplacesDamage) {
    // In a\x80z the stray continuation byte gives one replacement. In cut\xE2\x82, the two bytes
    // of a cut-short three-byte sequence give two. In \xE2(\xA1, the lead byte broken by ( and the
    // stray \xA1 give one each, and the ( is kept. The four-byte character is expected as a single
    // wchar_t, 0x1F600.
    const struct {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"Box001", L"Box001"},           {"\xC3\xA9t\xC3\xA9", L"\u00e9t\u00e9"},
        {"\xE2\x82\xAC", L"\u20ac"},     {"\xF0\x9F\x98\x80", std::wstring(1, wchar_t(0x1F600))},
        {"a\x80z", L"a\ufffdz"},         {"cut\xE2\x82", L"cut\ufffd\ufffd"},
        {"\xE2(\xA1", L"\ufffd(\ufffd"}, {"", L""},
    };
    // FromUTF8 and assignUTF8 must agree on every case, and the size check rules out extra
    // characters after the expected ones.
    for (const auto& c : cases) {
        EXPECT_EQ(FromUTF8(c.utf8), c.wide) << c.utf8;
        SmallWString name;
        name.assignUTF8(c.utf8);
        EXPECT_EQ(std::wstring(name.c_str()), c.wide) << c.utf8;
        EXPECT_EQ(name.size(), c.wide.size()) << c.utf8;
    }
    // A short name with characters of every length survives a scene file in the node's own room.
    const std::wstring name = L"\u00d6\u20ac" + std::wstring(1, wchar_t(0x1F600)) + L"x";
    ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID))->SetName(name.c_str());
    TempFolder dir;
    std::string err;
    ASSERT_TRUE(SaveScene(dir / "text.qmx", &err)) << err;
    ASSERT_TRUE(LoadScene(dir / "text.qmx", &err)) << err;
    // The lookup uses the wide name, so any decoding slip in the stored text makes it fail.
    EXPECT_NE(ip->GetINodeByName(name.c_str()), nullptr);
}
