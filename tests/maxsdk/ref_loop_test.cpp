// References that would close a loop are refused; long chains notify and are deleted without deep
// recursion; only real dependents keep a target alive.
#include <functional>
#include <pthread.h>
#include "scene_fixtures.h"

using namespace scenetest;

namespace {

// A target with one reference slot that counts what it hears.
class Link : public ReferenceTarget {
public:
    static inline size_t deleted = 0;
    ~Link() override { ++deleted; }
    ReferenceTarget* next = nullptr;
    int heard = 0;
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return next; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override {
        ++heard;
        return REF_SUCCEED;
    }
    Class_ID ClassID() override { return Class_ID(0x7E57000A, 1); }
    SClass_ID SuperClassID() override { return REF_TARGET_CLASS_ID; }

protected:
    void SetReference(int, RefTargetHandle r) override { next = r; }
};

// Links created locked, so that unlinking never deletes them; freed together at the end.
struct Chain {
    explicit Chain(size_t n) {
        for (size_t i = 0; i < n; ++i) {
            links.push_back(new Link);
            links.back()->LockAutoDelete(true);
        }
    }
    ~Chain() {
        for (Link* l : links)
            l->DeleteAllRefsFromMe();
        for (Link* l : links) {
            l->LockAutoDelete(false);
            l->MaybeAutoDelete();
        }
    }
    Link* operator[](size_t i) const { return links[i]; }
    std::vector<Link*> links;
};

using RefLoop = SceneTest;

TEST_F(RefLoop, AReferenceClosingALoopFailsAndLeavesTheSlotAsItWas) {
    Chain c(4);
    Labelled* spare = MakeLabelled(L"kept");
    ASSERT_EQ(c[0]->ReplaceReference(0, spare), REF_SUCCEED);
    EXPECT_EQ(c[0]->ReplaceReference(0, c[0]), REF_FAIL) << "itself";
    EXPECT_EQ(c[0]->next, spare);
    ASSERT_EQ(c[1]->ReplaceReference(0, c[2]), REF_SUCCEED);
    ASSERT_EQ(c[2]->ReplaceReference(0, c[3]), REF_SUCCEED);
    EXPECT_EQ(c[3]->ReplaceReference(0, c[1]), REF_FAIL) << "through two others";
    EXPECT_EQ(c[3]->next, nullptr);
    EXPECT_TRUE(c[1]->Dependents().empty());
    EXPECT_EQ(c[3]->ReplaceReference(0, c[0]), REF_SUCCEED) << "a chain into another is no loop";
    EXPECT_EQ(c[0]->ReplaceReference(0, c[1]), REF_FAIL);
    EXPECT_EQ(c[0]->next, spare) << "the old target is neither replaced nor deleted";
    EXPECT_EQ(spare->Dependents().size(), 1u);
}

TEST_F(RefLoop, WeakReferencesDoNotCountAsLoops) {
    Chain c(1);
    Recorder watcher({c[0]}); // a UI-like maker: not a target, cannot be part of a loop
    ASSERT_EQ(watcher.refs[0], c[0]);
    ASSERT_EQ(c[0]->ReplaceReference(0, MakeLabelled(L"x")), REF_SUCCEED);
}

TEST_F(RefLoop, AParameterThatWouldCloseALoopIsRefused) {
    auto* all = new AllTypes;
    INode* node = ip->CreateObjectNode(all);
    FlatMap* map = static_cast<FlatMap*>(
        static_cast<ReferenceTarget*>(CreateInstance(TEXMAP_CLASS_ID, FlatMap::kClassID)));
    ASSERT_TRUE(all->pblock->SetValue(p_texmap, 0, map));
    EXPECT_FALSE(all->pblock->SetValue(p_texmap, 0, static_cast<ReferenceTarget*>(all))) << "its own owner";
    EXPECT_EQ(all->pblock->GetTexmap(p_texmap), map);
    all->pblock->SetCount(p_nodeTab, 1);
    EXPECT_FALSE(all->pblock->SetValue(p_nodeTab, 0, node, 0)) << "the node that holds the object";
    EXPECT_EQ(all->pblock->GetINode(p_nodeTab, 0, 0), nullptr);
}

// A target referenced by more makers than its dependent list holds in place: every maker hears
// it, makers leave from the front, back and middle, and the rest lose their link when it goes.
TEST_F(RefLoop, ATargetWithManyMakersKeepsTheirOrderAsTheyComeAndGo) {
    Chain c(6);
    Labelled* shared = MakeLabelled(L"shared");
    shared->LockAutoDelete(true);
    for (Link* l : c.links)
        ASSERT_EQ(l->ReplaceReference(0, shared), REF_SUCCEED);
    auto dependents = [&] {
        std::span<ReferenceMaker* const> d = shared->Dependents();
        return std::vector<ReferenceMaker*>(d.begin(), d.end());
    };
    EXPECT_EQ(dependents(), std::vector<ReferenceMaker*>(c.links.begin(), c.links.end()));
    shared->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    for (Link* l : c.links)
        EXPECT_EQ(l->heard, 1);
    c[0]->DeleteReference(0);
    c[5]->DeleteReference(0);
    c[2]->DeleteReference(0);
    EXPECT_EQ(dependents(), (std::vector<ReferenceMaker*>{c[1], c[3], c[4]}));
    c[0]->ReplaceReference(0, shared);
    EXPECT_EQ(dependents(), (std::vector<ReferenceMaker*>{c[1], c[3], c[4], c[0]}));
    shared->LockAutoDelete(false);
    shared->DeleteMe();
    for (Link* l : c.links)
        EXPECT_EQ(l->next, nullptr);
}

// Building from either end must stay linear (a fresh link has nothing to search), and a
// notification down a chain far longer than any stack could recurse reaches every link once.
TEST_F(RefLoop, LongChainsBuildAndNotifyWithoutRecursion) {
    const size_t n = 100000, half = n / 2;
    Chain c(n);
    // c[half-1] -> ... -> c[0] -> c[half] -> ... -> c[n-1]
    for (size_t i = 1; i < half; ++i)
        ASSERT_EQ(c[i]->ReplaceReference(0, c[i - 1]), REF_SUCCEED); // the newest references the top
    Link* bottom = c[0];
    for (size_t i = half; i < n; ++i) {
        ASSERT_EQ(bottom->ReplaceReference(0, c[i]), REF_SUCCEED) << i; // the bottom references the newest
        bottom = c[i];
    }
    EXPECT_EQ(c[n - 1]->ReplaceReference(0, c[half - 1]), REF_FAIL);
    c[n - 1]->NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE);
    size_t once = 0;
    for (Link* l : c.links)
        once += l->heard == 1;
    EXPECT_EQ(once, n - 1) << "every link above the changed one, once";
    EXPECT_EQ(c[n - 1]->heard, 0);
}

// Runs f on a thread whose stack is far smaller than a recursion down a long chain would need.
void onSmallStack(const std::function<void()>& f) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    auto run = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&t, &attr, run, const_cast<std::function<void()>*>(&f)), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

// Losing its only owner deletes a chain far longer than the stack could recurse, link by link.
TEST_F(RefLoop, AnUnownedChainIsDeletedWithoutRecursion) {
    const size_t n = 100000;
    Link* head = new Link;
    head->LockAutoDelete(true);
    Link* last = head;
    for (size_t i = 1; i < n; ++i) {
        auto* l = new Link;
        ASSERT_EQ(last->ReplaceReference(0, l), REF_SUCCEED);
        last = l;
    }
    const size_t before = Link::deleted;
    onSmallStack([head] {
        head->LockAutoDelete(false);
        head->MaybeAutoDelete();
    });
    EXPECT_EQ(Link::deleted - before, n);
}

// A maker that watches without owning (as rollouts and editors do).
class Watcher : public ReferenceMaker {
public:
    ReferenceTarget* watched = nullptr;
    explicit Watcher(ReferenceTarget* t) { ReplaceReference(0, t, FALSE); }
    BOOL IsRealDependency(ReferenceTarget*) override { return FALSE; }
    int NumRefs() override { return 1; }
    RefTargetHandle GetReference(int) override { return watched; }
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override {
        return REF_SUCCEED;
    }

protected:
    void SetReference(int, RefTargetHandle r) override { watched = r; }
};

TEST_F(RefLoop, OnlyRealDependentsKeepATargetAlive) {
    const size_t before = Link::deleted;
    auto* owner = new Link;
    owner->LockAutoDelete(true);
    auto* owned = new Link;
    ASSERT_EQ(owner->ReplaceReference(0, owned), REF_SUCCEED);
    Watcher watcher(owned);
    owner->DeleteReference(0);
    EXPECT_EQ(Link::deleted - before, 1u) << "the watched link goes with its last real dependent";
    EXPECT_EQ(watcher.watched, nullptr) << "and its watcher hears of it";
    Watcher second(owner);
    owner->LockAutoDelete(false);
    owner->MaybeAutoDelete();
    EXPECT_EQ(Link::deleted - before, 2u);
}

} // namespace
