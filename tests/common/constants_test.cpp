#include "common/constants.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>

namespace vexlam {
namespace {

// The shared constants carry exactly the bits of the literals the code
// spelled before they were shared, in double and, where the engine works in
// single precision, in float.
constexpr bool same_bits(double a, double b) {
  return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}
constexpr bool same_bits(float a, float b) {
  return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}

static_assert(same_bits(PI, 3.14159265358979323846));
static_assert(same_bits(PI, 3.141592653589793));
static_assert(same_bits(HALF_PI, 1.5707963267948966));
static_assert(same_bits(TWO_PI, 6.283185307179586));
static_assert(same_bits(FOUR_PI, 12.566370614359172));
static_assert(same_bits(static_cast<float>(PI), 3.1415927f));
static_assert(same_bits(static_cast<float>(HALF_PI), 1.5707964f));
static_assert(same_bits(TWO_OVER_PI, 0.6366197723675814));
static_assert(same_bits(TWO_OVER_PI, 2.0 / PI));

static_assert(same_bits(FLOAT_EPSILON, 1.1920928955078125e-07));
static_assert(same_bits(FLOAT_EPSILON, static_cast<double>(FLT_EPSILON)));
static_assert(same_bits(static_cast<float>(FLOAT_EPSILON), 1.1920928955078125e-07f));
static_assert(same_bits(1.0 + FLOAT_EPSILON, 1.0000001192092896));
static_assert(same_bits(1.0 - FLOAT_EPSILON, 0.9999998807907104));
static_assert(same_bits(5.0 * FLOAT_EPSILON, 5.9604644775390625e-07));

static_assert(same_bits(ANGLE_TOLERANCE, 0x1p-20));

// The float forms are the floats of the replaced literals.
static_assert(same_bits(PI_F, 3.1415927f));
static_assert(same_bits(HALF_PI_F, 1.5707964f));
static_assert(same_bits(FLOAT_EPSILON_F, 0x1p-23f));
static_assert(same_bits(ANGLE_TOLERANCE_F, 0x1p-20f));
static_assert(same_bits(static_cast<float>(ANGLE_TOLERANCE), 9.5367431640625e-07f));

TEST(Constants, EpsilonIsTheFloatGapAboveOne) {
  EXPECT_EQ(static_cast<double>(std::nextafter(1.0f, 2.0f) - 1.0f), FLOAT_EPSILON);
  EXPECT_EQ(std::ldexp(1.0, -20), ANGLE_TOLERANCE);
}

}  // namespace
}  // namespace vexlam
