#pragma once

#include <memory>
#include <vector>

#include "geometry/extrusion.h"
#include "geometry/polygon.h"
#include "geometry/segment_tree.h"

namespace vexlam {

// A polygon slab between local z = -height/2 and height/2 whose section at
// height z is the reference polygon (the mid-plane section, dilated) offset
// by -z * tan_angle along the dilation directions. A convex slab answers at
// any height from one segment tree; a non-convex one keeps a prepared slice.
class PolySlab : public SlantedExtrusion {
 public:
  PolySlab(const std::vector<Point2>& vertices, double height, double dilation,
           double sidewall_angle, const Transform& to_world);

  void bounds(BoundingBox& out) const override;
  bool is_convex() const override;
  void prepare_slice(const Point3& p) override;
  Point2 distance_2d(const Point3& p, double& distance, bool& unambiguous,
                     double tol) const override;
  bool needs_slice() const override;
  bool slice_contains(const Point3& p, bool recompute_slice, double tol) const override;

  double dilation = 0.0;
  Polygon reference_polygon;              // cleaned, counter-clockwise, dilated; no arcs
  Polygon bottom_polygon;                 // section at z_min
  Polygon top_polygon;                    // section at z_max
  std::vector<Point2> offset_directions;  // of the reference polygon, before dilation
  bool has_tree = false;
  bool convex = false;                // no right turn; both flags are true for an empty
  bool non_convex = false;            //   polygon (see the constructor)
  Polygon slice_polygon;              // the prepared slice (first: the reference polygon)
  std::shared_ptr<SegmentTree> tree;  // over slice_polygon
};

}  // namespace vexlam
