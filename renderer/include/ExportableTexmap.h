// Maps that describe themselves to the renderer as one element of its XML scene description. Part of
// the renderer's interface library: the renderer and the plug-in libraries beside it include it by name.
#pragma once
#include <functional>
#include <imtl.h>
#include <quenra/Color.h>
#include <quenra/Xml.h>

namespace Quenra {

class IResourceManager;

// Fills a "map" element with a sub-map, or with the constant colour when the sub-map is none.
using ExportChild = std::function<void(Texmap* map, const Rgb& constant, XmlWriterNode node)>;

class ExportableTexmap {
public:
    // Defined in the renderer's interface library: the one copy of this type's run-time type
    // information, so that the renderer recognises exportable maps across dlopen'ed modules.
    virtual ~ExportableTexmap();
    // True when the map wrote itself into node; false when it cannot be expressed.
    virtual bool exportMap(IResourceManager* resources, const ExportChild& exportChild,
                           XmlWriterNode node) = 0;
    // The map's output settings; only the bitmap map has them.
    virtual StdTexoutGen* getOutput() { return nullptr; }
};

inline Rgb toRgb(const Color& c) { return Rgb(c.r, c.g, c.b); }
inline Rgb toRgb(const AColor& c) { return Rgb(c.r, c.g, c.b); }

} // namespace Quenra
