#pragma once

#include <quenra/String.h>

namespace Quenra {

/// Where a scene export puts the files its shaders refer to.
class IResourceManager {
public:
    virtual ~IResourceManager();
    /// The name under which the exported scene refers to the file at path (a copy, a packed entry or
    /// the path itself); empty when the file cannot be stored.
    virtual String storeFile(const String& path) = 0;
};

} // namespace Quenra
