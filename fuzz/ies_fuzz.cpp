// libFuzzer target: IES bytes from anywhere must parse into a usable distribution or be refused with
// the core's exception; nothing else may escape, crash or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <quenra/Exception.h>
#include <quenra/Ies.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Quenra;
    String description;
    try {
        auto d =
            IesParser::parseIesData(std::string_view(reinterpret_cast<const char*>(data), size), description);
        // What the light does with a profile: its web over the vertical angles and lookups anywhere.
        for (float v : d->getVerticalAngles())
            for (int k = 0; k < 12; ++k)
                if (!(d->getValue(d->getDirection(180.f - v, float(k) * 30.f)) >= 0.f)) __builtin_trap();
        for (const Dir& dir : {Dir(0, 0, -1), Dir(1, 2, 3), Dir(-1, 0, 0.2f), Dir(0, 1, 0)})
            if (!(d->getValue(dir) <= d->getMaximum() * 1.0001f)) __builtin_trap();
    } catch (const Exception& e) {
        if (e.code() != ErrorCode::INVALID_IES || e.message().empty()) __builtin_trap();
    }
    return 0;
}
