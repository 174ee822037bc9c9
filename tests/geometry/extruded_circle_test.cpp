#include "geometry/extruded_circle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "shape_test_support.h"

namespace vexlam {
namespace {

constexpr double kPi = 3.14159265358979323846;

struct Query {
  double distance = 0;
  Point3 normal{};
  bool unambiguous = true;
};

Query query(const Geometry& g, const Point3& p, double tol = 1e-9) {
  Query q;
  g.signed_distance(q.normal, p, q.distance, q.unambiguous, false, tol);
  return q;
}

// Exact signed distance to the solid cylinder r <= R, 0 <= z <= h.
double cylinder_distance(const Point3& p, double R, double h) {
  const double dr = std::hypot(p.x, p.y) - R;
  const double dz = std::fabs(p.z - h / 2) - h / 2;
  if (dr <= 0 && dz <= 0) return std::max(dr, dz);
  return std::hypot(std::max(dr, 0.0), std::max(dz, 0.0));
}

TEST(ExtrudedCircle, DistancesOfTheTable) {
  const ExtrudedCircle c(Transform{}, 2.0, 1.0);
  EXPECT_EQ(c.normal_axis(), 2);
  struct Case {
    Point3 p;
    double distance;
    Point3 normal;
    bool unambiguous;
  };
  const double r2 = std::sqrt(2.0);
  for (const Case& k : {Case{Point3{0, 0, 0.5}, -0.5, Point3{0, 0, -1}, false},
                        Case{Point3{0.5, 0, 1}, -0.5, Point3{2, 0, 0}, true},
                        Case{Point3{2, 0, 3}, r2, Point3{1, 0, 1}, false},
                        Case{Point3{0, 0, 1}, -1.0, Point3{0, 0, 0}, false},
                        Case{Point3{0.3, 0, -0.5}, 0.5, Point3{0, 0, -1}, true}}) {
    const Query q = query(c, k.p);
    EXPECT_NEAR(q.distance, k.distance, 1e-15) << k.p.x << " " << k.p.y << " " << k.p.z;
    EXPECT_NEAR(q.normal.x, k.normal.x, 1e-15);
    EXPECT_NEAR(q.normal.y, k.normal.y, 1e-15);
    EXPECT_NEAR(q.normal.z, k.normal.z, 1e-15);
    EXPECT_EQ(q.unambiguous, k.unambiguous);
  }
}

TEST(ExtrudedCircle, ContainsWithTolerance) {
  const ExtrudedCircle c(Transform{}, 2.0, 1.0);
  const double tol = 1e-3;
  EXPECT_TRUE(c.contains(Point3{0.5, 0, -tol / 2}, true, tol));
  EXPECT_FALSE(c.contains(Point3{0.5, 0, -2 * tol}, true, tol));
  EXPECT_TRUE(c.contains(Point3{1 + tol / 2, 0, 1}, true, tol));
  EXPECT_FALSE(c.contains(Point3{1 + 2 * tol, 0, 1}, true, tol));
  EXPECT_TRUE(c.in_axial_range(Point3{5, 5, 2 + tol / 2}, tol));
  EXPECT_FALSE(c.in_axial_range(Point3{0, 0, 2 + 2 * tol}, tol));
}

TEST(ExtrudedCircle, NegativeRadiusHoldsNothingBeyondTheToleranceBand) {
  // The section of a negative radius is empty, so no point of the prism is
  // inside and every signed distance says outside; the twin of radius |r|
  // shows the sample grid would see it.
  const std::vector<Point3> grid = shape_test::sample_cube(12, 0.25);
  for (const double r : {-0.55, -1.3, -2.9, -1e-3}) {
    for (const double tol : {0.0, 1e-6}) {
      SCOPED_TRACE(r);
      const ExtrudedCircle negative(Transform{}, 1.3, r);
      const ExtrudedCircle positive(Transform{}, 1.3, -r);
      shape_test::expect_empty_beside_twin(negative, positive, grid, tol);
      BoundingBox b, twin_b;
      negative.bounds(b);
      positive.bounds(twin_b);
      EXPECT_EQ(b, twin_b);  // folded like a negative box half size
    }
  }
  const ExtrudedCircle tiny(Transform{}, 1.0, -1e-7);
  EXPECT_TRUE(tiny.contains(Point3{5e-7, 0, 0.5}, true, 1e-6));  // the tolerance band
  EXPECT_FALSE(tiny.contains(Point3{0, 0, 0.5}, true, 5e-8));
}

TEST(ExtrudedCircle, SignedDistanceAgainstClosedForm) {
  const double R = 0.7, h = 1.6;
  const ExtrudedCircle c(Transform{}, h, R);
  std::mt19937_64 rng(2);
  std::uniform_real_distribution<double> u(-2.0, 2.0);
  const double step = 1e-6;
  int smooth = 0;
  for (int i = 0; i < 4000; ++i) {
    const Point3 p{u(rng), u(rng), u(rng) + 0.8};
    const Query q = query(c, p, 0.0);
    const double ref = cylinder_distance(p, R, h);
    EXPECT_NEAR(q.distance, ref, 1e-14) << p.x << " " << p.y << " " << p.z;
    EXPECT_EQ(c.contains(p, true, 0.0), ref <= 0.0);
    // The normal follows the gradient of the distance, where it is smooth.
    const double g[3] = {(cylinder_distance(Point3{p.x + step, p.y, p.z}, R, h) -
                          cylinder_distance(Point3{p.x - step, p.y, p.z}, R, h)) /
                             (2 * step),
                         (cylinder_distance(Point3{p.x, p.y + step, p.z}, R, h) -
                          cylinder_distance(Point3{p.x, p.y - step, p.z}, R, h)) /
                             (2 * step),
                         (cylinder_distance(Point3{p.x, p.y, p.z + step}, R, h) -
                          cylinder_distance(Point3{p.x, p.y, p.z - step}, R, h)) /
                             (2 * step)};
    const double gl = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
    if (std::fabs(gl - 1.0) > 1e-6) continue;  // on a medial surface
    ++smooth;
    const double nl = std::sqrt(dot(q.normal, q.normal));
    ASSERT_GT(nl, 0.0);
    EXPECT_NEAR(q.normal.x / nl, g[0], 1e-5);
    EXPECT_NEAR(q.normal.y / nl, g[1], 1e-5);
    EXPECT_NEAR(q.normal.z / nl, g[2], 1e-5);
  }
  EXPECT_GT(smooth, 3500);
}

// Beyond a cap and outside the section the distance is exactly that to the
// rim, sqrt(ds^2 + axial^2), with the section distance ds as the section
// gives it: the side-wall factor h / sqrt((t . n)^2 + h^2), which is 1 here,
// is not applied there (multiplying and dividing by h would round ds).
TEST(ExtrudedCircle, CornerRegionUsesTheUnscaledSectionDistance) {
  const double R = 1.0;
  int scaling_would_round = 0;
  for (double h : {0.9, 1.7, 3.3, 7.0}) {
    const ExtrudedCircle c(Transform{}, h, R);
    for (double x : {1.1, 1.3, 1.37, 2.9}) {
      for (double z : {-0.4, h + 0.25}) {
        const Point3 p{x, 0.0, z};
        const double ds = std::sqrt(x * x) - R;
        const double axial = std::fabs(z - h / 2.0) - h / 2.0;
        if (ds * h / std::sqrt(h * h) != ds) ++scaling_would_round;
        const Query q = query(c, p, 0.0);
        EXPECT_EQ(q.distance, std::sqrt(ds * ds + axial * axial)) << x << " " << h << " " << z;
        EXPECT_EQ(q.normal.z, (z > h ? 1.0 : -1.0) * axial / ds);
      }
    }
  }
  EXPECT_GT(scaling_would_round, 0);  // the table tells the two forms apart
}

// Beyond a cap the section asked is the cap's own, (p.x, p.y) below the
// bottom and (p.x, p.y) - top_offset above the top, not the section point at
// the height ratio p.z / h: for a prism so thin that the ratio overflows, the
// ratio times the zero offset is not a number, yet the cap's section still
// answers; and below the bottom cap a point's -0 coordinate reaches the
// section as it is (p.x - s * 0 with s < 0 would turn it into +0).
TEST(ExtrudedCircle, BeyondACapTheCapSectionItselfIsAsked) {
  const double thin = 1e-310;  // p.z / thin overflows for |p.z| >= 1e-2
  const ExtrudedCircle c(Transform{}, thin, 1.0);
  for (double z : {1.0, -1.0}) {
    const Query q = query(c, Point3{2.0, 0.0, z}, 0.0);
    const double axial = std::fabs(z - thin / 2.0) - thin / 2.0;
    EXPECT_EQ(q.distance, std::sqrt(1.0 + axial * axial)) << z;
    EXPECT_EQ(q.normal.x, 1.0) << z;
    EXPECT_EQ(q.normal.z, (z > 0 ? 1.0 : -1.0) * axial / 1.0) << z;
  }
  const ExtrudedCircle unit(Transform{}, 2.0, 1.0);
  const Query below = query(unit, Point3{-0.0, 3.0, -1.0}, 0.0);
  EXPECT_EQ(below.distance, std::sqrt(5.0));
  EXPECT_EQ(below.normal.x, 0.0);
  EXPECT_TRUE(std::signbit(below.normal.x));
}

TEST(ExtrudedCircle, BoundsUnderAxisAndTranslation) {
  Transform frame;
  compose_transforms(frame, make_translation(1, 2, 3), axis_transform(0));
  const ExtrudedCircle c(frame, 2.0, 0.5);
  BoundingBox b;
  c.bounds(b);
  // Local z along world x from 1 to 3; the section about (y, z) = (2, 3).
  EXPECT_DOUBLE_EQ(b.min.x, 1.0);
  EXPECT_DOUBLE_EQ(b.max.x, 3.0);
  EXPECT_DOUBLE_EQ(b.min.y, 1.5);
  EXPECT_DOUBLE_EQ(b.max.y, 2.5);
  EXPECT_DOUBLE_EQ(b.min.z, 2.5);
  EXPECT_DOUBLE_EQ(b.max.z, 3.5);
}

TEST(ExtrudedCircle, OutlineAndSurface) {
  const ExtrudedCircle c(Transform{}, 2.0, 3.0);
  std::vector<Point2> outline{Point2{9, 9}};
  c.cross_section_outline(outline);
  ASSERT_EQ(outline.size(), 65u);  // appended
  EXPECT_EQ(outline[1].x, 3.0);
  EXPECT_EQ(outline[1].y, 0.0);
  EXPECT_NEAR(outline[17].x, 0.0, 1e-13);
  EXPECT_NEAR(outline[17].y, 3.0, 1e-13);
  EXPECT_TRUE(std::isnan(c.extrusion_scalar()));
  EXPECT_TRUE(c.is_convex());
  // The closed surface encloses the prism over the 64-gon (divergence theorem).
  std::vector<Point3> tris;
  EXPECT_EQ(c.surface_triangles(tris), 4 * 64 - 4);
  ASSERT_EQ(tris.size(), 3u * (4 * 64 - 4));
  double volume = 0;
  for (std::size_t i = 0; i < tris.size(); i += 3)
    volume += dot(tris[i], cross(tris[i + 1], tris[i + 2])) / 6;
  EXPECT_NEAR(volume, 32 * 9.0 * std::sin(2 * kPi / 64) * 2.0, 1e-9);
}

}  // namespace
}  // namespace vexlam
