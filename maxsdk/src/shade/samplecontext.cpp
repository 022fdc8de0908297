/*
 * Provides the shade context for the material editor's sample sphere: a unit sphere at the origin,
 * seen by a perspective camera placed at +kCameraDistance on z and looking down -z. The field of
 * view makes the sphere just fill the smaller image side. SetPixel must be called before the
 * point, normal, view, UVW and derivative queries. It casts the pixel's ray, records a hit or a
 * miss, derives spherical UVW and its footprint, and clears the per-pixel texture cache. Camera
 * space is object space shifted by -kCameraDistance along z.
 */
#include <algorithm>
#include <cmath>
#include "imtl.h"

MtlEditSampleContext::MtlEditSampleContext(int width, int height, TimeValue t)
    : width_(std::max(width, 1)), height_(std::max(height, 1)), time_(t) {
    // The view cone just touches the sphere: sin(half angle) = 1 / distance.
    halfTan_ = 1.f / std::sqrt(kCameraDistance * kCameraDistance - 1.f);
    // Half the smaller side in pixels. For example, a 100×80 image gives 40, and pixelAngle_
    // becomes the tangent spanned by one pixel.
    float half = 0.5f * float(std::min(width_, height_));
    pixelAngle_ = halfTan_ / half;
    global_.projType = PROJ_PERSPECTIVE;
    global_.devWidth = width_;
    global_.devHeight = height_;
    global_.xc = 0.5f * float(width_);
    global_.yc = 0.5f * float(height_);
    // Pixels per unit of tangent, so a point on the cone's edge lands half pixels from the centre.
    global_.xscale = global_.yscale = half / halfTan_;
    global_.camToWorld = TransMatrix(Point3(0.f, 0.f, kCameraDistance));
    global_.worldToCam = TransMatrix(Point3(0.f, 0.f, -kCameraDistance));
    global_.time = t;
    global_.inMtlEdit = TRUE;
    globContext = &global_;
    cache_.reserve(8);
}

bool MtlEditSampleContext::intersect(float sx, float sy, Point3& pObj) const {
    // The ray starts at the camera origin. With the sphere's centre c at (0,0,-D), t² − 2(dir·c)t
    // + |c|² − 1 = 0. The nearer root is b − √disc, and subtracting c gives the point in object
    // space.
    Point3 dir = Point3(sx * halfTan_, sy * halfTan_, -1.f).Normalize();
    Point3 centre(0.f, 0.f, -kCameraDistance); // camera space
    float b = DotProd(dir, centre);
    float disc = b * b - (centre.LengthSquared() - 1.f);
    if (disc < 0.f) return false;
    float t = b - std::sqrt(disc);
    pObj = dir * t - centre;
    return true;
}

Point3 MtlEditSampleContext::sphericalUvw(const Point3& pObj) const {
    // Clamped so that rounding just past ±1 cannot make asin return NaN.
    float y = std::clamp(pObj.y, -1.f, 1.f);
    // u = 0.5 faces the camera (+z), and the seam where u wraps lies at the back (x = 0, z < 0). v
    // runs from 0 at the bottom pole to 1 at the top.
    return Point3(0.5f + std::atan2(pObj.x, pObj.z) / TWOPI, 0.5f + std::asin(y) / PI, 0.f);
}

bool MtlEditSampleContext::SetPixel(int x, int y) {
    x_ = x;
    y_ = y;
    // Cached map values belong to the previous pixel.
    cache_.clear();
    float half = 0.5f * float(std::min(width_, height_));
    auto screen = [&](int px, int py) {
        // Pixel centres, scaled so that ±1 spans the smaller side, with y up. For example, x = 0
        // in a 100×80 image gives (0.5 − 50)/40 ≈ −1.24.
        return Point2((float(px) + 0.5f - 0.5f * float(width_)) / half,
                      (0.5f * float(height_) - float(py) - 0.5f) / half);
    };
    // A flat 0..1 mapping over the whole image, with v up and one pixel per step in screenDuvw_.
    screenUvw_ = Point3((float(x) + 0.5f) / float(width_), 1.f - (float(y) + 0.5f) / float(height_), 0.f);
    screenDuvw_ = Point3(1.f / float(width_), 1.f / float(height_), 0.f);
    Point2 s = screen(x, y);
    Point3 pObj;
    hit_ = intersect(s.x, s.y, pObj);
    if (!hit_) {
        p_ = pObj_ = n_ = uvw_ = duvw_ = Point3();
        // On a miss the geometry is zeroed, but V still holds the ray direction.
        v_ = Point3(s.x * halfTan_, s.y * halfTan_, -1.f).Normalize();
        dp_ = 0.f;
        return false;
    }
    pObj_ = pObj;
    p_ = pObj - Point3(0.f, 0.f, kCameraDistance);
    // On a unit sphere at the origin, the normal is the point itself.
    n_ = pObj.Normalize();
    v_ = p_.Normalize();
    // Approximates the width of one pixel at the hit's distance.
    dp_ = p_.Length() * pixelAngle_;
    uvw_ = sphericalUvw(pObj);

    // Footprint: the larger change towards the horizontal and vertical neighbours, taken on the
    // side that still hits the sphere; u wraps at the seam behind the sphere.
    auto change = [&](int dx, int dy, Point3& d) {
        for (int sign : {1, -1}) {
            Point2 n = screen(x + sign * dx, y + sign * dy);
            Point3 q;
            if (!intersect(n.x, n.y, q)) continue;
            Point3 w = sphericalUvw(q);
            float du = std::fabs(w.x - uvw_.x);
            d = Point3(std::min(du, 1.f - du), std::fabs(w.y - uvw_.y), 0.f);
            return;
        }
        d = Point3();
    };
    Point3 dh, dv;
    change(1, 0, dh);
    change(0, 1, dv);
    // Each component takes the larger of the horizontal and vertical changes.
    duvw_ = Point3(std::max(dh.x, dv.x), std::max(dh.y, dv.y), 0.f);
    return true;
}

void MtlEditSampleContext::ScreenUV(Point2& uv, Point2& duv) {
    uv = Point2(screenUvw_.x, screenUvw_.y);
    duv = Point2(screenDuvw_.x, screenDuvw_.y);
}

void MtlEditSampleContext::DPdUVW(Point3 dP[3], int channel) {
    dP[2] = Point3();
    if (!hit_) {
        dP[0] = dP[1] = Point3();
        return;
    }
    if (channel == 0) {
        // Channel 0 is treated as the screen mapping, where the whole u range spans width_ pixels
        // of size dp_.
        dP[0] = Point3(dp_ * float(width_), 0.f, 0.f);
        dP[1] = Point3(0.f, dp_ * float(height_), 0.f);
        return;
    }
    // These are the derivatives of P = (sinφ·cosθ, sinθ, cosφ·cosθ) with φ = 2π(u − 0.5) and θ =
    // π(v − 0.5), which invert sphericalUvw: ∂P/∂u = 2π·∂P/∂φ and ∂P/∂v = π·∂P/∂θ.
    float phi = TWOPI * (uvw_.x - 0.5f), theta = PI * (uvw_.y - 0.5f);
    float cp = std::cos(phi), sp = std::sin(phi), ct = std::cos(theta), st = std::sin(theta);
    dP[0] = Point3(cp * ct, 0.f, -sp * ct) * TWOPI;
    dP[1] = Point3(-sp * st, ct, -cp * st) * PI;
}

Point3 MtlEditSampleContext::PointTo(const Point3& p, RefFrame ito) {
    // Any frame other than camera is taken to be the sphere's object/world frame, which is offset
    // by the camera distance.
    return ito == REF_CAMERA ? p : p + Point3(0.f, 0.f, kCameraDistance);
}

Point3 MtlEditSampleContext::PointFrom(const Point3& p, RefFrame ifrom) {
    return ifrom == REF_CAMERA ? p : p - Point3(0.f, 0.f, kCameraDistance);
}

MtlEditSampleContext::CacheEntry* MtlEditSampleContext::findCache(Texmap* map, int kind) {
    // A linear scan, since only a few maps are cached for each pixel.
    for (CacheEntry& e : cache_)
        if (e.map == map && e.kind == kind) return &e;
    return nullptr;
}

// One entry per map and kind. Kind 0 holds a colour, kind 1 a float in r, and kind 2 a Point3 in
// r, g and b.
void MtlEditSampleContext::putCache(Texmap* map, int kind, const AColor& v) {
    if (CacheEntry* e = findCache(map, kind))
        e->value = v;
    else
        cache_.push_back({map, kind, v});
}

BOOL MtlEditSampleContext::GetCache(Texmap* map, AColor& c) {
    CacheEntry* e = findCache(map, 0);
    if (e) c = e->value;
    return e != nullptr;
}

BOOL MtlEditSampleContext::GetCache(Texmap* map, float& f) {
    CacheEntry* e = findCache(map, 1);
    if (e) f = e->value.r;
    return e != nullptr;
}

BOOL MtlEditSampleContext::GetCache(Texmap* map, Point3& p) {
    CacheEntry* e = findCache(map, 2);
    if (e) p = Point3(e->value.r, e->value.g, e->value.b);
    return e != nullptr;
}

void MtlEditSampleContext::PutCache(Texmap* map, const AColor& c) { putCache(map, 0, c); }
void MtlEditSampleContext::PutCache(Texmap* map, float f) { putCache(map, 1, AColor(f, 0.f, 0.f, 0.f)); }
void MtlEditSampleContext::PutCache(Texmap* map, const Point3& p) {
    putCache(map, 2, AColor(p.x, p.y, p.z, 0.f));
}

void MtlEditSampleContext::TossCache(Texmap* map) {
    // Drops every kind cached for the map.
    std::erase_if(cache_, [&](const CacheEntry& e) { return e.map == map; });
}
