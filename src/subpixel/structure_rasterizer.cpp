#include "subpixel/structure_rasterizer.h"

#include <omp.h>

#include <algorithm>

#include "geometry/geometry.h"
#include "geometry/point.h"
#include "geometry/transform.h"
#include "spec/medium_model.h"
#include "spec/simulation.h"
#include "subpixel/extrusion_clipping.h"
#include "subpixel/thread_team.h"

namespace vexlam {

void wrap_periodic_point(Point3& shift, const Simulation& sim, Point3& point) {
  shift = Point3{0.0, 0.0, 0.0};
  const double t = sim.bounds_tolerance;
  for (int a = 0; a < 3; ++a) {
    if (!sim.periodic_boundary[a]) continue;
    const double lo = sim.simulation_bounds[a][0];
    const double hi = sim.simulation_bounds[a][1];
    const double size = sim.simulation_size[a];
    if (point[a] >= hi - t) {
      point[a] -= size;
      shift[a] = -size;
    } else if (point[a] < lo - t) {
      point[a] += size;
      shift[a] = size;
    }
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

// The four samples of one in-plane node pair.
void paint_node_pair(const RasterJob& job, const Geometry& geometry, uint64_t outer_node,
                     uint64_t second_node) {
  const Simulation& sim = *job.sim;
  const GridCoordinates& coords = *job.coords;
  StructureIndexGrid& grid = *job.grid;
  const int a = job.order[0], o = job.order[1], s = job.order[2];
  const int64_t on = static_cast<int64_t>(outer_node);
  const int64_t sn = static_cast<int64_t>(second_node);
  int64_t index[3];
  index[a] = 2 * (job.slice_node - job.node_range[a][0]) + job.slice_half;
  for (int32_t ho = 0; ho < 2; ++ho) {
    index[o] = 2 * (on - job.node_range[o][0]) + ho;
    for (int32_t hs = 0; hs < 2; ++hs) {
      index[s] = 2 * (sn - job.node_range[s][0]) + hs;
      Point3 p;
      p[a] = job.slice_coord;
      p[o] = coords.coordinate(o, on, ho);
      p[s] = coords.coordinate(s, sn, hs);
      if (job.wrap) {
        Point3 shift;
        wrap_periodic_point(shift, sim, p);
        if (job.is_image) {
          bool skip = false;
          for (int axis = 0; axis < 3; ++axis) {
            if ((job.image_shift[axis] == 1 && shift[axis] > 0.0) ||
                (job.image_shift[axis] == -1 && shift[axis] < 0.0)) {
              skip = true;
            }
          }
          // The base copy (or another image) paints this position.
          if (skip) continue;
        }
      }
      clamp_to_clipping_bounds(sim.extrusion_clipping, p);
      const double tol = point_tolerance(p) * geometry.tolerance_scale;
      const Point3 local = transform_point(p, geometry.to_local.forward);
      if (geometry.contains(local, false, tol)) {
        grid.samples[static_cast<size_t>(grid.flat_index(index[0], index[1], index[2]))] =
            job.structure_index;
      }
    }
  }
}

}  // namespace

void rasterize_structure_plane(const RasterJob& job) {
  const uint64_t e = job.second_range.extent();
  const uint64_t count = collapsed_iterations(job.outer_range, job.second_range);
  const Geometry& geometry = *job.structure->geometry;
  const uint64_t outer_lo = job.outer_range.lo;
  const uint64_t second_lo = job.second_range.lo;
#pragma omp for schedule(dynamic, 1)
  for (uint64_t t = 0; t < count; ++t) {
    if (job.failure != nullptr && job.failure->failed()) continue;
    try {
      paint_node_pair(job, geometry, outer_lo + t / e, second_lo + t % e);
    } catch (...) {
      if (job.failure != nullptr) job.failure->capture();
    }
  }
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
  bool wrap;                 // some axis is periodic
};

// Fills the axes, the span's node ranges, the image sides and `wrap`.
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
  ctx.wrap = sim.periodic_boundary[0] || sim.periodic_boundary[1] || sim.periodic_boundary[2];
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
  const std::shared_ptr<Structure>& structure;
  int32_t index;     // its position in the list: the value painted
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
// size of the image's regions: one thread for a small image.
int raster_team(const RasterContext& ctx, const IndexRange range[3]) {
  omp_set_num_threads(runtime_thread_count(ctx.thread_count));
  return (node_count(range) <= 1000 || *ctx.thread_count <= 1) ? 1 : omp_get_max_threads();
}

// The job of one image: its structure, shift and ranges, the longer of the
// two in-plane ranges outermost. The slice fields and the failure are the
// caller's to set.
RasterJob image_job(const RasterContext& ctx, const RasterShape& shape, const int shift[3],
                    const IndexRange range[3]) {
  const int slice_axis = shape.slice_axis;
  const int b = (slice_axis + 1) % 3;
  const int c = (slice_axis + 2) % 3;
  const int outer = range[c].extent() >= range[b].extent() ? c : b;
  const int second = outer == c ? b : c;

  RasterJob job;
  job.grid = &ctx.grid;
  job.structure = shape.structure;
  job.structure_index = shape.index;
  job.coords = &ctx.coords;
  for (int a = 0; a < 3; ++a) {
    job.node_range[a][0] = ctx.span_nodes[a][0];
    job.node_range[a][1] = ctx.span_nodes[a][1];
    job.image_shift[a] = shift[a];
  }
  job.sim = &ctx.sim;
  job.order[0] = slice_axis;
  job.order[1] = outer;
  job.order[2] = second;
  for (int p = 0; p < 3; ++p) job.position[job.order[p]] = p;
  job.outer_range = range[outer];
  job.second_range = range[second];
  job.wrap = ctx.wrap;
  job.is_image = shift[0] != 0 || shift[1] != 0 || shift[2] != 0;
  return job;
}

// Paints the image plane by plane across its slice range, both halves of
// each node: prepares the shape's cross-section on this thread where it
// needs one, then runs the plane's region with `team` threads and rethrows
// what the region caught.
void paint_slices(const RasterContext& ctx, const RasterShape& shape, RasterJob& job,
                  const IndexRange range[3], int team) {
  const int slice_axis = shape.slice_axis;
  const int outer = job.order[1];
  const int second = job.order[2];
  RegionFailure failure;
  job.failure = &failure;
  for (uint64_t l = range[slice_axis].lo; l < range[slice_axis].hi; ++l) {
    for (int32_t half = 0; half < 2; ++half) {
      job.slice_node = static_cast<int64_t>(l);
      job.slice_half = half;
      job.slice_coord = ctx.coords.coordinate(slice_axis, job.slice_node, half);
      if (shape.needs_slice) {
        Point3 p;
        p[slice_axis] = job.slice_coord;
        p[outer] = static_cast<double>(ctx.axes[outer].boundaries[range[outer].lo]);
        p[second] = static_cast<double>(ctx.axes[second].boundaries[range[second].lo]);
        clamp_to_clipping_bounds(ctx.sim.extrusion_clipping, p);
        Point3 moved;
        wrap_periodic_point(moved, ctx.sim, p);
        shape.geometry.prepare_slice(transform_point(p, shape.geometry.to_local.forward));
      }
#pragma omp parallel num_threads(team)
      rasterize_structure_plane(job);
      failure.rethrow_if_failed();
    }
  }
  job.failure = nullptr;
}

}  // namespace

void rasterize_structures(StructureIndexGrid& grid, const YeeGrid& yee,
                          const std::vector<std::shared_ptr<Structure>>& structures,
                          const int64_t* thread_count, const Simulation& sim, RasterMode mode) {
  const GridCoordinates coords = GridCoordinates::of(yee);
  RasterContext ctx{grid, coords, sim, thread_count, {}, {}, {}, false};
  set_up_context(ctx, yee);

  for (size_t position = 0; position < structures.size(); ++position) {
    const std::shared_ptr<Structure>& structure = structures[position];
    if (!structure || !structure->geometry || !wanted(*structure, mode)) continue;
    Geometry& geometry = *structure->geometry;
    const BoundingBox box = raster_box(ctx, geometry);
    const bool no_images = images_forbidden(*structure, sim);
    const int slice_axis = (geometry.axis >= 0 && geometry.axis < 3) ? geometry.axis : 2;
    const RasterShape shape{structure, static_cast<int32_t>(position), geometry, box,
                            no_images, slice_axis, geometry.needs_slice()};

    for (int ix = -1; ix <= 1; ++ix) {
      for (int iy = -1; iy <= 1; ++iy) {
        for (int iz = -1; iz <= 1; ++iz) {
          const int shift[3] = {ix, iy, iz};
          if (!image_made(ctx, shape, shift)) continue;
          IndexRange range[3];
          image_node_ranges(ctx, shape, shift, range);
          extend_union_box(grid, range);
          if (!cut_to_span(ctx, range)) continue;
          const int team = raster_team(ctx, range);
          RasterJob job = image_job(ctx, shape, shift, range);
          paint_slices(ctx, shape, job, range, team);
        }
      }
    }
  }
}

}  // namespace vexlam
