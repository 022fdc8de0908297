#include <quenra/Blackbody.h>

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace Quenra {

namespace {

// Piecewise Gaussian: different widths left and right of the peak.
double lobe(double lambda, double mu, double sigmaLeft, double sigmaRight) {
    const double t = (lambda - mu) / (lambda < mu ? sigmaLeft : sigmaRight);
    return std::exp(-0.5 * t * t);
}

// CIE 1931 2-degree colour-matching functions, multi-lobe fit of Wyman, Sloan and Shirley,
// "Simple Analytic Approximations to the CIE XYZ Color Matching Functions", JCGT 2(2), 2013.
std::array<double, 3> cieCmf(double nm) {
    return {1.056 * lobe(nm, 599.8, 37.9, 31.0) + 0.362 * lobe(nm, 442.0, 16.0, 26.7) -
                0.065 * lobe(nm, 501.1, 20.4, 26.2),
            0.821 * lobe(nm, 568.8, 46.9, 40.5) + 0.286 * lobe(nm, 530.9, 16.3, 31.1),
            1.217 * lobe(nm, 437.0, 11.8, 36.0) + 0.681 * lobe(nm, 459.0, 26.0, 13.8)};
}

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
        const auto cmf = cieCmf(LAMBDA_MIN + i);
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
