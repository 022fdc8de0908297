// The bitmap map on a 2048 x 2048 RGBA image, each figure beside its anchor of the same run:
// EvalColor through the renderer's context (bilinear, no blur) against OpenImageIO's TextureSystem
// and against a bare bilinear lookup of the same texels; filtered lookups against the TextureSystem's; two
// threads against one (see bench::measureScaling); the 1024 x 1024 preview bake on two workers against one;
// a first read into the cache against OpenImageIO's plain read. The library is loaded through its
// entry points.
#include <benchmark/benchmark.h>
#include "BenchSupport.h"
#include <sched.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>
#include <OpenImageIO/imageio.h>
#include <OpenImageIO/texture.h>
#include <bitmap.h>
#include <imtl.h>
#include <maxapi.h>
#include <plugapi.h>
#include <pluginload.h>
#include <QuenraMaxRenderer.h>
#include <quenra/FixedShadeContext.h>
#include <quenra/ICore.h>
#include <quenra/TextureShader.h>

namespace {

constexpr int SIDE = 2048;
constexpr int POINTS = 1 << 16;

class Hit : public Quenra::FixedShadeContext {
public:
    Quenra::Pos uvw;
    Quenra::Dir duvw;
    Quenra::Pos getUvw(int) const override { return uvw; }
    Quenra::Dir getDuvw(int) const override { return duvw; }
    bool hasMaterial() const override { return true; }
};

struct Fixture {
    std::string path;
    Texmap* map = nullptr;
    Texmap* blurred = nullptr;
    // The map's own decoded image (the cache's plane at the map's gamma, the same memory), for the
    // bare lookup: both read the same texels.
    std::shared_ptr<const Quenra::ImagePlane> plane;
    std::vector<float> us, vs;
    OIIO::TextureSystem* ts = nullptr;
    OIIO::ustring name;

    Fixture() {
        path =
            (std::filesystem::temp_directory_path() / ("quenra-bench-" + std::to_string(getpid()) + ".png"))
                .string();
        std::vector<unsigned char> img(size_t(SIDE) * SIDE * 4);
        for (int y = 0; y < SIDE; ++y)
            for (int x = 0; x < SIDE; ++x) {
                unsigned char* p = &img[(size_t(y) * SIDE + size_t(x)) * 4];
                p[0] = (unsigned char)((x * 7 + y * 3) & 255);
                p[1] = (unsigned char)((x ^ y) & 255);
                p[2] = (unsigned char)((x * y) >> 8 & 255);
                p[3] = (unsigned char)(255 - (y & 127));
            }
        auto out = OIIO::ImageOutput::create(path);
        OIIO::ImageSpec layout(SIDE, SIDE, 4, OIIO::TypeDesc::UINT8);
        layout.attribute("png:compressionLevel", 1);
        if (!out || !out->open(path, layout) || !out->write_image(OIIO::TypeDesc::UINT8, img.data()) ||
            !out->close()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        PluginLoadResult r;
        PluginManager::Get().Load(std::string(QMAX_PLUGIN_DIR) + "/QuenraMaxUtils_Release-2014.so", r);
        ClassDesc* cd = ClassDirectory::Get().FindByName("QuenraBitmap");
        if (!cd) {
            std::fprintf(stderr, "QuenraBitmap is not loaded\n");
            std::exit(1);
        }
        auto make = [&] {
            auto* m = static_cast<Texmap*>(cd->Create(FALSE));
            m->LockAutoDelete(true);
            m->GetParamBlock(0)->SetValue(101, 0, FromUTF8(path).c_str());
            Interval v = FOREVER;
            m->Update(0, v);
            return m;
        };
        map = make();
        blurred = make();
        plane =
            Quenra::ImageCache::get(path).getData()->getPlane(Quenra::TextureShader::Config::GAMMA_AUTOMATIC);

        unsigned s = 12345;
        auto rnd = [&] {
            s = s * 1664525u + 1013904223u;
            return float(s >> 8) / float(1 << 24);
        };
        for (int i = 0; i < POINTS; ++i) {
            us.push_back(rnd());
            vs.push_back(rnd());
        }
        ts = OIIO::TextureSystem::create(false);
        ts->attribute("automip", 1);
        ts->attribute("max_memory_MB", 1024.f);
        name = OIIO::ustring(path);
    }
    ~Fixture() {
        OIIO::TextureSystem::destroy(ts);
        std::filesystem::remove(path);
    }
};
Fixture& fx() {
    static Fixture f;
    return f;
}

// The kernels are out of line so that every variant runs the same compiled loop.
__attribute__((noinline)) float mapLookups(Texmap* map, long n, int first, float footprint) {
    Hit hit;
    Quenra::MaxShadeContext sc(&hit);
    sc.filterMaps = footprint > 0.f;
    hit.duvw = Quenra::Dir(footprint, footprint, 0.f);
    const Fixture& f = fx();
    float sum = 0.f;
    for (long i = 0; i < n; ++i) {
        int k = (first + int(i)) & (POINTS - 1);
        hit.uvw = Quenra::Pos(f.us[size_t(k)], f.vs[size_t(k)], 0.f);
        AColor c = map->EvalColor(sc);
        sum += c.r + c.g + c.b + c.a;
    }
    return sum;
}

// The texel fetch alone: bilinear RGBA of the map's texels at the same points, repeat wrap at the
// edges, the four channels of a texel in one SIMD register (the fastest plain form; a scalar loop
// over the channels costs more than the whole of EvalColor). What EvalColor adds to this is the cost
// measured. Callers use every channel, so that none is left out of the work.
typedef float Float4 __attribute__((vector_size(16)));
inline Float4 bareLookup(const float* px, float u, float v) {
    float x = u * SIDE - 0.5f, y = (1.f - v) * SIDE - 0.5f;
    float fx0 = std::floor(x), fy0 = std::floor(y);
    float ax = x - fx0, ay = y - fy0;
    int x0 = int(fx0), y0 = int(fy0);
    int xa = x0 < 0 ? SIDE - 1 : x0, xb = x0 + 1 >= SIDE ? 0 : x0 + 1;
    int ya = y0 < 0 ? SIDE - 1 : y0, yb = y0 + 1 >= SIDE ? 0 : y0 + 1;
    auto at = [&](int x, int y) {
        Float4 t;
        std::memcpy(&t, px + (size_t(y) * SIDE + size_t(x)) * 4, sizeof t);
        return t;
    };
    Float4 p00 = at(xa, ya), p01 = at(xa, yb);
    Float4 a = p00 + (at(xb, ya) - p00) * ax, b = p01 + (at(xb, yb) - p01) * ax;
    return a + (b - a) * ay;
}

__attribute__((noinline)) float bareLookups(long n, int first) {
    const Fixture& f = fx();
    const float* px = f.plane->levels[0].rgba.data();
    float sum = 0.f;
    for (long i = 0; i < n; ++i) {
        int k = (first + int(i)) & (POINTS - 1);
        Float4 c = bareLookup(px, f.us[size_t(k)], f.vs[size_t(k)]);
        sum += c[0] + c[1] + c[2] + c[3];
    }
    return sum;
}

__attribute__((noinline)) float tsLookups(long n, int first, float footprint) {
    Fixture& f = fx();
    OIIO::TextureOpt opt;
    opt.interpmode = OIIO::TextureOpt::InterpBilinear;
    opt.mipmode = footprint > 0.f ? OIIO::TextureOpt::MipModeTrilinear : OIIO::TextureOpt::MipModeNoMIP;
    OIIO::TextureSystem::Perthread* thread = f.ts->get_perthread_info();
    OIIO::TextureSystem::TextureHandle* handle = f.ts->get_texture_handle(f.name, thread);
    float sum = 0.f, out[4];
    for (long i = 0; i < n; ++i) {
        int k = (first + int(i)) & (POINTS - 1);
        f.ts->texture(handle, thread, opt, f.us[size_t(k)], 1.f - f.vs[size_t(k)], footprint, 0.f, 0.f,
                      footprint, 4, out);
        sum += out[0];
    }
    return sum;
}

void BM_BitmapEvalBilinear(benchmark::State& state) {
    fx(); // made before the timing
    int first = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(mapLookups(fx().map, 1000, first += 1000, 0.f));
    state.SetItemsProcessed(state.iterations() * 1000);
}
void BM_BareBilinear(benchmark::State& state) {
    fx(); // made before the timing
    int first = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(bareLookups(1000, first += 1000));
    state.SetItemsProcessed(state.iterations() * 1000);
}
void BM_TextureSystemBilinear(benchmark::State& state) {
    fx(); // made before the timing
    int first = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(tsLookups(1000, first += 1000, 0.f));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_BitmapEvalBilinear);
BENCHMARK(BM_BareBilinear);
BENCHMARK(BM_TextureSystemBilinear);

double seconds(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The map's preview bake loop: rows in batches of 10 over the core's workers, 16-bit rows put into
// a host bitmap from the bottom up.
__attribute__((noinline)) void bake(Quenra::ICore& core, const Quenra::TextureShader& shader, Bitmap* bmp) {
    int w = bmp->Width(), h = bmp->Height();
    core.parallelFor(0, size_t(h), 10, [&](size_t first, size_t last) {
        std::vector<BMM_Color_64> line(static_cast<size_t>(w));
        for (size_t y = first; y < last; ++y) {
            float v = (float(y) + 0.5f) / float(h);
            for (int x = 0; x < w; ++x) {
                bool outside = false;
                Quenra::Rgba c = shader.eval(Quenra::Pos((float(x) + 0.5f) / float(w), v, 0.f),
                                             Quenra::Dir::ZERO, outside, true);
                auto q = [](float f) { return WORD(std::clamp(f, 0.f, 1.f) * 65535.f); };
                line[size_t(x)] = {q(c.r), q(c.g), q(c.b), 65535};
            }
            bmp->PutPixels(0, h - 1 - int(y), w, line.data());
        }
    });
}

// A core whose task runner has `workers` workers: made while this thread may use that many CPUs.
Quenra::ICore* coreWith(int workers) {
    cpu_set_t all, some;
    sched_getaffinity(0, sizeof all, &all);
    CPU_ZERO(&some);
    int n = 0;
    for (int c = 0; c < CPU_SETSIZE && n < workers; ++c)
        if (CPU_ISSET(c, &all)) CPU_SET(c, &some), ++n;
    sched_setaffinity(0, sizeof some, &some);
    Quenra::ICore* core = Quenra::ICore::createInstance();
    sched_setaffinity(0, sizeof all, &all);
    return core;
}

using bench::median;

} // namespace

int main(int argc, char** argv) {
    bench::runRegistered(argc, argv);
    Fixture& f = fx();
    {
        // The anchors must do the map's work: the same colours at the same points.
        Hit hit;
        Quenra::MaxShadeContext sc(&hit);
        sc.filterMaps = false;
        for (int k = 0; k < POINTS; ++k) {
            hit.uvw = Quenra::Pos(f.us[size_t(k)], f.vs[size_t(k)], 0.f);
            AColor c = f.map->EvalColor(sc);
            Float4 bare = bareLookup(f.plane->levels[0].rgba.data(), f.us[size_t(k)], f.vs[size_t(k)]);
            if (std::fabs(c.r - bare[0]) > 1e-5f || std::fabs(c.g - bare[1]) > 1e-5f ||
                std::fabs(c.b - bare[2]) > 1e-5f) {
                std::fprintf(stderr, "EvalColor and the bare lookup disagree at (%g, %g)\n", f.us[size_t(k)],
                             f.vs[size_t(k)]);
                return 1;
            }
        }
    }
    const long n = 2'000'000;
    std::vector<double> mapT, bareT, tsT, mapBlurT, tsBlurT;
    const float footprint = 4.f / SIDE; // four texels
    for (int run = 0; run < 7; ++run) {
        mapT.push_back(seconds([&] { benchmark::DoNotOptimize(mapLookups(f.map, n, run, 0.f)); }));
        bareT.push_back(seconds([&] { benchmark::DoNotOptimize(bareLookups(n, run)); }));
        tsT.push_back(seconds([&] { benchmark::DoNotOptimize(tsLookups(n / 4, run, 0.f)); }) * 4);
        mapBlurT.push_back(
            seconds([&] { benchmark::DoNotOptimize(mapLookups(f.blurred, n, run, footprint)); }));
        tsBlurT.push_back(seconds([&] { benchmark::DoNotOptimize(tsLookups(n / 4, run, footprint)); }) * 4);
    }
    double m = median(mapT), b = median(bareT), t = median(tsT), mb = median(mapBlurT), tb = median(tsBlurT);
    auto rate = [&](double s) { return double(n) / s / 1e6; };
    std::printf("EvalColor bilinear, no blur: %.2f M lookups/s | TextureSystem %.2f M/s: %.1fx its rate "
                "(goal >= 4x) | bare bilinear %.2f M/s: %.2fx its cost (goal <= 1.5x)\n",
                rate(m), rate(t), t / m, rate(b), m / b);
    std::printf(
        "EvalColor filtered (4-texel footprint): %.2f M lookups/s | TextureSystem trilinear %.2f M/s: "
        "%.1fx its rate (goal >= 1x)\n",
        rate(mb), rate(tb), tb / mb);

    // The bare lookup's scaling shows what the memory of the machine allows lookups this fast.
    bench::printScaling(
        bench::measureScaling(
            {{"EvalColor bilinear, no blur",
              [&](long first, long count, int) {
                  return mapLookups(f.map, count, int(first & (POINTS - 1)), 0.f);
              }},
             {"bare bilinear lookup of the same texels (anchor: the goal is EvalColor's)",
              [&](long first, long count, int) { return bareLookups(count, int(first & (POINTS - 1))); }}}),
        1.9);

    Quenra::ICore* core1 = coreWith(1);
    Quenra::ICore* core2 = coreWith(2);
    Quenra::TextureShader shader;
    Quenra::TextureShader::Config config;
    config.image = Quenra::TextureShader::getImageTexture(f.path);
    shader.configure(config);
    BitmapInfo bi;
    bi.SetType(BMM_TRUE_32);
    bi.SetWidth(1024);
    bi.SetHeight(1024);
    Bitmap* bmp = TheManager->Create(&bi);
    std::vector<double> b1, b2;
    for (int run = 0; run < 7; ++run) {
        b1.push_back(seconds([&] { bake(*core1, shader, bmp); }));
        b2.push_back(seconds([&] { bake(*core2, shader, bmp); }));
    }
    std::printf("preview bake 1024x1024: %.1f ms on %d worker(s), %.1f ms on %d: %.2fx (goal >= 1.8x)\n",
                median(b1) * 1e3, core1->getWorkerCount(), median(b2) * 1e3, core2->getWorkerCount(),
                median(b1) / median(b2));
    bmp->DeleteThis();
    Quenra::ICore::destroyInstance(core1);
    Quenra::ICore::destroyInstance(core2);

    // Loading: every run reads a copy of the file under a name the cache has never seen, so that the
    // figure is a first read into the cache (from the page cache, as the plain read reads it too).
    config.image = Quenra::ImageTextureHandle();
    shader = Quenra::TextureShader();
    std::vector<double> cacheT, plainT;
    const size_t readsBefore = Quenra::ImageCache::getReadCount();
    for (int run = 0; run < 7; ++run) {
        std::string copy = f.path + ".load" + std::to_string(run) + ".png";
        std::filesystem::copy_file(f.path, copy, std::filesystem::copy_options::overwrite_existing);
        cacheT.push_back(seconds([&] {
            auto h = Quenra::ImageCache::get(copy);
            if (!h.isValid()) std::exit(1);
        }));
        std::filesystem::remove(copy);
        plainT.push_back(seconds([&] {
            auto in = OIIO::ImageInput::open(f.path);
            std::vector<unsigned char> buf(size_t(SIDE) * SIDE * 4);
            in->read_image(0, 0, 0, 4, OIIO::TypeDesc::UINT8, buf.data());
        }));
    }
    if (Quenra::ImageCache::getReadCount() - readsBefore != 7) {
        std::fprintf(stderr, "the cache did not read every copy\n");
        return 1;
    }
    std::printf("load 2048x2048 PNG into the cache (first read): %.1f ms | OpenImageIO plain read %.1f ms: "
                "%.2fx (goal "
                "<= 1.2x)\n",
                median(cacheT) * 1e3, median(plainT) * 1e3, median(cacheT) / median(plainT));
    std::vector<double> planeT;
    for (int run = 0; run < 5; ++run) {
        auto data = Quenra::ImageData::load(f.path);
        planeT.push_back(seconds([&] { benchmark::DoNotOptimize(data->getPlane(0.f)); }));
    }
    std::printf(
        "  then decoding it to linear float with mip levels (once per image and gamma, at configure): "
        "%.1f ms\n",
        median(planeT) * 1e3);
    return 0;
}
