#include <algorithm>
#include <iterator>
#include <unordered_set>
#include "iparamb2.h"
#include "ref.h"

namespace {
RefNotifyObserver notifyObserver = nullptr;

// Targets whose last real dependent went while another target was being deleted: the outermost
// MaybeAutoDelete deletes them in turn, so that taking apart a chain of any length needs no deep
// recursion (each deletion drops references, which would otherwise delete the next link inside).
thread_local std::vector<ReferenceTarget*> pendingDeletes;
thread_local bool deletingChain = false;

template <class List>
void eraseOne(List& v, ReferenceMaker* m) {
    // The newest link is the likeliest to go first (chains are taken apart as they were built).
    for (size_t i = v.size(); i-- > 0;)
        if (v[i] == m) {
            v.erase(v.begin() + i);
            return;
        }
}
} // namespace

// Whether maker, by referencing target, would close a loop: target already depends on maker
// through real references. Searched from both ends at once, so that linking a fresh object to a
// long chain (or a long chain to a fresh object) costs only the fresh side.
bool ReferenceMaker::ClosesLoop(ReferenceTarget* target) {
    ReferenceMaker* maker = this;
    if (!target) return false;
    if (static_cast<ReferenceMaker*>(target) == maker) return true;
    if (!maker->IsRefTarget()) return false; // nothing can reference a pure maker
    // The common cases cost no search: a maker nothing depends on, or a target that holds nothing
    // (a fresh node linking its object, an object its block, every step of loading a scene).
    if (static_cast<ReferenceTarget*>(maker)->dependents_.empty()) return false;
    if (std::none_of(target->held_.begin(), target->held_.end(), [](ReferenceTarget* t) { return t; }))
        return false;
    std::unordered_set<const void*> down{target}, up{maker};
    std::vector<ReferenceMaker*> downNext{target};
    std::vector<ReferenceTarget*> upNext{static_cast<ReferenceTarget*>(maker)};
    while (!downNext.empty() && !upNext.empty()) {
        ReferenceMaker* m = downNext.back();
        downNext.pop_back();
        for (ReferenceTarget* t : m->held_) {
            if (!t || !m->IsRealDependency(t)) continue;
            if (up.count(t)) return true;
            if (down.insert(t).second) downNext.push_back(t);
        }
        ReferenceTarget* t = upNext.back();
        upNext.pop_back();
        for (ReferenceMaker* d : t->dependents_) {
            if (!d->IsRefTarget() || !d->IsRealDependency(t)) continue;
            if (down.count(d)) return true;
            if (up.insert(d).second) upNext.push_back(static_cast<ReferenceTarget*>(d));
        }
    }
    return false;
}

ReferenceMaker::~ReferenceMaker() {
    // Derived parts are gone: unlink without calling back into them.
    decltype(held_) held(std::move(held_));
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
    // A loop would make notification and evaluation endless and the scene unsavable.
    if (newtarg && IsRealDependency(newtarg) && ClosesLoop(newtarg)) return REF_FAIL;
    if (newtarg) {
        newtarg->dependents_.push_back(this);
        // The class check first: a cast on every reference made is a measurable part of loading.
        if (newtarg->SuperClassID() == PARAMETER_BLOCK2_CLASS_ID)
            if (auto* pb = dynamic_cast<IParamBlock2*>(newtarg); pb && !pb->GetOwner()) pb->SetOwner(this);
    }
    held_[size_t(which)] = newtarg;
    SetReference(which, newtarg);
    if (newtarg) newtarg->RefAdded(this);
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
    // Deleted by its owner while waiting to be deleted for want of dependents.
    if (queued_) std::erase(pendingDeletes, this);
    decltype(dependents_) deps(std::move(dependents_));
    for (ReferenceMaker* d : deps) {
        PartID part = PART_ALL;
        if (notifyObserver) notifyObserver(d, this, part, REFMSG_TARGET_DELETED);
        d->NotifyRefChanged(FOREVER, this, part, REFMSG_TARGET_DELETED);
    }
    for (ReferenceMaker* d : deps)
        d->targetGone(this);
}

RefResult ReferenceTarget::NotifyDependents(const Interval& changeInt, PartID partID, RefMessage message,
                                            SClass_ID sclass, BOOL propagate, RefTargetHandle hTarg) {
    // Depth first as a recursion would go, but on an explicit stack: a chain of any length must
    // not exhaust the thread's stack. A target already passing the message on skips it (the
    // graph may hold cycles through weak references).
    struct Frame {
        ReferenceTarget* from;
        RefTargetHandle as; // what the dependents are told changed
        PartID part;
        decltype(dependents_) deps;
        size_t next = 0;
    };
    if (notifyDepth_ > 0 || dependents_.empty()) return REF_SUCCEED;
    std::vector<Frame> stack;
    ++notifyDepth_;
    stack.push_back({this, hTarg ? hTarg : this, partID, dependents_});
    while (!stack.empty()) {
        Frame& f = stack.back();
        if (f.next == f.deps.size()) {
            --f.from->notifyDepth_;
            stack.pop_back();
            continue;
        }
        ReferenceMaker* d = f.deps[f.next++];
        const auto& now = f.from->dependents_;
        if (std::find(now.begin(), now.end(), d) == now.end()) continue; // unlinked meanwhile
        if (sclass != NOTIFY_ALL && d->SuperClassID() != sclass) continue;
        PartID part = f.part;
        if (notifyObserver) notifyObserver(d, f.as, part, message);
        if (d->NotifyRefChanged(changeInt, f.as, part, message) == REF_STOP) continue;
        if (!propagate || !d->IsRefTarget()) continue;
        auto* next = static_cast<ReferenceTarget*>(d);
        if (next->notifyDepth_ > 0) continue;
        ++next->notifyDepth_;
        // f is invalidated by the push.
        stack.push_back({next, next, part, next->dependents_});
    }
    return REF_SUCCEED;
}

RefNotifyObserver SetRefNotifyObserver(RefNotifyObserver observer) {
    RefNotifyObserver was = notifyObserver;
    notifyObserver = observer;
    return was;
}

ReferenceTarget* ReferenceTarget::Clone(RemapDir&) { return nullptr; }

// Weak dependents (watchers, rollouts' views) do not keep a target alive.
bool ReferenceTarget::AutoDeletable() {
    if (deleting_ || autoDeleteLocks_ > 0) return false;
    return std::none_of(dependents_.begin(), dependents_.end(),
                        [this](ReferenceMaker* d) { return d->IsRealDependency(this); });
}

void ReferenceTarget::MaybeAutoDelete() {
    if (queued_ || !AutoDeletable()) return;
    if (deletingChain) {
        queued_ = true;
        pendingDeletes.push_back(this);
        return;
    }
    deletingChain = true;
    deleting_ = true;
    DeleteThis();
    while (!pendingDeletes.empty()) {
        ReferenceTarget* t = pendingDeletes.back();
        pendingDeletes.pop_back();
        t->queued_ = false;
        // It may have gained a dependent or a lock since it was queued.
        if (!t->AutoDeletable()) continue;
        t->deleting_ = true;
        t->DeleteThis();
    }
    deletingChain = false;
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
