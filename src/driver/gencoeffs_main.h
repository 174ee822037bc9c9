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
// object, is on standard error). The specified unrecoverable conditions end
// the process (fatal_internal_error). Allocation failures and other library
// exceptions propagate to the caller.
//
// The output is written beside [4] under an unfinished name (OutputFile)
// and renamed over [4] only when every subdomain is written and the file is
// closed. Whichever way the request fails, the internal-error exit
// included, [4] and every input are left as they were and the unfinished
// file is removed; an input may therefore also be the output. A process
// killed by a signal may leave the unfinished file, never a partial [4].
int32_t gencoeffs_main(const char* const* argv);

}  // namespace vexlam
