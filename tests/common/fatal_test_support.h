#pragma once

#include <omp.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "common/fatal_error.h"

namespace vexlam::fatal_test {

// The end of the standard error of the internal-error exit whose reason
// matches `reason` (an extended regular expression that does not span
// lines): the reason line, then the fixed message and no newline, as a
// death-test pattern. Lines before it (the HDF5 library's own report) are
// allowed.
inline std::string fatal_with_reason(const std::string& reason) {
  return "(^|\n)Error: " + reason +
         "\nAn internal error has occured\\. Please contact Stelvanorix support\\.$";
}

// `text` with every character that an extended regular expression treats
// specially escaped.
inline std::string regex_literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

// The pattern of the exit whose reason is exactly `text`.
inline std::string fatal_with_reason_text(const std::string& text) {
  return fatal_with_reason(regex_literal(text));
}

// The same for any one-line reason.
inline const std::string FATAL_ANY_REASON = fatal_with_reason("[^\n]+");

// Takes the internal-error exit from the last thread of a team of `threads`
// (a worker whenever the team has more than one thread) while the others are
// still inside the region; with every_thread, from every thread of the team
// at once. A function of its own: a pragma written inside a death-test macro
// argument would not stay where it is written.
inline void fail_in_a_parallel_region(int threads, bool every_thread = false) {
#pragma omp parallel num_threads(threads)
  {
    const int me = omp_get_thread_num();
    if (every_thread || me == omp_get_num_threads() - 1) {
      fatal_internal_error("thread %d of the region failed", me);
    }
    for (;;) ::usleep(1000);
  }
}

}  // namespace vexlam::fatal_test
