#pragma once

#include <vector>

#include "geometry/geometry.h"

namespace vexlam {

// The solid |p| <= radius about the local origin; a negative radius holds no
// point beyond the tolerance band. It has no cross-section:
// the 2D queries keep the base's fatal exit.
class Sphere : public Geometry {
 public:
  Sphere(const Transform& to_world, double radius);
  ~Sphere() override;

  // The world box of the local cube [-r, r]^3 (not a tight box under rotation).
  void bounds(BoundingBox& out) const override;
  bool is_convex() const override;
  bool contains(const Point3& p, bool recompute_slice, double tol) const override;
  // Normal: the local point itself (not normalised); ambiguous at the centre.
  void signed_distance(Point3& normal, const Point3& p, double& distance, bool& unambiguous,
                       bool use_2d, double tol) const override;
  // A subdivided icosahedron: 180 triangles (540 points) appended; returns the
  // number of points in the whole list divided by three.
  int surface_triangles(std::vector<Point3>& out) const override;

  double radius;
};

}  // namespace vexlam
