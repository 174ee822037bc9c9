#include "model/medium_index.h"

#include "common/fatal_error.h"

namespace vexlam {

void medium_index_past_the_list(uint16_t index, size_t media_count) {
  fatal_internal_error("the medium index %u names none of the %zu loaded media",
                       static_cast<unsigned>(index), media_count);
}

const char* medium_index_name(const std::vector<std::shared_ptr<MediumModel>>& media,
                              uint16_t index) {
  switch (index) {
    case MEDIUM_INDEX_BACKGROUND: return "the background";
    case MEDIUM_INDEX_PEC: return "PEC";
    case MEDIUM_INDEX_PMC: return "PMC";
    case MEDIUM_INDEX_NONE: return "no medium";
    default: break;
  }
  if (!is_medium_position(index) || index >= media.size() || !media[index]) {
    return "an unknown medium index";
  }
  return medium_name(*media[index]);
}

}  // namespace vexlam
