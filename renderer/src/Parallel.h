// Row-parallel loops of the renderer.
#pragma once
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#if defined(__SANITIZE_THREAD__)
#define QUENRA_PLAIN_THREADS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUENRA_PLAIN_THREADS 1
#endif
#endif

namespace Quenra {

// The system oneTBB and Embree are not instrumented: under ThreadSanitizer the renderer uses plain
// threads, and Embree builds on the calling thread, so that the sanitizer sees every hand-over.
inline constexpr bool PLAIN_THREADS =
#ifdef QUENRA_PLAIN_THREADS
    true;
#else
    false;
#endif

// Runs body(y) for every row y of [first, last) on several threads.
template <class Body>
void parallelRows(int first, int last, const Body& body) {
    if constexpr (PLAIN_THREADS) {
        std::atomic<int> next{first};
        std::vector<std::thread> workers;
        for (unsigned w = 0; w < std::max(2u, std::thread::hardware_concurrency()); ++w)
            workers.emplace_back([&] {
                for (int y; (y = next.fetch_add(1)) < last;)
                    body(y);
            });
        for (std::thread& t : workers)
            t.join();
    } else {
        tbb::parallel_for(tbb::blocked_range<int>(first, last), [&](const tbb::blocked_range<int>& rows) {
            for (int y = rows.begin(); y < rows.end(); ++y)
                body(y);
        });
    }
}

} // namespace Quenra
