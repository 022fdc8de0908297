#pragma once

#include <quenra/Color.h>

namespace Quenra {

/// Colour of a black body at the given temperature: Planck's law integrated against an analytic fit
/// of the CIE 1931 2-degree colour-matching functions over 380 to 780 nm. Relative colour, scaled
/// to Y = 1. Throws std::invalid_argument for a temperature that is not finite and above zero.
XYZ blackbodyColor(float kelvin);

/// blackbodyColor converted to linear RGB with XYZ2linRGBMatrix and divided by its largest
/// component, so that component is exactly 1 (others may be negative outside the sRGB gamut).
Rgb blackbodyNormalizedRgb(float kelvin);

} // namespace Quenra
