#pragma once

#include "subpixel/subpixel_settings.h"

namespace vexlam {

// Builds the four fraction integrators into settings.integrators, each
// completely before the next: volume (k = 4), face (k = 3), edge (k = 2),
// conformal face (k = 3), every sampler with 30 points, seed 1, spread 8.
void build_fraction_integrators(SubpixelSettings& settings);

// Destroys them in the order [3], [2], [1], [0] and clears the pointers.
void release_fraction_integrators(SubpixelSettings& settings);

}  // namespace vexlam
