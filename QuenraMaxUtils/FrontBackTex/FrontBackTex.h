// Shows one input on the front side of a surface and another on the back.
#pragma once
#include <array>
#include "MapCommon/MapOrColor.h"
#include "PluginTemplate.h"

namespace Quenra {

class FrontBackTex;

struct FrontBackTexTraits : PluginTraits<FrontBackTex, Texmap, "QuenraFrontBack"> {};

class FrontBackTex : public TexmapTemplate<FrontBackTexTraits> {
public:
    // Stored in scenes: never renumber, retype or reuse.
    enum ParamId : ParamID {
        frontTexmapOn = 100,
        backTexmapOn = 101,
        frontTexmap = 102,
        backTexmap = 103,
        frontColor = 104,
        backColor = 105,
    };

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;

    // Back side: as the renderer's core context says; in the material editor, the right half of the
    // sample (u of channel 0 from 0.5); elsewhere never.
    static bool backSide(ShadeContext& sc);

private:
    // Render copy, filled at Update on the main thread and only read by render threads.
    std::array<MapOrColor, 2> mSides; // front, back
};

} // namespace Quenra
