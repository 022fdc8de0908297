// A slot of a combining map as the render copy holds it: a map, or a constant colour when none.
#pragma once
#include <imtl.h>

namespace Quenra {

struct MapOrColor {
    Texmap* map = nullptr;
    AColor color{0.f, 0.f, 0.f, 1.f};
    float intensity = 0.f; // mean of the colour's red, green and blue

    MapOrColor() = default;
    MapOrColor(Texmap* m, const Color& c) : map(m), color(c, 1.f), intensity((c.r + c.g + c.b) / 3.f) {}

    AColor evalColor(ShadeContext& sc) const { return map ? map->EvalColor(sc) : color; }
    float evalMono(ShadeContext& sc) const { return map ? map->EvalMono(sc) : intensity; }
    Point3 evalNormalPerturb(ShadeContext& sc) const { return map ? map->EvalNormalPerturb(sc) : Point3(); }
};

} // namespace Quenra
