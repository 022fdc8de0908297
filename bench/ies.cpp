// IES profiles: the interpolated intensity for a direction per call beside a plain bilinear lookup in
// a uniform table of the same size (goal: within 2 times), and parsing the corpus's IES files beside
// only reading their bytes.
#include <benchmark/benchmark.h>
#include "BenchSupport.h"
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>
#include <quenra/Exception.h>
#include <quenra/FileReader.h>
#include <quenra/Ies.h>

namespace {

using namespace Quenra;
// 37 vertical by 25 horizontal angles gives 925 candela values, the same size as the plain
// lookup's table.
constexpr int NV = 37, NH = 25; // 0..180 by 5 degrees, 0..360 by 15 degrees: a full type C profile

// Builds the profile as LM-63 text: a header with the two angle counts, the vertical angles, the
// horizontal angles, then the candela values. Each value is 1000·cos(v·0.04) + 10·h. For example,
// v = 0 and h = 0 gives 1000, and v = 36 and h = 24 gives about 130.4 + 240 = 370.4.
std::string profileText() {
    std::string s = "IESNA:LM-63-2002\nTILT=NONE\n1 -1 1 " + std::to_string(NV) + " " + std::to_string(NH) +
                    " 1 2 0 0 0\n1 1 50\n";
    for (int v = 0; v < NV; ++v)
        s += std::to_string(v * 5) + " ";
    s += "\n";
    for (int h = 0; h < NH; ++h)
        s += std::to_string(h * 15) + " ";
    s += "\n";
    // Horizontal outer and vertical inner, so each group of NV values belongs to one horizontal
    // angle. The fixture's table uses the same h·NV + v order.
    for (int h = 0; h < NH; ++h)
        for (int v = 0; v < NV; ++v)
            s += std::to_string(1000.0 * std::cos(v * 0.04) + 10.0 * h) + " ";
    return s;
}

struct Fixture {
    std::shared_ptr<const DirectionDistribution> dist;
    std::vector<float> table; // the same values, for the plain lookup
    std::vector<Dir> dirs;
    Fixture() {
        String d;
        dist = IesParser::parseIesData(profileText(), d);
        // The table is filled from the parsed distribution's own samples, so both lookups
        // interpolate identical values.
        for (int h = 0; h < NH; ++h)
            for (int v = 0; v < NV; ++v)
                table.push_back(dist->getSample(std::size_t(h), std::size_t(v)));
        // Normally distributed components, once normalized, spread the 4096 directions evenly over
        // the sphere. The fixed seed gives every run the same directions.
        std::mt19937 rng(7);
        std::normal_distribution<float> n;
        for (int i = 0; i < 4096; ++i)
            dirs.push_back(Dir(n(rng), n(rng), n(rng)).getNormalized());
    }
};
Fixture& fixture() {
    static Fixture f;
    return f;
}

// The anchor: angles from the direction, then a bilinear lookup in a uniform grid.
__attribute__((noinline)) float plainLookup(const std::vector<float>& table, const Dir& d) {
    constexpr float DEG = float(180.0 / std::numbers::pi);
    // The vertical angle is measured from −z in 5° steps: (0,0,−1) gives 0 and (1,0,0) gives 90° =
    // 18. The clamp keeps acos inside its domain when rounding pushes −d.z past ±1.
    const float v = std::acos(std::fmax(-1.f, std::fmin(1.f, -d.z))) * DEG / 5.f;
    float h = std::atan2(d.y, d.x) * DEG;
    // atan2 returns −180..180, so negative azimuths are wrapped into 0..360 before dividing by 15.
    // For example, (0,1,0) gives 90° = 6.
    if (h < 0.f) h += 360.f;
    h /= 15.f;
    // Clamping to NV−2 and NH−2 keeps index+1 inside the table. Straight up (v = 36) becomes vi =
    // 35 with weight 1, which reads the last row exactly.
    const int vi = std::min(int(v), NV - 2), hi = std::min(int(h), NH - 2);
    const float vw = v - float(vi), hw = h - float(hi);
    const float* r0 = &table[std::size_t(hi * NV + vi)];
    // The next horizontal angle's row starts NV values further on.
    const float* r1 = r0 + NV;
    const float a = r0[0] + (r0[1] - r0[0]) * vw, b = r1[0] + (r1[1] - r1[0]) * vw;
    return a + (b - a) * hw;
}

__attribute__((noinline)) float distributionLookups(const DirectionDistribution& d,
                                                    const std::vector<Dir>& dirs) {
    float sum = 0.f;
    for (const Dir& dir : dirs)
        sum += d.getValue(dir);
    return sum;
}
__attribute__((noinline)) float plainLookups(const std::vector<float>& table, const std::vector<Dir>& dirs) {
    float sum = 0.f;
    for (const Dir& dir : dirs)
        sum += plainLookup(table, dir);
    return sum;
}

void BM_DistributionValue(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(distributionLookups(*f.dist, f.dirs));
    // Each iteration evaluates all 4096 directions.
    state.SetItemsProcessed(state.iterations() * std::int64_t(f.dirs.size()));
}
void BM_PlainBilinear(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        benchmark::DoNotOptimize(plainLookups(f.table, f.dirs));
    state.SetItemsProcessed(state.iterations() * std::int64_t(f.dirs.size()));
}
BENCHMARK(BM_DistributionValue);
BENCHMARK(BM_PlainBilinear);

template <class F>
double seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<std::string> corpusFiles() {
    const char* env = std::getenv("QUENRA_CORPUS");
    // The corpus directory comes from QUENRA_CORPUS or the default path, with the source tree's
    // test files as a second choice.
    std::vector<std::filesystem::path> dirs = {std::filesystem::path(env ? env : "/work/shared/corpus") /
                                                   "ies",
                                               std::filesystem::path(QMAX_SOURCE_ROOT) / "tests/data/ies"};
    std::vector<std::string> files;
    for (const auto& dir : dirs) {
        std::error_code ec;
        // With an error_code, a missing directory yields no entries instead of throwing. The first
        // directory that holds any .ies file is used; if neither does, the list is empty.
        for (const auto& e : std::filesystem::directory_iterator(dir, ec))
            if (e.path().extension() == ".ies") files.push_back(e.path().string());
        if (!files.empty()) break;
    }
    return files;
}

} // namespace

int main(int argc, char** argv) {
    bench::runRegistered(argc, argv);
    using bench::median;

    Fixture& f = fixture();
    // 500 repetitions over 4096 directions gives 2,048,000 calls per timed run, and the median of
    // 9 runs is reported.
    const int reps = 500;
    std::vector<double> dist, plain;
    for (int run = 0; run < 9; ++run) {
        dist.push_back(seconds([&] {
            for (int r = 0; r < reps; ++r)
                benchmark::DoNotOptimize(distributionLookups(*f.dist, f.dirs));
        }));
        plain.push_back(seconds([&] {
            for (int r = 0; r < reps; ++r)
                benchmark::DoNotOptimize(plainLookups(f.table, f.dirs));
        }));
    }
    // Converts a run's seconds to ns per call. For example, 0.02 s / 2,048,000 ≈ 9.8 ns.
    const double calls = double(reps) * double(f.dirs.size());
    std::printf(
        "IES value for a direction (%dx%d full profile): %.1f ns/call | plain bilinear lookup %.1f ns/call "
        "| ratio %.2f (goal <= 2)\n",
        NV, NH, median(dist) * 1e9 / calls, median(plain) * 1e9 / calls, median(dist) / median(plain));

    const std::vector<std::string> files = corpusFiles();
    std::vector<double> parse, read;
    int refused = 0;
    for (int run = 0; run < 9; ++run) {
        // Reset per run, so the printed refusal count is the last run's, not a sum over runs.
        refused = 0;
        read.push_back(seconds([&] {
            for (const auto& p : files)
                benchmark::DoNotOptimize(FileReader(String(p)).getSize());
        }));
        parse.push_back(seconds([&] {
            for (const auto& p : files) {
                String description;
                try {
                    benchmark::DoNotOptimize(IesParser::parseIesLight(FileReader(String(p)), description));
                } catch (const Exception&) {
                    // A rejected file is counted rather than ending the run; the time spent on it
                    // stays in the parse figure.
                    ++refused;
                }
            }
        }));
    }
    // Both figures are the median time for the whole set of files, in microseconds.
    std::printf("IES files (%zu, %d refused): read and parse %.1f us | read only %.1f us | ratio %.2f\n",
                files.size(), refused, median(parse) * 1e6, median(read) * 1e6, median(parse) / median(read));
    return 0;
}
