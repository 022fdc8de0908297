// Scene files written by each format version still load to the same scene, and saving that scene
// again gives the same bytes: the stored layout of the file, the nodes and the built-in classes
// has not changed. Version 2 only added the checksum header: its chunks are version 1's; version 3
// stores each parameter block's records in one chunk.
// Regenerate the current version's file with QMAX_REGENERATE_GOLDEN=1 only for a deliberate change.
#include <cstdlib>
#include <fstream>
#include "scene_fixtures.h"

using namespace scenetest;

namespace {

// The folder comes from QMAX_TEST_DATA when it is set, otherwise from the data folder under
// QMAX_SOURCE_ROOT. The default version, 3, is the file that regeneration writes and the final
// byte comparison reads. Version 2, for example, gives .../maxsdk/scene_v2.qmx.
std::string GoldenPath(int version = 3) {
    const char* dir = std::getenv("QMAX_TEST_DATA");
    return std::string(dir ? dir : QMAX_SOURCE_ROOT "tests/data") + "/maxsdk/scene_v" +
           std::to_string(version) + ".qmx";
}

// A missing or unreadable file gives an empty vector rather than an error, so callers assert on
// its size.
std::vector<char> ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(f), {});
}

class IoGolden : public SceneTest {
protected:
    // This runs only when regenerating, and the test's expectations come from it: the box's first
    // parameter keyed at 4800, the group made under the name Shapes, the camera bound to a target,
    // the hidden one-face mesh with a specified normal, render width 800 and the unit scale.
    void BuildGoldenScene() {
        auto* box = Create(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID);
        INode* boxNode = ip->CreateObjectNode(box);
        // Animate mode turns the SetValue at 4800 into a key; the test expects 37.5 at 2400,
        // halfway to that key.
        SetAnimateMode(true);
        box->GetParamBlock(0)->SetValue(0, 4800, 50.f);
        SetAnimateMode(false);
        INode* sphere = ip->CreateObjectNode(Create(GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID));
        sphere->SetNodeTM(0, TransMatrix(Point3(60.f, 0.f, 0.f)));
        sphere->SetObjOffsetRot(Quat::FromAngleAxis(0.25f, Point3::XAxis));
        ip->GroupNodes({boxNode, sphere}, _M("Shapes"));
        INode* cam = ip->CreateObjectNode(Create(CAMERA_CLASS_ID, LOOKAT_CAM_CLASS_ID));
        INode* target = ip->CreateObjectNode(Create(HELPER_CLASS_ID, DUMMY_CLASS_ID));
        cam->SetNodeTM(0, TransMatrix(Point3(0.f, -200.f, 50.f)));
        ip->BindToTarget(cam, target);
        auto* light = Create<GenLight>(LIGHT_CLASS_ID, OMNI_LIGHT_CLASS_ID);
        INode* ln = ip->CreateObjectNode(light);
        ln->SetWireColor(MakeWireColor(255, 200, 0));
        Point3 warm(1.f, 0.9f, 0.8f);
        light->SetRGBColor(0, warm);
        TriObject* tri = CreateNewTriObject();
        tri->mesh.setNumVerts(3);
        tri->mesh.setVert(1, 10.f, 0.f, 0.f);
        tri->mesh.setVert(2, 0.f, 10.f, 0.f);
        tri->mesh.setNumFaces(1);
        tri->mesh.faces[0].setVerts(0, 1, 2);
        tri->mesh.setMapSupport(1);
        tri->mesh.setNumMapVerts(1, 3);
        tri->mesh.mapFaces(1)[0].setTVerts(0, 1, 2);
        tri->mesh.SpecifyNormals();
        tri->mesh.GetSpecifiedNormals()->SetNormal(0, 0, Point3::ZAxis);
        ip->CreateObjectNode(CreateDerivedObject(tri))->Hide(TRUE);
        ip->SetRendWidth(800);
        ip->SetRendHeight(600);
        // One system unit is 0.01 m, so the test expects a master scale of 1.0 in centimeters.
        ip->SetMasterUnitInfo(UNITS_METERS, 0.01f);
    }
};

TEST_F(IoGolden, StoredSceneLoadsAndSavesToTheSameBytes) {
    TempFolder dir;
    // Regenerating overwrites the current-version file before it is read, so that run only checks
    // that saving again gives the same bytes.
    if (std::getenv("QMAX_REGENERATE_GOLDEN")) {
        BuildGoldenScene();
        std::string err;
        ASSERT_TRUE(SaveScene(GoldenPath(), &err)) << err;
    }
    std::vector<char> golden = ReadAll(GoldenPath());
    ASSERT_FALSE(golden.empty()) << GoldenPath();
    std::vector<char> v1 = ReadAll(GoldenPath(1)), v2 = ReadAll(GoldenPath(2));
    // Version 1's header is 12 bytes and version 2's is 24, so everything after those headers must
    // match byte for byte.
    ASSERT_GT(v1.size(), 12u) << GoldenPath(1);
    EXPECT_TRUE(std::equal(v1.begin() + 12, v1.end(), v2.begin() + 24, v2.end()))
        << "version 2 changed more than the header";
    std::string err;
    // Each load replaces the previous scene, so every version is checked on its own.
    for (int version : {1, 2, 3}) { // version 1 has no checksum and still loads
        SCOPED_TRACE(version);
        ASSERT_TRUE(ip->LoadFromFile(GoldenPath(version), &err)) << err;

        INode* head = ip->GetINodeByName(_M("Shapes001"));
        ASSERT_NE(head, nullptr);
        EXPECT_TRUE(head->IsGroupHead());
        EXPECT_EQ(head->NumberOfChildren(), 2);
        INode* box = ip->GetINodeByName(_M("Box001"));
        ASSERT_NE(box, nullptr);
        EXPECT_FLOAT_EQ(box->GetObjectRef()->GetParamBlock(0)->GetFloat(0, 2400), 37.5f);
        INode* cam = ip->GetINodeByName(_M("Camera001"));
        ASSERT_NE(cam, nullptr);
        ASSERT_NE(cam->GetTarget(), nullptr);
        EXPECT_EQ(ip->GetRendWidth(), 800);
        EXPECT_NEAR(ip->GetMasterScale(UNITS_CENTIMETERS), 1.0, 1e-6);
        INode* mesh = ip->GetINodeByName(_M("Mesh001"));
        ASSERT_NE(mesh, nullptr);
        EXPECT_TRUE(mesh->IsHidden());
        auto* tri = dynamic_cast<TriObject*>(mesh->EvalWorldState(0).obj);
        ASSERT_NE(tri, nullptr);
        EXPECT_EQ(tri->mesh.getNumFaces(), 1);
        ASSERT_NE(tri->mesh.GetSpecifiedNormals(), nullptr);
        EXPECT_EQ(tri->mesh.GetSpecifiedNormals()->GetNormal(0, 0), Point3::ZAxis);
    }

    // The scene saved here is the one loaded last, from the version 3 file, and it must give back
    // exactly the stored bytes.
    std::string again = dir / "again.qmx";
    ASSERT_TRUE(ip->SaveToFile(again, &err)) << err;
    EXPECT_TRUE(ReadAll(again) == golden) << "the stored layout changed";
}

} // namespace
