/*
 * Answers a shader's questions about one shading point. The hit constructor interpolates position
 * and normal over the face's corners with barycentric weights (or takes a fractal hit's own
 * normal), flips normals toward the viewer, and measures how the point moves over one pixel by
 * meeting the neighbouring camera rays with the hit's plane. getDuvw turns those moves into UVW
 * change through the face's barycentric derivatives, and getTangentFrame solves the face's UV
 * derivatives. An environment context has no instance and answers from the ray direction; ray
 * queries go to the frame's scene.
 */
#include <cmath>
#include "Convert.h"
#include "HitContext.h"

namespace Quenra {

namespace {

// Where a neighbouring pixel's ray meets the plane of the hit, relative to the hit point.
Point3 planeOffset(const Ray& ray, const Point3& p, const Point3& n) {
    Point3 o = toPoint3(ray.origin), d = toPoint3(ray.direction);
    float den = DotProd(n, d);
    // A ray running along the plane never meets it, so the pixel move is reported as zero.
    if (std::fabs(den) < 1e-8f) return Point3();
    // t solves dot(n, o + d t - p) = 0.
    float t = DotProd(n, p - o) / den;
    return o + d * t - p;
}

// Any unit tangent frame around n (used where the texture space is degenerate).
Matrix33 frameAround(const Dir& n) {
    // The helper must not be parallel to n, or the cross product vanishes; e.g. n = +Z picks X and
    // gives t = (0, -1, 0).
    Dir helper = std::fabs(n.z) < 0.9f ? Dir::UNIT_Z : Dir::UNIT_X;
    Dir t = cross(helper, n).getNormalized();
    return Matrix33::fromColumns(t, cross(n, t), n);
}

} // namespace

Texmap* diffuseMap(Mtl* mtl) {
    // Null for no material, a material without slots, or slot 0 switched off.
    if (!mtl || mtl->NumSubTexmaps() < 1 || !mtl->SubTexmapOn(0)) return nullptr;
    return mtl->GetSubTexmap(0);
}

// The first weight makes the three sum to 1, e.g. b1 = 0.2 and b2 = 0.3 give 0.5.
HitContext::HitContext(const ShadingFrame& frame, const RenderHit& hit, const Ray& ray, float px, float py)
    : mFrame(&frame), mInstance(hit.instance), mFace(hit.face), mB{1.f - hit.b1 - hit.b2, hit.b1, hit.b2},
      mRay(ray) {
    const RenderInstance& inst = *mInstance;
    mMaterial = inst.materialOf(mFace);
    Point3 p, n, front;
    if (inst.fractal) {
        p = toPoint3(ray.at(hit.distance));
        front = n = hit.normal;
    } else {
        const Face& f = inst.mesh.faces[size_t(mFace)];
        // Corner normals are stored three per face, at face * 3 + corner.
        for (int c = 0; c < 3; ++c) {
            p += inst.worldVerts[f.v[c]] * mB[c];
            n += inst.cornerNormals[size_t(mFace) * 3 + size_t(c)] * mB[c];
        }
        front = inst.faceNormal(mFace);
    }
    // A ray travelling along the front normal sees the back.
    mBackSide = DotProd(front, toPoint3(ray.direction)) > 0.f;
    // Corner normals that cancel out fall back on the face normal.
    if (n.LengthSquared() == 0.f) n = front;
    float side = mBackSide ? -1.f : 1.f;
    mPosition = toPos(p);
    mGeometricNormal = toDir(front * side).getNormalized();
    mShadingNormal = toDir(n.Normalize() * side).getNormalized();

    const RenderCamera& cam = *frame.camera;
    // Without a pixel (negative px or py) the index stays 0; e.g. pixel (5, 2) at width 640 gives
    // 1285.
    if (px >= 0.f && py >= 0.f)
        mSampleIndex = std::uint64_t(py) * std::uint64_t(cam.width()) + std::uint64_t(px);
    Point3 plane = toPoint3(mGeometricNormal);
    mDpDx = planeOffset(cam.primaryRay(px + 1.f, py), p, plane);
    mDpDy = planeOffset(cam.primaryRay(px, py + 1.f), p, plane);
}

HitContext::HitContext(const ShadingFrame& frame, const Ray& ray) : mFrame(&frame), mRay(ray) {
    mPosition = ray.origin;
    mGeometricNormal = mShadingNormal = -ray.direction.getNormalized();
}

bool HitContext::hasChannel(int channel) const {
    if (mInstance->fractal) return false;
    const Mesh& mesh = mInstance->mesh;
    // Hidden map channels count from -NUM_HIDDENMAPS, and the mesh must also support the channel.
    return channel >= -NUM_HIDDENMAPS && channel < mesh.getNumMaps() && mesh.mapSupport(channel);
}

void HitContext::cornerUvw(int channel, Point3 uvw[3]) const {
    const MeshMap& map = mInstance->mesh.Map(channel);
    const TVFace& tf = map.tf[size_t(mFace)];
    for (int c = 0; c < 3; ++c)
        uvw[c] = map.tv[tf.t[c]];
}

void HitContext::baryDelta(const Point3& d, float db[3]) const {
    const Face& f = mInstance->mesh.faces[size_t(mFace)];
    const Point3& a = mInstance->worldVerts[f.v[0]];
    Point3 e1 = mInstance->worldVerts[f.v[1]] - a, e2 = mInstance->worldVerts[f.v[2]] - a;
    float d00 = DotProd(e1, e1), d01 = DotProd(e1, e2), d11 = DotProd(e2, e2);
    float d20 = DotProd(d, e1), d21 = DotProd(d, e2);
    // Solves d = db1 e1 + db2 e2 by Cramer's rule on the 2x2 normal equations; a degenerate face
    // gives zero change.
    float den = d00 * d11 - d01 * d01;
    if (std::fabs(den) < 1e-20f) {
        db[0] = db[1] = db[2] = 0.f;
        return;
    }
    db[1] = (d11 * d20 - d01 * d21) / den;
    db[2] = (d00 * d21 - d01 * d20) / den;
    // The weights keep summing to 1, so their changes sum to 0.
    db[0] = -db[1] - db[2];
}

Pos HitContext::getUvw(int channel) const {
    if (!mInstance) {
        Dir d = mRay.direction.getNormalized();
        float u = std::atan2(d.y, d.x) / TWOPI;
        // u wraps into [0, 1), e.g. direction (0, -1, 0) gives -0.25 + 1 = 0.75; z is clamped so
        // rounding past 1 cannot make asin fail.
        return {u < 0.f ? u + 1.f : u, 0.5f + std::asin(std::fmax(-1.f, std::fmin(1.f, d.z))) / PI, 0.f};
    }
    if (mInstance->fractal)
        return toPos(Inverse(mInstance->objectToWorld).PointTransform(toPoint3(mPosition)));
    if (!hasChannel(channel)) return Pos::ZERO;
    Point3 uvw[3];
    cornerUvw(channel, uvw);
    return toPos(uvw[0] * mB[0] + uvw[1] * mB[1] + uvw[2] * mB[2]);
}

Dir HitContext::getDuvw(int channel) const {
    if (mInstance && mInstance->fractal) {
        const Matrix3 toObject = Inverse(mInstance->objectToWorld);
        Dir sum;
        // Sums the absolute object-space moves over one pixel right and one down.
        for (const Point3* d : {&mDpDx, &mDpDy}) {
            const Point3 o = toObject.VectorTransform(*d);
            sum += Dir(std::fabs(o.x), std::fabs(o.y), std::fabs(o.z));
        }
        return sum;
    }
    if (!mInstance || !hasChannel(channel)) return Dir::ZERO;
    Point3 uvw[3];
    cornerUvw(channel, uvw);
    Dir sum;
    for (const Point3* d : {&mDpDx, &mDpDy}) {
        float db[3];
        baryDelta(*d, db);
        Point3 change = uvw[0] * db[0] + uvw[1] * db[1] + uvw[2] * db[2];
        sum += Dir(std::fabs(change.x), std::fabs(change.y), std::fabs(change.z));
    }
    return sum;
}

Matrix33 HitContext::getTangentFrame(int channel) const {
    if (!mInstance || !hasChannel(channel)) return frameAround(mShadingNormal);
    Point3 uvw[3];
    cornerUvw(channel, uvw);
    const Face& f = mInstance->mesh.faces[size_t(mFace)];
    const Point3& a = mInstance->worldVerts[f.v[0]];
    Point3 e1 = mInstance->worldVerts[f.v[1]] - a, e2 = mInstance->worldVerts[f.v[2]] - a;
    float du1 = uvw[1].x - uvw[0].x, dv1 = uvw[1].y - uvw[0].y;
    float du2 = uvw[2].x - uvw[0].x, dv2 = uvw[2].y - uvw[0].y;
    // Zero when the UV corners are collinear; there is no UV direction to follow.
    float r = du1 * dv2 - du2 * dv1;
    if (std::fabs(r) < 1e-20f) return frameAround(mShadingNormal);
    // dPdu and dPdv solve e1 = du1 dPdu + dv1 dPdv and e2 = du2 dPdu + dv2 dPdv.
    Dir dPdu = toDir((e1 * dv2 - e2 * dv1) / r), dPdv = toDir((e2 * du1 - e1 * du2) / r);
    const Dir& n = mShadingNormal;
    // The tangent is dPdu with its normal part removed; dPdu along the normal leaves zero.
    Dir t = (dPdu - n * dot(n, dPdu)).getNormalized();
    if (t == Dir::ZERO) return frameAround(n);
    Dir b = cross(n, t);
    // The bitangent follows dPdv, so mirrored UVs flip it.
    if (dot(b, dPdv) < 0.f) b = -b;
    return Matrix33::fromColumns(t, b, n);
}

float HitContext::getPixelToWorldRatio() const {
    return mInstance ? mFrame->camera->pixelToWorld(mPosition) : 0.f;
}

int HitContext::getPrimitiveType() const {
    return !mInstance           ? PRIMITIVE_ENVIRONMENT
           : mInstance->fractal ? PRIMITIVE_FRACTAL
                                : PRIMITIVE_TRIANGLE_MESH;
}

int HitContext::getMaterialType() const {
    if (!mMaterial) return MATERIAL_NONE;
    return diffuseMap(mMaterial) ? MATERIAL_MAPPED : MATERIAL_DISPLAY;
}

String HitContext::getMaterialName() const { return mMaterial ? toString(mMaterial->GetName()) : String(); }

int HitContext::getMaterialId() const {
    return mInstance && !mInstance->fractal ? int(mInstance->mesh.faces[size_t(mFace)].getMatID()) : 0;
}

std::uint64_t HitContext::getInstanceId() const { return mInstance ? mInstance->node->GetHandle() : 0; }

String HitContext::getInstanceName() const {
    return mInstance ? String(ToUTF8(mInstance->node->GetName())) : String();
}

Rgb HitContext::getWireColor() const {
    if (!mInstance) return Rgb::BLACK;
    DWORD c = mInstance->node->GetWireColor();
    // The wire colour packs red in the low byte, then green and blue; e.g. 0x0000FF is pure red.
    return Rgb(float(c & 255), float((c >> 8) & 255), float((c >> 16) & 255)) / 255.f;
}

} // namespace Quenra

namespace Quenra {

bool HitContext::isOccluded(const Ray& ray, float tMax, const HitFilter& filter) const {
    // Without a scene nothing is occluded and nothing is hit.
    return mFrame->scene && mFrame->scene->occluded(ray, tMax, filter);
}

int HitContext::countOccluded(const Ray* rays, int count, float tMax, const HitFilter& filter) const {
    return mFrame->scene ? mFrame->scene->countOccluded(rays, count, tMax, filter) : 0;
}

int HitContext::findHits(const Ray& ray, float tMax, const HitFilter& filter, SurfaceHit* hits,
                         int maxHits) const {
    return mFrame->scene ? mFrame->scene->findHits(ray, tMax, filter, hits, maxHits) : 0;
}

bool HitContext::getTriangle(ShadedTriangle& out) const {
    // Fractals and the environment have no triangle to report.
    if (!mInstance || mInstance->fractal) return false;
    const Face& f = mInstance->mesh.faces[size_t(mFace)];
    for (int c = 0; c < 3; ++c) {
        out.corners[c] = toPos(mInstance->worldVerts[f.v[c]]);
        out.barycentric[c] = mB[c];
        out.edgeVisible[c] = f.getEdgeVis(c) != 0;
    }
    return true;
}

} // namespace Quenra
