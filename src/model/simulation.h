#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "model/json_document.h"
#include "model/medium_model.h"
#include "model/monitor.h"
#include "model/source.h"

namespace vexlam {

class Geometry;

// Subpixel method of a material class: one signed 32-bit code space for all
// five classes.
using SubpixelMethod = int32_t;
inline constexpr SubpixelMethod SUBPIXEL_STAIRCASING = 0;
inline constexpr SubpixelMethod SUBPIXEL_VOLUMETRIC_AVERAGING = 1;
inline constexpr SubpixelMethod SUBPIXEL_VOLUMETRIC_STAIRCASE_NORMAL = 2;
inline constexpr SubpixelMethod SUBPIXEL_POLARIZED_AVERAGING = 3;
inline constexpr SubpixelMethod SUBPIXEL_CONTOUR_PATH_AVERAGING = 4;
inline constexpr SubpixelMethod SUBPIXEL_PEC_CONFORMAL = 5;
inline constexpr SubpixelMethod SUBPIXEL_HEURISTIC_PEC_STAIRCASING = 6;
inline constexpr SubpixelMethod SUBPIXEL_SURFACE_IMPEDANCE = 7;

struct SubpixelMethods {
  SubpixelMethod dielectric = SUBPIXEL_POLARIZED_AVERAGING;
  SubpixelMethod metal = SUBPIXEL_STAIRCASING;
  SubpixelMethod pec = SUBPIXEL_PEC_CONFORMAL;
  SubpixelMethod pmc = SUBPIXEL_STAIRCASING;
  SubpixelMethod lossy_metal = SUBPIXEL_SURFACE_IMPEDANCE;
  bool pec_edge_singularity_correction = false;          // only with SUBPIXEL_PEC_CONFORMAL
  bool lossy_metal_edge_singularity_correction = false;  // only with SUBPIXEL_SURFACE_IMPEDANCE
};

// Extrusion clipping planes. Flags and tolerances in the order x minimum,
// x maximum, y minimum, y maximum, z minimum, z maximum.
struct ClippingBounds {
  // bounds[axis][0] minimum plane, bounds[axis][1] maximum plane.
  std::array<std::array<double, 2>, 3> bounds = {{
      {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
      {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
      {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
  }};
  std::array<bool, 6> apply = {false, false, false, false, false, false};
  // ulp_tolerance(max(1, |plane|)) of each plane; NaN (the tolerance of an
  // infinite plane) until clipping is read.
  std::array<double, 6> tolerance = {
      std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
      std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
};

// Name prefix of the structures that are modal PEC frames.
inline constexpr const char* MODAL_PEC_FRAME_PREFIX = "__vexlam_modal_pec_frame_";

// One "struct_list" entry.
struct Structure {
  std::shared_ptr<Geometry> geometry;
  // "mat_index" after the remapping: 0 .. 65529 a position in
  // Simulation::media, or MEDIUM_INDEX_BACKGROUND / _PEC / _PMC.
  int32_t medium_index = 0;
  bool is_modal_pec_frame = false;
};

// One "internal_absorbers" entry (stored only).
struct InternalAbsorber {
  int32_t normal_axis = 0;  // index of the (last) component of "size" that is exactly 0
  int8_t direction = -1;    // +1 for "direction" "+", else -1
};

// The loaded simulation description. A value-initialised record holds the
// defaults that exist before loading; load_simulation fills the rest.
struct Simulation {
  JsonDocument spec;  // the parsed document after the "Infinity" replacement
  std::string version;
  float run_time = 0.0f;
  float shutoff = 0.0f;
  float courant = 0.0f;
  float courant_scaling = 0.0f;
  SubpixelMethods subpixel_method;
  float time_step = 0.0f;
  int32_t total_time_steps = 0;
  std::array<double, 3> fixed_angle_dir = {0.0, 0.0, 0.0};
  std::array<double, 3> fixed_angle_center = {0.0, 0.0, 0.0};
  int8_t fixed_angle_axis = 0;
  bool relax_courant = false;
  std::array<int32_t, 3> symmetry = {0, 0, 0};
  bool has_conformal_metal = false;
  bool has_pmc = false;
  bool has_subpixel_identifiers = false;
  int32_t normalize_index = 0;  // only written when the key is present and not null
  std::array<bool, 3> periodic_boundary = {false, false, false};
  // simulation_bounds[axis][0] minimum, [axis][1] maximum.
  std::array<std::array<double, 2>, 3> simulation_bounds = {{{0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}}};
  std::array<double, 3> simulation_size = {0.0, 0.0, 0.0};  // the period of a periodic axis
  double bounds_tolerance = 0.0;
  bool has_fully_anisotropic = false;
  bool has_surface_field_monitor = false;
  ClippingBounds extrusion_clipping;
  // "medium_list" media in entry order, then the custom media.
  std::vector<std::shared_ptr<MediumModel>> media;
  // One per "struct_list" entry; later structures paint over earlier ones.
  std::vector<std::shared_ptr<Structure>> structures;
  std::vector<int32_t> public_str_indices;
  std::vector<std::shared_ptr<Source>> sources;
  std::vector<std::shared_ptr<Monitor>> monitors;
  std::vector<std::shared_ptr<InternalAbsorber>> internal_absorbers;
};

}  // namespace vexlam
