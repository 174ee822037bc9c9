#include "subpixel/conformal_metal_pass.h"

#include <cmath>
#include <cstdint>
#include <new>

#include "common/constants.h"
#include "common/fatal_error.h"
#include "common/tolerance.h"
#include "geometry/geometry.h"
#include "model/medium_model.h"
#include "model/simulation.h"
#include "subpixel/edge_singularity_pass.h"
#include "subpixel/extrusion_clipping.h"
#include "subpixel/fraction_integrator.h"
#include "subpixel/interface_integration.h"
#include "subpixel/metal_sample.h"
#include "subpixel/simplex_evaluation.h"
#include "subpixel/stencils.h"
#include "subpixel/structure_rasterizer.h"
#include "subpixel/subpixel_settings.h"

namespace vexlam {

namespace {

constexpr int FACE_SAMPLES = 9;
constexpr float NO_EDGE_ANGLE = PI_F;  // no edge applies to the face
constexpr float RIGHT_ANGLE = HALF_PI_F;
constexpr float NEARLY_ONE = 0.99999988f;
constexpr double MIN_COS = 0.001;

struct FaceContext {
  const Simulation& sim;
  const StructureIndexGrid& grid;
  const SubpixelSettings& settings;
  const GridCoordinates& coords;
  ConformalMetalData& data;
  const SubpixelMethods& methods;
  int64_t low[3];
};

// The nine samples of one face.
struct FaceSamples {
  int32_t t[FACE_SAMPLES];
  uint16_t code[FACE_SAMPLES];
  bool metal[FACE_SAMPLES];
  uint16_t label[FACE_SAMPLES];
  Point3 raw[FACE_SAMPLES];
  Point3 query[FACE_SAMPLES];
};

// The metal edge that the face's corner nodes carry.
struct CornerEdge {
  int32_t axis = 0;
  float angle = NO_EDGE_ANGLE;
  float dielectric_weight = 0.0f;
  float geometric_weight = 0.0f;
  bool side_edge = false;
};

CornerEdge corner_edge(const ConformalMetalData& data, const int64_t l[3], int a) {
  const int u = (a + 1) % 3;
  const int v = (a + 2) % 3;
  // Corners 1 to 4: the base node, one step along u, along u and v, along v.
  const int du[4] = {0, 1, 1, 0};
  const int dv[4] = {0, 0, 1, 1};
  uint32_t words[4];
  int carrying[4];
  int count = 0;
  for (int c = 0; c < 4; ++c) {
    int64_t n[3] = {l[0], l[1], l[2]};
    n[u] += du[c];
    n[v] += dv[c];
    words[c] = data.edge_word(data.node_position(n[0], n[1], n[2]));
    if (words[c] & 1u) carrying[count++] = c;
  }
  CornerEdge e;
  if (count != 2) return e;
  const uint32_t w = words[carrying[0]];
  e.axis = static_cast<int32_t>((w >> EDGE_AXIS_SHIFT) & 0x3u);
  e.angle = (w & EDGE_KIND_MASK) == EDGE_KIND_KNIFE ? 0.0f : RIGHT_ANGLE;
  e.dielectric_weight =
      static_cast<float>((w >> EDGE_DIELECTRIC_SHIFT) & EDGE_WEIGHT_MASK) * EDGE_WEIGHT_STEP;
  e.geometric_weight =
      static_cast<float>((w >> EDGE_GEOMETRIC_SHIFT) & EDGE_WEIGHT_MASK) * EDGE_WEIGHT_STEP;
  // Side s runs from corner s to corner (s + 1) mod 4 (0-based) along u for
  // even s and v for odd s.
  const int c0 = carrying[0], c1 = carrying[1];
  int side = -1;
  if (c1 == c0 + 1) side = c0;
  if (c0 == 0 && c1 == 3) side = 3;
  if (side >= 0) {
    const uint32_t axis = static_cast<uint32_t>(side % 2 == 0 ? u : v);
    const uint32_t w1 = words[c1];
    e.side_edge = ((w >> EDGE_AXIS_SHIFT) & 0x3u) == axis &&
                  ((w1 >> EDGE_AXIS_SHIFT) & 0x3u) == axis &&
                  (w & EDGE_KIND_MASK) == (w1 & EDGE_KIND_MASK);
  }
  return e;
}

// Permittivity limit of a side's dielectric: max(1, eps_inf) along the side.
float side_limit(const Simulation& sim, uint16_t code, int axis, int64_t i, int64_t j, int64_t k) {
  const MediumModel* medium = medium_at_index(sim.media, code);
  if (medium == nullptr) return 1.0f;
  const int64_t d =
      medium->data_index(static_cast<int32_t>(i), static_cast<int32_t>(j), static_cast<int32_t>(k));
  const int64_t at = 3 * d + axis;
  if (d < 0 || static_cast<uint64_t>(at) >= medium->eps_inf.size()) {
    fatal_internal_error(
        "cell (%lld, %lld, %lld): %s gave the data point %lld, which it does not hold",
        static_cast<long long>(i), static_cast<long long>(j), static_cast<long long>(k),
        medium_name(*medium), static_cast<long long>(d));
  }
  const float e = medium->eps_inf[static_cast<size_t>(at)];
  return e > 1.0f ? e : 1.0f;
}

// Open share of side s (middle M = sample s + 5, ends B1 = s + 1 and
// B2 = (s + 1) mod 4 + 1) with its limit and dielectric.
void measure_side(const FaceContext& ctx, const FaceSamples& f, int a, int s, int64_t i, int64_t j,
                  int64_t k, ConformalFaceRecord& record) {
  const Simulation& sim = ctx.sim;
  const int w = (a + 1 + (s % 2)) % 3;
  const int pts[3] = {s + 5, s + 1, (s + 1) % 4 + 1};
  float value = 0.0f;
  float limit = 1.0f;
  uint16_t medium = MEDIUM_INDEX_NONE;
  int metal_count = 0;
  bool one_code = true;
  int first_open = -1;
  for (int p : pts) {
    if (f.metal[p]) {
      ++metal_count;
      continue;
    }
    if (first_open < 0) {
      first_open = p;
    } else if (f.code[p] != f.code[first_open]) {
      one_code = false;
    }
  }
  if (metal_count == 3) {
    value = 0.0f;
  } else if (!one_code) {
    if (f.metal[pts[0]]) {
      value = 0.0f;
    } else {
      // The open point of the smallest permittivity limit.
      value = 1.0f;
      bool have = false;
      for (int p : pts) {
        if (f.metal[p]) continue;
        const float e = side_limit(sim, f.code[p], w, i, j, k);
        if (!have || e < limit) {
          limit = e;
          medium = f.code[p];
          have = true;
        }
      }
    }
  } else if (metal_count == 0) {
    value = 1.0f;
    medium = f.code[pts[0]];
    limit = side_limit(sim, medium, w, i, j, k);
  } else {
    int ref = 0;
    for (int n = 1; n < 3; ++n) {
      if (f.t[pts[n]] > f.t[pts[ref]]) ref = n;
    }
    int32_t t3[3];
    uint16_t labels3[3];
    Point3 raw3[3], query3[3];
    SamplePoint points3[3];
    for (int n = 0; n < 3; ++n) {
      t3[n] = f.t[pts[n]];
      labels3[n] = f.label[pts[n]];
      raw3[n] = f.raw[pts[n]];
      query3[n] = f.query[pts[n]];
    }
    const double g =
        evaluate_integrator(edge_integrator(ctx.settings), sim, ctx.settings.scheme, t3, ref,
                            labels3, w, sample_structure(sim, t3[ref]), raw3, query3, points3);
    value = f.metal[pts[ref]] ? 1.0f - static_cast<float>(g) : static_cast<float>(g);
    medium = f.code[first_open];
    limit = side_limit(sim, medium, w, i, j, k);
  }
  record.side_values[s] = value;
  record.side_limits[s] = limit;
  record.side_media[s] = medium;
}

// Surface of the lossy metal seen by one sample: plane value, normal and
// inside flag.
void lossy_sample_point(const FaceContext& ctx, const FaceSamples& f, int a, int r,
                        int32_t top_lossy, int32_t top, bool union_surface,
                        const int32_t* lossy_list, int lossy_count, SamplePoint& s) {
  const Simulation& sim = ctx.sim;
  s.position = f.raw[r];
  const Point3& q = f.query[r];
  const double tau = point_tolerance(q);
  Point3 normal;
  if (!union_surface) {
    const Geometry& g = *sample_structure(sim, top_lossy).geometry;
    double d = 0.0;
    bool unambiguous = true;
    surface_normal_world(normal, g, q, d, unambiguous, g.axis == a, tau);
    s.value = d;
    if (f.t[r] == top_lossy) {
      s.inside = true;
    } else if (top_lossy != top) {
      s.inside = contains_world(g, q, true, tau);
    } else {
      s.inside = false;
    }
  } else {
    bool have = false;
    bool contained = false;
    for (int n = 0; n < lossy_count; ++n) {
      const Geometry& g = *sample_structure(sim, lossy_list[n]).geometry;
      Point3 nn;
      double d = 0.0;
      bool unambiguous = true;
      surface_normal_world(nn, g, q, d, unambiguous, g.axis == a, tau);
      if (!have || d < s.value) {
        s.value = d;
        normal = nn;
        have = true;
      }
      if (f.code[r] == MEDIUM_INDEX_PEC && !contained) {
        contained = contains_world(g, q, true, tau);
      }
    }
    s.inside = (f.metal[r] && f.code[r] != MEDIUM_INDEX_PEC) ||
               (f.code[r] == MEDIUM_INDEX_PEC && contained);
  }
  s.normal = drop_clipped_normal_components(sim.extrusion_clipping, normal, f.raw[r]);
}

// The tilt-corrected length of lossy metal surface crossing the face per
// unit face area.
float lossy_weight(const FaceContext& ctx, const FaceSamples& f, int a) {
  int32_t top = -1;
  int32_t top_lossy = -1;
  int top_lossy_sample = -1;
  int32_t lossy_list[FACE_SAMPLES];
  int lossy_count = 0;
  for (int r = 0; r < FACE_SAMPLES; ++r) {
    if (f.t[r] > top) top = f.t[r];
    if (f.code[r] != MEDIUM_INDEX_PEC && (top_lossy_sample < 0 || f.t[r] > top_lossy)) {
      top_lossy = f.t[r];
      top_lossy_sample = r;
    }
    if (f.metal[r] && f.code[r] != MEDIUM_INDEX_PEC) {
      bool seen = false;
      for (int n = 0; n < lossy_count; ++n) seen = seen || lossy_list[n] == f.t[r];
      if (!seen) lossy_list[lossy_count++] = f.t[r];
    }
  }
  if (top_lossy_sample < 0 || top_lossy < 0) {
    fatal_internal_error(
        "a lossy metal face normal to %c was measured without a lossy metal sample on it",
        "xyz"[a]);
  }
  const bool union_surface = lossy_count >= 2 && f.metal[top_lossy_sample];
  SamplePoint s[FACE_SAMPLES];
  for (int r = 0; r < FACE_SAMPLES; ++r) {
    lossy_sample_point(ctx, f, a, r, top_lossy, top, union_surface, lossy_list, lossy_count, s[r]);
  }
  double area_sum = 0.0;
  double length_sum = 0.0;
  for (int side = 0; side < 4; ++side) {
    const int ends[2] = {side + 1, (side + 1) % 4 + 1};
    for (int e : ends) {
      double area = 0.0;
      double cos = 0.0;
      const double l = triangle_interface_segment(s[0], s[side + 5], s[e], a, area, cos);
      area_sum += area;
      if (l > 0.0 && cos > MIN_COS) length_sum += l / cos;
    }
  }
  return static_cast<float>((1.0 / area_sum) * static_cast<double>(static_cast<float>(length_sum)));
}

// Appends the face's record and points its index word at it: the one shared
// write of the pass.
void append_record(ConformalMetalData& data, int64_t p, int a, const ConformalFaceRecord& record) {
  bool too_many = false;
  bool no_memory = false;
#pragma omp critical(conformal_metal_lock)
  {
    const size_t n = data.records.size();
    if (n > CONFORMAL_RECORD_POSITION_MASK) {
      too_many = true;
    } else {
      try {
        data.records.push_back(record);
        data.index_word(p, a) = static_cast<uint32_t>(n) | CONFORMAL_RECORD_BIT;
        data.has_records = true;
      } catch (...) {
        no_memory = true;
      }
    }
  }
  // More records than the index word can address.
  if (too_many) {
    fatal_internal_error(
        "a subdomain has more conformal metal faces than the %u its face index "
        "can address; split it into smaller subdomains",
        static_cast<unsigned>(CONFORMAL_RECORD_POSITION_MASK) + 1u);
  }
  if (no_memory) throw std::bad_alloc();
}

void set_face_flags(ConformalMetalData& data, const int64_t l[3], int a, uint8_t value) {
  const int u = (a + 1) % 3;
  const int v = (a + 2) % 3;
  const int64_t p = data.cell_position(l[0], l[1], l[2]);
  data.flag_byte(p, u, 0) = value;
  data.flag_byte(p, v, 3) = value;
  if (l[v] + 1 < data.cell_dims[v]) {
    int64_t n[3] = {l[0], l[1], l[2]};
    n[v] += 1;
    data.flag_byte(data.cell_position(n[0], n[1], n[2]), u, 2) = value;
  }
  if (l[u] + 1 < data.cell_dims[u]) {
    int64_t n[3] = {l[0], l[1], l[2]};
    n[u] += 1;
    data.flag_byte(data.cell_position(n[0], n[1], n[2]), v, 1) = value;
  }
}

Point3 divided(const Point3& p, double d) { return Point3{p.x / d, p.y / d, p.z / d}; }

// Reads the structures and codes of the face's nine samples, which of them
// are conformal metal and their labels for the integrator, counting the
// metal ones into metal_count. Returns false when a sample lies in a fully
// anisotropic medium: such a face is left to the cell pass.
bool read_face_samples(const FaceContext& ctx, int64_t i, int64_t j, int64_t k, int a,
                       FaceSamples& f, int& metal_count) {
  const Simulation& sim = ctx.sim;
  const SubpixelMethods& methods = ctx.methods;
  for (int r = 0; r < FACE_SAMPLES; ++r) {
    const int32_t t = stencil_structure(ctx.grid, i, j, k, CONFORMAL_STENCIL[a][r]);
    f.t[r] = t;
    uint16_t code = MEDIUM_INDEX_BACKGROUND;
    if (t >= 0) {
      const uint16_t m = sample_medium(sim, t);
      if (is_uniform_medium(sim, m, FULLY_ANISOTROPIC)) return false;
      code = is_pec_medium(sim, m, a) ? MEDIUM_INDEX_PEC : m;
    }
    f.code[r] = code;
    f.metal[r] = (code == MEDIUM_INDEX_PEC && methods.pec == SUBPIXEL_PEC_CONFORMAL) ||
                 (methods.lossy_metal == SUBPIXEL_SURFACE_IMPEDANCE &&
                  is_uniform_medium(sim, code, LOSSY_METAL));
    f.label[r] = f.metal[r] ? MEDIUM_INDEX_PEC : MEDIUM_INDEX_BACKGROUND;
    metal_count += f.metal[r] ? 1 : 0;
  }
  return true;
}

// Starts the face's record: its metal (the first sampled surface-impedance
// metal, else PEC), the corner edge, no side dielectrics and no lossy weight.
void begin_record(const FaceContext& ctx, const FaceSamples& f, const CornerEdge& edge,
                  ConformalFaceRecord& record) {
  const Simulation& sim = ctx.sim;
  record.medium = MEDIUM_INDEX_PEC;
  if (ctx.methods.lossy_metal == SUBPIXEL_SURFACE_IMPEDANCE) {
    for (int r = 0; r < FACE_SAMPLES; ++r) {
      if (is_uniform_medium(sim, f.code[r], LOSSY_METAL)) {
        record.medium = f.code[r];
        break;
      }
    }
  }
  for (int s = 0; s < 4; ++s) record.side_media[s] = MEDIUM_INDEX_NONE;
  record.edge_axis = edge.axis;
  record.edge_angle = edge.angle;
  record.dielectric_weight = edge.dielectric_weight;
  record.geometric_weight = edge.geometric_weight;
  record.lossy_weight = 0.0f;
}

// An open face along a metal edge: the face and every side fully open.
void open_record(ConformalFaceRecord& record) {
  record.fraction = 1.0f;
  for (int s = 0; s < 4; ++s) {
    record.side_values[s] = 1.0f;
    record.side_limits[s] = 1.0f;
  }
}

// The samples' raw positions and their query positions: clamped into the
// clipping bounds, then wrapped periodically.
void place_face_samples(const FaceContext& ctx, int64_t i, int64_t j, int64_t k, int a,
                        FaceSamples& f) {
  for (int r = 0; r < FACE_SAMPLES; ++r) {
    double q[3];
    stencil_position(ctx.coords, i, j, k, CONFORMAL_STENCIL[a][r], q);
    f.raw[r] = Point3{q[0], q[1], q[2]};
    f.query[r] = f.raw[r];
    clamp_to_clipping_bounds(ctx.sim.extrusion_clipping, f.query[r]);
    Point3 shift;
    wrap_periodic_point(shift, ctx.sim, f.query[r]);
  }
}

// The open share of the face into record.fraction: the integrator measures
// the share on the side of the reference sample's label (the sample of the
// highest structure, the first one on a tie).
void measure_open_share(const FaceContext& ctx, const FaceSamples& f, int a,
                        ConformalFaceRecord& record) {
  const Simulation& sim = ctx.sim;
  int ref = 0;
  for (int r = 1; r < FACE_SAMPLES; ++r) {
    if (f.t[r] > f.t[ref]) ref = r;
  }
  SamplePoint points[FACE_SAMPLES];
  const double measured =
      evaluate_integrator(conformal_face_integrator(ctx.settings), sim, ctx.settings.scheme, f.t,
                          ref, f.label, a, sample_structure(sim, f.t[ref]), f.raw, f.query, points);
  record.fraction =
      f.metal[ref] ? 1.0f - static_cast<float>(measured) : static_cast<float>(measured);
}

// What a measured face keeps: its record, or nothing at all when it is open
// or closed in every respect (neither a lossy weight nor an edge).
enum MeasuredFace { KEEP_RECORD, FULLY_OPEN, FULLY_CLOSED };

MeasuredFace measured_face(const ConformalFaceRecord& record, bool edge_holds) {
  if (record.lossy_weight > 0.0f || edge_holds) return KEEP_RECORD;
  bool sides_closed = true;
  bool sides_open = true;
  for (int s = 0; s < 4; ++s) {
    sides_closed = sides_closed && record.side_values[s] < FLOAT_EPSILON_F;
    sides_open = sides_open && record.side_values[s] > NEARLY_ONE;
  }
  if (record.fraction < FLOAT_EPSILON_F && sides_closed) return FULLY_CLOSED;
  if (record.fraction >= FLOAT_EPSILON_F && record.fraction > NEARLY_ONE && sides_open) {
    return FULLY_OPEN;
  }
  return KEEP_RECORD;
}

// The face of cell (i, j, k) normal to a: its closed bit, or its record and
// the flags of the components along its sides, or nothing.
void process_face(const FaceContext& ctx, int64_t i, int64_t j, int64_t k, int a) {
  ConformalMetalData& data = ctx.data;
  const int64_t l[3] = {i - ctx.low[0], j - ctx.low[1], k - ctx.low[2]};
  const int64_t p = data.cell_position(l[0], l[1], l[2]);

  FaceSamples f;
  int metal_count = 0;
  if (!read_face_samples(ctx, i, j, k, a, f, metal_count)) return;
  if (metal_count == FACE_SAMPLES) {
    data.index_word(p, a) |= CONFORMAL_CLOSED_BIT;
    return;
  }
  const bool no_metal = metal_count == 0;

  // The edge carried by the corner nodes.
  const CornerEdge edge = corner_edge(data, l, a);
  if (no_metal && !edge.side_edge) return;

  // The face's slots in the flag bytes of the components along its sides.
  set_face_flags(data, l, a, 1);

  ConformalFaceRecord record;
  begin_record(ctx, f, edge, record);
  if (no_metal) {
    open_record(record);
    append_record(data, p, a, record);
    return;
  }

  place_face_samples(ctx, i, j, k, a, f);
  measure_open_share(ctx, f, a, record);
  // A side edge holds only on a face at least half open.
  const bool edge_holds = edge.side_edge && record.fraction >= 0.5f;
  if (!edge_holds) record.edge_angle = NO_EDGE_ANGLE;
  // The surface-impedance weight of a lossy metal face.
  if (record.medium != MEDIUM_INDEX_PEC) record.lossy_weight = lossy_weight(ctx, f, a);
  // The open share of each side, its limit and its dielectric.
  for (int s = 0; s < 4; ++s) measure_side(ctx, f, a, s, i, j, k, record);

  switch (measured_face(record, edge_holds)) {
    case FULLY_CLOSED:
      set_face_flags(data, l, a, 0);
      data.index_word(p, a) |= CONFORMAL_CLOSED_BIT;
      return;
    case FULLY_OPEN: set_face_flags(data, l, a, 0); return;
    case KEEP_RECORD: append_record(data, p, a, record); return;
  }
}

}  // namespace

double triangle_interface_segment(const SamplePoint& p0, const SamplePoint& p1,
                                  const SamplePoint& p2, int32_t axis, double& area, double& cos) {
  const SamplePoint* v[3] = {&p0, &p1, &p2};
  area = 0.5 * length(cross(p0.position - p1.position, p0.position - p2.position));
  if (p0.inside == p1.inside && p1.inside == p2.inside) return 0.0;
  // The vertex whose flag differs from the other two.
  const int o = p1.inside == p2.inside ? 0 : (p0.inside == p2.inside ? 1 : 2);
  const SamplePoint& po = *v[o];
  Point3 crossing[2];
  for (int n = 0; n < 2; ++n) {
    const SamplePoint& pw = *v[(o + 1 + n) % 3];
    const Point3 edge = pw.position - po.position;
    // The share of the edge from o, measured with the inside vertex's plane.
    const double t =
        po.inside ? clamped_ratio(pw.position, po.position, -po.value, dot(edge, po.normal))
                  : 1.0 - clamped_ratio(pw.position, po.position, pw.value, dot(edge, pw.normal));
    crossing[n] = po.position + edge * t;
  }
  const Point3 d = crossing[0] - crossing[1];
  const double l = length(d);
  const Point3 m = p0.normal + p1.normal + p2.normal;
  const double ml = length(m);
  const Point3 mh = divided(m, ml > FLOAT_EPSILON ? ml : FLOAT_EPSILON);
  const Point3 dh = divided(d, l > FLOAT_EPSILON ? l : FLOAT_EPSILON);
  cos = std::fabs(cross(mh, dh)[axis]);
  return l;
}

void conformal_metal_pass(const ConformalPassJob& job) {
  FaceContext ctx{*job.sim,
                  *job.grid,
                  *job.settings,
                  *job.coords,
                  *job.conformal,
                  job.sim->subpixel_method,
                  {job.span[0], job.span[2], job.span[4]}};
  for_each_job_index(job.loop, [&ctx](int64_t i, int64_t j, int64_t k) {
    for (int a = 0; a < 3; ++a) process_face(ctx, i, j, k, a);
  });
}

}  // namespace vexlam
