#pragma once

#include <vector>

#include "geometry/extrusion.h"

namespace vexlam {

// A straight circular cylinder: radius about the local z axis, from z = 0 to
// z = height; a negative radius holds no point beyond the tolerance band.
class ExtrudedCircle : public StraightExtrusion {
 public:
  ExtrudedCircle(const Transform& to_world, double height, double radius);

  void bounds(BoundingBox& out) const override;
  bool is_convex() const override;
  Point2 distance_2d(const Point3& p, double& distance, bool& unambiguous,
                     double tol) const override;
  bool cross_section_contains(const Point2& q, double tol) const override;
  // 64 points from (radius, 0), counter-clockwise.
  void cross_section_outline(std::vector<Point2>& out) const override;

  double radius = 0.0;
};

}  // namespace vexlam
