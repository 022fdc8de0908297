/*
 * Defines the built-in scene classes (box, sphere, free and targeted cameras, omni light, dummy
 * helper and look-at target) and registers them, together with descriptors for nodes, parameter
 * blocks, derived objects and triangle meshes. Each parametric class pairs a function-local static
 * BuiltinDesc with a static ParamBlockDesc2 created on first call, and constructors touch that
 * block descriptor before asking for a block. PBlockObject keeps the block in reference 0: a
 * loading constructor makes none, and a post-load callback builds a default block if the file
 * supplied none. Geometry classes rebuild their mesh from the block on each conversion or display,
 * reaching the concrete build through the Self template argument.
 */
#include <cmath>
#include <type_traits>
#include "builtins.h"
#include "gfx.h"
#include "inode.h"
#include "maxapi.h"
#include "object.h"
#include "plugapi.h"

namespace {

// Descriptor of a built-in class: everything comes from the constructor's arguments.
template <class T>
class BuiltinDesc : public ClassDesc2 {
public:
    // Keeps the pointers as given, so both strings must outlive the descriptor; every caller here
    // passes a literal.
    BuiltinDesc(const MCHAR* name, SClass_ID sid, Class_ID cid, const MCHAR* category)
        : name_(name), sid_(sid), cid_(cid), category_(category) {}
    int IsPublic() override { return TRUE; }
    // Chosen at compile time: a class constructible from bool learns whether it is being loaded,
    // and any other class is default-constructed. For example, BoxObject(true) skips makeBlock,
    // while a class without such a constructor gets new T.
    void* Create(BOOL loading) override {
        // A loaded object gets its block from the file: making a default one first is wasted work.
        if constexpr (std::is_constructible_v<T, bool>)
            return new T(loading != FALSE);
        else
            return new T;
    }
    // ClassName and InternalName both return the same constructor string.
    const MCHAR* ClassName() override { return name_; }
    const MCHAR* InternalName() override { return name_; }
    SClass_ID SuperClassID() override { return sid_; }
    Class_ID ClassID() override { return cid_; }
    const MCHAR* Category() override { return category_; }

private:
    const MCHAR* name_;
    SClass_ID sid_;
    Class_ID cid_;
    const MCHAR* category_;
};

// A built-in object whose state is one parameter block, reference 0.
template <class Base>
class PBlockObject : public Base {
public:
    // Written only by SetReference for slot 0, so it stays null until makeBlock, a load or a clone
    // fills reference 0.
    IParamBlock2* pblock = nullptr;

    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int i) override { return i == 0 ? pblock : nullptr; }
    int NumSubs() override { return 1; }
    Animatable* SubAnim(int i) override { return i == 0 ? pblock : nullptr; }
    MSTR SubAnimName(int i) override { return _M("Parameters"); }
    int NumParamBlocks() override { return 1; }
    IParamBlock2* GetParamBlock(int) override { return pblock; }
    // The id is ignored: the object has only the one block.
    IParamBlock2* GetParamBlockByID(BlockID) override { return pblock; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override {
        return REF_SUCCEED;
    }
    // Starts at FOREVER and lets the block narrow it for time t; with no block the object counts
    // as valid forever.
    Interval ObjectValidity(TimeValue t) override {
        Interval v = FOREVER;
        if (pblock) pblock->GetValidity(t, v);
        return v;
    }

    // A block missing from the file (or something else in its slot) is rebuilt with its defaults.
    IOResult Load(ILoad* iload) override {
        // Reads nothing itself: the rebuild runs after the whole file is loaded, once references
        // have had a chance to fill slot 0. The callback is a member, so the object must still
        // exist when the callbacks run.
        iload->RegisterPostLoadCallback(&rebuild_);
        return IO_OK;
    }
    // Each class creates its block through its own descriptor. It is called by a non-loading
    // constructor, by Rebuild, and by cloneAs when the source had no block.
    virtual void makeBlock() = 0;

private:
    // Part of the object, so that loading a scene of many built-ins allocates no callback each.
    struct Rebuild : PostLoadCallback {
        PBlockObject* obj;
        explicit Rebuild(PBlockObject* o) : obj(o) {}
        void proc(ILoad*) override {
            // Only an empty slot is filled, so a block that did load is kept.
            if (!obj->pblock) obj->makeBlock();
        }
    };
    Rebuild rebuild_{this};

protected:
    // AsParamBlock turns the target into a block. A target that is not a block leaves pblock null,
    // and Rebuild later replaces it with defaults.
    void SetReference(int i, RefTargetHandle rtarg) override {
        if (i == 0) pblock = AsParamBlock(rtarg);
    }
    // Copies every reference through remap into a fresh object of the same class.
    template <class T>
    ReferenceTarget* cloneAs(RemapDir& remap) {
        // Constructed as if loading, so no default block is made that the cloned reference would
        // then replace.
        auto* copy = new T(true);
        // Recorded before the references are cloned, so lookups through remap made while cloning
        // can already find copy.
        remap.AddEntry(this, copy);
        // NumRefs is virtual: for OmniLight it is 2, so the shadow generator is cloned as well.
        // Null references are skipped and leave the copy's slot empty.
        for (int i = 0; i < this->NumRefs(); ++i)
            if (RefTargetHandle r = this->GetReference(i)) copy->ReplaceReference(i, remap.CloneRef(r));
        // A source without a block still yields a copy with a default one.
        if (!copy->pblock) copy->makeBlock();
        this->BaseClone(this, copy, remap);
        return copy;
    }
};

// ---------------------------------------------------------------------------------------------
enum { box_length, box_width, box_height };

class BoxObject;
BuiltinDesc<BoxObject>& boxDesc() {
    static BuiltinDesc<BoxObject> d(_M("Box"), GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID,
                                    _M("Standard Primitives"));
    return d;
}
ParamBlockDesc2& boxPb() {
    // Length and width clamp at zero, but height may go negative. The box then extends below the
    // plane, which GetLocalBoundBox allows for with fmin and fmax.
    static ParamBlockDesc2 pb({0, "boxPb", "Box parameters", &boxDesc(), P_AUTO_CONSTRUCT | P_VERSION, 1, 0},
                              {},
                              {
                                  PWorld(box_length, "length", P_ANIMATABLE).def(25.f).range(0.f, 1e30f),
                                  PWorld(box_width, "width", P_ANIMATABLE).def(25.f).range(0.f, 1e30f),
                                  PWorld(box_height, "height", P_ANIMATABLE).def(25.f).range(-1e30f, 1e30f),
                              });
    return pb;
}

// An axis-aligned box standing on the XY plane: 8 vertices, 12 faces, one smoothing group and
// material id per side, box-mapped texture coordinates.
// Geometry built-ins: a mesh built from the block, which they convert to and draw.
template <class Self>
class BuiltMeshObject : public PBlockObject<GeomObject> {
public:
    int CanConvertToType(Class_ID t) override {
        // Besides a triangle mesh, the class accepts only the generic object ID and its own ID,
        // which need no conversion.
        return t == TRIOBJ_CLASS_ID || t == defObjectClassID || t == ClassID();
    }
    Object* ConvertToType(TimeValue t, Class_ID type) override {
        // Returns the object itself rather than a copy. A triangle mesh is newly built from the
        // block at t on each call, and any other type yields null.
        if (type == ClassID() || type == defObjectClassID) return this;
        if (type != TRIOBJ_CLASS_ID) return nullptr;
        TriObject* tri = CreateNewTriObject();
        static_cast<Self*>(this)->build(t, tri->mesh);
        return tri;
    }
    int Display(TimeValue t, INode* node, ViewExp* vpt, int flags) override {
        // The mesh is rebuilt on every redraw and is never cached.
        Mesh m;
        static_cast<Self*>(this)->build(t, m);
        return DisplayMeshInViewport(m, t, node, vpt);
    }
};

class BoxObject : public BuiltMeshObject<BoxObject> {
public:
    explicit BoxObject(bool loading = false) {
        // Makes sure the block descriptor exists before makeBlock asks the class descriptor for
        // blocks.
        boxPb();
        if (!loading) makeBlock();
    }
    void makeBlock() override { boxDesc().MakeAutoParamBlocks(this); }
    Class_ID ClassID() override { return BOXOBJ_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = _M("Box"); }
    const MCHAR* GetObjectName() override { return _M("Box"); }
    void GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box) override {
        float l = pblock->GetFloat(box_length, t), w = pblock->GetFloat(box_width, t),
              h = pblock->GetFloat(box_height, t);
        // x spans ±w/2 and y spans ±l/2, while z runs from min(0,h) to max(0,h). For example,
        // h=-10 gives z from -10 to 0.
        box = Box3(Point3(-w / 2, -l / 2, std::fmin(0.f, h)), Point3(w / 2, l / 2, std::fmax(0.f, h)));
    }
    ReferenceTarget* Clone(RemapDir& remap) override { return cloneAs<BoxObject>(remap); }

    void build(TimeValue t, Mesh& m) {
        float l = pblock->GetFloat(box_length, t), w = pblock->GetFloat(box_width, t),
              h = pblock->GetFloat(box_height, t);
        m.setNumVerts(8);
        // Vertex index bits select the corner: bit 0 gives +x, bit 1 gives +y, and bit 2 gives the
        // top. For example, i=5 (binary 101) gives (w/2, -l/2, h).
        for (int i = 0; i < 8; ++i)
            m.setVert(i, (i & 1 ? 0.5f : -0.5f) * w, (i & 2 ? 0.5f : -0.5f) * l, i & 4 ? h : 0.f);
        // Sides as quads (counter-clockwise seen from outside): bottom, top, front, right, back, left.
        static const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                        {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
        // Each side becomes two triangles, stored at faces 2s and 2s+1.
        m.setNumFaces(12);
        m.setMapSupport(1);
        // A single set of four UV corners in channel 1 is shared by all six sides.
        m.setNumMapVerts(1, 4);
        m.setMapVert(1, 0, UVVert(0.f, 0.f, 0.f));
        m.setMapVert(1, 1, UVVert(1.f, 0.f, 0.f));
        m.setMapVert(1, 2, UVVert(1.f, 1.f, 0.f));
        m.setMapVert(1, 3, UVVert(0.f, 1.f, 0.f));
        TVFace* tf = m.mapFaces(1);
        for (int s = 0; s < 6; ++s) {
            const int* q = quads[s];
            Face& a = m.faces[size_t(2 * s)];
            Face& b = m.faces[size_t(2 * s + 1)];
            // The triangles are q0,q1,q2 and q2,q3,q0. Their shared diagonal, q2 to q0, is the
            // third edge of both and is hidden, so each side shows as a quad.
            a.setVerts(DWORD(q[0]), DWORD(q[1]), DWORD(q[2]));
            b.setVerts(DWORD(q[2]), DWORD(q[3]), DWORD(q[0]));
            a.setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
            b.setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
            for (Face* f : {&a, &b}) {
                // Side s gets smoothing bit s and material id s. For example, the top (s=1) gets
                // group 2 and id 1, so the sides shade flat against each other.
                f->setSmGroup(DWORD(1) << s);
                f->setMatID(MtlID(s));
            }
            // The UV corners follow the same pattern as the vertices, so every side maps the full
            // 0–1 square.
            tf[2 * s].setTVerts(0, 1, 2);
            tf[2 * s + 1].setTVerts(2, 3, 0);
        }
        m.InvalidateTopologyCache();
    }
};

// ---------------------------------------------------------------------------------------------
enum { sphere_radius, sphere_segs };

class SphereObject;
BuiltinDesc<SphereObject>& sphereDesc() {
    static BuiltinDesc<SphereObject> d(_M("Sphere"), GEOMOBJECT_CLASS_ID, SPHERE_CLASS_ID,
                                       _M("Standard Primitives"));
    return d;
}
ParamBlockDesc2& spherePb() {
    static ParamBlockDesc2 pb(
        {0, "spherePb", "Sphere parameters", &sphereDesc(), P_AUTO_CONSTRUCT | P_VERSION, 1, 0}, {},
        {
            PWorld(sphere_radius, "radius", P_ANIMATABLE).def(25.f).range(0.f, 1e30f),
            PInt(sphere_segs, "segs", P_ANIMATABLE).def(32).range(4, 200),
        });
    return pb;
}

// A latitude-longitude sphere about the origin: poles on Z, segs segments around and segs/2 rings.
class SphereObject : public BuiltMeshObject<SphereObject> {
public:
    explicit SphereObject(bool loading = false) {
        spherePb();
        if (!loading) makeBlock();
    }
    void makeBlock() override { sphereDesc().MakeAutoParamBlocks(this); }
    Class_ID ClassID() override { return SPHERE_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = _M("Sphere"); }
    const MCHAR* GetObjectName() override { return _M("Sphere"); }
    void GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box) override {
        float r = pblock->GetFloat(sphere_radius, t);
        box = Box3(Point3(-r, -r, -r), Point3(r, r, r));
    }
    ReferenceTarget* Clone(RemapDir& remap) override { return cloneAs<SphereObject>(remap); }

    void build(TimeValue t, Mesh& m) {
        float r = pblock->GetFloat(sphere_radius, t);
        // The count is clamped again at build time, and rings is half of it, at least 2. For
        // example, segs=32 gives rings=16 and nv=2+15*32=482 vertices.
        int segs = std::max(4, pblock->GetInt(sphere_segs, t));
        int rings = std::max(2, segs / 2);
        // Poles are single vertices; ring k (1..rings-1) has segs vertices.
        int nv = 2 + (rings - 1) * segs;
        m.setNumVerts(nv);
        // Vertex 0 is the +Z pole and vertex nv-1 the -Z pole. Ring vertices lie between them,
        // starting at index 1.
        m.setVert(0, 0.f, 0.f, r);
        for (int k = 1; k < rings; ++k) {
            // th is the angle from +Z, so ring k sits at kπ/rings and ring rings-1 lies just above
            // the bottom pole.
            float th = PI * float(k) / float(rings);
            for (int s = 0; s < segs; ++s) {
                float ph = TWOPI * float(s) / float(segs);
                m.setVert(1 + (k - 1) * segs + s, r * std::sin(th) * std::cos(ph),
                          r * std::sin(th) * std::sin(ph), r * std::cos(th));
            }
        }
        m.setVert(nv - 1, 0.f, 0.f, -r);
        // s wraps modulo segs, so the last segment's s+1 joins the ring's first vertex. For
        // example, ring(1,32) with 32 segments gives index 1.
        auto ring = [&](int k, int s) { return DWORD(1 + (k - 1) * segs + (s % segs)); };
        std::vector<Face> faces;
        // Top cap: a fan of segs triangles from the pole to ring 1.
        for (int s = 0; s < segs; ++s) {
            Face f;
            f.setVerts(0, ring(1, s), ring(1, s + 1));
            faces.push_back(f);
        }
        // rings-2 bands between neighbouring rings, two triangles each. With the caps, the face
        // total is 2*segs*(rings-1), which is 960 for segs=32.
        for (int k = 1; k + 1 < rings; ++k)
            for (int s = 0; s < segs; ++s) {
                Face a, b;
                a.setVerts(ring(k, s), ring(k + 1, s), ring(k + 1, s + 1));
                b.setVerts(ring(k + 1, s + 1), ring(k, s + 1), ring(k, s));
                a.setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
                b.setEdgeVisFlags(EDGE_VIS, EDGE_VIS, EDGE_INVIS);
                faces.push_back(a);
                faces.push_back(b);
            }
        for (int s = 0; s < segs; ++s) {
            Face f;
            // The bottom cap is wound in the opposite order to the top cap.
            f.setVerts(DWORD(nv - 1), ring(rings - 1, s + 1), ring(rings - 1, s));
            faces.push_back(f);
        }
        // One shared smoothing group makes the whole sphere shade smoothly. Unlike the box, no
        // texture faces are set.
        for (Face& f : faces)
            f.setSmGroup(1);
        m.faces = std::move(faces);
        m.setNumFaces(m.getNumFaces());
        m.InvalidateTopologyCache();
    }
};

// ---------------------------------------------------------------------------------------------
enum { cam_fov, cam_tdist, cam_hither, cam_yon, cam_manualClip, cam_ortho, cam_showCone };

class FreeCamera;
class TargetCamera;
BuiltinDesc<FreeCamera>& freeCamDesc() {
    static BuiltinDesc<FreeCamera> d(_M("Freecamera"), CAMERA_CLASS_ID, SIMPLE_CAM_CLASS_ID, _M("Standard"));
    return d;
}
BuiltinDesc<TargetCamera>& targetCamDesc() {
    static BuiltinDesc<TargetCamera> d(_M("Targetcamera"), CAMERA_CLASS_ID, LOOKAT_CAM_CLASS_ID,
                                       _M("Standard"));
    return d;
}
std::vector<ParamDef> cameraParams() {
    // Shared by both camera kinds: field of view defaults to 45° within 0.01°–179.9°, and clip
    // distances default to 1 and 1000.
    return {
        PAngle(cam_fov, "fov", P_ANIMATABLE).def(DegToRad(45.f)).range(DegToRad(0.01f), DegToRad(179.9f)),
        PWorld(cam_tdist, "targetDistance", P_ANIMATABLE).def(160.f).range(0.f, 1e30f),
        PWorld(cam_hither, "nearclip", P_ANIMATABLE).def(1.f).range(0.f, 1e30f),
        PWorld(cam_yon, "farclip", P_ANIMATABLE).def(1000.f).range(0.f, 1e30f),
        PBool(cam_manualClip, "clipManually").def(false),
        PBool(cam_ortho, "orthoProjection").def(false),
        PBool(cam_showCone, "showCone").def(false),
    };
}
ParamBlockDesc2& freeCamPb() {
    static ParamBlockDesc2 pb(
        {0, "cameraPb", "Camera parameters", &freeCamDesc(), P_AUTO_CONSTRUCT | P_VERSION, 1, 0}, {},
        cameraParams());
    return pb;
}
ParamBlockDesc2& targetCamPb() {
    // Same internal name as the free camera's block, but tied to the targeted descriptor, so each
    // class builds its own block.
    static ParamBlockDesc2 pb(
        {0, "cameraPb", "Camera parameters", &targetCamDesc(), P_AUTO_CONSTRUCT | P_VERSION, 1, 0}, {},
        cameraParams());
    return pb;
}

// A perspective camera looking down its local -Z axis.
class SimpleCamera : public PBlockObject<GenCamera> {
public:
    SimpleCamera(int type, bool loading) : type_(type) {
        // Both block descriptors are created, and makeBlock then uses the one matching type_.
        targetCamPb();
        freeCamPb();
        if (!loading) makeBlock();
    }
    void makeBlock() override {
        if (type_ == TARGETED_CAMERA)
            targetCamDesc().MakeAutoParamBlocks(this);
        else
            freeCamDesc().MakeAutoParamBlocks(this);
    }
    Class_ID ClassID() override {
        return type_ == TARGETED_CAMERA ? LOOKAT_CAM_CLASS_ID : SIMPLE_CAM_CLASS_ID;
    }
    void GetClassName(MSTR& s) override {
        s = type_ == TARGETED_CAMERA ? _M("Targetcamera") : _M("Freecamera");
    }
    const MCHAR* GetObjectName() override { return _M("Camera"); }
    GenCamera* NewCamera(int type) override;
    int Type() override { return type_; }
    // Ortho, manual clip and cone state are written at time 0, so these settings do not vary over
    // time.
    void SetOrtho(BOOL b) override { pblock->SetValue(cam_ortho, 0, b != 0); }
    BOOL IsOrtho() override { return pblock->GetInt(cam_ortho); }
    void SetFOV(TimeValue t, float f) override { pblock->SetValue(cam_fov, t, f); }
    float GetFOV(TimeValue t, Interval& valid) override {
        float f = 0;
        pblock->GetValue(cam_fov, t, f, valid);
        return f;
    }
    void SetTDist(TimeValue t, float f) override { pblock->SetValue(cam_tdist, t, f); }
    float GetTDist(TimeValue t, Interval& valid) override {
        float f = 0;
        pblock->GetValue(cam_tdist, t, f, valid);
        return f;
    }
    int GetManualClip() override { return pblock->GetInt(cam_manualClip); }
    void SetManualClip(int onOff) override { pblock->SetValue(cam_manualClip, 0, onOff != 0); }
    // CAM_HITHER_CLIP selects the near distance, and any other value selects the far distance.
    float GetClipDist(TimeValue t, int which, Interval& valid) override {
        float f = 0;
        pblock->GetValue(which == CAM_HITHER_CLIP ? cam_hither : cam_yon, t, f, valid);
        return f;
    }
    void SetClipDist(TimeValue t, int which, float val) override {
        pblock->SetValue(which == CAM_HITHER_CLIP ? cam_hither : cam_yon, t, val);
    }
    void SetConeState(int s) override { pblock->SetValue(cam_showCone, 0, s != 0); }
    int GetConeState() override { return pblock->GetInt(cam_showCone); }
    // The target distance follows the target node: the distance between the two node origins.
    void UpdateTargDistance(TimeValue t, INode* inode) override {
        // Only a targeted camera whose node has a target takes part; any other case returns
        // without a change.
        if (type_ != TARGETED_CAMERA || !inode || !inode->GetTarget()) return;
        float d = (inode->GetNodeTM(t).GetTrans() - inode->GetTarget()->GetNodeTM(t).GetTrans()).Length();
        // The write is made with animation suspended.
        AnimateSuspend noKeys;
        // The value is rewritten only when it differs by more than 1e-6, so an unchanged distance
        // causes no SetValue.
        if (std::fabs(d - pblock->GetFloat(cam_tdist, t)) > 1e-6f) pblock->SetValue(cam_tdist, t, d);
    }
    void GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box) override {
        // A fixed 10-unit box, whatever the block holds.
        box = Box3(Point3(-5.f, -5.f, -5.f), Point3(5.f, 5.f, 10.f));
    }

protected:
    int type_;
};

class FreeCamera : public SimpleCamera {
public:
    explicit FreeCamera(bool loading = false) : SimpleCamera(FREE_CAMERA, loading) {}
    ReferenceTarget* Clone(RemapDir& remap) override { return cloneAs<FreeCamera>(remap); }
};
class TargetCamera : public SimpleCamera {
public:
    explicit TargetCamera(bool loading = false) : SimpleCamera(TARGETED_CAMERA, loading) {}
    ReferenceTarget* Clone(RemapDir& remap) override { return cloneAs<TargetCamera>(remap); }
};

// Any type other than TARGETED_CAMERA gives a free camera. Either one is non-loading and therefore
// gets a default block.
GenCamera* SimpleCamera::NewCamera(int type) {
    if (type == TARGETED_CAMERA) return new TargetCamera;
    return new FreeCamera;
}

// ---------------------------------------------------------------------------------------------
enum {
    light_on,
    light_color,
    light_multiplier,
    light_castShadows,
    light_affectDiffuse,
    light_affectSpecular
};

class OmniLight;
BuiltinDesc<OmniLight>& omniDesc() {
    static BuiltinDesc<OmniLight> d(_M("Omnilight"), LIGHT_CLASS_ID, OMNI_LIGHT_CLASS_ID, _M("Standard"));
    return d;
}
ParamBlockDesc2& omniPb() {
    // The multiplier has no range, and the switches are not animatable.
    static ParamBlockDesc2 pb(
        {0, "omniPb", "Omni light parameters", &omniDesc(), P_AUTO_CONSTRUCT | P_VERSION, 1, 0}, {},
        {
            PBool(light_on, "enabled").def(true),
            PColor(light_color, "rgb", P_ANIMATABLE).def(Color(1.f, 1.f, 1.f)),
            PFloat(light_multiplier, "multiplier", P_ANIMATABLE).def(1.f),
            PBool(light_castShadows, "castShadows").def(false),
            PBool(light_affectDiffuse, "affectDiffuse").def(true),
            PBool(light_affectSpecular, "affectSpecular").def(true),
        });
    return pb;
}

// A point light; reference 1 is the shadow type it casts with.
class OmniLight : public PBlockObject<GenLight> {
public:
    explicit OmniLight(bool loading = false) {
        omniPb();
        if (!loading) makeBlock();
    }
    void makeBlock() override { omniDesc().MakeAutoParamBlocks(this); }
    Class_ID ClassID() override { return OMNI_LIGHT_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = _M("Omnilight"); }
    const MCHAR* GetObjectName() override { return _M("Omni"); }
    int NumRefs() override { return 2; }
    // Slot 1 is the shadow generator, and other slots go to the base, so slot 0 is still the
    // block.
    RefTargetHandle GetReference(int i) override { return i == 1 ? shadow_ : PBlockObject::GetReference(i); }
    // The requested type is ignored: the result is always a new default omni.
    GenLight* NewLight(int) override { return new OmniLight; }
    int Type() override { return OMNI_LIGHT; }
    void SetUseLight(int onOff) override { pblock->SetValue(light_on, 0, onOff != 0); }
    BOOL GetUseLight() override { return pblock->GetInt(light_on); }
    void SetRGBColor(TimeValue t, Point3& rgb) override { pblock->SetValue(light_color, t, rgb); }
    Point3 GetRGBColor(TimeValue t, Interval& valid) override {
        Point3 c;
        pblock->GetValue(light_color, t, c, valid);
        return c;
    }
    void SetIntensity(TimeValue t, float f) override { pblock->SetValue(light_multiplier, t, f); }
    float GetIntensity(TimeValue t, Interval& valid) override {
        float f = 0;
        pblock->GetValue(light_multiplier, t, f, valid);
        return f;
    }
    int GetShadow() override { return pblock->GetInt(light_castShadows); }
    void SetShadow(int a) override { pblock->SetValue(light_castShadows, 0, a != 0); }
    BOOL GetAffectDiffuse() override { return pblock->GetInt(light_affectDiffuse); }
    void SetAffectDiffuse(BOOL b) override { pblock->SetValue(light_affectDiffuse, 0, b != 0); }
    BOOL GetAffectSpecular() override { return pblock->GetInt(light_affectSpecular); }
    void SetAffectSpecular(BOOL b) override { pblock->SetValue(light_affectSpecular, 0, b != 0); }
    ShadowType* GetShadowGenerator() override { return shadow_; }
    // Going through ReplaceReference records the light as a dependent of the shadow type, and the
    // new target reaches shadow_ through SetReference.
    void SetShadowGenerator(ShadowType* s) override { ReplaceReference(1, s); }
    void GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box) override {
        box = Box3(Point3(-5.f, -5.f, -5.f), Point3(5.f, 5.f, 5.f));
    }
    ReferenceTarget* Clone(RemapDir& remap) override { return cloneAs<OmniLight>(remap); }

protected:
    void SetReference(int i, RefTargetHandle rtarg) override {
        if (i == 1)
            shadow_ = dynamic_cast<ShadowType*>(rtarg);
        else
            PBlockObject::SetReference(i, rtarg);
    }

private:
    ShadowType* shadow_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
enum { dummy_boxsize };

class DummyObject;
BuiltinDesc<DummyObject>& dummyDesc() {
    static BuiltinDesc<DummyObject> d(_M("Dummy"), HELPER_CLASS_ID, DUMMY_CLASS_ID, _M("Standard"));
    return d;
}
ParamBlockDesc2& dummyPb() {
    static ParamBlockDesc2 pb(
        {0, "dummyPb", "Dummy parameters", &dummyDesc(), P_AUTO_CONSTRUCT | P_VERSION, 1, 0}, {},
        {PPoint3(dummy_boxsize, "boxsize").def(Point3(10.f, 10.f, 10.f))});
    return pb;
}

// A helper without geometry: group heads and targets are dummies.
class DummyObject : public PBlockObject<HelperObject> {
public:
    explicit DummyObject(bool loading = false) {
        dummyPb();
        if (!loading) makeBlock();
    }
    void makeBlock() override { dummyDesc().MakeAutoParamBlocks(this); }
    Class_ID ClassID() override { return DUMMY_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = _M("Dummy"); }
    const MCHAR* GetObjectName() override { return _M("Dummy"); }
    void GetLocalBoundBox(TimeValue t, INode*, ViewExp*, Box3& box) override {
        // A box centred on the origin, half the stored size in each direction.
        Point3 h = pblock->GetPoint3(dummy_boxsize, t) * 0.5f;
        box = Box3(-h, h);
    }
    ReferenceTarget* Clone(RemapDir& remap) override { return cloneAs<DummyObject>(remap); }
};

// ---------------------------------------------------------------------------------------------
class TargetObject;
BuiltinDesc<TargetObject>& targetDesc() {
    // Listed under an empty category.
    static BuiltinDesc<TargetObject> d(_M("Targetobject"), GEOMOBJECT_CLASS_ID, TARGET_CLASS_ID, _M(""));
    return d;
}

// The look-at target of a camera or light node: a point drawn as a small box marker, never rendered.
class TargetObject : public GeomObject {
public:
    Class_ID ClassID() override { return TARGET_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = _M("Targetobject"); }
    const MCHAR* GetObjectName() override { return _M("Target"); }
    int IsRenderable() override { return FALSE; }
    int CanConvertToType(Class_ID obtype) override { return obtype == TARGET_CLASS_ID; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override {
        return REF_SUCCEED;
    }
    // Draws a hollow box marker at the node's origin and returns 0.
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override {
        if (!vpt || !inode || !vpt->getGW()) return 0;
        GraphicsWindow* gw = vpt->getGW();
        gw->setTransform(inode->GetNodeTM(t));
        const DWORD wire = inode->GetWireColor();
        // The selection colour is used when the node is selected. Otherwise the wire colour is
        // unpacked as low byte red, next byte green, third byte blue, each divided by 255; for
        // example, 0x0000FF gives (1,0,0).
        gw->setColor(LINE_COLOR, inode->Selected() ? GetSelColor()
                                                   : Point3(float(wire & 0xFF), float((wire >> 8) & 0xFF),
                                                            float((wire >> 16) & 0xFF)) /
                                                         255.f);
        const Point3 origin;
        gw->marker(&origin, HOLLOW_BOX_MRKR);
        return 0;
    }
    int HitTest(TimeValue t, INode* inode, int type, int crossing, int, IPoint2* p, ViewExp* vpt) override {
        if (!vpt || !inode || !p || !vpt->getGW()) return 0;
        GraphicsWindow* gw = vpt->getGW();
        HitRegion region;
        MakeHitRegion(region, type, crossing, 4, p);
        const DWORD limits = gw->getRndLimits();
        // Switches to pick mode without depth testing, so a hidden marker can still be hit. The
        // old limits are restored before the hit code is read.
        gw->setRndLimits((limits | GW_PICK) & ~GW_Z_BUFFER);
        gw->setHitRegion(&region);
        gw->clearHitCode();
        gw->setTransform(inode->GetNodeTM(t));
        const Point3 origin;
        gw->marker(&origin, HOLLOW_BOX_MRKR);
        gw->setRndLimits(limits);
        return gw->checkHitCode();
    }
    // An empty box at the origin: the target has no extent.
    void GetLocalBoundBox(TimeValue, INode*, ViewExp*, Box3& box) override { box = Box3(Point3(), Point3()); }
    ReferenceTarget* Clone(RemapDir& remap) override {
        // Holds no references, so only BaseClone runs, and nothing is added to remap.
        auto* copy = new TargetObject;
        BaseClone(this, copy, remap);
        return copy;
    }
};

} // namespace

void RegisterBuiltinClasses() {
    // The static's initializer runs once, so later calls do nothing.
    static bool done = [] {
        // These four descriptors live as statics inside the initializer; their classes are made by
        // plain construction through Create.
        static BuiltinDesc<INode> nodeDesc(_M("Node"), BASENODE_CLASS_ID, NODE_CLASS_ID, _M(""));
        static BuiltinDesc<IParamBlock2> pbDesc(_M("ParamBlock2"), PARAMETER_BLOCK2_CLASS_ID,
                                                PARAMBLOCK2_CLASS_ID, _M(""));
        static BuiltinDesc<IDerivedObject> derivedDesc(_M("Derived Object"), GEN_DERIVOB_CLASS_ID,
                                                       DERIVOB_CLASS_ID, _M(""));
        static BuiltinDesc<TriObject> triDesc(_M("Editable_mesh"), GEOMOBJECT_CLASS_ID, TRIOBJ_CLASS_ID,
                                              _M(""));
        ClassDirectory& dir = ClassDirectory::Get();
        // Block descriptors are created before the class descriptors are added to the directory.
        boxPb();
        spherePb();
        freeCamPb();
        targetCamPb();
        omniPb();
        dummyPb();
        // Eleven descriptors are added, in this order.
        for (ClassDesc* cd : std::initializer_list<ClassDesc*>{
                 &nodeDesc, &pbDesc, &derivedDesc, &triDesc, &boxDesc(), &sphereDesc(), &freeCamDesc(),
                 &targetCamDesc(), &omniDesc(), &dummyDesc(), &targetDesc()})
            dir.AddClass(cd);
        return true;
    }();
    (void)done;
}
