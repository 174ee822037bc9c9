#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/medium_model.h"

namespace vexlam {

struct CustomMediaList {
  std::vector<std::shared_ptr<MediumModel>> media;  // one CustomMedium per "istr_ind" value
  std::vector<int32_t> istr_ind;                    // increasing
};

// Reads the group "custom_medium" of the HDF5 input. Both lists are empty when
// the group or its "istr_ind" dataset is missing or empty. Throws InputError
// for data that does not match the layout (naming the dataset).
CustomMediaList load_custom_media(const char* hdf5_path);

// Name of the group of the custom medium of structure v: "custom_" and v in
// decimal, zero-padded on the left to at least four characters.
std::string custom_medium_group_name(int32_t v);

}  // namespace vexlam
