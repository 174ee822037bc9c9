#include "geometry/polyslab.h"

namespace vexlam {

PolySlab::PolySlab(const std::vector<Point2>& vertices, double height, double dilation,
                   double sidewall_angle, const Transform& to_world)
    : SlantedExtrusion(to_world, false, height, sidewall_angle, REFERENCE_MIDDLE),
      dilation(dilation) {
  reference_polygon.vertices = vertices;
  reference_polygon.remove_duplicates();
  make_counter_clockwise(reference_polygon);
  // The dilated edges stay parallel to the undilated ones, so the directions
  // hold for every offset of the dilated polygon too.
  offset_directions = dilation_directions(reference_polygon);
  reference_polygon.vertices =
      offset_points(reference_polygon.vertices, offset_directions, dilation);
  bottom_polygon.vertices =
      offset_points(reference_polygon.vertices, offset_directions, height * tan_angle / 2.0);
  top_polygon.vertices =
      offset_points(reference_polygon.vertices, offset_directions, -height * tan_angle / 2.0);
  bottom_polygon.remove_duplicates();
  top_polygon.remove_duplicates();
  slice_polygon = reference_polygon;
  if (reference_polygon.vertices.empty()) {
    // No vertices: convex, as no right turn exists (is_convex says the
    // same), and non-convex as well, so that slice_contains and needs_slice
    // take the non-convex paths, which answer through Polygon::contains
    // (false), and never the convex one, which needs the tree an empty
    // polygon does not get.
    has_tree = false;
    convex = true;
    non_convex = true;
    return;
  }
  convex = reference_polygon.is_convex();
  non_convex = !convex;
  has_tree = true;
  tree = std::make_shared<SegmentTree>();
  tree->build(slice_polygon);
}

void PolySlab::bounds(BoundingBox& out) const {
  // The cap vertices are the slab's extreme points, so the box is exact under
  // any transform.
  out = BoundingBox{};
  for (const Point2& v : bottom_polygon.vertices) {
    out.include(transform_point(Point3{v.x, v.y, z_min}, to_world.forward));
  }
  for (const Point2& v : top_polygon.vertices) {
    out.include(transform_point(Point3{v.x, v.y, z_max}, to_world.forward));
  }
}

bool PolySlab::is_convex() const { return reference_polygon.is_convex(); }

bool PolySlab::needs_slice() const { return non_convex; }

void PolySlab::prepare_slice(const Point3& p) {
  slice_polygon.vertices =
      offset_points(reference_polygon.vertices, offset_directions, -p.z * tan_angle);
  slice_polygon.arcs.clear();
  if (has_tree) tree->build(slice_polygon);
}

bool PolySlab::slice_contains(const Point3& p, bool recompute_slice, double tol) const {
  const Point2 q{p.x, p.y};
  const double amount = -p.z * tan_angle;
  bool unambiguous = true;
  double d = 0.0;
  if (non_convex && recompute_slice) {
    return reference_polygon.contains_offset(q, offset_directions, amount, tol);
  }
  if (non_convex) {
    if (!has_tree) return slice_polygon.contains(q, tol);
    slice_polygon.distance_2d_tree(q, d, unambiguous, *tree, tol);
    return d <= tol;
  }
  reference_polygon.offset_distance_2d(q, d, unambiguous, *tree, offset_directions, amount, tol);
  return d <= tol;
}

Point2 PolySlab::distance_2d(const Point3& p, double& distance, bool& unambiguous,
                             double tol) const {
  const Point2 q{p.x, p.y};
  if (p.z <= z_min) return bottom_polygon.distance_2d(q, distance, unambiguous, tol);
  if (p.z >= z_max) return top_polygon.distance_2d(q, distance, unambiguous, tol);
  const double amount = -p.z * tan_angle;
  if (convex && has_tree) {
    return reference_polygon.offset_distance_2d(q, distance, unambiguous, *tree, offset_directions,
                                                amount, tol);
  }
  return reference_polygon.distance_2d_offset(q, distance, unambiguous, offset_directions, amount,
                                              tol);
}

}  // namespace vexlam
