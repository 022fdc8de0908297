// Loading main materials: a scene of 10,000 nodes, each wearing its own main material (one shared box
// and one shared bump map), saved as the oldest version would save it, so that every conversion step
// runs on load, beside the same scene saved by the current version. The summary gives the ratio of
// the two (goal: at most 1.5x). A second figure adds an old rounded-edge radius to every material,
// so that each conversion also creates a round-edges map.
#include <benchmark/benchmark.h>
#include "BenchSupport.h"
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

constexpr int kMaterials = 10000;
constexpr std::int64_t kOldest = 1983711; // before the first numbered version
constexpr ParamID kLegacyMode = 318, kLevelReflect = 122, kAbsorption = 188, kBump = 147, kBumpAmount = 296,
                  kOldRadius = 196;

const std::string& folder() {
    static std::string d = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qmax-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return d;
}
std::string path(const char* name) { return folder() + "/" + name; }

void fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::exit(1);
}

// Writes the scene with every material's block saved as `version` (negative: the current one).
void writeScene(const std::string& file, std::int64_t version, float oldRadius) {
    Interface* ip = GetCOREInterface();
    ip->ResetScene();
    Texmap* bump = bench::makeMap("QuenraColor");
    auto* box = static_cast<Object*>(
        static_cast<ReferenceTarget*>(CreateInstance(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID)));
    ClassDesc* cd = ClassDirectory::Get().FindByName("QuenraMtl");
    for (int i = 0; i < kMaterials; ++i) {
        auto* mtl = static_cast<Mtl*>(cd->Create(FALSE));
        IParamBlock2* pb = mtl->GetParamBlock(0);
        pb->SetValue(kLevelReflect, 0, float(i % 100) / 100.f);
        pb->SetValue(kAbsorption, 0, 1.f + float(i % 7));
        pb->SetValue(kBump, 0, static_cast<ReferenceTarget*>(bump));
        pb->SetValue(kBumpAmount, 0, 0.25f);
        pb->SetValue(kOldRadius, 0, oldRadius);
        pb->SetSaveAs(version);
        INode* n = ip->CreateObjectNode(box);
        n->SetMtl(mtl);
    }
    std::string err;
    if (!SaveScene(file, &err)) fail(err);
    bump->LockAutoDelete(false);
    ip->ResetScene();
}

const std::string& currentFile() {
    static std::string f = [] {
        std::string p = path("current.qmx");
        writeScene(p, -1, 0.f);
        return p;
    }();
    return f;
}
const std::string& oldestFile() {
    static std::string f = [] {
        std::string p = path("oldest.qmx");
        writeScene(p, kOldest, 0.f);
        return p;
    }();
    return f;
}
const std::string& oldestRoundedFile() {
    static std::string f = [] {
        std::string p = path("oldest_rounded.qmx");
        writeScene(p, kOldest, 0.5f);
        return p;
    }();
    return f;
}

__attribute__((noinline)) void load(const std::string& file) {
    std::string err;
    if (!LoadScene(file, &err)) fail(err);
}

void BM_LoadCurrent(benchmark::State& state) {
    const std::string& f = currentFile();
    for (auto _ : state)
        load(f);
    state.counters["materials/s"] =
        benchmark::Counter(double(kMaterials), benchmark::Counter::kIsIterationInvariantRate);
}
void BM_LoadOldestConverted(benchmark::State& state) {
    const std::string& f = oldestFile();
    for (auto _ : state)
        load(f);
    state.counters["materials/s"] =
        benchmark::Counter(double(kMaterials), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_LoadCurrent)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadOldestConverted)->Unit(benchmark::kMillisecond);

// Thread CPU time (user and system): other work on this shared machine does not count.
double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}
double seconds(const std::string& file) {
    double t0 = threadSeconds();
    load(file);
    return threadSeconds() - t0;
}

} // namespace

int main(int argc, char** argv) {
    Texmap* library = bench::makeMap("QuenraColor"); // loads the library
    library->LockAutoDelete(false);
    library->MaybeAutoDelete();
    bench::runRegistered(argc, argv);

    // The figures mean something only if the conversion ran.
    load(oldestFile());
    INode* first = GetCOREInterface()->GetRootNode()->GetChildNode(0);
    if (!first || !first->GetMtl() || !first->GetMtl()->GetParamBlock(0)->GetInt(kLegacyMode))
        fail("the oldest materials were not converted on load");

    // Alternate the variants, run by run, and compare medians.
    std::vector<double> current, oldest, rounded;
    for (int run = 0; run < 7; ++run) {
        current.push_back(seconds(currentFile()));
        oldest.push_back(seconds(oldestFile()));
        rounded.push_back(seconds(oldestRoundedFile()));
    }
    double c = bench::median(current), o = bench::median(oldest), r = bench::median(rounded);
    double load1 = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load1) != 1) load1 = 0;
        std::fclose(f);
    }
    std::printf(
        "thread CPU time, %d main materials: load saved by the oldest version (every conversion step) "
        "%.1f ms | saved by the current version %.1f ms | ratio %.2fx (goal <= 1.5x)\n",
        kMaterials, o * 1e3, c * 1e3, o / c);
    std::printf(
        "with an old rounded-edge radius (a round-edges map made per material): %.1f ms, ratio %.2fx | "
        "load average %.2f\n",
        r * 1e3, r / c, load1);
    GetCOREInterface()->ResetScene();
    std::filesystem::remove_all(folder());
    return 0;
}
