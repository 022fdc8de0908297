// Include/exclude node lists kept in parameter blocks: a node table and an optional include flag.
#pragma once
#include <iparamb2.h>
#include <quenra/ExcludedNodes.h>

namespace Quenra {

// Edits the list through the host's include/exclude dialog; on cancel nothing changes. Returns
// whether the user accepted. includeFlagId is -1 for lists without an include flag.
bool editNodeList(IParamBlock2* pb, ParamID nodeTableId, ParamID includeFlagId);

// Collects the list for a core shader: the include flag at time 0, then every listed node, and for
// a (closed or open) group head, its group members recursively.
ExcludedNodes collectNodeList(IParamBlock2* pb, ParamID nodeTableId, ParamID includeFlagId);

} // namespace Quenra
