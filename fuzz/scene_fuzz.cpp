// libFuzzer target: scene bytes from anywhere must load or fail with a message, never crash or leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include <maxapi.h>
#include <sceneio.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Interface* ip = GetCOREInterface(); // built-in classes registered once
    (void)ip;
    std::vector<char> bytes(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    std::string error;
    if (ReferenceTarget* root = LoadFromBuffer(bytes, &error)) root->MaybeAutoDelete();
    return 0;
}
