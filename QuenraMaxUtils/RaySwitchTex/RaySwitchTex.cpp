/*
 * Registers a texmap that shows one of four inputs per shading point, chosen by ray kind, and
 * declares its rollout and parameter block. Update copies each slot's map and color from the block
 * into mSlots. The Eval methods pick a slot with slotFor and hand the call to that slot's entry.
 * exportMap writes the same copy, so Update must run before evaluation or export.
 */
#include <algorithm>
#include <cmath>
#include <QuenraMaxRenderer.h>
#include "RaySwitchTex.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(RaySwitchTex);

namespace {

// A slot's swatch and map button are these bases plus the slot index.
enum Ctrl : int {
    IDC_HEADER = 1900,
    IDC_COLOR_0 = 1910, // four swatches in slot order
    IDC_MAP_0 = 1920,   // four map buttons in slot order
};

const DialogTemplate rolloutTemplate{
    0x4023,
    {
        {IDC_HEADER, CtrlKind::Static, L"Different colors/textures will be used for different ray types:"},
        {IDC_COLOR_0, CtrlKind::ColorSwatch, L"Global illumination:"},
        {IDC_MAP_0, CtrlKind::MapButton, L""},
        {IDC_COLOR_0 + 1, CtrlKind::ColorSwatch, L"Reflect:"},
        {IDC_MAP_0 + 1, CtrlKind::MapButton, L""},
        {IDC_COLOR_0 + 2, CtrlKind::ColorSwatch, L"Refract:"},
        {IDC_MAP_0 + 2, CtrlKind::MapButton, L""},
        {IDC_COLOR_0 + 3, CtrlKind::ColorSwatch, L"Direct visibility:"},
        {IDC_MAP_0 + 3, CtrlKind::MapButton, L""},
    }};

using P = RaySwitchTex;

// Color i and texmap i use control base plus i and sub-texture index i, so both match the slot
// numbering; every color defaults to black.
ParamBlockDesc2 raySwitchTexPb(
    {0, "RaySwitchTexPb", "RaySwitchTexPb", &RaySwitchTexTraits::descriptor(),
     P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0},
    {{0, &rolloutTemplate, L"Quenra Ray Switcher Texmap"}},
    {
        PColor(P::giColor, "giColor").def(Color(0.f, 0.f, 0.f)).swatch(IDC_COLOR_0),
        PColor(P::reflectColor, "reflectColor").def(Color(0.f, 0.f, 0.f)).swatch(IDC_COLOR_0 + 1),
        PColor(P::refractColor, "refractColor").def(Color(0.f, 0.f, 0.f)).swatch(IDC_COLOR_0 + 2),
        PColor(P::directColor, "directColor").def(Color(0.f, 0.f, 0.f)).swatch(IDC_COLOR_0 + 3),
        PTexmap(P::giTexmap, "giTexmap").subtex(0, "Global illumination").mapbutton(IDC_MAP_0),
        PTexmap(P::reflectTexmap, "reflectTexmap").subtex(1, "Reflect").mapbutton(IDC_MAP_0 + 1),
        PTexmap(P::refractTexmap, "refractTexmap").subtex(2, "Refract").mapbutton(IDC_MAP_0 + 2),
        PTexmap(P::directTexmap, "directTexmap").subtex(3, "Direct visibility").mapbutton(IDC_MAP_0 + 3),
    });

} // namespace

// The ray kind is clamped to 0..3: kind 7 gives 3 (direct) and kind -1 gives 0. A renderer context
// without a core falls back to GI. In the editor, u = 0.6 gives trunc(2.4) = 2 (refract), and u =
// 1.0 gives 4, clamped to 3.
int RaySwitchTex::slotFor(ShadeContext& sc) {
    if (auto* r = dynamic_cast<MaxShadeContext*>(&sc)) {
        IShadeContext* core = r->getCoreContext();
        return core ? std::clamp(int(core->getRayKind()), 0, SLOT_COUNT - 1) : SLOT_GI;
    }
    if (sc.InMtlEditor()) {
        // The band is clamped as a float before the int conversion, so a large or negative u never
        // converts out of range.
        float band = std::trunc(4.f * sc.UVW(0).x);
        return std::isnan(band) ? SLOT_GI : int(std::clamp(band, 0.f, float(SLOT_COUNT - 1)));
    }
    return SLOT_GI;
}

// Texmap ids 110..113 and color ids 100..103 are consecutive in slot order, which is what lets
// giTexmap + i and giColor + i address slot i.
void RaySwitchTex::Update(TimeValue t, Interval& valid) {
    for (int i = 0; i < SLOT_COUNT; ++i) {
        Texmap* m = pblock->GetTexmap(giTexmap + i, t);
        // Each sub-map narrows the validity before the block's own validity is added.
        if (m) m->Update(t, valid);
        mSlots[size_t(i)] = MapOrColor(m, pblock->GetColor(giColor + i, t));
    }
    pblock->GetValidity(t, valid);
}

AColor RaySwitchTex::EvalColor(ShadeContext& sc) { return mSlots[size_t(slotFor(sc))].evalColor(sc); }
float RaySwitchTex::EvalMono(ShadeContext& sc) { return mSlots[size_t(slotFor(sc))].evalMono(sc); }
Point3 RaySwitchTex::EvalNormalPerturb(ShadeContext& sc) {
    return mSlots[size_t(slotFor(sc))].evalNormalPerturb(sc);
}

// Slots are written in the order direct, reflect, refract, then GI under the name base; the call
// always reports success.
bool RaySwitchTex::exportMap(IResourceManager*, const ExportChild& exportChild, XmlWriterNode node) {
    node.addAttribute("class", "RaySwitch");
    const std::pair<const char*, int> order[] = {
        {"direct", SLOT_DIRECT}, {"reflect", SLOT_REFLECT}, {"refract", SLOT_REFRACT}, {"base", SLOT_GI}};
    for (auto [name, slot] : order)
        exportSlot(exportChild, node, name, mSlots[size_t(slot)].map, toRgb(mSlots[size_t(slot)].color));
    return true;
}

// Reads the block at time 0, not at the current time.
Texmap* RaySwitchTex::displayMap() {
    for (ParamID id : {giTexmap, directTexmap, reflectTexmap, refractTexmap})
        if (Texmap* m = pblock->GetTexmap(id, 0)) return m;
    return nullptr;
}

} // namespace Quenra
