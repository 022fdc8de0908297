#include <string>
#include "Exception.h"

namespace Quenra {

void assertionFailure(const char* path, int line) {
    throw Exception(String("STOP@") + String(path) + String("(") + String::fromNumber(line) + String(")"),
                    ASSERTION_CODE);
}

// Named sites keep the text that callers know them by, whatever the file's current layout.
void assertionFailure(AssertSite site) {
    std::string path = std::string("QuenraMaxUtils/") + site.file;
    assertionFailure(path.c_str(), site.line);
}

} // namespace Quenra
