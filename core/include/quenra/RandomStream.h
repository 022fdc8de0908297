#pragma once
#include <cstdint>

namespace Quenra {

/// Seeded 64-bit pseudo-random stream (xorshift64*), seeded through six TEA rounds so that nearby
/// seeds give unrelated streams. The same seed always gives the same stream: previews built from it
/// (point clouds, scatter and fractal previews) look the same in every session.
class RandomStream {
public:
    explicit RandomStream(std::uint32_t seed);

    /// The next 64 output bits.
    std::uint64_t next() {
        mState ^= mState >> 12;
        mState ^= mState << 25;
        mState ^= mState >> 27;
        return mState * 0x2545F4914F6CDD1DULL;
    }
    /// A float in [0, 1) from 32 bits: the upper 23 become the mantissa of a float in [1, 2).
    static float toFloat(std::uint32_t bits);
    float nextFloat() { return toFloat(std::uint32_t(next())); }
    std::uint64_t state() const { return mState; }

private:
    std::uint64_t mState;
};

} // namespace Quenra
