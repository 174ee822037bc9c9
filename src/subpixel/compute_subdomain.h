#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "subpixel/frequency_result.h"
#include "subpixel/subpixel_settings.h"
#include "subpixel/yee_grid.h"

namespace vexlam {

struct Simulation;
struct StructureIndexGrid;
struct ConformalMetalData;
struct GridCoordinates;
class CoefficientSink;

// Computes the CellCoefficients of every cell of one subdomain at every
// frequency. span: x0, x1, y0, y1, z0, z1 (half-open absolute cell ranges).
// results must be empty; it is left with one FrequencyResult per frequency.
// thread_count is read through the pointer before every parallel region.
void compute_subdomain(const SubpixelSettings* settings, const int64_t* thread_count,
                       const YeeGrid& yee, const Simulation& sim,
                       const std::array<int64_t, 6>& span, const std::vector<float>& frequencies,
                       std::vector<FrequencyResult>& results);

// The steps of compute_subdomain, each on its own so that the benchmark can
// time them. compute_subdomain runs exactly these, in this order: the
// results, the index grid, rasterize_structures (all structures, or all but
// the modal PEC frames when modal_frames_painted_apart), the conformal metal
// passes, the per-cell pass (releasing the index grid behind it),
// fill_unvisited_cells. thread_count is the driver's, read through the
// pointer before every parallel region.

// One FrequencyResult per frequency with the span's cell counts; the memory
// check before each. The cells are allocated but not written:
// fill_unvisited_cells and the per-cell pass give every cell its value, each
// from the threads of its own region. results is replaced.
void size_frequency_results(std::vector<FrequencyResult>& results,
                            const std::array<int64_t, 6>& span, size_t frequency_count);

// The index grid of the span (dims, span, empty union box), every sample -1,
// written by a team of the per-cell pass's size; the memory check before the
// samples are allocated.
void size_structure_index_grid(StructureIndexGrid& grid, const std::array<int64_t, 6>& span,
                               const int64_t* thread_count);

// Whether the modal PEC frames are painted after the edge singularity pass
// instead of with the other structures: conformal metal, an edge singularity
// correction and at least one frame.
bool modal_frames_painted_apart(const Simulation& sim);

// Only with conformal metal: sizes `conformal`, runs the edge singularity
// pass (with a correction flag and frequencies), paints the modal PEC frames
// when they were left out, runs the conformal metal pass and the two
// post-passes. Does nothing otherwise.
void run_conformal_metal_stage(const SubpixelSettings* settings, const int64_t* thread_count,
                               const YeeGrid& yee, const Simulation& sim,
                               const std::vector<float>& frequencies, const GridCoordinates& coords,
                               StructureIndexGrid& grid, ConformalMetalData& conformal);

// Sets every cell of every result that lies outside the active cell box of
// the grid's current union box (the cells the per-cell pass does not visit)
// to the identity value, with the per-cell pass's team. results are those of
// size_frequency_results for the grid's span.
void fill_unvisited_cells(std::vector<FrequencyResult>& results, const StructureIndexGrid& grid,
                          const int64_t* thread_count);

// What the per-cell stage leaves of the index grid: all of it, or (for the
// last reader of the grid) only the planes of its last slab, the memory of
// every other plane given back to the system (those samples read as 0; the
// union box stays, for fill_unvisited_cells).
enum class GridAfterCellPass { KEPT, RELEASED };

// How the per-cell stage sweeps the active cell box when it releases the
// grid: in slabs along x, lowest first, the planes of samples below a
// finished slab released, the cells outside the box filled after the stage.
// The end (exclusive cell index) of every slab, in order: each slab reaches
// as far as the results written by its end and the sample planes still held
// through it stay within the size of all of `results` (the size the
// subdomain reaches in the end anyway), and is at least one cell plane.
// The part of the box left after each slab shrinks by about the ratio of
// the grid to the results: with one frequency and a box that fills the
// subdomain a handful of slabs, with several frequencies a first slab of
// nearly the whole box and a few thin ones. A box small enough beside the
// subdomain, or no results at all, takes one slab.
std::vector<uint64_t> cell_sweep_slab_ends(const StructureIndexGrid& grid,
                                           const std::vector<FrequencyResult>* results);

// The first x plane of samples above every plane the cells of the active
// cell box read (0 for an empty box).
int64_t cell_sweep_top_plane(const StructureIndexGrid& grid);

// The per-cell pass over the active cell box of the grid's current union
// box; every visited cell goes to the sink. With RELEASED the box is swept
// in the slabs of cell_sweep_slab_ends for the sink's results and the grid
// released behind them.
void run_subpixel_cell_stage(const SubpixelSettings* settings, const int64_t* thread_count,
                             const Simulation& sim, StructureIndexGrid& grid, CoefficientSink& sink,
                             const ConformalMetalData& conformal, const GridCoordinates& coords,
                             GridAfterCellPass after);

}  // namespace vexlam
