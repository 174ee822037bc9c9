// "Cylinder" and "PolySlab" entries: straight or slanted extrusions standing
// on the entry's axis. A slanted slab whose axis the enclosing transform
// tilts is meshed instead (load_meshed_polyslab_entry).
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/constants.h"
#include "common/message_text.h"
#include "geometry/cylinder.h"
#include "geometry/extruded_circle.h"
#include "geometry/extruded_polygon.h"
#include "geometry/geometry_json.h"
#include "geometry/geometry_loader_branches.h"
#include "geometry/polygon.h"
#include "geometry/polyslab.h"

namespace vexlam {

namespace {

Point3 unit_axis(int a) {
  Point3 e{0.0, 0.0, 0.0};
  e[a] = 1.0;
  return e;
}

// outer after the translation to `origin` after the axis permutation: the
// local frame of an extrusion with its origin at `origin` and local z on axis a.
Transform extrusion_frame(const Transform& outer, const Point3& origin, int a) {
  Transform placed;
  compose_transforms(placed, outer, make_translation(origin.x, origin.y, origin.z));
  Transform frame;
  compose_transforms(frame, placed, axis_transform(a));
  return frame;
}

// Whether the enclosing transform keeps axis a parallel to itself: the image
// of e_a has no component on the two other axes.
bool keeps_axis(const Transform& outer, int a) {
  return std::fabs(outer.forward[a][(a + 1) % 3]) < FLOAT_EPSILON &&
         std::fabs(outer.forward[a][(a + 2) % 3]) < FLOAT_EPSILON;
}

// A sidewall angle whose tangent is undefined or reverses the slope.
bool angle_out_of_range(double angle) { return !(std::fabs(angle) < HALF_PI); }

// The section left after the bulge arcs and the clean-up, as the extrusion
// constructors will make it: at least three vertices, or two joined by an arc.
bool section_has_area(const std::vector<Point2>& vertices, const std::vector<double>& bulges) {
  Polygon p;
  p.vertices = vertices;
  bool any_bulge = false;
  for (double b : bulges) any_bulge = any_bulge || std::fabs(b) >= MIN_BULGE;
  if (any_bulge) p.arcs = make_bulge_arcs(vertices, bulges);
  p.remove_duplicates();
  if (p.vertices.size() >= 3) return true;
  if (p.vertices.size() < 2) return false;
  for (const PolygonArc& arc : p.arcs) {
    if (arc.present) return true;
  }
  return false;
}

}  // namespace

std::shared_ptr<Geometry> load_cylinder_entry(const nlohmann::json& entry, const Transform& outer,
                                              const GeometryLoadOptions& options, int) {
  const int a = geometry_axis(entry);
  const Point3 ctr = geometry_center(entry, options);
  const double r = geometry_length(entry, "radius", options);
  const double h = geometry_length(entry, "height", options);
  const double angle = get_sidewall_angle(entry);
  if (h < 0.0) return reject_entry("Cylinder", "\"height\" is negative (" + number_text(h) + ")");
  const Point3 e = unit_axis(a);
  const Point3 bottom = ctr - (h / 2.0) * e;

  if (std::fabs(angle) <= FLOAT_EPSILON) {
    // Straight: the local origin at the bottom centre; "reference_plane" plays no part.
    return std::make_shared<ExtrudedCircle>(extrusion_frame(outer, bottom, a), h, r);
  }
  if (angle_out_of_range(angle)) {
    return reject_entry("Cylinder", "\"sidewall_angle\" " + number_text(angle) +
                                        " is not strictly between -pi/2 and pi/2");
  }
  const std::string plane = geometry_text_or(entry, "reference_plane", "");
  Point3 origin = bottom;
  int32_t code = REFERENCE_BOTTOM;
  if (plane == "top") {
    origin = ctr + (h / 2.0) * e;
    code = REFERENCE_TOP;
  } else if (plane == "middle") {
    origin = ctr;
    code = REFERENCE_MIDDLE;
  }
  return std::make_shared<Cylinder>(extrusion_frame(outer, origin, a), h, angle, code, r);
}

std::shared_ptr<Geometry> load_polyslab_entry(const nlohmann::json& entry, const Transform& outer,
                                              const GeometryLoadOptions& options, int depth) {
  const int a = geometry_axis(entry);
  const double s = options.length_scale;
  const double zc = geometry_length(entry, "z_cent", options);
  const double t = geometry_length(entry, "z_size", options);
  std::vector<Point2> vertices = geometry_point2_list(entry, "vertices", s);
  std::vector<double> bulges;
  if (!geometry_member(entry, "bulges").is_null()) {
    const nlohmann::json& bulge_list = geometry_array(entry, "bulges");
    bulges.reserve(bulge_list.size());
    for (std::size_t k = 0; k < bulge_list.size(); ++k) {
      bulges.push_back(geometry_number_at(bulge_list, k, "bulges"));
    }
  }
  const double angle = get_sidewall_angle(entry);
  const double d = geometry_number_or(entry, "dilation", 0.0) * s;

  if (t < 0.0) return reject_entry("PolySlab", "\"z_size\" is negative (" + number_text(t) + ")");
  if (!bulges.empty() && bulges.size() != vertices.size()) {
    return reject_entry("PolySlab", "\"bulges\" has " + std::to_string(bulges.size()) +
                                        " values for " + std::to_string(vertices.size()) +
                                        " vertices");
  }
  const bool straight = std::fabs(angle) <= FLOAT_EPSILON;
  if (!straight && angle_out_of_range(angle)) {
    return reject_entry("PolySlab", "\"sidewall_angle\" " + number_text(angle) +
                                        " is not strictly between -pi/2 and pi/2");
  }
  // The slanted forms do not use the bulges.
  if (!section_has_area(vertices, straight ? bulges : std::vector<double>{})) {
    return reject_entry("PolySlab", "\"vertices\" leave fewer than three distinct points (" +
                                        std::to_string(vertices.size()) + " given)");
  }

  if (straight) {
    Point3 bottom{0.0, 0.0, 0.0};
    bottom[a] = zc - t / 2.0;  // the local origin on the bottom face
    return std::make_shared<ExtrudedPolygon>(extrusion_frame(outer, bottom, a), vertices, bulges, t,
                                             d, geometry_entry_label(options));
  }
  if (!keeps_axis(outer, a)) return load_meshed_polyslab_entry(entry, outer, options, depth);
  Point3 middle{0.0, 0.0, 0.0};
  middle[a] = zc;  // the local origin on the mid-plane
  return std::make_shared<PolySlab>(vertices, t, d, angle, extrusion_frame(outer, middle, a));
}

}  // namespace vexlam
