// Placeholder until meshes and composites land: the entries are unsupported.
#include "geometry/geometry_loader_branches.h"

namespace vexlam {

std::shared_ptr<Geometry> load_triangle_mesh_entry(const nlohmann::json&, const Transform&,
                                                   const GeometryLoadOptions&, int) {
  return nullptr;
}
std::shared_ptr<Geometry> load_clip_operation_entry(const nlohmann::json&, const Transform&,
                                                    const GeometryLoadOptions&, int) {
  return nullptr;
}
std::shared_ptr<Geometry> load_meshed_polyslab_entry(const nlohmann::json&, const Transform&,
                                                     const GeometryLoadOptions&, int) {
  return nullptr;
}
std::shared_ptr<Geometry> load_geometry_group_entry(const nlohmann::json&, const Transform&,
                                                    const GeometryLoadOptions&, int) {
  return nullptr;
}

}  // namespace vexlam
