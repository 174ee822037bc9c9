/*
 * Prepares the points of one element around a material interface and runs an integrator over them.
 * evaluate_integrator builds an ElementPreparation, whose prepare fills the caller's points array
 * and chooses between the analytic and the sampled evaluation; evaluate_element and
 * estimate_normal then follow in that order. The adaptive scheme samples when three or more
 * structures meet, or when the tested surface normals are ambiguous, missing or disagree. The
 * candidate lists live inside the ElementPreparation, so it must outlast the integrator's work.
 */
#include "subpixel/interface_integration.h"

#include <array>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "common/tolerance.h"
#include "geometry/geometry.h"
#include "model/medium_model.h"
#include "model/simulation.h"
#include "subpixel/extrusion_clipping.h"
#include "subpixel/subpixel_settings.h"

namespace vexlam {

namespace {

// Two tested normals farther apart than this make a location curved enough
// to be sampled.
constexpr double NORMAL_AGREEMENT = 0.1;

// A point's structure index with its material code. After sorting, the pair with the highest
// structure index, which takes priority, stands last.
struct CandidatePair {
  int32_t structure;
  uint16_t label;
};

// Structure comes first, so pairs of one structure end up side by side, as the count in
// build_candidate_lists needs. The label makes the result independent of the order of the points.
inline bool pair_less(const CandidatePair& a, const CandidatePair& b) {
  return a.structure != b.structure ? a.structure < b.structure : a.label < b.label;
}

// Refers to the caller's data for the length of one evaluate_integrator call and owns only the two
// candidate lists. On every path prepare writes all N entries of points, because the integrators
// take the positions from there.
template <class Integrator>
class ElementPreparation {
 public:
  static constexpr int N = Integrator::POINTS;
  // The volume element tests its location, both apexes and the four corners.
  static constexpr int TESTED = std::is_same_v<Integrator, VolumeIntegrator> ? 7 : N;

  ElementPreparation(const Simulation& sim, const int32_t* point_structures,
                     int32_t reference_point, const uint16_t* labels, int32_t component,
                     const Structure& structure, const Point3* positions,
                     const Point3* query_positions, SamplePoint* points)
      : sim_(sim),
        point_structures_(point_structures),
        reference_(reference_point),
        labels_(labels),
        geometry_(*structure.geometry),
        positions_(positions),
        query_positions_(query_positions),
        points_(points) {
    // The conformal face's component is its normal axis: the sheet's 2D path
    // applies to faces normal to the sheet's axis; for the others, to the
    // components lying in the sheet.
    use_2d_ = std::is_same_v<Integrator, ConformalFaceIntegrator> ? geometry_.axis == component
                                                                  : geometry_.axis != component;
    // The analytic evaluation never reads the lists; they hold empty
    // entries unless the element is gathered.
    for (int i = 0; i < N; ++i) {
      candidate_structures_[i] = -1;
      candidate_media_[i] = MEDIUM_INDEX_NONE;
    }
  }

  // Fills the records and returns whether the element is to be sampled.
  bool prepare(int32_t scheme) {
    // sampling_allowed is consulted only for the adaptive scheme. A scheme that is neither
    // adaptive nor sampled also ends here, on the analytic path with empty candidate lists.
    if ((scheme != SCHEME_ADAPTIVE && scheme != SCHEME_SAMPLED) ||
        (scheme == SCHEME_ADAPTIVE && !geometry_.sampling_allowed)) {
      for (int i = 0; i < N; ++i) label_rule(i);
      return false;
    }
    const int distinct = gather_candidates();
    // Each record holds the distance to a single surface, that of geometry_, which cannot describe
    // three or more structures meeting in the element.
    if (scheme == SCHEME_SAMPLED || distinct >= 3) {
      for (int i = 0; i < N; ++i) unmeasured(i);
      return true;
    }
    Point3 tested[TESTED];
    for (int i = 0; i < TESTED; ++i) {
      bool unambiguous = true;
      surface_data(i, unambiguous);
      const Point3& n = points_[i].normal;
      // Two zero normals would agree with each other, so a missing normal has to fail by itself.
      // Clipping can cause this: beyond the z maximum, (0, 0, 1) becomes (0, 0, 0).
      bool fails = !unambiguous || length(n) < FLOAT_EPSILON;
      // Compared with every earlier normal, not just the last one, so a slow turn is noticed. Unit
      // normals at 0, 4 and 8 degrees differ by 0.07 from one to the next, but the first and third
      // by 0.14, which fails.
      for (int j = 0; j < i && !fails; ++j) fails = length(n - tested[j]) > NORMAL_AGREEMENT;
      tested[i] = n;
      if (fails) {
        // Points 0 to i already have their records; the rest must still get their positions before
        // sampling.
        for (int j = i + 1; j < N; ++j) unmeasured(j);
        return true;
      }
    }
    // Only the volume element has points left, 7 to 10. The tested points keep their measured
    // distance whatever their label, while these get one only if they share the reference label.
    for (int i = TESTED; i < N; ++i) label_rule(i);
    return false;
  }

  const int32_t* candidate_structures() const { return candidate_structures_; }
  const uint16_t* candidate_media() const { return candidate_media_; }

 private:
  // The surface distance and normal of point i, asked at its query position;
  // the normal loses the axes on which the raw position is clipped.
  void surface_data(int i, bool& unambiguous) {
    Point3 n;
    double d = 1.0;
    unambiguous = true;
    // The surface is queried here, but the record keeps the raw position, from which the
    // integrators compute the simplex weights.
    const Point3& q = query_positions_[i];
    surface_normal_world(n, geometry_, q, d, unambiguous, use_2d_, point_tolerance(q));
    // The raw position is tested because one already moved onto a plane no longer counts as beyond
    // it, and the normal would keep its clipped component.
    const std::array<bool, 3> mask = clipping_outside_mask(sim_.extrusion_clipping, positions_[i]);
    if (mask[0] || mask[1] || mask[2]) {
      n = drop_clipped_normal_components(sim_.extrusion_clipping, n, positions_[i]);
    }
    points_[i] = SamplePoint{positions_[i], n, d, false};
  }

  // Points labelled like the reference point carry the surface; the others
  // lie outside the structure's side.
  void label_rule(int i) {
    if (labels_[i] == labels_[reference_]) {
      // The flag is ignored, as this path has already settled on the analytic evaluation.
      bool unambiguous = true;
      surface_data(i, unambiguous);
    } else {
      // Distances are negative inside, so +1 places the point outside, and the zero normal gives
      // it no direction.
      points_[i] = SamplePoint{positions_[i], Point3{}, 1.0, false};
    }
  }

  // A record the sampled evaluation reads only the position of.
  void unmeasured(int i) { points_[i] = SamplePoint{positions_[i], Point3{}, 1.0, false}; }

  int gather_candidates() {
    return build_candidate_lists(N, point_structures_, labels_, candidate_structures_,
                                 candidate_media_);
  }

  const Simulation& sim_;
  const int32_t* point_structures_;
  int32_t reference_;
  const uint16_t* labels_;
  const Geometry& geometry_;
  const Point3* positions_;
  const Point3* query_positions_;
  SamplePoint* points_;
  // For a geometry with axis 2 this is true for a conformal face with component 2, and for the
  // other elements with component 0 or 1.
  bool use_2d_ = false;
  int32_t candidate_structures_[N];
  uint16_t candidate_media_[N];
};

}  // namespace

// Sorts the labelled points' pairs by priority, spreads them over all n entries and returns the
// number of distinct structures. Structures 1, 3, 2, 1 and an unlabelled fifth point give the
// structure list 1, 1, 2, 3, 3 and the result 3.
int build_candidate_lists(int n, const int32_t* point_structures, const uint16_t* labels,
                          int32_t* candidate_structures, uint16_t* candidate_media) {
  constexpr int MAX_POINTS = VolumeIntegrator::POINTS;
  // The pairs array below has a fixed size, so n is checked before anything is written.
  if (n < 1 || n > MAX_POINTS) {
    throw std::invalid_argument("build_candidate_lists: " + std::to_string(n) +
                                " points, not 1 to " + std::to_string(MAX_POINTS));
  }
  // No labelled point: the lists hold empty entries (no structure, no
  // medium), under which no sample belongs to the measured medium.
  for (int j = 0; j < n; ++j) {
    candidate_structures[j] = -1;
    candidate_media[j] = MEDIUM_INDEX_NONE;
  }
  CandidatePair pairs[MAX_POINTS];
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (labels[i] == MEDIUM_INDEX_NONE) continue;
    const CandidatePair p{point_structures[i], labels[i]};
    // Insertion sort: larger pairs move up one place until p fits. Repeated pairs are kept, so
    // count is the number of labelled points.
    int j = count++;
    for (; j > 0 && pair_less(p, pairs[j - 1]); --j) pairs[j] = pairs[j - 1];
    pairs[j] = p;
  }
  if (count == 0) return 0;
  int distinct = 1;
  for (int j = 1; j < count; ++j) distinct += pairs[j].structure != pairs[j - 1].structure ? 1 : 0;
  for (int j = 0; j < n; ++j) {
    // With two structures only the higher one is kept: a sample belongs to
    // the top medium exactly when the top structure contains it.
    const CandidatePair& p = distinct == 2 ? pairs[count - 1] : pairs[j < count ? j : count - 1];
    candidate_structures[j] = p.structure;
    candidate_media[j] = p.label;
  }
  return distinct;
}

template <class Integrator>
const FractionNormal& evaluate_integrator(FractionNormal& result, const Integrator& integrator,
                                          const Simulation& sim, int32_t scheme,
                                          const int32_t* point_structures, int32_t reference_point,
                                          const uint16_t* labels, int32_t component,
                                          const Structure& structure, const Point3* positions,
                                          const Point3* query_positions, SamplePoint* points) {
  // label_rule reads the labels at this index, and the later cast to unsigned would turn -1 into
  // 4294967295.
  if (reference_point < 0 || reference_point >= Integrator::POINTS) {
    throw std::invalid_argument("evaluate_integrator: reference point " +
                                std::to_string(reference_point) + " of an element of " +
                                std::to_string(Integrator::POINTS) + " points");
  }
  // The ElementPreparation constructor dereferences the geometry, so this check has to come first.
  if (!structure.geometry) {
    throw std::invalid_argument("evaluate_integrator: a structure without geometry");
  }
  ElementPreparation<Integrator> element(sim, point_structures, reference_point, labels, component,
                                         structure, positions, query_positions, points);
  const bool sampled = element.prepare(scheme);
  ElementArguments args;
  args.sim = &sim;
  args.labels = labels;
  args.candidate_structures = element.candidate_structures();
  args.candidate_media = element.candidate_media();
  args.component = component;
  args.sampled = sampled;
  integrator.evaluate_element(result, points, args);
  // Has to follow evaluate_element, which overwrites the normal; after sampling it changes
  // nothing.
  integrator.estimate_normal(points, labels, static_cast<uint32_t>(reference_point), sampled,
                             result);
  return result;
}

// For callers that need the fraction alone: the full result, normal included, stays in a local and
// is dropped.
template <class Integrator>
double evaluate_integrator(const Integrator& integrator, const Simulation& sim, int32_t scheme,
                           const int32_t* point_structures, int32_t reference_point,
                           const uint16_t* labels, int32_t component, const Structure& structure,
                           const Point3* positions, const Point3* query_positions,
                           SamplePoint* points) {
  FractionNormal result;
  return evaluate_integrator(result, integrator, sim, scheme, point_structures, reference_point,
                             labels, component, structure, positions, query_positions, points)
      .fraction;
}

// The template bodies are defined in this source file, so other files link against these
// instantiations. Volume and face return fraction and normal, edge and conformal face the
// fraction; a further integrator type needs its own entry.
template const FractionNormal& evaluate_integrator(FractionNormal&, const VolumeIntegrator&,
                                                   const Simulation&, int32_t, const int32_t*,
                                                   int32_t, const uint16_t*, int32_t,
                                                   const Structure&, const Point3*, const Point3*,
                                                   SamplePoint*);
template const FractionNormal& evaluate_integrator(FractionNormal&, const FaceIntegrator&,
                                                   const Simulation&, int32_t, const int32_t*,
                                                   int32_t, const uint16_t*, int32_t,
                                                   const Structure&, const Point3*, const Point3*,
                                                   SamplePoint*);
template double evaluate_integrator(const EdgeIntegrator&, const Simulation&, int32_t,
                                    const int32_t*, int32_t, const uint16_t*, int32_t,
                                    const Structure&, const Point3*, const Point3*, SamplePoint*);
template double evaluate_integrator(const ConformalFaceIntegrator&, const Simulation&, int32_t,
                                    const int32_t*, int32_t, const uint16_t*, int32_t,
                                    const Structure&, const Point3*, const Point3*, SamplePoint*);

}  // namespace vexlam
