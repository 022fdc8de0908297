/*
 * Texmap that shows renderer shading data. A mode chosen in the rollout is validated and handed to
 * a debug shader at Update. During rendering, colours come from that shader, and only for shade
 * contexts that carry the core's context.
 */
#include <QuenraMaxRenderer.h>
#include "DataTex.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(DataTex);

namespace {

enum Ctrl : int { IDC_MODE = 1400 };

// Dialog resource of the rollout: unique within the library.
constexpr int IDD_DATA_TEX = 0x4012;
const DialogTemplate rolloutTemplate{IDD_DATA_TEX, {{IDC_MODE, CtrlKind::ComboBox, L"Mode:"}}};

using P = DataTex;

// The combo's stored values differ from its item order. The default 9 is the eighth item, "Wire
// color". Choosing "Primitive ID", the last item, stores 4.
ParamBlockDesc2 dataTexPb(
    {0, "QuenraDataTexCd", "QuenraDataTexCd", &DataTexTraits::descriptor(),
     P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0},
    {{0, &rolloutTemplate, L"Quenra Data Visualization Texmap"}},
    {
        PInt(P::mode, "mode")
            .def(9)
            .range(0, 16)
            .combo(IDC_MODE,
                   {"[DEBUG] Primitive type", "[DEBUG] Material type", "[DEBUG] BSDF type", "[DEBUG] DUVW",
                    "[DEBUG] Abs(DUVW)", "[DEBUG] Pixel:world ratio", "[DEBUG] Tangent", "Wire color",
                    "World position", "Shading normal", "Geometry normal", "Dot product shading", "Z-depth",
                    "Backside hit", "Instance ID", "Material ID", "Primitive ID"},
                   {0, 1, 2, 6, 7, 8, 16, 9, 10, 11, 12, 13, 14, 15, 5, 3, 4}),
    });

} // namespace

void DataTex::Update(TimeValue t, Interval& valid) {
    int m = pblock->GetInt(mode, t);
    // An unknown mode throws the library's assertion exception rather than configuring the shader.
    if (!DebugShader::modeFromInt(m)) QUENRA_FAIL();
    mShader.setMode(m);
    pblock->GetValidity(t, valid);
}

AColor DataTex::EvalColor(ShadeContext& sc) {
    auto* r = dynamic_cast<MaxShadeContext*>(&sc);
    // Contexts that are not the renderer's, or that carry no core context, get opaque black.
    if (!r || !r->getCoreContext()) return AColor(0.f, 0.f, 0.f, 1.f);
    Rgb c = mShader.eval(*r->getCoreContext());
    return AColor(c.r, c.g, c.b, 1.f);
}

float DataTex::EvalMono(ShadeContext& sc) {
    AColor c = EvalColor(sc);
    // Plain mean of the channels. For example, (0.3, 0.6, 0.9) gives 0.6.
    return (c.r + c.g + c.b) / 3.f;
}

} // namespace Quenra
