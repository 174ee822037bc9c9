#pragma once

// The Boolean combination of two shapes. Both operands carry their whole
// placement in their own transforms; the operation itself has the identity
// transform, so its frame is the world frame.

#include <cstdint>
#include <memory>

#include "geometry/geometry.h"

namespace vexlam {

using ClipOp = int32_t;
inline constexpr ClipOp CLIP_UNION = 0;
inline constexpr ClipOp CLIP_INTERSECTION = 1;
inline constexpr ClipOp CLIP_DIFFERENCE = 2;            // a and not b
inline constexpr ClipOp CLIP_SYMMETRIC_DIFFERENCE = 3;  // a xor b

class ClipOperation : public Geometry {
 public:
  // Identity transform. Derives axis, the slice flags and has_edges from the
  // operands and copies their world bounds (filling their caches). Throws
  // std::invalid_argument for a null operand (the loader builds no composite
  // with a missing child).
  ClipOperation(ClipOp op, std::shared_ptr<Geometry> a, std::shared_ptr<Geometry> b);
  ~ClipOperation() override;

  void bounds(BoundingBox& out) const override;
  // Only an intersection of two convex operands.
  bool is_convex() const override;
  // The Boolean of the operands' answers; an operand is asked only when the
  // point lies in its cached box (widened by tol) and the result still
  // depends on it. An unknown operation contains nothing.
  bool contains(const Point3& p, bool recompute_slice, double tol) const override;
  bool edge_info(const Point3& p, double& angle, int& edge_axis, double tol) const override;
  void prepare_slice(const Point3& p) override;
  // Operand a's, asked at the point carried into its frame.
  bool in_axial_range(const Point3& p, double tol) const override;
  // Both operands' in-plane answers in this frame, combined like
  // signed_distance; an unknown operation answers (0, 0) and leaves the
  // outputs alone.
  Point2 distance_2d(const Point3& p, double& distance, bool& unambiguous,
                     double tol) const override;
  // The operands' world distances combined: min for a union, max for an
  // intersection, max(d_a, -d_b) for a difference, and
  // max(min(d_a, d_b), -max(d_a, d_b)) for a symmetric difference.
  void signed_distance(Point3& normal, const Point3& p, double& distance, bool& unambiguous,
                       bool use_2d, double tol) const override;
  int surface_triangles(std::vector<Point3>&) const override { return 0; }
  bool needs_slice() const override { return needs_slice_flag; }

  std::shared_ptr<Geometry> operand_a;
  std::shared_ptr<Geometry> operand_b;
  BoundingBox bounds_a;
  BoundingBox bounds_b;
  bool axis_conflict = false;
  bool needs_slice_flag = false;
  ClipOp op = CLIP_UNION;
};

}  // namespace vexlam
