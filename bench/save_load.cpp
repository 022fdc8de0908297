// Scene files: saving and loading a scene of 10,000 boxes, each a node, an object and its parameter
// block (scene objects per second), beside raw writing and reading of the same number of bytes to
// and from a file. The summary gives the ratio of the two (goal: at most 3x the raw file time).
#include <benchmark/benchmark.h>
#include "BenchSupport.h"
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>
#include <inode.h>
#include <maxapi.h>
#include <object.h>
#include <plugapi.h>
#include <sceneio.h>

namespace {

constexpr int kObjects = 10000;

const std::string& folder() {
    static std::string d = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qmax-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return d;
}
const std::string scenePath = folder() + "/scene.qmx";
const std::string rawPath = folder() + "/raw.bin";

void buildScene() {
    Interface* ip = GetCOREInterface();
    ip->ResetScene();
    for (int i = 0; i < kObjects; ++i) {
        auto* box = static_cast<Object*>(
            static_cast<ReferenceTarget*>(CreateInstance(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID)));
        box->GetParamBlock(0)->SetValue(0, 0, 1.f + float(i % 97));
        INode* n = ip->CreateObjectNode(box);
        n->SetNodeTM(0, TransMatrix(Point3(float(i), 0.f, 0.f)));
    }
}

size_t sceneBytes() {
    static size_t n = [] {
        buildScene();
        std::string err;
        if (!SaveScene(scenePath, &err)) {
            std::fprintf(stderr, "%s\n", err.c_str());
            std::exit(1);
        }
        return size_t(std::filesystem::file_size(scenePath));
    }();
    return n;
}

// Both kernels write a new file: replacing an existing one makes the file system flush it.
__attribute__((noinline)) void saveAndLoad() {
    std::remove(scenePath.c_str());
    std::string err;
    if (!SaveScene(scenePath, &err) || !LoadScene(scenePath, &err)) {
        std::fprintf(stderr, "%s\n", err.c_str());
        std::exit(1);
    }
}

__attribute__((noinline)) void rawWriteRead(std::vector<char>& buf) {
    std::remove(rawPath.c_str());
    FILE* f = std::fopen(rawPath.c_str(), "wb");
    std::fwrite(buf.data(), 1, buf.size(), f);
    std::fclose(f);
    f = std::fopen(rawPath.c_str(), "rb");
    size_t got = std::fread(buf.data(), 1, buf.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(got);
}

std::vector<char>& rawBuffer() {
    static std::vector<char> b(sceneBytes(), 'x');
    return b;
}

void BM_SceneSaveLoad(benchmark::State& state) {
    sceneBytes();
    for (auto _ : state)
        saveAndLoad();
    state.counters["objects/s"] =
        benchmark::Counter(double(kObjects), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sceneBytes()));
}
void BM_RawFileWriteRead(benchmark::State& state) {
    std::vector<char>& buf = rawBuffer();
    for (auto _ : state)
        rawWriteRead(buf);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(buf.size()));
}
BENCHMARK(BM_SceneSaveLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFileWriteRead)->Unit(benchmark::kMillisecond);

// Thread CPU time (user and system): other work on this shared machine does not count.
double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

template <class F>
double seconds(F&& f, int reps) {
    double t0 = threadSeconds();
    for (int i = 0; i < reps; ++i)
        f();
    return (threadSeconds() - t0) / reps;
}

using bench::median;

} // namespace

int main(int argc, char** argv) {
    bench::runRegistered(argc, argv);

    // Alternate the two, run by run, and compare medians.
    std::vector<double> scene, raw;
    for (int run = 0; run < 7; ++run) {
        scene.push_back(seconds(saveAndLoad, 1));
        raw.push_back(seconds([] { rawWriteRead(rawBuffer()); }, 10));
    }
    double s = median(scene), r = median(raw);
    std::printf("thread CPU time: scene save+load %.1f ms, %.0f objects/s (%d nodes, objects and blocks, "
                "%.2f MB) | raw write+read of the same bytes %.2f ms | ratio %.1fx (goal <= 3x)\n",
                s * 1e3, kObjects / s, kObjects, double(sceneBytes()) / 1e6, r * 1e3, s / r);
    std::filesystem::remove_all(folder());
    return 0;
}
