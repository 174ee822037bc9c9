#include "subpixel/uniform_permittivity_table.h"

#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "subpixel/coefficient_evaluation.h"
#include "subpixel/coefficient_sink.h"
#include "subpixel/medium_builders.h"

namespace vexlam {
namespace {

using namespace testing_media;
using C = std::complex<float>;

// A custom medium over the cells [0, n)^3 whose permittivity differs at
// every cell.
std::shared_ptr<CustomMedium> varying_custom(int32_t n) {
  auto m = std::make_shared<CustomMedium>(std::array<int32_t, 3>{n, n, n},
                                          std::array<int32_t, 3>{0, 0, 0});
  for (size_t v = 0; v < m->eps_inf.size(); ++v) {
    m->eps_inf[v] = 1.5f + 0.01f * static_cast<float>(v);
    m->sigma[v] = 1e-7f * static_cast<float>(v % 7);
  }
  return m;
}

// Media of every kind the electric evaluation treats apart: 0 a lossy
// dielectric, 1 a Drude-like dispersive medium, 2 a fully anisotropic
// medium, 3 a custom medium of one cell, 4 a custom medium of 8^3 cells,
// 5 a medium that is PEC along y, 6 a lossy metal, 7 a dielectric that no
// structure names.
Simulation make_sim() {
  Simulation sim;
  sim.media.push_back(dielectric(2.0f, 3.0f, 4.0f, 1e-6f, 2e-6f, 3e-6f));
  auto drude = dielectric(1.0f);
  for (int c = 0; c < 3; ++c) add_pole(*drude, c, C(-1e13f, 0.0f), C(4e14f, -2e13f));
  sim.media.push_back(drude);
  sim.media.push_back(fully_anisotropic({4, 1, 0.5f, 1, 3, 0.25f, 0.5f, 0.25f, 2},
                                        {1e-6f, 0, 0, 0, 2e-6f, 0, 0, 0, 0}));
  auto one_cell = std::make_shared<CustomMedium>(std::array<int32_t, 3>{1, 1, 1},
                                                 std::array<int32_t, 3>{2, 2, 2});
  one_cell->eps_inf = {2.5f, 3.5f, 4.5f};
  sim.media.push_back(one_cell);
  sim.media.push_back(varying_custom(8));
  auto partly_pec = dielectric(2.0f);
  partly_pec->component_kind = {MEDIUM, PEC, MEDIUM};
  sim.media.push_back(partly_pec);
  sim.media.push_back(uniform(LOSSY_METAL));
  sim.media.push_back(dielectric(9.0f));
  // A lossy metal at an interface is averaged (a surface-impedance metal
  // cannot reach one).
  sim.subpixel_method.lossy_metal = SUBPIXEL_VOLUMETRIC_AVERAGING;
  for (int32_t m = 0; m < 7; ++m) {
    auto s = std::make_shared<Structure>();
    s->medium_index = m;
    sim.structures.push_back(s);
  }
  return sim;
}

CellMaterialRecord uniform_record(uint16_t m) {
  CellMaterialRecord r;
  for (int c = 0; c < 3; ++c) r.blocks[RECORD_E + c].first_medium = m;
  return r;
}

const uint16_t CODES[] = {MEDIUM_INDEX_BACKGROUND, MEDIUM_INDEX_PEC, 0, 1, 2, 3, 4, 5, 6, 7};

// Every record the sink stores must hold the bits evaluate_cell_coefficients
// gives for that cell, whether the table kept the tensor or not: records
// lying in one medium (of every kind above, at cells all over the box, so
// that a medium that varies in space would show), and records that only
// look so (a fraction or a wedge value that is not 0, one component in
// another medium, a second medium), with and without magnetic blocks.
TEST(UniformPermittivityTable, SinkStoresTheBitsOfTheEvaluationOfEveryCell) {
  const Simulation sim = make_sim();
  const std::vector<float> freqs = {1e14f, 2e14f, 2e14f, 3.5e14f};
  constexpr int64_t N = 8;  // the box of the varying custom medium
  std::vector<CellMaterialRecord> records;
  for (uint16_t m : CODES) {
    records.push_back(uniform_record(m));
    CellMaterialRecord fraction = uniform_record(m);
    fraction.blocks[RECORD_E + 1].fraction = 0.25f;
    fraction.blocks[RECORD_E + 1].normal[1] = 1.0f;
    records.push_back(fraction);
    CellMaterialRecord wedge = uniform_record(m);
    wedge.blocks[RECORD_E + 2].wedge_value = 0.5f;
    records.push_back(wedge);
    CellMaterialRecord other = uniform_record(m);
    other.blocks[RECORD_E + 0].first_medium = 0;
    records.push_back(other);
    CellMaterialRecord second = uniform_record(m);
    second.blocks[RECORD_E + 2].second_medium = MEDIUM_INDEX_BACKGROUND;
    second.blocks[RECORD_E + 2].fraction = 0.5f;
    second.blocks[RECORD_E + 2].normal[2] = 1.0f;
    records.push_back(second);
    // The magnetic blocks do not take part in what is kept.
    CellMaterialRecord magnetic = uniform_record(m);
    magnetic.blocks[RECORD_H + 0].first_medium = 6;
    magnetic.blocks[RECORD_H + 0].fraction = 0.75f;
    magnetic.blocks[RECORD_H + 0].lossy_weight = 0.5f;
    magnetic.blocks[RECORD_H + 1].first_medium = MEDIUM_INDEX_PMC;
    magnetic.blocks[RECORD_H + 2].first_medium = MEDIUM_INDEX_PEC;
    magnetic.blocks[RECORD_H + 2].fraction = 0.5f;
    records.push_back(magnetic);
  }
  // All records share one sink, each at several cells, so that a tensor
  // kept for one record would show at the cells of another.
  const size_t count = records.size();
  auto record_of = [&](int64_t p) -> const CellMaterialRecord& {
    return records[static_cast<size_t>(p) % count];
  };
  for (int threads : {1, 4}) {
    for (bool with_mu : {false, true}) {
      std::vector<FrequencyResult> results(freqs.size());
      for (FrequencyResult& fr : results) {
        fr.nx = fr.ny = fr.nz = N;
        fr.cells.resize(N * N * N);
      }
      CoefficientSink sink(&sim, with_mu, &freqs, &results, 0, 0, 0);
#pragma omp parallel for schedule(dynamic, 1) num_threads(threads)
      for (int64_t p = 0; p < N * N * N; ++p) {
        sink.process_cell(p / (N * N), (p / N) % N, p % N, record_of(p));
      }
      for (size_t n = 0; n < freqs.size(); ++n) {
        for (int64_t p = 0; p < N * N * N; ++p) {
          const CellMaterialRecord& r = record_of(p);
          const CellCoefficients want = evaluate_cell_coefficients(r, sim, p / (N * N), (p / N) % N,
                                                                   p % N, freqs[n], with_mu);
          ASSERT_EQ(std::memcmp(&results[n].cells[static_cast<size_t>(p)], &want, sizeof want), 0)
              << "record " << static_cast<size_t>(p) % count << " frequency " << n << " cell " << p
              << " threads " << threads;
        }
      }
    }
  }
}

TEST(UniformPermittivityTable, KeepsOnlyCellsInOneMediumOfASingleDataPoint) {
  const Simulation sim = make_sim();
  const UniformPermittivityTable table(&sim, 3);
  struct Case {
    uint16_t medium;
    bool kept;
    const char* what;
  };
  const Case cases[] = {
      {MEDIUM_INDEX_BACKGROUND, true, "background"},
      {MEDIUM_INDEX_PEC, true, "PEC"},
      {0, true, "dielectric"},
      {1, true, "dispersive"},
      {2, true, "fully anisotropic"},
      {3, true, "custom medium of one cell"},
      {4, false, "custom medium of several cells"},
      {7, false, "a medium no structure names"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(table.slot_of(uniform_record(c.medium)) >= 0, c.kept) << c.what;
  }
  CellMaterialRecord r = uniform_record(0);
  r.blocks[RECORD_E + 1].fraction = 0.5f;
  EXPECT_LT(table.slot_of(r), 0) << "a fraction";
  r = uniform_record(0);
  r.blocks[RECORD_E + 1].fraction = -0.0f;
  r.blocks[RECORD_E + 2].wedge_value = -0.0f;
  EXPECT_GE(table.slot_of(r), 0) << "a fraction and a wedge value of -0 count as 0";
  r = uniform_record(0);
  r.blocks[RECORD_E + 0].wedge_value = 0.125f;
  EXPECT_LT(table.slot_of(r), 0) << "a wedge value";
  r = uniform_record(0);
  r.blocks[RECORD_E + 2].second_medium = 1;
  EXPECT_LT(table.slot_of(r), 0) << "a second medium";
  r = uniform_record(0);
  r.blocks[RECORD_E + 2].first_medium = 1;
  EXPECT_LT(table.slot_of(r), 0) << "two media";
  // Distinct media and codes get distinct slots.
  EXPECT_NE(table.slot_of(uniform_record(0)), table.slot_of(uniform_record(1)));
  EXPECT_NE(table.slot_of(uniform_record(MEDIUM_INDEX_BACKGROUND)),
            table.slot_of(uniform_record(MEDIUM_INDEX_PEC)));
  EXPECT_NE(table.slot_of(uniform_record(0)),
            table.slot_of(uniform_record(MEDIUM_INDEX_BACKGROUND)));
  // Without a simulation or frequencies nothing is kept.
  EXPECT_LT(UniformPermittivityTable(&sim, 0).slot_of(uniform_record(0)), 0);
  EXPECT_LT(UniformPermittivityTable(nullptr, 3).slot_of(uniform_record(0)), 0);
}

}  // namespace
}  // namespace vexlam
