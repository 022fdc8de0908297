// Preview and emitter meshes that several classes build the same way.
#pragma once
#include <mesh.h>

namespace Quenra {

// Latitude-longitude sphere of the given radius centred at the origin: 2n longitudes and n latitude
// rings between the two poles, 2 + 2n^2 vertices and 4n^2 faces wound outwards. n is raised to 2.
void buildSphereMesh(Mesh& mesh, float radius, int n);

} // namespace Quenra
