#pragma once

// The per-type builders that load_geometry dispatches to. depth is the
// nesting depth of composite and "Transformed" entries, so that nested loads
// stay bounded.
//
// Who handles what. load_geometry_nested (the dispatcher) owns everything
// common to all types: the depth limit, the "type" dispatch and the
// unsupported-type message, the entry's "axis" (it sets the result's `axis`
// for "Box", "Sphere", "Cylinder", "TriangleMesh" and "PolySlab" after the
// branch returns), the sheet keys "2dmaterial" and "normal_axis" with the tilt
// check of the enclosing transform (`axis` and `is_2d` of every sheet), and
// the catching of malformed values. A branch only builds its shape: it reads
// its own keys with the readers of geometry/geometry_json.h (which throw
// MalformedGeometry; the dispatcher names the entry and the key on standard
// error and turns that into the null result) or returns null itself; it may
// call geometry_axis(entry) for the axis its transform needs; it clears
// `sampling_allowed` on the meshes it builds when options.sampling_allowed is
// false; and it loads nested geometry objects with
// load_geometry_nested(child, outer, nested_options(options, key), depth + 1),
// which never throws for a malformed child (it returns null), and whose
// messages name the child by its path.

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "geometry/geometry_loader.h"

namespace vexlam {

// Writes "Error: <text>.\n" to standard error, whole (a NUL character in
// the text does not cut it off).
void report_geometry_error(const std::string& text);

// Well-typed input that makes no usable shape: writes "Error: <type> entry
// rejected: <what>." and returns the null result.
std::shared_ptr<Geometry> reject_entry(const char* type, const std::string& what);

// Composite and "Transformed" entries nested deeper than this give the null
// result.
inline constexpr int MAX_GEOMETRY_DEPTH = 64;

// Recursion entry for composites and "Transformed": load_geometry at a depth.
std::shared_ptr<Geometry> load_geometry_nested(const nlohmann::json& entry, const Transform& outer,
                                               const GeometryLoadOptions& options, int depth);

// How messages name the geometry object being loaded, and the label its
// shape gets: its place and its structure's name (entry_label), or
// UNNAMED_GEOMETRY for an object loaded without a place. A shape whose
// building can fail takes it as the name of its messages; load_geometry
// stores it as the shape's label once the shape is built.
std::string geometry_entry_label(const GeometryLoadOptions& options);

// The options of the nested geometry object at `key` of an entry ("operand_a",
// "geometries[2]", ...): the same, with where extended by ".key".
GeometryLoadOptions nested_options(const GeometryLoadOptions& options, const std::string& key);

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
