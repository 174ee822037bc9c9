#pragma once

// Measures the material interface at one location of the grid with one of the
// fraction integrators: fills the element's SamplePoint records, chooses the
// analytic or the sampled evaluation by the scheme, orders the structures
// met by the element into candidate lists, and evaluates the element.
//
// Arguments (arrays of N entries, N the integrator's POINTS):
// - scheme: SCHEME_ADAPTIVE, SCHEME_ANALYTIC or SCHEME_SAMPLED (any other
//   value behaves as SCHEME_ANALYTIC);
// - point_structures: the structure index found at each point, -1 for none;
// - reference_point: the point whose label marks the structure's side;
// - labels: the material code of each point (MEDIUM_INDEX_NONE keeps a point
//   out of the candidate lists);
// - component: the field component's axis (the face's normal axis for the
//   conformal face integrator);
// - structure: the structure whose surface gives distances and normals;
// - positions: the raw world positions; query_positions: the same clamped to
//   the clipping bounds and wrapped periodically, used for geometry queries;
// - points: working records, filled here and left for the caller to read.
//
// The result is the fraction on the side of the reference point's label.
// Throws std::invalid_argument for a reference point outside the element or
// a structure without geometry.

#include <cstdint>

#include "geometry/point.h"
#include "subpixel/fraction_integrator.h"
#include "subpixel/fraction_normal.h"

namespace vexlam {

struct Simulation;
struct Structure;

// Orders the (structure, label) pairs of the n points whose label is not
// MEDIUM_INDEX_NONE, ascending by structure and then by label, into the
// candidate lists (n entries each, the top pair last, the last pair repeated
// up to n). With exactly two distinct structures every entry is the top pair.
// Returns the number of distinct structures (0 when no point is labelled; the
// lists then hold (-1, MEDIUM_INDEX_NONE)). Throws std::invalid_argument for
// n outside 1 to VolumeIntegrator::POINTS.
int build_candidate_lists(int n, const int32_t* point_structures, const uint16_t* labels,
                          int32_t* candidate_structures, uint16_t* candidate_media);

// One body serves the four integrator classes. The source file instantiates
// the record form for VolumeIntegrator and FaceIntegrator and the fraction
// form for EdgeIntegrator and ConformalFaceIntegrator; no other pairing links.
//
// The record form: fills result with the fraction and the normal and returns
// it.
template <class Integrator>
const FractionNormal& evaluate_integrator(FractionNormal& result, const Integrator& integrator,
                                          const Simulation& sim, int32_t scheme,
                                          const int32_t* point_structures, int32_t reference_point,
                                          const uint16_t* labels, int32_t component,
                                          const Structure& structure, const Point3* positions,
                                          const Point3* query_positions, SamplePoint* points);

// The fraction form: returns the fraction alone.
template <class Integrator>
double evaluate_integrator(const Integrator& integrator, const Simulation& sim, int32_t scheme,
                           const int32_t* point_structures, int32_t reference_point,
                           const uint16_t* labels, int32_t component, const Structure& structure,
                           const Point3* positions, const Point3* query_positions,
                           SamplePoint* points);

}  // namespace vexlam
