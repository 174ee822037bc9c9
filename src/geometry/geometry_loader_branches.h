#pragma once

// The per-type builders that load_geometry dispatches to. Each returns null
// for a malformed entry. depth is the nesting depth of composite and
// "Transformed" entries, so that nested loads stay bounded.

#include <memory>

#include <nlohmann/json_fwd.hpp>

#include "geometry/geometry_loader.h"

namespace vexlam {

// Recursion entry for composites and "Transformed": load_geometry at a depth.
std::shared_ptr<Geometry> load_geometry_nested(const nlohmann::json& entry, const Transform& outer,
                                               const GeometryLoadOptions& options, int depth);

// Extrusions ("Cylinder", "PolySlab"; the tilted slanted slab is meshed).
std::shared_ptr<Geometry> load_cylinder_entry(const nlohmann::json& entry, const Transform& outer,
                                              const GeometryLoadOptions& options, int depth);
std::shared_ptr<Geometry> load_polyslab_entry(const nlohmann::json& entry, const Transform& outer,
                                              const GeometryLoadOptions& options, int depth);

// Meshes and composites.
std::shared_ptr<Geometry> load_triangle_mesh_entry(const nlohmann::json& entry,
                                                   const Transform& outer,
                                                   const GeometryLoadOptions& options, int depth);
std::shared_ptr<Geometry> load_clip_operation_entry(const nlohmann::json& entry,
                                                    const Transform& outer,
                                                    const GeometryLoadOptions& options, int depth);
// A slanted "PolySlab" whose axis the outer transform tilts: converted into a
// TriangleMesh (called by load_polyslab_entry).
std::shared_ptr<Geometry> load_meshed_polyslab_entry(const nlohmann::json& entry,
                                                     const Transform& outer,
                                                     const GeometryLoadOptions& options, int depth);
std::shared_ptr<Geometry> load_geometry_group_entry(const nlohmann::json& entry,
                                                    const Transform& outer,
                                                    const GeometryLoadOptions& options, int depth);

}  // namespace vexlam
