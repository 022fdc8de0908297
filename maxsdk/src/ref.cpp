#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <new>
#include <unordered_set>
#include "iparamb2.h"
#include "ref.h"

namespace {
RefNotifyObserver notifyObserver = nullptr;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QMAX_TARGET_POOL 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QMAX_TARGET_POOL 0
#endif
#endif
#ifndef QMAX_TARGET_POOL
#define QMAX_TARGET_POOL 1
#endif

// Size classes of kGrain bytes up to kLargestPooled; larger targets come from the heap. A class's
// blocks are carved from slabs that stay with the pool (freed blocks are reused, never returned).
constexpr size_t kGrain = 16;
constexpr size_t kLargestPooled = 1024;
constexpr size_t kClasses = kLargestPooled / kGrain;
constexpr size_t kSlab = size_t(64) << 10;
struct FreeBlock {
    FreeBlock* next;
};
size_t sizeClass(size_t size) { return (size + kGrain - 1) / kGrain - 1; }

// Blocks of threads that ended, for any thread to take.
std::mutex leftoverLock;
FreeBlock* leftovers[kClasses];

// Targets whose last real dependent went while another target was being deleted: the outermost
// MaybeAutoDelete deletes them in turn, so that taking apart a chain of any length needs no deep
// recursion (each deletion drops references, which would otherwise delete the next link inside).
struct ThreadState {
    FreeBlock* free[kClasses] = {}; // the pool's blocks
    std::vector<ReferenceTarget*> pendingDeletes;
    bool deletingChain = false;
    ~ThreadState();
};

// Each thread's state is reached through a pointer of the initial-exec model: one load from the
// thread pointer, where a shared library's default model calls into the dynamic linker on every
// access (twice for a variable with a destructor), millions of times while a scene is made or
// deleted. Only the pointer takes room in the static TLS block.
__attribute__((tls_model("initial-exec"))) thread_local ThreadState* threadState = nullptr;

ThreadState& ownState() {
    thread_local ThreadState state;
    threadState = &state;
    return state;
}

ThreadState& state() {
    if (ThreadState* s = threadState) [[likely]]
        return *s;
    return ownState();
}

ThreadState::~ThreadState() {
    threadState = nullptr;
    std::lock_guard<std::mutex> hold(leftoverLock);
    for (size_t c = 0; c < kClasses; ++c)
        while (FreeBlock* b = free[c]) {
            free[c] = b->next;
            b->next = leftovers[c];
            leftovers[c] = b;
        }
}

FreeBlock* refill(size_t c) {
    {
        std::lock_guard<std::mutex> hold(leftoverLock);
        if (FreeBlock* b = leftovers[c]) {
            leftovers[c] = nullptr;
            return b;
        }
    }
    const size_t size = (c + 1) * kGrain, count = kSlab / size;
    char* slab = static_cast<char*>(::operator new(kSlab));
    for (size_t i = 0; i + 1 < count; ++i)
        reinterpret_cast<FreeBlock*>(slab + i * size)->next =
            reinterpret_cast<FreeBlock*>(slab + (i + 1) * size);
    reinterpret_cast<FreeBlock*>(slab + (count - 1) * size)->next = nullptr;
    return reinterpret_cast<FreeBlock*>(slab);
}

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
        if (auto* pb = AsParamBlock(newtarg); pb && !pb->GetOwner()) pb->SetOwner(this);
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

void* HostPoolAllocate(size_t size) {
    if (size == 0) size = 1;
    if (!QMAX_TARGET_POOL || size > kLargestPooled) return ::operator new(size);
    FreeBlock*& head = state().free[sizeClass(size)];
    if (!head) head = refill(sizeClass(size));
    FreeBlock* b = head;
    head = b->next;
    return b;
}

void HostPoolFree(void* p, size_t size) noexcept {
    if (!p) return;
    if (size == 0) size = 1;
    if (!QMAX_TARGET_POOL || size > kLargestPooled) {
        ::operator delete(p);
        return;
    }
    FreeBlock*& head = state().free[sizeClass(size)];
    auto* b = static_cast<FreeBlock*>(p);
    b->next = head;
    head = b;
}

void* ReferenceTarget::operator new(size_t size) { return HostPoolAllocate(size); }
void ReferenceTarget::operator delete(void* p, size_t size) noexcept { HostPoolFree(p, size); }

ReferenceTarget::~ReferenceTarget() {
    deleting_ = true;
    // Deleted by its owner while waiting to be deleted for want of dependents.
    if (queuedAt_ >= 0) {
        std::vector<ReferenceTarget*>& pending = state().pendingDeletes;
        if (size_t(queuedAt_) < pending.size() && pending[size_t(queuedAt_)] == this)
            pending[size_t(queuedAt_)] = nullptr;
    }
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
    if (queuedAt_ >= 0 || !AutoDeletable()) return;
    ThreadState& ts = state();
    if (ts.deletingChain) {
        queuedAt_ = int(ts.pendingDeletes.size());
        ts.pendingDeletes.push_back(this);
        return;
    }
    ts.deletingChain = true;
    deleting_ = true;
    DeleteThis();
    deleteQueued();
    ts.deletingChain = false;
}

void ReferenceTarget::deleteQueued() {
    std::vector<ReferenceTarget*>& pending = state().pendingDeletes;
    while (!pending.empty()) {
        ReferenceTarget* t = pending.back();
        pending.pop_back();
        if (!t) continue; // deleted by its owner meanwhile
        t->queuedAt_ = -1;
        // It may have gained a dependent or a lock since it was queued.
        if (!t->AutoDeletable()) continue;
        t->deleting_ = true;
        t->DeleteThis();
    }
}

AutoDeleteHold::AutoDeleteHold() : outer_(!state().deletingChain) { state().deletingChain = true; }

AutoDeleteHold::~AutoDeleteHold() {
    if (!outer_) return;
    ReferenceTarget::deleteQueued();
    state().deletingChain = false;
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
