// The renderer plug-in loaded through its entry points, and small scenes, materials and maps of the
// tests' own (defined in this test binary, so that the plug-in meets them across dlopen).
#pragma once
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>
#include <gtest/gtest.h>
#include "common/test_class_desc.h"
#include <bitmap.h>
#include <gfx.h>
#include <imtl.h>
#include <inode.h>
#include <maxapi.h>
#include <plugapi.h>
#include <pluginload.h>
#include <render.h>
#include <QuenraMaxRenderer.h>
#include <ExportableTexmap.h>
#include "core/TempDir.h"

namespace rendertest {

inline constexpr const char* kPluginFile = "QuenraMax.so";

// Loads the renderer plug-in once; the environment unloads it after every object of it is gone.
class PluginEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        PluginLoadResult result;
        if (PluginManager::Get().Find(kPluginFile)) return;
        ASSERT_TRUE(PluginManager::Get().Load(std::string(QMAX_PLUGIN_DIR) + "/" + kPluginFile, result))
            << (result.errors.empty() ? "" : result.errors.front());
    }
    void TearDown() override {
        GetCOREInterface()->AssignCurRenderer(nullptr);
        GetCOREInterface()->ResetScene();
        PluginManager::Get().Unload(kPluginFile);
    }
};

// The renderer's own parameters beside the ones of the shared header.
enum : ParamID {
    EXPOSURE_VALUE = 1078,
    EXPOSURE_MULTIPLIER = 1079,
    DISPLAY_GAMMA = 1080,
    BACKGROUND_COLOR = 1081,
    PREVIEW_FILE = 1082
};

// A renderer made through the class directory, assigned as the production renderer.
inline Quenra::QuenraMax* makeRenderer() {
    auto* r = static_cast<Renderer*>(CreateInstance(RENDERER_CLASS_ID, Quenra::QUENRA_MAX_CLASS_ID));
    GetCOREInterface()->AssignCurRenderer(r);
    return dynamic_cast<Quenra::QuenraMax*>(r);
}

// Exact colours: no exposure change, gamma 1.
inline void setLinearMapping(Quenra::QuenraMax* r) {
    IParamBlock2* pb = r->GetParamBlock(0);
    pb->SetValue(Quenra::QuenraMax::PHOTOGRAPHIC_EXPOSURE, 0, 0);
    pb->SetValue(EXPOSURE_MULTIPLIER, 0, 1.f);
    pb->SetValue(DISPLAY_GAMMA, 0, 1.f);
}

// A unit quad in its node's XY plane, counter-clockwise seen from +Z: corners (0,0) (1,0) (1,1) (0,1);
// channel 1 holds UVW = the object position. Face 0 is (0,1,2) with material id 3, face 1 (2,3,0) with 5.
inline INode* makeQuad(const MCHAR* name, const Matrix3& tm = Matrix3()) {
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->mesh;
    m.setNumVerts(4);
    const Point3 corners[4] = {{0.f, 0.f, 0.f}, {1.f, 0.f, 0.f}, {1.f, 1.f, 0.f}, {0.f, 1.f, 0.f}};
    for (int i = 0; i < 4; ++i)
        m.setVert(i, corners[i]);
    m.setNumFaces(2);
    m.faces[0].setVerts(0, 1, 2);
    m.faces[1].setVerts(2, 3, 0);
    m.faces[0].setMatID(3);
    m.faces[1].setMatID(5);
    m.faces[0].setSmGroup(1);
    m.faces[1].setSmGroup(1);
    m.setMapSupport(1);
    m.setNumMapVerts(1, 4);
    for (int i = 0; i < 4; ++i)
        m.setMapVert(1, i, corners[i]);
    m.mapFaces(1)[0].setTVerts(0, 1, 2);
    m.mapFaces(1)[1].setTVerts(2, 3, 0);
    INode* node = GetCOREInterface()->CreateObjectNode(tri);
    node->SetName(name);
    node->SetNodeTM(0, tm);
    return node;
}

// A free camera at eye looking at target (+Y up, or +X when looking along Y).
inline INode* makeCamera(const Point3& eye, const Point3& target, float fovRadians) {
    auto* cam = static_cast<GenCamera*>(CreateInstance(CAMERA_CLASS_ID, SIMPLE_CAM_CLASS_ID));
    cam->SetFOV(0, fovRadians);
    INode* node = GetCOREInterface()->CreateObjectNode(cam);
    node->SetName(_M("Camera"));
    Point3 dir = (target - eye).Normalize();
    Point3 up = std::fabs(dir.z) > 0.99f ? Point3::YAxis : Point3::ZAxis;
    node->SetNodeTM(0, Inverse(MakeViewTM(eye, target, up)));
    return node;
}

// A parallel view looking down -Z onto the XY plane, centred on (cx, cy), `width` world units across.
inline ViewParams topView(float cx, float cy, float width) {
    ViewParams v;
    v.projType = PROJ_PARALLEL;
    v.zoom = width;
    v.affineTM = MakeViewTM(Point3(cx, cy, 10.f), Point3(cx, cy, 0.f), Point3::YAxis);
    return v;
}

template <class T>
using TestDesc = qtest::TestClassDesc<T>;

// A material or map whose state is one parameter block (reference 0); its texmap parameters with a
// sub-map slot are its sub-maps.
template <class Base, class Self>
class Blocked : public Base {
public:
    Blocked() {
        Self::block();
        Self::desc().MakeAutoParamBlocks(this);
    }
    IParamBlock2* pblock = nullptr;

    Class_ID ClassID() override { return Self::desc().ClassID(); }
    void GetClassName(MSTR& s) override { s = Self::desc().ClassName(); }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int i) override { return i == 0 ? pblock : nullptr; }
    IParamBlock2* GetParamBlockByID(BlockID) override { return pblock; }
    void Update(TimeValue, Interval&) override {}
    void Reset() override {}
    Interval Validity(TimeValue) override { return FOREVER; }
    ParamDlg* CreateParamDlg(HWND, IMtlParams*) override { return nullptr; }
    int NumSubTexmaps() override { return int(slots().size()); }
    Texmap* GetSubTexmap(int i) override {
        return i >= 0 && i < NumSubTexmaps() ? pblock->GetTexmap(slots()[size_t(i)]) : nullptr;
    }
    void SetSubTexmap(int i, Texmap* m) override {
        if (i >= 0 && i < NumSubTexmaps())
            pblock->SetValue(slots()[size_t(i)], 0, static_cast<ReferenceTarget*>(m));
    }

protected:
    void SetReference(int i, RefTargetHandle r) override {
        if (i == 0) pblock = dynamic_cast<IParamBlock2*>(r);
    }

private:
    static std::vector<ParamID> slots() {
        std::vector<ParamID> ids(8, -1);
        size_t n = 0;
        for (const ParamDef& d : Self::block().Params())
            if (d.sub_tex >= 0 && size_t(d.sub_tex) < ids.size()) {
                ids[size_t(d.sub_tex)] = d.id;
                n = std::max(n, size_t(d.sub_tex) + 1);
            }
        ids.resize(n);
        return ids;
    }
};

// A material: its display diffuse colour and, in slot 0, a diffuse map.
class TestMtl : public Blocked<Mtl, TestMtl> {
public:
    enum : ParamID {
        diffuse = 1,
        roughness,
        samples,
        twoSided,
        diffuseMap,
        note,
        weights,
        removed,
        friendNode
    };
    static ClassDesc2& desc() {
        static TestDesc<TestMtl> d(_M("TestMtl"), MATERIAL_CLASS_ID, Class_ID(0x7E5A0001, 1));
        return d;
    }
    static ParamBlockDesc2& block() {
        static ParamBlockDesc2 pb({0, "testMtl", "TestMtl", &desc(), P_AUTO_CONSTRUCT | P_VERSION, 1, 0}, {},
                                  {
                                      PColor(diffuse, "diffuse").def(Color(0.5f, 0.5f, 0.5f)),
                                      PFloat(roughness, "roughness", P_ANIMATABLE).def(0.25f),
                                      PInt(samples, "samples").def(4),
                                      PBool(twoSided, "twoSided").def(false),
                                      PTexmap(diffuseMap, "diffuseMap").subtex(0),
                                      PString(note, "note").def(""),
                                      PFloat(weights, "weights").tab(2).def(0.5f),
                                      PObsolete(removed, TYPE_FLOAT),
                                      PNode(friendNode, "friendNode"),
                                  });
        return pb;
    }
    Color GetAmbient(int, BOOL) override { return Color(); }
    Color GetDiffuse(int, BOOL) override { return pblock->GetColor(diffuse); }
    Color GetSpecular(int, BOOL) override { return Color(); }
    float GetShininess(int, BOOL) override { return 0.f; }
    float GetShinStr(int, BOOL) override { return 0.f; }
    float GetXParency(int, BOOL) override { return 0.f; }
    void SetAmbient(Color, TimeValue) override {}
    void SetDiffuse(Color c, TimeValue t) override { pblock->SetValue(diffuse, t, c); }
    void SetSpecular(Color, TimeValue) override {}
    void SetShininess(float, TimeValue) override {}
    void Shade(ShadeContext&) override {}
};

// Not exportable: shows UVW channel 1 of the context as colour.
class TestUvMap : public Blocked<Texmap, TestUvMap> {
public:
    static ClassDesc2& desc() {
        static TestDesc<TestUvMap> d(_M("TestUv"), TEXMAP_CLASS_ID, Class_ID(0x7E5A0002, 1));
        return d;
    }
    static ParamBlockDesc2& block() {
        static ParamBlockDesc2 pb({0, "testUv", "TestUv", &desc(), P_AUTO_CONSTRUCT | P_VERSION, 1, 0}, {},
                                  {});
        return pb;
    }
    AColor EvalColor(ShadeContext& sc) override {
        Point3 uvw = sc.UVW(1);
        return AColor(uvw.x, uvw.y, uvw.z, 1.f);
    }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(); }
};

// A constant that the renderer's colour mapping shows unchanged: in the renderer the colour goes
// through the core context's mapping removal.
class TestUnmappedMap : public Blocked<Texmap, TestUnmappedMap> {
public:
    enum : ParamID { color = 1 };
    static ClassDesc2& desc() {
        static TestDesc<TestUnmappedMap> d(_M("TestUnmapped"), TEXMAP_CLASS_ID, Class_ID(0x7E5A0003, 1));
        return d;
    }
    static ParamBlockDesc2& block() {
        static ParamBlockDesc2 pb(
            {0, "testUnmapped", "TestUnmapped", &desc(), P_AUTO_CONSTRUCT | P_VERSION, 1, 0}, {},
            {PColor(color, "color").def(Color(0.5f, 0.5f, 0.5f))});
        return pb;
    }
    AColor EvalColor(ShadeContext& sc) override {
        Color c = pblock->GetColor(color);
        auto* r = dynamic_cast<Quenra::MaxShadeContextBase*>(&sc);
        if (!r) return AColor(c);
        Quenra::Rgb u = r->getCoreContext()->removeColorMapping(Quenra::Rgb(c.r, c.g, c.b));
        return AColor(u.r, u.g, u.b, 1.f);
    }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(); }
};

// Exportable: the product of two slots, written as class "mul" with slots "a" and "b". Operation 1
// cannot be expressed: it writes a stray child and answers false. Operation 2 throws.
class TestMulMap : public Blocked<Texmap, TestMulMap>, public Quenra::ExportableTexmap {
public:
    enum : ParamID { colorA = 1, mapA, colorB, mapB, operation };
    static ClassDesc2& desc() {
        static TestDesc<TestMulMap> d(_M("TestMul"), TEXMAP_CLASS_ID, Class_ID(0x7E5A0004, 1));
        return d;
    }
    static ParamBlockDesc2& block() {
        static ParamBlockDesc2 pb({0, "testMul", "TestMul", &desc(), P_AUTO_CONSTRUCT | P_VERSION, 1, 0}, {},
                                  {
                                      PColor(colorA, "colorA").def(Color(1.f, 1.f, 1.f)),
                                      PTexmap(mapA, "mapA").subtex(0),
                                      PColor(colorB, "colorB").def(Color(1.f, 1.f, 1.f)),
                                      PTexmap(mapB, "mapB").subtex(1),
                                      PInt(operation, "operation").def(0),
                                  });
        return pb;
    }
    AColor EvalColor(ShadeContext& sc) override { return slot(sc, mapA, colorA) * slot(sc, mapB, colorB); }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(); }
    bool exportMap(Quenra::IResourceManager*, const Quenra::ExportChild& exportChild,
                   Quenra::XmlWriterNode node) override {
        int op = pblock->GetInt(operation);
        if (op == 1) {
            node.addChild("partial");
            return false;
        }
        if (op == 2) throw std::runtime_error("operation 2 is broken");
        node.addAttribute("class", "mul");
        for (auto [name, map, color] : {std::tuple{"a", mapA, colorA}, std::tuple{"b", mapB, colorB}}) {
            Color c = pblock->GetColor(color);
            exportChild(pblock->GetTexmap(map), Quenra::Rgb(c.r, c.g, c.b),
                        node.addChild(name).addChild("map"));
        }
        return true;
    }

private:
    AColor slot(ShadeContext& sc, ParamID map, ParamID color) {
        Texmap* m = pblock->GetTexmap(map);
        return m ? m->EvalColor(sc) : AColor(pblock->GetColor(color));
    }
};

// A scene reset before and after each test, with a renderer of the plug-in as production renderer.
class RendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        GetCOREInterface()->ResetScene();
        renderer = makeRenderer();
        ASSERT_NE(renderer, nullptr);
    }
    void TearDown() override {
        GetCOREInterface()->AssignCurRenderer(nullptr);
        GetCOREInterface()->ResetScene();
    }
    IParamBlock2* rpb() { return renderer->GetParamBlock(0); }

    Quenra::QuenraMax* renderer = nullptr;
};

} // namespace rendertest
