#pragma once

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "model/medium_model.h"

namespace vexlam {

// Builds the UniformMedium of one "medium_list" entry. `where` names the
// entry in messages (e.g. `medium_list[2]`). Throws InputError for a
// malformed entry (missing required key, wrong JSON type, short array).
std::shared_ptr<MediumModel> load_medium(const nlohmann::json& entry,
                                         const std::string& where = "medium");

// Reads "permittivity", "conductivity" and "poles" of component c (0, 1, 2)
// of the entry into the medium.
void load_medium_component(int component, const nlohmann::json& entry, MediumModel& medium,
                           const std::string& where = "medium");

}  // namespace vexlam
