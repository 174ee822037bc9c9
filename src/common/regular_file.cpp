#include "common/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/input_error.h"
#include "common/message_text.h"

namespace vexlam {

namespace {

[[noreturn]] void fail(const char* verb, const char* role, const char* path,
                       const std::string& reason) {
  throw InputError(std::string("cannot ") + verb + " the " + role + " " + path_in_quotes(path) +
                   ": " + reason);
}

// Closes a descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    // A failed open is held as a negative value, which must not be closed.
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string file_kind_name(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string not_regular_file_reason(mode_t mode) {
  return "it is " + file_kind_name(mode) + ", not a regular file";
}

void require_regular_input_file(const char* path, const char* role) {
  struct stat info;
  // A failing stat passes silently here; in read_regular_file the open that follows then reports
  // the reason, such as a missing file.
  if (::stat(path, &info) == 0 && !S_ISREG(info.st_mode)) {
    fail("read", role, path, not_regular_file_reason(info.st_mode));
  }
}

std::string read_regular_file(const char* path, const char* role) {
  require_regular_input_file(path, role);
  // Non-blocking, so that a pipe put in the file's place after the check
  // still cannot block the open; the descriptor is checked again below.
  Descriptor fd(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) fail("open", role, path, std::strerror(errno));
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) fail("read", role, path, std::strerror(errno));
  if (!S_ISREG(info.st_mode)) fail("read", role, path, not_regular_file_reason(info.st_mode));
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      // A signal that interrupts the read before it delivers any byte is no failure, so the read
      // is repeated.
      if (errno == EINTR) continue;
      fail("read", role, path, std::strerror(errno));
    }
    // Only the bytes delivered are appended, since a read may be short: 70000 bytes can arrive as
    // 65536, then 4464, then 0 for the end.
    text.append(buffer, static_cast<size_t>(got));
  }
  return text;
}

}  // namespace vexlam
