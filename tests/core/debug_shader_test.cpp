/*
 * Checks DebugShader's visualisation modes against a fake shade context in which every query
 * returns a settable field. Geometric modes are compared with values worked out by hand from the
 * fake's defaults, and viewer-dependent modes are rerun with the ray origin moved. Identity modes
 * must give distinct, displayable, repeatable colours that depend only on their own query. Mode
 * numbers outside the valid range are refused. eval builds a shader for one mode and evaluates it
 * once.
 */
#include <quenra/DebugShader.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>

using namespace Quenra;
using Mode = DebugShader::Mode;

namespace {

// Every query answers a plain field; channel 1 differs from the others so that tests see which
// channel a mode reads.
struct FakeShadeContext final : IShadeContext {
    Pos position{1.f, 2.f, 3.f};
    Dir shadingNormal{0.f, 0.6f, 0.8f};
    Dir geometricNormal{1.f, 0.f, 0.f};
    bool backSide = false;
    Ray ray{Pos(1.f, 2.f, 8.f), Dir(0.f, 0.f, -1.f)};
    Dir duvw1{0.3f, 0.4f, 0.f};
    Matrix33 frame1 = Matrix33::fromColumns(Dir(0.f, 1.f, 0.f), Dir(-1.f, 0.f, 0.f), Dir::UNIT_Z);
    float pixelRatio = 200.f;
    int primitiveType = 0, materialType = 0, bsdfType = 0, materialId = 0;
    std::uint32_t primitiveId = 0;
    std::uint64_t instanceId = 0;
    Rgb wire{0.2f, 0.4f, 0.6f};

    int getKind() const override { return KIND_RENDER_HIT; }
    Pos getPosition() const override { return position; }
    Dir getShadingNormal() const override { return shadingNormal; }
    Dir getGeometricNormal() const override { return geometricNormal; }
    bool isBackSide() const override { return backSide; }
    Ray getRay() const override { return ray; }
    RayKind getRayKind() const override { return RayKind::DIRECT; }
    float getTime() const override { return 0.f; }
    Pos getUvw(int channel) const override { return Pos(float(channel), 0.f, 0.f); }
    Dir getDuvw(int channel) const override { return channel == 1 ? duvw1 : Dir(9.f, 9.f, 9.f); }
    Matrix33 getTangentFrame(int channel) const override { return channel == 1 ? frame1 : Matrix33::ZERO; }
    float getPixelToWorldRatio() const override { return pixelRatio; }
    int getPrimitiveType() const override { return primitiveType; }
    std::uint32_t getPrimitiveId() const override { return primitiveId; }
    int getMaterialType() const override { return materialType; }
    int getBsdfType() const override { return bsdfType; }
    bool hasMaterial() const override { return true; }
    String getMaterialName() const override { return "mtl"; }
    int getMaterialId() const override { return materialId; }
    std::uint32_t getMaterialGBufferId() const override { return 0; }
    std::uint64_t getInstanceId() const override { return instanceId; }
    std::uint32_t getInstanceGBufferId() const override { return 0; }
    String getInstanceName() const override { return "node"; }
    Rgb getWireColor() const override { return wire; }
    Rgb removeColorMapping(const Rgb& c) const override { return c; }
};

Rgb eval(Mode mode, const IShadeContext& sc) { return DebugShader(mode).eval(sc); }

void expectNear(const Rgb& got, const Rgb& want) {
    EXPECT_NEAR(got.r, want.r, 1e-5f) << got << " vs " << want;
    EXPECT_NEAR(got.g, want.g, 1e-5f) << got << " vs " << want;
    EXPECT_NEAR(got.b, want.b, 1e-5f) << got << " vs " << want;
}

// Euclidean distance in RGB, used to require that neighbouring identity values give visibly
// different colours.
float colourDistance(const Rgb& a, const Rgb& b) {
    const Rgb d = a - b;
    return std::sqrt(d.r * d.r + d.g * d.g + d.b * d.b);
}

} // namespace

TEST(DebugShader, GeometricModesFollowTheirFormulas) {
    FakeShadeContext sc;
    // Expected values follow from the fake's defaults. DUVW reads channel 1, since other channels
    // give 9s. ABS_DUVW is the length of (0.3, 0.4, 0), which is 0.5. Normals map each component n
    // to n*0.5+0.5, so (0, .6, .8) becomes (.5, .8, .9). Z_DEPTH is the distance from the origin
    // (1,2,8) to the point (1,2,3), which is 5. TANGENT is the first column of channel 1's frame,
    // unmapped.
    struct Case {
        Mode mode;
        Rgb expected;
    } cases[] = {
        {Mode::DUVW, {0.3f, 0.4f, 0.f}},
        {Mode::ABS_DUVW, Rgb(0.5f)},
        {Mode::PIXEL_WORLD_RATIO, {200.f, 2.f, 1.f}},
        {Mode::WIRE_COLOR, {0.2f, 0.4f, 0.6f}},
        {Mode::WORLD_POSITION, {1.f, 2.f, 3.f}},
        {Mode::SHADING_NORMAL, {0.5f, 0.8f, 0.9f}},
        {Mode::GEOMETRY_NORMAL, {1.f, 0.5f, 0.5f}},
        {Mode::DOT_PRODUCT_SHADING, Rgb(0.8f)}, // viewer straight above: |(0, .6, .8) . (0, 0, 1)|
        {Mode::Z_DEPTH, Rgb(5.f)},
        {Mode::BACKSIDE_HIT, Rgb::BLACK},
        {Mode::TANGENT, {0.f, 1.f, 0.f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        expectNear(eval(c.mode, sc), c.expected);
    }
}

TEST(DebugShader, ViewerDependentModesUseTheRayOrigin) {
    FakeShadeContext sc;
    sc.ray.origin = Pos(1.f, 2.f + 4.f, 3.f); // now along +Y from the point
    // The dot product is |(0, .6, .8) . (0, 1, 0)| = 0.6 and the depth is the distance 4, while
    // the ray direction still points down -Z, so both modes follow the origin rather than the
    // direction.
    expectNear(eval(Mode::DOT_PRODUCT_SHADING, sc), Rgb(0.6f));
    expectNear(eval(Mode::Z_DEPTH, sc), Rgb(4.f));
    sc.ray.origin = Pos(1.f, 2.f - 4.f, 3.f); // below the surface: the absolute value counts
    expectNear(eval(Mode::DOT_PRODUCT_SHADING, sc), Rgb(0.6f));
    sc.ray.origin = sc.position; // no direction to the viewer: black, not NaN
    expectNear(eval(Mode::DOT_PRODUCT_SHADING, sc), Rgb::BLACK);
    // Only isBackSide changes here, so BACKSIDE_HIT turns white from that query alone.
    sc.backSide = true;
    EXPECT_EQ(eval(Mode::BACKSIDE_HIT, sc), Rgb::WHITE);
}

TEST(DebugShader, IdentityModesColourByTheirOwnQueryOnly) {
    struct Case {
        Mode mode;
        std::function<void(FakeShadeContext&, int)> set;
    } cases[] = {
        {Mode::PRIMITIVE_TYPE, [](FakeShadeContext& s, int v) { s.primitiveType = v; }},
        {Mode::MATERIAL_TYPE, [](FakeShadeContext& s, int v) { s.materialType = v; }},
        {Mode::BSDF_TYPE, [](FakeShadeContext& s, int v) { s.bsdfType = v; }},
        {Mode::MATERIAL_ID, [](FakeShadeContext& s, int v) { s.materialId = v; }},
        {Mode::PRIMITIVE_ID, [](FakeShadeContext& s, int v) { s.primitiveId = std::uint32_t(v); }},
        {Mode::INSTANCE_ID, [](FakeShadeContext& s, int v) { s.instanceId = std::uint64_t(v); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        for (int v = 0; v < 8; ++v) {
            // Fresh contexts on each pass, so a and b differ only in the one field that c.set
            // writes.
            FakeShadeContext a, b;
            c.set(a, v);
            c.set(b, v + 1);
            const Rgb ca = eval(c.mode, a), cb = eval(c.mode, b);
            // Equality with getClamped requires every channel to lie within the clamp range
            // already.
            EXPECT_EQ(ca.getClamped(), ca) << "displayable colour";
            // Each consecutive pair from 0..8 must be at least 0.15 apart in RGB.
            EXPECT_GT(colourDistance(ca, cb), 0.15f) << "neighbouring values " << v << " and " << v + 1;
            EXPECT_EQ(eval(c.mode, a), ca) << "deterministic";
        }
        // The other identity queries do not change this mode's colour.
        FakeShadeContext base, others;
        // others gets the value 5 in every other identity field while base keeps the defaults, so
        // equal colours show that this mode ignores those fields.
        for (const Case& o : cases)
            if (o.mode != c.mode) o.set(others, 5);
        EXPECT_EQ(eval(c.mode, base), eval(c.mode, others));
    }
}

TEST(DebugShader, ModeNumbersAreChecked) {
    for (int m = 0; m < DebugShader::MODE_COUNT; ++m)
        EXPECT_EQ(DebugShader::modeFromInt(m), Mode(m));
    EXPECT_EQ(DebugShader::modeFromInt(-1), std::nullopt);
    // 16 maps to TANGENT and 17 is refused, which pins the top of the accepted range.
    EXPECT_EQ(DebugShader::modeFromInt(17), std::nullopt);
    DebugShader shader;
    EXPECT_EQ(shader.getMode(), Mode::WIRE_COLOR);
    shader.setMode(16);
    EXPECT_EQ(shader.getMode(), Mode::TANGENT);
    EXPECT_THROW(shader.setMode(17), std::out_of_range);
    EXPECT_THROW(shader.setMode(-1), std::out_of_range);
    EXPECT_EQ(shader.getMode(), Mode::TANGENT) << "a refused mode leaves the shader unchanged";
}
