// What the map tests share: a render hit with fixed answers, colour checks and the colour map's
// parameter ids (written out here, independently of the library: they are stored in scenes).
#pragma once
#include <QuenraMaxRenderer.h>
#include "LibraryFixture.h"
#include "MapCommon/UvwContext.h"

namespace qtest {

using Quenra::Dir;
using Quenra::Pos;

// A render hit with fixed answers; colour mapping removal halves every channel.
class FakeCore : public Quenra::IShadeContext {
public:
    // Reports itself as a render hit rather than any other kind of shading query.
    int getKind() const override { return KIND_RENDER_HIT; }
    Pos getPosition() const override { return Pos(1.f, 2.f, 3.f); }
    Dir getShadingNormal() const override { return Dir(0.f, 0.f, 1.f); }
    Dir getGeometricNormal() const override { return Dir(0.f, 1.f, 0.f); }
    bool isBackSide() const override { return true; }
    // The ray starts at (1,2,8) and runs along -z, reaching the fixed position (1,2,3) after five
    // units.
    Quenra::Ray getRay() const override { return {Pos(1.f, 2.f, 8.f), Dir(0.f, 0.f, -1.f)}; }
    Quenra::RayKind getRayKind() const override { return Quenra::RayKind::DIRECT; }
    float getTime() const override { return 0.f; }
    // Every UVW channel gives the same answer, whatever the index.
    Pos getUvw(int) const override { return Pos(0.5f, 0.5f, 0.f); }
    Dir getDuvw(int) const override { return Dir(0.1f, 0.2f, 0.f); }
    Quenra::Matrix33 getTangentFrame(int) const override { return Quenra::Matrix33::IDENTITY; }
    float getPixelToWorldRatio() const override { return 2.f; }
    int getPrimitiveType() const override { return 1; }
    std::uint32_t getPrimitiveId() const override { return 7; }
    int getMaterialType() const override { return 2; }
    int getBsdfType() const override { return 3; }
    bool hasMaterial() const override { return true; }
    Quenra::String getMaterialName() const override { return "m"; }
    int getMaterialId() const override { return 4; }
    std::uint32_t getMaterialGBufferId() const override { return 0; }
    std::uint64_t getInstanceId() const override { return 9; }
    std::uint32_t getInstanceGBufferId() const override { return 0; }
    Quenra::String getInstanceName() const override { return "i"; }
    Quenra::Rgb getWireColor() const override { return {0.25f, 0.5f, 0.75f}; }
    // Halving shows in a result whether a map passed its colour through here: (0.8,0.4,0.2) comes
    // back as (0.4,0.2,0.1).
    Quenra::Rgb removeColorMapping(const Quenra::Rgb& c) const override {
        return {c.r / 2, c.g / 2, c.b / 2};
    }
};

// Checks all four channels against one tolerance, 1e-4 unless the caller gives another.
inline void expectColor(const AColor& c, float r, float g, float b, float a, float tol = 1e-4f) {
    EXPECT_NEAR(c.r, r, tol);
    EXPECT_NEAR(c.g, g, tol);
    EXPECT_NEAR(c.b, b, tol);
    EXPECT_NEAR(c.a, a, tol);
}

// Updates the map at time 0 before evaluating it, so EvalColor works from current parameter
// values.
inline AColor evalAt(Texmap* map, ShadeContext& sc) {
    Interval v = FOREVER;
    map->Update(0, v);
    return map->EvalColor(sc);
}

// Declaration order differs from numeric order; only the values matter, and each must equal the id
// the colour map uses.
enum ColorParam : ParamID {
    method = 50,
    color = 52,
    colorHdr = 58,
    temperature = 51,
    hexColor = 59,
    inputIsLinear = 60,
    alpha = 56,
    multiplier = 57
};

} // namespace qtest
