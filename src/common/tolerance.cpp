#include "common/tolerance.h"

#include <cmath>
#include <limits>

namespace vexlam {

double ulp_tolerance(double x) {
  const float a = static_cast<float>(x);
  const float d = std::nextafter(a, std::numeric_limits<float>::infinity()) - a;
  const float twice = 2.0f * d;
  // The comparison is written so that a NaN gap (infinite a) stays NaN.
  const double t = static_cast<double>(twice);
  return (static_cast<double>(FLOAT_EPSILON) > t) ? FLOAT_EPSILON : t;
}

}  // namespace vexlam
