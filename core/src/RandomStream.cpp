#include <quenra/RandomStream.h>
#include <bit>

namespace Quenra {

namespace {
// Fixed for all time: changing any of them changes every stored preview.
constexpr std::uint32_t W0 = 0x6A09E667u, W1 = 0xBB67AE85u;
constexpr std::uint32_t K0 = 0xA341316Cu, K1 = 0xC8013EA4u, K2 = 0xAD90777Du, K3 = 0x7E95761Eu;
constexpr std::uint32_t DELTA = 0x9E3779B9u;
} // namespace

RandomStream::RandomStream(std::uint32_t seed) {
    std::uint32_t z = (seed >> 16) ^ seed ^ W0;
    std::uint32_t y = seed ^ W1;
    for (std::uint32_t cycle = 1; cycle <= 6; ++cycle) {
        const std::uint32_t sum = DELTA * cycle;
        y += ((z << 4) + K0) ^ (z + sum) ^ ((z >> 5) + K1);
        z += ((y << 4) + K2) ^ (y + sum) ^ ((y >> 5) + K3);
    }
    mState = (std::uint64_t(y) << 32) | z;
    // xorshift never leaves zero; no seed reaches it in practice, but the stream must not stall.
    if (mState == 0) mState = (std::uint64_t(W0) << 32) | W1;
    for (int i = 0; i < 4; ++i)
        next();
}

float RandomStream::toFloat(std::uint32_t bits) {
    return std::bit_cast<float>((bits >> 9) | 0x3F800000u) - 1.f;
}

} // namespace Quenra
