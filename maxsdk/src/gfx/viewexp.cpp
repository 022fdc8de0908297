/*
 * Gives each viewport a graphics window whose camera is set from the view type, and maps screen
 * pixels to world rays, construction-plane points, snapped points and drag distances. Every camera
 * setter copies the window's whole camera, changes one field and writes it back, so the other
 * fields are kept. The four viewports live in a static list that is built on first use, and the
 * Interface functions index into it. Any id outside the list gets one shared dead view, so callers
 * always receive a reference.
 */
#include <cmath>
#include <stdexcept>
#include <string>
#include "gfx_internal.h"
#include "objdisplay.h"
#include "maxapi.h"

using namespace gfx_detail;

namespace {

// Ortho views look at the origin from 1000 units away; the distance only offsets depth.
ViewCamera cameraFor(ViewType type) {
    ViewCamera c;
    c.perspective = false;
    switch (type) {
    case VIEW_TOP:
        c.affineTM = MakeViewTM({0.f, 0.f, 1000.f}, Point3::Origin, Point3::YAxis);
        break;
    case VIEW_BOTTOM:
        c.affineTM = MakeViewTM({0.f, 0.f, -1000.f}, Point3::Origin, -Point3::YAxis);
        break;
    case VIEW_FRONT:
        c.affineTM = MakeViewTM({0.f, -1000.f, 0.f}, Point3::Origin);
        break;
    case VIEW_BACK:
        c.affineTM = MakeViewTM({0.f, 1000.f, 0.f}, Point3::Origin);
        break;
    case VIEW_LEFT:
        c.affineTM = MakeViewTM({-1000.f, 0.f, 0.f}, Point3::Origin);
        break;
    case VIEW_RIGHT:
        c.affineTM = MakeViewTM({1000.f, 0.f, 0.f}, Point3::Origin);
        break;
    // Any other type, including the user perspective, gets a perspective camera at (200, -200,
    // 150) aimed at the origin.
    default:
        c.perspective = true;
        c.affineTM = MakeViewTM({200.f, -200.f, 150.f}, Point3::Origin);
        break;
    }
    return c;
}

} // namespace

ViewExp::ViewExp(int id, ViewType type, int width, int height)
    : id_(id), type_(type), gw_(std::make_unique<GraphicsWindow>(width, height)) {
    gw_->setViewCamera(cameraFor(type));
}

// Builds the dead view with a default-sized window; only Dead uses it.
ViewExp::ViewExp() : alive_(false), gw_(std::make_unique<GraphicsWindow>()) {}

ViewExp::~ViewExp() = default;

ViewExp& ViewExp::Dead() {
    static ViewExp dead;
    return dead;
}

// A camera node, when set, overrides the stored type.
int ViewExp::GetViewType() const { return cameraNode_ ? VIEW_CAMERA : type_; }

void ViewExp::SetAffineTM(const Matrix3& tm) {
    ViewCamera c = gw_->getViewCamera();
    c.affineTM = tm;
    gw_->setViewCamera(c);
}

void ViewExp::SetFOV(float fov) {
    ViewCamera c = gw_->getViewCamera();
    c.fov = fov;
    // The negated test also rejects NaN. The camera is written back only after the check, so a
    // throw leaves it unchanged.
    if (!(fov > 0.f && fov < PI))
        throw std::invalid_argument("ViewExp::SetFOV: field of view " + std::to_string(fov) +
                                    " outside (0, pi)");
    gw_->setViewCamera(c);
}

void ViewExp::SetPerspective(BOOL persp) {
    ViewCamera c = gw_->getViewCamera();
    c.perspective = persp != 0;
    gw_->setViewCamera(c);
}

void ViewExp::SetOrthoWidth(float w) {
    if (!(w > 0.f && std::isfinite(w)))
        throw std::invalid_argument("ViewExp::SetOrthoWidth: width " + std::to_string(w) + " not positive");
    ViewCamera c = gw_->getViewCamera();
    c.orthoWidth = w;
    gw_->setViewCamera(c);
}

// The projector gives the ray in view space; the inverse of affineTM takes it to world space, and
// the direction is normalized there.
Ray ViewExp::MapScreenToWorldRay(float sx, float sy) const {
    const Projector proj(gw_->getViewCamera(), gw_->getWinSizeX(), gw_->getWinSizeY());
    Point3 o, d;
    proj.viewRay(sx, sy, o, d);
    const Matrix3 toWorld = Inverse(gw_->getViewCamera().affineTM);
    Ray r;
    r.p = toWorld.PointTransform(o);
    r.dir = toWorld.VectorTransform(d).Normalize();
    return r;
}

namespace {

// Where the ray meets z = 0 of plane, in plane space; the ray origin projected onto the plane when
// the ray runs parallel to it or meets it behind the viewer.
Point3 onPlane(const Ray& r, const Matrix3& plane) {
    // Works in the plane's own space, where the plane is z = 0: with o.z = 10 and d.z = -2, t = 5
    // and the hit is o + 5d.
    const Matrix3 inv = Inverse(plane);
    const Point3 o = inv.PointTransform(r.p), d = inv.VectorTransform(r.dir);
    if (std::fabs(d.z) < 1e-8f) return {o.x, o.y, 0.f};
    const float t = -o.z / d.z;
    if (t < 0) return {o.x, o.y, 0.f};
    const Point3 hit = o + d * t;
    return {hit.x, hit.y, 0.f};
}

} // namespace

// The 0.5 offsets aim the ray through the pixel's centre.
Point3 ViewExp::GetPointOnCP(const IPoint2& ps) const {
    return onPlane(MapScreenToWorldRay(float(ps.x) + 0.5f, float(ps.y) + 0.5f), cpTM_);
}

// Snapping happens in plane space before the point goes back to world space. With spacing 10, x =
// 23 rounds to 20. SNAP_OFF_TEMP skips snapping for this call, and the plane-space point is
// returned.
Point3 ViewExp::SnapPoint(const IPoint2& in, IPoint2& out, Matrix3* plane2d, DWORD flags) {
    const Matrix3& plane = plane2d ? *plane2d : cpTM_;
    Point3 p = onPlane(MapScreenToWorldRay(float(in.x) + 0.5f, float(in.y) + 0.5f), plane);
    if (gridSnap_ && !(flags & SNAP_OFF_TEMP)) {
        p.x = std::round(p.x / gridSpacing_) * gridSpacing_;
        p.y = std::round(p.y / gridSpacing_) * gridSpacing_;
    }
    const Point3 world = plane.PointTransform(p);
    IPoint3 s;
    // The & binds before ?:, so out keeps the input pixel when the snapped point is clipped by the
    // near plane.
    out = gw_->wTransPoint(&world, &s) & GW_CLIP_NEAR ? in : IPoint2(s.x, s.y);
    return p;
}

namespace {

// Parameter along the line (o, d) of the point nearest to the ray; 0 when they run parallel.
float nearestOnLine(const Point3& o, const Point3& d, const Ray& r) {
    // Closest points between two lines: denom = ac - b² is zero for parallel lines. The threshold
    // scales with ac, so the test does not depend on vector lengths.
    const Point3 w = o - r.p;
    const float a = DotProd(d, d), b = DotProd(d, r.dir), c = DotProd(r.dir, r.dir);
    const float denom = a * c - b * b;
    if (std::fabs(denom) < 1e-12f * a * c) return 0.f;
    return (b * DotProd(r.dir, w) - c * DotProd(d, w)) / denom;
}

} // namespace

float ViewExp::GetCPDisp(const Point3& base, const Point3& dir, const IPoint2& sp0, const IPoint2& sp1,
                         BOOL snap) {
    const Point3 o = cpTM_.PointTransform(base), d = cpTM_.VectorTransform(dir);
    // A zero-length or NaN direction gives no displacement.
    if (!(DotProd(d, d) > 0.f)) return 0.f;
    const float t0 = nearestOnLine(o, d, MapScreenToWorldRay(float(sp0.x) + 0.5f, float(sp0.y) + 0.5f));
    const float t1 = nearestOnLine(o, d, MapScreenToWorldRay(float(sp1.x) + 0.5f, float(sp1.y) + 0.5f));
    // The parameter difference times dir's length gives a distance in dir's units: t0 = 1, t1 = 4
    // and |dir| = 2 give 6.
    const float disp = (t1 - t0) * dir.Length();
    return snap ? SnapLength(disp) : disp;
}

float ViewExp::SnapLength(float len) const {
    return gridSnap_ ? std::round(len / gridSpacing_) * gridSpacing_ : len;
}

void ViewExp::SetGridSnap(BOOL on, float spacing) {
    // Spacing is checked even when snapping is turned off; a throw changes neither field.
    if (!(spacing > 0.f && std::isfinite(spacing)))
        throw std::invalid_argument("ViewExp::SetGridSnap: spacing " + std::to_string(spacing) +
                                    " not positive");
    gridSnap_ = on != 0;
    gridSpacing_ = spacing;
}

float ViewExp::GetScreenScaleFactor(const Point3& worldPoint) const {
    const ViewCamera& c = gw_->getViewCamera();
    // An orthographic view has one scale for every point.
    if (!c.perspective) return c.orthoWidth;
    const float depth = -c.affineTM.PointTransform(worldPoint).z;
    // Gives the frustum width at the point's depth: a depth of 100 with fov π/2 gives
    // 2·100·tan(π/4) = 200.
    return 2.f * std::fabs(depth) * std::tan(c.fov * 0.5f);
}

void ViewExp::setViewportDPIScale(float s) {
    if (!(s > 0.f && std::isfinite(s)))
        throw std::invalid_argument("ViewExp::setViewportDPIScale: scale " + std::to_string(s) +
                                    " not positive");
    dpiScale_ = s;
}

namespace {

struct Viewports {
    std::vector<std::unique_ptr<ViewExp>> views;
    // Index 3 is the user perspective view.
    int active = 3;
    Viewports() {
        const ViewType types[] = {VIEW_TOP, VIEW_FRONT, VIEW_LEFT, VIEW_PERSP_USER};
        for (int i = 0; i < 4; ++i)
            views.push_back(std::make_unique<ViewExp>(i, types[i]));
    }
};

Viewports& viewports() {
    static Viewports v;
    return v;
}

} // namespace

// active is always in range, because setActiveViewport is the only place that changes it and it
// checks first.
ViewExp& Interface::GetActiveViewExp() { return *viewports().views[std::size_t(viewports().active)]; }

ViewExp& Interface::GetViewExpByID(int viewID) {
    Viewports& v = viewports();
    return viewID >= 0 && std::size_t(viewID) < v.views.size() ? *v.views[std::size_t(viewID)]
                                                               : ViewExp::Dead();
}

int Interface::getNumViewports() { return int(viewports().views.size()); }

int Interface::getActiveViewportIndex() { return viewports().active; }

BOOL Interface::setActiveViewport(int index) {
    Viewports& v = viewports();
    // A rejected index leaves the active viewport unchanged.
    if (index < 0 || std::size_t(index) >= v.views.size()) return FALSE;
    v.active = index;
    return TRUE;
}

namespace MaxSDK::Graphics {
namespace {
bool retainedMode = false;
}
bool IsRetainedModeEnabled() { return retainedMode; }
void SetRetainedModeEnabled(bool on) { retainedMode = on; }
} // namespace MaxSDK::Graphics
