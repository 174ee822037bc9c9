#include "geometry/cylinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "polygon_test_support.h"

namespace vexlam {
namespace {

using namespace testing_support;

TEST(Cylinder, ReferencePlanesAndExtents) {
  struct Case {
    std::int32_t plane;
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

TEST(CylinderDeathTest, BoundsOfAnUnknownReferencePlane) {
  const Cylinder g(Transform{}, 2.0, 0.1, 7, 1.0);
  BoundingBox b;
  EXPECT_EXIT(g.bounds(b), ::testing::ExitedWithCode(1), "An internal error has occured");
}

// The frustum against its meridian section: inside, and outside beside the
// wall, the distance is exact; everywhere its sign agrees with contains.
TEST(Cylinder, FrustumAgainstTheMeridianSection) {
  std::mt19937_64 rng(31);
  std::uniform_real_distribution<double> u(-2.5, 2.5);
  struct Case {
    double angle;
    std::int32_t plane;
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
          std::fabs(bg::distance(BPoint(m.x, m.y), wall) - dref) < 1e-15 &&
          [&] {
            const double ex = rt - rb, ez = g.z_max - g.z_min;
            const double t = ((m.x - rb) * ex + (m.y - g.z_min) * ez) / (ex * ex + ez * ez);
            return t > 0 && t < 1;
          }();
      if (inside || beside_wall) {
        ++exact;
        EXPECT_NEAR(d, inside ? -dref : dref, 1e-12) << c.angle << " " << p.x << " " << p.y << " " << p.z;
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
