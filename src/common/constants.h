#pragma once

// The numeric constants shared across the system: pi, its multiples and
// 2 / pi, and the two power-of-two tolerances, with float forms of those the
// engine keeps in single precision. common/tolerance.h builds ulp_tolerance on
// FLOAT_EPSILON and includes this header.

#include <numbers>

namespace vexlam {

// pi and its multiples as doubles: each is the double nearest the exact value
// (scaling std::numbers::pi by a power of two is exact). Converted to float
// they give the floats nearest the exact values (3.1415927f, 1.5707964f).
inline constexpr double PI = std::numbers::pi;
inline constexpr double HALF_PI = PI / 2.0;
inline constexpr double TWO_PI = 2.0 * PI;
inline constexpr double FOUR_PI = 4.0 * PI;
// 2 / pi, the double nearest the exact value (twice inv_pi, exactly).
inline constexpr double TWO_OVER_PI = 2.0 * std::numbers::inv_pi;

// 2^-23, the gap between 1 and the next float: below this a length or a
// tolerance counts as zero. Exact in float as well.
inline constexpr double FLOAT_EPSILON = 1.1920928955078125e-07;

// 2^-20: the slack of angle comparisons (an angle on an arc, an edge angle of
// 0 or pi/2). Exact in float as well.
inline constexpr double ANGLE_TOLERANCE = 9.5367431640625e-07;

// The single-precision forms, for the quantities the engine keeps in float.
inline constexpr float PI_F = static_cast<float>(PI);
inline constexpr float HALF_PI_F = static_cast<float>(HALF_PI);
inline constexpr float FLOAT_EPSILON_F = static_cast<float>(FLOAT_EPSILON);
inline constexpr float ANGLE_TOLERANCE_F = static_cast<float>(ANGLE_TOLERANCE);

}  // namespace vexlam
