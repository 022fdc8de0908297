/*
 * Turns scene objects into evaluated state. A base object plus a stack of modifiers is evaluated
 * into an ObjectState, converting to a triangle object where a modifier needs one. The result is
 * cached per time interval and node. Intermediate objects made during evaluation are tracked so
 * that only they are deleted, never the base. Also gathers camera and light state through virtual
 * getters, saves and loads modifier flags and names, and draws a mesh in a viewport in the node's
 * wire color.
 */
#include <algorithm>
#include <cmath>
#include "gfx.h"
#include "inode.h"
#include "maxapi.h"
#include "object.h"

Interval ObjectState::Validity(TimeValue t) const {
    // The state holds only while both the transform and the object stay valid.
    Interval v = tmValid_;
    if (obj) v &= obj->ObjectValidity(t);
    return v;
}

void BaseObject::GetWorldBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) {
    box.Init();
    // Without a node the box stays empty. An empty local box is not transformed.
    if (!inode) return;
    Box3 local;
    GetLocalBoundBox(t, inode, vp, local);
    if (!local.IsEmpty()) box = local * inode->GetObjectTM(t);
}

Point2 View::ViewToScreen(Point3 p) {
    float half = screenW * 0.5f;
    // projType 1 is treated as parallel projection; other types divide by depth along -z.
    if (projType == 1) return Point2(half + p.x, screenH * 0.5f - p.y);
    // Points at or behind the eye plane divide by 1e-6 instead of zero or a negative depth.
    float z = p.z < -1e-6f ? -p.z : 1e-6f;
    // Example: screenW 640 and fov pi/2 give f = 320, so point (1,0,-2) maps to x = 320 + 0.5 *
    // 320 = 480.
    float f = half / std::tan(fov * 0.5f);
    return Point2(half + p.x / z * f, screenH * 0.5f - p.y / z * f);
}

Mesh* GeomObject::GetRenderMesh(TimeValue t, INode* inode, View& view, BOOL& needDelete) {
    // needDelete tells the caller whether it owns the returned Mesh.
    needDelete = FALSE;
    if (!CanConvertToType(TRIOBJ_CLASS_ID)) return nullptr;
    Object* o = ConvertToType(t, TRIOBJ_CLASS_ID);
    auto* tri = dynamic_cast<TriObject*>(o);
    if (!tri) {
        // A non-triangle result is discarded, unless it is this object.
        if (o && o != this) o->DeleteMe();
        return nullptr;
    }
    // Already a TriObject: its own mesh is returned, and the caller must not delete it.
    if (tri == static_cast<Object*>(this)) return &tri->mesh;
    // The mesh is moved out so the temporary object can be deleted.
    auto* m = new Mesh(std::move(tri->mesh));
    tri->DeleteMe();
    needDelete = TRUE;
    return m;
}

void GeomObject::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) {
    box.Init();
    if (!CanConvertToType(TRIOBJ_CLASS_ID)) return;
    Object* o = ConvertToType(t, TRIOBJ_CLASS_ID);
    if (auto* tri = dynamic_cast<TriObject*>(o)) box = tri->mesh.getBoundingBox();
    // The temporary conversion is deleted once its box is taken, unless it is this object.
    if (o && o != this) o->DeleteMe();
}

TriObject* CreateNewTriObject() { return new TriObject; }

ReferenceTarget* TriObject::Clone(RemapDir& remap) {
    auto* copy = new TriObject;
    copy->mesh = mesh;
    // Registered in remap so references to this object resolve to the copy.
    remap.AddEntry(this, copy);
    BaseClone(this, copy, remap);
    return copy;
}

IOResult TriObject::Save(ISave* isave) { return SaveMesh(isave, mesh); }
IOResult TriObject::Load(ILoad* iload) { return LoadMesh(iload, mesh); }

// Each getter may narrow valid to the interval where its value holds.
RefResult CameraObject::EvalCameraState(TimeValue t, Interval& valid, CameraState* cs) {
    cs->isOrtho = IsOrtho();
    cs->fov = GetFOV(t, valid);
    cs->tdist = GetTDist(t, valid);
    cs->manualClip = GetManualClip();
    cs->hither = GetClipDist(t, CAM_HITHER_CLIP, valid);
    cs->yon = GetClipDist(t, CAM_YON_CLIP, valid);
    cs->nearRange = GetEnvRange(t, ENV_NEAR_RANGE, valid);
    cs->farRange = GetEnvRange(t, ENV_FAR_RANGE, valid);
    return REF_SUCCEED;
}

RefResult LightObject::EvalLightState(TimeValue t, Interval& valid, LightState* ls) {
    Point3 c = GetRGBColor(t, valid);
    ls->color = Color(c.x, c.y, c.z);
    ls->intens = GetIntensity(t, valid);
    ls->hotsize = GetHotspot(t, valid);
    ls->fallsize = GetFallsize(t, valid);
    ls->aspect = GetAspect(t, valid);
    ls->useAtten = GetUseAtten();
    ls->attenStart = GetAtten(t, ATTEN_START, valid);
    ls->attenEnd = GetAtten(t, ATTEN_END, valid);
    ls->shadow = GetShadow();
    ls->on = GetUseLight();
    ls->overshoot = GetOvershoot();
    // Type, shape and affect flags come only from GenLight; other lights leave them as they were.
    // Directional wins over spot, and any other type is omni.
    if (auto* g = dynamic_cast<GenLight*>(this)) {
        int tp = g->Type();
        ls->type = g->IsDir() ? DIRECT_LGT : (tp == TSPOT_LIGHT || tp == FSPOT_LIGHT) ? SPOT_LGT : OMNI_LGT;
        ls->shape = g->GetSpotShape();
        ls->affectDiffuse = g->GetAffectDiffuse();
        ls->affectSpecular = g->GetAffectSpecular();
        ls->ambientOnly = g->GetAmbientOnly();
    }
    return REF_SUCCEED;
}

ModContext::~ModContext() {
    // The context owns its transform, box and local data.
    delete tm;
    delete box;
    delete localData;
}

MSTR Modifier::GetName() {
    // Prefers the name set on this modifier, then the class name, then empty.
    if (!name_.empty()) return name_;
    const MCHAR* n = GetObjectName();
    return n ? MSTR(n) : MSTR();
}

void Modifier::setEnabled(BOOL& flag, BOOL on) {
    // Serves all three enable flags. Dependents are notified only on an actual change.
    if (flag == on) return;
    flag = on;
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

namespace {
constexpr USHORT kModFlagsChunk = 0x2500;
constexpr USHORT kModNameChunk = 0x2501;
} // namespace

IOResult Modifier::Save(ISave* isave) {
    // Bit 1 is enabled, 2 viewports, 4 render. Example: enabled and render only is 5.
    std::uint32_t flags = (enabled_ ? 1u : 0u) | (enabledInViews_ ? 2u : 0u) | (enabledInRender_ ? 4u : 0u);
    isave->BeginChunk(kModFlagsChunk);
    IOResult r = isave->WriteValue(flags);
    isave->EndChunk();
    if (r != IO_OK) return r;
    // Written only when set, so loading without this chunk keeps the current name.
    if (!name_.empty()) {
        isave->BeginChunk(kModNameChunk);
        r = isave->WriteWString(name_.c_str());
        isave->EndChunk();
    }
    return r;
}

IOResult Modifier::Load(ILoad* iload) {
    IOResult r;
    while ((r = iload->OpenChunk()) == IO_OK) {
        switch (iload->CurChunkID()) {
        case kModFlagsChunk: {
            std::uint32_t flags = 0;
            if (iload->ReadValue(flags) != IO_OK) {
                iload->SetError("modifier flags are truncated");
                return IO_ERROR;
            }
            enabled_ = (flags & 1) != 0;
            enabledInViews_ = (flags & 2) != 0;
            enabledInRender_ = (flags & 4) != 0;
            break;
        }
        case kModNameChunk:
            if (iload->ReadWStringChunk(name_) != IO_OK) return IO_ERROR;
            break;
        default:
            break;
        }
        if (iload->CloseChunk() != IO_OK) return IO_ERROR;
    }
    // IO_END is the normal end of input; any other stop is passed back.
    return r == IO_END ? IO_OK : r;
}

IDerivedObject* CreateDerivedObject(Object* obj) {
    auto* d = new IDerivedObject;
    // The base object takes reference slot 0.
    if (obj) d->ReferenceObject(obj);
    return d;
}

IDerivedObject::~IDerivedObject() {
    // Owned intermediates are freed first. The stack also owns its contexts.
    clearCache();
    for (ModContext* mc : contexts_)
        delete mc;
}

void IDerivedObject::clearCache() {
    std::vector<Object*> owned;
    // Swapped out first so owned_ is already empty while the objects are deleted.
    owned.swap(owned_);
    for (Object* o : owned)
        o->DeleteMe();
    cache_ = ObjectState();
    // NEVER forces the next Evaluate to recompute.
    cacheValid_ = NEVER;
    cacheNode_ = nullptr;
}

void IDerivedObject::AddModifier(Modifier* mod, ModContext* mc, int before) {
    if (!mod) return;
    int n = NumModifiers();
    // An out-of-range before, such as -1, appends. Example: with 2 modifiers and before 1, the new
    // one takes index 1 (slot 2) and the old index 1 moves to 2.
    int at = before < 0 || before > n ? n : before;
    std::vector<Modifier*> mods = mods_;
    std::vector<ModContext*> ctx = contexts_;
    mods.insert(mods.begin() + at, mod);
    // Without a given context a fresh one is made; the stack owns it either way.
    ctx.insert(ctx.begin() + at, mc ? mc : new ModContext);
    // References are slots by index: unlink the old order (keeping the modifiers alive), relink the new.
    for (int i = 0; i < n; ++i)
        ReplaceReference(1 + i, nullptr, FALSE);
    // Contexts and mods_ are sized before relinking, so SetReference finds each slot in range and
    // adds no contexts of its own.
    contexts_ = std::move(ctx);
    mods_.assign(mods.size(), nullptr);
    for (size_t i = 0; i < mods.size(); ++i)
        ReplaceReference(int(1 + i), mods[i]);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

void IDerivedObject::DeleteModifier(int index) {
    int n = NumModifiers();
    if (index < 0 || index >= n) return;
    std::vector<Modifier*> mods = mods_;
    Modifier* gone = mods[size_t(index)];
    mods.erase(mods.begin() + index);
    // The removed modifier's context is deleted here, but the modifier itself is not.
    delete contexts_[size_t(index)];
    contexts_.erase(contexts_.begin() + index);
    for (int i = 0; i < n; ++i)
        ReplaceReference(1 + i, nullptr, FALSE);
    mods_.assign(mods.size(), nullptr);
    for (size_t i = 0; i < mods.size(); ++i)
        ReplaceReference(int(1 + i), mods[i]);
    // After relinking, this object no longer refers to it, so the modifier may delete itself.
    if (gone) gone->MaybeAutoDelete();
    NotifyDependents(FOREVER, PART_ALL, REFMSG_SUBANIM_STRUCTURE_CHANGED);
    NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
}

Modifier* IDerivedObject::GetModifier(int index) const {
    return index >= 0 && index < NumModifiers() ? mods_[size_t(index)] : nullptr;
}

ModContext* IDerivedObject::GetModContext(int index) const {
    return index >= 0 && index < NumModifiers() ? contexts_[size_t(index)] : nullptr;
}

RefTargetHandle IDerivedObject::GetReference(int i) {
    // Slot 0 is the base object; slot i is modifier i-1.
    if (i == 0) return base_;
    return GetModifier(i - 1);
}

void IDerivedObject::SetReference(int i, RefTargetHandle rtarg) {
    // Any reference change drops the cached result.
    cacheValid_ = NEVER;
    if (i == 0) {
        base_ = dynamic_cast<Object*>(rtarg);
        return;
    }
    if (i < 1) return;
    size_t k = size_t(i - 1);
    // Setting past the end grows both lists together, each new slot with a fresh context.
    if (k >= mods_.size()) {
        mods_.resize(k + 1, nullptr);
        while (contexts_.size() < mods_.size())
            contexts_.push_back(new ModContext);
    }
    // A target that is not a Modifier leaves the slot null.
    mods_[k] = dynamic_cast<Modifier*>(rtarg);
}

MSTR IDerivedObject::SubAnimName(int i) {
    if (i == 0) return _M("Object");
    Modifier* m = GetModifier(i - 1);
    return m ? m->GetName() : MSTR();
}

RefResult IDerivedObject::NotifyRefChanged(const Interval& changeInt, RefTargetHandle hTarget, PartID& partID,
                                           RefMessage message) {
    // Any of these messages drops the cache. Only a change in the base is passed on to each
    // modifier as an input change, with its context.
    if (message == REFMSG_CHANGE || message == REFMSG_TARGET_DELETED ||
        message == REFMSG_SUBANIM_STRUCTURE_CHANGED) {
        cacheValid_ = NEVER;
        if (hTarget == base_)
            for (size_t i = 0; i < mods_.size(); ++i)
                if (mods_[i]) mods_[i]->NotifyInputChanged(changeInt, partID, message, contexts_[i]);
    }
    return REF_SUCCEED;
}

ObjectState IDerivedObject::Evaluate(TimeValue t, INode* node) {
    // The cache holds only for times inside its interval and for the same node.
    if (cacheValid_.InInterval(t) && cacheNode_ == node) return cache_;
    clearCache();
    if (!base_) return ObjectState();
    ObjectState os = base_->Eval(t);
    Interval valid = os.obj ? os.obj->ObjectValidity(t) : FOREVER;
    // Tells objects this stack made, which a modifier may change in place, from the base and its
    // results.
    auto owned = [&](Object* o) { return std::find(owned_.begin(), owned_.end(), o) != owned_.end(); };
    // Runs from the highest index down, so index 0 sees the output of all the others.
    for (int i = NumModifiers() - 1; i >= 0; --i) {
        Modifier* m = mods_[size_t(i)];
        // Empty or disabled slots are skipped, as is every modifier once there is no object.
        if (!m || !m->IsEnabled() || !os.obj) continue;
        Class_ID in = m->InputType();
        if (in != defObjectClassID && os.obj->ClassID() != in) {
            // A modifier whose input the object cannot become is skipped, as the host does.
            if (!os.obj->CanConvertToType(in)) continue;
            Object* c = os.obj->ConvertToType(t, in);
            if (!c) continue;
            // Only new objects are tracked; a conversion that returns the same object is never
            // deleted here.
            if (c != os.obj) owned_.push_back(c);
            os.obj = c;
        }
        if ((m->ChannelsChanged() & GEOMETRY_CHANNELS) && !owned(os.obj) &&
            os.obj->CanConvertToType(TRIOBJ_CLASS_ID)) {
            // The modifier writes geometry: it gets a private mesh, the base stays as it is.
            Object* c = os.obj->ConvertToType(t, TRIOBJ_CLASS_ID);
            // Converting a TriObject to itself returns the same object, so its mesh is copied to
            // leave the input untouched.
            if (c == os.obj) {
                auto* copy = CreateNewTriObject();
                copy->mesh = static_cast<TriObject*>(c)->mesh;
                c = copy;
            }
            if (c) {
                owned_.push_back(c);
                os.obj = c;
            }
        }
        // Each applied modifier narrows the validity of the result.
        valid &= m->LocalValidity(t);
        m->ModifyObject(t, *contexts_[size_t(i)], &os, node);
    }
    cache_ = os;
    // When t lies outside the computed interval, the cache holds for t alone.
    cacheValid_ = valid.InInterval(t) ? valid : Interval(t, t);
    cacheNode_ = node;
    // The object may live in owned_ and lasts only until the next clearCache.
    return cache_;
}

// Computes validity without evaluating: the base's interval intersected with each enabled
// modifier's.
Interval IDerivedObject::ObjectValidity(TimeValue t) {
    Interval valid = base_ ? base_->ObjectValidity(t) : FOREVER;
    for (Modifier* m : mods_)
        if (m && m->IsEnabled()) valid &= m->LocalValidity(t);
    return valid;
}

int IDerivedObject::CanConvertToType(Class_ID obtype) {
    if (obtype == defObjectClassID) return TRUE;
    // Evaluates at the current scene time with the node used last.
    ObjectState os = Evaluate(GetCOREInterface()->GetTime(), cacheNode_);
    return os.obj ? os.obj->CanConvertToType(obtype) : FALSE;
}

// A non-null result belongs to the caller and is never one of the stack's own objects.
Object* IDerivedObject::ConvertToType(TimeValue t, Class_ID obtype) {
    ObjectState os = Evaluate(t, nullptr);
    if (!os.obj) return nullptr;
    Object* c = os.obj->ConvertToType(t, obtype);
    // A new object from the conversion goes straight to the caller.
    if (!c || c != os.obj) return c;
    // The caller owns what it gets: never the stack's own objects.
    if (auto* tri = dynamic_cast<TriObject*>(c)) {
        auto* copy = CreateNewTriObject();
        copy->mesh = tri->mesh;
        return copy;
    }
    RemapDir remap;
    // Other results that are the stack's own object are cloned through a fresh remap.
    return dynamic_cast<Object*>(remap.CloneRef(c));
}

void IDerivedObject::GetLocalBoundBox(TimeValue t, INode* inode, ViewExp* vp, Box3& box) {
    box.Init();
    ObjectState os = Evaluate(t, inode);
    if (os.obj) os.obj->GetLocalBoundBox(t, inode, vp, box);
}

// Draws the evaluated object, then lets each enabled, viewport-enabled modifier draw with its
// context. It always returns 0.
int IDerivedObject::Display(TimeValue t, INode* inode, ViewExp* vpt, int flags) {
    ObjectState os = Evaluate(t, inode);
    if (os.obj) os.obj->Display(t, inode, vpt, flags);
    for (size_t i = 0; i < mods_.size(); ++i)
        if (mods_[i] && mods_[i]->IsEnabled() && mods_[i]->IsEnabledInViews())
            mods_[i]->Display(t, inode, vpt, flags, contexts_[i]);
    return 0;
}

// The copy is registered first. Modifiers are appended in order, empty slots are dropped, and each
// gets a new context, so context data is not copied.
ReferenceTarget* IDerivedObject::Clone(RemapDir& remap) {
    auto* copy = new IDerivedObject;
    remap.AddEntry(this, copy);
    if (base_) copy->ReplaceReference(0, remap.CloneRef(base_));
    for (size_t i = 0; i < mods_.size(); ++i)
        if (mods_[i]) copy->AddModifier(static_cast<Modifier*>(remap.CloneRef(mods_[i])), nullptr, -1);
    BaseClone(this, copy, remap);
    return copy;
}

namespace {
constexpr USHORT kDerivedCountChunk = 0x0100;
// Loaded counts above 65536 are rejected, so a corrupt count cannot size huge lists.
constexpr std::uint32_t kMaxModifiers = 1u << 16;
} // namespace

// Only the modifier count is written here.
IOResult IDerivedObject::Save(ISave* isave) {
    isave->BeginChunk(kDerivedCountChunk);
    IOResult r = isave->WriteValue(std::uint32_t(mods_.size()));
    isave->EndChunk();
    return r;
}

IOResult IDerivedObject::Load(ILoad* iload) {
    IOResult r;
    while ((r = iload->OpenChunk()) == IO_OK) {
        if (iload->CurChunkID() == kDerivedCountChunk) {
            std::uint32_t n = 0;
            if (iload->ReadValue(n) != IO_OK || n > kMaxModifiers) {
                iload->SetError("modifier count of a derived object is corrupt");
                return IO_ERROR;
            }
            // Leaves n empty slots and exactly n contexts, deleting extra contexts and adding
            // missing ones.
            mods_.assign(n, nullptr);
            while (contexts_.size() > n) {
                delete contexts_.back();
                contexts_.pop_back();
            }
            while (contexts_.size() < n)
                contexts_.push_back(new ModContext);
        }
        if (iload->CloseChunk() != IO_OK) return IO_ERROR;
    }
    return r == IO_END ? IO_OK : r;
}

int DisplayMeshInViewport(Mesh& mesh, TimeValue t, INode* node, ViewExp* vpt) {
    // Nothing is drawn without a viewport, node and graphics window.
    if (!vpt || !node || !vpt->getGW()) return 0;
    GraphicsWindow* gw = vpt->getGW();
    gw->setTransform(node->GetObjectTM(t));
    DWORD wire = node->GetWireColor();
    Material mat;
    // Selected nodes draw white. Otherwise the low byte is red, then green, then blue, scaled to
    // 0..1. Example: 0x0000FF gives (1,0,0).
    mat.Kd = node->Selected()
                 ? Point3(1.f, 1.f, 1.f)
                 : Point3(float(wire & 0xFF), float((wire >> 8) & 0xFF), float((wire >> 16) & 0xFF)) / 255.f;
    DWORD limits = gw->getRndLimits();
    // Z buffer and lighting are forced on for this draw, and the previous limits are restored
    // afterwards.
    gw->setRndLimits(limits | GW_Z_BUFFER | GW_ILLUM);
    mesh.render(gw, &mat, nullptr, COMP_ALL);
    gw->setRndLimits(limits);
    return 0;
}
