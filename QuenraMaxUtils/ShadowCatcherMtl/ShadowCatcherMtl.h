// A matte surface that takes shadows and reflections over a back plate, for compositing.
#pragma once
#include "SpecialMtl.h"

namespace Quenra {

// Declared ahead so that the traits below can name the class before it is defined.
class ShadowCatcherMtl;

struct ShadowCatcherMtlTraits : PluginTraits<ShadowCatcherMtl, Mtl, "QuenraShadowCatcherMtl"> {
    // Six map slots, one per texmap parameter. The middle number of each slot equals that texmap's
    // ParamId: 302 is backplateTexmap, 350 ofscreenMap, 351 fresnelIorTexmap, 352
    // reflectGlossinessTexmap, 353 bump and 354 reflectColorTexmap. The array position equals the
    // parameter's subtex index.
    static constexpr std::array<SubMapSlot, 6> SUB_MAPS{{{"Backplate", 302, 0},
                                                         {"Off-screen map", 350, 0},
                                                         {"Fresnel IOR", 351, 0},
                                                         {"Reflect gloss.", 352, 0},
                                                         {"Bump", 353, 0},
                                                         {"Reflect color", 354, 0}}};
    static constexpr AssertSite SET_AMBIENT_SITE{"ShadowCatcherMtl", 132};
    static constexpr AssertSite SET_SPECULAR_SITE{"ShadowCatcherMtl", 138};
    static constexpr AssertSite SET_SHININESS_SITE{"ShadowCatcherMtl", 141};
};

class ShadowCatcherMtl : public SpecialMtl<ShadowCatcherMtlTraits> {
public:
    // Passed as the parameter block's version together with P_VERSION.
    static constexpr int PB_VERSION = 12345;
    // Stored in scenes and read by the renderer: never renumber, retype or reuse.
    enum ParamId : ParamID {
        backplateColor = 301,
        backplateTexmap = 302,
        projectionMode = 310,
        alphaMode = 303,
        shadowAmount = 304,
        reflectLevel = 306,
        colorReflect = 307,
        // Texmap ids also appear in SUB_MAPS, so a change here must be matched there.
        reflectColorTexmap = 354,
        reflectIor = 308,
        fresnelIorTexmap = 351,
        reflectGlossiness = 309,
        reflectGlossinessTexmap = 352,
        bump = 353,
        bumpAmount = 355,
        projectReflectionMaps = 356,
        useEnviroOffscreen = 312,
        preserveAspectRatio = 311,
        offscreenColor = 313,
        ofscreenMap = 350,
    };

    Color GetDiffuse(int, BOOL) override;
    Color GetSpecular(int, BOOL) override;
    float GetShininess(int, BOOL) override;
    float GetShinStr(int, BOOL) override;
    // Always opaque to the host's transparency query.
    float GetXParency(int, BOOL) override { return 0.f; }
    // Reports only the back plate colour; the back plate map has no effect on this value.
    Color GetSelfIllumColor(int, BOOL) override { return colour(backplateColor); }

    // Older builds scaled the bump four times weaker.
    static void convertOldBlock(IParamBlock2* pb);
};

} // namespace Quenra
