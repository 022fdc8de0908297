// What every benchmark's summary needs: Google Benchmark's own runs first, then the anchor
// comparison from medians of alternated runs.
#pragma once
#include <algorithm>
#include <vector>
#include <benchmark/benchmark.h>

namespace bench {

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

inline void runRegistered(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}

} // namespace bench
