#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "subpixel/job_loop.h"
#include "subpixel/stencils.h"
#include "subpixel/structure_index_grid.h"
#include "subpixel/yee_grid.h"

namespace vexlam {

class Geometry;
struct Point3;
struct Simulation;
struct Structure;

// Which structures one rasteriser call paints.
enum RasterMode : int32_t {
  RASTER_ALL_STRUCTURES = 0,
  RASTER_EXCEPT_MODAL_FRAMES = 1,  // all whose is_modal_pec_frame is false
  RASTER_MODAL_FRAMES_ONLY = 2,
};

// The sample positions of one axis over the node range of a structure
// image, in sample order: (nodes.lo, half 0), (nodes.lo, half 1),
// (nodes.lo + 1, half 0), ... Each position is the coordinate as the
// rasteriser tests it: the node's boundary (half 0) or centre (half 1),
// wrapped on a periodic axis, then clamped to the axis's clipping planes.
// A point's wrap and clamp act on each coordinate alone, so a sample's
// point is made of its three axes' positions. skipped marks the positions
// whose wrap moved them the way the image is shifted: the base copy (or
// another image) paints the samples there.
struct RasterAxisSamples {
  IndexRange nodes;
  int64_t first_sample = 0;  // index along the axis of (nodes.lo, half 0)
  std::vector<double> position;
  std::vector<uint8_t> skipped;
};

// Input of one parallel region of the rasteriser: a box of nodes of one
// structure image (the loop, whole inner rows) and the halves painted along
// each axis. Read-only for the region; `axes` cover at least the box.
struct RasterJob {
  StructureIndexGrid* grid = nullptr;
  const Geometry* geometry = nullptr;
  int32_t structure_index = -1;             // the value painted
  const RasterAxisSamples* axes = nullptr;  // x, y, z
  int32_t half_lo[3] = {0, 0, 0};           // halves [half_lo, half_hi) per axis
  int32_t half_hi[3] = {2, 2, 2};
  JobLoop loop;
};

// Moves a world point by at most one period along each periodic axis into
// [lo - t, hi - t) (t the simulation's bounds tolerance); `shift` receives
// what was added per axis (0 on the others).
void wrap_periodic_point(Point3& shift, const Simulation& sim, Point3& point);

// Paints `structures` (in list order, later ones over earlier ones) onto the
// index grid together with their periodic images, and grows the grid's union
// box by the node boxes of every image visited. An image is painted by one
// region, or, for a geometry that needs slices, by one region per plane
// across its slice axis, the plane's slice prepared on the calling thread
// before its region. The runtime's thread count is set from *thread_count
// before every region. An exception thrown inside a region is rethrown here
// after the region.
void rasterize_structures(StructureIndexGrid& grid, const YeeGrid& yee,
                          const std::vector<std::shared_ptr<Structure>>& structures,
                          const int64_t* thread_count, const Simulation& sim, RasterMode mode);

// The body of one rasteriser region: for_each_job_index over the job's box;
// each node tests the samples of its halves and writes the structure index
// into those the geometry contains (with recompute_slice false). Call it
// from every thread of a region (or alone outside one); an exception of an
// iteration leaves it after the loop's barrier, so a region must catch it
// (run_region does).
void rasterize_structure_plane(const RasterJob& job);

}  // namespace vexlam
