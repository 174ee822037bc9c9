#include "geometry/geometry_loader.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "common/fatal_error.h"
#include "common/json_excerpt.h"
#include "common/message_text.h"
#include "common/tolerance.h"
#include "geometry/box.h"
#include "geometry/geometry_json.h"
#include "geometry/geometry_loader_branches.h"
#include "geometry/sphere.h"
#include "geometry/transform.h"

namespace vexlam {

namespace {

// The types in the order they are tried.
enum class GeometryType {
  BOX,
  SPHERE,
  CYLINDER,
  TRIANGLE_MESH,
  POLY_SLAB,
  CLIP_OPERATION,
  GEOMETRY_GROUP,
  TRANSFORMED,
  UNSUPPORTED,
};

GeometryType type_of(const std::string& name) {
  if (name == "Box") return GeometryType::BOX;
  if (name == "Sphere") return GeometryType::SPHERE;
  if (name == "Cylinder") return GeometryType::CYLINDER;
  if (name == "TriangleMesh") return GeometryType::TRIANGLE_MESH;
  if (name == "PolySlab") return GeometryType::POLY_SLAB;
  if (name == "ClipOperation") return GeometryType::CLIP_OPERATION;
  if (name == "GeometryGroup") return GeometryType::GEOMETRY_GROUP;
  if (name == "Transformed") return GeometryType::TRANSFORMED;
  return GeometryType::UNSUPPORTED;
}

void report_unsupported(const std::string& shown) {
  report_geometry_error("unsupported or malformed geometry type '" + shown + "'");
}

// A malformed geometry object: one line that names the entry and the key,
// ahead of the structure line of the simulation loader.
void report_malformed(const std::string& where, const std::string& problem) {
  report_geometry_error(where.empty() ? problem : where + ": " + problem);
}

std::shared_ptr<Geometry> load_box(const nlohmann::json& entry, const Transform& outer,
                                   const GeometryLoadOptions& options) {
  const Point3 ctr = geometry_center(entry, options);
  const double sx = geometry_length(entry, "x_span", options);
  const double sy = geometry_length(entry, "y_span", options);
  const double sz = geometry_length(entry, "z_span", options);
  Transform to_world;
  compose_transforms(to_world, outer, make_translation(ctr.x, ctr.y, ctr.z));
  return std::make_shared<Box>(to_world, Point3{sx * 0.5, sy * 0.5, sz * 0.5});
}

std::shared_ptr<Geometry> load_sphere(const nlohmann::json& entry, const Transform& outer,
                                      const GeometryLoadOptions& options) {
  const Point3 ctr = geometry_center(entry, options);
  const double r = geometry_length(entry, "radius", options);
  Transform to_world;
  compose_transforms(to_world, outer, make_translation(ctr.x, ctr.y, ctr.z));
  return std::make_shared<Sphere>(to_world, r);
}

bool all_finite(const Matrix4& m) {
  for (const auto& row : m)
    for (double v : row)
      if (!std::isfinite(v)) return false;
  return true;
}

std::shared_ptr<Geometry> load_transformed(const nlohmann::json& entry, const Transform& outer,
                                           const GeometryLoadOptions& options, int depth) {
  // Given in the column-vector convention (translation in the last column):
  // its transpose is the row-vector forward matrix. The translation is taken
  // as it is, not scaled.
  const nlohmann::json& rows = geometry_array(entry, "transform", 4);
  Matrix4 given{};
  for (std::size_t i = 0; i < 4; ++i) {
    const std::string what = "transform[" + std::to_string(i) + "]";
    const nlohmann::json& row = geometry_array_value(rows[i], what, 4);
    for (std::size_t j = 0; j < 4; ++j) given[i][j] = geometry_number_at(row, j, what);
  }
  Transform own;
  own.forward = transpose(given);
  own.inverse = own.forward;
  // A singular matrix would paint NaN everywhere the shape is asked about.
  if (!invert_in_place(own.inverse) || !all_finite(own.forward) || !all_finite(own.inverse)) {
    report_malformed(options.where,
                     "geometry key \"transform\" is not an invertible matrix of finite numbers");
    return nullptr;
  }
  Transform inner_outer;
  compose_transforms(inner_outer, outer, own);
  return load_geometry_nested(geometry_member(entry, "geometry"), inner_outer,
                              nested_options(options, "geometry"), depth + 1);
}

// "normal_axis" of a sheet: a number (integer whole, floating truncated
// toward zero) or a boolean; 0, 1 or 2. Anything else ends the run.
int read_sheet_normal_axis(const nlohmann::json& entry, const GeometryLoadOptions& options) {
  const nlohmann::json& v = geometry_member(entry, "normal_axis");
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_number_unsigned()) {
    const uint64_t n = v.get<uint64_t>();
    if (n <= 2) return static_cast<int>(n);
  } else if (v.is_number_integer()) {
    const int64_t n = v.get<int64_t>();
    if (n >= 0 && n <= 2) return static_cast<int>(n);
  } else if (v.is_number_float()) {
    // Range-checked before the conversion, which is undefined out of range.
    const double d = v.get<double>();
    if (d > -1.0 && d < 3.0) return static_cast<int>(d);
  }
  fatal_internal_error("%s: the 2D sheet's \"normal_axis\" is %s; it must be 0, 1 or 2",
                       geometry_entry_label(options).c_str(),
                       geometry_has(entry, "normal_axis") ? json_excerpt(v).c_str() : "missing");
}

bool is_sheet(const nlohmann::json& entry) {
  const nlohmann::json& v = geometry_member(entry, "2dmaterial");
  return v.is_number() && v.get<double>() == 1.0;
}

// Sheet and axis handling, run after every type (the unsupported and the
// malformed ones included).
void apply_sheet_and_axis(const nlohmann::json& entry, const Transform& outer, GeometryType type,
                          int axis, const GeometryLoadOptions& options, Geometry* result) {
  if (is_sheet(entry)) {
    const int n = read_sheet_normal_axis(entry, options);
    // The enclosing transform must keep the sheet's normal on its axis.
    const double t1 = outer.forward[n][(n + 1) % 3];
    const double t2 = outer.forward[n][(n + 2) % 3];
    if (!(std::fabs(t1) < FLOAT_EPSILON) || !(std::fabs(t2) < FLOAT_EPSILON)) {
      fatal_internal_error(
          "%s: the enclosing \"Transformed\" tilts the 2D sheet's normal off the %c axis "
          "(\"normal_axis\" %d); a sheet must stay on a grid plane",
          geometry_entry_label(options).c_str(), "xyz"[n], n);
    }
    if (result != nullptr) {
      result->axis = n;
      result->is_2d = true;
    }
    return;
  }
  if (result == nullptr) return;
  switch (type) {
    case GeometryType::BOX:
    case GeometryType::SPHERE:
    case GeometryType::CYLINDER:
    case GeometryType::TRIANGLE_MESH:
    case GeometryType::POLY_SLAB: result->axis = axis; break;
    default:
      // Composites keep the axis derived from their children, a
      // "Transformed" entry that of its inner geometry.
      break;
  }
}

}  // namespace

void report_geometry_error(const std::string& text) {
  const std::string line = "Error: " + text + ".\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

std::shared_ptr<Geometry> reject_entry(const char* type, const std::string& what) {
  report_geometry_error(std::string(type) + " entry rejected: " + what);
  return nullptr;
}

std::shared_ptr<Geometry> load_geometry_nested(const nlohmann::json& entry, const Transform& outer,
                                               const GeometryLoadOptions& options, int depth) {
  if (depth > MAX_GEOMETRY_DEPTH) {
    report_malformed(options.where, "geometry objects nest more than " +
                                        std::to_string(MAX_GEOMETRY_DEPTH) + " levels deep");
    return nullptr;
  }
  if (!entry.is_null() && !entry.is_object()) {
    report_malformed(options.where,
                     std::string("expected a geometry object, got ") + entry.type_name());
    return nullptr;
  }
  const int axis = geometry_axis(entry);

  GeometryType type = GeometryType::UNSUPPORTED;
  std::shared_ptr<Geometry> result;
  const nlohmann::json& type_value = geometry_member(entry, "type");
  if (!geometry_has(entry, "type")) {
    // A nested object is named here, ahead of the unsupported-type line; a
    // structure's own entry is named by the simulation loader's line.
    if (depth > 0) {
      report_malformed(options.where, entry.is_null() ? "the geometry object is missing"
                                                      : "geometry key \"type\" is missing");
    }
    report_unsupported("<missing>");
  } else if (!type_value.is_string()) {
    // A bounded excerpt: the value may be nested arbitrarily deep.
    report_unsupported(json_excerpt(type_value));
  } else {
    type = type_of(type_value.get_ref<const std::string&>());
    try {
      switch (type) {
        case GeometryType::BOX: result = load_box(entry, outer, options); break;
        case GeometryType::SPHERE: result = load_sphere(entry, outer, options); break;
        case GeometryType::CYLINDER:
          result = load_cylinder_entry(entry, outer, options, depth);
          break;
        case GeometryType::TRIANGLE_MESH:
          result = load_triangle_mesh_entry(entry, outer, options, depth);
          break;
        case GeometryType::POLY_SLAB:
          result = load_polyslab_entry(entry, outer, options, depth);
          break;
        case GeometryType::CLIP_OPERATION:
          result = load_clip_operation_entry(entry, outer, options, depth);
          break;
        case GeometryType::GEOMETRY_GROUP:
          result = load_geometry_group_entry(entry, outer, options, depth);
          break;
        case GeometryType::TRANSFORMED:
          result = load_transformed(entry, outer, options, depth);
          break;
        case GeometryType::UNSUPPORTED:
          report_unsupported(text_excerpt(type_value.get_ref<const std::string&>()));
          break;
      }
    } catch (const InputError& e) {
      // A malformed value: the null result, after the line naming the key.
      report_malformed(options.where, e.what());
      result = nullptr;
    } catch (const nlohmann::json::exception& e) {
      report_malformed(options.where, e.what());
      result = nullptr;
    }
  }
  apply_sheet_and_axis(entry, outer, type, axis, options, result.get());
  // The innermost object names a shape that a "Transformed" entry wraps.
  if (result && result->label.empty()) result->label = geometry_entry_label(options);
  return result;
}

std::string geometry_entry_label(const GeometryLoadOptions& options) {
  if (options.where.empty()) return UNNAMED_GEOMETRY;
  return entry_label(options.where, options.structure_name);
}

GeometryLoadOptions nested_options(const GeometryLoadOptions& options, const std::string& key) {
  GeometryLoadOptions nested = options;
  nested.where = options.where.empty() ? key : options.where + "." + key;
  return nested;
}

std::shared_ptr<Geometry> load_geometry(const nlohmann::json& entry, const Transform& outer,
                                        const GeometryLoadOptions& options) {
  return load_geometry_nested(entry, outer, options, 0);
}

}  // namespace vexlam
