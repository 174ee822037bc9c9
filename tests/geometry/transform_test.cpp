#include "geometry/transform.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <stdexcept>

#include "shape_test_support.h"

namespace vexlam {
namespace {

using shape_test::affine;
using shape_test::rotation;

void expect_point_near(const Point3& a, const Point3& b, double tol) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

TEST(TransformPoint, RowVectorConventionWithTranslationInFourthRow) {
  Matrix4 m = identity_matrix();
  m[0][1] = 2.0;  // x feeds y
  m[3][0] = 10.0;
  m[3][2] = -1.0;
  EXPECT_EQ(transform_point(Point3{1, 2, 3}, m), (Point3{11, 4, 2}));
  // Directions ignore the translation.
  EXPECT_EQ(transform_direction(Point3{1, 2, 3}, m), (Point3{1, 4, 3}));
}

TEST(TransformPoint, DividesByWeightUnlessExactlyOne) {
  Matrix4 m = identity_matrix();
  m[3][3] = 2.0;
  EXPECT_EQ(transform_point(Point3{2, 4, 6}, m), (Point3{1, 2, 3}));
  m = identity_matrix();
  m[0][3] = 1.0;  // w = x + 1
  EXPECT_EQ(transform_point(Point3{1, 4, 6}, m), (Point3{0.5, 2, 3}));
  // A NaN weight counts as not 1: the coordinates become NaN.
  m = identity_matrix();
  m[3][3] = std::nan("");
  EXPECT_TRUE(std::isnan(transform_point(Point3{1, 1, 1}, m).x));
}

TEST(AxisTransform, PermutationsAndExactInverses) {
  struct Case {
    int axis;
    Point3 world;
  };
  const Case cases[] = {
      {0, {3, 1, 2}}, {1, {1, 3, 2}}, {2, {1, 2, 3}}, {7, {1, 2, 3}}, {-1, {1, 2, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis);
    const Transform t = axis_transform(c.axis);
    const Point3 w = transform_point(Point3{1, 2, 3}, t.forward);
    EXPECT_EQ(w, c.world);
    EXPECT_EQ(transform_point(w, t.inverse), (Point3{1, 2, 3}));
    // Local z lands on the world axis.
    const Point3 ez = transform_direction(Point3{0, 0, 1}, t.forward);
    const int a = (c.axis == 0 || c.axis == 1) ? c.axis : 2;
    EXPECT_EQ(ez[a], 1.0);
  }
}

TEST(MakeTranslation, ForwardAndInverse) {
  const Transform t = make_translation(1, -2, 3.5);
  EXPECT_EQ(transform_point(Point3{0, 0, 0}, t.forward), (Point3{1, -2, 3.5}));
  EXPECT_EQ(transform_point(Point3{1, -2, 3.5}, t.inverse), (Point3{0, 0, 0}));
}

TEST(ComposeTransforms, InnerFirstThenOuterAndAliasing) {
  const Transform outer = affine(rotation(Point3{1, 2, 3}, 0.7), Point3{1, 0, -2});
  const Transform inner = affine(shape_test::diagonal(2, 3, 0.5), Point3{0.25, 4, 1});
  Transform both;
  compose_transforms(both, outer, inner);
  const Point3 p{0.3, -1.2, 2.5};
  const Point3 expected = transform_point(transform_point(p, inner.forward), outer.forward);
  expect_point_near(transform_point(p, both.forward), expected, 1e-13);
  expect_point_near(transform_point(expected, both.inverse), p, 1e-13);
  // The output may be one of the inputs.
  Transform alias = outer;
  compose_transforms(alias, alias, inner);
  EXPECT_EQ(alias.forward, both.forward);
  EXPECT_EQ(alias.inverse, both.inverse);
}

TEST(TransformedBounds, MatchesTheClosedFormOfAnAffineBox) {
  // The box of an affine image of [-h, h] + c: centre c·A + t, half extent
  // along world j: sum_i |A[i][j]| h_i.
  std::mt19937 gen(12);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int trial = 0; trial < 50; ++trial) {
    shape_test::Matrix3 a{};
    for (auto& row : a)
      for (double& v : row) v = u(gen) * 2;
    const Point3 t{u(gen), u(gen), u(gen)};
    const Point3 c{u(gen), u(gen), u(gen)};
    const Point3 h{0.1 + std::fabs(u(gen)), 0.1 + std::fabs(u(gen)), 0.1 + std::fabs(u(gen))};
    BoundingBox local;
    local.include(c - h);
    local.include(c + h);
    Matrix4 m = identity_matrix();
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) m[i][j] = a[i][j];
    for (int j = 0; j < 3; ++j) m[3][j] = t[j];
    const BoundingBox box = transformed_bounds(m, local);
    for (int j = 0; j < 3; ++j) {
      const double centre = c.x * a[0][j] + c.y * a[1][j] + c.z * a[2][j] + t[j];
      const double half =
          std::fabs(a[0][j]) * h.x + std::fabs(a[1][j]) * h.y + std::fabs(a[2][j]) * h.z;
      EXPECT_NEAR(box.min[j], centre - half, 1e-12);
      EXPECT_NEAR(box.max[j], centre + half, 1e-12);
    }
  }
}

TEST(TransformedBounds, EmptyBoxStaysEmpty) {
  const Transform rot = affine(rotation(Point3{1, 1, 0}, 0.5), Point3{1, 2, 3});
  const BoundingBox empty;
  EXPECT_EQ(transformed_bounds(rot.forward, empty), empty);
  EXPECT_EQ(transformed_bounds(identity_matrix(), empty), empty);
}

// A box whose minimum exceeds its maximum (an intersection of disjoint boxes)
// still has eight finite corners; their mapped box is the box of those
// corners, not the empty box.
TEST(TransformedBounds, InvertedFiniteBoxFoldsItsCorners) {
  BoundingBox inverted;
  inverted.min = Point3{2.0, -1.0, 5.0};
  inverted.max = Point3{1.0, 3.0, 4.0};
  const BoundingBox box = transformed_bounds(make_translation(10.0, 20.0, 30.0).forward, inverted);
  EXPECT_EQ(box.min, (Point3{11.0, 19.0, 34.0}));
  EXPECT_EQ(box.max, (Point3{12.0, 23.0, 35.0}));
  // A box empty along one axis only (no corner there) stays empty.
  BoundingBox partial;
  partial.min = Point3{0.0, 0.0, DBL_MAX};
  partial.max = Point3{1.0, 1.0, -DBL_MAX};
  EXPECT_EQ(transformed_bounds(identity_matrix(), partial), BoundingBox{});
}

bool near_identity(const Matrix4& m, double tol) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (std::fabs(m[i][j] - (i == j ? 1.0 : 0.0)) > tol) return false;
  return true;
}

TEST(InvertInPlace, ProductWithTheOriginalIsTheIdentity) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  for (int trial = 0; trial < 200; ++trial) {
    Matrix4 m{};
    for (auto& row : m)
      for (double& v : row) v = u(gen);
    // Some with zeros on the diagonal, which need the pivot search.
    if (trial % 3 == 0)
      for (int i = 0; i < 4; ++i) m[i][i] = 0.0;
    Matrix4 inv = m;
    ASSERT_TRUE(invert_in_place(inv));
    EXPECT_TRUE(near_identity(matrix_product(m, inv), 1e-9)) << trial;
    EXPECT_TRUE(near_identity(matrix_product(inv, m), 1e-9)) << trial;
  }
}

TEST(InvertInPlace, PermutationAndScaledRows) {
  // An anti-diagonal permutation with very different scales: every pivot is
  // off the diagonal.
  Matrix4 m{};
  m[0][3] = 1e-6;
  m[1][2] = 3.0;
  m[2][1] = -2e5;
  m[3][0] = 0.5;
  Matrix4 inv = m;
  ASSERT_TRUE(invert_in_place(inv));
  EXPECT_EQ(inv[3][0], 1e6);
  EXPECT_EQ(inv[2][1], 1.0 / 3.0);
  EXPECT_EQ(inv[1][2], -1.0 / 2e5);
  EXPECT_EQ(inv[0][3], 2.0);
  EXPECT_TRUE(near_identity(matrix_product(m, inv), 1e-15));
}

TEST(InvertInPlace, SingularMatricesAreReported) {
  Matrix4 zero{};
  EXPECT_FALSE(invert_in_place(zero));
  Matrix4 rank3 = identity_matrix();
  rank3[2] = rank3[1];  // two equal rows
  EXPECT_FALSE(invert_in_place(rank3));
  Matrix4 nan = identity_matrix();
  for (auto& row : nan)
    for (double& v : row) v = std::nan("");
  EXPECT_FALSE(invert_in_place(nan));
}

TEST(OffsetPoints, AddsScaledDirections) {
  const std::vector<Point2> base{{0, 0}, {1, 0}, {1, 1}};
  const std::vector<Point2> dirs{{-1, -1}, {1, -1}, {1, 1}};
  const std::vector<Point2> out = offset_points(base, dirs, 0.5);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], (Point2{-0.5, -0.5}));
  EXPECT_EQ(out[1], (Point2{1.5, -0.5}));
  EXPECT_EQ(out[2], (Point2{1.5, 1.5}));
  EXPECT_TRUE(offset_points({}, {}, 2.0).empty());
}

// Lists of different lengths are a caller's mistake: an exception, not the
// process exit and not a read past the shorter list.
TEST(OffsetPoints, ListsOfDifferentLengthsThrow) {
  const std::vector<Point2> three{{0, 0}, {1, 0}, {1, 1}};
  const std::vector<Point2> two{{1, 0}, {0, 1}};
  EXPECT_THROW(offset_points(three, two, 1.0), std::invalid_argument);
  EXPECT_THROW(offset_points(two, three, 1.0), std::invalid_argument);
}

}  // namespace
}  // namespace vexlam
