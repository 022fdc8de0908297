// Maps that load an image and can say with which gamma (the host's bitmap texture and the library's
// bitmap map); the normal map asks them when it checks its input. Part of the renderer's interface
// library, so that the type is recognised across dlopen'ed modules.
#pragma once
#include <maxtypes.h>

namespace Quenra {

class ImageGammaSource {
public:
    // Key function, defined in the interface library: the one copy of this type's run-time type.
    virtual ~ImageGammaSource();
    // The gamma the image is loaded with, or 0 while no image is loaded.
    virtual float imageGamma() = 0;
    virtual MSTR imageFileName() = 0;
};

} // namespace Quenra
