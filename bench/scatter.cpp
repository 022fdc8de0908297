// Scatter distribution: full updates beside an Embree BVH build over the boxes they keep, density
// estimation beside the raw map evaluations it makes, and the bytes kept per instance.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>
#include <embree3/rtcore.h>
#include "BenchSupport.h"
#include <quenra/Log.h>
#include "Scatter/RandomGenerators.h"
#include "Scatter/ScatterDistribution.h"

using namespace Quenra;

namespace {

// A square ground of 2 x g x g triangles, side `size`, UVW channel 1 across it.
void addGround(ScatterDistribution& d, int g, float size) {
    Point3 n[3] = {Point3::ZAxis, Point3::ZAxis, Point3::ZAxis};
    float step = size / g;
    for (int j = 0; j < g; ++j)
        for (int i = 0; i < g; ++i) {
            Point3 c[4] = {Point3(i * step, j * step, 0.f), Point3((i + 1) * step, j * step, 0.f),
                           Point3((i + 1) * step, (j + 1) * step, 0.f),
                           Point3(i * step, (j + 1) * step, 0.f)};
            for (auto tri : {std::array{0, 1, 2}, std::array{0, 2, 3}}) {
                Point3 p[3] = {c[tri[0]], c[tri[1]], c[tri[2]]};
                Point3 uvw[3] = {p[0] / size, p[1] / size, p[2] / size};
                d.addTriangle(p, n, uvw, 1.f);
            }
        }
}

const Box3 UNIT(Point3(-0.5f, -0.5f, 0.f), Point3(0.5f, 0.5f, 1.f));

// A procedural density: rings over the UVWs (a map's typical cost: a few flops and a branch).
__attribute__((noinline)) float rings(const ScatterSurfacePoint& at) {
    float u = at.uvw[0].x - 0.5f, v = at.uvw[0].y - 0.5f;
    float r = std::sqrt(u * u + v * v) * 20.f;
    return r - std::floor(r) > 0.5f ? 1.f : 0.f;
}
class RingMaps : public ScatterMaps {
public:
    bool has(Map m) const override { return m == DENSITY; }
    float eval(Map, const ScatterSurfacePoint& at) override { return rings(at); }
};

template <class F>
double seconds(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Embree's own BVH over the kept instances' world boxes (one thread, as the update runs on one).
RTCDevice device() {
    static RTCDevice d = rtcNewDevice("threads=1");
    return d;
}
void* createNode(RTCThreadLocalAllocator a, unsigned int n, void*) {
    return rtcThreadLocalAlloc(a, 2 * sizeof(void*) + 2 * sizeof(RTCBounds), 16);
}
void setChildren(void*, void**, unsigned int, void*) {}
void setBounds(void*, const RTCBounds**, unsigned int, void*) {}
void* createLeaf(RTCThreadLocalAllocator a, const RTCBuildPrimitive*, size_t, void*) {
    return rtcThreadLocalAlloc(a, 16, 16);
}
__attribute__((noinline)) double embreeBuild(const ScatterDistribution& d,
                                             std::vector<RTCBuildPrimitive>& prims) {
    // The boxes are gathered outside the timing: the update made them already.
    RTCBVH bvh = rtcNewBVH(device());
    RTCBuildArguments args = rtcDefaultBuildArguments();
    args.bvh = bvh;
    args.primitives = prims.data();
    args.primitiveCount = prims.size();
    args.primitiveArrayCapacity = prims.capacity();
    args.createNode = createNode;
    args.setNodeChildren = setChildren;
    args.setNodeBounds = setBounds;
    args.createLeaf = createLeaf;
    double s = seconds([&] { benchmark::DoNotOptimize(rtcBuildBVH(&args)); });
    rtcReleaseBVH(bvh);
    return s;
}
void gather(const ScatterDistribution& d, std::vector<RTCBuildPrimitive>& prims) {
    prims.clear();
    prims.reserve(d.instances().size() * 2);
    for (std::size_t i = 0; i < d.instances().size(); ++i) {
        Box3 b = OrientedBox(UNIT, d.instanceTm(i)).bounds();
        prims.push_back({b.pmin.x, b.pmin.y, b.pmin.z, 0, b.pmax.x, b.pmax.y, b.pmax.z, unsigned(i)});
    }
}

struct Scene {
    ScatterDistribution d;
    Scene(int grid, float size) {
        addGround(d, grid, size);
        d.addObject(0, Matrix3(), UNIT, 1.f);
    }
};

ScatterSettings settings(int count, bool collision) {
    ScatterSettings s;
    s.count = count;
    s.collision = collision;
    s.rotateRange = Point3(0.f, 0.f, PI);
    s.scaleMin = Point3(0.5f, 0.5f, 0.5f);
    s.scaleRange = Point3(1.f, 1.f, 1.f);
    return s;
}

void BM_UpdateMillion(benchmark::State& state) {
    static Scene scene(100, 1000.f);
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.d.generate(settings(1000000, false), nullptr));
}
BENCHMARK(BM_UpdateMillion)->Unit(benchmark::kMillisecond);
void BM_UpdateCollision(benchmark::State& state) {
    static Scene scene(100, 400.f);
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.d.generate(settings(100000, true), nullptr));
}
BENCHMARK(BM_UpdateCollision)->Unit(benchmark::kMillisecond);

// Raw evaluations of the density at the points the estimation visits (uniform over the ground).
__attribute__((noinline)) float rawEvaluations(const std::vector<Point3>& uvws, RingMaps& maps) {
    float sum = 0;
    ScatterSurfacePoint at;
    for (const Point3& p : uvws) {
        at.uvw = std::span<const Point3>(&p, 1);
        sum += maps.eval(ScatterMaps::DENSITY, at);
    }
    return sum;
}

} // namespace

int main(int argc, char** argv) {
    bench::runRegistered(argc, argv);
    Log::setSink([](const std::string&) {});
    std::vector<RTCBuildPrimitive> prims;
    constexpr int REPS = 5;

    // 1. A million attempts without collision.
    {
        Scene scene(100, 1000.f);
        std::vector<double> update, build;
        for (int r = 0; r < REPS; ++r) {
            update.push_back(seconds([&] { scene.d.generate(settings(1000000, false), nullptr); }));
            gather(scene.d, prims);
            build.push_back(embreeBuild(scene.d, prims));
        }
        double u = bench::median(update), b = bench::median(build);
        std::printf(
            "scatter update, 1,000,000 attempts, no collision: %.1f ms | Embree BVH over the %zu kept "
            "boxes: %.1f ms | ratio %.2f (goal <= 3)\n",
            u * 1e3, scene.d.instances().size(), b * 1e3, u / b);
    }
    // 2. A hundred thousand attempts with collision. Timed is all a full update does once the
    // tables are made: every attempt drawn (random values, source triangle, transform, oriented box),
    // queried against the kept boxes, and inserted when kept.
    {
        Scene scene(100, 400.f);
        std::vector<double> update, build;
        for (int r = 0; r < REPS; ++r) {
            update.push_back(seconds([&] { scene.d.generate(settings(100000, true), nullptr); }));
            gather(scene.d, prims);
            build.push_back(embreeBuild(scene.d, prims));
        }
        double u = bench::median(update), b = bench::median(build);
        std::printf(
            "scatter update, 100,000 attempts with collision (%zu kept, %.0f bytes each with the "
            "hierarchy): %.1f ms | Embree BVH over the kept boxes: %.1f ms | ratio %.2f (goal <= 3)\n",
            scene.d.instances().size(), double(scene.d.instanceBytes()) / double(scene.d.instances().size()),
            u * 1e3, b * 1e3, u / b);
    }
    // 3. Density estimation (the 5,000,000-evaluation budget) beside the raw evaluations it makes.
    {
        Scene scene(100, 1000.f);
        RingMaps maps;
        std::vector<Point3> uvws;
        Xorshift128 rng(3);
        std::vector<double> withMap, without, raw;
        std::int64_t evaluations = 0;
        for (int r = 0; r < REPS; ++r) {
            withMap.push_back(seconds([&] { scene.d.generate(settings(250000, false), &maps); }));
            evaluations = scene.d.densityEvaluations();
            without.push_back(seconds([&] { scene.d.generate(settings(250000, false), nullptr); }));
            if (uvws.empty())
                for (std::int64_t i = 0; i < evaluations; ++i)
                    uvws.emplace_back(rng.nextFloat(), rng.nextFloat(), 0.f);
            raw.push_back(seconds([&] { benchmark::DoNotOptimize(rawEvaluations(uvws, maps)); }));
        }
        double e = bench::median(withMap) - bench::median(without), a = bench::median(raw);
        std::printf(
            "density estimation, %lld evaluations: %.1f ms | raw map evaluations: %.1f ms | ratio %.2f\n",
            (long long)evaluations, e * 1e3, a * 1e3, e / a);
    }
    // 4. Bytes per instance for ten million instances without collision.
    {
        Scene scene(10, 1000.f);
        double s = seconds([&] { scene.d.generate(settings(10000000, false), nullptr); });
        std::printf("10,000,000 instances in %.0f ms: %.1f bytes per instance (goal about 100)\n", s * 1e3,
                    double(scene.d.instanceBytes()) / double(scene.d.instances().size()));
    }
    return 0;
}
