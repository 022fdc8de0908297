/*
 * Turns an editable polygon mesh into a triangle mesh and uses that conversion both for converting
 * the object to a triangle object and for drawing it in the viewport. OutToTri copies every vertex
 * and fans each usable polygon into triangles. The bounding box is built straight from the polygon
 * vertices. Clone copies the polygon mesh before the base clone state.
 */
#include "polyobj.h"

void MNMesh::OutToTri(Mesh& out) const {
    out.setNumVerts(numv());
    for (int i = 0; i < numv(); ++i)
        out.setVert(i, v[size_t(i)]);
    std::vector<Face> faces;
    for (const auto& poly : f) {
        // Polygons with fewer than three corners, or with any index outside 0..numv()-1, are
        // skipped whole, so no triangle refers to a missing vertex.
        bool inside = poly.size() >= 3;
        for (int k : poly)
            inside = inside && k >= 0 && k < numv();
        if (!inside) continue;
        // Fans from corner 0: the quad [a,b,c,d] gives (a,b,c) and (a,c,d). Edge a–b is visible
        // only in the first triangle and edge c–a only in the last, so the diagonal a–c stays
        // hidden.
        for (size_t j = 1; j + 1 < poly.size(); ++j) {
            Face face;
            face.setVerts(DWORD(poly[0]), DWORD(poly[j]), DWORD(poly[j + 1]));
            face.setEdgeVisFlags(j == 1 ? EDGE_VIS : EDGE_INVIS, EDGE_VIS,
                                 j + 2 == poly.size() ? EDGE_VIS : EDGE_INVIS);
            faces.push_back(face);
        }
    }
    out.faces = std::move(faces);
    out.setNumFaces(out.getNumFaces(), TRUE);
    // Caches derived from the previous faces no longer match the new topology.
    out.InvalidateTopologyCache();
}

Object* PolyObject::ConvertToType(TimeValue t, Class_ID obtype) {
    // An editable poly or the default object class returns the object itself, not a copy. Any
    // class other than the triangle object gives null.
    if (obtype == EPOLYOBJ_CLASS_ID || obtype == defObjectClassID) return this;
    if (obtype != TRIOBJ_CLASS_ID) return nullptr;
    TriObject* tri = CreateNewTriObject();
    mm.OutToTri(tri->mesh);
    return tri;
}

int PolyObject::Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) {
    Mesh m;
    mm.OutToTri(m);
    return DisplayMeshInViewport(m, t, inode, vpt);
}

void PolyObject::GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) {
    box.Init();
    for (const Point3& p : mm.v)
        box += p;
}

ReferenceTarget* PolyObject::Clone(RemapDir& remap) {
    PolyObject* copy = CreateEditablePolyObject();
    copy->mm = mm;
    BaseClone(this, copy, remap);
    return copy;
}

PolyObject* CreateEditablePolyObject() { return new PolyObject(); }
