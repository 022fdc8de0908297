#include <quenra/Object.h>

namespace Quenra {

// Out of line: these are the key functions that pin the type information to this library.
Object::~Object() = default;
Polymorphic::~Polymorphic() = default;

} // namespace Quenra
