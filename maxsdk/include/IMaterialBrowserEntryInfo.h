// What the material browser asks a class descriptor about the entry it shows for the class.
#pragma once
#include "ifnpub.h"

class Bitmap;

inline constexpr Interface_ID IMATERIAL_BROWSER_ENTRY_INFO_INTERFACE(0x5E19378B, 0x55535E13);

class IMaterialBrowserEntryInfo : public FPInterface {
public:
    Interface_ID GetID() override { return IMATERIAL_BROWSER_ENTRY_INFO_INTERFACE; }
    virtual const MCHAR* GetEntryName() const = 0;
    virtual const MCHAR* GetEntryCategory() const = 0;
    virtual Bitmap* GetEntryThumbnail() const = 0;
    virtual bool HasCustomDefaultName() const = 0;
    virtual const MCHAR* GetCustomDefaultName() const = 0;
};
