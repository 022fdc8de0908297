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

class Hit : public Quenra::IShadeContext {
public:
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
    std::uint64_t getInstanceId() const override { return 0; }
    std::uint32_t getInstanceGBufferId() const override { return 0; }
    Quenra::String getInstanceName() const override { return {}; }
    Quenra::Rgb getWireColor() const override { return {}; }
    Quenra::Rgb removeColorMapping(const Quenra::Rgb& c) const override {
        return {c.r * 0.5f, c.g * 0.5f, c.b};
    }
};

struct Maps {
    Texmap* color = nullptr;
    Texmap* output = nullptr;
    Maps() {
        PluginLoadResult r;
        PluginManager::Get().Load(std::string(QMAX_PLUGIN_DIR) + "/QuenraMaxUtils_Release-2014.so", r);
        auto make = [](const char* name) {
            ClassDesc* cd = ClassDirectory::Get().FindByName(name);
            if (!cd) {
                std::fprintf(stderr, "class %s is not loaded\n", name);
                std::exit(1);
            }
            auto* m = static_cast<Texmap*>(cd->Create(FALSE));
            m->LockAutoDelete(true);
            return m;
        };
        color = make("QuenraColor");
        output = make("QuenraOutput");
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
    Hit hit;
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

double runThreads(Texmap* map, int threads, long total) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k)
        pool.emplace_back([=] { benchmark::DoNotOptimize(evalMany(map, total / threads)); });
    for (auto& t : pool)
        t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

using bench::median;

} // namespace

int main(int argc, char** argv) {
    bench::runRegistered(argc, argv);

    const long total = 20'000'000;
    for (auto [name, map] :
         {std::pair{"colour map", maps().color}, std::pair{"output over colour", maps().output}}) {
        std::vector<double> one, two;
        for (int run = 0; run < 7; ++run) {
            one.push_back(runThreads(map, 1, total));
            two.push_back(runThreads(map, 2, total));
        }
        double s1 = median(one), s2 = median(two);
        std::printf("%s: %.2f ns/call on 1 thread | 2 threads %.2fx the throughput of 1 (goal >= 1.9x)\n",
                    name, s1 * 1e9 / double(total), s1 / s2);
    }
    return 0;
}
