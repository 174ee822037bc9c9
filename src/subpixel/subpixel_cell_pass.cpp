#include "subpixel/subpixel_cell_pass.h"

#include <cmath>
#include <cstdint>

#include "common/constants.h"
#include "common/fatal_error.h"
#include "common/tolerance.h"
#include "geometry/geometry.h"
#include "model/medium_index.h"
#include "model/medium_model.h"
#include "model/simulation.h"
#include "subpixel/cell_material_record.h"
#include "subpixel/cell_pass_job.h"
#include "subpixel/coefficient_sink.h"
#include "subpixel/collapse_order.h"
#include "subpixel/extrusion_clipping.h"
#include "subpixel/fraction_integrator.h"
#include "subpixel/interface_integration.h"
#include "subpixel/metal_sample.h"
#include "subpixel/structure_rasterizer.h"
#include "subpixel/subpixel_settings.h"

namespace vexlam {

namespace {

constexpr int SAMPLES = 11;
constexpr int ELECTRIC = 0;
constexpr int MAGNETIC = 1;

constexpr float CLOSED_SIDE = 0.00048828125f;            // 2^-11
constexpr float OPEN_SIDE = 0.99999988079071044921875f;  // just below 1
constexpr float NO_EDGE_ANGLE = PI_F;                    // no edge applies

// Everything the pass reads, gathered once per call.
struct PassContext {
  const Simulation& sim;
  const StructureIndexGrid& grid;
  const GridCoordinates& coords;
  const ConformalMetalData& conformal;
  const SubpixelSettings& settings;
  const SubpixelMethods& methods;
  int64_t low[3];
  // Flat index-grid offset of every element sample from the sample of the
  // cell's own node (i, j, k) with halves (0, 0, 0): the grid is regular, so
  // the offsets are the same for every cell.
  int64_t sample_offset[2][3][SAMPLES];
  // The distinct offsets among those of the elements the pass reads (the
  // electric ones, and the magnetic ones when the mu terms are wanted).
  int64_t cell_offset[2 * 3 * SAMPLES];
  int cell_offsets;
};

void fill_sample_offsets(PassContext& ctx) {
  const int64_t stride[3] = {ctx.grid.dims[1] * ctx.grid.dims[2], ctx.grid.dims[2], 1};
  for (int pass = 0; pass < 2; ++pass)
    for (int c = 0; c < 3; ++c)
      for (int n = 0; n < SAMPLES; ++n) {
        const StencilRow& row = CELL_STENCIL[pass][c][n];
        int64_t offset = 0;
        for (int a = 0; a < 3; ++a)
          offset += (2 * static_cast<int64_t>(row.node[a]) + row.half[a]) * stride[a];
        ctx.sample_offset[pass][c][n] = offset;
      }
  const int passes = (ctx.sim.has_pmc || ctx.sim.has_conformal_metal) ? 2 : 1;
  ctx.cell_offsets = 0;
  for (int pass = 0; pass < passes; ++pass)
    for (int c = 0; c < 3; ++c)
      for (int n = 0; n < SAMPLES; ++n) {
        const int64_t offset = ctx.sample_offset[pass][c][n];
        bool seen = false;
        for (int q = 0; q < ctx.cell_offsets; ++q) seen = seen || ctx.cell_offset[q] == offset;
        if (!seen) ctx.cell_offset[ctx.cell_offsets++] = offset;
      }
}

// Per-component working data, all on the stack.
struct ComponentSamples {
  int32_t t[SAMPLES];      // structure index per sample, -1 for none
  uint16_t code[SAMPLES];  // medium code per sample; MEDIUM_INDEX_NONE once removed
  bool one_structure;
  bool anisotropic_present;
};

// The code of sample structure t (-1: none) for the electric component c:
// a PMC is background for the electric field, a medium that is PEC along c
// is PEC.
uint16_t electric_code(const Simulation& sim, int32_t t, int c) {
  if (t < 0) return MEDIUM_INDEX_BACKGROUND;
  const uint16_t m = sample_medium(sim, t);
  if (m == MEDIUM_INDEX_PMC) return MEDIUM_INDEX_BACKGROUND;
  return is_pec_medium(sim, m, c) ? MEDIUM_INDEX_PEC : m;
}

// The code for a magnetic component: PMC or background.
uint16_t magnetic_code(const Simulation& sim, int32_t t) {
  return (t >= 0 && sample_medium(sim, t) == MEDIUM_INDEX_PMC) ? MEDIUM_INDEX_PMC
                                                               : MEDIUM_INDEX_BACKGROUND;
}

// Flat index-grid position of the sample of node (i, j, k) with halves
// (0, 0, 0), the base of the sample offsets.
int64_t base_sample(const StructureIndexGrid& grid, int64_t i, int64_t j, int64_t k) {
  return grid.flat_index(grid.sample_index(0, i, 0), grid.sample_index(1, j, 0),
                         grid.sample_index(2, k, 0));
}

// The value of every sample that the elements of cell (i, j, k) read when
// they all hold one (a structure index, or -1 for none), else MIXED_CELL.
constexpr int32_t MIXED_CELL = INT32_MIN;
int32_t single_structure_of_cell(const PassContext& ctx, int64_t i, int64_t j, int64_t k) {
  const int32_t* samples = ctx.grid.samples.data() + base_sample(ctx.grid, i, j, k);
  const int32_t t = samples[ctx.cell_offset[0]];
  for (int q = 1; q < ctx.cell_offsets; ++q) {
    if (samples[ctx.cell_offset[q]] != t) return MIXED_CELL;
  }
  return t;
}

// What gather_samples finds when all the samples hold t: t and its code
// everywhere, one structure, anisotropic when that code is.
void fill_single_structure(const PassContext& ctx, int pass, int c, int32_t t,
                           ComponentSamples& s) {
  const uint16_t code = pass == ELECTRIC ? electric_code(ctx.sim, t, c) : magnetic_code(ctx.sim, t);
  for (int n = 0; n < SAMPLES; ++n) {
    s.t[n] = t;
    s.code[n] = code;
  }
  s.one_structure = true;
  s.anisotropic_present = pass == ELECTRIC && is_uniform_medium(ctx.sim, code, FULLY_ANISOTROPIC);
}

void gather_samples(const PassContext& ctx, int pass, int c, int64_t i, int64_t j, int64_t k,
                    ComponentSamples& s) {
  const StructureIndexGrid& grid = ctx.grid;
  const int64_t base = base_sample(grid, i, j, k);
  const int64_t* offsets = ctx.sample_offset[pass][c];
  s.one_structure = true;
  s.anisotropic_present = false;
  // Neighbouring samples mostly share their structure: its code is worked
  // out once per run of equal indices.
  int32_t last_t = INT32_MIN;
  uint16_t last_code = MEDIUM_INDEX_NONE;
  bool last_anisotropic = false;
  for (int n = 0; n < SAMPLES; ++n) {
    const int32_t t = grid.samples[static_cast<size_t>(base + offsets[n])];
    s.t[n] = t;
    if (t != s.t[0]) s.one_structure = false;
    if (t != last_t) {
      last_t = t;
      if (pass == ELECTRIC) {
        last_code = electric_code(ctx.sim, t, c);
        last_anisotropic = is_uniform_medium(ctx.sim, last_code, FULLY_ANISOTROPIC);
      } else {
        last_code = magnetic_code(ctx.sim, t);
        last_anisotropic = false;
      }
    }
    s.code[n] = last_code;
    s.anisotropic_present = s.anisotropic_present || last_anisotropic;
  }
}

bool is_edge_angle(float angle) {
  return std::fabs(angle) < ANGLE_TOLERANCE_F ||
         std::fabs(static_cast<double>(angle) - HALF_PI) < static_cast<double>(ANGLE_TOLERANCE_F);
}

// The record that the index word of face (cell, axis) points to; the word
// must have one.
const ConformalFaceRecord& face_record(const ConformalMetalData& data, int64_t li, int64_t lj,
                                       int64_t lk, int axis) {
  const int64_t cell[3] = {li, lj, lk};
  return data.records[face_record_position(data, cell, axis)];
}

// The electric field along the edge shared by up to four conformal faces:
// the first flagged face whose side is not fully open settles the component
// (a partly open side makes PEC the second medium, standing for the face's
// metal); the smallest edge angle among them gives the wedge value. Returns
// whether the component is settled.
bool conformal_reading(const PassContext& ctx, int c, int64_t li, int64_t lj, int64_t lk,
                       ComponentMaterial& b) {
  const ConformalMetalData& data = ctx.conformal;
  if (!data.flag_bytes.holds(li, lj, lk)) {
    fatal_internal_error(
        "the per-cell pass read the conformal flags of cell (%lld, %lld, %lld) of "
        "the span, outside the conformal data",
        static_cast<long long>(li), static_cast<long long>(lj), static_cast<long long>(lk));
  }
  const int64_t p = data.cell_position(li, lj, lk);
  float alpha = NO_EDGE_ANGLE;
  float omega = 0.0f;
  bool settled = false;
  for (int q = 0; q < 4; ++q) {
    if (data.flag_byte(p, c, q) == 0) continue;
    int64_t cell[3];
    const int axis = slot_face(c, q, li, lj, lk, cell);
    const ConformalFaceRecord& r = face_record(data, cell[0], cell[1], cell[2], axis);
    if (r.edge_axis != c && r.edge_angle < alpha) {
      alpha = r.edge_angle;
      omega = r.dielectric_weight;
    }
    if (settled) continue;
    const float side = r.side_values[q];
    if (side <= OPEN_SIDE) {
      settled = true;
      if (side < CLOSED_SIDE) {
        b.first_medium = MEDIUM_INDEX_PEC;
        b.second_medium = MEDIUM_INDEX_NONE;
        b.fraction = 0.0f;
      } else {
        b.first_medium = r.side_media[q];
        b.second_medium = MEDIUM_INDEX_PEC;
        b.fraction = 1.0f - side;
        b.conformal_metal = r.medium;
      }
    }
  }
  b.wedge_value = is_edge_angle(alpha) ? omega : 0.0f;
  return settled;
}

// A component whose samples all lie in one structure (or in none).
void uniform_rule(const PassContext& ctx, int pass, int c, int32_t t, ComponentMaterial& b) {
  b.second_medium = MEDIUM_INDEX_NONE;
  b.fraction = 0.0f;
  if (t < 0) {
    b.first_medium = MEDIUM_INDEX_BACKGROUND;
    return;
  }
  const uint16_t m = sample_medium(ctx.sim, t);
  if (pass == MAGNETIC) {
    b.first_medium = m == MEDIUM_INDEX_PMC ? MEDIUM_INDEX_PMC : MEDIUM_INDEX_BACKGROUND;
    return;
  }
  if (is_pec_medium(ctx.sim, m, c) || (is_uniform_medium(ctx.sim, m, LOSSY_METAL) &&
                                       ctx.methods.lossy_metal == SUBPIXEL_SURFACE_IMPEDANCE)) {
    b.first_medium = MEDIUM_INDEX_PEC;
  } else if (m == MEDIUM_INDEX_PMC) {
    b.first_medium = MEDIUM_INDEX_BACKGROUND;
  } else {
    b.first_medium = m;
  }
}

// Media sharing a subpixel identifier become one: the medium of the highest
// structure index among the samples (the first such sample on a tie).
void merge_custom_media(const Simulation& sim, ComponentSamples& s) {
  uint64_t ids[SAMPLES];
  uint16_t media[SAMPLES];
  int32_t owners[SAMPLES];
  int entries = 0;
  uint64_t sample_id[SAMPLES];
  for (int n = 0; n < SAMPLES; ++n) {
    sample_id[n] = 0;
    const MediumModel* m = medium_at_index(sim.media, s.code[n]);
    if (!m || m->subpixel_identifier == 0) continue;
    const uint64_t id = m->subpixel_identifier;
    sample_id[n] = id;
    int e = 0;
    while (e < entries && ids[e] != id) ++e;
    if (e == entries) {
      ids[e] = id;
      media[e] = s.code[n];
      owners[e] = s.t[n];
      ++entries;
    } else if (s.t[n] > owners[e]) {
      media[e] = s.code[n];
      owners[e] = s.t[n];
    }
  }
  for (int n = 0; n < SAMPLES; ++n) {
    if (sample_id[n] == 0) continue;
    int e = 0;
    while (ids[e] != sample_id[n]) ++e;
    s.code[n] = media[e];
  }
}

// Distinct codes and priorities over the samples not removed.
struct Reduction {
  uint16_t first;
  uint16_t second;
  int count;         // 1, 2, or 3 for three or more
  int32_t s_first;   // highest structure index among the samples coded `first`
  int32_t s_second;  // highest among the others (-1 when none)
  int32_t ref;       // first sample holding the highest structure index
};

// Reduction over `n` points given by their indices into the component's
// samples (the whole element or a sub-element).
Reduction reduce(const ComponentSamples& s, const int* points, int n) {
  Reduction r{s.code[points[0]], MEDIUM_INDEX_NONE, 1, -1, -1, -1};
  uint16_t distinct[3] = {r.first, 0, 0};
  int32_t best = INT32_MIN;
  for (int p = 0; p < n; ++p) {
    const int at = points[p];
    const uint16_t code = s.code[at];
    if (code == MEDIUM_INDEX_NONE) continue;
    if (code == r.first) {
      if (s.t[at] > r.s_first) r.s_first = s.t[at];
    } else {
      if (r.second == MEDIUM_INDEX_NONE) r.second = code;
      if (s.t[at] > r.s_second) r.s_second = s.t[at];
    }
    if (r.count < 3) {
      bool seen = false;
      for (int d = 0; d < r.count; ++d) seen = seen || distinct[d] == code;
      if (!seen) distinct[r.count++] = code;
    }
    if (s.t[at] > best) {
      best = s.t[at];
      r.ref = p;
    }
  }
  return r;
}

constexpr int ALL_SAMPLES[SAMPLES] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

bool is_conductor_code(uint16_t code) {
  return code == MEDIUM_INDEX_PEC || code == MEDIUM_INDEX_PMC;
}

// Staircased metal: the metal wins when it reaches the middle of a side of
// the element's cross-section.
void face_centre_rule(int pass, const ComponentSamples& s, const Reduction& r,
                      ComponentMaterial& b) {
  bool metal = false;
  for (int n = 7; n <= 10; ++n) metal = metal || is_conductor_code(s.code[n]);
  if (metal) {
    b.first_medium = pass == ELECTRIC ? MEDIUM_INDEX_PEC : MEDIUM_INDEX_PMC;
  } else {
    b.first_medium = is_conductor_code(r.first) ? r.second : r.first;
  }
  b.second_medium = MEDIUM_INDEX_NONE;
  b.fraction = 0.0f;
}

void sample_position(const PassContext& ctx, int pass, int c, int64_t i, int64_t j, int64_t k,
                     int n, Point3& out) {
  double p[3];
  stencil_position(ctx.coords, i, j, k, CELL_STENCIL[pass][c][n], p);
  out = Point3{p[0], p[1], p[2]};
}

// A raw position moved as the geometry queries see it: clamped into the
// clipping bounds, then wrapped periodically.
Point3 query_position(const Simulation& sim, const Point3& raw) {
  Point3 q = raw;
  clamp_to_clipping_bounds(sim.extrusion_clipping, q);
  Point3 shift;
  wrap_periodic_point(shift, sim, q);
  return q;
}

// HeuristicPECStaircasing: a component normal to the metal surface takes
// the medium at an end of its segment.
void normal_axis_rule(const PassContext& ctx, int pass, int c, int64_t i, int64_t j, int64_t k,
                      const ComponentSamples& s, const Reduction& r, ComponentMaterial& b) {
  b.second_medium = MEDIUM_INDEX_NONE;
  b.fraction = 0.0f;
  // The surface normals are asked for even when the location is outside the
  // metal, so a sheet that cannot answer a 2D query ends the run here too.
  Point3 p0;
  sample_position(ctx, pass, c, i, j, k, 0, p0);
  const Point3 p = query_position(ctx.sim, p0);
  const double tol = point_tolerance(p);

  int32_t nearest = -1;
  double nearest_distance = 1e20;
  for (int n = 0; n < SAMPLES; ++n) {
    if (s.t[n] < 0) continue;
    const Geometry& g = *sample_structure(ctx.sim, s.t[n]).geometry;
    Point3 normal;
    double d = 1.0;
    bool unambiguous = true;
    surface_normal_world(normal, g, p, d, unambiguous, g.axis != c, tol);
    if (std::fabs(d) < nearest_distance) {
      nearest_distance = std::fabs(d);
      nearest = s.t[n];
    }
  }
  Point3 normal;
  if (nearest >= 0) {
    const Geometry& g = *sample_structure(ctx.sim, nearest).geometry;
    double d = 1.0;
    bool unambiguous = true;
    surface_normal_world(normal, g, p, d, unambiguous, g.axis != c, tol);
  }
  normal = drop_clipped_normal_components(ctx.sim.extrusion_clipping, normal, p0);
  if (!is_conductor_code(r.first)) {
    b.first_medium = r.first;
    return;
  }

  int axis = 0;
  if (length(normal) > FLOAT_EPSILON) {
    const double ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    axis = (ax > ay && ax > az) ? 0 : (ay > az ? 1 : 2);
  }
  if (axis == c) {
    uint16_t m = r.first;
    if (s.code[1] < m) m = s.code[1];
    if (s.code[2] < m) m = s.code[2];
    b.first_medium = m;
  } else {
    b.first_medium = r.first;
  }
}

void fully_anisotropic_rule(const Simulation& sim, const ComponentSamples& s,
                            ComponentMaterial& b) {
  if (is_uniform_medium(sim, s.code[1], FULLY_ANISOTROPIC) ||
      is_uniform_medium(sim, s.code[2], FULLY_ANISOTROPIC)) {
    b.first_medium = s.code[1];
    b.second_medium = s.code[2];
    b.fraction = 0.5f;
    return;
  }
  b.first_medium = is_uniform_medium(sim, s.code[0], FULLY_ANISOTROPIC) ? s.code[1] : s.code[0];
  b.second_medium = MEDIUM_INDEX_NONE;
  b.fraction = 0.0f;
}

bool is_sheet(const Simulation& sim, int32_t t, int c) {
  if (t < 0) return false;
  const Geometry& g = *sample_structure(sim, t).geometry;
  return g.is_2d && g.axis != c;
}

// Copies the chosen points of the element into the sub-element arrays.
template <int N>
struct SubElement {
  int32_t t[N];
  uint16_t code[N];
  Point3 raw[N];
  Point3 query[N];
  SamplePoint points[N];
};

// Where the samples of an electric component's element lie: as the stencil
// places them and as the geometry queries see them.
struct ElementPositions {
  Point3 raw[SAMPLES];
  Point3 query[SAMPLES];
};

// The positions of the element of E_c of cell (i, j, k).
void element_positions(const PassContext& ctx, int c, int64_t i, int64_t j, int64_t k,
                       ElementPositions& pos) {
  for (int n = 0; n < SAMPLES; ++n) {
    sample_position(ctx, ELECTRIC, c, i, j, k, n, pos.raw[n]);
    pos.query[n] = query_position(ctx.sim, pos.raw[n]);
  }
}

// An integrator's measurement of an interface: the share and normal on the
// side of the highest structure met, and whether that structure holds the
// element's second medium.
struct InterfaceMeasurement {
  FractionNormal result;
  bool top_is_second = false;
};

// A 2D sheet across the component (`sheet_second`: the sheet is the second
// medium's structure): the share over the face through the component's
// location parallel to the sheet. Returns false, measuring nothing, when
// that face holds a single medium.
bool measure_sheet_face(const PassContext& ctx, int c, const ComponentSamples& s,
                        const Reduction& r, bool sheet_second, const ElementPositions& pos,
                        InterfaceMeasurement& m) {
  const Simulation& sim = ctx.sim;
  const int32_t sheet = sheet_second ? r.s_second : r.s_first;
  const int sheet_axis = sample_structure(sim, sheet).geometry->axis;
  const int g = sheet_axis == (c + 1) % 3 ? 7 : 8;
  const int h = sheet_axis == (c + 1) % 3 ? 9 : 10;
  const int face[5] = {0, 1, g, 2, h};
  uint16_t element_second = MEDIUM_INDEX_NONE;
  bool differs = false;
  for (int p = 0; p < 5; ++p) {
    if (s.code[face[p]] != s.code[0]) {
      element_second = s.code[face[p]];
      differs = true;
    }
  }
  if (!differs || element_second == MEDIUM_INDEX_NONE) return false;
  const Reduction fr = reduce(s, face, 5);
  const int32_t top = fr.s_first < fr.s_second ? fr.s_second : fr.s_first;
  m.top_is_second = fr.s_first < fr.s_second;
  SubElement<5> e;
  for (int p = 0; p < 5; ++p) {
    e.t[p] = s.t[face[p]];
    e.code[p] = s.code[face[p]];
    e.raw[p] = pos.raw[face[p]];
    e.query[p] = pos.query[face[p]];
  }
  evaluate_integrator(m.result, face_integrator(ctx.settings), sim, ctx.settings.scheme, e.t,
                      fr.ref, e.code, c, sample_structure(sim, top), e.raw, e.query, e.points);
  return true;
}

// The share over the whole element of two media.
void measure_volume(const PassContext& ctx, int c, const ComponentSamples& s, const Reduction& r,
                    const ElementPositions& pos, InterfaceMeasurement& m) {
  const Simulation& sim = ctx.sim;
  const int32_t top = r.s_first < r.s_second ? r.s_second : r.s_first;
  m.top_is_second = r.s_first < r.s_second;
  SamplePoint points[SAMPLES];
  evaluate_integrator(m.result, volume_integrator(ctx.settings), sim, ctx.settings.scheme, s.t,
                      r.ref, s.code, c, sample_structure(sim, top), pos.raw, pos.query, points);
}

// Stores the second medium's share and the unit interface normal (x when
// the integrator found none), both turned over when the measurement was
// taken on the first medium's side.
void store_second_share(const InterfaceMeasurement& m, ComponentMaterial& b) {
  Point3 n = m.result.normal;
  const double len = length(n);
  if (len > FLOAT_EPSILON) {
    n = n * (1.0 / len);
  } else {
    n = Point3{1.0, 0.0, 0.0};
  }
  double f = m.result.fraction;
  if (!m.top_is_second) {
    f = 1.0 - f;
    n = -n;
  }
  b.fraction = static_cast<float>(f);
  b.normal[0] = static_cast<float>(n.x);
  b.normal[1] = static_cast<float>(n.y);
  b.normal[2] = static_cast<float>(n.z);
}

// Contour-path averaging: the second medium's share of the component's own
// edge, samples 0, 1, 2, into b.edge_fraction. Samples removed by the metal
// reduction take no part in the priorities, so the edge fraction measures
// the dielectric, not the removed metal.
void store_edge_share(const PassContext& ctx, int c, const ComponentSamples& s,
                      const ElementPositions& pos, ComponentMaterial& b) {
  const Simulation& sim = ctx.sim;
  uint16_t edge_second = MEDIUM_INDEX_NONE;
  bool has_second = false;
  if (s.code[2] != s.code[0]) {
    edge_second = s.code[2];
    has_second = true;
  } else if (s.code[1] != s.code[0]) {
    edge_second = s.code[1];
    has_second = true;
  }
  if (!has_second || edge_second == MEDIUM_INDEX_NONE) {
    b.edge_fraction = 0.0f;
    return;
  }
  constexpr int edge[3] = {0, 1, 2};
  const Reduction er = reduce(s, edge, 3);
  const int32_t top = er.s_first < er.s_second ? er.s_second : er.s_first;
  SamplePoint points[3];
  const double g =
      evaluate_integrator(edge_integrator(ctx.settings), sim, ctx.settings.scheme, s.t, er.ref,
                          s.code, c, sample_structure(sim, top), pos.raw, pos.query, points);
  b.edge_fraction = static_cast<float>(er.s_first < er.s_second ? g : 1.0 - g);
}

// The fraction of the second medium (and the interface normal) over the
// element of two media, and for contour-path averaging along the edge.
void integrated_interface(const PassContext& ctx, int c, int64_t i, int64_t j, int64_t k,
                          const ComponentSamples& s, const Reduction& r, ComponentMaterial& b) {
  const Simulation& sim = ctx.sim;
  b.first_medium = r.first;
  b.second_medium = r.second;

  ElementPositions pos;
  element_positions(ctx, c, i, j, k, pos);

  InterfaceMeasurement m;
  const bool sheet_a = is_sheet(sim, r.s_first, c);
  const bool sheet_b = is_sheet(sim, r.s_second, c);
  if (sheet_a || sheet_b) {
    if (!measure_sheet_face(ctx, c, s, r, sheet_b, pos, m)) {
      b.second_medium = MEDIUM_INDEX_NONE;
      b.fraction = 0.0f;
      return;
    }
  } else {
    measure_volume(ctx, c, s, r, pos, m);
  }
  store_second_share(m, b);

  if (ctx.methods.dielectric == SUBPIXEL_CONTOUR_PATH_AVERAGING) {
    store_edge_share(ctx, c, s, pos, b);
  }
}

// Media sharing a subpixel identifier become one, unless the samples hold
// one code already.
void merge_identified_media(const Simulation& sim, ComponentSamples& s) {
  bool all_equal = true;
  for (int n = 1; n < SAMPLES; ++n) all_equal = all_equal && s.code[n] == s.code[0];
  if (!all_equal) merge_custom_media(sim, s);
}

// Conformal PEC and surface-impedance metal are represented by the
// conformal data: their samples leave the element (their codes become
// MEDIUM_INDEX_NONE). Returns true when the component's own location left
// with them: the component is then the conductor.
bool remove_conformal_metal(const PassContext& ctx, ComponentSamples& s) {
  const SubpixelMethods& methods = ctx.methods;
  const bool pec_conformal = methods.pec == SUBPIXEL_PEC_CONFORMAL;
  const bool lossy_impedance = methods.lossy_metal == SUBPIXEL_SURFACE_IMPEDANCE;
  bool pec_sample[SAMPLES];
  bool lossy_sample[SAMPLES];
  bool any_pec = false, any_lossy = false;
  for (int n = 0; n < SAMPLES; ++n) {
    pec_sample[n] = s.code[n] == MEDIUM_INDEX_PEC;
    lossy_sample[n] = is_uniform_medium(ctx.sim, s.code[n], LOSSY_METAL);
    any_pec = any_pec || pec_sample[n];
    any_lossy = any_lossy || lossy_sample[n];
  }
  if (!((any_pec && pec_conformal) || (any_lossy && lossy_impedance))) return false;
  for (int n = 0; n < SAMPLES; ++n) {
    if ((pec_conformal && pec_sample[n]) || (lossy_impedance && lossy_sample[n]))
      s.code[n] = MEDIUM_INDEX_NONE;
  }
  return s.code[0] == MEDIUM_INDEX_NONE;
}

// An electric component whose element meets more than one structure: the
// rule chosen by the media left in it and the methods of their classes.
void mixed_element_rule(const PassContext& ctx, int c, int64_t i, int64_t j, int64_t k,
                        const ComponentSamples& s, ComponentMaterial& b) {
  const SubpixelMethods& methods = ctx.methods;
  bool pec_present = false;
  for (int n = 0; n < SAMPLES; ++n) pec_present = pec_present || s.code[n] == MEDIUM_INDEX_PEC;
  const Reduction r = reduce(s, ALL_SAMPLES, SAMPLES);
  if (r.count == 1) {
    b.first_medium = s.code[0];
    return;
  }

  if (pec_present && methods.pec == SUBPIXEL_HEURISTIC_PEC_STAIRCASING && !s.anisotropic_present) {
    if (r.count == 2) {
      normal_axis_rule(ctx, ELECTRIC, c, i, j, k, s, r, b);
    } else {
      b.first_medium = s.code[0];
    }
  } else if (pec_present) {
    face_centre_rule(ELECTRIC, s, r, b);
  } else if (s.anisotropic_present) {
    fully_anisotropic_rule(ctx.sim, s, b);
  } else if ((methods.dielectric == SUBPIXEL_STAIRCASING && methods.metal == SUBPIXEL_STAIRCASING &&
              methods.lossy_metal == SUBPIXEL_STAIRCASING) ||
             r.count >= 3) {
    b.first_medium = s.code[0];
  } else {
    integrated_interface(ctx, c, i, j, k, s, r, b);
  }
}

// The material of E_c at cell (i, j, k): the conformal data where it
// settles the component, else the rule for one structure or for several.
void electric_component(const PassContext& ctx, int c, int64_t i, int64_t j, int64_t k,
                        int32_t single, ComponentMaterial& b) {
  ComponentSamples s;
  if (single != MIXED_CELL) {
    fill_single_structure(ctx, ELECTRIC, c, single, s);
  } else {
    gather_samples(ctx, ELECTRIC, c, i, j, k, s);
  }
  const Simulation& sim = ctx.sim;

  if (sim.has_conformal_metal && !s.anisotropic_present &&
      conformal_reading(ctx, c, i - ctx.low[0], j - ctx.low[1], k - ctx.low[2], b)) {
    return;
  }
  if (s.one_structure) {
    uniform_rule(ctx, ELECTRIC, c, s.t[0], b);
    return;
  }
  if (sim.has_subpixel_identifiers) merge_identified_media(sim, s);
  if (!s.anisotropic_present && remove_conformal_metal(ctx, s)) {
    b.first_medium = MEDIUM_INDEX_PEC;
    b.fraction = 0.0f;
    return;
  }
  mixed_element_rule(ctx, c, i, j, k, s, b);
}

void magnetic_component(const PassContext& ctx, int c, int64_t i, int64_t j, int64_t k,
                        int32_t single, ComponentMaterial& b) {
  const Simulation& sim = ctx.sim;
  if (sim.has_conformal_metal) {
    const ConformalMetalData& data = ctx.conformal;
    const int64_t li = i - ctx.low[0], lj = j - ctx.low[1], lk = k - ctx.low[2];
    if (!data.index_words.holds(li, lj, lk)) {
      fatal_internal_error(
          "the per-cell pass read the conformal index of cell (%lld, %lld, %lld) "
          "of the span, outside the conformal data",
          static_cast<long long>(li), static_cast<long long>(lj), static_cast<long long>(lk));
    }
    const uint32_t w = data.index_word(data.cell_position(li, lj, lk), c);
    if (w & CONFORMAL_CLOSED_BIT) {
      b.first_medium = MEDIUM_INDEX_PMC;
      b.fraction = 0.0f;
      return;
    }
    if (w & CONFORMAL_RECORD_BIT) {
      const ConformalFaceRecord& r = face_record(data, li, lj, lk, c);
      b.fraction = r.fraction;
      b.first_medium = r.medium;
      b.lossy_weight = r.lossy_weight;
      b.wedge_value = is_edge_angle(r.edge_angle) ? r.geometric_weight : 0.0f;
      return;
    }
  }
  ComponentSamples s;
  if (single != MIXED_CELL) {
    fill_single_structure(ctx, MAGNETIC, c, single, s);
  } else {
    gather_samples(ctx, MAGNETIC, c, i, j, k, s);
  }
  if (s.one_structure) {
    uniform_rule(ctx, MAGNETIC, c, s.t[0], b);
    return;
  }
  const Reduction r = reduce(s, ALL_SAMPLES, SAMPLES);
  if (r.count == 1) {
    b.first_medium = s.code[0];
    return;
  }
  if (ctx.methods.pmc == SUBPIXEL_HEURISTIC_PEC_STAIRCASING) {
    normal_axis_rule(ctx, MAGNETIC, c, i, j, k, s, r, b);
  } else {
    face_centre_rule(MAGNETIC, s, r, b);
  }
}

// The record of the last cell that lay inside one structure, kept by each
// thread. Without conformal metal such a cell's record depends on that
// structure alone (every component takes the one-structure rule), so the
// next cells inside it, mostly its neighbours along z, reuse the record.
struct SingleStructureRecord {
  int32_t structure = MIXED_CELL;
  CellMaterialRecord record;
};

void process_cell(const PassContext& ctx, CoefficientSink& sink, int64_t i, int64_t j, int64_t k,
                  SingleStructureRecord& last) {
  // Most cells lie well inside one structure (or outside all): one look at
  // the samples of all their elements spares the per-component gathering.
  const int32_t single = single_structure_of_cell(ctx, i, j, k);
  const bool reusable = single != MIXED_CELL && !ctx.sim.has_conformal_metal;
  if (reusable && single == last.structure) {
    sink.process_cell(i, j, k, last.record);
    return;
  }
  CellMaterialRecord record;
  for (int c = 0; c < 3; ++c) {
    electric_component(ctx, c, i, j, k, single, record.blocks[RECORD_E + c]);
  }
  if (ctx.sim.has_pmc || ctx.sim.has_conformal_metal) {
    for (int c = 0; c < 3; ++c) {
      magnetic_component(ctx, c, i, j, k, single, record.blocks[RECORD_H + c]);
    }
  }
  if (reusable) {
    last.structure = single;
    last.record = record;
  }
  sink.process_cell(i, j, k, record);
}

}  // namespace

void subpixel_cell_pass(const CellPassJob& job) {
  PassContext ctx{*job.sim,
                  *job.grid,
                  *job.coords,
                  *job.conformal,
                  *job.settings,
                  job.sim->subpixel_method,
                  {job.grid->span_low(0), job.grid->span_low(1), job.grid->span_low(2)},
                  {},
                  {},
                  0};
  fill_sample_offsets(ctx);
  CoefficientSink& sink = *job.sink;
  SingleStructureRecord last;
  for_each_job_index(job.loop, [&ctx, &sink, &last](int64_t i, int64_t j, int64_t k) {
    process_cell(ctx, sink, i, j, k, last);
  });
}

}  // namespace vexlam
