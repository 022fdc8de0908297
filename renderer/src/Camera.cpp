/*
 * Builds a RenderCamera from a camera node or a viewport's view, checking image size, field of
 * view, parallel width and transform, then turns image positions into world rays, estimates a
 * pixel's world width at a point and fills a host render global context to match. The constructor
 * stores a camera-to-world matrix with unit-length axis rows and its inverse; primaryRay,
 * pixelToWorld and fill all read these together with the tangent of half the field of view or the
 * parallel width.
 */
#include <cmath>
#include <stdexcept>
#include <string>
#include "Camera.h"
#include "Convert.h"

namespace Quenra {

namespace {

// Rotation and translation only: a scaled camera node must not scale the rays.
Matrix3 orthonormalized(const Matrix3& m) {
    // Rows 0 to 2 are the axes and get unit length; row 3, the translation, is copied unchanged.
    Matrix3 r = m;
    for (int i = 0; i < 3; ++i)
        r.SetRow(i, m.GetRow(i).Normalize());
    return r;
}

} // namespace

RenderCamera::RenderCamera(const Matrix3& camToWorld, bool perspective, float fov, float orthoWidth,
                           int width, int height)
    : mPerspective(perspective), mWidth(width), mHeight(height) {
    if (width <= 0 || height <= 0)
        throw std::invalid_argument("render image size " + std::to_string(width) + " x " +
                                    std::to_string(height) + " is not positive");
    if (perspective && !(fov > 0.f && fov < PI))
        throw std::invalid_argument("field of view " + std::to_string(fov) + " rad lies outside (0, pi)");
    if (!perspective && !(orthoWidth > 0.f && std::isfinite(orthoWidth)))
        throw std::invalid_argument("parallel view width " + std::to_string(orthoWidth) + " is not positive");
    float det = camToWorld.Determinant();
    // A zero or non-finite determinant would make the inverse below meaningless.
    if (!std::isfinite(det) || std::fabs(det) < 1e-12f)
        throw std::invalid_argument("the view transform cannot be inverted");
    mCamToWorld = orthonormalized(camToWorld);
    mWorldToCam = Inverse(mCamToWorld);
    mTanHalfFov = std::tan(fov / 2.f);
    mOrthoWidth = orthoWidth;
}

RenderCamera RenderCamera::fromNode(INode* node, TimeValue t, int width, int height) {
    auto* camera = dynamic_cast<CameraObject*>(node->EvalWorldState(t).obj);
    if (!camera)
        throw std::invalid_argument("the view node '" + ToUTF8(node->GetName()) + "' is not a camera");
    float fov = camera->GetFOV(t);
    // Width of the view at the target distance; e.g. a 90 degree field of view (tan 45 = 1) and a
    // target distance of 100 give 200 world units.
    float orthoWidth = 2.f * camera->GetTDist(t) * std::tan(fov / 2.f);
    return RenderCamera(node->GetObjTMAfterWSM(t), !camera->IsOrtho(), fov, orthoWidth, width, height);
}

RenderCamera RenderCamera::fromView(const ViewParams& view, int width, int height) {
    if (std::fabs(view.affineTM.Determinant()) < 1e-12f)
        throw std::invalid_argument("the view transform cannot be inverted");
    // affineTM maps world to view, so its inverse is the camera-to-world matrix the constructor
    // wants.
    return RenderCamera(Inverse(view.affineTM), view.projType != PROJ_PARALLEL, view.fov, view.zoom, width,
                        height);
}

Ray RenderCamera::primaryRay(float px, float py) const {
    // nx runs from -1 at the left edge to 1 at the right; ny is scaled by height / width so pixels
    // stay square, e.g. 640 x 480 with py = 0 gives ny = 0.75.
    float nx = 2.f * px / float(mWidth) - 1.f;
    float ny = (1.f - 2.f * py / float(mHeight)) * float(mHeight) / float(mWidth);
    if (mPerspective) {
        Point3 dir = mCamToWorld.VectorTransform(Point3(nx * mTanHalfFov, ny * mTanHalfFov, -1.f));
        return {toPos(mCamToWorld.GetTrans()), toDir(dir).getNormalized()};
    }
    // Parallel rays start on the camera plane, spread over half the width each side, and all share
    // the view direction.
    Point3 origin = mCamToWorld.PointTransform(Point3(nx, ny, 0.f) * (mOrthoWidth / 2.f));
    return {toPos(origin), toDir(mCamToWorld.VectorTransform(Point3(0.f, 0.f, -1.f))).getNormalized()};
}

float RenderCamera::pixelToWorld(const Pos& p) const {
    if (!mPerspective) return mOrthoWidth / float(mWidth);
    // Camera space looks down -Z, so a visible point has negative z and the negation gives its
    // depth.
    float depth = -mWorldToCam.PointTransform(toPoint3(p)).z;
    // E.g. depth 10, tan(fov/2) = 1 and width 500 give 10 * 2 / 500 = 0.04 world units per pixel.
    return std::fabs(depth) * 2.f * mTanHalfFov / float(mWidth);
}

void RenderCamera::fill(RenderGlobalContext& global) const {
    global.projType = mPerspective ? PROJ_PERSPECTIVE : PROJ_PARALLEL;
    global.devWidth = mWidth;
    global.devHeight = mHeight;
    global.devAspect = 1.f;
    global.xc = float(mWidth) / 2.f;
    global.yc = float(mHeight) / 2.f;
    // Perspective: pixels per unit of tangent; parallel: pixels per world unit, the inverse of
    // pixelToWorld.
    global.xscale = mPerspective ? global.xc / mTanHalfFov : float(mWidth) / mOrthoWidth;
    global.yscale = global.xscale;
    global.camToWorld = mCamToWorld;
    global.worldToCam = mWorldToCam;
}

} // namespace Quenra
