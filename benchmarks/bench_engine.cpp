// Times the steps of compute_subdomain on one request's first subdomain at
// several thread counts, and counts the interface components it evaluates.
//
//   vexlam_bench [--output FILE] JSON HDF5 FREQUENCIES SCHEME [THREADS ...]
//
// Prints one line "interfaces <count> cells <count>" and then, per thread
// count, one line of name-value pairs:
//   threads <n> fill <s> grid <s> raster <s> conformal <s> cells <s>
//   write <s> compute <s> cells_per_second <r> efficiency <e>
// fill: the results of every frequency sized, and the cells that the
// per-cell pass does not visit set to the identity (the pass writes the
// others itself); grid: the structure index grid set to -1; raster: both rasterisations; conformal:
// the conformal metal passes; cells: the per-cell pass with the evaluation
// of every frequency; write: "eps" and "mu" written into FILE by the
// driver's writer, at the first thread count only, since it runs on the
// calling thread (0 without --output and at later counts; the file is
// removed again);
// compute: the sum of the steps before write, which is compute_subdomain;
// efficiency: compute at the first thread count listed times that count,
// over compute here times this count. Exit status 0 on success, 2 on a
// usage or input error.

#include <hdf5.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/hdf5_dataset.h"
#include "driver/request_inputs.h"
#include "driver/tensor_writer.h"
#include "model/simulation.h"
#include "model/simulation_loader.h"
#include "subpixel/coefficient_sink.h"
#include "subpixel/compute_subdomain.h"
#include "subpixel/conformal_metal_data.h"
#include "subpixel/integrator_set.h"
#include "subpixel/stencils.h"
#include "subpixel/structure_index_grid.h"
#include "subpixel/structure_rasterizer.h"
#include "subpixel/subpixel_settings.h"

namespace {

using namespace vexlam;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Counts the electric components that get a mixed value; evaluates nothing.
class CountingSink : public CoefficientSink {
 public:
  void process_cell(int64_t, int64_t, int64_t, const CellMaterialRecord& r) override {
    int n = 0;
    for (int c = 0; c < 3; ++c) {
      const ComponentMaterial& b = r.blocks[RECORD_E + c];
      if (b.second_medium != MEDIUM_INDEX_NONE && b.fraction != 0.0f) ++n;
    }
#pragma omp atomic
    interfaces += n;
  }
  long long interfaces = 0;
};

struct StageTimes {
  double fill = 0.0, grid = 0.0, raster = 0.0, conformal = 0.0, cells = 0.0, write = 0.0;
  double compute() const { return fill + grid + raster + conformal + cells; }
};

// The steps of compute_subdomain one by one, as it runs them, each timed.
StageTimes run_stages(const Simulation& sim, const YeeGrid& yee, const SubpixelSettings& settings,
                      const std::array<int64_t, 6>& span, const std::vector<float>& freqs,
                      int64_t threads, CoefficientSink* sink_override,
                      std::vector<FrequencyResult>& results) {
  StageTimes t;
  CoefficientSink sink(&sim, sim.has_conformal_metal || sim.has_pmc, &freqs, &results, span[0],
                       span[2], span[4]);
  CoefficientSink& used = sink_override ? *sink_override : sink;

  auto t0 = Clock::now();
  size_frequency_results(results, span, sink_override ? 0 : freqs.size());
  t.fill = seconds_since(t0);

  t0 = Clock::now();
  StructureIndexGrid grid;
  size_structure_index_grid(grid, span, &threads);
  t.grid = seconds_since(t0);

  t0 = Clock::now();
  rasterize_structures(
      grid, yee, sim.structures, &threads, sim,
      modal_frames_painted_apart(sim) ? RASTER_EXCEPT_MODAL_FRAMES : RASTER_ALL_STRUCTURES);
  t.raster = seconds_since(t0);

  const GridCoordinates coords = GridCoordinates::of(yee);
  ConformalMetalData conformal;
  t0 = Clock::now();
  run_conformal_metal_stage(&settings, &threads, yee, sim, freqs, coords, grid, conformal);
  t.conformal = seconds_since(t0);

  t0 = Clock::now();
  run_subpixel_cell_stage(&settings, &threads, sim, grid, used, conformal, coords,
                          GridAfterCellPass::RELEASED);
  t.cells = seconds_since(t0);

  t0 = Clock::now();
  fill_unvisited_cells(results, grid, &threads);
  t.fill += seconds_since(t0);
  return t;
}

// Writes both datasets of the subdomain as the driver does, into a fresh
// file that is removed again; returns the seconds taken.
double time_write(const char* path, const std::vector<Subdomain>& subdomains,
                  const std::vector<FrequencyResult>& results) {
  const auto t0 = Clock::now();
  {
    Hdf5Handle file(H5Fcreate(path, H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    if (!file) throw std::runtime_error(std::string("cannot create ") + path);
    write_subdomain_group(file.get(), subdomains, results, 0);
    if (!file.close()) throw std::runtime_error(std::string("cannot write ") + path);
  }
  const double s = seconds_since(t0);
  std::remove(path);
  return s;
}

int run(int argc, char** argv) {
  const char* output = nullptr;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--output") == 0) {
    output = argv[2];
    first = 3;
  }
  if (argc - first < 4) {
    std::fprintf(stderr, "usage: %s [--output FILE] JSON HDF5 FREQUENCIES SCHEME [THREADS ...]\n",
                 argv[0]);
    return 2;
  }
  const char* json = argv[first];
  const char* hdf5 = argv[first + 1];
  auto sim = std::make_unique<Simulation>();
  if (load_simulation(*sim, json, hdf5) != 0) return 2;
  const YeeGrid yee = read_yee_grid(hdf5);
  const std::vector<float> freqs = read_frequencies(argv[first + 2]);
  std::vector<Subdomain> subdomains = read_subdomains(hdf5);
  if (subdomains.empty()) return 2;
  check_subdomain_spans(subdomains, yee, hdf5);
  for (Subdomain& sub : subdomains) sub.freqs = freqs;
  const std::array<int64_t, 6> span = subdomains[0].span();
  const int64_t cells = (span[1] - span[0]) * (span[3] - span[2]) * (span[5] - span[4]);

  SubpixelSettings settings;
  build_fraction_integrators(settings);
  settings.scheme = parse_subpixel_scheme(argv[first + 3]);

  std::vector<int64_t> thread_counts;
  for (int n = first + 4; n < argc; ++n) thread_counts.push_back(std::atoll(argv[n]));

  {
    CountingSink counter;
    std::vector<FrequencyResult> none;
    const int64_t count_threads = thread_counts.empty() ? 1 : thread_counts.back();
    run_stages(*sim, yee, settings, span, freqs, count_threads, &counter, none);
    std::printf("interfaces %lld cells %lld\n", counter.interfaces, static_cast<long long>(cells));
    std::fflush(stdout);
  }

  double base = 0.0;
  for (size_t n = 0; n < thread_counts.size(); ++n) {
    const int64_t threads = thread_counts[n];
    std::vector<FrequencyResult> results;
    StageTimes t = run_stages(*sim, yee, settings, span, freqs, threads, nullptr, results);
    if (output && n == 0) t.write = time_write(output, subdomains, results);
    const double compute = t.compute();
    if (n == 0) base = compute * static_cast<double>(threads);
    std::printf(
        "threads %lld fill %.4f grid %.4f raster %.4f conformal %.4f cells %.4f write %.4f "
        "compute %.4f cells_per_second %.0f efficiency %.3f\n",
        static_cast<long long>(threads), t.fill, t.grid, t.raster, t.conformal, t.cells, t.write,
        compute, static_cast<double>(cells) / compute,
        base / (compute * static_cast<double>(threads)));
    std::fflush(stdout);
  }
  release_fraction_integrators(settings);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
}
