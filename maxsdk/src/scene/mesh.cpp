/*
 * Implements a triangle mesh: vertex and face arrays, map channels with the hidden channels at
 * negative numbers, an optional set of specified corner normals, and cached face and vertex
 * normals. Resizing the faces resizes every supported map channel and the normal spec to match, so
 * one face index is valid in all of them. setNumVerts, setNumFaces, FreeAll and Append drop the
 * cached normals. getCornerNormal then rebuilds them on demand, and uses a specified normal
 * instead wherever a corner has one.
 */
#include <algorithm>
#include "mesh.h"

// Returns the normal whose id is stored at the face corner; a bad face, corner or id yields a
// default Point3 rather than failing.
Point3 MeshNormalSpec::GetNormal(int face, int corner) const {
    if (face < 0 || face >= GetNumFaces() || corner < 0 || corner > 2) return Point3();
    int id = faces_[size_t(face)].n[corner];
    return id >= 0 && id < GetNumNormals() ? normals_[size_t(id)] : Point3();
}

// Grows the face list when face lies past its end, then appends normal as a new entry and points
// the corner at it. Each call adds a normal, even when an equal one already exists.
void MeshNormalSpec::SetNormal(int face, int corner, const Point3& normal) {
    if (face < 0 || corner < 0 || corner > 2) return;
    if (face >= GetNumFaces()) SetNumFaces(face + 1);
    normals_.push_back(normal);
    faces_[size_t(face)].SpecifyNormalID(corner, GetNumNormals() - 1);
}

// Accepts id -1 only on a corner not marked specified; any id below -1 or past the normals fails.
// Example: with 4 normals, ids -1 to 3 pass and 4 fails.
bool MeshNormalSpec::CheckNormals() const {
    for (const MeshNormalFace& f : faces_)
        for (int c = 0; c < 3; ++c)
            if (f.n[c] < -1 || f.n[c] >= GetNumNormals() || (f.GetSpecified(c) && f.n[c] < 0)) return false;
    return true;
}

void MeshNormalSpec::Normalize() {
    for (Point3& n : normals_)
        n = n.Normalize();
}

// Starts with the hidden channels plus two ordinary channel slots.
Mesh::Mesh() : maps_(size_t(NUM_HIDDENMAPS + 2)) {}
Mesh::~Mesh() = default;

// Deep-copies the normal spec so two meshes never share one.
Mesh::Mesh(const Mesh& o)
    : verts(o.verts), faces(o.faces), maps_(o.maps_),
      normalSpec_(o.normalSpec_ ? std::make_unique<MeshNormalSpec>(*o.normalSpec_) : nullptr),
      faceNormals_(o.faceNormals_), vertNormals_(o.vertNormals_), normalsBuilt_(o.normalsBuilt_),
      bbox_(o.bbox_) {}

Mesh& Mesh::operator=(const Mesh& o) {
    if (this != &o) {
        // The copy constructor does the deep copy; the finished copy is then moved in.
        Mesh copy(o);
        *this = std::move(copy);
    }
    return *this;
}

BOOL Mesh::setNumVerts(int n, BOOL, BOOL) {
    // The keep flags are ignored and a negative count is refused.
    if (n < 0) return FALSE;
    verts.resize(size_t(n));
    // Cached normals may index vertices that no longer exist, so they are dropped.
    InvalidateGeomCache();
    return TRUE;
}

BOOL Mesh::setNumFaces(int n, BOOL, BOOL) {
    // Negative counts are refused; growing adds default faces.
    if (n < 0) return FALSE;
    faces.resize(size_t(n));
    // Map faces and normal faces follow the mesh faces one to one.
    for (MeshMap& m : maps_)
        if (m.flag) m.setNumFaces(n);
    // A spec created later is sized by SpecifyNormals instead.
    if (normalSpec_) normalSpec_->SetNumFaces(n);
    InvalidateTopologyCache();
    return TRUE;
}

void Mesh::setNumMaps(int n, BOOL) {
    // Clamps to 0..MAX_MESHMAPS. Hidden channels are always kept, and shrinking drops the highest
    // channels.
    if (n < 0) n = 0;
    if (n > MAX_MESHMAPS) n = MAX_MESHMAPS;
    maps_.resize(size_t(n + NUM_HIDDENMAPS));
}

BOOL Mesh::mapSupport(int mp) const {
    // Channels below the lowest hidden one or past the current count report no support instead of
    // indexing out of range.
    return mp >= -NUM_HIDDENMAPS && mp < getNumMaps() && maps_[mapIndex(mp)].flag;
}

void Mesh::setMapSupport(int mp, BOOL support) {
    // Out-of-range channels are ignored; otherwise the list grows to include mp. Support on sizes
    // the channel's faces to the mesh, and support off clears the channel.
    if (mp < -NUM_HIDDENMAPS || mp >= MAX_MESHMAPS) return;
    if (mp >= getNumMaps()) setNumMaps(mp + 1);
    MeshMap& m = maps_[mapIndex(mp)];
    if (support) {
        m.flag = true;
        m.setNumFaces(getNumFaces());
    } else {
        m.Clear();
    }
}

MeshMap& Mesh::Map(int mp) {
    // Grows the channel list on demand. Numbers below the lowest hidden channel are clamped to it.
    if (mp >= getNumMaps()) setNumMaps(mp + 1);
    return maps_[mapIndex(std::max(mp, -NUM_HIDDENMAPS))];
}

const MeshMap& Mesh::Map(int mp) const {
    // Out-of-range channels read as one shared empty map, so callers see zero counts instead of a
    // bad index.
    static const MeshMap empty;
    return mp >= -NUM_HIDDENMAPS && mp < getNumMaps() ? maps_[mapIndex(mp)] : empty;
}

void Mesh::setNumMapVerts(int mp, int n, BOOL) {
    MeshMap& m = Map(mp);
    // Enabling first sizes the channel's faces to the mesh before its vertices are set.
    if (!m.flag) setMapSupport(mp, TRUE);
    m.setNumVerts(n);
}

int Mesh::getNumMapVerts(int mp) const { return Map(mp).getNumVerts(); }

void Mesh::setNumMapFaces(int mp, int n, BOOL) {
    MeshMap& m = Map(mp);
    // Marks the channel used with a face count the caller picks, not the mesh's.
    m.flag = true;
    m.setNumFaces(n);
}

// Null for unsupported channels; the pointer lasts only until that channel's arrays are resized.
UVVert* Mesh::mapVerts(int mp) { return mapSupport(mp) ? Map(mp).tv.data() : nullptr; }
TVFace* Mesh::mapFaces(int mp) { return mapSupport(mp) ? Map(mp).tf.data() : nullptr; }

// The texture-vertex calls act on map channel 1.
BOOL Mesh::setNumTVerts(int n, BOOL keep) {
    if (n < 0) return FALSE;
    setNumMapVerts(1, n, keep);
    return TRUE;
}

BOOL Mesh::setNumTVFaces(int n, BOOL keep, int) {
    if (n < 0) return FALSE;
    setNumMapFaces(1, n, keep);
    return TRUE;
}

void Mesh::SpecifyNormals() {
    // Created once; later calls keep the existing spec and its normals.
    if (!normalSpec_) {
        normalSpec_ = std::make_unique<MeshNormalSpec>();
        normalSpec_->SetNumFaces(getNumFaces());
    }
}

void Mesh::buildNormals() {
    // Vertex normals are area weighted: each face adds its unnormalized cross product to its three
    // vertices, and the sums are normalized at the end.
    size_t nv = verts.size();
    faceNormals_.assign(faces.size(), Point3());
    vertNormals_.assign(nv, Point3());
    for (size_t f = 0; f < faces.size(); ++f) {
        const Face& fc = faces[f];
        // A face naming a missing vertex is skipped and keeps a zero face normal.
        if (fc.v[0] >= nv || fc.v[1] >= nv || fc.v[2] >= nv) continue;
        const Point3 &a = verts[fc.v[0]], &b = verts[fc.v[1]], &c = verts[fc.v[2]];
        Point3 cross = (b - a) ^ (c - a); // length: twice the area
        // Example: a=(0,0,0), b=(1,0,0), c=(0,1,0) give cross (0,0,1), length 1 for a triangle of
        // area 0.5.
        faceNormals_[f] = cross.Normalize();
        for (DWORD v : fc.v)
            vertNormals_[v] += cross;
    }
    for (Point3& n : vertNormals_)
        n = n.Normalize();
    normalsBuilt_ = true;
}

Point3 Mesh::getFaceNormal(int f) const {
    return f >= 0 && size_t(f) < faceNormals_.size() ? faceNormals_[size_t(f)] : Point3();
}

void Mesh::setFaceNormal(int f, const Point3& n) {
    if (f < 0) return;
    // Grows to cover every mesh face at once, or up to f when f lies past them.
    if (size_t(f) >= faceNormals_.size())
        faceNormals_.resize(faces.size() > size_t(f) ? faces.size() : size_t(f) + 1);
    faceNormals_[size_t(f)] = n;
}

Point3 Mesh::getNormal(int v) const {
    return v >= 0 && size_t(v) < vertNormals_.size() ? vertNormals_[size_t(v)] : Point3();
}

Point3 Mesh::getCornerNormal(int f, int corner) {
    if (f < 0 || f >= getNumFaces() || corner < 0 || corner > 2) return Point3();
    // A corner marked specified in the normal spec takes precedence over the smoothed vertex
    // normal.
    if (normalSpec_ && f < normalSpec_->GetNumFaces() && normalSpec_->Face(f).GetSpecified(corner))
        return normalSpec_->GetNormal(f, corner);
    // The first unspecified lookup after an invalidation rebuilds normals for the whole mesh.
    if (!normalsBuilt_) buildNormals();
    return getNormal(int(faces[size_t(f)].v[corner]));
}

// Recomputed from every vertex on each call; with tm, the box encloses the transformed points.
Box3 Mesh::getBoundingBox(Matrix3* tm) {
    Box3 b;
    for (const Point3& p : verts)
        b += tm ? tm->PointTransform(p) : p;
    return b;
}

void Mesh::InvalidateGeomCache() {
    normalsBuilt_ = false;
    faceNormals_.clear();
    vertNormals_.clear();
    bbox_.Init();
}

void Mesh::InvalidateTopologyCache() { InvalidateGeomCache(); }

void Mesh::FreeAll() {
    verts.clear();
    faces.clear();
    // Resets the channels to the same layout a new mesh has.
    maps_.assign(size_t(NUM_HIDDENMAPS + 2), MeshMap());
    normalSpec_.reset();
    InvalidateGeomCache();
}

void Mesh::Append(const Mesh& other, const Matrix3* tm) {
    // Other's vertices are appended after the current ones, so its face indices shift by the old
    // count. Example: with 8 vertices present, a face (0,1,2) becomes (8,9,10).
    DWORD base = DWORD(verts.size());
    for (const Point3& p : other.verts)
        verts.push_back(tm ? tm->PointTransform(p) : p);
    for (Face f : other.faces) {
        for (DWORD& v : f.v)
            v += base;
        faces.push_back(f);
    }
    // Channel and specified-normal faces of the result would no longer line up with the combined
    // face list, so they are dropped.
    for (MeshMap& m : maps_)
        m.Clear();
    normalSpec_.reset();
    InvalidateTopologyCache();
}

// Counts faces with at least one vertex index past the vertex array; 0 means every index is in
// range.
int Mesh::CheckFaces() const {
    int bad = 0;
    for (const Face& f : faces)
        if (f.v[0] >= verts.size() || f.v[1] >= verts.size() || f.v[2] >= verts.size()) ++bad;
    return bad;
}
