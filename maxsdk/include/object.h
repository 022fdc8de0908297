// Scene objects: geometry, cameras, lights, helpers, modifiers and the modifier stack, renderers.
#pragma once
#include <vector>
#include "geom.h"
#include "iparamb2.h"
#include "mesh.h"
#include "ref.h"

class INode;
class ViewExp;
class CreateMouseCallBack;
class GraphicsWindow;
class IPoint2;
class Object;
class Modifier;
class ModContext;
class Texmap;
class ExclList;
class ShadowGenerator;
class ShadowParamDlg;
class ObjLightDesc;
class Bitmap;
class ViewParams;
class RendParams;
class FrameRendParams;
class RendProgressCallback;
class RendParamDlg;
class IRendParams;
class DefaultLight;
class ShadowType;

// Object channels: which parts of an object a modifier reads or writes (same bits as PART_*).
using ChannelMask = ULONG;
inline constexpr ChannelMask TOPO_CHANNEL = 1 << 0;
inline constexpr ChannelMask GEOM_CHANNEL = 1 << 1;
inline constexpr ChannelMask TEXMAP_CHANNEL = 1 << 2;
inline constexpr ChannelMask MTL_CHANNEL = 1 << 3;
inline constexpr ChannelMask SELECT_CHANNEL = 1 << 4;
inline constexpr ChannelMask SUBSEL_TYPE_CHANNEL = 1 << 5;
inline constexpr ChannelMask DISP_ATTRIB_CHANNEL = 1 << 6;
inline constexpr ChannelMask VERTCOLOR_CHANNEL = 1 << 7;
inline constexpr ChannelMask GFX_DATA_CHANNEL = 1 << 8;
inline constexpr ChannelMask DISP_APPROX_CHANNEL = 1 << 9;
inline constexpr ChannelMask TM_CHANNEL = 1 << 10;
inline constexpr ChannelMask EDGEVISIBILITY_CHANNEL = 1 << 11;
inline constexpr ChannelMask EXTENSION_CHANNEL = 1 << 13;
inline constexpr ChannelMask OBJ_CHANNELS =
    TOPO_CHANNEL | GEOM_CHANNEL | SELECT_CHANNEL | TEXMAP_CHANNEL | MTL_CHANNEL | SUBSEL_TYPE_CHANNEL |
    DISP_ATTRIB_CHANNEL | VERTCOLOR_CHANNEL | GFX_DATA_CHANNEL | DISP_APPROX_CHANNEL | EXTENSION_CHANNEL;
// Channels whose change needs a private copy of the object before a modifier runs.
inline constexpr ChannelMask GEOMETRY_CHANNELS =
    TOPO_CHANNEL | GEOM_CHANNEL | TEXMAP_CHANNEL | VERTCOLOR_CHANNEL;

// Flags of BaseObject::Display.
inline constexpr int USE_DAMAGE_RECT = 1 << 0;
inline constexpr int DISP_SHOWSUBOBJECT = 1 << 1;
inline constexpr int DISP_SELECTED = 1 << 2;
inline constexpr int DISP_FROZEN = 1 << 3;

// Hit-test types and flags of BaseObject::HitTest.
inline constexpr int HITTYPE_POINT = 1;
inline constexpr int HITTYPE_BOX = 2;
inline constexpr int HITTYPE_CIRCLE = 3;
inline constexpr int HIT_SELONLY = 1 << 0;
inline constexpr int HIT_UNSELONLY = 1 << 2;
inline constexpr int HIT_ABORTONHIT = 1 << 3;

inline constexpr Class_ID DUMMY_CLASS_ID(0x876234, 0);
inline constexpr Class_ID BOXOBJ_CLASS_ID(0x10, 0);
inline constexpr Class_ID SPHERE_CLASS_ID(0x11, 0);
inline constexpr Class_ID SIMPLE_CAM_CLASS_ID(0x1001, 0);
inline constexpr Class_ID LOOKAT_CAM_CLASS_ID(0x1002, 0);
inline constexpr Class_ID OMNI_LIGHT_CLASS_ID(0x1011, 0);
inline constexpr Class_ID TARGET_CLASS_ID(0x1020, 0);

// An object as a stage of the pipeline sees it: the object and the transform it carries.
class ObjectState {
public:
    Object* obj = nullptr;
    ObjectState() = default;
    ObjectState(Object* o) : obj(o) {}
    // Identity when no transform is carried.
    Matrix3* GetTM() { return hasTM_ ? &tm_ : nullptr; }
    bool TMIsIdentity() const { return !hasTM_ || tm_.IsIdentity(); }
    void SetTM(const Matrix3* tm, Interval valid) {
        hasTM_ = tm != nullptr;
        if (tm) tm_ = *tm;
        tmValid_ = valid;
    }
    Interval tmValid() const { return tmValid_; }
    // Validity of the object at t intersected with that of its transform.
    Interval Validity(TimeValue t) const;

private:
    Matrix3 tm_;
    bool hasTM_ = false;
    Interval tmValid_ = FOREVER;
};

// What every scene entity that can be drawn and picked offers.
class BaseObject : public ReferenceTarget {
public:
    // Draws into the viewport's graphics window; returns 0.
    virtual int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) { return 0; }
    // Nonzero when the object is hit at the point or region p (screen pixels).
    virtual int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                        ViewExp* vpt) {
        return 0;
    }
    // World-space box: the local box through the node's object transform (empty without a node).
    virtual void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box);
    virtual void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) { box.Init(); }
    virtual const MCHAR* GetObjectName() { return _M("Object"); }
    virtual CreateMouseCallBack* GetCreateMouseCallBack() { return nullptr; }
    virtual BOOL HasViewDependentBoundingBox() { return FALSE; }
};

class Object : public BaseObject {
public:
    Object() { hostKind_ = HostKind::Object; }
    // The object as the pipeline sees it at t (itself, unless it evaluates to another object).
    virtual ObjectState Eval(TimeValue t) { return ObjectState(this); }
    // Interval over which Eval(t) stays the same.
    virtual Interval ObjectValidity(TimeValue t) { return FOREVER; }
    virtual int IsRenderable() { return FALSE; }
    // Base name for a new node of this object (the host appends a number to make it unique).
    virtual void InitNodeName(MSTR& s) { s = GetObjectName(); }
    virtual int CanConvertToType(Class_ID obtype) {
        return obtype == ClassID() || obtype == defObjectClassID;
    }
    // This object when it already is of the type, else a new object the caller owns (null: cannot).
    virtual Object* ConvertToType(TimeValue t, Class_ID obtype) {
        return CanConvertToType(obtype) ? this : nullptr;
    }
    // The object at the bottom of a modifier stack.
    virtual Object* FindBaseObject() { return this; }
    virtual BOOL IsWorldSpaceObject() { return FALSE; }
    virtual BOOL UsesWireColor() { return TRUE; }
    virtual BOOL CheckObjectIntegrity() { return TRUE; }
};

// t as an object (null when it is none), without a dynamic_cast.
inline Object* AsObject(ReferenceTarget* t) {
    return t && t->GetHostKind() == ReferenceTarget::HostKind::Object ? static_cast<Object*>(t) : nullptr;
}

// A render view: the camera and output resolution a render mesh is made for.
class View {
public:
    virtual ~View() = default;
    // Camera-space point to output pixel; the stand-in uses a perspective of fov over screenW.
    virtual Point2 ViewToScreen(Point3 p);
    virtual BOOL CheckForRenderAbort() { return FALSE; }
    float screenW = 640, screenH = 480;
    float fov = PI / 4;
    int projType = 0; // 0 perspective, 1 parallel
    Matrix3 worldToView;
};

class GeomObject : public Object {
public:
    SClass_ID SuperClassID() override { return GEOMOBJECT_CLASS_ID; }
    int IsRenderable() override { return TRUE; }
    // The mesh to render at t; needDelete tells whether the caller must delete it. The default
    // converts to a triangle object and hands over a copy of its mesh.
    virtual Mesh* GetRenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete);
    // Local box of the object's triangle mesh (empty when it cannot convert).
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) override;
};

// Draws a mesh in a viewport in the node's object space, shaded in the node's wire colour (white
// while the node is selected).
int DisplayMeshInViewport(Mesh& mesh, TimeValue t, INode* node, ViewExp* vpt);

// The host's triangle mesh object: the target of mesh conversion.
class TriObject : public GeomObject {
public:
    Mesh mesh;
    Mesh& GetMesh() { return mesh; }
    Class_ID ClassID() override { return TRIOBJ_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = _M("Editable Mesh"); }
    const MCHAR* GetObjectName() override { return _M("Mesh"); }
    int CanConvertToType(Class_ID obtype) override {
        return obtype == TRIOBJ_CLASS_ID || obtype == defObjectClassID;
    }
    Mesh* GetRenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) override {
        needDelete = FALSE;
        return &mesh;
    }
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override {
        return DisplayMeshInViewport(mesh, t, inode, vpt);
    }
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) override {
        box = mesh.getBoundingBox();
    }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override {
        return REF_SUCCEED;
    }
    ReferenceTarget* Clone(RemapDir& remap) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;
};
TriObject* CreateNewTriObject();

// Writes and reads a mesh as chunks (vertices, faces, map channels, specified normals).
IOResult SaveMesh(ISave* isave, const Mesh& mesh);
IOResult LoadMesh(ILoad* iload, Mesh& mesh);

class HelperObject : public Object {
public:
    SClass_ID SuperClassID() override { return HELPER_CLASS_ID; }
};

// Camera state at a time.
struct CameraState {
    BOOL isOrtho = FALSE;
    float fov = PI / 4; // horizontal, radians
    float tdist = 160;
    BOOL horzLine = FALSE;
    int manualClip = 0;
    float hither = 1, yon = 1000;
    float nearRange = 0, farRange = 1000;
};
inline constexpr int CAM_HITHER_CLIP = 0;
inline constexpr int CAM_YON_CLIP = 1;
inline constexpr int ENV_NEAR_RANGE = 0;
inline constexpr int ENV_FAR_RANGE = 1;

class CameraObject : public Object {
public:
    SClass_ID SuperClassID() override { return CAMERA_CLASS_ID; }
    virtual RefResult EvalCameraState(TimeValue t, Interval& valid, CameraState* cs);
    virtual void SetOrtho(BOOL b) {}
    virtual BOOL IsOrtho() { return FALSE; }
    // Horizontal field of view in radians.
    virtual void SetFOV(TimeValue t, float f) {}
    virtual float GetFOV(TimeValue t, Interval& valid) { return PI / 4; }
    float GetFOV(TimeValue t) {
        Interval v = FOREVER;
        return GetFOV(t, v);
    }
    // Distance to the target (or of the target plane of a free camera), world units.
    virtual void SetTDist(TimeValue t, float f) {}
    virtual float GetTDist(TimeValue t, Interval& valid) { return 160; }
    float GetTDist(TimeValue t) {
        Interval v = FOREVER;
        return GetTDist(t, v);
    }
    virtual int GetManualClip() { return 0; }
    virtual void SetManualClip(int onOff) {}
    virtual float GetClipDist(TimeValue t, int which, Interval& valid) {
        return which == CAM_HITHER_CLIP ? 1 : 1000;
    }
    virtual void SetClipDist(TimeValue t, int which, float val) {}
    virtual void SetEnvRange(TimeValue t, int which, float f) {}
    virtual float GetEnvRange(TimeValue t, int which, Interval& valid) {
        return which == ENV_NEAR_RANGE ? 0 : 1000;
    }
    virtual void SetEnvDisplay(BOOL b, int notify = TRUE) {}
    virtual BOOL GetEnvDisplay() { return FALSE; }
    virtual void RenderApertureChanged(TimeValue t) {}
    // A targeted camera takes its distance from its node's target.
    virtual void UpdateTargDistance(TimeValue t, INode* inode) {}
};

inline constexpr int FREE_CAMERA = 0;
inline constexpr int TARGETED_CAMERA = 1;

class GenCamera : public CameraObject {
public:
    virtual GenCamera* NewCamera(int type) { return nullptr; }
    virtual void SetConeState(int s) {}
    // Nonzero while the camera's cone is displayed in the viewports.
    virtual int GetConeState() { return 0; }
    virtual void SetHorzLineState(int s) {}
    virtual int GetHorzLineState() { return 0; }
    virtual int Type() { return FREE_CAMERA; }
    virtual void SetType(int tp) {}
};

// Light types of GenLight::Type and of LightState::type.
inline constexpr int OMNI_LIGHT = 0;
inline constexpr int TSPOT_LIGHT = 1;
inline constexpr int DIR_LIGHT = 2;
inline constexpr int FSPOT_LIGHT = 3;
inline constexpr int TDIR_LIGHT = 4;
enum LightType { OMNI_LGT = 0, SPOT_LGT = 1, DIRECT_LGT = 2, AMBIENT_LGT = 3 };
inline constexpr int RECT_LIGHT = 0;
inline constexpr int CIRCLE_LIGHT = 1;
inline constexpr int ATTEN1_START = 0;
inline constexpr int ATTEN1_END = 1;
inline constexpr int ATTEN_START = 2;
inline constexpr int ATTEN_END = 3;

// A light's state at a time, as renderers read it.
struct LightState {
    LightType type = OMNI_LGT;
    Matrix3 tm;
    Color color{1.f, 1.f, 1.f};
    float intens = 1;
    float hotsize = 43, fallsize = 45; // degrees
    BOOL useNearAtten = FALSE;
    float nearAttenStart = 0, nearAttenEnd = 40;
    BOOL useAtten = FALSE;
    float attenStart = 80, attenEnd = 200;
    int shape = CIRCLE_LIGHT;
    float aspect = 1;
    BOOL overshoot = FALSE;
    BOOL shadow = FALSE;
    BOOL on = TRUE;
    BOOL affectDiffuse = TRUE;
    BOOL affectSpecular = TRUE;
    BOOL ambientOnly = FALSE;
    DWORD extra = 0;
};

class LightObject : public Object {
public:
    SClass_ID SuperClassID() override { return LIGHT_CLASS_ID; }
    virtual RefResult EvalLightState(TimeValue t, Interval& valid, LightState* ls);
    virtual ObjLightDesc* CreateLightDesc(INode* n, BOOL forceShadowBuf = FALSE) { return nullptr; }
    virtual void SetUseLight(int onOff) {}
    virtual BOOL GetUseLight() { return TRUE; }
    virtual void SetHotspot(TimeValue t, float f) {}
    virtual float GetHotspot(TimeValue t, Interval& valid) { return 43; }
    virtual void SetFallsize(TimeValue t, float f) {}
    virtual float GetFallsize(TimeValue t, Interval& valid) { return 45; }
    virtual void SetAtten(TimeValue t, int which, float f) {}
    virtual float GetAtten(TimeValue t, int which, Interval& valid) { return 0; }
    virtual void SetTDist(TimeValue t, float f) {}
    virtual float GetTDist(TimeValue t, Interval& valid) { return 240; }
    virtual void SetConeDisplay(int s, int notify = TRUE) {}
    virtual BOOL GetConeDisplay() { return FALSE; }
    virtual int GetShadowMethod() { return 0; }
    virtual void SetRGBColor(TimeValue t, Point3& rgb) {}
    virtual Point3 GetRGBColor(TimeValue t, Interval& valid) { return Point3(1.f, 1.f, 1.f); }
    Point3 GetRGBColor(TimeValue t) {
        Interval v = FOREVER;
        return GetRGBColor(t, v);
    }
    virtual void SetIntensity(TimeValue t, float f) {}
    virtual float GetIntensity(TimeValue t, Interval& valid) { return 1; }
    float GetIntensity(TimeValue t) {
        Interval v = FOREVER;
        return GetIntensity(t, v);
    }
    virtual void SetAspect(TimeValue t, float f) {}
    virtual float GetAspect(TimeValue t, Interval& valid) { return 1; }
    virtual void SetUseAtten(int s) {}
    virtual BOOL GetUseAtten() { return FALSE; }
    virtual void SetAttenDisplay(int s) {}
    virtual BOOL GetAttenDisplay() { return FALSE; }
    virtual void Enable(int enab) { SetUseLight(enab); }
    virtual void SetMapBias(TimeValue t, float f) {}
    virtual float GetMapBias(TimeValue t, Interval& valid) { return 0; }
    virtual void SetMapRange(TimeValue t, float f) {}
    virtual float GetMapRange(TimeValue t, Interval& valid) { return 0; }
    virtual void SetMapSize(TimeValue t, int f) {}
    virtual int GetMapSize(TimeValue t, Interval& valid) { return 0; }
    virtual void SetRayBias(TimeValue t, float f) {}
    virtual float GetRayBias(TimeValue t, Interval& valid) { return 0; }
    virtual int GetUseGlobal() { return 0; }
    virtual void SetUseGlobal(int a) {}
    virtual int GetShadow() { return 0; }
    virtual void SetShadow(int a) {}
    virtual int GetShadowType() { return 0; }
    virtual void SetShadowType(int a) {}
    virtual int GetAbsMapBias() { return 0; }
    virtual void SetAbsMapBias(int a) {}
    virtual int GetOvershoot() { return 0; }
    virtual void SetOvershoot(int a) {}
    virtual int GetProjector() { return 0; }
    virtual void SetProjector(int a) {}
    virtual Texmap* GetProjMap() { return nullptr; }
    virtual void SetProjMap(Texmap* pmap) {}
    // Nodes this light includes or excludes; null: none.
    virtual ExclList* GetExclList() { return nullptr; }
    virtual BOOL Include() { return FALSE; }
    virtual void UpdateTargDistance(TimeValue t, INode* inode) {}
};

class GenLight : public LightObject {
public:
    virtual GenLight* NewLight(int type) { return nullptr; }
    virtual int Type() { return OMNI_LIGHT; }
    virtual void SetType(int tp) {}
    virtual BOOL IsSpot() { return Type() == TSPOT_LIGHT || Type() == FSPOT_LIGHT; }
    virtual BOOL IsDir() { return Type() == DIR_LIGHT || Type() == TDIR_LIGHT; }
    virtual void SetSpotShape(int s) {}
    virtual int GetSpotShape() { return CIRCLE_LIGHT; }
    virtual void SetHSVColor(TimeValue t, Point3& hsv) {}
    virtual Point3 GetHSVColor(TimeValue t, Interval& valid) { return Point3(0.f, 0.f, 1.f); }
    virtual void SetContrast(TimeValue t, float f) {}
    virtual float GetContrast(TimeValue t, Interval& valid) { return 0; }
    virtual void SetUseAttenNear(int s) {}
    virtual BOOL GetUseAttenNear() { return FALSE; }
    virtual void SetAttenNearDisplay(int s) {}
    virtual BOOL GetAttenNearDisplay() { return FALSE; }
    virtual void SetAffectDiffuse(BOOL onOff) {}
    virtual BOOL GetAffectDiffuse() { return TRUE; }
    virtual void SetAffectSpecular(BOOL onOff) {}
    virtual BOOL GetAffectSpecular() { return TRUE; }
    virtual void SetAmbientOnly(BOOL onOff) {}
    virtual BOOL GetAmbientOnly() { return FALSE; }
    virtual void SetDecayType(BOOL onOff) {}
    virtual BOOL GetDecayType() { return 0; }
    // The shadow type this light casts with (null: none chosen).
    virtual ShadowType* GetShadowGenerator() { return nullptr; }
    virtual void SetShadowGenerator(ShadowType* s) {}
    virtual void ShallowCopy(GenLight* from) {}
};

// A shadow algorithm that standard lights can select.
class ShadowType : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return SHADOW_TYPE_CLASS_ID; }
    virtual ShadowParamDlg* CreateShadowParamDlg(Interface* ip) { return nullptr; }
    // A generator for one light of a render, owned by the caller (null: none).
    virtual ShadowGenerator* CreateShadowGenerator(LightObject* l, ObjLightDesc* ld, ULONG flags) {
        return nullptr;
    }
    virtual BOOL SupportStdMapInterface() { return FALSE; }
    virtual BOOL CanDoOmni() { return TRUE; }
};

// Per-application data of a modifier on one object.
class LocalModData {
public:
    virtual ~LocalModData() = default;
    virtual LocalModData* Clone() = 0;
};

class ModContext {
public:
    Matrix3* tm = nullptr; // object to modifier space; null: identity
    Box3* box = nullptr;   // bounding box of the input in modifier space
    LocalModData* localData = nullptr;
    ModContext() = default;
    ModContext(const ModContext&) = delete;
    ModContext& operator=(const ModContext&) = delete;
    ~ModContext();
};

// Object-space modifier.
class Modifier : public BaseObject {
public:
    SClass_ID SuperClassID() override { return OSM_CLASS_ID; }
    virtual Interval LocalValidity(TimeValue t) { return FOREVER; }
    virtual ChannelMask ChannelsUsed() = 0;
    virtual ChannelMask ChannelsChanged() = 0;
    // Class of object the modifier works on (defObjectClassID: any).
    virtual Class_ID InputType() = 0;
    virtual void ModifyObject(TimeValue t, ModContext& mc, ObjectState* os, INode* node) = 0;
    virtual void NotifyInputChanged(const Interval& changeInt, PartID partID, RefMessage message,
                                    ModContext* mc) {}
    virtual BOOL DependOnTopology(ModContext& mc) { return FALSE; }

    using BaseObject::Display;
    using BaseObject::GetWorldBoundBox;
    using BaseObject::HitTest;
    virtual int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags, ModContext* mc) { return 0; }
    virtual void GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vpt, Box3& box, ModContext* mc) {
        box.Init();
    }
    virtual int HitTest(TimeValue t, INode* inode, int type, int crossing, int flags, IPoint2* p,
                        ViewExp* vpt, ModContext* mc) {
        return 0;
    }

    BOOL IsEnabled() const { return enabled_; }
    void EnableMod() { setEnabled(enabled_, TRUE); }
    void DisableMod() { setEnabled(enabled_, FALSE); }
    BOOL IsEnabledInViews() const { return enabledInViews_; }
    void EnableModInViews() { setEnabled(enabledInViews_, TRUE); }
    void DisableModInViews() { setEnabled(enabledInViews_, FALSE); }
    BOOL IsEnabledInRender() const { return enabledInRender_; }
    void EnableModInRender() { setEnabled(enabledInRender_, TRUE); }
    void DisableModInRender() { setEnabled(enabledInRender_, FALSE); }
    // Display name in the stack; empty means the class's object name.
    MSTR GetName();
    void SetName(const MSTR& name) { name_ = name; }

    // The modifier base's own data (enable states and name), in chunks of its own.
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

private:
    void setEnabled(BOOL& flag, BOOL on);
    BOOL enabled_ = TRUE, enabledInViews_ = TRUE, enabledInRender_ = TRUE;
    MSTR name_;
};

inline constexpr Class_ID GEN_DERIVED_CLASS_ID = DERIVOB_CLASS_ID;

// The modifier stack of a node: a base object with modifiers applied bottom-up. Modifier 0 is
// the top of the stack. Reference 0 is the base object, references 1.. the modifiers in order.
class IDerivedObject : public Object {
public:
    IDerivedObject() = default;
    ~IDerivedObject() override;
    // Inserts mod before index `before` (0: on top; -1 or past the end: at the bottom).
    void AddModifier(Modifier* mod, ModContext* mc = nullptr, int before = 0);
    void DeleteModifier(int index = 0);
    int NumModifiers() const { return int(mods_.size()); }
    Modifier* GetModifier(int index) const;
    ModContext* GetModContext(int index) const;
    Object* GetObjRef() const { return base_; }
    void ReferenceObject(Object* obj) { ReplaceReference(0, obj); }
    // Applies the stack at t for node (may be null). The result stays owned by this object and
    // is valid until the next evaluation or change.
    ObjectState Evaluate(TimeValue t, INode* node);

    ObjectState Eval(TimeValue t) override { return Evaluate(t, nullptr); }
    Interval ObjectValidity(TimeValue t) override;
    Object* FindBaseObject() override { return base_ ? base_->FindBaseObject() : nullptr; }
    int IsRenderable() override { return base_ ? base_->IsRenderable() : FALSE; }
    int CanConvertToType(Class_ID obtype) override;
    Object* ConvertToType(TimeValue t, Class_ID obtype) override;
    void InitNodeName(MSTR& s) override {
        if (base_) base_->InitNodeName(s);
    }
    const MCHAR* GetObjectName() override { return base_ ? base_->GetObjectName() : _M("Derived Object"); }
    void GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) override;
    int Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) override;

    Class_ID ClassID() override { return DERIVOB_CLASS_ID; }
    SClass_ID SuperClassID() override { return GEN_DERIVOB_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = _M("Derived Object"); }
    int NumRefs() override { return 1 + int(mods_.size()); }
    RefTargetHandle GetReference(int i) override;
    int NumSubs() override { return NumRefs(); }
    Animatable* SubAnim(int i) override { return GetReference(i); }
    MSTR SubAnimName(int i) override;
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message) override;
    ReferenceTarget* Clone(RemapDir& remap) override;
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

protected:
    void SetReference(int i, RefTargetHandle rtarg) override;

private:
    void clearCache();
    Object* base_ = nullptr;
    std::vector<Modifier*> mods_;
    std::vector<ModContext*> contexts_;
    std::vector<Object*> owned_; // objects made during the last evaluation
    ObjectState cache_;
    Interval cacheValid_ = NEVER;
    INode* cacheNode_ = nullptr;
};
IDerivedObject* CreateDerivedObject(Object* obj = nullptr);

// A renderer plug-in.
class Renderer : public ReferenceTarget {
public:
    SClass_ID SuperClassID() override { return RENDERER_CLASS_ID; }
    virtual int Open(INode* scene, INode* vnode, ViewParams* viewPar, RendParams& rp, HWND hwnd,
                     DefaultLight* defaultLights = nullptr, int numDefLights = 0,
                     RendProgressCallback* prog = nullptr) = 0;
    virtual int Render(TimeValue t, Bitmap* tobm, FrameRendParams& frp, HWND hwnd,
                       RendProgressCallback* prog = nullptr, ViewParams* viewPar = nullptr) = 0;
    virtual void Close(HWND hwnd, RendProgressCallback* prog = nullptr) = 0;
    virtual RendParamDlg* CreateParamDialog(IRendParams* ir, BOOL prog = FALSE) { return nullptr; }
    virtual void ResetParams() {}
};
