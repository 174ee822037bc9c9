// The output file of a request: where it goes, its unfinished name, and that
// nothing but a commit ever changes the destination.
#include "driver/output_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <hdf5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "common/fatal_error.h"
#include "common/fatal_test_support.h"
#include "common/input_error.h"
#include "driver/request_error.h"
#include "temp_folder.h"

namespace vexlam {
namespace {

// Gives each test a temporary folder of its own; the helpers take names relative to it. Tests
// compare listing() with the exact set of expected names, so a leftover unfinished file fails them
// even if its number is unknown.
class OutputFileTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder_.path(name); }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path(name)) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path(name));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::set<std::string> listing() const {
    std::set<std::string> names;
    DIR* d = opendir(dir_.c_str());
    while (dirent* e = readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.insert(n);
    }
    closedir(d);
    return names;
  }
  // The InputError message of resolving `p`, empty when it resolves.
  static std::string refusal(const std::string& p) {
    // Only InputError counts as a refusal. Another exception type passes through and fails the
    // test.
    try {
      resolve_output_destination(p.c_str());
    } catch (const InputError& e) {
      return e.what();
    }
    return std::string();
  }

  test::TempFolder folder_{"vexlam_output_file"};
  // Refers to a value inside folder_, so it has to stay declared after folder_, which is
  // initialized first.
  const std::string& dir_ = folder_.dir();
};

TEST(UnfinishedFileName, ShowsTheNameProcessAndAttempt) {
  EXPECT_EQ(unfinished_file_name("out.h5", 4321, 7), "out.h5.unfinished-4321-7");
}

TEST(UnfinishedFileName, LongNamesAreShortenedAtACharacterBoundary) {
  std::string name;
  for (int i = 0; i < 200; ++i) name += "\xc3\xa9";  // 400 bytes of two-byte characters
  for (const std::string& n : {name, "x" + name, std::string(300, 'a')}) {
    // The largest 32-bit process number and 64-bit attempt number give the longest suffix: 12 + 10
    // + 1 + 20 = 43 bytes, which leaves 212 of 255 for the name. The two-byte characters fill 212
    // bytes exactly. With "x" in front, byte 212 would split a character, so 211 are kept and the
    // result has 254 bytes.
    const std::string u = unfinished_file_name(n, 2147483647, 18446744073709551615ul);
    const std::string suffix = ".unfinished-2147483647-18446744073709551615";
    ASSERT_LE(u.size(), 255u);
    ASSERT_GE(u.size(), 254u);  // at most one byte given up to keep a character whole
    EXPECT_EQ(u.substr(u.size() - suffix.size()), suffix);
    const std::string kept = u.substr(0, u.size() - suffix.size());
    EXPECT_EQ(kept, n.substr(0, kept.size()));
    // The kept prefix ends on a whole character.
    EXPECT_NE(static_cast<unsigned char>(n[kept.size()]) & 0xC0u, 0x80u);
  }
}

TEST_F(OutputFileTest, DestinationOfANewOrRegularFileIsThePathItself) {
  write("old.h5", "old");
  for (const std::string& p : {path("new.h5"), path("old.h5")}) {
    const OutputDestination d = resolve_output_destination(p.c_str());
    EXPECT_EQ(d.requested, p);
    EXPECT_EQ(d.target, p);
    EXPECT_EQ(d.folder, dir_ + "/");
    EXPECT_EQ(d.folder + d.name, p);
  }
  // Without a slash the folder is empty rather than "./", so folder + name still spells the path
  // as it was given.
  const OutputDestination here = resolve_output_destination("plain.h5");
  EXPECT_EQ(here.folder, "");
  EXPECT_EQ(here.name, "plain.h5");
}

TEST_F(OutputFileTest, LinkToARegularFileReplacesWhatItLeadsTo) {
  ASSERT_EQ(mkdir(path("real").c_str(), 0755), 0);
  write("real/data.h5", "old");
  // The link text is relative to the folder that holds the link, not to the working directory, so
  // the resolved target has to come out under that folder.
  ASSERT_EQ(symlink("real/data.h5", path("link.h5").c_str()), 0);
  const OutputDestination d = resolve_output_destination(path("link.h5").c_str());
  // The expected value goes through realpath as well, because the temporary folder's own path may
  // contain links. The buffer is allocated by realpath and must be freed here.
  char* real = realpath(path("real/data.h5").c_str(), nullptr);
  EXPECT_EQ(d.target, real);
  EXPECT_EQ(d.name, "data.h5");
  EXPECT_EQ(d.folder + d.name, real);
  std::free(real);
  EXPECT_EQ(d.requested, path("link.h5"));
}

TEST_F(OutputFileTest, PathsThatCannotTakeAFileAreRefusedWithTheirName) {
  ASSERT_EQ(mkdir(path("dir").c_str(), 0755), 0);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink("dir", path("link_to_dir").c_str()), 0);
  ASSERT_EQ(symlink("nothing_here", path("dangling").c_str()), 0);
  write("file", "x");
  // Each reason names the kind of object found. A trailing slash is tried on an existing folder
  // and on a missing name, which give different reasons, and "dir/.." is a folder although its
  // last part is no ordinary name. For "file/x" the system's own error text is expected.
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {path("dir"), "it is a directory, not a regular file"},
      {path("dir") + "/", "it is a directory, not a regular file"},
      {path("fifo"), "it is a named pipe (FIFO), not a regular file"},
      {"/dev/null", "it is a character device, not a regular file"},
      {path("link_to_dir"), "it is a symbolic link to a directory, not to a regular file"},
      {path("dangling"), "it is a symbolic link that leads to no file"},
      {path("missing") + "/", "it does not name a file"},
      {path("dir") + "/..", "it is a directory"},
      {path("file") + "/x", "Not a directory"},
      {"", "the path is empty"},
  };
  for (const auto& c : cases) {
    const std::string message = refusal(c.path);
    // rfind with position 0 can match only at the start, so this is a prefix test: the message
    // must open with the path exactly as requested, even when it is empty.
    EXPECT_EQ(message.rfind("cannot write the output file \"" + c.path + "\": ", 0), 0u)
        << c.path << ": " << message;
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.path << ": " << message;
  }
  // Nothing was created or removed on the way.
  EXPECT_EQ(listing(), (std::set<std::string>{"dir", "fifo", "link_to_dir", "dangling", "file"}));
}

TEST_F(OutputFileTest, ReadOnlyFileIsNotReplacedEvenInAWritableFolder) {
  write("locked.h5", "kept");
  ASSERT_EQ(chmod(path("locked.h5").c_str(), 0444), 0);
  // With the folder open to everyone, the other user could create and rename files in it, so a
  // refusal has to come from the mode of the file itself. The user is changed inside the exit
  // test, which runs in a child process, so this process keeps its rights.
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  // Checked as a user other than root, who may write any file.
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && setuid(65534) != 0) std::_Exit(2);
        const std::string message = refusal(path("locked.h5"));
        std::_Exit(message.find("Permission denied") != std::string::npos ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read("locked.h5"), "kept");
}

TEST_F(OutputFileTest, UnfinishedFileIsNewBesideTheTargetWithTheUmaskMode) {
  write("out.h5", "earlier result");
  // The umask belongs to the whole process, so it is put back at the end. A file mode of 0666
  // without the bits of 027 is the 0640 expected below.
  const mode_t old_mask = umask(027);
  {
    OutputFile out(resolve_output_destination(path("out.h5").c_str()));
    const std::string u = out.unfinished_path();
    // Only the part up to the process number is compared, since the attempt number depends on the
    // files opened earlier in this process.
    EXPECT_EQ(u.rfind(path("out.h5.unfinished-" + std::to_string(getpid()) + "-"), 0), 0u) << u;
    struct stat info;
    ASSERT_EQ(stat(u.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_GT(H5Fis_hdf5(u.c_str()), 0);
    EXPECT_EQ(read("out.h5"), "earlier result");
  }
  umask(old_mask);
}

TEST_F(OutputFileTest, UncommittedFileIsRemovedAndTheTargetKept) {
  write("out.h5", "earlier result");
  {
    // The inner block ends the life of the OutputFile before the folder is listed; its destructor
    // is what removes the uncommitted file.
    OutputFile out(resolve_output_destination(path("out.h5").c_str()));
    hid_t g = H5Gcreate(out.get(), "written", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    ASSERT_GE(g, 0);
    H5Gclose(g);
  }
  EXPECT_EQ(listing(), std::set<std::string>{"out.h5"});
  EXPECT_EQ(read("out.h5"), "earlier result");
}

TEST_F(OutputFileTest, CommitReplacesTheTargetWhole) {
  write("out.h5", "earlier result");
  {
    OutputFile out(resolve_output_destination(path("out.h5").c_str()));
    hid_t g = H5Gcreate(out.get(), "written", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    // The group is closed before the commit, so no object of the file is still open when the
    // result is put in place.
    H5Gclose(g);
    out.commit();
  }
  EXPECT_EQ(listing(), std::set<std::string>{"out.h5"});
  // Opening the target afresh shows that the group written before the commit reached the file
  // under its final name.
  hid_t f = H5Fopen(path("out.h5").c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
  ASSERT_GE(f, 0);
  EXPECT_GT(H5Lexists(f, "written", H5P_DEFAULT), 0);
  H5Fclose(f);
}

TEST_F(OutputFileTest, CommitThroughALinkKeepsTheLink) {
  write("data.h5", "earlier result");
  ASSERT_EQ(symlink("data.h5", path("link.h5").c_str()), 0);
  {
    OutputFile out(resolve_output_destination(path("link.h5").c_str()));
    out.commit();
  }
  EXPECT_EQ(listing(), (std::set<std::string>{"data.h5", "link.h5"}));
  struct stat info;
  // lstat describes the link itself; stat would follow it and could not tell whether the commit
  // had replaced the link by a regular file.
  ASSERT_EQ(lstat(path("link.h5").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_GT(H5Fis_hdf5(path("data.h5").c_str()), 0);
}

TEST_F(OutputFileTest, ExistingNamesAreNeverOpened) {
  // Learn the attempt number, then occupy the next names with a file and a
  // link to another file.
  std::string first;
  {
    OutputFile probe(resolve_output_destination(path("out.h5").c_str()));
    first = probe.unfinished_path();
  }
  // The attempt number is whatever follows the last dash of the name.
  const unsigned long n = std::stoul(first.substr(first.rfind('-') + 1));
  const std::string stem = "out.h5.unfinished-" + std::to_string(getpid()) + "-";
  write("victim", "victim content");
  write(stem + std::to_string(n + 1), "someone else's");
  // If an existing name were opened through this link, the result would land in "victim", so its
  // content is compared at the end.
  ASSERT_EQ(symlink("victim", path(stem + std::to_string(n + 2)).c_str()), 0);
  {
    OutputFile out(resolve_output_destination(path("out.h5").c_str()));
    const std::string u = out.unfinished_path();
    // Numbers n + 1 and n + 2 are taken, so the first free one is n + 3 or later.
    EXPECT_GE(std::stoul(u.substr(u.rfind('-') + 1)), n + 3) << u;
    out.commit();
  }
  EXPECT_EQ(read(stem + std::to_string(n + 1)), "someone else's");
  EXPECT_EQ(read("victim"), "victim content");
  EXPECT_GT(H5Fis_hdf5(path("out.h5").c_str()), 0);
}

TEST_F(OutputFileTest, FolderThatCannotTakeTheFileFailsNamingTheOutput) {
  const std::string p = path("no_such_folder/out.h5");
  // Covers both resolving and opening, so either step may raise the OutputError. An InputError
  // would not be caught here and would fail the test.
  try {
    OutputFile out(resolve_output_destination(p.c_str()));
    FAIL() << "created " << out.unfinished_path();
  } catch (const OutputError& e) {
    EXPECT_NE(std::string(e.what()).find("\"" + p + "\""), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos)
        << e.what();
  }
}

TEST_F(OutputFileTest, FailedRenameLeavesNoUnfinishedFile) {
  const OutputDestination d = resolve_output_destination(path("out.h5").c_str());
  // Created with new so that the test can destroy it after the failed commit and look at the
  // folder afterwards. The destination was resolved while "out.h5" did not exist yet.
  OutputFile* out = new OutputFile(d);
  // The target turns into a non-empty folder before the result is complete.
  ASSERT_EQ(mkdir(path("out.h5").c_str(), 0755), 0);
  write("out.h5/inside", "kept");
  // A regular file cannot be renamed over a folder, so the commit has to fail at its last step.
  EXPECT_THROW(out->commit(), OutputError);
  delete out;
  EXPECT_EQ(listing(), std::set<std::string>{"out.h5"});
  EXPECT_EQ(read("out.h5/inside"), "kept");
}

TEST_F(OutputFileTest, InternalErrorExitRemovesTheUnfinishedFileAndKeepsTheTarget) {
  write("out.h5", "earlier result");
  EXPECT_EXIT(
      {
        OutputFile out(resolve_output_destination(path("out.h5").c_str()));
        hid_t g = H5Gcreate(out.get(), "half", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        (void)g;
        fatal_test::fail_in_a_parallel_region(3);
      },
      ::testing::ExitedWithCode(1), fatal_test::fatal_with_reason("thread 2 of the region failed"));
  EXPECT_EQ(listing(), std::set<std::string>{"out.h5"});
  EXPECT_EQ(read("out.h5"), "earlier result");
}

}  // namespace
}  // namespace vexlam
