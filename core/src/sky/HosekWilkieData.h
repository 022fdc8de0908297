// The Hosek-Wilkie sky-dome dataset (RGB): nine distribution parameters and one radiance scale per
// channel, ground albedo (0, 1), integer turbidity (1..10) and quintic Bezier control point over
// the cube root of the solar elevation.
#pragma once

namespace Quenra::HosekWilkie {

// Parameters in the dataset's order A, B, C, D, E, F, G, I, H: index 7 multiplies sqrt(cos theta),
// index 8 is the anisotropy of the Mie term.
extern const float PARAMS[3][2][10][6][9];
extern const float RADIANCES[3][2][10][6];

} // namespace Quenra::HosekWilkie
