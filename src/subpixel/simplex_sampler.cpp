/*
 * Builds a table of sample points at construction. The seed drives a serial generator, pairs of
 * its outputs become uniforms, each row of uniforms becomes barycentric coordinates, and the
 * finished rows are then reordered. Each stage overwrites points with its result, so the stages
 * must run in this order.
 */
#include "subpixel/simplex_sampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "common/constants.h"

namespace vexlam {

namespace {

constexpr uint64_t GENERATOR_MULTIPLIER = 16807;
constexpr uint64_t GENERATOR_MODULUS = 2147483647;  // 2^31 - 1
// The double nearest to 2147483646^2, the number of distinct output pairs.
constexpr double UNIFORM_DIVISOR = 4.6116860098374533e18;
constexpr double LARGEST_BELOW_ONE = 0.9999999999999999;
constexpr double COORDINATE_FLOOR = FLOAT_EPSILON;
constexpr double COORDINATE_CEILING = 1.0 - FLOAT_EPSILON;

// The simplices of the integrators have 2 to 4 vertices; generate keeps a row
// of at most 4 on the stack.
int checked_vertices(int k) {
  if (k < 1 || k > 4) {
    throw std::invalid_argument("SimplexSampler: " + std::to_string(k) + " vertices, not 1 to 4");
  }
  return k;
}

}  // namespace

uint64_t minimal_standard_next(uint64_t& state) {
  // state < 2^31 and the multiplier < 2^15, so the product is exact.
  state = (state * GENERATOR_MULTIPLIER) % GENERATOR_MODULUS;
  return state;
}

double uniform_from_outputs(uint64_t x1, uint64_t x2) {
  const double u =
      (static_cast<double>(x2 - 1) * 2147483646.0 + static_cast<double>(x1 - 1)) / UNIFORM_DIVISOR;
  // The largest pair, 2147483646 twice, gives (2147483646^2 - 1) / 2147483646^2, which rounds to
  // exactly 1.0 in double.
  return u >= 1.0 ? LARGEST_BELOW_ONE : u;
}

void exponential_spacing(const double* uniforms, int k, double* out) {
  double sum = 0.0;
  for (int j = 0; j < k; ++j) {
    const double u = uniforms[j];
    // The floor keeps log away from 0, where an infinite term would turn the division into NaN;
    // the ceiling keeps each term positive, so sum is never 0.
    const double c = u < COORDINATE_FLOOR ? COORDINATE_FLOOR : std::min(u, COORDINATE_CEILING);
    out[j] = -std::log(c);
    sum += out[j];
  }
  // For k = 2 and uniforms 0.5 and 0.25 the terms are 0.693 and 1.386, giving 1/3 and 2/3.
  for (int j = 0; j < k; ++j) out[j] = out[j] / sum;
}

SimplexSampler::SimplexSampler(int k, uint64_t count_, uint64_t seed, uint64_t spread_count_)
    : count(count_),
      state(seed),
      points(count_ * static_cast<uint64_t>(checked_vertices(k)), 0.0),
      spread_count(spread_count_),
      k_(k) {
  // Not the virtual call of a derived class: the sampler's own generation.
  SimplexSampler::generate();
}

SimplexSampler::~SimplexSampler() = default;

void SimplexSampler::generate() {
  // Each coordinate takes two draws, row by row; state carries on, so another call continues the
  // sequence instead of repeating it.
  for (double& u : points) {
    const uint64_t x1 = minimal_standard_next(state);
    const uint64_t x2 = minimal_standard_next(state);
    u = uniform_from_outputs(x1, x2);
  }
  double row[4];
  for (uint64_t i = 0; i < count; ++i) {
    double* p = points.data() + i * static_cast<uint64_t>(k_);
    exponential_spacing(p, k_, row);
    for (int j = 0; j < k_; ++j) p[j] = row[j];
  }
  spread_samples();
}

void SimplexSampler::spread_samples() {
  // Also covers count = 0, and leaves at least one unchosen row for each later pick.
  if (spread_count == 0 || spread_count >= count) return;
  const uint64_t k = static_cast<uint64_t>(k_);
  auto distance = [&](const double* a, const double* b) {
    double d = 0.0;
    for (uint64_t j = 0; j < k; ++j) {
      const double diff = a[j] - b[j];
      d += diff * diff;
    }
    return d;
  };

  double centroid[4];
  for (uint64_t j = 0; j < k; ++j) centroid[j] = 1.0 / static_cast<double>(k);

  uint64_t current = 0;
  double best = distance(point(0), centroid);
  for (uint64_t i = 1; i < count; ++i) {
    const double d = distance(point(i), centroid);
    if (d < best) {
      best = d;
      current = i;
    }
  }

  // Squared distance from each row to its nearest chosen row; only the latest choice can lower it,
  // so one comparison per round is enough.
  std::vector<double> minimum(count, std::numeric_limits<double>::max());
  std::vector<char> chosen(count, 0);
  std::vector<double> spread;
  spread.reserve(points.size());
  uint64_t chosen_count = 0;
  for (;;) {
    chosen[current] = 1;
    ++chosen_count;
    spread.insert(spread.end(), point(current), point(current) + k);
    for (uint64_t i = 0; i < count; ++i) {
      if (chosen[i]) continue;
      minimum[i] = std::min(minimum[i], distance(point(i), point(current)));
    }
    if (chosen_count == spread_count) break;
    uint64_t next = 0;
    // -1 ranks chosen rows below even a duplicate at distance 0. With first coordinates 0.1, 0.45,
    // 0.9 and k = 2, the picks are 0.45, 0.9 (0.405 against 0.245), then 0.1.
    double largest = chosen[0] ? -1.0 : minimum[0];
    for (uint64_t i = 1; i < count; ++i) {
      const double value = chosen[i] ? -1.0 : minimum[i];
      if (value > largest) {
        largest = value;
        next = i;
      }
    }
    current = next;
  }
  for (uint64_t i = 0; i < count; ++i) {
    if (!chosen[i]) spread.insert(spread.end(), point(i), point(i) + k);
  }
  // points stays untouched until here because point(i) reads from it throughout.
  points.swap(spread);
}

}  // namespace vexlam
