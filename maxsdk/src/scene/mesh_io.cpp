/*
 * Writes a Mesh as a series of chunks and reads it back. Loading fills a temporary mesh, so chunk
 * order does not matter and a later chunk of one kind replaces an earlier one. Only after the
 * input ends are face, map and normal indices checked against their arrays. The target mesh is
 * replaced only when every check passes. Counts from the input are bounded by the chunk length
 * before any array is sized.
 */
#include <string>
#include "ioapi.h"
#include "object.h"

// Stored layout, chunk by chunk (counts are u32, indices u32 unless noted):
//   0x0001 vertices: count, then x y z floats
//   0x0002 faces: count, then v0 v1 v2 smGroup flags
//   0x0003 one per map channel in use: channel (i32), vertex count, vertices, face count, faces
//   0x0004 specified normals: normal count, normals, face count, then n0 n1 n2 (i32) and a
//          specified-corner byte per face
namespace {
// The loader skips chunks with any other id.
constexpr USHORT kVertsChunk = 0x0001;
constexpr USHORT kFacesChunk = 0x0002;
constexpr USHORT kMapChunk = 0x0003;
constexpr USHORT kNormalsChunk = 0x0004;

IOResult writeBytes(ISave* s, const void* p, size_t n) {
    ULONG w = 0;
    // Zero-length writes are skipped, so an empty array produces only its count.
    return n == 0 ? IO_OK : s->Write(p, ULONG(n), &w);
}

// Reads a count whose elements take at least elemBytes each in the current chunk.
bool readCount(ILoad* l, std::uint32_t& n, size_t elemBytes, const char* what) {
    if (l->ReadValue(n) != IO_OK) {
        l->SetError(std::string("mesh ") + what + " count is truncated");
        return false;
    }
    // Rejects a count whose elements could not fit in the chunk, before any allocation. Example:
    // in a 100-byte chunk a vertex count above 8 (100 / 12) fails. An elemBytes of 0 turns the
    // check off.
    if (elemBytes && n > l->CurChunkLength() / elemBytes) {
        l->SetError(std::string("mesh ") + what + " count " + std::to_string(n) + " exceeds its chunk");
        return false;
    }
    return true;
}

// Sizes v to n and reads raw bytes straight into it. A short read fails even when the stream
// reports success, and T must match the stored layout byte for byte.
template <class T>
bool readArray(ILoad* l, std::vector<T>& v, std::uint32_t n, const char* what) {
    v.resize(n);
    ULONG got = 0;
    if (n && (l->Read(v.data(), ULONG(n * sizeof(T)), &got) != IO_OK || got != n * sizeof(T))) {
        l->SetError(std::string("mesh ") + what + " are truncated");
        return false;
    }
    return true;
}
} // namespace

IOResult SaveMesh(ISave* isave, const Mesh& mesh) {
    // Whole arrays are written as raw bytes, so these sizes must match the stored layout.
    static_assert(sizeof(Point3) == 12 && sizeof(Face) == 20 && sizeof(TVFace) == 12);
    isave->BeginChunk(kVertsChunk);
    isave->WriteValue(std::uint32_t(mesh.verts.size()));
    IOResult r = writeBytes(isave, mesh.verts.data(), mesh.verts.size() * sizeof(Point3));
    isave->EndChunk();
    if (r != IO_OK) return r;
    isave->BeginChunk(kFacesChunk);
    isave->WriteValue(std::uint32_t(mesh.faces.size()));
    r = writeBytes(isave, mesh.faces.data(), mesh.faces.size() * sizeof(Face));
    isave->EndChunk();
    if (r != IO_OK) return r;
    // Hidden channels are included. Each supported channel carries its number so the loader can
    // restore it in place.
    for (int mp = -NUM_HIDDENMAPS; mp < mesh.getNumMaps(); ++mp) {
        if (!mesh.mapSupport(mp)) continue;
        const MeshMap& m = mesh.Map(mp);
        isave->BeginChunk(kMapChunk);
        isave->WriteValue(std::int32_t(mp));
        isave->WriteValue(std::uint32_t(m.tv.size()));
        writeBytes(isave, m.tv.data(), m.tv.size() * sizeof(UVVert));
        isave->WriteValue(std::uint32_t(m.tf.size()));
        r = writeBytes(isave, m.tf.data(), m.tf.size() * sizeof(TVFace));
        isave->EndChunk();
        if (r != IO_OK) return r;
    }
    // With no specified normals the chunk is absent, and a loaded mesh gets no spec.
    if (const MeshNormalSpec* ns = mesh.GetSpecifiedNormals()) {
        isave->BeginChunk(kNormalsChunk);
        isave->WriteValue(std::uint32_t(ns->GetNumNormals()));
        for (int i = 0; i < ns->GetNumNormals(); ++i)
            isave->WriteValue(ns->Normal(i));
        isave->WriteValue(std::uint32_t(ns->GetNumFaces()));
        for (int i = 0; i < ns->GetNumFaces(); ++i) {
            const MeshNormalFace& f = ns->Face(i);
            for (int c = 0; c < 3; ++c)
                isave->WriteValue(std::int32_t(f.n[c]));
            r = isave->WriteValue(f.specified);
        }
        isave->EndChunk();
    }
    // Returns the result of the last write kept in r.
    return r;
}

IOResult LoadMesh(ILoad* iload, Mesh& mesh) {
    // Built aside, so on any error the caller's mesh keeps its old contents.
    Mesh m;
    IOResult r;
    // One chunk per pass. IO_END ends the loop; any other stop is rejected below.
    while ((r = iload->OpenChunk()) == IO_OK) {
        std::uint32_t n = 0;
        switch (iload->CurChunkID()) {
        case kVertsChunk:
            if (!readCount(iload, n, sizeof(Point3), "vertex") || !readArray(iload, m.verts, n, "vertices"))
                return IO_ERROR;
            break;
        case kFacesChunk:
            if (!readCount(iload, n, sizeof(Face), "face") || !readArray(iload, m.faces, n, "faces"))
                return IO_ERROR;
            break;
        case kMapChunk: {
            std::int32_t mp = 0;
            // The range is checked before Map(mp), which would otherwise grow the channel list for
            // any number.
            if (iload->ReadValue(mp) != IO_OK || mp < -NUM_HIDDENMAPS || mp >= MAX_MESHMAPS) {
                iload->SetError("mesh map channel number is corrupt");
                return IO_ERROR;
            }
            MeshMap mm;
            mm.flag = true;
            if (!readCount(iload, n, sizeof(UVVert), "map vertex") ||
                !readArray(iload, mm.tv, n, "map vertices") ||
                !readCount(iload, n, sizeof(TVFace), "map face") || !readArray(iload, mm.tf, n, "map faces"))
                return IO_ERROR;
            // A second chunk for the same channel replaces the first.
            m.Map(mp) = std::move(mm);
            break;
        }
        case kNormalsChunk: {
            // SpecifyNormals sizes the spec to the faces read so far; the face count read below
            // overrides it.
            m.SpecifyNormals();
            MeshNormalSpec& ns = *m.GetSpecifiedNormals();
            if (!readCount(iload, n, sizeof(Point3), "normal")) return IO_ERROR;
            ns.SetNumNormals(int(n));
            for (std::uint32_t i = 0; i < n; ++i)
                if (iload->ReadValue(ns.Normal(int(i))) != IO_OK) {
                    iload->SetError("mesh normals are truncated");
                    return IO_ERROR;
                }
            // 13 bytes per face: three i32 indices and the specified byte.
            if (!readCount(iload, n, 13, "normal face")) return IO_ERROR;
            ns.SetNumFaces(int(n));
            for (std::uint32_t i = 0; i < n; ++i) {
                MeshNormalFace& f = ns.Face(int(i));
                for (int c = 0; c < 3; ++c)
                    if (iload->ReadValue(f.n[c]) != IO_OK)
                        return iload->SetError("mesh normal faces are truncated"), IO_ERROR;
                if (iload->ReadValue(f.specified) != IO_OK)
                    return iload->SetError("mesh normal faces are truncated"), IO_ERROR;
            }
            break;
        }
        default:
            break;
        }
        if (iload->CloseChunk() != IO_OK) return IO_ERROR;
    }
    // Only IO_END marks a clean end of input.
    if (r != IO_END) return IO_ERROR;
    // Every index must lie in its array: readers of the mesh index without checks.
    size_t nv = m.verts.size(), nf = m.faces.size();
    for (size_t f = 0; f < nf; ++f)
        for (DWORD v : m.faces[f].v)
            if (v >= nv) {
                iload->SetError("mesh face " + std::to_string(f) + " uses vertex " + std::to_string(v) +
                                " of " + std::to_string(nv));
                return IO_ERROR;
            }
    // Each supported channel needs exactly one map face per mesh face and in-range map vertex
    // indices.
    for (int mp = -NUM_HIDDENMAPS; mp < m.getNumMaps(); ++mp) {
        if (!m.mapSupport(mp)) continue;
        const MeshMap& mm = m.Map(mp);
        if (mm.tf.size() != nf) {
            iload->SetError("mesh map channel " + std::to_string(mp) + " has " +
                            std::to_string(mm.tf.size()) + " faces for " + std::to_string(nf));
            return IO_ERROR;
        }
        for (const TVFace& tf : mm.tf)
            for (DWORD t : tf.t)
                if (t >= mm.tv.size()) {
                    iload->SetError("mesh map channel " + std::to_string(mp) + " uses map vertex " +
                                    std::to_string(t) + " of " + std::to_string(mm.tv.size()));
                    return IO_ERROR;
                }
    }
    if (const MeshNormalSpec* ns = m.GetSpecifiedNormals()) {
        // The spec must have one face per mesh face, and every id must pass CheckNormals.
        if (ns->GetNumFaces() != int(nf) || !ns->CheckNormals()) {
            iload->SetError("mesh specified normals do not match the mesh");
            return IO_ERROR;
        }
    }
    // Reached only after every check has passed.
    mesh = std::move(m);
    return IO_OK;
}
