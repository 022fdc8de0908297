/*
 * Writes a map slot as a slot element holding a "map" element, which the callback fills.
 */
#include "MapExport.h"

namespace Quenra {

void exportSlot(const ExportChild& exportChild, XmlWriterNode parent, const char* slot, Texmap* map,
                const Rgb& constant) {
    exportChild(map, constant, parent.addChild(slot).addChild("map"));
}

} // namespace Quenra
