// The parameter block's accessors for materials and maps (nodes: with the scene), kept apart so that the
// block's core does not depend on the material and node headers.
#include "imtl.h"
#include "iparamb2.h"

namespace {
template <class T>
BOOL getTyped(IParamBlock2& pb, ParamID id, TimeValue t, T*& v, Interval& valid, int tabIndex) {
    ReferenceTarget* r = nullptr;
    if (!pb.GetValue(id, t, r, valid, tabIndex)) return FALSE;
    v = dynamic_cast<T*>(r);
    return TRUE;
}
} // namespace

BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Texmap*& v, Interval& valid, int tabIndex) {
    return getTyped(*this, id, t, v, valid, tabIndex);
}
BOOL IParamBlock2::GetValue(ParamID id, TimeValue t, Mtl*& v, Interval& valid, int tabIndex) {
    return getTyped(*this, id, t, v, valid, tabIndex);
}

Texmap* IParamBlock2::GetTexmap(ParamID id, TimeValue t, int tabIndex) {
    return read<Texmap*>(id, t, tabIndex, nullptr);
}
Mtl* IParamBlock2::GetMtl(ParamID id, TimeValue t, int tabIndex) {
    return read<Mtl*>(id, t, tabIndex, nullptr);
}
