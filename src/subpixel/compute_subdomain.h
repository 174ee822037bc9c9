#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "driver/subpixel_settings.h"
#include "driver/yee_grid.h"
#include "subpixel/frequency_result.h"

namespace vexlam {

struct Simulation;

// Computes the CellCoefficients of every cell of one subdomain at every
// frequency. span: x0, x1, y0, y1, z0, z1 (half-open absolute cell ranges).
// results must be empty; it is left with one FrequencyResult per frequency.
// thread_count is read through the pointer before every parallel region.
void compute_subdomain(const SubpixelSettings* settings, const int64_t* thread_count,
                       const YeeGrid& yee, const Simulation& sim,
                       const std::array<int64_t, 6>& span,
                       const std::vector<float>& frequencies,
                       std::vector<FrequencyResult>& results);

}  // namespace vexlam
