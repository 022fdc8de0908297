// Blends a top and a base layer, each a colour or a map, by one of fourteen operations.
#pragma once
#include "MapCommon/MapExport.h"
#include "PluginTemplate.h"

namespace Quenra {

class MixTex;

struct MixTexTraits : PluginTraits<MixTex, Texmap, "QuenraMix"> {};

class MixTex : public TexmapTemplate<MixTexTraits>, public ExportableTexmap {
public:
    // Stored in scenes and read by the renderer: never renumber, retype or reuse. "offfsetBottom"
    // keeps the spelling scenes store.
    enum ParamId : ParamID {
        mixOperation = 200,
        mixAmount = 201,
        multiplierTop = 202,
        scaleBottom = 203,
        offsetTop = 204,
        offfsetBottom = 205,
        texmapTop = 206,
        texmapBottom = 207,
        colorTop = 208,
        colorBottom = 209,
        texmapMix = 210,
        texmapMixOn = 211,
        texmapTopOn = 212,
        texmapBottomOn = 213,
    };
    enum Operation {
        OP_ADD,
        OP_SUBTRACT,
        OP_MULTIPLY,
        OP_DIVIDE,
        OP_MINIMUM,
        OP_MAXIMUM,
        OP_MIX,
        OP_GAMMA,
        OP_DIFFERENCE,
        OP_SCREEN,
        OP_OVERLAY,
        OP_COLOR_DODGE,
        OP_COLOR_BURN,
        OP_LINEAR_BURN,
        OPERATION_COUNT
    };

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    Bitmap* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono, int forceW,
                            int forceH) override;
    bool exportMap(IResourceManager* resources, const ExportChild& exportChild, XmlWriterNode node) override;

    // The operation applied to scaled layers: top t over base b, alphas included. Throws the
    // assertion for an operation outside 0 to 13.
    static AColor combine(int operation, const AColor& t, const AColor& b);

private:
    // Render copy, filled at Update on the main thread and only read by render threads.
    struct RenderCopy {
        int operation = OP_ADD;
        float amount = 1.f;
        float topMultiplier = 1.f, baseMultiplier = 1.f;
        float topOffset = 0.f, baseOffset = 0.f; // contrasts divided by -10
        AColor topColor{1.f, 1.f, 1.f, 1.f}, baseColor{0.f, 0.f, 0.f, 1.f};
        Texmap* topMap = nullptr;
        Texmap* baseMap = nullptr;
        Texmap* amountMap = nullptr;
    } mRender;

    float amountAt(ShadeContext& sc) const;
};

} // namespace Quenra
