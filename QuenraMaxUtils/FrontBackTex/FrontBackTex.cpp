/*
 * Shows one input on the front of a surface and another on the back. Update reads each side from
 * the block into a MapOrColor, a map when enabled or the colour alone. Each evaluation picks a
 * side with backSide and forwards the call to it. mSides is written only by Update, so evaluation
 * just reads it.
 */
#include <QuenraMaxRenderer.h>
#include "FrontBackTex.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(FrontBackTex);

namespace {

// Control ids of the rollout, counting up by one from 1800.
enum Ctrl : int {
    IDC_FRONT_GROUP = 1800,
    IDC_FRONT_COLOR,
    IDC_FRONT_MAP,
    IDC_FRONT_ON,
    IDC_BACK_GROUP,
    IDC_BACK_COLOR,
    IDC_BACK_MAP,
    IDC_BACK_ON
};

const DialogTemplate rolloutTemplate{0x4022,
                                     {
                                         {IDC_FRONT_GROUP, CtrlKind::Group, L"Front face side"},
                                         {IDC_FRONT_COLOR, CtrlKind::ColorSwatch, L"", L"", IDC_FRONT_GROUP},
                                         {IDC_FRONT_ON, CtrlKind::CheckBox, L"", L"", IDC_FRONT_GROUP},
                                         {IDC_FRONT_MAP, CtrlKind::MapButton, L"", L"", IDC_FRONT_GROUP},
                                         {IDC_BACK_GROUP, CtrlKind::Group, L"Back face side"},
                                         {IDC_BACK_COLOR, CtrlKind::ColorSwatch, L"", L"", IDC_BACK_GROUP},
                                         {IDC_BACK_ON, CtrlKind::CheckBox, L"", L"", IDC_BACK_GROUP},
                                         {IDC_BACK_MAP, CtrlKind::MapButton, L"", L"", IDC_BACK_GROUP},
                                     }};

using P = FrontBackTex;

// Each side has a colour, an on flag and a map. The map is sub-texture 0 for the front and 1 for
// the back, tied to its on flag.
ParamBlockDesc2 frontBackTexPb(
    {0, "QuenraFrontBackPb", "QuenraFrontBackPb", &FrontBackTexTraits::descriptor(),
     P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0},
    {{0, &rolloutTemplate, L"Quenra Front/Back Texmap"}},
    {
        PColor(P::frontColor, "frontColor").def(Color(0.7f, 0.3f, 0.3f)).swatch(IDC_FRONT_COLOR),
        PColor(P::backColor, "backColor").def(Color(0.3f, 0.7f, 0.3f)).swatch(IDC_BACK_COLOR),
        PBool(P::frontTexmapOn, "frontTexmapOn").def(true).checkbox(IDC_FRONT_ON),
        PBool(P::backTexmapOn, "backTexmapOn").def(true).checkbox(IDC_BACK_ON),
        PTexmap(P::frontTexmap, "frontTexmap").subtex(0, "Front", P::frontTexmapOn).mapbutton(IDC_FRONT_MAP),
        PTexmap(P::backTexmap, "backTexmap").subtex(1, "Back", P::backTexmapOn).mapbutton(IDC_BACK_MAP),
    });

} // namespace

bool FrontBackTex::backSide(ShadeContext& sc) {
    // Inside the renderer the core context decides. A renderer context without a core context
    // counts as the front.
    if (auto* r = dynamic_cast<MaxShadeContext*>(&sc)) {
        IShadeContext* core = r->getCoreContext();
        return core && core->isBackSide();
    }
    // The material editor sample gives no side information, so its right half (u of channel 0 from
    // 0.5) shows the back input.
    if (sc.InMtlEditor()) return sc.UVW(0).x >= 0.5f;
    return false;
}

void FrontBackTex::Update(TimeValue t, Interval& valid) {
    auto side = [&](ParamID map, ParamID on, ParamID color) {
        // A disabled side ignores its map even when one is assigned. Only an enabled, present map
        // is updated for t and narrows valid.
        Texmap* m = pblock->GetInt(on, t) ? pblock->GetTexmap(map, t) : nullptr;
        if (m) m->Update(t, valid);
        return MapOrColor(m, pblock->GetColor(color, t));
    };
    // Index 0 is the front and 1 the back, the order EvalColor, EvalMono and EvalNormalPerturb
    // index with.
    mSides = {side(frontTexmap, frontTexmapOn, frontColor), side(backTexmap, backTexmapOn, backColor)};
    pblock->GetValidity(t, valid);
}

AColor FrontBackTex::EvalColor(ShadeContext& sc) {
    // With maps off, every evaluation returns a neutral value: opaque black, 0 or no perturbation.
    if (!sc.doMaps) return AColor(0.f, 0.f, 0.f, 1.f);
    return mSides[backSide(sc) ? 1 : 0].evalColor(sc);
}

float FrontBackTex::EvalMono(ShadeContext& sc) {
    if (!sc.doMaps) return 0.f;
    return mSides[backSide(sc) ? 1 : 0].evalMono(sc);
}

Point3 FrontBackTex::EvalNormalPerturb(ShadeContext& sc) {
    if (!sc.doMaps) return Point3();
    return mSides[backSide(sc) ? 1 : 0].evalNormalPerturb(sc);
}

} // namespace Quenra
