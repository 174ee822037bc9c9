#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "driver/yee_grid.h"
#include "subpixel/collapse_order.h"
#include "subpixel/region_failure.h"
#include "subpixel/stencils.h"
#include "subpixel/structure_index_grid.h"

namespace vexlam {

struct Point3;
struct Simulation;
struct Structure;

// Which structures one rasteriser call paints.
enum RasterMode : int32_t {
  RASTER_ALL_STRUCTURES = 0,
  RASTER_EXCEPT_MODAL_FRAMES = 1,  // all whose is_modal_pec_frame is false
  RASTER_MODAL_FRAMES_ONLY = 2,
};

// Input of one parallel region of the rasteriser: one plane of one structure
// image. Read-only for the region.
struct RasterJob {
  StructureIndexGrid* grid = nullptr;
  std::shared_ptr<Structure> structure;
  int32_t structure_index = -1;        // the value painted
  const GridCoordinates* coords = nullptr;
  int64_t node_range[3][2] = {{0, 0}, {0, 0}, {0, 0}};  // (span low, span high + 1)
  const Simulation* sim = nullptr;
  int32_t image_shift[3] = {0, 0, 0};  // periods added along x, y, z: -1, 0 or +1
  int32_t order[3] = {0, 1, 2};        // slice axis, outer in-plane, second in-plane
  int32_t position[3] = {0, 1, 2};     // position of x, y, z in order
  int64_t slice_node = 0;
  double slice_coord = 0.0;
  IndexRange outer_range;
  IndexRange second_range;
  int32_t slice_half = 0;
  bool wrap = false;                   // some axis of the simulation is periodic
  bool is_image = false;               // image_shift is not (0, 0, 0)
  RegionFailure* failure = nullptr;    // where an iteration leaves an exception
};

// Moves a world point by at most one period along each periodic axis into
// [lo - t, hi - t) (t the simulation's bounds tolerance); `shift` receives
// what was added per axis (0 on the others).
void wrap_periodic_point(Point3& shift, const Simulation& sim, Point3& point);

// Paints `structures` (in list order, later ones over earlier ones) onto the
// index grid together with their periodic images, and grows the grid's union
// box by the node boxes of every image visited. Prepares the slices of
// geometries that need them plane by plane on the calling thread; every
// region runs with the runtime's thread count set from *thread_count.
// An exception thrown inside a region is rethrown here after the region.
void rasterize_structures(StructureIndexGrid& grid, const YeeGrid& yee,
                          const std::vector<std::shared_ptr<Structure>>& structures,
                          const int64_t* thread_count, const Simulation& sim, RasterMode mode);

// The body of one rasteriser region: a worksharing loop (dynamic schedule,
// chunk 1) over the plane's collapsed in-plane node pairs, four samples per
// pair. Call it from every thread of the region (or alone outside one).
void rasterize_structure_plane(const RasterJob& job);

}  // namespace vexlam
