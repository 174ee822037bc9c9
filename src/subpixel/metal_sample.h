#pragma once

// How the metal passes read a sample of the structure index grid: the
// structure behind an index, its 16-bit medium code, and whether that code is
// a perfect or a uniformly lossy metal.

#include <cstdint>

#include "common/fatal_error.h"
#include "spec/medium_model.h"
#include "spec/simulation.h"
#include "subpixel/interface_treatment.h"

namespace vexlam {

// The structure a non-negative sample index names; an index the simulation
// does not hold cannot come from the rasteriser.
inline const Structure& sample_structure(const Simulation& sim, int32_t t) {
  if (t < 0 || static_cast<size_t>(t) >= sim.structures.size() || !sim.structures[t] ||
      !sim.structures[t]->geometry) {
    fatal_internal_error();
  }
  return *sim.structures[static_cast<size_t>(t)];
}

// The low 16 bits of the structure's medium index.
inline uint16_t sample_medium(const Simulation& sim, int32_t t) {
  return static_cast<uint16_t>(static_cast<uint32_t>(sample_structure(sim, t).medium_index) &
                               0xffffu);
}

// Whether the medium code m is PEC for the field component `component`: the
// PEC code itself, or a medium whose kind there is PEC.
inline bool is_pec_medium(const Simulation& sim, uint16_t m, int component) {
  if (m == MEDIUM_INDEX_PEC) return true;
  const MediumModel* medium = medium_at_index(sim.media, m);
  return medium != nullptr && medium->component_kind[component] == PEC;
}

// Whether the code names a medium whose three kinds are all `kind`.
inline bool is_uniform_medium(const Simulation& sim, uint16_t code, ComponentKind kind) {
  const MediumModel* medium = medium_at_index(sim.media, code);
  return medium != nullptr && medium->is_uniformly(kind);
}

}  // namespace vexlam
