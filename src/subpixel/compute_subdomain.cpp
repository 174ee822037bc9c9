#include "subpixel/compute_subdomain.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "model/simulation.h"
#include "subpixel/cell_pass_job.h"
#include "subpixel/coefficient_sink.h"
#include "subpixel/collapse_order.h"
#include "subpixel/conformal_metal_data.h"
#include "subpixel/conformal_metal_pass.h"
#include "subpixel/conformal_post_passes.h"
#include "subpixel/edge_singularity_pass.h"
#include "subpixel/memory_check.h"
#include "subpixel/region_failure.h"
#include "subpixel/stencils.h"
#include "subpixel/structure_index_grid.h"
#include "subpixel/structure_rasterizer.h"
#include "subpixel/subpixel_cell_pass.h"
#include "subpixel/thread_team.h"

namespace vexlam {

namespace {

// The engine reads its coordinate lists up to node span high (+ 1 for the
// index grid's last node, which is never positioned), so a span must lie
// inside the grid; the driver refuses other spans before it gets here.
void check_span(const YeeGrid& yee, const std::array<int64_t, 6>& span) {
  static const char* const names[3] = {"x", "y", "z"};
  for (int a = 0; a < 3; ++a) {
    const uint64_t n = yee.num_cells[a];
    if (yee.boundaries[a].size() != n + 1 || yee.centers[a].size() != n + 1) {
      throw std::invalid_argument(std::string("grid axis ") + names[a] + " holds " +
                                  std::to_string(yee.boundaries[a].size()) + " boundaries and " +
                                  std::to_string(yee.centers[a].size()) + " centres for " +
                                  std::to_string(n) + " cells");
    }
    const int64_t lo = span[2 * a], hi = span[2 * a + 1];
    if (lo < 0 || hi < lo || static_cast<uint64_t>(hi) > n) {
      throw std::invalid_argument(std::string("subdomain span along ") + names[a] + " [" +
                                  std::to_string(lo) + ", " + std::to_string(hi) +
                                  ") is not inside the grid's " + std::to_string(n) + " cells");
    }
  }
}

// The cells of a span (x0, x1, y0, y1, z0, z1) along `axis`; the span is
// checked to be ordered.
uint64_t span_cells(const int64_t* span, int axis) {
  return static_cast<uint64_t>(span[2 * axis + 1] - span[2 * axis]);
}

// The memory estimate of a d0 x d1 x d2 array: its element count times the
// bytes per element, in double. The count is multiplied in double rather than
// in 64 bits so that an array too large for any address space still warns
// instead of wrapping to a small figure; while the product of the first two
// counts stays below 2^53 the figure equals the exact count converted once.
double estimate(uint64_t d0, uint64_t d1, uint64_t d2, double bytes) {
  return static_cast<double>(d0) * static_cast<double>(d1) * static_cast<double>(d2) * bytes;
}

// d0 * d1 * d2 elements of `bytes` bytes each; an array that no address
// space can hold is an allocation failure.
size_t element_count(uint64_t d0, uint64_t d1, uint64_t d2, size_t bytes) {
  uint64_t count = 0;
  if (__builtin_mul_overflow(d0, d1, &count) || __builtin_mul_overflow(count, d2, &count) ||
      count > std::numeric_limits<size_t>::max() / bytes) {
    throw std::bad_alloc();
  }
  return static_cast<size_t>(count);
}

// Sets the runtime's thread count before a region and returns the team size
// that the cell and conformal regions ask for: one thread when the count is
// at most 1, else the runtime default.
int prepare_region(const int64_t* thread_count) {
  omp_set_num_threads(runtime_thread_count(thread_count));
  return *thread_count <= 1 ? 1 : omp_get_max_threads();
}

bool edge_correction_requested(const Simulation& sim) {
  const SubpixelMethods& methods = sim.subpixel_method;
  return methods.pec_edge_singularity_correction || methods.lossy_metal_edge_singularity_correction;
}

bool any_modal_frame(const Simulation& sim) {
  for (const auto& s : sim.structures) {
    if (s && s->is_modal_pec_frame) return true;
  }
  return false;
}

void size_conformal_data(ConformalMetalData& data, uint64_t nx, uint64_t ny, uint64_t nz) {
  data.cell_dims[0] = static_cast<int64_t>(nx);
  data.cell_dims[1] = static_cast<int64_t>(ny);
  data.cell_dims[2] = static_cast<int64_t>(nz);
  data.has_records = false;
  data.records.clear();
  check_available_memory(estimate(nx, ny, nz, 12.0));
  data.index_words.assign(static_cast<int64_t>(nx), static_cast<int64_t>(ny),
                          static_cast<int64_t>(nz));
  check_available_memory(estimate(nx, ny, nz, 12.0));
  data.flag_bytes.assign(static_cast<int64_t>(nx), static_cast<int64_t>(ny),
                         static_cast<int64_t>(nz));
  check_available_memory(estimate(nx + 1, ny + 1, nz + 1, 4.0));
  data.edge_words.assign(static_cast<int64_t>(nx + 1), static_cast<int64_t>(ny + 1),
                         static_cast<int64_t>(nz + 1));
}

}  // namespace

void size_frequency_results(std::vector<FrequencyResult>& results,
                            const std::array<int64_t, 6>& span, size_t frequency_count) {
  const uint64_t nx = span_cells(span.data(), 0);
  const uint64_t ny = span_cells(span.data(), 1);
  const uint64_t nz = span_cells(span.data(), 2);
  results.clear();
  results.reserve(frequency_count);
  for (size_t f = 0; f < frequency_count; ++f) {
    check_available_memory(estimate(nx, ny, nz, 144.0));
    const size_t cells = element_count(nx, ny, nz, sizeof(CellCoefficients));
    FrequencyResult& r = results.emplace_back();
    r.nx = static_cast<int64_t>(nx);
    r.ny = static_cast<int64_t>(ny);
    r.nz = static_cast<int64_t>(nz);
    // No page is touched here: the cells outside the active box get their
    // identity from fill_unvisited_cells, the others their first (and only)
    // write from the per-cell pass, each by a thread of that region.
    r.cells.resize_unwritten(cells);
  }
}

void size_structure_index_grid(StructureIndexGrid& grid, const std::array<int64_t, 6>& span,
                               const int64_t* thread_count) {
  const uint64_t nx = span_cells(span.data(), 0);
  const uint64_t ny = span_cells(span.data(), 1);
  const uint64_t nz = span_cells(span.data(), 2);
  grid = StructureIndexGrid();
  grid.dims[0] = static_cast<int64_t>(2 * nx + 4);
  grid.dims[1] = static_cast<int64_t>(2 * ny + 4);
  grid.dims[2] = static_cast<int64_t>(2 * nz + 4);
  for (int i = 0; i < 6; ++i) grid.span[i] = span[i];
  check_available_memory(estimate(2 * nx + 4, 2 * ny + 4, 2 * nz + 4, 4.0));
  grid.samples.resize_unwritten(element_count(2 * nx + 4, 2 * ny + 4, 2 * nz + 4, sizeof(int32_t)));
  // Every sample is -1 whichever thread writes it, so the split is free: each
  // thread of the team writes (and first touches) one contiguous run of x
  // planes.
  const uint64_t planes = 2 * nx + 4;
  const size_t plane = static_cast<size_t>(grid.dims[1] * grid.dims[2]);
  int32_t* samples = grid.samples.data();
  run_region(prepare_region(thread_count), [samples, planes, plane] {
#pragma omp for schedule(static)
    for (uint64_t x = 0; x < planes; ++x) {
      std::fill_n(samples + x * plane, plane, int32_t{-1});
    }
  });
}

bool modal_frames_painted_apart(const Simulation& sim) {
  return sim.has_conformal_metal && edge_correction_requested(sim) && any_modal_frame(sim);
}

void run_conformal_metal_stage(const SubpixelSettings* settings, const int64_t* thread_count,
                               const YeeGrid& yee, const Simulation& sim,
                               const std::vector<float>& frequencies, const GridCoordinates& coords,
                               StructureIndexGrid& grid, ConformalMetalData& conformal) {
  if (!sim.has_conformal_metal) return;
  size_conformal_data(conformal, span_cells(grid.span, 0), span_cells(grid.span, 1),
                      span_cells(grid.span, 2));

  if (edge_correction_requested(sim)) {
    // Without frequencies no coefficient is stored, and there is no
    // mid-band frequency for the edge weights: the pass has nothing to do.
    if (!frequencies.empty()) {
      const float mid_frequency = (frequencies.front() + frequencies.back()) * 0.5f;
      const EdgeSingularityJob job =
          make_edge_singularity_job(sim, grid, conformal, &mid_frequency, coords, yee.num_cells);
      // This region asks for the runtime default team.
      omp_set_num_threads(runtime_thread_count(thread_count));
      run_region(omp_get_max_threads(), [&job] { edge_singularity_pass(job); });
    }
    if (modal_frames_painted_apart(sim)) {
      rasterize_structures(grid, yee, sim.structures, thread_count, sim, RASTER_MODAL_FRAMES_ONLY);
    }
  }

  IndexRange box[3];
  const ConformalPassJob job = make_conformal_pass_job(sim, grid, settings, conformal, coords, box);
  const int team = prepare_region(thread_count);
  run_region(team, [&job] { conformal_metal_pass(job); });
  adjust_conformal_fractions(sim, conformal);
  if (conformal.has_records && !box[0].empty() && !box[1].empty() && !box[2].empty()) {
    equalise_shared_sides(conformal, box, grid.span_low(0), grid.span_low(1), grid.span_low(2));
  }
}

void fill_unvisited_cells(std::vector<FrequencyResult>& results, const StructureIndexGrid& grid,
                          const int64_t* thread_count) {
  if (results.empty()) return;
  IndexRange box[3];
  active_cell_box(grid, box);
  const uint64_t n[3] = {static_cast<uint64_t>(results.front().nx),
                         static_cast<uint64_t>(results.front().ny),
                         static_cast<uint64_t>(results.front().nz)};
  // The box in the subdomain's own cell indices, both ends cut to [0, n]
  // (an empty box may lie beyond the span): along an axis where the box is
  // empty lo >= hi, so no cell there counts as visited.
  uint64_t lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    const uint64_t low = static_cast<uint64_t>(grid.span_low(a));
    lo[a] = std::min(box[a].lo - low, n[a]);  // box lo >= span low
    hi[a] = box[a].hi > low ? std::min(box[a].hi - low, n[a]) : 0;
  }
  const CellCoefficients vacuum;
  const uint64_t rows = n[0] * n[1];
  // Each z row is written by one thread; what a cell holds does not depend
  // on which thread writes it, so any split of the rows gives the same bits.
  run_region(prepare_region(thread_count), [&] {
#pragma omp for schedule(static)
    for (uint64_t row = 0; row < rows; ++row) {
      const uint64_t i = row / n[1], j = row % n[1];
      const bool crosses_box = i >= lo[0] && i < hi[0] && j >= lo[1] && j < hi[1];
      for (FrequencyResult& r : results) {
        CellCoefficients* cells = r.cells.data() + row * n[2];
        if (crosses_box) {
          std::fill(cells, cells + lo[2], vacuum);
          std::fill(cells + std::max(lo[2], hi[2]), cells + n[2], vacuum);
        } else {
          std::fill(cells, cells + n[2], vacuum);
        }
      }
    }
  });
}

int64_t cell_sweep_top_plane(const StructureIndexGrid& grid) {
  IndexRange box[3];
  active_cell_box(grid, box);
  if (box[0].empty()) return 0;
  return grid.sample_index(0, static_cast<int64_t>(box[0].hi - 1), 0) +
         cell_stencil_x_offsets().highest + 1;
}

std::vector<uint64_t> cell_sweep_slab_ends(const StructureIndexGrid& grid,
                                           const std::vector<FrequencyResult>* results) {
  IndexRange box[3];
  active_cell_box(grid, box);
  std::vector<uint64_t> ends;
  if (box[0].empty()) return ends;
  // In bytes: the results of one x plane of the box's cells (every
  // frequency), one x plane of samples, and all the results.
  double cells = 0.0, box_plane = 0.0;
  if (results != nullptr) {
    for (const FrequencyResult& r : *results) cells += static_cast<double>(r.cells.size());
    box_plane = static_cast<double>(results->size()) * static_cast<double>(box[1].extent()) *
                static_cast<double>(box[2].extent()) * sizeof(CellCoefficients);
  }
  const double all_results = cells * sizeof(CellCoefficients);
  const double sample_plane =
      static_cast<double>(grid.dims[1]) * static_cast<double>(grid.dims[2]) * sizeof(int32_t);
  const int64_t top = cell_sweep_top_plane(grid);
  const uint64_t lo = box[0].lo, hi = box[0].hi;
  for (uint64_t x0 = lo; x0 < hi;) {
    uint64_t end = hi;
    if (box_plane > 0.0) {
      const int64_t held = top - grid.sample_index(0, static_cast<int64_t>(x0), 0);
      const double planes =
          std::floor((all_results - sample_plane * static_cast<double>(held)) / box_plane);
      if (!(planes > static_cast<double>(x0 - lo))) {
        end = x0 + 1;
      } else if (planes < static_cast<double>(hi - lo)) {
        end = lo + static_cast<uint64_t>(planes);
      }
    }
    ends.push_back(end);
    x0 = end;
  }
  return ends;
}

void run_subpixel_cell_stage(const SubpixelSettings* settings, const int64_t* thread_count,
                             const Simulation& sim, StructureIndexGrid& grid, CoefficientSink& sink,
                             const ConformalMetalData& conformal, const GridCoordinates& coords,
                             GridAfterCellPass after) {
  IndexRange box[3];
  active_cell_box(grid, box);
  if (box[0].empty()) return;
  const bool release = after == GridAfterCellPass::RELEASED;
  const auto first_plane = [&grid](uint64_t x) {
    return grid.sample_index(0, static_cast<int64_t>(x), 0);
  };
  if (release) {
    // The planes on either side of the box in x are never read.
    grid.release_sample_planes(0, first_plane(box[0].lo));
    grid.release_sample_planes(cell_sweep_top_plane(grid), grid.dims[0]);
  }
  const std::vector<uint64_t> ends =
      release ? cell_sweep_slab_ends(grid, sink.results) : std::vector<uint64_t>{box[0].hi};
  const int team = prepare_region(thread_count);
  uint64_t x0 = box[0].lo;
  for (const uint64_t end : ends) {
    const IndexRange slab[3] = {{x0, end}, box[1], box[2]};
    const CellPassJob job = make_cell_pass_job(settings, sim, grid, sink, conformal, coords, slab);
    run_region(team, [&job] { subpixel_cell_pass(job); });
    x0 = end;
    // A cell reads no x plane of samples below its own node's, so the
    // planes below the next slab's first node are read no more.
    static_assert(cell_stencil_x_offsets().lowest == 0);
    if (release) grid.release_sample_planes(0, first_plane(x0));
  }
}

void compute_subdomain(const SubpixelSettings* settings, const int64_t* thread_count,
                       const YeeGrid& yee, const Simulation& sim,
                       const std::array<int64_t, 6>& span, const std::vector<float>& frequencies,
                       std::vector<FrequencyResult>& results) {
  check_span(yee, span);

  // The sink that evaluates and stores each visited cell.
  CoefficientSink sink(&sim, sim.has_conformal_metal || sim.has_pmc, &frequencies, &results,
                       span[0], span[2], span[4]);

  // One result per frequency, its cells not yet written.
  size_frequency_results(results, span, frequencies.size());

  // The modal PEC frames are painted apart when the edge singularity pass
  // must not see them.
  const bool split = modal_frames_painted_apart(sim);

  // The structure index grid, every sample -1.
  StructureIndexGrid grid;
  size_structure_index_grid(grid, span, thread_count);

  // Paint the structures onto the index grid (the modal frames later when
  // they are painted apart).
  rasterize_structures(grid, yee, sim.structures, thread_count, sim,
                       split ? RASTER_EXCEPT_MODAL_FRAMES : RASTER_ALL_STRUCTURES);

  // The conformal metal data: the edge words at the nodes, then the faces'
  // records and flags, their fractions adjusted and shared sides equalised.
  const GridCoordinates coords = GridCoordinates::of(yee);
  ConformalMetalData conformal;
  run_conformal_metal_stage(settings, thread_count, yee, sim, frequencies, coords, grid, conformal);

  // The per-cell pass over the active cell box of the current union box.
  // The index grid is read by nothing after this pass, so the pass gives its
  // memory back as it goes; the cells it does not visit get the identity
  // after it (the two write different cells), when the grid is gone.
  run_subpixel_cell_stage(settings, thread_count, sim, grid, sink, conformal, coords,
                          GridAfterCellPass::RELEASED);
  fill_unvisited_cells(results, grid, thread_count);
}

}  // namespace vexlam
