// Maps whose viewport display is one of their sub-maps' own (the combining maps that pick an input).
#pragma once
#include "PluginTemplate.h"

namespace Quenra {

template <class Traits>
class SubMapDisplayTexmap : public TexmapTemplate<Traits> {
public:
    BOOL SupportTexDisplay() override {
        Texmap* m = displayMap();
        return m ? m->SupportTexDisplay() : FALSE;
    }
    DWORD_PTR GetActiveTexHandle(TimeValue t, TexHandleMaker& thmaker) override {
        Texmap* m = displayMap();
        return m ? m->GetActiveTexHandle(t, thmaker) : 0;
    }
    Bitmap* GetVPDisplayDIB(TimeValue t, TexHandleMaker& thmaker, Interval& valid, BOOL mono, int forceW,
                            int forceH) override {
        Texmap* m = displayMap();
        return m ? m->GetVPDisplayDIB(t, thmaker, valid, mono, forceW, forceH) : nullptr;
    }

protected:
    // The sub-map shown, read from the block at time 0; none: no display.
    virtual Texmap* displayMap() = 0;
};

} // namespace Quenra
