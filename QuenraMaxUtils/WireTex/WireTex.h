// Wireframe: the base colour or map, with the mesh's edges and vertices drawn over it in the renderer.
#pragma once
#include <quenra/WireShader.h>
#include "PluginTemplate.h"

namespace Quenra {

class WireTex;

struct WireTexTraits : PluginTraits<WireTex, Texmap, "QuenraWire"> {};

class WireTex : public TexmapTemplate<WireTexTraits> {
public:
    // Stored in scenes and read by the renderer: never renumber, retype or reuse.
    enum ParamId : ParamID {
        baseColor = 1,
        baseMap = 12,
        baseMapOn = 13,
        edgeColor = 2,
        vertexColor = 3,
        edgesOn = 11,
        verticesOn = 6,
        widthMode = 4,
        edgeWidthPixels = 7,
        edgeWidthWorld = 8,
        vertexWidthPixels = 9,
        vertexWidthWorld = 10,
        allEdges = 5,
    };

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;

    const WireShader& shader() const { return mRender.shader; }

private:
    // 0 base, 1 edge, 2 vertex: the wire test inside the renderer, the base elsewhere.
    int classify(ShadeContext& sc) const;

    // Render copy, filled at Update on the main thread and only read by render threads.
    struct RenderCopy {
        WireShader shader;
        Texmap* baseMap = nullptr;
        AColor colors[3] = {{0.5f, 0.5f, 0.5f, 1.f}, {0.f, 0.f, 0.f, 1.f}, {1.f, 1.f, 1.f, 1.f}};
        float intensities[3] = {0.5f, 0.f, 1.f};
    } mRender;
};

} // namespace Quenra
