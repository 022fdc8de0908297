// The scatter's random generators: a pseudo-random xorshift128 stream and a Halton sequence, both
// seeded from one 32-bit seed so that the same settings always give the same instances.
#pragma once
#include <bit>
#include <cstdint>
#include <memory>
#include <quenra/RandomStream.h>

namespace Quenra {

namespace Abstract {
class ScatterRandom {
public:
    virtual ~ScatterRandom() = default;
    virtual void seed(std::uint32_t s) = 0;
    // Five floats in [0, 1).
    virtual void next(float out[5]) = 0;
};
} // namespace Abstract

// Marsaglia's xorshift128 over four 32-bit words.
class Xorshift128 {
public:
    Xorshift128() = default;
    explicit Xorshift128(std::uint32_t seed) { this->seed(seed); }
    // Each word from Bob Jenkins' 96-bit mix of parts of the seed and the previous word, then 20
    // steps so that nearby seeds part ways.
    void seed(std::uint32_t s);
    std::uint32_t step() {
        std::uint32_t t = mX ^ (mX << 11);
        mX = mY;
        mY = mZ;
        mZ = mW;
        mW = mW ^ (mW >> 19) ^ t ^ (t >> 8);
        return mW;
    }
    // The upper 23 bits as the mantissa of a float in [1, 2), minus 1.
    static float toFloat(std::uint32_t w) { return std::bit_cast<float>((w >> 9) | 0x3F800000u) - 1.f; }
    float nextFloat() { return toFloat(step()); }

private:
    std::uint32_t mX = 0, mY = 0, mZ = 0, mW = 1;
};

class PrngGenerator : public Abstract::ScatterRandom {
public:
    void seed(std::uint32_t s) override { mState.seed(s); }
    void next(float out[5]) override;

private:
    Xorshift128 mState;
};

class HaltonGenerator : public Abstract::ScatterRandom {
public:
    // With `legacy` set, every dimension is the plain radical inverse, as older scenes were made.
    explicit HaltonGenerator(bool legacy) : mLegacy(legacy) { setIndex(mIndex); }
    void seed(std::uint32_t s) override;
    void next(float out[5]) override;
    std::uint64_t index() const { return mIndex; }
    static float radicalInverse(std::uint64_t k, unsigned base);

private:
    // The index's digits in one base, least significant first, counted up with the index.
    struct Digits {
        std::uint8_t digit[41]; // 41 base-3 digits hold any 64-bit index
        int length;
        void set(std::uint64_t k, unsigned base);
        void increment(unsigned base);
    };
    void setIndex(std::uint64_t k);
    bool mLegacy;
    std::uint64_t mIndex = 1;
    Digits mDigits[4]; // bases 3, 5, 7 and 11
    RandomStream mStream{1};
};

// randomType 0 "Congruent" (xorshift), 1 "Halton"; anything else breaks the caller's contract.
std::unique_ptr<Abstract::ScatterRandom> makeScatterRandom(int randomType, bool legacyRandom);

} // namespace Quenra
