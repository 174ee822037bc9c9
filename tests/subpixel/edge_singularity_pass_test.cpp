#include "subpixel/edge_singularity_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "common/tolerance.h"
#include "conformal_scene.h"
#include "geometry/box.h"
#include "geometry/transform.h"
#include "medium_builders.h"

namespace vexlam {
namespace {

using namespace metal_test;

constexpr double PI = 3.14159265358979323846;
constexpr float HALF_PI_F = 1.5707964f;
constexpr float PI_F = 3.1415927f;

// The weight of a wedge from its field exponent nu, in long double.
double weight_of(long double nu) {
  return static_cast<double>(1.0L - nu * std::pow(2.0L, 1.0L - nu));
}

TEST(WedgeSingularityFactor, ClosedFormsOfTheFieldExponent) {
  struct Case {
    float angle, interface_angle, eps1, eps2;
    bool geometric;
    double expected;
    uint32_t q;
  };
  const long double pi = PI;
  const Case cases[] = {
      // No dielectric interface: nu = pi / (2 pi - angle).
      {HALF_PI_F, 0.0f, 1.0f, 1.0f, false, weight_of(2.0L / 3.0L), 164},
      {0.0f, 0.0f, 1.0f, 1.0f, false, weight_of(0.5L), 300},
      {HALF_PI_F, HALF_PI_F, 1.0f, 4.0f, true, weight_of(2.0L / 3.0L), 164},
      // A right-angle wedge on a dielectric interface: nu = (2/pi) asin(sqrt(1 - eps2 / (2 (eps1 +
      // eps2)))).
      {HALF_PI_F, HALF_PI_F, 1.0f, 4.0f, false,
       weight_of(2.0L / pi * std::asin(std::sqrt(1.0L - 4.0L / 10.0L))), 243},
      {HALF_PI_F, HALF_PI_F, 3.0f, 1.0f, false,
       weight_of(2.0L / pi * std::asin(std::sqrt(1.0L - 1.0L / 8.0L))), 0},
      // A knife edge on an interface: nu = acos((eps2 - eps1) / (2 (eps1 + eps2))) / pi.
      {0.0f, HALF_PI_F, 4.0f, 1.0f, false, weight_of(std::acos(-3.0L / 10.0L) / pi), 216},
      // A sheet between two dielectrics keeps the plain knife weight.
      {0.0f, PI_F, 1.0f, 4.0f, false, weight_of(0.5L), 300},
      // Other angles: the plain weight; flat or re-entrant wedges none.
      {1.0f, HALF_PI_F, 1.0f, 4.0f, false, weight_of(pi / (2.0L * pi - 1.0L)), 0},
      {PI_F, 0.0f, 1.0f, 1.0f, false, 0.0, 0},
      {4.0f, 0.0f, 1.0f, 1.0f, true, 0.0, 0},
  };
  for (const Case& c : cases) {
    WedgeDescriptor d;
    d.angle = c.angle;
    d.interface_angle = c.interface_angle;
    d.eps1 = c.eps1;
    d.eps2 = c.eps2;
    const float w = wedge_singularity_factor(d, c.geometric);
    EXPECT_NEAR(w, c.expected, 2e-7) << c.angle << " " << c.interface_angle << " " << c.eps1;
    if (c.q != 0) {
      EXPECT_EQ(quantise_edge_weight(w), c.q) << w;
    }
  }
}

TEST(WedgeSingularityFactor, QuantisationKeepsOnlyWeightsThatFitTenBits) {
  EXPECT_EQ(quantise_edge_weight(0.0f), 0u);
  EXPECT_EQ(quantise_edge_weight(1.0f / 1024.0f), 1u);
  EXPECT_EQ(quantise_edge_weight(1023.4f / 1024.0f), 1023u);
  EXPECT_EQ(quantise_edge_weight(1023.5f / 1024.0f), 0u);  // rounds to 1024
  EXPECT_EQ(quantise_edge_weight(1.0f), 0u);
  EXPECT_EQ(quantise_edge_weight(-0.25f), 0u);
  EXPECT_EQ(quantise_edge_weight(std::nanf("")), 0u);
  EXPECT_EQ(quantise_edge_weight(1e30f), 0u);
}

uint32_t word(uint32_t kind, int axis, uint32_t qd, uint32_t qg) {
  return kind | (static_cast<uint32_t>(axis) << 2) | (qd << 4) | (qg << 14);
}

std::vector<float> unit_axis() { return uniform_axis(0.0, 1.0, 8); }

// The nodes on the twelve edges of an axis-aligned box with integer faces,
// corners excepted, and the axis each runs along.
std::map<std::array<int64_t, 3>, int> box_edge_nodes(const std::array<int, 3>& lo,
                                                     const std::array<int, 3>& hi) {
  std::map<std::array<int64_t, 3>, int> out;
  for (int a = 0; a < 3; ++a) {
    const int u = (a + 1) % 3, v = (a + 2) % 3;
    for (int n = lo[a] + 1; n < hi[a]; ++n)
      for (int eu : {lo[u], hi[u]})
        for (int ev : {lo[v], hi[v]}) {
          std::array<int64_t, 3> node{};
          node[a] = n;
          node[u] = eu;
          node[v] = ev;
          out[node] = a;
        }
  }
  return out;
}

// Compares every node's word with `expected` (0 where it names nothing).
void expect_words(const MetalScene& s,
                  const std::function<uint32_t(const std::array<int64_t, 3>&)>& expected) {
  int mismatches = 0;
  for (int64_t i = 0; i <= s.cells(0); ++i)
    for (int64_t j = 0; j <= s.cells(1); ++j)
      for (int64_t k = 0; k <= s.cells(2); ++k) {
        const uint32_t want = expected({i, j, k});
        const uint32_t got = s.edge_word(i, j, k);
        if (got != want && ++mismatches <= 10) {
          ADD_FAILURE() << "node (" << i << ", " << j << ", " << k << "): word " << std::hex << got
                        << " expected " << want;
        }
      }
  EXPECT_EQ(mismatches, 0);
}

const std::array<int, 3> BOX_LO = {2, 2, 3}, BOX_HI = {5, 6, 6};

std::shared_ptr<Structure> integer_box(const std::array<int, 3>& lo, const std::array<int, 3>& hi,
                                       int32_t medium) {
  return box_at({double(lo[0]), double(lo[1]), double(lo[2])},
                {double(hi[0]), double(hi[1]), double(hi[2])}, medium);
}

TEST(EdgeSingularityPass, RightAngleEdgesOfAPecBoxInVacuum) {
  MetalScene s(unit_axis());
  s.sim->subpixel_method.pec_edge_singularity_correction = true;
  s.add(integer_box(BOX_LO, BOX_HI, MEDIUM_INDEX_PEC));
  s.rasterize();
  s.run_edge_pass();
  const auto edges = box_edge_nodes(BOX_LO, BOX_HI);
  EXPECT_EQ(edges.size(), 4u * (2 + 3 + 2));
  expect_words(s, [&](const std::array<int64_t, 3>& n) {
    const auto it = edges.find(n);
    return it == edges.end() ? 0u : word(3, it->second, 164, 164);
  });
}

TEST(EdgeSingularityPass, EachMetalOnlyWithItsOwnCorrection) {
  for (bool pec_flag : {false, true}) {
    for (bool lossy_flag : {false, true}) {
      MetalScene s(unit_axis());
      s.sim->subpixel_method.pec_edge_singularity_correction = pec_flag;
      s.sim->subpixel_method.lossy_metal_edge_singularity_correction = lossy_flag;
      const int32_t lossy = s.add_medium(testing_media::uniform(LOSSY_METAL));
      s.add(integer_box(BOX_LO, BOX_HI, lossy));
      s.rasterize();
      s.run_edge_pass();
      const auto edges = box_edge_nodes(BOX_LO, BOX_HI);
      expect_words(s, [&](const std::array<int64_t, 3>& n) {
        const auto it = edges.find(n);
        return (it == edges.end() || !lossy_flag) ? 0u : word(3, it->second, 164, 164);
      });
    }
  }
}

TEST(EdgeSingularityPass, BoxOnADielectricHalfSpace) {
  MetalScene s(unit_axis());
  s.sim->subpixel_method.pec_edge_singularity_correction = true;
  const int32_t glass = s.add_medium(testing_media::dielectric(4.0f));
  s.add(box_at({-20, -20, -20}, {20, 20, 3}, glass));
  s.add(integer_box(BOX_LO, BOX_HI, MEDIUM_INDEX_PEC));
  s.rasterize();
  s.run_edge_pass();
  const auto edges = box_edge_nodes(BOX_LO, BOX_HI);
  expect_words(s, [&](const std::array<int64_t, 3>& n) {
    const auto it = edges.find(n);
    if (it == edges.end()) return 0u;
    // Around a bottom edge: metal, vacuum and two quadrants of glass.
    const bool bottom = n[2] == BOX_LO[2] && it->second != 2;
    return word(3, it->second, bottom ? 243 : 164, 164);
  });
}

// A PEC sheet in the plane z = 3 over x in [2, 5], across the whole grid
// along y: knife edges along y at x = 2 and x = 5.
std::shared_ptr<Structure> pec_sheet() {
  auto g = std::make_shared<Box>(translation({3.5, 4.0, 3.0}), Point3{1.5, 20.0, 0.0});
  g->is_2d = true;
  g->axis = 2;
  return structure_of(g, MEDIUM_INDEX_PEC);
}

TEST(EdgeSingularityPass, KnifeEdgesOfAPecSheet) {
  struct Case {
    const char* name;
    Point3 glass_lo, glass_hi;  // empty for none
    uint32_t qd_low, qd_high;   // dielectric weight at x = 2 and x = 5
  };
  const Case cases[] = {
      {"vacuum", {0, 0, 0}, {0, 0, 0}, 300, 300},
      // Glass in the quadrant x < 2, z > 3 of the low edge only.
      {"one quadrant", {-20, -20, 3}, {2, 20, 20}, 216, 300},
      // Glass above the sheet: two quadrants at both edges.
      {"two quadrants", {-20, -20, 3}, {20, 20, 20}, 300, 300},
  };
  for (const Case& c : cases) {
    MetalScene s(unit_axis());
    s.sim->subpixel_method.pec_edge_singularity_correction = true;
    if (c.glass_hi.x > c.glass_lo.x) {
      const int32_t glass = s.add_medium(testing_media::dielectric(4.0f));
      s.add(box_at(c.glass_lo, c.glass_hi, glass));
    }
    s.add(pec_sheet());
    s.rasterize();
    s.run_edge_pass();
    SCOPED_TRACE(c.name);
    expect_words(s, [&](const std::array<int64_t, 3>& n) {
      if (n[2] != 3 || (n[0] != 2 && n[0] != 5)) return 0u;
      return word(1, 1, n[0] == 2 ? c.qd_low : c.qd_high, 300);
    });
  }
}

// The weight field of a right-angle wedge on an interface between eps1 and
// eps2, from the closed form nu = (2/pi) asin(sqrt(1 - eps2 / (2 (eps1 + eps2)))).
uint32_t right_angle_interface_q(long double eps1, long double eps2) {
  const long double nu = 2.0L / PI * std::asin(std::sqrt(1.0L - eps2 / (2.0L * (eps1 + eps2))));
  return static_cast<uint32_t>(std::floor(weight_of(nu) * 1024.0 + 0.5));
}

// The vertical edge of the PEC box at x = 5, y = 6 (nodes (5, 6, 4) and
// (5, 6, 5)); in the plane normal to z its quadrants are, in table order,
// (x < 5, y < 6) the metal, (x < 5, y > 6), (x > 5, y > 6), (x > 5, y < 6).
TEST(EdgeSingularityPass, DielectricsAroundAnEdgeSetOrRuleOutItsWeight) {
  struct Region {
    Point3 lo, hi;
    float eps;
  };
  struct Case {
    const char* name;
    std::vector<Region> regions;  // painted in order, under the metal
    uint32_t qd;                  // 0: no word at all
  };
  const Point3 FAR_HI{20, 20, 20};
  const Point3 Y_ABOVE{-20, 6, -20}, X_ABOVE{5, -20, -20};
  const Point3 QUADRANT_2_HI{5, 20, 20}, QUADRANT_3_LO{5, 6, -20};
  const float JUST_BELOW_ONE = 0.99999994f;  // 1 - 2^-24
  const Case cases[] = {
      // The first open quadrant in table order (A) may lie down to
      // 0.99999988; any later one (B) must reach 1.
      {"A just below one", {{Y_ABOVE, FAR_HI, JUST_BELOW_ONE}}, 164},
      {"A below the threshold", {{Y_ABOVE, FAR_HI, 0.9999998f}}, 0},
      {"B just below one", {{X_ABOVE, FAR_HI, JUST_BELOW_ONE}}, 0},
      {"B one", {{X_ABOVE, FAR_HI, 1.0f}}, 164},
      // Two dielectrics: the one of fewer quadrants first.
      {"glass and silicon",
       {{Y_ABOVE, QUADRANT_2_HI, 4.0f}, {X_ABOVE, FAR_HI, 9.0f}},
       right_angle_interface_q(4.0L, 9.0L)},
      {"vacuum, glass and silicon", {{X_ABOVE, FAR_HI, 9.0f}, {QUADRANT_3_LO, FAR_HI, 4.0f}}, 0},
      // Media count by their codes: a second glass is a third medium.
      {"glass, silicon and another glass",
       {{Y_ABOVE, QUADRANT_2_HI, 4.0f}, {X_ABOVE, FAR_HI, 9.0f}, {QUADRANT_3_LO, FAR_HI, 4.0f}},
       0},
  };
  for (const Case& c : cases) {
    MetalScene s(unit_axis());
    s.sim->subpixel_method.pec_edge_singularity_correction = true;
    for (const Region& r : c.regions) {
      s.add(box_at(r.lo, r.hi, s.add_medium(testing_media::dielectric(r.eps))));
    }
    s.add(integer_box(BOX_LO, BOX_HI, MEDIUM_INDEX_PEC));
    s.rasterize();
    s.run_edge_pass();
    SCOPED_TRACE(c.name);
    for (int64_t k : {4, 5}) {
      EXPECT_EQ(s.edge_word(5, 6, k), c.qd == 0 ? 0u : word(3, 2, c.qd, 164)) << k;
    }
  }
}

TEST(EdgeSingularityPass, MetalThinnerThanTheSamplingIsAKnife) {
  MetalScene s(unit_axis());
  s.sim->subpixel_method.pec_edge_singularity_correction = true;
  // 0.3 thick along y: no sample across the edges at y = 2 lies in it.
  s.add(box_at({2, 2, 3}, {5, 2.3, 6}, MEDIUM_INDEX_PEC));
  s.rasterize();
  s.run_edge_pass();
  expect_words(s, [&](const std::array<int64_t, 3>& n) {
    if (n[1] != 2) return 0u;
    if ((n[2] == 3 || n[2] == 6) && n[0] > 2 && n[0] < 5) return word(1, 0, 300, 300);
    if ((n[0] == 2 || n[0] == 5) && n[2] > 3 && n[2] < 6) return word(1, 2, 300, 300);
    return 0u;
  });
}

// Metal filling the whole period along y, once as a box as tall as it is
// wide and once as a strip thinner than the sampling along z. Around the
// box's edges on y = 0 two quadrants are metal, which hides them anyway; the
// strip's edges there have no metal quadrant and are knife edges, so only the
// continuation of the metal across the periodic boundary hides them.
TEST(EdgeSingularityPass, MetalContinuingAcrossAPeriodicBoundaryHasNoEdgeThere) {
  struct Case {
    const char* name;
    double z_hi;
    bool thin;
  };
  const Case cases[] = {{"box", 6.0, false}, {"thin strip", 3.3, true}};
  for (const Case& c : cases) {
    for (bool periodic : {false, true}) {
      MetalScene s(unit_axis(), {false, periodic, false});
      s.sim->subpixel_method.pec_edge_singularity_correction = true;
      s.add(box_at({2, 0, 3}, {5, 8, c.z_hi}, MEDIUM_INDEX_PEC));
      s.rasterize();
      s.run_edge_pass();
      SCOPED_TRACE(std::string(c.name) + (periodic ? " periodic" : ""));
      // Edges on the face y = 0 exist only without the periodic image below
      // it; those on y = 8, the last grid plane, see the node itself as
      // their outer sample, which lies on the same edge, and are never found.
      const uint32_t kind = c.thin ? 1 : 3;
      const uint32_t q = c.thin ? 300 : 164;
      expect_words(s, [&](const std::array<int64_t, 3>& n) {
        const bool on_z_face = n[2] == 3 || (!c.thin && n[2] == 6);
        const bool x_edge = n[0] > 2 && n[0] < 5 && on_z_face && n[1] == 0;
        const bool z_edge =
            !c.thin && n[2] > 3 && n[2] < 6 && (n[0] == 2 || n[0] == 5) && n[1] == 0;
        const bool y_edge = n[1] > 0 && n[1] < 8 && (n[0] == 2 || n[0] == 5) && on_z_face;
        if (y_edge) return word(kind, 1, q, q);
        if (x_edge && !periodic) return word(kind, 0, q, q);
        if (z_edge && !periodic) return word(kind, 2, q, q);
        return 0u;
      });
    }
  }
}

// The box's edge along x at y = 2, z = 3 (nodes (3, 2, 3) and (4, 2, 3)) with
// a wire along x beside it, through the edge's samples (x, 1.5, 3) but
// clear of every quadrant around the edge.
TEST(EdgeSingularityPass, TwoMetalStructuresMeetingAtANodeHideTheEdge) {
  const auto a = box_edge_nodes(BOX_LO, BOX_HI);
  // The axis of the edge a node lies on, -1 for none.
  auto edge_axis = [](const std::map<std::array<int64_t, 3>, int>& edges,
                      const std::array<int64_t, 3>& n) {
    const auto it = edges.find(n);
    return it == edges.end() ? -1 : it->second;
  };
  struct Case {
    const char* name;
    Point3 lo, hi;  // the second structure
    int32_t medium;
    bool hides_edge;  // the edge along x at y = 2, z = 3
  };
  const int32_t GLASS = 2;  // the first medium the scene adds
  const Case cases[] = {
      {"metal wire", {-20, 1.25, 2.9}, {20, 1.75, 3.1}, MEDIUM_INDEX_PEC, true},
      {"dielectric wire", {-20, 1.25, 2.9}, {20, 1.75, 3.1}, GLASS, false},
  };
  for (const Case& c : cases) {
    MetalScene s(unit_axis());
    s.sim->subpixel_method.pec_edge_singularity_correction = true;
    ASSERT_EQ(s.add_medium(testing_media::dielectric(1.0f)), GLASS);
    s.add(integer_box(BOX_LO, BOX_HI, MEDIUM_INDEX_PEC));
    s.add(box_at(c.lo, c.hi, c.medium));
    s.rasterize();
    s.run_edge_pass();
    SCOPED_TRACE(c.name);
    expect_words(s, [&](const std::array<int64_t, 3>& n) {
      const int axis = edge_axis(a, n);
      if (axis < 0) return 0u;
      if (c.hides_edge && axis == 0 && n[1] == 2 && n[2] == 3) return 0u;
      return word(3, axis, 164, 164);
    });
  }
  // Two boxes side by side: where they meet, both the second structure among
  // the node's samples and the two metal quadrants rule the edges out.
  MetalScene s(unit_axis());
  s.sim->subpixel_method.pec_edge_singularity_correction = true;
  s.add(integer_box(BOX_LO, BOX_HI, MEDIUM_INDEX_PEC));
  s.add(integer_box({5, 2, 3}, {7, 6, 6}, MEDIUM_INDEX_PEC));
  s.rasterize();
  s.run_edge_pass();
  const auto b = box_edge_nodes({5, 2, 3}, {7, 6, 6});
  expect_words(s, [&](const std::array<int64_t, 3>& n) {
    if (n[0] == 5) return 0u;  // where the two boxes meet
    int axis = edge_axis(a, n);
    if (axis < 0) axis = edge_axis(b, n);
    return axis < 0 ? 0u : word(3, axis, 164, 164);
  });
}

// A sheet of the plane z = 3 under the PEC box, so that the box's bottom
// edges along x and y have one sample in it (the one half a cell outside the
// box's footprint). A dielectric sheet flagged 2D rules those edges out; the
// same zero-thickness dielectric without the flag is an ordinary dielectric
// and leaves them.
TEST(EdgeSingularityPass, ASheetOfAnythingButPecYieldsNoEdge) {
  for (bool sheet : {true, false}) {
    MetalScene s(unit_axis());
    s.sim->subpixel_method.pec_edge_singularity_correction = true;
    auto g = std::make_shared<Box>(translation({0.0, 0.0, 3.0}), Point3{20.0, 20.0, 0.0});
    g->is_2d = sheet;
    g->axis = 2;
    s.add(structure_of(g, s.add_medium(testing_media::dielectric(4.0f))));
    s.add(integer_box(BOX_LO, BOX_HI, MEDIUM_INDEX_PEC));
    s.rasterize();
    s.run_edge_pass();
    SCOPED_TRACE(sheet ? "sheet" : "slab");
    const auto edges = box_edge_nodes(BOX_LO, BOX_HI);
    expect_words(s, [&](const std::array<int64_t, 3>& n) {
      const auto it = edges.find(n);
      if (it == edges.end()) return 0u;
      if (sheet && n[2] == BOX_LO[2] && it->second != 2) return 0u;
      return word(3, it->second, 164, 164);
    });
  }
}

// The vertical edge of the PEC box at x = 5, y = 6, under a dielectric
// (eps 4) painted later over x >= 5 - delta. The edge's samples on the box's
// face x = 5 then belong to the dielectric, at depth delta. They count as
// metal only when delta is within the tolerance of the point (the
// dielectric's surface holds them); held deeper, the sample (5, 5.5, z)
// across the edge is no metal, the metal looks thinner than the sampling,
// and a knife edge beside a metal quadrant is no edge. Counted as metal they
// give the right-angle edge between vacuum (one quadrant) and the dielectric
// (two).
TEST(EdgeSingularityPass, ALaterStructureHoldsAPointOnTheMetalOnlyDeeperThanTheTolerance) {
  // Every sample of the two nodes lies between 8 and 16 from the origin,
  // where the tolerance is twice the float spacing, 2^-19.
  const double t = ulp_tolerance(8.5);
  ASSERT_EQ(t, 0x1.0p-19);
  ASSERT_EQ(ulp_tolerance(std::sqrt(5.0 * 5.0 + 5.5 * 5.5 + 4.0 * 4.0)), t);
  ASSERT_EQ(ulp_tolerance(std::sqrt(5.0 * 5.0 + 6.0 * 6.0 + 5.5 * 5.5)), t);
  struct Case {
    double delta;
    bool edge;
  };
  const Case cases[] = {{0.0, true}, {0.5 * t, true}, {1.5 * t, false}, {0.25, false}};
  for (const Case& c : cases) {
    MetalScene s(unit_axis());
    s.sim->subpixel_method.pec_edge_singularity_correction = true;
    s.add(integer_box(BOX_LO, BOX_HI, MEDIUM_INDEX_PEC));
    s.add(box_at({5.0 - c.delta, -20, -20}, {20, 20, 20},
                 s.add_medium(testing_media::dielectric(4.0f))));
    s.rasterize();
    s.run_edge_pass();
    for (int64_t k : {4, 5}) {
      EXPECT_EQ(s.edge_word(5, 6, k), c.edge ? word(3, 2, 243, 164) : 0u)
          << "delta " << c.delta << " node z " << k;
    }
  }
}

// A PEC box rotated by phi about y, so that its edge through the origin runs
// along (sin phi, 0, cos phi). The cells are small enough (1e-4) for the
// samples along the edge to stay within the tolerance of the tilted edge;
// whether the node at the origin carries the edge is decided by the edge
// direction alone: it must lie within 5 * 2^-23 of the z axis, i.e.
// 1 - cos phi < 5.96e-7 (phi below 1.0918e-3).
TEST(EdgeSingularityPass, AnEdgeMustRunAlongAGridAxis) {
  struct Case {
    double phi;
    bool aligned;
  };
  const Case cases[] = {{0.0, true}, {1.05e-3, true}, {1.13e-3, false}, {0.01, false}};
  const double hx = 1.5e-4, hy = 1.5e-4, hz = 2.5e-4;
  for (const Case& c : cases) {
    ASSERT_EQ(1.0 - std::cos(c.phi) < 5.9604644775390625e-07, c.aligned) << c.phi;
    MetalScene s(uniform_axis(-4e-4, 1e-4, 8));
    s.sim->subpixel_method.pec_edge_singularity_correction = true;
    const double cs = std::cos(c.phi), sn = std::sin(c.phi);
    // Rows: the images of the local axes; the local edge (-hx, -hy, z) passes
    // through the origin.
    Transform tr;
    tr.forward = {{{cs, 0.0, -sn, 0.0},
                   {0.0, 1.0, 0.0, 0.0},
                   {sn, 0.0, cs, 0.0},
                   {hx * cs, hy, -hx * sn, 1.0}}};
    tr.inverse = tr.forward;
    ASSERT_TRUE(invert_in_place(tr.inverse));
    s.add(structure_of(std::make_shared<Box>(tr, Point3{hx, hy, hz}), MEDIUM_INDEX_PEC));
    s.rasterize();
    s.run_edge_pass();
    EXPECT_EQ(s.edge_word(4, 4, 4), c.aligned ? word(3, 2, 164, 164) : 0u) << c.phi;
  }
}

// A box whose far end along x lies at 4 (on a node) or at 3.3 (between the
// nodes 3 and 4): the nodes x = 3 of its four edges along x have their
// neighbour (3.5, ...) on the edge only in the first case.
TEST(EdgeSingularityPass, BothNeighboursAlongTheEdgeLieOnIt) {
  for (double x_hi : {4.0, 3.3}) {
    MetalScene s(unit_axis());
    s.sim->subpixel_method.pec_edge_singularity_correction = true;
    s.add(box_at({2, 2, 3}, {x_hi, 6, 6}, MEDIUM_INDEX_PEC));
    s.rasterize();
    s.run_edge_pass();
    SCOPED_TRACE(x_hi);
    const auto edges = box_edge_nodes({2, 2, 3}, {4, 6, 6});
    expect_words(s, [&](const std::array<int64_t, 3>& n) {
      const auto it = edges.find(n);
      if (it == edges.end()) return 0u;
      // With the end at 3.3 only the edges on the face x = 2 lie on nodes.
      if (x_hi != 4.0 && n[0] != 2) return 0u;
      return word(3, it->second, 164, 164);
    });
  }
}

// Metal in a quadrant around the box's edge along x at y = 2, z = 3 (nodes
// (3, 2, 3) and (4, 2, 3)): a second PEC box over y < 1.75, z < 2.75 fills
// the quadrant (y < 2, z < 3) and touches none of the node's samples. Beside
// the right-angle edge of a box it is a second metal quadrant; beside the
// knife edge of a box thinner than the sampling (y in [2, 2.3]) it is a metal
// quadrant at an edge that is not a right angle. Either rules the edge out.
TEST(EdgeSingularityPass, MetalInTheQuadrantsAroundAnEdge) {
  struct Case {
    const char* name;
    double y_hi;  // the box's far end along y
  };
  const Case cases[] = {{"right angle", 6.0}, {"knife", 2.3}};
  for (const Case& c : cases) {
    for (bool quadrant_metal : {false, true}) {
      MetalScene s(unit_axis());
      s.sim->subpixel_method.pec_edge_singularity_correction = true;
      s.add(box_at({2, 2, 3}, {5, c.y_hi, 6}, MEDIUM_INDEX_PEC));
      if (quadrant_metal) s.add(box_at({-20, -20, -20}, {20, 1.75, 2.75}, MEDIUM_INDEX_PEC));
      s.rasterize();
      s.run_edge_pass();
      SCOPED_TRACE(std::string(c.name) + (quadrant_metal ? " with quadrant metal" : ""));
      const bool knife = c.y_hi < 3.0;
      const auto edges = box_edge_nodes(BOX_LO, BOX_HI);
      expect_words(s, [&](const std::array<int64_t, 3>& n) {
        if (quadrant_metal && n[0] > 2 && n[0] < 5 && n[1] == 2 && n[2] == 3) return 0u;
        if (!knife) {
          const auto it = edges.find(n);
          return it == edges.end() ? 0u : word(3, it->second, 164, 164);
        }
        // The thin box's edges on y = 2, all knife edges.
        if (n[1] != 2) return 0u;
        if ((n[2] == 3 || n[2] == 6) && n[0] > 2 && n[0] < 5) return word(1, 0, 300, 300);
        if ((n[0] == 2 || n[0] == 5) && n[2] > 3 && n[2] < 6) return word(1, 2, 300, 300);
        return 0u;
      });
    }
  }
}

// The vertical edge of the PEC box at x = 5, y = 6 with one dielectric in
// the quadrant (x < 5, y > 6) and another in the two quadrants x > 5. Two
// different media of equal permittivity are no interface: the weight of the
// plain right-angle wedge. For permittivities of ordinary size the interface
// formula gives that weight too; at 2e38 its single-precision sum of the two
// permittivities overflows and it would give 0, as it does for two unequal
// ones.
TEST(EdgeSingularityPass, EqualPermittivitiesAroundAnEdgeAreNoInterface) {
  struct Case {
    float eps_quadrant, eps_beyond;
    uint32_t qd;
  };
  const Case cases[] = {{2e38f, 2e38f, 164}, {2e38f, 3e38f, 0}};
  for (const Case& c : cases) {
    MetalScene s(unit_axis());
    s.sim->subpixel_method.pec_edge_singularity_correction = true;
    s.add(box_at({-20, 6, -20}, {5, 20, 20},
                 s.add_medium(testing_media::dielectric(c.eps_quadrant))));
    s.add(
        box_at({5, -20, -20}, {20, 20, 20}, s.add_medium(testing_media::dielectric(c.eps_beyond))));
    s.add(integer_box(BOX_LO, BOX_HI, MEDIUM_INDEX_PEC));
    s.rasterize();
    s.run_edge_pass();
    for (int64_t k : {4, 5}) {
      EXPECT_EQ(s.edge_word(5, 6, k), word(3, 2, c.qd, 164)) << c.eps_beyond << " " << k;
    }
  }
}

// The subdomain ends inside the box along z: its last nodes read the
// samples beyond them (never painted) as empty and relabel those inside the
// metal, so they find the same edges as the whole grid does.
TEST(EdgeSingularityPass, NodesAtTheEndOfASubdomainSeeTheSameEdges) {
  MetalScene whole(unit_axis());
  whole.sim->subpixel_method.pec_edge_singularity_correction = true;
  whole.add(integer_box(BOX_LO, BOX_HI, MEDIUM_INDEX_PEC));
  whole.rasterize();
  whole.run_edge_pass();
  MetalScene part(unit_axis());
  part.sim->subpixel_method.pec_edge_singularity_correction = true;
  part.add(integer_box(BOX_LO, BOX_HI, MEDIUM_INDEX_PEC));
  part.span = {1, 7, 0, 8, 0, 5};
  part.rasterize();
  part.run_edge_pass();
  int edges = 0;
  for (int64_t i = 1; i <= 7; ++i)
    for (int64_t j = 0; j <= 8; ++j)
      for (int64_t k = 0; k <= 5; ++k) {
        EXPECT_EQ(part.edge_word(i, j, k), whole.edge_word(i, j, k)) << i << j << k;
        edges += part.edge_word(i, j, k) != 0;
      }
  // The vertical edges up to z = 5 (4 x 2 nodes) and the bottom ones along
  // x (2 x 2) and y (2 x 3).
  EXPECT_EQ(edges, 8 + 4 + 6);
}

TEST(EdgeSingularityPass, SameWordsForAnyThreadCount) {
  std::vector<uint32_t> reference;
  for (int threads : {1, 2, 8}) {
    MetalScene s(uniform_axis(-1.0, 0.25, 12));
    s.sim->subpixel_method.pec_edge_singularity_correction = true;
    s.add(box_at({-0.5, -0.75, -0.25}, {0.75, 0.5, 1.0}, MEDIUM_INDEX_PEC));
    s.add(box_at({-0.75, 0.5, -0.5}, {1.25, 1.5, 0.25}, MEDIUM_INDEX_PEC));
    s.rasterize();
    s.run_edge_pass(threads);
    if (threads == 1) {
      reference = s.data.edge_words.values;
      size_t nonzero = 0;
      for (uint32_t w : reference) nonzero += w != 0;
      EXPECT_GT(nonzero, 20u);
    } else {
      EXPECT_EQ(s.data.edge_words.values, reference) << threads;
    }
  }
}

}  // namespace
}  // namespace vexlam
