#pragma once

#include <cstdint>

#include "geometry/extrusion.h"

namespace vexlam {

// A cone frustum about the local z axis: the section radius is radius at the
// reference plane (local z = 0) and radius - z * tan_angle at height z; it
// holds nothing (beyond the tolerance band) at heights where that is negative.
class Cylinder : public SlantedExtrusion {
 public:
  Cylinder(const Transform& to_world, double height, double sidewall_angle, int32_t reference_plane,
           double radius);

  void bounds(BoundingBox& out) const override;
  bool is_convex() const override;
  Point2 distance_2d(const Point3& p, double& distance, bool& unambiguous,
                     double tol) const override;
  bool slice_contains(const Point3& p, bool recompute_slice, double tol) const override;

  double radius = 0.0;
};

}  // namespace vexlam
