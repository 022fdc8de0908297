// Ambient occlusion: mixes an occluded and an unoccluded side by how much of the hemisphere above the
// shading point is blocked, as the core's occlusion shader measures it in the renderer.
#pragma once
#include <quenra/AoShader.h>
#include "MapCommon/MapExport.h"
#include "PluginTemplate.h"

namespace Quenra {

class AoTex;

struct AoTexTraits : PluginTraits<AoTex, Texmap, "QuenraAO"> {};

class AoTex : public TexmapTemplate<AoTexTraits>, public ExportableTexmap {
public:
    // Stored in scenes and read by the renderer: never renumber, retype or reuse.
    enum ParamId : ParamID {
        colorOccluded = 0,
        colorUnoccluded = 1,
        samplesCount = 2,
        maxDistance = 3,
        rayDirectionality = 5,
        colorSpread = 4,
        invert = 6,
        texmapOccluded = 10,
        texmapUnoccluded = 11,
        texmapDistance = 12,
        texmapOccludedOn = 16,
        texmapUnoccludedOn = 17,
        texmapDistanceOn = 18,
        directionOffsets = 19,
        excludeMode = 13,
        excludeList = 14,
        includeMod = 15,
    };
    enum ExcludeChoice {
        EXCLUDE_NONE = 0,
        EXCLUDE_LIST = 1,
        EXCLUDE_SAME_OBJECT = 2,
        EXCLUDE_OTHER_OBJECTS = 3
    };

    // The shader's spread exponent for a colour spread s in [-1, 1].
    static float spreadExponent(float s);

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(); }
    bool exportMap(IResourceManager* resources, const ExportChild& exportChild, XmlWriterNode node) override;

    // The shader as configured at the last Update.
    const AoShader& shader() const { return mRender.shader; }

private:
    // Render copy, filled at Update on the main thread and only read by render threads.
    struct RenderCopy {
        AoShader shader;
        AColor occluded{0.f, 0.f, 0.f, 1.f};
        AColor unoccluded{1.f, 1.f, 1.f, 1.f};
        Texmap* occludedMap = nullptr;
        Texmap* unoccludedMap = nullptr;
        Texmap* distanceMap = nullptr;
        float maxDistance = 100.f;
        float spread = 1.f;
    } mRender;
};

} // namespace Quenra
