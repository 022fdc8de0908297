// Render-time displacement settings carried by a mesh; the viewport mesh is left unchanged.
#pragma once
#include "ModifierTemplate.h"

namespace Quenra {

class DisplacementMod;

struct DisplacementModTraits : PluginTraits<DisplacementMod, Modifier, "QuenraDisplacementMod"> {};

class DisplacementMod : public ModifierTemplate<DisplacementModTraits> {
public:
    // Stored in scenes and read by the renderer: never renumber, retype or reuse.
    enum ParamId : ParamID {
        texmap = 100,
        waterLevel = 102,
        levelMin = 103,
        levelMax = 104,
        useWaterLevel = 101,
        mapSource = 105,
    };

    ChannelMask ChannelsUsed() override { return GEOM_CHANNEL; }
    ChannelMask ChannelsChanged() override { return MTL_CHANNEL; }
    Class_ID InputType() override { return TRIOBJ_CLASS_ID; }
    const MCHAR* GetObjectName() override { return _M("QuenraDisplacementMod"); }
};

} // namespace Quenra
