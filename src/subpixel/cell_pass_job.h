#pragma once

#include <algorithm>
#include <cstdint>

#include "subpixel/collapse_order.h"
#include "subpixel/conformal_metal_data.h"
#include "subpixel/job_loop.h"
#include "subpixel/stencils.h"
#include "subpixel/structure_index_grid.h"

namespace vexlam {

struct Simulation;
struct SubpixelSettings;
class CoefficientSink;

// The inputs of the parallel regions started by compute_subdomain, kept
// together here because they share their loop form (JobLoop) and their
// boxes: the per-cell pass's CellPassJob, the conformal metal
// pass's ConformalPassJob and the edge singularity pass's EdgeSingularityJob
// (the rasteriser's RasterJob lives with the rasteriser). Each is built on the
// stack just before its region, by its make_ function, and only read by the
// threads; everything it points to lives until the region has ended.

// Input of subpixel_cell_pass: the cells of the active cell box.
struct CellPassJob {
  const SubpixelSettings* settings = nullptr;
  const Simulation* sim = nullptr;
  const StructureIndexGrid* grid = nullptr;
  CoefficientSink* sink = nullptr;
  const ConformalMetalData* conformal = nullptr;  // empty without conformal metal
  const GridCoordinates* coords = nullptr;
  JobLoop loop;
};

// Input of conformal_metal_pass: the cells of the active cell box.
struct ConformalPassJob {
  const Simulation* sim = nullptr;
  const StructureIndexGrid* grid = nullptr;
  const SubpixelSettings* settings = nullptr;
  ConformalMetalData* conformal = nullptr;
  const GridCoordinates* coords = nullptr;
  int64_t span[6] = {0, 0, 0, 0, 0, 0};  // x0, x1, y0, y1, z0, z1
  JobLoop loop;
};

// Input of edge_singularity_pass: the nodes of the active node box.
struct EdgeSingularityJob {
  const Simulation* sim = nullptr;
  const StructureIndexGrid* grid = nullptr;
  ConformalMetalData* conformal = nullptr;
  const float* mid_frequency = nullptr;
  const GridCoordinates* coords = nullptr;
  uint64_t num_cells[3] = {0, 0, 0};
  int64_t node_range[3][2] = {{0, 0}, {0, 0}, {0, 0}};  // (span low, span high + 1)
  JobLoop loop;
};

// The part of the subdomain that painted structures can reach, per axis
// [max(span low, union low), min(span high, union high)) over cells; over
// nodes the high end is span high + 1. Empty when nothing was painted.
inline void active_cell_box(const StructureIndexGrid& grid, IndexRange out[3]) {
  for (int a = 0; a < 3; ++a) {
    out[a].lo = std::max(static_cast<uint64_t>(grid.span_low(a)), grid.union_box[a].lo);
    out[a].hi = std::min(static_cast<uint64_t>(grid.span_high(a)), grid.union_box[a].hi);
  }
}
inline void active_node_box(const StructureIndexGrid& grid, IndexRange out[3]) {
  for (int a = 0; a < 3; ++a) {
    out[a].lo = std::max(static_cast<uint64_t>(grid.span_low(a)), grid.union_box[a].lo);
    out[a].hi = std::min(static_cast<uint64_t>(grid.span_high(a)) + 1, grid.union_box[a].hi);
  }
}

// The loop of the conformal and edge singularity regions over `box`: the
// axis of largest extent outer, the cyclically next one second (see
// choose_collapse_order), whole inner rows.
inline JobLoop collapsed_loop(const IndexRange box[3]) {
  const CollapseOrder c = choose_collapse_order(box);
  return ordered_loop(box, c.order[0], c.order[1], c.order[2]);
}

// The fewest iterations the per-cell pass is cut into, for an even share of
// the work among the threads of a dynamic schedule.
inline constexpr uint64_t CELL_PASS_MIN_ITERATIONS = 1024;

// The loop of the per-cell pass over `box`: x outer, y second, z inner, the
// order in which the results and the index grid are stored (x slowest, z
// fastest), so that consecutive cells of an iteration read and write
// neighbouring memory. The order is free: every cell is computed by exactly
// one iteration from inputs that no iteration writes, each in a fixed order
// of its own, so neither the visiting order nor the split of the rows changes
// a bit of any result. When the box has fewer x-y rows than
// CELL_PASS_MIN_ITERATIONS, each z row is cut into runs of one length (the
// last may be shorter) so that the iterations still number at least that
// many, or one per cell in a smaller box.
inline JobLoop storage_order_loop(const IndexRange box[3]) {
  JobLoop loop = ordered_loop(box, 0, 1, 2);
  const uint64_t rows = collapsed_iterations(box[0], box[1]);
  const uint64_t length = box[2].extent();
  if (rows > 0 && rows < CELL_PASS_MIN_ITERATIONS && length > 1) {
    const uint64_t runs = (CELL_PASS_MIN_ITERATIONS + rows - 1) / rows;
    loop.inner_block = std::max<uint64_t>(1, length / runs);
  }
  return loop;
}

// The per-cell pass over `box` (in compute_subdomain the active cell box of
// `grid`), every visited cell handed to `sink`.
inline CellPassJob make_cell_pass_job(const SubpixelSettings* settings, const Simulation& sim,
                                      const StructureIndexGrid& grid, CoefficientSink& sink,
                                      const ConformalMetalData& conformal,
                                      const GridCoordinates& coords, const IndexRange box[3]) {
  CellPassJob job;
  job.settings = settings;
  job.sim = &sim;
  job.grid = &grid;
  job.sink = &sink;
  job.conformal = &conformal;
  job.coords = &coords;
  job.loop = storage_order_loop(box);
  return job;
}

// The edge singularity pass over the active node box of `grid`, the nodes
// read from span low to span high + 1 on each axis of a grid of num_cells.
inline EdgeSingularityJob make_edge_singularity_job(
    const Simulation& sim, const StructureIndexGrid& grid, ConformalMetalData& conformal,
    const float* mid_frequency, const GridCoordinates& coords, const uint64_t num_cells[3]) {
  EdgeSingularityJob job;
  job.sim = &sim;
  job.grid = &grid;
  job.conformal = &conformal;
  job.mid_frequency = mid_frequency;
  job.coords = &coords;
  for (int a = 0; a < 3; ++a) {
    job.num_cells[a] = num_cells[a];
    job.node_range[a][0] = grid.span_low(a);
    job.node_range[a][1] = grid.span_high(a) + 1;
  }
  IndexRange box[3];
  active_node_box(grid, box);
  job.loop = collapsed_loop(box);
  return job;
}

// The conformal metal pass over `box`, the active cell box of `grid`.
inline ConformalPassJob make_conformal_pass_job(const Simulation& sim,
                                                const StructureIndexGrid& grid,
                                                const SubpixelSettings* settings,
                                                ConformalMetalData& conformal,
                                                const GridCoordinates& coords, IndexRange box[3]) {
  ConformalPassJob job;
  job.sim = &sim;
  job.grid = &grid;
  job.settings = settings;
  job.conformal = &conformal;
  job.coords = &coords;
  for (int i = 0; i < 6; ++i) job.span[i] = grid.span[i];
  active_cell_box(grid, box);
  job.loop = collapsed_loop(box);
  return job;
}

}  // namespace vexlam
