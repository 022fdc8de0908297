// Ambient occlusion through the renderer's shade context on a 1M-triangle scene: evaluations per
// second with 16 samples on 1 and 2 threads, beside Embree's raw occlusion-ray rate for the very rays
// the shader casts (recorded from it) over the same triangles, measured in the same run. The renderer is
// loaded through its entry points and builds its ray-query scene from the node's render mesh.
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

// 2 * (708 - 1)^2 = 999,698 triangles.
constexpr int GRID = 708; // 2 * 707^2: just under a million triangles
constexpr int SAMPLES = 16;
// Passed to every ao.eval call: when recording, in the benchmark and in the scaling kernel. This
// way the recorded rays match the timed ones.
constexpr float REACH = 3.f;

// Used by both the renderer mesh and the Embree buffer, so both scenes hold identical vertices.
float height(float x, float y) {
    return 1.5f * std::sin(x * 0.35f) * std::cos(y * 0.27f) + 0.4f * std::sin(x * 1.7f + y);
}

// A wavy terrain of GRID x GRID vertices over [0, GRID) in X and Y.
INode* makeTerrain() {
    TriObject* tri = CreateNewTriObject();
    Mesh& m = tri->mesh;
    // Vertex (x, y) is stored at index y * GRID + x, and the Embree buffer uses the same index.
    m.setNumVerts(GRID * GRID);
    for (int y = 0; y < GRID; ++y)
        for (int x = 0; x < GRID; ++x)
            m.setVert(y * GRID + x, Point3(float(x), float(y), height(float(x), float(y))));
    m.setNumFaces(2 * (GRID - 1) * (GRID - 1));
    int f = 0;
    for (int y = 0; y + 1 < GRID; ++y)
        for (int x = 0; x + 1 < GRID; ++x) {
            // Each cell is split into (a, b, c) and (c, d, a). For cell x = 0, y = 0 this gives a
            // = 0, b = 1, c = 709, d = 708. RawRays repeats this winding.
            DWORD a = DWORD(y * GRID + x), b = a + 1, c = a + GRID + 1, d = a + GRID;
            m.faces[size_t(f)].setVerts(a, b, c);
            // f advances after the second use of each face, ending at 2 * (GRID - 1)^2, the count
            // given to setNumFaces.
            m.faces[size_t(f++)].setSmGroup(1);
            m.faces[size_t(f)].setVerts(c, d, a);
            m.faces[size_t(f++)].setSmGroup(1);
        }
    // The node is added to the scene, so the renderer finds it under the root node when opened.
    return GetCOREInterface()->CreateObjectNode(tri);
}

struct Scene {
    Quenra::QuenraMax* renderer = nullptr;
    INode* terrain = nullptr;
    std::vector<std::unique_ptr<Quenra::PixelContext>> points;

    // Exits the process on any failure, since every later measurement depends on the opened
    // renderer.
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
        // A parallel camera at height 50 above the terrain's centre (353.5, 353.5), looking
        // straight down with Y up.
        view.projType = PROJ_PARALLEL;
        view.zoom = float(GRID - 1);
        float c = float(GRID - 1) / 2.f;
        view.affineTM = MakeViewTM(Point3(c, c, 50.f), Point3(c, c, 0.f), Point3::YAxis);
        RendParams rp;
        rp.width = rp.height = 128;
        // Open receives the scene root, which now holds the terrain node. The renderer builds its
        // ray-query scene from there.
        if (!renderer->Open(GetCOREInterface()->GetRootNode(), nullptr, &view, rp, nullptr)) {
            std::fprintf(stderr, "%s\n", renderer->getLastError().c_str());
            std::exit(1);
        }
        // Only the pixels for which makePixelContext returns a context are kept. points therefore
        // holds at most 128 * 128 = 16384 entries.
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                if (auto pc = renderer->makePixelContext(x, y)) points.push_back(std::move(pc));
    }
};

// Built once, on first use, and shared by the registered benchmark and main.
Scene& scene() {
    static Scene s;
    return s;
}

// A shading point that passes every question on to the renderer's and notes the occlusion rays
// the shader asks for: the raw anchor then casts exactly the shader's rays.
class Recorder final : public Quenra::IShadeContext {
public:
    Recorder(const Quenra::IShadeContext& c, std::vector<RTCRay>& rays) : c(c), rays(rays) {}
    int getKind() const override { return c.getKind(); }
    Quenra::Pos getPosition() const override { return c.getPosition(); }
    Quenra::Dir getShadingNormal() const override { return c.getShadingNormal(); }
    Quenra::Dir getGeometricNormal() const override { return c.getGeometricNormal(); }
    bool isBackSide() const override { return c.isBackSide(); }
    Quenra::Ray getRay() const override { return c.getRay(); }
    Quenra::RayKind getRayKind() const override { return c.getRayKind(); }
    float getTime() const override { return c.getTime(); }
    Quenra::Pos getUvw(int k) const override { return c.getUvw(k); }
    Quenra::Dir getDuvw(int k) const override { return c.getDuvw(k); }
    Quenra::Matrix33 getTangentFrame(int k) const override { return c.getTangentFrame(k); }
    float getPixelToWorldRatio() const override { return c.getPixelToWorldRatio(); }
    int getPrimitiveType() const override { return c.getPrimitiveType(); }
    std::uint32_t getPrimitiveId() const override { return c.getPrimitiveId(); }
    int getMaterialType() const override { return c.getMaterialType(); }
    int getBsdfType() const override { return c.getBsdfType(); }
    bool hasMaterial() const override { return c.hasMaterial(); }
    Quenra::String getMaterialName() const override { return c.getMaterialName(); }
    int getMaterialId() const override { return c.getMaterialId(); }
    std::uint32_t getMaterialGBufferId() const override { return c.getMaterialGBufferId(); }
    std::uint64_t getInstanceId() const override { return c.getInstanceId(); }
    std::uint32_t getInstanceGBufferId() const override { return c.getInstanceGBufferId(); }
    Quenra::String getInstanceName() const override { return c.getInstanceName(); }
    Quenra::Rgb getWireColor() const override { return c.getWireColor(); }
    Quenra::Rgb removeColorMapping(const Quenra::Rgb& rgb) const override {
        return c.removeColorMapping(rgb);
    }
    const void* getInstanceNode() const override { return c.getInstanceNode(); }
    std::uint64_t getSampleIndex() const override { return c.getSampleIndex(); }
    // Stores the ray in Embree's form and then returns the renderer's own answer, so the shader
    // behaves exactly as unrecorded. tnear stays 0 from the zero initialisation, the mask accepts
    // all geometry, and the filter is not carried over.
    bool isOccluded(const Quenra::Ray& ray, float tMax, const Quenra::HitFilter& filter) const override {
        RTCRay r{};
        r.org_x = ray.origin.x, r.org_y = ray.origin.y, r.org_z = ray.origin.z;
        r.dir_x = ray.direction.x, r.dir_y = ray.direction.y, r.dir_z = ray.direction.z;
        r.tfar = tMax;
        r.mask = ~0u;
        rays.push_back(r);
        return c.isOccluded(ray, tMax, filter);
    }

private:
    const Quenra::IShadeContext& c;
    std::vector<RTCRay>& rays;
};

// The same triangles in an Embree scene of the benchmark's own, with default settings, and the very
// rays the shader casts from each shading point.
struct RawRays {
    // device is declared before scene, so it is created first, as rtcNewScene needs.
    RTCDevice device = rtcNewDevice(nullptr);
    RTCScene scene = rtcNewScene(device);
    std::vector<RTCRay> rays;

    RawRays(Scene& s, const Quenra::AoShader& ao) {
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        // The stride is three floats per vertex, with GRID * GRID vertices indexed as in
        // makeTerrain.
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
        // Released right after attaching. The scene keeps its own reference.
        rtcReleaseGeometry(g);
        rtcCommitScene(scene);
        // Runs the shader once per point through Recorder. rays then holds, in point order,
        // whatever occlusion rays the shader cast.
        for (const auto& pc : s.points)
            ao.eval(Recorder(pc->getCore(), rays), REACH);
    }
    ~RawRays() {
        // The scene is released before the device it was made on.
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
    // One context serves the whole range.
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    int occluded = 0;
    for (size_t i = first; i < last; ++i) {
        // Copied because rtcOccluded1 writes tfar, which would otherwise spoil the stored ray for
        // later rounds.
        RTCRay r = raw.rays[i];
        rtcOccluded1(raw.scene, &context, &r);
        // A hit sets tfar to negative infinity, so counting tfar < 0 counts occluded rays.
        occluded += r.tfar < 0.f;
    }
    return occluded;
}

// Seconds for `rounds` passes over every point, split between `threads` threads.
double timeAo(const Quenra::AoShader& ao, Scene& s, int threads, int rounds) {
    // The timing includes creating and joining the threads.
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
    // One item is one shading-point evaluation.
    state.SetItemsProcessed(state.iterations() * int64_t(s.points.size()));
}
BENCHMARK(BM_AoEval16)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Runs first. With --registered-only the process ends here, before the raw scene is built.
    bench::runRegistered(argc, argv);
    Scene& s = scene();
    Quenra::AoShader ao;
    ao.setSamples(SAMPLES);
    RawRays raw(s, ao);
    const int rounds = 4;
    std::vector<double> one, rawTimes;
    // The shader and raw timings alternate within each run, so both see similar machine
    // conditions. Seven runs are taken, and medians are used.
    for (int run = 0; run < 7; ++run) {
        one.push_back(timeAo(ao, s, 1, rounds));
        rawTimes.push_back(timeRaw(raw, rounds));
    }
    const double evals = double(s.points.size()) * rounds, rays = double(raw.rays.size()) * rounds;
    const double t1 = bench::median(one), tr = bench::median(rawTimes);
    // Shader time is divided by the number of recorded rays, so it charges the shader's whole
    // evaluation cost to each ray it casts. For example, 0.8 s over 4 rounds of 100,000 rays gives
    // 2000 ns.
    const double nsPerShaderRay = t1 * 1e9 / double(raw.rays.size() * rounds), nsPerRawRay = tr * 1e9 / rays;
    std::printf("AO, %d samples, %zu shading points on %d triangles: %.0f evaluations/s on 1 thread\n",
                SAMPLES, s.points.size(), 2 * (GRID - 1) * (GRID - 1), evals / t1);
    std::printf(
        "  cost per ray: shader %.1f ns | Embree raw occlusion of the same rays %.1f ns (%.0f rays/s) | "
        "%.2fx (goal <= 1.5x)\n",
        nsPerShaderRay, nsPerRawRay, rays / tr, nsPerShaderRay / nsPerRawRay);
    const size_t n = s.points.size();
    // The kernel maps its chunk's start onto the points modulo n and wraps at the end, so any call
    // count keeps cycling the same points. For example, n = 100 and first = 250 start at point 50.
    // Seven repetitions of 0.5 s windows are run against a goal of 1.9x.
    bench::printScaling(bench::measureScaling({{"  AO evaluation",
                                                [&](long first, long calls, int) {
                                                    size_t i = size_t(first) % n;
                                                    float sum = 0.f;
                                                    for (long k = 0; k < calls;
                                                         ++k, i = i + 1 == n ? 0 : i + 1)
                                                        sum += ao.eval(s.points[i]->getCore(), REACH);
                                                    return sum;
                                                }}},
                                              7, 0.5),
                        1.9);
    // The renderer is detached before the scene is reset.
    GetCOREInterface()->AssignCurRenderer(nullptr);
    GetCOREInterface()->ResetScene();
    return 0;
}
