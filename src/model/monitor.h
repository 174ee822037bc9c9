#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vexlam {

struct Simulation;

// Projection of a monitor.
inline constexpr uint8_t MONITOR_PROJECTION_NONE = 0;
inline constexpr uint8_t MONITOR_PROJECTION_ANGLE = 1;
inline constexpr uint8_t MONITOR_PROJECTION_KSPACE = 2;
inline constexpr uint8_t MONITOR_PROJECTION_CARTESIAN = 3;

// One kept "monitor_list" entry. Loaded and kept with the Simulation; the
// coefficient computation reads none of it.
struct Monitor {
  std::string name;
  std::string type;
  std::vector<std::string> fields;
  std::array<double, 3> size = {0.0, 0.0, 0.0};
  bool colocate = false;
  bool needs_e = false;
  bool needs_h = false;
  bool is_flux = false;
  bool is_aux = false;
  bool structure_data = false;
  bool permittivity_data = false;
  bool is_mode_time = false;
  uint8_t projection = MONITOR_PROJECTION_NONE;
  bool far_field_approx = true;
  float apodization_start = 0.0f;
  float apodization_end = 1e20f;
  float apodization_width = 1.0f;
  float start = 0.0f;  // time monitors only
  float stop = 0.0f;   // time monitors only
  std::vector<float> freqs;
};

// Reads "monitor_list" of sim.spec, appends the kept monitors to sim.monitors
// and sets sim.has_surface_field_monitor. Throws InputError for a malformed
// entry.
void load_monitors(Simulation& sim);

}  // namespace vexlam
