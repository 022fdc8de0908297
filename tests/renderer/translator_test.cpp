// The XML scene description: nodes, materials with every parameter, map trees through ExportableTexmap
// (the maps are this binary's, recognised by the plug-in across dlopen), the environment, and the
// export interface that scripts and the host program call.
#include <filesystem>
#include <fstream>
#include <quenra/Xml.h>
#include "render_fixtures.h"

using namespace rendertest;
using Quenra::QuenraMax;
using Quenra::String;
using Quenra::XmlDocument;
using Quenra::XmlWriterNode;

namespace {

// Collects only the direct children of node whose name matches, in document order, so callers walk
// down one level at a time (scene, then object, then material, then param).
std::vector<XmlWriterNode> childrenNamed(const XmlWriterNode& node, const char* name) {
    std::vector<XmlWriterNode> out;
    for (const XmlWriterNode& c : node.getChildren())
        if (c.getName() == String(name)) out.push_back(c);
    return out;
}

// Compares the id attribute as text against the number formatted by String::fromNumber. It returns
// the first match, or an empty node that tests check with isEmpty() to prove a parameter was left
// out.
XmlWriterNode paramById(const XmlWriterNode& owner, int id) {
    for (const XmlWriterNode& p : childrenNamed(owner, "param"))
        if (p.getAttribute("id") == String::fromNumber(id)) return p;
    return {};
}

// Translates the whole host scene from its root node into a fresh document on each call, so one
// test can change the scene or renderer settings and translate again.
class SceneTranslation : public RendererTest {
protected:
    XmlDocument doc;

    XmlWriterNode translate() {
        // Resetting doc first keeps elements from an earlier translation in the same test out of
        // the new result.
        doc = XmlDocument();
        // Time 0 is passed here, and the first test reads it back as the scene's time attribute
        // "0".
        renderer->translateScene(GetCOREInterface()->GetRootNode(), 0, doc.getRoot());
        XmlWriterNode scene = doc.getRoot().getChild("scene");
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void; a missing scene is reported and an empty node is returned.
        EXPECT_FALSE(scene.isEmpty());
        return scene;
    }
    // Finds a child of the given kind (object, camera) by its name attribute, or returns an empty
    // node when there is none.
    XmlWriterNode element(const XmlWriterNode& scene, const char* kind, const char* name) {
        for (const XmlWriterNode& e : childrenNamed(scene, kind))
            if (e.getAttribute("name") == String(name)) return e;
        return {};
    }
};

// Builds a quad offset to (1,2,3) with a fully set TestMtl and a two-level map tree, an instance
// child, a hidden quad, an unrenderable quad and a camera. It then checks filtering, transform,
// mesh figures, every parameter type and shared references.
TEST_F(SceneTranslation, NodesMaterialsAndMapTrees) {
    INode* quad = makeQuad(_M("Quad"), TransMatrix(Point3(1.f, 2.f, 3.f)));
    auto* mtl = new TestMtl;
    mtl->SetName(_M("Red"));
    IParamBlock2* pb = mtl->pblock;
    pb->SetValue(TestMtl::diffuse, 0, Color(1.f, 0.f, 0.5f));
    pb->SetValue(TestMtl::roughness, 0, 0.125f);
    pb->SetValue(TestMtl::samples, 0, 8);
    pb->SetValue(TestMtl::twoSided, 0, 1);
    pb->SetValue(TestMtl::note, 0, _M("hello"));
    pb->SetValue(TestMtl::weights, 0, 0.25f, 0);
    pb->SetValue(TestMtl::weights, 0, 0.75f, 1);
    auto* mul = new TestMulMap;
    mul->SetName(_M("Mul"));
    mul->pblock->SetValue(TestMulMap::colorA, 0, Color(0.1f, 0.2f, 0.3f));
    auto* uv = new TestUvMap;
    uv->SetName(_M("Uv"));
    mul->pblock->SetValue(TestMulMap::mapA, 0, static_cast<ReferenceTarget*>(uv));
    mul->pblock->SetValue(TestMulMap::colorB, 0, Color(0.5f, 0.5f, 0.5f));
    pb->SetValue(TestMtl::diffuseMap, 0, static_cast<ReferenceTarget*>(mul));
    quad->SetMtl(mtl);
    // The instance is built on the quad's own object reference and given the same material, so
    // both are shared; the last checks expect references for them rather than copies.
    INode* instance = GetCOREInterface()->CreateObjectNode(quad->GetObjectRef());
    instance->SetName(_M("Instance"));
    instance->SetMtl(mtl);
    quad->AttachChild(instance);
    INode* hidden = makeQuad(_M("Hidden"));
    hidden->Hide(TRUE);
    INode* off = makeQuad(_M("NotRenderable"));
    off->SetRenderable(FALSE);
    makeCamera(Point3(0.f, 0.f, 10.f), Point3(), 1.f);

    XmlWriterNode scene = translate();
    EXPECT_EQ(scene.getAttribute("time"), String("0"));
    std::vector<String> names;
    for (const XmlWriterNode& o : childrenNamed(scene, "object"))
        names.push_back(o.getAttribute("name"));
    // Only Quad and Instance pass, in that order; Hidden and NotRenderable are the two filtered
    // nodes.
    EXPECT_EQ(names, (std::vector<String>{"Quad", "Instance"}))
        << "hidden and unrenderable geometry is left out";
    EXPECT_FALSE(element(scene, "camera", "Camera").isEmpty());

    XmlWriterNode q = element(scene, "object", "Quad");
    EXPECT_EQ(q.getAttribute("handle"), String::fromNumber(quad->GetHandle()));
    EXPECT_EQ(q.getAttribute("class"), String("Editable Mesh"));
    EXPECT_FALSE(q.hasAttribute("parent"));
    // Nine rotation values (identity here) followed by the translation 1 2 3 taken from the
    // TransMatrix.
    EXPECT_EQ(q.getChild("transform").getValue(), String("1 0 0 0 1 0 0 0 1 1 2 3"));
    XmlWriterNode mesh = q.getChild("mesh");
    EXPECT_EQ(mesh.getAttribute("vertices"), String("4"));
    EXPECT_EQ(mesh.getAttribute("faces"), String("2"));
    EXPECT_EQ(mesh.getAttribute("mapChannels"), String("1"));
    // The min corner 0 0 0 and max corner 1 1 0 describe a unit quad in the z=0 plane, built from
    // 4 vertices and 2 faces.
    EXPECT_EQ(mesh.getAttribute("bounds"), String("0 0 0 1 1 0"));
    EXPECT_EQ(q.getChild("baseObject").getAttribute("class"), String("Editable Mesh"));

    XmlWriterNode m = q.getChild("material");
    EXPECT_EQ(m.getAttribute("name"), String("Red"));
    EXPECT_EQ(m.getAttribute("class"), String("TestMtl"));
    EXPECT_EQ(m.getAttribute("classId"), String(Class_ID(0x7E5A0001, 1).ToString()));
    // Each row pairs a scalar parameter id with its expected name, type attribute and text value.
    // friendNode is never set, so its expected value is the empty string.
    struct Row {
        int id;
        const char* name;
        const char* type;
        const char* value;
    } rows[] = {
        {TestMtl::diffuse, "diffuse", "color", "1 0 0.5"},
        {TestMtl::roughness, "roughness", "float", "0.125"},
        {TestMtl::samples, "samples", "integer", "8"},
        {TestMtl::twoSided, "twoSided", "boolean", "1"},
        {TestMtl::note, "note", "string", "hello"},
        {TestMtl::friendNode, "friendNode", "node", ""},
    };
    // SCOPED_TRACE adds the row name to any failure. ASSERT_FALSE ends the test on a missing param
    // instead of reading attributes from an empty node.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        XmlWriterNode p = paramById(m, r.id);
        ASSERT_FALSE(p.isEmpty());
        EXPECT_EQ(p.getAttribute("name"), String(r.name));
        EXPECT_EQ(p.getAttribute("type"), String(r.type));
        EXPECT_EQ(p.getValue(), String(r.value));
    }
    // An array parameter carries a count plus one item child per entry, in index order: 0.25 at
    // index 0, then 0.75 at index 1.
    XmlWriterNode weights = paramById(m, TestMtl::weights);
    EXPECT_EQ(weights.getAttribute("count"), String("2"));
    std::vector<String> items;
    for (const XmlWriterNode& i : childrenNamed(weights, "item"))
        items.push_back(i.getValue());
    EXPECT_EQ(items, (std::vector<String>{"0.25", "0.75"}));
    EXPECT_TRUE(paramById(m, TestMtl::removed).isEmpty()) << "retired parameters are left out";
    // Eight params are expected: the six rows, weights and diffuseMap, with removed not counted.
    EXPECT_EQ(childrenNamed(m, "param").size(), 8u);

    // The exportable map writes itself; its slots are filled by the translator's exportChild.
    XmlWriterNode map = paramById(m, TestMtl::diffuseMap).getChild("map");
    EXPECT_EQ(map.getAttribute("name"), String("Mul"));
    EXPECT_EQ(map.getAttribute("class"), String("mul"));
    // Uv is not an exportable map, so it is written with evaluatedBy, hostClass and classId, and
    // with no class attribute.
    XmlWriterNode a = map.getChild("a").getChild("map");
    EXPECT_EQ(a.getAttribute("evaluatedBy"), String("renderer"));
    EXPECT_EQ(a.getAttribute("hostClass"), String("TestUv"));
    EXPECT_EQ(a.getAttribute("classId"), String(Class_ID(0x7E5A0002, 1).ToString()));
    EXPECT_FALSE(a.hasAttribute("class"));
    // The plain color in slot b becomes a childless Solid map whose value is the color text.
    XmlWriterNode b = map.getChild("b").getChild("map");
    EXPECT_EQ(b.getAttribute("class"), String("Solid"));
    EXPECT_EQ(b.getValue(), String("0.5 0.5 0.5"));
    EXPECT_TRUE(b.getChildren().empty());

    // The instance shares the mesh and the material: written as references.
    XmlWriterNode i = element(scene, "object", "Instance");
    // The instance names its parent by the quad's handle, while the quad itself has no parent
    // attribute.
    EXPECT_EQ(i.getAttribute("parent"), String::fromNumber(quad->GetHandle()));
    // The shared mesh is written once; the instance only refers to its id.
    EXPECT_EQ(i.getChild("mesh").getAttribute("ref"), mesh.getAttribute("id"));
    EXPECT_EQ(i.getChild("material").getAttribute("ref"), m.getAttribute("id"));
    // A material reference carries no children, so the parameters are not repeated.
    EXPECT_TRUE(i.getChild("material").getChildren().empty());
}

// Operation 1 makes the map decline export, so it falls back to renderer evaluation. Operation 2
// makes it throw, which must fail the whole translation.
TEST_F(SceneTranslation, MapsThatCannotExportAreEvaluatedByTheRenderer) {
    INode* quad = makeQuad(_M("Quad"));
    auto* mtl = new TestMtl;
    auto* mul = new TestMulMap;
    mul->SetName(_M("Odd"));
    mul->pblock->SetValue(TestMulMap::operation, 0, 1);
    mtl->pblock->SetValue(TestMtl::diffuseMap, 0, static_cast<ReferenceTarget*>(mul));
    mtl->SetName(_M("M"));
    quad->SetMtl(mtl);
    XmlWriterNode map =
        paramById(element(translate(), "object", "Quad").getChild("material"), TestMtl::diffuseMap)
            .getChild("map");
    EXPECT_EQ(map.getAttribute("evaluatedBy"), String("renderer"));
    EXPECT_EQ(map.getAttribute("hostClass"), String("TestMul"));
    EXPECT_EQ(map.getAttribute("name"), String("Odd"));
    EXPECT_TRUE(map.getChildren().empty()) << "what the refusing map wrote is removed";

    // Same map and material, so only the operation value differs from the fallback case above.
    mul->pblock->SetValue(TestMulMap::operation, 0, 2);
    // If translate() returns, FAIL records the error. The message must name every level from node
    // through material to map, plus the offending operation value.
    try {
        translate();
        FAIL() << "a throwing map fails the translation";
    } catch (const std::runtime_error& e) {
        std::string what = e.what();
        for (const char* part :
             {"node 'Quad'", "material 'M' (TestMtl)", "map 'Odd' (TestMul)", "operation 2"})
            EXPECT_NE(what.find(part), std::string::npos) << what << " should name " << part;
    }
}

// Switches between the host's environment map and the renderer's own slot across three
// translations, and checks that a map reached twice is written once.
TEST_F(SceneTranslation, EnvironmentIsTheRenderersOwnOrTheHosts) {
    Interface* ip = GetCOREInterface();
    auto* hostMap = new TestUvMap;
    hostMap->SetName(_M("HostEnv"));
    ip->SetEnvironmentMap(hostMap);
    ip->SetUseEnvironmentMap(TRUE);
    auto* ownMap = new TestMulMap;
    ownMap->SetName(_M("OwnEnv"));
    rpb()->SetValue(QuenraMax::ENVIRONMENT_MAP, 0, static_cast<ReferenceTarget*>(ownMap));
    rpb()->SetValue(BACKGROUND_COLOR, 0, Color(0.f, 0.25f, 0.5f));

    XmlWriterNode env = translate().getChild("environment");
    // USE_OWN_ENVIRONMENT is still unset here, so the host map is used even though ownMap fills
    // the renderer's slot.
    EXPECT_EQ(env.getAttribute("source"), String("host"));
    EXPECT_EQ(env.getChild("map").getAttribute("name"), String("HostEnv"));

    // With the own environment on but USE_ENVIRONMENT_MAP off, the background color (0, 0.25, 0.5)
    // is written as a Solid map instead of ownMap.
    rpb()->SetValue(QuenraMax::USE_OWN_ENVIRONMENT, 0, 1);
    env = translate().getChild("environment");
    EXPECT_EQ(env.getAttribute("source"), String("renderer"));
    EXPECT_EQ(env.getChild("map").getAttribute("class"), String("Solid")) << "own slot switched off";
    EXPECT_EQ(env.getChild("map").getValue(), String("0 0.25 0.5"));

    // With both switched on, ownMap itself is exported under environment.
    rpb()->SetValue(QuenraMax::USE_ENVIRONMENT_MAP, 0, 1);
    XmlWriterNode scene = translate();
    XmlWriterNode envMap = scene.getChild("environment").getChild("map");
    EXPECT_EQ(envMap.getAttribute("name"), String("OwnEnv"));
    EXPECT_EQ(envMap.getAttribute("class"), String("mul"));
    // The renderer's settings hold the same map again: written as a reference to it.
    XmlWriterNode settings = scene.getChild("renderer");
    EXPECT_EQ(settings.getAttribute("class"), String("QuenraMax"));
    // The settings param holds only a ref to the environment map's id, not a second copy.
    EXPECT_EQ(paramById(settings, QuenraMax::ENVIRONMENT_MAP).getChild("map").getAttribute("ref"),
              envMap.getAttribute("id"));
    // PHOTOGRAPHIC_EXPOSURE is never set in this test, so "1" is the value the settings hold
    // without it.
    EXPECT_EQ(paramById(settings, QuenraMax::PHOTOGRAPHIC_EXPOSURE).getValue(), String("1"));
}

// Calls exportScene through the published QuenraExport interface. An empty result string means the
// file was written; otherwise the string explains the failure.
TEST_F(SceneTranslation, ExportInterfaceWritesTheFileOrSaysWhy) {
    makeQuad(_M("Quad"));
    TempDir dir;
    FPInterface* fp = GetFPInterface("QuenraExport");
    ASSERT_NE(fp, nullptr);
    // The path goes in as a TYPE_FILENAME string. The status is expected to be FPS_OK even when
    // the export fails, because failures come back in the result text.
    auto run = [&](const std::filesystem::path& file) {
        FPParams args{FPValue::String(TYPE_FILENAME, FromUTF8(file.string()))};
        FPValue result;
        EXPECT_EQ(fp->Invoke("exportScene", &args, result), FPS_OK);
        return ToUTF8(result.GetString());
    };
    std::filesystem::path file = dir / "scene.xml";
    EXPECT_EQ(run(file), "");
    XmlDocument written = XmlDocument::loadFile(file.string());
    XmlWriterNode scene = written.getRoot().getChild("scene");
    EXPECT_EQ(childrenNamed(scene, "object").size(), 1u);
    EXPECT_EQ(scene.getChild("renderer").getAttribute("class"), String("QuenraMax"));
    // scene.xml must be the only entry in the directory after the export.
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().filename(), "scene.xml") << "no temporary file is left behind";

    // With another production renderer the export uses default settings of its own.
    GetCOREInterface()->AssignCurRenderer(nullptr);
    // Exporting still succeeds with the current renderer cleared.
    EXPECT_EQ(run(file), "");

    // The parent directory does not exist. rfind at position 0 tests that the text starts with
    // "[ERROR] ", and the directory must not be created as a side effect.
    std::string error = run(dir / "missing" / "scene.xml");
    EXPECT_EQ(error.rfind("[ERROR] ", 0), 0u) << error;
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

} // namespace
