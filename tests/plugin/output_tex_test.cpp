/*
 * Tests the QuenraOutput map. In the host context it returns its input, and in a render context it
 * returns half of it (0.8 becomes 0.4) unless parameter 101 is set. Its viewport bakes are at
 * least 1024 pixels square. The test also checks that evaluating it from several render threads at
 * once gives the same result as one thread.
 */
#include <atomic>
#include <cmath>
#include <thread>
#include <bitmap.h>
#include "map_fixtures.h"

using namespace qtest;
using Quenra::Dir;
using Quenra::Pos;
using Quenra::UvwContext;

class OutputMap : public Library {};

#include "map_fixtures.h"

using namespace qtest;
using Quenra::Dir;
using Quenra::Pos;
using Quenra::UvwContext;

TEST_F(OutputMap, PassesThroughAndRemovesColourMappingInTheRenderer) {
    Made<Texmap> out("QuenraOutput");
    Made<Texmap> in("QuenraColor");
    UvwContext sc;
    sc.uvw.push(Pos());
    // With no input the colour, alpha and mono value are all zero.
    expectColor(evalAt(out.get(), sc), 0.f, 0.f, 0.f, 0.f);
    EXPECT_FLOAT_EQ(out->EvalMono(sc), 0.f);
    in.pb()->SetValue(color, 0, Color(0.8f, 0.4f, 0.2f));
    in.pb()->SetValue(alpha, 0, 0.3f);
    out->SetSubTexmap(0, in.get());
    EXPECT_EQ(out->GetSubTexmap(0), in.get());
    EXPECT_EQ(out->GetSubTexmapSlotName(0), MSTR(L"Input"));
    // The input's alpha of 0.3 is not passed on: the result's alpha is 1.
    expectColor(evalAt(out.get(), sc), 0.8f, 0.4f, 0.2f, 1.f);
    FakeCore core;
    Quenra::MaxShadeContext rsc(&core);
    expectColor(evalAt(out.get(), rsc), 0.4f, 0.2f, 0.1f, 1.f);
    // Mono is the mean of the render colour: (0.8 + 0.4 + 0.2) / 3 / 2 is about 0.233.
    EXPECT_NEAR(out->EvalMono(rsc), (0.8f + 0.4f + 0.2f) / 3.f / 2.f, 1e-5);
    out.pb()->SetValue(101, 0, 1);
    expectColor(evalAt(out.get(), rsc), 0.8f, 0.4f, 0.2f, 1.f);
}

TEST_F(OutputMap, ViewportBakesAreAtLeast1024Square) {
    Made<Texmap> out("QuenraOutput");
    Made<Texmap> in("QuenraColor");
    out->SetSubTexmap(0, in.get());
    // The maker is asked for 256, yet the bake is 1024 on each side, with one recorded request for
    // a float image named OutputTemp.
    RecordingTexHandleMaker maker(256);
    Interval v = FOREVER;
    Bitmap* image = out->GetVPDisplayDIB(0, maker, v);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Width(), 1024);
    EXPECT_EQ(image->Height(), 1024);
    image->DeleteThis();
    ASSERT_EQ(maker.DibRecords().size(), 1u);
    EXPECT_EQ(maker.DibRecords()[0].symflags, 3);
    EXPECT_EQ(maker.DibRecords()[0].type, BMM_FLOAT_RGBA_32);
    EXPECT_EQ(maker.DibRecords()[0].name, MSTR(L"OutputTemp"));
}

TEST_F(OutputMap, EvaluatesOnConcurrentRenderThreads) {
    Made<Texmap> out("QuenraOutput");
    Made<Texmap> in("QuenraColor");
    Made<Texmap> data("QuenraData");
    in.pb()->SetValue(color, 0, Color(0.8f, 0.4f, 0.2f));
    out->SetSubTexmap(0, in.get());
    Interval v = FOREVER;
    out->Update(0, v);
    data->Update(0, v);
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    // Four threads, each with its own FakeCore and context, evaluate the shared maps after a
    // single Update; any red off 0.4 or data alpha other than 1 counts as wrong.
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&] {
            FakeCore core;
            Quenra::MaxShadeContext sc(&core);
            for (int i = 0; i < 20000; ++i) {
                AColor c = out->EvalColor(sc);
                AColor d = data->EvalColor(sc);
                if (std::fabs(c.r - 0.4f) > 1e-6f || d.a != 1.f) ++wrong;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
