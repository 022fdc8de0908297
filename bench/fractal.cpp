// Volume fractals and the 2D fractal map. The fractal object's point-cloud preview casts its seeded
// rays through the core's ray marcher, shared among workers: the throughput of two threads against
// one over the preview's rays (bench::measureScaling, beside the machine anchor), then the preview's
// full ray count (1,000,000, or the count given as the first argument) timed on one thread and shared
// by two. The fractal map: samples per second of EvalMono through the renderer's shade context over
// the UV square, and its two-thread scaling.
#include <benchmark/benchmark.h>
#include "BenchSupport.h"
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <QuenraMaxRenderer.h>
#include <imtl.h>
#include <quenra/RandomStream.h>
#include <quenra/VolumeFractal.h>
#include <quenra/WinApi.h>

namespace {

using Quenra::Pos;
using Quenra::Ray;
using Quenra::VolumeFractalData;

// The preview's rays: seed 123456789, each from one point on the sphere of radius 2 to another.
const std::vector<Ray>& previewRays(size_t n) {
    static std::vector<Ray> rays;
    if (rays.size() >= n) return rays;
    rays.clear();
    Quenra::RandomStream rng(123456789);
    auto point = [&] {
        const float a = Quenra::RandomStream::toFloat(std::uint32_t(rng.next()));
        const float b = Quenra::RandomStream::toFloat(std::uint32_t(rng.next()));
        const float z = 1.f - 2.f * b, rho = std::sqrt(1.f - z * z), phi = 6.2831853f * a;
        return Pos(2.f * rho * std::cos(phi), 2.f * rho * std::sin(phi), 2.f * z);
    };
    for (size_t i = 0; i < n; ++i) {
        const Pos from = point(), to = point();
        rays.push_back(Ray{from, (to - from).getNormalized()});
    }
    return rays;
}

// Kept out of line so that every variant runs the same compiled loop: n rays from `first` on.
__attribute__((noinline)) float castMany(const VolumeFractalData& d, const std::vector<Ray>& rays,
                                         size_t first, long n) {
    float sum = 0.f;
    for (long i = 0; i < n; ++i) {
        VolumeFractalData::Hit hit{};
        if (d.intersect(0.5f, rays[(first + size_t(i)) % rays.size()], hit)) sum += hit.distance;
    }
    return sum;
}

class UvHit : public bench::Hit {
public:
    Pos uv;
    Pos getUvw(int) const override { return uv; }
};

__attribute__((noinline)) float sampleMany(Texmap* map, long first, long n) {
    UvHit hit;
    Quenra::MaxShadeContext sc(&hit);
    sc.doMaps = TRUE;
    float sum = 0.f;
    const long side = 512;
    for (long i = 0; i < n; ++i) {
        const long k = ((first + i) * 7) % (side * side);
        hit.uv = Pos((float(k % side) + 0.5f) / side, (float(k / side) + 0.5f) / side, 0.f);
        sum += map->EvalMono(sc);
    }
    return sum;
}

void BM_MandelbulbPreviewRay(benchmark::State& state) {
    const auto& rays = previewRays(4096);
    VolumeFractalData d;
    size_t at = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(castMany(d, rays, at, 64));
        at += 64;
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_MandelbulbPreviewRay);

} // namespace

int main(int argc, char** argv) {
    long total = 1'000'000;
    if (argc > 1 && argv[1][0] != '-') {
        total = std::max(1000L, std::atol(argv[1]));
        std::copy(argv + 2, argv + argc, argv + 1);
        --argc;
    }
    bench::runRegistered(argc, argv);

    VolumeFractalData bulb;
    const auto& pool = previewRays(20'000);
    bench::printScaling(bench::measureScaling({{"Mandelbulb preview rays",
                                                [&](long first, long n, int) {
                                                    return castMany(bulb, pool, size_t(first), n);
                                                }}},
                                              5),
                        1.9);

    // The preview's own count, every ray once: one thread, then shared by two.
    const auto& rays = previewRays(size_t(total));
    bench::Work all = [&](long first, long n, int) { return castMany(bulb, rays, size_t(first), n); };
    const bench::Window one = bench::timeWindow(all, 1, total), two = bench::timeWindow(all, 2, total);
    const bench::Window anchorOne = bench::timeWindow(bench::machineAnchor, 1, 200'000'000),
                        anchorTwo = bench::timeWindow(bench::machineAnchor, 2, 200'000'000);
    std::printf(
        "point-cloud preview of %ld rays: %.2f s on 1 thread, %.2f s on 2: %.2fx (goal >= 1.9x) | "
        "machine anchor %.2fx | lost to steal %.1f%%, %.1f%% (anchor %.1f%%, %.1f%%), to other processes "
        "%.1f%%, %.1f%% (anchor %.1f%%, %.1f%%)\n",
        total, one.seconds, two.seconds, one.seconds / two.seconds, anchorOne.seconds / anchorTwo.seconds,
        100 * one.steal, 100 * two.steal, 100 * anchorOne.steal, 100 * anchorTwo.steal, 100 * one.others,
        100 * two.others, 100 * anchorOne.others, 100 * anchorTwo.others);

    // The map is offered in the maker's development set-up only.
    Quenra::WinApi::setDevelopmentEnviro(true);
    Texmap* map = bench::makeMap("QuenraFractal2D");
    Interval valid = FOREVER;
    map->Update(0, valid);
    const long samples = 2'000'000;
    std::vector<double> times;
    for (int run = 0; run < 5; ++run)
        times.push_back(
            bench::timeSplit([&](long first, long n, int) { return sampleMany(map, first, n); }, 1, samples));
    std::printf("fractal map (Mandelbrot, 100 iterations) EvalMono: %.2f M samples/s on 1 thread\n",
                double(samples) / bench::median(times) / 1e6);
    bench::printScaling(
        bench::measureScaling(
            {{"fractal map EvalMono", [&](long first, long n, int) { return sampleMany(map, first, n); }}},
            5),
        1.9);
    return 0;
}
