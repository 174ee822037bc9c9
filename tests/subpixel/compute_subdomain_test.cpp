#include "subpixel/compute_subdomain.h"

#include <gtest/gtest.h>
#include <hdf5.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "frame_scene.h"
#include "model/simulation_loader.h"
#include "subpixel/cell_pass_job.h"
#include "subpixel/coefficient_sink.h"
#include "subpixel/conformal_metal_data.h"
#include "subpixel/integrator_set.h"
#include "subpixel/memory_check.h"
#include "subpixel/stencils.h"
#include "subpixel/structure_index_grid.h"
#include "temp_folder.h"

namespace vexlam {
namespace {

using namespace frame_test;

const std::string WARNING = "Warning: getting close to exhausting RAM, may crash\n";

class ComputeSubdomain : public ::testing::Test {
 protected:
  void SetUp() override { build_fraction_integrators(settings); }
  void TearDown() override {
    release_fraction_integrators(settings);
    set_available_memory_source({});
  }

  SubpixelSettings settings;
};

bool is_identity(const CellCoefficients& c) {
  const CellCoefficients vacuum;
  return std::memcmp(&c, &vacuum, sizeof c) == 0;
}

YeeGrid unit_grid(size_t n) {
  YeeGrid g;
  for (int a = 0; a < 3; ++a) set_axis(g, a, uniform_axis(0.0, 1.0, n));
  return g;
}

TEST_F(ComputeSubdomain, WithoutStructuresEveryCellOfEveryFrequencyIsVacuum) {
  const YeeGrid yee = unit_grid(8);
  const auto sim = make_simulation(yee, {false, true, false});
  const int64_t one = 1;
  std::vector<FrequencyResult> results;
  compute_subdomain(&settings, &one, yee, *sim, {1, 4, 0, 8, 3, 5}, {1e14f, 2e14f, 3e14f}, results);
  ASSERT_EQ(results.size(), 3u);
  for (const FrequencyResult& r : results) {
    EXPECT_EQ(r.nx, 3);
    EXPECT_EQ(r.ny, 8);
    EXPECT_EQ(r.nz, 2);
    ASSERT_EQ(r.cells.size(), 48u);
    for (const CellCoefficients& c : r.cells) EXPECT_TRUE(is_identity(c));
  }
}

TEST_F(ComputeSubdomain, EmptySpansAndAnEmptyFrequencyList) {
  const YeeGrid yee = unit_grid(4);
  auto sim = make_simulation(yee, {false, false, false});
  sim->structures.push_back(box_at({-9, -9, -9}, {9, 9, 9}));
  const int64_t one = 1;
  std::vector<FrequencyResult> results;
  compute_subdomain(&settings, &one, yee, *sim, {2, 2, 0, 4, 0, 4}, {1e14f}, results);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].nx, 0);
  EXPECT_TRUE(results[0].cells.empty());
  compute_subdomain(&settings, &one, yee, *sim, {0, 4, 0, 4, 0, 4}, {}, results);
  EXPECT_TRUE(results.empty());
}

TEST_F(ComputeSubdomain, SpansOutsideTheGridAreRefused) {
  const YeeGrid yee = unit_grid(4);
  const auto sim = make_simulation(yee, {false, false, false});
  const int64_t one = 1;
  std::vector<FrequencyResult> results;
  const std::array<int64_t, 6> bad[] = {
      {0, 5, 0, 4, 0, 4}, {-1, 2, 0, 4, 0, 4}, {0, 4, 3, 2, 0, 4}, {0, 4, 0, 4, 5, 5}};
  for (const auto& span : bad) {
    EXPECT_THROW(compute_subdomain(&settings, &one, yee, *sim, span, {1e14f}, results),
                 std::invalid_argument);
  }
}

TEST_F(ComputeSubdomain, ArraysBeyondTheAddressSpaceFailAsAllocationFailures) {
  // 2^21 cells per axis: 2^63 cells, whose coefficients no address space holds.
  YeeGrid yee;
  for (int a = 0; a < 3; ++a) set_axis(yee, a, uniform_axis(0.0, 1.0, size_t{1} << 21));
  const auto sim = make_simulation(yee, {false, false, false});
  const int64_t one = 1;
  const int64_t n = int64_t{1} << 21;
  std::vector<FrequencyResult> results;
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(compute_subdomain(&settings, &one, yee, *sim, {0, n, 0, n, 0, n}, {1e14f}, results),
               std::bad_alloc);
  // The estimate was checked first: it warns, then the allocation fails.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), WARNING);
  ::testing::internal::CaptureStdout();
  EXPECT_THROW(compute_subdomain(&settings, &one, yee, *sim, {0, n, 0, n, 0, n}, {}, results),
               std::bad_alloc);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), WARNING);  // the index grid's
}

// The available-memory figure at each check alternates between exactly 1.5
// times the expected estimate (no warning: not strictly above) and just below
// it (a warning), so that each site is seen with its own estimate.
struct SiteProbe {
  std::vector<double> expected;
  size_t calls = 0;
  double next() {
    const size_t i = calls++;
    if (i >= expected.size()) return 1e300;
    const double edge = expected[i] * 1.5;
    return i % 2 == 0 ? edge : edge * (1.0 - 1e-12);
  }
  std::string warnings() const {
    std::string out;
    for (size_t i = 1; i < expected.size(); i += 2) out += WARNING;
    return out;
  }
};

TEST_F(ComputeSubdomain, MemoryIsCheckedAtEachSiteWithItsOwnEstimate) {
  const YeeGrid yee = unit_grid(12);
  const std::array<int64_t, 6> span = {2, 12, 0, 5, 1, 9};  // 10 x 5 x 8 cells
  const double cells = 10 * 5 * 8, samples = 24 * 14 * 20, nodes = 11 * 6 * 9;
  for (bool conformal : {false, true}) {
    auto sim = make_simulation(yee, {false, false, false});
    sim->has_conformal_metal = conformal;
    sim->structures.push_back(box_at({3, 1, 2}, {6, 3, 5}));
    SiteProbe probe;
    probe.expected = {cells * 144, cells * 144, cells * 144, samples * 4};
    if (conformal) {
      probe.expected.insert(probe.expected.end(), {cells * 12, cells * 12, nodes * 4});
    }
    set_available_memory_source([&probe] { return probe.next(); });
    const int64_t one = 1;
    std::vector<FrequencyResult> results;
    ::testing::internal::CaptureStdout();
    compute_subdomain(&settings, &one, yee, *sim, span, {1e14f, 2e14f, 4e14f}, results);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), probe.warnings()) << conformal;
    EXPECT_EQ(probe.calls, probe.expected.size()) << conformal;
  }
}

TEST_F(ComputeSubdomain, WithoutFrequenciesOnlyTheArraysOfTheGridAreChecked) {
  const YeeGrid yee = unit_grid(6);
  auto sim = make_simulation(yee, {false, false, false});
  sim->has_conformal_metal = true;
  sim->subpixel_method.pec_edge_singularity_correction = true;
  size_t calls = 0;
  set_available_memory_source([&calls] {
    ++calls;
    return 1e300;
  });
  const int64_t one = 1;
  std::vector<FrequencyResult> results;
  compute_subdomain(&settings, &one, yee, *sim, {0, 6, 0, 6, 0, 6}, {}, results);
  EXPECT_TRUE(results.empty());
  EXPECT_EQ(calls, 4u);  // index grid, index words, flag bytes, edge words
}

TEST(ActiveBoxes, UnionBoxCutToTheSpan) {
  StructureIndexGrid g;
  const int64_t span[6] = {4, 10, 0, 3, 7, 7};
  for (int i = 0; i < 6; ++i) g.span[i] = span[i];
  IndexRange cells[3], nodes[3];
  active_cell_box(g, cells);
  active_node_box(g, nodes);
  for (int a = 0; a < 3; ++a) {
    EXPECT_TRUE(cells[a].empty());
    EXPECT_TRUE(nodes[a].empty());
    EXPECT_EQ(cells[a].extent(), 0u);
  }
  g.union_box[0] = {2, 8};
  g.union_box[1] = {1, 9};
  g.union_box[2] = {0, 20};
  active_cell_box(g, cells);
  active_node_box(g, nodes);
  EXPECT_EQ(cells[0].lo, 4u);
  EXPECT_EQ(cells[0].hi, 8u);
  EXPECT_EQ(cells[1].lo, 1u);
  EXPECT_EQ(cells[1].hi, 3u);
  EXPECT_EQ(nodes[1].hi, 4u);  // nodes reach span high + 1
  EXPECT_TRUE(cells[2].empty());
  EXPECT_EQ(nodes[2].lo, 7u);
  EXPECT_EQ(nodes[2].hi, 8u);
}

// A non-periodic simulation whose medium 0 is a dielectric of permittivity 4.
std::shared_ptr<Simulation> dielectric_simulation(const YeeGrid& yee) {
  auto sim = make_simulation(yee, {false, false, false});
  auto dielectric = std::make_shared<UniformMedium>(3, MEDIUM);
  dielectric->eps_inf = {4.0f, 4.0f, 4.0f};
  sim->media[0] = dielectric;
  return sim;
}

TEST_F(ComputeSubdomain, OnlyTheActiveCellBoxIsEvaluated) {
  const YeeGrid yee = unit_grid(12);
  auto sim = dielectric_simulation(yee);
  // A corner of the subdomain: cells 0 .. 2 on every axis.
  sim->structures.push_back(box_at({-5, -5, -5}, {2.5, 2.5, 2.5}));
  const int64_t one = 1;
  std::vector<FrequencyResult> results;
  compute_subdomain(&settings, &one, yee, *sim, {0, 12, 0, 12, 0, 12}, {1e14f}, results);
  const FrequencyResult& r = results[0];
  // Union box: nodes 0 .. 4 (the padded box [-5, 2.5] widened by one node).
  int evaluated = 0;
  for (int64_t i = 0; i < 12; ++i) {
    for (int64_t j = 0; j < 12; ++j) {
      for (int64_t k = 0; k < 12; ++k) {
        const CellCoefficients& c = r.cells[static_cast<size_t>((i * 12 + j) * 12 + k)];
        if (i >= 5 || j >= 5 || k >= 5) {
          EXPECT_TRUE(is_identity(c)) << i << " " << j << " " << k;
        } else if (!is_identity(c)) {
          ++evaluated;
        }
      }
    }
  }
  // Deep inside the box the permittivity is the dielectric's.
  EXPECT_EQ(r.cells[static_cast<size_t>((1 * 12 + 1) * 12 + 1)].eps[0],
            std::complex<float>(4.0f, 0.0f));
  EXPECT_GT(evaluated, 0);
}

// Leaves `count` freed heap blocks of `bytes` bytes filled with 0xab, which
// the next allocations of that size are likely to get back.
void leave_stale_blocks(size_t bytes, int count) {
  std::vector<std::unique_ptr<unsigned char[]>> blocks;
  for (int n = 0; n < count; ++n) {
    blocks.emplace_back(new unsigned char[bytes]);
    std::memset(blocks.back().get(), 0xab, bytes);
  }
}

// The per-cell pass writes the cells it visits itself; every other cell must
// be set to vacuum, ahead of, behind and beside the visited box on every
// axis, at every frequency and any thread count, whatever the memory held.
TEST_F(ComputeSubdomain, CellsThatNoPassVisitsAreVacuumWhateverTheMemoryHeld) {
  const YeeGrid yee = unit_grid(14);
  auto sim = dielectric_simulation(yee);
  const Point3 lo{5.3, 4.6, 6.2}, hi{8.4, 9.5, 8.7};
  sim->structures.push_back(box_at(lo, hi));
  const std::vector<float> freqs = {1e14f, 2e14f};
  // The last span misses the box along z only: no cell is visited there.
  for (const std::array<int64_t, 6>& span :
       {std::array<int64_t, 6>{0, 14, 0, 14, 0, 14}, std::array<int64_t, 6>{1, 13, 2, 14, 0, 12},
        std::array<int64_t, 6>{0, 14, 0, 14, 0, 3}}) {
    const int64_t n[3] = {span[1] - span[0], span[3] - span[2], span[5] - span[4]};
    std::vector<FrequencyResult> reference;
    for (int64_t threads : {1, 3}) {
      const size_t bytes = static_cast<size_t>(n[0] * n[1] * n[2]) * sizeof(CellCoefficients);
      leave_stale_blocks(bytes, 2);
      std::vector<FrequencyResult> results;
      compute_subdomain(&settings, &threads, yee, *sim, span, freqs, results);
      ASSERT_EQ(results.size(), 2u);
      size_t far = 0;
      for (const FrequencyResult& r : results) {
        for (int64_t i = 0; i < n[0]; ++i) {
          for (int64_t j = 0; j < n[1]; ++j) {
            for (int64_t k = 0; k < n[2]; ++k) {
              // Absolute cell indices; cell c spans [c, c + 1).
              const int64_t cell[3] = {span[0] + i, span[2] + j, span[4] + k};
              bool away = false;
              for (int a = 0; a < 3; ++a) {
                away = away || static_cast<double>(cell[a]) + 3.0 <= lo[a] ||
                       static_cast<double>(cell[a]) >= hi[a] + 2.0;
              }
              const CellCoefficients& c = r.cells[static_cast<size_t>((i * n[1] + j) * n[2] + k)];
              if (away) {
                ++far;
                EXPECT_TRUE(is_identity(c))
                    << threads << ": " << cell[0] << " " << cell[1] << " " << cell[2];
              }
            }
          }
        }
        // Deep inside the box the permittivity is the dielectric's.
        if (span[5] > 7) {
          EXPECT_EQ(r.cells[static_cast<size_t>(((7 - span[0]) * n[1] + (7 - span[2])) * n[2] +
                                                (7 - span[4]))]
                        .eps[0],
                    std::complex<float>(4.0f, 0.0f));
        }
      }
      EXPECT_GT(far, 0u);
      if (reference.empty()) {
        reference = std::move(results);
        continue;
      }
      for (size_t f = 0; f < results.size(); ++f) {
        EXPECT_EQ(std::memcmp(results[f].cells.data(), reference[f].cells.data(),
                              results[f].cells.size() * sizeof(CellCoefficients)),
                  0)
            << "threads " << threads << " frequency " << f;
      }
    }
  }
}

// A PEC box that counts how often the edge singularity pass asks it for an
// edge (no other pass does).
class EdgeCountingBox : public Box {
 public:
  using Box::Box;
  bool edge_info(const Point3& p, double& angle, int& edge_axis, double tol) const override {
    calls.fetch_add(1, std::memory_order_relaxed);
    return Box::edge_info(p, angle, edge_axis, tol);
  }
  mutable std::atomic<int> calls{0};
};

TEST_F(ComputeSubdomain, ModalPecFramesAreHiddenFromTheEdgeSingularityPassOnly) {
  const YeeGrid yee = unit_grid(8);
  struct Case {
    bool frame, edge_correction;
    bool edges_asked;
    const char* what;
  };
  const Case cases[] = {
      {true, true, false, "frame painted after the edge pass"},
      {false, true, true, "an ordinary PEC box is seen by the edge pass"},
      {true, false, false, "no edge pass: the frame is painted with the rest"},
  };
  std::vector<FrequencyResult> without_correction;
  for (const Case& c : cases) {
    auto sim = make_simulation(yee, {false, false, false});
    sim->has_conformal_metal = true;
    sim->subpixel_method.pec_edge_singularity_correction = c.edge_correction;
    auto box =
        std::make_shared<EdgeCountingBox>(translation({4.0, 4.0, 4.0}), Point3{1.7, 1.7, 1.7});
    sim->structures.push_back(structure_of(box, MEDIUM_INDEX_PEC, c.frame));
    const int64_t one = 1;
    std::vector<FrequencyResult> results;
    compute_subdomain(&settings, &one, yee, *sim, {0, 8, 0, 8, 0, 8}, {1e14f}, results);
    EXPECT_EQ(box->calls.load() > 0, c.edges_asked) << c.what;
    // The later passes see the frame: the cells inside it are metal.
    EXPECT_FALSE(is_identity(results[0].cells[static_cast<size_t>((4 * 8 + 4) * 8 + 4)])) << c.what;
    if (!c.edge_correction) without_correction = results;
  }
  // Without the edge correction a frame is an ordinary structure.
  auto sim = make_simulation(yee, {false, false, false});
  sim->has_conformal_metal = true;
  sim->structures.push_back(
      box_at({2.3, 2.3, 2.3}, {5.7, 5.7, 5.7}, MEDIUM_INDEX_PEC, /*frame=*/false));
  const int64_t one = 1;
  std::vector<FrequencyResult> plain;
  compute_subdomain(&settings, &one, yee, *sim, {0, 8, 0, 8, 0, 8}, {1e14f}, plain);
  ASSERT_EQ(plain[0].cells.size(), without_correction[0].cells.size());
  EXPECT_EQ(std::memcmp(plain[0].cells.data(), without_correction[0].cells.data(),
                        plain[0].cells.size() * sizeof(CellCoefficients)),
            0);
}

// ----------------------------------------- thread counts, from the C++ API

nlohmann::json base_spec() {
  return nlohmann::json::parse(R"({
    "version": "2.8.0", "run_time": 1e-12, "shutoff": 1e-5, "courant": 0.99,
    "courant_scaling": 0.99, "symmetry": [0, 0, 0],
    "subpixel_method": {
      "dielectric": {"type": "PolarizedAveraging"}, "metal": {"type": "Staircasing"},
      "pec": {"type": "PECConformal", "edge_singularity_correction": false},
      "lossy_metal": {"type": "SurfaceImpedance", "edge_singularity_correction": false},
      "pmc": {"type": "Staircasing"}},
    "time_step": 1e-17, "total_time_steps": 1000, "fixed_angle_axis": 2,
    "fixed_angle_dir": [0, 0, 1], "fixed_angle_center": [0, 0, 0],
    "periodic_boundary": [true, false, false],
    "simulation_bounds": [[-1, -1, -1], [1, 1, 1]],
    "medium_list": [
      {"type": "Medium", "permittivity": 2.25, "conductivity": 0, "poles": [[], [], []]},
      {"type": "Medium", "permittivity": [4, 5, 6], "conductivity": [0.1, 0.1, 0.1], "poles": [[], [], []]}],
    "struct_list": [
      {"type": "Box", "x_cent": 0.9, "y_cent": 0.1, "z_cent": -0.2, "x_span": 0.8,
       "y_span": 0.9, "z_span": 0.7, "str_index": 0, "mat_index": 0},
      {"type": "Sphere", "x_cent": -0.1, "y_cent": -0.3, "z_cent": 0.25, "radius": 0.45,
       "str_index": 1, "mat_index": 1},
      {"type": "Sphere", "x_cent": 0.3, "y_cent": 0.35, "z_cent": 0.3, "radius": 0.3,
       "str_index": 2, "mat_index": 0}],
    "sources": [], "source_time_list": [], "monitor_list": [], "internal_absorbers": []
  })");
}

TEST_F(ComputeSubdomain, SameResultsForAnyThreadCount) {
  test::TempFolder files("vexlam_frame");
  const std::string json = files.path("spec.json"), h5 = files.path("in.h5");
  std::ofstream(json) << base_spec().dump();
  const hid_t f = H5Fcreate(h5.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
  ASSERT_GE(f, 0);
  H5Fclose(f);
  Simulation sim;
  ASSERT_EQ(load_simulation(sim, json.c_str(), h5.c_str()), 0);

  // A non-uniform grid over the simulation bounds.
  Draws d(7);
  YeeGrid yee;
  for (int a = 0; a < 3; ++a) {
    std::vector<float> b = random_axis(d, -1.0, 14, 2.0 / 14);
    const double scale = 2.0 / (static_cast<double>(b.back()) + 1.0);
    for (float& v : b) v = static_cast<float>(-1.0 + (static_cast<double>(v) + 1.0) * scale);
    b.back() = 1.0f;
    set_axis(yee, a, b);
  }
  const std::vector<float> freqs = {1e14f, 2.5e14f};
  for (const std::array<int64_t, 6>& span :
       {std::array<int64_t, 6>{0, 14, 0, 14, 0, 14}, std::array<int64_t, 6>{2, 12, 3, 14, 4, 13}}) {
    std::vector<FrequencyResult> reference;
    const int64_t one = 1;
    compute_subdomain(&settings, &one, yee, sim, span, freqs, reference);
    size_t non_vacuum = 0;
    for (const CellCoefficients& c : reference[0].cells) non_vacuum += !is_identity(c);
    EXPECT_GT(non_vacuum, 20u) << span[0] << " " << span[1];
    for (int64_t threads : {2, 8}) {
      std::vector<FrequencyResult> results;
      compute_subdomain(&settings, &threads, yee, sim, span, freqs, results);
      ASSERT_EQ(results.size(), reference.size());
      for (size_t fi = 0; fi < results.size(); ++fi) {
        ASSERT_EQ(results[fi].cells.size(), reference[fi].cells.size());
        EXPECT_EQ(std::memcmp(results[fi].cells.data(), reference[fi].cells.data(),
                              results[fi].cells.size() * sizeof(CellCoefficients)),
                  0)
            << "threads " << threads << " frequency " << fi;
      }
    }
  }
}

// The steps of compute_subdomain one by one, the per-cell stage leaving the
// index grid as `after` says; `grid` is the grid they used.
std::vector<FrequencyResult> run_steps(const SubpixelSettings& settings, int64_t threads,
                                       const YeeGrid& yee, const Simulation& sim,
                                       const std::array<int64_t, 6>& span,
                                       const std::vector<float>& freqs, GridAfterCellPass after,
                                       StructureIndexGrid& grid) {
  std::vector<FrequencyResult> results;
  CoefficientSink sink(&sim, sim.has_conformal_metal || sim.has_pmc, &freqs, &results, span[0],
                       span[2], span[4]);
  size_frequency_results(results, span, freqs.size());
  size_structure_index_grid(grid, span, &threads);
  rasterize_structures(
      grid, yee, sim.structures, &threads, sim,
      modal_frames_painted_apart(sim) ? RASTER_EXCEPT_MODAL_FRAMES : RASTER_ALL_STRUCTURES);
  const GridCoordinates coords = GridCoordinates::of(yee);
  ConformalMetalData conformal;
  run_conformal_metal_stage(&settings, &threads, yee, sim, freqs, coords, grid, conformal);
  run_subpixel_cell_stage(&settings, &threads, sim, grid, sink, conformal, coords, after);
  fill_unvisited_cells(results, grid, &threads);
  return results;
}

// The per-cell stage of compute_subdomain gives the index grid back slab by
// slab behind its sweep along x. Nothing it still reads may be released:
// every result must be the one of a sweep that keeps the grid, with the
// electric stencils alone (dielectrics) and with the magnetic ones too (a
// PEC box), for spans that start at 0 and inside the grid, at 1 and 3
// threads. With one frequency and two specks at opposite corners of the
// grid, the swept box is the whole span and the grid a quarter of the
// results, so the sweep takes several slabs; without the specks the box ends
// inside the grid and the planes above it are released. An x plane of
// samples here is several pages, so a plane released too early reads as
// structure 0 and changes cells near the slab border.
TEST_F(ComputeSubdomain, ReleasingTheGridBehindTheSweepChangesNoResult) {
  static_assert(cell_stencil_x_offsets().lowest == 0 && cell_stencil_x_offsets().highest == 3);
  const size_t n[3] = {40, 32, 32};
  YeeGrid yee;
  for (int a = 0; a < 3; ++a) set_axis(yee, a, uniform_axis(-1.0, 2.0 / double(n[a]), n[a]));
  nlohmann::json inside = base_spec();
  inside["struct_list"][0]["x_cent"] = 0.45;  // the box of structure 0 ends at x = 0.85
  nlohmann::json corners = inside;
  for (int index : {3, 4}) {
    const double c = index == 3 ? -0.96 : 0.96;
    nlohmann::json speck = nlohmann::json::parse(R"({"type": "Box", "x_span": 0.06,
        "y_span": 0.06, "z_span": 0.06, "mat_index": 0})");
    speck["x_cent"] = speck["y_cent"] = speck["z_cent"] = c;
    speck["str_index"] = index;
    corners["struct_list"].push_back(speck);
  }
  nlohmann::json pec = corners;
  pec["struct_list"].push_back(nlohmann::json::parse(R"({"type": "Box", "x_cent": -0.5,
      "y_cent": 0.2, "z_cent": -0.4, "x_span": 0.61, "y_span": 0.7, "z_span": 0.5,
      "str_index": 5, "mat_index": 65532})"));
  const std::vector<float> freqs = {2e14f};
  struct Case {
    const char* name;
    const nlohmann::json* spec;
    size_t fewest_slabs;
  };
  for (const Case& c : {Case{"inside", &inside, 1}, Case{"corners", &corners, 3},
                        Case{"corners and PEC", &pec, 3}}) {
    test::TempFolder files("vexlam_frame");
    const std::string json = files.path("spec.json"), h5 = files.path("in.h5");
    std::ofstream(json) << c.spec->dump();
    const hid_t f = H5Fcreate(h5.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(f, 0);
    H5Fclose(f);
    Simulation sim;
    ASSERT_EQ(load_simulation(sim, json.c_str(), h5.c_str()), 0);
    for (const std::array<int64_t, 6>& span : {std::array<int64_t, 6>{0, 40, 0, 32, 0, 32},
                                               std::array<int64_t, 6>{3, 37, 1, 32, 0, 30}}) {
      for (int64_t threads : {1, 3}) {
        const std::string what = std::string(c.name) + " span " + std::to_string(span[0]) +
                                 " threads " + std::to_string(threads);
        StructureIndexGrid kept, released;
        const auto reference =
            run_steps(settings, threads, yee, sim, span, freqs, GridAfterCellPass::KEPT, kept);
        const auto results = run_steps(settings, threads, yee, sim, span, freqs,
                                       GridAfterCellPass::RELEASED, released);
        EXPECT_GE(cell_sweep_slab_ends(released, &results).size(), c.fewest_slabs) << what;
        ASSERT_EQ(results.size(), reference.size());
        for (size_t fi = 0; fi < results.size(); ++fi) {
          ASSERT_EQ(results[fi].cells.size(), reference[fi].cells.size());
          EXPECT_EQ(std::memcmp(results[fi].cells.data(), reference[fi].cells.data(),
                                results[fi].cells.size() * sizeof(CellCoefficients)),
                    0)
              << what << " frequency " << fi;
        }
        // The sweep did give memory back: released samples read 0, and the
        // grid has far more -1 (vacuum) samples than structure 0 holds.
        size_t changed = 0;
        for (size_t q = 0; q < kept.samples.size(); ++q)
          changed += kept.samples[q] != released.samples[q];
        EXPECT_GT(changed, kept.samples.size() / 4) << what;
      }
    }
  }
}

// The slabs of the sweep cover the swept box in order, each at least one
// cell plane, and by the end of each slab the results written in the box
// and the sample planes still held fit in the size of all the results,
// unless the slab is a single plane. A box well inside the subdomain, or no
// results, takes one slab; with several frequencies the first slab holds
// nearly all of a box that fills the subdomain.
TEST(CellSweep, SlabsKeepResultsAndHeldGridWithinTheResultsSize) {
  struct Case {
    std::array<int64_t, 6> span;
    IndexRange box[3];  // the union box
    size_t frequencies;
    size_t fewest, most;  // slabs
  };
  const Case cases[] = {
      {{0, 100, 0, 100, 0, 100}, {{0, 100}, {0, 100}, {0, 100}}, 1, 4, 100},
      {{0, 100, 0, 100, 0, 100}, {{5, 95}, {5, 95}, {5, 95}}, 1, 1, 1},
      {{0, 100, 0, 100, 0, 100}, {{0, 100}, {0, 100}, {0, 100}}, 10, 2, 4},
      {{0, 100, 0, 100, 0, 100}, {{0, 100}, {0, 100}, {0, 100}}, 0, 1, 1},
      {{10, 60, 0, 9, 3, 40}, {{0, 70}, {0, 9}, {0, 40}}, 1, 3, 50},
      {{0, 1, 0, 50, 0, 50}, {{0, 1}, {0, 50}, {0, 50}}, 1, 1, 1},
  };
  for (const Case& c : cases) {
    StructureIndexGrid grid;
    for (int a = 0; a < 3; ++a) {
      grid.dims[a] = 2 * (c.span[2 * a + 1] - c.span[2 * a]) + 4;
      grid.union_box[a] = c.box[a];
    }
    for (int i = 0; i < 6; ++i) grid.span[i] = c.span[i];
    std::vector<FrequencyResult> results;
    size_frequency_results(results, c.span, c.frequencies);
    const std::vector<uint64_t> ends = cell_sweep_slab_ends(grid, &results);
    const std::string what = std::to_string(c.span[1]) + " " + std::to_string(c.frequencies);
    ASSERT_GE(ends.size(), c.fewest) << what;
    ASSERT_LE(ends.size(), c.most) << what;
    IndexRange swept[3];
    active_cell_box(grid, swept);
    const double cell = sizeof(CellCoefficients) * static_cast<double>(c.frequencies);
    const double all =
        cell * static_cast<double>((c.span[1] - c.span[0]) * (c.span[3] - c.span[2]) *
                                   (c.span[5] - c.span[4]));
    const double box_plane = cell * static_cast<double>(swept[1].extent() * swept[2].extent());
    const double sample_plane = 4.0 * static_cast<double>(grid.dims[1] * grid.dims[2]);
    uint64_t x0 = swept[0].lo;
    for (const uint64_t end : ends) {
      ASSERT_GT(end, x0) << what;
      const double held = static_cast<double>(cell_sweep_top_plane(grid) -
                                              grid.sample_index(0, static_cast<int64_t>(x0), 0));
      if (end > x0 + 1 && c.frequencies > 0) {
        EXPECT_LE(box_plane * static_cast<double>(end - swept[0].lo) + sample_plane * held, all)
            << what << " slab " << x0 << " .. " << end;
      }
      x0 = end;
    }
    EXPECT_EQ(x0, swept[0].hi) << what;
  }
}

}  // namespace
}  // namespace vexlam
