#include "subpixel/structure_rasterizer.h"

#include <omp.h>

#include <algorithm>

#include "geometry/geometry.h"
#include "geometry/point.h"
#include "geometry/transform.h"
#include "model/medium_model.h"
#include "model/simulation.h"
#include "subpixel/extrusion_clipping.h"
#include "subpixel/region_failure.h"
#include "subpixel/thread_team.h"

namespace vexlam {

namespace {

// Moves one coordinate of periodic axis a by at most one period into
// [lo - t, hi - t); returns what was added (0 when it stays).
double wrap_periodic_coordinate(const Simulation& sim, int a, double& x) {
  const double t = sim.bounds_tolerance;
  const double lo = sim.simulation_bounds[a][0];
  const double hi = sim.simulation_bounds[a][1];
  const double size = sim.simulation_size[a];
  if (x >= hi - t) {
    x -= size;
    return -size;
  }
  if (x < lo - t) {
    x += size;
    return size;
  }
  return 0.0;
}

}  // namespace

void wrap_periodic_point(Point3& shift, const Simulation& sim, Point3& point) {
  shift = Point3{0.0, 0.0, 0.0};
  for (int a = 0; a < 3; ++a) {
    if (sim.periodic_boundary[a]) shift[a] = wrap_periodic_coordinate(sim, a, point[a]);
  }
}

namespace {

// One axis of the grid as the rasteriser reads it.
struct RasterAxis {
  std::span<const float> boundaries;
  std::span<const float> centers;
  uint64_t n = 0;           // cell count
  bool increasing = false;  // centres nondecreasing: the searches may bisect

  // First node k with centers[k] >= m (comparison in double), n + 1 when none.
  uint64_t first_center_at_or_above(double m) const {
    if (increasing) {
      const auto it = std::partition_point(centers.begin(), centers.end(),
                                           [m](float c) { return !(static_cast<double>(c) >= m); });
      return static_cast<uint64_t>(it - centers.begin());
    }
    for (uint64_t k = 0; k <= n; ++k) {
      if (static_cast<double>(centers[k]) >= m) return k;
    }
    return n + 1;
  }
  // First node k with centers[k] > M, n + 1 when none.
  uint64_t first_center_above(double m) const {
    if (increasing) {
      const auto it = std::partition_point(centers.begin(), centers.end(),
                                           [m](float c) { return !(static_cast<double>(c) > m); });
      return static_cast<uint64_t>(it - centers.begin());
    }
    for (uint64_t k = 0; k <= n; ++k) {
      if (static_cast<double>(centers[k]) > m) return k;
    }
    return n + 1;
  }

  // Node range of a box's extent [m, M] along the axis, widened by one node
  // on each side when it is not empty.
  IndexRange node_range(double m, double M) const {
    IndexRange r;
    r.lo = first_center_at_or_above(m);
    if (r.lo > 0 && r.lo <= n + 1 && static_cast<double>(boundaries[r.lo - 1]) >= m) r.lo -= 1;
    r.hi = first_center_above(M);
    if (r.lo < r.hi) {
      if (r.lo > 0) r.lo -= 1;
      if (r.hi < n) r.hi += 1;
    }
    return r;
  }
};

bool nondecreasing(std::span<const float> v) {
  // Written so that a NaN entry counts as out of order.
  for (size_t i = 1; i < v.size(); ++i) {
    if (!(v[i - 1] <= v[i])) return false;
  }
  return true;
}

bool wanted(const Structure& s, RasterMode mode) {
  if (mode == RASTER_EXCEPT_MODAL_FRAMES) return !s.is_modal_pec_frame;
  if (mode == RASTER_MODAL_FRAMES_ONLY) return s.is_modal_pec_frame;
  return true;
}

// A structure whose medium is custom on all three components gets no
// periodic images.
bool images_forbidden(const Structure& s, const Simulation& sim) {
  if (!is_medium_position(s.medium_index)) return false;
  const size_t m = static_cast<size_t>(s.medium_index);
  return m < sim.media.size() && sim.media[m] && sim.media[m]->is_uniformly(CUSTOM);
}

// The product of three extents, saturated (only compared with small limits).
uint64_t node_count(const IndexRange r[3]) {
  uint64_t count = 0;
  if (__builtin_mul_overflow(r[0].extent(), r[1].extent(), &count) ||
      __builtin_mul_overflow(count, r[2].extent(), &count)) {
    return UINT64_MAX;
  }
  return count;
}

// The samples of one node of the job's box: every half the job paints on
// each axis, skipping those left to another copy. What the loop reads is
// taken into locals first: the geometry call could otherwise make the
// compiler load it again for every sample.
void paint_node(const RasterJob& job, int64_t i, int64_t j, int64_t k) {
  const Geometry& geometry = *job.geometry;
  const Matrix4 to_local = geometry.to_local.forward;
  const double tolerance_scale = geometry.tolerance_scale;
  const int32_t value = job.structure_index;
  StructureIndexGrid& grid = *job.grid;
  int32_t* const samples = grid.samples.data();
  const RasterAxisSamples& ax = job.axes[0];
  const RasterAxisSamples& ay = job.axes[1];
  const RasterAxisSamples& az = job.axes[2];
  const size_t bx = 2 * static_cast<size_t>(static_cast<uint64_t>(i) - ax.nodes.lo);
  const size_t by = 2 * static_cast<size_t>(static_cast<uint64_t>(j) - ay.nodes.lo);
  const size_t bz = 2 * static_cast<size_t>(static_cast<uint64_t>(k) - az.nodes.lo);
  const double* const z_position = az.position.data();
  const uint8_t* const z_skipped = az.skipped.data();
  const int64_t first_z = az.first_sample;
  const int32_t hz_lo = job.half_lo[2], hz_hi = job.half_hi[2];
  for (int32_t hx = job.half_lo[0]; hx < job.half_hi[0]; ++hx) {
    const size_t tx = bx + static_cast<size_t>(hx);
    if (ax.skipped[tx]) continue;
    const double x = ax.position[tx];
    const int64_t sx = ax.first_sample + static_cast<int64_t>(tx);
    for (int32_t hy = job.half_lo[1]; hy < job.half_hi[1]; ++hy) {
      const size_t ty = by + static_cast<size_t>(hy);
      if (ay.skipped[ty]) continue;
      const double y = ay.position[ty];
      // The flat position of the row's first sample: the row runs along z.
      const int64_t row = grid.flat_index(sx, ay.first_sample + static_cast<int64_t>(ty), 0);
      for (int32_t hz = hz_lo; hz < hz_hi; ++hz) {
        const size_t tz = bz + static_cast<size_t>(hz);
        if (z_skipped[tz]) continue;
        const Point3 p{x, y, z_position[tz]};
        const double tol = point_tolerance(p) * tolerance_scale;
        const Point3 local = transform_point(p, to_local);
        if (geometry.contains(local, false, tol)) {
          samples[static_cast<size_t>(row + first_z + static_cast<int64_t>(tz))] = value;
        }
      }
    }
  }
}

}  // namespace

void rasterize_structure_plane(const RasterJob& job) {
  for_each_job_index(job.loop,
                     [&job](int64_t i, int64_t j, int64_t k) { paint_node(job, i, j, k); });
}

namespace {

// What every structure's rasterisation reads, gathered once per call.
struct RasterContext {
  StructureIndexGrid& grid;
  const GridCoordinates& coords;
  const Simulation& sim;
  const int64_t* thread_count;
  RasterAxis axes[3];
  int64_t span_nodes[3][2];  // the span's nodes per axis: (low, high + 1)
  // Whether the grid reaches the simulation bound on the lower (0) or the
  // upper (1) side of a periodic axis: only then are images made there.
  bool image_side[3][2];
  // The sample positions of the image being painted, reused from image to
  // image so that only a larger image allocates.
  RasterAxisSamples samples[3];
};

// Fills the axes, the span's node ranges and the image sides.
void set_up_context(RasterContext& ctx, const YeeGrid& yee) {
  const Simulation& sim = ctx.sim;
  for (int a = 0; a < 3; ++a) {
    RasterAxis& ax = ctx.axes[a];
    ax.boundaries = ctx.coords.boundaries(a);
    ax.centers = ctx.coords.centers(a);
    ax.n = yee.num_cells[a];
    ax.increasing = nondecreasing(ax.centers);
    ctx.span_nodes[a][0] = ctx.grid.span_low(a);
    ctx.span_nodes[a][1] = ctx.grid.span_high(a) + 1;
  }
  const double t = sim.bounds_tolerance;
  for (int a = 0; a < 3; ++a) {
    const RasterAxis& ax = ctx.axes[a];
    const double last_boundary = static_cast<double>(ax.boundaries[ax.n]);
    const double first_center = static_cast<double>(ax.centers[0]);
    ctx.image_side[a][0] =
        sim.periodic_boundary[a] && first_center <= sim.simulation_bounds[a][0] + t;
    ctx.image_side[a][1] =
        sim.periodic_boundary[a] && sim.simulation_bounds[a][1] - t <= last_boundary;
  }
}

// One structure as the rasteriser paints it.
struct RasterShape {
  int32_t index;  // its position in the list: the value painted
  Geometry& geometry;
  BoundingBox box;   // its world box as the node ranges are found from it
  bool no_images;    // its medium forbids periodic images
  int slice_axis;    // the axis its planes are painted across
  bool needs_slice;  // it prepares a cross-section per plane
};

// The structure's world box, continued to the end of the grid on the side
// of every applied clipping plane it reaches, widened by the tolerance.
BoundingBox raster_box(const RasterContext& ctx, const Geometry& geometry) {
  const ClippingBounds& clip = ctx.sim.extrusion_clipping;
  const double t = ctx.sim.bounds_tolerance;
  BoundingBox box = world_bounds(geometry);
  for (int a = 0; a < 3; ++a) {
    const RasterAxis& ax = ctx.axes[a];
    if (clip.apply[2 * a] && box.min[a] <= clip.bounds[a][0] + clip.tolerance[2 * a]) {
      box.min[a] = static_cast<double>(ax.centers[0]);
    }
    if (clip.apply[2 * a + 1] && box.max[a] >= clip.bounds[a][1] - clip.tolerance[2 * a + 1]) {
      box.max[a] = static_cast<double>(ax.boundaries[ax.n]);
    }
    box.min[a] -= t;
    box.max[a] += t;
  }
  return box;
}

// Whether the image shifted by `shift` periods is made: the base always,
// an image only on the sides where the grid reaches the bound.
bool image_made(const RasterContext& ctx, const RasterShape& shape, const int shift[3]) {
  bool made = true;
  for (int a = 0; a < 3; ++a) {
    if (shift[a] != 0 && (shape.no_images || !ctx.image_side[a][shift[a] > 0 ? 1 : 0])) {
      made = false;
    }
  }
  return made;
}

// The node ranges of an image over the whole grid. An image reaches at most
// two nodes in from its end of the range.
void image_node_ranges(const RasterContext& ctx, const RasterShape& shape, const int shift[3],
                       IndexRange range[3]) {
  for (int a = 0; a < 3; ++a) {
    const double offset = shift[a] * ctx.sim.simulation_size[a];
    range[a] = ctx.axes[a].node_range(shape.box.min[a] + offset, shape.box.max[a] + offset);
    if (shift[a] != 0 && range[a].lo + 2 < range[a].hi) {
      if (shift[a] > 0) {
        range[a].lo = range[a].hi - 2;
      } else {
        range[a].hi = range[a].lo + 2;
      }
    }
  }
}

// Grows the grid's union box by the ranges when none is empty.
void extend_union_box(StructureIndexGrid& grid, const IndexRange range[3]) {
  if (range[0].empty() || range[1].empty() || range[2].empty()) return;
  for (int a = 0; a < 3; ++a) {
    grid.union_box[a].lo = std::min(grid.union_box[a].lo, range[a].lo);
    grid.union_box[a].hi = std::max(grid.union_box[a].hi, range[a].hi);
  }
}

// Cuts the ranges to the span's nodes; returns false when one is left empty.
bool cut_to_span(const RasterContext& ctx, IndexRange range[3]) {
  bool empty = false;
  for (int a = 0; a < 3; ++a) {
    range[a].lo = std::max(range[a].lo, static_cast<uint64_t>(ctx.span_nodes[a][0]));
    range[a].hi = std::min(range[a].hi, static_cast<uint64_t>(ctx.span_nodes[a][1]));
    if (range[a].empty()) empty = true;
  }
  return !empty;
}

// Sets the runtime's thread count from the request and returns the team
// size of one of the image's regions: one thread for a small image.
int raster_team(const RasterContext& ctx, const IndexRange range[3]) {
  omp_set_num_threads(runtime_thread_count(ctx.thread_count));
  return (node_count(range) <= 1000 || *ctx.thread_count <= 1) ? 1 : omp_get_max_threads();
}

// The positions of axis a's samples over the image's node range `nodes`.
void fill_axis_samples(const RasterContext& ctx, int a, const IndexRange& nodes, int shift,
                       bool is_image, RasterAxisSamples& out) {
  const Simulation& sim = ctx.sim;
  const ClippingBounds& clip = sim.extrusion_clipping;
  // Without an applied plane on the axis the clamp leaves every coordinate
  // as it is.
  const bool clipped = clip.apply[2 * a] || clip.apply[2 * a + 1];
  out.nodes = nodes;
  out.first_sample = 2 * (static_cast<int64_t>(nodes.lo) - ctx.span_nodes[a][0]);
  out.position.resize(2 * nodes.extent());
  out.skipped.resize(2 * nodes.extent());
  size_t t = 0;
  for (uint64_t n = nodes.lo; n < nodes.hi; ++n) {
    for (int32_t half = 0; half < 2; ++half, ++t) {
      double x = ctx.coords.coordinate(a, static_cast<int64_t>(n), half);
      double added = 0.0;
      if (sim.periodic_boundary[a]) added = wrap_periodic_coordinate(sim, a, x);
      out.skipped[t] = is_image && ((shift == 1 && added > 0.0) || (shift == -1 && added < 0.0));
      if (clipped) clamp_to_clipping_bounds_along(clip, a, x);
      out.position[t] = x;
    }
  }
}

// Runs one region of `team` threads over the job's box; the job's loop
// order is given as (outer, second, inner).
void run_raster_region(RasterJob& job, const IndexRange box[3], int outer, int second, int inner,
                       int team) {
  job.loop = ordered_loop(box, outer, second, inner);
  run_region(team, [&job] { rasterize_structure_plane(job); });
}

// Paints one image. Every sample of the image's box is written by the one
// iteration of its node, always with the structure's index, and a region
// ends before the next one starts: so the grid holds the same values
// whichever thread paints which node and in whatever order, and a later
// structure's writes still come after an earlier one's.
//
// A geometry that needs no slice answers contains alike on every plane, so
// the whole box is one region; its iterations are (x, y) node pairs, each
// running along z, where the grid's samples lie next to each other. A
// geometry that needs slices gets one region per plane across its slice
// axis (both halves of every node in turn), the plane's cross-section
// prepared on this thread just before it; the plane's iterations are rows
// along its in-plane axis with the shorter stride.
void paint_image(RasterContext& ctx, const RasterShape& shape, const int shift[3],
                 const IndexRange range[3]) {
  const bool is_image = shift[0] != 0 || shift[1] != 0 || shift[2] != 0;
  for (int a = 0; a < 3; ++a) {
    fill_axis_samples(ctx, a, range[a], shift[a], is_image, ctx.samples[a]);
  }

  RasterJob job;
  job.grid = &ctx.grid;
  job.geometry = &shape.geometry;
  job.structure_index = shape.index;
  job.axes = ctx.samples;
  if (!shape.needs_slice) {
    run_raster_region(job, range, 0, 1, 2, raster_team(ctx, range));
    return;
  }

  const int slice_axis = shape.slice_axis;
  const int inner = slice_axis == 2 ? 1 : 2;
  const int outer = 3 - slice_axis - inner;
  IndexRange plane[3] = {range[0], range[1], range[2]};
  for (uint64_t l = range[slice_axis].lo; l < range[slice_axis].hi; ++l) {
    plane[slice_axis] = IndexRange{l, l + 1};
    for (int32_t half = 0; half < 2; ++half) {
      Point3 p;
      p[slice_axis] = ctx.coords.coordinate(slice_axis, static_cast<int64_t>(l), half);
      p[outer] = static_cast<double>(ctx.axes[outer].boundaries[range[outer].lo]);
      p[inner] = static_cast<double>(ctx.axes[inner].boundaries[range[inner].lo]);
      clamp_to_clipping_bounds(ctx.sim.extrusion_clipping, p);
      Point3 moved;
      wrap_periodic_point(moved, ctx.sim, p);
      shape.geometry.prepare_slice(transform_point(p, shape.geometry.to_local.forward));
      job.half_lo[slice_axis] = half;
      job.half_hi[slice_axis] = half + 1;
      run_raster_region(job, plane, outer, slice_axis, inner, raster_team(ctx, range));
    }
  }
}

}  // namespace

void rasterize_structures(StructureIndexGrid& grid, const YeeGrid& yee,
                          const std::vector<std::shared_ptr<Structure>>& structures,
                          const int64_t* thread_count, const Simulation& sim, RasterMode mode) {
  const GridCoordinates coords = GridCoordinates::of(yee);
  RasterContext ctx{grid, coords, sim, thread_count, {}, {}, {}, {}};
  set_up_context(ctx, yee);

  for (size_t position = 0; position < structures.size(); ++position) {
    const std::shared_ptr<Structure>& structure = structures[position];
    if (!structure || !structure->geometry || !wanted(*structure, mode)) continue;
    Geometry& geometry = *structure->geometry;
    const BoundingBox box = raster_box(ctx, geometry);
    const bool no_images = images_forbidden(*structure, sim);
    const int slice_axis = (geometry.axis >= 0 && geometry.axis < 3) ? geometry.axis : 2;
    const RasterShape shape{static_cast<int32_t>(position), geometry, box, no_images, slice_axis,
                            geometry.needs_slice()};

    for (int ix = -1; ix <= 1; ++ix) {
      for (int iy = -1; iy <= 1; ++iy) {
        for (int iz = -1; iz <= 1; ++iz) {
          const int shift[3] = {ix, iy, iz};
          if (!image_made(ctx, shape, shift)) continue;
          IndexRange range[3];
          image_node_ranges(ctx, shape, shift, range);
          extend_union_box(grid, range);
          if (!cut_to_span(ctx, range)) continue;
          paint_image(ctx, shape, shift, range);
        }
      }
    }
  }
}

}  // namespace vexlam
