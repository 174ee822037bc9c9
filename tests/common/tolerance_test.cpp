/*
 * Compares next_float_up and ulp_tolerance with the values that the standard library's nextafter
 * leads to. One test pins a few values worked out by hand; the other runs over the float bit
 * patterns in parallel and compares results as bits, so a wrong zero sign or NaN payload counts as
 * a mismatch. The threads only count mismatches and keep one example pattern; the assertions come
 * after the loop.
 */
#include "common/tolerance.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vexlam {
namespace {

TEST(UlpTolerance, ClosedFormValues) {
  EXPECT_EQ(ulp_tolerance(0.0), FLOAT_EPSILON);
  EXPECT_EQ(ulp_tolerance(0.5), FLOAT_EPSILON);
  EXPECT_EQ(ulp_tolerance(1.0), std::ldexp(1.0, -22));
  // 1000 lies in [512, 1024), where floats are 2^-14 apart, and the tolerance is twice that step.
  EXPECT_EQ(ulp_tolerance(1000.0), 2.0 * std::ldexp(1.0, -14));
  EXPECT_TRUE(std::isnan(ulp_tolerance(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(ulp_tolerance(std::numeric_limits<double>::quiet_NaN())));
}

// The tolerance as the library's next float gives it.
double library_ulp_tolerance(double x) {
  const float a = static_cast<float>(x);
  const float twice = 2.0f * (std::nextafter(a, std::numeric_limits<float>::infinity()) - a);
  const double t = static_cast<double>(twice);
  // A NaN t makes the comparison false and is returned as it is, so +infinity (inf - inf) gives
  // NaN.
  return (FLOAT_EPSILON > t) ? FLOAT_EPSILON : t;
}

// Every one of the 2^32 float bit patterns, signs, zeros, subnormals,
// infinities and NaNs included: the next float and the tolerance are the
// library's, bit for bit.
TEST(NextFloatUp, EqualsTheLibraryOnEveryFloat) {
  uint64_t next_mismatches = 0, tolerance_mismatches = 0;
  uint32_t first_next = 0, first_tolerance = 0;
#pragma omp parallel for schedule(static, 1 << 20) reduction(+ : next_mismatches, tolerance_mismatches)
  // The counter has 64 bits because a 32-bit one would wrap to 0 and never pass the bound.
  for (uint64_t n = 0; n <= 0xffffffffu; ++n) {
    const uint32_t bits = static_cast<uint32_t>(n);
    const float a = std::bit_cast<float>(bits);
    const float want = std::nextafter(a, std::numeric_limits<float>::infinity());
    if (std::bit_cast<uint32_t>(next_float_up(a)) != std::bit_cast<uint32_t>(want)) {
      if (next_mismatches++ == 0) {
#pragma omp critical(first_next_mismatch)
        first_next = bits;
      }
    }
    const double x = static_cast<double>(a);
    if (std::bit_cast<uint64_t>(ulp_tolerance(x)) !=
        std::bit_cast<uint64_t>(library_ulp_tolerance(x))) {
      if (tolerance_mismatches++ == 0) {
#pragma omp critical(first_tolerance_mismatch)
        first_tolerance = bits;
      }
    }
  }
  EXPECT_EQ(next_mismatches, 0u) << "e.g. bits 0x" << std::hex << first_next;
  EXPECT_EQ(tolerance_mismatches, 0u) << "e.g. bits 0x" << std::hex << first_tolerance;
}

}  // namespace
}  // namespace vexlam
