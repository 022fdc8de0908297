// What the renderer asks of the library's sun beside its parameter block: placement, colour and size.
// Reached through Animatable::GetInterface with the id below.
#pragma once
#include <ref.h>

class INode;

namespace Quenra {

inline constexpr Interface_ID IPELMORA_SUN_INTERFACE_ID(0x03982738, 0x28370294);

class IPelmoraSunInterface : public BaseInterface {
public:
    Interface_ID GetID() override { return IPELMORA_SUN_INTERFACE_ID; }
    // At t: the node's object transform after space warps, the sun colour (renderer's radiance scale,
    // 1000 samples of the disc, no sky map) and the size relative to the real sun.
    virtual void getSunState(TimeValue t, INode* node, Matrix3& tmOut, Color& colorOut, float& sizeOut) = 0;
};

} // namespace Quenra
