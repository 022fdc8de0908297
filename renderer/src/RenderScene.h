// The geometry of one render: every renderable node's mesh in world space, with ray queries.
#pragma once
#include <memory>
#include <optional>
#include <vector>
#include <embree3/rtcore.h>
#include <imtl.h>
#include <inode.h>
#include <quenra/Ray.h>
#include <quenra/SceneQuery.h>
#include "RenderFractal.h"

namespace Quenra {

struct RenderInstance {
    INode* node = nullptr;
    Mtl* material = nullptr;
    unsigned index = 0; // among the instances of the render
    Mesh mesh;          // object space
    Matrix3 objectToWorld;
    Box3 objectBox;
    bool mirrored = false; // the transform turns the mesh inside out
    std::vector<Point3> worldVerts;
    std::vector<Point3> cornerNormals; // world space, unit, three per face, on the face's front side
    std::vector<int> faceOfPrimitive;  // ray-query primitive to mesh face (hidden faces are left out)
    // A ray-marched fractal in place of the mesh, which is then empty.
    std::unique_ptr<RenderFractal> fractal;

    // The material that shades a face: the sub-material its material id selects, if any.
    Mtl* materialOf(int face) const;
    // The face's front normal in world space (unit; zero for a degenerate face).
    Point3 faceNormal(int face) const;
};

struct RenderHit {
    const RenderInstance* instance = nullptr;
    int face = 0;
    float b1 = 0.f, b2 = 0.f; // weights of corners 1 and 2; corner 0 has 1 - b1 - b2
    float distance = 0.f;     // along the ray, in units of its direction's length
    Point3 normal;            // a fractal's: outward, unit, world space
};

class RenderScene {
public:
    RenderScene();
    RenderScene(const RenderScene&) = delete;
    RenderScene& operator=(const RenderScene&) = delete;
    ~RenderScene();

    // Collects the renderable geometry under root (not root itself) at t: nodes that are renderable and,
    // unless renderHidden, not hidden; their children are walked either way. Throws std::runtime_error
    // naming the node whose mesh is malformed.
    void build(INode* root, TimeValue t, View& view, bool renderHidden);
    // The nearest hit in front of the origin. Thread-safe after build.
    std::optional<RenderHit> intersect(const Ray& ray) const;
    // Shaders' queries (see IShadeContext): whether a surface the filter accepts lies within (0, tMax]
    // on the ray, and the nearest such surfaces. Thread-safe after build.
    bool occluded(const Ray& ray, float tMax, const HitFilter& filter) const;
    // How many of the rays occluded() answers true for, with one query set-up for all.
    int countOccluded(const Ray* rays, int count, float tMax, const HitFilter& filter) const;
    int findHits(const Ray& ray, float tMax, const HitFilter& filter, SurfaceHit* hits, int maxHits) const;
    const std::vector<std::unique_ptr<RenderInstance>>& instances() const { return mInstances; }

private:
    void collect(INode* node, TimeValue t, View& view, bool renderHidden);
    void add(INode* node, TimeValue t, const Mesh& mesh);
    void addFractal(INode* node, std::unique_ptr<RenderFractal> fractal, const Matrix3& objectToWorld);

    RTCDevice mDevice = nullptr;
    RTCScene mScene = nullptr;
    std::vector<std::unique_ptr<RenderInstance>> mInstances;
};

} // namespace Quenra
