#include "subpixel/structure_rasterizer.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <climits>
#include <stdexcept>
#include <vector>

#include "frame_scene.h"

namespace vexlam {
namespace {

using namespace frame_test;

// ---------------------------------------------------------------- wrapping

TEST(WrapPeriodicPoint, MovesByAtMostOnePeriodIntoTheKeptRange) {
  Simulation sim;
  sim.periodic_boundary = {true, false, false};
  sim.simulation_bounds = {{{0.0, 10.0}, {0.0, 10.0}, {0.0, 10.0}}};
  sim.simulation_size = {10.0, 10.0, 10.0};
  sim.bounds_tolerance = ulp_tolerance(10.0);
  const double t = sim.bounds_tolerance;
  struct Case {
    double in, out, shift;
  };
  const Case cases[] = {
      {10.0, 0.0, -10.0},
      {10.0 - t, -t, -10.0},
      {-t / 2, -t / 2, 0.0},
      {-2 * t, 10.0 - 2 * t, 10.0},
      {25.0, 15.0, -10.0},
      {5.0, 5.0, 0.0},
      {10.0 - 2 * t, 10.0 - 2 * t, 0.0},
  };
  for (const Case& c : cases) {
    Point3 p{c.in, 25.0, -3.0};
    Point3 shift{7.0, 7.0, 7.0};
    wrap_periodic_point(shift, sim, p);
    EXPECT_EQ(p.x, c.out) << c.in;
    EXPECT_EQ(shift.x, c.shift) << c.in;
    // The non-periodic axes are never changed.
    EXPECT_EQ(p.y, 25.0);
    EXPECT_EQ(p.z, -3.0);
    EXPECT_EQ(shift.y, 0.0);
    EXPECT_EQ(shift.z, 0.0);
  }
}

// ------------------------------------------------- against brute force

struct Scene {
  YeeGrid yee;
  std::shared_ptr<Simulation> sim;
  std::array<int64_t, 6> span{};
};

// A random scene: non-uniform grid, periodic axes ending at the simulation
// bounds, clipping on some non-periodic axes, boxes, spheres and rotated
// boxes, some across the periodic ends and the clipping planes.
Scene random_scene(uint64_t seed) {
  Draws d(seed);
  Scene s;
  std::array<bool, 3> periodic{};
  for (int a = 0; a < 3; ++a) {
    const size_t cells = 6 + static_cast<size_t>(d.pick(6));
    set_axis(s.yee, a, random_axis(d, d.uniform(-3.0, 3.0), cells, d.uniform(0.3, 1.2)));
    periodic[a] = d.pick(2) == 0;
  }
  s.sim = make_simulation(s.yee, periodic);
  for (int a = 0; a < 3; ++a) {
    if (periodic[a]) continue;
    const double lo = s.yee.boundaries[a].front(), hi = s.yee.boundaries[a].back();
    if (d.pick(2) == 0) apply_clipping(*s.sim, a, 0, d.uniform(lo, lo + 0.4 * (hi - lo)));
    if (d.pick(2) == 0) apply_clipping(*s.sim, a, 1, d.uniform(hi - 0.4 * (hi - lo), hi));
  }
  const int count = 3 + d.pick(5);
  for (int k = 0; k < count; ++k) {
    Point3 c, h;
    for (int a = 0; a < 3; ++a) {
      const double lo = s.yee.boundaries[a].front(), hi = s.yee.boundaries[a].back();
      c[a] = d.uniform(lo - 0.1 * (hi - lo), hi + 0.1 * (hi - lo));
      h[a] = d.uniform(0.05, 0.4) * (hi - lo);
    }
    std::shared_ptr<Geometry> g;
    switch (d.pick(3)) {
      case 0: g = std::make_shared<Box>(translation(c), h); break;
      case 1: g = std::make_shared<Sphere>(translation(c), h.x); break;
      default: g = std::make_shared<Box>(rotation(d, c), h); break;
    }
    s.sim->structures.push_back(structure_of(g, 0, d.pick(4) == 0));
  }
  // A subdomain: sometimes the whole grid, sometimes a part of it.
  for (int a = 0; a < 3; ++a) {
    const int64_t n = static_cast<int64_t>(s.yee.num_cells[a]);
    int64_t lo = 0, hi = n;
    if (d.pick(2) == 0) {
      lo = d.pick(static_cast<int>(n / 2));
      hi = lo + 1 + d.pick(static_cast<int>(n - lo));
    }
    s.span[2 * a] = lo;
    s.span[2 * a + 1] = hi;
  }
  return s;
}

// Painted samples whose position the periodic wrap moves: only images reach them.
int wrapped_painted(const StructureIndexGrid& g, const YeeGrid& yee, const Simulation& sim) {
  int count = 0;
  for (int64_t sx = 0; sx < g.dims[0] - 2; ++sx) {
    for (int64_t sy = 0; sy < g.dims[1] - 2; ++sy) {
      for (int64_t sz = 0; sz < g.dims[2] - 2; ++sz) {
        const int64_t sample[3] = {sx, sy, sz};
        Point3 p = sample_position(g, yee, sample), shift;
        wrap_periodic_point(shift, sim, p);
        if (shift != Point3{} && g.at(sx, sy, sz) >= 0) ++count;
      }
    }
  }
  return count;
}

TEST(RasterizeStructures, MatchesTheBruteForcePainterOnRandomScenes) {
  int painted_total = 0, wrapped_total = 0;
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    const Scene s = random_scene(seed);
    for (RasterMode mode : {RASTER_ALL_STRUCTURES, RASTER_EXCEPT_MODAL_FRAMES}) {
      StructureIndexGrid grid = empty_grid(s.span);
      const std::vector<int32_t> expect = brute_force(grid, s.yee, *s.sim, mode);
      const int64_t threads = 1;
      rasterize_structures(grid, s.yee, s.sim->structures, &threads, *s.sim, mode);
      ASSERT_EQ(grid.samples, expect) << "seed " << seed << " mode " << mode;
      for (int32_t v : grid.samples) painted_total += v >= 0;
      wrapped_total += wrapped_painted(grid, s.yee, *s.sim);
      // Then the frames over everything else.
      if (mode == RASTER_EXCEPT_MODAL_FRAMES) {
        const std::vector<int32_t> framed =
            brute_force(grid, s.yee, *s.sim, RASTER_MODAL_FRAMES_ONLY);
        rasterize_structures(grid, s.yee, s.sim->structures, &threads, *s.sim,
                             RASTER_MODAL_FRAMES_ONLY);
        ASSERT_EQ(grid.samples, framed) << "seed " << seed << " frames";
      }
    }
  }
  // The scenes do paint, also through periodic images.
  EXPECT_GT(painted_total, 1000);
  EXPECT_GT(wrapped_total, 50);
}

TEST(RasterizeStructures, SameGridForAnyThreadCount) {
  for (uint64_t seed = 100; seed < 110; ++seed) {
    Scene s = random_scene(seed);
    // Large enough boxes that the regions get teams.
    s.sim->structures.push_back(box_at({-100, -100, -100}, {s.yee.boundaries[0][4], 100, 100}, 0));
    StructureIndexGrid reference = empty_grid(s.span);
    const int64_t one = 1;
    rasterize_structures(reference, s.yee, s.sim->structures, &one, *s.sim, RASTER_ALL_STRUCTURES);
    for (int64_t threads : {2, 8}) {
      StructureIndexGrid grid = empty_grid(s.span);
      rasterize_structures(grid, s.yee, s.sim->structures, &threads, *s.sim, RASTER_ALL_STRUCTURES);
      EXPECT_EQ(grid.samples, reference.samples) << "seed " << seed << " threads " << threads;
      for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(grid.union_box[a].lo, reference.union_box[a].lo);
        EXPECT_EQ(grid.union_box[a].hi, reference.union_box[a].hi);
      }
    }
  }
}

// -------------------------------------------------------- fixed scenes

// Unit cells 0 .. n on every axis: boundaries k, centres k - 0.5.
Scene unit_scene(size_t n, std::array<bool, 3> periodic = {false, false, false}) {
  Scene s;
  for (int a = 0; a < 3; ++a) set_axis(s.yee, a, uniform_axis(0.0, 1.0, n));
  s.sim = make_simulation(s.yee, periodic);
  const int64_t m = static_cast<int64_t>(n);
  s.span = {0, m, 0, m, 0, m};
  return s;
}

int32_t sample_at(const StructureIndexGrid& g, std::array<int64_t, 3> node,
                  std::array<int32_t, 3> half) {
  return g.at(g.sample_index(0, node[0], half[0]), g.sample_index(1, node[1], half[1]),
              g.sample_index(2, node[2], half[2]));
}

TEST(RasterizeStructures, LaterStructuresWinAndFramesPaintedLastWinOverAll) {
  Scene s = unit_scene(8);
  s.sim->structures.push_back(box_at({1, 1, 1}, {5, 5, 5}, 0, /*frame=*/true));
  s.sim->structures.push_back(box_at({3, 3, 3}, {7, 7, 7}, 0));
  const int64_t one = 1;
  StructureIndexGrid all = empty_grid(s.span);
  rasterize_structures(all, s.yee, s.sim->structures, &one, *s.sim, RASTER_ALL_STRUCTURES);
  EXPECT_EQ(sample_at(all, {4, 4, 4}, {0, 0, 0}), 1);
  EXPECT_EQ(sample_at(all, {2, 2, 2}, {0, 0, 0}), 0);
  EXPECT_EQ(sample_at(all, {6, 6, 6}, {1, 1, 1}), 1);

  StructureIndexGrid split = empty_grid(s.span);
  rasterize_structures(split, s.yee, s.sim->structures, &one, *s.sim, RASTER_EXCEPT_MODAL_FRAMES);
  EXPECT_EQ(sample_at(split, {4, 4, 4}, {0, 0, 0}), 1);
  EXPECT_EQ(sample_at(split, {2, 2, 2}, {0, 0, 0}), -1);
  rasterize_structures(split, s.yee, s.sim->structures, &one, *s.sim, RASTER_MODAL_FRAMES_ONLY);
  EXPECT_EQ(sample_at(split, {4, 4, 4}, {0, 0, 0}), 0);
  EXPECT_EQ(sample_at(split, {2, 2, 2}, {0, 0, 0}), 0);
  EXPECT_EQ(sample_at(split, {6, 6, 6}, {0, 0, 0}), 1);
}

TEST(RasterizeStructures, NodeAboveTheSpanIsNeverPainted) {
  Scene s = unit_scene(6);
  s.span = {1, 4, 0, 6, 2, 5};
  s.sim->structures.push_back(box_at({-50, -50, -50}, {50, 50, 50}));
  StructureIndexGrid g = empty_grid(s.span);
  const int64_t one = 1;
  rasterize_structures(g, s.yee, s.sim->structures, &one, *s.sim, RASTER_ALL_STRUCTURES);
  for (int64_t sx = 0; sx < g.dims[0]; ++sx) {
    for (int64_t sy = 0; sy < g.dims[1]; ++sy) {
      for (int64_t sz = 0; sz < g.dims[2]; ++sz) {
        const bool top = sx >= g.dims[0] - 2 || sy >= g.dims[1] - 2 || sz >= g.dims[2] - 2;
        EXPECT_EQ(g.at(sx, sy, sz), top ? -1 : 0) << sx << " " << sy << " " << sz;
      }
    }
  }
}

TEST(RasterizeStructures, UnionBoxIsTakenBeforeTheCutAndStartsEmpty) {
  Scene s = unit_scene(20);
  s.span = {0, 5, 0, 20, 0, 20};
  const int64_t one = 1;
  StructureIndexGrid none = empty_grid(s.span);
  rasterize_structures(none, s.yee, s.sim->structures, &one, *s.sim, RASTER_ALL_STRUCTURES);
  for (int a = 0; a < 3; ++a) EXPECT_TRUE(none.union_box[a].empty());

  // Box [10, 12] x [3, 6] x [2, 2.5], outside the span along x: nodes m - 1 ..
  // M + 1 of the padded box on each axis.
  s.sim->structures.push_back(box_at({10, 3, 2}, {12, 6, 2.5}));
  StructureIndexGrid g = empty_grid(s.span);
  rasterize_structures(g, s.yee, s.sim->structures, &one, *s.sim, RASTER_ALL_STRUCTURES);
  EXPECT_EQ(g.union_box[0].lo, 9u);
  EXPECT_EQ(g.union_box[0].hi, 14u);
  EXPECT_EQ(g.union_box[1].lo, 2u);
  EXPECT_EQ(g.union_box[1].hi, 8u);
  EXPECT_EQ(g.union_box[2].lo, 1u);
  EXPECT_EQ(g.union_box[2].hi, 5u);
  for (int32_t v : g.samples) EXPECT_EQ(v, -1);
}

TEST(RasterizeStructures, ClippingContinuesAStructureThatReachesThePlane) {
  Scene s = unit_scene(12);
  apply_clipping(*s.sim, 2, 1, 6.0);
  apply_clipping(*s.sim, 0, 0, 2.0);
  s.sim->structures.push_back(box_at({2, 1, 3}, {4, 3, 6}));    // reaches z = 6 and x = 2
  s.sim->structures.push_back(box_at({7, 1, 3}, {9, 3, 5.5}));  // stops 0.5 short of z = 6
  const int64_t one = 1;
  StructureIndexGrid g = empty_grid(s.span);
  rasterize_structures(g, s.yee, s.sim->structures, &one, *s.sim, RASTER_ALL_STRUCTURES);
  EXPECT_EQ(g.samples, brute_force(empty_grid(s.span), s.yee, *s.sim, RASTER_ALL_STRUCTURES));
  // Up to the end of the grid along z (node 12, half 0 at z = 12) ...
  EXPECT_EQ(sample_at(g, {3, 2, 12}, {0, 0, 0}), 0);
  EXPECT_EQ(sample_at(g, {3, 2, 9}, {1, 1, 1}), 0);
  // ... and down to the centre below the grid along x (node 0, half 1 at -0.5).
  EXPECT_EQ(sample_at(g, {0, 2, 4}, {1, 0, 0}), 0);
  EXPECT_EQ(sample_at(g, {8, 2, 5}, {0, 0, 0}), 1);
  EXPECT_EQ(sample_at(g, {8, 2, 7}, {0, 0, 0}), -1);
  EXPECT_EQ(sample_at(g, {8, 2, 12}, {0, 0, 0}), -1);
}

TEST(RasterizeStructures, PeriodicImagesAndTheNoImageRuleForCustomMedia) {
  Scene s = unit_scene(10, {true, false, false});
  // Across the upper x end; its image reaches the centre below the grid,
  // whose wrapped position (9.5) it contains.
  s.sim->structures.push_back(box_at({9, 2, 2}, {11, 4, 4}));
  const int64_t one = 1;
  StructureIndexGrid g = empty_grid(s.span);
  rasterize_structures(g, s.yee, s.sim->structures, &one, *s.sim, RASTER_ALL_STRUCTURES);
  EXPECT_EQ(g.samples, brute_force(empty_grid(s.span), s.yee, *s.sim, RASTER_ALL_STRUCTURES));
  EXPECT_EQ(sample_at(g, {0, 3, 3}, {1, 0, 0}), 0);    // x = -0.5 -> 9.5
  EXPECT_EQ(sample_at(g, {10, 3, 3}, {0, 0, 0}), -1);  // x = 10 -> 0
  EXPECT_EQ(g.union_box[0].lo, 0u);

  // Entirely below the lower x bound: only its +1 image [7, 8.5] meets the
  // grid, widened to nodes 6 .. 9 and trimmed to the two top ones.
  Scene below = unit_scene(10, {true, false, false});
  below.sim->structures.push_back(box_at({-3, 2, 2}, {-1.5, 4, 4}));
  StructureIndexGrid b = empty_grid(below.span);
  rasterize_structures(b, below.yee, below.sim->structures, &one, *below.sim,
                       RASTER_ALL_STRUCTURES);
  EXPECT_EQ(b.union_box[0].lo, 8u);
  EXPECT_EQ(b.union_box[0].hi, 10u);

  // The same box with a custom medium on all three components: no image.
  s.sim->structures[0]->medium_index = 1;
  StructureIndexGrid c = empty_grid(s.span);
  rasterize_structures(c, s.yee, s.sim->structures, &one, *s.sim, RASTER_ALL_STRUCTURES);
  EXPECT_EQ(sample_at(c, {0, 3, 3}, {1, 0, 0}), -1);
  EXPECT_EQ(sample_at(c, {10, 3, 3}, {1, 0, 0}), 0);  // x = 9.5
  EXPECT_EQ(c.union_box[0].lo, 8u);
}

TEST(RasterizeStructures, NoImageOnASideWhereTheGridStopsShortOfTheBound) {
  // Periodic x over [0, 20]; the grid covers only [2, 20].
  Scene s;
  set_axis(s.yee, 0, uniform_axis(2.0, 1.0, 18));
  set_axis(s.yee, 1, uniform_axis(0.0, 1.0, 6));
  set_axis(s.yee, 2, uniform_axis(0.0, 1.0, 6));
  s.sim = make_simulation(s.yee, {true, false, false});
  s.sim->simulation_bounds[0] = {0.0, 20.0};
  s.sim->simulation_size[0] = 20.0;
  s.span = {0, 18, 0, 6, 0, 6};
  // Across the upper end: its -1 image [-1.5, 2.5] would reach the first
  // nodes if the grid reached x = 0.
  s.sim->structures.push_back(box_at({18.5, 2, 2}, {22.5, 4, 4}));
  const int64_t one = 1;
  StructureIndexGrid g = empty_grid(s.span);
  rasterize_structures(g, s.yee, s.sim->structures, &one, *s.sim, RASTER_ALL_STRUCTURES);
  // Only the base copy: from node 17 (centre 18.5), widened by one node.
  EXPECT_EQ(g.union_box[0].lo, 16u);
  // With the grid starting at 0 the -1 image reaches the first nodes.
  Scene full = unit_scene(20, {true, false, false});
  full.sim->structures.push_back(box_at({18.5, 2, 2}, {22.5, 4, 4}));
  StructureIndexGrid h = empty_grid(full.span);
  rasterize_structures(h, full.yee, full.sim->structures, &one, *full.sim, RASTER_ALL_STRUCTURES);
  EXPECT_EQ(h.union_box[0].lo, 0u);
}

// ---------------------------------------- team sizes and prepared slices

// An axis-aligned box that records how it is asked.
class ProbeBox : public Geometry {
 public:
  ProbeBox(const Point3& lo, const Point3& hi, bool slices)
      : Geometry(Transform{}, false), lo_(lo), hi_(hi), slices_(slices) {}
  void bounds(BoundingBox& out) const override {
    out.min = lo_;
    out.max = hi_;
  }
  bool is_convex() const override { return true; }
  bool contains(const Point3& p, bool recompute_slice, double tol) const override {
    if (throws) throw std::runtime_error("probe");
    if (recompute_slice) recomputed = true;
    int team = omp_get_num_threads();
    int seen = largest_team.load();
    while (team > seen && !largest_team.compare_exchange_weak(seen, team)) {
    }
    seen = smallest_team.load();
    while (team < seen && !smallest_team.compare_exchange_weak(seen, team)) {
    }
    if (slices_ && p[axis] != prepared[axis]) slice_mismatches++;
    for (int a = 0; a < 3; ++a) {
      if (p[a] < lo_[a] - tol || p[a] > hi_[a] + tol) return false;
    }
    return true;
  }
  void prepare_slice(const Point3& p) override {
    prepared = p;
    prepared_history.push_back(p);
    prepared_calls++;
    if (omp_in_parallel()) prepared_in_region = true;
    // Something else on the calling thread changing the runtime's count.
    if (count_after_prepare > 0) omp_set_num_threads(count_after_prepare);
  }
  bool needs_slice() const override { return slices_; }
  void signed_distance(Point3& n, const Point3&, double& d, bool&, bool, double) const override {
    n = Point3{1, 0, 0};
    d = 0;
  }
  int surface_triangles(std::vector<Point3>&) const override { return 0; }

  mutable std::atomic<bool> recomputed{false};
  mutable std::atomic<int> largest_team{0};
  mutable std::atomic<int> smallest_team{INT_MAX};
  mutable std::atomic<int> slice_mismatches{0};
  Point3 prepared{1e300, 1e300, 1e300};
  std::vector<Point3> prepared_history;
  int prepared_calls = 0;
  bool prepared_in_region = false;
  bool throws = false;
  int count_after_prepare = 0;

 private:
  Point3 lo_, hi_;
  bool slices_;
};

TEST(RasterizeStructures, OneThreadForAtMostAThousandNodes) {
  // A box [m, M] of unit cells covers nodes m - 1 .. M + 1: M - m + 3 nodes.
  struct Case {
    Point3 lo, hi;
    int64_t threads;
    bool team;
  };
  const Case cases[] = {
      {{2, 2, 2}, {9, 9, 9}, 8, false},    // 10 x 10 x 10 = 1000
      {{2, 2, 2}, {6, 10, 12}, 8, true},   // 7 x 11 x 13 = 1001
      {{2, 2, 2}, {6, 10, 12}, 1, false},  // the driver's count of 1
  };
  for (const Case& c : cases) {
    Scene s = unit_scene(20);
    auto probe = std::make_shared<ProbeBox>(c.lo, c.hi, false);
    s.sim->structures.push_back(structure_of(probe));
    StructureIndexGrid g = empty_grid(s.span);
    rasterize_structures(g, s.yee, s.sim->structures, &c.threads, *s.sim, RASTER_ALL_STRUCTURES);
    if (c.team) {
      EXPECT_GT(probe->largest_team.load(), 1);
    } else {
      EXPECT_EQ(probe->largest_team.load(), 1);
    }
    EXPECT_FALSE(probe->recomputed.load());
    EXPECT_EQ(sample_at(g, {4, 4, 4}, {1, 1, 1}), 0);
  }
}

TEST(RasterizeStructures, SlicesArePreparedPerPlaneOnTheCallingThread) {
  Scene s = unit_scene(12);
  auto probe = std::make_shared<ProbeBox>(Point3{2, 3, 4}, Point3{6, 9, 7}, true);
  probe->axis = 1;  // planes normal to y
  s.sim->structures.push_back(structure_of(probe));
  const int64_t threads = 4;
  StructureIndexGrid g = empty_grid(s.span);
  rasterize_structures(g, s.yee, s.sim->structures, &threads, *s.sim, RASTER_ALL_STRUCTURES);
  // y nodes 2 .. 10, two halves each.
  EXPECT_EQ(probe->prepared_calls, 18);
  EXPECT_FALSE(probe->prepared_in_region);
  EXPECT_EQ(probe->slice_mismatches.load(), 0);
  EXPECT_FALSE(probe->recomputed.load());
  // The last plane prepared: node 10, half 1 (y = 9.5), at the low ends of
  // the in-plane cut ranges (x node 1, z node 3, boundaries).
  EXPECT_EQ(probe->prepared, (Point3{1.0, 9.5, 3.0}));
  EXPECT_EQ(g.samples, brute_force(empty_grid(s.span), s.yee, *s.sim, RASTER_ALL_STRUCTURES));
}

TEST(RasterizeStructures, EveryPlaneOfATeamReadsTheSliceJustPreparedForIt) {
  // Boxes of more than 1000 nodes, so every plane's region gets a team, with
  // planes normal to each axis in turn; something else sets the runtime's
  // count to 1 after every slice, and still every region gets the driver's
  // count.
  for (int axis = 0; axis < 3; ++axis) {
    Scene s = unit_scene(16);
    s.sim->structures.push_back(box_at({1, 1, 1}, {15, 15, 15}));
    auto probe = std::make_shared<ProbeBox>(Point3{2, 3, 4}, Point3{12, 13, 11}, true);
    probe->axis = axis;
    probe->count_after_prepare = 1;
    s.sim->structures.push_back(structure_of(probe));
    s.sim->structures.push_back(box_at({8, 8, 8}, {9, 9, 9}));
    const int64_t threads = 3;
    StructureIndexGrid g = empty_grid(s.span);
    rasterize_structures(g, s.yee, s.sim->structures, &threads, *s.sim, RASTER_ALL_STRUCTURES);
    EXPECT_EQ(probe->slice_mismatches.load(), 0) << "axis " << axis;
    EXPECT_FALSE(probe->prepared_in_region);
    EXPECT_EQ(probe->largest_team.load(), 3) << "axis " << axis;
    EXPECT_EQ(probe->smallest_team.load(), 3) << "axis " << axis;
    EXPECT_EQ(g.samples, brute_force(empty_grid(s.span), s.yee, *s.sim, RASTER_ALL_STRUCTURES))
        << "axis " << axis;
  }
}

TEST(RasterizeStructures, AnExceptionInsideARegionComesOutOfTheCall) {
  for (bool slices : {false, true}) {
    Scene s = unit_scene(16);
    auto probe = std::make_shared<ProbeBox>(Point3{2, 3, 4}, Point3{12, 13, 11}, slices);
    probe->throws = true;
    s.sim->structures.push_back(structure_of(probe));
    for (int64_t threads : {1, 4}) {
      StructureIndexGrid g = empty_grid(s.span);
      EXPECT_THROW(rasterize_structures(g, s.yee, s.sim->structures, &threads, *s.sim,
                                        RASTER_ALL_STRUCTURES),
                   std::runtime_error)
          << "slices " << slices << " threads " << threads;
    }
  }
}

TEST(RasterizeStructures, SlicePointsAreClampedThenWrappedImageByImage) {
  // Planes normal to the periodic y axis; the box crosses the upper y end and
  // reaches the applied x minimum plane at 3, so its x range starts at node 0,
  // whose boundary (0) lies beyond the plane and is clamped onto it.
  Scene s = unit_scene(12, {false, true, false});
  apply_clipping(*s.sim, 0, 0, 3.0);
  auto probe = std::make_shared<ProbeBox>(Point3{2, 9, 4}, Point3{6, 13, 7}, true);
  probe->axis = 1;
  s.sim->structures.push_back(structure_of(probe));
  const int64_t one = 1;
  StructureIndexGrid g = empty_grid(s.span);
  rasterize_structures(g, s.yee, s.sim->structures, &one, *s.sim, RASTER_ALL_STRUCTURES);
  // The -1 image first (y nodes 0 and 1 after its trim), then the base copy
  // (nodes 8 .. 12); the +1 image meets no node. Half 0 at y = node, half 1
  // at y = node - 0.5; y = -0.5 wraps up to 11.5 and y = 12 down to 0.
  std::vector<Point3> expect;
  for (double y : {0.0, 11.5, 1.0, 0.5}) expect.push_back(Point3{3.0, y, 3.0});
  for (int l = 8; l <= 12; ++l) {
    expect.push_back(Point3{3.0, l == 12 ? 0.0 : double(l), 3.0});
    expect.push_back(Point3{3.0, l - 0.5, 3.0});
  }
  EXPECT_EQ(probe->prepared_history, expect);
  EXPECT_EQ(probe->slice_mismatches.load(), 0);
  EXPECT_EQ(g.union_box[1].lo, 0u);
  EXPECT_EQ(g.union_box[1].hi, 13u);
  EXPECT_EQ(g.samples, brute_force(empty_grid(s.span), s.yee, *s.sim, RASTER_ALL_STRUCTURES));
}

}  // namespace
}  // namespace vexlam
