// Hides host classes that the renderer does not support while it is the current renderer.
#pragma once
#include <IMtlBrowserFilter.h>

namespace Quenra {

inline constexpr Interface_ID QUENRA_MTL_FILTER_ID(0x1D1F513B, 0x6F315A24);

class QuenraMtlFilter : public IMtlBrowserFilter {
public:
    static QuenraMtlFilter& instance();
    Interface_ID GetID() override { return QUENRA_MTL_FILTER_ID; }
    const MCHAR* FilterName() override { return _M("QuenraMtlFilter"); }
    bool Enabled() override;
    void Enable(bool enable) override { mEnabled = enable; }
    void Registered() override {}
    void Unregistered() override {}
    bool Include(ClassDesc& cd, DWORD flags) override;
    bool Include(MtlBase&, DWORD) override { return true; }

private:
    bool mHideBaseMaterial = true; // the host's base material class (0x200, 0)
    bool mEnabled = true;
};

class FilterHolder : public ISubMtlMap_BrowserFilter {
public:
    static FilterHolder& instance();
    IMtlBrowserFilter* GetSubMtlBrowserFilter() override { return &QuenraMtlFilter::instance(); }
    IMtlBrowserFilter* GetSubMapBrowserFilter() override { return &QuenraMtlFilter::instance(); }
};

} // namespace Quenra
