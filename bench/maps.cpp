// Map evaluation through the renderer's shade context, as render threads call it: nanoseconds per
// EvalColor of a colour map and of an output map over it, and the throughput of two threads
// against one thread doing the same total work. The library is loaded through its entry points.
#include <benchmark/benchmark.h>
#include "BenchSupport.h"
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>
#include <imtl.h>
#include <maxapi.h>
#include <plugapi.h>
#include <pluginload.h>
#include <QuenraMaxRenderer.h>

namespace {

struct Maps {
    Texmap* color = nullptr;
    Texmap* output = nullptr;
    Maps() {
        color = bench::makeMap("QuenraColor");
        output = bench::makeMap("QuenraOutput");
        output->SetSubTexmap(0, color);
        Interval v = FOREVER;
        output->Update(0, v);
    }
};
Maps& maps() {
    static Maps m;
    return m;
}

// Kept out of line so that every variant runs the same compiled loop.
__attribute__((noinline)) float evalMany(Texmap* map, long n) {
    bench::Hit hit;
    Quenra::MaxShadeContext sc(&hit);
    float sum = 0.f;
    for (long i = 0; i < n; ++i)
        sum += map->EvalColor(sc).r;
    return sum;
}

void BM_ColorTexEval(benchmark::State& state) {
    Texmap* m = maps().color;
    for (auto _ : state)
        benchmark::DoNotOptimize(evalMany(m, 1000));
    state.SetItemsProcessed(state.iterations() * 1000);
}
void BM_OutputOverColorEval(benchmark::State& state) {
    Texmap* m = maps().output;
    for (auto _ : state)
        benchmark::DoNotOptimize(evalMany(m, 1000));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ColorTexEval);
BENCHMARK(BM_OutputOverColorEval);

} // namespace

int main(int argc, char** argv) {
    bench::runRegistered(argc, argv);
    auto on = [](Texmap* map) { return [map](long n, int) { return evalMany(map, n); }; };
    bench::printScaling(
        bench::measureScaling({{"colour map", on(maps().color)}, {"output over colour", on(maps().output)}}),
        1.9);
    return 0;
}
