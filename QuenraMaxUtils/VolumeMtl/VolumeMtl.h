// A participating medium: absorption, emission and scattering inside the surface it is applied to.
#pragma once
#include "SpecialMtl.h"

namespace Quenra {

class VolumeMtl;

struct VolumeMtlTraits : PluginTraits<VolumeMtl, Mtl, "QuenraVolumeMtl"> {
    static constexpr std::array<SubMapSlot, 2> SUB_MAPS{{{"Absorption", 206, 208}, {"Scattering", 205, 207}}};
    static constexpr AssertSite SET_AMBIENT_SITE{"VolumeMtl", 94};
    static constexpr AssertSite SET_SPECULAR_SITE{"VolumeMtl", 100};
    static constexpr AssertSite SET_SHININESS_SITE{"VolumeMtl", 103};
};

class VolumeMtl : public SpecialMtl<VolumeMtlTraits> {
public:
    static constexpr int PB_VERSION = 47346;
    // Stored in scenes and read by the renderer: never renumber, retype or reuse.
    enum ParamId : ParamID {
        absorptionColor = 102,
        absorptionColorTexmap = 206,
        absorptionColorTexmapOn = 208,
        absorptionDist = 101,
        scatteringColor = 203,
        scatteringColorTexmap = 205,
        scatteringColorTexmapOn = 207,
        scatteringDirectionality = 204,
        singleBounce = 209,
        emissionColor = 202,
        emissionDist = 201,
    };

    // A distance of 0 turns absorption (and emission) off: white (and black) then.
    Color GetDiffuse(int, BOOL) override;
    Color GetSpecular(int, BOOL) override { return Color(0.f, 0.f, 0.f); }
    float GetShininess(int, BOOL) override { return 0.f; }
    float GetShinStr(int, BOOL) override { return 0.f; }
    float GetXParency(int, BOOL) override { return 0.7f; }
    Color GetSelfIllumColor(int, BOOL) override;
    float GetSelfIllum(int, BOOL) override { return 1.f; }

    // Older builds measured the absorption distance in halvings instead of e-foldings.
    static void convertOldBlock(IParamBlock2* pb);
};

} // namespace Quenra
