// Placeholder until the extrusion classes land: the entries are unsupported.
#include "geometry/geometry_loader_branches.h"

namespace vexlam {

std::shared_ptr<Geometry> load_cylinder_entry(const nlohmann::json&, const Transform&,
                                              const GeometryLoadOptions&, int) {
  return nullptr;
}
std::shared_ptr<Geometry> load_polyslab_entry(const nlohmann::json&, const Transform&,
                                              const GeometryLoadOptions&, int) {
  return nullptr;
}

}  // namespace vexlam
