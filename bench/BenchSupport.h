// What every benchmark's summary needs: Google Benchmark's own runs first, then the anchor
// comparison from medians of alternated runs.
#pragma once
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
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

inline void runRegistered(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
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

// Seconds for `threads` threads sharing `total` calls of kernel(map, n).
inline double runThreads(float (*kernel)(Texmap*, long), Texmap* map, int threads, long total) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int k = 0; k < threads; ++k)
        pool.emplace_back([=] { benchmark::DoNotOptimize(kernel(map, total / threads)); });
    for (auto& t : pool)
        t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace bench
