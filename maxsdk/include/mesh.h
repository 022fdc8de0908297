// Triangle meshes: vertices, faces, map channels and specified normals.
#pragma once
#include <memory>
#include <vector>
#include "geom.h"
#include "maxtypes.h"

class GraphicsWindow;
class Material;
class HitRegion;
struct RECT;

using MtlID = unsigned short;
using UVVert = Point3;
using VertColor = Point3;

// Edge visibility bits of Face::flags; the material id lives in the upper 16 bits.
inline constexpr DWORD EDGE_A = 1 << 0; // edge v[0]-v[1]
inline constexpr DWORD EDGE_B = 1 << 1; // edge v[1]-v[2]
inline constexpr DWORD EDGE_C = 1 << 2; // edge v[2]-v[0]
inline constexpr DWORD EDGE_ALL = EDGE_A | EDGE_B | EDGE_C;
inline constexpr DWORD FACE_HIDDEN = 1 << 3;
inline constexpr int EDGE_INVIS = 0;
inline constexpr int EDGE_VIS = 1;

class Face {
public:
    DWORD v[3] = {0, 0, 0};
    DWORD smGroup = 0; // smoothing groups, one bit each
    DWORD flags = EDGE_ALL;

    void setVerts(DWORD a, DWORD b, DWORD c) {
        v[0] = a;
        v[1] = b;
        v[2] = c;
    }
    void setVerts(const DWORD* vv) { setVerts(vv[0], vv[1], vv[2]); }
    DWORD getVert(int i) const { return v[i]; }
    DWORD* getAllVerts() { return v; }
    void setSmGroup(DWORD s) { smGroup = s; }
    DWORD getSmGroup() const { return smGroup; }
    void setMatID(MtlID id) { flags = (flags & 0xFFFFu) | (DWORD(id) << 16); }
    MtlID getMatID() const { return MtlID(flags >> 16); }
    // va, vb, vc: EDGE_VIS or EDGE_INVIS for edges A, B and C.
    void setEdgeVisFlags(int va, int vb, int vc) {
        flags = (flags & ~EDGE_ALL) | (va ? EDGE_A : 0) | (vb ? EDGE_B : 0) | (vc ? EDGE_C : 0);
    }
    void setEdgeVis(int edge, int visFlag) {
        DWORD bit = DWORD(1) << edge;
        flags = visFlag ? (flags | bit) : (flags & ~bit);
    }
    int getEdgeVis(int edge) const { return (flags >> edge) & 1; }
    void Hide() { flags |= FACE_HIDDEN; }
    void Show() { flags &= ~FACE_HIDDEN; }
    bool Hidden() const { return (flags & FACE_HIDDEN) != 0; }
    bool operator==(const Face&) const = default;
};

// Face of a map channel: indices into that channel's map vertices.
class TVFace {
public:
    DWORD t[3] = {0, 0, 0};
    TVFace() = default;
    TVFace(DWORD a, DWORD b, DWORD c) : t{a, b, c} {}
    void setTVerts(DWORD a, DWORD b, DWORD c) {
        t[0] = a;
        t[1] = b;
        t[2] = c;
    }
    DWORD getTVert(int i) const { return t[i]; }
    bool operator==(const TVFace&) const = default;
};

// One map channel: its vertices and one map face per mesh face when in use.
class MeshMap {
public:
    std::vector<UVVert> tv;
    std::vector<TVFace> tf;
    bool flag = false; // in use

    bool IsUsed() const { return flag; }
    int getNumVerts() const { return int(tv.size()); }
    int getNumFaces() const { return int(tf.size()); }
    void setNumVerts(int n) { tv.resize(size_t(n < 0 ? 0 : n)); }
    void setNumFaces(int n) { tf.resize(size_t(n < 0 ? 0 : n)); }
    void Clear() {
        tv.clear();
        tf.clear();
        flag = false;
    }
};

// Corner normals of one face: indices into MeshNormalSpec's normals, and which corners are given.
class MeshNormalFace {
public:
    int n[3] = {-1, -1, -1};
    BYTE specified = 0; // bit per corner

    int GetNormalID(int corner) const { return n[corner]; }
    void SetNormalID(int corner, int id) { n[corner] = id; }
    bool GetSpecified(int corner) const { return (specified >> corner) & 1; }
    void SpecifyNormalID(int corner, int id) {
        n[corner] = id;
        specified = BYTE(specified | (1 << corner));
    }
    void SpecifyAll(bool on = true) { specified = on ? 7 : 0; }
    int* GetNormalIDArray() { return n; }
    bool operator==(const MeshNormalFace&) const = default;
};

// Explicit ("specified") normals: a pool of normals and one normal face per mesh face.
class MeshNormalSpec {
public:
    void SetNumNormals(int n) { normals_.resize(size_t(n < 0 ? 0 : n)); }
    int GetNumNormals() const { return int(normals_.size()); }
    Point3& Normal(int i) { return normals_[size_t(i)]; }
    const Point3& Normal(int i) const { return normals_[size_t(i)]; }
    Point3* GetNormalArray() { return normals_.data(); }
    void SetNumFaces(int n) { faces_.resize(size_t(n < 0 ? 0 : n)); }
    int GetNumFaces() const { return int(faces_.size()); }
    MeshNormalFace& Face(int i) { return faces_[size_t(i)]; }
    const MeshNormalFace& Face(int i) const { return faces_[size_t(i)]; }
    MeshNormalFace* GetFaceArray() { return faces_.data(); }
    // Normal at a corner of a face; the zero vector when the corner has no valid normal.
    Point3 GetNormal(int face, int corner) const;
    // Adds a normal to the pool and specifies it at the corner.
    void SetNormal(int face, int corner, const Point3& normal);
    // Every normal index lies in the pool and every face exists: the invariant a reader relies on.
    bool CheckNormals() const;
    void Normalize();
    void ClearAndFree() {
        normals_.clear();
        faces_.clear();
    }
    bool operator==(const MeshNormalSpec&) const = default;

private:
    std::vector<Point3> normals_;
    std::vector<MeshNormalFace> faces_;
};

inline constexpr int MAX_MESHMAPS = 100;
inline constexpr int NUM_HIDDENMAPS = 2;

// Indexed triangle mesh. Map channel 0 holds vertex colours, channel 1 the default texture
// coordinates; further channels are numbered up to MAX_MESHMAPS - 1.
class Mesh {
public:
    std::vector<Point3> verts;
    std::vector<Face> faces;

    Mesh();
    int getNumVerts() const { return int(verts.size()); }
    int getNumFaces() const { return int(faces.size()); }
    // Resizing keeps existing elements; new ones are zero vertices and default faces.
    BOOL setNumVerts(int n, BOOL keep = FALSE, BOOL synchronize = FALSE);
    BOOL setNumFaces(int n, BOOL keep = FALSE, BOOL synchronize = FALSE);
    void setVert(int i, const Point3& p) { verts[size_t(i)] = p; }
    void setVert(int i, float x, float y, float z) { verts[size_t(i)] = Point3(x, y, z); }
    Point3& getVert(int i) { return verts[size_t(i)]; }
    const Point3& getVert(int i) const { return verts[size_t(i)]; }
    Point3* getVertPtr(int i) { return &verts[size_t(i)]; }

    // Map channels (mp from -NUM_HIDDENMAPS to getNumMaps() - 1; negative ones are hidden channels).
    int getNumMaps() const { return int(maps_.size()) - NUM_HIDDENMAPS; }
    void setNumMaps(int n, BOOL keep = TRUE);
    BOOL mapSupport(int mp) const;
    // Turning a channel on gives it one map face per mesh face (map vertices as they are).
    void setMapSupport(int mp, BOOL support = TRUE);
    MeshMap& Map(int mp);
    const MeshMap& Map(int mp) const;
    void setNumMapVerts(int mp, int n, BOOL keep = FALSE);
    int getNumMapVerts(int mp) const;
    void setNumMapFaces(int mp, int n, BOOL keep = FALSE);
    UVVert* mapVerts(int mp);
    TVFace* mapFaces(int mp);
    void setMapVert(int mp, int i, const UVVert& p) { Map(mp).tv[size_t(i)] = p; }
    // Channel 1 under its older names.
    BOOL setNumTVerts(int n, BOOL keep = FALSE);
    int getNumTVerts() const { return getNumMapVerts(1); }
    BOOL setNumTVFaces(int n, BOOL keep = FALSE, int oldNumFaces = 0);
    void setTVert(int i, const UVVert& p) { setMapVert(1, i, p); }
    void setTVert(int i, float u, float v, float w) { setMapVert(1, i, UVVert(u, v, w)); }
    UVVert getTVert(int i) const { return Map(1).tv[size_t(i)]; }
    TVFace* tvFace() { return mapFaces(1); }
    UVVert* tVerts() { return mapVerts(1); }
    // Vertex colours (channel 0).
    void setNumVertCol(int n, BOOL keep = FALSE) { setNumMapVerts(0, n, keep); }
    int getNumVertCol() const { return getNumMapVerts(0); }

    // Specified normals: absent until SpecifyNormals.
    MeshNormalSpec* GetSpecifiedNormals() { return normalSpec_.get(); }
    const MeshNormalSpec* GetSpecifiedNormals() const { return normalSpec_.get(); }
    void SpecifyNormals();
    void ClearSpecifiedNormals() { normalSpec_.reset(); }

    // Face normals (unit length, counter-clockwise front) and smoothed vertex normals: vertex
    // normals average the area-weighted normals of the faces around a vertex.
    void buildNormals();
    void buildRenderNormals() { buildNormals(); }
    Point3 getFaceNormal(int f) const;
    void setFaceNormal(int f, const Point3& n);
    Point3 getNormal(int v) const;
    bool normalsBuilt() const { return normalsBuilt_; }
    // Normal at a corner: the specified one when present, else the vertex normal (builds normals).
    Point3 getCornerNormal(int f, int corner);

    // Bounding box of the vertices, transformed by tm when given; empty for an empty mesh.
    Box3 getBoundingBox(Matrix3* tm = nullptr);
    void buildBoundingBox() { bbox_ = getBoundingBox(); }

    // Topology-changing edits invalidate derived data.
    void InvalidateGeomCache();
    void InvalidateTopologyCache();
    void FreeAll();
    void DeepCopy(const Mesh* from, ULONG channels = 0xFFFFFFFF) { *this = *from; }
    // Appends another mesh (its map channels and specified normals are dropped).
    void Append(const Mesh& other, const Matrix3* tm = nullptr);
    // Faces whose vertex indices are out of range (the invariant readers of this mesh rely on).
    int CheckFaces() const;

    // Drawing is provided by the graphics window.
    int render(GraphicsWindow* gw, Material* ma, RECT* rp, int compFlags, int numMat = 1);
    BOOL select(GraphicsWindow* gw, Material* ma, HitRegion* hr, int abortOnHit = FALSE, int numMat = 1);

    Mesh(const Mesh& o);
    Mesh& operator=(const Mesh& o);
    Mesh(Mesh&&) noexcept = default;
    Mesh& operator=(Mesh&&) noexcept = default;
    ~Mesh();

private:
    size_t mapIndex(int mp) const { return size_t(mp + NUM_HIDDENMAPS); }
    std::vector<MeshMap> maps_; // NUM_HIDDENMAPS hidden channels first
    std::unique_ptr<MeshNormalSpec> normalSpec_;
    std::vector<Point3> faceNormals_;
    std::vector<Point3> vertNormals_;
    bool normalsBuilt_ = false;
    Box3 bbox_;
};
