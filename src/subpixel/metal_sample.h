#pragma once

// How the passes read a sample of the structure index grid: the structure
// behind an index, its 16-bit medium code, and what kind of medium that code
// names. The per-cell, conformal metal and edge singularity passes all ask
// these, so a sample means the same to each of them.

#include <cstdint>

#include "common/fatal_error.h"
#include "model/medium_index.h"
#include "model/medium_model.h"
#include "model/simulation.h"

namespace vexlam {

// The structure a non-negative sample index names, with its geometry; an
// index the simulation does not hold, or a structure without geometry,
// cannot come from the rasteriser (it paints only structures with one).
inline const Structure& sample_structure(const Simulation& sim, int32_t t) {
  if (t < 0 || static_cast<size_t>(t) >= sim.structures.size() || !sim.structures[t] ||
      !sim.structures[t]->geometry) {
    fatal_internal_error(
        "a sample names structure %d, which is not one of the %zu structures "
        "with a geometry",
        static_cast<int>(t), sim.structures.size());
  }
  return *sim.structures[static_cast<size_t>(t)];
}

// The structure's medium index as a 16-bit code: its low 16 bits. The loader
// admits only medium positions and the background, PEC and PMC codes, all of
// which these bits hold unchanged.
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
