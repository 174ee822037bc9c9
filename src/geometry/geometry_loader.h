#pragma once

#include <memory>

#include <nlohmann/json_fwd.hpp>

namespace vexlam {

class Geometry;
struct Transform;

// Passed unchanged down every recursion of the loader.
struct GeometryLoadOptions {
  double length_scale = 1.0;   // multiplies every length read from the entry
  bool sampling_allowed = true;  // false: every TriangleMesh built forbids sampling
};

// Builds the geometry of one "struct_list" entry (or of a nested geometry
// object) under the outer transform. Returns null for an unsupported or
// malformed entry (the unsupported-type message is already on standard error).
std::shared_ptr<Geometry> load_geometry(const nlohmann::json& entry, const Transform& outer,
                                        const GeometryLoadOptions& options);

}  // namespace vexlam
