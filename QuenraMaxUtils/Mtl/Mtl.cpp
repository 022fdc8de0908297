/*
 * Defines the material's parameter block and its behaviour inside the host. mtlParams builds the
 * rows during static initialization: fixed rows for colors, levels, volume, displacement and
 * advanced options, then map, on/off and amount rows for each used entry of MTL_SLOTS. mtlPb
 * spreads these rows over four rollouts. Map and on/off rows all go through one shared accessor
 * that calls refreshSmallButtons, which turns each slot's state into its small button text. The
 * display queries read the block at time 0 and fold colors, levels and glossiness into the host's
 * simpler values, while Update and listed reference messages clear the cached Requirements.
 */
#include <algorithm>
#include <limits>
#include <maxapi.h>
#include <iparamm2.h>
#include "MtlControls.h"
#include "Mtl.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(Mtl);

namespace {

using P = Mtl;
using namespace MtlUi;
// Serves as the open upper bound of the self-illumination level and absorption distance ranges,
// and as both bounds of the water level.
constexpr float INF = std::numeric_limits<float>::infinity();

// Tip texts shared by the rows below: LEVEL_TIP serves all six level parameters, ABSORPTION_TIP
// both absorption rows and WATER_LEVEL_TIP both water-level rows.
constexpr const char* LEVEL_TIP =
    "Both the constant color and texmap will be multiplied with this number. Setting 0.5 and using white "
    "color is equal to using 50% gray color, or using texmap with output level 0.5";
constexpr const char* AMOUNT_TIP =
    "The mixing coefficient between the texture and constant color. 100% means only texture result is "
    "used, 0% means only constant color is used, values in-between blend the texture with the constant "
    "color";
constexpr const char* FRESNEL_IOR_TIP =
    "Index of refraction of the Fresnel effect of reflections. 999 turns the Fresnel effect off, giving "
    "a mirror-like material";
constexpr const char* ABSORPTION_TIP =
    "Absorption gives the color that a ray starting white has after travelling the given distance "
    "inside the material. Distance 0 turns absorption off";
constexpr const char* SCATTER_COLOR_TIP = "A color other than black turns on volumetric scattering";
constexpr const char* DIRECTIONALITY_TIP =
    "0 scatters isotropically, positive values scatter forward, negative values backward";
constexpr const char* THIN_TIP = "Simulates a thin glass plane, without caustics";
constexpr const char* CAUSTICS_TIP = "Switches on unbiased caustics instead of transparent shadows";
constexpr const char* ALPHA_MODE_TIP = "Forces the alpha channel of the material to solid or transparent";
constexpr const char* GBUFFER_TIP =
    "Replaces the G-buffer id of the material when not -1, allowing values beyond 0 to 15";
constexpr const char* MASKS_TIP = "When off, the material is hidden from masking render elements";
constexpr const char* SINGLE_BOUNCE_TIP = "Scatters direct light only";
constexpr const char* LEGACY_TIP =
    "Preserves the look of materials saved by a previous version of Quenra; switched on automatically "
    "for them";
constexpr const char* ORIENTATION_TIP =
    "Orients the anisotropy along the local Z axis, or along the U or V direction of a UVW channel";
constexpr const char* WATER_LEVEL_TIP = "Removes micro-triangles whose displacement value lies below it";

// Every map and on/off parameter: keeps the small map buttons in step with the slots.
class MapsPBAccessor : public PBAccessor {
public:
    // Runs when a map or on/off value is set, and passes the incoming value along, because
    // slotState reads it in place of the block's current value.
    void Set(PB2Value& v, ReferenceMaker* owner, ParamID id, int, TimeValue) override {
        if (auto* mtl = dynamic_cast<Mtl*>(owner)) mtl->refreshSmallButtons(id, &v);
    }
    // Only the deletion of a referenced map matters here; a default-constructed PB2Value is passed
    // in place of the removed reference.
    void TabChanged(tab_changes change, ReferenceMaker* owner, ParamID id, int, int) override {
        if (change != tab_ref_deleted) return;
        PB2Value none;
        if (auto* mtl = dynamic_cast<Mtl*>(owner)) mtl->refreshSmallButtons(id, &none);
    }
};
// A single instance holds no state and finds its material through `owner`, so every material's map
// rows can share it.
MapsPBAccessor mapsAccessor;

// Takes the row by value, adds a float spinner with the given edit and spin controls plus its
// rollout, and returns the changed copy so it fits inside the initializer list.
template <class Row>
Row level(Row s, int edit, int spin, MapID rollout) {
    s.spinner(EDITTYPE_FLOAT, edit, spin).rollout(rollout);
    return s;
}

std::vector<ParamDef> mtlParams() {
    // Every row is animatable; the three legacy flags are also invisible, and the obsolete rows
    // keep their old ids and types so older blocks still load.
    const int A = P_ANIMATABLE;
    const Color WHITE(1.f, 1.f, 1.f), GREY(0.5f, 0.5f, 0.5f);
    std::vector<ParamDef> p{
        PColor(P::colorDiffuse, "colorDiffuse", A)
            .def(GREY)
            .swatch(IDC_DIFFUSE_COLOR)
            .rollout(MTL_ROLLOUT_BASIC),
        PColor(P::colorReflect, "colorReflect", A)
            .def(WHITE)
            .swatch(IDC_REFLECT_COLOR)
            .rollout(MTL_ROLLOUT_BASIC),
        PColor(P::colorRefract, "colorRefract", A)
            .def(WHITE)
            .swatch(IDC_REFRACT_COLOR)
            .rollout(MTL_ROLLOUT_BASIC),
        PColor(P::colorOpacity, "colorOpacity", A)
            .def(WHITE)
            .swatch(IDC_OPACITY_COLOR)
            .rollout(MTL_ROLLOUT_BASIC),
        PColor(P::colorTranslucency, "colorTranslucency", A)
            .def(WHITE)
            .swatch(IDC_TRANSLUCENCY_COLOR)
            .rollout(MTL_ROLLOUT_BASIC),
        PColor(P::colorSelfIllum, "colorSelfIllum", A)
            .def(WHITE)
            .swatch(IDC_SELF_ILLUM_COLOR)
            .rollout(MTL_ROLLOUT_ADVANCED),
        level(PFloat(P::levelDiffuse, "levelDiffuse", A).def(1.f).range(0.f, 1.f).tip(LEVEL_TIP),
              IDC_DIFFUSE_LEVEL_EDIT, IDC_DIFFUSE_LEVEL_SPIN, MTL_ROLLOUT_BASIC),
        level(PFloat(P::levelReflect, "levelReflect", A).def(0.f).range(0.f, 1.f).tip(LEVEL_TIP),
              IDC_REFLECT_LEVEL_EDIT, IDC_REFLECT_LEVEL_SPIN, MTL_ROLLOUT_BASIC),
        level(PFloat(P::levelRefract, "levelRefract", A).def(0.f).range(0.f, 1.f).tip(LEVEL_TIP),
              IDC_REFRACT_LEVEL_EDIT, IDC_REFRACT_LEVEL_SPIN, MTL_ROLLOUT_BASIC),
        level(PFloat(P::levelOpacity, "levelOpacity", A).def(1.f).range(0.f, 1.f).tip(LEVEL_TIP),
              IDC_OPACITY_LEVEL_EDIT, IDC_OPACITY_LEVEL_SPIN, MTL_ROLLOUT_BASIC),
        level(PFloat(P::levelTranslucency, "levelTranslucency", A).def(0.f).range(0.f, 1.f).tip(LEVEL_TIP),
              IDC_TRANSLUCENCY_LEVEL_EDIT, IDC_TRANSLUCENCY_LEVEL_SPIN, MTL_ROLLOUT_BASIC),
        level(PFloat(P::levelSelfIllum, "levelSelfIllum", A).def(0.f).range(0.f, INF).tip(LEVEL_TIP),
              IDC_SELF_ILLUM_LEVEL_EDIT, IDC_SELF_ILLUM_LEVEL_SPIN, MTL_ROLLOUT_ADVANCED),
        level(PFloat(P::reflectGlossiness, "reflectGlossiness", A).def(1.f).range(0.f, 1.f),
              IDC_REFLECT_GLOSS_EDIT, IDC_REFLECT_GLOSS_SPIN, MTL_ROLLOUT_BASIC),
        level(PFloat(P::refractGlossiness, "refractGlossiness", A).def(1.f).range(0.f, 1.f),
              IDC_REFRACT_GLOSS_EDIT, IDC_REFRACT_GLOSS_SPIN, MTL_ROLLOUT_BASIC),
        level(PFloat(P::fresnelIor, "fresnelIor", A).def(1.52f).range(1.f, 999.f).tip(FRESNEL_IOR_TIP),
              IDC_FRESNEL_IOR_EDIT, IDC_FRESNEL_IOR_SPIN, MTL_ROLLOUT_BASIC),
        level(PFloat(P::ior, "ior", A).def(1.52f).range(1.f, 10.f), IDC_IOR_EDIT, IDC_IOR_SPIN,
              MTL_ROLLOUT_BASIC),
        level(PFloat(P::anisotropy, "anisotropy", A).def(0.f).range(-1.f, 1.f), IDC_ANISOTROPY_EDIT,
              IDC_ANISOTROPY_SPIN, MTL_ROLLOUT_BASIC),
        level(PFloat(P::anisotropyRotation, "anisotropyRotation", A).def(0.f).range(0.f, 360.f),
              IDC_ANISO_ROTATION_EDIT, IDC_ANISO_ROTATION_SPIN, MTL_ROLLOUT_BASIC),
        PWorld(P::absorptionDistance, "absorptionDistance", A)
            .def(0.f)
            .range(0.f, INF)
            .spinner(EDITTYPE_UNIVERSE, IDC_ABSORPTION_DISTANCE_EDIT, IDC_ABSORPTION_DISTANCE_SPIN)
            .rollout(MTL_ROLLOUT_VOLUME)
            .tip(ABSORPTION_TIP),
        PColor(P::absorptionColor, "absorptionColor", A)
            .def(GREY)
            .swatch(IDC_ABSORPTION_COLOR)
            .rollout(MTL_ROLLOUT_VOLUME)
            .tip(ABSORPTION_TIP),
        PColor(P::scatterColor, "scatterColor", A)
            .def(Color(0.f, 0.f, 0.f))
            .swatch(IDC_SCATTER_COLOR)
            .rollout(MTL_ROLLOUT_VOLUME)
            .tip(SCATTER_COLOR_TIP),
        level(PFloat(P::scatterDirectionality, "scatterDirectionality", A)
                  .def(0.f)
                  .range(-0.99f, 0.99f)
                  .tip(DIRECTIONALITY_TIP),
              IDC_SCATTER_DIRECTIONALITY_EDIT, IDC_SCATTER_DIRECTIONALITY_SPIN, MTL_ROLLOUT_VOLUME),
        PBool(P::sssMode, "sssMode", A).def(false).checkbox(IDC_SSS_MODE).rollout(MTL_ROLLOUT_VOLUME),
        PBool(P::singleBounceOnly, "singleBounceOnly", A)
            .def(false)
            .checkbox(IDC_SINGLE_BOUNCE)
            .rollout(MTL_ROLLOUT_VOLUME)
            .tip(SINGLE_BOUNCE_TIP),
        PWorld(P::displacementMinimum, "displacementMinimum", A)
            .def(0.f)
            .spinner(EDITTYPE_UNIVERSE, IDC_DISPLACEMENT_MIN_EDIT, IDC_DISPLACEMENT_MIN_SPIN)
            .rollout(MTL_ROLLOUT_BASIC),
        PWorld(P::displacementMaximum, "displacementMaximum", A)
            .def(1.f)
            .spinner(EDITTYPE_UNIVERSE, IDC_DISPLACEMENT_MAX_EDIT, IDC_DISPLACEMENT_MAX_SPIN)
            .rollout(MTL_ROLLOUT_BASIC),
        level(PFloat(P::displacementWaterLevel, "displacementWaterLevel", A)
                  .def(0.5f)
                  .range(-INF, INF)
                  .tip(WATER_LEVEL_TIP),
              IDC_WATER_LEVEL_EDIT, IDC_WATER_LEVEL_SPIN, MTL_ROLLOUT_BASIC),
        PBool(P::displacementWaterLevelOn, "displacementWaterLevelOn", A)
            .def(false)
            .checkbox(IDC_WATER_LEVEL_ON)
            .rollout(MTL_ROLLOUT_BASIC)
            .tip(WATER_LEVEL_TIP),
        PBool(P::thin, "thin", A).def(false).checkbox(IDC_THIN).rollout(MTL_ROLLOUT_BASIC).tip(THIN_TIP),
        PBool(P::caustics, "caustics", A)
            .def(false)
            .checkbox(IDC_CAUSTICS)
            .rollout(MTL_ROLLOUT_BASIC)
            .tip(CAUSTICS_TIP),
        PInt(P::bsdf, "bsdf", A)
            .def(3)
            .range(0, 3)
            .combo(IDC_BSDF, {"Phong", "Ward", "Ashikhmin-Shirley", "GGX"}, {0, 1, 2, 3})
            .rollout(MTL_ROLLOUT_ADVANCED),
        PInt(P::alphaMode, "alphaMode", A)
            .def(0)
            .range(0, 2)
            .combo(IDC_ALPHA_MODE, {"Default", "Always transparent", "Always solid"}, {0, 2, 1})
            .rollout(MTL_ROLLOUT_ADVANCED)
            .tip(ALPHA_MODE_TIP),
        PInt(P::gBufferOverride, "gBufferOverride", A)
            .def(-1)
            .range(-1, 9999)
            .spinner(EDITTYPE_INT, IDC_GBUFFER_EDIT, IDC_GBUFFER_SPIN)
            .rollout(MTL_ROLLOUT_ADVANCED)
            .tip(GBUFFER_TIP),
        PBool(P::visibleInMasks, "visibleInMasks", A)
            .def(true)
            .checkbox(IDC_VISIBLE_IN_MASKS)
            .rollout(MTL_ROLLOUT_ADVANCED)
            .tip(MASKS_TIP),
        PBool(P::legacyMode, "legacyMode", A)
            .def(false)
            .checkbox(IDC_LEGACY_MODE)
            .rollout(MTL_ROLLOUT_ADVANCED)
            .tip(LEGACY_TIP),
        PInt(P::anisotropyOrientationMode, "anisotropyOrientationMode", A)
            .def(0)
            .range(0, 1)
            .radio({IDC_ANISO_LOCAL_AXIS, IDC_ANISO_UVW}, {0, 1})
            .rollout(MTL_ROLLOUT_ADVANCED)
            .tip(ORIENTATION_TIP),
        PInt(P::anisotropyOrientationUvwChannel, "anisotropyOrientationUvwChannel", A)
            .def(1)
            .range(0, 99)
            .spinner(EDITTYPE_INT, IDC_ANISO_UVW_CHANNEL_EDIT, IDC_ANISO_UVW_CHANNEL_SPIN)
            .rollout(MTL_ROLLOUT_ADVANCED),
        PBool(P::legacyA7, "legacyA7", A | P_INVISIBLE).def(false),
        PBool(P::legacyBrdfNormalization, "legacyBrdfNormalization", A | P_INVISIBLE).def(false),
        PBool(P::legacyColoredOpacity, "legacyColoredOpacity", A | P_INVISIBLE).def(false),
        PObsolete(P::removedMap149, TYPE_TEXMAP),
        PObsolete(P::removedMap155, TYPE_TEXMAP),
        PObsolete(P::removedRoundEdgesRadius, TYPE_WORLD),
        PObsolete(P::removedRoundEdgesSamples, TYPE_INT),
        PObsolete(P::removedParam203, TYPE_BOOL),
        PObsolete(P::removedParam209, TYPE_BOOL),
        PObsolete(P::removedHiddenInMasks, TYPE_BOOL),
        PObsolete(P::removedRoundEdgesRadiusMap, TYPE_TEXMAP),
        PObsolete(P::removedRoundEdgesRadiusMapOn, TYPE_BOOL),
        PObsolete(P::removedParam313, TYPE_FLOAT),
    };
    // Unused slots (map id 0, the last three) add no rows; the displacement and the two
    // environment slots have no amount, so they get only map and on/off rows. That gives 19 map
    // rows and 16 amount rows.
    for (int i = 0; i < MTL_SLOT_COUNT; ++i) {
        const MtlSlot& s = MTL_SLOTS[size_t(i)];
        if (!s.map) continue;
        // The sub-texture number and the button control id both follow the slot index, so the bump
        // slot (13) uses IDC_MAP_BUTTON + 13.
        p.push_back(PTexmap(s.map, s.mapName, A)
                        .subtex(i)
                        .mapbutton(IDC_MAP_BUTTON + i)
                        .rollout(MTL_ROLLOUT_MAPS)
                        .accessor(&mapsAccessor));
        // Defaults to on, so a newly assigned map takes effect at once; SubTexmapOn still reports
        // off while the slot has no map.
        p.push_back(PBool(s.onOff, s.onOffName, A)
                        .def(true)
                        .checkbox(IDC_MAP_ON + i)
                        .rollout(MTL_ROLLOUT_MAPS)
                        .accessor(&mapsAccessor));
        if (!s.amount) continue;
        // Bump strength may go negative and is shown as a plain number; all other amounts are
        // limited to 0 to 100 and shown as percent.
        const bool bump = i == MTL_SLOT_BUMP;
        auto amount =
            PFloat(s.amount, s.amountName, A)
                .def(1.f)
                .spinner(EDITTYPE_FLOAT, IDC_MAP_AMOUNT_EDIT + i, IDC_MAP_AMOUNT_SPIN + i, i == 4 ? 5.f : 0.f)
                .rollout(MTL_ROLLOUT_MAPS);
        if (bump)
            amount.range(-99.f, 99.f);
        else
            amount.range(0.f, 100.f).dimension(stdPercentDim).tip(AMOUNT_TIP);
        p.push_back(amount);
    }
    return p;
}

// Version 0 with P_VERSION stores P::PB_VERSION with the block; the volume and advanced rollouts
// are appended closed, while basic and maps open.
ParamBlockDesc2
    mtlPb({0, "QuenraMtlPb", "Mtl paramblock", &MtlTraits::descriptor(),
           P_AUTO_CONSTRUCT | P_AUTO_UI | P_MULTIMAP | P_VERSION, P::PB_VERSION, 0},
          {
              {MTL_ROLLOUT_BASIC, &basicTemplate(), L"Basic options", 0, 0, nullptr},
              {MTL_ROLLOUT_VOLUME, &volumeTemplate(), L"Volumetric absorption and scattering", 0,
               APPENDROLL_CLOSED, nullptr},
              {MTL_ROLLOUT_ADVANCED, &advancedTemplate(), L"Advanced options", 0, APPENDROLL_CLOSED, nullptr},
              {MTL_ROLLOUT_MAPS, &mapsTemplate(), L"Maps", 0, 0, nullptr},
          },
          mtlParams());

// Unweighted average of the channels, e.g. (1, 0.5, 0) gives 0.5.
float mean(const Color& c) { return (c.r + c.g + c.b) / 3.f; }

} // namespace

// Expects a slotState value; any number other than 1 or 2 shows a blank.
const MCHAR* smallButtonText(int state) {
    switch (state) {
    case 1:
        return _M("m");
    case 2:
        return _M("M");
    default:
        return _M(" ");
    }
}

// Gives each drag manager its owner and slot index. Since smallDrags is a member array, the stored
// pointer lasts as long as the material.
Mtl::Mtl() {
    for (int i = 0; i < MTL_SLOT_COUNT; ++i) {
        smallDrags[size_t(i)].mtl = this;
        smallDrags[size_t(i)].slot = i;
    }
}

// Open rollouts may outlive the material (a script can hold its block): their procedures let go.
Mtl::~Mtl() { forgetDialogs(); }

// Gives null for indices outside the table, for the three unused slots and when there is no block;
// the map is read at time 0.
Texmap* Mtl::GetSubTexmap(int i) {
    return validSlot(i) && pblock ? pblock->GetTexmap(MTL_SLOTS[size_t(i)].map, 0) : nullptr;
}

// Writing through the block also runs the maps accessor, which refreshes the small button;
// InvalidateUI redraws any open rollout.
void Mtl::SetSubTexmap(int i, Texmap* map) {
    if (!validSlot(i) || !pblock) return;
    pblock->SetValue(MTL_SLOTS[size_t(i)].map, 0, static_cast<ReferenceTarget*>(map));
    pblock->GetDesc()->InvalidateUI();
}

// A slot counts as on only when it holds a map and its flag is set, so an empty slot reports FALSE
// despite the flag's default of true.
int Mtl::SubTexmapOn(int i) {
    if (!validSlot(i) || !pblock || !GetSubTexmap(i)) return FALSE;
    return pblock->GetInt(MTL_SLOTS[size_t(i)].onOff, 0) ? TRUE : FALSE;
}

// Unlike validSlot, this accepts the three unused slots and returns their empty names.
MSTR Mtl::GetSubTexmapSlotName(int i) {
    return i >= 0 && i < MTL_SLOT_COUNT ? FromUTF8(MTL_SLOTS[size_t(i)].name) : MSTR();
}

// While a parameter is about to change, the block still holds the old value, so this slot's map or
// on/off is read from `value` when `changed` names it. Example: clearing the on/off of a slot that
// holds a map finds the map in the block and reads 0 from value->i, giving 1 ("m").
int Mtl::slotState(int i, const ParamID* changed, const PB2Value* value) {
    if (!validSlot(i) || !pblock) return 0;
    const MtlSlot& s = MTL_SLOTS[size_t(i)];
    bool hasMap = changed && *changed == s.map ? dynamic_cast<Texmap*>(value->r) != nullptr
                                               : GetSubTexmap(i) != nullptr;
    if (!hasMap) return 0;
    bool on = changed && *changed == s.onOff ? value->i != 0 : pblock->GetInt(s.onOff, 0) != 0;
    return on ? 2 : 1;
}

// Reads the block alone, with no change pending.
int Mtl::mapSlotState(int i) { return slotState(i, nullptr, nullptr); }

// Any negative id refreshes every slot; otherwise only slots whose map or on/off id matches are
// refreshed. Slots whose rollout is closed have null buttons and are skipped.
void Mtl::refreshSmallButtons(ParamID id, const PB2Value* newValue) {
    for (int i = 0; i < MTL_SLOT_COUNT; ++i) {
        ICustButton* b = smallButtons[size_t(i)];
        const MtlSlot& s = MTL_SLOTS[size_t(i)];
        if (!b || (id >= 0 && s.map != id && s.onOff != id)) continue;
        b->SetText(smallButtonText(newValue ? slotState(i, &id, newValue) : mapSlotState(i)));
    }
}

// Defaults give grey 0.5 times level 1, i.e. 0.5 grey.
Color Mtl::GetDiffuse(int, BOOL) {
    return pblock->GetColor(colorDiffuse, 0) * pblock->GetFloat(levelDiffuse, 0);
}

// With the default level of 0, the specular color is black.
Color Mtl::GetSpecular(int, BOOL) {
    return pblock->GetColor(colorReflect, 0) * pblock->GetFloat(levelReflect, 0);
}

// The floor of 0.01 keeps the returned shininess above zero even at glossiness 0.
float Mtl::GetShininess(int, BOOL) { return std::max(pblock->GetFloat(reflectGlossiness, 0), 0.01f); }

// Computes min(1, fresnelIor/16) * 10 * max(0.05, glossiness). Defaults give 1.52/16 = 0.095, then
// 0.95 at glossiness 1; the off value 999 reaches the cap of 1, giving 10 * glossiness.
float Mtl::GetShinStr(int, BOOL) {
    return std::min(1.f, pblock->GetFloat(fresnelIor, 0) * 0.0625f) * 10.f *
           std::max(0.05f, pblock->GetFloat(reflectGlossiness, 0));
}

// Opacity lowers transparency and refraction raises it. The sum is capped at 0.99 and then scaled
// by 0.9, so at most 0.891 is returned. Defaults give 1 - 1*1 + 1*0 = 0.
float Mtl::GetXParency(int, BOOL) {
    float t = 1.f - mean(pblock->GetColor(colorOpacity, 0)) * pblock->GetFloat(levelOpacity, 0) +
              mean(pblock->GetColor(colorRefract, 0)) * pblock->GetFloat(levelRefract, 0);
    return std::min(t, 0.99f) * 0.9f;
}

// The default white at level 0 gives black, so GetSelfIllum returns 0 unless the level is raised.
Color Mtl::GetSelfIllumColor(int, BOOL) {
    return pblock->GetColor(colorSelfIllum, 0) * std::max(pblock->GetFloat(levelSelfIllum, 0), 0.f);
}

float Mtl::GetSelfIllum(int mtlNum, BOOL backFace) { return mean(GetSelfIllumColor(mtlNum, backFace)); }

// Also resets the level to 1, so GetDiffuse then returns exactly `c`.
void Mtl::SetDiffuse(Color c, TimeValue t) {
    pblock->SetValue(colorDiffuse, t, c);
    pblock->SetValue(levelDiffuse, t, 1.f);
}

// Uses the same sum as GetXParency, per channel and unclamped. Defaults give 1 - 1 + 0 = 0 and the
// second mask; an opacity level of 0.5 gives a mean of 0.5 and the first mask.
ULONG Mtl::LocalRequirements(int) {
    Color white(1.f, 1.f, 1.f);
    Color s = white - pblock->GetColor(colorOpacity, 0) * pblock->GetFloat(levelOpacity, 0) +
              pblock->GetColor(colorRefract, 0) * pblock->GetFloat(levelRefract, 0);
    return mean(s) > 0.f ? 0x800709u : 0x709u;
}

// Always computed for -1 whatever the argument, and cached until Update or NotifyRefChanged clears
// mRequirementsValid.
ULONG Mtl::Requirements(int) {
    if (!mRequirementsValid) {
        mRequirements = MaterialTemplate::Requirements(-1);
        mRequirementsValid = true;
    }
    return mRequirements;
}

// Clears the cache before the maps update, so the next Requirements call sees their new state;
// each present map may narrow `valid`.
void Mtl::Update(TimeValue t, Interval& valid) {
    mRequirementsValid = false;
    for (int i = 0; i < MTL_SLOT_COUNT; ++i)
        if (Texmap* m = GetSubTexmap(i)) m->Update(t, valid);
}

RefResult Mtl::NotifyRefChanged(const Interval&, RefTargetHandle target, PartID& partID, RefMessage message) {
    // Returns before anything else, so such a change neither clears the cache nor sends the
    // displacement notice.
    if (message == REFMSG_CHANGE && partID == 0) return REF_SUCCEED;
    switch (message) {
    case REFMSG_TARGET_DELETED:
    case REFMSG_CHANGE:
    case REFMSG_SUBANIM_STRUCTURE_CHANGED:
    case REFMSG_REF_DELETED:
    case REFMSG_REF_ADDED:
    case REFMSG_NODE_MATERIAL_CHANGED:
        mRequirementsValid = false;
        break;
    default:
        break;
    }
    // Sends DISPLACEMENT_CHANGED only when the block's last change was the displacement map and
    // its on/off flag is set at the interface's current time, not at time 0. It goes to all
    // dependents for FOREVER without propagating further.
    if (message == REFMSG_CHANGE && target == pblock && pblock &&
        pblock->LastNotifyParamID() == texmapDisplace &&
        pblock->GetInt(texmapOnDisplacement, GetCOREInterface()->GetTime()))
        NotifyDependents(FOREVER, 0, DISPLACEMENT_CHANGED, NOTIFY_ALL, FALSE);
    return REF_SUCCEED;
}

} // namespace Quenra
