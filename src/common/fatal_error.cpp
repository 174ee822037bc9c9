#include "common/fatal_error.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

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

// How long after its first wait began the exit goes on waiting for standard
// error to take more when it takes nothing for now (a full pipe in
// non-blocking mode): a reader that drains it a moment later still gets the
// line, and one that never reads keeps the process alive only this long.
constexpr long long WAIT_FOR_ROOM_NS = 5'000'000'000LL;

// The monotonic clock in nanoseconds; false if it cannot be read.
bool monotonic_ns(long long& now) noexcept {
  timespec t{};
  if (::clock_gettime(CLOCK_MONOTONIC, &t) != 0) return false;
  now = static_cast<long long>(t.tv_sec) * 1'000'000'000LL + t.tv_nsec;
  return true;
}

// Waits until standard error takes more, or until `deadline` (set on the
// first wait of the exit, 0 before it) has passed; true if a write is worth
// trying again. poll(2) and clock_gettime(2) take no lock and allocate
// nothing.
bool wait_for_room(long long& deadline) noexcept {
  long long now;
  if (!monotonic_ns(now)) return false;
  if (deadline == 0) deadline = now + WAIT_FOR_ROOM_NS;
  while (now < deadline) {
    pollfd target{STDERR_FILENO, POLLOUT, 0};
    const long long left_ms = (deadline - now + 999'999) / 1'000'000;
    const int ready = ::poll(&target, 1, static_cast<int>(left_ms));
    // Room, or an error or a hang-up that the next write reports.
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    if (!monotonic_ns(now)) return false;
  }
  return false;
}

void write_all(const char* data, size_t size, long long& deadline) noexcept {
  while (size > 0) {
    // write(2) takes no stdio lock, so the text gets out even while another
    // thread holds one. A signal or a short write only delays the rest; a
    // descriptor that takes nothing for now is waited for, within the
    // deadline. Any other failure gives the rest up.
    const ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (wait_for_room(deadline)) continue;
      return;
    }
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
  // One deadline for both writes, so the wait is bounded in all; once it is
  // spent, what standard error does not take at once is left out.
  long long deadline = 0;
  write_all(reason_line, used, deadline);
  write_all(FATAL_MESSAGE, sizeof FATAL_MESSAGE - 1, deadline);
  std::_Exit(1);
}

}  // namespace vexlam
