#include <quenra/ShadeContext.h>

namespace Quenra {

// Out of line so that the interface's type information lives in the core library.
IShadeContext::~IShadeContext() = default;

} // namespace Quenra
