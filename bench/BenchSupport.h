// What every benchmark's summary needs: Google Benchmark's own runs first, then the anchor
// comparison from medians of alternated runs.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>
#include <benchmark/benchmark.h>
#include <imtl.h>
#include <plugapi.h>
#include <pluginload.h>
#include <quenra/ShadeContext.h>

namespace bench {

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Runs Google Benchmark's registered runs. With --registered-only the program ends after them, which
// keeps profiling runs (callgrind) to the kernel asked for by --benchmark_filter.
inline void runRegistered(int& argc, char** argv) {
    bool only = false;
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--registered-only") {
            only = true;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            break;
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (only) std::exit(0);
}

// A render hit with fixed answers but the instance, which callers vary.
class Hit : public Quenra::IShadeContext {
public:
    std::uint64_t instance = 0;
    int getKind() const override { return KIND_RENDER_HIT; }
    Quenra::Pos getPosition() const override { return {}; }
    Quenra::Dir getShadingNormal() const override { return Quenra::Dir::UNIT_Z; }
    Quenra::Dir getGeometricNormal() const override { return Quenra::Dir::UNIT_Z; }
    bool isBackSide() const override { return false; }
    Quenra::Ray getRay() const override { return {}; }
    Quenra::RayKind getRayKind() const override { return Quenra::RayKind::DIRECT; }
    float getTime() const override { return 0.f; }
    Quenra::Pos getUvw(int) const override { return {}; }
    Quenra::Dir getDuvw(int) const override { return {}; }
    Quenra::Matrix33 getTangentFrame(int) const override { return Quenra::Matrix33::IDENTITY; }
    float getPixelToWorldRatio() const override { return 1.f; }
    int getPrimitiveType() const override { return 0; }
    std::uint32_t getPrimitiveId() const override { return 0; }
    int getMaterialType() const override { return 0; }
    int getBsdfType() const override { return 0; }
    bool hasMaterial() const override { return false; }
    Quenra::String getMaterialName() const override { return {}; }
    int getMaterialId() const override { return 0; }
    std::uint32_t getMaterialGBufferId() const override { return 0; }
    std::uint64_t getInstanceId() const override { return instance; }
    std::uint32_t getInstanceGBufferId() const override { return 0; }
    Quenra::String getInstanceName() const override { return {}; }
    Quenra::Rgb getWireColor() const override { return {}; }
    Quenra::Rgb removeColorMapping(const Quenra::Rgb& c) const override {
        return {c.r * 0.5f, c.g * 0.5f, c.b};
    }
};

// A map of the library (loaded once through its entry points), kept alive for the whole run.
inline Texmap* makeMap(const char* scriptName) {
    static bool loaded = [] {
        PluginLoadResult r;
        PluginManager::Get().Load(std::string(QMAX_PLUGIN_DIR) + "/QuenraMaxUtils_Release-2014.so", r);
        return true;
    }();
    (void)loaded;
    ClassDesc* cd = ClassDirectory::Get().FindByName(scriptName);
    if (!cd) {
        std::fprintf(stderr, "class %s is not loaded\n", scriptName);
        std::exit(1);
    }
    auto* m = static_cast<Texmap*>(cd->Create(FALSE));
    m->LockAutoDelete(true);
    return m;
}

// How two threads scale against one on a shared machine. A single pair of timings swings between
// 1x and 2x with whatever else runs, so each figure comes from several repetitions; in each the
// kernels run one after another, first on one thread and then the same total work split over two,
// in timed windows long enough for the scheduler to settle. Every repetition yields one ratio per
// kernel, whose median is reported; beside it the ratio of the fastest one-thread window to the
// fastest two-thread window, the least disturbed of each (a single ratio's best would reward a
// one-thread window that happened to be slowed). A kernel that only computes in registers runs in
// the same repetitions: its ratio is what the machine gives at that moment, so a low ratio of a
// kernel beside a high one of the machine anchor means contention, a low one beside a low anchor
// means noise.
struct Scaling {
    const char* name;
    double nsPerCall = 0;           // one thread, median
    double median = 0, fastest = 0; // throughput of two threads over one
};

// work(n, thread) does n calls on behalf of thread 0 or 1 and returns anything, kept alive.
using Work = std::function<float(long n, int thread)>;

// Seconds for `threads` threads doing `total` calls between them, started together.
inline double timeSplit(const Work& work, int threads, long total) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k)
        pool.emplace_back([&, k] {
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            benchmark::DoNotOptimize(work(total / threads, k));
        });
    while (ready.load() < threads)
        std::this_thread::yield();
    auto t0 = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    for (auto& t : pool)
        t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Calls of work that take about `seconds` on one thread.
inline long callsFor(const Work& work, double seconds) {
    long n = 1000;
    for (;;) {
        double s = timeSplit(work, 1, n);
        if (s > 0.02 || n > (1L << 40)) return std::max(2L, long(double(n) * seconds / std::max(s, 1e-9)));
        n *= 4;
    }
}

// A kernel sharing nothing and touching no memory: the machine's own two-thread scaling.
inline float machineAnchor(long n, int thread) {
    float x = 1.f + float(thread), y = 0.5f;
    for (long i = 0; i < n; ++i) {
        x = x * 0.999f + y;
        y = y * 0.998f + 0.001f;
        benchmark::DoNotOptimize(x);
    }
    return x + y;
}

// The scaling of each kernel and, last, of the machine anchor, over `reps` repetitions of windows
// of about `window` seconds on one thread.
inline std::vector<Scaling> measureScaling(std::vector<std::pair<const char*, Work>> kernels, int reps = 9,
                                           double window = 0.25) {
    kernels.emplace_back("machine anchor (registers only)", Work(machineAnchor));
    std::vector<long> calls;
    for (auto& k : kernels)
        calls.push_back(callsFor(k.second, window));
    const size_t n = kernels.size();
    std::vector<std::vector<double>> ratios(n), ones(n), twos(n);
    for (int r = 0; r < reps; ++r)
        for (size_t i = 0; i < n; ++i) {
            ones[i].push_back(timeSplit(kernels[i].second, 1, calls[i]));
            twos[i].push_back(timeSplit(kernels[i].second, 2, calls[i]));
            ratios[i].push_back(ones[i].back() / twos[i].back());
        }
    std::vector<Scaling> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back({kernels[i].first, median(ones[i]) * 1e9 / double(calls[i]), median(ratios[i]),
                       *std::min_element(ones[i].begin(), ones[i].end()) /
                           *std::min_element(twos[i].begin(), twos[i].end())});
    return out;
}

// Prints the figures of measureScaling, the machine anchor's beside each.
inline void printScaling(const std::vector<Scaling>& figures, double goal) {
    const Scaling& anchor = figures.back();
    for (const Scaling& s : figures) {
        if (&s == &anchor) continue;
        std::printf(
            "%s: %.2f ns/call on 1 thread | 2 threads: %.2fx the throughput of 1 (median of pairs), "
            "%.2fx (fastest windows) (goal >= %.1fx) | machine anchor in the same repetitions: %.2fx, "
            "%.2fx\n",
            s.name, s.nsPerCall, s.median, s.fastest, goal, anchor.median, anchor.fastest);
    }
}

} // namespace bench
