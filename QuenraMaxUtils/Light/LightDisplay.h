// What the library's light objects (area light, sun) share in their viewport drawing and rollouts.
#pragma once
#include <gfx.h>
#include <inode.h>
#include <winui.h>

namespace Quenra {

// The host's gamma applied to a display colour (each component to 1/g when gamma correction is on).
Point3 applyHostGamma(Point3 c);
// Gizmo line colour: the host's selection or freeze colour, else yellow when on and black when off.
Point3 lightLineColor(INode* node, bool on);
// The line from the node to its target in world space; false (nothing drawn) without a target. The
// graphics window's transform is left at the identity.
bool drawTargetLine(GraphicsWindow* gw, INode* node, TimeValue t, bool colored);
// Shows the black-body colour of kelvin in a swatch control, scaled to 0..255 (clamped, truncated).
void paintKelvinSwatch(HWND dlg, int swatchId, float kelvin);

} // namespace Quenra
