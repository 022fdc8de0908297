// What every benchmark's summary needs: Google Benchmark's own runs first, then the anchor
// comparison from medians of alternated runs.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <time.h>
#include <type_traits>
#include <unistd.h>
#include <vector>
#include <benchmark/benchmark.h>
#include <imtl.h>
#include <plugapi.h>
#include <pluginload.h>
#include <quenra/FixedShadeContext.h>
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
class Hit : public Quenra::FixedShadeContext {
public:
    std::uint64_t instance = 0;
    std::uint64_t getInstanceId() const override { return instance; }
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
// means noise. That anchor is one dependent chain, which leaves the core's arithmetic units idle:
// where the host shares a core's units with other work while both virtual CPUs run, it still scales
// 2x and busy code does not. A second register-only anchor keeps the units busy with independent
// chains; a kernel scaling like it and below the first loses to the machine, not to its own sharing.
// Each ratio is also counted in the threads' own CPU time, which preemption by other processes does
// not lower: what remains below 2x there is the threads slowing each other down (or the host).
//
// Threads take the work in chunks from a shared counter, as render threads take tiles: a stall of
// one virtual CPU (the hypervisor running something else, a kernel thread) then costs the window
// the stall itself rather than the stalled thread's whole remaining half. The time the hypervisor
// stole from the machine during each window is read from /proc/stat and printed with the figures.
struct Scaling {
    const char* name;
    double nsPerCall = 0;           // one thread, median
    double median = 0, fastest = 0; // throughput of two threads over one
    // What the hypervisor stole and what other processes ran during this kernel's windows, as shares of
    // the machine's CPU time: medians of the one- and two-thread windows, and the worst window.
    double stealOne = 0, stealTwo = 0, stealWorst = 0;
    double othersOne = 0, othersTwo = 0, othersWorst = 0;
    // The repetitions in which none of this kernel's and the anchor's windows lost more than
    // QUIET_SHARE to steal and other processes together: how many, and the median ratio of the kernel
    // and of the anchor over those alone.
    int quietReps = 0, reps = 0;
    double quietMedian = 0, quietAnchor = 0;
    // The ratio from the threads' own CPU time per call (2 x one-thread over two-thread), median.
    double cpuMedian = 0;
};

// The most of the machine's CPU time that steal and other processes may take in a window of a quiet
// repetition: one clock tick of the kernel's accounting in a two-thread window of about 0.125 s.
inline constexpr double QUIET_SHARE = 0.05;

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

// The machine's CPU time so far, in seconds over all CPUs: what the hypervisor stole, what every
// process (this one included) ran, and what this process ran; zeros where the kernel does not say.
struct CpuTimes {
    double stolen = 0, busy = 0, own = 0;
    static CpuTimes now() {
        static const double tick = 1.0 / double(std::max(1L, sysconf(_SC_CLK_TCK)));
        CpuTimes c;
        if (std::FILE* f = std::fopen("/proc/stat", "r")) {
            unsigned long long v[8] = {};
            if (std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3],
                            &v[4], &v[5], &v[6], &v[7]) == 8) {
                c.stolen = double(v[7]) * tick;
                c.busy = double(v[0] + v[1] + v[2] + v[5] + v[6]) * tick; // user, nice, system, irq, softirq
            }
            std::fclose(f);
        }
        if (std::FILE* f = std::fopen("/proc/self/stat", "r")) {
            // Fields 14 and 15 (user and system time) follow the command name, which may hold spaces.
            char line[1024];
            if (std::fgets(line, sizeof line, f))
                if (const char* p = std::strrchr(line, ')')) {
                    unsigned long long user = 0, sys = 0;
                    if (std::sscanf(p + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                                    &sys) == 2)
                        c.own = double(user + sys) * tick;
                }
            std::fclose(f);
        }
        return c;
    }
};

// What one timed window saw.
struct Window {
    double seconds = 0;
    double cpu = 0;    // the working threads' own CPU time, summed
    double steal = 0;  // share of the machine's CPU time stolen by the hypervisor while it ran
    double others = 0; // share of the machine's CPU time that other processes ran meanwhile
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
    std::vector<double> cpu(size_t(threads), 0.0); // each entry written once, at the thread's end
    auto threadCpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k)
        pool.emplace_back([&, k] {
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            const double cpu0 = threadCpu();
            float keep = 0.f;
            for (long first; (first = next.fetch_add(chunk, std::memory_order_relaxed)) < total;)
                keep += work(first, std::min(chunk, total - first), k);
            benchmark::DoNotOptimize(keep);
            cpu[size_t(k)] = threadCpu() - cpu0;
        });
    while (ready.load() < threads)
        std::this_thread::yield();
    const CpuTimes before = CpuTimes::now();
    const auto t0 = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    for (auto& t : pool)
        t.join();
    Window w;
    w.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (double c : cpu)
        w.cpu += c;
    const CpuTimes after = CpuTimes::now();
    const double machine =
        std::max(w.seconds, 1e-9) * double(std::max(1u, std::thread::hardware_concurrency()));
    w.steal = (after.stolen - before.stolen) / machine;
    w.others = std::max(0.0, (after.busy - before.busy) - (after.own - before.own)) / machine;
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

// A kernel sharing nothing and touching no memory that keeps the arithmetic units busy: twelve
// independent chains of four-lane multiplies and adds, enough to start work on them every cycle.
inline float busyAnchor(long n, int thread) {
    typedef float F4 __attribute__((vector_size(16)));
    F4 v[12];
    for (int j = 0; j < 12; ++j)
        v[j] = F4{1.f, 2.f, 3.f, float(thread + j)};
    const F4 a = {0.999f, 0.998f, 0.997f, 0.996f}, b = {0.001f, 0.002f, 0.003f, 0.004f};
    for (long i = 0; i < n; ++i) {
        for (F4& x : v)
            x = x * a + b;
        // Kept in registers: the compiler may neither fold the chains nor spill them per step.
        __asm__ volatile("" : "+x"(v[0]), "+x"(v[1]), "+x"(v[2]), "+x"(v[3]), "+x"(v[4]), "+x"(v[5]));
        __asm__ volatile("" : "+x"(v[6]), "+x"(v[7]), "+x"(v[8]), "+x"(v[9]), "+x"(v[10]), "+x"(v[11]));
    }
    F4 t = v[0];
    for (int j = 1; j < 12; ++j)
        t += v[j];
    return t[0] + t[3];
}

// The scaling of each kernel and, last, of the busy anchor and the machine anchor, over `reps`
// repetitions of windows of about `window` seconds on one thread.
inline std::vector<Scaling> measureScaling(std::vector<std::pair<const char*, Work>> kernels, int reps = 9,
                                           double window = 0.25) {
    kernels.emplace_back("busy anchor (registers only, arithmetic units busy)", Work(busyAnchor));
    kernels.emplace_back("machine anchor (registers only)", Work(machineAnchor));
    std::vector<long> calls;
    for (auto& k : kernels)
        calls.push_back(callsFor(k.second, window));
    const size_t n = kernels.size();
    std::vector<std::vector<double>> ratios(n), ones(n), twos(n), cpuRatios(n);
    std::vector<std::vector<Window>> oneWindows(n), twoWindows(n);
    for (int r = 0; r < reps; ++r)
        for (size_t i = 0; i < n; ++i) {
            oneWindows[i].push_back(timeWindow(kernels[i].second, 1, calls[i]));
            twoWindows[i].push_back(timeWindow(kernels[i].second, 2, calls[i]));
            ones[i].push_back(oneWindows[i].back().seconds);
            twos[i].push_back(twoWindows[i].back().seconds);
            ratios[i].push_back(ones[i].back() / twos[i].back());
            cpuRatios[i].push_back(2.0 * oneWindows[i].back().cpu /
                                   std::max(twoWindows[i].back().cpu, 1e-12));
        }
    auto quiet = [&](size_t i, int r) {
        for (const Window* w : {&oneWindows[i][size_t(r)], &twoWindows[i][size_t(r)]})
            if (w->steal + w->others > QUIET_SHARE) return false;
        return true;
    };
    auto medianOf = [](const std::vector<Window>& ws, double Window::*field) {
        std::vector<double> v;
        for (const Window& w : ws)
            v.push_back(w.*field);
        return median(v);
    };
    auto worstOf = [](const std::vector<Window>& a, const std::vector<Window>& b, double Window::*field) {
        double worst = 0;
        for (const auto* ws : {&a, &b})
            for (const Window& w : *ws)
                worst = std::max(worst, w.*field);
        return worst;
    };
    std::vector<Scaling> out;
    for (size_t i = 0; i < n; ++i) {
        Scaling s{kernels[i].first, median(ones[i]) * 1e9 / double(calls[i]), median(ratios[i]),
                  *std::min_element(ones[i].begin(), ones[i].end()) /
                      *std::min_element(twos[i].begin(), twos[i].end())};
        s.stealOne = medianOf(oneWindows[i], &Window::steal);
        s.stealTwo = medianOf(twoWindows[i], &Window::steal);
        s.stealWorst = worstOf(oneWindows[i], twoWindows[i], &Window::steal);
        s.othersOne = medianOf(oneWindows[i], &Window::others);
        s.othersTwo = medianOf(twoWindows[i], &Window::others);
        s.othersWorst = worstOf(oneWindows[i], twoWindows[i], &Window::others);
        std::vector<double> kept, keptAnchor;
        for (int r = 0; r < reps; ++r)
            if (quiet(i, r) && quiet(n - 1, r)) {
                kept.push_back(ratios[i][size_t(r)]);
                keptAnchor.push_back(ratios[n - 1][size_t(r)]);
            }
        s.reps = reps;
        s.quietReps = int(kept.size());
        s.quietMedian = median(kept);
        s.quietAnchor = median(keptAnchor);
        s.cpuMedian = median(cpuRatios[i]);
        out.push_back(s);
    }
    return out;
}

// Prints the figures of measureScaling, the anchors' beside each, and under each the steal its
// windows saw.
inline void printScaling(const std::vector<Scaling>& figures, double goal) {
    const Scaling& anchor = figures.back();
    const Scaling& busy = figures[figures.size() - 2];
    for (const Scaling& s : figures) {
        if (&s == &anchor || &s == &busy) continue;
        std::printf(
            "%s: %.2f ns/call on 1 thread | 2 threads: %.2fx the throughput of 1 (median of pairs), "
            "%.2fx (fastest windows) (goal >= %.1fx) | machine anchor in the same repetitions: %.2fx, "
            "%.2fx\n",
            s.name, s.nsPerCall, s.median, s.fastest, goal, anchor.median, anchor.fastest);
        std::printf(
            "  busy anchor (registers only, arithmetic units busy) in the same repetitions: %.2fx, %.2fx | "
            "in the threads' own CPU time (median of pairs): kernel %.2fx, busy anchor %.2fx, machine "
            "anchor %.2fx\n",
            busy.median, busy.fastest, s.cpuMedian, busy.cpuMedian, anchor.cpuMedian);
        std::printf("  lost to steal | to other processes (shares of the machine's CPU time: median of the "
                    "1-thread windows, of the 2-thread windows, worst window): kernel %.1f%% %.1f%% %.1f%% | "
                    "%.1f%% %.1f%% %.1f%%; anchor %.1f%% %.1f%% %.1f%% | %.1f%% %.1f%% %.1f%%\n",
                    100 * s.stealOne, 100 * s.stealTwo, 100 * s.stealWorst, 100 * s.othersOne,
                    100 * s.othersTwo, 100 * s.othersWorst, 100 * anchor.stealOne, 100 * anchor.stealTwo,
                    100 * anchor.stealWorst, 100 * anchor.othersOne, 100 * anchor.othersTwo,
                    100 * anchor.othersWorst);
        if (s.quietReps > 0)
            std::printf(
                "  restricted to the %d of %d repetitions whose kernel and anchor windows lost at most "
                "%.0f%% to steal and other processes: %.2fx (median of those pairs) | machine anchor in "
                "those repetitions: %.2fx\n",
                s.quietReps, s.reps, 100 * QUIET_SHARE, s.quietMedian, s.quietAnchor);
        else
            std::printf(
                "  no repetition had all its kernel and anchor windows lose at most %.0f%% to steal and "
                "other processes\n",
                100 * QUIET_SHARE);
    }
}

} // namespace bench
