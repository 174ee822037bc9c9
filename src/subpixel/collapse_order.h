#pragma once

#include <cstdint>

#include "subpixel/structure_index_grid.h"

namespace vexlam {

// The loop order of a parallel region over a box: order = (outer, second,
// inner) axis numbers; position[a] = the index of axis a in order.
struct CollapseOrder {
  int32_t order[3] = {0, 1, 2};
  int32_t position[3] = {0, 1, 2};
};

// The outer axis is the one of largest extent (ties go to y over x and to z
// over both); the second is the cyclically next axis, the inner the one after
// it. An empty axis has extent 0.
CollapseOrder choose_collapse_order(const IndexRange box[3]);

// The iteration space of the loop form shared by the regions: the outer and
// second ranges collapsed, the inner axis run in full inside each iteration.
// Iteration t covers outer index outer.lo + t / e and second index
// second.lo + t % e, e = second.extent(). Empty when either range is empty.
inline uint64_t collapsed_iterations(const IndexRange& outer, const IndexRange& second) {
  return outer.extent() * second.extent();
}

}  // namespace vexlam
