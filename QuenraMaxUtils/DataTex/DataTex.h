// Shows renderer-internal shading data for inspection.
#pragma once
#include <quenra/DebugShader.h>
#include "PluginTemplate.h"

namespace Quenra {

class DataTex;

struct DataTexTraits : PluginTraits<DataTex, Texmap, "QuenraData"> {};

class DataTex : public TexmapTemplate<DataTexTraits> {
public:
    // Stored in scenes: never renumber, retype or reuse.
    enum ParamId : ParamID { mode = 100 };

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(); }

private:
    DebugShader mShader; // render copy: configured at Update, only read while rendering
};

} // namespace Quenra
