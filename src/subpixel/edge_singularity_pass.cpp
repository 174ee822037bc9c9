#include "subpixel/edge_singularity_pass.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

#include "common/constants.h"
#include "common/tolerance.h"
#include "geometry/geometry.h"
#include "geometry/transform.h"
#include "model/medium_index.h"
#include "model/medium_model.h"
#include "model/simulation.h"
#include "subpixel/extrusion_clipping.h"
#include "subpixel/metal_sample.h"
#include "subpixel/stencils.h"
#include "subpixel/structure_rasterizer.h"

namespace vexlam {

namespace {

// How far the largest component of a unit direction may differ from 1 for the
// direction to count as along that axis.
constexpr double AXIS_ALIGNMENT = 5.0 * FLOAT_EPSILON;
constexpr float LOWEST_PERMITTIVITY = 0.99999988f;
constexpr int NODE_SAMPLES = 7;
constexpr uint16_t NO_METAL = MEDIUM_INDEX_NONE;

// 1 - nu 2^(1 - nu): 1 - nu in single precision, the power and the product in
// double, the result in single precision.
float singularity_weight(float nu) {
  const float exponent = 1.0f - nu;
  return static_cast<float>(1.0 -
                            static_cast<double>(nu) * std::pow(2.0, static_cast<double>(exponent)));
}

// A row as it is read at the node: on the far end of the whole grid a sample
// half a cell beyond the node does not exist and becomes the node itself.
StencilRow node_row(const StencilRow& row, const int64_t node[3], const uint64_t num_cells[3]) {
  StencilRow r = row;
  for (int a = 0; a < 3; ++a) {
    if (static_cast<uint64_t>(node[a]) >= num_cells[a] && r.node[a] == 1) {
      r.node[a] = r.half[a] == 0 ? 1 : 0;
      r.half[a] = 1 - r.half[a];
    }
  }
  return r;
}

// A sample's code and metal kind by the metal test. PEC is judged on the x
// component; a lossy metal must be lossy on all three.
struct SampleCode {
  uint16_t code = MEDIUM_INDEX_BACKGROUND;
  bool metal = false;
};

SampleCode sample_code(const Simulation& sim, int32_t t) {
  SampleCode c;
  if (t < 0) return c;
  const uint16_t m = sample_medium(sim, t);
  if (is_pec_medium(sim, m, 0)) {
    c.code = MEDIUM_INDEX_PEC;
    c.metal = true;
    return c;
  }
  c.code = m;
  c.metal = is_uniform_medium(sim, m, LOSSY_METAL);
  return c;
}

// Signed distance of a world point from a structure's surface.
double surface_distance(const Geometry& g, const Point3& p, double tol) {
  Point3 normal;
  double d = 0.0;
  bool unambiguous = true;
  surface_normal_at(normal, g, p, d, unambiguous, tol);
  return d;
}

// An edge of the shape at a world point that runs along a world axis.
struct AlignedEdge {
  bool found = false;
  int axis = 0;
  double angle = 0.0;
};

AlignedEdge aligned_edge(const Geometry& g, const Point3& world) {
  AlignedEdge e;
  const Point3 local = transform_point(world, g.to_local.forward);
  double angle = 0.0;
  int local_axis = 0;
  if (!g.edge_info(local, angle, local_axis, ulp_tolerance(length(world)) * g.tolerance_scale)) {
    return e;
  }
  if (local_axis < 0 || local_axis > 2) return e;
  const Matrix4& m = g.to_world.forward;
  Point3 d{m[local_axis][0], m[local_axis][1], m[local_axis][2]};
  const double len = length(d);
  const double scale = len > FLOAT_EPSILON ? len : FLOAT_EPSILON;
  d = Point3{d.x / scale, d.y / scale, d.z / scale};
  const double v[3] = {std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)};
  int axis = v[0] > v[1] ? 0 : 1;
  if (!(v[axis] > v[2])) axis = 2;
  if (!(std::fabs(v[axis] - 1.0) < AXIS_ALIGNMENT)) return e;
  e.found = true;
  e.axis = axis;
  e.angle = g.is_2d ? 0.0 : angle;
  return e;
}

// Real relative permittivity of a dielectric code along `component` at a
// cell (vacuum and the special codes count as 1).
float real_permittivity(const Simulation& sim, uint16_t code, int component, const int64_t cell[3],
                        float frequency) {
  const MediumModel* medium = medium_at_index(sim.media, code);
  if (medium == nullptr) return 1.0f;
  return medium
      ->permittivity_at(frequency, component, static_cast<int32_t>(cell[0]),
                        static_cast<int32_t>(cell[1]), static_cast<int32_t>(cell[2]))
      .real();
}

struct NodeContext {
  const Simulation& sim;
  const StructureIndexGrid& grid;
  const GridCoordinates& coords;
  ConformalMetalData& conformal;
  float mid_frequency;
  const uint64_t* num_cells;
  int64_t low[3];
};

// The seven samples of a node: the node itself and the middles of the six
// edges that meet at it (-x, +x, -y, +y, -z, +z).
struct NodeSamples {
  StencilRow rows[NODE_SAMPLES];
  int32_t t[NODE_SAMPLES];
  uint16_t code[NODE_SAMPLES];          // relabelled onto the metal where it holds them
  uint16_t unrelabelled[NODE_SAMPLES];  // as the index grid gives them
  Point3 p[NODE_SAMPLES];               // clamped into the clipping bounds
  uint16_t metal = NO_METAL;            // the one metal's code
  int32_t metal_structure = -1;         // the structure of that metal
};

bool one_code(const uint16_t code[NODE_SAMPLES]) {
  bool all_equal = true;
  for (int r = 1; r < NODE_SAMPLES; ++r) all_equal = all_equal && code[r] == code[0];
  return all_equal;
}

// Reads the rows, structures and codes of the node's samples and the metal
// among them. Returns false when no edge can be there: a sheet of anything
// but PEC, or two metal structures meeting.
bool gather_node_samples(const NodeContext& ctx, const int64_t node[3], NodeSamples& s) {
  const Simulation& sim = ctx.sim;
  for (int r = 0; r < NODE_SAMPLES; ++r) {
    s.rows[r] = node_row(EDGE_NODE_STENCIL[r], node, ctx.num_cells);
    s.t[r] = stencil_structure(ctx.grid, node[0], node[1], node[2], s.rows[r]);
    if (s.t[r] < 0) {
      s.code[r] = MEDIUM_INDEX_BACKGROUND;
      continue;
    }
    const SampleCode c = sample_code(sim, s.t[r]);
    if (c.code != MEDIUM_INDEX_PEC && sample_structure(sim, s.t[r]).geometry->is_2d) return false;
    s.code[r] = c.code;
    if (!c.metal) continue;
    if (s.metal == NO_METAL) {
      s.metal = c.code;
      s.metal_structure = s.t[r];
    } else if (s.metal_structure != s.t[r]) {
      return false;
    }
  }
  return true;
}

// Whether the edge correction is enabled for the metal's class (PEC or
// lossy metal); false without a metal.
bool correction_enabled(const SubpixelMethods& methods, uint16_t metal) {
  const bool pec = metal == MEDIUM_INDEX_PEC && methods.pec_edge_singularity_correction;
  const bool lossy = metal != NO_METAL && metal != MEDIUM_INDEX_PEC &&
                     methods.lossy_metal_edge_singularity_correction;
  return pec || lossy;
}

// The samples' points, clamped into the clipping bounds, and their codes
// before relabelling.
void place_node_samples(const NodeContext& ctx, const int64_t node[3], NodeSamples& s) {
  for (int r = 0; r < NODE_SAMPLES; ++r) {
    double q[3];
    stencil_position(ctx.coords, node[0], node[1], node[2], s.rows[r], q);
    s.p[r] = Point3{q[0], q[1], q[2]};
    clamp_to_clipping_bounds(ctx.sim.extrusion_clipping, s.p[r]);
    s.unrelabelled[r] = s.code[r];
  }
}

// A point on or inside the metal `g` counts as metal unless a later
// structure, painted over the metal, holds it deeper than the tolerance.
void relabel_onto_metal(const Simulation& sim, const Geometry& g, NodeSamples& s) {
  for (int r = 0; r < NODE_SAMPLES; ++r) {
    if (s.code[r] == s.metal) continue;
    const double tol = ulp_tolerance(length(s.p[r]));
    if (!(surface_distance(g, s.p[r], tol) <= tol)) continue;
    if (s.t[r] > s.metal_structure) {
      const Geometry& over = *sample_structure(sim, s.t[r]).geometry;
      if (surface_distance(over, s.p[r], tol) >= -tol) s.code[r] = s.metal;
    } else {
      s.code[r] = s.metal;
    }
  }
}

// An edge of the metal at the node (its point wrapped periodically) that
// runs along a grid axis; not found when the shape has no edges.
AlignedEdge edge_at_node(const Simulation& sim, const Geometry& g, NodeSamples& s) {
  Point3 shift;
  wrap_periodic_point(shift, sim, s.p[0]);
  if (!g.has_edges) return AlignedEdge{};
  return aligned_edge(g, s.p[0]);
}

// Whether the edge runs through the node: both neighbours along it lie on
// the same edge, and no neighbour across it lies on an axis-aligned edge.
// Wraps the neighbours' points periodically.
bool edge_runs_through(const Simulation& sim, const Geometry& g, const AlignedEdge& edge,
                       NodeSamples& s) {
  const int a = edge.axis;
  const double theta = edge.angle;
  Point3 shift;
  for (int r = 1; r < NODE_SAMPLES; ++r) {
    const bool along = r == 2 * a + 1 || r == 2 * a + 2;
    wrap_periodic_point(shift, sim, s.p[r]);
    const AlignedEdge e = aligned_edge(g, s.p[r]);
    if (e.found) {
      if (!along || e.axis != a || !(std::fabs(theta - e.angle) <= ANGLE_TOLERANCE)) return false;
    } else if (along) {
      return false;
    }
  }
  return true;
}

// Whether the metal continues across a periodic boundary on either axis
// across the edge: then it is no edge.
bool metal_continues_across_period(const Simulation& sim, int a, const NodeSamples& s) {
  const int across[2] = {(a + 1) % 3, (a + 2) % 3};
  for (int q : across) {
    if (sim.periodic_boundary[q] && s.unrelabelled[2 * q + 1] == s.metal &&
        s.unrelabelled[2 * q + 2] == s.metal) {
      return true;
    }
  }
  return false;
}

// The edge's angle in single precision: 0 (a knife edge) where the metal is
// thinner than the sampling across the edge.
float edge_angle(const AlignedEdge& edge, const NodeSamples& s) {
  const int a = edge.axis;
  const double theta = edge.angle;
  const int across[2] = {(a + 1) % 3, (a + 2) % 3};
  float theta_f = static_cast<float>(theta);
  if (std::fabs(theta) > ANGLE_TOLERANCE) {
    for (int q : across) {
      if (s.code[2 * q + 1] != s.metal && s.code[2 * q + 2] != s.metal) theta_f = 0.0f;
    }
  }
  return theta_f;
}

// The dielectrics of the four quadrants around the edge: the first met, the
// other one (MEDIUM_INDEX_NONE for none), and how many quadrants each fills.
struct QuadrantMedia {
  uint16_t first = MEDIUM_INDEX_NONE;
  uint16_t second = MEDIUM_INDEX_NONE;
  int open_quadrants = 0;
  int first_count = 0;
};

// Reads the quadrants around the edge along axis a of angle theta_f.
// Returns false when they hold no usable wedge: more than one metal, a metal
// quadrant at an edge other than a right angle, or three dielectrics.
bool quadrant_media(const NodeContext& ctx, const int64_t node[3], int a, float theta_f,
                    QuadrantMedia& m) {
  uint16_t quadrant[4];
  bool quadrant_metal[4];
  int metal_quadrants = 0;
  for (int c = 0; c < 4; ++c) {
    const StencilRow row = node_row(FACE_CORNERS[a][c], node, ctx.num_cells);
    const SampleCode sc =
        sample_code(ctx.sim, stencil_structure(ctx.grid, node[0], node[1], node[2], row));
    quadrant[c] = sc.code;
    quadrant_metal[c] = sc.metal;
    metal_quadrants += sc.metal ? 1 : 0;
  }
  if (metal_quadrants > 1) return false;
  if (metal_quadrants == 1 &&
      !(std::fabs(static_cast<double>(theta_f) - HALF_PI) < ANGLE_TOLERANCE)) {
    return false;
  }
  for (int c = 0; c < 4; ++c) {
    if (quadrant_metal[c]) continue;
    const uint16_t x = quadrant[c];
    ++m.open_quadrants;
    if (m.open_quadrants == 1) m.first = x;
    if (x == m.first) {
      ++m.first_count;
    } else if (m.second == MEDIUM_INDEX_NONE) {
      m.second = x;
    } else if (x != m.second) {
      return false;
    }
  }
  return true;
}

// The wedge of the edge along axis a: its angle and the real permittivities
// of its dielectrics at the node's cell (the last cell on the grid's far
// end) and the middle frequency. Returns false when a permittivity is too
// low for the weight.
bool describe_wedge(const NodeContext& ctx, const int64_t node[3], int a, float theta_f,
                    const QuadrantMedia& m, WedgeDescriptor& wedge) {
  const Simulation& sim = ctx.sim;
  int64_t cell[3];
  for (int d = 0; d < 3; ++d) {
    cell[d] = static_cast<int64_t>(
        std::min<uint64_t>(static_cast<uint64_t>(node[d]), ctx.num_cells[d] - 1));
  }
  wedge.edge_axis = a;
  wedge.angle = theta_f;
  const float eps_first = real_permittivity(sim, m.first, a, cell, ctx.mid_frequency);
  if (eps_first < LOWEST_PERMITTIVITY) return false;
  if (m.second == MEDIUM_INDEX_NONE) {
    wedge.eps1 = eps_first;
    wedge.eps2 = 1.0f;
    wedge.interface_angle = 0.0f;
    return true;
  }
  const float eps_second = real_permittivity(sim, m.second, a, cell, ctx.mid_frequency);
  if (eps_second < 1.0f) return false;
  if (std::fabs(eps_first - eps_second) <= FLOAT_EPSILON_F) {
    wedge.eps1 = eps_first;
    wedge.eps2 = eps_second;
    wedge.interface_angle = 0.0f;
    return true;
  }
  // The medium of fewer quadrants comes first; on a tie the first one met.
  const int second_count = m.open_quadrants - m.first_count;
  int n = m.first_count;
  if (second_count >= m.first_count) {
    wedge.eps1 = eps_first;
    wedge.eps2 = eps_second;
  } else {
    wedge.eps1 = eps_second;
    wedge.eps2 = eps_first;
    n = second_count;
  }
  wedge.interface_angle = (std::fabs(theta_f) < ANGLE_TOLERANCE_F && n == 2) ? PI_F : HALF_PI_F;
  return true;
}

// The edge word of the wedge along axis a: kind, axis and both quantised
// weights; 0 for an edge that is neither a knife nor a right angle.
uint32_t wedge_word(int a, const WedgeDescriptor& wedge) {
  const float theta_f = wedge.angle;
  uint32_t kind = 0;
  if (std::fabs(theta_f) < ANGLE_TOLERANCE_F) {
    kind = EDGE_KIND_KNIFE;
  } else if (std::fabs(static_cast<double>(theta_f) - HALF_PI) < ANGLE_TOLERANCE) {
    kind = EDGE_KIND_RIGHT_ANGLE;
  } else {
    return 0;
  }
  const float dielectric = wedge_singularity_factor(wedge, false);
  const float geometric = wedge_singularity_factor(wedge, true);
  return kind | (static_cast<uint32_t>(a) << EDGE_AXIS_SHIFT) |
         (quantise_edge_weight(dielectric) << EDGE_DIELECTRIC_SHIFT) |
         (quantise_edge_weight(geometric) << EDGE_GEOMETRIC_SHIFT);
}

// The edge word of node (i, j, k); 0 when no edge is found there.
uint32_t node_edge_word(const NodeContext& ctx, int64_t i, int64_t j, int64_t k) {
  const Simulation& sim = ctx.sim;
  const int64_t node[3] = {i, j, k};

  NodeSamples s;
  if (!gather_node_samples(ctx, node, s)) return 0;
  // Only where the samples differ and the metal's correction is enabled.
  if (one_code(s.code) || !correction_enabled(sim.subpixel_method, s.metal)) return 0;
  place_node_samples(ctx, node, s);
  const Geometry& g = *sample_structure(sim, s.metal_structure).geometry;
  relabel_onto_metal(sim, g, s);
  // Relabelled into one medium: no interface, no edge.
  if (one_code(s.code)) return 0;

  const AlignedEdge edge = edge_at_node(sim, g, s);
  if (!edge.found || !edge_runs_through(sim, g, edge, s)) return 0;
  if (metal_continues_across_period(sim, edge.axis, s)) return 0;
  const float theta_f = edge_angle(edge, s);

  QuadrantMedia media;
  if (!quadrant_media(ctx, node, edge.axis, theta_f, media)) return 0;
  WedgeDescriptor wedge;
  if (!describe_wedge(ctx, node, edge.axis, theta_f, media, wedge)) return 0;
  return wedge_word(edge.axis, wedge);
}

}  // namespace

float wedge_singularity_factor(const WedgeDescriptor& d, bool geometric_only) {
  const float theta = d.angle;
  if (static_cast<double>(theta) - PI >= -ANGLE_TOLERANCE) return 0.0f;
  const float nu = static_cast<float>(PI / (2.0 * PI - static_cast<double>(theta)));
  const float g = singularity_weight(nu);
  if (geometric_only) return g;
  if (std::fabs(d.interface_angle) < ANGLE_TOLERANCE_F) return g;
  if (std::fabs(static_cast<double>(theta) - HALF_PI) < ANGLE_TOLERANCE) {
    const float sum = d.eps1 + d.eps2;
    const double s = 1.0 - (0.5 * static_cast<double>(d.eps2)) / static_cast<double>(sum);
    const double nu_wedge = TWO_OVER_PI * std::asin(std::sqrt(s));
    return singularity_weight(static_cast<float>(nu_wedge));
  }
  if (std::fabs(theta) < ANGLE_TOLERANCE_F &&
      std::fabs(static_cast<double>(d.interface_angle) - HALF_PI) < ANGLE_TOLERANCE) {
    const float difference = d.eps2 - d.eps1;
    const float sum = d.eps2 + d.eps1;
    const double nu_knife =
        std::acos(0.5 * static_cast<double>(difference) / static_cast<double>(sum)) / PI;
    return singularity_weight(static_cast<float>(nu_knife));
  }
  return g;
}

uint32_t quantise_edge_weight(float weight) {
  const float scaled = weight * 1024.0f + 0.5f;
  // Truncation toward zero; a value beyond the 64-bit range (or NaN) never
  // fits the field.
  if (!(std::fabs(scaled) < 9.2e18f)) return 0;
  const int64_t q = static_cast<int64_t>(scaled);
  return (q >= 0 && q < 1024) ? static_cast<uint32_t>(q) : 0u;
}

void edge_singularity_pass(const EdgeSingularityJob& job) {
  NodeContext ctx{*job.sim,
                  *job.grid,
                  *job.coords,
                  *job.conformal,
                  *job.mid_frequency,
                  job.num_cells,
                  {job.node_range[0][0], job.node_range[1][0], job.node_range[2][0]}};
  ConformalMetalData& data = *job.conformal;
  for_each_job_index(job.loop, [&](int64_t i, int64_t j, int64_t k) {
    const uint32_t word = node_edge_word(ctx, i, j, k);
    if (word != 0) {
      data.edge_word(data.node_position(i - ctx.low[0], j - ctx.low[1], k - ctx.low[2])) = word;
    }
  });
}

}  // namespace vexlam
