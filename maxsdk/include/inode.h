// Scene nodes: placement, hierarchy, groups, targets, material, render and display state.
#pragma once
#include <cstddef>
#include <vector>
#include "object.h"

class Mtl;
class Control;

// Node references: 0 the object, 1 the material, 2 the target node.
inline constexpr int NODE_OBJ_REF = 0;
inline constexpr int NODE_MTL_REF = 1;
inline constexpr int NODE_TARGET_REF = 2;

// Wire colours are 0x00BBGGRR.
inline constexpr DWORD MakeWireColor(int r, int g, int b) {
    return DWORD(r & 255) | DWORD(g & 255) << 8 | DWORD(b & 255) << 16;
}

// A node places an object in the scene. Nodes belong to the scene (the Interface) or to whoever
// made them: they are never deleted by the reference system, only through Interface::DeleteNode
// or DeleteMe. The node transform is kept relative to the parent, constant or keyed: SetNodeTM in
// animate mode sets a key (the first one away from time 0 also keys the old value at 0), as
// animatable parameters do. Between keys position and scale run linearly and rotation along the
// shortest arc; before the first and after the last key the transform holds.
class INode : public ReferenceTarget {
public:
    INode();
    ~INode() override;

    const MCHAR* GetName() const { return name_.c_str(); }
    MSTR GetNameString() const { return MSTR(name_.view()); }
    void SetName(const MCHAR* s);
    ULONG GetHandle() const { return handle_; }

    // World transform of the node (pivot); valid narrows to how long it holds, parents included.
    Matrix3 GetNodeTM(TimeValue t, Interval* valid = nullptr);
    // Outside animate mode a keyed transform moves as a whole (a key at t is replaced).
    void SetNodeTM(TimeValue t, const Matrix3& tm);
    // Times of the transform's keys, ascending; empty for a constant transform.
    std::vector<TimeValue> GetTMKeyTimes() const;
    Matrix3 GetParentTM(TimeValue t);
    // Object offset, applied before the node transform: scale, then rotation, then position.
    Point3 GetObjOffsetPos() const { return offsetPos_; }
    void SetObjOffsetPos(const Point3& p);
    Quat GetObjOffsetRot() const { return offsetRot_; }
    void SetObjOffsetRot(const Quat& q);
    ScaleValue GetObjOffsetScale() const { return offsetScale_; }
    void SetObjOffsetScale(const ScaleValue& sv);
    // Object offset followed by the node transform.
    Matrix3 GetObjectTM(TimeValue t, Interval* valid = nullptr);
    Matrix3 GetObjTMBeforeWSM(TimeValue t, Interval* valid = nullptr) { return GetObjectTM(t, valid); }
    // No space warps exist in this host, so the object transform after them is the object transform.
    Matrix3 GetObjTMAfterWSM(TimeValue t, Interval* valid = nullptr) { return GetObjectTM(t, valid); }

    // Hierarchy. A child keeps its world placement when attached or detached with keepPos.
    INode* GetParentNode() const { return parent_; }
    void AttachChild(INode* node, int keepPos = 1);
    // Moves this node to the scene root (or out of any parent for a node outside a scene).
    void Detach(TimeValue t, int keepPos = 1);
    int NumberOfChildren() const { return int(children_.size()); }
    INode* GetChildNode(int i) const {
        return i >= 0 && size_t(i) < children_.size() ? children_[size_t(i)] : nullptr;
    }
    int IsRootNode() const { return isRoot_; }

    // Groups: a closed group's head and members, or an open group's.
    BOOL IsGroupHead() const { return (flags_ & GroupHead) && !(flags_ & GroupOpen); }
    BOOL IsOpenGroupHead() const { return (flags_ & GroupHead) && (flags_ & GroupOpen); }
    BOOL IsGroupMember() const { return (flags_ & GroupMember) && !(flags_ & MemberOpen); }
    BOOL IsOpenGroupMember() const { return (flags_ & GroupMember) && (flags_ & MemberOpen); }
    void SetGroupHead(BOOL b) { setFlag(GroupHead, b); }
    void SetGroupMember(BOOL b) { setFlag(GroupMember, b); }
    void SetGroupHeadOpen(BOOL b) { setFlag(GroupOpen, b); }
    void SetGroupMemberOpen(BOOL b) { setFlag(MemberOpen, b); }

    // Target (look-at) node of a camera or light node.
    INode* GetTarget() const { return target_; }
    void SetTarget(INode* target);
    // The node this node is the target of (null when it is none's).
    INode* GetLookatNode() const;
    BOOL IsTarget() const { return GetLookatNode() != nullptr; }
    // Set by an object's HitTest when the line to its target was hit: a click there selects the node
    // together with its target. The host clears it before each hit test.
    void SetTargetNodePair(int onOff) { targetPair_ = onOff != 0; }
    int GetTargetNodePair() const { return targetPair_ ? 1 : 0; }

    // Transform controller (control.h); the node does not own it. Null: the node's own transform.
    Control* GetTMController() const { return tmController_; }
    void SetTMController(Control* c) { tmController_ = c; }

    DWORD GetWireColor() const { return wireColor_; }
    void SetWireColor(DWORD c);

    // Material (imtl.h completes Mtl where these are used).
    template <class M = Mtl>
    M* GetMtl() const {
        return dynamic_cast<M*>(mtl_);
    }
    template <class M>
    void SetMtl(M* m) {
        SetMtlRef(m);
    }
    void SetMtl(std::nullptr_t) { SetMtlRef(nullptr); }
    ReferenceTarget* GetMtlRef() const { return mtl_; }
    void SetMtlRef(ReferenceTarget* m);

    // Render properties.
    BOOL Renderable() const { return flags_ & RenderableFlag ? TRUE : FALSE; }
    void SetRenderable(BOOL b) { setFlag(RenderableFlag, b); }
    BOOL CastShadows() const { return flags_ & CastShadowsFlag ? TRUE : FALSE; }
    void SetCastShadows(BOOL b) { setFlag(CastShadowsFlag, b); }
    BOOL RcvShadows() const { return flags_ & RcvShadowsFlag ? TRUE : FALSE; }
    void SetRcvShadows(BOOL b) { setFlag(RcvShadowsFlag, b); }
    BOOL GetPrimaryVisibility() const { return flags_ & PrimaryVisFlag ? TRUE : FALSE; }
    void SetPrimaryVisibility(BOOL b) { setFlag(PrimaryVisFlag, b); }
    BOOL GetSecondaryVisibility() const { return flags_ & SecondaryVisFlag ? TRUE : FALSE; }
    void SetSecondaryVisibility(BOOL b) { setFlag(SecondaryVisFlag, b); }
    // Render visibility in 0..1 (not animated).
    float GetVisibility(TimeValue t, Interval* valid = nullptr) const { return visibility_; }
    void SetVisibility(TimeValue t, float vis);

    // Display state. Selection is set through Interface::SelectNode.
    int Selected() const { return flags_ & SelectedFlag ? 1 : 0; }
    int IsFrozen() const { return flags_ & FrozenFlag ? 1 : 0; }
    void Freeze(BOOL onOff) { setFlag(FrozenFlag, onOff, PART_DISPLAY); }
    int IsHidden(DWORD hflags = 0, BOOL forRenderer = FALSE) const { return flags_ & HiddenFlag ? 1 : 0; }
    void Hide(BOOL onOff) { setFlag(HiddenFlag, onOff, PART_DISPLAY); }

    Object* GetObjectRef() const { return obj_; }
    void SetObjectRef(Object* o);
    // The object at the end of its modifier stack at t. The state stays valid until the node's
    // object changes or is evaluated again.
    const ObjectState& EvalWorldState(TimeValue t, BOOL evalHidden = TRUE);
    void InvalidateWS() { wsValid_ = NEVER; }

    // ReferenceTarget.
    Class_ID ClassID() override { return NODE_CLASS_ID; }
    SClass_ID SuperClassID() override { return BASENODE_CLASS_ID; }
    void GetClassName(MSTR& s) override { s = _M("Node"); }
    int NumRefs() override { return 3; }
    RefTargetHandle GetReference(int i) override;
    int NumSubs() override { return 2; }
    Animatable* SubAnim(int i) override { return i < 2 ? GetReference(i) : nullptr; }
    MSTR SubAnimName(int i) override { return i == 0 ? MSTR(_M("Object")) : MSTR(_M("Material")); }
    RefResult NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                               RefMessage message) override;
    // Nodes are not cloned with what references them: clones share the node.
    ReferenceTarget* Clone(RemapDir& remap) override { return this; }
    IOResult Save(ISave* isave) override;
    IOResult Load(ILoad* iload) override;

    // The scene's bookkeeping.
    void SetHandle(ULONG h) { handle_ = h; }
    void SetSelectedFlag(bool on) { setFlag(SelectedFlag, on, 0); }
    void MakeRoot() { isRoot_ = true; }
    // Takes the node out of its parent's children (the world placement follows with keepPos).
    void RemoveFromParent(bool keepPos);
    // The transform relative to the parent at t; setting it makes it constant (keys dropped).
    Matrix3 GetLocalTM(TimeValue t = 0) const { return localAt(t, nullptr); }
    void SetLocalTM(const Matrix3& tm);

protected:
    void SetReference(int i, RefTargetHandle rtarg) override;

private:
    enum : DWORD {
        RenderableFlag = 1 << 0,
        CastShadowsFlag = 1 << 1,
        RcvShadowsFlag = 1 << 2,
        PrimaryVisFlag = 1 << 3,
        SecondaryVisFlag = 1 << 4,
        SelectedFlag = 1 << 5,
        FrozenFlag = 1 << 6,
        HiddenFlag = 1 << 7,
        GroupHead = 1 << 8,
        GroupOpen = 1 << 9,
        GroupMember = 1 << 10,
        MemberOpen = 1 << 11,
    };
    static constexpr DWORD kDefaultFlags =
        RenderableFlag | CastShadowsFlag | RcvShadowsFlag | PrimaryVisFlag | SecondaryVisFlag;
    void setFlag(DWORD f, BOOL on, PartID part = PART_DISPLAY);
    void tmChanged();
    Matrix3 offsetTM() const;
    Matrix3 localAt(TimeValue t, Interval* valid) const;
    void setLocalAt(TimeValue t, const Matrix3& local);
    // Re-expresses the transform (every key) under another parent, keeping the world placement.
    void keepWorld(INode* oldParent, INode* newParent);

    struct TMKey {
        TimeValue t;
        Matrix3 tm; // relative to the parent
    };

    SmallWString name_;
    ULONG handle_ = 0;
    DWORD flags_ = kDefaultFlags;
    DWORD wireColor_ = MakeWireColor(88, 88, 225);
    float visibility_ = 1;
    Matrix3 localTM_;           // while there are no keys
    std::vector<TMKey> tmKeys_; // ascending times
    Point3 offsetPos_;
    Quat offsetRot_;
    ScaleValue offsetScale_;
    INode* parent_ = nullptr;
    std::vector<INode*> children_;
    bool isRoot_ = false;
    Object* obj_ = nullptr;
    ReferenceTarget* mtl_ = nullptr;
    INode* target_ = nullptr;
    Control* tmController_ = nullptr;
    bool targetPair_ = false;
    ObjectState ws_;
    Interval wsValid_ = NEVER;
};

// t as a node (null when it is none), without a dynamic_cast.
inline INode* AsNode(ReferenceTarget* t) {
    return t && t->GetHostKind() == ReferenceTarget::HostKind::Node ? static_cast<INode*>(t) : nullptr;
}
