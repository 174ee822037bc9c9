#include "geometry/clip_operation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "composite_test_support.h"
#include "geometry/extruded_circle.h"
#include "shape_test_support.h"

namespace vexlam {
namespace {

using composite_test::ask;
using composite_test::box_at;
using composite_test::ProbeBall;
using composite_test::random_point;
using composite_test::sphere_at;

bool boolean_of(ClipOp op, bool a, bool b) {
  switch (op) {
    case CLIP_UNION: return a || b;
    case CLIP_INTERSECTION: return a && b;
    case CLIP_DIFFERENCE: return a && !b;
    case CLIP_SYMMETRIC_DIFFERENCE: return a != b;
  }
  return false;
}

// contains is the Boolean of the operands' contains, for every operation,
// with a rotated box and a translated sphere that overlap.
TEST(ClipOperation, ContainsIsTheBooleanOfTheOperands) {
  using shape_test::affine;
  using shape_test::rotation;
  const auto box =
      std::make_shared<Box>(affine(rotation({1, 2, 3}, 0.7), {0.3, 0, 0}), Point3{1.0, 0.6, 0.8});
  const auto ball = sphere_at({0.8, 0.4, 0.2}, 0.9);
  std::mt19937 rng(1);
  for (ClipOp op : {CLIP_UNION, CLIP_INTERSECTION, CLIP_DIFFERENCE, CLIP_SYMMETRIC_DIFFERENCE}) {
    const ClipOperation clip(op, box, ball);
    int inside = 0;
    for (int i = 0; i < 4000; ++i) {
      const Point3 p = random_point(rng, -2.5, 2.5);
      const bool expected =
          boolean_of(op, contains_world(*box, p, true, 1e-9), contains_world(*ball, p, true, 1e-9));
      ASSERT_EQ(clip.contains(p, true, 1e-9), expected) << op;
      inside += expected;
    }
    EXPECT_GT(inside, 50) << op;
  }
}

// Closed-form ball distances combined: min, max, max(a, -b) and
// max(min(a, b), -max(a, b)).
TEST(ClipOperation, SignedDistanceCombinesTheOperands) {
  const Point3 ca{-0.4, 0, 0}, cb{0.5, 0.2, 0};
  const double ra = 1.0, rb = 0.8;
  const auto a = sphere_at(ca, ra);
  const auto b = sphere_at(cb, rb);
  std::mt19937 rng(2);
  for (ClipOp op : {CLIP_UNION, CLIP_INTERSECTION, CLIP_DIFFERENCE, CLIP_SYMMETRIC_DIFFERENCE}) {
    const ClipOperation clip(op, a, b);
    for (int i = 0; i < 2000; ++i) {
      const Point3 p = random_point(rng, -2, 2);
      const double da = length(p - ca) - ra;
      const double db = length(p - cb) - rb;
      // The chosen term and its normal: a ball's outward radial direction,
      // reversed for a negated term.
      const Point3 na = (p - ca) * (1 / length(p - ca));
      const Point3 nb = (p - cb) * (1 / length(p - cb));
      double expected = 0;
      Point3 n_expected;
      switch (op) {
        case CLIP_UNION:
          expected = std::min(da, db);
          n_expected = da < db ? na : nb;
          break;
        case CLIP_INTERSECTION:
          expected = std::max(da, db);
          n_expected = da > db ? na : nb;
          break;
        case CLIP_DIFFERENCE:
          expected = std::max(da, -db);
          n_expected = da > -db ? na : -nb;
          break;
        case CLIP_SYMMETRIC_DIFFERENCE: {
          const double lo = std::min(da, db), hi = std::max(da, db);
          const Point3 nlo = da < db ? na : nb, nhi = da < db ? nb : na;
          expected = std::max(lo, -hi);
          n_expected = lo > -hi ? nlo : -nhi;
          break;
        }
      }
      const auto got = ask(clip, p);
      ASSERT_NEAR(got.d, expected, 1e-12) << op;
      EXPECT_NEAR(got.n.x, n_expected.x, 1e-9);
      EXPECT_NEAR(got.n.y, n_expected.y, 1e-9);
      EXPECT_NEAR(got.n.z, n_expected.z, 1e-9);
    }
  }
}

TEST(ClipOperation, DifferenceOfOverlappingBoxes) {
  const auto a = box_at({0, 0, 0}, {1, 1, 1});
  const auto b = box_at({0.5, 0, 0}, {1, 1, 1});
  const ClipOperation clip(CLIP_DIFFERENCE, a, b);
  const Point3 p{0.3, 0, 0};  // inside both
  EXPECT_FALSE(clip.contains(p, true, 1e-9));
  const auto got = ask(clip, p);
  // d_a = -0.7, d_b = -0.8: -d_b = 0.8 is the larger term; b's normal at p
  // points to -x, reversed to +x.
  EXPECT_NEAR(got.d, 0.8, 1e-12);
  EXPECT_NEAR(got.n.x, 1.0, 1e-12);
  EXPECT_TRUE(clip.contains({-0.7, 0, 0}, true, 1e-9));
}

TEST(ClipOperation, SymmetricDifferenceOfEqualSpheresIsEmpty) {
  const ClipOperation clip(CLIP_SYMMETRIC_DIFFERENCE, sphere_at({1, 1, 1}, 1),
                           sphere_at({1, 1, 1}, 1));
  std::mt19937 rng(3);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_FALSE(clip.contains(random_point(rng, -0.5, 2.5), true, 1e-9));
  }
}

TEST(ClipOperation, BoundsPerOperation) {
  const auto a = box_at({0, 0, 0}, {1, 1, 1});
  const auto b = box_at({3, 0, 0}, {1, 1, 1});
  BoundingBox box;
  ClipOperation(CLIP_UNION, a, b).bounds(box);
  EXPECT_DOUBLE_EQ(box.min.x, -1);
  EXPECT_DOUBLE_EQ(box.max.x, 4);
  ClipOperation(CLIP_DIFFERENCE, a, b).bounds(box);
  EXPECT_DOUBLE_EQ(box.max.x, 1);
  // Disjoint intersection: the box spans the gap, and nothing is inside.
  const ClipOperation meet(CLIP_INTERSECTION, a, b);
  meet.bounds(box);
  EXPECT_DOUBLE_EQ(box.min.x, 1);
  EXPECT_DOUBLE_EQ(box.max.x, 2);
  EXPECT_DOUBLE_EQ(box.min.y, -1);
  EXPECT_DOUBLE_EQ(box.max.y, 1);
  std::mt19937 rng(4);
  for (int i = 0; i < 500; ++i) EXPECT_FALSE(meet.contains(random_point(rng, -2, 5), true, 0));
  // The operands' caches are filled by the constructor.
  EXPECT_TRUE(a->bounds_cached);
  EXPECT_TRUE(b->bounds_cached);
}

// An operand is asked only when the point is in its box and the result still
// depends on it.
TEST(ClipOperation, AsksAnOperandOnlyWhenNeeded) {
  struct Case {
    ClipOp op;
    Point3 p;
    int calls_a, calls_b;
  };
  // a about the origin, b about (1.5, 0, 0), both of radius 1.
  const std::vector<Case> cases{
      {CLIP_UNION, {-0.5, 0, 0}, 1, 0},           // a holds it: b not asked
      {CLIP_UNION, {2.0, 0, 0}, 0, 1},            // outside a's box
      {CLIP_INTERSECTION, {-0.9, 0.9, 0}, 1, 0},  // a says no (corner of its box)
      {CLIP_DIFFERENCE, {-0.9, 0.9, 0}, 1, 0},
      {CLIP_DIFFERENCE, {0.7, 0, 0}, 1, 1},
      {CLIP_SYMMETRIC_DIFFERENCE, {0.7, 0, 0}, 1, 1},
      {CLIP_SYMMETRIC_DIFFERENCE, {-0.5, 0, 0}, 1, 0},  // outside b's box
  };
  for (const Case& c : cases) {
    auto a = std::make_shared<ProbeBall>(Transform{}, 1.0);
    auto b = std::make_shared<ProbeBall>(make_translation(1.5, 0, 0), 1.0);
    const ClipOperation clip(c.op, a, b);
    clip.contains(c.p, true, 1e-9);
    EXPECT_EQ(a->contains_calls, c.calls_a) << c.op << " " << c.p.x;
    EXPECT_EQ(b->contains_calls, c.calls_b) << c.op << " " << c.p.x;
  }
}

TEST(ClipOperation, UnknownOperation) {
  const ClipOperation clip(7, box_at({0, 0, 0}, {1, 1, 1}), box_at({0, 0, 0}, {1, 1, 1}));
  EXPECT_FALSE(clip.contains({0, 0, 0}, true, 0));
  Point3 n{5, 5, 5};
  double d = 42;
  bool u = false;
  clip.signed_distance(n, {0, 0, 0}, d, u, false, 0);
  EXPECT_EQ(n, (Point3{0, 0, 0}));
  EXPECT_EQ(d, 42);
  EXPECT_FALSE(u);
}

// The loader never builds a composite with a missing child; a caller that
// passes one gets an exception.
TEST(ClipOperation, AMissingOperandThrows) {
  const auto box = box_at({0, 0, 0}, {1, 1, 1});
  EXPECT_THROW(ClipOperation(CLIP_UNION, nullptr, box), std::invalid_argument);
  EXPECT_THROW(ClipOperation(CLIP_UNION, box, nullptr), std::invalid_argument);
}

TEST(ClipOperation, SliceFlagsAndAxis) {
  auto plain = std::make_shared<ProbeBall>(Transform{}, 1.0, false, 1);
  auto sliced_x = std::make_shared<ProbeBall>(Transform{}, 1.0, true, 0);
  auto sliced_y = std::make_shared<ProbeBall>(Transform{}, 1.0, true, 1);
  {
    const ClipOperation clip(CLIP_UNION, plain, sliced_x);  // b alone needs slices
    EXPECT_TRUE(clip.needs_slice());
    EXPECT_EQ(clip.axis, 0);
    EXPECT_FALSE(clip.axis_conflict);
  }
  {
    const ClipOperation clip(CLIP_UNION, sliced_x, sliced_x);
    EXPECT_TRUE(clip.needs_slice());
    EXPECT_EQ(clip.axis, 0);
  }
  {
    auto a = std::make_shared<ProbeBall>(Transform{}, 1.0, true, 0);
    auto b = std::make_shared<ProbeBall>(make_translation(0.5, 0, 0), 1.0, true, 1);
    ClipOperation clip(CLIP_INTERSECTION, a, b);
    EXPECT_TRUE(clip.axis_conflict);
    EXPECT_FALSE(clip.needs_slice());
    EXPECT_EQ(clip.axis, 0);
    // A conflict makes every containment work its slices out at the point.
    clip.contains({0.2, 0, 0}, false, 1e-9);
    EXPECT_TRUE(a->last_recompute);
    EXPECT_TRUE(b->last_recompute);
    // prepare_slice reaches each operand at the point in its own frame.
    clip.prepare_slice({1.0, 2.0, 3.0});
    EXPECT_EQ(a->prepared, (Point3{1.0, 2.0, 3.0}));
    EXPECT_EQ(b->prepared, (Point3{0.5, 2.0, 3.0}));
  }
  {
    const ClipOperation clip(CLIP_UNION, plain, plain);
    EXPECT_FALSE(clip.needs_slice());
    EXPECT_EQ(clip.axis, 1);  // a's
  }
}

TEST(ClipOperation, ConvexityAndEdgesFlag) {
  const auto b1 = box_at({0, 0, 0}, {1, 1, 1});
  const auto s1 = sphere_at({0, 0, 0}, 1);
  EXPECT_TRUE(ClipOperation(CLIP_INTERSECTION, b1, s1).is_convex());
  EXPECT_FALSE(ClipOperation(CLIP_UNION, b1, s1).is_convex());
  EXPECT_TRUE(ClipOperation(CLIP_UNION, s1, b1).has_edges);
  EXPECT_FALSE(ClipOperation(CLIP_UNION, s1, s1).has_edges);
}

// The L-shaped union of [0,2]x[0,1]x[0,1] and [0,1]x[0,2]x[0,1].
TEST(ClipOperation, EdgesOfAnLShapedUnion) {
  const ClipOperation clip(CLIP_UNION, box_at({1, 0.5, 0.5}, {1, 0.5, 0.5}),
                           box_at({0.5, 1, 0.5}, {0.5, 1, 0.5}));
  double angle = -1;
  int edge_axis = -1;
  const double tol = 1e-7;
  // The re-entrant edge: one face of each box meets there.
  ASSERT_TRUE(clip.edge_info({1, 1, 0.5}, angle, edge_axis, tol));
  EXPECT_DOUBLE_EQ(angle, 1.5707963267948966);
  EXPECT_EQ(edge_axis, 2);
  // A box's own edge.
  angle = -1;
  ASSERT_TRUE(clip.edge_info({2, 0, 0.5}, angle, edge_axis, tol));
  EXPECT_EQ(edge_axis, 2);
  EXPECT_NEAR(angle, 1.5707963267948966, 1e-12);
  // A face point, and a point off the surface: false, outputs untouched.
  for (const Point3& p : {Point3{1.5, 0.5, 1.0}, Point3{0.5, 0.5, 0.5}}) {
    angle = 99;
    edge_axis = 99;
    EXPECT_FALSE(clip.edge_info(p, angle, edge_axis, tol));
    EXPECT_EQ(angle, 99);
    EXPECT_EQ(edge_axis, 99);
  }
}

// A box turned about a skew axis reports its own edge, but not along a world
// axis: the composite does not report it, and leaves its outputs alone.
TEST(ClipOperation, SkewChildEdgeIsNotReportedNorWritten) {
  using shape_test::affine;
  using shape_test::rotation;
  const auto skew = std::make_shared<Box>(affine(rotation({1, 1, 0}, 0.5), {}), Point3{1, 1, 1});
  const auto far = sphere_at({10, 10, 10}, 1);
  const ClipOperation clip(CLIP_UNION, skew, far);
  // A point on the box's local edge x = 1, y = 1.
  const Point3 world = transform_point({1, 1, 0.2}, skew->to_world.forward);
  double local_angle = 0;
  int local_axis = -1;
  ASSERT_TRUE(skew->edge_info({1, 1, 0.2}, local_angle, local_axis, 1e-7));
  double angle = 99;
  int edge_axis = 99;
  EXPECT_FALSE(clip.edge_info(world, angle, edge_axis, 1e-7));
  EXPECT_EQ(angle, 99);
  EXPECT_EQ(edge_axis, 99);
}

// 2D queries of a composite sheet: each operand answers at the point in its
// own frame, and its in-plane normal comes back on the composite's in-plane
// axes. Here the sheet is normal to x; operand a is a translated box, operand
// b a disc standing on the x axis (an extrusion whose local frame is
// permuted), both compared with closed forms.
TEST(ClipOperation, SheetQueriesWorkInEachOperandsFrame) {
  auto a = box_at({0, 2.0, 0}, {0.5, 1.0, 0.5});  // y in [1, 3], z in [-0.5, 0.5]
  a->axis = 0;
  Transform t;
  compose_transforms(t, make_translation(-0.5, -1.0, 0.0), axis_transform(0));
  auto b = std::make_shared<ExtrudedCircle>(t, 1.0,
                                            0.75);  // x in [-0.5, 0.5], disc about (y, z) = (-1, 0)
  ClipOperation clip(CLIP_UNION, a, b);
  clip.axis = 0;
  clip.is_2d = true;
  EXPECT_TRUE(clip.in_axial_range({0.2, 2.0, 0.0}, 1e-9));
  EXPECT_FALSE(clip.in_axial_range({0.7, 2.0, 0.0}, 1e-9));
  std::mt19937 rng(6);
  for (int i = 0; i < 2000; ++i) {
    const Point3 p = random_point(rng, -2.5, 3.5);
    // Box rectangle: y in [1, 3], z in [-0.5, 0.5].
    const double qy = std::fabs(p.y - 2.0) - 1.0, qz = std::fabs(p.z) - 0.5;
    const double box_d =
        std::min(std::max(qy, qz), 0.0) + std::hypot(std::max(qy, 0.0), std::max(qz, 0.0));
    const double disc_d = std::hypot(p.y + 1.0, p.z) - 0.75;
    double d = 0;
    bool u = true;
    const Point2 n = clip.distance_2d(p, d, u, 1e-9);
    ASSERT_NEAR(d, std::min(box_d, disc_d), 1e-12) << p.y << " " << p.z;
    if (disc_d < box_d) {
      // The disc's radial direction, on (y, z).
      const double r = std::hypot(p.y + 1.0, p.z);
      EXPECT_NEAR(n.x, (p.y + 1.0) / r, 1e-9);
      EXPECT_NEAR(n.y, p.z / r, 1e-9);
    }
    // Through the world wrapper: the 2D path of the sheet.
    Point3 wn;
    double wd = 0;
    bool wu = true;
    surface_normal_world(wn, clip, {0.0, p.y, p.z}, wd, wu, true, 1e-9);
    EXPECT_NEAR(wn.x, 0.0, 1e-12);
  }
}

}  // namespace
}  // namespace vexlam
