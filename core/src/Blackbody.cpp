#include <quenra/Blackbody.h>

#include "Cie.h"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace Quenra {

namespace {

// Logarithm of Planck's spectral radiance without its constant factor 2hc^2: working in logs keeps
// the spectrum representable from a few kelvin (exp overflow) to far beyond any real star.
double logPlanck(double nm, double kelvin) {
    constexpr double c2 = 1.438776877e7; // second radiation constant hc/k, in nm K
    const double x = c2 / (nm * kelvin);
    const double logExpm1 = x > 30.0 ? x + std::log1p(-std::exp(-x)) : std::log(std::expm1(x));
    return -5.0 * std::log(nm) - logExpm1;
}

constexpr int LAMBDA_MIN = 380, LAMBDA_MAX = 780; // nm, sampled every 1 nm

} // namespace

XYZ blackbodyColor(float kelvin) {
    if (!(kelvin > 0.f) || !std::isfinite(kelvin))
        throw std::invalid_argument("blackbodyColor: temperature must be finite and above 0 K, got " +
                                    std::to_string(kelvin));
    constexpr int count = LAMBDA_MAX - LAMBDA_MIN + 1;
    std::array<double, count> logB;
    double logMax = -INFINITY;
    for (int i = 0; i < count; ++i) {
        logB[i] = logPlanck(LAMBDA_MIN + i, kelvin);
        logMax = std::max(logMax, logB[i]);
    }
    // Composite Simpson's rule (400 intervals); the common factor cancels in the normalisation.
    double x = 0.0, y = 0.0, z = 0.0;
    for (int i = 0; i < count; ++i) {
        const double w = (i == 0 || i == count - 1) ? 1.0 : (i % 2 ? 4.0 : 2.0);
        const double radiance = w * std::exp(logB[i] - logMax);
        const auto cmf = Cie::cmf(LAMBDA_MIN + i);
        x += radiance * cmf[0];
        y += radiance * cmf[1];
        z += radiance * cmf[2];
    }
    return {float(x / y), 1.f, float(z / y)};
}

Rgb blackbodyNormalizedRgb(float kelvin) {
    const Rgb rgb = xyzToLinearRgb(blackbodyColor(kelvin));
    return rgb / rgb.max();
}

} // namespace Quenra
