// The combining maps as render threads call them through the renderer's shade context: a mix of two
// colour maps and a tinted multi-map over 8 sub-maps keyed by instance. Nanoseconds per EvalColor,
// beside the colour map alone as anchor, and the throughput of two threads against one.
#include "BenchSupport.h"
#include <QuenraMaxRenderer.h>

namespace {

struct Maps {
    Texmap* color = bench::makeMap("QuenraColor");
    Texmap* mix = bench::makeMap("QuenraMix");
    Texmap* multi = bench::makeMap("QuenraMultiMap");
    Maps() {
        Texmap* other = bench::makeMap("QuenraColor");
        other->GetParamBlock(0)->SetValue(52, 0, Color(0.2f, 0.5f, 0.8f));
        mix->SetSubTexmap(0, color);
        mix->SetSubTexmap(1, other);
        mix->GetParamBlock(0)->SetValue(200, 0, 10); // overlay
        mix->GetParamBlock(0)->SetValue(201, 0, 0.5f);
        IParamBlock2* pb = multi->GetParamBlock(0);
        pb->SetValue(700, 0, 2); // by instance
        pb->SetValue(701, 0, 8);
        pb->SetValue(704, 0, 0.5f); // random tint: every sub-map evaluated for the average
        pb->SetValue(705, 0, 42);
        for (int i = 0; i < 8; ++i) {
            Texmap* sub = bench::makeMap("QuenraColor");
            sub->GetParamBlock(0)->SetValue(52, 0, Color(float(i) / 8.f, 0.5f, 1.f - float(i) / 8.f));
            multi->SetSubTexmap(i, sub);
        }
        Interval v = FOREVER;
        color->Update(0, v);
        mix->Update(0, v);
        multi->Update(0, v);
    }
};
Maps& maps() {
    static Maps m;
    return m;
}

// Kept out of line so that every variant runs the same compiled loop; the instance changes per call.
__attribute__((noinline)) float evalMany(Texmap* map, long n, long first = 0) {
    bench::Hit hit;
    Quenra::MaxShadeContext sc(&hit);
    float sum = 0.f;
    for (long i = 0; i < n; ++i) {
        hit.instance = std::uint64_t(first + i);
        sum += map->EvalColor(sc).r;
    }
    return sum;
}

void BM_Eval(benchmark::State& state, Texmap* (*which)()) {
    Texmap* m = which();
    for (auto _ : state)
        benchmark::DoNotOptimize(evalMany(m, 1000));
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK_CAPTURE(BM_Eval, ColorTex, [] { return maps().color; });
BENCHMARK_CAPTURE(BM_Eval, MixOfTwoColors, [] { return maps().mix; });
BENCHMARK_CAPTURE(BM_Eval, MultiMapOf8Tinted, [] { return maps().multi; });

} // namespace

int main(int argc, char** argv) {
    bench::runRegistered(argc, argv);
    auto on = [](Texmap* map) { return [map](long first, long n, int) { return evalMany(map, n, first); }; };
    bench::printScaling(bench::measureScaling({{"colour map (anchor)", on(maps().color)},
                                               {"mix of two colour maps", on(maps().mix)},
                                               {"multi-map over 8, tinted", on(maps().multi)}}),
                        1.9);
    return 0;
}
