#include "common/tolerance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vexlam {
namespace {

TEST(UlpTolerance, ClosedFormValues) {
  EXPECT_EQ(ulp_tolerance(0.0), FLOAT_EPSILON);
  EXPECT_EQ(ulp_tolerance(0.5), FLOAT_EPSILON);
  EXPECT_EQ(ulp_tolerance(1.0), std::ldexp(1.0, -22));
  EXPECT_EQ(ulp_tolerance(1000.0), 2.0 * std::ldexp(1.0, -14));
  EXPECT_TRUE(std::isnan(ulp_tolerance(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(ulp_tolerance(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace vexlam
