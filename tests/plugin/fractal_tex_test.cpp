/*
 * Checks the fractal texture against escape-time references computed here in double-precision
 * complex arithmetic, sampling it through a one-point UV context and reading the red channel. Only
 * type, power and iterations are ever written to the block, so the map's own defaults for the
 * box-fold and Julia constants must equal the values the references pass. Other tests cover the
 * StdUVGen the map references (offsets, cloning, the editor's Coordinates rollout), the viewport
 * image, an out-of-range type, and concurrent lookups that must match serial ones exactly.
 */
#include <cmath>
#include <complex>
#include <thread>
#include <vector>
#include <bitmap.h>
#include <quenra/Exception.h>
#include "map_fixtures.h"

using namespace qtest;
using Quenra::Pos;
using Quenra::UvwContext;

namespace {

// Block parameter IDs; fUvGen is the slot through which the block itself references the UV
// generator, read back with GetReferenceTarget.
enum FractalParam : ParamID {
    fUvGen = 666,
    fType = 0,
    fIterations = 1,
    fPower = 2,
    fS = 3,
    fR = 4,
    fF = 5,
    fJuliaRe = 6,
    fJuliaIm = 7,
};

// Escape counts written out from the definitions, in complex arithmetic, as value n / iterations.
double mandelbrot(double u, double v, double p, int iterations) {
    // The unit square maps onto [-2, 2] on both axes, so u = v = 0.5 is c = 0 and u = 0.75, v =
    // 0.5 is c = (1, 0).
    const std::complex<double> c(4 * u - 2, 4 * v - 2);
    std::complex<double> z = 0;
    for (int n = 0; n < iterations; ++n) {
        // At z = 0 the real power 0^p is used instead of the complex one: for p = -2 it is
        // infinite, so every orbit escapes at n = 0 and the power -2 case expects no inside point;
        // for p = 0.5 it is 0, so the first step gives z = c.
        z = (p == 2 ? z * z : (z == 0.0 ? std::complex<double>(std::pow(0.0, p)) : std::pow(z, p))) + c;
        // Escape at |z| >= 2 on step n gives n / iterations: for c = (1, 0) the orbit is 1, then
        // 2, so with 10 iterations the value is 1 / 10 = 0.1.
        if (std::norm(z) >= 4) return double(n) / iterations;
    }
    // A point that never escapes reads exactly 1, the value the tests count as inside.
    return 1;
}

double julia(double u, double v, std::complex<double> k, int iterations) {
    // The sample point is the starting orbit value and the constant k is the same for every point.
    std::complex<double> z(4 * u - 2, 4 * v - 2);
    for (int n = 0; n < iterations; ++n) {
        z = z * z + k;
        if (std::norm(z) >= 4) return double(n) / iterations;
    }
    return 1;
}

// Box-and-ball fold reference with scale s, radius r and fold factor f, over [-4, 4] on both axes
// and escaping only at |z|^2 >= 1000.
double mandelbox(double u, double v, double s, double r, double f, int iterations) {
    const std::complex<double> c(8 * u - 4, 8 * v - 4);
    std::complex<double> z = c;
    // Reflects a coordinate past ±1 back inside: 1.5 becomes 0.5 and -1.25 becomes -0.75.
    auto fold = [](double a) { return a > 1 ? 2 - a : (a < -1 ? -2 - a : a); };
    for (int n = 0; n < iterations; ++n) {
        z = std::complex<double>(fold(z.real()), fold(z.imag())) * f;
        // Inside radius r the point is divided by r; between r and 1 by its own squared length; at
        // 0 or from 1 outward it is left alone.
        const double r2 = std::norm(z);
        if (r2 < r * r)
            z /= r;
        else if (r2 < 1 && r2 > 0)
            z /= r2;
        // Scaled by s and offset by the starting point on every step.
        z = c + s * z;
        if (std::norm(z) >= 1000) return double(n) / iterations;
    }
    return 1;
}

// Adds a single-texel lookup to the shared Library fixture.
class FractalMap : public Library {
protected:
    // The map's value at (u, v) through its UV generator at the defaults (no filtering).
    float at(Texmap* map, float u, float v) {
        UvwContext sc;
        sc.uvw.push(Pos(u, v, 0.f));
        return evalAt(map, sc).r;
    }
};

} // namespace

// Each case writes type, power and iterations before sampling, so no case depends on what the one
// before left in the block.
TEST_F(FractalMap, ValuesFollowTheEscapeCounts) {
    Made<Texmap> map("QuenraFractal2D");
    IParamBlock2* pb = map.pb();
    struct Case {
        int type;
        float power;
        int iterations;
        bool anyInside;
    } cases[] = {{0, 2.f, 100, true}, {0, 3.f, 50, true}, {0, -2.f, 30, false},
                 {0, 0.5f, 30, true}, {1, 2.f, 12, true}, {2, 2.f, 100, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " power " << c.power);
        pb->SetValue(fType, 0, c.type);
        pb->SetValue(fPower, 0, c.power);
        pb->SetValue(fIterations, 0, c.iterations);
        int differing = 0, inside = 0;
        // Binary fractions: the orbits start where the reference's do (the box fold doubles errors).
        for (int i = 0; i < 32; ++i)
            for (int j = 0; j < 32; ++j) {
                const double u = (i + 0.5) / 32, v = (j + 0.5) / 32;
                // Type 0 is the power map, 1 the box fold with s = 2, r = 0.5, f = 1, and 2 the
                // Julia set for k = -0.74543 - 0.11301i; none of these constants are set on the
                // map.
                const double want = c.type == 0   ? mandelbrot(u, v, c.power, c.iterations)
                                    : c.type == 1 ? mandelbox(u, v, 2, 0.5, 1, c.iterations)
                                                  : julia(u, v, {-0.74543, -0.11301}, c.iterations);
                const float got = at(map.get(), float(u), float(v));
                // Only an exact 1 counts, so anyInside says whether at least one sample never
                // escaped.
                inside += got == 1.f;
                // Single-precision texture coordinates may shift an orbit that grazes the bound.
                differing += std::fabs(got - want) > 1e-5;
            }
        // Up to 3 of the 1024 samples may differ from the reference by more than 1e-5.
        EXPECT_LE(differing, 3);
        EXPECT_EQ(inside > 0, c.anyInside);
    }
}

// Uses the default type and power with 10 iterations for the point checks, then compares whole
// images across powers.
TEST_F(FractalMap, QuadraticPathAndItsShortCuts) {
    Made<Texmap> map("QuenraFractal2D");
    IParamBlock2* pb = map.pb();
    pb->SetValue(fIterations, 0, 10);
    // The centre lies in the cardioid; c = -1 in the period-2 bulb; c = (1, 0) leaves after one step.
    EXPECT_EQ(at(map.get(), 0.5f, 0.5f), 1.f);
    // u = 0.25 gives real part 4 * 0.25 - 2 = -1.
    EXPECT_EQ(at(map.get(), 0.25f, 0.5f), 1.f);
    EXPECT_FLOAT_EQ(at(map.get(), 0.75f, 0.5f), 0.1f);
    // Maps to c = (-1.96, -1.96); the first step already has |z|^2 ≈ 7.7 >= 4, so n = 0 and the
    // value is 0.
    EXPECT_EQ(at(map.get(), 0.01f, 0.01f), 0.f); // |c| > 2
    // Within 0.001 of 2 the power is the square: the image is that of power 2 exactly.
    auto image = [&](float power) {
        // Iterations are set on every call, so all images use 40 whatever the point checks left.
        pb->SetValue(fPower, 0, power);
        pb->SetValue(fIterations, 0, 40);
        std::vector<float> values;
        for (int i = 0; i < 40; ++i)
            for (int j = 0; j < 40; ++j)
                values.push_back(at(map.get(), (i + 0.5f) / 40, (j + 0.5f) / 40));
        return values;
    };
    const std::vector<float> square = image(2.f);
    // 2.0005 and 1.9995 must give the same 1600 floats as power 2, while 2.002 must change at
    // least one of them.
    EXPECT_EQ(image(2.0005f), square);
    EXPECT_EQ(image(1.9995f), square);
    EXPECT_NE(image(2.002f), square);
}

// The default Julia constant is used: the centre starts at z = 0, and the corner (0.02, 0.98)
// starts at (-1.92, 1.92), whose square is about -7.37i, so it escapes at n = 0.
TEST_F(FractalMap, JuliaDefaultIsConnectedAroundTheOrigin) {
    Made<Texmap> map("QuenraFractal2D");
    map.pb()->SetValue(fType, 0, 2);
    EXPECT_EQ(at(map.get(), 0.5f, 0.5f), 1.f); // the critical orbit stays bounded
    EXPECT_LT(at(map.get(), 0.02f, 0.98f), 0.05f);
}

// Checks that lookups read coordinates through the StdUVGen held both as reference 1 and as
// fUvGen, and what the context flags change.
TEST_F(FractalMap, EvaluationGoesThroughTheUvGenerator) {
    Made<Texmap> map("QuenraFractal2D");
    auto* uv = dynamic_cast<StdUVGen*>(map->GetTheUVGen());
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(map->GetReference(1), uv);
    EXPECT_EQ(map.pb()->GetReferenceTarget(fUvGen, 0), uv);
    map.pb()->SetValue(fIterations, 0, 10);
    uv->SetUOffs(0.25f, 0);
    // With the offset, the lookup at u = 1.0 lands on c = (1, 0).
    UvwContext sc;
    sc.uvw.push(Pos(1.0f, 0.5f, 0.f));
    // 1.0 - 0.25 = 0.75, and 4 * 0.75 - 2 = 1, so with 10 iterations the value is 0.1 again.
    const AColor c = evalAt(map.get(), sc);
    EXPECT_FLOAT_EQ(c.r, 0.1f);
    // The result is grey: green equals red, and alpha is 1.
    EXPECT_FLOAT_EQ(c.g, c.r);
    EXPECT_FLOAT_EQ(c.a, 1.f);
    // The mono value is the same escape value as the colour channels.
    EXPECT_FLOAT_EQ(map->EvalMono(sc), 0.1f);
    // Filtering averages over the footprint the generator hands the sampler.
    sc.filterMaps = TRUE;
    // Only the range [0, 1] is checked, since the averaged value depends on the footprint.
    const float filtered = map->EvalMono(sc);
    EXPECT_GE(filtered, 0.f);
    EXPECT_LE(filtered, 1.f);
    // A context that does not ask for maps gets opaque black.
    sc.doMaps = FALSE;
    expectColor(map->EvalColor(sc), 0.f, 0.f, 0.f, 1.f);
    EXPECT_EQ(map->EvalMono(sc), 0.f);
}

// Builds a 64-texel viewport image: the centre texel samples c near 0, which stays inside, and the
// corner samples c near (-2, -2), which escapes at n = 0.
TEST_F(FractalMap, ViewportImageSamplesTheFractal) {
    Made<Texmap> map("QuenraFractal2D");
    RecordingTexHandleMaker maker(64);
    Interval valid = FOREVER;
    // The bitmap goes to the caller, hence DeleteThis at the end.
    Bitmap* dib = map->GetVPDisplayDIB(0, maker, valid, FALSE, 0, 0);
    ASSERT_NE(dib, nullptr);
    // Exactly one DIB passes through the handle maker, under the temporary name checked next.
    ASSERT_EQ(maker.DibRecords().size(), 1u);
    EXPECT_EQ(maker.DibRecords()[0].name, MSTR(L"QuenraFractalTemp"));
    EXPECT_EQ(dib->Width(), 64);
    BMM_Color_fl centre, corner;
    dib->GetPixels(32, 32, 1, &centre);
    dib->GetPixels(0, 0, 1, &corner);
    EXPECT_NEAR(centre.r, 1.f, 0.01f);
    EXPECT_NEAR(corner.r, 0.f, 0.01f);
    dib->DeleteThis();
}

// Type 3 lies past the three known types; the test is skipped if the block clamps it, otherwise
// evaluation must throw a Quenra::Exception with code 123 whose message names the FractalTex
// source.
TEST_F(FractalMap, UnknownTypeIsAnAssertion) {
    Made<Texmap> map("QuenraFractal2D");
    map.pb()->SetValue(fType, 0, 3);
    UvwContext sc;
    sc.uvw.push(Pos(0.5f, 0.5f, 0.f));
    if (map.pb()->GetInt(fType, 0) != 3) GTEST_SKIP() << "the block keeps the type in range";
    try {
        evalAt(map.get(), sc);
        FAIL() << "no assertion";
    } catch (const Quenra::Exception& e) {
        EXPECT_EQ(e.code(), 123);
        EXPECT_NE(std::string(e.what()).find("FractalTex/FractalTex"), std::string::npos) << e.what();
    }
}

// Render threads evaluate the same map at once from its render copy: every thread sees the values a
// single thread sees.
class FractalMapThreads : public FractalMap {};

// Evaluates the box-fold type serially, then on 4 threads striding over the 64 by 64 grid, so each
// slot of parallel is written by exactly one thread.
TEST_F(FractalMapThreads, ConcurrentLookupsMatchSerialOnes) {
    Made<Texmap> map("QuenraFractal2D");
    map.pb()->SetValue(fType, 0, 1);
    Interval valid = FOREVER;
    // Update runs once here, before any lookup; the lookups themselves call only EvalMono.
    map->Update(0, valid);
    constexpr int SIDE = 64;
    // Index i maps to column i % 64 and row i / 64, each sampled at its cell centre.
    auto lookup = [&](int i) {
        UvwContext sc;
        sc.uvw.push(Pos((i % SIDE + 0.5f) / SIDE, (i / SIDE + 0.5f) / SIDE, 0.f));
        return map->EvalMono(sc);
    };
    std::vector<float> serial(SIDE * SIDE), parallel(SIDE * SIDE);
    for (int i = 0; i < SIDE * SIDE; ++i)
        serial[size_t(i)] = lookup(i);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = t; i < SIDE * SIDE; i += 4)
                parallel[size_t(i)] = lookup(i);
        });
    for (auto& th : threads)
        th.join();
    // Exact equality: threaded values must be bit-identical to the serial ones.
    EXPECT_EQ(parallel, serial);
}

// The clone must own a new UV generator, reference it from fUvGen, and carry both the 0.25 offset
// and the 10 iterations, which together give 0.1 at u = 1.0.
TEST_F(FractalMap, CloneKeepsOneUvGeneratorWithItsSettings) {
    Made<Texmap> map("QuenraFractal2D");
    dynamic_cast<StdUVGen*>(map->GetTheUVGen())->SetUOffs(0.25f, 0);
    map.pb()->SetValue(fIterations, 0, 10);
    RemapDir remap;
    Made<Texmap> copy(static_cast<Texmap*>(map->Clone(remap)));
    auto* uv = dynamic_cast<StdUVGen*>(copy->GetTheUVGen());
    ASSERT_NE(uv, nullptr);
    EXPECT_NE(uv, map->GetTheUVGen());
    EXPECT_EQ(copy.pb()->GetReferenceTarget(fUvGen, 0), uv);
    EXPECT_FLOAT_EQ(uv->GetUOffs(0), 0.25f);
    UvwContext sc;
    sc.uvw.push(Pos(1.0f, 0.5f, 0.f));
    EXPECT_FLOAT_EQ(evalAt(copy.get(), sc).r, 0.1f);
}

// The editor shows the host's coordinates rollout below the map's own; it edits the map's UV generator
// and, when the editor moves to another fractal map, that map's generator.
TEST_F(FractalMap, CoordinatesRolloutEditsTheShownMapsUvGenerator) {
    // b gets a U scale of 3 before either map is edited, so the value the rollout shows tells
    // which generator it is bound to.
    Made<Texmap> a("QuenraFractal2D"), b("QuenraFractal2D");
    auto* uvA = dynamic_cast<StdUVGen*>(a->GetTheUVGen());
    auto* uvB = dynamic_cast<StdUVGen*>(b->GetTheUVGen());
    uvB->SetUScl(3.f, 0);
    HostUI::EditInMtlEditor(a.get());
    // The rollout's window handle is kept to compare after the editor switches maps.
    HWND coords = HostUI::FindRollout(_M("Coordinates"));
    HostUI::FindRollout(_M("Quenra Fractal Map"));
    HWND tiling = HostUI::FindControlByLabel(coords, _M("U Tiling:"));
    // 1.0 is a's untouched U tiling.
    EXPECT_DOUBLE_EQ(HostUI::GetControl(tiling).value, 1.0);
    HostUI::SetSpinner(tiling, 2.0);
    EXPECT_FLOAT_EQ(uvA->GetUScl(0), 2.f);
    HostUI::Click(HostUI::FindControlByLabel(coords, _M("U Mirror")));
    EXPECT_EQ(uvA->GetFlag(U_MIRROR), 1);

    HostUI::EditInMtlEditor(b.get()); // the same dialog, now bound to b
    // The same rollout window serves b.
    EXPECT_EQ(HostUI::FindRollout(_M("Coordinates")), coords);
    EXPECT_DOUBLE_EQ(HostUI::GetControl(tiling).value, 3.0);
    HostUI::SetSpinner(tiling, 5.0);
    EXPECT_FLOAT_EQ(uvB->GetUScl(0), 5.f);
    // Editing after the switch leaves a's value of 2.
    EXPECT_FLOAT_EQ(uvA->GetUScl(0), 2.f);
    HostUI::CloseMtlEditor();
    // Once the editor closes no Coordinates rollout remains and the lookup throws.
    EXPECT_THROW(HostUI::FindRollout(_M("Coordinates")), std::exception);
}
