#pragma once

#include <complex>
#include <cstdint>

#include "common/first_touch_vector.h"

namespace vexlam {

// The "eps" and "mu" tensors of one cell at one frequency, each row-major
// (element (r, c) at 3r + c), in single precision. Starts as vacuum.
struct CellCoefficients {
  std::complex<float> eps[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::complex<float> mu[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// One subdomain at one frequency: cell (i, j, k) sits at
// ((i - x0) ny + (j - y0)) nz + (k - z0), x slowest and z fastest.
// cells.resize() makes vacuum cells; compute_subdomain sizes the cells
// unwritten and writes each one once, from the threads of its regions.
struct FrequencyResult {
  int64_t nx = 0;
  int64_t ny = 0;
  int64_t nz = 0;
  FirstTouchVector<CellCoefficients> cells;
};

}  // namespace vexlam
