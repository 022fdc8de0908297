#include <quenra/RoundEdgesShader.h>

#include "ShaderSampling.h"

#include <cmath>

namespace Quenra {

namespace {

// Probe axes in turn: the normal twice as often as each tangent, since most of what lies within the
// radius is the surface itself, which only rays along the normal meet at a good angle.
constexpr int AXIS_CYCLE[4] = {2, 0, 2, 1};
constexpr float AXIS_PROBABILITY[3] = {0.25f, 0.25f, 0.5f};
constexpr int MAX_HITS_PER_PROBE = 8;

// Smooth falloff over the sphere of the radius: 1 at the centre, 0 with zero slope at the rim.
float falloff(float d2OverR2) {
    const float w = 1.f - d2OverR2;
    return w > 0.f ? w * w : 0.f;
}

} // namespace

void RoundEdgesShader::setSamples(int samples) { mSamples = samples < 1 ? 1 : samples; }

Dir RoundEdgesShader::evalPerturbation(const IShadeContext& sc, float radius) const {
    if (!(radius > 0.f) || !std::isfinite(radius)) return Dir::ZERO;
    const Dir n = sc.getShadingNormal().getNormalized();
    if (n == Dir::ZERO) return Dir::ZERO;
    // Hit normals face their surface's front; seen from the back the shading normal is flipped.
    const float side = sc.isBackSide() ? -1.f : 1.f;
    const Pos p = sc.getPosition();
    Dir axes[3];
    sampling::tangentsOf(n, axes[0], axes[1]);
    axes[2] = n;
    const HitFilter filter{mMode, sc.getInstanceNode(), &mNodes};
    const float r2 = radius * radius;
    // One sequence per axis: consecutive points of one sequence fall in different strata, so sharing
    // a sequence across the axis cycle would give each axis a biased share of its disc.
    const sampling::Sequence2D seqs[3] = {
        {sc.getSampleIndex(), 0x5E0}, {sc.getSampleIndex(), 0x5E1}, {sc.getSampleIndex(), 0x5E2}};
    std::uint32_t used[3] = {0, 0, 0};

    Dir sum;
    SurfaceHit hits[MAX_HITS_PER_PROBE];
    for (int i = 0; i < mSamples; ++i) {
        const int a = AXIS_CYCLE[i % 4];
        const Dir& axis = axes[a];
        const Dir& u = axes[(a + 1) % 3];
        const Dir& v = axes[(a + 2) % 3];
        float s0, s1;
        seqs[a].at(used[a]++, s0, s1);
        const float rd = radius * std::sqrt(s0);
        const float phi = 2.f * sampling::PI_F * s1;
        const Pos start = p + u * (rd * std::cos(phi)) + v * (rd * std::sin(phi)) - axis * radius;
        const int count = sc.findHits(Ray{start, axis}, 2.f * radius, filter, hits, MAX_HITS_PER_PROBE);
        for (int k = 0; k < count; ++k) {
            const Dir hn = hits[k].normal * side;
            const float w = falloff((hits[k].position - p).lengthSquared() / r2);
            if (w == 0.f) continue;
            // Balance heuristic over the three axes: a surface facing an axis is found along it in
            // proportion to |cos|, so each hit counts by the inverse of its total density.
            float density = 0.f;
            for (int j = 0; j < 3; ++j)
                density += AXIS_PROBABILITY[j] * std::fabs(dot(hn, axes[j]));
            if (density < 1e-4f) continue;
            sum += hn * (w / density);
        }
    }
    const Dir rounded = sum.getNormalized();
    if (rounded == Dir::ZERO || !rounded.isFinite()) return Dir::ZERO;
    return rounded - n;
}

} // namespace Quenra
