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
#include <type_traits>
#include <unistd.h>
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
// kernels run one after another, first on one thread and then the same total work shared by two,
// in timed windows long enough for the scheduler to settle. Every repetition yields one ratio per
// kernel, whose median is reported; beside it the ratio of the fastest one-thread window to the
// fastest two-thread window, the least disturbed of each (a single ratio's best would reward a
// one-thread window that happened to be slowed). A kernel that only computes in registers runs in
// the same repetitions: its ratio is what the machine gives at that moment, so a low ratio of a
// kernel beside a high one of the machine anchor means contention, a low one beside a low anchor
// means noise.
//
// Threads take the work in chunks from a shared counter, as render threads take tiles: a stall of
// one virtual CPU (the hypervisor running something else, a kernel thread) then costs the window
// the stall itself rather than the stalled thread's whole remaining half. The time the hypervisor
// stole from the machine during each window is read from /proc/stat and printed with the figures.
struct Scaling {
    const char* name;
    double nsPerCall = 0;           // one thread, median
    double median = 0, fastest = 0; // throughput of two threads over one
    // Steal during the windows: share of the machine's CPU time, median and worst, for the one- and
    // two-thread windows of this kernel.
    double stealOne = 0, stealTwo = 0, stealWorst = 0;
    // The repetitions in which neither this kernel's windows nor the anchor's saw any steal: how
    // many, and the median ratio of the kernel and of the anchor over those alone.
    int quietReps = 0, reps = 0;
    double quietMedian = 0, quietAnchor = 0;
};

// work(first, n, thread) does the n calls [first, first + n) of the window's sequence on thread 0 or
// 1 and returns anything, kept alive. A work(n, thread) stands for one that ignores where it is in
// the sequence (each chunk then starts its own sequence again).
class Work {
public:
    Work() = default;
    template <class F>
    requires std::is_invocable_r_v<float, F&, long, long, int> Work(F f) : mRun(std::move(f)) {}
    template <class F>
    requires(!std::is_invocable_r_v<float, F&, long, long, int> &&
             std::is_invocable_r_v<float, F&, long, int>) Work(F f)
        : mRun([f = std::move(f)](long, long n, int thread) mutable { return f(n, thread); }) {}
    float operator()(long first, long n, int thread) const { return mRun(first, n, thread); }
    float operator()(long n, int thread) const { return mRun(0, n, thread); }

private:
    std::function<float(long, long, int)> mRun;
};

// CPU time the hypervisor has stolen from this machine so far (all CPUs), in seconds; 0 where the
// kernel does not say.
inline double stolenSeconds() {
    static const double tick = 1.0 / double(std::max(1L, sysconf(_SC_CLK_TCK)));
    std::FILE* f = std::fopen("/proc/stat", "r");
    if (!f) return 0.0;
    unsigned long long v[8] = {};
    const int got = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3],
                                &v[4], &v[5], &v[6], &v[7]);
    std::fclose(f);
    return got == 8 ? double(v[7]) * tick : 0.0;
}

// What one timed window saw.
struct Window {
    double seconds = 0;
    double steal = 0; // share of the machine's CPU time stolen while it ran
};

// How many chunks a window's calls are cut into: enough that the last chunk leaves the other thread
// idle for a negligible share of the window, few enough that taking one (an atomic increment on a
// line the threads share) is lost in the chunk's own time.
inline constexpr long CHUNKS_PER_WINDOW = 1024;

// One window: `threads` threads, started together, doing `total` calls between them in chunks taken
// from a shared counter.
inline Window timeWindow(const Work& work, int threads, long total) {
    const long chunk = std::max(1L, total / CHUNKS_PER_WINDOW);
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    alignas(64) std::atomic<long> next{0};
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k)
        pool.emplace_back([&, k] {
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            float keep = 0.f;
            for (long first; (first = next.fetch_add(chunk, std::memory_order_relaxed)) < total;)
                keep += work(first, std::min(chunk, total - first), k);
            benchmark::DoNotOptimize(keep);
        });
    while (ready.load() < threads)
        std::this_thread::yield();
    const double stolen0 = stolenSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    for (auto& t : pool)
        t.join();
    Window w;
    w.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpus = double(std::max(1u, std::thread::hardware_concurrency()));
    w.steal = (stolenSeconds() - stolen0) / (std::max(w.seconds, 1e-9) * cpus);
    return w;
}

// Seconds for `threads` threads doing `total` calls between them, started together.
inline double timeSplit(const Work& work, int threads, long total) {
    return timeWindow(work, threads, total).seconds;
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
    std::vector<std::vector<double>> ratios(n), ones(n), twos(n), stealOne(n), stealTwo(n);
    for (int r = 0; r < reps; ++r)
        for (size_t i = 0; i < n; ++i) {
            const Window one = timeWindow(kernels[i].second, 1, calls[i]);
            const Window two = timeWindow(kernels[i].second, 2, calls[i]);
            ones[i].push_back(one.seconds);
            twos[i].push_back(two.seconds);
            stealOne[i].push_back(one.steal);
            stealTwo[i].push_back(two.steal);
            ratios[i].push_back(one.seconds / two.seconds);
        }
    auto stealFree = [&](size_t i, int r) {
        return stealOne[i][size_t(r)] == 0.0 && stealTwo[i][size_t(r)] == 0.0;
    };
    std::vector<Scaling> out;
    for (size_t i = 0; i < n; ++i) {
        Scaling s{kernels[i].first, median(ones[i]) * 1e9 / double(calls[i]), median(ratios[i]),
                  *std::min_element(ones[i].begin(), ones[i].end()) /
                      *std::min_element(twos[i].begin(), twos[i].end())};
        s.stealOne = median(stealOne[i]);
        s.stealTwo = median(stealTwo[i]);
        s.stealWorst = std::max(*std::max_element(stealOne[i].begin(), stealOne[i].end()),
                                *std::max_element(stealTwo[i].begin(), stealTwo[i].end()));
        std::vector<double> quiet, quietAnchor;
        for (int r = 0; r < reps; ++r)
            if (stealFree(i, r) && stealFree(n - 1, r)) {
                quiet.push_back(ratios[i][size_t(r)]);
                quietAnchor.push_back(ratios[n - 1][size_t(r)]);
            }
        s.reps = reps;
        s.quietReps = int(quiet.size());
        s.quietMedian = median(quiet);
        s.quietAnchor = median(quietAnchor);
        out.push_back(s);
    }
    return out;
}

// Prints the figures of measureScaling, the machine anchor's beside each, and under each the steal
// its windows saw.
inline void printScaling(const std::vector<Scaling>& figures, double goal) {
    const Scaling& anchor = figures.back();
    for (const Scaling& s : figures) {
        if (&s == &anchor) continue;
        std::printf(
            "%s: %.2f ns/call on 1 thread | 2 threads: %.2fx the throughput of 1 (median of pairs), "
            "%.2fx (fastest windows) (goal >= %.1fx) | machine anchor in the same repetitions: %.2fx, "
            "%.2fx\n",
            s.name, s.nsPerCall, s.median, s.fastest, goal, anchor.median, anchor.fastest);
        std::printf(
            "  steal (share of the machine's CPU time, median / worst window): kernel 1 thread %.1f%%, "
            "2 threads %.1f%%, worst %.1f%% | anchor 1 thread %.1f%%, 2 threads %.1f%%, worst %.1f%%\n",
            100 * s.stealOne, 100 * s.stealTwo, 100 * s.stealWorst, 100 * anchor.stealOne,
            100 * anchor.stealTwo, 100 * anchor.stealWorst);
        if (s.quietReps > 0)
            std::printf(
                "  restricted to the %d of %d repetitions without steal in the kernel's and the anchor's "
                "windows: %.2fx (median of those pairs) | machine anchor in those repetitions: %.2fx\n",
                s.quietReps, s.reps, s.quietMedian, s.quietAnchor);
        else
            std::printf("  no repetition was free of steal in both the kernel's and the anchor's windows\n");
    }
}

} // namespace bench
