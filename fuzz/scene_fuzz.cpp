// libFuzzer target: scene and object-graph bytes from anywhere must load or fail with a message,
// never crash or leak. The product library is loaded, so every plug-in class's Load and post-load
// steps run on the mutated data.
#include "fuzz_support.h"
#include "readers.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::startHost();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string scratch = fuzzsupport::scratchFile(".qmx");
    std::string error;
    fuzzreaders::readScene(data, size, scratch, error);
    return 0;
}
