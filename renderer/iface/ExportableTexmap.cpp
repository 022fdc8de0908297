// The map-export interface's key function: its type information is emitted here, once, so that the
// renderer recognises the library's exportable maps by run-time type across dlopen'ed modules.
#include "../../QuenraMaxUtils/MapCommon/ExportableTexmap.h"

namespace Quenra {

ExportableTexmap::~ExportableTexmap() = default;

} // namespace Quenra
