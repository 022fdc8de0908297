// How the renderer looks at the scene: a pinhole or parallel camera over an image of pixels.
#pragma once
#include <imtl.h>
#include <inode.h>
#include <render.h>
#include <quenra/Ray.h>

namespace Quenra {

// Camera space looks down -Z with +Y up; image rows run from the top.
class RenderCamera {
public:
    // The camera of a camera node at t. Throws std::invalid_argument when the node's object is not
    // a camera or the image size is not positive.
    static RenderCamera fromNode(INode* node, TimeValue t, int width, int height);
    // Throws std::invalid_argument for a field of view outside (0, pi), a parallel width that is not
    // positive, a world-to-view transform that cannot be inverted or an image size that is not positive.
    static RenderCamera fromView(const ViewParams& view, int width, int height);

    // The ray through image position (px, py) in pixels; pixel (x, y) has its centre at (x + 0.5, y + 0.5).
    // The direction has unit length.
    Ray primaryRay(float px, float py) const;
    // World-space width of one pixel at a visible point.
    float pixelToWorld(const Pos& p) const;
    void fill(RenderGlobalContext& global) const;

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    bool isPerspective() const { return mPerspective; }
    const Matrix3& camToWorld() const { return mCamToWorld; }
    const Matrix3& worldToCam() const { return mWorldToCam; }

private:
    RenderCamera(const Matrix3& camToWorld, bool perspective, float fov, float orthoWidth, int width,
                 int height);

    Matrix3 mCamToWorld, mWorldToCam;
    bool mPerspective;
    float mTanHalfFov; // horizontal, perspective
    float mOrthoWidth; // world units across the image, parallel
    int mWidth, mHeight;
};

} // namespace Quenra
