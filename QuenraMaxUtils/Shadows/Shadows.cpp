/*
 * Registers a shadow type whose rollout offers area shadows with a radius and a sample count, all
 * stored in one parameter block. Each light gets a QuenraShadowsGen bound to that block. Update
 * caches the light's position and direction and chooses between hard and area sampling for the
 * render time. sampleShadow then traces one ray, or several rays to points on a disc around the
 * light, through callbacks supplied by the renderer's light-shading context. It writes the
 * visibility back into that context as a grey colour.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <QuenraMaxRenderer.h>
#include "../RolloutPaint.h"
#include "Shadows.h"

namespace Quenra {

QUENRA_REGISTER_CLASS(Shadows);

namespace {

using P = Shadows;

// Control ids run consecutively from 2480. The template and the parameter block refer to them only
// by name.
enum Ctrl : int {
    IDC_SHADOWS_AREA = 2480,
    IDC_SHADOWS_RADIUS_EDIT,
    IDC_SHADOWS_RADIUS_SPIN,
    IDC_SHADOWS_SAMPLES_EDIT,
    IDC_SHADOWS_SAMPLES_SPIN,
};

constexpr const char* AREA_TIP = "Enables fake area shadows, simulating sphere emitter. They take longer to "
                                 "compute, but produce more plausible visual effect";
constexpr const char* SAMPLES_TIP = "How many samples to use when area shadows are turned on. Higher values "
                                    "take longer to compute, but produce more clean shadow boundaries.";

const DialogTemplate rolloutTemplate{
    0x4043,
    {
        {IDC_SHADOWS_AREA, CtrlKind::CheckBox, L"Use area (soft) shadows", FromUTF8(AREA_TIP)},
        {IDC_SHADOWS_RADIUS_EDIT, CtrlKind::Edit, L""},
        {IDC_SHADOWS_RADIUS_SPIN, CtrlKind::Spinner, L"Area radius:"},
        {IDC_SHADOWS_SAMPLES_EDIT, CtrlKind::Edit, L""},
        {IDC_SHADOWS_SAMPLES_SPIN, CtrlKind::Spinner, L"Area samples:", FromUTF8(SAMPLES_TIP)},
    }};

// Version 1, with one rollout and no paint procedure. The radius must stay above 0.0001 but has no
// upper limit, and the sample count is bounded to 1 to 999.
ParamBlockDesc2
    shadowsPb({0, "QuenraShadowsPb", "Quenra Shadows PB", &ShadowsTraits::descriptor(),
               P_AUTO_CONSTRUCT | P_AUTO_UI | P_VERSION, 1, 0},
              {{0, &rolloutTemplate, L"Quenra Shadows", 0, 0, nullptr}},
              {
                  PBool(P::areaShadows, "areaShadows", P_ANIMATABLE)
                      .local("useAreaShadows")
                      .def(false)
                      .checkbox(IDC_SHADOWS_AREA)
                      .tip(AREA_TIP),
                  PWorld(P::areaRadius, "areaRadius", P_ANIMATABLE)
                      .def(10.f)
                      .range(0.0001f, std::numeric_limits<float>::infinity())
                      .spinner(EDITTYPE_UNIVERSE, IDC_SHADOWS_RADIUS_EDIT, IDC_SHADOWS_RADIUS_SPIN),
                  PInt(P::samples, "samples", P_ANIMATABLE)
                      .local("areaSamples")
                      .def(10)
                      .range(1, 999)
                      .spinner(EDITTYPE_INT, IDC_SHADOWS_SAMPLES_EDIT, IDC_SHADOWS_SAMPLES_SPIN)
                      .tip(SAMPLES_TIP),
              });

// The shadow type's rollout under the light, open while the dialog lives.
class ShadowDlg : public ShadowParamDlg {
public:
    // Editing of the block starts when the dialog is built. DeleteThis ends it with the same
    // interface and object, so the two calls always come in pairs.
    ShadowDlg(Shadows* shadows, Interface* ip) : mShadows(shadows), mIp(ip) {
        ShadowsTraits::descriptor().BeginEditParams(mIp, mShadows, 0, nullptr);
    }
    void DeleteThis() override {
        ShadowsTraits::descriptor().EndEditParams(mIp, mShadows, 0, nullptr);
        delete this;
    }

private:
    Shadows* mShadows;
    Interface* mIp;
};

// Far enough for a directional light's ray to leave any scene, near enough for float precision.
constexpr float DIRECTIONAL_DISTANCE = 1.0e7f;

} // namespace

// The generator keeps the block and light descriptor pointers as given, so both must outlive it.
ShadowGenerator* Shadows::CreateShadowGenerator(LightObject*, ObjLightDesc* ld, ULONG) {
    return new QuenraShadowsGen(pblock, ld);
}

ShadowParamDlg* Shadows::CreateShadowParamDlg(Interface* ip) { return new ShadowDlg(this, ip); }

int Shadows::QuenraShadowsGen::Update(TimeValue t, const RendContext&, RenderGlobalContext*,
                                      Matrix3& lightToWorld, float, float, float) {
    // The light looks down its local -Z axis. That axis is mapped to world space and normalised; a
    // degenerate transform falls back to world -Z.
    mPosition = lightToWorld.GetTrans();
    const Point3 axis = lightToWorld.VectorTransform(Point3(0.f, 0.f, -1.f));
    const float len = Length(axis);
    mDirection = len > 0.f ? axis / len : Point3(0.f, 0.f, -1.f);
    // Only a known light descriptor of the directional type counts as directional. A null
    // descriptor is treated as a point light.
    mDirectional = mLight && mLight->ls.type == DIRECT_LGT;
    // Both fields are reset on every update, so turning area shadows off takes effect on the next
    // update. Directional lights never get a disc and always take the single-ray path.
    mDiscRadius = 0.f;
    mSampleCount = 0;
    if (!mDirectional && mPblock && mPblock->GetInt(P::areaShadows, t)) {
        mDiscRadius = mPblock->GetFloat(P::areaRadius, t);
        mSampleCount = mPblock->GetInt(P::samples, t);
    }
    return 1;
}

// The normal and colour outputs are left untouched and the return value is always 1. The result
// reaches the renderer only through the context's shadowResult.
float Shadows::QuenraShadowsGen::Sample(ShadeContext& sc, Point3&, Color&) {
    sampleShadow(sc);
    return 1.f;
}

void Shadows::QuenraShadowsGen::sampleShadow(ShadeContext& sc) {
    auto* lsc = dynamic_cast<LightShadeContext*>(&sc);
    // Without a light-shading context or its trace callback, shadowResult is left as it was.
    if (!lsc || !lsc->traceShadowRay) return;
    const Point3 p = lsc->shadingPoint;
    auto trace = [&](const Point3& to) { return lsc->traceShadowRay(p, to); };
    if (mSampleCount == 0 || mDirectional) {
        // A directional light is reached by aiming far back along its direction from the shading
        // point. Any other light uses its cached position.
        const Point3 to = mDirectional ? p - mDirection * DIRECTIONAL_DISTANCE : mPosition;
        const float v = trace(to);
        lsc->shadowResult = Color(v, v, v);
        return;
    }
    // A non-finite factor counts as 1 and a negative factor as 0. For example, factor 0.5 with 10
    // samples gives 5 rays, and factor 0 still gives 1 ray. The 1e6 cap keeps the integer
    // conversion in range.
    const float factor = std::isfinite(lsc->sampleCountFactor) ? std::max(lsc->sampleCountFactor, 0.f) : 1.f;
    const int n = std::max(1, int(std::min(factor * float(mSampleCount), 1.0e6f)));
    const Point3 toLight = mPosition - p;
    const float dist = Length(toLight);
    // A shading point exactly at the light has no direction, so world Z is used instead.
    const Point3 w = dist > 0.f ? toLight / dist : Point3::ZAxis;
    // The reference axis switches to X when w is nearly parallel to Z. This keeps the cross
    // product below from vanishing.
    const Point3 ref = std::fabs(w.z) > 0.999f ? Point3::XAxis : Point3::ZAxis;
    // u and v span the plane perpendicular to the shading-point-to-light direction, so the disc is
    // centred on the light and faces the point.
    const Point3 u = Normalize(CrossProd(ref, w));
    const Point3 v = CrossProd(w, u);
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        // Without a sampler, every sample is (0.5, 0.5). concentricDisc maps that to the disc
        // centre, so all n rays hit the light position.
        const Point2 s = lsc->sample2D ? lsc->sample2D(i) : Point2(0.5f, 0.5f);
        const Point2 d = concentricDisc(s);
        sum += trace(mPosition + u * (d.x * mDiscRadius) + v * (d.y * mDiscRadius));
    }
    // Rays are summed in double and averaged, so the result is the fraction of rays that reach the
    // light, weighted by each trace value.
    const float t = float(sum / n);
    lsc->shadowResult = Color(t, t, t);
}

} // namespace Quenra
