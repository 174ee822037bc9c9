// Placeholder until the geometry kernel lands: every type is unsupported.
#include "geometry/geometry_loader.h"

#include <cstdio>

#include <nlohmann/json.hpp>

namespace vexlam {

std::shared_ptr<Geometry> load_geometry(const nlohmann::json& entry, const Transform&,
                                        const GeometryLoadOptions&) {
  std::string type = "<missing>";
  if (entry.is_object() && entry.contains("type")) {
    type = entry["type"].is_string() ? entry["type"].get<std::string>() : entry["type"].dump();
  }
  std::fprintf(stderr, "Error: unsupported or malformed geometry type '%s'.\n", type.c_str());
  return nullptr;
}

}  // namespace vexlam
