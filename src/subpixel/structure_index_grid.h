#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "common/first_touch_vector.h"
#include "common/page_release.h"

namespace vexlam {

// A half-open range [lo, hi) of absolute node or cell indices along one axis.
// An empty range (lo >= hi) has extent 0: the empty union box starts with
// lo = 2^64 - 1 and hi = 0, and its ends must never be subtracted directly.
struct IndexRange {
  uint64_t lo = std::numeric_limits<uint64_t>::max();
  uint64_t hi = 0;

  constexpr bool empty() const { return hi <= lo; }
  constexpr uint64_t extent() const { return hi > lo ? hi - lo : 0; }
};

// The structures painted onto one subdomain at twice the grid's resolution.
// Along an axis, node n of the span carries two samples: half 0 at
// boundaries[n] and half 1 at centers[n] (the centre of the cell below the
// node); the sample of (node, half) has index 2 (node - span low) + half. The
// nodes span low .. span high + 1 are held, so dims = 2 (high - low) + 4; the
// two samples of node span high + 1 are never painted.
//
// samples holds the position in Simulation.structures of the last structure
// (in list order) that contains the sample, -1 for none, x slowest and z
// fastest. union_box is the union of the node-index boxes of every structure
// image the rasteriser visited, before they were cut to the span.
struct StructureIndexGrid {
  int64_t dims[3] = {0, 0, 0};
  FirstTouchVector<int32_t> samples;
  IndexRange union_box[3];
  int64_t span[6] = {0, 0, 0, 0, 0, 0};  // x0, x1, y0, y1, z0, z1

  int64_t span_low(int axis) const { return span[2 * axis]; }
  int64_t span_high(int axis) const { return span[2 * axis + 1]; }

  // Index along `axis` of the sample of absolute node `node` with `half`.
  int64_t sample_index(int axis, int64_t node, int32_t half) const {
    return 2 * (node - span[2 * axis]) + static_cast<int64_t>(half);
  }
  // Flat position of the sample with per-axis sample indices (sx, sy, sz).
  int64_t flat_index(int64_t sx, int64_t sy, int64_t sz) const {
    return (sx * dims[1] + sy) * dims[2] + sz;
  }
  // Whether per-axis sample indices lie inside the grid.
  bool holds(int64_t sx, int64_t sy, int64_t sz) const {
    return sx >= 0 && sx < dims[0] && sy >= 0 && sy < dims[1] && sz >= 0 && sz < dims[2];
  }
  int32_t at(int64_t sx, int64_t sy, int64_t sz) const {
    return samples[static_cast<size_t>(flat_index(sx, sy, sz))];
  }
  // Gives the memory of the x planes of samples [first, last) (cut to the
  // grid) back to the system, but for the partial pages at both ends. Only
  // for planes that nothing reads again: a released sample reads as 0.
  void release_sample_planes(int64_t first, int64_t last) {
    first = first < 0 ? 0 : first;
    last = last > dims[0] ? dims[0] : last;
    if (last <= first) return;
    const size_t plane = static_cast<size_t>(dims[1] * dims[2]);
    release_pages(samples.data() + static_cast<size_t>(first) * plane,
                  static_cast<size_t>(last - first) * plane * sizeof(int32_t));
  }
};

}  // namespace vexlam
