// The library's internal-contract failures: the core's exception with the assertion code.
#pragma once
#include <quenra/Exception.h>

namespace Quenra {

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
