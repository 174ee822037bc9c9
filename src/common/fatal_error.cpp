#include "common/fatal_error.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "common/fatal_cleanup.h"

namespace vexlam {

namespace {

// Claimed by the first thread that takes the exit; the line and the message
// are written once.
std::atomic<bool> exit_claimed{false};

// Only the claiming thread writes here, so a static buffer needs no lock and
// keeps a long reason off a worker's small stack.
char reason_line[16384];

void write_all(const char* data, size_t size) noexcept {
  while (size > 0) {
    // write(2) is async-signal-safe and does not take the stdio lock, so the
    // text gets out even if another thread holds it.
    const ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

[[noreturn]] void fatal_internal_error(const char* reason_format, ...) noexcept {
  if (exit_claimed.exchange(true)) {
    // Another thread is ending the process; it must be the only writer.
    for (;;) ::pause();
  }
  static const char prefix[] = "Error: ";
  std::memcpy(reason_line, prefix, sizeof prefix - 1);
  size_t used = sizeof prefix - 1;
  va_list args;
  va_start(args, reason_format);
  // Leaves room for the newline; a longer reason is cut.
  const int n =
      std::vsnprintf(reason_line + used, sizeof reason_line - used - 1, reason_format, args);
  va_end(args);
  if (n > 0) used += std::min(static_cast<size_t>(n), sizeof reason_line - used - 2);
  reason_line[used++] = '\n';

  // An unfinished output must not survive the request that wrote it.
  remove_fatal_cleanup_files();
  std::fflush(stdout);
  std::fflush(stderr);
  write_all(reason_line, used);
  write_all(FATAL_MESSAGE, sizeof FATAL_MESSAGE - 1);
  std::_Exit(1);
}

}  // namespace vexlam
