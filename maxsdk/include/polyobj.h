// The host's editable poly object: polygons over shared vertices.
#pragma once
#include <vector>
#include "object.h"

// The class id of the editable poly, under which PolyObject reports itself.
inline constexpr Class_ID EPOLYOBJ_CLASS_ID(0x1BF8338D, 0x192F6098);
// Both names give the same id, so code that asks for either one meets the same class.
inline constexpr Class_ID POLYOBJ_CLASS_ID = EPOLYOBJ_CLASS_ID;

class MNMesh {
public:
    std::vector<Point3> v;
    std::vector<std::vector<int>> f; // vertex indices of each polygon, counter-clockwise
    int numv() const { return int(v.size()); }
    int numf() const { return int(f.size()); }
    // A negative count becomes zero. Growing appends default points and shrinking drops the last
    // ones; f is left as it is, and OutToTri skips polygons whose corners then fall out of range.
    void setNumVerts(int n) { v.resize(size_t(n < 0 ? 0 : n)); }
    // Unchecked: i must lie in [0, numv()).
    Point3& P(int i) { return v[size_t(i)]; }
    // Adds a triangle; returns its index.
    int NewTri(int a, int b, int c) {
        f.push_back({a, b, c});
        return numf() - 1;
    }
    void ClearAndFree() {
        v.clear();
        f.clear();
    }
    // Fan triangulation of every polygon (polygons with out-of-range corners are skipped).
    void OutToTri(Mesh& out) const;
};

class PolyObject : public GeomObject {
public:
    MNMesh mm;
    MNMesh& GetMesh() { return mm; }
    Class_ID ClassID() override { return EPOLYOBJ_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = _M("Editable Poly"); }
    const MCHAR* GetObjectName() override { return _M("Editable Poly"); }
    // Nonzero only for its own class, the triangle-mesh class and the generic object class.
    int CanConvertToType(Class_ID obtype) override {
        return obtype == EPOLYOBJ_CLASS_ID || obtype == TRIOBJ_CLASS_ID || obtype == defObjectClassID;
    }
    Object* ConvertToType(TimeValue t, Class_ID obtype) override;
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) override;
    // Answers REF_SUCCEED to every message without acting on it.
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override {
        return REF_SUCCEED;
    }
    ReferenceTarget* Clone(RemapDir& remap) override;
};
PolyObject* CreateEditablePolyObject();
