#pragma once

#include <array>

#include "geometry/point.h"
#include "model/simulation.h"

namespace vexlam {

// Beyond an applied extrusion clipping plane every structure continues its
// cross-section at the plane straight along the axis. A point lies beyond the
// minimum plane of axis a when that plane is applied and p_a < min_a - tol,
// beyond the maximum plane when p_a > max_a + tol (strict: a point on a plane
// or within its tolerance is not beyond it).

inline bool beyond_clipping_minimum(const ClippingBounds& b, int axis, double p) {
  return b.apply[2 * axis] && p < b.bounds[axis][0] - b.tolerance[2 * axis];
}
inline bool beyond_clipping_maximum(const ClippingBounds& b, int axis, double p) {
  return b.apply[2 * axis + 1] && p > b.bounds[axis][1] + b.tolerance[2 * axis + 1];
}

// Moves a coordinate along `axis` beyond one of the axis's planes onto the
// plane itself (the maximum is tested on the coordinate the minimum test
// left). Without an applied plane on the axis it never moves.
inline void clamp_to_clipping_bounds_along(const ClippingBounds& bounds, int axis, double& p) {
  if (beyond_clipping_minimum(bounds, axis, p)) p = bounds.bounds[axis][0];
  if (beyond_clipping_maximum(bounds, axis, p)) p = bounds.bounds[axis][1];
}

// Moves a point beyond a plane onto the plane itself, axis by axis: each
// coordinate is clamped on its own.
inline void clamp_to_clipping_bounds(const ClippingBounds& bounds, Point3& point) {
  for (int a = 0; a < 3; ++a) clamp_to_clipping_bounds_along(bounds, a, point[a]);
}

// Per axis x, y, z: whether the point lies beyond one of the axis's planes.
inline std::array<bool, 3> clipping_outside_mask(const ClippingBounds& bounds,
                                                 const Point3& point) {
  std::array<bool, 3> mask{};
  for (int a = 0; a < 3; ++a) {
    mask[a] = beyond_clipping_minimum(bounds, a, point[a]) ||
              beyond_clipping_maximum(bounds, a, point[a]);
  }
  return mask;
}

// The normal without its components along the axes on which `point` lies
// beyond a plane, divided by max(|n|, 2^-23): a normal with nothing left
// comes back as (0, 0, 0).
Point3 drop_clipped_normal_components(const ClippingBounds& bounds, const Point3& normal,
                                      const Point3& point);

}  // namespace vexlam
