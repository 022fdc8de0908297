// Per-camera renderer overrides: exposure, tone mapping, depth of field and projection.
#pragma once
#include "ModifierTemplate.h"

namespace Quenra {

class CameraMod;

struct CameraModTraits : PluginTraits<CameraMod, Modifier, "QuenraCameraMod"> {};

class CameraMod : public ModifierTemplate<CameraModTraits> {
public:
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

    IOResult Load(ILoad* iload) override;

    ChannelMask ChannelsUsed() override { return 0x33; }
    ChannelMask ChannelsChanged() override { return 0x800027ff; }
    Class_ID InputType() override { return defObjectClassID; }
    const MCHAR* GetObjectName() override { return _M("QuenraCameraMod"); }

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
