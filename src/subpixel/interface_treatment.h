#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/medium_model.h"
#include "model/simulation.h"

namespace vexlam {

// "E x", "E y", "E z" for component 0, 1, 2: the field component in messages.
const char* electric_component_name(int component);

// How the permittivities of two media meeting at an electric component are
// mixed, as a SubpixelMethod code: SUBPIXEL_STAIRCASING (0),
// SUBPIXEL_VOLUMETRIC_AVERAGING (1), SUBPIXEL_POLARIZED_AVERAGING (3),
// SUBPIXEL_CONTOUR_PATH_AVERAGING (4) or SUBPIXEL_PEC_CONFORMAL (5, the
// PEC-adjacent correction). normal_dominant: the squared normal component
// along the component's axis exceeds 0.25. (i, j, k): the cell's absolute
// indices; frequency in hertz. Decided per frequency: a dispersive medium can
// be a dielectric at one frequency and a metal at another.
int32_t select_interface_treatment(const std::vector<std::shared_ptr<MediumModel>>& media,
                                   const SubpixelMethods& methods, bool normal_dominant,
                                   int component, int64_t i, int64_t j, int64_t k, float frequency,
                                   uint16_t first, uint16_t second);

}  // namespace vexlam
