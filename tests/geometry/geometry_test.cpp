#include "geometry/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "common/fatal_test_support.h"
#include "geometry/box.h"
#include "geometry/sphere.h"
#include "shape_test_support.h"

namespace vexlam {
namespace {

using shape_test::affine;
using shape_test::diagonal;
using shape_test::kPi;
using shape_test::Matrix3;
using shape_test::product;
using shape_test::rotation;

// A shape that adds to the normal it is given (so a caller that does not
// clear it shows) and counts its bounds calls.
class ProbeShape : public Geometry {
 public:
  explicit ProbeShape(const Transform& t) : Geometry(t, false) {}
  void bounds(BoundingBox& out) const override {
    ++bounds_calls;
    out = BoundingBox{};
    out.include(Point3{-1, -2, -3});
    out.include(Point3{1, 2, 3});
  }
  bool is_convex() const override { return true; }
  bool contains(const Point3& p, bool, double tol) const override {
    last_tol = tol;
    return p.x <= tol;
  }
  void signed_distance(Point3& normal, const Point3&, double& distance, bool&, bool,
                       double) const override {
    normal.x += 1.0;
    distance = 0.5;
  }
  int surface_triangles(std::vector<Point3>&) const override { return 0; }
  mutable int bounds_calls = 0;
  mutable double last_tol = 0;
};

TEST(Geometry, ConstructorSwapsTheTransformAndSetsDefaults) {
  const ProbeShape id{Transform{}};
  EXPECT_EQ(id.to_local.forward, id.to_world.forward);
  EXPECT_EQ(id.tolerance_scale, 1.0);
  EXPECT_EQ(id.axis, 2);
  EXPECT_FALSE(id.is_2d);
  EXPECT_FALSE(id.has_edges);
  EXPECT_TRUE(id.sampling_allowed);
  EXPECT_FALSE(id.bounds_cached);
  EXPECT_EQ(id.normal_axis(), 2);
  EXPECT_FALSE(id.needs_slice());

  const Transform t = affine(rotation(Point3{1, 0, 1}, 0.3), Point3{1, 2, 3});
  const ProbeShape moved{t};
  EXPECT_EQ(moved.to_local.forward, t.inverse);
  EXPECT_EQ(moved.to_local.inverse, t.forward);
}

TEST(Geometry, ToleranceScaleIsTheLargestImageOfAWorldUnitAxis) {
  struct Case {
    Matrix3 a;
    double expected;
  };
  const Matrix3 r = rotation(Point3{1, 2, -1}, 0.8);
  const Case cases[] = {
      {diagonal(4, 4, 4), 0.25},
      {diagonal(2, 4, 8), 0.5},
      {r, 1.0},
      {product(r, diagonal(2, 3, 4)), -1},  // computed below from its definition
  };
  for (const Case& c : cases) {
    const ProbeShape shape{affine(c.a, Point3{5, -1, 2})};
    double expected = c.expected;
    if (expected < 0) {
      expected = 0;
      for (int i = 0; i < 3; ++i) {
        Point3 e;
        e[i] = 1;
        expected = std::max(expected, length(transform_direction(e, shape.to_local.forward)));
      }
    }
    EXPECT_NEAR(shape.tolerance_scale, expected, 1e-14);
  }
}

TEST(Geometry, WorldBoundsAreComputedOnceAndCached) {
  const ProbeShape shape{make_translation(10, 0, 0)};
  const BoundingBox& b = world_bounds(shape);
  EXPECT_EQ(b.min, (Point3{-1, -2, -3}));  // the probe ignores its transform
  EXPECT_TRUE(shape.bounds_cached);
  shape.bounds_cache.max.x = 42;
  EXPECT_EQ(world_bounds(shape).max.x, 42);
  EXPECT_EQ(shape.bounds_calls, 1);
}

TEST(Geometry, ContainsWorldMapsThePointAndScalesTheTolerance) {
  // World radius 10: the tolerance is a world length.
  const Sphere s(affine(diagonal(10, 10, 10), Point3{1, 1, 1}), 1.0);
  EXPECT_NEAR(s.tolerance_scale, 0.1, 1e-16);
  EXPECT_TRUE(contains_world(s, Point3{11.5, 1, 1}, true, 0.6));
  EXPECT_FALSE(contains_world(s, Point3{11.5, 1, 1}, true, 0.4));
  EXPECT_FALSE(contains_world(s, Point3{-9.5, 1, 1}, true, 0.4));
  const ProbeShape probe{affine(diagonal(2, 2, 2), Point3{})};
  contains_world(probe, Point3{0, 0, 0}, true, 1.0);
  EXPECT_EQ(probe.last_tol, 0.5);
}

// A shape under rigid motions, reflections, permutations and uniform scales:
// the world distance is the exact Euclidean distance, its gradient has unit
// length and equals the returned normal.
TEST(SurfaceNormalWorld, ExactDistanceUnderSimilarities) {
  struct Case {
    const char* name;
    Transform t;
    double scale;
  };
  const Matrix3 r = rotation(Point3{0.3, -1, 2}, 1.1);
  const Case cases[] = {
      {"identity", Transform{}, 1.0},
      {"translation", make_translation(1, -2, 0.5), 1.0},
      {"rotation", affine(r, Point3{0.5, 0, -1}), 1.0},
      {"uniform scale", affine(product(r, diagonal(2.5, 2.5, 2.5)), Point3{1, 1, 1}), 2.5},
      {"reflection", affine(diagonal(-1, 1, 1), Point3{}), 1.0},
      {"axis 0", axis_transform(0), 1.0},
      {"axis 1", axis_transform(1), 1.0},
      {"axis 2", axis_transform(2), 1.0},
  };
  const Point3 h{0.5, 1.0, 1.5};
  std::mt19937 gen(21);
  std::uniform_real_distribution<double> u(-2.5, 2.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Box box(c.t, h);
    const double radius = 1.2;
    const Sphere sphere(c.t, radius);
    for (int trial = 0; trial < 300; ++trial) {
      const Point3 w{u(gen), u(gen), u(gen)};
      const Point3 local = transform_point(w, c.t.inverse);
      for (const Geometry* g :
           {static_cast<const Geometry*>(&box), static_cast<const Geometry*>(&sphere)}) {
        Point3 n;
        double d = 0;
        bool unambiguous = true;
        surface_normal_world(n, *g, w, d, unambiguous, false, 1e-3);
        double ref;
        if (g == &box) {
          double sum = 0, nearest = 1e300;
          bool inside = true;
          for (int i = 0; i < 3; ++i) {
            const double cl = std::clamp(local[i], -h[i], h[i]);
            sum += (local[i] - cl) * (local[i] - cl);
            inside = inside && std::fabs(local[i]) <= h[i];
            nearest = std::min(nearest, h[i] - std::fabs(local[i]));
          }
          ref = c.scale * (inside ? -nearest : std::sqrt(sum));
        } else {
          ref = c.scale * (length(local) - radius);
        }
        EXPECT_NEAR(d, ref, 1e-12);
        EXPECT_NEAR(length(n), 1.0, 1e-14);
        if (!unambiguous) continue;  // on a ridge of the distance field
        const Point3 grad = shape_test::distance_gradient(*g, w);
        EXPECT_NEAR(length(grad), 1.0, 1e-6);
        EXPECT_NEAR(dot(grad, n), 1.0, 1e-6);
      }
    }
  }
}

// Under a similarity the world normal is the unit local normal times the
// forward 3x3 block, divided by its length k (at least 2^-23), and the local
// distance is multiplied by k when k exceeds 2^-23; bit for bit, points just
// off a face (a local normal shorter than 2^-23) included.
TEST(SurfaceNormalWorld, SimilaritiesCarryTheNormalWithTheForwardBlock) {
  const double eps = 1.1920928955078125e-07;
  const Matrix3 r = rotation(Point3{0.3, -1, 2}, 1.1);
  const Transform maps[] = {Transform{},
                            make_translation(1, -2, 0.5),
                            axis_transform(0),
                            axis_transform(1),
                            affine(diagonal(-1, 1, 1), Point3{}),
                            affine(product(r, diagonal(2.5, 2.5, 2.5)), Point3{1, 1, 1})};
  const Point3 h{0.5, 1.0, 1.5};
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-2.5, 2.5);
  int product_differs = 0;
  for (const Transform& t : maps) {
    const Box box(t, h);
    const Sphere sphere(t, 1.2);
    EXPECT_TRUE(box.similarity_map);
    std::vector<Point3> locals{{h.x + 1e-9, 0.1, 0.2}, {0.2, -h.y - 3e-10, 0.1}, {1e-9, 0, 0}};
    for (int i = 0; i < 200; ++i) locals.push_back(Point3{u(gen), u(gen), u(gen)});
    for (const Geometry* g :
         {static_cast<const Geometry*>(&box), static_cast<const Geometry*>(&sphere)}) {
      for (const Point3& local : locals) {
        Point3 n;
        double d = 0;
        bool unambiguous = true;
        g->signed_distance(n, local, d, unambiguous, false, 1e-6);
        const double len = length(n);
        const double nd = len > eps ? len : eps;
        n = Point3{n.x / nd, n.y / nd, n.z / nd};
        const Point3 nw = transform_direction(n, t.forward);
        const double k = length(nw);
        const double kd = k > eps ? k : eps;
        const Point3 expected{nw.x / kd, nw.y / kd, nw.z / kd};
        const double expected_d = k > eps ? d * k : d;
        if (k > eps && d * k != d / k) ++product_differs;

        // Exactly at the local point, through the carrying step.
        Point3 carried;
        double cd = d;
        g->signed_distance(carried, local, cd, unambiguous, false, 1e-6);
        carry_normal_to_world(carried, *g, cd);
        EXPECT_EQ(carried, expected);
        EXPECT_EQ(cd, expected_d);
        // Through the world point, which maps back to the local one up to
        // rounding; away from a vanishing normal, whose k follows |n|.
        Point3 wn;
        double wd = 0;
        surface_normal_world(wn, *g, transform_point(local, t.forward), wd, unambiguous, false,
                             1e-6);
        if (len > eps) {
          EXPECT_NEAR(wd, expected_d, 1e-12);
        }
      }
    }
  }
  EXPECT_GT(product_differs, 0);  // multiplying by k is not dividing by it

  // Not similarities: a non-uniform scale and a shear.
  EXPECT_FALSE(is_similarity(affine(diagonal(2, 1, 1), Point3{}).forward));
  const Matrix3 shear{{{1, 0, 0}, {0.8, 1, 0}, {0, 0, 1}}};
  EXPECT_FALSE(is_similarity(affine(shear, Point3{}).forward));
  EXPECT_TRUE(is_similarity(affine(product(r, diagonal(-3, 3, 3)), Point3{4, 5, 6}).forward));
}

// Under a non-uniform scale (an ellipsoid) and a shear (a parallelepiped)
// the normal is the analytic surface normal, and a point at world distance
// delta along it is reported at distance delta to first order.
TEST(SurfaceNormalWorld, NormalsStayNormalUnderNonUniformMaps) {
  const Point3 semi{3.0, 1.0, 0.5};
  const Matrix3 rot = rotation(Point3{1, 1, 0}, 0.4);
  const Point3 c{0.5, -1, 2};
  const Sphere ellipsoid(affine(product(diagonal(semi.x, semi.y, semi.z), rot), c), 1.0);
  std::mt19937 gen(4);
  std::normal_distribution<double> g(0.0, 1.0);
  for (int trial = 0; trial < 200; ++trial) {
    Point3 q{g(gen), g(gen), g(gen)};
    q = q * (1.0 / length(q));  // local unit sphere point
    // World surface point and its analytic normal: the gradient of
    // sum (x_i / a_i)^2 in the unrotated frame, then rotated.
    const Point3 s{q.x * semi.x, q.y * semi.y, q.z * semi.z};
    Point3 grad{s.x / (semi.x * semi.x), s.y / (semi.y * semi.y), s.z / (semi.z * semi.z)};
    grad = grad * (1.0 / length(grad));
    Point3 wn, ws;
    for (int j = 0; j < 3; ++j) {
      wn[j] = grad.x * rot[0][j] + grad.y * rot[1][j] + grad.z * rot[2][j];
      ws[j] = s.x * rot[0][j] + s.y * rot[1][j] + s.z * rot[2][j] + c[j];
    }
    for (double delta : {1e-4, -1e-4}) {
      Point3 n;
      double d = 0;
      bool unambiguous = true;
      surface_normal_world(n, ellipsoid, ws + wn * delta, d, unambiguous, false, 1e-9);
      EXPECT_GT(dot(n, wn), 1.0 - 1e-6);
      EXPECT_NEAR(d, delta, 1e-6);
    }
  }

  // A sheared box: each face normal is perpendicular to the mapped face.
  const Matrix3 shear{{{1, 0, 0}, {0.8, 1, 0}, {0.3, -0.5, 1}}};
  const Point3 h{1, 0.5, 0.75};
  const Transform t = affine(shear, Point3{1, 2, 3});
  const Box box(t, h);
  for (int k = 0; k < 3; ++k) {
    for (double side : {-1.0, 1.0}) {
      // Centre of the local face and two in-face directions, to the world.
      Point3 fc;
      fc[k] = side * h[k];
      Point3 e1, e2;
      e1[(k + 1) % 3] = 1;
      e2[(k + 2) % 3] = 1;
      const Point3 wc = transform_point(fc, t.forward);
      const Point3 we1 = transform_direction(e1, t.forward);
      const Point3 we2 = transform_direction(e2, t.forward);
      Point3 plane = cross(we1, we2);
      plane = plane * (1.0 / length(plane));
      if (dot(plane, wc - transform_point(Point3{}, t.forward)) < 0) plane = -plane;
      Point3 n;
      double d = 0;
      bool unambiguous = true;
      surface_normal_world(n, box, wc + plane * 0.01, d, unambiguous, false, 1e-9);
      EXPECT_NEAR(dot(n, plane), 1.0, 1e-12);
      EXPECT_NEAR(dot(n, we1), 0.0, 1e-12);
      EXPECT_NEAR(d, 0.01, 1e-12);  // exact for a plane face
      surface_normal_world(n, box, wc - plane * 0.01, d, unambiguous, false, 1e-9);
      EXPECT_NEAR(dot(n, plane), 1.0, 1e-12);
      EXPECT_NEAR(d, -0.01, 1e-12);
    }
  }
}

TEST(SurfaceNormalWorld, SheetUsesTheCrossSectionInItsAxialRange) {
  // A sheet normal to y: the 2D normal's first component goes on x, the
  // second on z, and y is 0.
  Box sheet(make_translation(0, 5, 0), Point3{1, 0.1, 1});
  sheet.is_2d = true;
  sheet.axis = 1;
  Point3 n;
  double d = 0;
  bool unambiguous = false;
  surface_normal_world(n, sheet, Point3{0.2, 5.05, -0.8}, d, unambiguous, true, 1e-6);
  EXPECT_EQ(n, (Point3{0, 0, -1}));
  EXPECT_NEAR(d, -0.2, 1e-12);
  EXPECT_TRUE(unambiguous);  // set by the wrapper
  surface_normal_world(n, sheet, Point3{4.0, 5.0, 4.0}, d, unambiguous, true, 1e-6);
  EXPECT_NEAR(n.x, std::sqrt(0.5), 1e-15);
  EXPECT_EQ(n.y, 0.0);
  EXPECT_NEAR(n.z, std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(d, 3 * std::sqrt(2.0), 1e-12);
  // Outside the axial range, and without use_2d: the solid's own distance.
  surface_normal_world(n, sheet, Point3{0.2, 5.5, -0.8}, d, unambiguous, true, 1e-6);
  EXPECT_EQ(n, (Point3{0, 1, 0}));
  EXPECT_NEAR(d, 0.4, 1e-12);
  surface_normal_world(n, sheet, Point3{0.2, 5.05, -0.8}, d, unambiguous, false, 1e-6);
  EXPECT_EQ(n, (Point3{0, 1, 0}));
  // surface_normal_at never takes the 2D path.
  surface_normal_at(n, sheet, Point3{0.2, 5.05, -0.8}, d, unambiguous, 1e-6);
  EXPECT_EQ(n, (Point3{0, 1, 0}));
  EXPECT_NEAR(d, -0.05, 1e-12);
}

TEST(SurfaceNormalWorld, SheetWithoutCrossSectionEndsTheRun) {
  Sphere s(Transform{}, 1.0);
  s.is_2d = true;
  s.label = "struct_list[2] (structure \"ball\")";
  Point3 n;
  double d;
  bool u;
  EXPECT_EXIT(surface_normal_world(n, s, Point3{0.5, 0, 0}, d, u, true, 1e-6),
              ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason(
                  "struct_list\\[2\\] \\(structure \"ball\"\\): a 2D sheet [^\n]*"));
}

TEST(SurfaceNormalWorld, BothWrappersClearTheNormalFirst) {
  const ProbeShape probe{affine(diagonal(2, 2, 2), Point3{})};
  Point3 n{0, 7, 7};
  double d = 0;
  bool unambiguous = false;
  surface_normal_world(n, probe, Point3{}, d, unambiguous, false, 1e-6);
  EXPECT_EQ(n, (Point3{1, 0, 0}));
  EXPECT_EQ(d, 1.0);  // local 0.5 at scale 2
  EXPECT_TRUE(unambiguous);
  n = Point3{0, 7, 7};
  unambiguous = false;
  surface_normal_at(n, probe, Point3{}, d, unambiguous, 1e-6);
  EXPECT_EQ(n, (Point3{1, 0, 0}));
  EXPECT_EQ(d, 1.0);
  EXPECT_TRUE(unambiguous);
}

TEST(SurfaceNormalWorld, ZeroNormalStaysZeroAndKeepsTheDistance) {
  const Sphere s(affine(diagonal(3, 3, 3), Point3{}), 1.0);
  Point3 n{1, 1, 1};
  double d = 0;
  bool unambiguous = true;
  surface_normal_world(n, s, Point3{}, d, unambiguous, false, 1e-6);
  EXPECT_EQ(n, (Point3{0, 0, 0}));
  EXPECT_EQ(d, -1.0);
  EXPECT_FALSE(unambiguous);
}

TEST(PointTolerance, TwiceTheFloatSpacingAtTheDistance) {
  EXPECT_EQ(point_tolerance(Point3{0, 0, 0}), 1.1920928955078125e-7);
  EXPECT_EQ(point_tolerance(Point3{600, 800, 0}), 1.220703125e-4);
  EXPECT_EQ(point_tolerance(Point3{0, 0, -1000}), 1.220703125e-4);
  EXPECT_EQ(point_tolerance(Point3{0.5, 0, 0}), 2 * std::ldexp(1.0, -24));
  EXPECT_EQ(point_tolerance(Point3{1e-3, 0, 0}), 1.1920928955078125e-7);
}

TEST(NormalizeInPlace, DividesByAtLeastTheFloatEpsilon) {
  Point3 v{3, 0, 4};
  EXPECT_EQ(normalize_in_place(v), 5.0);
  EXPECT_EQ(v, (Point3{0.6, 0, 0.8}));
  Point3 zero;
  EXPECT_EQ(normalize_in_place(zero), 0.0);
  EXPECT_EQ(zero, (Point3{0, 0, 0}));
  Point3 tiny{std::ldexp(1.0, -30), 0, 0};
  normalize_in_place(tiny);
  EXPECT_EQ(tiny.x, std::ldexp(1.0, -7));
}

}  // namespace
}  // namespace vexlam
