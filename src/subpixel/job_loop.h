#pragma once

#include <algorithm>
#include <cstdint>

#include "subpixel/collapse_order.h"
#include "subpixel/region_failure.h"
#include "subpixel/structure_index_grid.h"

namespace vexlam {

// Cells of the inner axis per iteration of the loop form: the whole axis.
inline constexpr uint64_t WHOLE_INNER_AXIS = UINT64_MAX;

// How a parallel region walks its box. Boxes are half-open absolute index
// ranges; order = (outer, second, inner) axis numbers and position[a] = the
// index of axis a in order; outer_range and second_range are the box's
// ranges of order[0] and order[1]; inner_block cuts each inner row into
// iterations of that many indices (the whole row by default).
struct JobLoop {
  IndexRange active_box[3];
  int32_t order[3] = {0, 1, 2};
  int32_t position[3] = {0, 1, 2};
  IndexRange outer_range;
  IndexRange second_range;
  uint64_t inner_block = WHOLE_INNER_AXIS;
};

// The loop over `box` with axes (outer, second, inner), whole inner rows.
inline JobLoop ordered_loop(const IndexRange box[3], int32_t outer, int32_t second, int32_t inner) {
  JobLoop loop;
  for (int a = 0; a < 3; ++a) loop.active_box[a] = box[a];
  loop.order[0] = outer;
  loop.order[1] = second;
  loop.order[2] = inner;
  for (int p = 0; p < 3; ++p) loop.position[loop.order[p]] = p;
  loop.outer_range = box[outer];
  loop.second_range = box[second];
  return loop;
}

// The loop form of the region bodies: a worksharing loop (dynamic schedule,
// chunk 1) over the collapsed outer and second ranges of `loop`, each inner
// row of `order` run inside the iteration (or, with an inner_block shorter
// than the row, one run of inner_block indices per iteration, at least one);
// visit(i, j, k) receives absolute indices. Call it from every thread of a
// region, or alone outside one. An exception must not leave the loop: a
// thread keeps its first one, skips its remaining iterations and rethrows it
// after the loop's barrier.
template <typename Visit>
void for_each_job_index(const JobLoop& loop, const Visit& visit) {
  const IndexRange inner = loop.active_box[loop.order[2]];
  const uint64_t second_extent = loop.second_range.extent();
  const uint64_t block = std::max<uint64_t>(1, loop.inner_block);
  const uint64_t length = inner.extent();
  const uint64_t runs = length == 0 ? 0 : 1 + (length - 1) / block;
  const uint64_t iterations = collapsed_iterations(loop.outer_range, loop.second_range) * runs;
  RegionFailure failure;
#pragma omp for schedule(dynamic, 1)
  for (uint64_t t = 0; t < iterations; ++t) {
    if (failure.failed()) continue;
    try {
      const uint64_t row = t / runs;
      const uint64_t start = inner.lo + (t % runs) * block;
      const uint64_t end = start + std::min(block, inner.hi - start);
      uint64_t at[3] = {loop.outer_range.lo + row / second_extent,
                        loop.second_range.lo + row % second_extent, 0};
      for (uint64_t n = start; n < end; ++n) {
        at[2] = n;
        visit(static_cast<int64_t>(at[loop.position[0]]),
              static_cast<int64_t>(at[loop.position[1]]),
              static_cast<int64_t>(at[loop.position[2]]));
      }
    } catch (...) {
      failure.capture();
    }
  }
  failure.rethrow_if_failed();
}

}  // namespace vexlam
