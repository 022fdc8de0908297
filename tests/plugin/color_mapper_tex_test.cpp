#include <cmath>
#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <hostui.h>
#include <imtl.h>
#include "LibraryFixture.h"
#include "render_hit.h"
#include "core/TempDir.h"

using namespace qtest;

namespace {

enum MapperParam : ParamID { inputMap = 111, interpolationType = 10, points = 20 };

void expectColor(const AColor& c, float r, float g, float b, float tol = 1e-5f) {
    EXPECT_NEAR(c.r, r, tol);
    EXPECT_NEAR(c.g, g, tol);
    EXPECT_NEAR(c.b, b, tol);
    EXPECT_EQ(c.a, 1.f);
}

// Input brightness x: a solid colour of mean x.
AColor mapped(Made<Texmap>& mapper, Made<Texmap>& input, float x) {
    input.pb()->SetValue(52, 0, Color(x, x, x));
    HostPoint sc;
    Interval v = FOREVER;
    mapper->Update(0, v);
    return mapper->EvalColor(sc);
}

Point4 marker(Made<Texmap>& m, int i) { return m.pb()->GetPoint4(points, 0, i); }

class ColorMapper : public Library {
protected:
    void TearDown() override {
        HostUI::CloseMtlEditor();
        Library::TearDown();
    }
};

} // namespace

TEST_F(ColorMapper, GradientLookup) {
    Made<Texmap> mapper("QuenraColorMapper"), input("QuenraColor");
    HostPoint sc;
    Interval v = FOREVER;
    mapper->Update(0, v);
    expectColor(mapper->EvalColor(sc), 1.f, 0.f, 0.f); // no input: red
    EXPECT_EQ(mapper->EvalNormalPerturb(sc), Point3(1.f, 0.f, 0.f));
    ASSERT_EQ(mapper.pb()->Count(points), 2);
    mapper->SetSubTexmap(0, input.get());
    expectColor(mapped(mapper, input, 0.25f), 0.25f, 0.25f, 0.25f);
    expectColor(mapped(mapper, input, 3.f), 1.f, 1.f, 1.f); // brighter than 1: the right end
    expectColor(mapped(mapper, input, NAN), 1.f, 1.f,
                1.f); // the host refuses NaN: the input keeps its colour

    // Markers in any table order are sorted by position: red at 0.5 between the ends.
    mapper.pb()->Append(points, 1);
    EXPECT_EQ(marker(mapper, 2), Point4(0.5f, 0.5f, 0.5f, 0.5f)); // new entries
    mapper.pb()->SetValue(points, 0, Point4(1.f, 0.f, 0.f, 0.5f), 2);
    expectColor(mapped(mapper, input, 0.25f), 0.5f, 0.f, 0.f);
    expectColor(mapped(mapper, input, 0.75f), 1.f, 0.5f, 0.5f);
    expectColor(mapped(mapper, input, 0.5f), 1.f, 0.f, 0.f);
    mapper.pb()->SetValue(interpolationType, 0, 0); // nearest neighbour
    expectColor(mapped(mapper, input, 0.3f), 1.f, 0.f, 0.f);
    expectColor(mapped(mapper, input, 0.2f), 0.f, 0.f, 0.f);
    mapper.pb()->SetValue(interpolationType, 0, 1);

    // A script that moves the left end: below the first marker answers its colour; out-of-range
    // positions and components are brought into [0, 1] (the host refuses NaN before it is stored).
    mapper.pb()->SetValue(points, 0, Point4(0.f, 0.f, 1.f, 0.4f), 0);
    expectColor(mapped(mapper, input, 0.1f), 0.f, 0.f, 1.f);
    mapper.pb()->SetValue(points, 0, Point4(5.f, -1.f, 0.f, -3.f), 0);
    expectColor(mapped(mapper, input, 0.f), 1.f, 0.f, 0.f);
    mapper.pb()->SetCount(points, 0);
    expectColor(mapped(mapper, input, 0.5f), 0.f, 0.f, 0.f); // no markers: black

    mapper->Reset();
    ASSERT_EQ(mapper.pb()->Count(points), 2);
    EXPECT_EQ(marker(mapper, 0), Point4(0.f, 0.f, 0.f, 0.f));
    EXPECT_EQ(marker(mapper, 1), Point4(1.f, 1.f, 1.f, 1.f));
}

// The gradient control: 300 by 150, markers along the bottom 12 rows, the gradient above them.
TEST_F(ColorMapper, GradientControlPaintsAndEditsMarkers) {
    Made<Texmap> mapper("QuenraColorMapper");
    ASSERT_NE(HostUI::EditInMtlEditor(mapper.get()), nullptr);
    HWND w = HostUI::FindTopWindow(L"Gradient control");
    HostUI::WindowState ws = HostUI::GetWindowState(w);
    EXPECT_EQ(ws.className, MSTR(L"QuenGradiWnd"));
    EXPECT_EQ(ws.width, 300);
    EXPECT_EQ(ws.height, 150);
    int width = 0, height = 0;
    std::vector<COLORREF> px = HostUI::PaintWindow(w, width, height);
    auto at = [&](int x, int y) { return px[size_t(y * width + x)]; };
    EXPECT_EQ(at(150, 10), RGB(128, 128, 128));
    EXPECT_EQ(at(0, 70), RGB(0, 0, 0));
    EXPECT_EQ(at(299, 70), RGB(254, 254, 254));
    EXPECT_EQ(at(150, 145), RGB(68, 68, 68));  // the colour manager's background below the gradient
    EXPECT_EQ(at(0, 149), RGB(255, 255, 255)); // the left end marker: white rim, black inside
    EXPECT_EQ(at(0, 145), RGB(0, 0, 0));
    EXPECT_EQ(at(8, 145), RGB(68, 68, 68)); // transparent beside it

    // A click on empty space appends a marker with the gradient's colour there.
    HostUI::MouseDown(w, 0, 75, 20);
    HostUI::MouseUp(w, 0, 75, 20);
    ASSERT_EQ(mapper.pb()->Count(points), 3);
    EXPECT_EQ(marker(mapper, 2), Point4(0.25f, 0.25f, 0.25f, 0.25f));
    // Dragging it; a press that moves is no click.
    HostUI::MouseDown(w, 0, 76, 145);
    HostUI::MouseMove(w, 150, 20);
    HostUI::MouseMove(w, 225, 140);
    HostUI::MouseUp(w, 0, 225, 140);
    EXPECT_EQ(mapper.pb()->Count(points), 3);
    EXPECT_FLOAT_EQ(marker(mapper, 2).w, 0.75f);
    // The end markers neither move nor go.
    HostUI::MouseDown(w, 0, 1, 145);
    HostUI::MouseMove(w, 100, 145);
    HostUI::MouseUp(w, 0, 100, 145);
    HostUI::MouseDown(w, 1, 299, 145);
    EXPECT_EQ(marker(mapper, 0), Point4(0.f, 0.f, 0.f, 0.f));
    EXPECT_EQ(marker(mapper, 1), Point4(1.f, 1.f, 1.f, 1.f));
    ASSERT_EQ(mapper.pb()->Count(points), 3);

    // A click on a marker opens the picker "Marker color"; OK recolours, cancel keeps the colour.
    HostUI::QueueAnswer(HostUI::Answer::Color(AColor(1.f, 0.f, 0.f)));
    HostUI::MouseDown(w, 0, 1, 145);
    HostUI::MouseUp(w, 0, 1, 145);
    EXPECT_EQ(marker(mapper, 0), Point4(1.f, 0.f, 0.f, 0.f));
    HostUI::QueueAnswer(HostUI::Answer::Cancel(HostUI::AnswerKind::Color));
    HostUI::MouseDown(w, 0, 225, 145);
    HostUI::MouseUp(w, 0, 225, 145);
    EXPECT_EQ(marker(mapper, 2), Point4(0.25f, 0.25f, 0.25f, 0.75f));
    auto dialogs = HostUI::Dialogs();
    ASSERT_EQ(dialogs.size(), 2u);
    EXPECT_EQ(dialogs[0].kind, HostUI::DialogKind::Color);
    EXPECT_EQ(dialogs[0].title, MSTR(L"Marker color"));
    px = HostUI::PaintWindow(w, width, height);
    EXPECT_EQ(at(1, 10), RGB(254, 0, 0)); // the recoloured end shows

    // A right click deletes a marker other than the ends.
    HostUI::MouseDown(w, 1, 225, 145);
    HostUI::MouseUp(w, 1, 225, 145);
    EXPECT_EQ(mapper.pb()->Count(points), 2);

    // Resizing repaints at the new size; the control closes with the rollout.
    HostUI::ResizeWindow(w, 100, 40);
    px = HostUI::PaintWindow(w, width, height);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(at(50, 5), RGB(255, 128, 128));
    const TempDir dir;
    std::string png = (dir / "gradient_control.png").string();
    HostUI::SaveWindowImage(w, FromUTF8(png));
    EXPECT_EQ(std::remove(png.c_str()), 0);
    HostUI::CloseMtlEditor();
    EXPECT_FALSE(IsWindow(w));
}

// Every combining map evaluated from several render threads at once: each thread's results equal
// the single-threaded ones (and ThreadSanitizer sees no shared writes).
class CombiningMapsThreads : public Library {};

TEST_F(CombiningMapsThreads, ConcurrentEvaluationMatchesSerial) {
    Made<Texmap> mix("QuenraMix"), multi("QuenraMultiMap"), mapper("QuenraColorMapper"),
        ray("QuenraRaySwitch"), side("QuenraFrontBack");
    std::vector<std::unique_ptr<Made<Texmap>>> solids;
    multi.pb()->SetValue(701, 0, 8);
    multi.pb()->SetValue(700, 0, 2); // by instance, seeded, tinted
    multi.pb()->SetValue(705, 0, 7);
    multi.pb()->SetValue(704, 0, 0.6f);
    for (int i = 0; i < 8; ++i) {
        solids.push_back(std::make_unique<Made<Texmap>>("QuenraColor"));
        (*solids.back()).pb()->SetValue(52, 0, Color(float(i) / 8.f, 1.f - float(i) / 8.f, 0.5f));
        if (i % 2)
            multi->SetSubTexmap(i, solids.back()->get());
        else
            multi.pb()->SetValue(703, 0, Color(0.1f * float(i), 0.2f, 0.3f), i);
    }
    ray->SetSubTexmap(3, side.get());
    mapper->SetSubTexmap(0, ray.get());
    mix->SetSubTexmap(0, multi.get());
    mix->SetSubTexmap(1, mapper.get());
    mix.pb()->SetValue(200, 0, 10); // overlay
    mix.pb()->SetValue(201, 0, 0.7f);
    Interval v = FOREVER;
    mix->Update(0, v);

    constexpr int POINTS = 64;
    auto point = [](RenderPoint& p, int i) {
        p.hit.instanceId = std::uint64_t(i) * 7919u;
        p.hit.backSide = i % 3 == 0;
        p.hit.rayKind = Quenra::RayKind(i % 4);
    };
    std::vector<AColor> serial(POINTS);
    for (int i = 0; i < POINTS; ++i) {
        RenderPoint p;
        point(p, i);
        serial[size_t(i)] = mix->EvalColor(p.sc);
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&, k] {
            RenderPoint p;
            for (int round = 0; round < 200; ++round)
                for (int i = 0; i < POINTS; ++i) {
                    point(p, (i + k * 13) % POINTS);
                    if (!(mix->EvalColor(p.sc) == serial[size_t((i + k * 13) % POINTS)])) ++wrong;
                }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
