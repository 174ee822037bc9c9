#include "driver/tensor_writer.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>

#include "common/hdf5_dataset.h"
#include "common/message_text.h"
#include "driver/complex_types.h"
#include "driver/request_error.h"

namespace vexlam {

namespace {

// a * b, or an allocation failure when the element count cannot be held.
size_t checked_product(size_t a, size_t b) {
  if (b != 0 && a > std::numeric_limits<size_t>::max() / b) throw std::bad_alloc();
  return a * b;
}

// The writer hands the results to the library as they lie in memory: a cell
// is 18 complex64 values, eps[9] then mu[9], each a float pair (real, then
// imaginary) as the complex64 compound has it.
static_assert(sizeof(std::complex<float>) == 8);
static_assert(sizeof(CellCoefficients) == 144);
static_assert(offsetof(CellCoefficients, eps) == 0);
static_assert(offsetof(CellCoefficients, mu) == 72);

// The subdomain as the messages of the argument checks name it.
std::string subdomain_text(const Subdomain& sub) { return "subdomain " + path_in_quotes(sub.name); }

// The subdomain at `position`; a position beyond the list is a caller's
// mistake.
const Subdomain& subdomain_at(const std::vector<Subdomain>& subdomains, size_t position,
                              const char* caller) {
  if (position >= subdomains.size()) {
    throw std::invalid_argument(std::string(caller) + ": subdomain position " +
                                std::to_string(position) + " is beyond the list of " +
                                std::to_string(subdomains.size()));
  }
  return subdomains[position];
}

}  // namespace

void write_tensor_dataset(hid_t group, const std::vector<Subdomain>& subdomains, const char* name,
                          const std::vector<FrequencyResult>& results, size_t position) {
  bool use_eps;
  if (std::strcmp(name, "eps") == 0) {
    use_eps = true;
  } else if (std::strcmp(name, "mu") == 0) {
    use_eps = false;
  } else {
    throw std::invalid_argument(std::string("write_tensor_dataset: unknown dataset name ") + name);
  }
  const Subdomain& sub = subdomain_at(subdomains, position, "write_tensor_dataset");
  const int32_t* s = sub.span_inds;
  // Differences in signed 32-bit arithmetic, as the spans were read; the
  // driver has checked them against the grid, so none is negative.
  const int32_t dx = s[1] - s[0], dy = s[3] - s[2], dz = s[5] - s[4];
  if (dx < 0 || dy < 0 || dz < 0) {
    throw std::invalid_argument("write_tensor_dataset: " + subdomain_text(sub) +
                                " has a reversed span");
  }
  const size_t nf = sub.freqs.size();
  const size_t nx = static_cast<size_t>(dx), ny = static_cast<size_t>(dy),
               nz = static_cast<size_t>(dz);
  const size_t cells = checked_product(checked_product(nx, ny), nz);
  if (results.size() != nf) {
    throw std::invalid_argument("write_tensor_dataset: " + std::to_string(results.size()) +
                                " results for the " + std::to_string(nf) + " frequencies of " +
                                subdomain_text(sub));
  }
  for (size_t f = 0; f < nf; ++f) {
    // The engine's own cell counts must describe this subdomain's cells.
    const FrequencyResult& r = results[f];
    if (r.nx != dx || r.ny != dy || r.nz != dz || r.cells.size() != cells) {
      throw std::invalid_argument("write_tensor_dataset: result " + std::to_string(f) +
                                  " does not hold the cells of " + subdomain_text(sub));
    }
  }
  const hsize_t dims[5] = {nf, nx, ny, nz, 9};
  Hdf5Handle space(H5Screate_simple(5, dims, nullptr));
  if (!space)
    throw OutputError(hdf5_describe(group, "cannot create the dataspace of dataset", name));
  Hdf5Handle dataset(H5Dcreate(group, name, complex_types().complex64, space.get(), H5P_DEFAULT,
                               H5P_DEFAULT, H5P_DEFAULT));
  if (!dataset) throw OutputError(hdf5_describe(group, "cannot create dataset", name));
  // The library refuses a null buffer even for an empty selection.
  if (nf > 0 && cells > 0) {
    // Each frequency is written straight from its results: in memory the
    // cells are rows of 18 complex64 values (eps then mu), and the 9 of the
    // wanted tensor, taken cell after cell, are exactly the file's order of
    // that frequency's block [f][i][j][k][c].
    const hsize_t row_dims[2] = {cells, 18};
    Hdf5Handle memory(H5Screate_simple(2, row_dims, nullptr));
    const hsize_t row_start[2] = {0, use_eps ? hsize_t{0} : hsize_t{9}};
    const hsize_t row_count[2] = {cells, 9};
    if (!memory || H5Sselect_hyperslab(memory.get(), H5S_SELECT_SET, row_start, nullptr, row_count,
                                       nullptr) < 0) {
      throw OutputError(hdf5_describe(group, "cannot select the values of dataset", name));
    }
    for (size_t f = 0; f < nf; ++f) {
      const hsize_t block_start[5] = {f, 0, 0, 0, 0};
      const hsize_t block_count[5] = {1, nx, ny, nz, 9};
      if (H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, block_start, nullptr, block_count,
                              nullptr) < 0 ||
          H5Dwrite(dataset.get(), complex_types().complex64, memory.get(), space.get(), H5P_DEFAULT,
                   results[f].cells.data()) < 0) {
        throw OutputError(hdf5_describe(group, "cannot write dataset", name));
      }
    }
  }
  if (!dataset.close()) throw OutputError(hdf5_describe(group, "cannot write dataset", name));
}

void write_subdomain_group(hid_t file, const std::vector<Subdomain>& subdomains,
                           const std::vector<FrequencyResult>& results, size_t position) {
  const Subdomain& sub = subdomain_at(subdomains, position, "write_subdomain_group");
  Hdf5Handle group(H5Gcreate(file, sub.name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
  if (!group) throw OutputError(hdf5_describe(file, "cannot create group", "/" + sub.name));
  write_tensor_dataset(group.get(), subdomains, "eps", results, position);
  write_tensor_dataset(group.get(), subdomains, "mu", results, position);
  if (!group.close()) throw OutputError(hdf5_describe(file, "cannot write group", "/" + sub.name));
}

}  // namespace vexlam
