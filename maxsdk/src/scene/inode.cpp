#include <algorithm>
#include <iterator>
#include <string>
#include "inode.h"
#include "maxapi.h"
#include "scene_state.h"

namespace {
// True for a node below the scene's root (the root itself is not one of the scene's named nodes)
// while the scene keeps its names.
bool underRoot(const INode* n) {
    if (!n || n->IsRootNode() || !TheScene().names.tracking()) return false;
    for (const INode* p = n->GetParentNode(); p; p = p->GetParentNode())
        if (p->IsRootNode()) return true;
    return false;
}
} // namespace

INode::INode() { LockAutoDelete(true); }

INode::~INode() {
    // Children outlive a parent deleted outside the scene's control: they become parentless.
    for (INode* c : children_)
        c->parent_ = nullptr;
    RemoveFromParent(false);
}

void INode::SetName(const MCHAR* s) {
    if (underRoot(this)) {
        SceneNames& names = TheScene().names;
        names.remove(name_.view());
        name_.assign(s ? s : L"");
        names.add(name_.view());
    } else {
        name_.assign(s ? s : L"");
    }
    NotifyDependents(FOREVER, PART_ALL, REFMSG_NODE_NAMECHANGE);
}

void INode::setFlag(DWORD f, BOOL on, PartID part) {
    DWORD old = flags_;
    flags_ = on ? (flags_ | f) : (flags_ & ~f);
    if (flags_ != old && part) NotifyDependents(FOREVER, part, REFMSG_CHANGE);
}

Matrix3 INode::GetParentTM(TimeValue t) { return parent_ ? parent_->GetNodeTM(t) : Matrix3(); }

Matrix3 INode::GetNodeTM(TimeValue t, Interval* valid) {
    return isRoot_ ? Matrix3() : localTM_ * GetParentTM(t);
}

void INode::SetNodeTM(TimeValue t, const Matrix3& tm) {
    if (isRoot_ || !IsFinite(tm)) return;
    localTM_ = tm * Inverse(GetParentTM(t));
    tmChanged();
}

void INode::SetLocalTM(const Matrix3& tm) {
    if (!IsFinite(tm)) return;
    localTM_ = tm;
    tmChanged();
}

// Children move with their parent: each hears of its own transform change.
void INode::tmChanged() {
    NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
    for (INode* c : children_)
        c->tmChanged();
}

Matrix3 INode::offsetTM() const {
    Matrix3 rot, axes;
    offsetScale_.q.MakeMatrix(axes);
    Matrix3 scale = Inverse(axes) * ScaleMatrix(offsetScale_.s) * axes;
    offsetRot_.MakeMatrix(rot);
    return scale * rot * TransMatrix(offsetPos_);
}

Matrix3 INode::GetObjectTM(TimeValue t, Interval* valid) { return offsetTM() * GetNodeTM(t, valid); }

void INode::SetObjOffsetPos(const Point3& p) {
    if (!IsFinite(p)) return;
    offsetPos_ = p;
    NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}
void INode::SetObjOffsetRot(const Quat& q) {
    if (!IsFinite(Point3(q.x, q.y, q.z)) || !std::isfinite(q.w)) return;
    offsetRot_ = q;
    NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}
void INode::SetObjOffsetScale(const ScaleValue& sv) {
    if (!IsFinite(sv.s)) return;
    offsetScale_ = sv;
    NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}

void INode::RemoveFromParent(bool keepPos) {
    if (!parent_) return;
    if (underRoot(this)) TheScene().names.removeTree(this);
    Matrix3 world = keepPos ? GetNodeTM(0) : Matrix3();
    // From the back: deleting a scene removes the last children first.
    auto& sib = parent_->children_;
    auto it = std::find(sib.rbegin(), sib.rend(), this);
    if (it != sib.rend()) sib.erase(std::next(it).base());
    parent_ = nullptr;
    if (keepPos) localTM_ = world;
}

void INode::AttachChild(INode* node, int keepPos) {
    if (!node || node == this || node->isRoot_) return;
    // A node cannot become a child of its own descendant.
    for (INode* p = this; p; p = p->parent_)
        if (p == node) return;
    Matrix3 world = node->GetNodeTM(0);
    node->RemoveFromParent(false);
    node->parent_ = this;
    children_.push_back(node);
    if (underRoot(node)) TheScene().names.addTree(node);
    if (keepPos) node->localTM_ = world * Inverse(GetNodeTM(0));
    node->tmChanged();
}

void INode::Detach(TimeValue t, int keepPos) {
    if (!parent_ || parent_->isRoot_) return;
    INode* root = parent_;
    while (root->parent_)
        root = root->parent_;
    if (root->isRoot_)
        root->AttachChild(this, keepPos);
    else {
        RemoveFromParent(keepPos != 0);
        tmChanged();
    }
}

void INode::SetTarget(INode* target) {
    if (target == this) return;
    ReplaceReference(NODE_TARGET_REF, target);
    NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}

INode* INode::GetLookatNode() const {
    for (ReferenceMaker* d : Dependents())
        if (auto* n = dynamic_cast<INode*>(d); n && n->target_ == this) return n;
    return nullptr;
}

void INode::SetWireColor(DWORD c) {
    wireColor_ = c & 0xFFFFFF;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_NODE_WIRECOLOR_CHANGED);
}

void INode::SetMtlRef(ReferenceTarget* m) {
    ReplaceReference(NODE_MTL_REF, m);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_NODE_MATERIAL_CHANGED);
}

void INode::SetVisibility(TimeValue t, float vis) {
    if (std::isnan(vis)) return;
    visibility_ = vis < 0 ? 0 : (vis > 1 ? 1 : vis);
    NotifyDependents(FOREVER, PART_DISPLAY, REFMSG_CHANGE);
}

void INode::SetObjectRef(Object* o) {
    ReplaceReference(NODE_OBJ_REF, o);
    NotifyDependents(FOREVER, PART_ALL | PART_OBJECT_TYPE, REFMSG_CHANGE);
}

RefTargetHandle INode::GetReference(int i) {
    switch (i) {
    case NODE_OBJ_REF:
        return obj_;
    case NODE_MTL_REF:
        return mtl_;
    case NODE_TARGET_REF:
        return target_;
    default:
        return nullptr;
    }
}

void INode::SetReference(int i, RefTargetHandle rtarg) {
    switch (i) {
    case NODE_OBJ_REF:
        obj_ = dynamic_cast<Object*>(rtarg);
        wsValid_ = NEVER;
        break;
    case NODE_MTL_REF:
        mtl_ = rtarg;
        break;
    case NODE_TARGET_REF:
        target_ = dynamic_cast<INode*>(rtarg);
        break;
    default:
        break;
    }
}

RefResult INode::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message) {
    if (hTarget == obj_ || hTarget == target_) wsValid_ = NEVER;
    return REF_SUCCEED;
}

const ObjectState& INode::EvalWorldState(TimeValue t, BOOL) {
    if (!obj_) {
        ws_ = ObjectState();
        return ws_;
    }
    // A derived object caches its own result; other objects are cached here by validity.
    auto* derived = dynamic_cast<IDerivedObject*>(obj_);
    if (!derived && wsValid_.InInterval(t)) return ws_;
    Object* base = obj_->FindBaseObject();
    if (target_) {
        if (auto* cam = dynamic_cast<CameraObject*>(base))
            cam->UpdateTargDistance(t, this);
        else if (auto* light = dynamic_cast<LightObject*>(base))
            light->UpdateTargDistance(t, this);
    }
    ws_ = derived ? derived->Evaluate(t, this) : obj_->Eval(t);
    Interval v = ws_.Validity(t);
    wsValid_ = derived || target_ || !v.InInterval(t) ? NEVER : v;
    return ws_;
}

// Stored layout: 0x0100 name (UTF-8 chunk), 0x0110 handle, 0x0120 local transform (12 floats),
// 0x0130 object offset (position, rotation quaternion, scale, scale axes), 0x0140 flags, wire
// colour and visibility. Hierarchy lives in the scene's own data.
namespace {
constexpr USHORT kNameChunk = 0x0100;
constexpr USHORT kHandleChunk = 0x0110;
constexpr USHORT kTMChunk = 0x0120;
constexpr USHORT kOffsetChunk = 0x0130;
constexpr USHORT kStateChunk = 0x0140;
} // namespace

IOResult INode::Save(ISave* isave) {
    isave->BeginChunk(kNameChunk);
    isave->WriteWString(name_.c_str());
    isave->EndChunk();
    isave->BeginChunk(kHandleChunk);
    isave->WriteValue(std::uint32_t(handle_));
    isave->EndChunk();
    isave->BeginChunk(kTMChunk);
    for (int r = 0; r < 4; ++r)
        isave->WriteValue(localTM_.GetRow(r));
    isave->EndChunk();
    isave->BeginChunk(kOffsetChunk);
    isave->WriteValue(offsetPos_);
    isave->WriteValue(offsetRot_);
    isave->WriteValue(offsetScale_.s);
    isave->WriteValue(offsetScale_.q);
    isave->EndChunk();
    isave->BeginChunk(kStateChunk);
    isave->WriteValue(std::uint32_t(flags_));
    isave->WriteValue(std::uint32_t(wireColor_));
    IOResult r = isave->WriteValue(visibility_);
    isave->EndChunk();
    return r;
}

IOResult INode::Load(ILoad* iload) {
    IOResult r;
    while ((r = iload->OpenChunk()) == IO_OK) {
        bool ok = true;
        switch (iload->CurChunkID()) {
        case kNameChunk: {
            MSTR name;
            ok = iload->ReadWStringChunk(name) == IO_OK;
            name_.assign(name);
            break;
        }
        case kHandleChunk: {
            std::uint32_t h = 0;
            ok = iload->ReadValue(h) == IO_OK;
            handle_ = h;
            break;
        }
        case kTMChunk: {
            Point3 rows[4];
            for (Point3& p : rows)
                ok = ok && iload->ReadValue(p) == IO_OK;
            localTM_ = Matrix3(rows[0], rows[1], rows[2], rows[3]);
            break;
        }
        case kOffsetChunk:
            ok = iload->ReadValue(offsetPos_) == IO_OK && iload->ReadValue(offsetRot_) == IO_OK &&
                 iload->ReadValue(offsetScale_.s) == IO_OK && iload->ReadValue(offsetScale_.q) == IO_OK;
            break;
        case kStateChunk: {
            std::uint32_t f = 0, w = 0;
            ok = iload->ReadValue(f) == IO_OK && iload->ReadValue(w) == IO_OK &&
                 iload->ReadValue(visibility_) == IO_OK;
            // Selection belongs to the session, not the file.
            flags_ = f & ~DWORD(SelectedFlag);
            wireColor_ = w & 0xFFFFFF;
            break;
        }
        default:
            break;
        }
        if (!ok) {
            iload->SetError("node data chunk " + std::to_string(iload->CurChunkID()) + " is truncated");
            return IO_ERROR;
        }
        if (iload->CloseChunk() != IO_OK) return IO_ERROR;
    }
    return r == IO_END ? IO_OK : r;
}

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, INode*& v, Interval& valid, int tabIndex) {
    ReferenceTarget* r = nullptr;
    if (!GetValue(id, t, r, valid, tabIndex)) return FALSE;
    v = dynamic_cast<INode*>(r);
    return TRUE;
}

INode* IParamBlock2::GetINode(ParamID id, TimeValue t, int tabIndex) {
    return read<INode*>(id, t, tabIndex, nullptr);
}
