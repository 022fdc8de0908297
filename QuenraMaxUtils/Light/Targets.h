// Look-at targets of the library's light objects.
#pragma once
#include <ref.h>

namespace Quenra {

// For every scene node of obj whose having a target differs from on: turning on places a new
// target node (named after the node plus ".Target", yellow wire) `distance` units along the node's
// local -Z axis and binds it; turning off deletes the node's target.
void setNodeTargets(ReferenceTarget& obj, bool on, float distance);

} // namespace Quenra
