#pragma once

// Evaluation of one simplex of an element: analytically, from the plane value
// and normal carried by each vertex, or by classifying the sampler's fixed
// points against the element's candidate structures.

#include <cstdint>

#include "geometry/point.h"
#include "subpixel/fraction_integrator.h"
#include "subpixel/fraction_normal.h"

namespace vexlam {

struct Simulation;
class SimplexSampler;

// a / b clamped to [0, 1]. When b is exactly 0 the ratio is a / |p - q|, and
// when p and q coincide too the result is 1 for a >= 0, else 0. A NaN ratio
// passes through.
double clamped_ratio(const Point3& p, const Point3& q, double a, double b);

// The share of the edge from the inside vertex I to the outside vertex O that
// lies inside, measured with I's own plane. The two forms differ only when
// I's normal is perpendicular to the edge.
double one_inside_ratio(const SamplePoint& inside, const SamplePoint& outside);
double two_inside_ratio(const SamplePoint& inside, const SamplePoint& outside);

// Analytic fractions: the share of the simplex where the linearly
// interpolated plane value is at most 0. A vertex is inside when its value is
// <= 0 (NaN counts as outside).
double segment_cut_fraction(const SamplePoint vertices[2]);
// Also writes the triangle's area into `area`.
double triangle_cut_fraction(const SamplePoint vertices[3], double& area);
double tetrahedron_cut_fraction(const SamplePoint vertices[4]);

// Signed volume of the solid bounded by the triangles (q0, q1, q2) and
// (q3, q4, q5) and the quadrilaterals (q0, q1, q4, q3), (q0, q2, q5, q3),
// (q1, q2, q5, q4).
double wedge_volume(const Point3& q0, const Point3& q1, const Point3& q2, const Point3& q3,
                    const Point3& q4, const Point3& q5);

// The membership rule: whether `point` (already clamped and wrapped) belongs
// to the top medium candidate_media[n - 1], deciding by the highest-priority
// candidate structure that contains it. `structure` receives the structure
// that answered yes, or -1 when the answer came from an entry without a
// structure.
bool find_containing_candidate(const Simulation& sim, const int32_t* candidate_structures,
                               const uint16_t* candidate_media, int n, const Point3& point,
                               int32_t& structure);
// The same with point_tolerance(point) already worked out, for a caller that
// needs the tolerance of the same point again.
bool find_containing_candidate(const Simulation& sim, const int32_t* candidate_structures,
                               const uint16_t* candidate_media, int n, const Point3& point,
                               double tolerance, int32_t& structure);

// Whether a candidate below the top names another structure than the top one
// but has the top medium (an internal surface may then lie between them).
bool has_buried_candidate(const int32_t* candidate_structures, const uint16_t* candidate_media,
                          int n);

// The inputs of one sample classification, shared by the points of a simplex.
struct ClassifierContext {
  const Simulation* sim = nullptr;
  const int32_t* candidate_structures = nullptr;
  const uint16_t* candidate_media = nullptr;
  int n = 0;  // element points N
  int32_t component = 0;
  int k = 0;                   // simplex vertices
  Point3 clamped_vertices[4];  // filled only when has_buried_candidate
  bool has_buried_candidate = false;
};

// Builds the context of one simplex (clamping its vertices when needed).
void make_classifier_context(ClassifierContext& context, const ElementArguments& args, int n,
                             const SamplePoint* vertices, int k);

// {1, normal} when the raw sample point belongs to the top medium, else
// {0, (0, 0, 0)}. The normal is the reported structure's outward normal,
// dropped when the surface found is an internal one between two structures
// of the top medium, and (0, 0, 0) when no structure reported the point.
void classify_face_sample(FractionNormal& result, const ClassifierContext& context,
                          const Point3& point);
void classify_volume_sample(FractionNormal& result, const ClassifierContext& context,
                            const Point3& point);

// Sample i of the sampler mapped into the simplex of k vertices.
Point3 map_sample(const SimplexSampler& sampler, uint64_t i, const SamplePoint* vertices, int k);

// Sampled evaluation of a volume (k = 4, n = 11) or face (k = 3, n = 5)
// simplex: mean fraction and mean (unnormalised) normal of the classified
// points, stopping after the spread points when the vertices share a label
// and the spread points all agree with it. Returns the number of points
// classified.
uint64_t sampled_fraction_normal(FractionNormal& result, const SimplexSampler& sampler,
                                 const SamplePoint* vertices, const uint64_t* vertex_indices, int k,
                                 const ElementArguments& args, int n);

// Sampled evaluation of an edge (k = 2, n = 3) or conformal face (k = 3,
// n = 9) simplex: vertices sharing a label answer 1 or 0 without sampling;
// otherwise the share of the points in the top medium.
double sampled_fraction(const SimplexSampler& sampler, const SamplePoint* vertices,
                        const uint64_t* vertex_indices, int k, const ElementArguments& args, int n);

}  // namespace vexlam
