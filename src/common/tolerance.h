#pragma once

#include <bit>
#include <cstdint>

#include "common/constants.h"

namespace vexlam {

// The next single-precision value above a, toward +infinity: the value
// std::nextafter(a, +infinity) gives, worked out on the bit pattern so that
// the hot paths make no library call. Either zero steps to the smallest
// positive subnormal, a negative value steps toward zero (the smallest
// negative subnormal to -0), the largest finite value to +infinity;
// +infinity stays, -infinity steps to the lowest finite value, and a NaN
// comes back quieted (a + a, as the library's own x + y leaves it).
inline float next_float_up(float a) {
  const uint32_t bits = std::bit_cast<uint32_t>(a);
  const uint32_t magnitude = bits & 0x7fffffffu;
  if (magnitude > 0x7f800000u) return a + a;
  if (bits == 0x7f800000u) return a;
  if (magnitude == 0) return std::bit_cast<float>(uint32_t{1});
  // Positive values grow in magnitude, negative ones shrink.
  return std::bit_cast<float>((bits >> 31) != 0 ? bits - 1 : bits + 1);
}

// Tolerance of a magnitude: twice the single-precision gap above x (rounded to
// float), and at least 2^-23. NaN for an infinite or NaN argument. Callers
// pass non-negative values.
inline double ulp_tolerance(double x) {
  const float a = static_cast<float>(x);
  const float twice = 2.0f * (next_float_up(a) - a);
  // The comparison is written so that a NaN gap (infinite a) stays NaN.
  const double t = static_cast<double>(twice);
  return (FLOAT_EPSILON > t) ? FLOAT_EPSILON : t;
}

}  // namespace vexlam
