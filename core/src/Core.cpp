#include <quenra/ICore.h>
#include <quenra/WinApi.h>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>

namespace Quenra {

namespace {

std::atomic<int> gLiveInstances{0};

class Core final : public ICore {
public:
    Core() : mArena(WinApi::getLogicalProcessorCount()) { ++gLiveInstances; }
    ~Core() override { --gLiveInstances; }

    int getWorkerCount() const override { return mArena.max_concurrency(); }

    void parallelFor(std::size_t begin, std::size_t end, std::size_t batchSize,
                     const std::function<void(std::size_t, std::size_t)>& body) override {
        if (begin < end) {
            const std::size_t batch = batchSize ? batchSize : 1;
            const std::size_t batches = (end - begin + batch - 1) / batch;
            // Own arena: the job runs on this core's workers only, and simple_partitioner with grain 1
            // hands out exactly one batch per task, as the callers' batch sizes promise.
            mArena.execute([&] {
                tbb::parallel_for(
                    tbb::blocked_range<std::size_t>(0, batches, 1),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                        for (std::size_t i = r.begin(); i != r.end(); ++i) {
                            const std::size_t first = begin + i * batch;
                            body(first, std::min(end, first + batch));
                        }
                    },
                    tbb::simple_partitioner());
            });
        }
        ++mCompletedJobs;
    }

    std::size_t getCompletedJobCount() const override { return mCompletedJobs.load(); }

private:
    tbb::task_arena mArena;
    std::atomic<std::size_t> mCompletedJobs{0};
};

} // namespace

ICore* ICore::createInstance() { return new Core(); }

void ICore::destroyInstance(ICore* core) { delete core; }

int ICore::getLiveInstanceCount() { return gLiveInstances.load(); }

} // namespace Quenra
