// Passes its input through, optionally removing the renderer's post-production colour mapping.
#pragma once
#include "PluginTemplate.h"

namespace Quenra {

class OutputTex;

struct OutputTexTraits : PluginTraits<OutputTex, Texmap, "QuenraOutput"> {};

class OutputTex : public TexmapTemplate<OutputTexTraits> {
public:
    // Stored in scenes: never renumber, retype or reuse.
    enum ParamId : ParamID { inputTexmap = 100, affectedByColorMapping = 101 };

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    Bitmap* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono, int forceW,
                            int forceH) override;

private:
    struct RenderCopy {
        Texmap* input = nullptr;
        bool affectedByColorMapping = false;
    } mRender;
};

} // namespace Quenra
