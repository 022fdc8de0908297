/*
 * Decides whether a shading point lies on a triangle corner, on an edge, or on neither, returning
 * VERTEX, EDGE or BASE. Widths are full widths in pixels unless mWorldUnits is set, converted
 * through the context's pixel-to-world ratio. Corners are tested before edges, so a point near
 * both counts as a VERTEX.
 */
#include <quenra/WireShader.h>

#include <algorithm>
#include <cmath>

namespace Quenra {

namespace {

// Zero, negative, NaN or infinite widths become 0, which switches that overlay off in eval.
float validWidth(float w) { return w > 0.f && std::isfinite(w) ? w : 0.f; }

float distanceToSegment(const Pos& p, const Pos& a, const Pos& b) {
    const Dir ab = b - a;
    const float len2 = ab.lengthSquared();
    // The projection parameter is clamped to the segment. A zero-length segment measures to its
    // start point.
    const float t = len2 > 0.f ? std::clamp(dot(p - a, ab) / len2, 0.f, 1.f) : 0.f;
    return distance(p, a + ab * t);
}

} // namespace

void WireShader::setEdges(bool on, float width) {
    mEdgesOn = on;
    mEdgeWidth = validWidth(width);
}

void WireShader::setVertices(bool on, float width) {
    mVerticesOn = on;
    mVertexWidth = validWidth(width);
}

WireShader::Result WireShader::eval(const IShadeContext& sc) const {
    const bool edges = mEdgesOn && mEdgeWidth > 0.f;
    const bool vertices = mVerticesOn && mVertexWidth > 0.f;
    if (!edges && !vertices) return BASE;
    ShadedTriangle tri;
    if (!sc.getTriangle(tri)) return BASE;
    const float scale = mWorldUnits ? 1.f : sc.getPixelToWorldRatio();
    if (!(scale > 0.f) || !std::isfinite(scale)) return BASE;
    Pos p;
    for (int c = 0; c < 3; ++c)
        p += tri.corners[c].toDir() * tri.barycentric[c];
    if (vertices) {
        const float half = 0.5f * mVertexWidth * scale;
        for (const Pos& c : tri.corners)
            if (distance(p, c) < half) return VERTEX;
    }
    if (edges) {
        // Width 2 at a ratio of 0.01 gives a half-width of 0.01 world units. Edge e runs from
        // corner e to corner (e + 1) % 3, so edge 2 closes the triangle at corner 0.
        const float half = 0.5f * mEdgeWidth * scale;
        for (int e = 0; e < 3; ++e)
            if ((mAllEdges || tri.edgeVisible[e]) &&
                distanceToSegment(p, tri.corners[e], tri.corners[(e + 1) % 3]) < half)
                return EDGE;
    }
    return BASE;
}

} // namespace Quenra
