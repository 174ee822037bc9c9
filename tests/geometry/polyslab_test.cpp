/*
 * Checks tapered polygon slabs against hand-computed sections, Boost.Geometry and explicit face
 * planes. A slab's cross-section at local height z is its reference outline moved by -z times the
 * tangent of the sidewall angle, so a positive angle widens the bottom and narrows the top. Where
 * needs_slice() is true, contains() with a false second argument answers from the section stored
 * by the last prepare_slice() call, so that call must come first; with true it works from the
 * height of the queried point. The randomised tests skip folded sections and then require a
 * minimum number of comparisons, so that skipping cannot empty them.
 */
#include "geometry/polyslab.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "polygon_test_support.h"

namespace vexlam {
namespace {

using namespace testing_support;

const std::vector<Point2> kSquare{Point2{-1, -1}, Point2{1, -1}, Point2{1, 1}, Point2{-1, 1}};
// An L with its reflex corner at (1, 1), which makes the slab non-convex and so dependent on a
// prepared slice.
const std::vector<Point2> kEll{Point2{0, 0}, Point2{2, 0}, Point2{2, 1},
                               Point2{1, 1}, Point2{1, 2}, Point2{0, 2}};

// Collects the outputs of signed_distance. The distance is negative inside, and the normal is not
// necessarily of unit length, so compare directions only after normalising.
struct Query {
  double distance = 0;
  Point3 normal{};
  bool unambiguous = true;
};

Query query(const Geometry& g, const Point3& p, double tol = 0.0) {
  Query q;
  g.signed_distance(q.normal, p, q.distance, q.unambiguous, false, tol);
  return q;
}

TEST(PolySlab, ConvexSquareSlab) {
  const PolySlab g(kSquare, 2.0, 0.0, std::atan(0.5), Transform{});
  EXPECT_FALSE(g.needs_slice());
  EXPECT_TRUE(g.is_convex());
  EXPECT_TRUE(g.convex);
  EXPECT_FALSE(g.has_edges);
  EXPECT_EQ(g.reference_plane, REFERENCE_MIDDLE);
  ASSERT_EQ(g.top_polygon.vertices.size(), 4u);
  // Half the height times the tangent is 1 * 0.5, so the half-width of 1 at mid-height becomes 0.5
  // at the top and 1.5 at the bottom.
  for (const Point2& v : g.top_polygon.vertices) {
    EXPECT_NEAR(std::fabs(v.x), 0.5, 1e-15);
    EXPECT_NEAR(std::fabs(v.y), 0.5, 1e-15);
  }
  for (const Point2& v : g.bottom_polygon.vertices) EXPECT_NEAR(std::fabs(v.x), 1.5, 1e-15);
  // At z = 0.9 the half-width is 1 - 0.9 * 0.5 = 0.55, which separates x = 0.6 from x = 0.5. The
  // same answers are expected with false although no slice was prepared, because this slab does
  // not need one.
  EXPECT_FALSE(g.contains(Point3{0.6, 0, 0.9}, true, 0.0));
  EXPECT_TRUE(g.contains(Point3{0.5, 0, 0.9}, true, 0.0));
  EXPECT_FALSE(g.contains(Point3{0.6, 0, 0.9}, false, 0.0));
  EXPECT_TRUE(g.contains(Point3{0.5, 0, 0.9}, false, 0.0));
  EXPECT_FALSE(g.contains(Point3{0, 0, 1.01}, true, 0.0));
  BoundingBox b;
  g.bounds(b);
  EXPECT_NEAR(b.min.x, -1.5, 1e-15);
  EXPECT_NEAR(b.max.y, 1.5, 1e-15);
  EXPECT_DOUBLE_EQ(b.min.z, -1.0);
  EXPECT_DOUBLE_EQ(b.max.z, 1.0);
}

TEST(PolySlab, MidPlaneWallAndCaps) {
  const double angle = 0.3;
  const PolySlab g(kSquare, 4.0, 0.0, angle, Transform{});
  // On the mid-plane near the x = 1 wall.
  Query q = query(g, Point3{0.9, 0.2, 0});
  // The wall is 0.1 away within the plane, but it leans by the angle, so the perpendicular
  // distance is shorter by the cosine. The normal keeps a unit in-plane part and carries the
  // tangent in z, giving it length 1 / cos(angle).
  EXPECT_NEAR(q.distance, -0.1 * std::cos(angle), 1e-15);
  EXPECT_NEAR(q.normal.x, 1.0, 1e-15);
  EXPECT_NEAR(q.normal.y, 0.0, 1e-15);
  EXPECT_NEAR(q.normal.z, std::tan(angle), 1e-15);
  // Below the bottom cap the section is the bottom polygon, not extrapolated.
  double d2 = 0, dref = 0;
  bool u = true;
  // The bottom cap is at z = -2; at z = -5 an unclamped offset would use 5 * tan(angle) instead of
  // the 2 * tan(angle) expected below.
  g.distance_2d(Point3{3, 0, -5}, d2, u, 0.0);
  g.bottom_polygon.distance_2d(Point2{3, 0}, dref, u, 0.0);
  EXPECT_EQ(d2, dref);
  EXPECT_NEAR(d2, 3 - (1 + 2 * std::tan(angle)), 1e-15);
  // Above the top cap, inside the top section: the cap's distance.
  q = query(g, Point3{0, 0, 2.5});
  EXPECT_NEAR(q.distance, 0.5, 1e-15);
  EXPECT_EQ(q.normal.z, 1.0);
}

TEST(PolySlab, NonConvexSlabKeepsItsPreparedSlice) {
  PolySlab g(kEll, 2.0, 0.0, 0.4, Transform{});
  EXPECT_TRUE(g.needs_slice());
  EXPECT_FALSE(g.is_convex());
  // The notch corner moves with the height: at z = 0.5 the section shrinks by
  // 0.5 tan(0.4), at z = -0.5 it grows.
  const double s = 0.5 * std::tan(0.4);
  // Here s is about 0.211, so x is about 2.106: beyond the right edge at z = 0.5 (about 1.789) but
  // within it at z = -0.5 (about 2.211).
  const Point3 p{2 + 0.5 * s, 0.5, -0.5};  // inside only the section at z = -0.5
  g.prepare_slice(Point3{0, 0, 0.5});
  // The slice prepared at z = 0.5 decides, even though p itself lies at z = -0.5; recomputing uses
  // p's own height and gives the opposite answer.
  EXPECT_FALSE(g.contains(p, false, 0.0));
  EXPECT_TRUE(g.contains(p, true, 0.0));
  g.prepare_slice(Point3{0, 0, -0.5});
  EXPECT_TRUE(g.contains(p, false, 0.0));
}

// contains with a prepared slice equals contains with recompute_slice true at
// every point of the plane.
TEST(PolySlab, PreparedSliceMatchesRecomputedEverywhereOnThePlane) {
  std::mt19937_64 rng(12);
  int planes = 0;
  for (int trial = 0; trial < 6; ++trial) {
    PolySlab g(random_star(rng, 15 + 4 * trial, 2), 1.0, trial % 2 ? 0.05 : 0.0,
               trial % 3 == 0 ? -0.2 : 0.15, Transform{});
    ASSERT_TRUE(g.needs_slice());
    for (double z : {-0.5, -0.17, 0.0, 0.31, 0.5}) {
      g.prepare_slice(Point3{0.3, -0.2, z});
      // A folded offset polygon has no consistent inside; such planes are skipped.
      if (!bg::is_valid(to_boost(g.slice_polygon.vertices))) continue;
      ++planes;
      for (int i = 0; i <= 120; ++i) {
        for (int j = 0; j <= 120; ++j) {
          const Point3 p{-3 + 6.0 * i / 120, -3 + 6.0 * j / 120, z};
          for (double tol : {0.0, 1e-3}) {
            ASSERT_EQ(g.contains(p, false, tol), g.contains(p, true, tol))
                << trial << " " << p.x << " " << p.y << " " << z;
          }
        }
      }
    }
  }
  // Six outlines at five heights give 30 candidate planes, so fewer than ten may be skipped as
  // folded.
  EXPECT_GT(planes, 20);
}

TEST(PolySlab, InsideTestsAgainstTheOffsetSections) {
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  int compared = 0;
  for (int trial = 0; trial < 8; ++trial) {
    std::vector<Point2> v;
    if (trial % 2) {
      v = random_star(rng, 25, 3);
    } else {
      for (int i = 0; i < 9; ++i) {
        // Clockwise input checks that the result does not depend on the winding of the vertices;
        // to_boost corrects the orientation on the reference side.
        const double a = -2 * kPi * i / 9;  // clockwise, convex
        v.push_back(Point2{1.5 * std::cos(a), std::sin(a)});
      }
    }
    // The angle changes every two trials while the shape alternates, so both shapes meet a
    // widening and a narrowing top.
    const double angle = trial % 4 < 2 ? 0.3 : -0.25;
    const PolySlab g(v, 1.2, 0.02, angle, Transform{});
    EXPECT_EQ(g.convex, trial % 2 == 0);
    for (int i = 0; i < 400; ++i) {
      // The factor keeps |z| within 0.57, below the half-height of 0.6, so the caps never decide
      // whether a point is inside.
      const Point3 p{u(rng), u(rng), u(rng) * 0.19};  // between the caps
      const auto section =
          offset_points(g.reference_polygon.vertices, g.offset_directions, -p.z * g.tan_angle);
      const BLine line = boundary_of(section);
      const Point2 q{p.x, p.y};
      const double db = boundary_distance(line, q);
      // Skip folded offset sections (no consistent inside) and the boundary.
      if (db < 1e-9 || !bg::is_valid(to_boost(section))) continue;
      ++compared;
      const bool inside = covered(to_boost(section), q);
      EXPECT_EQ(g.contains(p, true, 0.0), inside)
          << trial << " " << p.x << " " << p.y << " " << p.z;
      const Query r = query(g, p);
      EXPECT_EQ(r.distance <= 0.0, inside) << trial << " " << p.x << " " << p.y << " " << p.z;
      double d2 = 0;
      bool un = true;
      g.distance_2d(p, d2, un, 0.0);
      // The boundary line gives an unsigned distance, hence the absolute value; the sign was
      // already checked through the inside tests.
      EXPECT_NEAR(std::fabs(d2), db, 1e-12);
    }
  }
  EXPECT_GT(compared, 2000);
}

// Inside a convex slab the signed distance is the distance to the nearest
// face plane (each side face is the plane through a bottom edge and the top
// end of one of its vertices), and its gradient is that plane's unit normal.
TEST(PolySlab, ConvexSlabDistanceAgainstFacePlanes) {
  std::vector<Point2> v;
  for (int i = 0; i < 7; ++i) {
    const double a = 2 * kPi * i / 7 + 0.2;
    v.push_back(Point2{1.3 * std::cos(a), std::sin(a)});
  }
  const double h = 1.4;
  for (double angle : {0.35, -0.3}) {
    const PolySlab g(v, h, 0.0, angle, Transform{});
    ASSERT_TRUE(g.convex);
    const std::size_t n = g.bottom_polygon.vertices.size();
    ASSERT_EQ(n, g.top_polygon.vertices.size());
    // A face plane with outward unit normal n; dot(n, p) + c is the signed distance of p from it,
    // negative on the inner side.
    struct Plane {
      Point3 n;
      double c;
    };
    std::vector<Plane> planes{{Point3{0, 0, 1}, -h / 2}, {Point3{0, 0, -1}, -h / 2}};
    for (std::size_t k = 0; k < n; ++k) {
      const Point3 a{g.bottom_polygon.vertices[k].x, g.bottom_polygon.vertices[k].y, -h / 2};
      const Point3 b{g.bottom_polygon.vertices[(k + 1) % n].x,
                     g.bottom_polygon.vertices[(k + 1) % n].y, -h / 2};
      const Point3 t{g.top_polygon.vertices[k].x, g.top_polygon.vertices[k].y, h / 2};
      // With counter-clockwise vertices, edge direction cross upward direction points outward: +x
      // cross +z is -y, which is outward for an edge along the lower side. Index k must name the
      // same corner in both caps.
      Point3 nn = cross(b - a, t - a);
      nn = nn * (1.0 / std::sqrt(dot(nn, nn)));
      planes.push_back({nn, -dot(nn, a)});
    }
    std::mt19937_64 rng(9);
    std::uniform_real_distribution<double> u(-1.5, 1.5);
    int checked = 0;
    for (int i = 0; i < 3000; ++i) {
      const Point3 p{u(rng), u(rng), u(rng) * 0.5};
      // Inside a convex solid the largest of the negative plane values belongs to the nearest
      // face. The runner-up is kept to tell how close the point is to a switch of nearest face.
      double worst = -1e300, second = -1e300;
      Point3 active{};
      for (const Plane& pl : planes) {
        const double s = dot(pl.n, p) + pl.c;
        if (s > worst) {
          second = worst;
          worst = s;
          active = pl.n;
        } else {
          second = std::max(second, s);
        }
      }
      // Outside, the nearest point may lie on an edge or corner, where the largest plane value no
      // longer equals the distance.
      if (worst > -1e-9) continue;  // inside only
      const Query q = query(g, p);
      EXPECT_NEAR(q.distance, worst, 1e-12) << p.x << " " << p.y << " " << p.z;
      // Two faces are nearly equally near here, so the gradient jumps. The 1e-6 gap also exceeds
      // what a finite-difference step of 1e-7 can close, since it changes the difference between
      // two plane values by at most 2e-7.
      if (worst - second < 1e-6) continue;  // near the medial surface
      const double nl = std::sqrt(dot(q.normal, q.normal));
      EXPECT_NEAR(q.normal.x / nl, active.x, 1e-12);
      EXPECT_NEAR(q.normal.y / nl, active.y, 1e-12);
      EXPECT_NEAR(q.normal.z / nl, active.z, 1e-12);
      // |grad d| = 1 by finite differences.
      const double e = 1e-7;
      const auto dist = [&](const Point3& x) { return query(g, x).distance; };
      const double gx =
          (dist(Point3{p.x + e, p.y, p.z}) - dist(Point3{p.x - e, p.y, p.z})) / (2 * e);
      const double gy =
          (dist(Point3{p.x, p.y + e, p.z}) - dist(Point3{p.x, p.y - e, p.z})) / (2 * e);
      const double gz =
          (dist(Point3{p.x, p.y, p.z + e}) - dist(Point3{p.x, p.y, p.z - e})) / (2 * e);
      EXPECT_NEAR(std::sqrt(gx * gx + gy * gy + gz * gz), 1.0, 1e-6);
      ++checked;
    }
    EXPECT_GT(checked, 300);
  }
}

TEST(PolySlab, BoundsAreTheCapVerticesUnderAnyTransform) {
  Transform frame;
  compose_transforms(frame, make_translation(0, 0, 5), axis_transform(1));
  const PolySlab g(kSquare, 2.0, 0.0, std::atan(0.5), frame);
  BoundingBox b;
  g.bounds(b);
  // Local (u, v, w) -> world (u, w, v): the slab's axis along world y.
  EXPECT_NEAR(b.min.x, -1.5, 1e-15);
  EXPECT_NEAR(b.max.x, 1.5, 1e-15);
  EXPECT_NEAR(b.min.y, -1.0, 1e-15);
  EXPECT_NEAR(b.max.y, 1.0, 1e-15);
  EXPECT_NEAR(b.min.z, 3.5, 1e-15);
  EXPECT_NEAR(b.max.z, 6.5, 1e-15);
}

// An empty outline sets both convexity flags, so neither can be read as the negation of the other.
// A slice can still be prepared, and even a tolerance of 1 must not make a point count as inside.
TEST(PolySlab, EmptyReferencePolygonContainsNothing) {
  PolySlab g({}, 1.0, 0.0, 0.2, Transform{});
  EXPECT_FALSE(g.has_tree);
  EXPECT_TRUE(g.convex);
  EXPECT_TRUE(g.non_convex);
  EXPECT_TRUE(g.needs_slice());
  EXPECT_TRUE(g.is_convex());
  g.prepare_slice(Point3{0, 0, 0.1});
  EXPECT_FALSE(g.contains(Point3{0, 0, 0}, true, 1.0));
  EXPECT_FALSE(g.contains(Point3{0, 0, 0}, false, 1.0));
}

}  // namespace
}  // namespace vexlam
