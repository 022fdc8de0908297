/*
 * Turns a UV position into a grey value by counting how long an escape-time orbit stays bounded,
 * for one of three 2D fractals chosen in the parameter block. Update reads the block at a time
 * into a FractalTexSampler snapshot, mSampler. Render threads then read that snapshot through the
 * UV generator, which maps each shade context to (u, v). The viewport image is painted from a copy
 * of the same snapshot, row by row in parallel. The UV generator is held twice, as reference 1 and
 * in the block's uvGen entry, and syncUvGen lets the block's copy win whenever the two differ.
 */
#include "FractalTex.h"
#include <algorithm>
#include <cmath>
#include <tbb/parallel_for.h>
#include "../Exception.h"
#include "../RolloutPaint.h"
#include "../RolloutRows.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(FractalTex);

namespace {

using P = FractalTex;

// Control ids of the rollout, counting up by one from 1700 in the order listed.
enum Ctrl : int {
    IDC_TYPE = 1700,
    IDC_ITER_EDIT,
    IDC_ITER_SPIN,
    IDC_MANDELBROT_GROUP,
    IDC_POWER_EDIT,
    IDC_POWER_SPIN,
    IDC_MANDELRECT_GROUP,
    IDC_S_EDIT,
    IDC_S_SPIN,
    IDC_R_EDIT,
    IDC_R_SPIN,
    IDC_F_EDIT,
    IDC_F_SPIN,
    IDC_JULIA_GROUP,
    IDC_RE_EDIT,
    IDC_RE_SPIN,
    IDC_IM_EDIT,
    IDC_IM_SPIN,
};

// Every spinner of the rollout: its block entry and its row, declared once.
// clang-format off
//                           id                         internal name             display name             int    default    low     high   edit box        label
const SpinnerParam ITERATIONS{P::iterations,             "iterations",             "iterations",            true,  100,       1,      999,   IDC_ITER_EDIT,  L"Iterations:"};
// The declared spinner limits bound what the UI accepts; the sampler still takes whatever the
// block holds.
const SpinnerParam POWER     {P::power,                  "power",                  "mandelbrotPowerFactor", false, 2.f,       -99.f,  99.f,  IDC_POWER_EDIT, L"Power factor:"};
const SpinnerParam RECT_S    {P::mandelrectS,            "mandelrectS",            "mandelrectS",           false, 2.f,       -99.f,  99.f,  IDC_S_EDIT,     L"S:"};
const SpinnerParam RECT_R    {P::mandelrectR,            "mandelrectR",            "mandelrectR",           false, 0.5f,      0.001f, 1.f,   IDC_R_EDIT,     L"R:"};
const SpinnerParam RECT_F    {P::mandelrectF,            "mandelrectF",            "mandelrectF",           false, 1.f,       0.1f,   10.f,  IDC_F_EDIT,     L"F:"};
const SpinnerParam JULIA_RE  {P::juliaRealConstant,      "juliaRealConstant",      "juliaReal",             false, -0.74543f, -2.f,   2.f,   IDC_RE_EDIT,    L"Real:"};
const SpinnerParam JULIA_IM  {P::juliaImaginaryConstant, "juliaImaginaryConstant", "juliaImaginary",        false, -0.11301f, -2.f,   2.f,   IDC_IM_EDIT,    L"Imaginary:"};
// clang-format on

constexpr int IDD_FRACTAL_TEX = 0x4070;
const DialogTemplate rolloutTemplate{
    IDD_FRACTAL_TEX, dialogItems({
                         {{IDC_TYPE, CtrlKind::ComboBox, L""}},
                         spinnerItems({ITERATIONS}),
                         spinnerGroup(IDC_MANDELBROT_GROUP, L"Mandelbrot", {POWER}),
                         spinnerGroup(IDC_MANDELRECT_GROUP, L"Mandelrect", {RECT_S, RECT_R, RECT_F}),
                         spinnerGroup(IDC_JULIA_GROUP, L"Julia", {JULIA_RE, JULIA_IM}),
                     })};

// One rollout. The uvGen reference is a sub-anim so the coordinates appear under the map; type
// indexes the combo entries 0 to 2, matching FractalTexSampler::Type.
ParamBlockDesc2 fractalTexPb({0, "QuenraFractalMapPb", "Paramblock for FractalMap",
                              &FractalTexTraits::descriptor(), P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1,
                              0},
                             {{0, &rolloutTemplate, L"Quenra Fractal Map", 0, 0, nullptr}},
                             {
                                 PRefTarg(P::uvGen, "uvGen").local("uvgen").flag(P_SUBANIM),
                                 PInt(P::type, "type", P_ANIMATABLE)
                                     .local("type")
                                     .def(0)
                                     .range(0, 2)
                                     .combo(IDC_TYPE, {"Mandelbrot set", "2D Mandelbox", "Julia set"}),
                                 spinnerDef(ITERATIONS),
                                 spinnerDef(POWER),
                                 spinnerDef(RECT_S),
                                 spinnerDef(RECT_R),
                                 spinnerDef(RECT_F),
                                 spinnerDef(JULIA_RE),
                                 spinnerDef(JULIA_IM),
                             });

// Iterations completed before the orbit of z under step leaves |z|^2 < bound2.
template <class Step>
int escapeCount(double x, double y, int iterations, double bound2, Step step) {
    // n counts the steps taken before the one that escaped: an orbit that leaves on the very first
    // step returns 0, and one that never leaves returns iterations.
    for (int n = 0; n < iterations; ++n) {
        step(x, y);
        // Written as a negated less-than so that a NaN magnitude, which fails every comparison,
        // also counts as escaped.
        if (!(x * x + y * y < bound2)) return n;
    }
    return iterations;
}

// A single box fold that reflects a coordinate about ±1 once: 1.5 gives 0.5, -1.3 gives -0.7, and
// 3.5 gives -1.5.
double fold(double v) { return v > 1.0 ? 2.0 - v : (v < -1.0 ? -2.0 - v : v); }

} // namespace

// Maps the unit square onto the plane of the chosen type and returns the escape count over the
// budget. For example, 37 of 100 iterations gives 0.37, and a point that never escapes gives 1.
float FractalTexSampler::value(float u, float v) const {
    // A budget of at least 1 keeps the final division away from zero even when iterations is 0 or
    // negative.
    const int budget = std::max(iterations, 1);
    int n = 0;
    switch (type) {
    case MANDELBROT: {
        // u and v in [0, 1] become c in [-2, 2] × [-2, 2], so the centre (0.5, 0.5) is c = 0.
        const double cx = 4.0 * u - 2.0, cy = 4.0 * v - 2.0;
        if (quadratic) {
            const double x = cx - 0.25, q = x * x + cy * cy;
            // These are the main-cardioid and period-2-bulb tests of the quadratic set. Points
            // inside them never escape, so they return 1 without spending the whole budget.
            if (q * (q + x) < 0.25 * cy * cy || (cx + 1.0) * (cx + 1.0) + cy * cy < 0.0625) return 1.f;
            n = escapeCount(0.0, 0.0, budget, 4.0, [&](double& zx, double& zy) {
                const double nx = zx * zx - zy * zy + cx;
                zy = 2.0 * zx * zy + cy;
                zx = nx;
            });
        } else {
            // The general power uses the polar form, |z|^p at angle p·arg z. With a negative power
            // the first step from z = 0 produces an infinite or NaN value, which escapeCount
            // treats as escaped, so such points give 0.
            const double p = power;
            n = escapeCount(0.0, 0.0, budget, 4.0, [&](double& zx, double& zy) {
                const double rho = std::pow(std::hypot(zx, zy), p), theta = p * std::atan2(zy, zx);
                zx = rho * std::cos(theta) + cx;
                zy = rho * std::sin(theta) + cy;
            });
        }
        break;
    }
    case MANDELBOX: {
        // The Mandelbox covers the wider square [-4, 4] × [-4, 4] and starts its orbit at c
        // itself, with escape once |z|² reaches 1000.
        const double cx = 8.0 * u - 4.0, cy = 8.0 * v - 4.0;
        n = escapeCount(cx, cy, budget, 1000.0, [&](double& zx, double& zy) {
            zx = fold(zx) * f;
            zy = fold(zy) * f;
            const double r2 = zx * zx + zy * zy;
            // Sphere fold. Inside radius r the vector is scaled by 1/r, between r and 1 by 1/|z|²,
            // and outside by 1. For example, with r = 0.5 and z = (0.6, 0), |z|² = 0.36, so k is
            // about 2.78.
            const double k = r2 < double(r) * r ? 1.0 / r : (r2 < 1.0 && r2 > 0.0 ? 1.0 / r2 : 1.0);
            zx = cx + s * zx * k;
            zy = cy + s * zy * k;
        });
        break;
    }
    case JULIA: {
        const double kx = juliaRe, ky = juliaIm;
        // A Julia set starts at the point itself and adds the fixed constant (juliaRe, juliaIm) on
        // every step.
        n = escapeCount(4.0 * u - 2.0, 4.0 * v - 2.0, budget, 4.0, [&](double& zx, double& zy) {
            const double nx = zx * zx - zy * zy + kx;
            zy = 2.0 * zx * zy + ky;
            zx = nx;
        });
        break;
    }
    default:
        QUENRA_FAIL();
    }
    return float(n) / float(budget);
}

// Creates a default UV generator as reference 1 and stores the same object in the block, so that
// syncUvGen finds the two equal and leaves them alone.
FractalTex::FractalTex() {
    StdUVGen* uv = NewDefaultStdUVGen();
    ReplaceReference(1, uv);
    if (pblock) pblock->SetValue(uvGen, 0, static_cast<ReferenceTarget*>(uv));
}

void FractalTex::setOtherReference(int i, RefTargetHandle target) {
    // A target that is not a UVGen leaves mUvGen null, and every evaluation then falls back to
    // black or the Texmap defaults.
    if (i == 1) mUvGen = dynamic_cast<UVGen*>(target);
}

// Reads every parameter at t into a fresh sampler; nothing is cached here.
FractalTexSampler FractalTex::samplerAt(TimeValue t) {
    FractalTexSampler s;
    s.type = pblock->GetInt(type, t);
    s.iterations = pblock->GetInt(iterations, t);
    s.power = pblock->GetFloat(power, t);
    s.s = pblock->GetFloat(mandelrectS, t);
    s.r = pblock->GetFloat(mandelrectR, t);
    s.f = pblock->GetFloat(mandelrectF, t);
    s.juliaRe = pblock->GetFloat(juliaRealConstant, t);
    s.juliaIm = pblock->GetFloat(juliaImaginaryConstant, t);
    // Powers within 0.001 of 2 take the fast complex-square path with the bulb tests: 2.0005 does,
    // 2.002 does not.
    s.quadratic = std::fabs(2.f - s.power) < 0.001f;
    return s;
}

void FractalTex::syncUvGen(TimeValue t) {
    // Replaces only when the block holds a UVGen that differs from reference 1. A null or
    // non-UVGen entry keeps the current generator.
    if (auto* uv = dynamic_cast<UVGen*>(pblock->GetReferenceTarget(uvGen, t)); uv && uv != mUvGen)
        ReplaceReference(1, uv);
}

ParamDlg* FractalTex::CreateParamDlg(HWND hwMtlEdit, IMtlParams* imp) {
    ParamDlg* dlg = TexmapTemplate::CreateParamDlg(hwMtlEdit, imp);
    // Synced before the coordinates rollout is added, so that rollout edits the generator the
    // block holds. Time 0 is used when no editor parameters are given.
    syncUvGen(imp ? imp->GetTime() : 0);
    if (auto* master = dynamic_cast<IAutoMParamDlg*>(dlg); master && mUvGen)
        master->AddDlg(mUvGen->CreateParamDlg(hwMtlEdit, imp));
    return dlg;
}

BOOL FractalTex::SetDlgThing(ParamDlg* dlg) {
    // Accepts only the coordinates rollout (a dialog whose thing is a UVGen), rebinding it to this
    // map's generator. It returns FALSE for every other dialog.
    if (!dlg || !dynamic_cast<UVGen*>(dlg->GetThing())) return FALSE;
    syncUvGen(GetCOREInterface()->GetTime());
    if (mUvGen) dlg->SetThing(mUvGen);
    return TRUE;
}

// The order matters: sync the generator, update it, then snapshot the sampler, and finally narrow
// valid to the block's validity. Evaluation reads only the results of these steps.
void FractalTex::Update(TimeValue t, Interval& valid) {
    syncUvGen(t);
    if (mUvGen) mUvGen->Update(t, valid);
    mSampler = samplerAt(t);
    pblock->GetValidity(t, valid);
}

AColor FractalTex::EvalColor(ShadeContext& sc) {
    // Opaque black when maps are off or there is no generator. Otherwise the generator maps the
    // shade context to UV and reads mSampler there.
    if (!sc.doMaps || !mUvGen) return AColor(0.f, 0.f, 0.f, 1.f);
    const float g = mUvGen->EvalUVMapMono(sc, &mSampler, TRUE);
    return AColor(g, g, g, 1.f);
}

float FractalTex::EvalMono(ShadeContext& sc) {
    if (!sc.doMaps || !mUvGen) return 0.f;
    return mUvGen->EvalUVMapMono(sc, &mSampler, TRUE);
}

Bitmap* FractalTex::GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL, int, int) {
    // The preview follows the same Update path as rendering, so it shows the block's values at t.
    Update(t, valid);
    // The handle maker's requested size is used when positive, otherwise 256 × 256.
    const int size = thmaker.Size() > 0 ? thmaker.Size() : VIEWPORT_SIZE;
    BitmapInfo bi(TEMP_BITMAP_NAME);
    bi.SetType(BMM_FLOAT_RGBA_32);
    bi.SetWidth(size);
    bi.SetHeight(size);
    bi.SetCustomGamma(1.f);
    Bitmap* bmp = TheManager->Create(&bi);
    if (!bmp) QUENRA_FAIL();
    // A local copy, so every worker thread reads one fixed set of values while it runs.
    const FractalTexSampler sampler = mSampler;
    // Each row is filled in parallel with its own buffer. Rows are independent, so PutPixels calls
    // never touch the same row.
    tbb::parallel_for(0, size, [&](int y) {
        std::vector<BMM_Color_fl> row(static_cast<size_t>(size));
        // v runs from top to bottom so the image is not upside down, and samples sit at pixel
        // centres: for size 256, row 0 has v ≈ 0.998.
        const float v = 1.f - (float(y) + 0.5f) / float(size);
        for (int x = 0; x < size; ++x) {
            const float g = sampler.value((float(x) + 0.5f) / float(size), v);
            row[size_t(x)] = BMM_Color_fl(g, g, g, 1.f);
        }
        bmp->PutPixels(0, y, size, row.data());
    });
    // The generator's symmetry flags pass on its mirroring and tiling. The temporary float bitmap
    // is freed once converted, and the caller receives only the DIB.
    Bitmap* image = thmaker.BitmapToDIB(bmp, mUvGen ? mUvGen->SymFlags() : 0, 0, FALSE, FALSE);
    bmp->DeleteThis();
    return image;
}

// These four queries defer to the UV generator when there is one and otherwise to the Texmap
// defaults.
void FractalTex::GetUVTransform(Matrix3& uvtrans) {
    if (mUvGen)
        mUvGen->GetUVTransform(uvtrans);
    else
        Texmap::GetUVTransform(uvtrans);
}
int FractalTex::GetTextureTiling() {
    return mUvGen ? mUvGen->GetTextureTiling() : Texmap::GetTextureTiling();
}
int FractalTex::GetUVWSource() { return mUvGen ? mUvGen->GetUVWSource() : Texmap::GetUVWSource(); }
int FractalTex::GetMapChannel() { return mUvGen ? mUvGen->GetMapChannel() : Texmap::GetMapChannel(); }

} // namespace Quenra
