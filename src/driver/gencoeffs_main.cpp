#include "driver/gencoeffs_main.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/hdf5_dataset.h"
#include "common/input_error.h"
#include "driver/request_error.h"
#include "driver/request_inputs.h"
#include "driver/subdomain.h"
#include "driver/subpixel_settings.h"
#include "driver/tensor_writer.h"
#include "driver/yee_grid.h"
#include "spec/simulation.h"
#include "spec/simulation_loader.h"
#include "subpixel/compute_subdomain.h"
#include "subpixel/frequency_result.h"
#include "subpixel/integrator_set.h"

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

// The output file from its creation on: closed at the end; removed again
// unless the request completed, so that a failed request leaves no file that
// looks like a result.
class OutputFile {
 public:
  explicit OutputFile(const char* path) : path_(path) {
    file_ = Hdf5Handle(H5Fcreate(path, H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    if (!file_) {
      throw OutputError("cannot create the output file \"" + path_ + "\" as an HDF5 file");
    }
  }
  ~OutputFile() {
    if (committed_) return;
    // Unlinking everything first frees the space of a dataset whose write
    // failed, so that closing does not have to extend the file again (a
    // close that fails leaves the HDF5 library unable to shut down cleanly).
    H5E_BEGIN_TRY {
      H5G_info_t info;
      if (H5Gget_info(file_.get(), &info) >= 0) {
        for (hsize_t n = info.nlinks; n > 0; --n) {
          if (H5Ldelete_by_idx(file_.get(), ".", H5_INDEX_NAME, H5_ITER_DEC, 0, H5P_DEFAULT) < 0) {
            break;
          }
        }
      }
      file_.close();
    }
    H5E_END_TRY;
    std::remove(path_.c_str());
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  hid_t get() const { return file_.get(); }

  void commit() {
    if (!file_.close()) {
      throw OutputError("cannot finish writing the output file \"" + path_ + "\"");
    }
    committed_ = true;
  }

 private:
  std::string path_;
  Hdf5Handle file_;
  bool committed_ = false;
};

int32_t run_request(const char* const* argv) {
  const char* json_path = argv[1];
  const char* hdf5_path = argv[2];
  const char* frequency_path = argv[3];
  const char* output_path = argv[4];
  const char* scheme_text = argv[5];

  // 1. The simulation description, on the defaults of a value-initialised record.
  auto sim = std::make_unique<Simulation>();
  if (load_simulation(*sim, json_path, hdf5_path) != 0) {
    std::fputs("Error loading simulation specification JSON file.\n", stderr);
    std::fflush(stderr);
    return 1;
  }

  // 2-4. Subdomains, frequencies, grid; every input file is closed again
  // before the output is created, so the output may replace an input.
  std::vector<Subdomain> subdomains = read_subdomains(hdf5_path);
  const std::vector<float> freqs = read_frequencies(frequency_path);
  for (Subdomain& sub : subdomains) sub.freqs = freqs;
  const YeeGrid grid = read_yee_grid(hdf5_path);
  check_subdomain_spans(subdomains, grid, hdf5_path);

  // 5. The scheme, only once all inputs were found usable.
  SubpixelSettings settings;
  settings.scheme = parse_subpixel_scheme(scheme_text);

  // 6-7.
  IntegratorsGuard integrators(settings);
  int64_t thread_count = 1;

  // 8-9. One subdomain at a time; its results live until "mu" is written.
  OutputFile output(output_path);
  std::vector<FrequencyResult> results;
  for (size_t p = 0; p < subdomains.size(); ++p) {
    const Subdomain& sub = subdomains[p];
    results.clear();
    const std::array<int64_t, 6> span = {sub.span_inds[0], sub.span_inds[1], sub.span_inds[2],
                                         sub.span_inds[3], sub.span_inds[4], sub.span_inds[5]};
    compute_subdomain(&settings, &thread_count, grid, *sim, span, sub.freqs, results);
    Hdf5Handle group(H5Gcreate(output.get(), sub.name.c_str(), H5P_DEFAULT, H5P_DEFAULT,
                               H5P_DEFAULT));
    if (!group) {
      throw OutputError(hdf5_describe(output.get(), "cannot create group", "/" + sub.name));
    }
    write_tensor_dataset(group.get(), subdomains, "eps", results, p);
    write_tensor_dataset(group.get(), subdomains, "mu", results, p);
    if (!group.close()) {
      throw OutputError(hdf5_describe(output.get(), "cannot write group", "/" + sub.name));
    }
    std::vector<FrequencyResult>().swap(results);
  }

  // 10. Close the output; the integrators, grid, subdomains and the
  // Simulation go with their owners.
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
