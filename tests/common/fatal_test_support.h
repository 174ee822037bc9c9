#pragma once

#include <omp.h>
#include <unistd.h>

#include "common/fatal_error.h"

namespace vexlam::fatal_test {

// The whole standard error of the internal-error exit: the message and no
// newline, as a death-test pattern.
inline const char* const FATAL_ONLY =
    "^An internal error has occured\\. Please contact Stelvanorix support\\.$";

// Takes the internal-error exit from the last thread of a team of `threads`
// (a worker whenever the team has more than one thread) while the others are
// still inside the region. A function of its own: a pragma written inside a
// death-test macro argument would not stay where it is written.
inline void fail_in_a_parallel_region(int threads) {
#pragma omp parallel num_threads(threads)
  {
    if (omp_get_thread_num() == omp_get_num_threads() - 1) fatal_internal_error();
    for (;;) ::usleep(1000);
  }
}

}  // namespace vexlam::fatal_test
