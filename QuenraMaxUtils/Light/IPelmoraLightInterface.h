// What the renderer asks of the library's area light beside its parameter block: the emitter mesh
// and the emission. Reached through Animatable::GetInterface with the id below.
#pragma once
#include <mesh.h>
#include <ref.h>

class Texmap;

namespace Quenra {

inline constexpr Interface_ID IPELMORA_LIGHT_INTERFACE_ID(0x03982738, 0x28370295);

class IPelmoraLightInterface : public BaseInterface {
public:
    Interface_ID GetID() override { return IPELMORA_LIGHT_INTERFACE_ID; }
    // The emitter mesh for t in object space, owned by the light (needDelete is set to FALSE).
    virtual Mesh* getRenderMesh(TimeValue t, Mesh*& meshOut, BOOL& needDelete) = 0;
    // Emission at t for the node transform (its scale counts in the emitter area): colour and map
    // (either may be black / null) to be multiplied by the radiance in W/(sr m^2).
    virtual void getEmission(TimeValue t, const Matrix3& nodeTm, Point3& colorOut, float& radianceOut,
                             Texmap*& mapOut) = 0;
};

} // namespace Quenra
