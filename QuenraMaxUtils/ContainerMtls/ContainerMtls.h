// Materials that hold other materials: a base with up to ten masked layers, and one material per
// kind of ray. The renderer reads both from their blocks; the host sees their sub-materials.
#pragma once
#include "PluginTemplate.h"

namespace Quenra {

class LayeredMtl;
class RaySwitchMtl;

struct LayeredMtlTraits : PluginTraits<LayeredMtl, Mtl, "QuenraLayeredMtl"> {};
struct RaySwitchMtlTraits : PluginTraits<RaySwitchMtl, Mtl, "QuenraRaySwitchMtl"> {};

// A new main material named by the host, or null while that class is not in the class directory.
Mtl* newMainMaterial();

class LayeredMtl : public MtlContainer<LayeredMtlTraits> {
public:
    static constexpr int PB_VERSION = 1983712;
    static constexpr int LAYERS = 10;
    // Stored in scenes and read by the renderer: never renumber, retype or reuse.
    enum ParamId : ParamID { baseMtl = 1000, layers = 1001, amounts = 1002, mixmaps = 1003 };

    LayeredMtl();

    // Sub-material 0 is the base, 1 to 10 the layers 0 to 9.
    int NumSubMtls() override { return LAYERS + 1; }
    Mtl* GetSubMtl(int i) override;
    void SetSubMtl(int i, Mtl* m) override;
    MSTR GetSubMtlSlotName(int i) override;

    // Sub-map i is the mask of layer i.
    int NumSubTexmaps() override { return LAYERS; }
    Texmap* GetSubTexmap(int i) override;
    void SetSubTexmap(int i, Texmap* map) override;
    MSTR GetSubTexmapSlotName(int i) override;
};

class RaySwitchMtl : public MtlContainer<RaySwitchMtlTraits> {
public:
    static constexpr int PB_VERSION = 1983712;
    // Stored in scenes and read by the renderer: never renumber, retype or reuse.
    enum ParamId : ParamID {
        giMtl = 1600,
        reflectMtl = 1601,
        refractMtl = 1602,
        directMtl = 1603,
        displacementSource = 1604,
    };

    // One new main material shared by all four slots.
    RaySwitchMtl();

    // Sub-material i is parameter 1600 + i.
    int NumSubMtls() override { return 4; }
    Mtl* GetSubMtl(int i) override;
    void SetSubMtl(int i, Mtl* m) override;
    MSTR GetSubMtlSlotName(int i) override;
};

} // namespace Quenra
