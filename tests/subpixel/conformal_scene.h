#pragma once

// Scenes for the tests of the metal passes: a grid, a simulation and its
// structures built in C++, rasterised and run through the edge singularity
// pass, the conformal metal pass and the post-passes the way
// compute_subdomain runs them, with the conformal data left to inspect.

#include <omp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "frame_scene.h"
#include "subpixel/cell_pass_job.h"
#include "subpixel/conformal_metal_data.h"
#include "subpixel/conformal_metal_pass.h"
#include "subpixel/conformal_post_passes.h"
#include "subpixel/edge_singularity_pass.h"
#include "subpixel/integrator_set.h"
#include "subpixel/subpixel_settings.h"

namespace vexlam::metal_test {

using namespace frame_test;

inline constexpr uint32_t RECORD_BIT = CONFORMAL_RECORD_BIT;
inline constexpr uint32_t CLOSED_BIT = CONFORMAL_CLOSED_BIT;

class MetalScene {
 public:
  // A grid with these boundaries on every axis, the whole grid one subdomain.
  explicit MetalScene(const std::vector<float>& boundaries,
                      std::array<bool, 3> periodic = {false, false, false}) {
    for (int a = 0; a < 3; ++a) set_axis(yee, a, boundaries);
    sim = make_simulation(yee, periodic);
    sim->has_conformal_metal = true;
    const int64_t n = static_cast<int64_t>(boundaries.size()) - 1;
    span = {0, n, 0, n, 0, n};
    build_fraction_integrators(settings);
    settings.scheme = SCHEME_ANALYTIC;
  }
  ~MetalScene() { release_fraction_integrators(settings); }
  MetalScene(const MetalScene&) = delete;
  MetalScene& operator=(const MetalScene&) = delete;

  // Appends a medium and returns its position.
  int32_t add_medium(std::shared_ptr<MediumModel> m) {
    sim->media.push_back(std::move(m));
    return static_cast<int32_t>(sim->media.size() - 1);
  }
  void add(std::shared_ptr<Structure> s) { sim->structures.push_back(std::move(s)); }

  // Rasterises every structure and sizes the conformal data, all zero.
  void rasterize() {
    grid = empty_grid(span);
    const int64_t one = 1;
    rasterize_structures(grid, yee, sim->structures, &one, *sim, RASTER_ALL_STRUCTURES);
    const int64_t nx = span[1] - span[0], ny = span[3] - span[2], nz = span[5] - span[4];
    data = ConformalMetalData{};
    data.cell_dims[0] = nx;
    data.cell_dims[1] = ny;
    data.cell_dims[2] = nz;
    data.index_words.assign(nx, ny, nz);
    data.flag_bytes.assign(nx, ny, nz);
    data.edge_words.assign(nx + 1, ny + 1, nz + 1);
    coords = GridCoordinates::of(yee);
  }

  void run_edge_pass(int threads = 1) {
    const EdgeSingularityJob job =
        make_edge_singularity_job(*sim, grid, data, &mid_frequency, coords, yee.num_cells);
#pragma omp parallel num_threads(threads)
    edge_singularity_pass(job);
  }

  void run_conformal_pass(int threads = 1) {
    const ConformalPassJob job =
        make_conformal_pass_job(*sim, grid, &settings, data, coords, cell_box);
#pragma omp parallel num_threads(threads)
    conformal_metal_pass(job);
  }

  void run_post_passes() {
    adjust_conformal_fractions(*sim, data);
    if (data.has_records && !cell_box[0].empty() && !cell_box[1].empty() && !cell_box[2].empty()) {
      equalise_shared_sides(data, cell_box, span[0], span[2], span[4]);
    }
  }

  // Everything of compute_subdomain's conformal step.
  void run_all(int threads = 1) {
    rasterize();
    const SubpixelMethods& m = sim->subpixel_method;
    if (m.pec_edge_singularity_correction || m.lossy_metal_edge_singularity_correction) {
      run_edge_pass(threads);
    }
    run_conformal_pass(threads);
    run_post_passes();
  }

  // Accessors by absolute indices.
  uint32_t edge_word(int64_t i, int64_t j, int64_t k) const {
    return data.edge_word(data.node_position(i - span[0], j - span[2], k - span[4]));
  }
  uint32_t& edge_word_ref(int64_t i, int64_t j, int64_t k) {
    return data.edge_word(data.node_position(i - span[0], j - span[2], k - span[4]));
  }
  uint32_t index_word(int64_t i, int64_t j, int64_t k, int a) const {
    return data.index_word(data.cell_position(i - span[0], j - span[2], k - span[4]), a);
  }
  uint8_t flag(int64_t i, int64_t j, int64_t k, int g, int q) const {
    return data.flag_byte(data.cell_position(i - span[0], j - span[2], k - span[4]), g, q);
  }
  // The face's record, or nullptr when it has none.
  const ConformalFaceRecord* record(int64_t i, int64_t j, int64_t k, int a) const {
    const uint32_t w = index_word(i, j, k, a);
    if ((w & RECORD_BIT) == 0) return nullptr;
    return &data.records.at(w & CONFORMAL_RECORD_POSITION_MASK);
  }
  int64_t cells(int a) const { return span[2 * a + 1] - span[2 * a]; }

  YeeGrid yee;
  std::shared_ptr<Simulation> sim;
  SubpixelSettings settings;
  std::array<int64_t, 6> span{};
  StructureIndexGrid grid;
  ConformalMetalData data;
  GridCoordinates coords;
  IndexRange cell_box[3];
  float mid_frequency = 1e14f;
};

// The invariants that tie index words, flag bytes and records together;
// returns a description of the first violation, empty when all hold.
inline std::string consistency_violation(const MetalScene& s) {
  const ConformalMetalData& d = s.data;
  std::set<uint32_t> used;
  const int64_t n[3] = {d.cell_dims[0], d.cell_dims[1], d.cell_dims[2]};
  for (int64_t i = 0; i < n[0]; ++i)
    for (int64_t j = 0; j < n[1]; ++j)
      for (int64_t k = 0; k < n[2]; ++k)
        for (int a = 0; a < 3; ++a) {
          const uint32_t w = d.index_word(d.cell_position(i, j, k), a);
          const std::string at = " at face (" + std::to_string(i) + ", " + std::to_string(j) +
                                 ", " + std::to_string(k) + ") axis " + std::to_string(a);
          if ((w & RECORD_BIT) && (w & CLOSED_BIT)) return "both bits" + at;
          if (w & CLOSED_BIT) {
            if (w != CLOSED_BIT) return "closed word with other bits" + at;
          } else if (w & RECORD_BIT) {
            const uint32_t p = w & CONFORMAL_RECORD_POSITION_MASK;
            if (p >= d.records.size()) return "record position out of range" + at;
            if (!used.insert(p).second) return "record shared" + at;
          } else if (w != 0) {
            return "stray bits" + at;
          }
          // Every flag byte names the face it belongs to: set exactly when
          // that face has a record.
          const int u = (a + 1) % 3, v = (a + 2) % 3;
          const int64_t c[3] = {i, j, k};
          const bool rec = (w & RECORD_BIT) != 0;
          auto flag_at = [&](const int64_t cell[3], int g, int q) {
            return d.flag_byte(d.cell_position(cell[0], cell[1], cell[2]), g, q) != 0;
          };
          if (flag_at(c, u, 0) != rec || flag_at(c, v, 3) != rec) return "own flags" + at;
          int64_t cv[3] = {i, j, k};
          cv[v] += 1;
          if (cv[v] < n[v] && flag_at(cv, u, 2) != rec) return "flag of X + e_v" + at;
          int64_t cu[3] = {i, j, k};
          cu[u] += 1;
          if (cu[u] < n[u] && flag_at(cu, v, 1) != rec) return "flag of X + e_u" + at;
        }
  // Slots 1 and 2 of the lowest layers name faces outside the subdomain.
  for (int64_t i = 0; i < n[0]; ++i)
    for (int64_t j = 0; j < n[1]; ++j)
      for (int64_t k = 0; k < n[2]; ++k)
        for (int g = 0; g < 3; ++g) {
          const int u = (g + 1) % 3, v = (g + 2) % 3;
          const int64_t c[3] = {i, j, k};
          if (c[v] == 0 && d.flag_byte(d.cell_position(i, j, k), g, 1)) return "slot 1 at low end";
          if (c[u] == 0 && d.flag_byte(d.cell_position(i, j, k), g, 2)) return "slot 2 at low end";
        }
  if (used.size() != d.records.size()) return "records nobody points to";
  if (d.has_records != !d.records.empty()) return "has_records";
  return "";
}

}  // namespace vexlam::metal_test
