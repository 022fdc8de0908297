// The renderer's shade contexts as maps recognise them, and what maps share about bump strength.
#pragma once
#include <typeinfo>
#include <imtl.h>
#include <QuenraMaxRenderer.h>
#include "ClassDescs.h"

namespace Quenra {

// Render threads ask these on every evaluation. The renderer's own context type is recognised by
// its type information first (one pointer comparison); a walk of the class hierarchy costs as much
// as a whole texture lookup and is left for other contexts.

// The core context carried by a renderer context of any kind (MaxShadeContextBase), or null.
inline IShadeContext* coreContextOfBase(ShadeContext& sc) {
    if (typeid(sc) == typeid(MaxShadeContext)) return static_cast<MaxShadeContext&>(sc).getCoreContext();
    auto* r = dynamic_cast<MaxShadeContextBase*>(&sc);
    return r ? r->getCoreContext() : nullptr;
}

// The core context of a MaxShadeContext (or a context derived from it), or null.
inline IShadeContext* coreContextOf(ShadeContext& sc) {
    if (typeid(sc) == typeid(MaxShadeContext)) return static_cast<MaxShadeContext&>(sc).getCoreContext();
    auto* r = dynamic_cast<MaxShadeContext*>(&sc);
    return r ? r->getCoreContext() : nullptr;
}

// The core context of a context that is exactly a MaxShadeContext, or null.
inline IShadeContext* coreContextOfExact(ShadeContext& sc) {
    return typeid(sc) == typeid(MaxShadeContext) ? static_cast<MaxShadeContext&>(sc).getCoreContext()
                                                 : nullptr;
}

// Normal and round-edges maps perturb by a full unit; the host's and other maps' bumps by a quarter.
inline float bumpScaleFactor(Texmap* map) {
    constexpr Class_ID NORMAL_TEX_CLASS_ID = classIdOf("QuenraNormal");
    constexpr Class_ID ROUND_EDGES_TEX_CLASS_ID = classIdOf("QuenraRoundEdges");
    if (!map) return 0.25f;
    Class_ID id = map->ClassID();
    return id == NORMAL_TEX_CLASS_ID || id == ROUND_EDGES_TEX_CLASS_ID ? 1.f : 0.25f;
}

} // namespace Quenra
