#pragma once

namespace Quenra {

/// Root of the core's class hierarchy. The destructor is defined out of line in the core library so
/// that the type information lives in one shared object and dynamic casts and catches work across
/// libraries loaded with dlopen.
class Object {
public:
    Object() = default;
    Object(const Object&) = default;
    Object(Object&&) = default;
    Object& operator=(const Object&) = default;
    Object& operator=(Object&&) = default;
    virtual ~Object();
};

/// Base of every core class meant to be used through base pointers (exceptions, shaders, services).
class Polymorphic : public Object {
public:
    Polymorphic() = default;
    Polymorphic(const Polymorphic&) = default;
    Polymorphic(Polymorphic&&) = default;
    Polymorphic& operator=(const Polymorphic&) = default;
    Polymorphic& operator=(Polymorphic&&) = default;
    ~Polymorphic() override;
};

} // namespace Quenra
