/*
 * Turns the keys of one JSON geometry entry into numbers, strings, points and arrays, or throws
 * MalformedGeometry with the key in the message. Required readers look a key up with
 * geometry_member, so an absent key arrives as a shared null and fails the same type check as a
 * wrong value. Points and point lists end in geometry_number_at, which adds the element index to
 * the name. Returned JSON references point into the caller's document or at the shared null;
 * nothing is copied.
 */
#include "geometry/geometry_json.h"

namespace vexlam {

namespace {

// One static object, so its address is the mark of an absent key.
const nlohmann::json& null_json() {
  static const nlohmann::json value;
  return value;
}

// Compares addresses, not values: {"radius": null} reports "got null" while {} reports "is
// missing". Callers must therefore pass on the very reference geometry_member returned, never a
// copy.
[[noreturn]] void malformed(const std::string& what, const char* expected,
                            const nlohmann::json& value) {
  // geometry_member hands out the shared null for a key the entry lacks.
  if (&value == &null_json()) {
    throw MalformedGeometry("geometry key \"" + what + "\" is missing; expected " + expected);
  }
  std::string got = value.is_null() ? "null" : value.type_name();
  throw MalformedGeometry("geometry key \"" + what + "\": expected " + expected + ", got " + got);
}

}  // namespace

const nlohmann::json& geometry_member(const nlohmann::json& entry, const char* key) {
  if (!entry.is_object()) return null_json();
  const auto it = entry.find(key);
  // Both arms are const lvalues, so this binds to the stored element without a temporary.
  return it == entry.end() ? null_json() : *it;
}

bool geometry_has(const nlohmann::json& entry, const char* key) {
  return entry.is_object() && entry.contains(key);
}

double geometry_number(const nlohmann::json& entry, const char* key) {
  const nlohmann::json& v = geometry_member(entry, key);
  if (!v.is_number()) malformed(key, "a number", v);
  return v.get<double>();
}

double geometry_number_or(const nlohmann::json& entry, const char* key, double fallback) {
  // Decided by presence, not type, so a stored null goes on to geometry_number and throws.
  if (!geometry_has(entry, key)) return fallback;
  return geometry_number(entry, key);
}

double geometry_length(const nlohmann::json& entry, const char* key,
                       const GeometryLoadOptions& options) {
  return geometry_number(entry, key) * options.length_scale;
}

Point3 geometry_center(const nlohmann::json& entry, const GeometryLoadOptions& options) {
  const double x = geometry_length(entry, "x_cent", options);
  const double y = geometry_length(entry, "y_cent", options);
  const double z = geometry_length(entry, "z_cent", options);
  return Point3{x, y, z};
}

std::string geometry_text_or(const nlohmann::json& entry, const char* key,
                             const std::string& fallback) {
  const nlohmann::json& v = geometry_member(entry, key);
  return v.is_string() ? v.get<std::string>() : fallback;
}

const nlohmann::json& geometry_array(const nlohmann::json& entry, const char* key,
                                     std::size_t min_size) {
  return geometry_array_value(geometry_member(entry, key), key, min_size);
}

const nlohmann::json& geometry_array_value(const nlohmann::json& value, const std::string& what,
                                           std::size_t min_size) {
  if (!value.is_array()) malformed(what, "an array", value);
  // Comes after the type check because size() also answers for objects and scalars.
  if (value.size() < min_size) {
    throw MalformedGeometry("geometry key \"" + what + "\": expected at least " +
                            std::to_string(min_size) + " elements, got " +
                            std::to_string(value.size()));
  }
  return value;
}

double geometry_number_at(const nlohmann::json& array, std::size_t i, const std::string& what) {
  const std::string where = what + "[" + std::to_string(i) + "]";
  // The const operator[] does not check its index, so the bound is tested before the access.
  if (!array.is_array() || i >= array.size()) {
    throw MalformedGeometry("geometry key \"" + where + "\": missing");
  }
  const nlohmann::json& v = array[i];
  if (!v.is_number()) malformed(where, "a number", v);
  return v.get<double>();
}

Point3 geometry_point3(const nlohmann::json& value, double scale, const std::string& what) {
  // Extra elements are ignored: [1, 2, 3, 4] with scale 2 gives (2, 4, 6).
  geometry_array_value(value, what, 3);
  return Point3{geometry_number_at(value, 0, what) * scale,
                geometry_number_at(value, 1, what) * scale,
                geometry_number_at(value, 2, what) * scale};
}

Point2 geometry_point2(const nlohmann::json& value, double scale, const std::string& what) {
  geometry_array_value(value, what, 2);
  return Point2{geometry_number_at(value, 0, what) * scale,
                geometry_number_at(value, 1, what) * scale};
}

std::vector<Point2> geometry_point2_list(const nlohmann::json& entry, const char* key,
                                         double scale) {
  // With no minimum size, an empty array yields an empty list; a missing key still throws.
  const nlohmann::json& list = geometry_array(entry, key);
  std::vector<Point2> points;
  points.reserve(list.size());
  for (std::size_t k = 0; k < list.size(); ++k) {
    // For key "vertices", a bad second coordinate of point 3 is reported as "vertices[3][1]".
    const std::string what = std::string(key) + "[" + std::to_string(k) + "]";
    points.push_back(geometry_point2(list[k], scale, what));
  }
  return points;
}

int geometry_axis(const nlohmann::json& entry) {
  const nlohmann::json& v = geometry_member(entry, "axis");
  // Never throws on a bad axis, which load_geometry_nested relies on: it calls this outside its
  // try block. The match is case-sensitive, so "X" gives 2.
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if (s == "x") return 0;
    if (s == "y") return 1;
  }
  return 2;
}

double get_sidewall_angle(const nlohmann::json& entry) {
  // An angle, so the length scale is not applied.
  return geometry_number_or(entry, "sidewall_angle", 0.0);
}

}  // namespace vexlam
