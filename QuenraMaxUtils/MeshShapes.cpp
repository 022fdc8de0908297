/*
 * Builds a latitude-longitude sphere into an existing mesh, sized in advance and then filled in
 * place. Vertex 0 is the north pole, rings k = 0..n-1 of 2n vertices follow in order, and the last
 * vertex is the south pole. Faces come in three bands: a north cap fan, quads split in two, and a
 * south cap fan. With n = 2 that gives 10 vertices and 16 faces.
 */
#include <algorithm>
#include <cmath>
#include "MeshShapes.h"

namespace Quenra {

void buildSphereMesh(Mesh& mesh, float radius, int n) {
    n = std::max(n, 2);
    const int around = 2 * n;
    const int numVerts = 2 + around * n;
    mesh.setNumVerts(numVerts);
    mesh.setNumFaces(2 * around * n);
    mesh.setVert(0, 0.f, 0.f, radius);
    for (int k = 0; k < n; ++k) {
        // The angle steps over n + 1 intervals and skips k = -1 and k = n, so no ring lands on a
        // pole. With n = 2 the rings sit at PI/3 and 2PI/3.
        const float theta = PI * float(k + 1) / float(n + 1);
        for (int s = 0; s < around; ++s) {
            const float phi = TWOPI * float(s) / float(around);
            mesh.setVert(1 + k * around + s, radius * std::sin(theta) * std::cos(phi),
                         radius * std::sin(theta) * std::sin(phi), radius * std::cos(theta));
        }
    }
    const DWORD south = DWORD(numVerts - 1);
    mesh.setVert(int(south), 0.f, 0.f, -radius);
    // s is taken modulo around so that s + 1 on the last column wraps back to column 0. With
    // around = 4, ring(0, 4) is vertex 1, the same as ring(0, 0).
    auto ring = [&](int k, int s) { return DWORD(1 + k * around + (s % around)); };
    int f = 0;
    for (int s = 0; s < around; ++s)
        mesh.faces[size_t(f++)].setVerts(0, ring(0, s), ring(0, s + 1));
    for (int k = 0; k + 1 < n; ++k)
        for (int s = 0; s < around; ++s) {
            // Two triangles per quad; the shared diagonal is not an edge users see.
            Face& a = mesh.faces[size_t(f++)];
            a.setVerts(ring(k, s), ring(k + 1, s), ring(k + 1, s + 1));
            a.setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
            Face& b = mesh.faces[size_t(f++)];
            b.setVerts(ring(k + 1, s + 1), ring(k, s + 1), ring(k, s));
            b.setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
        }
    for (int s = 0; s < around; ++s)
        mesh.faces[size_t(f++)].setVerts(south, ring(n - 1, s + 1), ring(n - 1, s));
    // All faces share smoothing group 1, so normals blend across every edge, including the
    // invisible quad diagonals.
    for (Face& face : mesh.faces)
        face.setSmGroup(1);
    // Cached geometry is discarded after the vertices and faces have been rewritten.
    mesh.InvalidateGeomCache();
}

} // namespace Quenra
