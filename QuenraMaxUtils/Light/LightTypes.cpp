/*
 * Implements the four emitter shapes of the area light. Each shape reads its sizes from the
 * light's block: width as width or radius, plus height and segments. It keeps its mesh and
 * rebuilds it only when those values change, and it draws gizmo lines whose length comes from
 * gizmoLength. It also hands out a creation callback that is shared by all lights of that shape
 * and bound to the light that asks for it. LightCreate handles the mouse for all shapes: the first
 * click fixes the base point and every later point or move goes to the shape's drag. makeLightType
 * picks the shape class from the shape parameter's value.
 */
#include <algorithm>
#include <cmath>
#include "../Exception.h"
#include "../MeshShapes.h"
#include "Light.h"
#include "LightTypes.h"

namespace Quenra {

namespace {

// Segment count for the constructors' first build, before any parameter is read.
constexpr int INITIAL_SEGMENTS = 16;
using L = Light;

// Used by every build, so a zero or negative size still gives a mesh of positive extent.
float dim(float v) { return std::max(v, MIN_LIGHT_DIMENSION); }

// Creation procedures share their mouse handling; each shape turns the points into sizes.
class LightCreate : public CreateMouseCallBack {
public:
    void bind(Light* light) { mLight = light; }
    int proc(ViewExp* vpt, int msg, int point, int flags, IPoint2 m, Matrix3& mat) override {
        if (msg == MOUSE_ABORT) return CREATE_ABORT;
        if (msg != MOUSE_POINT && msg != MOUSE_MOVE) return CREATE_CONTINUE;
        // Creation aborts if the callback is not bound, the light has no block, or there is no
        // viewport.
        if (!mLight || !mLight->pblock || !vpt) return CREATE_ABORT;
        IPoint2 snapped;
        const Point3 p = vpt->SnapPoint(m, snapped, nullptr, SNAP_IN_3D);
        // First click: remember the base point, put the node there and let the shape zero its
        // sizes.
        if (point == 0) {
            mBase = p;
            mat.SetTrans(p);
            start();
            return CREATE_CONTINUE;
        }
        return drag(vpt, msg, point, m, p, mat);
    }

protected:
    void set(ParamID id, float v) { mLight->pblock->SetValue(id, 0, v); }
    virtual void start() = 0;
    virtual int drag(ViewExp* vpt, int msg, int point, IPoint2 m, const Point3& p, Matrix3& mat) = 0;

    Light* mLight = nullptr;
    Point3 mBase;
};

class RectangleCreate final : public LightCreate {
    void start() override {
        set(L::width, 0.f);
        set(L::height, 0.f);
    }
    int drag(ViewExp*, int msg, int, IPoint2, const Point3& p, Matrix3& mat) override {
        // Example: base (0, 0) and drag point (4, -2) give centre (2, -1), width 4 and height 2.
        mat.SetTrans((mBase + p) * 0.5f);
        set(L::width, std::fabs(p.x - mBase.x));
        set(L::height, std::fabs(p.y - mBase.y));
        // Mouse moves keep creation going; the next click ends it.
        return msg == MOUSE_POINT ? CREATE_STOP : CREATE_CONTINUE;
    }
};

// Sphere and disk: the drag sets the radius.
class RadiusCreate final : public LightCreate {
    void start() override { set(L::width, 0.f); }
    int drag(ViewExp*, int msg, int, IPoint2, const Point3& p, Matrix3&) override {
        // Radius is the 3D distance from the base point, and height mirrors it.
        const float r = Length(p - mBase);
        set(L::width, r);
        set(L::height, r);
        return msg == MOUSE_POINT ? CREATE_STOP : CREATE_CONTINUE;
    }
};

// Radius first, then the height measured up the node's vertical axis.
class CylinderCreate final : public LightCreate {
    void start() override {
        set(L::width, 0.f);
        set(L::height, 0.f);
    }
    int drag(ViewExp* vpt, int msg, int point, IPoint2 m, const Point3& p, Matrix3&) override {
        // While the radius is dragged, height is r / 1000 rather than 0, because getMesh builds a
        // cylinder only when both sizes are positive.
        if (point == 1) {
            const float r = Length(p - mBase);
            set(L::width, r);
            set(L::height, r / 1000.f);
            mRadiusScreen = m;
            return CREATE_CONTINUE;
        }
        // Height is the snapped displacement along the Z axis through the base, from the radius
        // click's screen point to the mouse; a downward drag clamps to zero.
        const float h = vpt->SnapLength(vpt->GetCPDisp(mBase, Point3(0.f, 0.f, 1.f), mRadiusScreen, m));
        set(L::height, std::max(0.f, h));
        return msg == MOUSE_POINT ? CREATE_STOP : CREATE_CONTINUE;
    }
    IPoint2 mRadiusScreen;
};

template <class C>
CreateMouseCallBack* boundCreate(Light& light) {
    // One static callback per shape class, rebound to the requesting light on each call.
    static C create;
    create.bind(&light);
    return &create;
}

// The box starts empty, so the first point added sets both corners.
Box3 emptyBox() {
    Box3 b;
    b.Init();
    return b;
}

} // namespace

namespace Abstract {

LightType::~LightType() = default;

float LightType::gizmoLength(TimeValue t, float gizmoSize) {
    IParamBlock2* pb = mLight.pblock;
    const Point3 c = mLight.GetRGBColor(t);
    const float radiance = Light::emissionUnitFactor(pb->GetInt(L::intensityUnits, t), mLight.emitterArea(),
                                                     pb->GetFloat(L::intensity, t));
    // Example: white (1, 1, 1) with radiance 100 gives min(30, 250) = 30 units at gizmo size 1.
    return std::min(0.3f * (c.x + c.y + c.z) / 3.f * radiance, 250.f) * gizmoSize;
}

void LightType::drawLine(GraphicsWindow* gw, const Point3& a, const Point3& b, Box3& box) {
    const Point3 pts[2] = {a, b};
    gw->polyline(2, pts, nullptr, FALSE, nullptr);
    box += a;
    box += b;
}

} // namespace Abstract

// ---- sphere ---------------------------------------------------------------------------------

SphereLightType::SphereLightType(Light& light) : LightType(light) {
    // Built once at the minimum size, so a mesh exists before any parameter is read.
    build(MIN_LIGHT_DIMENSION, INITIAL_SEGMENTS);
}

void SphereLightType::build(float radius, int segments) {
    buildSphereMesh(mMesh, dim(radius), segments);
    // The unclamped values are stored, so getMesh compares them with the raw parameters it reads.
    mRadius = radius;
    mSegments = segments;
}

Mesh& SphereLightType::getMesh(TimeValue t) {
    const float r = mLight.pblock->GetFloat(L::width, t);
    const int n = mLight.pblock->GetInt(L::segments, t);
    if (r != mRadius || n != mSegments) build(r, n);
    return mMesh;
}

void SphereLightType::drawGizmo(GraphicsWindow* gw, ViewExp*, TimeValue t, Box3& box, float size) {
    box = emptyBox();
    const float r = mLight.pblock->GetFloat(L::width, t), len = gizmoLength(t, size);
    // Five latitude rings from 30 to 150 degrees off +Z, leaving out the poles, with ten radial
    // lines each.
    for (int k = 1; k <= 5; ++k) {
        const float theta = float(k) * PI / 6.f;
        for (int m = 0; m < 10; ++m) {
            const float phi = float(m) * TWOPI / 10.f;
            const Point3 u(std::cos(phi) * std::sin(theta), std::sin(phi) * std::sin(theta), std::cos(theta));
            drawLine(gw, u * r, u * (r + len), box);
        }
    }
}

Box3 SphereLightType::getLocalBox(TimeValue t) {
    const float r = mLight.pblock->GetFloat(L::width, t);
    return Box3(Point3(-r, -r, -r), Point3(r, r, r));
}

CreateMouseCallBack* SphereLightType::getCreateCallback() { return boundCreate<RadiusCreate>(mLight); }

// ---- rectangle ------------------------------------------------------------------------------

RectangleLightType::RectangleLightType(Light& light) : LightType(light) {
    build(MIN_LIGHT_DIMENSION, MIN_LIGHT_DIMENSION);
}

void RectangleLightType::build(float width, float height) {
    // Example: width 2 and height 1 give corners (+-1, +-0.5, 0), centred on the origin.
    const float w = dim(width) / 2.f, h = dim(height) / 2.f;
    mMesh.setNumVerts(4);
    mMesh.setVert(0, -w, -h, 0.f);
    mMesh.setVert(1, w, -h, 0.f);
    mMesh.setVert(2, w, h, 0.f);
    mMesh.setVert(3, -w, h, 0.f);
    mMesh.setNumFaces(2);
    // The winding gives a -Z normal. The invisible first edge of each triangle (0-2, then 2-0)
    // hides the shared diagonal in wireframe.
    mMesh.faces[0].setVerts(0, 2, 1);
    mMesh.faces[1].setVerts(2, 0, 3);
    for (Face& f : mMesh.faces) {
        f.setSmGroup(1);
        f.setEdgeVisFlags(EDGE_INVIS, EDGE_VIS, EDGE_VIS);
    }
    mMesh.setNumTVerts(4);
    // UVs put the corners on the unit square in the same vertex order.
    mMesh.setTVert(0, 0.f, 0.f, 0.f);
    mMesh.setTVert(1, 1.f, 0.f, 0.f);
    mMesh.setTVert(2, 1.f, 1.f, 0.f);
    mMesh.setTVert(3, 0.f, 1.f, 0.f);
    mMesh.setNumTVFaces(2);
    mMesh.tvFace()[0].setTVerts(0, 2, 1);
    mMesh.tvFace()[1].setTVerts(2, 0, 3);
    mMesh.InvalidateGeomCache();
    mWidth = width;
    mHeight = height;
}

Mesh& RectangleLightType::getMesh(TimeValue t) {
    const float w = mLight.pblock->GetFloat(L::width, t), h = mLight.pblock->GetFloat(L::height, t);
    if (w != mWidth || h != mHeight) build(w, h);
    return mMesh;
}

void RectangleLightType::drawGizmo(GraphicsWindow* gw, ViewExp*, TimeValue t, Box3& box, float size) {
    box = emptyBox();
    IParamBlock2* pb = mLight.pblock;
    const float w = pb->GetFloat(L::width, t), h = pb->GetFloat(L::height, t);
    const float d = pb->GetFloat(L::directionality, t), len = gizmoLength(t, size);
    const float s = std::sqrt((w / 5.f) * (h / 5.f));
    // A 4 x 4 grid of start points spaced a fifth of the size apart, reaching 0.3 of the width and
    // height from the centre.
    for (int i = -2; i <= 1; ++i)
        for (int j = -2; j <= 1; ++j) {
            const float fi = float(i) + 0.5f, fj = float(j) + 0.5f;
            const Point3 start(fi * w / 5.f, fj * h / 5.f, 0.f);
            // With d = 1 every line points straight down -Z; smaller d tilts each line outward in
            // proportion to its position.
            const Point3 dir =
                Normalize(Point3(fi * s * (1.f - d), fj * s * (1.f - d), -0.25f * std::sqrt(w * h)));
            drawLine(gw, start, start + dir * len, box);
        }
}

Box3 RectangleLightType::getLocalBox(TimeValue t) {
    const float w = mLight.pblock->GetFloat(L::width, t) / 2.f,
                h = mLight.pblock->GetFloat(L::height, t) / 2.f;
    return Box3(Point3(-w, -h, 0.f), Point3(w, h, 0.f));
}

CreateMouseCallBack* RectangleLightType::getCreateCallback() { return boundCreate<RectangleCreate>(mLight); }

// ---- disk -----------------------------------------------------------------------------------

DiskLightType::DiskLightType(Light& light) : LightType(light) {
    build(MIN_LIGHT_DIMENSION, INITIAL_SEGMENTS);
}

void DiskLightType::build(float radius, int n) {
    const float r = dim(radius);
    // At least three rim vertices, so the fan encloses an area.
    n = std::max(n, 3);
    mMesh.setNumVerts(n + 1);
    mMesh.setNumTVerts(n + 1);
    mMesh.setVert(0, 0.f, 0.f, 0.f);
    mMesh.setTVert(0, 0.5f, 0.5f, 0.f);
    for (int i = 1; i <= n; ++i) {
        const float phi = TWOPI * float(i - 1) / float(n);
        mMesh.setVert(i, r * std::cos(phi), r * std::sin(phi), 0.f);
        mMesh.setTVert(i, (std::cos(phi) + 1.f) / 2.f, (std::sin(phi) + 1.f) / 2.f, 0.5f);
    }
    mMesh.setNumFaces(n);
    mMesh.setNumTVFaces(n);
    for (int i = 1; i <= n; ++i) {
        Face& f = mMesh.faces[size_t(i - 1)];
        // The triangle runs centre, next rim vertex, this rim vertex, which gives a -Z normal. i %
        // n + 1 wraps the last triangle: with n = 16, i = 16 gives vertex 1.
        f.setVerts(0, DWORD(i % n + 1), DWORD(i));
        f.setSmGroup(1);
        // Only the rim edge is visible, so wireframe shows the outline without spokes.
        f.setEdgeVisFlags(EDGE_INVIS, EDGE_VIS, EDGE_INVIS);
        mMesh.tvFace()[i - 1].setTVerts(0, DWORD(i % n + 1), DWORD(i));
    }
    mMesh.InvalidateGeomCache();
    mRadius = radius;
    mSegments = n;
}

Mesh& DiskLightType::getMesh(TimeValue t) {
    const float r = std::max(0.f, mLight.pblock->GetFloat(L::width, t));
    const int n = mLight.pblock->GetInt(L::segments, t);
    if (r != mRadius || n != mSegments) build(r, n);
    return mMesh;
}

void DiskLightType::drawGizmo(GraphicsWindow* gw, ViewExp*, TimeValue t, Box3& box, float size) {
    box = emptyBox();
    IParamBlock2* pb = mLight.pblock;
    const float r = pb->GetFloat(L::width, t), d = pb->GetFloat(L::directionality, t),
                len = gizmoLength(t, size);
    for (int k = 0; k < 3; ++k) {
        // Rings at radii r/6, r/2 and 5r/6 with nine lines each; d blends from an outward fan to
        // straight down, as for the rectangle.
        const float rho = (float(k) + 0.5f) * r / 3.f;
        for (int m = 0; m < 9; ++m) {
            const float phi = float(m) * TWOPI / 9.f;
            const Point3 start(rho * std::cos(phi), rho * std::sin(phi), 0.f);
            const Point3 dir = Normalize(Point3((1.f - d) * start.x, (1.f - d) * start.y, -0.5f * r));
            drawLine(gw, start, start + dir * len, box);
        }
    }
}

Box3 DiskLightType::getLocalBox(TimeValue t) {
    const float r = mLight.pblock->GetFloat(L::width, t);
    return Box3(Point3(-r, -r, 0.f), Point3(r, r, 0.f));
}

CreateMouseCallBack* DiskLightType::getCreateCallback() { return boundCreate<RadiusCreate>(mLight); }

// ---- cylinder -------------------------------------------------------------------------------

CylinderLightType::CylinderLightType(Light& light) : LightType(light) {
    build(MIN_LIGHT_DIMENSION, MIN_LIGHT_DIMENSION, INITIAL_SEGMENTS);
}

void CylinderLightType::build(float radius, float height, int n) {
    const float r = dim(radius), h = dim(height);
    n = std::max(n, 3);
    // Vertices 0..n-1 form the bottom ring at z = 0 and n..2n-1 the top ring at z = h, at the same
    // angles.
    mMesh.setNumVerts(2 * n);
    mMesh.setNumTVerts(2 * n);
    for (int i = 0; i < n; ++i) {
        const float phi = TWOPI * float(i) / float(n);
        mMesh.setVert(i, r * std::cos(phi), r * std::sin(phi), 0.f);
        mMesh.setVert(n + i, r * std::cos(phi), r * std::sin(phi), h);
        // u goes from 0 up to just under one half around the side, and there is no seam vertex.
        const float u = float(i) / float(2 * n);
        mMesh.setTVert(i, u, 0.f, 0.f);
        mMesh.setTVert(n + i, u, 1.f, 0.f);
    }
    mMesh.setNumFaces(2 * n);
    mMesh.setNumTVFaces(2 * n);
    for (int i = 0; i < n; ++i) {
        // Each side is two triangles with outward normals. Their invisible third edge, t1 to b0,
        // hides the diagonal, and (i + 1) % n closes the ring.
        const DWORD b0 = DWORD(i), b1 = DWORD((i + 1) % n), t0 = DWORD(n + i), t1 = DWORD(n + (i + 1) % n);
        Face& a = mMesh.faces[size_t(2 * i)];
        a.setVerts(b0, b1, t1);
        a.setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
        Face& b = mMesh.faces[size_t(2 * i + 1)];
        b.setVerts(t1, t0, b0);
        b.setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
        a.setSmGroup(1);
        b.setSmGroup(1);
        mMesh.tvFace()[2 * i].setTVerts(b0, b1, t1);
        mMesh.tvFace()[2 * i + 1].setTVerts(t1, t0, b0);
    }
    mMesh.InvalidateGeomCache();
    mRadius = radius;
    mHeight = height;
    mSegments = n;
}

Mesh& CylinderLightType::getMesh(TimeValue t) {
    IParamBlock2* pb = mLight.pblock;
    const float r = pb->GetFloat(L::width, t), h = pb->GetFloat(L::height, t);
    const int n = pb->GetInt(L::segments, t);
    // A degenerate size (while creating or editing) keeps the last sound mesh.
    if (r > 0.f && h > 0.f && (r != mRadius || h != mHeight || n != mSegments)) build(r, h, n);
    return mMesh;
}

void CylinderLightType::drawGizmo(GraphicsWindow* gw, ViewExp*, TimeValue t, Box3& box, float size) {
    box = emptyBox();
    IParamBlock2* pb = mLight.pblock;
    const float r = pb->GetFloat(L::width, t), h = pb->GetFloat(L::height, t), len = gizmoLength(t, size);
    // Five rows at heights h/10 to 9h/10 with nine lines each, pointing radially outward.
    for (int k = 0; k < 5; ++k) {
        const float z = (float(k) + 0.5f) * h / 5.f;
        for (int m = 0; m < 9; ++m) {
            const float phi = float(m) * TWOPI / 9.f;
            const Point3 out(std::cos(phi), std::sin(phi), 0.f);
            const Point3 start(r * out.x, r * out.y, z);
            drawLine(gw, start, start + out * len, box);
        }
    }
}

Box3 CylinderLightType::getLocalBox(TimeValue t) {
    const float r = mLight.pblock->GetFloat(L::width, t), h = mLight.pblock->GetFloat(L::height, t);
    return Box3(Point3(-r, -r, 0.f), Point3(r, r, h));
}

CreateMouseCallBack* CylinderLightType::getCreateCallback() { return boundCreate<CylinderCreate>(mLight); }

std::unique_ptr<Abstract::LightType> makeLightType(int shape, Light& light) {
    switch (shape) {
    case Light::SHAPE_SPHERE:
        return std::make_unique<SphereLightType>(light);
    case Light::SHAPE_RECTANGLE:
        return std::make_unique<RectangleLightType>(light);
    case Light::SHAPE_DISK:
        return std::make_unique<DiskLightType>(light);
    case Light::SHAPE_CYLINDER:
        return std::make_unique<CylinderLightType>(light);
    default:
        QUENRA_FAIL();
    }
}

} // namespace Quenra
