/*
 * Checks the solid colour map, which takes its colour from the swatch by default, from the HDR
 * triple with method 1, from a Kelvin temperature with method 2 and from a hex code with method 3.
 * Each case is evaluated at one UVW point, with the multiplier scaling the result and alpha
 * setting its alpha. A method outside these fails in Update with a Quenra::Exception. Export
 * writes the multiplied colour as a Solid map, and the editor rollout previews the swatch in sRGB.
 */
#include <ExportableTexmap.h>
#include <quenra/Xml.h>
#include "Exception.h"
#include "map_fixtures.h"

using namespace qtest;
using Quenra::Dir;
using Quenra::Pos;
using Quenra::UvwContext;

class ColorMap : public Library {};

TEST_F(ColorMap, HexCodes) {
    Made<Texmap> map("QuenraColor");
    map.pb()->SetValue(method, 0, 3);
    // An 8-bit channel is linearised with exponent 2.2, so the 80 of ff8000 gives (128/255)^2.2 ≈
    // 0.2195, as the last check pins.
    float orange = std::pow(128.f / 255.f, 2.2f);
    struct Case {
        const wchar_t* code;
        float r, g, b;
    } cases[] = {
        {L"ff8000", 1.f, orange, 0.f}, {L"#FF8000", 1.f, orange, 0.f}, {L"  #ff 80\t00 ", 1.f, orange, 0.f},
        {L"F80", 1.f, 0.f, 0.f},       {L"", 1.f, 0.f, 0.f},           {L"#ff80001", 1.f, 0.f, 0.f},
        {L"##000000", 0.f, 0.f, 0.f},  {L"zz0000", 0.f, 0.f, 0.f},
    };
    UvwContext sc;
    sc.uvw.push(Pos());
    // Blanks, tabs, one leading '#' and letter case are ignored. A code of the wrong length (3 or
    // 7 digits, or empty) reads as red, while "##000000" and "zz0000" read as black.
    for (const Case& c : cases) {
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
    // The default colour is white, so a multiplier of 2 gives 2 in every channel and 2 as the mono
    // value.
    pb->SetValue(multiplier, 0, 2.f);
    pb->SetValue(alpha, 0, 0.5f);
    expectColor(evalAt(map.get(), sc), 2.f, 2.f, 2.f, 0.5f);
    EXPECT_FLOAT_EQ(map->EvalMono(sc), 2.f);
    EXPECT_EQ(map->EvalNormalPerturb(sc), Point3());

    pb->SetValue(multiplier, 0, 1.f);
    pb->SetValue(method, 0, 1);
    pb->SetValue(colorHdr, 0, Point3(4.f, -1.f, 0.5f));
    // With the input marked non-linear, each HDR component is raised to 2.2, so 4 becomes about
    // 21.1 and 0.5 about 0.218.
    pb->SetValue(inputIsLinear, 0, 0);
    // A negative HDR component keeps its sign instead of turning into NaN.
    expectColor(evalAt(map.get(), sc), std::pow(4.f, 2.2f), -1.f, std::pow(0.5f, 2.2f), 0.5f);

    pb->SetValue(method, 0, 2);
    // Whatever the temperature, the colour is scaled so its brightest channel is exactly 1.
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
    EXPECT_TRUE(exportable->exportMap(nullptr, {}, node));
    EXPECT_EQ(node.getAttribute("class").buildAscii(), "Solid");
    // The swatch (0.5, 0.25, 1) times the multiplier 2 is written as the node's value.
    EXPECT_EQ(node.getValue().buildAscii(), "1 0.5 2");

    HWND r = nullptr;
    auto dlg = HostUI::EditInMtlEditor(map.get());
    ASSERT_NE(dlg, nullptr);
    for (HWND h : HostUI::Rollouts())
        if (HostUI::GetRollout(h).title == MSTR(L"Quenra Solid Color Texmap")) r = h;
    ASSERT_NE(r, nullptr);
    HostUI::Pump();
    bool sawText = false;
    for (int id : HostUI::GetRollout(r).controlIds) {
        HostUI::ControlState c = HostUI::GetControl(r, id);
        if (c.kind == CtrlKind::Static && c.text.find(L"sRGB 8bit values:") == 0) {
            // The preview ignores the multiplier and encodes with exponent 1/2.2. So 0.5 gives
            // 0.5^(1/2.2)·255 ≈ 186, and 0.25 gives 136.
            EXPECT_EQ(c.text, MSTR(L"sRGB 8bit values:\nR: 186, G: 136, B: 255"));
            sawText = true;
        }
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
    ASSERT_EQ(spinners.size(), 3u);
    HostUI::SetSpinner(spinners[1], 3.5);
    // The HDR triple starts at (1, 1, 1), and only the middle component takes the spinner's 3.5.
    EXPECT_EQ(map.pb()->GetPoint3(colorHdr), Point3(1.f, 3.5f, 1.f));
    EXPECT_DOUBLE_EQ(HostUI::GetControl(spinners[1]).value, 3.5);
    HostUI::CloseMtlEditor();
}
