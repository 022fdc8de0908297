/*
 * Defines the ambient occlusion texmap's rollout and parameter block, and turns the parameters
 * into a render copy at each Update. Update reads every parameter at time t, converts spread and
 * directionality into the shader's exponents, and picks an exclude rule and sub-maps; it then
 * replaces mRender in one step. After that, EvalColor, EvalMono and exportMap only read mRender.
 * EvalColor blends the two colours by the occlusion the core shader returns, or by a square-ring
 * preview pattern in the material editor. exportMap writes the same blend as a Mix node whose
 * amount is the shader's own export.
 */
#include <algorithm>
#include <cmath>
#include "MapCommon/NodeLists.h"
#include "MapCommon/RendererContext.h"
#include "RolloutPaint.h"
#include "AoTex.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(AoTex);

namespace {

// Control IDs of the rollout, numbered upward from 2000; each ID ties a rolloutTemplate entry to
// the parameter-block control that drives it.
enum Ctrl : int {
    IDC_OCCLUDED = 2000,
    IDC_OCCLUDED_MAP,
    IDC_OCCLUDED_ON,
    IDC_UNOCCLUDED,
    IDC_UNOCCLUDED_MAP,
    IDC_UNOCCLUDED_ON,
    IDC_SAMPLES_EDIT,
    IDC_SAMPLES_SPIN,
    IDC_DISTANCE_EDIT,
    IDC_DISTANCE_SPIN,
    IDC_DISTANCE_MAP,
    IDC_DISTANCE_ON,
    IDC_DIRECTIONALITY_EDIT,
    IDC_DIRECTIONALITY_SPIN,
    IDC_SPREAD_EDIT,
    IDC_SPREAD_SPIN,
    IDC_INVERT,
    IDC_OFFSET_X_EDIT,
    IDC_OFFSET_X_SPIN,
    IDC_OFFSET_Y_EDIT,
    IDC_OFFSET_Y_SPIN,
    IDC_OFFSET_Z_EDIT,
    IDC_OFFSET_Z_SPIN,
    IDC_EXCLUDE_GROUP,
    IDC_EXCLUDE_NONE,
    IDC_EXCLUDE_LIST,
    IDC_EXCLUDE_OTHER,
    IDC_EXCLUDE_SAME,
    IDC_EXCLUDE_BUTTON,
};

// Each tip is used twice: converted to wide text as the control's tooltip in rolloutTemplate, and
// as the parameter's tip in the block.
constexpr const char* SAMPLES_TIP =
    "How many samples to use. Higher value will render slower, but will produce clean results faster. "
    "Even low value will eventually converge to a clean image.";
constexpr const char* DISTANCE_TIP =
    "Limits the maximum distance a ray travels before it is assumed it left the scene. Low values make it "
    "possible to use AO even in closed environments";
constexpr const char* DIRECTIONALITY_TIP =
    "How much will be the tested rays concentrated around the normal. With low value, all directions will "
    "be considered equally. Increasing the value causes the shader to be more dependent on whether the "
    "direction directly above the surface is occluded or not.";
constexpr const char* SPREAD_TIP =
    "Changes how rapidly does the occluded color replace the un-occluded one when increasing the occlusion.";
constexpr const char* INVERT_TIP =
    "Inverts the ray direction, causing the occlusion to be computed from below the surface, not above.";
constexpr const char* OFFSETS_TIP = "Offsets the generated rays in either of the world XYZ axes. This is "
                                    "useful e.g. when simulating wear from leaking water.";
constexpr const char* EXCLUDE_TIP =
    "Different ways to limit the effect.\r\n\r\n-\"None\" calculates full occlusion.\r\n-\"Use exclude "
    "list\" excludes particular selected objects.\r\n-\"Only the same object occludes\" calculates the "
    "occlusion only using the same object, completely ignoring all neighbouring objects.\r\n-\"Only other "
    "objects occlude\" is the exact opposite of the previous one.";

// Rollout layout: each entry pairs a control ID with its kind and label; the four exclude radio
// buttons and the exclude button belong to IDC_EXCLUDE_GROUP.
const DialogTemplate rolloutTemplate{
    0x4020,
    {
        {IDC_OCCLUDED, CtrlKind::ColorSwatch, L"Occluded color:"},
        {IDC_OCCLUDED_ON, CtrlKind::CheckBox, L""},
        {IDC_OCCLUDED_MAP, CtrlKind::MapButton, L"None"},
        {IDC_UNOCCLUDED, CtrlKind::ColorSwatch, L"Unoccluded color:"},
        {IDC_UNOCCLUDED_ON, CtrlKind::CheckBox, L""},
        {IDC_UNOCCLUDED_MAP, CtrlKind::MapButton, L"None"},
        {IDC_SAMPLES_EDIT, CtrlKind::Edit, L""},
        {IDC_SAMPLES_SPIN, CtrlKind::Spinner, L"Max samples:", FromUTF8(SAMPLES_TIP)},
        {IDC_DISTANCE_EDIT, CtrlKind::Edit, L""},
        {IDC_DISTANCE_SPIN, CtrlKind::Spinner, L"Max distance:", FromUTF8(DISTANCE_TIP)},
        {IDC_DISTANCE_ON, CtrlKind::CheckBox, L""},
        {IDC_DISTANCE_MAP, CtrlKind::MapButton, L"None"},
        {IDC_DIRECTIONALITY_EDIT, CtrlKind::Edit, L""},
        {IDC_DIRECTIONALITY_SPIN, CtrlKind::Spinner, L"Ray directionality:", FromUTF8(DIRECTIONALITY_TIP)},
        {IDC_SPREAD_EDIT, CtrlKind::Edit, L""},
        {IDC_SPREAD_SPIN, CtrlKind::Spinner, L"Color spread:", FromUTF8(SPREAD_TIP)},
        {IDC_INVERT, CtrlKind::CheckBox, L"Invert normals", FromUTF8(INVERT_TIP)},
        {IDC_OFFSET_X_EDIT, CtrlKind::Edit, L""},
        {IDC_OFFSET_X_SPIN, CtrlKind::Spinner, L"Direction offsets: X:", FromUTF8(OFFSETS_TIP)},
        {IDC_OFFSET_Y_EDIT, CtrlKind::Edit, L""},
        {IDC_OFFSET_Y_SPIN, CtrlKind::Spinner, L"Y:", FromUTF8(OFFSETS_TIP)},
        {IDC_OFFSET_Z_EDIT, CtrlKind::Edit, L""},
        {IDC_OFFSET_Z_SPIN, CtrlKind::Spinner, L"Z:", FromUTF8(OFFSETS_TIP)},
        {IDC_EXCLUDE_GROUP, CtrlKind::Group, L"Excludes"},
        {IDC_EXCLUDE_NONE, CtrlKind::RadioButton, L"No excludes", FromUTF8(EXCLUDE_TIP), IDC_EXCLUDE_GROUP},
        {IDC_EXCLUDE_LIST, CtrlKind::RadioButton, L"Use exclude list:", FromUTF8(EXCLUDE_TIP),
         IDC_EXCLUDE_GROUP},
        {IDC_EXCLUDE_OTHER, CtrlKind::RadioButton, L"Only other objects occlude", FromUTF8(EXCLUDE_TIP),
         IDC_EXCLUDE_GROUP},
        {IDC_EXCLUDE_SAME, CtrlKind::RadioButton, L"Only the same object occludes", FromUTF8(EXCLUDE_TIP),
         IDC_EXCLUDE_GROUP},
        {IDC_EXCLUDE_BUTTON, CtrlKind::Button, L"[Include/exclude...]", L"", IDC_EXCLUDE_GROUP},
    }};

using P = AoTex;

// The include/exclude button opens the host's dialog on the map's list.
class AoTexDlgProc : public ParamMap2UserDlgProc {
public:
    // Returning FALSE for every other message leaves it to the parameter map; the button click
    // opens the node-list editor on excludeList, passing includeMod along with it.
    INT_PTR DlgProc(TimeValue, IParamMap2* map, HWND, UINT msg, WPARAM wParam, LPARAM) override {
        if (msg != WM_COMMAND || LOWORD(wParam) != IDC_EXCLUDE_BUTTON) return FALSE;
        editNodeList(map->GetParamBlock(), P::excludeList, P::includeMod);
        return TRUE;
    }
    // dlgProc is a static object, so DeleteThis must do nothing.
    void DeleteThis() override {}
};
AoTexDlgProc dlgProc;

// Each direction offset lies within [-10, 10]; values outside are refused.
class OffsetsValidator : public PBValidator {
public:
    // The negated test also refuses NaN, which fails both comparisons; e.g. (0, -10, 10.5) is
    // refused because of its Z.
    BOOL Validate(PB2Value& v) override {
        for (int i = 0; i < 3; ++i)
            if (!(v.p[i] >= -10.f && v.p[i] <= 10.f)) return FALSE;
        return TRUE;
    }
};
OffsetsValidator offsetsValidator;

// Binds each ParamId to its control, default and range. The subtex indices 0, 1 and 2 order the
// three sub-map slots, and each names the boolean that switches it on. excludeMode's radio values
// 0 to 3 are the ones Update's switch reads.
ParamBlockDesc2 aoTexPb(
    {0, "QuenraAoPb", "QuenraAoPb", &AoTexTraits::descriptor(), P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1,
     0},
    {{0, &rolloutTemplate, L"Quenra Ambient Occlusion Texmap", 0, 0, &dlgProc}},
    {
        PColor(P::colorOccluded, "colorOccluded", P_ANIMATABLE)
            .def(Color(0.f, 0.f, 0.f))
            .swatch(IDC_OCCLUDED),
        PColor(P::colorUnoccluded, "colorUnoccluded", P_ANIMATABLE)
            .def(Color(1.f, 1.f, 1.f))
            .swatch(IDC_UNOCCLUDED),
        PInt(P::samplesCount, "samplesCount", P_ANIMATABLE)
            .def(16)
            .range(4, 999)
            .spinner(EDITTYPE_INT, IDC_SAMPLES_EDIT, IDC_SAMPLES_SPIN)
            .tip(SAMPLES_TIP),
        PWorld(P::maxDistance, "maxDistance", P_ANIMATABLE)
            .def(100.f)
            .range(0.0001f, 10000000.f)
            .spinner(EDITTYPE_UNIVERSE, IDC_DISTANCE_EDIT, IDC_DISTANCE_SPIN)
            .tip(DISTANCE_TIP),
        PFloat(P::rayDirectionality, "rayDirectionality", P_ANIMATABLE)
            .def(0.f)
            .range(0.f, 1.f)
            .spinner(EDITTYPE_FLOAT, IDC_DIRECTIONALITY_EDIT, IDC_DIRECTIONALITY_SPIN)
            .tip(DIRECTIONALITY_TIP),
        PFloat(P::colorSpread, "colorSpread", P_ANIMATABLE)
            .def(0.f)
            .range(-1.f, 1.f)
            .spinner(EDITTYPE_FLOAT, IDC_SPREAD_EDIT, IDC_SPREAD_SPIN)
            .tip(SPREAD_TIP),
        PBool(P::invert, "invert").def(false).checkbox(IDC_INVERT).tip(INVERT_TIP),
        PTexmap(P::texmapOccluded, "texmapOccluded")
            .subtex(0, "Occluded", P::texmapOccludedOn)
            .mapbutton(IDC_OCCLUDED_MAP),
        PTexmap(P::texmapUnoccluded, "texmapUnoccluded")
            .subtex(1, "Unoccluded", P::texmapUnoccludedOn)
            .mapbutton(IDC_UNOCCLUDED_MAP),
        PTexmap(P::texmapDistance, "texmapDistance")
            .subtex(2, "Distance", P::texmapDistanceOn)
            .mapbutton(IDC_DISTANCE_MAP),
        PBool(P::texmapOccludedOn, "texmapOccludedOn").def(true).checkbox(IDC_OCCLUDED_ON),
        PBool(P::texmapUnoccludedOn, "texmapUnoccludedOn").def(true).checkbox(IDC_UNOCCLUDED_ON),
        PBool(P::texmapDistanceOn, "texmapDistanceOn").def(true).checkbox(IDC_DISTANCE_ON),
        PPoint3(P::directionOffsets, "directionOffsets", P_ANIMATABLE)
            .def(Point3(0.f, 0.f, 0.f))
            .validator(&offsetsValidator)
            .control(TYPE_SPINNER, {IDC_OFFSET_X_EDIT, IDC_OFFSET_X_SPIN, IDC_OFFSET_Y_EDIT,
                                    IDC_OFFSET_Y_SPIN, IDC_OFFSET_Z_EDIT, IDC_OFFSET_Z_SPIN})
            .tip(OFFSETS_TIP),
        PInt(P::excludeMode, "excludeMode")
            .def(0)
            .range(0, 3)
            .radio({IDC_EXCLUDE_NONE, IDC_EXCLUDE_LIST, IDC_EXCLUDE_OTHER, IDC_EXCLUDE_SAME}, {0, 1, 2, 3})
            .tip(EXCLUDE_TIP),
        PNode(P::excludeList, "excludeList").tab(0),
        PBool(P::includeMod, "includeMod").def(false),
    });

// Forces the alpha of a parameter colour to 1 so both ends of the blend are opaque.
AColor opaque(const Color& c) { return AColor(c.r, c.g, c.b, 1.f); }

// Passed to the shader's export to name exclude-list nodes; the pointer it receives is cast to an
// INode.
String nodeName(const void* node) {
    return String(ToUTF8(static_cast<INode*>(const_cast<void*>(node))->GetName()));
}

} // namespace

// Maps spread s to an exponent: s = 0 gives 1; positive s gives 1/(20s*s+1), e.g. s = 0.5 gives
// 1/6 and s = 1 gives 1/21; negative s gives 20|s^5|+1, e.g. s = -0.5 gives 1.625 and s = -1 gives
// 21. The same exponent bends the preview ramp in EvalColor.
float AoTex::spreadExponent(float s) {
    return s >= 0.f ? 1.f / (20.f * s * s + 1.f) : 20.f * std::fabs(std::pow(s, 5.f)) + 1.f;
}

void AoTex::Update(TimeValue t, Interval& valid) {
    // Built in a local and moved into mRender only after every field has been computed.
    RenderCopy r;
    r.spread = spreadExponent(pblock->GetFloat(colorSpread, t));
    r.shader.setSamples(pblock->GetInt(samplesCount, t));
    // Directionality d becomes d^10 * 999: 0 stays 0, 0.5 gives about 0.98 and 1 gives 999, so
    // most of the slider's effect sits near its top.
    r.shader.setDirectionalityExponent(std::pow(pblock->GetFloat(rayDirectionality, t), 10.f) * 999.f);
    r.shader.setSpreadExponent(r.spread);
    r.shader.setInvert(pblock->GetInt(invert, t) != 0);
    Point3 o = pblock->GetPoint3(directionOffsets, t);
    r.shader.setDirectionOffsets(Dir(o.x, o.y, o.z));
    // Radio value 2 is the "Only other objects occlude" button and 3 is "Only the same object
    // occludes", so each case hands the shader the rule its button names; any value outside 0..3
    // fails.
    switch (pblock->GetInt(excludeMode, t)) {
    case EXCLUDE_NONE:
        break;
    case EXCLUDE_LIST:
        r.shader.setExcludeList(collectNodeList(pblock, excludeList, includeMod));
        break;
    case EXCLUDE_SAME_OBJECT:
        r.shader.setExcludeMode(ExcludeMode::ONLY_OTHER_OBJECTS);
        break;
    case EXCLUDE_OTHER_OBJECTS:
        r.shader.setExcludeMode(ExcludeMode::ONLY_SAME_OBJECT);
        break;
    default:
        QUENRA_FAIL();
    }
    r.occluded = opaque(pblock->GetColor(colorOccluded, t));
    r.unoccluded = opaque(pblock->GetColor(colorUnoccluded, t));
    // A switched-off or empty slot leaves the pointer null, and EvalColor then uses the plain
    // colour.
    if (pblock->GetInt(texmapOccludedOn, t)) r.occludedMap = pblock->GetTexmap(texmapOccluded, t);
    if (pblock->GetInt(texmapUnoccludedOn, t)) r.unoccludedMap = pblock->GetTexmap(texmapUnoccluded, t);
    if (pblock->GetInt(texmapDistanceOn, 0)) r.distanceMap = pblock->GetTexmap(texmapDistance, t);
    r.maxDistance = pblock->GetFloat(maxDistance, t);
    // Sub-maps are updated here, and their validity narrows valid together with the block's own.
    for (Texmap* m : {r.occludedMap, r.unoccludedMap, r.distanceMap})
        if (m) m->Update(t, valid);
    pblock->GetValidity(t, valid);
    mRender = std::move(r);
}

AColor AoTex::EvalColor(ShadeContext& sc) {
    AColor cached;
    // The context's cache holds this map's result for the current shading point; a hit skips the
    // evaluation.
    if (sc.GetCache(this, cached)) return cached;
    // a is the occluded share, where 1 means fully occluded. A context that is neither the
    // renderer's nor the material editor's keeps a = 1 and gets the occluded side.
    float a = 1.f;
    if (IShadeContext* core = coreContextOfExact(sc)) {
        // The distance map scales maxDistance, e.g. 100 * 0.25 = 25 units; without one the full
        // distance is used.
        float distance =
            mRender.maxDistance * (mRender.distanceMap ? mRender.distanceMap->EvalMono(sc) : 1.f);
        a = mRender.shader.eval(*core, distance);
    } else if (sc.InMtlEditor()) {
        Point3 uvw = sc.UVW(0);
        // Preview: d runs from 0 at the UV centre to 1 at the square's edges, and d^spread bends
        // it; e.g. u = 0.75, v = 0.5 gives d = 0.5, and with spread 1 that gives a = 0.5.
        float d = std::max(std::fabs(2.f * uvw.x - 1.f), std::fabs(2.f * uvw.y - 1.f));
        a = std::clamp(std::pow(d, mRender.spread), 0.f, 1.f);
    }
    AColor occluded = mRender.occludedMap ? mRender.occludedMap->EvalColor(sc) : mRender.occluded;
    AColor unoccluded = mRender.unoccludedMap ? mRender.unoccludedMap->EvalColor(sc) : mRender.unoccluded;
    // Linear mix: a = 0 gives the unoccluded side and a = 1 the occluded one.
    AColor result = unoccluded * (1.f - a) + occluded * a;
    sc.PutCache(this, result);
    return result;
}

float AoTex::EvalMono(ShadeContext& sc) {
    // Plain average of the three channels; alpha is ignored.
    AColor c = EvalColor(sc);
    return (c.r + c.g + c.b) / 3.f;
}

// Exports the map as a Mix whose amount is the occlusion shader, so slot a (unoccluded) blends
// into slot b (occluded) as in EvalColor.
bool AoTex::exportMap(IResourceManager*, const ExportChild& exportChild, XmlWriterNode node) {
    node.addAttribute("class", "Mix");
    XmlWriterNode amount = node.addChild("amountB").addChild("map");
    // The shader writes its own settings into the amount map, naming nodes through nodeName.
    mRender.shader.exportMap(amount, nodeName);
    amount.addChild("maxDistance", mRender.maxDistance);
    // The distance map is written only when set, with black as its default.
    if (mRender.distanceMap)
        exportSlot(exportChild, amount, "mappedDistance", mRender.distanceMap, Rgb::BLACK);
    exportSlot(exportChild, node, "a", mRender.unoccludedMap, toRgb(mRender.unoccluded));
    exportSlot(exportChild, node, "b", mRender.occludedMap, toRgb(mRender.occluded));
    return true;
}

} // namespace Quenra
