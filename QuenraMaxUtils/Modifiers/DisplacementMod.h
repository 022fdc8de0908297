// Render-time displacement settings carried by a mesh; the viewport mesh is left unchanged.
#pragma once
#include "../PluginTemplate.h"

namespace Quenra {

class DisplacementMod;

struct DisplacementModTraits {
    using HostBase = Modifier;
    using Self = DisplacementMod;
    static constexpr SClass_ID SUPER_CLASS_ID = OSM_CLASS_ID;
    static PluginCd<DisplacementMod>& descriptor();
};

class DisplacementMod : public PluginTemplate<DisplacementModTraits> {
public:
    static constexpr int REGISTRY_INDEX = 25;

    // Stored in scenes and read by the renderer: never renumber, retype or reuse.
    enum ParamId : ParamID {
        texmap = 100,
        waterLevel = 102,
        levelMin = 103,
        levelMax = 104,
        useWaterLevel = 101,
        mapSource = 105,
    };

    DisplacementMod();
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override;

    ChannelMask ChannelsUsed() override { return GEOM_CHANNEL; }
    ChannelMask ChannelsChanged() override { return MTL_CHANNEL; }
    Class_ID InputType() override { return TRIOBJ_CLASS_ID; }
    void ModifyObject(TimeValue, ModContext&, ObjectState*, INode*) override {}
    const MCHAR* GetObjectName() override { return _M("QuenraDisplacementMod"); }
    CreateMouseCallBack* GetCreateMouseCallBack() override { return nullptr; }
};

} // namespace Quenra
