#include <quenra/ICore.h>
#include <quenra/WinApi.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace Quenra {

namespace {

std::atomic<int> gLiveInstances{0};

// A small pool of our own rather than the system oneTBB: its internal synchronisation is invisible to
// ThreadSanitizer (the library is not instrumented), which would bury real races in false reports.
class Core final : public ICore {
public:
    Core() : mWorkerCount(WinApi::getLogicalProcessorCount()) {
        ++gLiveInstances;
        // The calling thread takes part in every job, so one thread fewer is started.
        for (int i = 1; i < mWorkerCount; ++i)
            mThreads.emplace_back([this] { workerLoop(); });
    }

    ~Core() override {
        {
            std::lock_guard lock(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        for (std::thread& t : mThreads)
            t.join();
        --gLiveInstances;
    }

    int getWorkerCount() const override { return mWorkerCount; }

    void parallelFor(std::size_t begin, std::size_t end, std::size_t batchSize,
                     const std::function<void(std::size_t, std::size_t)>& body) override {
        Job job;
        job.begin = begin;
        job.end = std::max(begin, end);
        job.batch = batchSize ? batchSize : 1;
        job.batches = (job.end - job.begin + job.batch - 1) / job.batch;
        job.body = &body;

        if (tRunningIn == this) {
            // Called from inside one of this core's own batches: the workers are busy with the outer
            // job, so run here rather than wait for them.
            runBatches(job);
        } else if (job.batches > 0) {
            std::lock_guard submit(mSubmitMutex); // one job at a time per core
            {
                std::lock_guard lock(mMutex);
                mJob = &job;
                ++mJobSerial;
            }
            mWake.notify_all();
            tRunningIn = this;
            runBatches(job);
            tRunningIn = nullptr;
            std::unique_lock lock(mMutex);
            mIdle.wait(lock, [this] { return mActiveWorkers == 0; });
            mJob = nullptr; // a worker waking after this finds no job
        }
        ++mCompletedJobs;
        if (job.error) std::rethrow_exception(job.error);
    }

    std::size_t getCompletedJobCount() const override { return mCompletedJobs.load(); }

private:
    struct Job {
        std::size_t begin = 0, end = 0, batch = 1, batches = 0;
        const std::function<void(std::size_t, std::size_t)>* body = nullptr;
        std::atomic<std::size_t> next{0};
        std::atomic<bool> failed{false};
        std::mutex errorMutex;
        std::exception_ptr error; // the first failure; later batches are not started
    };

    void runBatches(Job& job) {
        for (;;) {
            const std::size_t i = job.next.fetch_add(1);
            if (i >= job.batches || job.failed.load()) return;
            const std::size_t first = job.begin + i * job.batch;
            try {
                (*job.body)(first, std::min(job.end, first + job.batch));
            } catch (...) {
                std::lock_guard lock(job.errorMutex);
                if (!job.error) job.error = std::current_exception();
                job.failed = true;
            }
        }
    }

    void workerLoop() {
        tRunningIn = this;
        std::uint64_t seen = 0;
        std::unique_lock lock(mMutex);
        for (;;) {
            mWake.wait(lock, [&] { return mStop || (mJob && mJobSerial != seen); });
            if (mStop) return;
            seen = mJobSerial;
            Job* job = mJob;
            ++mActiveWorkers;
            lock.unlock();
            runBatches(*job);
            lock.lock();
            if (--mActiveWorkers == 0) mIdle.notify_all();
        }
    }

    static thread_local const Core* tRunningIn;

    const int mWorkerCount;
    std::vector<std::thread> mThreads;
    std::mutex mSubmitMutex;
    std::mutex mMutex; // guards the fields below
    std::condition_variable mWake, mIdle;
    Job* mJob = nullptr;
    std::uint64_t mJobSerial = 0;
    int mActiveWorkers = 0;
    bool mStop = false;
    std::atomic<std::size_t> mCompletedJobs{0};
};

thread_local const Core* Core::tRunningIn = nullptr;

} // namespace

ICore* ICore::createInstance() { return new Core(); }

void ICore::destroyInstance(ICore* core) { delete core; }

int ICore::getLiveInstanceCount() { return gLiveInstances.load(); }

} // namespace Quenra
