#pragma once

#include <cstdint>
#include <vector>

namespace vexlam {

// Cell geometry of the whole simulation, per axis x, y, z.
// boundaries: the n + 1 cell boundaries as read from "grid".
// centers: entry 0 lies half a last cell before the first boundary, entry
// i + 1 is the midpoint of cell i.
struct YeeGrid {
  uint64_t num_cells[3] = {0, 0, 0};
  std::vector<float> boundaries[3];
  std::vector<float> centers[3];
};

}  // namespace vexlam
