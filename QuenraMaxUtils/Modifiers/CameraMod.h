// Per-camera renderer overrides: exposure, tone mapping, depth of field and projection.
#pragma once
#include "../PluginTemplate.h"

namespace Quenra {

class CameraMod;

struct CameraModTraits {
    using HostBase = Modifier;
    using Self = CameraMod;
    static constexpr SClass_ID SUPER_CLASS_ID = OSM_CLASS_ID;
    static PluginCd<CameraMod>& descriptor();
};

class CameraMod : public PluginTemplate<CameraModTraits> {
public:
    static constexpr int REGISTRY_INDEX = 15;
    static constexpr int PB_VERSION = 5656;

    // Ids, types and internal names are stored in scenes and read by the renderer: never renumber,
    // retype or reuse one; retire a parameter by marking it obsolete.
    enum ParamId : ParamID {
        typeOverride = 200,
        useTypeOverride = 201,
        fStop = 203,
        sensorWidth = 204,
        iso = 202,
        removedParam100 = 100,
        useOverrideFocus = 101,
        overrideFocusDistance = 102,
        shutterSpeed = 206,
        cylinderHeight = 207,
        removedParam208 = 208,
        highlightCompression = 211,
        contrast = 213,
        whiteBalance = 214,
        simpleExposure = 215,
        colorTint = 212,
        overrideToneMapping = 216,
        overrideDofOff = 217,
        overrideSimpleExposure = 218,
    };

    CameraMod();
    IOResult Load(ILoad* iload) override;
    void BeginEditParams(IObjParam* ip, ULONG flags, Animatable* prev) override;
    void EndEditParams(IObjParam* ip, ULONG flags, Animatable* next) override;

    ChannelMask ChannelsUsed() override { return 0x33; }
    ChannelMask ChannelsChanged() override { return 0x800027ff; }
    Class_ID InputType() override { return defObjectClassID; }
    void ModifyObject(TimeValue, ModContext&, ObjectState*, INode*) override {}
    const MCHAR* GetObjectName() override { return _M("QuenraCameraMod"); }
    CreateMouseCallBack* GetCreateMouseCallBack() override { return nullptr; }

    int Display(TimeValue t, INode* node, ViewExp* vpt, int flags) override;
    void GetWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box) override;
    int Display(TimeValue t, INode* node, ViewExp* vpt, int flags, ModContext*) override {
        return Display(t, node, vpt, flags);
    }
    void GetWorldBoundBox(TimeValue t, INode* node, ViewExp* vpt, Box3& box, ModContext*) override {
        GetWorldBoundBox(t, node, vpt, box);
    }

    // The overridden focus plane in the camera node's space; false when nothing is drawn.
    bool focusPlane(TimeValue t, INode* node, Point3 corners[4]);
};

} // namespace Quenra
