// Ambient occlusion through the renderer's shade context on a 1M-triangle scene: evaluations per
// second with 16 samples on 1 and 2 threads, beside Embree's raw occlusion-ray rate over the same
// triangles, hit points and reach, measured in the same run. The renderer is loaded through its
// entry points and builds its ray-query scene from the node's render mesh.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>
#include <embree3/rtcore.h>
#include <benchmark/benchmark.h>
#include <inode.h>
#include <maxapi.h>
#include <object.h>
#include <plugapi.h>
#include <pluginload.h>
#include <render.h>
#include <QuenraMaxRenderer.h>
#include <quenra/AoShader.h>
#include "BenchSupport.h"

namespace {

constexpr int GRID = 708; // 2 * 707^2: just under a million triangles
constexpr int SAMPLES = 16;
constexpr float REACH = 3.f;

float height(float x, float y) {
    return 1.5f * std::sin(x * 0.35f) * std::cos(y * 0.27f) + 0.4f * std::sin(x * 1.7f + y);
}

// A wavy terrain of GRID x GRID vertices over [0, GRID) in X and Y.
INode* makeTerrain() {
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->mesh;
    m.setNumVerts(GRID * GRID);
    for (int y = 0; y < GRID; ++y)
        for (int x = 0; x < GRID; ++x)
            m.setVert(y * GRID + x, Point3(float(x), float(y), height(float(x), float(y))));
    m.setNumFaces(2 * (GRID - 1) * (GRID - 1));
    int f = 0;
    for (int y = 0; y + 1 < GRID; ++y)
        for (int x = 0; x + 1 < GRID; ++x) {
            DWORD a = DWORD(y * GRID + x), b = a + 1, c = a + GRID + 1, d = a + GRID;
            m.faces[size_t(f)].setVerts(a, b, c);
            m.faces[size_t(f++)].setSmGroup(1);
            m.faces[size_t(f)].setVerts(c, d, a);
            m.faces[size_t(f++)].setSmGroup(1);
        }
    return GetCOREInterface()->CreateObjectNode(tri);
}

struct Scene {
    Quenra::QuenraMax* renderer = nullptr;
    INode* terrain = nullptr;
    std::vector<std::unique_ptr<Quenra::PixelContext>> points;

    Scene() {
        PluginLoadResult r;
        if (!PluginManager::Get().Load(std::string(QMAX_PLUGIN_DIR) + "/QuenraMax.so", r)) {
            std::fprintf(stderr, "the renderer plug-in does not load\n");
            std::exit(1);
        }
        terrain = makeTerrain();
        renderer = dynamic_cast<Quenra::QuenraMax*>(
            static_cast<Renderer*>(CreateInstance(RENDERER_CLASS_ID, Quenra::QUENRA_MAX_CLASS_ID)));
        GetCOREInterface()->AssignCurRenderer(renderer);
        ViewParams view;
        view.projType = PROJ_PARALLEL;
        view.zoom = float(GRID - 1);
        float c = float(GRID - 1) / 2.f;
        view.affineTM = MakeViewTM(Point3(c, c, 50.f), Point3(c, c, 0.f), Point3::YAxis);
        RendParams rp;
        rp.width = rp.height = 128;
        if (!renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, &view, rp, nullptr)) {
            std::fprintf(stderr, "%s\n", renderer->getLastError().c_str());
            std::exit(1);
        }
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                if (auto pc = renderer->makePixelContext(x, y)) points.push_back(std::move(pc));
    }
};

Scene& scene() {
    static Scene s;
    return s;
}

// The same triangles in an Embree scene of the benchmark's own, and the shader's rays re-created
// from the hit points: origin just above the surface, cosine-distributed directions, the same reach.
struct RawRays {
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = rtcNewScene(device);
    std::vector<RTCRay> rays;

    explicit RawRays(const Scene& s) {
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                              3 * sizeof(float), size_t(GRID) * GRID));
        for (int y = 0; y < GRID; ++y)
            for (int x = 0; x < GRID; ++x) {
                float* p = v + 3 * (size_t(y) * GRID + size_t(x));
                p[0] = float(x), p[1] = float(y), p[2] = height(float(x), float(y));
            }
        auto* ix = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0,
                                                                  RTC_FORMAT_UINT3, 3 * sizeof(unsigned),
                                                                  2 * size_t(GRID - 1) * (GRID - 1)));
        for (int y = 0; y + 1 < GRID; ++y)
            for (int x = 0; x + 1 < GRID; ++x) {
                unsigned a = unsigned(y * GRID + x), b = a + 1, c = a + GRID + 1, d = a + GRID;
                unsigned tri[6] = {a, b, c, c, d, a};
                std::copy(tri, tri + 6, ix);
                ix += 6;
            }
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(scene);
        for (const auto& pc : s.points) {
            const Quenra::IShadeContext& c = const_cast<Quenra::PixelContext&>(*pc).getCore();
            Quenra::Pos p = c.getPosition();
            Quenra::Dir n = c.getShadingNormal();
            Quenra::Dir t = std::fabs(n.z) < 0.9f ? Quenra::Dir::UNIT_Z : Quenra::Dir::UNIT_X;
            t = cross(t, n).getNormalized();
            Quenra::Dir b = cross(n, t);
            for (int i = 0; i < SAMPLES; ++i) {
                float u0 = (float(i) + 0.5f) / SAMPLES, u1 = std::fmod(float(i) * 0.618034f, 1.f);
                float ct = std::sqrt(u0), st = std::sqrt(1.f - u0), phi = 6.2831853f * u1;
                Quenra::Dir d = t * (st * std::cos(phi)) + b * (st * std::sin(phi)) + n * ct;
                Quenra::Pos o = p + c.getGeometricNormal() * 2e-3f;
                RTCRay r{};
                r.org_x = o.x, r.org_y = o.y, r.org_z = o.z;
                r.dir_x = d.x, r.dir_y = d.y, r.dir_z = d.z;
                r.tfar = REACH;
                r.mask = ~0u;
                rays.push_back(r);
            }
        }
    }
    ~RawRays() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
    }
};

// Kept out of line so that every variant runs the same compiled loop.
__attribute__((noinline)) float aoRange(const Quenra::AoShader& ao, Scene& s, size_t first, size_t last) {
    float sum = 0.f;
    for (size_t i = first; i < last; ++i)
        sum += ao.eval(s.points[i]->getCore(), REACH);
    return sum;
}

__attribute__((noinline)) int rawRange(RawRays& raw, size_t first, size_t last) {
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    int occluded = 0;
    for (size_t i = first; i < last; ++i) {
        RTCRay r = raw.rays[i];
        rtcOccluded1(raw.scene, &context, &r);
        occluded += r.tfar < 0.f;
    }
    return occluded;
}

// Seconds for `rounds` passes over every point, split between `threads` threads.
double timeAo(const Quenra::AoShader& ao, Scene& s, int threads, int rounds) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    size_t n = s.points.size();
    for (int k = 0; k < threads; ++k)
        pool.emplace_back([&, k] {
            for (int r = 0; r < rounds; ++r)
                benchmark::DoNotOptimize(
                    aoRange(ao, s, n * size_t(k) / size_t(threads), n * size_t(k + 1) / size_t(threads)));
        });
    for (auto& t : pool)
        t.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double timeRaw(RawRays& raw, int rounds) {
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r)
        benchmark::DoNotOptimize(rawRange(raw, 0, raw.rays.size()));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_AoEval16(benchmark::State& state) {
    Scene& s = scene();
    Quenra::AoShader ao;
    ao.setSamples(SAMPLES);
    for (auto _ : state)
        benchmark::DoNotOptimize(aoRange(ao, s, 0, s.points.size()));
    state.SetItemsProcessed(state.iterations() * int64_t(s.points.size()));
}
BENCHMARK(BM_AoEval16)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    bench::runRegistered(argc, argv);
    Scene& s = scene();
    RawRays raw(s);
    Quenra::AoShader ao;
    ao.setSamples(SAMPLES);
    const int rounds = 4;
    std::vector<double> one, two, rawTimes;
    for (int run = 0; run < 7; ++run) {
        one.push_back(timeAo(ao, s, 1, rounds));
        two.push_back(timeAo(ao, s, 2, rounds));
        rawTimes.push_back(timeRaw(raw, rounds));
    }
    const double evals = double(s.points.size()) * rounds, rays = double(raw.rays.size()) * rounds;
    const double t1 = bench::median(one), t2 = bench::median(two), tr = bench::median(rawTimes);
    const double nsPerShaderRay = t1 * 1e9 / (evals * SAMPLES), nsPerRawRay = tr * 1e9 / rays;
    std::printf("AO, %d samples, %zu shading points on %d triangles:\n", SAMPLES, s.points.size(),
                2 * (GRID - 1) * (GRID - 1));
    std::printf("  1 thread: %.0f evaluations/s | 2 threads: %.0f evaluations/s, %.2fx (goal >= 1.9x)\n",
                evals / t1, evals / t2, t1 / t2);
    std::printf("  cost per ray: shader %.1f ns | Embree raw occlusion %.1f ns (%.0f rays/s) | %.2fx (goal "
                "<= 1.5x)\n",
                nsPerShaderRay, nsPerRawRay, rays / tr, nsPerShaderRay / nsPerRawRay);
    GetCOREInterface()->AssignCurRenderer(nullptr);
    GetCOREInterface()->ResetScene();
    return 0;
}
