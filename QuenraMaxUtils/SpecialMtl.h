// Single-purpose materials on the texture-map layer: black ambient, sub-maps updated with the block,
// and the conversion of blocks that older builds saved, once the scene is loaded.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include "PluginTemplate.h"

namespace Quenra {

// Whether a block was saved by a build older than the block version `current`: any saved version
// outside current..current+100 (later builds of the same layout load unchanged). A block without
// post-load information is taken as current.
inline bool savedByOlderBuild(IParamBlock2* pb, int current) {
    auto* info = dynamic_cast<IParamBlock2PostLoadInfo*>(pb->GetInterface(IPARAMBLOCK2POSTLOADINFO_ID));
    if (!info) return false;
    // Any 32-bit pattern a file holds: compared in 64 bits so that nothing wraps.
    const std::int64_t saved = std::int64_t(info->GetVersion());
    return saved < current || saved > std::int64_t(current) + 100;
}

// Stores a converted float brought into the parameter's declared range: an old file may hold a
// value that the conversion takes beyond what the control and the renderer accept.
inline void setConverted(IParamBlock2* pb, ParamID id, float value) {
    const ParamDef* def = pb->GetParamDef(id);
    if (!std::isfinite(value)) value = def ? float(def->def.c[0]) : 0.f;
    if (def && def->has_range)
        value = std::clamp(value, float(def->range_low.c[0]), float(def->range_high.c[0]));
    pb->SetValue(id, 0, value);
}

// Runs the owner's conversion once after the scene is loaded, when its block was saved by an older
// build; deletes itself when done.
class OldBlockConversion final : public PostLoadCallback {
public:
    using Convert = void (*)(IParamBlock2* pb);
    OldBlockConversion(ReferenceMaker* owner, int current, Convert convert)
        : mOwner(owner), mCurrent(current), mConvert(convert) {}
    void proc(ILoad*) override {
        if (IParamBlock2* pb = mOwner->GetParamBlock(0); pb && savedByOlderBuild(pb, mCurrent)) mConvert(pb);
        delete this;
    }

private:
    ReferenceMaker* mOwner;
    int mCurrent;
    Convert mConvert;
};

// Traits add SET_*_SITE (MaterialTemplate); a class that converts old blocks states PB_VERSION and a
// static convertOldBlock(IParamBlock2*).
template <class Traits>
class SpecialMtl : public MaterialTemplate<Traits> {
public:
    Color GetAmbient(int, BOOL) override { return Color(0.f, 0.f, 0.f); }
    BOOL GetSelfIllumColorOn(int, BOOL) override { return TRUE; }
    float GetSelfIllum(int mtlNum, BOOL backFace) override {
        return Intens(this->GetSelfIllumColor(mtlNum, backFace));
    }

    void Update(TimeValue t, Interval& valid) override {
        for (int i = 0; i < this->NumSubTexmaps(); ++i)
            if (Texmap* map = this->GetSubTexmap(i)) map->Update(t, valid);
        if (this->pblock) this->pblock->GetValidity(t, valid);
    }

    IOResult Load(ILoad* iload) override {
        using Self = typename Traits::Self;
        if constexpr (requires { &Self::convertOldBlock; })
            iload->RegisterPostLoadCallback(
                new OldBlockConversion(this, Self::PB_VERSION, &Self::convertOldBlock));
        return MaterialTemplate<Traits>::Load(iload);
    }

protected:
    // Display values read the block at time 0, as the host's queries carry no time.
    float value(ParamID id) { return this->pblock ? this->pblock->GetFloat(id, 0) : 0.f; }
    Color colour(ParamID id, TimeValue t = 0) {
        return this->pblock ? this->pblock->GetColor(id, t) : Color();
    }
    bool on(ParamID id) { return this->pblock && this->pblock->GetInt(id, 0) != 0; }
};

} // namespace Quenra
