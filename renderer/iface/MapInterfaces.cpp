// Key functions of the map interfaces: their type information is emitted here, once, so that the
// renderer and the library recognise maps by run-time type across dlopen'ed modules.
#include "ExportableTexmap.h"
#include "ImageGammaSource.h"

namespace Quenra {

ExportableTexmap::~ExportableTexmap() = default;
ImageGammaSource::~ImageGammaSource() = default;

} // namespace Quenra
