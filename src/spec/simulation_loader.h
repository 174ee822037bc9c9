#pragma once

namespace vexlam {

struct Simulation;

// Loads the JSON specification at json_path (custom media from the HDF5
// input at hdf5_path) into sim. Returns 0 when loaded, non-zero when the
// specification was rejected (messages already on standard error).
int load_simulation(Simulation& sim, const char* json_path, const char* hdf5_path);

}  // namespace vexlam
