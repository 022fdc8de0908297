/*
 * Default shading helpers. They project camera-space points to the screen, bend the view vector by
 * the normal for reflection and refraction, pick bump basis vectors from the context's UVW
 * derivatives, and convert between camera and world through the global context's matrices. They
 * also box-filter map samples over a footprint. When there is no global context, world and camera
 * are treated as the same frame.
 */
#include <cmath>
#include "imtl.h"

Point2 RenderGlobalContext::MapToScreen(const Point3& p) const {
    if (projType == PROJ_PARALLEL) return Point2(xc + xscale * p.x, yc - yscale * p.y);
    // The camera looks down −z, so depth is −z. A depth of exactly zero becomes tiny instead of
    // dividing by zero.
    float depth = -p.z;
    if (depth == 0.f) depth = 1e-30f;
    return Point2(xc + xscale * p.x / depth, yc - yscale * p.y / depth);
}

Point3 ShadeContext::ReflectVector() {
    Point3 v = V(), n = Normal();
    // r = v − 2(v·n)n. For example, v = (0,0,−1) and n = (0,0,1) give (0,0,1).
    return v - n * (2.f * DotProd(v, n));
}

Point3 ShadeContext::RefractVector(float ior) {
    Point3 v = V(), n = Normal();
    // A non-positive index leaves the ray unbent.
    if (ior <= 0.f) return v;
    // Entering from outside: eta = 1 / ior; the normal faces the viewer (v . n < 0).
    float cosi = -DotProd(v, n);
    Point3 nn = n;
    float eta = 1.f / ior;
    if (cosi < 0.f) { // leaving the medium
        cosi = -cosi;
        nn = -n;
        eta = ior;
    }
    // k < 0 is total internal reflection. For example, leaving a medium of ior 1.5 at cosi = 0.5
    // gives k = 1 − 2.25·0.75 < 0, so the ray is reflected.
    float k = 1.f - eta * eta * (1.f - cosi * cosi);
    if (k < 0.f) return ReflectVector();
    return (v * eta + nn * (eta * cosi - std::sqrt(k))).Normalize();
}

void ShadeContext::BumpBasisVectors(Point3 dP[2], int axis, int channel) {
    Point3 d[3];
    DPdUVW(d, channel);
    // Picks consecutive derivatives: UV gives (dU, dV), VW gives (dV, dW) and WU gives (dW, dU).
    int a = axis == AXIS_VW ? 1 : axis == AXIS_WU ? 2 : 0;
    dP[0] = d[a].Normalize();
    dP[1] = d[(a + 1) % 3].Normalize();
}

Point3 ShadeContext::PointTo(const Point3& p, RefFrame ito) {
    return ito == REF_WORLD && globContext ? globContext->camToWorld.PointTransform(p) : p;
}

Point3 ShadeContext::PointFrom(const Point3& p, RefFrame ifrom) {
    return ifrom == REF_WORLD && globContext ? globContext->worldToCam.PointTransform(p) : p;
}

Point3 ShadeContext::VectorTo(const Point3& p, RefFrame ito) {
    return ito == REF_WORLD && globContext ? globContext->camToWorld.VectorTransform(p) : p;
}

Point3 ShadeContext::VectorFrom(const Point3& p, RefFrame ifrom) {
    return ifrom == REF_WORLD && globContext ? globContext->worldToCam.VectorTransform(p) : p;
}

namespace {
float repeat01(float x) { return x - std::floor(x); }
} // namespace

AColor MapSampler::SampleFilter(ShadeContext& sc, float u, float v, float du, float dv) {
    // With no footprint in either direction, a single sample is taken.
    if (du <= 0.f && dv <= 0.f) return Sample(sc, u, v);
    // Rotated-grid sub-samples cover the footprint without lining up with texel rows.
    static constexpr float kOffsets[4][2] = {
        {-0.375f, -0.125f}, {0.125f, -0.375f}, {0.375f, 0.125f}, {-0.125f, 0.375f}};
    AColor sum;
    for (const auto& o : kOffsets)
        sum = sum + Sample(sc, repeat01(u + o[0] * du), repeat01(v + o[1] * dv));
    // The four samples are weighted equally.
    return sum * 0.25f;
}

float MapSampler::SampleMonoFilter(ShadeContext& sc, float u, float v, float du, float dv) {
    // The same four-sample filter as SampleFilter, applied to single values.
    if (du <= 0.f && dv <= 0.f) return SampleMono(sc, u, v);
    static constexpr float kOffsets[4][2] = {
        {-0.375f, -0.125f}, {0.125f, -0.375f}, {0.375f, 0.125f}, {-0.125f, 0.375f}};
    float sum = 0.f;
    for (const auto& o : kOffsets)
        sum += SampleMono(sc, repeat01(u + o[0] * du), repeat01(v + o[1] * dv));
    return sum * 0.25f;
}
