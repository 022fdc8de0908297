// Nodes, built-in objects and the scene settings of the Interface.
#include <cwchar>
#include <map>
#include "scene_fixtures.h"

using namespace scenetest;

namespace {

// Points count as equal when the length of their difference is at most eps, so float rounding in
// composed transforms does not fail the checks.
bool Near(const Point3& a, const Point3& b, float eps = 1e-4f) { return (a - b).Length() <= eps; }

// A shadow type whose only override is its class id. That is enough for a light to hold it as its
// shadow generator and for the test to count the light among its dependents.
class TestShadow : public ShadowType {
public:
    Class_ID ClassID() override { return Class_ID(0x7E570006, 6); }
};

using SceneNode = SceneTest;

TEST_F(SceneNode, HierarchyKeepsWorldPlacementAndComposesObjectOffset) {
    INode* parent = ip->CreateObjectNode(Create(HELPER_CLASS_ID, DUMMY_CLASS_ID));
    INode* child = ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID));
    parent->SetNodeTM(0, RotateZMatrix(PI / 2) * TransMatrix(Point3(10.f, 0.f, 0.f)));
    child->SetNodeTM(0, TransMatrix(Point3(0.f, 5.f, 0.f)));
    // With TRUE the child's local transform is chosen so its world transform stays (0,5,0). Its
    // local part times the parent's quarter turn about Z gives (-10,5,0), and the parent's
    // (10,0,0) is then added.
    parent->AttachChild(child, TRUE);
    EXPECT_TRUE(Near(child->GetNodeTM(0).GetTrans(), Point3(0.f, 5.f, 0.f)))
        << "attach keeps the world place";
    // Only the parent's translation changes, from (10,0,0) to (20,0,0). So the child's world place
    // shifts by the same 10 along X: (-10,5,0) plus (20,0,0) is (10,5,0).
    parent->SetNodeTM(0, RotateZMatrix(PI / 2) * TransMatrix(Point3(20.f, 0.f, 0.f)));
    EXPECT_TRUE(Near(child->GetNodeTM(0).GetTrans(), Point3(10.f, 5.f, 0.f)))
        << "the child follows its parent";

    child->SetObjOffsetPos(Point3(1.f, 0.f, 0.f));
    child->SetObjOffsetScale(ScaleValue(Point3(2.f, 2.f, 2.f)));
    // Offset: scale, then position, then the node transform (which carries the parent's rotation).
    Point3 p = child->GetObjectTM(0).PointTransform(Point3(1.f, 0.f, 0.f));
    // Traced: (1,0,0) scaled by 2 is (2,0,0), plus the offset (1,0,0) is (3,0,0), plus the child's
    // world translation (10,5,0) is (13,5,0). The child's world transform adds no turn, since
    // attaching kept its orientation.
    EXPECT_TRUE(Near(p, Point3(13.f, 5.f, 0.f))) << p.x << " " << p.y << " " << p.z;
    // With no space warp bound to the child, the transform after space warps equals the object
    // transform.
    EXPECT_EQ(child->GetObjTMAfterWSM(0), child->GetObjectTM(0));

    // Detaching at time 0 hands the child to the root node and keeps its world place, as the next
    // two checks show.
    child->Detach(0);
    EXPECT_EQ(child->GetParentNode(), ip->GetRootNode());
    EXPECT_TRUE(Near(child->GetNodeTM(0).GetTrans(), Point3(10.f, 5.f, 0.f)));
    // Attaching a node to itself must leave the hierarchy as it was; the next call can still make
    // parent a child of child.
    parent->AttachChild(parent);
    child->AttachChild(parent);
    EXPECT_EQ(parent->GetParentNode(), child);
    // parent now sits below child, so this call would close a loop; child stays under the root.
    parent->AttachChild(child);
    EXPECT_EQ(child->GetParentNode(), ip->GetRootNode()) << "a node never becomes its descendant's child";
}

// A new node takes the smallest free number of its base name, whatever freed it: a deletion, a
// rename, a subtree leaving the scene; names of nodes outside the scene do not count.
TEST_F(SceneNode, FreshNamesTakeTheSmallestFreeNumber) {
    // Each call makes a new box node in the scene, so its name is the next fresh Box name.
    auto box = [&] { return ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID)); };
    auto name = [](INode* n) { return std::wstring(n->GetName()); };
    INode* b1 = box();
    INode* b2 = box();
    INode* b3 = box();
    EXPECT_EQ(name(b3), L"Box003");
    // Deleting Box002 frees its number, which the next box takes even though Box003 is higher.
    ip->DeleteNode(b2);
    EXPECT_EQ(name(box()), L"Box002");
    // Renaming frees Box001 as well.
    b1->SetName(_M("Renamed"));
    INode* again1 = box();
    EXPECT_EQ(name(again1), L"Box001");
    b3->SetName(_M("Box0004")); // four digits: not the name "Box004"
    // Box003 is free once b3 bears another name, and Box004 comes next because Box0004 does not
    // count as Box004.
    EXPECT_EQ(name(box()), L"Box003");
    EXPECT_EQ(name(box()), L"Box004");
    again1->AttachChild(b1); // a child of a scene node keeps its name in the scene
    // b1 sits below a scene node, so Box005 counts as taken. With Box001 to Box004 in use as well,
    // the next fresh name skips to Box006.
    b1->SetName(_M("Box005"));
    EXPECT_EQ(name(box()), L"Box006");
    again1->RemoveFromParent(false); // the subtree leaves: Box001 and Box005 are free again
    EXPECT_EQ(name(box()), L"Box001");
    EXPECT_EQ(name(box()), L"Box005");
    // Putting the subtree back with FALSE brings a second Box001 and Box005 into the scene.
    // Numbers 1 to 6 are then all in use, so the next name is Box007.
    ip->GetRootNode()->AttachChild(again1, FALSE);
    EXPECT_EQ(name(box()), L"Box007");
}

// Many names, and names too long to be kept in place: gaps left anywhere in a large scene are
// filled smallest first, and a long name survives renaming to itself, saving and loading.
TEST_F(SceneNode, FreshNamesFillGapsInALargeSceneAndLongNamesSurvive) {
    std::vector<INode*> nodes;
    // The boxes are named Box001 to Box600 in creation order.
    for (int i = 0; i < 600; ++i)
        nodes.push_back(ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID)));
    // Index i holds the name numbered i+1, so stepping by 3 from index 0 frees 200 numbers.
    for (size_t i = 0; i < nodes.size(); i += 3)
        ip->DeleteNode(nodes[i], FALSE); // Box001, Box004, ... Box598
    // The 200 new boxes must fill exactly those 200 gaps in ascending order. %03d matches the
    // three-digit form of every number up to 598.
    for (int k = 1; k <= 598; k += 3) {
        INode* n = ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID));
        wchar_t want[16];
        std::swprintf(want, 16, L"Box%03d", k);
        ASSERT_EQ(std::wstring(n->GetName()), want);
    }
    // With every gap filled, Box001 to Box600 are all taken again, so the next fresh name is
    // Box601.
    EXPECT_EQ(std::wstring(ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID))->GetName()),
              L"Box601");

    // The name is both long and holds a non-ASCII character.
    const std::wstring longName = L"A node name far longer than the room a node keeps for it \u00e9";
    nodes[1]->SetName(longName.c_str());
    // Renaming to the node's own name passes the node's own buffer as the source; the name must
    // come through intact.
    nodes[1]->SetName(nodes[1]->GetName());
    EXPECT_EQ(std::wstring(nodes[1]->GetName()), longName);
    // The string accessor must agree with the character pointer.
    EXPECT_EQ(nodes[1]->GetNameString(), longName);
    // A short name goes through the same self-rename.
    nodes[2]->SetName(_M("Short"));
    nodes[2]->SetName(nodes[2]->GetName());
    EXPECT_EQ(std::wstring(nodes[2]->GetName()), L"Short");
    // Saving and loading must carry the long name through the file, so the loaded node can be
    // found by it.
    TempFolder dir;
    std::string err;
    ASSERT_TRUE(SaveScene(dir / "names.qmx", &err)) << err;
    ASSERT_TRUE(LoadScene(dir / "names.qmx", &err)) << err;
    EXPECT_NE(ip->GetINodeByName(longName.c_str()), nullptr);
    // nodes[1] (Box002) and nodes[2] (Box003) bear other names after the load, so Box002 is the
    // smallest free number.
    EXPECT_EQ(std::wstring(ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID))->GetName()),
              L"Box002")
        << "the renamed node's number is free";
}

// A loaded scene's names count from the first fresh name on, with renames made after the load and
// children of loaded nodes.
TEST_F(SceneNode, FreshNamesAfterALoadCountTheLoadedNodes) {
    auto box = [&] { return ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID)); };
    auto name = [](INode* n) { return std::wstring(n->GetName()); };
    // a is Box001; its child made next is Box002, and the third box, Box003, stays at the root.
    INode* a = box();
    a->AttachChild(box()); // Box002, below Box001
    box();
    TempFolder dir;
    std::string err;
    ASSERT_TRUE(SaveScene(dir / "names.qmx", &err)) << err;
    // Resetting empties the scene, so the next box is numbered from Box001 again.
    ip->ResetScene();
    EXPECT_EQ(name(box()), L"Box001");
    // Loading brings back Box001, Box002 below it and Box003, and from here on they count as
    // taken.
    ASSERT_TRUE(LoadScene(dir / "names.qmx", &err)) << err;
    ip->GetINodeByName(_M("Box003"))->SetName(_M("Other"));
    // The rename freed Box003, while Box001 and Box002 are loaded and taken, so the fresh names
    // are Box003 and then Box004.
    EXPECT_EQ(name(box()), L"Box003");
    EXPECT_EQ(name(box()), L"Box004");
    // Deleting the loaded child frees Box002 for the next box.
    ip->DeleteNode(ip->GetINodeByName(_M("Box002")));
    EXPECT_EQ(name(box()), L"Box002");
}

TEST_F(SceneNode, GroupsSelectionAndNames) {
    INode* a = ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID));
    INode* b = ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID));
    EXPECT_EQ(std::wstring(a->GetName()), L"Box001");
    EXPECT_EQ(std::wstring(b->GetName()), L"Box002");
    EXPECT_NE(a->GetHandle(), b->GetHandle());
    b->SetNodeTM(0, TransMatrix(Point3(100.f, 0.f, 0.f)));
    // GroupNodes makes a head node from the given base name, numbered like any fresh name, and
    // parents a and b to it.
    INode* head = ip->GroupNodes({a, b}, _M("Pair"));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(std::wstring(head->GetName()), L"Pair001");
    EXPECT_TRUE(head->IsGroupHead());
    EXPECT_FALSE(head->IsOpenGroupHead());
    EXPECT_TRUE(a->IsGroupMember());
    EXPECT_EQ(a->GetParentNode(), head);
    // Traced: each 25-unit box spans -12.5 to 12.5 in X and Y and 0 to 25 in Z about its position.
    // With b at (100,0,0) the group spans -12.5 to 112.5 in X, so its centre is (50,0,12.5).
    EXPECT_TRUE(Near(head->GetNodeTM(0).GetTrans(), Point3(50.f, 0.f, 12.5f)))
        << "the head sits at the group's centre";
    // Grouping keeps each member's world place.
    EXPECT_TRUE(Near(b->GetNodeTM(0).GetTrans(), Point3(100.f, 0.f, 0.f)));
    head->SetGroupHeadOpen(TRUE);
    // Once the head and the member are opened, the member answers IsOpenGroupMember and no longer
    // answers IsGroupMember.
    a->SetGroupMemberOpen(TRUE);
    EXPECT_TRUE(head->IsOpenGroupHead());
    EXPECT_TRUE(a->IsOpenGroupMember());
    EXPECT_FALSE(a->IsGroupMember());

    ip->SelectNode(a);
    // A second argument of 0 adds b without clearing a, giving two selected nodes. The
    // one-argument call next clears the selection first, leaving only head.
    ip->SelectNode(b, 0);
    EXPECT_EQ(ip->GetSelNodeCount(), 2);
    EXPECT_TRUE(b->Selected());
    ip->SelectNode(head);
    EXPECT_EQ(ip->GetSelNodeCount(), 1);
    EXPECT_FALSE(a->Selected());
    // Lookup by name and lookup by handle both find b while it is inside the group.
    EXPECT_EQ(ip->GetINodeByName(_M("Box002")), b);
    EXPECT_EQ(ip->GetINodeByHandle(b->GetHandle()), b);
    // Deleting the selected head also takes it out of the selection.
    ip->DeleteNode(head);
    EXPECT_EQ(ip->GetSelNodeCount(), 0);
}

TEST_F(SceneNode, BuiltInMeshesAreClosedAndRenderMeshOwnershipIsStated) {
    struct Case {
        Class_ID cid;
        int verts, faces;
        Box3 box;
    };
    // Expected counts: the box has 8 corners and 12 triangles. The sphere has 2 poles plus 15
    // rings of 32 vertices, which is 482, and 2*32*15 = 960 triangles. The boxes are a 25-unit
    // cube standing on Z=0 and a sphere of radius 25 about the origin.
    const Case cases[] = {
        {BOXOBJ_CLASS_ID, 8, 12, Box3(Point3(-12.5f, -12.5f, 0.f), Point3(12.5f, 12.5f, 25.f))},
        {SPHERE_CLASS_ID, 2 + 15 * 32, 2 * 32 * 15,
         Box3(Point3(-25.f, -25.f, -25.f), Point3(25.f, 25.f, 25.f))},
    };
    for (const Case& c : cases) {
        auto* obj = Create<GeomObject>(GEOMOBJECT_CLASS_ID, c.cid);
        ASSERT_NE(obj, nullptr);
        INode* node = ip->CreateObjectNode(obj);
        // ConvertToType yields a TriObject holding the object's mesh at time 0; it is deleted once
        // the mesh checks are done.
        auto* tri = dynamic_cast<TriObject*>(obj->ConvertToType(0, TRIOBJ_CLASS_ID));
        ASSERT_NE(tri, nullptr);
        Mesh& m = tri->mesh;
        EXPECT_EQ(m.getNumVerts(), c.verts);
        EXPECT_EQ(m.getNumFaces(), c.faces);
        EXPECT_EQ(m.CheckFaces(), 0);
        // Closed and consistently wound: every directed edge appears once and its reverse once.
        std::map<std::pair<DWORD, DWORD>, int> edges;
        // Each face adds its three directed edges (from, to) in winding order.
        for (const Face& f : m.faces)
            for (int k = 0; k < 3; ++k)
                ++edges[{f.v[k], f.v[(k + 1) % 3]}];
        // A count of 1 rules out two faces running an edge the same way, and the reverse edge
        // being present rules out open borders.
        for (auto& [e, n] : edges) {
            EXPECT_EQ(n, 1);
            EXPECT_EQ(edges.count({e.second, e.first}), 1u);
        }
        // Outward faces: the normal points away from the centre.
        m.buildNormals();
        Point3 centre = c.box.Center();
        // For these convex shapes a face points outward when its normal has a positive dot product
        // (the % operator) with the vector from the centre to its first vertex.
        for (int f = 0; f < m.getNumFaces(); ++f)
            EXPECT_GT(m.getFaceNormal(f) % (m.verts[m.faces[size_t(f)].v[0]] - centre), 0.f);
        Box3 b = m.getBoundingBox();
        EXPECT_TRUE(Near(b.pmin, c.box.pmin) && Near(b.pmax, c.box.pmax));
        Box3 local;
        // The object's own local bound box must match the bounds of its mesh.
        obj->GetLocalBoundBox(0, node, nullptr, local);
        EXPECT_TRUE(Near(local.pmin, c.box.pmin) && Near(local.pmax, c.box.pmax));
        tri->DeleteMe();

        View view;
        BOOL needDelete = FALSE;
        // needDelete comes in FALSE; the object sets it to say the returned mesh is the caller's
        // to delete, as done at the end of the loop.
        Mesh* rm = obj->GetRenderMesh(0, node, view, needDelete);
        ASSERT_NE(rm, nullptr);
        EXPECT_TRUE(needDelete) << "a converted mesh belongs to the caller";
        EXPECT_EQ(rm->getNumFaces(), c.faces);
        delete rm;
    }
    // A plain mesh object with one face over three vertices.
    TriObject* tri = CreateNewTriObject();
    tri->mesh.setNumVerts(3);
    tri->mesh.setNumFaces(1);
    tri->mesh.faces[0].setVerts(0, 1, 2);
    INode* node = ip->CreateObjectNode(tri);
    View view;
    // needDelete starts TRUE, so the check proves the call clears it rather than leaving it as it
    // was.
    BOOL needDelete = TRUE;
    EXPECT_EQ(tri->GetRenderMesh(0, node, view, needDelete), &tri->mesh);
    EXPECT_FALSE(needDelete) << "a mesh object hands out its own mesh";
}

TEST_F(SceneNode, CamerasAndLightsAnswerTheirState) {
    auto* cam = Create<GenCamera>(CAMERA_CLASS_ID, LOOKAT_CAM_CLASS_ID);
    INode* cn = ip->CreateObjectNode(cam);
    INode* tn = ip->CreateObjectNode(Create(HELPER_CLASS_ID, DUMMY_CLASS_ID));
    // The target stands 70 units down Z from the camera at the origin, which gives the target
    // distance of 70 checked below.
    tn->SetNodeTM(0, TransMatrix(Point3(0.f, 0.f, -70.f)));
    ip->BindToTarget(cn, tn);
    EXPECT_EQ(cam->Type(), TARGETED_CAMERA);
    // The default field of view is 45 degrees, given in radians.
    EXPECT_NEAR(cam->GetFOV(0), DegToRad(45.f), 1e-6f);
    // The field of view is set in radians, and EvalCameraState must report the same 1.0.
    cam->SetFOV(0, 1.f);
    // With no modifiers, EvalWorldState of the camera's node yields the camera object itself.
    EXPECT_EQ(dynamic_cast<GenCamera*>(cn->EvalWorldState(0).obj), cam);
    EXPECT_NEAR(cam->GetTDist(0), 70.f, 1e-4f);
    CameraState cs;
    Interval valid = FOREVER;
    cam->EvalCameraState(0, valid, &cs);
    EXPECT_FLOAT_EQ(cs.fov, 1.f);

    auto* light = Create<GenLight>(LIGHT_CLASS_ID, OMNI_LIGHT_CLASS_ID);
    INode* ln = ip->CreateObjectNode(light);
    Point3 red(1.f, 0.f, 0.f);
    light->SetRGBColor(0, red);
    light->SetIntensity(0, 2.5f);
    light->SetUseLight(FALSE);
    // The light takes a reference to the shadow type, which shows up as exactly one dependent.
    auto* shadow = new TestShadow;
    light->SetShadowGenerator(shadow);
    EXPECT_EQ(light->GetShadowGenerator(), shadow);
    EXPECT_EQ(shadow->Dependents().size(), 1u) << "the light holds its shadow type";
    LightState ls;
    valid = FOREVER;
    // Starting from FOREVER, EvalLightState fills in the type, colour, intensity and on state set
    // above, the light having been switched off.
    light->EvalLightState(0, valid, &ls);
    EXPECT_EQ(ls.type, OMNI_LGT);
    EXPECT_EQ(ls.color, Color(1.f, 0.f, 0.f));
    EXPECT_FLOAT_EQ(ls.intens, 2.5f);
    EXPECT_FALSE(ls.on);
    EXPECT_EQ(ln->EvalWorldState(0).obj, light);
}

TEST_F(SceneNode, UnitsGammaRendererAndReset) {
    EXPECT_EQ(ip->GetRendWidth(), 640);
    EXPECT_EQ(ip->GetRendHeight(), 480);
    // 30 frames per second at 160 ticks per frame is 4800 ticks per second.
    EXPECT_EQ(ip->GetFrameRate(), 30);
    EXPECT_EQ(ip->GetTicksPerFrame(), 160);
    ip->SetFrameRate(7); // 4800 ticks are not a whole number of frames
    EXPECT_EQ(ip->GetFrameRate(), 30);
    // By default one system unit is one inch.
    EXPECT_DOUBLE_EQ(ip->GetMasterScale(UNITS_INCHES), 1.0);
    // One system unit becomes one centimetre: 0.01 m, 10 mm and 1/2.54 inch.
    ip->SetMasterUnitInfo(UNITS_CENTIMETERS, 1.f);
    EXPECT_NEAR(ip->GetMasterScale(UNITS_METERS), 0.01, 1e-12);
    EXPECT_NEAR(ip->GetMasterScale(UNITS_MILLIMETERS), 10.0, 1e-9);
    EXPECT_NEAR(ip->GetMasterScale(UNITS_INCHES), 1.0 / 2.54, 1e-9);
    // The call is refused as a whole, so the unit type stays centimetres too.
    ip->SetMasterUnitInfo(UNITS_METERS, -1.f);
    int type = -1;
    float scale = 0;
    ip->GetMasterUnitInfo(&type, &scale);
    EXPECT_EQ(type, UNITS_CENTIMETERS) << "a negative scale is refused";
    EXPECT_TRUE(ip->GetGammaMgr().IsEnabled());
    EXPECT_FLOAT_EQ(gammaMgr.GetFileInGamma(), 2.2f);
    // Display gamma is changed to 1 so the reset below can be seen to restore 2.2.
    gammaMgr.SetDisplayGamma(1.f);

    auto* r = new NullRenderer;
    // One call sets both the production renderer and the renderer for RS_MEdit.
    ip->AssignCurRenderer(r);
    EXPECT_EQ(ip->GetProductionRenderer(), r);
    EXPECT_EQ(ip->GetRenderer(RS_MEdit), r);
    // Quiet mode is turned off again so later steps do not run quiet.
    ip->SetQuietMode(TRUE);
    EXPECT_TRUE(ip->GetQuietMode());
    ip->SetQuietMode(FALSE);

    ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID));
    // Reset removes the nodes and returns the units and display gamma to their defaults, but it
    // keeps the current renderer.
    ip->ResetScene();
    EXPECT_EQ(ip->GetRootNode()->NumberOfChildren(), 0);
    EXPECT_DOUBLE_EQ(ip->GetMasterScale(UNITS_INCHES), 1.0);
    EXPECT_FLOAT_EQ(gammaMgr.GetDisplayGamma(), 2.2f);
    EXPECT_EQ(ip->GetProductionRenderer(), r) << "the renderer choice outlives a reset";
    // Clearing the renderer leaves none assigned after this test.
    ip->AssignCurRenderer(nullptr);
}

} // namespace

// Keyed transforms: animate mode keys (the old value kept at 0), rotation along the shortest arc
// with linear position, validity as for keyed parameters, changes outside animate mode moving the
// whole animation, and children following an animated parent.
TEST_F(SceneNode, AnimatedTransformsInterpolateAndHoldBeyondTheirKeys) {
    INode* node = ip->CreateObjectNode(Create(HELPER_CLASS_ID, DUMMY_CLASS_ID));
    node->SetNodeTM(0, TransMatrix(Point3(0.f, 0.f, 5.f)));
    SetAnimateMode(true);
    node->SetNodeTM(0, TransMatrix(Point3(0.f, 0.f, 5.f))); // at 0 with no keys: stays constant
    EXPECT_TRUE(node->GetTMKeyTimes().empty());
    // The first set in animate mode whose value differs keys the old value at 0 and the new one at
    // 100.
    node->SetNodeTM(100, RotateZMatrix(PI / 2) * ScaleMatrix(Point3(1.f, 1.f, 1.f)) *
                             TransMatrix(Point3(10.f, 0.f, 5.f)));
    SetAnimateMode(false);
    EXPECT_EQ(node->GetTMKeyTimes(), (std::vector<TimeValue>{0, 100}));
    // Worked cases: halfway, at 50, the angle is PI/4 and the position (5,0,5); at 75 they are
    // 3PI/8 and (7.5,0,5). Before 0 and after 100 the end keys hold and stay valid out to
    // infinity. Between two differing keys the transform is valid only at that instant.
    struct Case {
        TimeValue t;
        float angle;
        Point3 pos;
        Interval valid;
    } cases[] = {
        {-50, 0.f, Point3(0.f, 0.f, 5.f), Interval(TIME_NegInfinity, 0)},
        {50, PI / 4, Point3(5.f, 0.f, 5.f), Interval(50, 50)},
        {75, 3 * PI / 8, Point3(7.5f, 0.f, 5.f), Interval(75, 75)},
        {400, PI / 2, Point3(10.f, 0.f, 5.f), Interval(100, TIME_PosInfinity)},
    };
    for (const Case& c : cases) {
        Interval valid = FOREVER;
        const Matrix3 tm = node->GetNodeTM(c.t, &valid);
        // Row 0 is the turned X axis, (cos a, sin a, 0) for a turn about Z, while row 2 stays the
        // Z axis.
        EXPECT_TRUE(Near(tm.GetRow(0), Point3(std::cos(c.angle), std::sin(c.angle), 0.f))) << "t=" << c.t;
        EXPECT_TRUE(Near(tm.GetRow(2), Point3(0.f, 0.f, 1.f))) << "t=" << c.t;
        EXPECT_TRUE(Near(tm.GetTrans(), c.pos)) << "t=" << c.t;
        EXPECT_EQ(valid, c.valid) << "t=" << c.t;
    }

    // A child of the animated node follows it; detaching keeps its world placement at every key.
    INode* child = ip->CreateObjectNode(Create(HELPER_CLASS_ID, DUMMY_CLASS_ID));
    child->SetNodeTM(0, TransMatrix(Point3(1.f, 0.f, 5.f)));
    node->AttachChild(child);
    // At 100 the parent has turned a quarter about Z and moved to (10,0,5), so the child's offset
    // (1,0,0) becomes (0,1,0) and its world place is (10,1,5).
    EXPECT_TRUE(Near(child->GetNodeTM(100).GetTrans(), Point3(10.f, 1.f, 5.f)));
    Interval childValid = FOREVER;
    child->GetNodeTM(50, &childValid);
    EXPECT_EQ(childValid, Interval(50, 50)) << "a parent's animation narrows the child's validity";
    // Before detaching, the child stood at (10,1,5) at time 100.
    child->Detach(100);
    EXPECT_TRUE(Near(child->GetNodeTM(100).GetTrans(), Point3(1.f, 0.f, 5.f)))
        << "a constant child keeps its placement of time 0";

    // Outside animate mode the animation moves as a whole; a key at the time is replaced.
    node->SetNodeTM(50, node->GetNodeTM(50) * TransMatrix(Point3(0.f, 3.f, 0.f)));
    EXPECT_TRUE(Near(node->GetNodeTM(0).GetTrans(), Point3(0.f, 3.f, 5.f)));
    EXPECT_TRUE(Near(node->GetNodeTM(100).GetTrans(), Point3(10.f, 3.f, 5.f)));
    // A key exists at 100, so only that key is replaced; the time-0 key stays at (0,3,5) and no
    // key is added.
    node->SetNodeTM(100, TransMatrix(Point3(-1.f, 0.f, 0.f)));
    EXPECT_EQ(node->GetTMKeyTimes(), (std::vector<TimeValue>{0, 100}));
    EXPECT_TRUE(Near(node->GetNodeTM(100).GetTrans(), Point3(-1.f, 0.f, 0.f)));
    EXPECT_TRUE(Near(node->GetNodeTM(0).GetTrans(), Point3(0.f, 3.f, 5.f)));
}
