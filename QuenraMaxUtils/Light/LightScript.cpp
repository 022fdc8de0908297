// "QuenraLightOps": the light's script interface, so that scripts reach what the renderer and the
// viewport ask of it (emission, emitter mesh, black-body colour, IES profile).
#include <ifnpub.h>
#include <imtl.h>
#include <inode.h>
#include <maxapi.h>
#include "Light.h"
#include "LightRollouts.h"

namespace Quenra {

namespace {

// The id that lightOpsInterface answers to; any other id gets null.
inline constexpr Interface_ID LIGHT_OPS_INTERFACE_ID(0x5C2B7E11, 0x1A6D4F30);

// Each id is paired with a script name and a LightOps method in lightOpsDesc below.
enum : FunctionID {
    fnEmissionColor,
    fnEmissionRadiance,
    fnEmissionMap,
    fnEmitterArea,
    fnMeshFaces,
    fnMeshVerts,
    fnKelvinColor,
    fnLoadIes,
    fnIesCaption,
    fnIesInfo,
    fnIesMaximum,
    fnIesValue,
};

// Created per light on first request and owned by its mOps; every method reads from or calls into
// the referenced light.
class LightOps : public FPMixinInterface {
public:
    explicit LightOps(Light& light) : mLight(light) {}
    FPInterfaceDesc* GetDesc() override;

    Color emissionColor(INode* node) { return emission(node).color; }
    float emissionRadiance(INode* node) { return emission(node).radiance; }
    ReferenceTarget* emissionMap(INode* node) { return emission(node).map; }
    float emitterArea() { return mLight.emitterArea(); }
    // Counts come from the emitter mesh at the current scene time, which getMesh rebuilds first if
    // the dimensions changed.
    int meshFaces() { return mLight.lightType().getMesh(now()).getNumFaces(); }
    int meshVerts() { return mLight.lightType().getMesh(now()).getNumVerts(); }
    Color kelvinColor(float kelvin) { return Light::kelvinColor(kelvin); }
    void loadIes() { mLight.loadIes(); }
    MSTR iesCaption() { return mLight.iesCaption(); }
    MSTR iesInfo() { return mLight.iesInfo(); }
    // Zero when no valid profile is loaded, for example after a missing or invalid file.
    float iesMaximum() { return mLight.iesData() ? mLight.iesData()->getMaximum() : 0.f; }
    float iesValue(Point3 direction) {
        // The direction is in the light's space: (0, 0, -1) asks along -Z, which is vertical angle
        // 0 of the profile.
        return mLight.iesData() ? mLight.iesData()->getValue(Dir(direction.x, direction.y, direction.z))
                                : 0.f;
    }

private:
    struct Emission {
        Color color;
        float radiance = 0.f;
        Texmap* map = nullptr;
    };
    static TimeValue now() { return GetCOREInterface()->GetTime(); }
    // As the renderer asks: at the current time, with the node's object transform (identity without a node).
    Emission emission(INode* node) {
        // Radiance and map stay at 0 and null unless getEmission sets them.
        Emission e;
        Point3 c;
        // Without a node the identity transform is used, so the result is that of an untransformed
        // light.
        mLight.getEmission(now(), node ? node->GetObjectTM(now()) : Matrix3(), c, e.radiance, e.map);
        e.color = Color(c.x, c.y, c.z);
        return e;
    }
    Light& mLight;
};

// Each node argument defaults to a null node, so a script may omit it and get the
// identity-transform result; kelvinColor takes 1 to 1e7 kelvin.
FPInterfaceDesc
    lightOpsDesc({.id = LIGHT_OPS_INTERFACE_ID,
                  .internal_name = "QuenraLightOps",
                  .description = "Quenra light operations",
                  .cd = &LightTraits::descriptor(),
                  .flags = FP_MIXIN},
                 {
                     FPFn(fnEmissionColor, "emissionColor", TYPE_RGBA)
                         .caption("Emission colour for the node's transform")
                         .args({FPArg(TYPE_INODE, "node").defaultValue(FPValue::Ref(TYPE_INODE, nullptr))})
                         .impl(&LightOps::emissionColor),
                     FPFn(fnEmissionRadiance, "emissionRadiance", TYPE_FLOAT)
                         .caption("Radiance in W/(sr m^2) for the node's transform")
                         .args({FPArg(TYPE_INODE, "node").defaultValue(FPValue::Ref(TYPE_INODE, nullptr))})
                         .impl(&LightOps::emissionRadiance),
                     FPFn(fnEmissionMap, "emissionMap", TYPE_REFTARG)
                         .args({FPArg(TYPE_INODE, "node").defaultValue(FPValue::Ref(TYPE_INODE, nullptr))})
                         .impl(&LightOps::emissionMap),
                     FPFn(fnEmitterArea, "emitterArea", TYPE_FLOAT).impl(&LightOps::emitterArea),
                     FPFn(fnMeshFaces, "renderMeshFaces", TYPE_INT).impl(&LightOps::meshFaces),
                     FPFn(fnMeshVerts, "renderMeshVerts", TYPE_INT).impl(&LightOps::meshVerts),
                     FPFn(fnKelvinColor, "kelvinColor", TYPE_RGBA)
                         .args({FPArg(TYPE_FLOAT, "kelvin").range(1.f, 1e7f)})
                         .impl(&LightOps::kelvinColor),
                     FPFn(fnLoadIes, "loadIes", TYPE_VOID).impl(&LightOps::loadIes),
                     FPFn(fnIesCaption, "iesCaption", TYPE_STRING).impl(&LightOps::iesCaption),
                     FPFn(fnIesInfo, "iesInfo", TYPE_STRING).impl(&LightOps::iesInfo),
                     FPFn(fnIesMaximum, "iesMaximum", TYPE_FLOAT).impl(&LightOps::iesMaximum),
                     FPFn(fnIesValue, "iesValue", TYPE_FLOAT)
                         .caption("Candela of the profile towards a direction in the light's space")
                         .args({FPArg(TYPE_POINT3, "direction")})
                         .impl(&LightOps::iesValue),
                 });

// Every LightOps instance returns this one static descriptor.
FPInterfaceDesc* LightOps::GetDesc() { return &lightOpsDesc; }

} // namespace

BaseInterface* lightOpsInterface(Light& light, Interface_ID id) {
    if (id != LIGHT_OPS_INTERFACE_ID) return nullptr;
    // Created on first request and kept in the light's mOps, so later requests return the same
    // object.
    if (!light.mOps) light.mOps = std::make_unique<LightOps>(light);
    return light.mOps.get();
}

} // namespace Quenra
