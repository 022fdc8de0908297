// A 2D escape-time fractal (Mandelbrot set of any power, 2D Mandelbox, Julia set) painted into the
// UV square as the share of the iteration budget a point survives.
#pragma once
#include "../PluginTemplate.h"

namespace Quenra {

class FractalTex;

struct FractalTexTraits : PluginTraits<FractalTex, Texmap, "QuenraFractal2D"> {};

// The map's values for one time, shared read-only by render threads through the host's UV generator.
class FractalTexSampler : public MapSampler {
public:
    enum Type { MANDELBROT = 0, MANDELBOX = 1, JULIA = 2 };
    int type = MANDELBROT;
    int iterations = 100;
    float power = 2.f;
    float s = 2.f, r = 0.5f, f = 1.f;
    float juliaRe = -0.74543f, juliaIm = -0.11301f;
    bool quadratic = true; // power within 0.001 of 2: the complex square, with the bulb tests

    // The value at (u, v), in [0, 1]. Another type is an assertion failure.
    float value(float u, float v) const;
    AColor Sample(ShadeContext&, float u, float v) override {
        const float g = value(u, v);
        return AColor(g, g, g, 1.f);
    }
    float SampleMono(ShadeContext&, float u, float v) override { return value(u, v); }
};

class FractalTex : public TexmapTemplate<FractalTexTraits> {
public:
    // Stored in scenes and read by the renderer: never renumber, retype or reuse.
    enum ParamId : ParamID {
        uvGen = 666,
        type = 0,
        iterations = 1,
        power = 2,
        mandelrectS = 3,
        mandelrectR = 4,
        mandelrectF = 5,
        juliaRealConstant = 6,
        juliaImaginaryConstant = 7,
    };
    static constexpr const MCHAR* TEMP_BITMAP_NAME = _M("QuenraFractalTemp");
    static constexpr int VIEWPORT_SIZE = 256;

    FractalTex();

    // Reference 1 is the host's UV generator, which the block's uvGen parameter also holds.
    int NumRefs() override { return 2; }
    RefTargetHandle getOtherReference(int i) override { return i == 1 ? mUvGen : nullptr; }
    void setOtherReference(int i, RefTargetHandle target) override;
    MSTR otherSubAnimName(int) override { return _M("Coordinates"); }

    // The map's rollout followed by its UV generator's coordinates rollout, as the host's maps show it.
    ParamDlg* CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) override;
    // Binds the coordinates rollout of a reused editor dialog to this map's UV generator.
    BOOL SetDlgThing(ParamDlg* dlg) override;

    void Update(TimeValue t, Interval& valid) override;
    AColor EvalColor(ShadeContext& sc) override;
    float EvalMono(ShadeContext& sc) override;
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(); }
    Bitmap* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono, int forceW,
                            int forceH) override;
    BOOL SupportTexDisplay() override { return TRUE; }
    UVGen* GetTheUVGen() override { return mUvGen; }
    void GetUVTransform(Matrix3& uvtrans) override;
    int GetTextureTiling() override;
    int GetUVWSource() override;
    int GetMapChannel() override;

    // The render copy filled at the last Update.
    const FractalTexSampler& sampler() const { return mSampler; }
    // The sampler's values from the block at t.
    FractalTexSampler samplerAt(TimeValue t);

private:
    // Takes the block's generator as reference 1 when they differ: what a loaded scene or a script put
    // in the block wins.
    void syncUvGen(TimeValue t);

    UVGen* mUvGen = nullptr;
    FractalTexSampler mSampler;
};

} // namespace Quenra
