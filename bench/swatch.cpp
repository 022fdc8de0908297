// Material-editor swatch of a procedural map: rows shared among oneTBB workers against one thread.
// The anchor is the single-threaded render of the same swatch in the same run; the two variants
// alternate run by run and the figures are medians.
#include <benchmark/benchmark.h>
#include "BenchSupport.h"
#include <tbb/info.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>
#include "imtl.h"

namespace {

// A few octaves of sine waves over UVW: a map whose evaluation cost dominates the swatch loop,
// as a procedural map's does.
class WavesMap : public Texmap {
public:
    RefResult NotifyRefChanged(const Interval&, RefTargetHandle, PartID&, RefMessage) override {
        return REF_SUCCEED;
    }
    void Update(TimeValue, Interval&) override {}
    void Reset() override {}
    Interval Validity(TimeValue) override { return FOREVER; }
    ParamDlg* CreateParamDlg(HWND, IMtlParams*) override { return nullptr; }
    Point3 EvalNormalPerturb(ShadeContext&) override { return Point3(); }
    AColor EvalColor(ShadeContext& sc) override {
        Point3 p = sc.UVW(1);
        float v = 0.f, amp = 0.5f, f = 4.f;
        for (int i = 0; i < 12; ++i, amp *= 0.5f, f *= 2.f)
            v += amp * std::sin(f * p.x + 1.7f * float(i)) * std::cos(f * p.y - 0.9f * float(i));
        return AColor(0.5f + v, 0.5f - v, 0.5f + 0.5f * v, 1.f);
    }
};

constexpr int kSize = 256;

void renderOnce(bool parallel, SwatchImage& image) {
    static WavesMap map;
    SwatchOptions o;
    o.size = kSize;
    o.parallel = parallel;
    RenderSwatch(map, o, image);
}

void BM_SwatchSingle(benchmark::State& state) {
    SwatchImage image;
    for (auto _ : state) {
        renderOnce(false, image);
        benchmark::DoNotOptimize(image.rgba.data());
    }
}
void BM_SwatchParallel(benchmark::State& state) {
    SwatchImage image;
    for (auto _ : state) {
        renderOnce(true, image);
        benchmark::DoNotOptimize(image.rgba.data());
    }
}
BENCHMARK(BM_SwatchSingle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwatchParallel)->Unit(benchmark::kMillisecond);

using bench::median;

} // namespace

int main(int argc, char** argv) {
    bench::runRegistered(argc, argv);

    SwatchImage image;
    renderOnce(true, image); // warm the worker pool and the buffer
    std::vector<double> single, parallel;
    for (int run = 0; run < 11; ++run)
        for (bool par : {false, true}) {
            auto t0 = std::chrono::steady_clock::now();
            renderOnce(par, image);
            double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            (par ? parallel : single).push_back(ms);
        }
    double s = median(single), p = median(parallel);
    std::printf(
        "swatch %dx%d, %d workers: single %.2f ms | parallel %.2f ms | speed-up %.2fx (goal >= 1.8x on 2 "
        "cores)\n",
        kSize, kSize, tbb::info::default_concurrency(), s, p, s / p);
    return 0;
}
