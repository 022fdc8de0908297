/*
 * Registers two container materials, builds their rollouts from dialog templates, and describes
 * their parameter blocks, whose entries the renderer reads. The host reaches the same entries
 * through the sub-material and sub-map methods, which map a host slot index onto a block entry and
 * table index. Both constructors seed their material slots with a new main material when that
 * class can be created. Every setter writes the block, then invalidates the rollout so values set
 * from code show in the open UI.
 */
#include <string>
#include <iparamm2.h>
#include <maxapi.h>
#include "ContainerMtls.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(LayeredMtl);
QUENRA_REGISTER_CLASS(RaySwitchMtl);

namespace {

// Ids within each group are consecutive. The amount block holds an edit and a spinner per row, so
// it spans 1730 to 1749, and the mask buttons start right after it at 1750.
enum Ctrl : int {
    IDC_BASE_MTL = 1700,
    IDC_LAYER_COLUMN,
    IDC_AMOUNT_COLUMN,
    IDC_MASK_COLUMN,
    IDC_LAYER_ROW = 1710, // 10 row labels
    IDC_LAYER_MTL = 1720, // 10 material buttons
    IDC_AMOUNT = 1730,    // 10 edit and spinner pairs
    IDC_MASK_MAP = 1750,  // 10 map buttons
    IDC_RAYS_NOTE = 1800,
    IDC_GI_MTL,
    IDC_REFLECT_MTL,
    IDC_REFRACT_MTL,
    IDC_DIRECT_MTL,
    IDC_DISPLACEMENT_SOURCE,
};

// Ten layers, taken from the class so the rollout, the block tables and the slot methods agree on
// one count.
constexpr int LAYERS = LayeredMtl::LAYERS;

// Gives LAYERS * perRow consecutive ids from first. For example, rowIds(IDC_AMOUNT, 2) yields the
// twenty ids 1730 to 1749: one edit and one spinner per row, in the order the template lays them
// out.
std::vector<int> rowIds(int first, int perRow = 1) {
    std::vector<int> ids;
    for (int k = 0; k < LAYERS * perRow; ++k)
        ids.push_back(first + k);
    return ids;
}

// Dialog resources of the rollouts: unique within the library.
constexpr int IDD_LAYERED_MTL = 0x4044;
constexpr int IDD_RAY_SWITCH_MTL = 0x4045;

// A header row, then one row per layer with a label "0:" to "9:", a material button, an edit and
// spinner pair (edit at 1730 + 2k, spinner at 1731 + 2k), and a mask map button.
DialogTemplate layeredTemplate() {
    DialogTemplate t{IDD_LAYERED_MTL,
                     {
                         {IDC_BASE_MTL, CtrlKind::MtlButton, L"Base mtl:"},
                         {IDC_LAYER_COLUMN, CtrlKind::Static, L"Layered mtl:"},
                         {IDC_AMOUNT_COLUMN, CtrlKind::Static, L"Amount:"},
                         {IDC_MASK_COLUMN, CtrlKind::Static, L"Mask:"},
                     }};
    for (int k = 0; k < LAYERS; ++k) {
        t.items.push_back({IDC_LAYER_ROW + k, CtrlKind::Static, std::to_wstring(k) + L":"});
        t.items.push_back({IDC_LAYER_MTL + k, CtrlKind::MtlButton, L""});
        t.items.push_back({IDC_AMOUNT + 2 * k, CtrlKind::Edit, L""});
        t.items.push_back({IDC_AMOUNT + 2 * k + 1, CtrlKind::Spinner, L""});
        t.items.push_back({IDC_MASK_MAP + k, CtrlKind::MapButton, L""});
    }
    return t;
}
// Defined above the block descriptor that points at it, so it is constructed first within this
// file.
const DialogTemplate layeredRollout = layeredTemplate();

const DialogTemplate raySwitchRollout{
    IDD_RAY_SWITCH_MTL,
    {
        {IDC_RAYS_NOTE, CtrlKind::Static, L"Different materials will be used for different ray types:"},
        {IDC_GI_MTL, CtrlKind::MtlButton, L"Global illumination:"},
        {IDC_REFLECT_MTL, CtrlKind::MtlButton, L"Reflection:"},
        {IDC_REFRACT_MTL, CtrlKind::MtlButton, L"Refraction:"},
        {IDC_DIRECT_MTL, CtrlKind::MtlButton, L"Directly visible:"},
        {IDC_DISPLACEMENT_SOURCE, CtrlKind::ComboBox, L"Displacement from:",
         L"Selects which of the four materials will serve as a source of displacement"},
    }};

// The layered material's rollout procedure: the automatic controls do all the work.
class LayeredMtlDlgProc : public ParamMap2UserDlgProc {
public:
    // Returning FALSE leaves every message to the parameter map's automatic controls.
    INT_PTR DlgProc(TimeValue, IParamMap2*, HWND, UINT, WPARAM, LPARAM) override { return FALSE; }
    // Nothing to free: the procedure is the static object below, shared by every rollout.
    void DeleteThis() override {}
};
LayeredMtlDlgProc layeredDlgProc;

using L = LayeredMtl;
using R = RaySwitchMtl;

// The material button, spinner and map button tables each hold LAYERS entries. Row k of each table
// is layer k, bound to the k-th id from rowIds.
ParamBlockDesc2 layeredMtlPb(
    {0, "LayeredMtlPb", "LayeredMtlPb", &LayeredMtlTraits::descriptor(),
     P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, L::PB_VERSION, 0},
    {{0, &layeredRollout, L"Quenra Layered Material", 0, 0, &layeredDlgProc}},
    {
        PMtl(L::baseMtl, "baseMtl").submtl(0).mtlbutton(IDC_BASE_MTL),
        PMtl(L::layers, "layers").tab(LAYERS, false).submtl(1).control(TYPE_MTLBUTTON, rowIds(IDC_LAYER_MTL)),
        PFloat(L::amounts, "amounts")
            .local("layerAmounts")
            .tab(LAYERS, false)
            .def(1.f)
            .range(0.f, 100.f)
            .dimension(stdPercentDim)
            .control(TYPE_SPINNER, rowIds(IDC_AMOUNT, 2)),
        PTexmap(L::mixmaps, "mixmaps")
            .local("layerMasks")
            .tab(LAYERS, false)
            .subtex(0)
            .control(TYPE_TEXMAPBUTTON, rowIds(IDC_MASK_MAP)),
    });

// The four material entries use ids 1600 to 1603 in the order of the combo's items. Stored values
// 0 to 3 therefore pick giMtl, reflectMtl, refractMtl or directMtl for displacement.
ParamBlockDesc2 raySwitchMtlPb(
    {0, "RaySwitchMtlPb", "Rayswitchermtlpb", &RaySwitchMtlTraits::descriptor(),
     P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, R::PB_VERSION, 0},
    {{0, &raySwitchRollout, L"Quenra Ray Switcher Material", 0, 0, nullptr}},
    {
        PMtl(R::giMtl, "giMtl").local("globalIlluminationMtl").submtl(0).mtlbutton(IDC_GI_MTL),
        PMtl(R::reflectMtl, "reflectMtl").local("reflectionMtl").submtl(1).mtlbutton(IDC_REFLECT_MTL),
        PMtl(R::refractMtl, "refractMtl").local("refractionMtl").submtl(2).mtlbutton(IDC_REFRACT_MTL),
        PMtl(R::directMtl, "directMtl").local("directlyVisibleMtl").submtl(3).mtlbutton(IDC_DIRECT_MTL),
        PInt(R::displacementSource, "displacementSource", P_ANIMATABLE)
            .local("displacementFrom")
            .def(0)
            .range(0, 3)
            .combo(IDC_DISPLACEMENT_SOURCE,
                   {"Global illumination mtl", "Reflection mtl", "Refraction mtl", "Directly visible mtl"},
                   {0, 1, 2, 3})
            .tip("Selects which of the four materials will serve as a source of displacement"),
    });

// Tolerates a missing block or descriptor, so callers can refresh unconditionally after a
// SetValue.
void refresh(IParamBlock2* pb) {
    if (pb && pb->GetDesc()) pb->GetDesc()->InvalidateUI();
}

} // namespace

Mtl* newMainMaterial() {
    // Looks up the main material's class id by its registered name and lets the host create an
    // instance.
    auto* made = static_cast<Animatable*>(CreateInstance(MATERIAL_CLASS_ID, classIdOf("QuenraMtl")));
    auto* mtl = dynamic_cast<Mtl*>(made);
    // An instance that is not a Mtl is deleted here, not leaked, and the caller gets null.
    if (!mtl) {
        if (made) made->DeleteThis();
        return nullptr;
    }
    GetCOREInterface()->AssignNewName(mtl);
    return mtl;
}

LayeredMtl::LayeredMtl() {
    // Without a main material or a block, the base slot simply stays empty.
    if (Mtl* base = newMainMaterial(); base && pblock) {
        pblock->SetValue(baseMtl, 0, static_cast<ReferenceTarget*>(base));
        refresh(pblock);
    }
}

Mtl* LayeredMtl::GetSubMtl(int i) {
    if (!pblock) return nullptr;
    // Index 0 is the base and index i is layer i - 1. For example, i = 3 reads layers[2].
    return i == 0 ? pblock->GetMtl(baseMtl, 0) : pblock->GetMtl(layers, 0, i - 1);
}

void LayeredMtl::SetSubMtl(int i, Mtl* m) {
    // The accepted range is 0 to LAYERS inclusive, because there are LAYERS + 1 sub-materials.
    if (!pblock || i < 0 || i > LAYERS) return;
    if (i == 0)
        pblock->SetValue(baseMtl, 0, static_cast<ReferenceTarget*>(m));
    else
        pblock->SetValue(layers, 0, static_cast<ReferenceTarget*>(m), i - 1);
    refresh(pblock);
}

MSTR LayeredMtl::GetSubMtlSlotName(int i) {
    if (i == 0) return MSTR(L"Base material");
    // For example, i = 1 gives "Layer 0". Indices outside 0 to 10 give an empty name.
    return i > 0 && i <= LAYERS ? MSTR(L"Layer " + std::to_wstring(i - 1)) : MSTR();
}

// Unlike the sub-materials, sub-map i is mask i, with no offset.
Texmap* LayeredMtl::GetSubTexmap(int i) { return pblock ? pblock->GetTexmap(mixmaps, 0, i) : nullptr; }

void LayeredMtl::SetSubTexmap(int i, Texmap* map) {
    if (!pblock || i < 0 || i >= LAYERS) return;
    pblock->SetValue(mixmaps, 0, static_cast<ReferenceTarget*>(map), i);
    refresh(pblock);
}

MSTR LayeredMtl::GetSubTexmapSlotName(int i) {
    return i >= 0 && i < LAYERS ? MSTR(L"Mask " + std::to_wstring(i)) : MSTR();
}

RaySwitchMtl::RaySwitchMtl() {
    Mtl* shared = newMainMaterial();
    if (!shared || !pblock) return;
    // All four slots reference the same material instance. Editing it changes every ray type until
    // a slot is given its own material.
    for (ParamID id : {giMtl, reflectMtl, refractMtl, directMtl}) {
        pblock->SetValue(id, 0, static_cast<ReferenceTarget*>(shared));
        refresh(pblock);
    }
}

Mtl* RaySwitchMtl::GetSubMtl(int i) {
    // The entry id is giMtl + i, so the four ids must stay consecutive. For example, i = 2 reads
    // refractMtl (1602).
    return pblock && i >= 0 && i < NumSubMtls() ? pblock->GetMtl(ParamID(giMtl + i), 0) : nullptr;
}

void RaySwitchMtl::SetSubMtl(int i, Mtl* m) {
    if (!pblock || i < 0 || i >= NumSubMtls()) return;
    pblock->SetValue(ParamID(giMtl + i), 0, static_cast<ReferenceTarget*>(m));
    refresh(pblock);
}

MSTR RaySwitchMtl::GetSubMtlSlotName(int i) {
    // Built once, on first use, and kept for the life of the library.
    static const std::array<MSTR, 4> names{MSTR(L"Global illumination"), MSTR(L"Reflect override"),
                                           MSTR(L"Refract override"), MSTR(L"Direct override")};
    // Indices outside 0 to 3 give an empty name.
    return i >= 0 && i < int(names.size()) ? names[size_t(i)] : MSTR();
}

} // namespace Quenra
