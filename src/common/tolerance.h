#pragma once

namespace vexlam {

// 2^-23: below this a length or a tolerance counts as zero.
inline constexpr double FLOAT_EPSILON = 1.1920928955078125e-07;

// Tolerance of a magnitude: twice the single-precision gap above x (rounded to
// float), and at least 2^-23. NaN for an infinite or NaN argument. Callers
// pass non-negative values.
double ulp_tolerance(double x);

}  // namespace vexlam
