// Rounded edges: a normal perturbation that makes sharp edges shade as if rounded off, found by the
// core's round-edges shader from nearby surfaces in the renderer, plus an optional extra bump.
#pragma once
#include <quenra/RoundEdgesShader.h>
#include "MapCommon/MapExport.h"
#include "PluginTemplate.h"

namespace Quenra {

class RoundEdgesTex;

struct RoundEdgesTexTraits : PluginTraits<RoundEdgesTex, Texmap, "QuenraRoundEdges"> {};

class RoundEdgesTex : public TexmapTemplate<RoundEdgesTexTraits>, public ExportableTexmap {
public:
    // Stored in scenes and read by the renderer: never renumber, retype or reuse.
    enum ParamId : ParamID {
        radius = 600,
        samples = 601,
        mapRadius = 602,
        mapOnRadius = 603,
        mapAdditionalBump = 604,
        mapOnAdditional = 605,
        mapStrengthAdditional = 606,
        excludeMode = 607,
        excludeList = 608,
        includeMod = 609,
    };
    enum ExcludeChoice { EXCLUDE_NONE = 0, EXCLUDE_OTHER_OBJECTS = 1, EXCLUDE_LIST = 2 };

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext&) override { return 0.f; }
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    bool exportMap(IResourceManager* resources, const ExportChild& exportChild, XmlWriterNode node) override;

    const RoundEdgesShader& shader() const { return mRender.shader; }

private:
    // Render copy, filled at Update on the main thread and only read by render threads.
    struct RenderCopy {
        RoundEdgesShader shader;
        float radius = 1.f;
        Texmap* radiusMap = nullptr;
        Texmap* bump = nullptr;
        float bumpStrength = 0.f; // with the bump map's scale factor
    } mRender;
};

} // namespace Quenra
