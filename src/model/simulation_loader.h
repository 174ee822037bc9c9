#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace vexlam {

struct Simulation;

// Loads the JSON simulation description at json_path (custom media from the HDF5
// input at hdf5_path) into sim, which holds the defaults of a
// value-initialised record. Returns 0 when loaded and -1 when the
// simulation description was rejected: a structure whose geometry cannot be built, or
// input that is not accepted (the message is already on standard error).
// Unrecoverable conditions take the internal-error exit.
int load_simulation(Simulation& sim, const char* json_path, const char* hdf5_path);

// Replaces, at every depth of objects and arrays, each member that is exactly
// the string "Infinity" by the number 1e20. Object keys and a top-level value
// that is not an object or array are left alone. Visits the document with an
// explicit stack, so any nesting depth is safe.
void replace_infinity_strings(nlohmann::json& value);

// value[key] as text when value is an object with the key and a non-null
// value there; otherwise the default. A non-string value there throws
// InputError naming `where` and the key.
std::string json_string_or(const nlohmann::json& value, const char* key,
                           const std::string& default_text, const std::string& where = "");

// Reads "internal_absorbers" of sim.spec into sim.internal_absorbers.
void load_internal_absorbers(Simulation& sim);

}  // namespace vexlam
