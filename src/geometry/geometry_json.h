#pragma once

// Readers of geometry entry keys, shared by the geometry loader and its
// per-type branches. A value of the wrong JSON type, a missing required key
// or a short array throws MalformedGeometry; load_geometry_nested catches it,
// prints a line naming the entry and the key, and the entry yields the null
// result (the simulation loader then rejects the simulation with its
// structure message).
//
// Numbers are JSON numbers only (integer or floating-point; a boolean or a
// null is not a number). Lengths are multiplied by the length scale.

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/input_error.h"
#include "geometry/geometry_loader.h"
#include "geometry/point.h"

namespace vexlam {

// A malformed value in a geometry entry; the message names the key.
class MalformedGeometry : public InputError {
 public:
  explicit MalformedGeometry(const std::string& message) : InputError(message) {}
};

// Member `key` of an object entry; a missing key (or an entry that is not an
// object) reads as null.
const nlohmann::json& geometry_member(const nlohmann::json& entry, const char* key);

// Whether the entry is an object that has the key (its value may be null).
bool geometry_has(const nlohmann::json& entry, const char* key);

// The number at `key` (required).
double geometry_number(const nlohmann::json& entry, const char* key);
// The number at `key`, or `fallback` when the key is absent (a present null
// or non-number is malformed).
double geometry_number_or(const nlohmann::json& entry, const char* key, double fallback);
// geometry_number times the options' length scale.
double geometry_length(const nlohmann::json& entry, const char* key,
                       const GeometryLoadOptions& options);
// ("x_cent", "y_cent", "z_cent") times the length scale.
Point3 geometry_center(const nlohmann::json& entry, const GeometryLoadOptions& options);

// The string at `key`, or `fallback` when the key is absent or not a string
// (for keys where "anything else" has a meaning, like "reference_plane").
std::string geometry_text_or(const nlohmann::json& entry, const char* key,
                             const std::string& fallback);

// The array at `key` with at least min_size elements (required).
const nlohmann::json& geometry_array(const nlohmann::json& entry, const char* key,
                                     std::size_t min_size = 0);
// `value` itself as an array of at least min_size elements; `what` names it
// in the message (e.g. "vectors[3]").
const nlohmann::json& geometry_array_value(const nlohmann::json& value, const std::string& what,
                                           std::size_t min_size);
// Element i of an array, which must be a number; `what` names the array.
double geometry_number_at(const nlohmann::json& array, std::size_t i, const std::string& what);
// [x, y, z] (at least three numbers) times scale.
Point3 geometry_point3(const nlohmann::json& value, double scale, const std::string& what);
// [a, b] (at least two numbers) times scale.
Point2 geometry_point2(const nlohmann::json& value, double scale, const std::string& what);
// The array at `key` of [a, b] points, each times scale; a point is named
// key[k] in the message.
std::vector<Point2> geometry_point2_list(const nlohmann::json& entry, const char* key,
                                         double scale);

// The entry's axis: "x" 0, "y" 1; any other value, a non-string or a missing
// key 2.
int geometry_axis(const nlohmann::json& entry);

// "sidewall_angle" in radians, 0 when the key is absent.
double get_sidewall_angle(const nlohmann::json& entry);

}  // namespace vexlam
