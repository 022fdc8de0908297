// The renderer's general-purpose surface material. The renderer reads it from its parameter block
// alone; inside the host it answers display queries, keeps its small map buttons in step with its
// maps and converts materials saved by older versions.
#pragma once
#include <array>
#include <custcont.h>
#include "PluginTemplate.h"

namespace Quenra {

class Mtl;

// One map slot: its name, its map, on/off and amount parameters with their internal names (id 0:
// none), the rollout that shows its small button (0: none) and its check-box label in "Maps".
struct MtlSlot {
    const char* name;
    ParamID map;
    const char* mapName;
    ParamID onOff;
    const char* onOffName;
    ParamID amount;
    const char* amountName;
    MapID smallButtonRollout;
    const char* mapsLabel;
};

// Rollout ids, stored with the rollouts' open state.
inline constexpr MapID MTL_ROLLOUT_BASIC = 54;
inline constexpr MapID MTL_ROLLOUT_VOLUME = 38;
inline constexpr MapID MTL_ROLLOUT_ADVANCED = 85;
inline constexpr MapID MTL_ROLLOUT_MAPS = 44;

// The sub-map numbering the host and the renderer see: never reorder.
// clang-format off
inline constexpr std::array<MtlSlot, 22> MTL_SLOTS{{
    {"Diffuse color", 141, "texmapDiffuse", 161, "texmapOnDiffuse", 290, "mapamountDiffuse", MTL_ROLLOUT_BASIC, "Diffuse"},
    {"Refl. color", 142, "texmapReflect", 162, "texmapOnReflect", 291, "mapamountReflect", MTL_ROLLOUT_BASIC, "Reflection"},
    {"Refl. gloss.", 143, "texmapReflectGlossiness", 163, "texmapOnReflectGlossiness", 292, "mapamountReflectGlossiness", MTL_ROLLOUT_BASIC, "Refl. glossiness"},
    {"Anisotropy", 150, "texmapReflectAnisotropy", 170, "texmapOnAnisotropy", 299, "mapamountAnisotropy", MTL_ROLLOUT_BASIC, "Anisotropy"},
    {"Aniso rot.", 151, "texmapReflectAnisotropyRotation", 171, "texmapOnAnisotropyRotation", 300, "mapamountAnisotropyRotation", MTL_ROLLOUT_BASIC, "Aniso rotation"},
    {"Fresnel IOR", 153, "texmapFresnelIor", 173, "texmapOnFresnelIor", 302, "mapamountFresnelIor", MTL_ROLLOUT_BASIC, "Fresnel IOR"},
    {"Refr. color", 144, "texmapRefract", 164, "texmapOnRefract", 293, "mapamountRefract", MTL_ROLLOUT_BASIC, "Refraction"},
    {"Refr. gloss.", 145, "texmapRefractGlossiness", 165, "texmapOnRefractGlossiness", 294, "mapamountRefractGlossiness", MTL_ROLLOUT_BASIC, "Refr. glossiness"},
    {"IOR", 152, "texmapIor", 172, "texmapOnIor", 301, "mapamountIor", MTL_ROLLOUT_BASIC, "IOR"},
    {"Transl. color", 148, "texmapTranslucency", 168, "texmapOnTranslucency", 297, "mapamountTranslucency", MTL_ROLLOUT_BASIC, "Translucency"},
    {"Transl. level.", 159, "texmapTranslucencyFraction", 179, "texmapOnTranslucencyFraction", 304, "mapamountTranslucencyFraction", MTL_ROLLOUT_BASIC, "Transl. fraction"},
    {"Opacity color", 146, "texmapOpacity", 166, "texmapOnOpacity", 295, "mapamountOpacity", MTL_ROLLOUT_BASIC, "Opacity"},
    {"Self illum.", 158, "texmapSelfIllum", 178, "texmapOnSelfIllum", 303, "mapamountSelfIllum", MTL_ROLLOUT_ADVANCED, "Self Illumination"},
    {"Bump", 147, "texmapBump", 167, "texmapOnBump", 296, "mapamountBump", 0, "Bump"},
    {"Displacement", 154, "texmapDisplace", 174, "texmapOnDisplacement", 0, "", MTL_ROLLOUT_BASIC, "Displacement"},
    {"Refl. env.", 156, "texmapReflectBgOverride", 176, "texmapOnReflectBgOverride", 0, "", 0, "Reflect BG override"},
    {"Refr. env.", 157, "texmapRefractBgOverride", 177, "texmapOnRefractBgOverride", 0, "", 0, "Refract BG override"},
    {"Absorb. color", 305, "texmapAbsorption", 306, "texmapOnAbsorption", 307, "mapamountAbsorption", MTL_ROLLOUT_VOLUME, "Vol. absorption"},
    {"Scatter color", 308, "texmapScatterColor", 309, "texmapOnScatterColor", 310, "mapamountScatterColor", MTL_ROLLOUT_VOLUME, "Vol. scattering"},
    {"", 0, "", 0, "", 0, "", 0, ""},
    {"", 0, "", 0, "", 0, "", 0, ""},
    {"", 0, "", 0, "", 0, "", 0, ""},
}};
// clang-format on
inline constexpr int MTL_SLOT_COUNT = int(MTL_SLOTS.size());
inline constexpr int MTL_SLOT_BUMP = 13;
inline constexpr int MTL_SLOT_DISPLACEMENT = 14;

struct MtlTraits : PluginTraits<Mtl, ::Mtl, "QuenraMtl"> {
    static constexpr std::array<SubMapSlot, MTL_SLOT_COUNT> SUB_MAPS = [] {
        std::array<SubMapSlot, MTL_SLOT_COUNT> out{};
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = {MTL_SLOTS[i].name, MTL_SLOTS[i].map, MTL_SLOTS[i].onOff};
        return out;
    }();
    static constexpr AssertSite SET_AMBIENT_SITE{"Mtl", 129};
    static constexpr AssertSite SET_SPECULAR_SITE{"Mtl", 138};
    static constexpr AssertSite SET_SHININESS_SITE{"Mtl", 141};
};

// Drag and drop of one small map button: takes texture maps only, gives the slot's map.
class SmallTexmapDrag : public DADMgr {
public:
    SClass_ID GetDragType(HWND, POINT) override { return TEXMAP_CLASS_ID; }
    BOOL OkToDrop(ReferenceTarget* dropThis, HWND, HWND, POINT, SClass_ID type, BOOL) override;
    ReferenceTarget* GetInstance(HWND, POINT, SClass_ID) override;
    void Drop(ReferenceTarget* dropThis, HWND, POINT, SClass_ID type, DADMgr*, BOOL) override;

    Mtl* mtl = nullptr;
    int slot = 0;
};

class Mtl : public MaterialTemplate<MtlTraits> {
public:
    static constexpr int PB_VERSION = 1983719;
    // The oldest version with a number; blocks without one are older still.
    static constexpr int PB_VERSION_OLDEST = 1983712;

    // Ids, types and internal names are stored in scenes and read by the renderer: never renumber,
    // retype or reuse one; retire a parameter by marking it obsolete.
    enum ParamId : ParamID {
        colorDiffuse = 101,
        colorReflect = 102,
        colorRefract = 103,
        colorOpacity = 105,
        colorTranslucency = 106,
        colorSelfIllum = 107,
        levelDiffuse = 121,
        levelReflect = 122,
        levelRefract = 123,
        levelTranslucency = 126,
        levelOpacity = 127,
        levelSelfIllum = 128,
        reflectGlossiness = 180,
        refractGlossiness = 181,
        fresnelIor = 182,
        ior = 183,
        anisotropy = 194,
        anisotropyRotation = 195,
        absorptionDistance = 188,
        absorptionColor = 190,
        scatterColor = 215,
        scatterDirectionality = 216,
        sssMode = 214,
        singleBounceOnly = 315,
        displacementMinimum = 207,
        displacementMaximum = 208,
        displacementWaterLevel = 206,
        displacementWaterLevelOn = 316,
        thin = 210,
        caustics = 211,
        bsdf = 202,
        alphaMode = 201,
        gBufferOverride = 205,
        visibleInMasks = 314,
        legacyMode = 318,
        anisotropyOrientationMode = 400,
        anisotropyOrientationUvwChannel = 401,
        legacyA7 = 213,
        legacyBrdfNormalization = 317,
        legacyColoredOpacity = 319,
        texmapDiffuse = 141,
        texmapBump = 147,
        texmapDisplace = 154,
        texmapOnBump = 167,
        texmapOnDisplacement = 174,
        mapamountBump = 296,
        // Obsolete, read only when converting old scenes.
        removedMap149 = 149,
        removedMap155 = 155,
        removedRoundEdgesRadius = 196,
        removedRoundEdgesSamples = 197,
        removedParam203 = 203,
        removedParam209 = 209,
        removedHiddenInMasks = 212,
        removedRoundEdgesRadiusMap = 311,
        removedRoundEdgesRadiusMapOn = 312,
        removedParam313 = 313,
    };

    // Notice to dependents that the displacement map changed while it is on.
    static constexpr RefMessage DISPLACEMENT_CHANGED = 0x10293;

    Mtl();
    ~Mtl() override;

    int NumSubTexmaps() override { return MTL_SLOT_COUNT; }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* map) override;
    int SubTexmapOn(int i) override;
    MSTR GetSubTexmapSlotName(int i) override;
    int MapSlotType(int i) override { return i == 15 || i == 16 ? MAPSLOT_ENVIRON : MAPSLOT_TEXTURE; }
    // 0: no map; 1: a map that is off; 2: a map that is on.
    int mapSlotState(int i);

    Color GetAmbient(int, BOOL) override { return Color(0.f, 0.f, 0.f); }
    Color GetDiffuse(int, BOOL) override;
    Color GetSpecular(int, BOOL) override;
    float GetShininess(int, BOOL) override;
    float GetShinStr(int, BOOL) override;
    float GetXParency(int, BOOL) override;
    float GetSelfIllum(int, BOOL) override;
    BOOL GetSelfIllumColorOn(int, BOOL) override { return TRUE; }
    Color GetSelfIllumColor(int, BOOL) override;
    void SetDiffuse(Color c, TimeValue t) override;

    ULONG LocalRequirements(int subMtlNum) override;
    ULONG Requirements(int subMtlNum) override;

    void Update(TimeValue t, Interval& valid) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle target, PartID& partID,
                               RefMessage message) override;
    IOResult Load(ILoad* iload) override;
    ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) override;

    // Brings a block saved with `savedVersion` to the current meaning (at time 0).
    void convertLoaded(DWORD savedVersion);

    // Sets the small button texts of the slots that use parameter `id` (all slots for -1);
    // `newValue` stands for that parameter's value when it is about to change.
    void refreshSmallButtons(ParamID id, const PB2Value* newValue = nullptr);

    // Small map buttons while their rollout is open (null otherwise), by slot.
    std::array<ICustButton*, MTL_SLOT_COUNT> smallButtons{};
    std::array<SmallTexmapDrag, MTL_SLOT_COUNT> smallDrags;

private:
    void forgetDialogs();
    bool validSlot(int i) const { return i >= 0 && i < MTL_SLOT_COUNT && MTL_SLOTS[size_t(i)].map != 0; }
    int slotState(int i, const ParamID* changed, const PB2Value* value);

    ULONG mRequirements = 0;
    bool mRequirementsValid = false;
};

// The small button text of a slot state: " ", "m" or "M".
const MCHAR* smallButtonText(int state);

} // namespace Quenra
