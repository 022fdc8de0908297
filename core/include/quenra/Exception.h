#pragma once

#include <quenra/Object.h>
#include <quenra/String.h>

#include <exception>
#include <string>

namespace Quenra {

/// The core's exception: a message and a code telling callers what went wrong. Thrown by value;
/// catchable as std::exception, Polymorphic and Object across libraries (type information lives in
/// the core library).
class Exception : public std::exception, public Polymorphic {
public:
    Exception(String message, int code) : mMessage(std::move(message)), mCode(code) {}
    ~Exception() override;
    const char* what() const noexcept override;
    virtual const String& message() const { return mMessage; }
    virtual int code() const { return mCode; }

private:
    String mMessage;
    int mCode;
    mutable std::string mAscii;
};

/// Codes of the core's own failures. FILE_NOT_FOUND is the one callers rely on to tell a missing
/// file from a broken one.
namespace ErrorCode {
inline constexpr int FILE_NOT_FOUND = 456;
inline constexpr int FILE_READ_ERROR = 457;
inline constexpr int INVALID_IES = 458;
} // namespace ErrorCode

} // namespace Quenra
