#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <utility>

namespace vexlam {

// How a request ended, for a caller that must not let C++ exceptions pass
// (the Python module): a status, or the kind and text of what was thrown.
struct RequestOutcome {
  enum Kind { RETURNED, OUT_OF_MEMORY, FAILED };
  Kind kind = RETURNED;
  int32_t status = 0;   // the request's result when RETURNED
  std::string message;  // what() of the exception when FAILED
};

// Runs request() and catches everything it throws: std::bad_alloc becomes
// OUT_OF_MEMORY, any other exception FAILED with its message.
template <class Request>
RequestOutcome run_guarded(Request&& request) noexcept {
  RequestOutcome outcome;
  try {
    outcome.status = std::forward<Request>(request)();
  } catch (const std::bad_alloc&) {
    outcome.kind = RequestOutcome::OUT_OF_MEMORY;
  } catch (const std::exception& e) {
    outcome.kind = RequestOutcome::FAILED;
    try {
      outcome.message = e.what();
    } catch (...) {
      outcome.kind = RequestOutcome::OUT_OF_MEMORY;
    }
  } catch (...) {
    outcome.kind = RequestOutcome::FAILED;
    outcome.message = "unknown failure while computing the coefficients";
  }
  return outcome;
}

}  // namespace vexlam
