#include "subpixel/conformal_metal_pass.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "conformal_scene.h"
#include "geometry/box.h"
#include "geometry/sphere.h"
#include "geometry/transform.h"
#include "medium_builders.h"

namespace vexlam {
namespace {

using namespace metal_test;

constexpr float NO_EDGE = 3.1415927f;
constexpr float RIGHT = 1.5707964f;

SamplePoint vertex(Point3 p, Point3 n, double value, bool inside) {
  SamplePoint s;
  s.position = p;
  s.normal = n;
  s.value = value;
  s.inside = inside;
  return s;
}

TEST(TriangleInterfaceSegment, TraceOfAPlaneThroughTheTriangle) {
  const double r2 = std::sqrt(0.5);
  const Point3 n{0.0, r2, r2};
  // The plane y + z = 0.5.
  auto plane = [&](Point3 p, bool inside) { return vertex(p, n, (p.y + p.z - 0.5) * r2, inside); };
  const SamplePoint a = plane({0, 0, 0}, true), b = plane({0, 1, 0}, false),
                    c = plane({0, 0, 1}, false);
  for (int axis : {0, 1}) {
    double area = -1.0, cos = -1.0;
    // Every rotation of the vertices gives the same trace.
    const SamplePoint* orders[3][3] = {{&a, &b, &c}, {&b, &c, &a}, {&c, &a, &b}};
    for (const auto& o : orders) {
      const double l = triangle_interface_segment(*o[0], *o[1], *o[2], axis, area, cos);
      EXPECT_NEAR(l, std::sqrt(0.5), 1e-15);
      EXPECT_NEAR(area, 0.5, 1e-15);
      EXPECT_NEAR(cos, axis == 0 ? 1.0 : 0.0, 1e-15);
    }
  }
  // One outside vertex, crossings measured from the two inside ones, and a
  // normal that is not the plane's.
  const double r3 = std::sqrt(1.0 / 3.0);
  const Point3 m{r3, r3, r3};
  double area = 0.0, cos = 0.0;
  const double l =
      triangle_interface_segment(vertex({0, 0, 0}, m, -0.2, true), vertex({0, 1, 0}, m, 0.3, false),
                                 vertex({0, 0, 1}, m, 0.3, false), 0, area, cos);
  // Crossings at t = 0.2 / r3 along both edges from the origin.
  const double t = 0.2 / r3;
  EXPECT_NEAR(l, t * std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(l, 0.48989795, 1e-8);
  EXPECT_NEAR(cos, std::sqrt(2.0 / 3.0), 1e-12);
  // With the flags inverted the crossings are measured from the two inside
  // vertices with their own planes: 0.3 / r3 short of them on each edge.
  const double l2 =
      triangle_interface_segment(vertex({0, 0, 0}, m, -0.2, false), vertex({0, 1, 0}, m, 0.3, true),
                                 vertex({0, 0, 1}, m, 0.3, true), 0, area, cos);
  EXPECT_NEAR(l2, (1.0 - 0.3 / r3) * std::sqrt(2.0), 1e-12);
  // Flags that agree: no trace, cos untouched, the area still measured.
  cos = 7.0;
  EXPECT_EQ(
      triangle_interface_segment(vertex({0, 0, 0}, m, 0.1, true), vertex({2, 0, 0}, m, 0.3, true),
                                 vertex({0, 3, 0}, m, 0.3, true), 2, area, cos),
      0.0);
  EXPECT_EQ(cos, 7.0);
  EXPECT_DOUBLE_EQ(area, 3.0);
}

// A non-uniform grid whose boundaries and centres the cuts below avoid.
const std::vector<float> GRID = {0.0f, 1.0f, 2.2f, 2.9f, 4.0f, 5.5f, 6.0f, 7.0f, 8.0f};

struct HalfSpace {
  int axis;
  double cut;
  bool metal_below;
  bool inside(double x) const { return metal_below ? x <= cut : x >= cut; }
  // Open share of [lo, hi] along the axis.
  double open_share(double lo, double hi) const {
    const double metal = metal_below ? std::clamp(cut, lo, hi) - lo : hi - std::clamp(cut, lo, hi);
    return 1.0 - metal / (hi - lo);
  }
  std::shared_ptr<Structure> structure(int32_t medium) const {
    Point3 lo{-30, -30, -30}, hi{30, 30, 30};
    (metal_below ? hi : lo)[axis] = cut;
    return box_at(lo, hi, medium);
  }
};

// Cuts inside a cell, one exactly at a cell's centre (the centre sample lies
// on the surface and counts as metal).
const HalfSpace CUTS[] = {{0, 2.45, true}, {2, 5.8, false}, {1, 4.75, true}};

double boundary(const MetalScene& s, int axis, int64_t n) { return s.yee.boundaries[axis][n]; }

// A face that a half-space cuts: its cell and axis, the cell's extent
// [lo, hi] along the cut axis and the open share of that extent.
struct CutFace {
  int64_t cell[3];
  int a;
  double lo, hi, open;
};

// The faces of the 8^3 grid that the half-space cuts: those not normal to the
// cut axis whose extent along it the cut crosses.
std::vector<CutFace> cut_faces(const MetalScene& s, const HalfSpace& h) {
  std::vector<CutFace> out;
  for (int64_t i = 0; i < 8; ++i)
    for (int64_t j = 0; j < 8; ++j)
      for (int64_t k = 0; k < 8; ++k)
        for (int a = 0; a < 3; ++a) {
          if (a == h.axis) continue;
          CutFace f{{i, j, k}, a, 0.0, 0.0, 0.0};
          f.lo = boundary(s, h.axis, f.cell[h.axis]);
          f.hi = boundary(s, h.axis, f.cell[h.axis] + 1);
          f.open = h.open_share(f.lo, f.hi);
          if (f.open > 0.0 && f.open < 1.0) out.push_back(f);
        }
  return out;
}

TEST(ConformalMetalPass, PecHalfSpacesGiveTheExactOpenShareOfEveryFace) {
  for (const HalfSpace& h : CUTS) {
    MetalScene s(GRID);
    s.add(h.structure(MEDIUM_INDEX_PEC));
    s.rasterize();
    s.run_conformal_pass();
    SCOPED_TRACE(h.axis);
    EXPECT_EQ(consistency_violation(s), "");
    int cut_faces = 0;
    for (int64_t i = 0; i < 8; ++i)
      for (int64_t j = 0; j < 8; ++j)
        for (int64_t k = 0; k < 8; ++k)
          for (int a = 0; a < 3; ++a) {
            const int64_t X[3] = {i, j, k};
            const uint32_t w = s.index_word(i, j, k, a);
            const ConformalFaceRecord* r = s.record(i, j, k, a);
            const double lo = boundary(s, h.axis, X[h.axis]);
            const double hi = boundary(s, h.axis, X[h.axis] + 1);
            if (a == h.axis) {
              // The face lies in one plane along the cut axis.
              EXPECT_EQ(w, h.inside(lo) ? CLOSED_BIT : 0u) << i << j << k << a;
              continue;
            }
            const double open = h.open_share(lo, hi);
            if (open <= 0.0) {
              EXPECT_EQ(w, CLOSED_BIT) << i << j << k << a;
              continue;
            }
            if (open >= 1.0) {
              EXPECT_EQ(w, 0u) << i << j << k << a;
              continue;
            }
            ++cut_faces;
            ASSERT_NE(r, nullptr) << i << j << k << a;
            EXPECT_NEAR(r->fraction, open, 2e-7);
            EXPECT_EQ(r->medium, MEDIUM_INDEX_PEC);
            EXPECT_EQ(r->edge_angle, NO_EDGE);
            EXPECT_EQ(r->edge_axis, 0);
            EXPECT_EQ(r->lossy_weight, 0.0f);
            const int u = (a + 1) % 3, v = (a + 2) % 3;
            for (int side = 0; side < 4; ++side) {
              const int along = (a + 1 + side % 2) % 3;
              // Position of the side across its own axis: low v, high u,
              // high v, low u.
              const int across = side % 2 == 0 ? v : u;
              const int64_t node = X[across] + (side == 1 || side == 2 ? 1 : 0);
              double want = 1.0;
              if (along == h.axis) {
                want = open;
              } else if (across == h.axis && h.inside(boundary(s, across, node))) {
                want = 0.0;
              }
              EXPECT_NEAR(r->side_values[side], want, 2e-7) << side;
              EXPECT_EQ(r->side_limits[side], 1.0f);
              if (want > 0.0) {
                EXPECT_EQ(r->side_media[side], MEDIUM_INDEX_BACKGROUND);
              }
            }
          }
    EXPECT_EQ(cut_faces, 2 * 64);
  }
}

TEST(ConformalMetalPass, SurfaceImpedanceHalfSpaceWeighsTheSurfaceCrossingEachFace) {
  for (const HalfSpace& h : CUTS) {
    MetalScene s(GRID);
    auto metal = testing_media::uniform(LOSSY_METAL);
    const int32_t lossy = s.add_medium(metal);
    s.add(h.structure(lossy));
    s.rasterize();
    s.run_conformal_pass();
    EXPECT_EQ(consistency_violation(s), "");
    const std::vector<CutFace> faces = cut_faces(s, h);
    EXPECT_EQ(faces.size(), 2u * 64);
    for (const CutFace& f : faces) {
      const ConformalFaceRecord* r = s.record(f.cell[0], f.cell[1], f.cell[2], f.a);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->medium, lossy);
      EXPECT_NEAR(r->fraction, f.open, 2e-7);
      // The surface crosses the face over its whole extent across the cut
      // axis: length / area = 1 / extent along the cut axis.
      EXPECT_NEAR(r->lossy_weight, 1.0 / (f.hi - f.lo), 1e-6);
    }
  }
}

// A surface-impedance half-space whose surface is tilted by phi about y, so
// that it crosses faces normal to z and to x along straight lines along y.
// Its trace is tilted out of the face's normal plane: the weight is the
// trace length over cos = n_x (faces normal to z) or n_z (normal to x),
// per face area.
TEST(ConformalMetalPass, LossyWeightOfATiltedSurface) {
  const double phi = 0.3, c = std::cos(phi), sn = std::sin(phi);
  // Local +x face of a large box: world normal (c, 0, -sn) through P0.
  const Point3 n{c, 0.0, -sn}, p0{3.3, 4.0, 4.0};
  Transform t;
  t.forward = {{{c, 0.0, -sn, 0.0}, {0.0, 1.0, 0.0, 0.0}, {sn, 0.0, c, 0.0}, {0, 0, 0, 1}}};
  const Point3 centre = p0 - n * 50.0;
  for (int a = 0; a < 3; ++a) t.forward[3][a] = centre[a];
  t.inverse = t.forward;
  ASSERT_TRUE(invert_in_place(t.inverse));
  MetalScene s(GRID);
  const int32_t lossy = s.add_medium(testing_media::uniform(LOSSY_METAL));
  s.add(structure_of(std::make_shared<Box>(t, Point3{50, 50, 50}), lossy));
  s.rasterize();
  s.run_conformal_pass();
  EXPECT_EQ(consistency_violation(s), "");
  int checked = 0;
  for (int64_t i = 0; i < 8; ++i)
    for (int64_t k = 0; k < 8; ++k)
      for (int a : {0, 2}) {
        // Where the plane crosses the face's line along y.
        const double x0 = s.yee.boundaries[0][i], x1 = s.yee.boundaries[0][i + 1];
        const double z0 = s.yee.boundaries[2][k], z1 = s.yee.boundaries[2][k + 1];
        double at, lo, hi, h, cos;
        if (a == 2) {  // the face at z = z0: x where (p - p0) . n = 0
          at = p0.x + (z0 - p0.z) * sn / c;
          lo = x0, hi = x1, h = x1 - x0, cos = c;
        } else {  // the face at x = x0
          at = p0.z + (x0 - p0.x) * c / sn;
          lo = z0, hi = z1, h = z1 - z0, cos = sn;
        }
        // Away from the face's sample lines, so that the trace is whole.
        const double margin = 0.02 * h;
        if (!(at > lo + margin && at < hi - margin && std::fabs(at - 0.5 * (lo + hi)) > margin)) {
          continue;
        }
        for (int64_t j = 0; j < 8; ++j) {
          const ConformalFaceRecord* r = s.record(i, j, k, a);
          ASSERT_NE(r, nullptr) << i << j << k << a;
          EXPECT_NEAR(r->lossy_weight, 1.0 / (h * cos), 2e-6 / (h * cos)) << i << j << k << a;
          ++checked;
        }
      }
  EXPECT_GT(checked, 8 * 8);
}

// A large box whose local +x face, of world normal n, passes through p0;
// metal on the side x . n <= p0 . n.
std::shared_ptr<Geometry> tilted_half_space(const Point3& n, const Point3& p0) {
  // Rows: the images of the local axes (x to n, y and z across it).
  Point3 e1 = std::fabs(n.x) < 0.9 ? Point3{1, 0, 0} : Point3{0, 1, 0};
  Point3 y = cross(n, e1);
  y = y * (1.0 / length(y));
  const Point3 z = cross(n, y);
  Transform t;
  const Point3 rows[3] = {n, y, z};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t.forward[r][c] = rows[r][c];
  const Point3 centre = p0 - n * 50.0;
  for (int a = 0; a < 3; ++a) t.forward[3][a] = centre[a];
  t.inverse = t.forward;
  invert_in_place(t.inverse);
  return std::make_shared<Box>(t, Point3{50, 50, 50});
}

TEST(ConformalMetalPass, FacesTouchingTheMetalAtOneCornerAreDroppedAsOpen) {
  // The surface x + y + z = const through the node (3, 3, 3): the three
  // faces with that node as their corner 1 lie outside but for the corner.
  const double b = GRID[3];
  const double r3 = std::sqrt(1.0 / 3.0);
  MetalScene s(GRID);
  s.add(structure_of(tilted_half_space({r3, r3, r3}, {b, b, b}), MEDIUM_INDEX_PEC));
  s.rasterize();
  ASSERT_GE(s.grid.samples[static_cast<size_t>(s.grid.flat_index(6, 6, 6))],
            0);  // the node is metal
  s.run_conformal_pass();
  EXPECT_EQ(consistency_violation(s), "");
  for (int a = 0; a < 3; ++a) EXPECT_EQ(s.index_word(3, 3, 3, a), 0u) << a;
  // The faces below the node that the surface cuts keep their records.
  EXPECT_NE(s.record(3, 2, 3, 2), nullptr);
  EXPECT_NE(s.record(2, 3, 3, 0), nullptr);
}

// PEC beyond x + y = delta over 16 x 16 faces: on the face (1, 1, 1)
// normal to z only corner 1, the origin, lies outside (by delta / sqrt 2,
// more than the tolerance there). Its open shares, delta^2 / 512 of the face
// and delta / 16 of sides 0 and 3, are negligible below 2^-23: the face is
// dropped as entirely metal. A wider gap keeps the record.
TEST(ConformalMetalPass, FacesOpenOnlyBelowTheZeroThresholdAreDroppedAsMetal) {
  const double r2 = std::sqrt(0.5);
  for (double delta : {1e-6, 1e-5}) {
    MetalScene s({-16.0f, 0.0f, 16.0f, 32.0f});
    s.add(structure_of(tilted_half_space({-r2, -r2, 0.0}, {delta / 2, delta / 2, 0.0}),
                       MEDIUM_INDEX_PEC));
    s.rasterize();
    ASSERT_LT(s.grid.samples[static_cast<size_t>(s.grid.flat_index(2, 2, 2))], 0) << delta;
    s.run_conformal_pass();
    SCOPED_TRACE(delta);
    EXPECT_EQ(consistency_violation(s), "");
    const double side = delta / 16.0;
    if (side < 1.1920928955078125e-07) {
      EXPECT_EQ(s.index_word(1, 1, 1, 2), CLOSED_BIT);
      continue;
    }
    const ConformalFaceRecord* r = s.record(1, 1, 1, 2);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->side_values[0], side, 1e-7);
    EXPECT_NEAR(r->side_values[3], side, 1e-7);
    EXPECT_EQ(r->side_values[1], 0.0f);
    EXPECT_EQ(r->side_values[2], 0.0f);
  }
}

TEST(ConformalMetalPass, MetalUnderOtherMethodsIsNoConformalMetal) {
  MetalScene s(GRID);
  s.sim->subpixel_method.pec = SUBPIXEL_STAIRCASING;
  s.add(CUTS[0].structure(MEDIUM_INDEX_PEC));
  s.rasterize();
  s.run_conformal_pass();
  EXPECT_TRUE(s.data.records.empty());
  for (uint32_t w : s.data.index_words.values) EXPECT_EQ(w, 0u);
  for (uint8_t f : s.data.flag_bytes.values) EXPECT_EQ(f, 0u);
}

TEST(ConformalMetalPass, FacesBesideAFullyAnisotropicMediumAreSkipped) {
  MetalScene s(GRID);
  const int32_t aniso = s.add_medium(
      testing_media::fully_anisotropic({2, 0, 0, 0, 2, 0, 0, 0, 2}, {0, 0, 0, 0, 0, 0, 0, 0, 0}));
  s.add(CUTS[0].structure(MEDIUM_INDEX_PEC));
  // Over the cut, from y = 4 up.
  s.add(box_at({-30, 4.0, -30}, {30, 30, 30}, aniso));
  s.rasterize();
  s.run_conformal_pass();
  EXPECT_EQ(consistency_violation(s), "");
  int records = 0;
  for (int64_t i = 0; i < 8; ++i)
    for (int64_t j = 0; j < 8; ++j)
      for (int64_t k = 0; k < 8; ++k)
        for (int a = 0; a < 3; ++a) {
          // Faces whose samples reach y = 4 see the anisotropic medium.
          const bool reaches = j + (a == 1 ? 0 : 1) >= 4;
          if (reaches) {
            EXPECT_EQ(s.index_word(i, j, k, a), 0u) << i << j << k << a;
          }
          records += s.record(i, j, k, a) != nullptr;
        }
  EXPECT_GT(records, 0);
}

// Edge words on the corners of the face (3, 3, 3) normal to z (u = x, v = y),
// in an open dielectric that paints the whole grid.
TEST(ConformalMetalPass, OpenFacesAlongASideEdgeKeepARecord) {
  struct Corner {
    int64_t node[3];
    uint32_t word;
  };
  const uint32_t x_right = 3 | (0 << 2) | (100 << 4) | (200 << 14);
  const uint32_t x_right2 = 3 | (0 << 2) | (50 << 4) | (60 << 14);
  const uint32_t x_knife = 1 | (0 << 2) | (300 << 4) | (300 << 14);
  const uint32_t y_right = 3 | (1 << 2) | (164 << 4) | (164 << 14);
  struct Case {
    const char* name;
    std::vector<Corner> corners;
    int records;  // faces whose corners carry exactly one side edge
  };
  const Case cases[] = {
      {"side along x", {{{3, 3, 3}, x_right}, {{4, 3, 3}, x_right2}}, 4},
      {"diagonal corners", {{{3, 3, 3}, x_right}, {{4, 4, 3}, x_right}}, 0},
      {"kinds differ", {{{3, 3, 3}, x_right}, {{4, 3, 3}, x_knife}}, 0},
      {"axis across the side", {{{3, 3, 3}, y_right}, {{4, 3, 3}, y_right}}, 0},
      // The face (3, 3, 3) normal to z has three; the three other faces
      // along the x pair have two.
      {"three corners", {{{3, 3, 3}, x_right}, {{4, 3, 3}, x_right}, {{4, 4, 3}, y_right}}, 3},
  };
  for (const Case& c : cases) {
    MetalScene s(GRID);
    s.add(box_at({-30, -30, -30}, {30, 30, 30}, 0));
    s.rasterize();
    for (const Corner& k : c.corners) s.edge_word_ref(k.node[0], k.node[1], k.node[2]) = k.word;
    s.run_conformal_pass();
    SCOPED_TRACE(c.name);
    EXPECT_EQ(consistency_violation(s), "");
    EXPECT_EQ(static_cast<int>(s.data.records.size()), c.records);
    const ConformalFaceRecord* r = s.record(3, 3, 3, 2);
    if (c.records != 4) {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(s.index_word(3, 3, 3, 2), 0u);
      continue;
    }
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->fraction, 1.0f);
    EXPECT_EQ(r->medium, MEDIUM_INDEX_PEC);
    EXPECT_EQ(r->edge_axis, 0);
    EXPECT_EQ(r->edge_angle, RIGHT);
    // The first corner's weights.
    EXPECT_EQ(r->dielectric_weight, 100.0f / 1024.0f);
    EXPECT_EQ(r->geometric_weight, 200.0f / 1024.0f);
    EXPECT_EQ(r->lossy_weight, 0.0f);
    for (int side = 0; side < 4; ++side) {
      EXPECT_EQ(r->side_values[side], 1.0f);
      EXPECT_EQ(r->side_limits[side], 1.0f);
    }
    // The other faces with the pair as a side: normal to z below y = 3 and
    // normal to y on both sides of z = 3.
    for (auto f : {std::array<int64_t, 4>{3, 2, 3, 2}, std::array<int64_t, 4>{3, 3, 3, 1},
                   std::array<int64_t, 4>{3, 3, 2, 1}}) {
      const ConformalFaceRecord* o = s.record(f[0], f[1], f[2], static_cast<int>(f[3]));
      ASSERT_NE(o, nullptr);
      EXPECT_EQ(o->edge_angle, RIGHT);
      EXPECT_EQ(o->edge_axis, 0);
    }
  }
}

// PEC everywhere under a dielectric of permittivity 1 over x >= c, on a unit
// grid: the face (2, 3, 3) normal to z (x in [2, 3]) is open over [c, 3], so
// its fraction is 3 - c exactly (measured on the dielectric's plane, the
// dielectric holding the reference sample). Right-angle edge words along y on
// its side x = 3 (corners 2 and 3) hold when the face is at least half open:
// at exactly 0.5, not at the next float below it, 0.5 - 2^-25.
TEST(ConformalMetalPass, ASideEdgeHoldsOnlyOnAFaceAtLeastHalfOpen) {
  struct Case {
    double cut;
    float fraction;
    bool holds;
  };
  const Case cases[] = {
      {2.5, 0.5f, true},
      {2.5 + 0x1.0p-25, 0.49999997f, false},
      {2.5 - 0x1.0p-24, 0.50000006f, true},
      {2.75, 0.25f, false},
      {2.125, 0.875f, true},
  };
  for (const Case& c : cases) {
    MetalScene s(uniform_axis(0.0, 1.0, 8));
    s.add(box_at({-30, -30, -30}, {30, 30, 30}, MEDIUM_INDEX_PEC));
    s.add(box_at({c.cut, -30, -30}, {30, 30, 30}, s.add_medium(testing_media::dielectric(1.0f))));
    s.rasterize();
    const uint32_t y_edge = 3 | (1 << 2) | (164 << 4) | (170 << 14);
    s.edge_word_ref(3, 3, 3) = y_edge;
    s.edge_word_ref(3, 4, 3) = y_edge;
    s.run_conformal_pass();
    SCOPED_TRACE(c.cut);
    EXPECT_EQ(consistency_violation(s), "");
    const ConformalFaceRecord* r = s.record(2, 3, 3, 2);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->fraction, c.fraction);
    EXPECT_EQ(r->edge_angle, c.holds ? RIGHT : NO_EDGE);
    // The edge's axis and weights are kept whether it holds or not.
    EXPECT_EQ(r->edge_axis, 1);
    EXPECT_EQ(r->dielectric_weight, 164.0f / 1024.0f);
    EXPECT_EQ(r->geometric_weight, 170.0f / 1024.0f);
  }
}

// The face (2, 3, 3) normal to z (u = x, v = y), cut by PEC below x = 2.45
// (open share 0.45 / 0.7): its corners 1 to 4 are the nodes (2, 3, 3),
// (3, 3, 3), (3, 4, 3) and (2, 4, 3).
TEST(ConformalMetalPass, CornerEdgesThatFormNoSideOnACutFace) {
  const int64_t CORNER[4][3] = {{2, 3, 3}, {3, 3, 3}, {3, 4, 3}, {2, 4, 3}};
  const uint32_t y_right = 3 | (1 << 2) | (100 << 4) | (200 << 14);
  const uint32_t y_right2 = 3 | (1 << 2) | (50 << 4) | (60 << 14);
  const uint32_t y_knife = 1 | (1 << 2) | (300 << 4) | (310 << 14);
  struct Case {
    const char* name;
    std::vector<std::pair<int, uint32_t>> corners;  // corner (0-based), word
    float angle;
    int32_t axis;
    uint32_t qd, qg;  // the stored weights, in 2^-10
  };
  const Case cases[] = {
      // Corners 2 and 3 end the side along v: the edge holds.
      {"side", {{1, y_right2}, {2, y_right}}, RIGHT, 1, 50, 60},
      // Not a side, or kinds that differ: the first corner's edge is kept
      // but does not apply.
      {"diagonal", {{0, y_right}, {2, y_right2}}, NO_EDGE, 1, 100, 200},
      {"kinds differ", {{1, y_knife}, {2, y_right}}, NO_EDGE, 1, 300, 310},
      // Three corners: no chosen edge at all.
      {"three", {{0, y_right}, {1, y_right2}, {2, y_right}}, NO_EDGE, 0, 0, 0},
  };
  for (const Case& c : cases) {
    MetalScene s(GRID);
    s.add(CUTS[0].structure(MEDIUM_INDEX_PEC));
    s.rasterize();
    for (const auto& [corner, w] : c.corners) {
      const int64_t* n = CORNER[corner];
      s.edge_word_ref(n[0], n[1], n[2]) = w;
    }
    s.run_conformal_pass();
    SCOPED_TRACE(c.name);
    const ConformalFaceRecord* r = s.record(2, 3, 3, 2);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->fraction, 0.45 / 0.7, 2e-7);
    EXPECT_EQ(r->edge_angle, c.angle);
    EXPECT_EQ(r->edge_axis, c.axis);
    EXPECT_EQ(r->dielectric_weight, static_cast<float>(c.qd) / 1024.0f);
    EXPECT_EQ(r->geometric_weight, static_cast<float>(c.qg) / 1024.0f);
  }
}

// PEC below x = 2.45 painted over glass (eps_inf 4) above y = 4.5. Each side
// takes the open share along it and the dielectric met there: the one of
// the smallest limit where two meet.
TEST(ConformalMetalPass, SidesTakeTheDielectricTheyMeet) {
  MetalScene s(GRID);
  const int32_t glass = s.add_medium(testing_media::dielectric(4.0f));
  s.add(box_at({-30, 4.5, -30}, {30, 30, 30}, glass));
  s.add(CUTS[0].structure(MEDIUM_INDEX_PEC));
  s.rasterize();
  s.run_conformal_pass();
  EXPECT_EQ(consistency_violation(s), "");
  const double cut = 0.45 / 0.7;  // open share along x of the cells at i = 2
  struct Case {
    const char* name;
    int64_t cell[3];
    int a;
    double values[4];
    float limits[4];
    int32_t media[4];  // -1: not looked at (a closed side)
  };
  const int32_t VAC = MEDIUM_INDEX_BACKGROUND;
  const Case cases[] = {
      // Normal to z over y in [4, 5.5]: vacuum and glass on side 1, glass
      // with metal on side 2.
      {"z face", {2, 4, 3}, 2, {cut, 1, cut, 0}, {1, 1, 4, 1}, {VAC, VAC, glass, -1}},
      // Normal to y at y = 5.5 (u = z, v = x): all glass but where metal.
      {"y face", {2, 5, 3}, 1, {0, cut, 1, cut}, {1, 4, 4, 4}, {-1, glass, glass, glass}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ConformalFaceRecord* r = s.record(c.cell[0], c.cell[1], c.cell[2], c.a);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->fraction, cut, 2e-7);
    for (int side = 0; side < 4; ++side) {
      EXPECT_NEAR(r->side_values[side], c.values[side], 2e-7) << side;
      EXPECT_EQ(r->side_limits[side], c.limits[side]) << side;
      if (c.media[side] >= 0) {
        EXPECT_EQ(r->side_media[side], c.media[side]) << side;
      }
    }
  }
}

// One surface-impedance half-space below x = 2.45 made of two overlapping
// structures of the same metal, split across y: faces whose samples meet
// both measure the surface of their union, the same plane as everywhere.
TEST(ConformalMetalPass, LossyWeightOfTwoLossyStructuresIsThatOfTheirUnion) {
  MetalScene s(GRID);
  const int32_t lossy = s.add_medium(testing_media::uniform(LOSSY_METAL));
  s.add(box_at({-30, -30, -30}, {2.45, 4.5, 30}, lossy));
  s.add(box_at({-30, 4.4, -30}, {2.45, 30, 30}, lossy));
  s.rasterize();
  s.run_conformal_pass();
  EXPECT_EQ(consistency_violation(s), "");
  int across_both = 0;
  for (int64_t j = 0; j < 8; ++j)
    for (int64_t k = 0; k < 8; ++k)
      for (int a : {1, 2}) {
        const ConformalFaceRecord* r = s.record(2, j, k, a);
        ASSERT_NE(r, nullptr) << j << k << a;
        EXPECT_EQ(r->medium, lossy);
        EXPECT_NEAR(r->lossy_weight, 1.0 / 0.7, 1e-6) << j << k << a;
        across_both += a == 2 && j == 4;
      }
  EXPECT_EQ(across_both, 8);
}

// PEC below x = 2.45 over an anisotropic dielectric (eps_inf 2, 3, 5 along
// x, y, z) that fills the grid. A side that is not all metal takes the
// dielectric's permittivity along the side's own axis as its limit.
TEST(ConformalMetalPass, SideLimitsTakeThePermittivityAlongTheSide) {
  const float EPS[3] = {2.0f, 3.0f, 5.0f};
  for (const HalfSpace& h : CUTS) {
    MetalScene s(GRID);
    const int32_t crystal = s.add_medium(testing_media::dielectric(EPS[0], EPS[1], EPS[2]));
    s.add(box_at({-30, -30, -30}, {30, 30, 30}, crystal));
    s.add(h.structure(MEDIUM_INDEX_PEC));
    s.rasterize();
    s.run_conformal_pass();
    SCOPED_TRACE(h.axis);
    int sides = 0;
    for (const CutFace& f : cut_faces(s, h)) {
      const ConformalFaceRecord* r = s.record(f.cell[0], f.cell[1], f.cell[2], f.a);
      ASSERT_NE(r, nullptr) << f.cell[0] << f.cell[1] << f.cell[2] << f.a;
      const int u = (f.a + 1) % 3, v = (f.a + 2) % 3;
      for (int side = 0; side < 4; ++side) {
        // The side's own axis, and where it lies across it: low v, high u,
        // high v, low u.
        const int along = (f.a + 1 + side % 2) % 3;
        const int across = side % 2 == 0 ? v : u;
        const int64_t node = f.cell[across] + (side == 1 || side == 2 ? 1 : 0);
        const bool metal = across == h.axis && h.inside(boundary(s, across, node));
        EXPECT_EQ(r->side_limits[side], metal ? 1.0f : EPS[along])
            << f.cell[0] << f.cell[1] << f.cell[2] << f.a << " side " << side;
        if (!metal) {
          EXPECT_EQ(r->side_media[side], crystal);
          ++sides;
        }
      }
    }
    EXPECT_EQ(sides, 2 * 64 * 3);
  }
}

// The face (2, 4, 3) normal to z (x in [2.2, 2.9], y in [4, 5.5]) cut by PEC
// below x = 2.45. Its side 1 at x = 2.9 has its middle M at y = 4.75 and its
// ends B1 at y = 4 and B2 at y = 5.5; a dielectric "low" over y < 5 holds M
// and B1, one "high" over y >= 5 holds B2. Where the side's dielectrics
// differ, the side is open and takes the dielectric of the smallest
// permittivity, the first one in the order M, B1, B2 on a tie; with M itself
// metal (a PEC strip through it), the side is closed. The permittivities
// compared are those along the side (y).
TEST(ConformalMetalPass, ASideAcrossTwoDielectricsTakesTheSmallestPermittivity) {
  using Eps = std::array<float, 3>;
  struct Case {
    const char* name;
    Eps low, high;  // high all 0: no dielectric there (vacuum)
    bool strip;
    bool low_medium;  // the side's medium is "low", else "high"
    float value, limit;
  };
  const Case cases[] = {
      {"equal", {2, 2, 2}, {2, 2, 2}, false, true, 1.0f, 2.0f},
      {"B2 smaller", {3, 3, 3}, {2, 2, 2}, false, false, 1.0f, 2.0f},
      {"M smaller", {2, 2, 2}, {3, 3, 3}, false, true, 1.0f, 2.0f},
      {"equal to vacuum", {1, 1, 1}, {0, 0, 0}, false, true, 1.0f, 1.0f},
      {"smaller only along the side", {2, 4, 2}, {3, 3, 3}, false, false, 1.0f, 3.0f},
      {"metal middle", {2, 2, 2}, {3, 3, 3}, true, false, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    MetalScene s(GRID);
    const int32_t low = s.add_medium(testing_media::dielectric(c.low[0], c.low[1], c.low[2]));
    s.add(box_at({-30, -30, -30}, {30, 5.0, 30}, low));
    int32_t high = MEDIUM_INDEX_BACKGROUND;
    if (c.high[0] > 0.0f) {
      high = s.add_medium(testing_media::dielectric(c.high[0], c.high[1], c.high[2]));
      s.add(box_at({-30, 5.0, -30}, {30, 30, 30}, high));
    }
    s.add(CUTS[0].structure(MEDIUM_INDEX_PEC));
    if (c.strip) s.add(box_at({2.8, 4.6, -30}, {3.0, 4.9, 30}, MEDIUM_INDEX_PEC));
    s.rasterize();
    s.run_conformal_pass();
    SCOPED_TRACE(c.name);
    const ConformalFaceRecord* r = s.record(2, 4, 3, 2);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->side_values[1], c.value);
    EXPECT_EQ(r->side_limits[1], c.limit);
    if (c.value > 0.0f) {
      EXPECT_EQ(r->side_media[1], c.low_medium ? low : high);
    }
  }
}

// Two surface-impedance metals meeting on the face (2, 4, 3) normal to z:
// both below x = 2.45, one over y < 4.5 and one over y > 4.5. The face's
// first metal sample is corner 1 (2.2, 4), so its metal is the one below
// y = 4.5, whichever of the two is painted first or listed first.
TEST(ConformalMetalPass, TheFirstLossyMetalAmongTheSamplesIsTheFacesMetal) {
  for (bool below_listed_first : {true, false}) {
    for (bool below_painted_first : {true, false}) {
      MetalScene s(GRID);
      int32_t below, above;
      if (below_listed_first) {
        below = s.add_medium(testing_media::uniform(LOSSY_METAL));
        above = s.add_medium(testing_media::uniform(LOSSY_METAL));
      } else {
        above = s.add_medium(testing_media::uniform(LOSSY_METAL));
        below = s.add_medium(testing_media::uniform(LOSSY_METAL));
      }
      auto below_box = box_at({-30, -30, -30}, {2.45, 4.5, 30}, below);
      auto above_box = box_at({-30, 4.5, -30}, {2.45, 30, 30}, above);
      s.add(below_painted_first ? below_box : above_box);
      s.add(below_painted_first ? above_box : below_box);
      s.rasterize();
      s.run_conformal_pass();
      SCOPED_TRACE(std::to_string(below_listed_first) + std::to_string(below_painted_first));
      const ConformalFaceRecord* r = s.record(2, 4, 3, 2);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->medium, below);
    }
  }
}

// A surface-impedance half-space below x = 2.45 with PEC painted over it
// above y = 4.5. On the face (2, 4, 3) normal to z the lossy metal is not the
// top structure: samples held by the PEC lie inside the lossy metal when its
// shape contains them, so the surface measured is still the whole plane
// x = 2.45 across the face, of weight 1 / (2.9 - 2.2).
TEST(ConformalMetalPass, ALossySurfaceUnderPecCountsThePointsItContains) {
  MetalScene s(GRID);
  const int32_t lossy = s.add_medium(testing_media::uniform(LOSSY_METAL));
  s.add(CUTS[0].structure(lossy));
  s.add(box_at({-30, 4.5, -30}, {2.45, 30, 30}, MEDIUM_INDEX_PEC));
  s.rasterize();
  s.run_conformal_pass();
  EXPECT_EQ(consistency_violation(s), "");
  for (int64_t k : {0, 3, 7}) {
    const ConformalFaceRecord* r = s.record(2, 4, k, 2);
    ASSERT_NE(r, nullptr) << k;
    EXPECT_EQ(r->medium, lossy);
    EXPECT_NEAR(r->lossy_weight, 1.0 / (2.9f - 2.2f), 1e-6) << k;
  }
}

// Two surface-impedance half-spaces of one metal, "A" below x = 2.25 and "B"
// (painted later) below y = 4.25, on the face (2, 4, 3) normal to z with
// x in [2, 3] and y in [4, 6]. Each sample takes the plane of the nearer
// surface; corner 1 (2, 4), 0.25 inside both, and the side middle (3, 5),
// 0.75 outside both, are ties, which go to the first metal of the face's
// lossy list: B, the metal of corner 1. With B's plane at both, the traces of
// the eight triangles (crossings on the triangle edges at the planes of their
// inside ends, normal sums m) are:
//   (0,5,1) (2.5, 4.25)-(2.125, 4.25) m (1, 2)   (0,5,2) (2.5, 4.25)-(2.875, 4.25) m (1, 2)
//   (0,6,2) (2.875, 4.25)-(3, 4.25)   m (1, 2)   (0,6,3) and (0,7,3) none
//   (0,7,4) (2.25, 5.5)-(2.25, 6)     m (3, 0)   (0,8,4) (2.25, 5)-(2.25, 5.5) m (3, 0)
//   (0,8,1) (2.25, 5)-(2.125, 4.25)   m (2, 1)
// and the weight is the sum of length / |m^ x d^| over the face's area 2.
// Taking A's plane at the ties gives 1.2857 instead.
TEST(ConformalMetalPass, LossyUnionTiesKeepTheFirstMetalsPlane) {
  MetalScene s({0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 6.0f, 7.0f, 8.0f});
  const int32_t lossy = s.add_medium(testing_media::uniform(LOSSY_METAL));
  s.add(box_at({-30, -30, -30}, {2.25, 30, 30}, lossy));
  s.add(box_at({-30, -30, -30}, {30, 4.25, 30}, lossy));
  s.rasterize();
  s.run_conformal_pass();
  struct Trace {
    double x1, y1, x2, y2, mx, my;
  };
  const Trace traces[] = {{2.5, 4.25, 2.125, 4.25, 1, 2}, {2.5, 4.25, 2.875, 4.25, 1, 2},
                          {2.875, 4.25, 3.0, 4.25, 1, 2}, {2.25, 5.5, 2.25, 6.0, 3, 0},
                          {2.25, 5.0, 2.25, 5.5, 3, 0},   {2.25, 5.0, 2.125, 4.25, 2, 1}};
  double sum = 0.0;
  for (const Trace& t : traces) {
    const double dx = t.x2 - t.x1, dy = t.y2 - t.y1;
    const double l = std::hypot(dx, dy);
    const double cos = std::fabs(t.mx * dy - t.my * dx) / (std::hypot(t.mx, t.my) * l);
    sum += l / cos;
  }
  const ConformalFaceRecord* r = s.record(2, 4, 3, 2);
  ASSERT_NE(r, nullptr);
  EXPECT_NEAR(r->lossy_weight, sum / 2.0, 1e-6);
  EXPECT_NEAR(r->lossy_weight, 1.4592223, 1e-6);
}

// A surface-impedance half-space tilted by phi about y (normal (c, 0, -s))
// whose surface meets z = 5 at x = 2.3, with an extrusion clipping plane at
// z = 5 (maximum). Faces normal to z above the plane see the cross-section
// at z = 5 continued straight up, and the surface normals at their samples,
// which lie beyond the plane, lose their z component: (1, 0, 0). On the faces
// of the cell x in [2.2, 2.9] only the samples at x = 2.2 are metal, and
// with that normal every crossing lies at 2.2 + c (2.3 - 2.2), on one line
// along y, normal to the face's normal sum: weight 1 / 0.7 (the tilted normal
// would give 1 / (0.7 c)). Below the plane the tilted surface itself crosses
// the faces normal to z: at z = 4 through x = 2.3 - tan(phi) in the cell
// x in [1, 2.2], weight 1 / (1.2 c).
TEST(ConformalMetalPass, LossyNormalsBeyondAClippingPlaneLoseTheClippedComponent) {
  const double phi = 0.3, c = std::cos(phi);
  MetalScene s(GRID);
  apply_clipping(*s.sim, 2, 1, 5.0);
  const int32_t lossy = s.add_medium(testing_media::uniform(LOSSY_METAL));
  s.add(structure_of(tilted_half_space({c, 0.0, -std::sin(phi)}, {2.3, 4.0, 5.0}), lossy));
  s.rasterize();
  s.run_conformal_pass();
  EXPECT_EQ(consistency_violation(s), "");
  const double above = 1.0 / (2.9f - 2.2f), below = 1.0 / ((2.2f - 1.0f) * c);
  for (int64_t j = 0; j < 8; ++j) {
    for (int64_t k : {5, 6, 7}) {
      const ConformalFaceRecord* r = s.record(2, j, k, 2);
      ASSERT_NE(r, nullptr) << j << k;
      EXPECT_NEAR(r->lossy_weight, above, 2e-6) << j << k;
    }
    const ConformalFaceRecord* r = s.record(1, j, 4, 2);
    ASSERT_NE(r, nullptr) << j;
    EXPECT_NEAR(r->lossy_weight, below, 2e-6) << j;
  }
}

// Surface-impedance sheets (2D, normal to z). The surface of a sheet is
// measured in its plane (its outline) on the faces normal to its axis, and
// as a 3D shape on the others.
// - A sheet in z = 3 over x + y <= 6.8 on a unit grid: the faces normal to z
//   at k = 3 are crossed by the outline, a chord of length 0.2 sqrt 2 in the
//   cells with i + j = 5 and 0.8 sqrt 2 in those with i + j = 6, each
//   normal to the outline's normal: weight = chord / 1.
// - A sheet in z = 2.9 over x <= 2.45 on the non-uniform grid: faces normal
//   to x (at x <= 2.2) and to y (over x in [1, 2.2] or below), whose lowest
//   side along z lies in the sheet. Measured in 3D the sheet is flat there
//   (distance 0, no normal) and the points above it see it below them (normal
//   z): the trace runs along that side, weight 1 / (4.0 - 2.9); the in-plane
//   normal (1, 0, 0) at the sheet's points would tilt the normal sum and give
//   sqrt 5 / 1.1.
// - Each sheet again with a second one over the same outline painted over a
//   part of it: faces with metal samples of both measure the union, whose
//   surface is the same.
TEST(ConformalMetalPass, ASheetsSurfaceIsItsOutlineOnlyOnFacesNormalToIt) {
  const double r2 = std::sqrt(0.5);
  // A sheet in z = 3 whose local x runs along the outline's normal, with the
  // local +x side through (3.4, 3.4), over local y in [y_lo, 20] from there.
  auto diagonal_sheet = [r2](double y_lo, int32_t medium) {
    Transform t;
    t.forward = {{{r2, r2, 0.0, 0.0}, {-r2, r2, 0.0, 0.0}, {0.0, 0.0, 1.0, 0.0}, {0, 0, 3.0, 1}}};
    const double mid = 0.5 * (y_lo + 20.0);
    t.forward[3][0] = 3.4 - 20.0 * r2 - mid * r2;
    t.forward[3][1] = 3.4 - 20.0 * r2 + mid * r2;
    t.inverse = t.forward;
    invert_in_place(t.inverse);
    auto g = std::make_shared<Box>(t, Point3{20.0, 0.5 * (20.0 - y_lo), 0.0});
    g->is_2d = true;
    g->axis = 2;
    return structure_of(g, medium);
  };
  for (bool two_sheets : {false, true}) {
    MetalScene s(uniform_axis(0.0, 1.0, 8));
    const int32_t lossy = s.add_medium(testing_media::uniform(LOSSY_METAL));
    s.add(diagonal_sheet(-20.0, lossy));
    if (two_sheets) s.add(diagonal_sheet(0.1, lossy));
    s.rasterize();
    s.run_conformal_pass();
    SCOPED_TRACE(two_sheets ? "two sheets" : "one sheet");
    int checked = 0;
    for (int64_t i = 0; i < 8; ++i)
      for (int64_t j = 0; j < 8; ++j) {
        if (i + j != 5 && i + j != 6) continue;
        if (two_sheets && !((i == 2 && j == 3) || (i == 3 && j == 3))) continue;
        const ConformalFaceRecord* r = s.record(i, j, 3, 2);
        ASSERT_NE(r, nullptr) << i << j;
        EXPECT_EQ(r->medium, lossy);
        EXPECT_NEAR(r->lossy_weight, (i + j == 5 ? 0.2 : 0.8) * std::sqrt(2.0), 1e-6) << i << j;
        ++checked;
      }
    EXPECT_EQ(checked, two_sheets ? 2 : 6 + 7);
  }
  // A sheet in z = 2.9 over x <= 2.45 and y in [y_lo, 30].
  auto flat_sheet = [](double y_lo, int32_t medium) {
    auto g = std::make_shared<Box>(
        translation({-13.775, 0.5 * (y_lo + 30.0), static_cast<double>(GRID[3])}),
        Point3{16.225, 0.5 * (30.0 - y_lo), 0.0});
    g->is_2d = true;
    g->axis = 2;
    return structure_of(g, medium);
  };
  for (bool two_sheets : {false, true}) {
    MetalScene s(GRID);
    const int32_t lossy = s.add_medium(testing_media::uniform(LOSSY_METAL));
    s.add(flat_sheet(-30.0, lossy));
    // Over y >= 4.5: the faces normal to x over y in [4, 5.5] have metal
    // samples of both and measure their union, the same flat sheet.
    if (two_sheets) s.add(flat_sheet(4.5, lossy));
    s.rasterize();
    s.run_conformal_pass();
    SCOPED_TRACE(two_sheets ? "two flat sheets" : "one flat sheet");
    const double want = 1.0 / (GRID[4] - GRID[3]);
    int checked = 0;
    for (int64_t j = 0; j < 8; ++j) {
      if (two_sheets && j != 4) continue;
      for (int64_t i : {0, 1, 2}) {
        const ConformalFaceRecord* r = s.record(i, j, 3, 0);
        ASSERT_NE(r, nullptr) << i << j;
        EXPECT_NEAR(r->lossy_weight, want, 1e-6) << "normal to x " << i << j;
        ++checked;
      }
      if (two_sheets) continue;
      for (int64_t i : {0, 1}) {
        const ConformalFaceRecord* r = s.record(i, j, 3, 1);
        ASSERT_NE(r, nullptr) << i << j;
        EXPECT_NEAR(r->lossy_weight, want, 1e-6) << "normal to y " << i << j;
        ++checked;
      }
    }
    EXPECT_EQ(checked, two_sheets ? 3 : 8 * 5);
  }
}

TEST(ConformalMetalPassDeath, AStructureMediumPastTheMediaListIsAnInternalError) {
  MetalScene s(GRID);
  s.add(CUTS[0].structure(MEDIUM_INDEX_PEC));
  s.add(box_at({3.0, 3.0, 3.0}, {5.0, 5.0, 5.0}, 57));  // two media only
  s.rasterize();
  EXPECT_EXIT(s.run_conformal_pass(), ::testing::ExitedWithCode(1),
              "An internal error has occured\\. Please contact Stelvanorix support\\.");
}

uint32_t bits_of(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Everything of every face that does not depend on the order of the
// records, bit for bit.
std::vector<uint32_t> face_states(const MetalScene& s) {
  std::vector<uint32_t> out;
  for (int64_t i = 0; i < s.cells(0); ++i)
    for (int64_t j = 0; j < s.cells(1); ++j)
      for (int64_t k = 0; k < s.cells(2); ++k)
        for (int a = 0; a < 3; ++a) {
          out.push_back(s.index_word(i, j, k, a) & (RECORD_BIT | CLOSED_BIT));
          const ConformalFaceRecord* r = s.record(i, j, k, a);
          if (!r) continue;
          out.insert(out.end(), {bits_of(r->fraction), r->medium, bits_of(r->edge_angle),
                                 static_cast<uint32_t>(r->edge_axis), bits_of(r->dielectric_weight),
                                 bits_of(r->geometric_weight), bits_of(r->lossy_weight)});
          for (int side = 0; side < 4; ++side) {
            out.insert(out.end(), {bits_of(r->side_values[side]), bits_of(r->side_limits[side]),
                                   r->side_media[side]});
          }
        }
  return out;
}

void mixed_metal_scene(MetalScene& s) {
  SubpixelMethods& m = s.sim->subpixel_method;
  m.pec_edge_singularity_correction = true;
  m.lossy_metal_edge_singularity_correction = true;
  const int32_t glass = s.add_medium(testing_media::dielectric(2.25f));
  auto metal = testing_media::uniform(LOSSY_METAL);
  metal->lossy_metal_scalar = 0.3f;
  const int32_t lossy = s.add_medium(metal);
  s.add(box_at({-1.0, -1.0, -1.0}, {0.1, 1.0, 1.0}, glass));
  s.add(structure_of(std::make_shared<Sphere>(translation({0.2, -0.1, 0.15}), 0.55),
                     MEDIUM_INDEX_PEC));
  // A box with its faces on grid planes, for edges along the axes.
  auto node = [](int n) { return static_cast<double>(static_cast<float>(-1.0 + 2.0 / 14 * n)); };
  s.add(box_at({node(4), node(9), node(2)}, {node(9), node(12), node(8)}, MEDIUM_INDEX_PEC));
  s.add(box_at({-0.8, -0.9, 0.3}, {0.1, -0.3, 0.9}, lossy));
  s.add(structure_of(std::make_shared<Sphere>(translation({0.55, 0.5, -0.5}), 0.3), lossy));
}

TEST(ConformalMetalPass, SameFacesForAnyThreadCount) {
  std::vector<uint32_t> reference;
  std::vector<uint8_t> flags;
  for (int threads : {1, 2, 8}) {
    MetalScene s(uniform_axis(-1.0, 2.0 / 14, 14));
    mixed_metal_scene(s);
    s.run_all(threads);
    EXPECT_EQ(consistency_violation(s), "") << threads;
    const std::vector<uint32_t> states = face_states(s);
    if (threads == 1) {
      reference = states;
      flags = s.data.flag_bytes.values;
      EXPECT_GT(s.data.records.size(), 100u);
      size_t lossy = 0, edges = 0;
      for (const ConformalFaceRecord& r : s.data.records) {
        lossy += r.lossy_weight > 0.0f;
        edges += r.edge_angle != NO_EDGE;
      }
      EXPECT_GT(lossy, 10u);
      EXPECT_GT(edges, 0u);
      continue;
    }
    EXPECT_EQ(states, reference) << threads;
    EXPECT_EQ(s.data.flag_bytes.values, flags) << threads;
  }
}

}  // namespace
}  // namespace vexlam
