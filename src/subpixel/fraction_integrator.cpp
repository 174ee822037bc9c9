#include "subpixel/fraction_integrator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "common/fatal_error.h"
#include "common/tolerance.h"
#include "subpixel/simplex_evaluation.h"
#include "subpixel/subpixel_settings.h"

namespace vexlam {

namespace {

constexpr double ONE_SIXTH = 0.16666666666666666;

inline double clamp_unit(double f) { return std::clamp(f, 0.0, 1.0); }

// A fraction that is not a number must never be written out as if it had
// been measured; the reason names the element by its first point.
inline void require_finite(double f, const SamplePoint* points, const ElementArguments& args,
                           const char* what) {
  if (std::isfinite(f)) return;
  const Point3& p = points[0].position;
  fatal_internal_error(
      "the %s of the element at (%.9g, %.9g, %.9g) um for the field component along %c is "
      "not finite (%g); the shapes or the grid there give no measurable interface",
      what, p.x, p.y, p.z, "xyz"[args.component], f);
}

// n scaled to unit length; a (near) zero vector becomes (near) zero.
inline Point3 normalized(const Point3& n) { return n * (1.0 / std::max(FLOAT_EPSILON, length(n))); }

// Copies the vertices of one simplex out of the element.
template <int K>
inline void gather(const uint8_t (&row)[K], const SamplePoint* points, SamplePoint (&vertices)[K],
                   uint64_t (&indices)[K]) {
  // The element index is kept beside each copied vertex, so the sampled evaluation can still tell
  // which points of the element the simplex uses.
  for (int j = 0; j < K; ++j) {
    indices[j] = row[j];
    vertices[j] = points[row[j]];
  }
}

// Half the length of the cross product of two sides from v[0]. It is unsigned, so the vertex order
// does not matter, and a collapsed triangle weighs 0. Sides (2, 0, 0) and (0, 1, 0) give a cross
// product of length 2 and an area of 1.
inline double triangle_area(const SamplePoint (&v)[3]) {
  return length(cross(v[0].position - v[1].position, v[0].position - v[2].position)) * 0.5;
}

// The normal of the points labelled like the reference point.
void same_label_normal(const SamplePoint* points, int n, const uint16_t* labels,
                       uint32_t reference_point, bool sampled, FractionNormal& result) {
  // A sampled result already carries the weighted normal from combine_simplices, which must not be
  // overwritten.
  if (sampled) return;
  const uint16_t label = labels[reference_point];
  // The reference point matches its own label, so its normal is always in the sum. Normals (1, 0,
  // 0) and (0, 1, 0) give about (0.707, 0.707, 0); opposite ones cancel to zero.
  Point3 sum{0.0, 0.0, 0.0};
  for (int i = 0; i < n; ++i) {
    if (labels[i] == label) sum = sum + points[i].normal;
  }
  result.normal = normalized(sum);
}

// Evaluates the simplices of `table` in order and combines their fractions
// with the weights `weight(s, vertices)`. The volume and face integrators
// clamp each fraction to [0, 1] and average the simplex normals too.
template <int S, int K, class Weight>
void combine_simplices(const FractionIntegrator& integrator, const uint8_t (&table)[S][K],
                       bool with_normal, const SamplePoint* points, const ElementArguments& args,
                       FractionNormal& result, Weight weight) {
  double filled = 0.0;
  double total = 0.0;
  Point3 normal{0.0, 0.0, 0.0};
  SamplePoint vertices[K];
  uint64_t indices[K];
  for (int s = 0; s < S; ++s) {
    gather(table[s], points, vertices, indices);
    const double w = weight(s, vertices);
    FractionNormal part;
    integrator.evaluate_simplex(part, vertices, indices, args);
    require_finite(part.fraction, points, args, "fraction of one simplex");
    if (with_normal) {
      filled += clamp_unit(part.fraction) * w;
      normal = normal + part.normal * w;
    } else {
      filled += part.fraction * w;
    }
    total += w;
  }
  // Checked for every class: a degenerate element (0 / 0) must not be
  // written out as if it had been measured.
  result.fraction = filled / total;
  require_finite(result.fraction, points, args, "subpixel fraction");
  result.normal = with_normal ? normalized(normal) : Point3{};
}

}  // namespace

FractionIntegrator::FractionIntegrator(int k, uint64_t count, uint64_t seed, uint64_t spread_count)
    : sampler_(k, count, seed, spread_count) {}

// Virtual, because release_fraction_integrators deletes the integrators through base pointers.
FractionIntegrator::~FractionIntegrator() = default;

// The edge and conformal face integrators inherit this empty version, so evaluate_integrator can
// call it for every integrator type.
void FractionIntegrator::estimate_normal(const SamplePoint*, const uint16_t*, uint32_t, bool,
                                         FractionNormal&) const {}

// Volume element: for each ring point c = 7, 8, 9, 10 and apex a = 1, 2 the
// tetrahedra (0, c, r, a) with r the ring point after c, then (0, c, c - 4, a).
const uint8_t VolumeIntegrator::SIMPLEX_TABLE[16][4] = {
    {0, 7, 4, 1},  {0, 7, 3, 1},  {0, 7, 4, 2},  {0, 7, 3, 2}, {0, 8, 5, 1}, {0, 8, 4, 1},
    {0, 8, 5, 2},  {0, 8, 4, 2},  {0, 9, 6, 1},  {0, 9, 5, 1}, {0, 9, 6, 2}, {0, 9, 5, 2},
    {0, 10, 3, 1}, {0, 10, 6, 1}, {0, 10, 3, 2}, {0, 10, 6, 2}};
// Entry s belongs to row s of SIMPLEX_TABLE, so the two must be changed together. With point 0 at
// the origin, 7 at (1, 0, 0), 4 at (1, 1, 0) and apex 1 at (0, 0, -1), row 0 has signed volume
// -1/6 and the sign -1 makes it 1/6. With apex 1 at (0, 0, 1) the weight would be -1/6 and
// evaluate_element would take the internal-error exit.
const int8_t VolumeIntegrator::SIMPLEX_SIGN[16] = {-1, 1, 1, -1, -1, 1, 1, -1,
                                                   -1, 1, 1, -1, -1, 1, 1, -1};
// A fan around the centre, whose last row returns to point 1 to close the ring. On a flat 2 by 2
// square with corners 1 to 4 each triangle has area 1, so the weights sum to 4.
const uint8_t FaceIntegrator::SIMPLEX_TABLE[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}};
const uint8_t EdgeIntegrator::SIMPLEX_TABLE[2][2] = {{0, 1}, {0, 2}};
// Points 5 to 8 each appear in two rows, once with either ring neighbour, so the eight triangles
// go round the centre exactly once.
const uint8_t ConformalFaceIntegrator::SIMPLEX_TABLE[8][3] = {
    {0, 5, 1}, {0, 5, 2}, {0, 6, 2}, {0, 6, 3}, {0, 7, 3}, {0, 7, 4}, {0, 8, 4}, {0, 8, 1}};

VolumeIntegrator::VolumeIntegrator(uint64_t count, uint64_t seed, uint64_t spread_count)
    : FractionIntegrator(VERTICES, count, seed, spread_count) {}

void VolumeIntegrator::evaluate_element(FractionNormal& result, const SamplePoint* points,
                                        const ElementArguments& args) const {
  combine_simplices(
      *this, SIMPLEX_TABLE, true, points, args, result, [](int s, const SamplePoint(&v)[VERTICES]) {
        const Point3& p0 = v[0].position;
        const double volume =
            dot(v[1].position - p0, cross(v[2].position - p0, v[3].position - p0)) * ONE_SIXTH;
        const double weight = volume * static_cast<double>(SIMPLEX_SIGN[s]);
        // The element's points are not arranged as the table assumes.
        if (weight < 0.0) {
          fatal_internal_error(
              "volume simplex %d of the element at (%.9g, %.9g, %.9g) um has the negative "
              "weight %g: its points are not ordered as the simplex table assumes",
              s, p0.x, p0.y, p0.z, weight);
        }
        return weight;
      });
}

void VolumeIntegrator::estimate_normal(const SamplePoint* points, const uint16_t* labels,
                                       uint32_t reference_point, bool sampled,
                                       FractionNormal& result) const {
  same_label_normal(points, POINTS, labels, reference_point, sampled, result);
}

void VolumeIntegrator::evaluate_simplex(FractionNormal& result, const SamplePoint* vertices,
                                        const uint64_t* vertex_indices,
                                        const ElementArguments& args) const {
  if (!args.sampled) {
    result.fraction = tetrahedron_cut_fraction(vertices);
    result.normal = Point3{};
    return;
  }
  // POINTS is the length of the candidate lists in args, whose last entry names the measured
  // medium. It must be the element's point count, not that of the simplex.
  sampled_fraction_normal(result, sampler_, vertices, vertex_indices, VERTICES, args, POINTS);
}

FaceIntegrator::FaceIntegrator(uint64_t count, uint64_t seed, uint64_t spread_count)
    : FractionIntegrator(VERTICES, count, seed, spread_count) {}

void FaceIntegrator::evaluate_element(FractionNormal& result, const SamplePoint* points,
                                      const ElementArguments& args) const {
  combine_simplices(*this, SIMPLEX_TABLE, true, points, args, result,
                    [](int, const SamplePoint(&v)[VERTICES]) { return triangle_area(v); });
}

void FaceIntegrator::estimate_normal(const SamplePoint* points, const uint16_t* labels,
                                     uint32_t reference_point, bool sampled,
                                     FractionNormal& result) const {
  same_label_normal(points, POINTS, labels, reference_point, sampled, result);
}

void FaceIntegrator::evaluate_simplex(FractionNormal& result, const SamplePoint* vertices,
                                      const uint64_t* vertex_indices,
                                      const ElementArguments& args) const {
  if (!args.sampled) {
    double area = 0.0;
    // Only the fraction is used; the weight comes from triangle_area in evaluate_element, so area
    // is dropped.
    result.fraction = triangle_cut_fraction(vertices, area);
    result.normal = Point3{};
    return;
  }
  sampled_fraction_normal(result, sampler_, vertices, vertex_indices, VERTICES, args, POINTS);
}

EdgeIntegrator::EdgeIntegrator(uint64_t count, uint64_t seed, uint64_t spread_count)
    : FractionIntegrator(VERTICES, count, seed, spread_count) {}

void EdgeIntegrator::evaluate_element(FractionNormal& result, const SamplePoint* points,
                                      const ElementArguments& args) const {
  // With with_normal false the fractions are summed without clamping and the normal comes back as
  // zero.
  combine_simplices(
      *this, SIMPLEX_TABLE, false, points, args, result,
      [](int, const SamplePoint(&v)[VERTICES]) { return length(v[0].position - v[1].position); });
}

void EdgeIntegrator::evaluate_simplex(FractionNormal& result, const SamplePoint* vertices,
                                      const uint64_t* vertex_indices,
                                      const ElementArguments& args) const {
  result.normal = Point3{};
  result.fraction =
      args.sampled ? sampled_fraction(sampler_, vertices, vertex_indices, VERTICES, args, POINTS)
                   : segment_cut_fraction(vertices);
}

ConformalFaceIntegrator::ConformalFaceIntegrator(uint64_t count, uint64_t seed,
                                                 uint64_t spread_count)
    : FractionIntegrator(VERTICES, count, seed, spread_count) {}

void ConformalFaceIntegrator::evaluate_element(FractionNormal& result, const SamplePoint* points,
                                               const ElementArguments& args) const {
  combine_simplices(*this, SIMPLEX_TABLE, false, points, args, result,
                    [](int, const SamplePoint(&v)[VERTICES]) { return triangle_area(v); });
}

void ConformalFaceIntegrator::evaluate_simplex(FractionNormal& result, const SamplePoint* vertices,
                                               const uint64_t* vertex_indices,
                                               const ElementArguments& args) const {
  result.normal = Point3{};
  if (args.sampled) {
    result.fraction = sampled_fraction(sampler_, vertices, vertex_indices, VERTICES, args, POINTS);
  } else {
    double area = 0.0;
    result.fraction = triangle_cut_fraction(vertices, area);
  }
}

namespace {

// The cast is unchecked: the slot has to hold exactly the type asked for. That rests on
// build_fraction_integrators filling the slots in the order volume, face, edge, conformal face,
// which the slot numbers in the four accessors and the messages here repeat.
template <class Integrator>
const Integrator& integrator_at(const SubpixelSettings& settings, int slot) {
  static const char* const missing[4] = {"SubpixelSettings holds no volume integrator",
                                         "SubpixelSettings holds no face integrator",
                                         "SubpixelSettings holds no edge integrator",
                                         "SubpixelSettings holds no conformal face integrator"};
  const FractionIntegrator* p = settings.integrators[slot];
  // The driver builds all four before any pass runs.
  if (p == nullptr) throw std::invalid_argument(missing[slot]);
  return static_cast<const Integrator&>(*p);
}

}  // namespace

const VolumeIntegrator& volume_integrator(const SubpixelSettings& settings) {
  return integrator_at<VolumeIntegrator>(settings, 0);
}
const FaceIntegrator& face_integrator(const SubpixelSettings& settings) {
  return integrator_at<FaceIntegrator>(settings, 1);
}
const EdgeIntegrator& edge_integrator(const SubpixelSettings& settings) {
  return integrator_at<EdgeIntegrator>(settings, 2);
}
const ConformalFaceIntegrator& conformal_face_integrator(const SubpixelSettings& settings) {
  return integrator_at<ConformalFaceIntegrator>(settings, 3);
}

}  // namespace vexlam
