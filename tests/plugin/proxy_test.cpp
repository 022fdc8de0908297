/*
 * Tests the QProxy geometry object against mesh files written from the Frames source. The tests
 * cover sample choice by animation mode, speed and offset, and blended render meshes with their
 * validity. They also cover unit scaling, damaged files, display methods and counts, and scripted
 * creation from scene nodes. Batch conversion of a folder and the conversion of saved density by
 * version are tested as well. ProxyTest resets the scene and makes a per-process temporary folder
 * before each test and removes it afterwards. Most checks call the proxy's function-publishing
 * interface by function name through call.
 */
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <assetmanagement.h>
#include <gfx.h>
#include <ifnpub.h>
#include <inode.h>
#include <object.h>
#include <objdisplay.h>
#include <quenra/Exception.h>
#include <quenra/Exception.h>
#include <quenra/Log.h>
#include <quenra/MeshFile.h>
#include <sceneio.h>
#include <winui.h>
#include "LibraryFixture.h"

using namespace qtest;
using namespace Quenra::Io;

namespace {

enum ProxyParam : ParamID {
    pFilename = 0,
    pCacheInRam = 1,
    pPrevizType = 2,
    pDensity = 3,
    pIconSize = 4,
    pAnimEnabled = 5,
    pAnimMode = 6,
    pAnimOffset = 7,
    pSpeed = 8,
};

// A file of n samples one second apart: a triangle lifted by the sample index (changing: the last
// sample's face turns the other way).
class Frames : public Abstract::Mesh {
public:
    // Number of samples in the file; tests set it to 1 to get a static file.
    int n = 3;
    bool changing = false;
    // Units reported to the writer, 0 by default; the units test sets 39.37, the number of inches
    // in a metre.
    float units_ = 0.f;
    std::int64_t startTime() override { return 0; }
    std::int64_t samplePeriod() override { return 1000000; }
    int sampleCount() override { return n; }
    bool readSample(int i, Abstract::MeshSnapshot& out) override {
        const float z = float(i);
        // Vertices (0,0,z), (1,0,z) and (0,1,z) with z equal to the sample index, so the z of a
        // blended mesh shows the blend between samples.
        const float v[9] = {0, 0, z, 1, 0, z, 0, 1, z};
        ArrayView a = out.setVertexCount(3);
        for (int k = 0; k < 3; ++k)
            std::memcpy(a.at(std::size_t(k)), v + 3 * k, 12);
        // The swapped indices make the last sample's topology differ from the earlier ones, which
        // the render-mesh test uses to see blending stop.
        const bool flip = changing && i == n - 1;
        FaceRecord f{{0, flip ? 2u : 1u, flip ? 1u : 2u}, {0, 0, 0}, 1, 7};
        out.addFace(f, nullptr);
        return true;
    }
    // Bounds cover the unit square in x and y at height i, matching the triangle of sample i.
    MeshBox boundingBox(int i) override {
        MeshBox b;
        const float lo[3] = {0, 0, float(i)}, hi[3] = {1, 1, float(i)};
        b.add(lo);
        b.add(hi);
        return b;
    }
    bool pointCloud(int, std::vector<float>&) override { return false; }
    Quenra::String originalObjectName() override { return "Source"; }
    Quenra::String originalMaterialName() override { return "Stone"; }
    float units() override { return units_; }
};

class ProxyTest : public Library {
protected:
    void SetUp() override {
        Library::SetUp();
        // Quiet mode is turned off so message boxes are raised and can be recorded; the folder
        // carries the process ID so parallel runs do not share it.
        GetCOREInterface()->ResetScene();
        GetCOREInterface()->SetQuietMode(FALSE);
        dir = std::filesystem::temp_directory_path() / ("qmax-proxy-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        Library::TearDown();
        GetCOREInterface()->ResetScene();
        std::filesystem::remove_all(dir);
    }
    // Writes src to a file in the test folder, expecting Ok, and returns its path.
    std::string write(const std::string& name, Frames src) {
        const std::string path = (dir / name).string();
        EXPECT_EQ(MeshFile::create(path)->write(src), WriteResult::Ok);
        return path;
    }
    // Looks up the proxy's function-publishing interface by its interface ID.
    static FPInterface* ops(ReferenceTarget* proxy) {
        return dynamic_cast<FPInterface*>(proxy->GetInterface(Interface_ID(0x3A51C0DE, 0x5F1E0B27)));
    }
    static FPValue call(FPInterface* iface, const char* fn, FPParams args = {}) {
        FPValue r;
        iface->Invoke(fn, &args, r);
        return r;
    }
    // Asks the proxy for its sample state at time t; x is the first sample shown, as the mode
    // table checks.
    static Point3 state(ReferenceTarget* proxy, TimeValue t) {
        return call(ops(proxy), "sampleState", {FPValue::Number(TYPE_TIMEVALUE, t)}).GetPoint3();
    }
    std::filesystem::path dir;
};

// Ticks per second in the host, so s * SECOND is second s.
constexpr TimeValue SECOND = 4800;

TEST_F(ProxyTest, SampleIndicesByMode) {
    Made<GeomObject> proxy("QProxy");
    const std::string file = write("three.qgeo", Frames{});
    proxy.pb()->SetValue(pFilename, 0, FromUTF8(file).c_str());
    // Each row lists the first sample shown, for seconds -2 to 7, by the three-sample file; -1
    // means nothing is shown. For example, mode 0 wraps (second 3 gives 3 mod 3 = 0) and mode 2
    // clamps to 0 and 2.
    struct Case {
        int mode;
        std::vector<int> firsts; // samples at seconds -2..7
    } cases[] = {
        {0, {1, 2, 0, 1, 2, 0, 1, 2, 0, 1}},
        {1, {2, 1, 0, 1, 2, 2, 1, 0, 0, 1}},
        {2, {0, 0, 0, 1, 2, 2, 2, 2, 2, 2}},
        {3, {-1, -1, 0, 1, 2, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        proxy.pb()->SetValue(pAnimMode, 0, c.mode);
        for (int s = -2; s <= 7; ++s)
            EXPECT_EQ(int(state(proxy.get(), s * SECOND).x), c.firsts[size_t(s + 2)]) << "second " << s;
    }
    // Ping pong mirrors negative indices: -1 shows sample 1.
    proxy.pb()->SetValue(pAnimMode, 0, 1);
    EXPECT_EQ(int(state(proxy.get(), -SECOND).x), 1);
    // Repeat blends from the last sample into the first.
    proxy.pb()->SetValue(pAnimMode, 0, 0);
    // At 2.5 s the shown sample is 2, with z 0.5 as the halfway blend towards sample 0.
    EXPECT_EQ(state(proxy.get(), SECOND * 5 / 2), Point3(2.f, 0.f, 0.5f));
    // Speed 2 halves the period; 0 stops at sample 0.
    proxy.pb()->SetValue(pSpeed, 0, 2.f);
    // At speed 2 one second of scene time covers two samples, so second 1 shows sample 2.
    EXPECT_EQ(state(proxy.get(), SECOND), Point3(2.f, 0.f, 0.f));
    proxy.pb()->SetValue(pSpeed, 0, 0.f);
    EXPECT_EQ(state(proxy.get(), 4 * SECOND), Point3(0.f, -1.f, 0.f));
    proxy.pb()->SetValue(pSpeed, 0, 1.f);
    // The offset shifts playback by frames; disabled animation shows sample 0.
    proxy.pb()->SetValue(pAnimOffset, 0, 30.f);
    // With the 30-frame offset, second 2 shows sample 1 instead of 2.
    EXPECT_EQ(state(proxy.get(), 2 * SECOND), Point3(1.f, 2.f, 0.f));
    proxy.pb()->SetValue(pAnimEnabled, 0, FALSE);
    EXPECT_EQ(state(proxy.get(), 2 * SECOND), Point3(0.f, -1.f, 0.f));
}

TEST_F(ProxyTest, RenderMeshBlendsWhenTopologyHolds) {
    // Runs once on a file whose topology holds and once on one whose last sample changes it.
    for (bool changing : {false, true}) {
        SCOPED_TRACE(changing);
        Made<GeomObject> proxy("QProxy");
        Frames src;
        src.changing = changing;
        proxy.pb()->SetValue(pFilename, 0, FromUTF8(write("blend.qgeo", src)).c_str());
        View view;
        BOOL needDelete = FALSE;
        std::vector<std::string> log;
        // The sink captures the proxy's log only while the mesh loads and is restored right after,
        // so exactly one timing line is expected.
        auto old = Quenra::Log::setSink([&](const std::string& line) { log.push_back(line); });
        // 1.5 s lies between samples 1 and 2: with stable topology z blends to 1.5, while with
        // changed topology the mesh stays at sample 1 with z 1.
        Mesh* m = proxy->GetRenderMesh(SECOND * 3 / 2, nullptr, view, needDelete);
        Quenra::Log::setSink(old);
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(needDelete);
        EXPECT_FLOAT_EQ(m->verts[0].z, changing ? 1.f : 1.5f);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].rfind("PROXY: loading from HDD. Elapsed: ", 0), 0u);
        EXPECT_EQ(log[0].substr(log[0].size() - 3), "ms.");
        delete m;
        // Validity: never while samples blend; sample spans while topology changes.
        const Interval v = proxy->ObjectValidity(SECOND * 3 / 2);
        if (changing)
            EXPECT_EQ(v, Interval(SECOND, 2 * SECOND - 1));
        else
            EXPECT_EQ(v, NEVER);
        // Hide out of range: nothing before the first sample; the validity ends at the offset.
        proxy.pb()->SetValue(pAnimMode, 0, 3);
        proxy.pb()->SetValue(pAnimOffset, 0, 30.f);
        EXPECT_EQ(proxy->GetRenderMesh(0, nullptr, view, needDelete), nullptr);
        EXPECT_FALSE(needDelete);
        if (changing) {
            EXPECT_EQ(proxy->ObjectValidity(0), Interval(TIME_NegInfinity, SECOND - 1));
            // A render freezes a hidden proxy only while the render time lies inside its samples.
            proxy->RenderBegin(2 * SECOND);
            EXPECT_EQ(proxy.pb()->GetInt(pAnimMode), 2);
            EXPECT_EQ(proxy->ObjectValidity(2 * SECOND), FOREVER);
            proxy->RenderEnd(2 * SECOND);
            EXPECT_EQ(proxy.pb()->GetInt(pAnimMode), 3);
            // Time 0 lies before the samples, so this render leaves the mode at 3.
            proxy->RenderBegin(0);
            EXPECT_EQ(proxy.pb()->GetInt(pAnimMode), 3);
            proxy->RenderEnd(0);
        }
    }
}

TEST_F(ProxyTest, StaticUnitsAndMissingFiles) {
    Made<GeomObject> proxy("QProxy");
    FPInterface* o = ops(proxy.get());
    // Before any file is set, the information text reports that nothing is loaded.
    EXPECT_EQ(ToUTF8(call(o, "infoText").GetString()), "[No proxy loaded]");
    proxy.pb()->SetValue(pFilename, 0, _M("{00000000-0000-0000-0000-000000000000}"));
    EXPECT_EQ(ToUTF8(call(o, "infoText").GetString()), "[No proxy loaded]");

    // A file of inches in a scene of meters is scaled; a static file is valid forever.
    GetCOREInterface()->SetMasterUnitInfo(UNITS_METERS, 1.f);
    Frames one;
    one.n = 1;
    one.units_ = 39.3700787f;
    proxy.pb()->SetValue(pFilename, 0, FromUTF8(write("one.qgeo", one)).c_str());
    EXPECT_EQ(proxy->ObjectValidity(5 * SECOND), FOREVER);
    Box3 box;
    proxy->GetLocalBoundBox(0, nullptr, nullptr, box);
    // The file's x extent of 1 inch becomes 0.0254 in a scene of metres.
    EXPECT_NEAR(box.pmax.x, 0.0254f, 1e-6f);
    EXPECT_EQ(ToUTF8(call(o, "infoText").GetString()),
              "Static proxy\r\n\r\nLoaded in RAM\r\n Vertices: 3\r\n Faces: 1\r\n");

    // A damaged file: the icon box, no render mesh, the reason in the information text.
    std::ofstream((dir / "bad.qgeo").string(), std::ios::binary) << "QGEOMESH junk junk junk junk junk junk";
    proxy.pb()->SetValue(pFilename, 0, FromUTF8((dir / "bad.qgeo").string()).c_str());
    View view;
    BOOL needDelete = TRUE;
    EXPECT_EQ(proxy->GetRenderMesh(0, nullptr, view, needDelete), nullptr);
    EXPECT_EQ(call(o, "infoText").GetString().rfind(_M("Error: "), 0), 0u);
    proxy.pb()->SetValue(pIconSize, 0, 2.f);
    proxy->GetLocalBoundBox(0, nullptr, nullptr, box);
    // With no mesh the bounds are the icon box, 4 wide in x and y with half-size 2, and 0.4 high,
    // one tenth of its width.
    EXPECT_EQ(box.pmin, Point3(-2.f, -2.f, 0.f));
    EXPECT_EQ(box.pmax, Point3(2.f, 2.f, 0.4f));
}

TEST_F(ProxyTest, DisplayMethodsCacheAndCounts) {
    Made<GeomObject> proxy("QProxy");
    Frames one;
    one.n = 1;
    proxy.pb()->SetValue(pFilename, 0, FromUTF8(write("m.qgeo", one)).c_str());
    FPInterface* o = ops(proxy.get());
    auto counts = [&] { return call(o, "polygonCount", {FPValue::Number(TYPE_TIMEVALUE, 0)}).GetPoint3(); };
    // In the single-triangle case (1, 3) x counts faces and y vertices, so method 0's (12, 8) is a
    // box of 12 triangles and 8 corners.
    EXPECT_EQ(counts(), Point3(0.f, 8.f, 0.f));
    proxy.pb()->SetValue(pPrevizType, 0, 0);
    EXPECT_EQ(counts(), Point3(12.f, 8.f, 0.f));
    proxy.pb()->SetValue(pPrevizType, 0, 2);
    EXPECT_EQ(call(o, "cloudCount", {FPValue::Number(TYPE_TIMEVALUE, 0)}).GetInt(), 10000);
    EXPECT_EQ(counts(), Point3(0.f, 500.f, 0.f));
    proxy.pb()->SetValue(pCacheInRam, 0, FALSE);
    // Choosing method 3 switches the RAM cache back on, even though it was set off just before.
    proxy.pb()->SetValue(pPrevizType, 0, 3);
    EXPECT_TRUE(proxy.pb()->GetInt(pCacheInRam));
    EXPECT_EQ(counts(), Point3(1.f, 3.f, 0.f));
    EXPECT_NE(call(o, "infoText").GetString().find(_M("Loaded in RAM\r\n Vertices: 3\r\n Faces: 1")),
              MSTR::npos);
    // Conversion by method: full mesh, box, nothing for the cloud.
    auto converted = [&](const char* kind) {
        return call(o, "convertedCounts", {FPValue(kind), FPValue::Number(TYPE_TIMEVALUE, 0)}).GetPoint3();
    };
    EXPECT_EQ(converted("mesh"), Point3(1.f, 3.f, 0.f));
    EXPECT_EQ(converted("poly"), Point3(1.f, 3.f, 1.f));
    proxy.pb()->SetValue(pPrevizType, 0, 1);
    EXPECT_EQ(converted("mesh"), Point3(12.f, 8.f, 0.f));
    proxy.pb()->SetValue(pPrevizType, 0, 2);
    EXPECT_EQ(converted("mesh"), Point3(0.f, 0.f, 0.f));
    // Retained mode hands the box or the mesh as items.
    auto* display = dynamic_cast<MaxSDK::Graphics::IObjectDisplay*>(
        proxy->GetInterface(MaxSDK::Graphics::IOBJECT_DISPLAY_INTERFACE_ID));
    ASSERT_NE(display, nullptr);
    MaxSDK::Graphics::RenderItemHandleArray items;
    // With method 2 UpdateDisplay returns false; with method 0 it hands one item, the 12-face box
    // mesh.
    EXPECT_FALSE(display->UpdateDisplay(0, nullptr, items));
    proxy.pb()->SetValue(pPrevizType, 0, 0);
    EXPECT_TRUE(display->UpdateDisplay(0, nullptr, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].mesh.getNumFaces(), 12);
    // A method outside 0..3 is the proxy's assertion.
    proxy.pb()->SetValue(pPrevizType, 0, 7);
    try {
        display->UpdateDisplay(0, nullptr, items);
        ADD_FAILURE() << "no assertion";
    } catch (const Quenra::Exception& e) {
        EXPECT_EQ(e.what(), std::string("STOP@QuenraMaxUtils/Proxy/Proxy(642)"));
    }
}

TEST_F(ProxyTest, ViewportDrawsIconBoxCloudAndMesh) {
    Made<GeomObject> proxy("QProxy");
    INode* node = GetCOREInterface()->CreateObjectNode(proxy.get());
    ViewExp& vpt = GetCOREInterface()->GetActiveViewExp();
    auto draw = [&] {
        vpt.getGW()->clearRecording();
        proxy->Display(0, node, &vpt, 0);
        return vpt.getGW()->recording();
    };
    std::vector<GWPrimitive> icon = draw();
    ASSERT_EQ(icon.size(), 3u);
    EXPECT_TRUE(icon[0].closed);
    Frames one;
    one.n = 1;
    proxy.pb()->SetValue(pFilename, 0, FromUTF8(write("d.qgeo", one)).c_str());
    auto wire = draw();
    // The default method draws one segment list of 24 points, two for each of the box's 12 edges.
    ASSERT_EQ(wire.size(), 1u);
    EXPECT_EQ(wire[0].kind, GWPrimKind::Segments);
    EXPECT_EQ(wire[0].points.size(), 24u);
    proxy.pb()->SetValue(pPrevizType, 0, 2);
    proxy.pb()->SetValue(pDensity, 0, 0.01f);
    EXPECT_EQ(draw().size(), 100u);
    proxy.pb()->SetValue(pPrevizType, 0, 3);
    auto mesh = draw();
    ASSERT_EQ(mesh.size(), 1u);
    EXPECT_EQ(mesh[0].kind, GWPrimKind::Mesh);
}

TEST_F(ProxyTest, ScriptCreationFromAnAnimatedNode) {
    Interface* ip = GetCOREInterface();
    Made<GeomObject> sphere(dynamic_cast<GeomObject*>(
        static_cast<Animatable*>(ClassDirectory::Get().FindByName("Sphere")->Create(FALSE))));
    INode* source = ip->CreateObjectNode(sphere.get());
    source->SetName(_M("Ball"));
    source->SetNodeTM(0, TransMatrix(Point3(5.f, 6.f, 7.f)));
    Made<GeomObject> proxy("QProxy");
    INode* pnode = ip->CreateObjectNode(proxy.get());
    FPInterface* fp = GetFPInterface("ProxyFp");
    ASSERT_NE(fp, nullptr);
    const MSTR file = FromUTF8((dir / "ball.qgeo").string());
    // Arguments in order: the proxy node, the source node, the file, the first and last frame,
    // 500, and perFrame. The call returns 0 on success and 1 on failure, and a perFrame of 201
    // raises FPError.
    auto create = [&](int from, int to, int perFrame) {
        FPParams args{FPValue::Ref(TYPE_INODE, pnode),
                      FPValue::Ref(TYPE_INODE, source),
                      FPValue(file),
                      FPValue(from),
                      FPValue(to),
                      FPValue(500),
                      FPValue(perFrame)};
        return call(fp, "fromSceneAnimated", args).GetInt();
    };
    // The proxy node takes the source's transform, and the animation offset becomes the first
    // frame, 2.
    EXPECT_EQ(create(2, 4, 2), 0);
    auto* o = ops(proxy.get());
    EXPECT_EQ(call(o, "sampleCount").GetInt(), 5);
    EXPECT_FLOAT_EQ(proxy.pb()->GetFloat(pAnimOffset), 2.f);
    EXPECT_EQ(pnode->GetNodeTM(0).GetTrans(), Point3(5.f, 6.f, 7.f));
    EXPECT_EQ(ToUTF8(call(fp, "originalObjectName", {FPValue::Ref(TYPE_INODE, pnode)}).GetString()), "Ball");
    EXPECT_EQ(ToUTF8(call(fp, "originalMaterialName", {FPValue::Ref(TYPE_INODE, pnode)}).GetString()),
              "[none]");
    EXPECT_EQ(ToUTF8(call(fp, "originalObjectName", {}).GetString()),
              "[ERROR] 1 parameter - pointer to proxy node - is required");
    EXPECT_EQ(ToUTF8(call(fp, "originalMaterialName", {FPValue::Ref(TYPE_INODE, source)}).GetString()),
              "[ERROR] Provided node is not a Quenra Proxy");
    // The sphere's own node passed as the target is not a proxy, and the call returns 1.
    EXPECT_EQ(call(fp, "fromScene",
                   {FPValue::Ref(TYPE_INODE, source), FPValue::Ref(TYPE_INODE, source), FPValue(file)})
                  .GetInt(),
              1);
    EXPECT_THROW(create(0, 1, 201), FPError);

    // A cancelled creation leaves the previous file as it was and the proxy without one.
    const auto before = std::filesystem::last_write_time(dir / "ball.qgeo");
    const auto size = std::filesystem::file_size(dir / "ball.qgeo");
    HostUI::QueueAnswer(HostUI::Answer::MessageBox(IDYES));
    HostUI::CancelProgressAfter(1);
    EXPECT_EQ(create(0, 3, 1), 0);
    EXPECT_EQ(std::filesystem::file_size(dir / "ball.qgeo"), size);
    EXPECT_EQ(std::filesystem::last_write_time(dir / "ball.qgeo"), before);
    EXPECT_EQ(call(o, "sampleCount").GetInt(), 0);
    // A node that cannot become triangles fails with its message.
    INode* dummy = ip->CreateObjectNode(static_cast<Object*>(
        static_cast<Animatable*>(ClassDirectory::Get().FindByName("Dummy")->Create(FALSE))));
    // Records are cleared so the one message box counted is the one this failure raises.
    HostUI::ClearRecords();
    EXPECT_EQ(call(fp, "fromScene",
                   {FPValue::Ref(TYPE_INODE, pnode), FPValue::Ref(TYPE_INODE, dummy), FPValue(file)})
                  .GetInt(),
              1);
    ASSERT_EQ(HostUI::MessageBoxes().size(), 1u);
    EXPECT_EQ(ToUTF8(HostUI::MessageBoxes()[0].text),
              "Proxy can only by created from a geometric object convertable to triangles.");
    EXPECT_EQ(ToUTF8(HostUI::MessageBoxes()[0].caption), "Quenra Error");
    EXPECT_EQ(std::filesystem::file_size(dir / "ball.qgeo"), size);
}

TEST_F(ProxyTest, BatchConvertReportsEachFile) {
    // The OBJ is resaved as tri.qgeo beside it and old.qmesh is kept. The broken .qbin is the one
    // failure listed, and the .txt does not appear in the report.
    std::filesystem::create_directories(dir / "sub");
    std::ofstream((dir / "sub" / "tri.OBJ").string()) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    std::ofstream((dir / "broken.qbin").string()) << "not a mesh";
    std::ofstream((dir / "notes.txt").string()) << "skip me";
    Frames one;
    one.n = 1;
    MeshFile::create((dir / "old.qmesh").string())->write(one, 1, false);
    Made<GeomObject> proxy("QProxy");
    const MSTR text = call(ops(proxy.get()), "batchConvert", {FPValue(FromUTF8(dir.string()))}).GetString();
    EXPECT_EQ(ToUTF8(text), "Successfully resaved 2 proxies.\n1 proxies failed:\nCannot load: " +
                                (dir / "broken.qbin").string() + "\n");
    EXPECT_TRUE(MeshFile::create((dir / "sub" / "tri.qgeo").string())->valid());
    EXPECT_TRUE(std::filesystem::exists(dir / "old.qmesh"));
    std::filesystem::create_directories(dir / "empty");
    // An empty folder reports 0 resaved and no failure line.
    EXPECT_EQ(ToUTF8(call(ops(proxy.get()), "batchConvert", {FPValue(FromUTF8((dir / "empty").string()))})
                         .GetString()),
              "Successfully resaved 0 proxies.");
}

TEST_F(ProxyTest, SavedDensityIsConvertedByVersion) {
    // Versions 548 and 649 load the density as 0.05, while 547, 650 and 0x80000000 load 0.0005, so
    // the conversion is bounded on both sides.
    struct Case {
        std::int64_t version;
        float expected;
    } cases[] = {{548, 0.05f}, {649, 0.05f}, {547, 0.0005f}, {650, 0.0005f}, {0x80000000, 0.0005f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Made<GeomObject> proxy("QProxy");
        // SetSaveAs marks the block with the case's version before saving, so loading sees that
        // version.
        proxy.pb()->SetSaveAs(c.version);
        std::vector<char> bytes;
        std::string error;
        ASSERT_TRUE(SaveToBuffer(proxy.get(), bytes, &error)) << error;
        Made<GeomObject> back(static_cast<GeomObject*>(LoadFromBuffer(bytes, &error)));
        ASSERT_NE(back.get(), nullptr) << error;
        EXPECT_NEAR(back.pb()->GetFloat(pDensity), c.expected, 1e-7f);
    }
}

} // namespace
