// libFuzzer target: mesh-file bytes from anywhere (the container of every version, and OBJ text) must
// read or be refused with a reason; nothing may crash, hang or ask for memory the bytes do not justify.
#include "fuzz_support.h"
#include "readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string scratch = fuzzsupport::scratchFile("-mesh");
    std::string error;
    fuzzreaders::readMesh(data, size, scratch, error);
    return 0;
}
