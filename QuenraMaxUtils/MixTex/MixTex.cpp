/*
 * Texture map that evaluates a top and a base layer, each a constant colour or an enabled sub-map
 * scaled by a multiplier and an offset. It combines them with one of fourteen operations and fades
 * from the base to that result by a mix amount. Update snapshots every parameter into the
 * RenderCopy, and the Eval methods read only that snapshot. So Update must run before shading, and
 * its values stay fixed until the next Update. exportMap writes the snapshot for the renderer, but
 * only for add, subtract, multiply and mix.
 */
#include <cmath>
#include "Exception.h"
#include "MapCommon/UvwContext.h"
#include "MixTex.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(MixTex);

namespace {

// Control ids start at 1600 and count up in declaration order. The rollout template and the
// parameter block both refer to them, so the three lists must stay in step.
enum Ctrl : int {
    IDC_OPERATION = 1600,
    IDC_AMOUNT_EDIT,
    IDC_AMOUNT_SPIN,
    IDC_AMOUNT_MAP,
    IDC_AMOUNT_ON,
    IDC_TOP_GROUP,
    IDC_TOP_COLOR,
    IDC_TOP_MAP,
    IDC_TOP_ON,
    IDC_TOP_MULT_EDIT,
    IDC_TOP_MULT_SPIN,
    IDC_TOP_CONTRAST_EDIT,
    IDC_TOP_CONTRAST_SPIN,
    IDC_BASE_GROUP,
    IDC_BASE_COLOR,
    IDC_BASE_MAP,
    IDC_BASE_ON,
    IDC_BASE_MULT_EDIT,
    IDC_BASE_MULT_SPIN,
    IDC_BASE_CONTRAST_EDIT,
    IDC_BASE_CONTRAST_SPIN,
};

// Rollout layout: each entry ties a control id to a kind and label, and layer controls name their
// group box as parent.
const DialogTemplate rolloutTemplate{
    0x4020,
    {
        {IDC_OPERATION, CtrlKind::ComboBox, L"Mix Operation:"},
        {IDC_AMOUNT_EDIT, CtrlKind::Edit, L""},
        {IDC_AMOUNT_SPIN, CtrlKind::Spinner, L"Mix amount:"},
        {IDC_AMOUNT_MAP, CtrlKind::MapButton, L""},
        {IDC_AMOUNT_ON, CtrlKind::CheckBox, L""},
        {IDC_TOP_GROUP, CtrlKind::Group, L"Top layer"},
        {IDC_TOP_COLOR, CtrlKind::ColorSwatch, L"Input:", L"", IDC_TOP_GROUP},
        {IDC_TOP_MAP, CtrlKind::MapButton, L"", L"", IDC_TOP_GROUP},
        {IDC_TOP_ON, CtrlKind::CheckBox, L"", L"", IDC_TOP_GROUP},
        {IDC_TOP_MULT_EDIT, CtrlKind::Edit, L"", L"", IDC_TOP_GROUP},
        {IDC_TOP_MULT_SPIN, CtrlKind::Spinner, L"Multiplier:", L"", IDC_TOP_GROUP},
        {IDC_TOP_CONTRAST_EDIT, CtrlKind::Edit, L"", L"", IDC_TOP_GROUP},
        {IDC_TOP_CONTRAST_SPIN, CtrlKind::Spinner, L"Contrast:", L"", IDC_TOP_GROUP},
        {IDC_BASE_GROUP, CtrlKind::Group, L"Base layer"},
        {IDC_BASE_COLOR, CtrlKind::ColorSwatch, L"Input:", L"", IDC_BASE_GROUP},
        {IDC_BASE_MAP, CtrlKind::MapButton, L"", L"", IDC_BASE_GROUP},
        {IDC_BASE_ON, CtrlKind::CheckBox, L"", L"", IDC_BASE_GROUP},
        {IDC_BASE_MULT_EDIT, CtrlKind::Edit, L"", L"", IDC_BASE_GROUP},
        {IDC_BASE_MULT_SPIN, CtrlKind::Spinner, L"Multiplier:", L"", IDC_BASE_GROUP},
        {IDC_BASE_CONTRAST_EDIT, CtrlKind::Edit, L"", L"", IDC_BASE_GROUP},
        {IDC_BASE_CONTRAST_SPIN, CtrlKind::Spinner, L"Contrast:", L"", IDC_BASE_GROUP},
    }};

using P = MixTex;

// The parameter block ties each ParamId to a rollout control. The stored integer of mixOperation
// indexes the Operation enum, so the combo strings must keep the enum's order. Each texmap slot is
// a sub-texture whose check box parameter says whether it is used.
ParamBlockDesc2 mixTexPb(
    {0, "QuenraMixPb", "QuenraMixPb", &MixTexTraits::descriptor(), P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION,
     1, 0},
    {{0, &rolloutTemplate, L"Quenra Mixture Texmap"}},
    {
        PInt(P::mixOperation, "mixOperation")
            .def(0)
            .range(0, 13)
            .combo(IDC_OPERATION,
                   {"Add", "Subtract", "Multiply", "Divide", "Minimum", "Maximum", "Mix", "Gamma",
                    "Difference", "Screen", "Overlay", "Color dodge", "Color burn", "Linear burn"}),
        PFloat(P::mixAmount, "mixAmount")
            .def(1.f)
            .range(0.f, 1.f)
            .spinner(EDITTYPE_FLOAT, IDC_AMOUNT_EDIT, IDC_AMOUNT_SPIN),
        PFloat(P::multiplierTop, "multiplierTop")
            .def(1.f)
            .range(-100000.f, 100000.f)
            .spinner(EDITTYPE_FLOAT, IDC_TOP_MULT_EDIT, IDC_TOP_MULT_SPIN),
        PFloat(P::scaleBottom, "scaleBottom")
            .def(1.f)
            .range(-100000.f, 100000.f)
            .spinner(EDITTYPE_FLOAT, IDC_BASE_MULT_EDIT, IDC_BASE_MULT_SPIN),
        PFloat(P::offsetTop, "offsetTop")
            .def(0.f)
            .range(-10.f, 10.f)
            .spinner(EDITTYPE_FLOAT, IDC_TOP_CONTRAST_EDIT, IDC_TOP_CONTRAST_SPIN),
        PFloat(P::offfsetBottom, "offfsetBottom")
            .def(0.f)
            .range(-100000.f, 100000.f)
            .spinner(EDITTYPE_FLOAT, IDC_BASE_CONTRAST_EDIT, IDC_BASE_CONTRAST_SPIN),
        PTexmap(P::texmapTop, "texmapTop").subtex(0, "Top", P::texmapTopOn).mapbutton(IDC_TOP_MAP),
        PTexmap(P::texmapBottom, "texmapBottom")
            .subtex(1, "Bottom", P::texmapBottomOn)
            .mapbutton(IDC_BASE_MAP),
        PTexmap(P::texmapMix, "texmapMix").subtex(2, "Mix amount", P::texmapMixOn).mapbutton(IDC_AMOUNT_MAP),
        PColor(P::colorBottom, "colorBottom").def(Color(0.f, 0.f, 0.f)).swatch(IDC_BASE_COLOR),
        PColor(P::colorTop, "colorTop").def(Color(1.f, 1.f, 1.f)).swatch(IDC_TOP_COLOR),
        PBool(P::texmapMixOn, "texmapMixOn").def(true).checkbox(IDC_AMOUNT_ON),
        PBool(P::texmapTopOn, "texmapTopOn").def(true).checkbox(IDC_TOP_ON),
        PBool(P::texmapBottomOn, "texmapBottomOn").def(true).checkbox(IDC_BASE_ON),
    });

// Scales a layer's colour channel by channel as c * multiplier + offset and leaves alpha
// untouched. For example, 0.5 with multiplier 2 and offset -0.1 gives 0.9. With no map the
// constant colour is used.
AColor scaled(Texmap* map, const AColor& constant, float multiplier, float offset, ShadeContext& sc) {
    AColor c = map ? map->EvalColor(sc) : constant;
    return AColor(c.r * multiplier + offset, c.g * multiplier + offset, c.b * multiplier + offset, c.a);
}

// The map when its check box is on.
Texmap* slotMap(IParamBlock2* pb, ParamID map, ParamID on, TimeValue t) {
    // A null result makes the evaluation fall back to the slot's constant colour, or to the
    // constant amount for the mix slot.
    return pb->GetInt(on, t) ? pb->GetTexmap(map, t) : nullptr;
}

} // namespace

namespace {

// Inlined into the evaluation, where the exported member was called through the library's
// indirection and handed its colour back through the stack.
[[gnu::always_inline]] inline AColor blend(int operation, const AColor& t, const AColor& b) {
    using enum MixTex::Operation;
    // Applies f to each RGB channel pair with top x and base y. Alpha starts at 0 and each case
    // below sets it on its own.
    auto each = [&](auto f) { return AColor(f(t.r, b.r), f(t.g, b.g), f(t.b, b.b), 0.f); };
    AColor o;
    // fmax/fmin in the guards: a NaN layer divides by the guard instead of spreading.
    switch (operation) {
    case OP_ADD:
        o = each([](float x, float y) { return x + y; });
        // Only the upper end is clamped, so alpha can exceed neither 1 here nor in subtract,
        // multiply and divide.
        o.a = std::fmin(t.a + b.a, 1.f);
        break;
    case OP_SUBTRACT:
        // Subtract takes the top from the base, y - x, not the other way round.
        o = each([](float x, float y) { return y - x; });
        o.a = std::fmin(b.a - t.a, 1.f);
        break;
    case OP_MULTIPLY:
        o = each([](float x, float y) { return x * y; });
        o.a = std::fmin(t.a * b.a, 1.f);
        break;
    case OP_DIVIDE:
        // The divisor is held at 0.002 or more, so a black top layer gives 500 * base rather than
        // infinity.
        o = each([](float x, float y) { return y / std::fmax(x, 0.002f); });
        o.a = std::fmin(b.a / t.a, 1.f);
        break;
    case OP_MINIMUM:
        o = each([](float x, float y) { return std::fmin(y, x); });
        o.a = std::fmin(b.a, t.a);
        break;
    case OP_MAXIMUM:
        o = each([](float x, float y) { return std::fmax(y, x); });
        o.a = std::fmax(b.a, t.a);
        break;
    case OP_MIX:
        // Mix returns the top layer unchanged, so the final lerp in EvalColor fades from base to
        // top by the mix amount.
        o = t;
        break;
    case OP_GAMMA:
        o = each([](float x, float y) { return std::pow(y, 1.f / x); });
        o.a = std::pow(b.a, 1.f / t.a);
        break;
    case OP_DIFFERENCE:
        o = each([](float x, float y) { return std::fabs(y - x); });
        o.a = 1.f;
        break;
    case OP_SCREEN:
        o = each([](float x, float y) { return 1.f - (1.f - x) * (1.f - y); });
        o.a = b.a;
        break;
    case OP_OVERLAY:
        // The branch depends on the base value y. With y = 0.25 and x = 0.5 the result is 2 * 0.5
        // * 0.25 = 0.25, while with y = 0.75 it is 1 - 2 * 0.25 * 0.5 = 0.75.
        o = each([](float x, float y) { return y < 0.5f ? 2.f * x * y : 1.f - 2.f * (1.f - y) * (1.f - x); });
        o.a = b.a;
        break;
    case OP_COLOR_DODGE:
        // The divisor is held at 0.000001 or more, so a top value of 1 gives a very large result,
        // not a division by zero.
        o = each([](float x, float y) { return y / std::fmax(1.f - x, 0.000001f); });
        o.a = b.a;
        break;
    case OP_COLOR_BURN:
        o = each([](float x, float y) { return 1.f - (1.f - y) / std::fmax(x, 0.000001f); });
        o.a = b.a;
        break;
    case OP_LINEAR_BURN:
        o = each([](float x, float y) { return x + y - 1.f; });
        o.a = t.a + b.a - 1.f;
        break;
    default:
        // Reached for any operation outside 0 to 13, which the parameter range keeps out of normal
        // use.
        QUENRA_FAIL();
    }
    return o;
}

} // namespace

// Public entry to the same inlined blend that EvalColor uses, so callers outside this file get
// identical results.
AColor MixTex::combine(int operation, const AColor& t, const AColor& b) { return blend(operation, t, b); }

// Reads every parameter at time t into a local RenderCopy, then assigns it to mRender in one step.
void MixTex::Update(TimeValue t, Interval& valid) {
    RenderCopy r;
    r.operation = pblock->GetInt(mixOperation, t);
    // A NaN stored by a script reads as the parameter's default.
    auto number = [&](ParamID id, float def) {
        float v = pblock->GetFloat(id, t);
        return std::isnan(v) ? def : v;
    };
    r.amount = number(mixAmount, 1.f);
    r.topMultiplier = number(multiplierTop, 1.f);
    r.baseMultiplier = number(scaleBottom, 1.f);
    // The contrast spinner is turned into an offset by dividing by -10. A contrast of 5 gives an
    // offset of -0.5, and the default 0 gives 0.
    r.topOffset = number(offsetTop, 0.f) / -10.f;
    r.baseOffset = number(offfsetBottom, 0.f) / -10.f;
    r.topColor = AColor(pblock->GetColor(colorTop, t), 1.f);
    r.baseColor = AColor(pblock->GetColor(colorBottom, t), 1.f);
    r.topMap = slotMap(pblock, texmapTop, texmapTopOn, t);
    r.baseMap = slotMap(pblock, texmapBottom, texmapBottomOn, t);
    r.amountMap = slotMap(pblock, texmapMix, texmapMixOn, t);
    // Each enabled child map is updated and may narrow the validity interval.
    for (Texmap* m : {r.topMap, r.baseMap, r.amountMap})
        if (m) m->Update(t, valid);
    mRender = r;
    // The interval is narrowed further by the parameter block's own validity at t.
    pblock->GetValidity(t, valid);
}

// An enabled amount map overrides the constant amount, and its mono value is used without
// clamping.
float MixTex::amountAt(ShadeContext& sc) const {
    float m = mRender.amountMap ? mRender.amountMap->EvalMono(sc) : mRender.amount;
    return std::isnan(m) ? 0.f : m; // a NaN amount shows the base layer
}

// Both layers are scaled first and blended next. The result is then lerped from the base by m,
// channel by channel and alpha included. m = 0 returns the scaled base, and m = 1 returns the
// blend result.
AColor MixTex::EvalColor(ShadeContext& sc) {
    const RenderCopy& r = mRender;
    AColor b = scaled(r.baseMap, r.baseColor, r.baseMultiplier, r.baseOffset, sc);
    AColor t = scaled(r.topMap, r.topColor, r.topMultiplier, r.topOffset, sc);
    float m = amountAt(sc);
    AColor o = blend(r.operation, t, b);
    return AColor((1.f - m) * b.r + m * o.r, (1.f - m) * b.g + m * o.g, (1.f - m) * b.b + m * o.b,
                  (1.f - m) * b.a + m * o.a);
}

// Mono output is the plain average of the three colour channels of EvalColor; alpha is ignored.
float MixTex::EvalMono(ShadeContext& sc) {
    AColor c = EvalColor(sc);
    return (c.r + c.g + c.b) / 3.f;
}

// Bump handling works on the layers' normal perturbations scaled by their multipliers; a missing
// map contributes a zero vector. Only add, subtract, difference, multiply, minimum, maximum and
// mix are handled, and the result is lerped from the base perturbation by the mix amount.
Point3 MixTex::EvalNormalPerturb(ShadeContext& sc) {
    const RenderCopy& r = mRender;
    Point3 pb = r.baseMap ? r.baseMap->EvalNormalPerturb(sc) * r.baseMultiplier : Point3();
    Point3 pt = r.topMap ? r.topMap->EvalNormalPerturb(sc) * r.topMultiplier : Point3();
    Point3 o;
    switch (r.operation) {
    case OP_ADD:
        o = pt + pb;
        break;
    case OP_SUBTRACT:
    // Difference has no absolute value here and is treated the same as subtract, base minus top.
    case OP_DIFFERENCE:
        o = pb - pt;
        break;
    case OP_MULTIPLY:
        o = Point3(pt.x * pb.x, pt.y * pb.y, pt.z * pb.z);
        break;
    case OP_MINIMUM:
        o = Point3(std::fmin(pt.x, pb.x), std::fmin(pt.y, pb.y), std::fmin(pt.z, pb.z));
        break;
    case OP_MAXIMUM:
        o = Point3(std::fmax(pt.x, pb.x), std::fmax(pt.y, pb.y), std::fmax(pt.z, pb.z));
        break;
    case OP_MIX:
        o = pt;
        break;
    default:
        // Every other operation gives no perturbation at all, not the base layer's.
        return Point3();
    }
    float m = amountAt(sc);
    return pb * (1.f - m) + o * m;
}

Bitmap* MixTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval&, BOOL, int, int) {
    // The viewport image comes from baking this map through a shared helper under a temporary
    // name.
    return bakeViewportImage(*this, t, thmaker, _M("QuenraMixTemp"));
}

bool MixTex::exportMap(IResourceManager*, const ExportChild& exportChild, XmlWriterNode node) {
    const RenderCopy& r = mRender;
    // Only four operations have a counterpart in the renderer's mix; every other one maps to null.
    const char* operation = r.operation == OP_ADD        ? "add"
                            : r.operation == OP_SUBTRACT ? "sub"
                            : r.operation == OP_MULTIPLY ? "mul"
                            : r.operation == OP_MIX      ? "mix"
                                                         : nullptr;
    if (!operation) return false; // the renderer's mix has no such operation; nothing written
    node.addChild("operation", operation);
    if (r.operation == OP_MIX)
        exportSlot(exportChild, node, "amountB", r.amountMap, Rgb(r.amount, r.amount, r.amount));
    node.addAttribute("class", "mix");
    // The top layer goes to slot "a" and the base to slot "b", each as its map or its constant
    // colour.
    exportSlot(exportChild, node, "a", r.topMap, toRgb(r.topColor));
    exportSlot(exportChild, node, "b", r.baseMap, toRgb(r.baseColor));
    return true;
}

} // namespace Quenra
