/*
 * Picks the longest axis as outer loop and derives the others cyclically.
 */
#include "subpixel/collapse_order.h"

namespace vexlam {

CollapseOrder choose_collapse_order(const IndexRange box[3]) {
  const uint64_t ex = box[0].extent();
  const uint64_t ey = box[1].extent();
  const uint64_t ez = box[2].extent();
  int32_t outer = 0;
  if (ez >= ex && ez >= ey) {
    outer = 2;
  } else if (ey >= ex) {
    outer = 1;
  }
  CollapseOrder c;
  c.order[0] = outer;
  c.order[1] = (outer + 1) % 3;
  c.order[2] = (outer + 2) % 3;
  // Extents (4, 6, 6) give order (2, 0, 1) and position (1, 2, 0).
  for (int32_t p = 0; p < 3; ++p) c.position[c.order[p]] = p;
  return c;
}

}  // namespace vexlam
