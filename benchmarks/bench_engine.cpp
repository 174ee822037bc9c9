// Times compute_subdomain on one request's inputs at several thread counts
// and counts the interface components of its first subdomain.
//
//   vexlam_bench JSON HDF5 FREQUENCIES SCHEME [THREADS ...]
//
// Prints one line "interfaces <count> cells <count> pass_seconds <s>" and
// then per thread count "threads <n> seconds <s> cells_per_second <r>
// efficiency <e>" (efficiency: the time at the first thread count listed,
// times that count, over the time here times this count). Exit status 0 on
// success, 2 on a usage or input error.

#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "driver/request_inputs.h"
#include "driver/subpixel_settings.h"
#include "spec/simulation.h"
#include "spec/simulation_loader.h"
#include "subpixel/cell_pass_job.h"
#include "subpixel/coefficient_sink.h"
#include "subpixel/compute_subdomain.h"
#include "subpixel/integrator_set.h"
#include "subpixel/structure_rasterizer.h"
#include "subpixel/subpixel_cell_pass.h"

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

// Rasterises the subdomain and runs the per-cell pass with the counting sink.
long long count_interfaces(const Simulation& sim, const YeeGrid& yee,
                           const SubpixelSettings& settings, const std::array<int64_t, 6>& span,
                           int64_t threads, double& pass_seconds) {
  StructureIndexGrid grid;
  size_t count = 1;
  for (int a = 0; a < 3; ++a) {
    grid.dims[a] = 2 * (span[2 * a + 1] - span[2 * a]) + 4;
    count *= static_cast<size_t>(grid.dims[a]);
    grid.span[2 * a] = span[2 * a];
    grid.span[2 * a + 1] = span[2 * a + 1];
  }
  grid.samples.assign(count, -1);
  rasterize_structures(grid, yee, sim.structures, &threads, sim, RASTER_ALL_STRUCTURES);

  CountingSink sink;
  const std::vector<float> no_frequencies;
  sink.sim = &sim;
  sink.frequencies = &no_frequencies;
  ConformalMetalData conformal;
  const GridCoordinates coords = GridCoordinates::of(yee);
  CellPassJob job;
  job.settings = &settings;
  job.sim = &sim;
  job.grid = &grid;
  job.sink = &sink;
  job.conformal = &conformal;
  job.coords = &coords;
  IndexRange box[3];
  active_cell_box(grid, box);
  set_job_loop(job, box);
  omp_set_num_threads(static_cast<int>(threads));
  const auto t0 = Clock::now();
#pragma omp parallel num_threads(static_cast<int>(threads))
  subpixel_cell_pass(job);
  pass_seconds = seconds_since(t0);
  return sink.interfaces;
}

int run(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: %s JSON HDF5 FREQUENCIES SCHEME [THREADS ...]\n", argv[0]);
    return 2;
  }
  Simulation sim;
  if (load_simulation(sim, argv[1], argv[2]) != 0) return 2;
  const YeeGrid yee = read_yee_grid(argv[2]);
  const std::vector<float> freqs = read_frequencies(argv[3]);
  const std::vector<Subdomain> subdomains = read_subdomains(argv[2]);
  if (subdomains.empty()) return 2;
  std::array<int64_t, 6> span;
  for (int n = 0; n < 6; ++n) span[n] = subdomains[0].span_inds[n];
  const int64_t cells = (span[1] - span[0]) * (span[3] - span[2]) * (span[5] - span[4]);

  SubpixelSettings settings;
  build_fraction_integrators(settings);
  settings.scheme = parse_subpixel_scheme(argv[4]);

  std::vector<int64_t> thread_counts;
  for (int n = 5; n < argc; ++n) thread_counts.push_back(std::atoll(argv[n]));
  double pass_seconds = 0.0;
  const int64_t count_threads = thread_counts.empty() ? 1 : thread_counts.back();
  const long long interfaces =
      count_interfaces(sim, yee, settings, span, count_threads, pass_seconds);
  std::printf("interfaces %lld cells %lld pass_seconds %.4f\n", interfaces,
              static_cast<long long>(cells), pass_seconds);

  double base = 0.0;
  for (size_t n = 0; n < thread_counts.size(); ++n) {
    const int64_t threads = thread_counts[n];
    std::vector<FrequencyResult> results;
    const auto t0 = Clock::now();
    compute_subdomain(&settings, &threads, yee, sim, span, freqs, results);
    const double s = seconds_since(t0);
    if (n == 0) base = s * static_cast<double>(threads);
    std::printf("threads %lld seconds %.4f cells_per_second %.0f efficiency %.3f\n",
                static_cast<long long>(threads), s, static_cast<double>(cells) / s,
                base / (s * static_cast<double>(threads)));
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
