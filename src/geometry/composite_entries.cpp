// "TriangleMesh", "ClipOperation" and "GeometryGroup" entries, and the
// slanted "PolySlab" whose axis the enclosing transform tilts, which becomes
// a triangle mesh.
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/input_error.h"
#include "common/message_text.h"
#include "geometry/clip_operation.h"
#include "geometry/geometry_group.h"
#include "geometry/geometry_json.h"
#include "geometry/geometry_loader_branches.h"
#include "geometry/polyslab_mesher.h"
#include "geometry/triangle_mesh.h"

namespace vexlam {

namespace {

// A mesh that can answer: at least one face with an area, and no more faces
// than its 32-bit vertex indices address.
std::shared_ptr<Geometry> build_mesh(const char* type, std::vector<TriangleFace> faces,
                                     const Transform& to_world,
                                     const GeometryLoadOptions& options) {
  // The limit is tested here too because a meshed slab's triangle count is known only after
  // meshing.
  if (faces.size() > TRIANGLE_MESH_MAX_FACES) {
    return reject_entry(type, std::to_string(faces.size()) + " triangles are more than the " +
                                  std::to_string(TRIANGLE_MESH_MAX_FACES) + " a mesh can index");
  }
  if (faces.empty()) return reject_entry(type, "the mesh has no triangles");
  // Degenerate faces are kept in the mesh; a single face with area is enough to accept it.
  bool any_area = false;
  for (const TriangleFace& f : faces) any_area = any_area || !f.degenerate;
  if (!any_area) return reject_entry(type, "every triangle of the mesh has zero area");
  auto mesh = std::make_shared<TriangleMesh>(std::move(faces), to_world);
  // The option can only turn sampling off; otherwise the mesh keeps its own default.
  if (!options.sampling_allowed) mesh->sampling_allowed = false;
  return mesh;
}

}  // namespace

std::shared_ptr<Geometry> load_triangle_mesh_entry(const nlohmann::json& entry,
                                                   const Transform& outer,
                                                   const GeometryLoadOptions& options, int) {
  const nlohmann::json& triangles = geometry_array(entry, "vectors");
  // Tested before the reserve and the parsing loop, so an oversized list costs neither memory for
  // faces nor time reading points.
  if (triangles.size() > TRIANGLE_MESH_MAX_FACES) {
    return reject_entry("TriangleMesh", "\"vectors\" holds " + std::to_string(triangles.size()) +
                                            " triangles, more than the " +
                                            std::to_string(TRIANGLE_MESH_MAX_FACES) +
                                            " a mesh can index");
  }
  const double s = options.length_scale;
  std::vector<TriangleFace> faces;
  faces.reserve(triangles.size());
  for (std::size_t k = 0; k < triangles.size(); ++k) {
    // The label carries the position into error messages, so the second corner of the fifth
    // triangle is called vectors[4][1].
    const std::string what = "vectors[" + std::to_string(k) + "]";
    const nlohmann::json& t = geometry_array_value(triangles[k], what, 3);
    const Point3 a = geometry_point3(t[0], s, what + "[0]");
    const Point3 b = geometry_point3(t[1], s, what + "[1]");
    const Point3 c = geometry_point3(t[2], s, what + "[2]");
    faces.emplace_back(a, b, c);
  }
  return build_mesh("TriangleMesh", std::move(faces), outer, options);
}

std::shared_ptr<Geometry> load_meshed_polyslab_entry(const nlohmann::json& entry,
                                                     const Transform& outer,
                                                     const GeometryLoadOptions& options, int) {
  const int a = geometry_axis(entry);
  const double s = options.length_scale;
  const double zc = geometry_length(entry, "z_cent", options);
  const double t = geometry_length(entry, "z_size", options);
  std::vector<Point2> vertices = geometry_point2_list(entry, "vertices", s);
  const double angle = get_sidewall_angle(entry);
  const double d = geometry_number_or(entry, "dilation", 0.0) * s;

  // The frame a PolySlab would have: origin on the axis at the mid-plane,
  // local z along the axis.
  Point3 middle{0.0, 0.0, 0.0};
  middle[a] = zc;
  Transform placed;
  compose_transforms(placed, outer, make_translation(middle.x, middle.y, middle.z));
  Transform frame;
  compose_transforms(frame, placed, axis_transform(a));

  std::vector<TriangleFace> faces;
  try {
    mesh_polyslab(faces, vertices, t, d, angle, geometry_entry_label(options));
  } catch (const InputError& e) {
    return reject_entry("PolySlab",
                        std::string("cannot mesh the tilted slanted slab: ") + e.what());
  }
  return build_mesh("PolySlab", std::move(faces), frame, options);
}

std::shared_ptr<Geometry> load_clip_operation_entry(const nlohmann::json& entry,
                                                    const Transform& outer,
                                                    const GeometryLoadOptions& options, int depth) {
  // Both operands are loaded before either result is looked at.
  std::shared_ptr<Geometry> a = load_geometry_nested(
      geometry_member(entry, "operand_a"), outer, nested_options(options, "operand_a"), depth + 1);
  std::shared_ptr<Geometry> b = load_geometry_nested(
      geometry_member(entry, "operand_b"), outer, nested_options(options, "operand_b"), depth + 1);
  // Returning here keeps a null operand from reaching the ClipOperation constructor, which would
  // throw std::invalid_argument.
  if (!a || !b) return nullptr;
  const std::string text = geometry_text_or(entry, "operation", "");
  // Union is also the fallback: a text other than the three tested below, such as "Difference"
  // with a capital letter, gives a union without an error.
  ClipOp op = CLIP_UNION;
  if (text == "intersection") {
    op = CLIP_INTERSECTION;
  } else if (text == "difference") {
    op = CLIP_DIFFERENCE;
  } else if (text == "symmetric_difference") {
    op = CLIP_SYMMETRIC_DIFFERENCE;
  }
  // No transform is passed on, since outer already went into both operands; applying it here as
  // well would place them twice.
  return std::make_shared<ClipOperation>(op, std::move(a), std::move(b));
}

std::shared_ptr<Geometry> load_geometry_group_entry(const nlohmann::json& entry,
                                                    const Transform& outer,
                                                    const GeometryLoadOptions& options, int depth) {
  std::vector<std::shared_ptr<Geometry>> members;
  const nlohmann::json& list = geometry_member(entry, "geometries");
  // A null list skips the loop and yields a group with no members; a list that is not null is
  // fetched through geometry_array before it is walked.
  if (!list.is_null()) {
    const nlohmann::json& array = geometry_array(entry, "geometries");
    members.reserve(array.size());
    for (std::size_t k = 0; k < array.size(); ++k) {
      const std::string key = "geometries[" + std::to_string(k) + "]";
      // Each member receives outer itself, and depth + 1 carries the nesting level down to entries
      // that contain further groups or clips.
      std::shared_ptr<Geometry> g =
          load_geometry_nested(array[k], outer, nested_options(options, key), depth + 1);
      // One null member makes the whole group null, and the members after it are not loaded,
      // unlike a clip operation, which loads both operands first.
      if (!g) return nullptr;  // the members loaded so far go with `members`
      members.push_back(std::move(g));
    }
  }
  return std::make_shared<GeometryGroup>(std::move(members));
}

}  // namespace vexlam
