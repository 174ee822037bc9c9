// The internal-error exit removes the registered unfinished files, from any
// thread, and nothing else; its message and status stay as they are.
#include "common/fatal_cleanup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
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

bool exists(const std::string& path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

class FatalCleanupTest : public ::testing::Test {
 protected:
  std::string make_file(const std::string& name) {
    const std::string path = folder_.path(name);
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

// A child whose standard error is a full pipe takes the exit while this
// process drains the pipe a little at a time and keeps interrupting the
// child's write with a signal: the exit must retry after every interruption
// and every short write, and the whole line and message must arrive.
TEST_F(FatalCleanupTest, ExitRetriesInterruptedAndShortWrites) {
  int output[2], ready[2];
  ASSERT_EQ(::pipe(output), 0);
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(10);
    ::dup2(output[1], STDERR_FILENO);
    ::close(output[0]);
    const int flags = ::fcntl(STDERR_FILENO, F_GETFL);
    ::fcntl(STDERR_FILENO, F_SETFL, flags | O_NONBLOCK);
    const std::string filler(512, '.');
    while (::write(STDERR_FILENO, filler.data(), filler.size()) > 0) {
    }
    ::fcntl(STDERR_FILENO, F_SETFL, flags);
    struct sigaction action {};
    action.sa_handler = [](int) {};
    ::sigaction(SIGUSR1, &action, nullptr);  // no SA_RESTART: write(2) returns EINTR
    if (::write(ready[1], "r", 1) != 1) ::_exit(3);
    fatal_internal_error("written through %s", "interruptions");
  }
  ::close(output[1]);
  char r;
  ASSERT_EQ(::read(ready[0], &r, 1), 1);
  std::string received;
  char chunk[97];
  for (;;) {
    for (int n = 0; n < 10; ++n) {
      ::kill(child, SIGUSR1);
      ::usleep(100);
    }
    const ssize_t got = ::read(output[0], chunk, sizeof chunk);
    if (got <= 0) break;
    received.append(chunk, static_cast<size_t>(got));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  const std::string ending = std::string("Error: written through interruptions\n") + FATAL_MESSAGE;
  ASSERT_GE(received.size(), ending.size());
  EXPECT_EQ(received.substr(received.size() - ending.size()), ending);
  EXPECT_EQ(received.find_first_not_of('.'), received.size() - ending.size());
  ::close(output[0]);
  ::close(ready[0]);
  ::close(ready[1]);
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
