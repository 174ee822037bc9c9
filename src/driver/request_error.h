#pragma once

#include <stdexcept>
#include <string>

namespace vexlam {

// The output file, one of its groups or datasets could not be created or
// written. The driver reports the message (which names the file and the
// object) on standard error and fails the request.
class OutputError : public std::runtime_error {
 public:
  explicit OutputError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace vexlam
