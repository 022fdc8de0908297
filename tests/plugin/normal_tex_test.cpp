/*
 * Tests the QuenraNormal map in several cases: its output with no input, a flat input that must
 * give no perturbation, and input colours or shading contexts that give no direction. It also
 * tests the material-editor warning shown when an input image's gamma does not match the map's
 * gamma setting. Results are read through EvalColor, EvalNormalPerturb and the rollout's static
 * controls.
 */
#include <bitmap.h>
#include <hostui.h>
#include <stdmat.h>
#include "map_fixtures.h"

using namespace qtest;
using Quenra::Dir;
using Quenra::Pos;
using Quenra::UvwContext;

class NormalMap : public Library {};

#include "map_fixtures.h"

using namespace qtest;
using Quenra::Dir;
using Quenra::Pos;
using Quenra::UvwContext;

TEST_F(NormalMap, WithoutInput) {
    Made<Texmap> map("QuenraNormal");
    UvwContext sc;
    sc.uvw.push(Pos());
    sc.normal = Dir(0.f, 0.f, 1.f);
    // With no input the colour is the flat tangent-space colour (0.5, 0.5, 1) with alpha 0, and
    // the perturbation has zero length.
    expectColor(evalAt(map.get(), sc), 0.5f, 0.5f, 1.f, 0.f);
    Point3 p = map->EvalNormalPerturb(sc);
    EXPECT_NEAR(p.Length(), 0.f, 1e-6);
    EXPECT_EQ(map->NumSubTexmaps(), 2);
    // Slot 0 reports on by default; after parameter 509 is set to 0, slot 1 reports off.
    EXPECT_TRUE(map->SubTexmapOn(0));
    map.pb()->SetValue(509, 0, 0);
    EXPECT_FALSE(map->SubTexmapOn(1));
}

TEST_F(NormalMap, TurnsAFlatInputIntoNoPerturbation) {
    Made<Texmap> map("QuenraNormal");
    Made<Texmap> flat("QuenraColor");
    flat.pb()->SetValue(color, 0, Color(0.5f, 0.5f, 1.f));
    map->SetSubTexmap(0, flat.get());
    UvwContext sc;
    sc.uvw.push(Pos());
    sc.normal = Dir(0.f, 0.f, 1.f);
    Interval v = FOREVER;
    map->Update(0, v);
    // (0.5, 0.5, 1) is the flat tangent-space colour, so the perturbation stays within the
    // tolerance and the input passes through with full alpha.
    EXPECT_NEAR(map->EvalNormalPerturb(sc).Length(), 0.f, 1e-5);
    expectColor(map->EvalColor(sc), 0.5f, 0.5f, 1.f, 1.f);
    map.pb()->SetValue(503, 0, 1); // flip red: a flat input stays flat
    map->Update(0, v);
    expectColor(map->EvalColor(sc), 0.5f, 0.5f, 1.f, 1.f);
}

// An input colour whose tangent-space vector has no length (mid-grey) or no finite length, or a
// tangent basis that turns it into no vector, gives no direction: the perturbation is zero, and the
// shading normal stays the normal instead of vanishing.
TEST_F(NormalMap, InputWithoutADirectionLeavesTheNormalUnperturbed) {
    Made<Texmap> map("QuenraNormal");
    Made<Texmap> input("QuenraColor");
    map->SetSubTexmap(0, input.get());
    map.pb()->SetValue(501, 0, 2.f); // multiplier
    FakeCore core;                   // unit tangent frame, normal +Z
    Quenra::MaxShadeContext render(&core);
    UvwContext host; // no tangent basis at all
    host.uvw.push(Pos());
    host.normal = Dir(0.f, 0.f, 1.f);
    const Point3 n(0.f, 0.f, 1.f);
    // Only the render context with a finite, non-grey input expects a perturbation; the same
    // colour in the host context gives none because that context has no tangent basis.
    struct Case {
        ShadeContext* sc;
        Color input;
        bool perturbed;
    } cases[] = {
        {&render, Color(0.5f, 0.5f, 0.5f), false}, {&render, Color(INFINITY, 0.5f, 0.5f), false},
        {&render, Color(NAN, 0.5f, 1.f), false},   {&render, Color(1.f, 0.5f, 0.5f), true},
        {&host, Color(1.f, 0.5f, 0.5f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.input) + (c.sc == &host ? " host" : " render"));
        input.pb()->SetValue(color, 0, c.input);
        Interval v = FOREVER;
        map->Update(0, v);
        Point3 p = map->EvalNormalPerturb(*c.sc);
        if (c.perturbed)
            EXPECT_GT(p.Length(), 0.1f) << ::testing::PrintToString(p);
        else
            EXPECT_EQ(p, Point3());
        // In every case the normal plus the perturbation keeps a length above 0.5, so the shading
        // normal never collapses.
        EXPECT_GT((n + p).Length(), 0.5f) << ::testing::PrintToString(p);
    }
}

TEST_F(NormalMap, WarnsAboutImagesReadWithTheWrongGamma) {
    std::string dir = ::testing::TempDir();
    // Writes a 2x2 image filled with the flat normal colour, as a float image for .exr names and a
    // true-colour image otherwise, and returns its wide path.
    auto writeImage = [&](const std::string& name) {
        BitmapInfo bi(FromUTF8(dir + name).c_str());
        bi.SetType(name.ends_with(".exr") ? BMM_FLOAT_RGBA_32 : BMM_TRUE_32);
        bi.SetWidth(2);
        bi.SetHeight(2);
        Bitmap* b = TheManager->Create(&bi);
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
    EXPECT_FLOAT_EQ(image->GetBitmap(0)->Gamma(), 2.2f);
    output->SetSubTexmap(0, image.get());
    normal->SetSubTexmap(0, output.get()); // the image sits two levels below the input

    auto* tex = normal.get();
    // Opens the map in the material editor and takes the visibility of the static control whose
    // text starts with the warning. Before returning it, checks that this visibility agrees with
    // parameter 506 being non-zero.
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
    // The PNG is warned about when read at the host's 2.2 with parameter 502 off, or at 1.0 with
    // it on; with 1.0 and 502 off, or 2.2 and 502 on, there is no warning, and the float EXR at
    // 2.2 gives none.
    struct Case {
        MSTR* file;
        float gamma; // 0: the host's file-input gamma (2.2)
        bool addGamma;
        bool warned;
    } cases[] = {
        {&png, 0.f, false, true}, {&png, 1.f, false, false},  {&png, 2.2f, true, false},
        {&png, 1.f, true, true},  {&exr, 2.2f, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUTF8(*c.file) + " gamma " + std::to_string(c.gamma) + " add " +
                     std::to_string(c.addGamma));
        image->SetMapName(c.file->c_str());
        image->SetCustomGamma(c.gamma);
        normal.pb()->SetValue(502, 0, c.addGamma ? 1 : 0);
        EXPECT_EQ(warning(), c.warned);
    }
}
