#pragma once

#include <cstdint>

#include "subpixel/cell_pass_job.h"

namespace vexlam {

// Edge word of a grid node (0: no edge): bits 0-1 the kind, 2-3 the world
// axis the edge runs along, 4-13 the quantised dielectric weight and 14-23
// the quantised geometric weight (weight = field * 2^-10).
inline constexpr uint32_t EDGE_KIND_MASK = 0x3u;
inline constexpr uint32_t EDGE_KIND_KNIFE = 1u;        // interior angle 0
inline constexpr uint32_t EDGE_KIND_RIGHT_ANGLE = 3u;  // interior angle pi/2
inline constexpr int EDGE_AXIS_SHIFT = 2;
inline constexpr int EDGE_DIELECTRIC_SHIFT = 4;
inline constexpr int EDGE_GEOMETRIC_SHIFT = 14;
inline constexpr uint32_t EDGE_WEIGHT_MASK = 0x3ffu;
inline constexpr float EDGE_WEIGHT_STEP = 0.0009765625f;  // 2^-10

// A metal wedge as the singularity weight sees it.
struct WedgeDescriptor {
  int32_t edge_axis = 0;         // not read by the weight
  float angle = 0.0f;            // interior angle of the metal: 0 knife, pi/2 right angle
  float interface_angle = 0.0f;  // 0 no dielectric interface, pi/2 one, pi a sheet between two
  float eps1 = 1.0f;             // real permittivities of the dielectrics around the edge
  float eps2 = 1.0f;
};

// The singularity weight 1 - nu 2^(1 - nu) of the wedge, nu the exponent of
// the field near it; with geometric_only the dielectrics are ignored. A flat
// or re-entrant wedge has weight 0.
float wedge_singularity_factor(const WedgeDescriptor& wedge, bool geometric_only);

// The 10-bit field of a weight: w * 1024 + 0.5 truncated, or 0 when that does
// not fit (so weights of 1023.5 / 1024 and more, and negative ones, give 0).
uint32_t quantise_edge_weight(float weight);

// The body of the edge singularity region: writes the edge word of every node
// of its share of the job's active node box (a worksharing loop, dynamic
// schedule with chunk 1, over the collapsed outer and second axes). Call it
// from every thread of the region, or alone outside one.
void edge_singularity_pass(const EdgeSingularityJob& job);

}  // namespace vexlam
