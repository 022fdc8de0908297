/*
 * Picks one of several colours or maps for each shading point, keyed by primitive, material,
 * instance or one of several ids, and can tint the pick toward the average of all items. Update
 * must run before any Eval call: it snapshots the parameter block into mRender, which holds the
 * item list, the sums of the map-less colours, the tint range and the scrambled seed. Each Eval
 * call computes a key with itemKey, takes the key modulo the item count as the index, and uses the
 * same key for the tint. The rollout shows only the first 15 items, and the rest stay reachable
 * through the texmaps and colors tables.
 */
#include <cmath>
#include <custcont.h>
#include "Exception.h"
#include "RolloutPaint.h"
#include "ItemKey.h"
#include "MultiMapTex.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(MultiMapTex);

namespace {

// The rollout shows this many of the MAX_ITEMS table entries.
constexpr int UI_SLOTS = 15;

enum Ctrl : int {
    IDC_MODE = 1700,
    IDC_ITEMS_EDIT,
    IDC_ITEMS_SPIN,
    IDC_AMOUNT_EDIT,
    IDC_AMOUNT_SPIN,
    IDC_SEED_EDIT,
    IDC_SEED_SPIN,
    IDC_NOTE,
    // Ids from IDC_MAP_0 to IDC_MAP_0 + 14 stay below IDC_COLOR_0, which is 20 higher.
    IDC_MAP_0 = 1720,             // 15 map buttons
    IDC_COLOR_0 = IDC_MAP_0 + 20, // 15 swatches
};

constexpr const char* AMOUNT_TIP =
    "Non-zero values enable random tinting of the colors. When enabled, the output color is randomly mixed "
    "with the average color computed from all input slots.";

// Each row i holds a colour swatch followed by a map button labelled "Color/Map i:".
DialogTemplate makeTemplate() {
    DialogTemplate d{0x4021,
                     {
                         {IDC_MODE, CtrlKind::ComboBox, L"Mode:"},
                         {IDC_ITEMS_EDIT, CtrlKind::Edit, L""},
                         {IDC_ITEMS_SPIN, CtrlKind::Spinner, L"Item count:"},
                         {IDC_AMOUNT_EDIT, CtrlKind::Edit, L""},
                         {IDC_AMOUNT_SPIN, CtrlKind::Spinner, L"Mix amount:", FromUTF8(AMOUNT_TIP)},
                         {IDC_SEED_EDIT, CtrlKind::Edit, L""},
                         {IDC_SEED_SPIN, CtrlKind::Spinner, L"Seed:"},
                     }};
    for (int i = 0; i < UI_SLOTS; ++i) {
        d.items.push_back({IDC_COLOR_0 + i, CtrlKind::ColorSwatch, L""});
        d.items.push_back(
            {IDC_MAP_0 + i, CtrlKind::MapButton, FromUTF8("Color/Map " + std::to_string(i) + ":")});
    }
    d.items.push_back(
        {IDC_NOTE, CtrlKind::Static, L"NOTE: further colors/maps are accessible via maxscript."});
    return d;
}
// Built once, during static initialisation.
const DialogTemplate rolloutTemplate = makeTemplate();

using P = MultiMapTex;

// The first 15 table entries have a swatch and a map button each, bound to the table's entries.
std::vector<int> slotControls(int first) {
    // Entry i of the table binds to control first + i, for example IDC_MAP_0 + 2 for texmaps[2].
    std::vector<int> ids;
    for (int i = 0; i < UI_SLOTS; ++i)
        ids.push_back(first + i);
    return ids;
}

class MultiMapDlgProc : public PaintDlgProc {
protected:
    // Rows at or beyond the item count are disabled: with 6 items, rows 0 to 5 stay usable and
    // rows 6 to 14 are greyed.
    void paint(TimeValue t, IParamMap2* map, HWND hWnd) override {
        int n = map->GetParamBlock()->GetInt(P::items, t);
        for (int i = 0; i < UI_SLOTS; ++i)
            enableControls(hWnd, {IDC_COLOR_0 + i, IDC_MAP_0 + i}, i < n);
    }
};
MultiMapDlgProc dlgProc;

// The mode range 0 to 5 and the combo labels follow the order of the MultiMapMode enum. The tables
// hold MAX_ITEMS entries, while only items entries take part in rendering.
ParamBlockDesc2 multiMapTexPb(
    {0, "MultiMapTexPb", "MultiMapTexPb", &MultiMapTexTraits::descriptor(),
     P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0},
    {{0, &rolloutTemplate, L"Quenra Multi Texmap", 0, 0, &dlgProc}},
    {
        PInt(P::mode, "mode")
            .def(MultiMapMode::MATERIAL_ID)
            .range(0, 5)
            .combo(IDC_MODE, {"Primitive", "Material", "Instance", "Material ID", "Material GBuffer ID",
                              "Object GBuffer ID"}),
        PInt(P::items, "items")
            .def(6)
            .range(2, P::MAX_ITEMS)
            .spinner(EDITTYPE_INT, IDC_ITEMS_EDIT, IDC_ITEMS_SPIN),
        PTexmap(P::texmaps, "texmaps")
            .tab(P::MAX_ITEMS, false)
            .subtex(0)
            .control(TYPE_TEXMAPBUTTON, slotControls(IDC_MAP_0)),
        PColor(P::colors, "colors")
            .tab(P::MAX_ITEMS, false)
            .def(Color(0.f, 0.f, 0.f))
            .control(TYPE_COLORSWATCH, slotControls(IDC_COLOR_0)),
        PPercent(P::mixAmount, "mixAmount")
            .def(0.f)
            .range(0.f, 1.f)
            .spinner(EDITTYPE_FLOAT, IDC_AMOUNT_EDIT, IDC_AMOUNT_SPIN)
            .tip(AMOUNT_TIP),
        PInt(P::seed, "seed").def(0).range(0, 9999).spinner(EDITTYPE_INT, IDC_SEED_EDIT, IDC_SEED_SPIN),
    });

// A weight of 1 gives the average and 0 gives the chosen item unchanged.
AColor blend(float w, const AColor& average, const AColor& chosen) {
    return AColor(w * average.r + (1.f - w) * chosen.r, w * average.g + (1.f - w) * chosen.g,
                  w * average.b + (1.f - w) * chosen.b, w * average.a + (1.f - w) * chosen.a);
}

} // namespace

void MultiMapTex::Update(TimeValue t, Interval& valid) {
    RenderCopy r;
    r.mode = pblock->GetInt(mode, t);
    // A count outside the range (stored by a script) is brought into it: never zero items.
    int n = std::clamp(pblock->GetInt(items, t), 2, MAX_ITEMS);
    r.items.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        Item& it = r.items[size_t(i)];
        it = Item(pblock->GetTexmap(texmaps, t, i), pblock->GetColor(colors, t, i));
        // Maps are updated here and narrow the validity. Only map-less items go into the sums,
        // because a map's value depends on the shading point and is added during evaluation.
        if (it.map) {
            it.map->Update(t, valid);
            r.anyMap = true;
        } else {
            r.colorSum = r.colorSum + it.color;
            r.intensitySum += it.intensity;
        }
    }
    float a = pblock->GetFloat(mixAmount, t);
    // A NaN amount counts as no tint.
    if (std::isnan(a)) a = 0.f;
    // The amount maps to a tint window: 0 gives [0, 0], so no tint; 0.25 gives [0, 0.5]; 0.5 gives
    // [0, 1]; 1 gives [1, 1], which is always the full average.
    r.tintMin = std::max(2.f * a - 1.f, 0.f);
    r.tintMax = std::min(2.f * a, 1.f);
    // Scrambled once per update, not once per shading point.
    r.seed = scrambleSeed(std::uint32_t(pblock->GetInt(seed, t)));
    mRender = std::move(r);
    pblock->GetValidity(t, valid);
}

AColor MultiMapTex::EvalColor(ShadeContext& sc) {
    const RenderCopy& r = mRender;
    // With key 14 and 6 items the index is 14 % 6 = 2.
    std::uint64_t k = itemKey(r.mode, r.seed, sc);
    size_t chosenIndex = size_t(k % r.items.size());
    const Item& chosen = r.items[chosenIndex];
    AColor value = chosen.evalColor(sc);
    // Without tint the maps of the other items are never evaluated.
    if (!(r.tintMax > 0.000001f)) return value;
    AColor average = r.colorSum;
    if (r.anyMap)
        for (size_t i = 0; i < r.items.size(); ++i)
            if (Texmap* m = r.items[i].map) average = average + (i == chosenIndex ? value : m->EvalColor(sc));
    average = average * (1.f / float(r.items.size()));
    // The tint comes from the same key as the choice, so every point with that key gets the same
    // tint.
    float x = randomFromKey(k);
    // The weight runs linearly from tintMin at x = 0 toward tintMax as x nears 1.
    return blend((1.f - x) * r.tintMin + x * r.tintMax, average, value);
}

float MultiMapTex::EvalMono(ShadeContext& sc) {
    const RenderCopy& r = mRender;
    std::uint64_t k = itemKey(r.mode, r.seed, sc);
    size_t chosenIndex = size_t(k % r.items.size());
    const Item& chosen = r.items[chosenIndex];
    float value = chosen.evalMono(sc);
    // Same steps as EvalColor, on intensities.
    if (!(r.tintMax > 0.000001f)) return value;
    float average = r.intensitySum;
    if (r.anyMap)
        for (size_t i = 0; i < r.items.size(); ++i)
            if (Texmap* m = r.items[i].map) average += i == chosenIndex ? value : m->EvalMono(sc);
    average /= float(r.items.size());
    float x = randomFromKey(k);
    float w = (1.f - x) * r.tintMin + x * r.tintMax;
    return w * average + (1.f - w) * value;
}

Point3 MultiMapTex::EvalNormalPerturb(ShadeContext& sc) {
    const RenderCopy& r = mRender;
    const Item& chosen = r.items[size_t(itemKey(r.mode, r.seed, sc) % r.items.size())];
    // Normals take the chosen item alone: no tint is applied.
    return chosen.evalNormalPerturb(sc);
}

bool MultiMapTex::exportMap(IResourceManager*, const ExportChild& exportChild, XmlWriterNode node) {
    node.addAttribute("class", "Select");
    // Values come from mRender, so the export reflects the last Update.
    node.addChild("mixMin", mRender.tintMin);
    node.addChild("mixMax", mRender.tintMax);
    for (const Item& it : mRender.items)
        exportSlot(exportChild, node, "item", it.map, toRgb(it.color));
    return true;
}

Texmap* MultiMapTex::GetSubTexmap(int i) {
    // Indices outside the table give null.
    return i >= 0 && i < MAX_ITEMS ? pblock->GetTexmap(texmaps, 0, i) : nullptr;
}

void MultiMapTex::SetSubTexmap(int i, Texmap* map) {
    if (i < 0 || i >= MAX_ITEMS) return;
    pblock->SetValue(texmaps, 0, static_cast<ReferenceTarget*>(map), i);
    // Refreshes the rollout so the map buttons show the new map.
    pblock->GetDesc()->InvalidateUI();
}

MSTR MultiMapTex::GetSubTexmapSlotName(int i) {
    // Counted from 1 in "Material ID" mode so that the names match the host's material ids.
    int first = pblock->GetInt(mode, 0) == MultiMapMode::MATERIAL_ID ? 1 : 0;
    // In "Material ID" mode index 0 is named "Color 1". In every other mode it is "Color 0".
    return FromUTF8("Color " + std::to_string(i + first));
}

Texmap* MultiMapTex::displayMap() {
    // The search covers the whole table, including entries beyond the current item count.
    for (int i = 0; i < MAX_ITEMS; ++i)
        if (Texmap* m = GetSubTexmap(i)) return m;
    return nullptr;
}

} // namespace Quenra
