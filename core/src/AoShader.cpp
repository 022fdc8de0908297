/*
 * Estimates ambient occlusion by casting mSamples rays over the hemisphere around the shading
 * normal and returning the occluded share, shaped by a spread exponent. The setters clamp their
 * input so that eval never divides by zero samples or uses a non-finite exponent. exportMap writes
 * the same parameters to XML.
 */
#include <quenra/AoShader.h>

#include "ShaderSampling.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Quenra {

// At least one sample, so the division in eval always has a nonzero denominator.
void AoShader::setSamples(int samples) { mSamples = std::max(1, samples); }

// Zero, negative and NaN exponents give 0, the cosine-weighted case; large ones are capped at 1e6.
void AoShader::setDirectionalityExponent(float e) { mDirectionality = e > 0.f ? std::fmin(e, 1e6f) : 0.f; }

void AoShader::setSpreadExponent(float k) { mSpread = k > 0.f && std::isfinite(k) ? k : 1.f; }

void AoShader::setDirectionOffsets(const Dir& offsets) {
    mOffsets = offsets.isFinite() ? offsets : Dir::ZERO;
}

float AoShader::eval(const IShadeContext& sc, float maxDistance) const {
    // A zero, negative or NaN distance means no occlusion.
    if (!(maxDistance > 0.f)) return 0.f;
    const float tMax = std::fmin(maxDistance, std::numeric_limits<float>::max());
    // Inverting flips both normals, so rays sample the hemisphere behind the surface.
    const float side = mInvert ? -1.f : 1.f;
    const Dir n = sc.getShadingNormal().getNormalized() * side;
    const Dir ng = sc.getGeometricNormal().getNormalized() * side;
    if (n == Dir::ZERO || ng == Dir::ZERO) return 0.f;
    const Pos origin = sampling::offsetOrigin(sc.getPosition(), ng);
    const HitFilter filter{mMode, sc.getInstanceNode(), &mNodes};
    const bool offset = mOffsets != Dir::ZERO;

    Dir t, b;
    sampling::tangentsOf(n, t, b);
    // cosTheta = u0^(1/(e+2)): e = 0 gives u0^0.5, which is cosine-weighted; e = 2 gives u0^0.25,
    // drawing samples toward the normal.
    const float cosExponent = 1.f / (mDirectionality + 2.f);
    const sampling::Sequence2D seq(sc.getSampleIndex(), 0xA0);
    int occluded = 0;
    // Rays go to the scene in batches: one query set-up and one call per batch rather than per ray.
    constexpr int BATCH = 16;
    Ray batch[BATCH];
    int queued = 0;
    for (int i = 0; i < mSamples; ++i) {
        float u0, u1;
        seq.at(std::uint32_t(i), u0, u1);
        const float cosTheta = mDirectionality == 0.f ? std::sqrt(u0) : std::pow(u0, cosExponent);
        const float sinTheta = std::sqrt(std::fmax(0.f, 1.f - cosTheta * cosTheta));
        const float phi = 2.f * sampling::PI_F * u1;
        Dir d = t * (std::cos(phi) * sinTheta) + b * (std::sin(phi) * sinTheta) + n * cosTheta;
        if (offset) {
            d = (d + mOffsets).getNormalized();
            // Offset directions that fall below the geometric surface count as occluded without
            // casting a ray.
            if (!(dot(d, ng) > 0.f)) {
                ++occluded;
                continue;
            }
        }
        batch[queued++] = Ray{origin, d};
        if (queued == BATCH) {
            occluded += sc.countOccluded(batch, queued, tMax, filter);
            queued = 0;
        }
    }
    // Sends the remainder; for example, 40 samples make two full batches and one of 8.
    if (queued > 0) occluded += sc.countOccluded(batch, queued, tMax, filter);
    const float a = float(occluded) / float(mSamples);
    // For example, 8 of 16 occluded with spread 2 gives 0.5^2 = 0.25.
    return mSpread == 1.f ? a : std::pow(a, mSpread);
}

void AoShader::exportMap(XmlWriterNode node, const NodeNamer& namer) const {
    node.addAttribute("class", "AmbientOcclusion");
    node.addChild("samples", mSamples);
    node.addChild("directionality", mDirectionality);
    node.addChild("spreadExponent", mSpread);
    node.addChild("invert", mInvert);
    XmlWriterNode offsets = node.addChild("directionOffsets");
    offsets.addChild("x", mOffsets.x);
    offsets.addChild("y", mOffsets.y);
    offsets.addChild("z", mOffsets.z);
    node.addChild("excludeMode", int(mMode));
    XmlWriterNode list = node.addChild("excludeList");
    list.addAttribute("include", mNodes.isInclude());
    // Node names are written only when a namer is given.
    if (namer)
        for (const void* n : mNodes.getNodes())
            list.addChild("node", namer(n));
}

} // namespace Quenra
