#include "geometry/box.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "shape_test_support.h"

namespace vexlam {
namespace {

constexpr double kHalfPi = 1.5707963267948966;

Box make_box(double hx, double hy, double hz) { return Box(Transform{}, Point3{hx, hy, hz}); }

TEST(Box, ContainsIsTheClosedSlabIntersectionWithTolerance) {
  const Box box = make_box(1, 2, 3);
  const double tol = 0.01;
  struct Case {
    Point3 p;
    bool inside;
  };
  const Case cases[] = {{{0, 0, 0}, true},
                        {{1.01, 0, 0}, true},
                        {{1.0101, 0, 0}, false},
                        {{0, -2.01, 0}, true},
                        {{0, -2.0101, 0}, false},
                        {{0.5, 1.5, 3.0099}, true},
                        {{0.5, 1.5, -3.0101}, false},
                        {{1.005, 2.005, 3.005}, true},
                        {{-1.02, 0, 0}, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(box.contains(c.p, true, tol), c.inside) << c.p.x << " " << c.p.y << " " << c.p.z;
  }
  // A negative half size contains nothing away from the tolerance band.
  EXPECT_FALSE(make_box(-1, 1, 1).contains(Point3{0, 0, 0}, true, 0.5));
}

TEST(Box, EdgeInfoFindsEdgesButNotFacesOrCorners) {
  const Box box = make_box(1, 2, 3);
  const double tol = 1e-3;
  struct Case {
    Point3 p;
    bool edge;
    int edge_axis;
  };
  const Case cases[] = {
      {{1, 2, 0.5}, true, 2},              // x and y faces: runs along z
      {{-1, 0.3, 3}, true, 1},             // x and z faces: along y
      {{0.2, -2.0005, -2.9995}, true, 0},  // y and z faces: along x
      {{1, 2, 3}, false, 0},               // corner
      {{1, 0, 0}, false, 0},               // one face
      {{0, 0, 0}, false, 0},               // interior
  };
  for (const Case& c : cases) {
    double angle = -7;
    int axis = -7;
    EXPECT_EQ(box.edge_info(c.p, angle, axis, tol), c.edge);
    if (c.edge) {
      EXPECT_EQ(angle, kHalfPi);
      EXPECT_EQ(axis, c.edge_axis);
    }
  }
  // Outside: false with the outputs untouched.
  double angle = -7;
  int axis = -7;
  EXPECT_FALSE(box.edge_info(Point3{1.1, 2, 0}, angle, axis, tol));
  EXPECT_EQ(angle, -7);
  EXPECT_EQ(axis, -7);
}

// Exact distance to the box through the clamped point (outside) and the
// nearest face (inside).
double reference_distance(const Point3& h, const Point3& p) {
  bool inside = true;
  double sum = 0;
  double nearest = 1e300;
  for (int i = 0; i < 3; ++i) {
    const double c = std::clamp(p[i], -h[i], h[i]);
    sum += (p[i] - c) * (p[i] - c);
    if (std::fabs(p[i]) > h[i]) inside = false;
    nearest = std::min(nearest, h[i] - std::fabs(p[i]));
  }
  return inside ? -nearest : std::sqrt(sum);
}

TEST(Box, SignedDistanceAndNormalMatchTheExactDistance) {
  const Point3 h{1, 2, 0.5};
  const Box box(Transform{}, h);
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  for (int trial = 0; trial < 2000; ++trial) {
    const Point3 p{u(gen), u(gen), u(gen)};
    Point3 n{9, 9, 9};
    double d = 0;
    bool unambiguous = true;
    box.signed_distance(n, p, d, unambiguous, false, 1e-9);
    EXPECT_NEAR(d, reference_distance(h, p), 1e-12);
    if (d > 0) {
      // The vector from the nearest point of the box to p.
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(n[i], p[i] - std::clamp(p[i], -h[i], h[i]), 1e-12);
      EXPECT_TRUE(unambiguous);
    } else {
      // A unit axis vector pointing out of the nearest face.
      EXPECT_EQ(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0);
      const int k = n.x != 0 ? 0 : (n.y != 0 ? 1 : 2);
      EXPECT_NEAR(std::fabs(p[k]) - h[k], d, 1e-12);
      EXPECT_EQ(n[k], p[k] > 0 ? 1.0 : -1.0);
    }
  }
}

TEST(Box, SignedDistanceTiesAndAmbiguity) {
  // Centre of a cube: every face equally near; z wins, ambiguous.
  const Box cube = make_box(1, 1, 1);
  Point3 n;
  double d = 0;
  bool unambiguous = true;
  cube.signed_distance(n, Point3{0, 0, 0}, d, unambiguous, false, 1e-6);
  EXPECT_EQ(n, (Point3{0, 0, 0}));  // sign of a zero coordinate is 0
  EXPECT_EQ(d, -1.0);
  EXPECT_FALSE(unambiguous);

  // Near the x and y faces alike (within tol): ambiguous; far apart: not.
  unambiguous = true;
  cube.signed_distance(n, Point3{0.9, -0.9000005, 0}, d, unambiguous, false, 1e-6);
  EXPECT_FALSE(unambiguous);
  unambiguous = true;
  cube.signed_distance(n, Point3{0.9, 0.5, 0}, d, unambiguous, false, 1e-6);
  EXPECT_TRUE(unambiguous);
  EXPECT_EQ(n, (Point3{1, 0, 0}));
  EXPECT_NEAR(d, -0.1, 1e-15);

  // Beyond a corner: the diagonal from the corner and the corner distance;
  // unambiguous is never touched outside.
  unambiguous = true;
  cube.signed_distance(n, Point3{2, -3, 1}, d, unambiguous, false, 1e-6);
  EXPECT_EQ(n, (Point3{1, -2, 0}));
  EXPECT_EQ(d, std::sqrt(5.0));
  EXPECT_TRUE(unambiguous);
  // Never sets it either.
  unambiguous = false;
  cube.signed_distance(n, Point3{0.9, 0.5, 0}, d, unambiguous, false, 1e-6);
  EXPECT_FALSE(unambiguous);
}

TEST(Box, InAxialRangeUsesTheSheetAxis) {
  Box box = make_box(1, 0.5, 2);
  box.axis = 1;
  EXPECT_TRUE(box.in_axial_range(Point3{100, 0.5005, 100}, 1e-3));
  EXPECT_FALSE(box.in_axial_range(Point3{0, -0.502, 0}, 1e-3));
  box.axis = 0;
  EXPECT_TRUE(box.in_axial_range(Point3{-1.0, 50, 50}, 0));
  EXPECT_FALSE(box.in_axial_range(Point3{1.1, 0, 0}, 0.05));
}

TEST(Box, Distance2dOfTheRectangleCrossSection) {
  struct Case {
    int axis;
    Point3 half;
    Point3 p;
    Point2 normal;
    double distance;
    bool unambiguous;
  };
  const Case cases[] = {
      // Axis z, unit half sizes: |d_x| = 0.9 < |d_y| = 1.
      {2, {1, 1, 1}, {0.1, 0, 0}, {1, 0}, -0.9, true},
      {2, {1, 1, 1}, {0, -0.5, 7}, {0, -1}, -0.5, true},
      // Ties go to the second in-plane axis.
      {2, {1, 1, 1}, {0.5, 0.5, 0}, {0, 1}, -0.5, true},
      // Axis y: components on x then z; the y coordinate plays no part.
      {1, {2, 1, 1}, {1.5, 9, 0}, {1, 0}, -0.5, true},
      {1, {2, 1, 1}, {0, 9, -0.8}, {0, -1}, -0.2, true},
      // Axis x: y then z.
      {0, {1, 1, 3}, {0, 0.75, 0}, {1, 0}, -0.25, true},
      // Outside beyond a corner of the rectangle: the vector from the corner.
      {2, {1, 1, 1}, {4, -5, 0}, {3, -4}, 5.0, true},
      {1, {1, 1, 1}, {0.5, 0, 3}, {0, 2}, 2.0, true},
      // Within tol of a rectangle corner (sum of side distances): ambiguous.
      {2, {1, 1, 1}, {0.9999, 0.9999, 0}, {0, 1}, -1e-4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p.x);
    Box box(Transform{}, c.half);
    box.axis = c.axis;
    double d = 0;
    bool unambiguous = true;
    const Point2 n = box.distance_2d(c.p, d, unambiguous, 1e-3);
    EXPECT_EQ(n, c.normal);
    EXPECT_NEAR(d, c.distance, 1e-12);
    EXPECT_EQ(unambiguous, c.unambiguous);
  }
}

TEST(Box, SurfaceTrianglesCloseTheBoxOutward) {
  const Point3 h{1, 2, 0.5};
  const Box box(Transform{}, h);
  std::vector<Point3> tri{Point3{7, 7, 7}};  // existing content is kept
  EXPECT_EQ(box.surface_triangles(tri), 12);
  ASSERT_EQ(tri.size(), 37u);
  // Divergence theorem: sum of det(a, b, c) / 6 is the enclosed volume, and
  // positive only when every triangle is wound outward.
  double volume = 0;
  for (std::size_t i = 1; i < tri.size(); i += 3) {
    volume += dot(tri[i], cross(tri[i + 1], tri[i + 2])) / 6.0;
    for (int k = 0; k < 3; ++k)
      for (int a = 0; a < 3; ++a) EXPECT_EQ(std::fabs(tri[i + k][a]), h[a]);
  }
  EXPECT_NEAR(volume, 8 * h.x * h.y * h.z, 1e-12);
}

TEST(Box, WorldBoundsUnderRotationAreTheBoxOfTheCorners) {
  // 45 degrees about z: the x and y extents grow to (hx + hy) / sqrt 2.
  const Transform t = shape_test::affine(shape_test::rotation(Point3{0, 0, 1}, shape_test::kPi / 4),
                                         Point3{1, 2, 3});
  const Box box(t, Point3{1, 2, 0.5});
  BoundingBox b;
  box.bounds(b);
  const double e = 3 / std::sqrt(2.0);
  EXPECT_NEAR(b.min.x, 1 - e, 1e-12);
  EXPECT_NEAR(b.max.x, 1 + e, 1e-12);
  EXPECT_NEAR(b.min.y, 2 - e, 1e-12);
  EXPECT_NEAR(b.max.y, 2 + e, 1e-12);
  EXPECT_NEAR(b.min.z, 2.5, 1e-12);
  EXPECT_NEAR(b.max.z, 3.5, 1e-12);
  // A negative half size folds the same corners.
  const Box flipped(Transform{}, Point3{-1, 2, -3});
  flipped.bounds(b);
  EXPECT_EQ(b.min, (Point3{-1, -2, -3}));
  EXPECT_EQ(b.max, (Point3{1, 2, 3}));
}

TEST(Box, IsConvexWithEdgesAndNoSlices) {
  const Box box = make_box(1, 1, 1);
  EXPECT_TRUE(box.is_convex());
  EXPECT_TRUE(box.has_edges);
  EXPECT_FALSE(box.needs_slice());
  EXPECT_EQ(box.normal_axis(), 2);
}

}  // namespace
}  // namespace vexlam
