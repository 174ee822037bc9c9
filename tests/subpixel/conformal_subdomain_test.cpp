// The metal passes inside compute_subdomain: the same coefficients for any
// thread count and for any split into subdomains.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "conformal_scene.h"
#include "geometry/sphere.h"
#include "medium_builders.h"
#include "subpixel/compute_subdomain.h"

namespace vexlam {
namespace {

using namespace metal_test;

constexpr int64_t N = 14;

// Conformal PEC and surface-impedance metal with edges, a sphere and a
// dielectric, over a 14^3 grid on [-1, 1].
void conformal_scene(MetalScene& s) {
  SubpixelMethods& m = s.sim->subpixel_method;
  m.pec_edge_singularity_correction = true;
  m.lossy_metal_edge_singularity_correction = true;
  s.sim->courant_scaling = 0.99f;
  const int32_t glass = s.add_medium(testing_media::dielectric(2.25f));
  auto metal = testing_media::uniform(LOSSY_METAL);
  metal->lossy_metal_scalar = 0.3f;
  const int32_t lossy = s.add_medium(metal);
  auto node = [](int n) { return static_cast<double>(static_cast<float>(-1.0 + 2.0 / N * n)); };
  s.add(box_at({-1.0, -1.0, -1.0}, {0.1, 1.0, node(5)}, glass));
  s.add(structure_of(std::make_shared<Sphere>(translation({0.2, -0.1, 0.15}), 0.55),
                     MEDIUM_INDEX_PEC));
  s.add(box_at({node(3), node(9), node(5)}, {node(9), node(12), node(8)}, MEDIUM_INDEX_PEC));
  s.add(box_at({-0.8, -0.9, 0.3}, {0.1, -0.3, 0.9}, lossy));
}

std::vector<FrequencyResult> compute(const MetalScene& s, const std::array<int64_t, 6>& span,
                                     int64_t threads) {
  std::vector<FrequencyResult> results;
  compute_subdomain(&s.settings, &threads, s.yee, *s.sim, span, {1e14f, 3e14f}, results);
  return results;
}

size_t cell_at(int64_t i, int64_t j, int64_t k, const std::array<int64_t, 6>& span) {
  const int64_t ny = span[3] - span[2], nz = span[5] - span[4];
  return static_cast<size_t>(((i - span[0]) * ny + (j - span[2])) * nz + (k - span[4]));
}

TEST(ConformalSubdomain, SameCoefficientsForAnyThreadCount) {
  MetalScene s(uniform_axis(-1.0, 2.0 / N, N));
  conformal_scene(s);
  s.settings.scheme = SCHEME_ADAPTIVE;
  const std::array<int64_t, 6> span = {0, N, 0, N, 0, N};
  const std::vector<FrequencyResult> reference = compute(s, span, 1);
  // The conformal data reaches the coefficients: open faces scale mu.
  size_t scaled_mu = 0;
  const CellCoefficients vacuum;
  for (const CellCoefficients& c : reference[0].cells) {
    scaled_mu += std::memcmp(c.mu, vacuum.mu, sizeof c.mu) != 0;
  }
  EXPECT_GT(scaled_mu, 50u);
  for (int64_t threads : {2, 8}) {
    const std::vector<FrequencyResult> results = compute(s, span, threads);
    ASSERT_EQ(results.size(), reference.size());
    for (size_t f = 0; f < results.size(); ++f) {
      EXPECT_EQ(std::memcmp(results[f].cells.data(), reference[f].cells.data(),
                            results[f].cells.size() * sizeof(CellCoefficients)),
                0)
          << threads << " " << f;
    }
  }
}

// A subdomain sees no face of a cell outside it: the electric components of
// its lowest layer meet only the faces of their own cell, and the edge pass
// reads nothing beyond its last node. Everywhere else a split gives the same
// bits as the whole.
TEST(ConformalSubdomain, SplitIntoEightSubdomainsChangesOnlyTheCellsAtTheCuts) {
  MetalScene s(uniform_axis(-1.0, 2.0 / N, N));
  conformal_scene(s);
  const std::array<int64_t, 6> whole = {0, N, 0, N, 0, N};
  const std::vector<FrequencyResult> reference = compute(s, whole, 1);
  const int64_t cut[3] = {6, 8, 7};
  int compared = 0;
  for (int part = 0; part < 8; ++part) {
    std::array<int64_t, 6> span{};
    for (int a = 0; a < 3; ++a) {
      const bool high = (part >> a) & 1;
      span[2 * a] = high ? cut[a] : 0;
      span[2 * a + 1] = high ? N : cut[a];
    }
    const std::vector<FrequencyResult> results = compute(s, span, 2);
    for (size_t f = 0; f < results.size(); ++f)
      for (int64_t i = span[0]; i < span[1]; ++i)
        for (int64_t j = span[2]; j < span[3]; ++j)
          for (int64_t k = span[4]; k < span[5]; ++k) {
            const CellCoefficients& got = results[f].cells[cell_at(i, j, k, span)];
            const CellCoefficients& want = reference[f].cells[cell_at(i, j, k, whole)];
            const int64_t X[3] = {i, j, k};
            bool beside_cut = false;
            for (int a = 0; a < 3; ++a)
              beside_cut = beside_cut || X[a] == cut[a] || X[a] == cut[a] - 1;
            ++compared;
            if (std::memcmp(&got, &want, sizeof got) == 0) continue;
            EXPECT_TRUE(beside_cut)
                << "cell (" << i << ", " << j << ", " << k << ") frequency " << f;
          }
  }
  EXPECT_EQ(compared, 2 * N * N * N);
}

}  // namespace
}  // namespace vexlam
