#pragma once

// Medium indices as the records and the passes hold them: a position in
// Simulation::media, or one of the codes above the positions (background,
// PEC, PMC, none), and how to get from one to the medium and to its name.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/medium_model.h"

namespace vexlam {

// The internal-error exit of medium_at_index, out of line so that the lookup
// itself stays small enough to inline.
[[noreturn]] void medium_index_past_the_list(uint16_t index, size_t media_count);

// The medium a medium index names: nullptr for the codes above the medium
// positions (background, PEC, PMC, none). A position past the end of the
// media list cannot come from a loaded simulation and takes the
// internal-error exit instead of reading out of bounds. Inline: the per-cell
// evaluation asks it for every component.
inline const MediumModel* medium_at_index(const std::vector<std::shared_ptr<MediumModel>>& media,
                                          uint16_t index) {
  if (!is_medium_position(index)) return nullptr;
  if (index >= media.size() || !media[index]) medium_index_past_the_list(index, media.size());
  return media[index].get();
}

// How messages name what a medium index holds: the medium's name
// (`medium_list[2]`, see medium_name), "the background", "PEC", "PMC" or
// "no medium". Allocates nothing, so the internal-error exit may use it on
// any thread.
const char* medium_index_name(const std::vector<std::shared_ptr<MediumModel>>& media,
                              uint16_t index);

}  // namespace vexlam
