// The metal passes inside compute_subdomain: the same coefficients for any
// thread count, for any split into subdomains, and for a face that lies off
// its grid plane only by the rounding of the plane to single precision.

#include <gtest/gtest.h>

#include <array>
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

// The cells of an n^3 grid whose coefficients differ at some frequency.
std::vector<std::array<int64_t, 3>> differing_cells(const std::vector<FrequencyResult>& a,
                                                    const std::vector<FrequencyResult>& b,
                                                    int64_t n) {
  std::vector<std::array<int64_t, 3>> out;
  const std::array<int64_t, 6> whole = {0, n, 0, n, 0, n};
  for (int64_t i = 0; i < n; ++i)
    for (int64_t j = 0; j < n; ++j)
      for (int64_t k = 0; k < n; ++k) {
        const size_t c = cell_at(i, j, k, whole);
        for (size_t f = 0; f < a.size(); ++f) {
          if (std::memcmp(&a[f].cells[c], &b[f].cells[c], sizeof(CellCoefficients)) != 0) {
            out.push_back({i, j, k});
            break;
          }
        }
      }
  return out;
}

// A PEC box and a dielectric painted after it share the face x = 0.1, which
// single precision cannot hold: the grid plane there is the float 0.1,
// 1.49e-9 above it, so the samples on that plane lie that far outside the
// metal and as deep inside the dielectric. Within the tolerance of their
// points they are on the metal's surface, just as when the face is the grid
// plane itself: the edge correction finds the same edges on the shared face
// and every coefficient is the same bit for bit. Every other face of the two
// boxes lies on a plane that single precision holds.
TEST(ConformalSubdomain, AFaceOffItsGridPlaneByRoundingGivesTheCoefficientsOfOneOnIt) {
  const std::vector<float> b = {-0.5f, -0.375f, -0.25f, -0.125f, 0.0f, 0.1f, 0.25f, 0.375f, 0.5f};
  const int64_t n = static_cast<int64_t>(b.size()) - 1;
  const int64_t beyond_face = 5;  // the layer of cells x in [0.1f, 0.25]
  const double on_plane = static_cast<double>(0.1f);
  ASSERT_NE(on_plane, 0.1);
  auto run = [&](double face, bool correction) {
    MetalScene s(b);
    s.sim->subpixel_method.pec_edge_singularity_correction = correction;
    const int32_t glass = s.add_medium(testing_media::dielectric(4.0f));
    s.add(box_at({-0.25, -0.25, -0.25}, {face, 0.25, 0.25}, MEDIUM_INDEX_PEC));
    s.add(box_at({face, -0.25, -0.25}, {0.375, 0.25, 0.25}, glass));
    return compute(s, {0, n, 0, n, 0, n}, 1);
  };
  const std::vector<FrequencyResult> reference = run(on_plane, true);
  // The box's edges on the shared face correct the cells beyond it.
  int corrected_beyond_face = 0;
  for (const auto& cell : differing_cells(reference, run(on_plane, false), n)) {
    corrected_beyond_face += cell[0] == beyond_face;
  }
  EXPECT_GT(corrected_beyond_face, 0);
  const auto differ = differing_cells(run(0.1, true), reference, n);
  for (const auto& cell : differ) {
    ADD_FAILURE() << "cell (" << cell[0] << ", " << cell[1] << ", " << cell[2] << ") differs";
  }
}

}  // namespace
}  // namespace vexlam
