#pragma once

// Bridge for code that links pugixml itself (the scene translator) and wants the full pugixml API.
#include <quenra/Xml.h>

#include <pugixml.hpp>

namespace Quenra {

inline pugi::xml_node toPugi(const XmlWriterNode& node) { return pugi::xml_node(node.getHandle()); }
inline XmlWriterNode fromPugi(const pugi::xml_node& node) { return XmlWriterNode(node.internal_object()); }

} // namespace Quenra
