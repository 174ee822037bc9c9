#include "common/fatal_error.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "common/fatal_cleanup.h"

namespace vexlam {

[[noreturn]] void fatal_internal_error() noexcept {
  static const char message[] =
      "An internal error has occured. Please contact Stelvanorix support.";
  // An unfinished output must not survive the request that wrote it.
  remove_fatal_cleanup_files();
  std::fflush(stdout);
  std::fflush(stderr);
  // write(2) is async-signal-safe and does not take the stdio lock, so the
  // message gets out even if another thread holds it.
  ssize_t unused = ::write(STDERR_FILENO, message, sizeof(message) - 1);
  (void)unused;
  std::_Exit(1);
}

}  // namespace vexlam
