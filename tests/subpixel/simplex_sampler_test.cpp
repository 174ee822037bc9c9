/*
 * Pins the steps from an integer seed to barycentric sample points: generator outputs pair up into
 * uniforms, uniforms become normalised exponential spacings, and the sampler's rows can be
 * reordered so that the leading ones lie far apart. The low-level steps are compared exactly, so a
 * change in rounding or draw order fails here. The sampler tests mostly set a spread count of 8
 * against one of 0, which keeps the generated order, with 30 points and seed 1.
 */
#include "subpixel/simplex_sampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "subpixel/fraction_integrator.h"

namespace vexlam {
namespace {

TEST(MinimalStandardGenerator, FirstOutputsAndFirstUniform) {
  uint64_t state = 1;
  const uint64_t x1 = minimal_standard_next(state);
  const uint64_t x2 = minimal_standard_next(state);
  EXPECT_EQ(x1, 16807u);
  EXPECT_EQ(x2, 282475249u);
  // The second output carries the leading digits: 282475248 / 2147483646 is about 0.1315378, while
  // the first only shifts the result near the fifteenth decimal. Swapping the arguments would give
  // about 0.0000078.
  EXPECT_EQ(uniform_from_outputs(x1, x2), 0.13153778773876065);
}

TEST(MinimalStandardGenerator, UniformStaysBelowOne) {
  // The largest outputs map to the largest double below 1, never 1.
  EXPECT_EQ(uniform_from_outputs(2147483646, 2147483646), 0.9999999999999999);
  EXPECT_EQ(uniform_from_outputs(1, 1), 0.0);
}

TEST(ExponentialSpacing, LimitsTheUniformsAndNormalises) {
  const double u[3] = {0.0, 0.5, 1.0};
  double out[3];
  exponential_spacing(u, 3, out);
  // The end values are pulled in by 2^-23 before the logarithm: 0.0 would give an infinite spacing
  // and 1.0 a spacing of exactly zero. The 0.5 passes unchanged.
  const double e0 = -std::log(1.1920928955078125e-07);
  const double e1 = -std::log(0.5);
  const double e2 = -std::log(0.9999998807907104);
  const double sum = e0 + e1 + e2;
  EXPECT_EQ(out[0], e0 / sum);
  EXPECT_EQ(out[1], e1 / sum);
  EXPECT_EQ(out[2], e2 / sum);
}

// The sampler's rows must be a reordering of the generated rows: the listed
// indices first, then every other row in increasing index order.
void expect_spread_order(int k, const std::vector<uint64_t>& leading) {
  const SimplexSampler generated(k, 30, 1, 0);
  const SimplexSampler spread(k, 30, 1, 8);
  // Stops this helper before the loops below index rows that might not exist.
  ASSERT_EQ(spread.points.size(), 30u * k);
  std::vector<uint64_t> order = leading;
  for (uint64_t i = 0; i < 30; ++i) {
    bool listed = false;
    for (uint64_t l : leading) listed = listed || l == i;
    // With the eight indices listed for k = 2, row 8 is generated row 0 and row 11 is generated
    // row 4, because 3 was already listed.
    if (!listed) order.push_back(i);
  }
  for (uint64_t row = 0; row < 30; ++row) {
    for (int j = 0; j < k; ++j) {
      EXPECT_EQ(spread.point(row)[j], generated.point(order[row])[j])
          << "k " << k << " row " << row;
    }
  }
}

TEST(SimplexSampler, SpreadOrdersOfTheReferenceSeed) {
  expect_spread_order(2, {12, 14, 11, 25, 8, 24, 13, 3});
  expect_spread_order(3, {24, 7, 23, 3, 19, 9, 29, 15});
  expect_spread_order(4, {3, 5, 14, 13, 17, 20, 8, 21});
}

TEST(SimplexSampler, FirstSpreadPointOfTheSegment) {
  const SimplexSampler s(2, 30, 1, 8);
  EXPECT_NEAR(s.point(0)[0], 0.528849232724, 1e-12);
  EXPECT_NEAR(s.point(0)[1], 0.471150767276, 1e-12);
}

TEST(SimplexSampler, PointsArePositiveBarycentricCoordinates) {
  for (int k = 2; k <= 4; ++k) {
    const SimplexSampler s(k, 30, 1, 8);
    EXPECT_EQ(s.count, 30u);
    EXPECT_EQ(s.spread_count, 8u);
    for (uint64_t i = 0; i < s.count; ++i) {
      double sum = 0.0;
      for (int j = 0; j < k; ++j) {
        // Strictly positive because a uniform is capped below 1, so no spacing can be zero.
        EXPECT_GT(s.point(i)[j], 0.0);
        sum += s.point(i)[j];
      }
      EXPECT_NEAR(sum, 1.0, 1e-15);
    }
  }
}

TEST(SimplexSampler, SpreadCountOfZeroOrAtLeastCountKeepsTheGeneratedOrder) {
  const SimplexSampler none(3, 30, 1, 0);
  EXPECT_EQ(SimplexSampler(3, 30, 1, 30).points, none.points);
  EXPECT_EQ(SimplexSampler(3, 30, 1, 31).points, none.points);
  // Shows that 8 does reorder this set, so the two equalities above are not met trivially.
  EXPECT_NE(SimplexSampler(3, 30, 1, 8).points, none.points);
}

TEST(SimplexSampler, SpreadPointsAreFartherApartThanTheGeneratedOnes) {
  // The greedy order makes the smallest distance among the leading points at
  // least as large as among the first points of the generated order.
  for (int k = 2; k <= 4; ++k) {
    auto min_distance = [k](const SimplexSampler& s) {
      double best = 1e300;
      for (uint64_t a = 0; a < 8; ++a) {
        for (uint64_t b = a + 1; b < 8; ++b) {
          double d = 0.0;
          for (int j = 0; j < k; ++j) d += std::pow(s.point(a)[j] - s.point(b)[j], 2);
          // Squared distances suffice, since only their order matters.
          best = std::min(best, d);
        }
      }
      return best;
    };
    EXPECT_GT(min_distance(SimplexSampler(k, 30, 1, 8)), min_distance(SimplexSampler(k, 30, 1, 0)));
  }
}

TEST(SimplexSampler, FaceAndConformalFaceIntegratorsHoldTheSamePoints) {
  const FaceIntegrator face(30, 1, 8);
  const ConformalFaceIntegrator conformal(30, 1, 8);
  EXPECT_EQ(face.sampler().points, conformal.sampler().points);
  EXPECT_EQ(face.sampler().vertices(), 3);
  EXPECT_EQ(VolumeIntegrator(30, 1, 8).sampler().vertices(), 4);
  EXPECT_EQ(EdgeIntegrator(30, 1, 8).sampler().vertices(), 2);
  // Each generator starts from the seed and drew count x k values.
  uint64_t state = 1;
  // Two outputs per uniform, 30 points, 3 vertices: 180 steps. The spread of 8 leaves the state
  // alone, so reordering draws nothing.
  for (int i = 0; i < 2 * 30 * 3; ++i) minimal_standard_next(state);
  EXPECT_EQ(face.sampler().state, state);
}

TEST(SimplexSampler, VertexCountsOutsideOneToFourAreInvalidArguments) {
  for (const int k : {-1, 0, 5}) {
    // A try block instead of EXPECT_THROW, so that the message can be checked for the rejected
    // count.
    try {
      SimplexSampler sampler(k, 30, 1, 8);
      ADD_FAILURE() << "no std::invalid_argument for " << k << " vertices";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(std::to_string(k) + " vertices"), std::string::npos)
          << e.what();
    }
  }
  // The two ends of the accepted range; one vertex still yields 30 rows of one coordinate.
  for (const int k : {1, 4}) EXPECT_EQ(SimplexSampler(k, 30, 1, 8).points.size(), 30u * k);
}

}  // namespace
}  // namespace vexlam
