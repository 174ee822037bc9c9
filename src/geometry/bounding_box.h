#pragma once

#include <cfloat>

#include "geometry/point.h"

namespace vexlam {

// Axis-aligned box: minimum then maximum per axis. The default box is empty:
// minima +DBL_MAX, maxima -DBL_MAX, so that folding in any point gives the box
// of that point.
struct BoundingBox {
  Point3 min{DBL_MAX, DBL_MAX, DBL_MAX};
  Point3 max{-DBL_MAX, -DBL_MAX, -DBL_MAX};

  // Folds a point in: component-wise minimum and maximum.
  void include(const Point3& p) {
    if (p.x < min.x) min.x = p.x;
    if (p.y < min.y) min.y = p.y;
    if (p.z < min.z) min.z = p.z;
    if (p.x > max.x) max.x = p.x;
    if (p.y > max.y) max.y = p.y;
    if (p.z > max.z) max.z = p.z;
  }
  // Folds another box in (an empty box changes nothing).
  void include(const BoundingBox& b) {
    if (b.min.x < min.x) min.x = b.min.x;
    if (b.min.y < min.y) min.y = b.min.y;
    if (b.min.z < min.z) min.z = b.min.z;
    if (b.max.x > max.x) max.x = b.max.x;
    if (b.max.y > max.y) max.y = b.max.y;
    if (b.max.z > max.z) max.z = b.max.z;
  }
  // True when some minimum exceeds its maximum (the default box, or a box of
  // negative size).
  bool is_empty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }

  friend bool operator==(const BoundingBox& a, const BoundingBox& b) = default;
};

}  // namespace vexlam
