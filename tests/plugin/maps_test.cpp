/*
 * Exercises the solid colour, data, output and normal texmaps through the host's Texmap interface,
 * and the UvwContext shade context on its own. Each test builds maps by class name with Made,
 * writes parameters straight into the first parameter block, then calls Update before EvalColor,
 * EvalMono or EvalNormalPerturb; evalAt bundles that order. Renderer-only answers come from
 * wrapping FakeCore in a MaxShadeContext, while UvwContext stands in for a host-side shade point.
 * Editor tests open the material editor through HostUI, pump messages and read the rollout
 * controls back.
 */
#include <cmath>
#include <thread>
#include <bitmap.h>
#include <imtl.h>
#include <stdmat.h>
#include <QuenraMaxRenderer.h>
#include <quenra/Xml.h>
#include "Exception.h"
#include "LibraryFixture.h"
#include "MapCommon/ExportableTexmap.h"
#include "MapCommon/UvwContext.h"

using namespace qtest;
using Quenra::Dir;
using Quenra::Pos;
using Quenra::UvwContext;

namespace {

// A render hit with fixed answers; colour mapping removal halves every channel.
class FakeCore : public Quenra::IShadeContext {
public:
    int getKind() const override { return KIND_RENDER_HIT; }
    // The data map's mode 10 returns exactly these three numbers, so tests can tell a renderer
    // answer from the black host answer.
    Pos getPosition() const override { return Pos(1.f, 2.f, 3.f); }
    Dir getShadingNormal() const override { return Dir(0.f, 0.f, 1.f); }
    Dir getGeometricNormal() const override { return Dir(0.f, 1.f, 0.f); }
    bool isBackSide() const override { return true; }
    Quenra::Ray getRay() const override { return {Pos(1.f, 2.f, 8.f), Dir(0.f, 0.f, -1.f)}; }
    Quenra::RayKind getRayKind() const override { return Quenra::RayKind::DIRECT; }
    float getTime() const override { return 0.f; }
    Pos getUvw(int) const override { return Pos(0.5f, 0.5f, 0.f); }
    Dir getDuvw(int) const override { return Dir(0.1f, 0.2f, 0.f); }
    Quenra::Matrix33 getTangentFrame(int) const override { return Quenra::Matrix33::IDENTITY; }
    float getPixelToWorldRatio() const override { return 2.f; }
    int getPrimitiveType() const override { return 1; }
    std::uint32_t getPrimitiveId() const override { return 7; }
    int getMaterialType() const override { return 2; }
    int getBsdfType() const override { return 3; }
    bool hasMaterial() const override { return true; }
    Quenra::String getMaterialName() const override { return "m"; }
    int getMaterialId() const override { return 4; }
    std::uint32_t getMaterialGBufferId() const override { return 0; }
    std::uint64_t getInstanceId() const override { return 9; }
    std::uint32_t getInstanceGBufferId() const override { return 0; }
    Quenra::String getInstanceName() const override { return "i"; }
    Quenra::Rgb getWireColor() const override { return {0.25f, 0.5f, 0.75f}; }
    // The output map tests rely on this halving: an input of (0.8, 0.4, 0.2) comes back as (0.4,
    // 0.2, 0.1) inside the renderer.
    Quenra::Rgb removeColorMapping(const Quenra::Rgb& c) const override {
        return {c.r / 2, c.g / 2, c.b / 2};
    }
};

// Compares each of the four channels separately with an absolute tolerance, so a failure names the
// channel that drifted.
void expectColor(const AColor& c, float r, float g, float b, float a, float tol = 1e-4f) {
    EXPECT_NEAR(c.r, r, tol);
    EXPECT_NEAR(c.g, g, tol);
    EXPECT_NEAR(c.b, b, tol);
    EXPECT_NEAR(c.a, a, tol);
}

// Update runs before every evaluation so parameter changes made since the last call are picked up;
// the validity interval it fills in is discarded.
AColor evalAt(Texmap* map, ShadeContext& sc) {
    Interval v = FOREVER;
    map->Update(0, v);
    return map->EvalColor(sc);
}

// Parameter IDs of the colour map's block as the tests use them; the enumerators are not listed in
// ID order.
enum ColorParam : ParamID {
    method = 50,
    color = 52,
    colorHdr = 58,
    temperature = 51,
    hexColor = 59,
    inputIsLinear = 60,
    alpha = 56,
    multiplier = 57
};

} // namespace

class ColorMap : public Library {};

TEST_F(ColorMap, HexCodes) {
    // Method 3 is the one the hex cases below are read under; only hexColor changes between cases.
    Made<Texmap> map("QuenraColor");
    map.pb()->SetValue(method, 0, 3);
    // (128/255)^2.2 ≈ 0.2195, as the last check pins down: the expectations convert the 0x80
    // channel with a plain 2.2 power.
    float orange = std::pow(128.f / 255.f, 2.2f);
    // Case, whitespace anywhere in the code and a single leading '#' are accepted; a three-digit
    // code, a seven-digit code and the empty string all come out pure red, while '##000000' and
    // 'zz0000' come out black.
    struct Case {
        const wchar_t* code;
        float r, g, b;
    } cases[] = {
        {L"ff8000", 1.f, orange, 0.f}, {L"#FF8000", 1.f, orange, 0.f}, {L"  #ff 80\t00 ", 1.f, orange, 0.f},
        {L"F80", 1.f, 0.f, 0.f},       {L"", 1.f, 0.f, 0.f},           {L"#ff80001", 1.f, 0.f, 0.f},
        {L"##000000", 0.f, 0.f, 0.f},  {L"zz0000", 0.f, 0.f, 0.f},
    };
    // UvwContext holds no UVW channel until one is pushed, so each test pushes one before
    // evaluating a map.
    UvwContext sc;
    sc.uvw.push(Pos());
    for (const Case& c : cases) {
        // Labels any failure with the hex code being tried.
        SCOPED_TRACE(ToUTF8(c.code));
        map.pb()->SetValue(hexColor, 0, c.code);
        expectColor(evalAt(map.get(), sc), c.r, c.g, c.b, 1.f);
    }
    EXPECT_NEAR(orange, 0.2195f, 1e-4);
}

TEST_F(ColorMap, MethodsMultiplierAlphaAndMono) {
    Made<Texmap> map("QuenraColor");
    IParamBlock2* pb = map.pb();
    UvwContext sc;
    sc.uvw.push(Pos());
    // With the default white colour, multiplier 2 scales RGB to 2 while alpha keeps its own 0.5;
    // EvalMono also gives 2, and a colour map yields no normal perturbation.
    pb->SetValue(multiplier, 0, 2.f);
    pb->SetValue(alpha, 0, 0.5f);
    expectColor(evalAt(map.get(), sc), 2.f, 2.f, 2.f, 0.5f);
    EXPECT_FLOAT_EQ(map->EvalMono(sc), 2.f);
    EXPECT_EQ(map->EvalNormalPerturb(sc), Point3());

    pb->SetValue(multiplier, 0, 1.f);
    pb->SetValue(method, 0, 1);
    // HDR input with inputIsLinear off is raised to 2.2 per component: 4 becomes about 21.1 and
    // 0.5 about 0.218, while -1 stays -1 because its sign is kept; alpha is still 0.5 from above.
    pb->SetValue(colorHdr, 0, Point3(4.f, -1.f, 0.5f));
    pb->SetValue(inputIsLinear, 0, 0);
    // A negative HDR component keeps its sign instead of turning into NaN.
    expectColor(evalAt(map.get(), sc), std::pow(4.f, 2.2f), -1.f, std::pow(0.5f, 2.2f), 0.5f);

    // Method 2 derives the colour from a temperature; at each tested value the brightest channel
    // comes out exactly 1.
    pb->SetValue(method, 0, 2);
    for (float kelvin : {1000.f, 6500.f, 12000.f}) {
        pb->SetValue(temperature, 0, kelvin);
        AColor c = evalAt(map.get(), sc);
        EXPECT_FLOAT_EQ(std::max({c.r, c.g, c.b}), 1.f) << kelvin;
    }
}

TEST_F(ColorMap, OutOfRangeMethodIsAnAssertion) {
    Made<Texmap> map("QuenraColor");
    // The block refuses nothing by range: a script can store any integer.
    map.pb()->SetValue(method, 0, 7);
    // The stored bad method is caught by Update, before any evaluation.
    Interval v = FOREVER;
    EXPECT_THROW(map->Update(0, v), Quenra::Exception);
}

TEST_F(ColorMap, ExportsAsSolidAndPreviewsInSrgb) {
    Made<Texmap> map("QuenraColor");
    map.pb()->SetValue(color, 0, Color(0.5f, 0.25f, 1.f));
    map.pb()->SetValue(multiplier, 0, 2.f);
    Interval v = FOREVER;
    map->Update(0, v);
    auto* exportable = dynamic_cast<Quenra::ExportableTexmap*>(map.get());
    ASSERT_NE(exportable, nullptr);
    EXPECT_EQ(exportable->getOutput(), nullptr);
    Quenra::XmlDocument doc;
    Quenra::XmlWriterNode node = doc.getRoot().addChild("map");
    // Called with no scene and an empty child callback; the value written is the colour already
    // multiplied, (0.5, 0.25, 1) × 2 giving '1 0.5 2'.
    EXPECT_TRUE(exportable->exportMap(nullptr, {}, node));
    EXPECT_EQ(node.getAttribute("class").buildAscii(), "Solid");
    EXPECT_EQ(node.getValue().buildAscii(), "1 0.5 2");

    HWND r = nullptr;
    auto dlg = HostUI::EditInMtlEditor(map.get());
    ASSERT_NE(dlg, nullptr);
    // Finds the rollout by title; if several matched, the last one listed would be kept.
    for (HWND h : HostUI::Rollouts())
        if (HostUI::GetRollout(h).title == MSTR(L"Quenra Solid Color Texmap")) r = h;
    ASSERT_NE(r, nullptr);
    // Lets the dialog process pending messages so control texts and enable states are current
    // before they are read.
    HostUI::Pump();
    bool sawText = false;
    for (int id : HostUI::GetRollout(r).controlIds) {
        HostUI::ControlState c = HostUI::GetControl(r, id);
        if (c.kind == CtrlKind::Static && c.text.find(L"sRGB 8bit values:") == 0) {
            // Matches 0.5^(1/2.2) × 255 ≈ 186 and 0.25^(1/2.2) × 255 ≈ 136 on the stored colour,
            // so the multiplier of 2 does not enter this preview.
            EXPECT_EQ(c.text, MSTR(L"sRGB 8bit values:\nR: 186, G: 136, B: 255"));
            sawText = true;
        }
        // With the method at its default, the hex and temperature inputs are disabled and only the
        // colour swatch is enabled.
        if (c.param == hexColor || c.param == temperature) {
            EXPECT_FALSE(c.enabled);
        }
        if (c.param == color) {
            EXPECT_TRUE(c.enabled);
        }
    }
    EXPECT_TRUE(sawText);

    // The HDR triple has one spinner per component; each changes its own component only.
    map.pb()->SetValue(method, 0, 1);
    std::vector<HWND> spinners;
    for (int id : HostUI::GetRollout(r).controlIds) {
        HostUI::ControlState c = HostUI::GetControl(r, id);
        if (c.param == colorHdr && c.kind == CtrlKind::Spinner) spinners.push_back(c.hwnd);
    }
    // Exactly three colorHdr spinners must exist after switching to HDR; index 1 is then checked
    // to be the y component.
    ASSERT_EQ(spinners.size(), 3u);
    HostUI::SetSpinner(spinners[1], 3.5);
    // Only y changes; x and z keep their value of 1.
    EXPECT_EQ(map.pb()->GetPoint3(colorHdr), Point3(1.f, 3.5f, 1.f));
    // The spinner must also show the new value, not just the block.
    EXPECT_DOUBLE_EQ(HostUI::GetControl(spinners[1]).value, 3.5);
    HostUI::CloseMtlEditor();
}

class OtherMaps : public Library {};

TEST_F(OtherMaps, DataMapAnswersBlackOutsideTheRenderer) {
    Made<Texmap> map("QuenraData");
    UvwContext sc;
    sc.uvw.push(Pos());
    // Every mode from 0 to 16 answers opaque black under a plain UvwContext, which carries no
    // renderer hit.
    for (int mode = 0; mode <= 16; ++mode) {
        map.pb()->SetValue(100, 0, mode);
        expectColor(evalAt(map.get(), sc), 0.f, 0.f, 0.f, 1.f);
    }
    FakeCore core;
    Quenra::MaxShadeContext rsc(&core);
    map.pb()->SetValue(100, 0, 10);
    // Mode 10 returns FakeCore's position (1, 2, 3) unchanged.
    expectColor(evalAt(map.get(), rsc), 1.f, 2.f, 3.f, 1.f);
    map.pb()->SetValue(100, 0, 15);
    expectColor(evalAt(map.get(), rsc), 1.f, 1.f, 1.f, 1.f);
    // Mode 17, one past the loop's range, throws from Update just as the colour map's bad method
    // does.
    map.pb()->SetValue(100, 0, 17);
    Interval v = FOREVER;
    EXPECT_THROW(map->Update(0, v), Quenra::Exception);
}

TEST_F(OtherMaps, OutputMapPassesThroughAndRemovesColourMappingInTheRenderer) {
    Made<Texmap> out("QuenraOutput");
    Made<Texmap> in("QuenraColor");
    UvwContext sc;
    sc.uvw.push(Pos());
    // With nothing connected the output map returns transparent black and mono 0.
    expectColor(evalAt(out.get(), sc), 0.f, 0.f, 0.f, 0.f);
    EXPECT_FLOAT_EQ(out->EvalMono(sc), 0.f);
    in.pb()->SetValue(color, 0, Color(0.8f, 0.4f, 0.2f));
    in.pb()->SetValue(alpha, 0, 0.3f);
    out->SetSubTexmap(0, in.get());
    EXPECT_EQ(out->GetSubTexmap(0), in.get());
    EXPECT_EQ(out->GetSubTexmapSlotName(0), MSTR(L"Input"));
    // The input's colour passes through, but its alpha of 0.3 comes back as 1.
    expectColor(evalAt(out.get(), sc), 0.8f, 0.4f, 0.2f, 1.f);
    FakeCore core;
    Quenra::MaxShadeContext rsc(&core);
    // Inside the renderer the output map applies FakeCore's removeColorMapping, halving each
    // channel; mono is the halved channel average, 1.4 / 3 / 2 ≈ 0.2333.
    expectColor(evalAt(out.get(), rsc), 0.4f, 0.2f, 0.1f, 1.f);
    EXPECT_NEAR(out->EvalMono(rsc), (0.8f + 0.4f + 0.2f) / 3.f / 2.f, 1e-5);
    // Setting parameter 101 to 1 turns the halving off and the input colour comes back as is.
    out.pb()->SetValue(101, 0, 1);
    expectColor(evalAt(out.get(), rsc), 0.8f, 0.4f, 0.2f, 1.f);
}

TEST_F(OtherMaps, NormalMapWithoutInput) {
    Made<Texmap> map("QuenraNormal");
    UvwContext sc;
    sc.uvw.push(Pos());
    sc.normal = Dir(0.f, 0.f, 1.f);
    // Without an input the normal map shows (0.5, 0.5, 1) with alpha 0 and gives no perturbation.
    expectColor(evalAt(map.get(), sc), 0.5f, 0.5f, 1.f, 0.f);
    Point3 p = map->EvalNormalPerturb(sc);
    EXPECT_NEAR(p.Length(), 0.f, 1e-6);
    // Two sub-map slots: slot 0 starts enabled, and clearing parameter 509 disables slot 1.
    EXPECT_EQ(map->NumSubTexmaps(), 2);
    EXPECT_TRUE(map->SubTexmapOn(0));
    map.pb()->SetValue(509, 0, 0);
    EXPECT_FALSE(map->SubTexmapOn(1));
}

TEST_F(OtherMaps, NormalMapTurnsAFlatInputIntoNoPerturbation) {
    Made<Texmap> map("QuenraNormal");
    Made<Texmap> flat("QuenraColor");
    // (0.5, 0.5, 1) decodes under the usual 2c − 1 mapping to the unperturbed normal (0, 0, 1), so
    // the perturbation length must be zero.
    flat.pb()->SetValue(color, 0, Color(0.5f, 0.5f, 1.f));
    map->SetSubTexmap(0, flat.get());
    UvwContext sc;
    sc.uvw.push(Pos());
    sc.normal = Dir(0.f, 0.f, 1.f);
    Interval v = FOREVER;
    map->Update(0, v);
    EXPECT_NEAR(map->EvalNormalPerturb(sc).Length(), 0.f, 1e-5);
    // With an input the colour passes through with alpha 1, unlike the alpha 0 of the no-input
    // case.
    expectColor(map->EvalColor(sc), 0.5f, 0.5f, 1.f, 1.f);
    map.pb()->SetValue(503, 0, 1); // flip red: a flat input stays flat
    map->Update(0, v);
    expectColor(map->EvalColor(sc), 0.5f, 0.5f, 1.f, 1.f);
}

TEST_F(OtherMaps, ViewportBakesAreAtLeast1024Square) {
    Made<Texmap> out("QuenraOutput");
    Made<Texmap> in("QuenraColor");
    out->SetSubTexmap(0, in.get());
    // The maker asks for 256 pixels, yet the bake must come back 1024 square.
    RecordingTexHandleMaker maker(256);
    Interval v = FOREVER;
    Bitmap* image = out->GetVPDisplayDIB(0, maker, v);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 1024);
    EXPECT_EQ(image->Height(), 1024);
    image->DeleteThis();
    // Exactly one DIB request is recorded, in 32-bit float RGBA and under the name OutputTemp.
    ASSERT_EQ(maker.DibRecords().size(), 1u);
    EXPECT_EQ(maker.DibRecords()[0].symflags, 3);
    EXPECT_EQ(maker.DibRecords()[0].type, BMM_FLOAT_RGBA_32);
    EXPECT_EQ(maker.DibRecords()[0].name, MSTR(L"OutputTemp"));
}

TEST(UvwContextQueries, ChannelsViewDirectionAndCamera) {
    Quenra::UvwContext sc;
    sc.uvw.push(Pos(0.1f, 0.2f, 0.f));
    sc.uvw.push(Pos(0.25f, 0.5f, 0.f));
    // With two entries, channel 5 reads the second pushed UVW and channel 4 the first.
    EXPECT_EQ(sc.UVW(5), Point3(0.25f, 0.5f, 0.f));
    EXPECT_EQ(sc.UVW(4), Point3(0.1f, 0.2f, 0.f));
    // With no camera and the position still at its default, the view direction comes out as +y,
    // and ReflectVector is its negation.
    Point3 v = sc.V();
    EXPECT_NEAR(v.x, 0.f, 1e-6);
    EXPECT_NEAR(v.y, 1.f, 1e-6);
    EXPECT_NEAR(v.z, 0.f, 1e-6);
    EXPECT_EQ(sc.ReflectVector(), -v);
    sc.position = Pos(1.f, 2.f, 3.f);
    // Any NaN or infinite camera component marks the camera invalid; CamPos then falls back to the
    // shading position plus one unit in z, (1, 2, 3) → (1, 2, 4).
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        sc.setCameraPos(Pos(0.f, bad, 0.f));
        EXPECT_FALSE(sc.cameraValid());
        EXPECT_EQ(sc.CamPos(), Point3(1.f, 2.f, 4.f));
    }
    // A valid camera 10 units above the point gives the normalised direction from camera to point,
    // (0, 0, -1).
    sc.setCameraPos(Pos(1.f, 2.f, 13.f));
    EXPECT_EQ(sc.V(), Point3(0.f, 0.f, -1.f));
    EXPECT_EQ(sc.ScreenCoord(), IPoint2(160, 240));
    EXPECT_EQ(sc.ObjectBox().Max(), Point3(1.f, 1.f, 0.f));
    EXPECT_FALSE(sc.InMtlEditor());
    EXPECT_EQ(sc.NodeID(), -1);
    // Ten entries in total move the UVW storage onto the heap; the last one pushed, (7, 0, 0), is
    // read back as channel 9.
    for (int i = 0; i < 8; ++i)
        sc.uvw.push(Pos(float(i), 0.f, 0.f));
    EXPECT_TRUE(sc.uvw.onHeap());
    EXPECT_EQ(sc.UVW(9), Point3(7.f, 0.f, 0.f));
}

TEST_F(OtherMaps, ConcurrentEvaluationThreads) {
    Made<Texmap> out("QuenraOutput");
    Made<Texmap> in("QuenraColor");
    Made<Texmap> data("QuenraData");
    in.pb()->SetValue(color, 0, Color(0.8f, 0.4f, 0.2f));
    out->SetSubTexmap(0, in.get());
    Interval v = FOREVER;
    // Both maps are updated once on this thread before any worker starts; the workers only
    // evaluate.
    out->Update(0, v);
    data->Update(0, v);
    std::vector<std::thread> threads;
    // Mismatches are counted in an atomic because four workers increment it at once, and no gtest
    // assertion is made from a worker thread.
    std::atomic<int> wrong{0};
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&] {
            // Each thread builds its own FakeCore and context, so only the maps are shared.
            FakeCore core;
            Quenra::MaxShadeContext sc(&core);
            for (int i = 0; i < 20000; ++i) {
                AColor c = out->EvalColor(sc);
                AColor d = data->EvalColor(sc);
                // Expected: red 0.8 halved by FakeCore to 0.4 through the output map, and an
                // opaque data map.
                if (std::fabs(c.r - 0.4f) > 1e-6f || d.a != 1.f) ++wrong;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The gamma warning reads the host's bitmap textures below the input: 8-bit images must be read with
// gamma 1, or with 2.2 when "Add gamma" is on; floating-point files are never suspected.
TEST_F(OtherMaps, NormalMapWarnsAboutImagesReadWithTheWrongGamma) {
    std::string dir = ::testing::TempDir();
    auto writeImage = [&](const std::string& name) {
        BitmapInfo bi(FromUTF8(dir + name).c_str());
        // The .exr file is written as float RGBA and the .png as 8-bit RGBA, which is the
        // difference the warning looks at.
        bi.SetType(name.ends_with(".exr") ? BMM_FLOAT_RGBA_32 : BMM_TRUE_32);
        bi.SetWidth(2);
        bi.SetHeight(2);
        Bitmap* b = TheManager->Create(&bi);
        // Filled with the flat-normal colour so each image is a valid normal map.
        b->Fill(BMM_Color_fl(0.5f, 0.5f, 1.f, 1.f));
        EXPECT_EQ(b->OpenOutput(&bi), BMMRES_SUCCESS);
        EXPECT_EQ(b->Write(&bi), BMMRES_SUCCESS);
        b->Close(&bi);
        b->DeleteThis();
        return FromUTF8(dir + name);
    };
    MSTR png = writeImage("normal_gamma.png"), exr = writeImage("normal_gamma.exr");

    Made<Texmap> normal("QuenraNormal");
    Made<Texmap> output("QuenraOutput");
    Made<BitmapTex> image("Bitmaptexture");
    image->SetMapName(png.c_str());
    ASSERT_NE(image->GetBitmap(0), nullptr) << ToUTF8(TheManager->GetLastErrorText());
    // The png loads with the host's default file gamma of 2.2, the value the gamma 0 case relies
    // on.
    EXPECT_FLOAT_EQ(image->GetBitmap(0)->Gamma(), 2.2f);
    output->SetSubTexmap(0, image.get());
    normal->SetSubTexmap(0, output.get()); // the image sits two levels below the input

    auto* tex = normal.get();
    // Opens the editor, records whether the warning label is visible, closes the editor and checks
    // the result against parameter 506 so the label and that stored flag agree.
    auto warning = [&] {
        HostUI::EditInMtlEditor(tex);
        HostUI::Pump();
        bool shown = false;
        for (HWND h : HostUI::Rollouts())
            for (int id : HostUI::GetRollout(h).controlIds) {
                HostUI::ControlState c = HostUI::GetControl(h, id);
                if (c.kind == CtrlKind::Static && c.text.find(L"WARNING: the input image") == 0)
                    shown = c.visible;
            }
        HostUI::CloseMtlEditor();
        EXPECT_EQ(shown, tex->GetParamBlock(0)->GetInt(506) != 0);
        return shown;
    };
    struct Case {
        MSTR* file;
        float gamma; // 0: the host's file-input gamma (2.2)
        bool addGamma;
        bool warned;
    } cases[] = {
        {&png, 0.f, false, true}, {&png, 1.f, false, false},  {&png, 2.2f, true, false},
        {&png, 1.f, true, true},  {&exr, 2.2f, false, false},
    };
    // By the rule above: the png read at 2.2 without Add gamma warns, read at 1 with Add gamma
    // warns, and the exr never warns.
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUTF8(*c.file) + " gamma " + std::to_string(c.gamma) + " add " +
                     std::to_string(c.addGamma));
        image->SetMapName(c.file->c_str());
        image->SetCustomGamma(c.gamma);
        // Parameter 502 takes the Add gamma switch of each case.
        normal.pb()->SetValue(502, 0, c.addGamma ? 1 : 0);
        EXPECT_EQ(warning(), c.warned);
    }
}
