/*
 * Implements a constant-colour texmap whose colour comes from one of four methods chosen by the
 * method parameter: a swatch colour, an unclamped HDR triple, a blackbody temperature or a hex
 * string. baseColor turns the chosen method into a linear colour. Update applies the multiplier
 * and stores colour, alpha and mean intensity in mRender, which the evaluators, the viewport
 * bitmap and the export all read. The rollout's paint step enables only the active method's
 * controls and previews the clamped result with its 8-bit sRGB values. Every colour input's
 * accessor invalidates the UI, so the preview follows edits.
 */
#include <algorithm>
#include <cmath>
#include <cwctype>
#include <quenra/Blackbody.h>
#include "Exception.h"
#include "RolloutPaint.h"
#include "ColorTex.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(ColorTex);

namespace {

// Ids count up from 1200 in declaration order, so inserting an entry renumbers every later
// control.
enum Ctrl : int {
    IDC_METHOD_SOLID = 1200,
    IDC_METHOD_HDR,
    IDC_METHOD_KELVIN,
    IDC_METHOD_HEX,
    IDC_COLOR,
    IDC_HDR_R_EDIT,
    IDC_HDR_R_SPIN,
    IDC_HDR_G_EDIT,
    IDC_HDR_G_SPIN,
    IDC_HDR_B_EDIT,
    IDC_HDR_B_SPIN,
    IDC_TEMP_EDIT,
    IDC_TEMP_SPIN,
    IDC_HEX,
    IDC_LINEAR,
    IDC_ALPHA_EDIT,
    IDC_ALPHA_SPIN,
    IDC_MULT_EDIT,
    IDC_MULT_SPIN,
    IDC_PREVIEW_GROUP,
    IDC_PREVIEW_SWATCH,
    IDC_PREVIEW_TEXT,
};

constexpr const char* HDR_TIP =
    "Same as solid color, but with spinners allowing to set values higher than 1 or lower than 0";
constexpr const char* HEX_TIP =
    "Web hex color input (in form of #rrggbb). Leading pound character is optional.";
constexpr const char* LINEAR_TIP =
    "When unchecked, the input is assumed to be in gamma-corrected sRGB space, and "
    "gamma will be removed from it";
constexpr const char* ALPHA_TIP =
    "Texture alpha to output. When used with QuenraMtl, values lower than 1 will "
    "cause the texture output to be mixed with the corresponding color slot.";
constexpr const char* MULT_TIP = "Multiplies the result by a constant number.";

// Dialog resource of the rollout: unique within the library.
constexpr int IDD_COLOR_TEX = 0x4010;
const DialogTemplate rolloutTemplate{
    IDD_COLOR_TEX,
    {
        {IDC_METHOD_SOLID, CtrlKind::RadioButton, L"Solid color:"},
        {IDC_COLOR, CtrlKind::ColorSwatch, L""},
        {IDC_METHOD_HDR, CtrlKind::RadioButton, L"Solid HDR color:"},
        {IDC_HDR_R_EDIT, CtrlKind::Edit, L""},
        {IDC_HDR_R_SPIN, CtrlKind::Spinner, L"R:", FromUTF8(HDR_TIP)},
        {IDC_HDR_G_EDIT, CtrlKind::Edit, L""},
        {IDC_HDR_G_SPIN, CtrlKind::Spinner, L"G:", FromUTF8(HDR_TIP)},
        {IDC_HDR_B_EDIT, CtrlKind::Edit, L""},
        {IDC_HDR_B_SPIN, CtrlKind::Spinner, L"B:", FromUTF8(HDR_TIP)},
        {IDC_METHOD_KELVIN, CtrlKind::RadioButton, L"Kelvin temp.:"},
        {IDC_TEMP_EDIT, CtrlKind::Edit, L""},
        {IDC_TEMP_SPIN, CtrlKind::Spinner, L""},
        {IDC_METHOD_HEX, CtrlKind::RadioButton, L"Hex color:"},
        {IDC_HEX, CtrlKind::Edit, L"", FromUTF8(HEX_TIP)},
        {IDC_LINEAR, CtrlKind::CheckBox, L"Input values are in linear color space", FromUTF8(LINEAR_TIP)},
        {IDC_ALPHA_EDIT, CtrlKind::Edit, L""},
        {IDC_ALPHA_SPIN, CtrlKind::Spinner, L"Alpha:", FromUTF8(ALPHA_TIP)},
        {IDC_MULT_EDIT, CtrlKind::Edit, L""},
        {IDC_MULT_SPIN, CtrlKind::Spinner, L"Output multiplier:", FromUTF8(MULT_TIP)},
        {IDC_PREVIEW_GROUP, CtrlKind::Group, L"Result color preview"},
        {IDC_PREVIEW_SWATCH, CtrlKind::ColorSwatch, L"", L"", IDC_PREVIEW_GROUP},
        {IDC_PREVIEW_TEXT, CtrlKind::Static, L"", L"", IDC_PREVIEW_GROUP},
    }};

// Any change of the colour's inputs refreshes the preview.
class SolidAccessor : public PBAccessor {
public:
    // Ignores the value and only invalidates the block's UI, so the next paint recomputes which
    // controls are enabled and refreshes the preview. alpha and multiplier have no accessor and do
    // not trigger it.
    void Set(PB2Value&, ReferenceMaker* owner, ParamID, int, TimeValue) override {
        if (auto* tex = dynamic_cast<ColorTex*>(owner); tex && tex->pblock)
            tex->pblock->GetDesc()->InvalidateUI();
    }
};
SolidAccessor solidAccessor;

using P = ColorTex;

class ColorTexDlgProc : public PaintDlgProc {
protected:
    void paint(TimeValue t, IParamMap2* map, HWND hWnd) override {
        IParamBlock2* pb = map->GetParamBlock();
        auto* tex = dynamic_cast<ColorTex*>(pb->GetOwner());
        int m = pb->GetInt(P::method, t);
        // Each method's controls are enabled only while that method is selected.
        enableControls(hWnd, {IDC_COLOR}, m == P::METHOD_SOLID);
        enableControls(
            hWnd,
            {IDC_HDR_R_EDIT, IDC_HDR_R_SPIN, IDC_HDR_G_EDIT, IDC_HDR_G_SPIN, IDC_HDR_B_EDIT, IDC_HDR_B_SPIN},
            m == P::METHOD_HDR);
        enableControls(hWnd, {IDC_TEMP_EDIT, IDC_TEMP_SPIN}, m == P::METHOD_KELVIN);
        enableControls(hWnd, {IDC_HEX}, m == P::METHOD_HEX);
        // The range check keeps baseColor from reaching its failing default for a method outside 0
        // to 3.
        if (tex && m >= 0 && m <= 3) {
            Color c = tex->baseColor(t);
            // The preview clamps to [0, 1] and leaves out the multiplier and alpha.
            c.ClampMinMax();
            if (IColorSwatch* sw = GetIColorSwatch(GetDlgItem(hWnd, IDC_PREVIEW_SWATCH))) {
                sw->SetColor(c);
                ReleaseIColorSwatch(sw);
            }
            SetWindowText(GetDlgItem(hWnd, IDC_PREVIEW_TEXT), ColorTex::previewText(c).c_str());
        }
    }
};
ColorTexDlgProc dlgProc;

// method's radio buttons store 0 to 3 in the order solid, HDR, Kelvin, hex. The temperature is
// limited to 1000 to 50000 and defaults to 6500.
ParamBlockDesc2 colorTexPb(
    {0, "QuenraColorPb", "QuenraColorPb", &ColorTexTraits::descriptor(),
     P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0},
    {{0, &rolloutTemplate, L"Quenra Solid Color Texmap", 0, 0, &dlgProc}},
    {
        PInt(P::method, "method")
            .def(0)
            .range(0, 3)
            .radio({IDC_METHOD_SOLID, IDC_METHOD_HDR, IDC_METHOD_KELVIN, IDC_METHOD_HEX}, {0, 1, 2, 3})
            .accessor(&solidAccessor),
        PColor(P::color, "color").def(Color(1.f, 1.f, 1.f)).swatch(IDC_COLOR).accessor(&solidAccessor),
        PPoint3(P::colorHdr, "colorHdr")
            .def(Point3(1.f, 1.f, 1.f))
            .control(TYPE_SPINNER, {IDC_HDR_R_EDIT, IDC_HDR_R_SPIN, IDC_HDR_G_EDIT, IDC_HDR_G_SPIN,
                                    IDC_HDR_B_EDIT, IDC_HDR_B_SPIN})
            .tip(HDR_TIP)
            .accessor(&solidAccessor),
        PFloat(P::temperature, "temperature")
            .def(6500.f)
            .range(1000.f, 50000.f)
            .spinner(EDITTYPE_FLOAT, IDC_TEMP_EDIT, IDC_TEMP_SPIN)
            .accessor(&solidAccessor),
        PString(P::hexColor, "hexColor")
            .def("#FFFFFF")
            .editbox(IDC_HEX)
            .tip(HEX_TIP)
            .accessor(&solidAccessor),
        PBool(P::inputIsLinear, "inputIsLinear")
            .def(true)
            .checkbox(IDC_LINEAR)
            .tip(LINEAR_TIP)
            .accessor(&solidAccessor),
        PFloat(P::alpha, "alpha")
            .def(1.f)
            .range(0.f, 1.f)
            .spinner(EDITTYPE_FLOAT, IDC_ALPHA_EDIT, IDC_ALPHA_SPIN)
            .tip(ALPHA_TIP),
        PFloat(P::multiplier, "multiplier")
            .def(1.f)
            .range(0.f, 9999.f)
            .spinner(EDITTYPE_FLOAT, IDC_MULT_EDIT, IDC_MULT_SPIN)
            .tip(MULT_TIP),
    });

// Sign-preserving, so HDR components below zero stay finite.
float srgbToLinear(float c) { return std::copysign(std::pow(std::fabs(c), 2.2f), c); }

} // namespace

Color ColorTex::parseHex(std::string_view text) {
    std::string s;
    // '#', spaces and tabs are removed anywhere in the text, so "# ff 80 00" reads as "ff8000";
    // other whitespace is then trimmed only at the ends.
    for (char c : text)
        if (c != '#' && c != ' ' && c != '\t') s += c;
    auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!s.empty() && isSpace(s.front()))
        s.erase(s.begin());
    while (!s.empty() && isSpace(s.back()))
        s.pop_back();
    // Any length other than six characters after that yields pure red.
    if (s.size() != 6) return Color(1.f, 0.f, 0.f);
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        // A character that is not a hex digit reads as 0, so "zz0000" parses as black.
        return 0;
    };
    float ch[3];
    for (int i = 0; i < 3; ++i)
        ch[i] = float(nibble(s[size_t(2 * i)]) * 16 + nibble(s[size_t(2 * i + 1)])) / 255.f;
    return Color(srgbToLinear(ch[0]), srgbToLinear(ch[1]), srgbToLinear(ch[2]));
}

MSTR ColorTex::previewText(const Color& c) {
    // Inverts the 2.2 power after clamping and rounds: linear 0.22 shows as 128, and 2.0 shows as
    // 255.
    auto v = [](float x) { return std::lround(255.f * std::pow(std::clamp(x, 0.f, 1.f), 1.f / 2.2f)); };
    return FromUTF8("sRGB 8bit values:\nR: " + std::to_string(v(c.r)) + ", G: " + std::to_string(v(c.g)) +
                    ", B: " + std::to_string(v(c.b)));
}

Color ColorTex::baseColor(TimeValue t) {
    // The linear flag affects only the swatch and HDR methods; the Kelvin and hex results skip
    // this step.
    auto gamma = [&](Color c) {
        if (!pblock->GetInt(inputIsLinear, t))
            c = Color(srgbToLinear(c.r), srgbToLinear(c.g), srgbToLinear(c.b));
        return c;
    };
    switch (pblock->GetInt(method, t)) {
    case METHOD_SOLID:
        return gamma(pblock->GetColor(color, t));
    case METHOD_HDR: {
        Point3 p = pblock->GetPoint3(colorHdr, t);
        return gamma(Color(p.x, p.y, p.z));
    }
    case METHOD_KELVIN: {
        // The blackbody colour is used as returned, with no gamma step.
        Rgb c = blackbodyNormalizedRgb(pblock->GetFloat(temperature, t));
        return Color(c.r, c.g, c.b);
    }
    case METHOD_HEX: {
        const MCHAR* hex = pblock->GetStr(hexColor, t);
        // A null string is treated as empty, which yields red.
        return parseHex(ToUTF8(hex ? hex : L""));
    }
    default:
        // Any other method value fails instead of returning a colour.
        QUENRA_FAIL();
    }
}

void ColorTex::Update(TimeValue t, Interval& valid) {
    // The multiplier scales rgb only, and alpha comes straight from its parameter. For example,
    // 0.5 grey with multiplier 4 gives 2 in each channel and an intensity of 2.
    Color c = baseColor(t) * pblock->GetFloat(multiplier, t);
    mRender.color = AColor(c, pblock->GetFloat(alpha, t));
    mRender.intensity = (c.r + c.g + c.b) / 3.f;
    // Intersects valid with the block's validity at t.
    pblock->GetValidity(t, valid);
}

// Both evaluators return what the last Update stored and ignore the shade context.
AColor ColorTex::EvalColor(ShadeContext&) { return mRender.color; }
float ColorTex::EvalMono(ShadeContext&) { return mRender.intensity; }

Bitmap* ColorTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL, int, int) {
    // Update runs first so the bitmap shows the colour at t; this also overwrites mRender.
    Update(t, valid);
    BitmapInfo bi;
    // A one-pixel float image with gamma 1 keeps the unclamped linear colour. The source bitmap is
    // deleted once converted.
    bi.SetType(BMM_FLOAT_RGBA_32);
    bi.SetWidth(1);
    bi.SetHeight(1);
    bi.SetFlags(MAP_HAS_ALPHA);
    bi.SetCustomGamma(1.f);
    Bitmap* bmp = TheManager->Create(&bi);
    // Fails through QUENRA_FAIL when the bitmap cannot be created.
    if (!bmp) QUENRA_FAIL();
    BMM_Color_fl px(mRender.color.r, mRender.color.g, mRender.color.b, mRender.color.a);
    bmp->PutPixels(0, 0, 1, &px);
    Bitmap* image = thmaker.BitmapToDIB(bmp, 3, 0, FALSE, FALSE);
    bmp->DeleteThis();
    return image;
}

// Writes whatever the last Update stored, multiplier and alpha included, as class "Solid".
bool ColorTex::exportMap(IResourceManager*, const ExportChild&, XmlWriterNode node) {
    node.addAttribute("class", "Solid");
    node.setValue(toRgb(mRender.color));
    return true;
}

} // namespace Quenra
