#include "driver/gencoeffs_main.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/hdf5_dataset.h"
#include "common/input_error.h"
#include "common/message_text.h"
#include "driver/output_file.h"
#include "driver/request_error.h"
#include "driver/request_inputs.h"
#include "driver/subdomain.h"
#include "driver/tensor_writer.h"
#include "model/simulation.h"
#include "model/simulation_loader.h"
#include "subpixel/compute_subdomain.h"
#include "subpixel/frequency_result.h"
#include "subpixel/integrator_set.h"
#include "subpixel/subpixel_settings.h"
#include "subpixel/yee_grid.h"

namespace vexlam {

namespace {

// Owns the four integrators from their construction to the end of the
// request, whichever way it ends.
class IntegratorsGuard {
 public:
  explicit IntegratorsGuard(SubpixelSettings& settings) : settings_(settings) {
    build_fraction_integrators(settings_);
  }
  ~IntegratorsGuard() { release_fraction_integrators(settings_); }
  IntegratorsGuard(const IntegratorsGuard&) = delete;
  IntegratorsGuard& operator=(const IntegratorsGuard&) = delete;

 private:
  SubpixelSettings& settings_;
};

int32_t run_request(const char* const* argv) {
  const char* json_path = argv[1];
  const char* hdf5_path = argv[2];
  const char* frequency_path = argv[3];
  const char* output_path = argv[4];
  const char* scheme_text = argv[5];

  // Before any work: an output path that cannot take a file is refused.
  OutputDestination destination = resolve_output_destination(output_path);

  // The simulation description, on the defaults of a value-initialised record.
  auto sim = std::make_unique<Simulation>();
  if (load_simulation(*sim, json_path, hdf5_path) != 0) {
    std::fputs("Error loading simulation specification JSON file.\n", stderr);
    std::fflush(stderr);
    return 1;
  }

  // Subdomains, frequencies, grid; every input file is closed again
  // before the output is created, so the output may replace an input.
  std::vector<Subdomain> subdomains = read_subdomains(hdf5_path);
  const std::vector<float> freqs = read_frequencies(frequency_path);
  for (Subdomain& sub : subdomains) sub.freqs = freqs;
  const YeeGrid grid = read_yee_grid(hdf5_path);
  check_subdomain_spans(subdomains, grid, hdf5_path);

  // The scheme, only once all inputs were found usable.
  SubpixelSettings settings;
  settings.scheme = parse_subpixel_scheme(scheme_text);

  // The fraction integrators, built now and released when the request ends; one engine thread.
  IntegratorsGuard integrators(settings);
  int64_t thread_count = 1;

  // Compute and write one subdomain at a time; its results live until "mu" is written.
  // The output is written under an unfinished name beside `file_out`; any
  // way out but the commit below removes it again.
  OutputFile output(std::move(destination));
  std::vector<FrequencyResult> results;
  for (size_t p = 0; p < subdomains.size(); ++p) {
    const Subdomain& sub = subdomains[p];
    results.clear();
    const std::array<int64_t, 6> span = sub.span();
    compute_subdomain(&settings, &thread_count, grid, *sim, span, sub.freqs, results);
    try {
      write_subdomain_group(output.get(), subdomains, results, p);
    } catch (const OutputError& e) {
      throw OutputError("cannot write the output file " + path_in_quotes(output_path) + ": " +
                        e.what());
    }
    std::vector<FrequencyResult>().swap(results);
  }

  // Close the output and put it in place of `file_out`; the
  // integrators, grid, subdomains and the Simulation go with their owners.
  output.commit();
  return 0;
}

}  // namespace

int32_t gencoeffs_main(const char* const* argv) {
  try {
    return run_request(argv);
  } catch (const InputError& e) {
    std::fprintf(stderr, "Error: %s.\n", e.what());
  } catch (const OutputError& e) {
    std::fprintf(stderr, "Error: %s.\n", e.what());
  }
  std::fflush(stderr);
  return 1;
}

}  // namespace vexlam
