// Material-browser filters: which classes the browser offers for creation in a slot.
#pragma once
#include "plugapi.h"
#include "ref.h"

class MtlBase;

class IMtlBrowserFilter : public BaseInterface {
public:
    virtual const MCHAR* FilterName() = 0;
    virtual bool Enabled() = 0;
    virtual void Enable(bool enable) = 0;
    virtual void Registered() = 0;
    virtual void Unregistered() = 0;
    // flags bit 0: the browser asks for a sub-material/sub-map slot of the owner.
    virtual bool Include(MtlBase& mtlBase, DWORD flags) = 0;
    virtual bool Include(ClassDesc& classDesc, DWORD flags) = 0;
};

inline constexpr Interface_ID ISUBMTLMAP_BROWSERFILTER_INTERFACE(0x17304FC3, 0x1AD25941);

// Offered by materials and maps that filter what may go into their sub-slots.
class ISubMtlMap_BrowserFilter : public BaseInterface {
public:
    Interface_ID GetID() override { return ISUBMTLMAP_BROWSERFILTER_INTERFACE; }
    virtual IMtlBrowserFilter* GetSubMtlBrowserFilter() = 0;
    virtual IMtlBrowserFilter* GetSubMapBrowserFilter() = 0;
};

inline ISubMtlMap_BrowserFilter* Get_ISubMtlMap_BrowserFilter(Animatable* anim) {
    return anim ? dynamic_cast<ISubMtlMap_BrowserFilter*>(
                      anim->GetInterface(ISUBMTLMAP_BROWSERFILTER_INTERFACE))
                : nullptr;
}
