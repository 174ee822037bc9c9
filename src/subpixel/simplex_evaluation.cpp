/*
 * Computes how much of a segment, triangle or tetrahedron lies inside a structure, in two ways.
 * The analytic functions cut the simplex from the signed distance and normal stored at its
 * vertices, with values up to 0 counting as inside. The sampled functions map a sampler's points
 * into the simplex and ask find_containing_candidate whether the top candidate's medium owns each
 * one; classify_sample adds a surface normal to that answer. Candidate lists must arrive sorted
 * with the top pair last, since the search walks them backwards and skips neighbouring repeats.
 */
#include "subpixel/simplex_evaluation.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "common/tolerance.h"
#include "geometry/geometry.h"
#include "model/medium_model.h"
#include "model/simulation.h"
#include "subpixel/extrusion_clipping.h"
#include "subpixel/simplex_sampler.h"
#include "subpixel/structure_rasterizer.h"

namespace vexlam {

namespace {

constexpr double ONE_SIXTH = 0.16666666666666666;

inline bool is_inside(const SamplePoint& v) { return v.value <= 0.0; }  // NaN: outside

// Below 0 gives 0, above 1 gives 1; NaN stays.
inline double clamp_unit(double r) {
  if (r < 0.0) return 0.0;
  return r > 1.0 ? 1.0 : r;
}

// Six times the signed volume of the tetrahedron; callers apply ONE_SIXTH. Swapping two vertices
// flips the sign, so vertex order matters wherever volumes are summed or divided.
inline double signed_volume6(const Point3& w, const Point3& x, const Point3& y, const Point3& z) {
  return dot(x - w, cross(y - w, z - w));
}

// The crossing on the edge from the inside vertex I to the outside vertex O.
inline Point3 crossing(const SamplePoint& inside, const SamplePoint& outside) {
  const double t = one_inside_ratio(inside, outside);
  return inside.position + (outside.position - inside.position) * t;
}

// Two inside vertices (a, b) and the outside vertices (o1, o2) in the order
// that keeps (a, o1, o2, b) an even permutation of (0, 1, 2, 3).
struct WedgeRow {
  int a, b, o1, o2;
};
// Each vertex pair has one row, so the search in tetrahedron_cut_fraction ends whenever exactly
// two vertices are inside. The even order gives the wedge the same sign as the whole tetrahedron,
// which keeps their quotient positive.
constexpr WedgeRow WEDGE_ROWS[6] = {{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2},
                                    {1, 2, 0, 3}, {1, 3, 2, 0}, {2, 3, 0, 1}};

// Clamps and wraps a world point as every sample query does; returns the
// periodic shift that was added.
inline Point3 clamp_and_wrap(const Simulation& sim, Point3& point) {
  clamp_to_clipping_bounds(sim.extrusion_clipping, point);
  Point3 shift;
  wrap_periodic_point(shift, sim, point);
  return shift;
}

inline bool any_axis(const std::array<bool, 3>& mask) { return mask[0] || mask[1] || mask[2]; }

// Whether the k vertices share a label; the label goes into `label`.
inline bool same_label(const ElementArguments& args, const uint64_t* vertex_indices, int k,
                       uint16_t& label) {
  label = args.labels[vertex_indices[0]];
  for (int j = 1; j < k; ++j) {
    if (args.labels[vertex_indices[j]] != label) return false;
  }
  return true;
}

// Gives fraction 1 or 0 for one point, with the normal of the structure that holds it. The normal
// is then zeroed if the surface only separates two structures of the same medium, and loses its
// components along clipped axes. Neither step changes the fraction.
void classify_sample(FractionNormal& result, const ClassifierContext& context, const Point3& raw) {
  const Simulation& sim = *context.sim;
  Point3 q = raw;
  const Point3 shift = clamp_and_wrap(sim, q);
  // Both the membership test and the surface query use this tolerance.
  const double tol = point_tolerance(q);
  int32_t structure = -1;
  if (!find_containing_candidate(sim, context.candidate_structures, context.candidate_media,
                                 context.n, q, tol, structure)) {
    result = FractionNormal{0.0, Point3{}};
    return;
  }
  if (structure < 0) {
    // Inside because no higher candidate holds the point and the top medium
    // is the background: there is no surface to take a direction from.
    result = FractionNormal{1.0, Point3{}};
    return;
  }
  const Geometry& geometry = *sim.structures[static_cast<size_t>(structure)]->geometry;
  Point3 n;
  double d = 1.0;
  bool unambiguous = true;
  surface_normal_world(n, geometry, q, d, unambiguous, geometry.axis != context.component, tol);

  // Without a second structure of the top medium no such internal surface can exist, so the two
  // extra searches are skipped. A normal that is already near zero has nothing to cancel.
  if (context.has_buried_candidate && length(n) > FLOAT_EPSILON) {
    // A surface with the top medium just beyond it, and still beyond the far
    // end of the simplex, separates two structures of the same medium.
    const Point3 h = q - n * d;
    // The probe must clear the tolerance within which a point still counts as contained, or it
    // would find the structure it has just left. Periodic axes raise the margin to at least twice
    // bounds_tolerance.
    double m = 4.0 * point_tolerance(h);
    if (sim.periodic_boundary[0] || sim.periodic_boundary[1] || sim.periodic_boundary[2]) {
      m = std::max(m, 2.0 * sim.bounds_tolerance);
    }
    Point3 probe = h + n * m;
    clamp_and_wrap(sim, probe);
    int32_t unused = -1;
    if (find_containing_candidate(sim, context.candidate_structures, context.candidate_media,
                                  context.n, probe, unused)) {
      // e is the simplex's furthest reach beyond the surface along n, never below 0. With vertices
      // at -0.2, 0.1 and 0.3 along n, e is 0.3 and the far probe sits at 0.3 + m.
      double e = 0.0;
      for (int j = 0; j < context.k; ++j) {
        const Point3& c = context.clamped_vertices[j];
        // The vertices are clamped but not wrapped, so the sample's periodic shift moves them into
        // the same period as h.
        const Point3 offset{(c.x + shift.x) - h.x, (c.y + shift.y) - h.y, (c.z + shift.z) - h.z};
        e = std::max(e, dot(offset, n));
      }
      Point3 far_probe = h + n * (e + m);
      clamp_and_wrap(sim, far_probe);
      if (find_containing_candidate(sim, context.candidate_structures, context.candidate_media,
                                    context.n, far_probe, unused)) {
        n = Point3{};
      }
    }
  }
  // The raw point is tested because q has already been clamped to the clipping bounds and would no
  // longer show which axes it exceeded.
  if (any_axis(clipping_outside_mask(sim.extrusion_clipping, raw))) {
    n = drop_clipped_normal_components(sim.extrusion_clipping, n, raw);
  }
  result = FractionNormal{1.0, n};
}

}  // namespace

// Returns a / b limited to 0..1. When b is 0 the distance between the points replaces it, and when
// the points also coincide the sign of a decides. For a = 0.2, b = 0.5 gives 0.4; b = 0 with
// points 2 apart gives 0.1; coincident points give 1. A NaN in b passes through to the result.
double clamped_ratio(const Point3& p, const Point3& q, double a, double b) {
  double r;
  if (b != 0.0) {  // NaN included
    r = a / b;
  } else {
    const double d = length(p - q);
    if (d > 0.0) {
      r = a / d;
    } else {
      return a >= 0.0 ? 1.0 : 0.0;
    }
  }
  return clamp_unit(r);
}

// Share of the edge, from the inside vertex, that lies before the surface, treated as a plane
// through the inside vertex's distance and normal. A value of -0.25 on an edge of length 1 along
// the normal gives 0.25; an edge running against the normal gives a negative ratio, clamped to 0.
double one_inside_ratio(const SamplePoint& inside, const SamplePoint& outside) {
  return clamped_ratio(outside.position, inside.position, -inside.value,
                       dot(outside.position - inside.position, inside.normal));
}

// Equals one_inside_ratio while the edge has a component along the normal, as both signs flip.
// They differ on an edge perpendicular to it: for value -0.25 and length 1 this gives 0, where
// one_inside_ratio gives 0.25.
double two_inside_ratio(const SamplePoint& inside, const SamplePoint& outside) {
  return clamped_ratio(inside.position, outside.position, inside.value,
                       dot(inside.position - outside.position, inside.normal));
}

double segment_cut_fraction(const SamplePoint vertices[2]) {
  const bool in0 = is_inside(vertices[0]);
  const bool in1 = is_inside(vertices[1]);
  if (in0 && in1) return 1.0;
  if (in0) return one_inside_ratio(vertices[0], vertices[1]);
  if (in1) return one_inside_ratio(vertices[1], vertices[0]);
  return 0.0;
}

// The area is set before any early return, so the caller can weight the fraction even when it is 0
// or 1.
double triangle_cut_fraction(const SamplePoint vertices[3], double& area) {
  area = length(cross(vertices[0].position - vertices[2].position,
                      vertices[0].position - vertices[1].position)) *
         0.5;
  int inside[3];
  int outside[3];
  int ni = 0;
  int no = 0;
  for (int j = 0; j < 3; ++j) {
    if (is_inside(vertices[j])) {
      inside[ni++] = j;
    } else {
      outside[no++] = j;
    }
  }
  if (ni == 3) return 1.0;
  if (ni == 0) return 0.0;
  if (ni == 1) {
    const SamplePoint& i = vertices[inside[0]];
    // The inside part is a corner triangle, whose area share is the product of its two edge
    // ratios: 0.5 and 0.4 give 0.2.
    return one_inside_ratio(i, vertices[outside[0]]) * one_inside_ratio(i, vertices[outside[1]]);
  }
  const SamplePoint& o = vertices[outside[0]];
  // Here the outside part is the corner, with edges 1 minus each ratio: 0.5 and 0.4 leave 0.5 *
  // 0.6 = 0.3 outside, so 0.7 inside.
  return 1.0 - (1.0 - two_inside_ratio(vertices[inside[0]], o)) *
                   (1.0 - two_inside_ratio(vertices[inside[1]], o));
}

double tetrahedron_cut_fraction(const SamplePoint vertices[4]) {
  const Point3& p0 = vertices[0].position;
  const double volume =
      signed_volume6(p0, vertices[1].position, vertices[2].position, vertices[3].position) *
      ONE_SIXTH;
  bool in[4];
  int ni = 0;
  for (int j = 0; j < 4; ++j) {
    in[j] = is_inside(vertices[j]);
    ni += in[j] ? 1 : 0;
  }
  double r;
  if (ni == 4) {
    r = 1.0;
  } else if (ni == 0) {
    r = 0.0;
  } else if (ni == 1) {
    int i = 0;
    while (!in[i]) ++i;
    // The corner tetrahedron's share is the product of three edge ratios, so three halves give
    // 0.125. The case of three inside vertices applies the same rule to the outside corner and
    // subtracts it from 1.
    r = 1.0;
    for (int j = 0; j < 4; ++j) {
      if (j != i) r *= one_inside_ratio(vertices[i], vertices[j]);
    }
  } else if (ni == 3) {
    int o = 0;
    while (in[o]) ++o;
    double outside_share = 1.0;
    for (int j = 0; j < 4; ++j) {
      if (j != o) outside_share *= 1.0 - two_inside_ratio(vertices[j], vertices[o]);
    }
    r = 1.0 - outside_share;
  } else {
    const WedgeRow* row = WEDGE_ROWS;
    while (!(in[row->a] && in[row->b])) ++row;
    const SamplePoint& a = vertices[row->a];
    const SamplePoint& b = vertices[row->b];
    const SamplePoint& o1 = vertices[row->o1];
    const SamplePoint& o2 = vertices[row->o2];
    r = wedge_volume(a.position, crossing(a, o1), crossing(a, o2), b.position, crossing(b, o1),
                     crossing(b, o2)) /
        volume;
  }
  return clamp_unit(r);
}

double wedge_volume(const Point3& q0, const Point3& q1, const Point3& q2, const Point3& q3,
                    const Point3& q4, const Point3& q5) {
  // The tetrahedron (q0, q1, q2, q3) plus the pyramid over (q1, q2, q5, q4)
  // with apex q3, split along the diagonal that keeps its two halves convex.
  const double q = dot(q1 - q2, cross(q4 - q2, q5 - q2));
  // A positive q splits the quadrilateral along q1-q5, otherwise along q2-q4. When its four points
  // are coplanar q is 0 and both splits give the same volume.
  if (q > 0.0) {
    return (signed_volume6(q1, q2, q3, q5) + signed_volume6(q0, q1, q2, q3) +
            signed_volume6(q1, q4, q5, q3)) *
           ONE_SIXTH;
  }
  return (signed_volume6(q1, q2, q3, q4) + signed_volume6(q0, q1, q2, q3) +
          signed_volume6(q2, q4, q5, q3)) *
         ONE_SIXTH;
}

bool find_containing_candidate(const Simulation& sim, const int32_t* candidate_structures,
                               const uint16_t* candidate_media, int n, const Point3& point,
                               int32_t& structure) {
  return find_containing_candidate(sim, candidate_structures, candidate_media, n, point,
                                   point_tolerance(point), structure);
}

// Walks from the top candidate down, and the first structure containing the point decides: true
// only if its medium is the top one. With pairs (2, 5), (4, 7), (6, 5), a point in 4 but not in 6
// gives false, while a point in 2 alone gives true with structure 2.
bool find_containing_candidate(const Simulation& sim, const int32_t* candidate_structures,
                               const uint16_t* candidate_media, int n, const Point3& point,
                               double tol, int32_t& structure) {
  structure = -1;
  const uint16_t top = candidate_media[n - 1];
  for (int j = n - 1; j >= 0; --j) {
    const int32_t s = candidate_structures[j];
    if (j < n - 1 && s == candidate_structures[j + 1]) continue;  // a repeated candidate
    // An index of -1 sorts lowest, so it is reached only when no listed structure holds the point.
    // A true result then leaves structure at -1, which classify_sample must check before reading a
    // geometry.
    if (s < 0) return top == MEDIUM_INDEX_BACKGROUND;
    const Geometry& geometry = *sim.structures[static_cast<size_t>(s)]->geometry;
    if (contains_world(geometry, point, true, tol)) {
      if (candidate_media[j] != top) return false;
      structure = s;
      return true;
    }
  }
  return false;
}

// Tells whether another structure in the list shares the top medium. A list holding one repeated
// pair gives false, which spares classify_sample its probes.
bool has_buried_candidate(const int32_t* candidate_structures, const uint16_t* candidate_media,
                          int n) {
  const int32_t top_structure = candidate_structures[n - 1];
  const uint16_t top_medium = candidate_media[n - 1];
  for (int j = 0; j < n - 1; ++j) {
    if (candidate_structures[j] != top_structure && candidate_media[j] == top_medium) return true;
  }
  return false;
}

// The context borrows the simulation and candidate lists from args, so they must outlive it.
// clamped_vertices is filled only when a buried candidate exists, the one case that reads it.
void make_classifier_context(ClassifierContext& context, const ElementArguments& args, int n,
                             const SamplePoint* vertices, int k) {
  context.sim = args.sim;
  context.candidate_structures = args.candidate_structures;
  context.candidate_media = args.candidate_media;
  context.n = n;
  context.component = args.component;
  context.k = k;
  context.has_buried_candidate =
      has_buried_candidate(args.candidate_structures, args.candidate_media, n);
  if (context.has_buried_candidate) {
    for (int j = 0; j < k; ++j) {
      context.clamped_vertices[j] = vertices[j].position;
      clamp_to_clipping_bounds(args.sim->extrusion_clipping, context.clamped_vertices[j]);
    }
  }
}

void classify_face_sample(FractionNormal& result, const ClassifierContext& context,
                          const Point3& point) {
  classify_sample(result, context, point);
}

void classify_volume_sample(FractionNormal& result, const ClassifierContext& context,
                            const Point3& point) {
  classify_sample(result, context, point);
}

// The sampler's k weights per point blend the vertex positions; the result is still raw, neither
// clamped nor wrapped.
Point3 map_sample(const SimplexSampler& sampler, uint64_t i, const SamplePoint* vertices, int k) {
  const double* b = sampler.point(i);
  Point3 p{0.0, 0.0, 0.0};
  for (int j = 0; j < k; ++j) {
    p.x += b[j] * vertices[j].position.x;
    p.y += b[j] * vertices[j].position.y;
    p.z += b[j] * vertices[j].position.z;
  }
  return p;
}

// Averages fraction and normal over the samples and returns how many were classified. Outside
// samples add a zero normal but still count in the divisor.
uint64_t sampled_fraction_normal(FractionNormal& result, const SimplexSampler& sampler,
                                 const SamplePoint* vertices, const uint64_t* vertex_indices, int k,
                                 const ElementArguments& args, int n) {
  ClassifierContext context;
  make_classifier_context(context, args, n, vertices, k);
  const uint16_t top = args.candidate_media[n - 1];
  const uint64_t count = sampler.count;
  const uint64_t spread = sampler.spread_count;

  double fraction = 0.0;
  Point3 normal{0.0, 0.0, 0.0};
  auto classify = [&](uint64_t i) {
    FractionNormal one;
    classify_sample(one, context, map_sample(sampler, i, vertices, k));
    fraction += one.fraction;
    normal = normal + one.normal;
    return one.fraction;
  };

  uint16_t label = 0;
  uint64_t classified = 0;
  uint64_t divisor = count;
  // When the vertices agree, the first spread samples may be enough. With spread 8 and count 64,
  // eight samples matching the shared label stop the loop and divide by 8; one mismatch among them
  // makes all 64 run and divides by 64.
  if (same_label(args, vertex_indices, k, label) && spread != 0 && spread != count) {
    const bool expected = label == top;
    bool agreed = true;
    for (uint64_t i = 0; i < count; ++i) {
      const double f = classify(i);
      ++classified;
      if (agreed && (f > 0.5) != expected) agreed = false;
      if (agreed && classified == spread) {
        divisor = spread;
        break;
      }
    }
  } else {
    for (uint64_t i = 0; i < count; ++i) classify(i);
    classified = count;
  }
  const double d = static_cast<double>(divisor);
  result.fraction = fraction / d;
  result.normal = Point3{normal.x / d, normal.y / d, normal.z / d};
  return classified;
}

// Needs no normals, so a label shared by all vertices settles the answer without sampling.
// Otherwise it is the share of samples owned by the top medium: 16 of 64 give 0.25.
double sampled_fraction(const SimplexSampler& sampler, const SamplePoint* vertices,
                        const uint64_t* vertex_indices, int k, const ElementArguments& args,
                        int n) {
  const uint16_t top = args.candidate_media[n - 1];
  uint16_t label = 0;
  if (same_label(args, vertex_indices, k, label)) return label == top ? 1.0 : 0.0;
  const Simulation& sim = *args.sim;
  uint64_t inside = 0;
  for (uint64_t i = 0; i < sampler.count; ++i) {
    Point3 p = map_sample(sampler, i, vertices, k);
    clamp_and_wrap(sim, p);
    int32_t structure = -1;
    if (find_containing_candidate(sim, args.candidate_structures, args.candidate_media, n, p,
                                  structure)) {
      ++inside;
    }
  }
  return static_cast<double>(inside) / static_cast<double>(sampler.count);
}

}  // namespace vexlam
