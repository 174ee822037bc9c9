#pragma once

#include <cstdint>
#include <string>

namespace vexlam {

struct Simulation;

// One "sources" entry. Loaded and kept with the Simulation; the coefficient
// computation reads none of it.
struct Source {
  std::string type;
  float freq0 = 0.0f;           // "freq0" of the "source_time_list" entry at the same position
  int32_t injection_axis = 0;   // "TFSF" only
  int32_t direction = 0;        // "TFSF" only: +1 for "+", -1 otherwise
  bool is_fixed_angle = false;  // "TFSF" only: "angular_spec"."type" is "FixedAngleSpec"
};

// Reads "sources" and "source_time_list" of sim.spec and appends one Source
// per source to sim.sources. Throws InputError for a malformed entry.
void load_sources(Simulation& sim);

}  // namespace vexlam
