/*
 * Tests for node-list editing and collection, the UvwContext query object, and drag-based icon
 * creation. The node-list tests use a file-local parameter block with a node table (id 10) and an
 * include flag (id 11). Scene creates named box nodes and deletes them again when it goes out of
 * scope. Each test that creates a parameter block locks auto-delete while using it, then unlocks
 * it and calls MaybeAutoDelete. The icon test runs on the library fixture and feeds scripted mouse
 * events through each object's creation callback.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <hostui.h>
#include <inode.h>
#include <maxapi.h>
#include <object.h>
#include "LibraryFixture.h"
#include "MapCommon/NodeLists.h"
#include "MapCommon/UvwContext.h"
#include "common/test_class_desc.h"

using Quenra::Pos;

namespace {

// Class descriptor that owns listPb; the parameter block descriptor below points back to it.
qtest::TestClassDesc<> ownerDesc(L"ListOwner", REF_TARGET_CLASS_ID, Class_ID(0x4C15, 0x7E57), false);
// Block id 0, auto-constructed, version 1; the node table (10) and the include flag (11, default
// false) are the ids the tests pass to editNodeList and collectNodeList.
ParamBlockDesc2 listPb({0, "listPb", "listPb", &ownerDesc, P_AUTO_CONSTRUCT | P_VERSION, 1, 0}, {},
                       {PNode(10, "nodes").tab(0), PBool(11, "includeMod").def(false)});

// Keeps every node it creates so the destructor can remove them all at the end of a test.
struct Scene {
    std::vector<INode*> nodes;
    INode* make(const char* name) {
        GetCOREInterface(); // the host registers its built-in classes as it starts
        auto* obj = static_cast<Object*>(ClassDirectory::Get().FindByName("Box")->Create(FALSE));
        INode* n = GetCOREInterface()->CreateObjectNode(obj);
        n->SetName(FromUTF8(name).c_str());
        nodes.push_back(n);
        return n;
    }
    // Deletes in reverse creation order, so nodes attached as children of earlier nodes are
    // deleted before their parents.
    ~Scene() {
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            GetCOREInterface()->DeleteNode(*it);
    }
};

} // namespace

TEST(NodeLists, DialogEditsTheTableAndTheIncludeFlag) {
    Scene scene;
    INode *a = scene.make("a"), *b = scene.make("b"), *c = scene.make("c");
    IParamBlock2* pb = CreateParameterBlock2(&listPb, nullptr);
    // Locked because the block has no owner; the last two lines of the test unlock it and let it
    // delete itself.
    pb->LockAutoDelete(true);
    PB2Value v;
    v.r = a;
    pb->Append(10, 1, &v);
    v.r = b;
    pb->Append(10, 1, &v);

    HostUI::ClearAnswers();
    // A cancelled exclusion answer makes editNodeList return false and leaves the two-entry table
    // {a, b} as it was.
    HostUI::QueueAnswer(HostUI::Answer::Cancel(HostUI::AnswerKind::Exclusion));
    EXPECT_FALSE(Quenra::editNodeList(pb, 10, 11));
    EXPECT_EQ(pb->Count(10), 2);

    // Answering with {b, c} and include set replaces the table rather than appending to it: there
    // are still two entries, now b then c, and parameter 11 becomes 1.
    HostUI::QueueAnswer(HostUI::Answer::Exclusion({b, c}, true));
    EXPECT_TRUE(Quenra::editNodeList(pb, 10, 11));
    ASSERT_EQ(pb->Count(10), 2);
    EXPECT_EQ(pb->GetINode(10, 0, 0), b);
    EXPECT_EQ(pb->GetINode(10, 0, 1), c);
    EXPECT_EQ(pb->GetInt(11), 1);

    // Without an include-flag parameter the flag is neither shown nor stored.
    HostUI::QueueAnswer(HostUI::Answer::Exclusion({a}, true));
    // With -1 as the flag id the table shrinks from {b, c} to {a}, while parameter 11 keeps the 1
    // stored by the previous edit.
    EXPECT_TRUE(Quenra::editNodeList(pb, 10, -1));
    ASSERT_EQ(pb->Count(10), 1);
    EXPECT_EQ(pb->GetINode(10, 0, 0), a);
    EXPECT_EQ(pb->GetInt(11), 1);
    pb->LockAutoDelete(false);
    pb->MaybeAutoDelete();
}

TEST(NodeLists, CollectingExpandsGroupsRecursively) {
    Scene scene;
    INode *head = scene.make("head"), *member = scene.make("member"), *inner = scene.make("inner"),
          *deep = scene.make("deep"), *loose = scene.make("loose"), *childNotMember = scene.make("child");
    // head is a group holding member and inner; inner is itself an open group head holding deep;
    // childNotMember is attached to head without the group-member flag.
    head->SetGroupHead(TRUE);
    head->AttachChild(member);
    member->SetGroupMember(TRUE);
    head->AttachChild(inner);
    inner->SetGroupMember(TRUE);
    inner->SetGroupHead(TRUE);
    inner->SetGroupHeadOpen(TRUE);
    inner->AttachChild(deep);
    deep->SetGroupMember(TRUE);
    deep->SetGroupMemberOpen(TRUE);
    head->AttachChild(childNotMember);

    IParamBlock2* pb = CreateParameterBlock2(&listPb, nullptr);
    pb->LockAutoDelete(true);
    PB2Value v;
    v.r = head;
    pb->Append(10, 1, &v);
    v.r = loose;
    pb->Append(10, 1, &v);
    pb->SetValue(11, 0, 1);
    // Only head and loose are in the table, yet the result must contain every group member reached
    // through head, recursively through inner, but not a plain child.
    Quenra::ExcludedNodes list = Quenra::collectNodeList(pb, 10, 11);
    EXPECT_TRUE(list.isInclude());
    for (INode* n : {head, member, inner, deep, loose})
        EXPECT_TRUE(list.contains(n)) << ToUTF8(n->GetName());
    EXPECT_FALSE(list.contains(childNotMember));
    pb->LockAutoDelete(false);
    pb->MaybeAutoDelete();
}

TEST(UvwContextQueries, ChannelsViewDirectionAndCamera) {
    Quenra::UvwContext sc;
    sc.uvw.push(Pos(0.1f, 0.2f, 0.f));
    sc.uvw.push(Pos(0.25f, 0.5f, 0.f));
    EXPECT_EQ(sc.UVW(5), Point3(0.25f, 0.5f, 0.f));
    EXPECT_EQ(sc.UVW(4), Point3(0.1f, 0.2f, 0.f));
    // With no camera set, the view direction comes out as +Y, and ReflectVector is its negation.
    Point3 v = sc.V();
    EXPECT_NEAR(v.x, 0.f, 1e-6);
    EXPECT_NEAR(v.y, 1.f, 1e-6);
    EXPECT_NEAR(v.z, 0.f, 1e-6);
    EXPECT_EQ(sc.ReflectVector(), -v);
    sc.position = Pos(1.f, 2.f, 3.f);
    // Any non-finite camera coordinate marks the camera invalid, and CamPos then falls back to
    // position plus one unit along z: (1,2,3) gives (1,2,4).
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        sc.setCameraPos(Pos(0.f, bad, 0.f));
        EXPECT_FALSE(sc.cameraValid());
        EXPECT_EQ(sc.CamPos(), Point3(1.f, 2.f, 4.f));
    }
    // A finite camera ten units above the point gives V pointing from camera to point: (0,0,-10)
    // normalised to (0,0,-1).
    sc.setCameraPos(Pos(1.f, 2.f, 13.f));
    EXPECT_EQ(sc.V(), Point3(0.f, 0.f, -1.f));
    // Defaults the context reports without a renderer behind it.
    EXPECT_EQ(sc.ScreenCoord(), IPoint2(160, 240));
    EXPECT_EQ(sc.ObjectBox().Max(), Point3(1.f, 1.f, 0.f));
    EXPECT_FALSE(sc.InMtlEditor());
    EXPECT_EQ(sc.NodeID(), -1);
    // Ten entries in total move channel storage to the heap; UVW(9) then reads the last value
    // pushed.
    for (int i = 0; i < 8; ++i)
        sc.uvw.push(Pos(float(i), 0.f, 0.f));
    EXPECT_TRUE(sc.uvw.onHeap());
    EXPECT_EQ(sc.UVW(9), Point3(7.f, 0.f, 0.f));
}

class IconCreation : public qtest::Library {};

// Both icon objects take their size from the drag; only the parameter and the first size differ.
TEST_F(IconCreation, DragSetsTheIconSizeOfScatterAndProxy) {
    // Each case pairs a class name with the parameter id of its icon size and the size expected
    // right after the first click.
    struct Case {
        const char* cls;
        ParamID size;
        float first;
    } cases[] = {{"QScatter", 404, 0.0001f}, {"QProxy", 4, 0.001f}};
    ViewExp& vpt = GetCOREInterface()->GetViewExpByID(0);
    // Construction-plane points under the first click and under the end of the drag.
    const Point3 a = vpt.GetPointOnCP(IPoint2(300, 200)), b = vpt.GetPointOnCP(IPoint2(340, 230));
    for (const Case& c : cases) {
        qtest::Made<Object> obj(c.cls);
        std::vector<float> seen;
        Matrix3 mat;
        // Click, drag, release; the callback records the size after each step, and the run must
        // end with CREATE_STOP.
        EXPECT_EQ(HostUI::RunCreation(
                      obj->GetCreateMouseCallBack(), &vpt, mat,
                      {{MOUSE_POINT, {300, 200}}, {MOUSE_MOVE, {340, 230}}, {MOUSE_POINT, {340, 230}}},
                      [&](const Matrix3&) { seen.push_back(obj.pb()->GetFloat(c.size, 0)); }),
                  CREATE_STOP)
            << c.cls;
        ASSERT_GE(seen.size(), 2u) << c.cls;
        EXPECT_FLOAT_EQ(seen[0], c.first) << c.cls;
        // The final size equals the on-plane drag distance, and the matrix is placed at the first
        // click point.
        EXPECT_NEAR(obj.pb()->GetFloat(c.size, 0), Length(b - a), 1e-3f) << c.cls;
        EXPECT_NEAR(Length(mat.GetTrans() - a), 0.f, 1e-3f) << c.cls;
        // A second run aborted after one click must report CREATE_ABORT.
        EXPECT_EQ(HostUI::RunCreation(obj->GetCreateMouseCallBack(), &vpt, mat,
                                      {{MOUSE_POINT, {300, 200}}, {MOUSE_ABORT, {300, 200}}}),
                  CREATE_ABORT)
            << c.cls;
    }
}
