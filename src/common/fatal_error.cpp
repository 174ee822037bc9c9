#include "common/fatal_error.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/fatal_cleanup.h"
#include "common/message_text.h"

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
    // write(2) takes no stdio lock, so the text gets out even while another
    // thread holds one. A signal or a short write only delays the rest.
    const ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

// Text that the process buffered for a stream goes out before the reason, if
// the stream's lock is free: waiting for it could keep the process alive
// forever when the thread that holds it is the one waiting for this exit.
void flush_if_unlocked(FILE* stream) noexcept {
  if (::ftrylockfile(stream) != 0) return;
  ::fflush_unlocked(stream);
  ::funlockfile(stream);
}

}  // namespace

[[noreturn]] void fatal_internal_error(const char* reason_format, ...) noexcept {
  if (exit_claimed.exchange(true)) {
    // Another thread is ending the process; it must be the only writer.
    for (;;) ::pause();
  }
  static const char prefix[] = "Error: ";
  std::memcpy(reason_line, prefix, sizeof prefix - 1);
  const size_t room = sizeof reason_line - (sizeof prefix - 1) - 1;  // less the newline
  va_list args;
  va_start(args, reason_format);
  const int n = std::vsnprintf(reason_line + sizeof prefix - 1, room + 1, reason_format, args);
  va_end(args);
  // A longer reason is cut, at a character boundary so the line stays UTF-8.
  size_t length = n > 0 ? static_cast<size_t>(n) : 0;
  if (length > room) length = utf8_boundary(reason_line + sizeof prefix - 1, room);
  size_t used = sizeof prefix - 1 + length;
  reason_line[used++] = '\n';

  // An unfinished output must not survive the request that wrote it.
  remove_fatal_cleanup_files();
  flush_if_unlocked(stdout);
  flush_if_unlocked(stderr);
  write_all(reason_line, used);
  write_all(FATAL_MESSAGE, sizeof FATAL_MESSAGE - 1);
  std::_Exit(1);
}

}  // namespace vexlam
