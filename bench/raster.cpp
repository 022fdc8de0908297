// Viewport rasteriser: a large recording (lit spheres, wire boxes, polylines, markers, labels) drawn
// into a 1280 x 720 image, row bands on oneTBB against the same kernel on one thread. Both variants
// reuse one image, as a viewport redraw does, and run alternately; medians of several runs.
#include <benchmark/benchmark.h>
#include "BenchSupport.h"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <thread>
#include <vector>
#include <gfx.h>
#include <mesh.h>

namespace {

// A latitude–longitude sphere with poles at ±r on Z: 2 + (rings - 1) * segs vertices and 2 * segs
// * (rings - 1) triangles; segs = 32 gives 16 rings, 482 vertices and 960 triangles.
Mesh sphere(float r, int segs) {
    Mesh m;
    const int rings = segs / 2;
    m.setNumVerts(2 + (rings - 1) * segs);
    m.setVert(0, 0.f, 0.f, r);
    m.setVert(1, 0.f, 0.f, -r);
    for (int i = 1; i < rings; ++i)
        for (int j = 0; j < segs; ++j) {
            const float th = PI * float(i) / float(rings), ph = TWOPI * float(j) / float(segs);
            m.setVert(2 + (i - 1) * segs + j, r * std::sin(th) * std::cos(ph),
                      r * std::sin(th) * std::sin(ph), r * std::cos(th));
        }
    // Vertex of ring i, column j; j % segs maps column segs back to 0, which closes each ring.
    auto v = [&](int i, int j) { return DWORD(2 + (i - 1) * segs + (j % segs)); };
    std::vector<Face> faces;
    for (int j = 0; j < segs; ++j) {
        Face top, bottom;
        // Each cap triangle joins a pole to its nearest ring; the bottom one lists the ring
        // vertices in reverse order.
        top.setVerts(0, v(1, j), v(1, j + 1));
        bottom.setVerts(1, v(rings - 1, j + 1), v(rings - 1, j));
        faces.push_back(top);
        faces.push_back(bottom);
        // Each band between rings i and i + 1 adds two triangles per column.
        for (int i = 1; i + 1 < rings; ++i) {
            Face a, b;
            a.setVerts(v(i, j), v(i + 1, j), v(i + 1, j + 1));
            b.setVerts(v(i, j), v(i + 1, j + 1), v(i, j + 1));
            faces.push_back(a);
            faces.push_back(b);
        }
    }
    m.setNumFaces(int(faces.size()));
    for (size_t f = 0; f < faces.size(); ++f)
        m.faces[f] = faces[f];
    return m;
}

// The constructor issues every draw call once; the timed work below is only gw.rasterize.
struct Scene {
    GraphicsWindow gw{1280, 720};
    std::size_t triangles = 0;
    Scene() {
        ViewCamera cam;
        cam.affineTM = MakeViewTM({260.f, -320.f, 220.f}, Point3::Origin);
        cam.fov = DegToRad(50.f);
        gw.setViewCamera(cam);
        // Fixed seed, so every run builds the same scene.
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> pos(-150.f, 150.f), unit(0.f, 1.f);
        const Mesh ball = sphere(12.f, 32);
        // 160 spheres of 960 triangles, 153,600 in all; every fourth, 40 of them, also gets
        // polygon edges.
        for (int i = 0; i < 160; ++i) {
            const Point3 at(pos(rng), pos(rng), pos(rng) * 0.4f);
            gw.setRndLimits(GW_Z_BUFFER | GW_ILLUM | GW_BACKCULL | (i % 4 == 0 ? GW_POLY_EDGES : 0));
            // Z scale drawn between 0.5 and 1.5.
            gw.setTransform(ScaleMatrix(Point3(1.f, 1.f, 0.5f + unit(rng))) * TransMatrix(at));
            Material m;
            m.Kd = Point3(unit(rng), unit(rng), unit(rng));
            gw.setColor(LINE_COLOR, 0.f, 0.f, 0.f);
            Mesh copy = ball;
            copy.render(&gw, &m, nullptr, COMP_ALL);
            triangles += std::size_t(ball.getNumFaces());

            // Lines, markers and text use the Z buffer only and the identity transform, so their
            // points are world positions.
            gw.setRndLimits(GW_Z_BUFFER);
            gw.setTransform(Matrix3());
            gw.setColor(LINE_COLOR, 1.f, 1.f, 0.f);
            for (int k = 0; k < 60; ++k) {
                const float a = TWOPI * float(k) / 60.f;
                Point3 seg[2] = {at, at + Point3(std::cos(a), std::sin(a), 0.3f) * 30.f};
                gw.polyline(2, seg, nullptr, FALSE, nullptr);
            }
            Point3 ring[32];
            for (int k = 0; k < 32; ++k)
                ring[k] =
                    at +
                    Point3(std::cos(TWOPI * float(k) / 32.f), std::sin(TWOPI * float(k) / 32.f), 0.f) * 20.f;
            // A closed ring of 32 points, radius 20, around the sphere centre.
            gw.polyline(32, ring, nullptr, TRUE, nullptr);
            for (int k = 0; k < 30; ++k) {
                // Markers land within ±30 of the centre on each axis, as pos spans ±150 and is
                // scaled by 0.2.
                Point3 p = at + Point3(pos(rng), pos(rng), pos(rng)) * 0.2f;
                gw.marker(&p, DOT_MRKR);
            }
            gw.setColor(TEXT_COLOR, 1.f, 1.f, 1.f);
            Point3 label = at + Point3(0.f, 0.f, 20.f);
            gw.text(&label, _M("Quenra light"));
        }
    }
};

// Built on first use, which comes before any of main's timed runs.
Scene& scene() {
    static Scene s;
    return s;
}

// Out of line so that both variants run the same compiled code.
__attribute__((noinline)) void draw(RasterImage& img, bool parallel) {
    RasterOptions o;
    o.parallel = parallel;
    scene().gw.rasterize(img, o);
}

// The untimed draw before the loop sizes the image, so every iteration redraws into existing
// storage.
void BM_RasterParallel(benchmark::State& state) {
    RasterImage img;
    draw(img, true);
    for (auto _ : state) {
        draw(img, true);
        benchmark::DoNotOptimize(img.rgba.data());
    }
}
void BM_RasterSingleThreaded(benchmark::State& state) {
    RasterImage img;
    draw(img, false);
    for (auto _ : state) {
        draw(img, false);
        benchmark::DoNotOptimize(img.rgba.data());
    }
}
BENCHMARK(BM_RasterParallel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterSingleThreaded)->Unit(benchmark::kMillisecond);

// CPU time of all threads, so the parallel variant shows its total work beside its wall time.
double processCpu() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

struct Timing {
    double wall, cpu; // cpu: all threads of the process
};

Timing timed(RasterImage& img, bool parallel) {
    const double c0 = processCpu();
    const auto t0 = std::chrono::steady_clock::now();
    draw(img, parallel);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), processCpu() - c0};
}

using bench::median;

} // namespace

int main(int argc, char** argv) {
    bench::runRegistered(argc, argv);

    // Both images are drawn once before timing and compared; any byte difference ends the run with
    // status 1 and no figures. The timed runs then reuse these images.
    RasterImage a, b;
    draw(a, true);
    draw(b, false);
    if (a.rgba != b.rgba) {
        std::fprintf(stderr, "parallel and single-threaded images differ\n");
        return 1;
    }
    std::vector<double> single, parallel, singleCpu, parallelCpu;
    for (int run = 0; run < 9; ++run) {
        // Nine pairs, single-threaded first in each; medians are taken per column.
        const Timing one = timed(b, false), many = timed(a, true);
        single.push_back(one.wall);
        singleCpu.push_back(one.cpu);
        parallel.push_back(many.wall);
        parallelCpu.push_back(many.cpu);
    }
    // Speed-up is single over parallel wall time: 40 ms against 20 ms prints 2.00x.
    const double s = median(single), p = median(parallel);
    double load[3] = {0, 0, 0};
    // The one-minute load average is printed so a busy machine shows in the figures; the zeros
    // stay if the call fails.
    getloadavg(load, 3);
    std::printf(
        "raster 1280x720, %zu primitives, %zu mesh triangles; %u hardware threads, load average %.1f\n",
        scene().gw.recording().size(), scene().triangles, std::thread::hardware_concurrency(), load[0]);
    std::printf("  single-threaded (anchor): %8.2f ms   cpu %8.2f ms\n", s * 1e3, median(singleCpu) * 1e3);
    std::printf(
        "  parallel row bands:       %8.2f ms   cpu %8.2f ms   speed-up %.2fx (goal >= 1.8x on 2 cores)\n",
        p * 1e3, median(parallelCpu) * 1e3, s / p);
    return 0;
}
