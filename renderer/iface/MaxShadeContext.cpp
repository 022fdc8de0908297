// Host queries of the renderer's shade context, answered from the carried core context.
#include <cmath>
#include <inode.h>
#include "QuenraMaxRenderer.h"

namespace Quenra {

namespace {

Point3 toPoint3(const Pos& p) { return {p.x, p.y, p.z}; }
Point3 toPoint3(const Dir& d) { return {d.x, d.y, d.z}; }

} // namespace

// Returns -1 when no node is attached.
int MaxShadeContext::NodeID() { return node ? int(node->GetHandle()) : -1; }

// The core context gives world-space values, which VectorFrom and PointFrom convert from
// REF_WORLD; with no core context, each query returns a zero point.
Point3 MaxShadeContext::Normal() {
    return mCore ? VectorFrom(toPoint3(mCore->getShadingNormal()), REF_WORLD) : Point3();
}

Point3 MaxShadeContext::GNormal() {
    return mCore ? VectorFrom(toPoint3(mCore->getGeometricNormal()), REF_WORLD) : Point3();
}

Point3 MaxShadeContext::V() {
    return mCore ? VectorFrom(toPoint3(mCore->getRay().direction.getNormalized()), REF_WORLD) : Point3();
}

Point3 MaxShadeContext::CamPos() {
    return mCore ? PointFrom(toPoint3(mCore->getRay().origin), REF_WORLD) : Point3();
}

Point3 MaxShadeContext::P() {
    return mCore ? PointFrom(toPoint3(mCore->getPosition()), REF_WORLD) : Point3();
}

Point3 MaxShadeContext::PObj() {
    // objectToWorld is inverted on every call to bring the world position into object space.
    return mCore ? Inverse(objectToWorld).PointTransform(toPoint3(mCore->getPosition())) : Point3();
}

Point3 MaxShadeContext::PObjRelBox() {
    Point3 p = PObj();
    // An empty box returns the object-space point unchanged.
    if (objectBox.IsEmpty()) return p;
    Point3 rel;
    for (int i = 0; i < 3; ++i) {
        float width = objectBox.pmax[i] - objectBox.pmin[i];
        // Maps pmin to -1 and pmax to 1; with pmin 0, pmax 4 and p 1, the result is 2*1/4-1 =
        // -0.5. An axis of zero width gives 0.
        rel[i] = width > 0.f ? 2.f * (p[i] - objectBox.pmin[i]) / width - 1.f : 0.f;
    }
    return rel;
}

void MaxShadeContext::ScreenUV(Point2& uv, Point2& duv) {
    // Without a core context, a global context or a positive device size, both outputs are zero.
    if (!mCore || !globContext || globContext->devWidth <= 0 || globContext->devHeight <= 0) {
        uv = duv = Point2();
        return;
    }
    Point2 s = globContext->MapToScreen(P());
    float w = float(globContext->devWidth), h = float(globContext->devHeight);
    // v is flipped from screen y; with h = 100 and s.y = 25, v = 0.75. duv is the size of one
    // pixel on each axis.
    uv = Point2(s.x / w, 1.f - s.y / h);
    duv = Point2(1.f / w, 1.f / h);
}

IPoint2 MaxShadeContext::ScreenCoord() {
    if (!mCore || !globContext) return IPoint2();
    Point2 s = globContext->MapToScreen(P());
    // floor, unlike truncation, sends -0.5 to -1 rather than 0.
    return IPoint2(int(std::floor(s.x)), int(std::floor(s.y)));
}

Point3 MaxShadeContext::UVW(int channel) { return mCore ? toPoint3(mCore->getUvw(channel)) : Point3(); }

Point3 MaxShadeContext::DUVW(int channel) { return mCore ? toPoint3(mCore->getDuvw(channel)) : Point3(); }

void MaxShadeContext::DPdUVW(Point3 dP[3], int channel) {
    if (!mCore) {
        ShadeContext::DPdUVW(dP, channel);
        return;
    }
    // The columns of the channel's tangent frame are taken as dP/du, dP/dv and dP/dw, each
    // converted from world space.
    Matrix33 frame = mCore->getTangentFrame(channel);
    for (int i = 0; i < 3; ++i)
        dP[i] = VectorFrom(toPoint3(frame.getColumn(i)), REF_WORLD);
}

float MaxShadeContext::RayDiam() { return mCore ? mCore->getPixelToWorldRatio() : 0.f; }

Point3 MaxShadeContext::PointTo(const Point3& p, RefFrame ito) {
    // Only REF_OBJECT is handled here: the base class converts to world space, and the inverse of
    // objectToWorld then maps into object space.
    if (ito != REF_OBJECT) return ShadeContext::PointTo(p, ito);
    return Inverse(objectToWorld).PointTransform(ShadeContext::PointTo(p, REF_WORLD));
}

Point3 MaxShadeContext::PointFrom(const Point3& p, RefFrame ifrom) {
    if (ifrom != REF_OBJECT) return ShadeContext::PointFrom(p, ifrom);
    return ShadeContext::PointFrom(objectToWorld.PointTransform(p), REF_WORLD);
}

Point3 MaxShadeContext::VectorTo(const Point3& p, RefFrame ito) {
    if (ito != REF_OBJECT) return ShadeContext::VectorTo(p, ito);
    // VectorTransform ignores translation, so directions keep only the rotation and scale of
    // objectToWorld.
    return Inverse(objectToWorld).VectorTransform(ShadeContext::VectorTo(p, REF_WORLD));
}

Point3 MaxShadeContext::VectorFrom(const Point3& p, RefFrame ifrom) {
    if (ifrom != REF_OBJECT) return ShadeContext::VectorFrom(p, ifrom);
    return ShadeContext::VectorFrom(objectToWorld.VectorTransform(p), REF_WORLD);
}

} // namespace Quenra
