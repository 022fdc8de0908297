#include <algorithm>
#include <cmath>
#include <numbers>
#include <quenra/Log.h>
#include "../RoundEdgesTex/RoundEdgesTex.h"
#include "Mtl.h"

namespace Quenra {

namespace {

using P = Mtl;

// Blocks numbered beyond this were written by no build: they count as older than all.
constexpr std::int64_t NEWEST_KNOWN = 1983819;

// A value the conversion computes, kept inside the parameter's declared range; a non-finite one
// (from a damaged file) becomes the default.
void setConverted(IParamBlock2* pb, ParamID id, float v) {
    const ParamDef* d = pb->GetParamDef(id);
    if (!d) return;
    if (!std::isfinite(v)) v = float(d->def.c[0]);
    if (d->has_range) v = std::clamp(v, float(d->range_low.c[0]), float(d->range_high.c[0]));
    if (d->kind() == PBKind::Int)
        pb->SetValue(id, 0, int(std::lround(v)));
    else
        pb->SetValue(id, 0, v);
}

// A finite stored number, or the parameter's default.
float finiteOr(IParamBlock2* pb, ParamID id) {
    float v = pb->GetFloat(id, 0);
    if (std::isfinite(v)) return v;
    const ParamDef* d = pb->GetParamDef(id);
    return d ? float(d->def.c[0]) : 0.f;
}

bool isNormalMap(Texmap* map) { return map && map->ClassID() == classIdOf("QuenraNormal"); }

// Moves the rounded-edge settings of old blocks into a new round-edges map in the bump slot, which
// then carries the former bump map as its additional bump.
void moveRoundEdgesToMap(IParamBlock2* pb) {
    float radius = pb->GetFloat(P::removedRoundEdgesRadius, 0);
    if (!(radius > 0.f)) return;
    auto* made = static_cast<Animatable*>(CreateInstance(TEXMAP_CLASS_ID, classIdOf("QuenraRoundEdges")));
    auto* map = dynamic_cast<Texmap*>(made);
    if (!map) {
        if (made) made->DeleteThis();
        DEBUG_PRINT("QuenraMtl: the round-edges map class is missing; rounded edges of an old material "
                    "are not converted");
        return;
    }
    IParamBlock2* re = map->GetParamBlock(0);
    Texmap* bump = pb->GetTexmap(P::texmapBump, 0);
    using R = RoundEdgesTex;
    setConverted(re, R::radius, radius);
    setConverted(re, R::samples, float(pb->GetInt(P::removedRoundEdgesSamples, 0)));
    re->SetValue(R::mapRadius, 0,
                 static_cast<ReferenceTarget*>(pb->GetTexmap(P::removedRoundEdgesRadiusMap, 0)));
    re->SetValue(R::mapOnRadius, 0, pb->GetInt(P::removedRoundEdgesRadiusMapOn, 0) != 0);
    re->SetValue(R::mapAdditionalBump, 0, static_cast<ReferenceTarget*>(bump));
    re->SetValue(R::mapOnAdditional, 0, pb->GetInt(P::texmapOnBump, 0) != 0);
    setConverted(re, R::mapStrengthAdditional, finiteOr(pb, P::mapamountBump));
    // The slot keeps its former state unless the new map is really in it.
    if (!pb->SetValue(P::texmapBump, 0, static_cast<ReferenceTarget*>(map))) {
        map->MaybeAutoDelete();
        DEBUG_PRINT("QuenraMtl: the round-edges map of an old material could not take the bump slot");
        return;
    }
    pb->SetValue(P::texmapOnBump, 0, true);
    pb->SetValue(P::mapamountBump, 0, 1.f);
}

class MtlPostLoad : public PostLoadCallback {
public:
    explicit MtlPostLoad(Mtl* mtl) : mMtl(mtl) {}
    void proc(ILoad*) override {
        IParamBlock2* pb = mMtl->pblock;
        auto* info =
            pb ? dynamic_cast<IParamBlock2PostLoadInfo*>(pb->GetInterface(IPARAMBLOCK2POSTLOADINFO_ID))
               : nullptr;
        if (info) mMtl->convertLoaded(info->GetVersion());
        delete this;
    }

private:
    Mtl* mMtl;
};

} // namespace

IOResult Mtl::Load(ILoad* iload) {
    iload->RegisterPostLoadCallback(new MtlPostLoad(this));
    return MaterialTemplate::Load(iload);
}

void Mtl::convertLoaded(DWORD savedVersion) {
    IParamBlock2* pb = pblock;
    if (!pb) return;
    std::int64_t v = savedVersion;
    if (v < PB_VERSION_OLDEST || v > NEWEST_KNOWN) v = PB_VERSION_OLDEST - 1;
    if (v >= PB_VERSION) return;
    // Loaded values move as a whole, keys included, whatever the animate mode.
    AnimateSuspend noKeys;
    const bool loadedLegacyMode = pb->GetInt(legacyMode, 0) != 0;
    if (v < 1983712) {
        pb->SetValue(legacyA7, 0, true);
        setConverted(pb, absorptionDistance, finiteOr(pb, absorptionDistance) / std::numbers::ln2_v<float>);
    }
    if (v <= 1983712) pb->SetValue(visibleInMasks, 0, pb->GetInt(removedHiddenInMasks, 0) == 0);
    if (v <= 1983713)
        for (const MtlSlot& s : MTL_SLOTS)
            if (s.onOff && !pb->GetTexmap(s.map, 0) && !pb->GetInt(s.onOff, 0))
                pb->SetValue(s.onOff, 0, true);
    if (v <= 1983714) {
        pb->SetValue(displacementWaterLevelOn, 0, true);
        pb->SetValue(bsdf, 0, 3);
    }
    if (v <= 1983715) pb->SetValue(legacyBrdfNormalization, 0, true);
    if (v <= 1983716) {
        Texmap* bump = pb->GetTexmap(texmapBump, 0);
        if (bump && !isNormalMap(bump)) setConverted(pb, mapamountBump, finiteOr(pb, mapamountBump) * 4.f);
    }
    if (v <= 1983717) pb->SetValue(legacyColoredOpacity, 0, true);
    if (v <= 1983718) moveRoundEdgesToMap(pb);
    if (v <= 1983717) {
        if (v >= 1983712 && !loadedLegacyMode) {
            pb->SetValue(legacyA7, 0, false);
            if (v >= 1983716) pb->SetValue(legacyBrdfNormalization, 0, false);
        }
        pb->SetValue(legacyMode, 0, true);
    }
}

} // namespace Quenra
