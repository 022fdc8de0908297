// The renderer's procedural sky for the environment slot: collects the sky parameters into the
// core's record and lets the core's sky shader evaluate, light and export it.
#pragma once
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <quenra/SkyShader.h>
#include "MapCommon/MapExport.h"
#include "PluginTemplate.h"

namespace Quenra {

class SkyTex;

struct SkyTexTraits : PluginTraits<SkyTex, Texmap, "QuenraSky"> {
    static constexpr std::array<SubMapSlot, 0> SUB_MAPS{};
};

class SkyTex : public TexmapTemplate<SkyTexTraits>, public ExportableTexmap {
public:
    // Stored in scenes and read by the renderer: never renumber, retype or reuse.
    enum ParamId : ParamID {
        skyModel = 107,
        intensityMultiplier = 102,
        turbidity = 101,
        groundColor = 103,
        horizonBlur = 104,
        deletedParam105 = 105,
        deletedParam106 = 106,
        affectGround = 108,
        zorifakeZenithColor = 302,
        zorifakeHorizonColor = 301,
        zorifakeSundiskAmount = 303,
        zorifakeSunsideAmount = 304,
        zorifakeSunbleedAmount = 306,
        zorifakeSunFalloff = 307,
    };
    enum Rollout : MapID { ROLLOUT_MAIN = 0, ROLLOUT_ZORI_FAKE = 1 };

    SkyTex();

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(); }
    bool exportMap(IResourceManager* resources, const ExportChild& exportChild, XmlWriterNode node) override;

    // The record as filled by the last Update (or from the block at time 0 before any).
    const SkyParams& skyParams() const { return mParams; }
    // The fisheye direction of a material-editor swatch point (u, v): the upper hemisphere inside the
    // unit circle, the lower one mirrored into the ring outside it.
    static Dir fisheyeDirection(float u, float v) {
        const float x = std::clamp(2.f * u - 1.f, -1.f, 1.f);
        const float y = std::clamp(2.f * v - 1.f, -1.f, 1.f);
        const float phi = std::atan2(y, x);
        float r = std::sqrt(x * x + y * y);
        const bool below = r > 1.f;
        if (below) r = 2.f - r;
        const float z = std::sqrt(std::max(0.f, 1.f - r * r));
        return {r * std::cos(phi), r * std::sin(phi), below ? -z : z};
    }
    // How many times the shader was set up since construction (each update at most once).
    int shaderInitCount() const { return mInitCount.load(std::memory_order_relaxed); }

private:
    void fillParams(TimeValue t, Interval& valid);
    // Sets the shader up from the record when an update left it dirty; sun: the renderer's sun, if any.
    void ensureShader(ShadeContext* sc);

    SkyShader mShader;
    SkyParams mParams;
    std::atomic<bool> mDirty{true};
    std::atomic<int> mInitCount{0};
    std::mutex mLock; // guards the lazy set-up of mShader only; evaluation reads without it
};

} // namespace Quenra
