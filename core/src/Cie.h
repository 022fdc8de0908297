// CIE 1931 2-degree colour-matching functions, shared by the black-body and sun colours.
#pragma once
#include <array>
#include <cmath>

namespace Quenra::Cie {

// Piecewise Gaussian: different widths left and right of the peak.
inline double lobe(double lambda, double mu, double sigmaLeft, double sigmaRight) {
    const double t = (lambda - mu) / (lambda < mu ? sigmaLeft : sigmaRight);
    return std::exp(-0.5 * t * t);
}

// Multi-lobe fit of Wyman, Sloan and Shirley, "Simple Analytic Approximations to the CIE XYZ Color
// Matching Functions", JCGT 2(2), 2013. nm: wavelength in nanometres.
inline std::array<double, 3> cmf(double nm) {
    return {1.056 * lobe(nm, 599.8, 37.9, 31.0) + 0.362 * lobe(nm, 442.0, 16.0, 26.7) -
                0.065 * lobe(nm, 501.1, 20.4, 26.2),
            0.821 * lobe(nm, 568.8, 46.9, 40.5) + 0.286 * lobe(nm, 530.9, 16.3, 31.1),
            1.217 * lobe(nm, 437.0, 11.8, 36.0) + 0.681 * lobe(nm, 459.0, 26.0, 13.8)};
}

} // namespace Quenra::Cie
