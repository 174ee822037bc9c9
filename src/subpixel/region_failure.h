#pragma once

#include <atomic>
#include <exception>

namespace vexlam {

// Keeps the first exception thrown by an iteration of a parallel loop so that
// nothing escapes the region: iterations catch everything, capture it here
// and skip their work once a failure is recorded; the thread that started
// the region rethrows it after the region has ended.
class RegionFailure {
 public:
  void capture() noexcept {
    bool expected = false;
    if (failed_.compare_exchange_strong(expected, true)) error_ = std::current_exception();
  }
  bool failed() const noexcept { return failed_.load(std::memory_order_relaxed); }
  // Only after the region has ended.
  void rethrow_if_failed() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  std::atomic<bool> failed_{false};
  std::exception_ptr error_;
};

// Runs body() on every thread of a region of `team` threads; an exception
// thrown by a thread is rethrown here once the region has ended.
template <typename Body>
void run_region(int team, const Body& body) {
  RegionFailure failure;
#pragma omp parallel num_threads(team)
  {
    try {
      body();
    } catch (...) {
      failure.capture();
    }
  }
  failure.rethrow_if_failed();
}

}  // namespace vexlam
