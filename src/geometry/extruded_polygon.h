#pragma once

#include <memory>
#include <vector>

#include "geometry/extrusion.h"
#include "geometry/polygon.h"
#include "geometry/segment_tree.h"

namespace vexlam {

// A straight polygon prism from z = 0 to z = height; its edges may be
// circular arcs. Reports the vertical edges at its vertices and the cap
// edges that run along a local axis.
class ExtrudedPolygon : public StraightExtrusion {
 public:
  // Builds the section in this order: the bulge arcs (when some |bulge| >=
  // 2^-23), the clean-up and counter-clockwise order, the dilation (a dilation
  // together with arcs takes the internal-error exit), the segment tree (no
  // arcs, at least one vertex) and the vertex angles. bulges is empty or holds
  // one value per vertex. `name` is how the exit names the slab (the loader
  // gives its entry's label, which it stores once the slab is built).
  ExtrudedPolygon(const Transform& to_world, const std::vector<Point2>& vertices,
                  const std::vector<double>& bulges, double height, double dilation,
                  const std::string& name = UNNAMED_GEOMETRY);

  void bounds(BoundingBox& out) const override;
  bool is_convex() const override;
  bool edge_info(const Point3& p, double& angle, int& edge_axis, double tol) const override;
  Point2 distance_2d(const Point3& p, double& distance, bool& unambiguous,
                     double tol) const override;
  bool cross_section_contains(const Point2& q, double tol) const override;
  // Replaces the list's contents with the polygon's vertices.
  void cross_section_outline(std::vector<Point2>& out) const override;

  Polygon polygon;
  double dilation = 0.0;
  std::shared_ptr<SegmentTree> tree;  // present only when use_tree
  std::vector<double> vertex_angles;  // interior angle per vertex, in [0, 2 pi]
  bool use_tree = false;
};

}  // namespace vexlam
