/*
 * Evaluates its input map and, unless affectedByColorMapping is set, removes the renderer's colour
 * mapping from the result. Update copies the input and the switch into mRender and updates the
 * input; the evaluation methods read only mRender.
 */
#include <QuenraMaxRenderer.h>
#include "MapCommon/RendererContext.h"
#include "MapCommon/UvwContext.h"
#include "OutputTex.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(OutputTex);

namespace {

enum Ctrl : int { IDC_INPUT = 1300, IDC_AFFECTED };

constexpr const char* AFFECTED_TIP = "When this checkbox is disabled, any post-production color mapping is "
                                     "removed from this texture. This can be "
                                     "useful for displaying an emission/backplate texture that exactly "
                                     "matches input bitmap in the resulting render "
                                     "under any colormapping. For this feature to work correctly the "
                                     "colormapping cannot be changed after the render "
                                     "is started.";

// Dialog resource of the rollout: unique within the library.
constexpr int IDD_OUTPUT_TEX = 0x4011;
const DialogTemplate rolloutTemplate{
    IDD_OUTPUT_TEX,
    {
        {IDC_INPUT, CtrlKind::MapButton, L"Input:"},
        {IDC_AFFECTED, CtrlKind::CheckBox, L"Affected by color mapping", FromUTF8(AFFECTED_TIP)},
    }};

using P = OutputTex;

ParamBlockDesc2
    outputTexPb({0, "QuenraOutputTex", "QuenraOutputTex", &OutputTexTraits::descriptor(),
                 P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0},
                {{0, &rolloutTemplate, L"Quenra Colormapping Output Texmap"}},
                {
                    PTexmap(P::inputTexmap, "inputTexmap").subtex(0, "Input").mapbutton(IDC_INPUT),
                    PBool(P::affectedByColorMapping, "affectedByColorMapping")
                        .def(false)
                        .checkbox(IDC_AFFECTED)
                        .tip(AFFECTED_TIP),
                });

} // namespace

// The input's Update narrows valid first, then the block narrows it by its own parameters.
void OutputTex::Update(TimeValue t, Interval& valid) {
    mRender.input = pblock->GetTexmap(inputTexmap, t);
    mRender.affectedByColorMapping = pblock->GetInt(affectedByColorMapping, t) != 0;
    if (mRender.input) mRender.input->Update(t, valid);
    pblock->GetValidity(t, valid);
}

// Without input the result is transparent black; otherwise alpha is always 1, dropping the input's
// own alpha. Mapping is removed only when coreContextOfBase finds a context for sc; otherwise the
// colour passes through unchanged.
AColor OutputTex::EvalColor(ShadeContext& sc) {
    if (!mRender.input) return AColor(0.f, 0.f, 0.f, 0.f);
    AColor c = mRender.input->EvalColor(sc);
    if (!mRender.affectedByColorMapping) {
        if (IShadeContext* core = coreContextOfBase(sc)) {
            Rgb r = core->removeColorMapping(Rgb(c.r, c.g, c.b));
            return AColor(r.r, r.g, r.b, 1.f);
        }
    }
    return AColor(c.r, c.g, c.b, 1.f);
}

// The mono value goes through the mapping removal as a grey colour, and the three resulting
// channels are averaged, so a mapping that tints grey still yields one value.
float OutputTex::EvalMono(ShadeContext& sc) {
    if (!mRender.input) return 0.f;
    float m = mRender.input->EvalMono(sc);
    if (!mRender.affectedByColorMapping) {
        if (IShadeContext* core = coreContextOfBase(sc)) {
            Rgb r = core->removeColorMapping(Rgb(m, m, m));
            return (r.r + r.g + r.b) / 3.f;
        }
    }
    return m;
}

// The normal perturbation is passed through as is; colour mapping plays no part in it.
Point3 OutputTex::EvalNormalPerturb(ShadeContext& sc) {
    return mRender.input ? mRender.input->EvalNormalPerturb(sc) : Point3();
}

Bitmap* OutputTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval&, BOOL, int, int) {
    return bakeViewportImage(*this, t, thmaker, _M("OutputTemp"));
}

} // namespace Quenra
