/*
 * Records meshes into the graphics window and hit-tests them. drawMesh checks the material count
 * and every face's vertex indices before anything is recorded, so bad input throws without leaving
 * a primitive behind. It then copies the points, the materials and the visible faces into a new
 * Mesh primitive and hit-tests it. render and select both go through drawMesh; select draws in
 * pick mode and merges the result with any hit already held by the window.
 */
#include <stdexcept>
#include <string>
#include "gfx.h"
#include "mesh.h"

void GraphicsWindow::drawMesh(const Mesh& mesh, const Material* mtl, int numMat) {
    if (mtl && numMat < 1)
        throw std::invalid_argument("GraphicsWindow::drawMesh: material count " + std::to_string(numMat));
    const DWORD nv = DWORD(mesh.getNumVerts());
    for (int f = 0; f < mesh.getNumFaces(); ++f)
        for (DWORD v : mesh.faces[size_t(f)].v)
            if (v >= nv)
                throw std::invalid_argument("GraphicsWindow::drawMesh: face " + std::to_string(f) +
                                            " refers to vertex " + std::to_string(v) + " of " +
                                            std::to_string(nv));
    GWPrimitive& p = record(GWPrimKind::Mesh);
    p.points = mesh.verts;
    if (mtl)
        p.materials.assign(mtl, mtl + numMat);
    else
        p.materials = materials_;
    p.faces.reserve(mesh.faces.size());
    for (const Face& f : mesh.faces) {
        if (f.Hidden()) continue;
        // Material ids wrap modulo the material count: with 3 materials, id 7 uses material 1.
        p.faces.push_back(
            {{f.v[0], f.v[1], f.v[2]}, f.flags & EDGE_ALL, std::uint16_t(f.getMatID() % p.materials.size())});
    }
    hitTest(p);
}

int Mesh::render(GraphicsWindow* gw, Material* ma, RECT* rp, int compFlags, int numMat) {
    if (!gw) return 0;
    gw->drawMesh(*this, ma, numMat);
    return 1;
}

// Whether this mesh is hit; the window's hit code and distance also keep earlier hits.
BOOL Mesh::select(GraphicsWindow* gw, Material* ma, HitRegion* hr, int abortOnHit, int numMat) {
    if (!gw || !hr) return FALSE;
    const BOOL before = gw->checkHitCode();
    const DWORD beforeDist = gw->getHitDistance();
    const DWORD limits = gw->getRndLimits();
    gw->setHitRegion(hr);
    // GW_PICK is added only for this draw; the caller's limits are restored right after it.
    gw->setRndLimits(limits | GW_PICK);
    gw->clearHitCode();
    gw->drawMesh(*this, ma, numMat);
    gw->setRndLimits(limits);
    const BOOL hit = gw->checkHitCode();
    if (before) {
        gw->setHitCode(TRUE);
        // Keeps the nearer distance: an earlier hit at 5 and this one at 8 leave 5, and if this
        // draw missed, the earlier distance comes back.
        if (!hit || beforeDist < gw->getHitDistance()) gw->setHitDistance(beforeDist);
    }
    return hit;
}
