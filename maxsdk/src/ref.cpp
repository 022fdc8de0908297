#include <algorithm>
#include "iparamb2.h"
#include "ref.h"

namespace {
RefNotifyObserver notifyObserver = nullptr;

void eraseOne(std::vector<ReferenceMaker*>& v, ReferenceMaker* m) {
    auto it = std::find(v.begin(), v.end(), m);
    if (it != v.end()) v.erase(it);
}
} // namespace

ReferenceMaker::~ReferenceMaker() {
    // Derived parts are gone: unlink without calling back into them.
    std::vector<ReferenceTarget*> held;
    held.swap(held_);
    for (ReferenceTarget* t : held) {
        if (!t) continue;
        eraseOne(t->dependents_, this);
        if (IsRealDependency(t)) t->MaybeAutoDelete();
    }
}

RefResult ReferenceMaker::ReplaceReference(int which, RefTargetHandle newtarg, BOOL delOld) {
    if (which < 0) return REF_FAIL;
    if (size_t(which) >= held_.size()) held_.resize(size_t(which) + 1, nullptr);
    ReferenceTarget* old = held_[size_t(which)];
    if (old == newtarg) {
        SetReference(which, newtarg);
        return REF_SUCCEED;
    }
    if (newtarg) {
        newtarg->dependents_.push_back(this);
        if (auto* pb = dynamic_cast<IParamBlock2*>(newtarg); pb && !pb->GetOwner()) pb->SetOwner(this);
    }
    held_[size_t(which)] = newtarg;
    SetReference(which, newtarg);
    if (old) {
        eraseOne(old->dependents_, this);
        if (delOld) old->MaybeAutoDelete();
    }
    return REF_SUCCEED;
}

RefResult ReferenceMaker::DeleteReference(int which) { return ReplaceReference(which, nullptr, TRUE); }

RefResult ReferenceMaker::DeleteAllRefsFromMe() {
    for (size_t i = 0; i < held_.size(); ++i)
        if (held_[i]) DeleteReference(int(i));
    return REF_SUCCEED;
}

void ReferenceMaker::DeleteMe() {
    DeleteAllRefsFromMe();
    DeleteThis();
}

void ReferenceMaker::targetGone(ReferenceTarget* t) {
    for (size_t i = 0; i < held_.size(); ++i) {
        if (held_[i] == t) {
            held_[i] = nullptr;
            SetReference(int(i), nullptr);
        }
    }
}

ReferenceTarget::~ReferenceTarget() {
    deleting_ = true;
    std::vector<ReferenceMaker*> deps;
    deps.swap(dependents_);
    for (ReferenceMaker* d : deps) {
        PartID part = PART_ALL;
        if (notifyObserver) notifyObserver(d, this, part, REFMSG_TARGET_DELETED);
        d->NotifyRefChanged(FOREVER, this, part, REFMSG_TARGET_DELETED);
    }
    for (ReferenceMaker* d : deps) d->targetGone(this);
}

RefResult ReferenceTarget::NotifyDependents(const Interval& changeInt, PartID partID, RefMessage message,
                                            SClass_ID sclass, BOOL propagate, RefTargetHandle hTarg) {
    // Cycles in the graph (a node and its target) must not recurse forever.
    if (notifyDepth_ > 0) return REF_SUCCEED;
    ++notifyDepth_;
    std::vector<ReferenceMaker*> deps = dependents_;
    for (ReferenceMaker* d : deps) {
        if (std::find(dependents_.begin(), dependents_.end(), d) == dependents_.end()) continue;
        if (sclass != NOTIFY_ALL && d->SuperClassID() != sclass) continue;
        PartID part = partID;
        if (notifyObserver) notifyObserver(d, hTarg ? hTarg : this, part, message);
        RefResult r = d->NotifyRefChanged(changeInt, hTarg ? hTarg : this, part, message);
        if (r == REF_STOP) continue;
        if (propagate && d->IsRefTarget())
            static_cast<ReferenceTarget*>(d)->NotifyDependents(changeInt, part, message, sclass, propagate);
    }
    --notifyDepth_;
    return REF_SUCCEED;
}

RefNotifyObserver SetRefNotifyObserver(RefNotifyObserver observer) {
    RefNotifyObserver was = notifyObserver;
    notifyObserver = observer;
    return was;
}

ReferenceTarget* ReferenceTarget::Clone(RemapDir&) { return nullptr; }

void ReferenceTarget::MaybeAutoDelete() {
    if (!deleting_ && dependents_.empty() && autoDeleteLocks_ <= 0) {
        deleting_ = true;
        DeleteThis();
    }
}

RefTargetHandle RemapDir::CloneRef(RefTargetHandle oldTarg) {
    if (!oldTarg) return nullptr;
    if (auto it = map_.find(oldTarg); it != map_.end()) return it->second;
    RefTargetHandle copy = oldTarg->Clone(*this);
    if (copy) map_[oldTarg] = copy;
    return copy;
}

RefTargetHandle RemapDir::FindMapping(RefTargetHandle from) const {
    auto it = map_.find(from);
    return it == map_.end() ? nullptr : it->second;
}

RemapDir& NoRemap() {
    thread_local RemapDir r;
    return r;
}
RemapDir* NewRemapDir() { return new RemapDir; }
