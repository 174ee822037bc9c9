#pragma once

#include <cstdint>
#include <vector>

namespace vexlam {

// Fixed pseudo-random points inside a simplex of k vertices, as barycentric
// coordinates, made once per request from the sampler's own minimal standard
// generator (multiplier 16807, modulus 2^31 - 1). The first spread_count
// points are reordered to be well spread over the simplex, so that a sampled
// evaluation may stop after them when they agree.
class SimplexSampler {
 public:
  // k: vertices of the simplex (2 edge, 3 triangle, 4 tetrahedron). Sizes
  // points to count x k zeros and runs generate(). Throws
  // std::invalid_argument for k outside 1 to 4.
  SimplexSampler(int k, uint64_t count, uint64_t seed, uint64_t spread_count);
  virtual void generate();
  virtual ~SimplexSampler();

  SimplexSampler(const SimplexSampler&) = default;
  SimplexSampler& operator=(const SimplexSampler&) = default;

  // Greedy farthest-point order of the first spread_count points, starting at
  // the point nearest to the centroid; the others keep their generated order.
  void spread_samples();

  int vertices() const { return k_; }
  // The k barycentric coordinates of point i.
  const double* point(uint64_t i) const { return points.data() + i * static_cast<uint64_t>(k_); }

  uint64_t count = 0;
  uint64_t state = 0;          // generator state; starts at the seed
  std::vector<double> points;  // count rows of k coordinates
  uint64_t spread_count = 0;

 private:
  int k_ = 0;
};

// One output of the minimal standard generator: state = state * 16807 mod
// (2^31 - 1), returned.
uint64_t minimal_standard_next(uint64_t& state);

// A uniform double in [0, 1) from two successive generator outputs x1, x2:
// ((x2 - 1) * 2147483646 + (x1 - 1)) / 2147483646^2, kept below 1.
double uniform_from_outputs(uint64_t x1, uint64_t x2);

// The mapping of k uniform values onto the simplex with exponential spacings:
// each value limited to [2^-23, 1 - 2^-23], e_j = -ln(c_j), coordinates
// e_j / sum(e). Writes k coordinates into out.
void exponential_spacing(const double* uniforms, int k, double* out);

}  // namespace vexlam
