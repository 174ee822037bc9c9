#pragma once

#include <cstdint>

namespace vexlam {

// Runs one whole request from a six-entry argument vector:
//   [0] "gencoeffs" (not read), [1] the simulation description (JSON) path, [2] the
//   HDF5 input path, [3] the frequency file path, [4] the output path,
//   [5] the subpixel scheme as decimal text.
// Returns 0 when every subdomain was computed and written; 1 when the request
// failed: the simulation description was rejected, or an input was not accepted or
// the output could not be written (the message, naming the file and the
// object, is on standard error and no output file is left behind). The
// specified unrecoverable conditions end the process (fatal_internal_error).
// Allocation failures and other library exceptions propagate to the caller.
int32_t gencoeffs_main(const char* const* argv);

}  // namespace vexlam
