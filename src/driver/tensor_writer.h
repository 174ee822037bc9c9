#pragma once

#include <hdf5.h>

#include <cstddef>
#include <vector>

#include "driver/subdomain.h"
#include "subpixel/frequency_result.h"

namespace vexlam {

// Writes the dataset `name` ("eps" or "mu") of the subdomain at `position`
// into `group`: shape (F, nx, ny, nz, 9) of ComplexTypes.complex64, element
// [f][i][j][k][c] = component c (row-major 3x3) of cell (x0 + i, y0 + j,
// z0 + k) at frequency f. `results` holds one FrequencyResult per frequency
// of that subdomain; each frequency's block goes to the file with one write
// straight from those results (no copy of the dataset is made).
//
// Throws OutputError (naming the file and the dataset) when the dataset
// cannot be created or written; std::invalid_argument for a name other than
// "eps" or "mu", a position beyond the list, a reversed span, or results that
// do not match the subdomain's span and frequencies.
void write_tensor_dataset(hid_t group, const std::vector<Subdomain>& subdomains, const char* name,
                          const std::vector<FrequencyResult>& results, size_t position);

// The group of the subdomain at `position` in `file`, named after it, with
// its "eps" and "mu" datasets (write_tensor_dataset). Throws OutputError when
// the group cannot be created or written, and what write_tensor_dataset
// throws.
void write_subdomain_group(hid_t file, const std::vector<Subdomain>& subdomains,
                           const std::vector<FrequencyResult>& results, size_t position);

}  // namespace vexlam
