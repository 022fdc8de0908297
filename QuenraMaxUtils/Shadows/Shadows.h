// The renderer's shadow type for the host's standard lights: hard shadows from one ray, or soft
// ("fake area") shadows from rays to a disc around the light, traced through the renderer's
// light-shading context.
#pragma once
#include <cmath>
#include <shadgen.h>
#include "../PluginTemplate.h"

namespace Quenra {

class Shadows;

struct ShadowsTraits : PluginTraits<Shadows, ShadowType, "QuenraShadows"> {};

class Shadows : public PluginTemplate<ShadowsTraits> {
public:
    // Stored in scenes and read by the renderer: never renumber, retype or reuse.
    enum ParamId : ParamID { areaShadows = 101, areaRadius = 100, samples = 102 };

    // The generator one light of a render samples its shadows with, bound to this block.
    class QuenraShadowsGen : public ShadowGenerator {
    public:
        QuenraShadowsGen(IParamBlock2* pb, ObjLightDesc* light) : mPblock(pb), mLight(light) {}
        int Update(TimeValue t, const RendContext& rendCntxt, RenderGlobalContext* rgc, Matrix3& lightToWorld,
                   float aspect, float param, float clipDist = DONT_CLIP) override;
        float Sample(ShadeContext& sc, Point3& norm, Color& color) override;
        // Writes the transmission towards the light into a LightShadeContext; other contexts are left
        // untouched.
        void sampleShadow(ShadeContext& sc);

        const Point3& lightPosition() const { return mPosition; }
        const Point3& lightDirection() const { return mDirection; }
        bool directional() const { return mDirectional; }
        float discRadius() const { return mDiscRadius; }
        int sampleCount() const { return mSampleCount; }

    private:
        IParamBlock2* mPblock;
        ObjLightDesc* mLight;
        Point3 mPosition;
        Point3 mDirection{0.f, 0.f, -1.f};
        bool mDirectional = false;
        float mDiscRadius = 0.f;
        int mSampleCount = 0;
    };

    ShadowGenerator* CreateShadowGenerator(LightObject* l, ObjLightDesc* ld, ULONG flags) override;
    ShadowParamDlg* CreateShadowParamDlg(Interface* ip) override;
    ParamDlg* CreateParamDlg(HWND, IMtlParams*) override { return nullptr; }

    // Shirley and Chiu's concentric map of the unit square onto the unit disc.
    static Point2 concentricDisc(const Point2& u) {
        const float a = 2.f * u.x - 1.f, b = 2.f * u.y - 1.f;
        if (a == 0.f && b == 0.f) return Point2(0.f, 0.f);
        const bool wide = std::fabs(a) > std::fabs(b);
        const float r = wide ? a : b;
        const float phi = wide ? (PI / 4.f) * (b / a) : PI / 2.f - (PI / 4.f) * (a / b);
        return Point2(r * std::cos(phi), r * std::sin(phi));
    }
};

} // namespace Quenra
