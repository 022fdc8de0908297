/*
 * Builds the Embree scene for one render and answers ray queries against it. build() walks the
 * node tree and turns each renderable node into a RenderInstance. A node becomes either a fractal
 * from RenderFractal::from or a copied, checked mesh with world vertices and world corner normals.
 * Each geometry is attached under its instance's index, so every Embree geomID indexes mInstances
 * directly. After the commit, intersect() returns the nearest hit without filtering. occluded()
 * and countOccluded() install a filter that rejects nodes the HitFilter refuses. findHits()
 * installs one that records hits and rejects them all, so traversal reaches every surface.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include "Parallel.h"
#include "RenderScene.h"

namespace Quenra {

namespace {

// A node label used in error messages.
std::string nodeName(INode* node) { return "node '" + ToUTF8(node->GetName()) + "'"; }

// Reports any pending device error as a std::runtime_error that names the failing step.
void checkEmbree(RTCDevice device, const char* what) {
    RTCError e = rtcGetDeviceError(device);
    if (e != RTC_ERROR_NONE)
        throw std::runtime_error(std::string("ray queries: ") + what + " failed (error " +
                                 std::to_string(int(e)) + ")");
}

// Readers index map vertices through map faces: every channel in use must be complete.
void checkMesh(INode* node, const Mesh& mesh) {
    // A nonzero count of faces with out-of-range vertices rejects the whole node.
    if (int bad = mesh.CheckFaces())
        throw std::runtime_error(nodeName(node) + ": " + std::to_string(bad) +
                                 " faces name vertices the mesh does not have");
    // Starting at -NUM_HIDDENMAPS includes the hidden channels, which use negative indices.
    for (int mp = -NUM_HIDDENMAPS; mp < mesh.getNumMaps(); ++mp) {
        if (!mesh.mapSupport(mp)) continue;
        const MeshMap& map = mesh.Map(mp);
        // Face f of a map must correspond to mesh face f, so the face counts must match.
        if (map.getNumFaces() != mesh.getNumFaces())
            throw std::runtime_error(nodeName(node) + ": map channel " + std::to_string(mp) + " has " +
                                     std::to_string(map.getNumFaces()) + " faces for " +
                                     std::to_string(mesh.getNumFaces()) + " mesh faces");
        for (const TVFace& tf : map.tf)
            for (DWORD i : tf.t)
                if (i >= DWORD(map.getNumVerts()))
                    throw std::runtime_error(nodeName(node) + ": map channel " + std::to_string(mp) +
                                             " names map vertex " + std::to_string(i) + " of " +
                                             std::to_string(map.getNumVerts()));
    }
}

// A normal moves with the inverse transpose of the transform's linear part.
Point3 transformNormal(const Matrix3& inverse, const Point3& n) {
    return Point3(DotProd(n, inverse.GetRow(0)), DotProd(n, inverse.GetRow(1)), DotProd(n, inverse.GetRow(2)))
        .Normalize();
}

// A corner's smooth normal, as the host shades meshes: the area-weighted normals of the faces around
// its vertex that share a smoothing group with its face (so the sides of a box stay flat).
class SmoothingNormals {
public:
    // Builds a compressed adjacency list: each face is counted at v + 1, and a prefix sum turns
    // the counts into start offsets. For example, if vertex 0 is in 2 faces and vertex 1 is in 1,
    // the counts [0,2,1] become [0,2,3]. fill starts as a copy of the offsets and is used as a
    // write cursor. This relies on checkMesh having kept every v below the vertex count.
    explicit SmoothingNormals(const Mesh& mesh) : mFirst(size_t(mesh.getNumVerts()) + 1, 0) {
        for (const Face& f : mesh.faces)
            for (DWORD v : f.v)
                ++mFirst[v + 1];
        for (size_t i = 1; i < mFirst.size(); ++i)
            mFirst[i] += mFirst[i - 1];
        mFaces.resize(mFirst.back());
        std::vector<unsigned> fill(mFirst.begin(), mFirst.end() - 1);
        for (size_t f = 0; f < mesh.faces.size(); ++f)
            for (DWORD v : mesh.faces[f].v)
                mFaces[fill[v]++] = unsigned(f);
    }
    Point3 cornerNormal(const Mesh& mesh, int face, int corner) const {
        const DWORD v = mesh.faces[size_t(face)].v[corner];
        const DWORD groups = mesh.faces[size_t(face)].getSmGroup();
        Point3 sum;
        for (unsigned i = mFirst[v]; i < mFirst[v + 1]; ++i) {
            const Face& g = mesh.faces[mFaces[i]];
            // Faces that share no smoothing bit with this face don't contribute. The cross product
            // is left unnormalized, so its length, twice the face's area, weights the sum.
            if ((g.getSmGroup() & groups) == 0) continue;
            sum += (mesh.verts[g.v[1]] - mesh.verts[g.v[0]]) ^ (mesh.verts[g.v[2]] - mesh.verts[g.v[0]]);
        }
        // If every face was skipped or cancelled out, the face's own normal is used.
        return sum.LengthSquared() > 0.f ? sum.Normalize() : mesh.getFaceNormal(face);
    }

private:
    std::vector<unsigned> mFirst; // faces around vertex v: mFaces[mFirst[v] .. mFirst[v + 1])
    std::vector<unsigned> mFaces;
};

} // namespace

Mtl* RenderInstance::materialOf(int face) const {
    Mtl* m = material;
    if (m && m->NumSubMtls() > 0) {
        // A fractal has an empty mesh, so it always uses id 0. Ids wrap around: with 3
        // sub-materials, id 5 picks sub-material 2, and a null sub-material keeps the parent.
        int id = fractal ? 0 : mesh.faces[size_t(face)].getMatID();
        if (Mtl* sub = m->GetSubMtl(id % m->NumSubMtls())) m = sub;
    }
    return m;
}

Point3 RenderInstance::faceNormal(int face) const {
    const Face& f = mesh.faces[size_t(face)];
    const Point3 &a = worldVerts[f.v[0]], &b = worldVerts[f.v[1]], &c = worldVerts[f.v[2]];
    Point3 n = CrossProd(b - a, c - a).Normalize();
    // A mirroring transform reverses the winding, so the cross product would point to the back.
    return mirrored ? -n : n;
}

RenderScene::RenderScene() {
    // Under ThreadSanitizer Embree gets one thread, as Parallel.h describes.
    mDevice = rtcNewDevice(PLAIN_THREADS ? "threads=1" : nullptr);
    if (!mDevice) throw std::runtime_error("ray queries: the device cannot be created");
    mScene = rtcNewScene(mDevice);
    // Exclusion lists of shaders filter hits per query; queries without a filter pay nothing for it.
    rtcSetSceneFlags(mScene, RTC_SCENE_FLAG_CONTEXT_FILTER_FUNCTION);
    checkEmbree(mDevice, "creating the scene");
}

RenderScene::~RenderScene() {
    if (mScene) rtcReleaseScene(mScene);
    if (mDevice) rtcReleaseDevice(mDevice);
}

// Only root's children are visited, so root itself is never rendered.
void RenderScene::build(INode* root, TimeValue t, View& view, bool renderHidden) {
    for (int i = 0; i < root->NumberOfChildren(); ++i)
        collect(root->GetChildNode(i), t, view, renderHidden);
    rtcCommitScene(mScene);
    checkEmbree(mDevice, "building the scene");
}

void RenderScene::collect(INode* node, TimeValue t, View& view, bool renderHidden) {
    if (node->Renderable() && (renderHidden || !node->IsHidden())) {
        auto* geom = dynamic_cast<GeomObject*>(node->EvalWorldState(t).obj);
        if (geom && geom->IsRenderable()) {
            // Fractals are tried first; every other object goes through its render mesh.
            if (auto fractal = RenderFractal::from(geom, t, node->GetObjTMAfterWSM(t))) {
                addFractal(node, std::move(fractal), node->GetObjTMAfterWSM(t));
            } else {
                // needDelete says whether this code owns the returned mesh. The mesh is freed on
                // both the normal path and the exception path, and the exception is rethrown.
                BOOL needDelete = FALSE;
                Mesh* mesh = geom->GetRenderMesh(t, node, view, needDelete);
                if (mesh) {
                    try {
                        add(node, t, *mesh);
                    } catch (...) {
                        if (needDelete) delete mesh;
                        throw;
                    }
                    if (needDelete) delete mesh;
                }
            }
        }
    }
    for (int i = 0; i < node->NumberOfChildren(); ++i)
        collect(node->GetChildNode(i), t, view, renderHidden);
}

void RenderScene::add(INode* node, TimeValue t, const Mesh& source) {
    checkMesh(node, source);
    auto inst = std::make_unique<RenderInstance>();
    inst->node = node;
    inst->material = node->GetMtl();
    // The index is the instance's position in mInstances and its geomID in Embree, which lets
    // filters and intersect() map hits back without a lookup.
    inst->index = unsigned(mInstances.size());
    // A copy, because the source may be deleted as soon as collect() returns.
    inst->mesh = source;
    Mesh& mesh = inst->mesh;
    inst->objectToWorld = node->GetObjTMAfterWSM(t);
    inst->objectBox = mesh.getBoundingBox();
    inst->mirrored = inst->objectToWorld.Determinant() < 0.f;
    for (const Point3& p : mesh.verts)
        inst->worldVerts.push_back(inst->objectToWorld.PointTransform(p));

    // Builds the face normals that getFaceNormal returns below.
    mesh.buildNormals();
    const Matrix3 inverse = Inverse(inst->objectToWorld);
    const MeshNormalSpec* normals = mesh.GetSpecifiedNormals();
    const SmoothingNormals smooth(mesh);
    inst->cornerNormals.resize(size_t(mesh.getNumFaces()) * 3);
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        const Face& face = mesh.faces[size_t(f)];
        for (int c = 0; c < 3; ++c) {
            Point3 n;
            // Corner normals are chosen in order: explicitly specified normals first, then the
            // flat face normal for smoothing group 0, then the smoothing-group average. Each is
            // taken to world space through the inverse transpose.
            if (normals && f < normals->GetNumFaces() && normals->Face(f).GetSpecified(c))
                n = normals->GetNormal(f, c);
            else if (face.getSmGroup() == 0)
                n = mesh.getFaceNormal(f);
            else
                n = smooth.cornerNormal(mesh, f, c);
            inst->cornerNormals[size_t(f) * 3 + size_t(c)] = transformNormal(inverse, n);
        }
    }

    std::vector<unsigned> indices;
    for (int f = 0; f < mesh.getNumFaces(); ++f) {
        const Face& face = mesh.faces[size_t(f)];
        // Hidden faces get no primitive, so primitive ids differ from face ids and faceOfPrimitive
        // maps them back.
        if (face.Hidden()) continue;
        inst->faceOfPrimitive.push_back(f);
        indices.insert(indices.end(), {face.v[0], face.v[1], face.v[2]});
    }
    // Instances without geometry are still pushed, which keeps indices and geomIDs aligned; they
    // just never produce a hit.
    if (!inst->faceOfPrimitive.empty() && !inst->worldVerts.empty()) {
        RTCGeometry geom = rtcNewGeometry(mDevice, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(
            geom, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), inst->worldVerts.size()));
        auto* ix = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            geom, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), indices.size() / 3));
        // Checked before writing, since the buffer pointers are unusable if allocation failed.
        checkEmbree(mDevice, "allocating geometry");
        for (size_t i = 0; i < inst->worldVerts.size(); ++i) {
            v[3 * i] = inst->worldVerts[i].x;
            v[3 * i + 1] = inst->worldVerts[i].y;
            v[3 * i + 2] = inst->worldVerts[i].z;
        }
        std::copy(indices.begin(), indices.end(), ix);
        rtcCommitGeometry(geom);
        rtcAttachGeometryByID(mScene, geom, inst->index);
        // The scene keeps its own reference, so this drops only the local one.
        rtcReleaseGeometry(geom);
        checkEmbree(mDevice, "adding geometry");
    }
    mInstances.push_back(std::move(inst));
}

void RenderScene::addFractal(INode* node, std::unique_ptr<RenderFractal> fractal,
                             const Matrix3& objectToWorld) {
    auto inst = std::make_unique<RenderInstance>();
    inst->node = node;
    inst->material = node->GetMtl();
    inst->index = unsigned(mInstances.size());
    inst->objectToWorld = objectToWorld;
    // The same unit cube that the density context reports to maps.
    inst->objectBox = Box3(Point3(-1.f, -1.f, -1.f), Point3(1.f, 1.f, 1.f));
    inst->mirrored = objectToWorld.Determinant() < 0.f;
    RTCGeometry geom = fractal->makeGeometry(mDevice);
    // Moving the unique_ptr keeps the fractal at the same address, so the geometry's user pointer
    // stays valid.
    inst->fractal = std::move(fractal);
    rtcCommitGeometry(geom);
    rtcAttachGeometryByID(mScene, geom, inst->index);
    rtcReleaseGeometry(geom);
    checkEmbree(mDevice, "adding a fractal");
    mInstances.push_back(std::move(inst));
}

namespace {

// The intersect context the filter callbacks receive: Embree hands back the pointer it was given.
struct QueryContext {
    // Must remain the first member: Embree hands back a pointer to it, and the filters reinterpret
    // that pointer as the whole QueryContext.
    RTCIntersectContext embree;
    const std::vector<std::unique_ptr<RenderInstance>>* instances;
    const HitFilter* filter;
    // Collected hits, when the query collects them (nearest kept, in no order).
    SurfaceHit* hits = nullptr;
    int maxHits = 0;
    int count = 0;
    // Kept so that collectHits can turn a distance into a position.
    Ray ray;
};

RTCRay makeRay(const Ray& ray, float tMax) {
    RTCRay r{};
    r.org_x = ray.origin.x;
    r.org_y = ray.origin.y;
    r.org_z = ray.origin.z;
    r.dir_x = ray.direction.x;
    r.dir_y = ray.direction.y;
    r.dir_z = ray.direction.z;
    r.tnear = 0.f;
    r.tfar = tMax;
    r.mask = ~0u;
    return r;
}

// Setting valid to 0 rejects the candidate, and traversal continues beyond it.
void rejectFiltered(const RTCFilterFunctionNArguments* args) {
    auto* q = reinterpret_cast<const QueryContext*>(args->context);
    for (unsigned i = 0; i < args->N; ++i) {
        if (args->valid[i] == 0) continue;
        unsigned geom = RTCHitN_geomID(args->hit, args->N, i);
        if (!q->filter->accepts((*q->instances)[geom]->node)) args->valid[i] = 0;
    }
}

// Records every accepted candidate and rejects it, so that traversal goes on to the next surface.
void collectHits(const RTCFilterFunctionNArguments* args) {
    auto* q = reinterpret_cast<QueryContext*>(args->context);
    for (unsigned i = 0; i < args->N; ++i) {
        if (args->valid[i] == 0) continue;
        // The candidate is rejected before the node check, so that neither accepted nor refused
        // nodes end the traversal.
        args->valid[i] = 0;
        const RenderInstance& inst = *(*q->instances)[RTCHitN_geomID(args->hit, args->N, i)];
        if (!q->filter->accepts(inst.node)) continue;
        const float t = RTCRayN_tfar(args->ray, args->N, i);
        // Once the array is full, a new hit replaces the farthest stored one only if it is nearer.
        // For example, with maxHits 2 holding distances 3 and 7, t = 5 replaces 7, while t = 8 is
        // dropped.
        int slot = q->count;
        if (q->count == q->maxHits) {
            slot = 0;
            for (int k = 1; k < q->count; ++k)
                if (q->hits[k].distance > q->hits[slot].distance) slot = k;
            if (q->hits[slot].distance <= t) continue;
        } else {
            ++q->count;
        }
        Point3 n;
        if (inst.fractal) {
            n = Point3(RTCHitN_Ng_x(args->hit, args->N, i), RTCHitN_Ng_y(args->hit, args->N, i),
                       RTCHitN_Ng_z(args->hit, args->N, i));
        } else {
            // Maps the primitive back to its face and blends the corner normals with the
            // barycentric weights. If they cancel to zero, the flat face normal is used.
            const int face = inst.faceOfPrimitive[RTCHitN_primID(args->hit, args->N, i)];
            const float b1 = RTCHitN_u(args->hit, args->N, i), b2 = RTCHitN_v(args->hit, args->N, i);
            const Point3* cn = &inst.cornerNormals[size_t(face) * 3];
            n = cn[0] * (1.f - b1 - b2) + cn[1] * b1 + cn[2] * b2;
            if (n.LengthSquared() == 0.f) n = inst.faceNormal(face);
        }
        SurfaceHit& h = q->hits[slot];
        h.distance = t;
        h.position = q->ray.at(t);
        h.normal = Dir(n.x, n.y, n.z).getNormalized();
        h.node = inst.node;
    }
}

} // namespace

bool RenderScene::occluded(const Ray& ray, float tMax, const HitFilter& filter) const {
    // A non-positive or NaN tMax answers false without tracing a ray.
    if (!(tMax > 0.f)) return false;
    QueryContext q{{}, &mInstances, &filter};
    rtcInitIntersectContext(&q.embree);
    // A pass-through filter installs no callback, so the scene's context-filter flag costs nothing
    // for that query.
    if (!filter.isPassThrough()) q.embree.filter = rejectFiltered;
    RTCRay r = makeRay(ray, tMax);
    rtcOccluded1(mScene, &q.embree, &r);
    return r.tfar < 0.f; // Embree marks an occluded ray with tfar = -inf
}

int RenderScene::countOccluded(const Ray* rays, int count, float tMax, const HitFilter& filter) const {
    if (!(tMax > 0.f)) return 0;
    QueryContext q{{}, &mInstances, &filter};
    rtcInitIntersectContext(&q.embree);
    if (!filter.isPassThrough()) q.embree.filter = rejectFiltered;
    int n = 0;
    for (int i = 0; i < count; ++i) {
        // A fresh ray is made for each query because the query overwrites tfar.
        RTCRay r = makeRay(rays[i], tMax);
        rtcOccluded1(mScene, &q.embree, &r);
        n += r.tfar < 0.f ? 1 : 0;
    }
    return n;
}

int RenderScene::findHits(const Ray& ray, float tMax, const HitFilter& filter, SurfaceHit* hits,
                          int maxHits) const {
    // Invalid arguments return 0 hits and leave hits untouched.
    if (!(tMax > 0.f) || maxHits <= 0 || !hits) return 0;
    QueryContext q{{}, &mInstances, &filter, hits, maxHits, 0, ray};
    rtcInitIntersectContext(&q.embree);
    // Installed even for a pass-through filter, because collection happens only in the callback.
    q.embree.filter = collectHits;
    RTCRayHit rh{};
    rh.ray = makeRay(ray, tMax);
    // Every candidate is rejected, so rh stays empty and the result comes only from q.count.
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(mScene, &q.embree, &rh);
    // Hits are collected in replacement order, so they are sorted nearest first here.
    std::sort(hits, hits + q.count,
              [](const SurfaceHit& a, const SurfaceHit& b) { return a.distance < b.distance; });
    return q.count;
}

std::optional<RenderHit> RenderScene::intersect(const Ray& ray) const {
    // No filter is set, so every surface counts as a hit.
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    RTCRayHit rh{};
    rh.ray.org_x = ray.origin.x;
    rh.ray.org_y = ray.origin.y;
    rh.ray.org_z = ray.origin.z;
    rh.ray.dir_x = ray.direction.x;
    rh.ray.dir_y = ray.direction.y;
    rh.ray.dir_z = ray.direction.z;
    rh.ray.tnear = 0.f;
    rh.ray.tfar = std::numeric_limits<float>::infinity();
    rh.ray.mask = ~0u;
    rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(mScene, &context, &rh);
    if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) return std::nullopt;
    const RenderInstance* inst = mInstances[rh.hit.geomID].get();
    // A fractal hit has no face or barycentrics; it carries the world normal from its candidate. A
    // mesh hit maps its primitive to the mesh face.
    if (inst->fractal)
        return RenderHit{inst, 0, 0.f, 0.f, rh.ray.tfar, Point3(rh.hit.Ng_x, rh.hit.Ng_y, rh.hit.Ng_z)};
    return RenderHit{inst, inst->faceOfPrimitive[rh.hit.primID], rh.hit.u, rh.hit.v, rh.ray.tfar};
}

} // namespace Quenra
