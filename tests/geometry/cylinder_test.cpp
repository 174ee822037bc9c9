#include "geometry/cylinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common/fatal_test_support.h"
#include "polygon_test_support.h"
#include "shape_test_support.h"

namespace vexlam {
namespace {

using namespace testing_support;

TEST(Cylinder, ReferencePlanesAndExtents) {
  struct Case {
    int32_t plane;
    double z_min, z_max, z_mid;
  };
  for (const Case& c : {Case{REFERENCE_TOP, -2, 0, -1}, Case{REFERENCE_MIDDLE, -1, 1, 0},
                        Case{REFERENCE_BOTTOM, 0, 2, 1}}) {
    const Cylinder g(Transform{}, 2.0, 0.1, c.plane, 1.0);
    EXPECT_EQ(g.z_min, c.z_min);
    EXPECT_EQ(g.z_max, c.z_max);
    EXPECT_EQ(g.z_mid, c.z_mid);
    EXPECT_EQ(g.normal_axis(), 2);
    EXPECT_TRUE(g.is_convex());
    EXPECT_FALSE(g.needs_slice());
    EXPECT_FALSE(g.has_edges);
    EXPECT_TRUE(g.in_axial_range(Point3{9, 9, c.z_min - 0.5e-3}, 1e-3));
    EXPECT_FALSE(g.in_axial_range(Point3{0, 0, c.z_max + 2e-3}, 1e-3));
    std::vector<Point3> tris;
    EXPECT_EQ(g.surface_triangles(tris), 0);
  }
}

TEST(Cylinder, ConeThroughItsApex) {
  const Cylinder g(Transform{}, 2.0, kPi / 4, REFERENCE_BOTTOM, 1.0);
  EXPECT_TRUE(g.contains(Point3{0.4, 0, 0.5}, true, 0.0));
  EXPECT_FALSE(g.contains(Point3{0.6, 0, 0.5}, true, 0.0));
  EXPECT_FALSE(g.contains(Point3{0, 0, 1.5}, true, 0.0));  // past the apex: radius < 0
  BoundingBox b;
  g.bounds(b);
  EXPECT_DOUBLE_EQ(b.max.x, 1.0);
  EXPECT_DOUBLE_EQ(b.min.y, -1.0);
  EXPECT_DOUBLE_EQ(b.max.z, 2.0);
  const Cylinder grow(Transform{}, 2.0, -kPi / 4, REFERENCE_BOTTOM, 1.0);
  grow.bounds(b);
  EXPECT_NEAR(b.max.x, 3.0, 1e-15);
  const Cylinder top(Transform{}, 2.0, kPi / 4, REFERENCE_TOP, 1.0);
  top.bounds(b);
  EXPECT_NEAR(b.max.x, 3.0, 1e-15);  // growing downward from the top reference
  EXPECT_DOUBLE_EQ(b.min.z, -2.0);
  const Cylinder mid(Transform{}, 2.0, -kPi / 4, REFERENCE_MIDDLE, 1.0);
  mid.bounds(b);
  EXPECT_NEAR(b.max.x, 2.0, 1e-15);
  // distance_2d continues the cone beyond the caps.
  double d = 0;
  bool u = true;
  grow.distance_2d(Point3{0, 0, -1}, d, u, 1e-9);
  EXPECT_NEAR(d, 0.0, 1e-15);  // radius 1 - (-1)(-1) = 0
  EXPECT_FALSE(u);             // on the axis
}

TEST(Cylinder, NegativeSectionRadiusHoldsNothing) {
  // Reference radii below 0 whose section stays negative over the whole
  // height (shrinking further, or growing too little): no point inside and
  // every signed distance says outside, with or without a tolerance.
  const std::vector<Point3> grid = shape_test::sample_cube(12, 0.25);
  struct Case {
    int32_t plane;
    double angle, radius;
  };
  for (const Case& c : {Case{REFERENCE_BOTTOM, 0.3, -0.4}, Case{REFERENCE_BOTTOM, -0.1, -0.4},
                        Case{REFERENCE_TOP, -0.3, -0.4}, Case{REFERENCE_MIDDLE, 0.2, -1.0},
                        Case{REFERENCE_MIDDLE, -0.2, -1.0}, Case{REFERENCE_TOP, 0.05, -2.9}}) {
    for (const double tol : {0.0, 1e-6}) {
      SCOPED_TRACE(std::to_string(c.plane) + " " + std::to_string(c.angle) + " " +
                   std::to_string(c.radius));
      // The twin: the mirrored frustum of the opposite radius and angle.
      const Cylinder g(Transform{}, 2.0, c.angle, c.plane, c.radius);
      const Cylinder twin(Transform{}, 2.0, -c.angle, c.plane, -c.radius);
      shape_test::expect_empty_beside_twin(g, twin, grid, tol);
    }
  }
}

TEST(Cylinder, NegativeReferenceRadiusOfAConeThroughItsApexIsTheSameCone) {
  // One cone, apex at height 1 above its base of radius 1 (angle pi/4, height
  // 2), described from each reference plane: radius 1 at the bottom, 0 at the
  // middle, -1 at the top. Each frame's origin lies on its reference plane.
  const Cylinder bottom(Transform{}, 2.0, kPi / 4, REFERENCE_BOTTOM, 1.0);
  const Cylinder middle(Transform{}, 2.0, kPi / 4, REFERENCE_MIDDLE, 0.0);
  const Cylinder top(Transform{}, 2.0, kPi / 4, REFERENCE_TOP, -1.0);
  int inside = 0;
  for (const Point3& p : shape_test::sample_cube(12, 0.25)) {
    // p in the bottom frame (z from 0 to 2).
    const bool want = bottom.contains(p, true, 1e-9);
    inside += want ? 1 : 0;
    EXPECT_EQ(middle.contains(Point3{p.x, p.y, p.z - 1.0}, true, 1e-9), want);
    EXPECT_EQ(top.contains(Point3{p.x, p.y, p.z - 2.0}, true, 1e-9), want);
  }
  EXPECT_GT(inside, 0);
  EXPECT_FALSE(top.contains(Point3{0, 0, -0.5}, true, 0.0));   // above the apex
  EXPECT_TRUE(top.contains(Point3{0.2, 0, -1.5}, true, 0.0));  // section radius 0.5
}

TEST(CylinderDeathTest, BoundsOfAnUnknownReferencePlane) {
  const Cylinder g(Transform{}, 2.0, 0.1, 7, 1.0);
  BoundingBox b;
  EXPECT_EXIT(g.bounds(b), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "an unnamed geometry: a Cylinder holds the reference plane code 7, which is "
                  "none of bottom, middle and top"));
}

// The frustum against its meridian section: inside, and outside beside the
// wall, the distance is exact; everywhere its sign agrees with contains.
TEST(Cylinder, FrustumAgainstTheMeridianSection) {
  std::mt19937_64 rng(31);
  std::uniform_real_distribution<double> u(-2.5, 2.5);
  struct Case {
    double angle;
    int32_t plane;
  };
  for (const Case& c : {Case{0.3, REFERENCE_BOTTOM}, Case{-0.4, REFERENCE_TOP},
                        Case{0.2, REFERENCE_MIDDLE}, Case{-0.8, REFERENCE_MIDDLE}}) {
    const double h = 1.6, r0 = 1.0;
    const Cylinder g(Transform{}, h, c.angle, c.plane, r0);
    const double rb = r0 - g.z_min * std::tan(c.angle);
    const double rt = r0 - g.z_max * std::tan(c.angle);
    ASSERT_GT(rb, 0.0);
    ASSERT_GT(rt, 0.0);
    const std::vector<Point2> section{Point2{0, g.z_min}, Point2{rb, g.z_min}, Point2{rt, g.z_max},
                                      Point2{0, g.z_max}};
    const BPolygon ref = to_boost(section);
    BLine surface;  // the bottom cap, the wall and the top cap
    for (const Point2& q : section) surface.push_back(BPoint(q.x, q.y));
    BLine wall;
    wall.push_back(BPoint(rb, g.z_min));
    wall.push_back(BPoint(rt, g.z_max));
    int exact = 0;
    for (int i = 0; i < 3000; ++i) {
      const Point3 p{u(rng), u(rng), u(rng)};
      const Point2 m{std::hypot(p.x, p.y), p.z};
      const double dref = bg::distance(BPoint(m.x, m.y), surface);
      if (dref < 1e-9) continue;
      const bool inside = covered(ref, m);
      Point3 n;
      double d = 0;
      bool unamb = true;
      g.signed_distance(n, p, d, unamb, false, 0.0);
      EXPECT_EQ(g.contains(p, true, 0.0), inside);
      EXPECT_EQ(d <= 0.0, inside) << p.x << " " << p.y << " " << p.z;
      // Beside the wall: the nearest point lies inside the wall segment.
      const bool beside_wall =
          !inside && g.z_min < p.z && p.z < g.z_max &&
          std::fabs(bg::distance(BPoint(m.x, m.y), wall) - dref) < 1e-15 && [&] {
            const double ex = rt - rb, ez = g.z_max - g.z_min;
            const double t = ((m.x - rb) * ex + (m.y - g.z_min) * ez) / (ex * ex + ez * ez);
            return t > 0 && t < 1;
          }();
      if (inside || beside_wall) {
        ++exact;
        EXPECT_NEAR(d, inside ? -dref : dref, 1e-12)
            << c.angle << " " << p.x << " " << p.y << " " << p.z;
        // On the wall the normal is perpendicular to the leaning wall.
        if (std::hypot(n.x, n.y) > 0.5) {
          const double nl = std::sqrt(dot(n, n));
          const double ex = rt - rb, ez = g.z_max - g.z_min;
          const double radial = (n.x * p.x + n.y * p.y) / std::hypot(p.x, p.y);
          EXPECT_NEAR((radial * ex + n.z * ez) / nl, 0.0, 1e-12);
        }
      }
    }
    EXPECT_GT(exact, 500);
  }
}

TEST(Cylinder, MidPlaneWallNormal) {
  const double angle = 0.25;
  const Cylinder g(Transform{}, 4.0, angle, REFERENCE_MIDDLE, 1.0);
  Point3 n;
  double d = 0;
  bool u = true;
  g.signed_distance(n, Point3{0.8, 0, 0}, d, u, false, 1e-9);
  EXPECT_NEAR(d, -0.2 * std::cos(angle), 1e-15);
  EXPECT_NEAR(n.x, 1.0, 1e-15);
  EXPECT_NEAR(n.z, std::tan(angle), 1e-15);
  EXPECT_TRUE(u);
}

}  // namespace
}  // namespace vexlam
