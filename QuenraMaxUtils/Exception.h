// The library's internal-contract failure: thrown by value, caught as std::exception or as the
// core's Polymorphic/Object.
#pragma once
#include <exception>
#include <string>
#include <quenra/Object.h>
#include <quenra/String.h>

namespace Quenra {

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

inline constexpr int ASSERTION_CODE = 123;

// Where an assertion fails: the source file (without folder or extension) and line the callers
// know it by.
struct AssertSite {
    const char* file;
    int line;
};

// Builds "STOP@" + path + "(" + line + ")" and throws it with the assertion code.
[[noreturn]] void assertionFailure(const char* path, int line);
[[noreturn]] void assertionFailure(AssertSite site);

} // namespace Quenra

#define QUENRA_ASSERT(cond)                                                                                  \
    do {                                                                                                     \
        if (!(cond)) ::Quenra::assertionFailure(__FILE__, __LINE__);                                         \
    } while (false)
#define QUENRA_FAIL() ::Quenra::assertionFailure(__FILE__, __LINE__)
