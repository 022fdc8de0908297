// The host's own bitmap texture, as other plug-ins see it.
#pragma once
#include "bitmap.h"
#include "imtl.h"

inline constexpr Class_ID BMTEX_CLASS_ID(0x240, 0);

class BitmapTex : public Texmap {
public:
    // The loaded image, or null while the file is missing or unreadable.
    virtual Bitmap* GetBitmap(TimeValue t) = 0;
    virtual const MCHAR* GetMapName() = 0;
    virtual void SetMapName(const MCHAR* name) = 0;
    // Gamma the file is read with: 0 follows the host's file-input gamma (1 for floating-point files).
    virtual void SetCustomGamma(float gamma) = 0;
};
