// A production-sized scene: 100,000 box nodes created, saved, loaded and exported to the renderer's
// XML description, each phase per node, beside raw writing and reading of the scene file's bytes
// (goal: save + load at most 5x the raw write + read). Thread CPU time, medians of alternated runs.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>
#include <ifnpub.h>
#include <inode.h>
#include <maxapi.h>
#include <object.h>
#include <plugapi.h>
#include <pluginload.h>
#include <sceneio.h>
#include "BenchSupport.h"

namespace {

constexpr int kNodes = 100000;

const std::string& folder() {
    static std::string d = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "qmax-scale-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        return pattern;
    }();
    return d;
}
const std::string scenePath = folder() + "/scene.qmx";
const std::string rawPath = folder() + "/raw.bin";
const std::string xmlPath = folder() + "/scene.xml";

double threadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

template <class F>
double seconds(F&& f) {
    double t0 = threadSeconds();
    f();
    return threadSeconds() - t0;
}

void fail(const std::string& what) {
    std::fprintf(stderr, "scene_scale: %s\n", what.c_str());
    std::exit(1);
}

// What a script does per node: a box with its own size, a node named by the host, a placement.
__attribute__((noinline)) void createScene() {
    Interface* ip = GetCOREInterface();
    ip->ResetScene();
    for (int i = 0; i < kNodes; ++i) {
        auto* box = static_cast<Object*>(
            static_cast<ReferenceTarget*>(CreateInstance(GEOMOBJECT_CLASS_ID, BOXOBJ_CLASS_ID)));
        box->GetParamBlock(0)->SetValue(0, 0, 1.f + float(i % 97));
        INode* n = ip->CreateObjectNode(box);
        n->SetNodeTM(0, TransMatrix(Point3(float(i % 1000), float(i / 1000), 0.f)));
    }
}

// Both I/O kernels write a new file: replacing an existing one makes the file system flush it.
__attribute__((noinline)) void save() {
    std::remove(scenePath.c_str());
    std::string err;
    if (!SaveScene(scenePath, &err)) fail(err);
}

__attribute__((noinline)) void load() {
    std::string err;
    if (!LoadScene(scenePath, &err)) fail(err);
}

__attribute__((noinline)) void exportScene(FPInterface* fp) {
    std::remove(xmlPath.c_str());
    FPParams params{FPValue::String(TYPE_FILENAME, FromUTF8(xmlPath))};
    FPValue result;
    fp->Invoke("exportScene", &params, result);
    if (!result.GetString().empty()) fail(ToUTF8(result.GetString()));
}

__attribute__((noinline)) void rawWriteRead(std::vector<char>& buf) {
    std::remove(rawPath.c_str());
    FILE* f = std::fopen(rawPath.c_str(), "wb");
    if (!f || std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) fail("raw write");
    std::fclose(f);
    f = std::fopen(rawPath.c_str(), "rb");
    if (!f || std::fread(buf.data(), 1, buf.size(), f) != buf.size()) fail("raw read");
    std::fclose(f);
}

} // namespace

int main() {
    PluginLoadResult loaded;
    PluginManager::Get().Load(std::string(QMAX_PLUGIN_DIR) + "/QuenraMax.so", loaded);
    FPInterface* exporter = GetFPInterface("QuenraExport");
    if (!exporter) fail("the renderer plug-in's QuenraExport interface is not there");

    // For profilers: `QMAX_PHASE=save|load|create [QMAX_REPEAT=n]` repeats one phase n times
    // (10 by default) after making the scene (and, for load, its file) once, and prints nothing.
    if (const char* phase = std::getenv("QMAX_PHASE")) {
        const std::string p = phase;
        if (p != "save" && p != "load" && p != "create") fail("QMAX_PHASE is save, load or create");
        const char* repeat = std::getenv("QMAX_REPEAT");
        const int n = repeat ? std::max(1, std::atoi(repeat)) : 10;
        createScene();
        if (p == "load") save();
        for (int i = 0; i < n; ++i)
            p == "save" ? save() : p == "load" ? load() : createScene();
        std::filesystem::remove_all(folder());
        return 0;
    }
    std::vector<double> create, saving, loading, exporting, raw;
    std::vector<char> bytes;
    for (int run = 0; run < 5; ++run) {
        create.push_back(seconds(createScene));
        saving.push_back(seconds(save));
        if (bytes.empty()) bytes.assign(size_t(std::filesystem::file_size(scenePath)), 'x');
        raw.push_back(seconds([&] { rawWriteRead(bytes); }));
        loading.push_back(seconds(load));
        exporting.push_back(seconds([&] { exportScene(exporter); }));
    }
    double c = bench::median(create), s = bench::median(saving), l = bench::median(loading),
           e = bench::median(exporting), r = bench::median(raw);
    auto perNode = [](double t) { return t / kNodes * 1e6; };
    std::printf("%d nodes, scene file %.2f MB; thread CPU time per node (median of 5 runs):\n", kNodes,
                double(bytes.size()) / 1e6);
    std::printf("  create %.2f us | save %.2f us | load %.2f us | export %.2f us\n", perNode(c), perNode(s),
                perNode(l), perNode(e));
    std::printf("  raw write+read of the same bytes %.2f us | save+load %.2f us | ratio %.1fx (goal <= 5x)\n",
                perNode(r), perNode(s + l), (s + l) / r);
    std::filesystem::remove_all(folder());
    return 0;
}
