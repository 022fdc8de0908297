/*
 * Node hierarchy and transforms for the scene. Each INode keeps a parent pointer, a child list, a
 * local transform, an object offset, and references to its object, material and target. The local
 * transform is either constant or a list of timed keys. A world transform is the local transform
 * multiplied by each ancestor's world transform, and every transform change is announced to the
 * node and, recursively, to its children. Nodes below the scene root keep their names counted in
 * the scene's name table, so renaming, attaching and removing update those counts. Save writes
 * tagged chunks; Load reads them back and rejects keys that are not finite or not strictly
 * increasing in time.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include "inode.h"
#include "maxapi.h"
#include "scene_state.h"

namespace {

// Rotation of a matrix's upper 3 x 3 rows given as orthonormal rows (inverse of Quat::MakeMatrix).
Quat quatOfRows(const Point3 r[3]) {
    const float m00 = r[0].x, m01 = r[0].y, m02 = r[0].z, m10 = r[1].x, m11 = r[1].y, m12 = r[1].z,
                m20 = r[2].x, m21 = r[2].y, m22 = r[2].z;
    // The divisor s comes from the largest of the trace and the three diagonal terms, so s stays
    // well away from zero. For identity rows the trace is 3, s = sqrt(4) * 2 = 4, and the result
    // is (0, 0, 0, 1).
    const float trace = m00 + m11 + m22;
    Quat q;
    if (trace > 0.f) {
        const float s = std::sqrt(trace + 1.f) * 2.f;
        q = Quat((m12 - m21) / s, (m20 - m02) / s, (m01 - m10) / s, 0.25f * s);
    } else if (m00 >= m11 && m00 >= m22) {
        // std::max guards against a slightly negative sum from rounding when the rows are only
        // nearly orthonormal.
        const float s = std::sqrt(std::max(1.f + m00 - m11 - m22, 0.f)) * 2.f;
        q = Quat(0.25f * s, (m01 + m10) / s, (m20 + m02) / s, (m12 - m21) / s);
    } else if (m11 >= m22) {
        const float s = std::sqrt(std::max(1.f + m11 - m00 - m22, 0.f)) * 2.f;
        q = Quat((m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m20 - m02) / s);
    } else {
        const float s = std::sqrt(std::max(1.f + m22 - m00 - m11, 0.f)) * 2.f;
        q = Quat((m20 + m02) / s, (m12 + m21) / s, 0.25f * s, (m01 - m10) / s);
    }
    return q;
}

Quat slerp(Quat a, Quat b, float u) {
    // d is the cosine of half the angle between the rotations. Since q and -q are the same
    // rotation, a negative d flips b so the blend takes the shorter arc.
    float d = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    if (d < 0.f) {
        b = Quat(-b.x, -b.y, -b.z, -b.w);
        d = -d;
    }
    float wa = 1.f - u, wb = u;
    // Near d = 1 the sine below approaches zero, so close rotations keep the linear weights 1 - u
    // and u. Otherwise, with d = 0 and u = 0.5, angle is pi/2, s is 1, and both weights are
    // sin(pi/4), about 0.707.
    if (d < 0.9995f) {
        const float angle = std::acos(d), s = std::sin(angle);
        wa = std::sin(wa * angle) / s;
        wb = std::sin(wb * angle) / s;
    }
    Quat q(wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w);
    // Renormalising turns the linear-weight blend, which is shorter than unit length, back into a
    // unit quaternion.
    const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    return Quat(q.x / n, q.y / n, q.z / n, q.w / n);
}

// A transform as scale along its own axes, rotation and position; false for a degenerate one.
bool decompose(const Matrix3& m, Point3& scale, Quat& rot) {
    Point3 rows[3] = {m.GetRow(0), m.GetRow(1), m.GetRow(2)};
    for (int i = 0; i < 3; ++i) {
        // Each row's length is its axis scale, and the row is then normalised. Rows (2,0,0),
        // (0,3,0), (0,0,1) give scale (2, 3, 1) and identity rotation. The test also fails on NaN,
        // since NaN > 1e-12 is false.
        scale[i] = rows[i].Length();
        if (!(scale[i] > 1e-12f)) return false;
        rows[i] = rows[i] / scale[i];
    }
    if (DotProd(CrossProd(rows[0], rows[1]), rows[2]) < 0.f) { // mirrored: the first axis takes the sign
        scale.x = -scale.x;
        rows[0] = -rows[0];
    }
    rot = quatOfRows(rows);
    return true;
}

Matrix3 interpolate(const Matrix3& a, const Matrix3& b, float u) {
    Point3 sa, sb;
    Quat qa, qb;
    // Position is always interpolated linearly, whichever path the rest takes.
    const Point3 pos = a.GetTrans() + (b.GetTrans() - a.GetTrans()) * u;
    // When either matrix has a zero-length axis, its rotation cannot be extracted, so the upper
    // rows are blended linearly instead.
    if (!decompose(a, sa, qa) || !decompose(b, sb, qb)) {
        Point3 rows[3];
        for (int i = 0; i < 3; ++i)
            rows[i] = a.GetRow(i) + (b.GetRow(i) - a.GetRow(i)) * u;
        return Matrix3(rows[0], rows[1], rows[2], pos);
    }
    // Otherwise the rotation is slerped and the per-axis scales are blended linearly, and each
    // rotated row is multiplied back by its own axis scale.
    Matrix3 r;
    slerp(qa, qb, u).MakeMatrix(r);
    const Point3 s = sa + (sb - sa) * u;
    return Matrix3(r.GetRow(0) * s.x, r.GetRow(1) * s.y, r.GetRow(2) * s.z, pos);
}

// True for a node below the scene's root (the root itself is not one of the scene's named nodes)
// while the scene keeps its names.
bool underRoot(const INode* n) {
    if (!n || n->IsRootNode() || !TheScene().names.tracking()) return false;
    for (const INode* p = n->GetParentNode(); p; p = p->GetParentNode())
        if (p->IsRootNode()) return true;
    return false;
}
} // namespace

INode::INode() {
    hostKind_ = HostKind::Node;
    LockAutoDelete(true);
}

INode::~INode() {
    // Children outlive a parent deleted outside the scene's control: they become parentless.
    for (INode* c : children_)
        c->parent_ = nullptr;
    // Takes this node out of its parent's child list and, when it is below the root, takes its
    // subtree's names out of the scene's counts.
    RemoveFromParent(false);
}

void INode::SetName(const MCHAR* s) {
    // Below the root, the old name leaves the counts before the new one enters, so renaming to the
    // same name leaves its count unchanged. A null name is stored as empty.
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
    // Dependents hear only of a real change in the bits, and only when a part is given; a zero
    // part changes the flag silently.
    if (flags_ != old && part) NotifyDependents(FOREVER, part, REFMSG_CHANGE);
}

Matrix3 INode::GetParentTM(TimeValue t) { return parent_ ? parent_->GetNodeTM(t) : Matrix3(); }

Matrix3 INode::GetNodeTM(TimeValue t, Interval* valid) {
    // The root always has the identity transform, whatever its stored local transform. Each level
    // multiplies its local transform on the left of the parent's world transform and narrows valid
    // with its own keys.
    if (isRoot_) return Matrix3();
    const Matrix3 local = localAt(t, valid);
    return parent_ ? local * parent_->GetNodeTM(t, valid) : local;
}

void INode::SetNodeTM(TimeValue t, const Matrix3& tm) {
    // The world transform given is turned into a local one by removing the parent's world
    // transform at t. The root and non-finite matrices are ignored.
    if (isRoot_ || !IsFinite(tm)) return;
    setLocalAt(t, tm * Inverse(GetParentTM(t)));
    tmChanged();
}

std::vector<TimeValue> INode::GetTMKeyTimes() const {
    std::vector<TimeValue> times;
    for (const TMKey& k : tmKeys_)
        times.push_back(k.t);
    return times;
}

void INode::SetLocalTM(const Matrix3& tm) {
    if (!IsFinite(tm)) return;
    // Discarding all keys makes the node's transform constant at tm for every time.
    tmKeys_.clear();
    localTM_ = tm;
    tmChanged();
}

Matrix3 INode::localAt(TimeValue t, Interval* valid) const {
    // Without keys the constant transform holds for all time, and valid is left as it is. Keys
    // have strictly increasing times, which Load checks and setLocalAt keeps.
    if (tmKeys_.empty()) return localTM_;
    const auto& k = tmKeys_;
    if (t <= k.front().t) {
        if (valid) *valid &= Interval(TIME_NegInfinity, k.front().t);
        return k.front().tm;
    }
    if (t >= k.back().t) {
        if (valid) *valid &= Interval(k.back().t, TIME_PosInfinity);
        return k.back().tm;
    }
    // upper_bound finds the first key after t, so lo->t <= t < hi->t. With keys at 0 and 100 and t
    // = 25, lo is the key at 0, hi is the key at 100, and the blend factor is 0.25.
    auto hi =
        std::upper_bound(k.begin(), k.end(), t, [](TimeValue tv, const TMKey& key) { return tv < key.t; });
    auto lo = hi - 1;
    // Equal neighbouring keys give a constant span; otherwise the result holds only at the instant
    // t.
    if (valid) *valid &= lo->tm == hi->tm ? Interval(lo->t, hi->t) : Interval(t, t);
    return interpolate(lo->tm, hi->tm, float(double(t - lo->t) / double(hi->t - lo->t)));
}

void INode::setLocalAt(TimeValue t, const Matrix3& local) {
    // lower_bound finds the first key at or after t, which is where a new key keeps the list in
    // order.
    auto at = std::lower_bound(tmKeys_.begin(), tmKeys_.end(), t,
                               [](const TMKey& key, TimeValue tv) { return key.t < tv; });
    const bool keyAtT = at != tmKeys_.end() && at->t == t;
    // Even with animation on, a first edit at time 0 on a keyless node only sets the constant
    // transform.
    if (AnimateOn() && (t != 0 || !tmKeys_.empty())) {
        if (tmKeys_.empty()) {
            // The first key pair holds the old constant at 0 and the new value at t. A negative t
            // is swapped to the front, so t = -10 gives keys at -10 and then 0.
            tmKeys_ = {{0, localTM_}, {t, local}};
            if (t < 0) std::swap(tmKeys_[0], tmKeys_[1]);
        } else if (keyAtT) {
            at->tm = local;
        } else {
            tmKeys_.insert(at, TMKey{t, local});
        }
    } else if (keyAtT) {
        at->tm = local;
    } else if (!tmKeys_.empty()) {
        // Every key moves by the change at t; interpolation commutes with it, so t lands on local.
        const Matrix3 change = Inverse(localAt(t, nullptr)) * local;
        for (TMKey& k : tmKeys_)
            k.tm = k.tm * change;
    } else {
        localTM_ = local;
    }
}

void INode::keepWorld(INode* oldParent, INode* newParent) {
    // For each time, rebased turns a local transform under oldParent into one giving the same
    // world transform under newParent; null stands for no parent.
    auto rebased = [&](const Matrix3& local, TimeValue t) {
        const Matrix3 world = oldParent ? local * oldParent->GetNodeTM(t) : local;
        return newParent ? world * Inverse(newParent->GetNodeTM(t)) : world;
    };
    // The constant transform is rebased against the parents' transforms at time 0, and each key
    // against them at its own time.
    localTM_ = rebased(localTM_, 0);
    for (TMKey& k : tmKeys_)
        k.tm = rebased(k.tm, k.t);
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
    // Conjugating by the axis rotation scales along the axes given by offsetScale_.q. The offset
    // then applies scale, rotation and translation in that order.
    Matrix3 scale = Inverse(axes) * ScaleMatrix(offsetScale_.s) * axes;
    offsetRot_.MakeMatrix(rot);
    return scale * rot * TransMatrix(offsetPos_);
}

// The offset applies before the node's world transform, so it places the object inside the node's
// frame.
Matrix3 INode::GetObjectTM(TimeValue t, Interval* valid) { return offsetTM() * GetNodeTM(t, valid); }

void INode::SetObjOffsetPos(const Point3& p) {
    if (!IsFinite(p)) return;
    offsetPos_ = p;
    NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}
void INode::SetObjOffsetRot(const Quat& q) {
    // All four quaternion components must be finite; the first three are checked together as a
    // Point3.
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
    // Names are removed before parent_ is cleared, because underRoot needs the parent chain to see
    // the root.
    if (underRoot(this)) TheScene().names.removeTree(this);
    // Rebasing with no new parent turns the local transform into the world transform.
    if (keepPos) keepWorld(parent_, nullptr);
    // From the back: deleting a scene removes the last children first.
    auto& sib = parent_->children_;
    auto it = std::find(sib.rbegin(), sib.rend(), this);
    // std::next(it).base() turns the reverse iterator into the forward iterator of the same
    // element.
    if (it != sib.rend()) sib.erase(std::next(it).base());
    parent_ = nullptr;
}

void INode::AttachChild(INode* node, int keepPos) {
    // Null, self and the root are rejected.
    if (!node || node == this || node->isRoot_) return;
    // A node cannot become a child of its own descendant.
    for (INode* p = this; p; p = p->parent_)
        if (p == node) return;
    // Rebasing happens before RemoveFromParent clears node->parent_, which keepWorld needs as the
    // old parent.
    if (keepPos) node->keepWorld(node->parent_, this);
    node->RemoveFromParent(false);
    node->parent_ = this;
    children_.push_back(node);
    // Names are added only after the new parent link exists, so underRoot can reach the root.
    if (underRoot(node)) TheScene().names.addTree(node);
    // The moved subtree hears of its new world transform.
    node->tmChanged();
}

void INode::Detach(TimeValue t, int keepPos) {
    // A node with no parent, or already directly below the root, is left as it is.
    if (!parent_ || parent_->isRoot_) return;
    INode* root = parent_;
    while (root->parent_)
        root = root->parent_;
    // In a tree under the scene root, the node is reattached to the root and so stays in the
    // scene; in a detached tree it simply loses its parent.
    if (root->isRoot_)
        root->AttachChild(this, keepPos);
    else {
        RemoveFromParent(keepPos != 0);
        tmChanged();
    }
}

void INode::SetTarget(INode* target) {
    // A node cannot target itself; null clears the target.
    if (target == this) return;
    ReplaceReference(NODE_TARGET_REF, target);
    NotifyDependents(FOREVER, PART_TM, REFMSG_CHANGE);
}

INode* INode::GetLookatNode() const {
    // Searches the nodes that depend on this one and returns the first whose target is this node,
    // or null.
    for (ReferenceMaker* d : Dependents())
        if (auto* n = dynamic_cast<INode*>(d); n && n->target_ == this) return n;
    return nullptr;
}

void INode::SetWireColor(DWORD c) {
    // Only the low 24 bits are kept.
    wireColor_ = c & 0xFFFFFF;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_NODE_WIRECOLOR_CHANGED);
}

void INode::SetMtlRef(ReferenceTarget* m) {
    ReplaceReference(NODE_MTL_REF, m);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_NODE_MATERIAL_CHANGED);
}

void INode::SetVisibility(TimeValue t, float vis) {
    // NaN is ignored and other values are clamped to [0, 1], so 1.5 becomes 1. t is unused, so
    // visibility is one value for all times.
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
        obj_ = AsObject(rtarg);
        // A new object invalidates the cached world state.
        wsValid_ = NEVER;
        break;
    case NODE_MTL_REF:
        mtl_ = rtarg;
        break;
    case NODE_TARGET_REF:
        target_ = AsNode(rtarg);
        break;
    default:
        break;
    }
}

RefResult INode::NotifyRefChanged(const Interval&, RefTargetHandle hTarget, PartID&, RefMessage message) {
    // Any change from the object or the target invalidates the cached world state; the message
    // itself is not examined.
    if (hTarget == obj_ || hTarget == target_) wsValid_ = NEVER;
    return REF_SUCCEED;
}

const ObjectState& INode::EvalWorldState(TimeValue t, BOOL) {
    // With no object, an empty state is returned.
    if (!obj_) {
        ws_ = ObjectState();
        return ws_;
    }
    // A derived object caches its own result; other objects are cached here by validity.
    auto* derived = dynamic_cast<IDerivedObject*>(obj_);
    if (!derived && wsValid_.InInterval(t)) return ws_;
    Object* base = obj_->FindBaseObject();
    // A camera or light with a target has its target distance updated before it is evaluated.
    if (target_) {
        if (auto* cam = dynamic_cast<CameraObject*>(base))
            cam->UpdateTargDistance(t, this);
        else if (auto* light = dynamic_cast<LightObject*>(base))
            light->UpdateTargDistance(t, this);
    }
    ws_ = derived ? derived->Evaluate(t, this) : obj_->Eval(t);
    Interval v = ws_.Validity(t);
    // The cache is reused only for an untargeted, non-derived object whose reported validity
    // contains t. Otherwise NEVER forces the next call to evaluate again.
    wsValid_ = derived || target_ || !v.InInterval(t) ? NEVER : v;
    return ws_;
}

// Stored layout: 0x0100 name (UTF-8 chunk), 0x0110 handle, 0x0120 local transform (12 floats),
// 0x0130 object offset (position, rotation quaternion, scale, scale axes), 0x0140 flags, wire
// colour and visibility, 0x0150 transform keys (scenes without it hold a constant transform).
// Hierarchy lives in the scene's own data.
namespace {
constexpr USHORT kNameChunk = 0x0100;
constexpr USHORT kHandleChunk = 0x0110;
constexpr USHORT kTMChunk = 0x0120;
constexpr USHORT kOffsetChunk = 0x0130;
constexpr USHORT kStateChunk = 0x0140;
constexpr USHORT kTMKeysChunk = 0x0150; // count, then per key: time and 12 floats; absent when constant
} // namespace

IOResult INode::Save(ISave* isave) {
    // Chunks are written in the fixed order listed above, and the key chunk is left out when the
    // transform is constant.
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
    // The result returned is the visibility write's, or the last key row's when keys are written.
    IOResult r = isave->WriteValue(visibility_);
    isave->EndChunk();
    if (!tmKeys_.empty()) {
        isave->BeginChunk(kTMKeysChunk);
        isave->WriteValue(std::uint32_t(tmKeys_.size()));
        for (const TMKey& k : tmKeys_) {
            isave->WriteValue(std::int32_t(k.t));
            for (int row = 0; row < 4; ++row)
                r = isave->WriteValue(k.tm.GetRow(row));
        }
        isave->EndChunk();
    }
    return r;
}

IOResult INode::Load(ILoad* iload) {
    IOResult r;
    // Chunks are read in any order until OpenChunk stops returning IO_OK; IO_END there is the
    // normal end and becomes IO_OK. Unknown chunk ids are skipped.
    while ((r = iload->OpenChunk()) == IO_OK) {
        bool ok = true;
        switch (iload->CurChunkID()) {
        case kNameChunk: {
            std::string utf8; // a usual name stays in the string's own room
            ok = iload->ReadCStringChunk(utf8) == IO_OK;
            name_.assignUTF8(utf8);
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
        case kTMKeysChunk: {
            std::uint32_t count = 0;
            ok = iload->ReadValue(count) == IO_OK;
            std::vector<TMKey> keys;
            // Reading stops at the first failed value, and the truncation error below reports it.
            for (std::uint32_t i = 0; ok && i < count; ++i) {
                std::int32_t t = 0;
                Point3 rows[4];
                ok = iload->ReadValue(t) == IO_OK;
                for (Point3& p : rows)
                    ok = ok && iload->ReadValue(p) == IO_OK;
                keys.push_back({TimeValue(t), Matrix3(rows[0], rows[1], rows[2], rows[3])});
            }
            // Keys replace tmKeys_ only if every matrix is finite and times strictly increase,
            // which localAt's binary search needs. On failure the error is set and the current
            // keys remain.
            if (ok && !std::all_of(keys.begin(), keys.end(), [](const TMKey& k) { return IsFinite(k.tm); })) {
                iload->SetError("node transform keys hold values that are not finite");
                return IO_ERROR;
            }
            if (ok && std::adjacent_find(keys.begin(), keys.end(), [](const TMKey& a, const TMKey& b) {
                          return b.t <= a.t;
                      }) != keys.end()) {
                iload->SetError("node transform keys are out of order");
                return IO_ERROR;
            }
            tmKeys_ = std::move(keys);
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
    // Reads the slot as a general reference. If it is not a node, v is null but TRUE is still
    // returned.
    if (!GetValue(id, t, r, valid, tabIndex)) return FALSE;
    v = dynamic_cast<INode*>(r);
    return TRUE;
}

INode* IParamBlock2::GetINode(ParamID id, TimeValue t, int tabIndex) {
    // Null when the value cannot be read.
    return read<INode*>(id, t, tabIndex, nullptr);
}
