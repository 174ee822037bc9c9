#pragma once

// Extrusions: a two-dimensional section swept along the local z axis (the
// loader stands local z on the entry's axis). Straight extrusions keep their
// section from the bottom cap at z = 0 to the top cap at z = height (moved by
// (z / height) * top_offset); slanted ones offset their reference section
// (at z = 0) inward by z * tan(sidewall_angle).

#include <cstdint>
#include <vector>

#include "geometry/geometry.h"

namespace vexlam {

class Extrusion : public Geometry {
 public:
  using Geometry::Geometry;
  // Every extrusion's cross-section plane is normal to local z.
  int normal_axis() const override;
};

class StraightExtrusion : public Extrusion {
 public:
  StraightExtrusion(const Transform& to_world, bool has_edges, double height);

  bool contains(const Point3& p, bool recompute_slice, double tol) const override;
  bool in_axial_range(const Point3& p, double tol) const override;
  void signed_distance(Point3& normal, const Point3& p, double& distance, bool& unambiguous,
                       bool use_2d, double tol) const override;
  // Side walls from the outline, caps by ear clipping; returns 4n - 4 for an
  // outline of n points.
  int surface_triangles(std::vector<Point3>& out) const override;

  // Whether the section point q (at z = 0) lies in the section, within tol.
  virtual bool cross_section_contains(const Point2& q, double tol) const = 0;
  // A quiet NaN for both straight classes. Part of the extrusion interface,
  // but no pass calls it.
  virtual double extrusion_scalar() const;
  virtual void cross_section_outline(std::vector<Point2>& out) const = 0;

  Point2 top_offset{0.0, 0.0};  // shift of the top section against the bottom one
  double height = 0.0;          // the top cap lies at local z = height
};

// Where the local origin and the reference section of a slanted extrusion lie.
enum ReferencePlane : int32_t {
  REFERENCE_TOP = 0,
  REFERENCE_MIDDLE = 1,
  REFERENCE_BOTTOM = 2,
};

class SlantedExtrusion : public Extrusion {
 public:
  SlantedExtrusion(const Transform& to_world, bool has_edges, double height, double sidewall_angle,
                   int32_t reference_plane);

  bool contains(const Point3& p, bool recompute_slice, double tol) const override;
  bool in_axial_range(const Point3& p, double tol) const override;
  void signed_distance(Point3& normal, const Point3& p, double& distance, bool& unambiguous,
                       bool use_2d, double tol) const override;
  int surface_triangles(std::vector<Point3>& out) const override;  // 0: none

  // Whether (p.x, p.y) lies in the section at height p.z (recompute_slice
  // false: in the prepared slice, whatever p.z).
  virtual bool slice_contains(const Point3& p, bool recompute_slice, double tol) const = 0;

  double height = 0.0;
  double sidewall_angle = 0.0;
  double tan_angle = 0.0;
  int32_t reference_plane = REFERENCE_BOTTOM;
  double z_max = 0.0;
  double z_min = 0.0;
  double z_mid = 0.0;

 protected:
  double cos_angle_ = 1.0;  // cos(sidewall_angle), once
};

}  // namespace vexlam
