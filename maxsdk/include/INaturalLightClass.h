// Static interface through which a light class tells the host it is a sun or a sky.
#pragma once
#include "ifnpub.h"
#include "plugapi.h"

inline constexpr Interface_ID NATURAL_LIGHT_CLASS_INTERFACE_ID(0x75985EA5, 0x115C2791);

class INaturalLightClass : public FPStaticInterface {
public:
    using FPStaticInterface::FPStaticInterface;
    virtual BOOL IsSun() = 0;
    virtual BOOL IsSky() = 0;
};

// The natural-light interface of a class, or null when it publishes none.
inline INaturalLightClass* GetNaturalLightClassInterface(ClassDesc* cd) {
    return cd ? dynamic_cast<INaturalLightClass*>(cd->GetInterface(NATURAL_LIGHT_CLASS_INTERFACE_ID))
              : nullptr;
}
