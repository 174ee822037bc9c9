#pragma once

#include <cstdint>

#include "model/medium_model.h"

namespace vexlam {

// The material description of one field component of a cell.
// E blocks: `fraction` is the share of the second medium in the component's
// averaging element (0 without an interface), `edge_fraction` its share along
// the component's own edge (contour-path averaging only), `normal` the unit
// interface normal. Where the conformal data made PEC the second medium,
// `conformal_metal` is the metal whose surface that PEC stands for (the
// settling face's medium: MEDIUM_INDEX_PEC, or a surface-impedance lossy
// metal), for the reasons of the internal-error exit; MEDIUM_INDEX_NONE
// elsewhere. H blocks: `fraction` is the open (metal-free) part of the
// component's face, `lossy_weight` switches the surface-impedance term on.
// `wedge_value` scales an E permittivity by (1 - w) and divides an H open
// fraction by (1 - w).
struct ComponentMaterial {
  float fraction = 0.0f;
  float edge_fraction = 0.0f;
  float normal[3] = {0.0f, 0.0f, 0.0f};
  uint16_t first_medium = MEDIUM_INDEX_BACKGROUND;
  uint16_t second_medium = MEDIUM_INDEX_NONE;
  uint16_t conformal_metal = MEDIUM_INDEX_NONE;
  float lossy_weight = 0.0f;
  float wedge_value = 0.0f;
};

// Blocks E_x, E_y, E_z, then H_x, H_y, H_z. Plain value built on the stack of
// the per-cell pass; a record left at its defaults evaluates to vacuum.
struct CellMaterialRecord {
  ComponentMaterial blocks[6];
};

inline constexpr int RECORD_E = 0;
inline constexpr int RECORD_H = 3;

}  // namespace vexlam
