// Turns a tangent-space normal-map image into a normal perturbation, with an optional extra bump.
#pragma once
#include "PluginTemplate.h"

namespace Quenra {

class NormalTex;

struct NormalTexTraits : PluginTraits<NormalTex, Texmap, "QuenraNormal"> {};

class NormalTex : public TexmapTemplate<NormalTexTraits> {
public:
    // Stored in scenes: never renumber, retype or reuse.
    enum ParamId : ParamID {
        normalMap = 500,
        multiplier = 501,
        addGamma = 502,
        flipRed = 503,
        flipGreen = 504,
        swapRedGreen = 505,
        gammaWarning = 506,
        additionalBump = 507,
        additionalBumpOn = 509,
        additionalBumpStrength = 508,
    };

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext& sc) override;
    Bitmap* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono, int forceW,
                            int forceH) override;

    // True when an image below the input is probably loaded with the wrong gamma.
    bool computeGammaWarning(TimeValue t);
    bool gammaWarningValue() const { return mGammaWarning; }
    void markGammaWarningStale() { mGammaWarningStale = true; }
    bool gammaWarningStale() const { return mGammaWarningStale; }
    void refreshGammaWarning(TimeValue t) {
        mGammaWarning = computeGammaWarning(t);
        mGammaWarningStale = false;
    }

private:
    // The input's colour as a tangent-space vector in [-1, 1].
    Point3 tangentVector(ShadeContext& sc) const;

    struct RenderCopy {
        Texmap* input = nullptr;
        float multiplier = 1.f;
        int channel = 1;
        bool flipRed = false, flipGreen = false, swapRedGreen = false;
        float gammaExponent = 1.f;
        Texmap* bump = nullptr;
        float bumpStrength = 0.f;
    } mRender;
    bool mGammaWarning = false;
    bool mGammaWarningStale = true;
};

} // namespace Quenra
