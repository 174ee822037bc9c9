#include "geometry/extruded_polygon.h"

#include <algorithm>
#include <cmath>

#include "common/constants.h"
#include "common/fatal_error.h"
#include "common/message_text.h"

namespace vexlam {

namespace {

// Whether an angle lies in the arc's counter-clockwise range, with slack.
bool arc_covers(const PolygonArc& arc, double theta) {
  // An arc of negative bulge runs clockwise, so swapping its ends gives the counter-clockwise
  // range.
  const double lo = arc.bulge > 0.0 ? arc.start_angle : arc.end_angle;
  const double hi = arc.bulge > 0.0 ? arc.end_angle : arc.start_angle;
  // When hi is below lo the range wraps through 0. With lo = 5.5 and hi = 1, slack aside, 0 and 6
  // are covered but PI is not.
  if (hi >= lo) return lo - ARC_ANGLE_SLACK <= theta && theta <= hi + ARC_ANGLE_SLACK;
  // Through angle 0, which always counts.
  return theta == 0.0 || theta >= lo - ARC_ANGLE_SLACK || theta <= hi + ARC_ANGLE_SLACK;
}

// Cap edge (a, b) along a local axis through the section point w, away from
// its ends; edge_axis receives the axis.
bool cap_edge_passes(const Point2& a, const Point2& b, const Point2& w, double tol,
                     int& edge_axis) {
  const bool along_y = std::fabs(b.x - a.x) <= tol;
  const bool along_x = std::fabs(b.y - a.y) <= tol;
  // Both flags are set for an edge shorter than tol in x and y, and neither for an oblique one; in
  // both cases there is no single axis to report.
  if (along_y == along_x) return false;  // exactly one of the two
  auto across = [along_y](const Point2& q) { return along_y ? q.x : q.y; };
  auto along = [along_y](const Point2& q) { return along_y ? q.y : q.x; };
  // Written as a negated comparison so that a NaN coordinate is rejected instead of slipping
  // through.
  if (!(std::fabs(across(b) - across(w)) <= tol)) return false;
  const double lo = std::min(along(a), along(b));
  const double hi = std::max(along(a), along(b));
  if (!(lo < along(w) && along(w) < hi)) return false;
  if (!(std::fabs(along(w) - along(a)) > tol && std::fabs(along(w) - along(b)) > tol)) return false;
  edge_axis = along_y ? 1 : 0;
  return true;
}

}  // namespace

ExtrudedPolygon::ExtrudedPolygon(const Transform& to_world, const std::vector<Point2>& vertices,
                                 const std::vector<double>& bulges, double height, double dilation,
                                 const std::string& name)
    : StraightExtrusion(to_world, true, height), dilation(dilation) {
  polygon.vertices = vertices;
  const bool any_bulge =
      std::any_of(bulges.begin(), bulges.end(), [](double b) { return std::fabs(b) >= MIN_BULGE; });
  if (any_bulge) polygon.arcs = make_bulge_arcs(vertices, bulges);
  polygon.remove_duplicates();
  make_counter_clockwise(polygon);
  if (std::fabs(dilation) >= FLOAT_EPSILON) {
    if (!polygon.arcs.empty()) {
      fatal_internal_error(
          "%s: a PolySlab with both a \"dilation\" (%s) and bulge arcs (\"bulges\") is not "
          "accepted; arcs cannot be dilated",
          name.c_str(), NumberText(dilation).c_str());
    }
    polygon.vertices = offset_points(polygon.vertices, dilation_directions(polygon), dilation);
  }
  const std::size_t n = polygon.vertices.size();
  if (polygon.arcs.empty() && n > 0) {
    use_tree = true;
    tree = std::make_shared<SegmentTree>();
    tree->build(polygon);
  }
  vertex_angles.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    const Point2& v = polygon.vertices[k];
    const Point2 u_prev = unit_or_zero(polygon.vertices[(k + n - 1) % n] - v);
    const Point2 u_next = unit_or_zero(polygon.vertices[(k + 1) % n] - v);
    const double a = std::acos(u_prev.x * u_next.x + u_prev.y * u_next.y);
    const bool reflex = u_prev.y * u_next.x - u_prev.x * u_next.y < -FLOAT_EPSILON;
    vertex_angles[k] = reflex ? TWO_PI - a : a;
  }
}

void ExtrudedPolygon::bounds(BoundingBox& out) const {
  BoundingBox flat;  // z = 0 plane
  for (const Point2& v : polygon.vertices) flat.include(Point3{v.x, v.y, 0.0});
  for (const PolygonArc& arc : polygon.arcs) {
    if (!arc.present) continue;
    // An arc can reach past its end points only where it faces along an axis, so these four
    // directions are enough.
    for (double theta : {0.0, PI / 2.0, PI, 3.0 * PI / 2.0}) {
      if (!arc_covers(arc, theta)) continue;
      flat.include(Point3{arc.centre.x + arc.radius * std::cos(theta),
                          arc.centre.y + arc.radius * std::sin(theta), 0.0});
    }
  }
  if (flat.is_empty()) {
    out = transformed_bounds(to_world.forward, BoundingBox{});
    return;
  }
  BoundingBox local = flat;
  // The top section is the bottom one moved by top_offset, so moving two corners of the flat box
  // covers it. A box from x = 0 to 2 with an offset of 3 grows to 0 to 5.
  local.include(Point3{flat.min.x + top_offset.x, flat.min.y + top_offset.y, 0.0});
  local.include(Point3{flat.max.x + top_offset.x, flat.max.y + top_offset.y, 0.0});
  local.min.z = std::min(0.0, height);
  local.max.z = std::max(0.0, height);
  out = transformed_bounds(to_world.forward, local);
}

bool ExtrudedPolygon::is_convex() const {
  // Arcs give false even if the outline they form is convex.
  if (!polygon.arcs.empty()) return false;
  return polygon.is_convex();
}

bool ExtrudedPolygon::cross_section_contains(const Point2& q, double tol) const {
  if (use_tree) {
    bool unambiguous = true;
    double d = 0.0;
    polygon.distance_2d_tree(q, d, unambiguous, *tree, tol);
    return d <= tol;
  }
  return polygon.contains(q, tol);
}

Point2 ExtrudedPolygon::distance_2d(const Point3& p, double& distance, bool& unambiguous,
                                    double tol) const {
  const Point2 q{p.x, p.y};
  if (use_tree) return polygon.distance_2d_tree(q, distance, unambiguous, *tree, tol);
  return polygon.distance_2d(q, distance, unambiguous, tol);
}

bool ExtrudedPolygon::edge_info(const Point3& p, double& angle, int& edge_axis, double tol) const {
  if (!in_axial_range(p, tol)) return false;
  const std::size_t n = polygon.vertices.size();
  if (n == 0) return false;
  const double s = height != 0.0 ? p.z / height : 0.0;
  // Undoes the shear at the point's height, so that one base section serves all heights. A zero
  // height takes no shift.
  const Point2 w{p.x - s * top_offset.x, p.y - s * top_offset.y};
  const std::vector<Point2>& v = polygon.vertices;
  const bool with_arcs = !polygon.arcs.empty();
  auto arc_present = [&](std::size_t i) { return with_arcs && polygon.arcs[i].present; };

  // The tree's nearest edge and its distance (with the tree only).
  std::size_t nearest = 0;
  double nearest_distance = 0.0;
  if (use_tree) {
    SegmentEdge edge{0, 0};
    Point2 closest{};
    nearest_distance = tree->nearest_in_node(w, 0, SEGMENT_TREE_FAR, closest, edge);
    nearest = std::min<std::size_t>(edge.first, n - 1);
  }

  // Near a cap only cap edges are considered. Because cap_edge_passes leaves out the ends of an
  // edge, a point at a corner of the prism reports no edge.
  const bool on_cap = std::fabs(p.z) <= tol || std::fabs(p.z - height) <= tol;
  if (!on_cap) {
    // The vertical edges at the vertices.
    std::size_t vertex = 0;
    // The tree path tries just the two ends of the nearest edge, while the scan takes the first
    // vertex within tol.
    if (use_tree) {
      if (nearest_distance > tol) return false;
      if (length(w - v[nearest]) <= tol) {
        vertex = nearest;
      } else if (length(w - v[(nearest + 1) % n]) <= tol) {
        vertex = (nearest + 1) % n;
      } else {
        return false;
      }
    } else {
      std::size_t k = 0;
      while (k < n && !(length(w - v[k]) <= tol)) ++k;
      if (k == n) return false;
      vertex = k;
    }
    // Edge k runs from vertex k to k + 1, so these are the two edges meeting here. vertex_angles
    // was computed from straight directions to the neighbours, which do not describe an arc.
    if (arc_present((vertex + n - 1) % n) || arc_present(vertex)) return false;
    angle = vertex_angles[vertex];
    edge_axis = 2;
    // angle and edge_axis are already written when this returns false, so a caller must go by the
    // return value.
    return std::fabs(angle - PI) > ARC_ANGLE_SLACK;  // a straight-through vertex is no edge
  }

  // On a cap: the cap edges that run along a local axis.
  int axis_found = 0;
  if (use_tree) {
    if (!cap_edge_passes(v[nearest], v[(nearest + 1) % n], w, tol, axis_found)) return false;
  } else {
    bool found = false;
    for (std::size_t i = 0; i < n && !found; ++i) {
      const std::size_t a = (i + n - 1) % n;  // edges (n-1 -> 0), (0 -> 1), ...
      if (arc_present(a)) continue;
      found = cap_edge_passes(v[a], v[(a + 1) % n], w, tol, axis_found);
    }
    if (!found) return false;
  }
  angle = HALF_PI;
  edge_axis = axis_found;
  return true;
}

void ExtrudedPolygon::cross_section_outline(std::vector<Point2>& out) const {
  out = polygon.vertices;
}

}  // namespace vexlam
