// Sky evaluation: evalSky calls per second for each model; the Hosek-Wilkie model beside the authors'
// published evaluation (per channel, in double, as their sample code evaluates a configuration) as
// the anchor; and the throughput of two threads against one on the same shader, as render threads
// share a sky map's shader without a lock.
#include <benchmark/benchmark.h>
#include "BenchSupport.h"
#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdio>
#include <vector>
#include <quenra/SkyShader.h>

namespace {

using Quenra::Dir;
using Quenra::SkyParams;
using Quenra::SkyShader;

constexpr int DIRECTIONS = 4096;

// Directions over the upper hemisphere and a little below (the horizon band), reused by every run.
const std::vector<Dir>& directions() {
    static const std::vector<Dir> dirs = [] {
        std::vector<Dir> d;
        for (int i = 0; i < DIRECTIONS; ++i) {
            const float z = 1.1f * (float(i) + 0.5f) / DIRECTIONS - 0.1f;
            const float r = std::sqrt(std::max(0.f, 1.f - z * z));
            const float phi = 2.39996323f * float(i);
            d.emplace_back(r * std::cos(phi), r * std::sin(phi), z);
        }
        return d;
    }();
    return dirs;
}

const Dir SUN = Dir(0.4f, 0.3f, 0.6f).getNormalized();

const SkyShader& shader(int model) {
    static const std::vector<SkyShader> shaders = [] {
        std::vector<SkyShader> s(3);
        for (int m = 0; m < 3; ++m) {
            SkyParams p;
            p.model = m;
            Quenra::SunLight sun;
            sun.direction = SUN;
            s[size_t(m)].init(p, sun);
        }
        return s;
    }();
    return shaders[size_t(model)];
}

// The authors' evaluation of one channel for a configuration of nine parameters and its radiance.
double hosekChannel(const double* c, double theta, double gamma) {
    const double expM = std::exp(c[4] * gamma);
    const double rayM = std::cos(gamma) * std::cos(gamma);
    const double mieM = (1.0 + std::cos(gamma) * std::cos(gamma)) /
                        std::pow((1.0 + c[8] * c[8] - 2.0 * c[8] * std::cos(gamma)), 1.5);
    const double zenith = std::sqrt(std::cos(theta));
    return (1.0 + c[0] * std::exp(c[1] / (std::cos(theta) + 0.01))) *
           (c[2] + c[3] * expM + c[5] * rayM + c[6] * mieM + c[7] * zenith);
}

// A configuration of the dataset's shape (turbidity 3, mid elevation), with its radiances.
constexpr double CONFIG[3][9] = {
    {-1.1, -0.14, -3.9, 5.7, -0.10, 1.4, 0.07, 5.1, 0.65},
    {-1.1, -0.15, -3.7, 5.4, -0.11, 1.3, 0.06, 4.9, 0.62},
    {-1.2, -0.16, -3.5, 5.1, -0.12, 1.2, 0.05, 4.6, 0.60},
};
constexpr double RADIANCE[3] = {2.3, 3.1, 4.4};

__attribute__((noinline)) float anchorMany(long n) {
    const std::vector<Dir>& dirs = directions();
    float sum = 0.f;
    for (long i = 0; i < n; ++i) {
        const Dir& d = dirs[size_t(i) % DIRECTIONS];
        const double theta = std::acos(std::max(0.f, d.z));
        const double gamma = std::acos(std::clamp(double(Quenra::dot(d, SUN)), -1.0, 1.0));
        for (int c = 0; c < 3; ++c)
            sum += float(hosekChannel(CONFIG[c], theta, gamma) * RADIANCE[c]);
    }
    return sum;
}

__attribute__((noinline)) float evalMany(const SkyShader& s, long n, long first = 0) {
    const std::vector<Dir>& dirs = directions();
    float sum = 0.f;
    for (long i = 0; i < n; ++i) {
        const Quenra::Rgb c = s.evalSky(dirs[size_t(first + i) % DIRECTIONS]);
        sum += c.r + c.g + c.b;
    }
    return sum;
}

void BM_EvalSky(benchmark::State& state) {
    const SkyShader& s = shader(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(evalMany(s, DIRECTIONS));
    state.SetItemsProcessed(state.iterations() * DIRECTIONS);
    state.SetLabel(state.range(0) == 0 ? "Preetham" : state.range(0) == 1 ? "Zori-fake" : "Hosek-Wilkie");
}
BENCHMARK(BM_EvalSky)->Arg(0)->Arg(1)->Arg(2);

void BM_HosekWilkieAuthorsFormula(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(anchorMany(DIRECTIONS));
    state.SetItemsProcessed(state.iterations() * DIRECTIONS);
}
BENCHMARK(BM_HosekWilkieAuthorsFormula);

double seconds(const std::function<void()>& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    bench::runRegistered(argc, argv);

    const long n = 2'000'000;
    const char* names[3] = {"Preetham", "Zori-fake", "Hosek-Wilkie"};
    std::vector<double> ours[3], anchor;
    for (int run = 0; run < 7; ++run) {
        anchor.push_back(seconds([&] { benchmark::DoNotOptimize(anchorMany(n)); }));
        for (int m = 0; m < 3; ++m)
            ours[m].push_back(seconds([&] { benchmark::DoNotOptimize(evalMany(shader(m), n)); }));
    }
    for (int m = 0; m < 3; ++m)
        std::printf("evalSky %-12s %.2f M calls/s\n", names[m], double(n) / bench::median(ours[m]) / 1e6);
    std::printf(
        "Hosek-Wilkie evalSky %.2f ns/call | authors' formula %.2f ns/call | ratio %.2fx (goal <= 1.0x)\n",
        bench::median(ours[2]) * 1e9 / double(n), bench::median(anchor) * 1e9 / double(n),
        bench::median(ours[2]) / bench::median(anchor));

    // Render threads share one initialised shader; the machine anchor runs in the same repetitions.
    bench::printScaling(bench::measureScaling(
                            {{"Hosek-Wilkie evalSky",
                              [](long first, long calls, int) { return evalMany(shader(2), calls, first); }}},
                            9),
                        1.9);
    return 0;
}
