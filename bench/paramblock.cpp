// IParamBlock2::GetValue of a float by id at a time (ns per call) beside a plain struct field
// read, for blocks of 10 and 1000 parameters (goal: at most 10 ns, the same for both sizes).
#include <benchmark/benchmark.h>
#include "BenchSupport.h"
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <iparamb2.h>

namespace {

constexpr int kReads = 4096;

// A block of n animatable floats with ids spread as real tables spread them (gaps between ids).
struct Block {
    std::unique_ptr<ParamBlockDesc2> desc;
    IParamBlock2* pb = nullptr;
    std::vector<ParamID> ids; // the order of the reads
    std::vector<int> fields;  // the same order for the plain struct
    explicit Block(int n) {
        std::vector<ParamDef> params;
        std::vector<std::string> names;
        for (int i = 0; i < n; ++i) {
            names.push_back("p" + std::to_string(i));
            params.push_back(PFloat(ParamID(100 + 3 * i), names.back(), P_ANIMATABLE).def(float(i)));
        }
        desc = std::make_unique<ParamBlockDesc2>(PBlockHeader{0, "bench", "bench", nullptr, P_VERSION, 1, 0},
                                                 std::vector<RolloutDef>{}, std::move(params));
        pb = CreateParameterBlock2(desc.get(), nullptr);
        pb->LockAutoDelete(true);
        std::mt19937 rng(7);
        for (int k = 0; k < kReads; ++k) {
            int i = int(rng() % unsigned(n));
            ids.push_back(ParamID(100 + 3 * i));
            fields.push_back(i);
        }
    }
};

struct Plain {
    float fields[1000];
};

Block& block(int n) {
    static Block b10(10), b1000(1000);
    return n == 10 ? b10 : b1000;
}
Plain& plain() {
    static Plain p = [] {
        Plain q;
        for (int i = 0; i < 1000; ++i)
            q.fields[i] = float(i);
        return q;
    }();
    return p;
}

// Kept out of line so that every variant runs the same compiled loop.
__attribute__((noinline)) float readBlock(IParamBlock2* pb, const ParamID* ids, int n, TimeValue t) {
    float sum = 0;
    for (int i = 0; i < n; ++i) {
        float v = 0;
        Interval valid = FOREVER;
        pb->GetValue(ids[i], t, v, valid);
        sum += v;
    }
    return sum;
}
__attribute__((noinline)) float readPlain(const Plain* p, const int* idx, int n) {
    float sum = 0;
    for (int i = 0; i < n; ++i)
        sum += p->fields[idx[i]];
    return sum;
}

void BM_GetValueFloat(benchmark::State& state) {
    Block& b = block(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(readBlock(b.pb, b.ids.data(), kReads, 160));
    state.counters["ns/call"] = benchmark::Counter(
        double(kReads), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
void BM_PlainFieldRead(benchmark::State& state) {
    Block& b = block(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(readPlain(&plain(), b.fields.data(), kReads));
    state.counters["ns/call"] = benchmark::Counter(
        double(kReads), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GetValueFloat)->Arg(10)->Arg(1000);
BENCHMARK(BM_PlainFieldRead)->Arg(10)->Arg(1000);

// Thread CPU time: other work on this shared machine does not count.
double nsPerCall(const std::function<void()>& f, int reps) {
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    for (int i = 0; i < reps; ++i)
        f();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    double ns = double(b.tv_sec - a.tv_sec) * 1e9 + double(b.tv_nsec - a.tv_nsec);
    return ns / reps / kReads;
}

using bench::median;

} // namespace

int main(int argc, char** argv) {
    bench::runRegistered(argc, argv);

    // Alternate the variants run by run and compare medians.
    for (int n : {10, 1000}) {
        Block& b = block(n);
        std::vector<double> get, field;
        for (int run = 0; run < 9; ++run) {
            get.push_back(nsPerCall(
                [&] { benchmark::DoNotOptimize(readBlock(b.pb, b.ids.data(), kReads, 160)); }, 200));
            field.push_back(nsPerCall(
                [&] { benchmark::DoNotOptimize(readPlain(&plain(), b.fields.data(), kReads)); }, 200));
        }
        std::printf(
            "thread CPU time, block of %4d floats: GetValue %.2f ns/call | plain field read %.2f ns/call "
            "(goal <= 10 ns, independent of the block size)\n",
            n, median(get), median(field));
    }
    return 0;
}
