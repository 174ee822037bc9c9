// The internal-error exit removes the registered unfinished files, from any
// thread, and nothing else; its message and status stay as they are, and the
// line gets out through a standard error that takes it slowly.
#include "common/fatal_cleanup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/fatal_error.h"
#include "common/fatal_test_support.h"
#include "temp_folder.h"

namespace vexlam {
namespace {

// lstat looks at the name itself, so a dangling symbolic link would still count as present; any
// failure of the call reads as absent.
bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

class FatalCleanupTest : public ::testing::Test {
 protected:
  std::string make_file(const std::string& name) {
    const std::string path = folder_.path(name);
    // The temporary stream is destroyed at the end of this statement, so the content is flushed
    // and the file closed before the path is handed out.
    std::ofstream(path) << "content of " << name;
    return path;
  }

  test::TempFolder folder_{"vexlam_fatal_cleanup"};
};

TEST_F(FatalCleanupTest, ExitRemovesRegisteredFilesOnly) {
  const std::string unfinished = make_file("out.h5.unfinished");
  const std::string released = make_file("released.h5");
  const std::string other = make_file("other.h5");
  EXPECT_EXIT(
      {
        FatalCleanupFile a(unfinished);
        FatalCleanupFile b(released);
        b.release();
        fatal_internal_error("the test input %s broke rule %d", "\"a.json\"", 7);
      },
      ::testing::ExitedWithCode(1),
      fatal_test::fatal_with_reason_text("the test input \"a.json\" broke rule 7"));
  EXPECT_FALSE(exists(unfinished));
  EXPECT_TRUE(exists(released));
  EXPECT_TRUE(exists(other));
}

TEST_F(FatalCleanupTest, ExitFromAWorkerThreadOfAParallelRegionRemovesTheFile) {
  const std::string unfinished = make_file("worker.unfinished");
  EXPECT_EXIT(
      {
        FatalCleanupFile registration(unfinished);
        fatal_test::fail_in_a_parallel_region(4);
      },
      ::testing::ExitedWithCode(1), fatal_test::fatal_with_reason("thread 3 of the region failed"));
  EXPECT_FALSE(exists(unfinished));
}

// Threads that take the exit together: one reason line and one message, from
// whichever thread came first, and the file is still removed.
TEST_F(FatalCleanupTest, ExitFromEveryThreadAtOnceWritesOneReasonAndOneMessage) {
  const std::string unfinished = make_file("every.unfinished");
  for (int run = 0; run < 5; ++run) {
    EXPECT_EXIT(
        {
          FatalCleanupFile registration(unfinished);
          fatal_test::fail_in_a_parallel_region(8, true);
        },
        ::testing::ExitedWithCode(1),
        "^Error: thread [0-7] of the region failed\nAn internal error has occured\\. Please "
        "contact Stelvanorix support\\.$");
  }
  EXPECT_FALSE(exists(unfinished));
}

// A reason longer than the exit's buffer is cut, still on one line before
// the message, and a reason that holds a format directive's text as an
// argument is written as it is.
TEST_F(FatalCleanupTest, LongReasonIsCutAndArgumentsAreNotFormatsAgain) {
  EXPECT_EXIT(fatal_internal_error("%s", std::string(100000, 'x').c_str()),
              ::testing::ExitedWithCode(1), fatal_test::fatal_with_reason("x{16376}"));
  // A cut never leaves half a character behind: here the buffer ends in the
  // middle of an "é".
  std::string accents = "x";
  for (int n = 0; n < 50000; ++n) accents += "\u00e9";
  EXPECT_EXIT(fatal_internal_error("%s", accents.c_str()), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason("x(\u00e9){8187}"));
  EXPECT_EXIT(fatal_internal_error("name %s", "\"%s%n%d\""), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason("name \"%s%n%d\""));
}

// Another thread of the process holds the stdio locks of standard error and
// standard output (a host thread in the middle of its own print) while the
// request takes the exit: the line still comes out and the process ends. An
// alarm ends a child that hangs instead, which the death test reports.
[[noreturn]] void fail_while_another_thread_holds_the_stdio_locks() {
  ::alarm(10);
  std::fputs("buffered", stdout);  // left in stdout's buffer behind the lock
  std::atomic<bool> held{false};
  std::thread holder([&held] {
    ::flockfile(stderr);
    ::flockfile(stdout);
    held = true;
    for (;;) ::pause();
  });
  while (!held) std::this_thread::yield();
  fatal_internal_error("the stdio locks are held by %s", "another thread");
}

TEST_F(FatalCleanupTest, ExitTakesNoStdioLock) {
  EXPECT_EXIT(fail_while_another_thread_holds_the_stdio_locks(), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason("the stdio locks are held by another thread"));
}

// A pipe of one page (4096 bytes, the least the system makes, so a reason of
// several KiB cannot go in at once), filled up with '.' through its write end
// in non-blocking mode; the write end stays non-blocking with `nonblocking`.
// `filled` is the count of bytes it holds.
void make_full_pipe(int fds[2], bool nonblocking, size_t& filled) {
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::fcntl(fds[1], F_SETPIPE_SZ, 4096), 4096);
  const int flags = ::fcntl(fds[1], F_GETFL);
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, flags | O_NONBLOCK), 0);
  filled = 0;
  const std::string filler(512, '.');
  for (size_t size : {filler.size(), size_t{1}}) {
    ssize_t n;
    while ((n = ::write(fds[1], filler.data(), size)) > 0) filled += static_cast<size_t>(n);
    ASSERT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK) << errno;
  }
  if (!nonblocking) {
    ASSERT_EQ(::fcntl(fds[1], F_SETFL, flags), 0);
  }
}

// A reason of 12 KiB, three times what the pipe above takes, that is not
// one letter repeated.
std::string long_reason() {
  std::string reason;
  for (int n = 0; n < 12 * 1024; ++n) reason += static_cast<char>('a' + n % 23);
  return reason;
}

// A child that takes the exit with a reason while its standard error is the
// full pipe above. In the child SIGUSR1 interrupts write(2) and poll(2)
// instead of restarting them (no SA_RESTART), and an alarm ends it if it
// hangs, which its status shows.
class ChildExitingIntoAFullPipe {
 public:
  // Starts the child and returns once it is about to take the exit.
  void start(const char* reason, bool nonblocking) {
    int output[2], ready[2];
    ASSERT_NO_FATAL_FAILURE(make_full_pipe(output, nonblocking, filled_));
    ASSERT_EQ(::pipe(ready), 0);
    std::fflush(nullptr);
    pid_ = ::fork();
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      ::alarm(30);
      ::dup2(output[1], STDERR_FILENO);
      struct sigaction action {};
      action.sa_handler = [](int) {};
      ::sigaction(SIGUSR1, &action, nullptr);
      if (::write(ready[1], "r", 1) != 1) ::_exit(3);
      fatal_internal_error("%s", reason);
    }
    ::close(output[1]);
    ::close(ready[1]);
    output_ = output[0];
    char r;
    const ssize_t told = ::read(ready[0], &r, 1);
    ::close(ready[0]);
    ASSERT_EQ(told, 1);
  }

  void interrupt() const { ::kill(pid_, SIGUSR1); }

  // The read end of the child's standard error, and how many bytes of '.'
  // it held before the exit.
  int output() const { return output_; }
  size_t filled() const { return filled_; }

  // Waits for the child to end; true if it exited with status 1.
  ::testing::AssertionResult exited_with_status_1() {
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) return ::testing::AssertionFailure() << "no child";
    pid_ = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 1) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "wait status " << status;
  }

  ~ChildExitingIntoAFullPipe() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  size_t filled_ = 0;
};

// The child takes the exit with `reason`; this process waits `wait_ms` and
// then drains the pipe 97 bytes at a time, slowly, and all along keeps
// interrupting the child. The whole of what the pipe held, the line and the
// message must arrive, and the status must be 1.
void expect_exit_through_a_full_pipe(const std::string& reason, bool nonblocking, int wait_ms) {
  ChildExitingIntoAFullPipe child;
  ASSERT_NO_FATAL_FAILURE(child.start(reason.c_str(), nonblocking));
  for (int ms = 0; ms < wait_ms; ++ms) {
    child.interrupt();
    ::usleep(1000);
  }
  std::string received;
  char chunk[97];
  for (;;) {
    for (int n = 0; n < 10; ++n) {
      child.interrupt();
      ::usleep(100);
    }
    const ssize_t got = ::read(child.output(), chunk, sizeof chunk);
    if (got <= 0) break;
    received.append(chunk, static_cast<size_t>(got));
  }
  EXPECT_TRUE(child.exited_with_status_1());
  const std::string expected =
      std::string(child.filled(), '.') + "Error: " + reason + "\n" + FATAL_MESSAGE;
  EXPECT_EQ(received.size(), expected.size());
  // Many KiB: only where they first differ is printed.
  const size_t same =
      std::mismatch(received.begin(), received.end(), expected.begin(), expected.end()).first -
      received.begin();
  EXPECT_TRUE(received == expected)
      << "the first " << same << " bytes agree, then " << received.substr(same, 40);
}

// A blocking pipe: a write that is interrupted before it writes anything
// fails with EINTR, and one interrupted after it has filled the freed page
// returns that short count. The exit must retry after both.
TEST_F(FatalCleanupTest, ExitRetriesInterruptedAndShortWrites) {
  expect_exit_through_a_full_pipe(long_reason(), false, 0);
}

// A non-blocking pipe, full when the exit writes and drained only 200 ms
// later: every write fails with EAGAIN until room is made, and poll(2) is
// interrupted meanwhile. The exit must wait for room and write on, for a
// reason of several pages and for one short enough to be written whole or
// not at all.
TEST_F(FatalCleanupTest, ExitWaitsForAFullNonBlockingPipeThatIsDrainedLater) {
  expect_exit_through_a_full_pipe(long_reason(), true, 200);
  expect_exit_through_a_full_pipe("one short line", true, 200);
}

// A non-blocking pipe that is never read: the exit gives the line up after
// its bounded wait and the process still ends with status 1, rather than at
// the child's alarm.
TEST_F(FatalCleanupTest, ExitEndsThroughAFullNonBlockingPipeThatIsNeverRead) {
  ChildExitingIntoAFullPipe child;
  ASSERT_NO_FATAL_FAILURE(child.start("never read", true));
  EXPECT_TRUE(child.exited_with_status_1());
}

TEST_F(FatalCleanupTest, DestroyedRegistrationIsForgottenAndItsSlotReused) {
  const std::string kept = make_file("kept.h5");
  const std::string last = make_file("last.h5");
  // More registrations over time than there are slots: each one frees its
  // slot when it goes.
  for (size_t n = 0; n < 3 * FatalCleanupFile::SLOTS; ++n) FatalCleanupFile r(kept);
  EXPECT_EXIT(
      {
        FatalCleanupFile r(last);
        fatal_internal_error("last");
      },
      ::testing::ExitedWithCode(1), fatal_test::fatal_with_reason("last"));
  EXPECT_TRUE(exists(kept));
  EXPECT_FALSE(exists(last));
}

TEST_F(FatalCleanupTest, RegistrationFailsLoudlyWhenItCannotBeKept) {
  std::vector<std::unique_ptr<FatalCleanupFile>> all;
  for (size_t n = 0; n < FatalCleanupFile::SLOTS; ++n) {
    all.push_back(std::make_unique<FatalCleanupFile>(folder_.path(std::to_string(n) + ".h5")));
  }
  EXPECT_THROW(FatalCleanupFile(folder_.path("one_more")), std::runtime_error);
  all.clear();
  EXPECT_THROW(FatalCleanupFile(std::string(FatalCleanupFile::MAX_PATH_BYTES + 1, 'a')),
               std::invalid_argument);
  EXPECT_NO_THROW(FatalCleanupFile(folder_.path("one_more")));
}

}  // namespace
}  // namespace vexlam
