#pragma once

#include <cstddef>
#include <functional>

namespace Quenra {

/// A private core used outside a render (viewport bakes, previews): owns a task runner sized to the
/// machine's logical processors. Create with createInstance, release with destroyInstance (not while
/// a job of it runs); an instance may be used from any thread.
class ICore {
public:
    static ICore* createInstance();
    /// Accepts null. Waits for work still running on the instance.
    static void destroyInstance(ICore* core);
    /// Instances created and not yet destroyed, process-wide.
    static int getLiveInstanceCount();

    /// Workers the task runner uses (one per logical processor).
    virtual int getWorkerCount() const = 0;

    /// Runs body(first, last) over [begin, end) cut into consecutive batches of batchSize items
    /// (the last may be shorter), spread over the workers; returns when all are done. An exception
    /// thrown by body is rethrown here (batches not yet started are then skipped). batchSize 0 is
    /// treated as 1. Jobs from several threads run one after another; a call from inside a batch of
    /// the same instance runs on the calling thread.
    virtual void parallelFor(std::size_t begin, std::size_t end, std::size_t batchSize,
                             const std::function<void(std::size_t first, std::size_t last)>& body) = 0;

    /// Number of parallelFor calls finished, for diagnostics.
    virtual std::size_t getCompletedJobCount() const = 0;

protected:
    ICore() = default;
    virtual ~ICore() = default;
    ICore(const ICore&) = delete;
    ICore& operator=(const ICore&) = delete;
};

} // namespace Quenra
