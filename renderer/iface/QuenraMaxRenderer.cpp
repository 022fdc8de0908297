// Key functions: the type information of these classes is emitted here, once, for every module.
#include <maxapi.h>
#include "QuenraMaxRenderer.h"

namespace Quenra {

MaxShadeContextBase::~MaxShadeContextBase() = default;
MaxShadeContext::~MaxShadeContext() = default;
PixelContext::~PixelContext() = default;
LightShadeContext::~LightShadeContext() = default;
QuenraMax::~QuenraMax() = default;
QuenraFp::~QuenraFp() = default;

QuenraMax* currentQuenraRenderer() {
    return dynamic_cast<QuenraMax*>(GetCOREInterface()->GetProductionRenderer());
}

} // namespace Quenra
