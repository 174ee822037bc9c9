// Runs one request through compute_subdomain with an explicit thread count
// and writes the engine's raw results, so that two thread counts (or a build
// and the output file of its extension) can be compared byte for byte.
//
//   vexlam_dump_results JSON HDF5 FREQUENCIES SCHEME THREADS OUT
//
// OUT receives, per subdomain in the order the driver visits them: the name
// length (uint32, native order), the name bytes, the byte count of the
// results (uint64), then F x nx x ny x nz CellCoefficients (frequency
// slowest, then x, y, z; 144 bytes each: eps[9] then mu[9] as float pairs). Exit status 0 on
// success, 2 on a usage or input error.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <vector>

#include "driver/request_inputs.h"
#include "model/simulation.h"
#include "model/simulation_loader.h"
#include "subpixel/compute_subdomain.h"
#include "subpixel/integrator_set.h"
#include "subpixel/subpixel_settings.h"

namespace {

using namespace vexlam;

// Writes n bytes or reports the failure.
bool put(std::FILE* out, const void* data, size_t n) {
  return n == 0 || std::fwrite(data, 1, n, out) == n;
}

int run(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s JSON HDF5 FREQUENCIES SCHEME THREADS OUT\n", argv[0]);
    return 2;
  }
  auto sim = std::make_unique<Simulation>();
  if (load_simulation(*sim, argv[1], argv[2]) != 0) return 2;
  const std::vector<Subdomain> subdomains = read_subdomains(argv[2]);
  const std::vector<float> freqs = read_frequencies(argv[3]);
  const YeeGrid yee = read_yee_grid(argv[2]);
  check_subdomain_spans(subdomains, yee, argv[2]);
  SubpixelSettings settings;
  settings.scheme = parse_subpixel_scheme(argv[4]);
  const int64_t threads = std::atoll(argv[5]);

  std::FILE* out = std::fopen(argv[6], "wb");
  if (!out) {
    std::fprintf(stderr, "cannot create %s\n", argv[6]);
    return 2;
  }
  build_fraction_integrators(settings);
  bool ok = true;
  for (const Subdomain& sub : subdomains) {
    const std::array<int64_t, 6> span = sub.span();
    std::vector<FrequencyResult> results;
    compute_subdomain(&settings, &threads, yee, *sim, span, freqs, results);
    const uint32_t length = static_cast<uint32_t>(sub.name.size());
    uint64_t bytes = 0;
    for (const FrequencyResult& r : results) bytes += r.cells.size() * sizeof(CellCoefficients);
    ok = ok && put(out, &length, sizeof length) && put(out, sub.name.data(), length) &&
         put(out, &bytes, sizeof bytes);
    for (const FrequencyResult& r : results) {
      ok = ok && put(out, r.cells.data(), r.cells.size() * sizeof(CellCoefficients));
    }
  }
  release_fraction_integrators(settings);
  if (std::fclose(out) != 0 || !ok) {
    std::fprintf(stderr, "cannot write %s\n", argv[6]);
    return 2;
  }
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
