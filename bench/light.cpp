// The light's emission as the renderer asks for it (getEmission, which measures the emitter area
// through the node transform every call), per call for a rectangle and a 16-segment sphere, beside
// the anchor of one parameter-block read of the same light. The library is loaded through its
// entry points.
#include <benchmark/benchmark.h>
#include "BenchSupport.h"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <maxapi.h>
#include <object.h>
#include <plugapi.h>
#include <pluginload.h>
#include "../QuenraMaxUtils/Light/IPelmoraLightInterface.h"

namespace {

// Built once through lights(): loads the plugin library, exits with status 1 when the class cannot
// be found, and makes two lights from one class description that differ only in the shape value.
struct Lights {
    GenLight* rect = nullptr;
    GenLight* sphere = nullptr;
    Lights() {
        PluginLoadResult r;
        PluginManager::Get().Load(std::string(QMAX_PLUGIN_DIR) + "/QuenraMaxUtils_Release-2014.so", r);
        ClassDesc* cd = ClassDirectory::Get().FindByName("QuenraLight");
        if (!cd) {
            std::fprintf(stderr, "QuenraLight is not loaded\n");
            std::exit(1);
        }
        // Each light is created with Create(FALSE) and auto-delete locked; the shape argument goes
        // into parameter 121, so rect gets 1 and sphere gets 0.
        auto make = [&](int shape) {
            auto* l = static_cast<GenLight*>(cd->Create(FALSE));
            l->LockAutoDelete(true);
            l->GetParamBlock(0)->SetValue(121, 0, shape);
            l->GetParamBlock(0)->SetValue(136, 0, 2); // candela: the area enters the radiance
            return l;
        };
        rect = make(1);
        sphere = make(0);
    }
};
// The function-local static defers the library load to the first call; if no registered benchmark
// ran, that call falls inside main's first timed rectangle run, and the median of seven keeps that
// one slow run out of the result.
Lights& lights() {
    static Lights l;
    return l;
}

// Called inside every timed loop, so its cost counts once per batch of n calls, not once per
// getEmission.
Quenra::IPelmoraLightInterface* iface(GenLight* l) {
    return static_cast<Quenra::IPelmoraLightInterface*>(l->GetInterface(Quenra::IPELMORA_LIGHT_INTERFACE_ID));
}

// Every call gets the same transform, the product of a 0.3 rad Z rotation and a translation by (1,
// 2, 3). Summing radiance and the colour's x gives a result the compiler must compute. Kept out of
// line so both shapes run the same compiled loop.
__attribute__((noinline)) float emissions(Quenra::IPelmoraLightInterface* light, long n) {
    const Matrix3 tm = RotateZMatrix(0.3f) * TransMatrix(Point3(1, 2, 3));
    float sum = 0.f;
    Point3 c;
    float radiance = 0.f;
    Texmap* map = nullptr;
    for (long i = 0; i < n; ++i) {
        light->getEmission(0, tm, c, radiance, map);
        sum += radiance + c.x;
    }
    return sum;
}

// The anchor loop, shaped like emissions: one float read of parameter 131 at time 0 per iteration.
__attribute__((noinline)) float reads(IParamBlock2* pb, long n) {
    float sum = 0.f;
    for (long i = 0; i < n; ++i)
        sum += pb->GetFloat(131, 0);
    return sum;
}

void BM_EmissionRectangle(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(emissions(iface(lights().rect), 1000));
    state.SetItemsProcessed(state.iterations() * 1000);
}
// Ten times fewer calls per iteration than the rectangle; SetItemsProcessed uses the same 100, so
// items per second stays a per-call rate.
void BM_EmissionSphere16(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(emissions(iface(lights().sphere), 100));
    state.SetItemsProcessed(state.iterations() * 100);
}
void BM_ParamRead(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(reads(lights().rect->GetParamBlock(0), 1000));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_EmissionRectangle);
BENCHMARK(BM_EmissionSphere16);
BENCHMARK(BM_ParamRead);

template <class F>
double seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    bench::runRegistered(argc, argv);
    using bench::median;
    const long n = 200'000, nSphere = 20'000;
    std::vector<double> rect, sphere, read;
    for (int run = 0; run < 7; ++run) {
        rect.push_back(seconds([&] { benchmark::DoNotOptimize(emissions(iface(lights().rect), n)); }));
        sphere.push_back(
            seconds([&] { benchmark::DoNotOptimize(emissions(iface(lights().sphere), nSphere)); }));
        read.push_back(seconds([&] { benchmark::DoNotOptimize(reads(lights().rect->GetParamBlock(0), n)); }));
    }
    // Nanoseconds per call from the median of seven runs: 0.004 s over 200,000 calls gives 20 ns.
    const double r = median(rect) * 1e9 / double(n), s = median(sphere) * 1e9 / double(nSphere);
    const double p = median(read) * 1e9 / double(n);
    // Dividing by p gives each emission cost in parameter reads: 20 ns against a 2.5 ns read
    // prints 8.0.
    std::printf("getEmission: rectangle %.1f ns/call (%.1f parameter reads), 16-segment sphere %.0f ns/call "
                "(%.0f reads) | one parameter read %.1f ns\n",
                r, r / p, s, s / p, p);
    return 0;
}
