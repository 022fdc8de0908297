// Turns a surface into an emitter of a colour or map, with switches for how the renderer's rays see it.
#pragma once
#include "SpecialMtl.h"

namespace Quenra {

class LightMtl;

struct LightMtlTraits : PluginTraits<LightMtl, Mtl, "QuenraLightMtl"> {
    static constexpr std::array<SubMapSlot, 2> SUB_MAPS{{{"Texmap", 111, 112}, {"Opacity", 150, 151}}};
    static constexpr AssertSite SET_AMBIENT_SITE{"LightMtl", 109};
    static constexpr AssertSite SET_SPECULAR_SITE{"LightMtl", 115};
    static constexpr AssertSite SET_SHININESS_SITE{"LightMtl", 118};
};

class LightMtl : public SpecialMtl<LightMtlTraits> {
public:
    static constexpr int PB_VERSION = 12845;
    // Stored in scenes and read by the renderer: never renumber, retype or reuse.
    enum ParamId : ParamID {
        intensity = 110,
        color = 113,
        texmap = 111,
        texmapOn = 112,
        opacityTexmap = 150,
        opacityTexmapOn = 151,
        emitLight = 162,
        occludeOther = 161,
        twosidedEmission = 168,
        shadowcatcherIlluminator = 167,
        directionality = 163,
        excludeList = 164,
        excludeListIncludeMod = 165,
        visibleDirect = 123,
        visibleRefl = 122,
        visibleRefract = 124,
        affectAlpha = 100,
        visibleInMasks = 166,
        legacyMode = 169,
        legacyReflection = 170,
    };

    Color GetDiffuse(int, BOOL) override { return Color(0.f, 0.f, 0.f); }
    Color GetSpecular(int, BOOL) override { return Color(0.f, 0.f, 0.f); }
    float GetShininess(int, BOOL) override { return 0.f; }
    float GetShinStr(int, BOOL) override { return 0.f; }
    float GetXParency(int, BOOL) override { return 0.f; }
    Color GetSelfIllumColor(int mtlNum, BOOL backFace) override;

    // Blocks of older builds reflected the emitter the old way: they keep that look.
    static void convertOldBlock(IParamBlock2* pb);
};

} // namespace Quenra
