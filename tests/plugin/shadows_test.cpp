/*
 * Exercises the generator made by the shadow type. Hard shadows trace one ray toward the light,
 * and soft shadows spread rays over a disc around it, counted by the sample setting times the
 * context's factor. Contexts the generator does not drive are returned untouched. The recording
 * context draws a fixed 2D sequence and logs every target its tracer receives, so the logged
 * targets predict the shadow result. Generator owns the type, the light description and the
 * generator, and updates once on construction so that sampling always follows an update.
 */
#include <cmath>
#include <QuenraMaxRenderer.h>
#include <shadgen.h>
#include "LibraryFixture.h"
#include "Shadows/Shadows.h"

using namespace qtest;
using Quenra::Shadows;

namespace {

// A light-shading context that records the rays it is asked to trace; points with x < 0 are occluded.
struct RecordingLightContext {
    Quenra::LightShadeContext sc;
    std::vector<Point3> targets;
    RecordingLightContext(Point3 p, float factor) {
        sc.shadingPoint = p;
        sc.sampleCountFactor = factor;
        // Fractional parts of two linear sequences give every run the same points in [0,1)².
        sc.sample2D = [](int i) {
            return Point2(std::fmod(0.37f * float(i) + 0.1f, 1.f), std::fmod(0.61f * float(i) + 0.3f, 1.f));
        };
        // A target with x = 0, such as a light on the Z axis, counts as lit.
        sc.traceShadowRay = [this](const Point3&, const Point3& to) {
            targets.push_back(to);
            return to.x < 0.f ? 0.f : 1.f;
        };
    }
};

struct Generator {
    Made<ReferenceTarget> type{"QuenraShadows"};
    ObjLightDesc light;
    // Declared after the type and the light so it is destroyed before the objects it was created
    // from.
    std::unique_ptr<ShadowGenerator> gen;
    explicit Generator(LightType kind, Matrix3 lightToWorld) {
        light.ls.type = kind;
        gen.reset(dynamic_cast<ShadowType*>(type.get())->CreateShadowGenerator(nullptr, &light, 0));
        update(lightToWorld);
    }
    IParamBlock2* pb() { return type.pb(); }
    void update(Matrix3 tm) {
        RendContext rc;
        // Update must report 1; tests that change parameters call it again so the generator reads
        // the new values.
        EXPECT_EQ(gen->Update(0, rc, nullptr, tm, 1.f, 0.f), 1);
    }
    Shadows::QuenraShadowsGen& q() { return static_cast<Shadows::QuenraShadowsGen&>(*gen); }
    void sample(ShadeContext& sc) {
        Point3 n;
        Color c;
        gen->Sample(sc, n, c);
    }
};

class ShadowsTest : public Library {};

} // namespace

TEST_F(ShadowsTest, HardShadowsTraceOneRay) {
    for (LightType kind : {OMNI_LGT, DIRECT_LGT}) {
        SCOPED_TRACE(int(kind));
        Generator g(kind, TransMatrix(Point3(0, 0, 100)));
        // Area shadows are turned on for the directional light to show that it still traces one
        // ray and reports no sample count.
        g.pb()->SetValue(Shadows::areaShadows, 0, kind == DIRECT_LGT); // soft is only for positioned lights
        g.update(TransMatrix(Point3(0, 0, 100)));
        EXPECT_EQ(g.q().sampleCount(), 0);
        RecordingLightContext lsc(Point3(5, 0, 0), 1.f);
        Point3 n;
        Color c;
        g.gen->Sample(lsc.sc, n, c);
        ASSERT_EQ(lsc.targets.size(), 1u);
        // A directional light's ray leaves against its direction (-Z): straight up.
        const Point3 dir = Normalize(lsc.targets[0] - Point3(5, 0, 0));
        // The omni ray runs from (5, 0, 0) to the light at (0, 0, 100), along the normalised (-5,
        // 0, 100).
        EXPECT_NEAR(DotProd(dir, kind == DIRECT_LGT ? Point3(0, 0, 1) : Normalize(Point3(-5, 0, 100))), 1.f,
                    1e-5f);
        EXPECT_EQ(lsc.sc.shadowResult, Color(1, 1, 1));
    }
}

TEST_F(ShadowsTest, SoftShadowsSampleADiscAroundTheLight) {
    Generator g(OMNI_LGT, Matrix3());
    g.pb()->SetValue(Shadows::areaShadows, 0, TRUE);
    g.pb()->SetValue(Shadows::areaRadius, 0, 4.f);
    g.pb()->SetValue(Shadows::samples, 0, 20);
    const Point3 light(0, 0, 50);
    g.update(TransMatrix(light));
    EXPECT_EQ(g.q().sampleCount(), 20);
    EXPECT_EQ(g.q().discRadius(), 4.f);

    const Point3 p(0, 0, 0);
    RecordingLightContext lsc(p, 0.5f);
    g.sample(lsc.sc);
    ASSERT_EQ(lsc.targets.size(), 10u); // the context's factor halves the count
    int lit = 0;
    for (const Point3& t : lsc.targets) {
        EXPECT_NEAR(t.z, 50.f, 1e-4f); // in the plane across the direction to the light
        EXPECT_LE(Length(t - light), 4.f + 1e-4f);
        lit += t.x >= 0.f;
    }
    // The disc straddles x = 0, so some rays are occluded and some are not. The red channel equals
    // the lit fraction, lit / 10.
    EXPECT_GT(lit, 0);
    EXPECT_LT(lit, 10);
    EXPECT_FLOAT_EQ(lsc.sc.shadowResult.r, float(lit) / 10.f);

    // A factor of 0 still traces one ray; a NaN factor counts as 1.
    RecordingLightContext none(p, 0.f);
    g.sample(none.sc);
    EXPECT_EQ(none.targets.size(), 1u);
    RecordingLightContext nan(p, NAN);
    g.sample(nan.sc);
    EXPECT_EQ(nan.targets.size(), 20u);
}

TEST_F(ShadowsTest, ConcentricMapFillsTheDiscEvenly) {
    struct Case {
        Point2 u, want;
    } cases[] = {{{0.5f, 0.5f}, {0, 0}},
                 {{1, 0.5f}, {1, 0}},
                 {{0.5f, 1}, {0, 1}},
                 {{0, 0.5f}, {-1, 0}},
                 {{1, 1}, {std::sqrt(0.5f), std::sqrt(0.5f)}}};
    for (const Case& c : cases) {
        // The square's centre maps to the disc's centre and edge midpoints to the rim on the axes.
        // The corner (1, 1) maps to the rim at 45°.
        const Point2 d = Shadows::concentricDisc(c.u);
        EXPECT_NEAR(d.x, c.want.x, 1e-5f);
        EXPECT_NEAR(d.y, c.want.y, 1e-5f);
    }
    // Equal areas of the square land on equal areas of the disc: a quarter of a grid inside r < 0.5.
    int inside = 0;
    for (int i = 0; i < 100; ++i)
        for (int j = 0; j < 100; ++j) {
            const Point2 d = Shadows::concentricDisc(Point2((i + 0.5f) / 100.f, (j + 0.5f) / 100.f));
            inside += d.x * d.x + d.y * d.y < 0.25f;
        }
    // There are 10,000 cell centres. Radius 0.5 encloses a quarter of the unit disc's area, so an
    // area-preserving map puts about 2500 inside, and 60 allows for grid error.
    EXPECT_NEAR(inside, 2500, 60);
}

TEST_F(ShadowsTest, OtherRenderersContextsAreLeftAlone) {
    Generator g(OMNI_LGT, TransMatrix(Point3(0, 0, 10)));
    ShadeContext plain;
    Point3 n;
    Color c;
    // A context of another kind gets full light, 1, from Sample. A renderer context without a
    // tracer keeps the shadow result it came with, and the quick and filtered samples also report
    // 1.
    EXPECT_EQ(g.gen->Sample(plain, n, c), 1.f);
    Quenra::LightShadeContext noTracer;
    noTracer.shadowResult = Color(0.25f, 0.5f, 0.75f);
    g.sample(noTracer);
    EXPECT_EQ(noTracer.shadowResult, Color(0.25f, 0.5f, 0.75f));
    EXPECT_EQ(g.gen->QuickSample(0, 0, 0.f), 1);
    EXPECT_EQ(g.gen->FiltSample(0, 0, 0.f, 0), 1.f);
}

TEST_F(ShadowsTest, ParameterDialogOpensTheRollout) {
    Made<ReferenceTarget> type("QuenraShadows");
    ShadowParamDlg* dlg = dynamic_cast<ShadowType*>(type.get())->CreateShadowParamDlg(GetCOREInterface());
    ASSERT_NE(dlg, nullptr);
    HWND r = HostUI::FindRollout(L"Quenra Shadows");
    // Checking the box writes areaShadows into the shadow type's block, which shows the dialog is
    // bound to that block; DeleteThis frees the dialog.
    HostUI::SetChecked(HostUI::FindControlByLabel(r, L"Use area (soft) shadows"), true);
    EXPECT_EQ(type.pb()->GetInt(Shadows::areaShadows), TRUE);
    dlg->DeleteThis();
}
