#include "RandomGenerators.h"
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include "Exception.h"

namespace Quenra {

namespace {

// Bob Jenkins' mix of three 32-bit values (his lookup2 hash); c carries the result.
// clang-format off
constexpr std::uint32_t jenkinsMix(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    a -= b; a -= c; a ^= (c >> 13);
    b -= c; b -= a; b ^= (a << 8);
    c -= a; c -= b; c ^= (b >> 13);
    a -= b; a -= c; a ^= (c >> 12);
    b -= c; b -= a; b ^= (a << 16);
    c -= a; c -= b; c ^= (b >> 5);
    a -= b; a -= c; a ^= (c >> 3);
    b -= c; b -= a; b ^= (a << 10);
    c -= a; c -= b; c ^= (b >> 15);
    return c;
}
// clang-format on

constexpr std::uint32_t GOLDEN = 0x9E3779B9u;

} // namespace

void Xorshift128::seed(std::uint32_t s) {
    std::uint32_t hi = s >> 16, lo = s & 0xFFFFu;
    mX = jenkinsMix(hi ^ GOLDEN, lo + 0x6A09E667u, 0x3C6EF372u);
    mY = jenkinsMix(s >> 8, mX + GOLDEN, 0xA54FF53Au);
    mZ = jenkinsMix(s + 0x510E527Fu, mY ^ GOLDEN, 0x9B05688Cu);
    mW = jenkinsMix(lo ^ 0x1F83D9ABu, mZ + hi, 0x5BE0CD19u);
    if ((mX | mY | mZ | mW) == 0) mW = 1; // the all-zero state would never leave zero
    for (int i = 0; i < 20; ++i)
        step();
}

void PrngGenerator::next(float out[5]) {
    for (int i = 0; i < 5; ++i)
        out[i] = mState.nextFloat();
}

namespace {

// Rounding to float may reach 1; the callers' ranges are half-open. std::fmin's answer (the largest
// float below 1 for a NaN too) without its call.
inline float belowOne(float x) { return x < 0x1.fffffep-1f ? x : 0x1.fffffep-1f; }

// Digits least significant first; a constant base lets the compiler divide by multiplication.
template <unsigned B>
float radicalInverseIn(std::uint64_t k) {
    constexpr double inv = 1.0 / B;
    double weight = inv, r = 0;
    for (; k > 0; k /= B, weight *= inv)
        r += double(k % B) * weight;
    return belowOne(float(r));
}

// Base 2 by reversing the bits: every digit's weight is a power of two, so the sum the loop makes
// is exact while the digits fit a double's 53 bits, and equals the reversed bits scaled.
template <>
float radicalInverseIn<2>(std::uint64_t k) {
    if (k >> 53) {
        double weight = 0.5, r = 0;
        for (; k > 0; k >>= 1, weight *= 0.5)
            r += double(k & 1) * weight;
        return belowOne(float(r));
    }
    k = (k >> 32) | (k << 32);
    k = ((k >> 16) & 0x0000FFFF0000FFFFull) | ((k & 0x0000FFFF0000FFFFull) << 16);
    k = ((k >> 8) & 0x00FF00FF00FF00FFull) | ((k & 0x00FF00FF00FF00FFull) << 8);
    k = ((k >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((k & 0x0F0F0F0F0F0F0F0Full) << 4);
    k = ((k >> 2) & 0x3333333333333333ull) | ((k & 0x3333333333333333ull) << 2);
    k = ((k >> 1) & 0x5555555555555555ull) | ((k & 0x5555555555555555ull) << 1);
    return belowOne(float(double(k) * 0x1p-64));
}

} // namespace

float HaltonGenerator::radicalInverse(std::uint64_t k, unsigned base) {
    switch (base) {
    case 2:
        return radicalInverseIn<2>(k);
    case 3:
        return radicalInverseIn<3>(k);
    case 5:
        return radicalInverseIn<5>(k);
    case 7:
        return radicalInverseIn<7>(k);
    case 11:
        return radicalInverseIn<11>(k);
    default:
        break;
    }
    double inv = 1.0 / base, weight = inv, r = 0;
    for (; k > 0; k /= base, weight *= inv)
        r += double(k % base) * weight;
    return belowOne(float(r));
}

namespace {

constexpr unsigned DIGIT_BASES[4] = {3, 5, 7, 11};

// The weights that radicalInverseIn gives the digits, made by the same products.
template <unsigned B>
const double* digitWeights() {
    static const auto weights = [] {
        std::array<double, 64> w{};
        constexpr double inv = 1.0 / B;
        double weight = inv;
        for (double& x : w) {
            x = weight;
            weight *= inv;
        }
        return w;
    }();
    return weights.data();
}

// radicalInverseIn from digits kept: the same terms added in the same order (a zero digit adds an
// exact zero), without a division per digit.
template <unsigned B>
float fromDigits(const std::uint8_t* digit, int length) {
    const double* weight = digitWeights<B>();
    double r = 0;
    for (int i = 0; i < length; ++i)
        r += double(digit[i]) * weight[i];
    return belowOne(float(r));
}

} // namespace

void HaltonGenerator::Digits::set(std::uint64_t k, unsigned base) {
    length = 0;
    for (int i = 0; i < int(sizeof digit); ++i, k /= base) {
        digit[i] = std::uint8_t(k % base);
        if (digit[i]) length = i + 1;
    }
}

void HaltonGenerator::Digits::increment(unsigned base) {
    for (int i = 0; i < int(sizeof digit); ++i) {
        if (++digit[i] < base) {
            length = std::max(length, i + 1);
            return;
        }
        digit[i] = 0;
    }
    length = 0; // past 64 bits, as the index wraps
}

void HaltonGenerator::setIndex(std::uint64_t k) {
    mIndex = k;
    for (int b = 0; b < 4; ++b)
        mDigits[b].set(k, DIGIT_BASES[b]);
}

void HaltonGenerator::seed(std::uint32_t s) {
    Xorshift128 temp(s);
    std::uint32_t w = 0;
    for (int i = 0; i < 4; ++i)
        w = temp.step();
    setIndex(std::uint64_t(std::floor(Xorshift128::toFloat(w) * 100000.f)) + 1);
    mStream = RandomStream(temp.step());
}

void HaltonGenerator::next(float out[5]) {
    out[0] = radicalInverseIn<2>(mIndex);
    out[1] = fromDigits<3>(mDigits[0].digit, mDigits[0].length);
    out[2] = fromDigits<5>(mDigits[1].digit, mDigits[1].length);
    out[3] = mLegacy ? fromDigits<7>(mDigits[2].digit, mDigits[2].length) : mStream.nextFloat();
    out[4] = fromDigits<11>(mDigits[3].digit, mDigits[3].length);
    ++mIndex;
    for (int b = 0; b < 4; ++b)
        mDigits[b].increment(DIGIT_BASES[b]);
}

std::unique_ptr<Abstract::ScatterRandom> makeScatterRandom(int randomType, bool legacyRandom) {
    switch (randomType) {
    case 0:
        return std::make_unique<PrngGenerator>();
    case 1:
        return std::make_unique<HaltonGenerator>(legacyRandom);
    default:
        assertionFailure(AssertSite{"Scatter/RandomGenerators", __LINE__});
    }
}

} // namespace Quenra
