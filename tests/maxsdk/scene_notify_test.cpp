// Changes reach dependents with the right message and part mask, through objects, stacks and nodes.
#include <functional>
#include "scene_fixtures.h"

using namespace scenetest;

namespace {

// Writes geometry: a modifier on the mesh.
class ScaleMod : public Modifier {
public:
    // Every vertex is multiplied by this factor, 2 by default, so a 25-wide box comes out 50 wide.
    float factor = 2;
    ChannelMask ChannelsUsed() override { return GEOM_CHANNEL; }
    ChannelMask ChannelsChanged() override { return GEOM_CHANNEL; }
    // Asking for a TriObject makes the stack convert its input, and the cast in ModifyObject
    // relies on that.
    Class_ID InputType() override { return TRIOBJ_CLASS_ID; }
    void ModifyObject(TimeValue, ModContext&, ObjectState* os, INode*) override {
        for (Point3& p : static_cast<TriObject*>(os->obj)->mesh.verts)
            p *= factor;
    }
    Class_ID ClassID() override { return Class_ID(0x7E570003, 3); }
};

using SceneNotify = SceneTest;

// Each case starts from a reset scene with a box below a dummy and watches only the box's node.
// The named message and part must reach that node.
TEST_F(SceneNotify, NodeAndObjectChangesArriveWithTheirMessageAndParts) {
    struct Case {
        const char* name;
        // act gets the watched node and its parent.
        std::function<void(INode*, INode*)> act;
        RefMessage msg;
        PartID part;
    };
    // The parent-moves case changes only the parent, yet the child must hear a transform change.
    // The box-length case sets parameter 0 of the object's block and reaches the node through its
    // object.
    const Case cases[] = {
        {"rename", [](INode* n, INode*) { n->SetName(_M("renamed")); }, REFMSG_NODE_NAMECHANGE, PART_ALL},
        {"wire colour", [](INode* n, INode*) { n->SetWireColor(0x123456); }, REFMSG_NODE_WIRECOLOR_CHANGED,
         PART_ALL},
        {"material", [](INode* n, INode*) { n->SetMtlRef(MakeLabelled(L"m")); }, REFMSG_NODE_MATERIAL_CHANGED,
         PART_ALL},
        {"transform", [](INode* n, INode*) { n->SetNodeTM(0, TransMatrix(Point3(1.f, 2.f, 3.f))); },
         REFMSG_CHANGE, PART_TM},
        {"parent moves", [](INode*, INode* p) { p->SetNodeTM(0, RotateZMatrix(1.f)); }, REFMSG_CHANGE,
         PART_TM},
        {"object offset", [](INode* n, INode*) { n->SetObjOffsetPos(Point3(0.f, 0.f, 1.f)); }, REFMSG_CHANGE,
         PART_TM},
        {"hide", [](INode* n, INode*) { n->Hide(TRUE); }, REFMSG_CHANGE, PART_DISPLAY},
        {"box length", [](INode* n, INode*) { n->GetObjectRef()->GetParamBlock(0)->SetValue(0, 0, 3.f); },
         REFMSG_CHANGE, PART_ALL},
    };
    for (const Case& c : cases) {
        ip->ResetScene();
        INode* parent = ip->CreateObjectNode(Create(HELPER_CLASS_ID, DUMMY_CLASS_ID));
        INode* node = ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID));
        parent->AttachChild(node);
        Recorder rec({node});
        c.act(node, parent);
        EXPECT_TRUE(rec.Heard(c.msg, c.part, node)) << c.name;
    }
}

TEST_F(SceneNotify, ModifierStackPassesChangesOnAndEvaluatesBottomUp) {
    Object* box = Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID);
    IDerivedObject* stack = CreateDerivedObject(box);
    auto* mod = new ScaleMod;
    stack->AddModifier(mod);
    INode* node = ip->CreateObjectNode(stack);
    // Both the stack and the node are watched, to see the change pass up from the base object.
    Recorder rec({node, stack});

    const ObjectState& os = node->EvalWorldState(0);
    auto* tri = dynamic_cast<TriObject*>(os.obj);
    ASSERT_NE(tri, nullptr);
    EXPECT_NEAR(tri->mesh.getBoundingBox().Width().x, 50.f, 1e-4f) << "25 wide box scaled by 2";
    Box3 local;
    box->GetLocalBoundBox(0, node, nullptr, local);
    EXPECT_NEAR(local.Width().x, 25.f, 1e-4f) << "the base object is not modified";

    // A width of 10 scaled by 2 gives the 20 checked below, so the stack's cached result must be
    // rebuilt.
    box->GetParamBlock(0)->SetValue(1, 0, 10.f); // width
    EXPECT_TRUE(rec.Heard(REFMSG_CHANGE, PART_ALL, stack));
    EXPECT_TRUE(rec.Heard(REFMSG_CHANGE, PART_ALL, node));
    tri = dynamic_cast<TriObject*>(node->EvalWorldState(0).obj);
    ASSERT_NE(tri, nullptr);
    EXPECT_NEAR(tri->mesh.getBoundingBox().Width().x, 20.f, 1e-4f)
        << "a change invalidates the stack's result";

    rec.events.clear();
    // Disabling the modifier is itself a change that the node hears.
    mod->DisableMod();
    EXPECT_TRUE(rec.Heard(REFMSG_CHANGE, PART_ALL, node));
    EXPECT_EQ(node->EvalWorldState(0).obj, box) << "a disabled modifier leaves the base object as the result";

    // The stack keeps its order across a file.
    auto* top = new ScaleMod;
    // A new modifier goes on top, at index 0, and the older one moves to index 1.
    stack->AddModifier(top);
    EXPECT_EQ(stack->GetModifier(0), top);
    EXPECT_EQ(stack->GetModifier(1), mod);
    // Deleting index 0 removes the top modifier, leaving mod alone.
    stack->DeleteModifier(0);
    EXPECT_EQ(stack->NumModifiers(), 1);
    EXPECT_EQ(stack->GetModifier(0), mod);
}

// The target is referred to by the camera, by a node parameter, by the recorder and as its child's
// parent. Deleting it must clear each reference and move the child.
TEST_F(SceneNotify, DeletedTargetsClearEveryReferenceToThem) {
    INode* cam = ip->CreateObjectNode(Create(CAMERA_CLASS_ID, LOOKAT_CAM_CLASS_ID));
    INode* target = ip->CreateObjectNode(Create(HELPER_CLASS_ID, DUMMY_CLASS_ID));
    INode* child = ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID));
    target->AttachChild(child);
    ip->BindToTarget(cam, target);
    auto* all = new AllTypes;
    ip->CreateObjectNode(all);
    all->pblock->SetValue(p_node, 0, target);
    Recorder rec({target});
    // The world transform is kept so the child can be shown not to move when it is re-parented.
    Matrix3 childWorld = child->GetNodeTM(0);

    ip->DeleteNode(target);
    EXPECT_TRUE(rec.Heard(REFMSG_TARGET_DELETED, PART_ALL));
    EXPECT_EQ(rec.refs[0], nullptr);
    EXPECT_EQ(cam->GetTarget(), nullptr);
    EXPECT_EQ(all->pblock->GetINode(p_node), nullptr);
    EXPECT_EQ(child->GetParentNode(), ip->GetRootNode()) << "children move to the deleted node's parent";
    EXPECT_EQ(child->GetNodeTM(0), childWorld);
}

} // namespace
