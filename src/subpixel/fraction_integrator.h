#pragma once

// The four fraction integrators. Each cuts its element (a fixed arrangement
// of N points around a location) into simplices, has every simplex evaluated
// analytically from the points' plane values or by sampling, and combines the
// simplex fractions weighted by length, area or volume.
//
// Element layouts the simplex tables rely on:
// - volume (11 points): 0 the location, 1 and 2 two apexes on either side of
//   it, 3 7 4 8 5 9 6 10 a closed ring around 0;
// - face (5): 0 the centre, 1 2 3 4 a ring;
// - edge (3): 0 the middle, 1 and 2 the ends;
// - conformal face (9): 0 the centre, 1 5 2 6 3 7 4 8 a ring.

#include <cstdint>

#include "subpixel/fraction_normal.h"
#include "subpixel/simplex_sampler.h"

namespace vexlam {

struct Simulation;
struct SubpixelSettings;

// The element-level inputs handed unchanged from evaluate_element to every
// evaluate_simplex call. All arrays hold N entries (the element's points).
struct ElementArguments {
  const Simulation* sim = nullptr;
  const uint16_t* labels = nullptr;  // material code per point
  // Candidates of the sampled evaluation, by priority, the top pair last;
  // candidate_media[N - 1] is the code whose fraction is measured.
  const int32_t* candidate_structures = nullptr;
  const uint16_t* candidate_media = nullptr;
  int32_t component = 0;  // field component axis (face normal axis for the conformal face)
  bool sampled = false;
};

class FractionIntegrator {
 public:
  // k: vertices per simplex. The sampler gets count points from the seed,
  // the first spread_count of them well spread.
  FractionIntegrator(int k, uint64_t count, uint64_t seed, uint64_t spread_count);
  virtual ~FractionIntegrator();

  FractionIntegrator(const FractionIntegrator&) = default;
  FractionIntegrator& operator=(const FractionIntegrator&) = default;

  // Evaluates the whole element of `points`. Volume and face integrators fill
  // fraction and normal; edge and conformal face integrators the fraction
  // only (normal (0, 0, 0)). Takes the internal-error exit on a non-finite
  // fraction or a misordered volume element.
  virtual void evaluate_element(FractionNormal& result, const SamplePoint* points,
                                const ElementArguments& args) const = 0;
  // Replaces the analytic result's (zero) normal by the normalised sum of the
  // normals of the points labelled like the reference point. Does nothing
  // here and whenever `sampled` is set.
  virtual void estimate_normal(const SamplePoint* points, const uint16_t* labels,
                               uint32_t reference_point, bool sampled,
                               FractionNormal& result) const;
  // Evaluates one simplex: `vertices` are copies of its k points in table
  // order, `vertex_indices` their positions in the element.
  virtual void evaluate_simplex(FractionNormal& result, const SamplePoint* vertices,
                                const uint64_t* vertex_indices,
                                const ElementArguments& args) const = 0;

  const SimplexSampler& sampler() const { return sampler_; }

 protected:
  SimplexSampler sampler_;
};

class VolumeIntegrator final : public FractionIntegrator {
 public:
  static constexpr int POINTS = 11;
  static constexpr int VERTICES = 4;
  static constexpr int SIMPLICES = 16;
  // Tetrahedra as element point indices, and the sign that makes each signed
  // volume a non-negative weight.
  static const uint8_t SIMPLEX_TABLE[SIMPLICES][VERTICES];
  static const int8_t SIMPLEX_SIGN[SIMPLICES];

  VolumeIntegrator(uint64_t count, uint64_t seed, uint64_t spread_count);
  void evaluate_element(FractionNormal& result, const SamplePoint* points,
                        const ElementArguments& args) const override;
  void estimate_normal(const SamplePoint* points, const uint16_t* labels, uint32_t reference_point,
                       bool sampled, FractionNormal& result) const override;
  void evaluate_simplex(FractionNormal& result, const SamplePoint* vertices,
                        const uint64_t* vertex_indices,
                        const ElementArguments& args) const override;
};

class FaceIntegrator final : public FractionIntegrator {
 public:
  static constexpr int POINTS = 5;
  static constexpr int VERTICES = 3;
  static constexpr int SIMPLICES = 4;
  static const uint8_t SIMPLEX_TABLE[SIMPLICES][VERTICES];

  FaceIntegrator(uint64_t count, uint64_t seed, uint64_t spread_count);
  void evaluate_element(FractionNormal& result, const SamplePoint* points,
                        const ElementArguments& args) const override;
  void estimate_normal(const SamplePoint* points, const uint16_t* labels, uint32_t reference_point,
                       bool sampled, FractionNormal& result) const override;
  void evaluate_simplex(FractionNormal& result, const SamplePoint* vertices,
                        const uint64_t* vertex_indices,
                        const ElementArguments& args) const override;
};

class EdgeIntegrator final : public FractionIntegrator {
 public:
  static constexpr int POINTS = 3;
  static constexpr int VERTICES = 2;
  static constexpr int SIMPLICES = 2;
  static const uint8_t SIMPLEX_TABLE[SIMPLICES][VERTICES];

  EdgeIntegrator(uint64_t count, uint64_t seed, uint64_t spread_count);
  void evaluate_element(FractionNormal& result, const SamplePoint* points,
                        const ElementArguments& args) const override;
  void evaluate_simplex(FractionNormal& result, const SamplePoint* vertices,
                        const uint64_t* vertex_indices,
                        const ElementArguments& args) const override;
};

class ConformalFaceIntegrator final : public FractionIntegrator {
 public:
  static constexpr int POINTS = 9;
  static constexpr int VERTICES = 3;
  static constexpr int SIMPLICES = 8;
  static const uint8_t SIMPLEX_TABLE[SIMPLICES][VERTICES];

  ConformalFaceIntegrator(uint64_t count, uint64_t seed, uint64_t spread_count);
  void evaluate_element(FractionNormal& result, const SamplePoint* points,
                        const ElementArguments& args) const override;
  void evaluate_simplex(FractionNormal& result, const SamplePoint* vertices,
                        const uint64_t* vertex_indices,
                        const ElementArguments& args) const override;
};

// The request's integrators, [0] to [3] of SubpixelSettings.integrators.
// Each throws std::invalid_argument when its slot is empty.
const VolumeIntegrator& volume_integrator(const SubpixelSettings& settings);
const FaceIntegrator& face_integrator(const SubpixelSettings& settings);
const EdgeIntegrator& edge_integrator(const SubpixelSettings& settings);
const ConformalFaceIntegrator& conformal_face_integrator(const SubpixelSettings& settings);

}  // namespace vexlam
