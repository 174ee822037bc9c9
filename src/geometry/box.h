#pragma once

#include <vector>

#include "geometry/geometry.h"

namespace vexlam {

// The solid |p_i| <= half_size[i] on all three local axes, centred on the
// local origin. Also a 2D sheet normal to `axis` when the loader marks it so.
class Box : public Geometry {
 public:
  Box(const Transform& to_world, const Point3& half_size);
  ~Box() override;

  void bounds(BoundingBox& out) const override;
  bool is_convex() const override;
  bool contains(const Point3& p, bool recompute_slice, double tol) const override;
  // On exactly two face pairs within tol: an edge along the third axis with
  // a right interior angle.
  bool edge_info(const Point3& p, double& angle, int& edge_axis, double tol) const override;
  bool in_axial_range(const Point3& p, double tol) const override;
  // The rectangle cross-section normal to `axis`.
  Point2 distance_2d(const Point3& p, double& distance, bool& unambiguous,
                     double tol) const override;
  void signed_distance(Point3& normal, const Point3& p, double& distance, bool& unambiguous,
                       bool use_2d, double tol) const override;
  // 12 triangles, two per face, wound outward.
  int surface_triangles(std::vector<Point3>& out) const override;

  Point3 half_size;
};

}  // namespace vexlam
