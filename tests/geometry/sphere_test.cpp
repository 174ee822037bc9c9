#include "geometry/sphere.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common/fatal_test_support.h"
#include "shape_test_support.h"

namespace vexlam {
namespace {

TEST(Sphere, ContainsWithinRadiusPlusTolerance) {
  const Sphere s(Transform{}, 2.0);
  EXPECT_TRUE(s.contains(Point3{0, 0, 0}, true, 0));
  EXPECT_TRUE(s.contains(Point3{0, 2.0, 0}, true, 0));
  EXPECT_TRUE(s.contains(Point3{1.2, 1.6, 0.09}, true, 0.01));  // |p| = 2.00202...
  EXPECT_FALSE(s.contains(Point3{1.2, 1.6, 0.3}, true, 0.01));
  EXPECT_FALSE(s.contains(Point3{0, 0, -2.02}, true, 0.01));
}

TEST(Sphere, NegativeRadiusHoldsNothingBeyondTheToleranceBand) {
  // As a box of negative half size: no point is inside and every point's
  // signed distance says outside. Squaring the radius alone would give the
  // sphere of radius |r|, which the twin of positive radius shows the grid
  // can see.
  const std::vector<Point3> grid = shape_test::sample_cube(12, 0.25);
  for (const double r : {-0.4, -1.3, -2.9, -1e-3}) {
    for (const double tol : {0.0, 1e-6}) {
      SCOPED_TRACE(r);
      const Sphere negative(Transform{}, r);
      const Sphere positive(Transform{}, -r);
      shape_test::expect_empty_beside_twin(negative, positive, grid, tol);
      // Bounds fold the same cube as for |r| (a box that holds the empty
      // solid, as for a negative box half size).
      BoundingBox b, twin_b;
      negative.bounds(b);
      positive.bounds(twin_b);
      EXPECT_EQ(b, twin_b);
    }
  }
  // Within the tolerance band a radius just below 0 still holds the points
  // within tol + r of the centre, as a box does.
  const Sphere tiny(Transform{}, -1e-7);
  EXPECT_TRUE(tiny.contains(Point3{5e-7, 0, 0}, true, 1e-6));
  EXPECT_FALSE(tiny.contains(Point3{0, 0, 0}, true, 5e-8));
}

TEST(Sphere, SignedDistanceIsTheRadialDistance) {
  const Sphere s(Transform{}, 1.5);
  std::mt19937 gen(9);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  for (int trial = 0; trial < 500; ++trial) {
    const Point3 p{u(gen), u(gen), u(gen)};
    Point3 n;
    double d = 0;
    bool unambiguous = true;
    s.signed_distance(n, p, d, unambiguous, false, 1e-9);
    EXPECT_EQ(n, p);  // the point itself, not normalised
    EXPECT_NEAR(d, std::sqrt(dot(p, p)) - 1.5, 1e-14);
    EXPECT_TRUE(unambiguous);
  }
  // At the centre (within tol of it): zero normal, -radius, ambiguous.
  Point3 n{1, 1, 1};
  double d = 0;
  bool unambiguous = true;
  s.signed_distance(n, Point3{0, 0, 0}, d, unambiguous, false, 1e-6);
  EXPECT_EQ(n, (Point3{0, 0, 0}));
  EXPECT_EQ(d, -1.5);
  EXPECT_FALSE(unambiguous);
  unambiguous = true;
  s.signed_distance(n, Point3{5e-7, 0, 0}, d, unambiguous, false, 1e-6);
  EXPECT_FALSE(unambiguous);
}

TEST(Sphere, SurfaceTrianglesSubdivideTheIcosahedron) {
  const double r = 2.0;
  const Sphere s(Transform{}, r);
  std::vector<Point3> tri;
  EXPECT_EQ(s.surface_triangles(tri), 180);
  ASSERT_EQ(tri.size(), 540u);
  double volume = 0;
  for (std::size_t i = 0; i < tri.size(); i += 3) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(std::sqrt(dot(tri[i + k], tri[i + k])), r, 1e-12);
    const double v = dot(tri[i], cross(tri[i + 1], tri[i + 2])) / 6.0;
    EXPECT_GT(v, 0.0);  // wound outward
    volume += v;
  }
  // An inscribed polyhedron: a little less than the ball.
  const double ball = 4.0 / 3.0 * shape_test::kPi * r * r * r;
  EXPECT_LT(volume, ball);
  EXPECT_GT(volume, 0.93 * ball);  // 0.941 for this subdivision
  // The count is that of the whole list.
  EXPECT_EQ(s.surface_triangles(tri), 360);
}

TEST(Sphere, WorldBoundsAreTheBoxOfTheRotatedCube) {
  const Transform t = shape_test::affine(shape_test::rotation(Point3{0, 0, 1}, shape_test::kPi / 4),
                                         Point3{0, 0, 1});
  const Sphere s(t, 1.0);
  BoundingBox b;
  s.bounds(b);
  EXPECT_NEAR(b.max.x, std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(b.min.y, -std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(b.min.z, 0.0, 1e-12);
  EXPECT_NEAR(b.max.z, 2.0, 1e-12);
  // A negative radius gives the same cube.
  const Sphere neg(Transform{}, -1.0);
  neg.bounds(b);
  EXPECT_EQ(b.min, (Point3{-1, -1, -1}));
  EXPECT_EQ(b.max, (Point3{1, 1, 1}));
}

TEST(Sphere, HasNoCrossSection) {
  const Sphere s(Transform{}, 1.0);
  EXPECT_TRUE(s.is_convex());
  EXPECT_FALSE(s.has_edges);
  double angle = 3;
  int axis = 3;
  EXPECT_FALSE(s.edge_info(Point3{1, 0, 0}, angle, axis, 1e-3));
  const std::string no_section = fatal_test::fatal_with_reason_text(
      "an unnamed geometry: a 2D sheet (\"2dmaterial\" 1) on a shape without a cross-section (a "
      "Sphere or a TriangleMesh) reached a 2D query; sheets must be boxes, cylinders or polygon "
      "slabs");
  EXPECT_EXIT(s.in_axial_range(Point3{0, 0, 0}, 0.0), ::testing::ExitedWithCode(1), no_section);
  EXPECT_EXIT(
      {
        double d;
        bool u = true;
        s.distance_2d(Point3{0, 0, 0}, d, u, 0.0);
      },
      ::testing::ExitedWithCode(1), no_section);
}

}  // namespace
}  // namespace vexlam
