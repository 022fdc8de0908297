// Marks an opening through which the environment's light enters; the block holds nothing.
#pragma once
#include "SpecialMtl.h"

namespace Quenra {

class PortalMtl;

struct PortalMtlTraits : PluginTraits<PortalMtl, Mtl, "QuenraPortalMtl"> {
    static constexpr std::array<SubMapSlot, 0> SUB_MAPS{};
    static constexpr AssertSite SET_AMBIENT_SITE{"PortalMtl", 70};
    static constexpr AssertSite SET_SPECULAR_SITE{"PortalMtl", 76};
    static constexpr AssertSite SET_SHININESS_SITE{"PortalMtl", 79};
};

// Half transparent and half self-illuminated grey in the viewports, so that portals stand out.
class PortalMtl : public SpecialMtl<PortalMtlTraits> {
public:
    static constexpr int PB_VERSION = 1983712;

    Color GetDiffuse(int, BOOL) override { return Color(0.f, 0.f, 0.f); }
    Color GetSpecular(int, BOOL) override { return Color(0.f, 0.f, 0.f); }
    float GetShininess(int, BOOL) override { return 0.f; }
    float GetShinStr(int, BOOL) override { return 0.f; }
    float GetXParency(int, BOOL) override { return 0.5f; }
    Color GetSelfIllumColor(int, BOOL) override { return Color(0.5f, 0.5f, 0.5f); }

    // Nothing to bring up to date.
    void Update(TimeValue, Interval&) override {}
};

} // namespace Quenra
