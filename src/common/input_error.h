#pragma once

#include <stdexcept>
#include <string>

namespace vexlam {

// Input that the system does not accept (malformed JSON, wrong JSON types,
// short arrays, bad spans, indices out of range, mismatched dataset lengths).
// Thrown inside the loaders with a message that names the place, e.g.
// `struct_list[3].mat_index`; at a loader's boundary it becomes the loader's
// failure status plus the message on standard error.
class InputError : public std::runtime_error {
 public:
  explicit InputError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vexlam
