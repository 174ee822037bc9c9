#pragma once

#include <cstdint>
#include <vector>

#include "driver/subdomain.h"
#include "subpixel/yee_grid.h"

namespace vexlam {

// The HDF5 inputs of one request, each read with its file opened read-only
// and closed again before the function returns.
//
// Failures: the specified fatal exits (a subdomain group without a readable
// integer "span_inds"; no group "frequency"; no group "grid") end the
// process; input that is not accepted otherwise (a file that cannot be
// opened or is not a regular file, no "/subdomains", a short "span_inds", a
// missing dataset, a grid axis of fewer than two values or not strictly
// increasing, a frequency that is not a finite positive number) throws
// InputError naming the file and the object.

// The child groups of "/subdomains" in the library's name-index order
// (increasing); members that are not groups are skipped. Each gets its name
// (at most 1023 bytes) and the first six "span_inds" values; freqs empty.
std::vector<Subdomain> read_subdomains(const char* hdf5_path);

// "frequency/freqs" of the frequency file, as floats in storage order. The
// dataset must be of the integer or floating-point class and every value, as
// read in single precision, finite and above 0; otherwise InputError naming
// the file, the dataset and the value's position.
std::vector<float> read_frequencies(const char* frequency_path);

// The YeeGrid from "grid/x", "grid/y", "grid/z" of the HDF5 input. Each axis
// (as read in single precision) must hold at least two boundaries, all
// finite and strictly increasing; otherwise InputError naming hdf5_path,
// "/grid/<axis>" and the first boundary at fault.
YeeGrid read_yee_grid(const char* hdf5_path);

// One axis of a YeeGrid from its n + 1 boundaries (n >= 1): centre 0 lies
// half a last cell before the first boundary, centre i + 1 is the midpoint
// of cell i; both computed in double precision, then rounded to float.
void set_yee_axis(YeeGrid& grid, int axis, std::vector<float> boundaries);

// Every span must satisfy 0 <= lo <= hi <= cell count on each axis;
// otherwise InputError naming the subdomain's "span_inds" in hdf5_path.
void check_subdomain_spans(const std::vector<Subdomain>& subdomains, const YeeGrid& grid,
                           const char* hdf5_path);

// The scheme argument (decimal text) as a signed 32-bit value; the fatal
// exit unless it is 0, 1 or 2.
int32_t parse_subpixel_scheme(const char* text);

}  // namespace vexlam
