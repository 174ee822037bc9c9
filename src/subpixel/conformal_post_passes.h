#pragma once

#include <cstdint>

#include "subpixel/conformal_metal_data.h"
#include "subpixel/structure_index_grid.h"

namespace vexlam {

struct Simulation;

// Keeps the conformal faces stable: closes every record whose open fraction
// is negligible and raises every other open fraction to a lower limit set by
// the courant scaling and the openness of the face's sides (less the surface
// impedance share of a lossy metal). Runs on the calling thread, over the
// records in list order.
void adjust_conformal_fractions(const Simulation& sim, ConformalMetalData& data);

// Makes the sides of the up to four face records that meet at each electric
// component's edge agree: all closed when one of them is nearly closed,
// otherwise all as open as the most open one. Visits the cells of `box`
// (absolute cell indices; the conformal pass's active cell box); x0, y0, z0
// are the span's low ends. Runs on the calling thread.
void equalise_shared_sides(ConformalMetalData& data, const IndexRange box[3], int64_t x0,
                           int64_t y0, int64_t z0);

}  // namespace vexlam
