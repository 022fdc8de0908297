/*
 * Tests the core's live-instance count and its parallelFor runner: every item of a range is
 * visited once, in batches of the requested size; batches spread over several threads; an
 * exception in a batch reaches the caller; and jobs from several threads, or nested in a batch,
 * all finish. Each test holds its instance in a CorePtr.
 */
#include <quenra/ICore.h>
#include <quenra/WinApi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace Quenra;

namespace {

// Lets unique_ptr release an instance through destroyInstance rather than delete, so the instance
// is given back even when an assertion ends the test early.
struct CoreDeleter {
    void operator()(ICore* c) const { ICore::destroyInstance(c); }
};
using CorePtr = std::unique_ptr<ICore, CoreDeleter>;

} // namespace

TEST(Core, InstancesAreCountedUntilDestroyed) {
    const int before = ICore::getLiveInstanceCount();
    ICore* a = ICore::createInstance();
    ICore* b = ICore::createInstance();
    EXPECT_NE(a, b);
    EXPECT_EQ(ICore::getLiveInstanceCount(), before + 2);
    EXPECT_EQ(a->getWorkerCount(), WinApi::getLogicalProcessorCount());
    ICore::destroyInstance(a);
    ICore::destroyInstance(b);
    ICore::destroyInstance(nullptr);
    EXPECT_EQ(ICore::getLiveInstanceCount(), before);
}

TEST(CoreThreads, ParallelForVisitsEveryItemOnceInTheRequestedBatches) {
    CorePtr core(ICore::createInstance());
    struct Case {
        std::size_t begin, end, batch;
    } cases[] = {{5, 1008, 10}, {0, 1, 10}, {0, 64, 0}, {7, 7, 3}, {0, 1000, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.begin << ".." << c.end << " by " << c.batch);
        // Slots run from 0 to end, so items below begin and the item at end are also checked to
        // stay untouched.
        std::vector<std::atomic<int>> hits(c.end + 1);
        std::mutex mutex;
        std::set<std::pair<std::size_t, std::size_t>> batches;
        core->parallelFor(c.begin, c.end, c.batch, [&](std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last; ++i)
                ++hits[i];
            std::lock_guard lock(mutex);
            batches.emplace(first, last);
        });
        for (std::size_t i = 0; i <= c.end; ++i)
            ASSERT_EQ(hits[i].load(), (i >= c.begin && i < c.end) ? 1 : 0) << "item " << i;
        const std::size_t step = c.batch ? c.batch : 1;
        // Each batch must start a whole number of steps after begin and run to the next boundary
        // or to end.
        for (const auto& [first, last] : batches) {
            EXPECT_EQ((first - c.begin) % step, 0u);
            EXPECT_EQ(last, std::min(c.end, first + step));
        }
    }
}

TEST(CoreThreads, ParallelForUsesSeveralThreadsWhenAvailable) {
    CorePtr core(ICore::createInstance());
    if (core->getWorkerCount() < 2) GTEST_SKIP() << "one logical processor";
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> waiting{0};
    // Each batch waits briefly for a second one to start, so one thread cannot take them all.
    core->parallelFor(0, 64, 1, [&](std::size_t, std::size_t) {
        {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        ++waiting;
        // Waits at most about 200 ms, and stops as soon as a second batch has started.
        for (int spin = 0; spin < 200 && waiting.load() < 2; ++spin)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_GE(threads.size(), 2u);
    // All 64 batches count as a single completed job on this fresh instance.
    EXPECT_EQ(core->getCompletedJobCount(), 1u);
}

TEST(CoreThreads, ExceptionsFromTheBodyReachTheCaller) {
    CorePtr core(ICore::createInstance());
    EXPECT_THROW(core->parallelFor(0, 100, 10,
                                   [](std::size_t first, std::size_t) {
                                       if (first == 50) throw std::runtime_error("batch failed");
                                   }),
                 std::runtime_error);
    // Items 0..99 sum to 4950, so a wrong total means the second job lost a batch after the
    // earlier failure.
    std::atomic<std::size_t> sum{0};
    core->parallelFor(0, 100, 7, [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i)
            sum += i;
    });
    EXPECT_EQ(sum.load(), 4950u) << "the instance stays usable";
}

TEST(CoreThreads, JobsFromSeveralThreadsAndNestedJobsComplete) {
    CorePtr core(ICore::createInstance());
    std::atomic<std::size_t> sum{0};
    auto submit = [&] {
        for (int round = 0; round < 20; ++round)
            core->parallelFor(0, 40, 4, [&](std::size_t first, std::size_t last) {
                // A nested job on the same instance must not wait for the busy workers.
                core->parallelFor(first, last, 1, [&](std::size_t i, std::size_t) { sum += i; });
            });
    };
    std::thread other(submit);
    submit();
    other.join();
    // Each round sums 0..39 = 780 through nested one-item jobs; 20 rounds on each of two threads
    // give 2*20*780.
    EXPECT_EQ(sum.load(), 2u * 20u * 780u);
}
