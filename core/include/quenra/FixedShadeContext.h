#pragma once
#include <quenra/ShadeContext.h>

namespace Quenra {

/// A render hit that answers fixed values: at the origin, facing +Z, the world axes as tangent frame,
/// no material and no instance, colours unmapped. Contexts that only vary a few answers (a point
/// handed to a density map, test and benchmark hits) override just those.
class FixedShadeContext : public IShadeContext {
public:
    int getKind() const override { return KIND_RENDER_HIT; }
    Pos getPosition() const override { return {}; }
    Dir getShadingNormal() const override { return Dir::UNIT_Z; }
    Dir getGeometricNormal() const override { return Dir::UNIT_Z; }
    bool isBackSide() const override { return false; }
    Ray getRay() const override { return {}; }
    RayKind getRayKind() const override { return RayKind::DIRECT; }
    float getTime() const override { return 0.f; }
    Pos getUvw(int) const override { return {}; }
    Dir getDuvw(int) const override { return {}; }
    Matrix33 getTangentFrame(int) const override { return Matrix33::IDENTITY; }
    float getPixelToWorldRatio() const override { return 1.f; }
    int getPrimitiveType() const override { return 0; }
    std::uint32_t getPrimitiveId() const override { return 0; }
    int getMaterialType() const override { return 0; }
    int getBsdfType() const override { return 0; }
    bool hasMaterial() const override { return false; }
    String getMaterialName() const override { return {}; }
    int getMaterialId() const override { return 0; }
    std::uint32_t getMaterialGBufferId() const override { return 0; }
    std::uint64_t getInstanceId() const override { return 0; }
    std::uint32_t getInstanceGBufferId() const override { return 0; }
    String getInstanceName() const override { return {}; }
    Rgb getWireColor() const override { return {}; }
    Rgb removeColorMapping(const Rgb& c) const override { return c; }
};

} // namespace Quenra
