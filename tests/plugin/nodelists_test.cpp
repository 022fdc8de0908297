/*
 * Tests the node-list helpers on a parameter block that holds a node table and an include flag.
 * editNodeList runs the host's exclusion dialog with queued answers and writes the picked nodes
 * and the flag back. collectNodeList turns the table into an ExcludedNodes set and expands group
 * heads into their members. Scene creates box nodes and deletes them when the test ends. Each
 * block is locked against auto-deletion while the test uses it and released at the end.
 */
#include <gtest/gtest.h>
#include <hostui.h>
#include <inode.h>
#include <maxapi.h>
#include <object.h>
#include "MapCommon/NodeLists.h"

namespace {

// Host description that gives listPb an owner class; it is not public and its Create returns null,
// so blocks are made only through CreateParameterBlock2.
class ListOwnerDesc : public ClassDesc2 {
public:
    int IsPublic() override { return FALSE; }
    void* Create(BOOL) override { return nullptr; }
    const MCHAR* ClassName() override { return L"ListOwner"; }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }
    Class_ID ClassID() override { return Class_ID(0x4C15, 0x7E57); }
    const MCHAR* Category() override { return L""; }
};
ListOwnerDesc ownerDesc;
// Table parameter 10 holds the nodes and parameter 11 is the include flag, false by default; the
// tests pass these two IDs to the helpers.
ParamBlockDesc2 listPb({0, "listPb", "listPb", &ownerDesc, P_AUTO_CONSTRUCT | P_VERSION, 1, 0}, {},
                       {PNode(10, "nodes").tab(0), PBool(11, "includeMod").def(false)});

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
    pb->LockAutoDelete(true);
    PB2Value v;
    v.r = a;
    pb->Append(10, 1, &v);
    v.r = b;
    pb->Append(10, 1, &v);

    HostUI::ClearAnswers();
    // A cancelled dialog returns false and leaves both entries in the table.
    HostUI::QueueAnswer(HostUI::Answer::Cancel(HostUI::AnswerKind::Exclusion));
    EXPECT_FALSE(Quenra::editNodeList(pb, 10, 11));
    EXPECT_EQ(pb->Count(10), 2);

    // The answer replaces the whole table: a is dropped, b stays, c is added in the given order,
    // and the flag is stored as 1.
    HostUI::QueueAnswer(HostUI::Answer::Exclusion({b, c}, true));
    EXPECT_TRUE(Quenra::editNodeList(pb, 10, 11));
    ASSERT_EQ(pb->Count(10), 2);
    EXPECT_EQ(pb->GetINode(10, 0, 0), b);
    EXPECT_EQ(pb->GetINode(10, 0, 1), c);
    EXPECT_EQ(pb->GetInt(11), 1);

    // Without an include-flag parameter the flag is neither shown nor stored.
    HostUI::QueueAnswer(HostUI::Answer::Exclusion({a}, true));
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
    // Group tree: head holds member and inner, and inner is itself an open head of deep.
    // childNotMember is attached to head but never marked a group member, so the expansion must
    // skip it.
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
    Quenra::ExcludedNodes list = Quenra::collectNodeList(pb, 10, 11);
    EXPECT_TRUE(list.isInclude());
    for (INode* n : {head, member, inner, deep, loose})
        EXPECT_TRUE(list.contains(n)) << ToUTF8(n->GetName());
    EXPECT_FALSE(list.contains(childNotMember));
    pb->LockAutoDelete(false);
    pb->MaybeAutoDelete();
}
