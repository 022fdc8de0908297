// Helpers of the library's exportable maps.
#pragma once
#include <ExportableTexmap.h>

namespace Quenra {

// Writes a sub-map slot: element `slot` holding one "map" filled by exportChild.
void exportSlot(const ExportChild& exportChild, XmlWriterNode parent, const char* slot, Texmap* map,
                const Rgb& constant);

} // namespace Quenra
