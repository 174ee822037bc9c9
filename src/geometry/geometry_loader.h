#pragma once

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace vexlam {

class Geometry;
struct Transform;

// The length scale and the sampling flag pass unchanged down every recursion
// of the loader; `where` grows by the key of each nested geometry object.
struct GeometryLoadOptions {
  double length_scale = 1.0;     // multiplies every length read from the entry
  bool sampling_allowed = true;  // false: every TriangleMesh built forbids sampling
  // How messages name the entry: "struct_list[3]" for a structure, then
  // ".operand_a", ".geometries[2]", ".geometry" appended for nested objects.
  std::string where;
  // The "name" of the structure entry being loaded, for messages.
  std::string structure_name;
};

// Builds the geometry of one "struct_list" entry (or of a nested geometry
// object) under the outer transform. Returns null for an unsupported or
// malformed entry, after its message on standard error: the unsupported-type
// line, a line that names the entry (options.where) and the key, or, for
// well-typed input that makes no shape, "Error: <type> entry rejected: ...".
std::shared_ptr<Geometry> load_geometry(const nlohmann::json& entry, const Transform& outer,
                                        const GeometryLoadOptions& options);

}  // namespace vexlam
