#pragma once

#include <hdf5.h>

#include <memory>
#include <string>

#include "common/fatal_cleanup.h"
#include "common/hdf5_dataset.h"

namespace vexlam {

// Where a request's result goes. The result is written beside the target
// under an unfinished name and renamed over the target only once it is
// complete, so the target (often an input of the same request) is either
// left as it was or replaced whole.
struct OutputDestination {
  std::string requested;  // `file_out` as given, for messages
  std::string target;     // the path that the finished file is renamed to
  std::string folder;     // target up to and including its last '/' (may be empty)
  std::string name;       // the last component of target
};

// Checks `file_out` before any work is done. A path that does not exist yet
// is the target itself; so is an existing regular file. A symbolic link
// that leads to a regular file is followed: the file it leads to is
// replaced in its own folder and the link stays. Throws InputError naming
// the path
//   cannot write the output file "<path>": it is a directory, not a regular file
// when it is empty, ends in '/', names "." or "..", leads to something that
// is not a regular file (directory, device, named pipe, socket), is a link
// that leads nowhere, is an existing file that the caller may not write, or
// cannot be examined.
OutputDestination resolve_output_destination(const char* file_out);

// The unfinished name of attempt `n` by process `pid`:
// "<name>.unfinished-<pid>-<n>", with `name` shortened at a UTF-8 character
// boundary where needed so that the whole fits a 255-byte file name.
std::string unfinished_file_name(const std::string& name, long pid, unsigned long n);

// The output HDF5 file of one request, from its creation to its commit.
class OutputFile {
 public:
  // Creates the file in the destination's folder under a fresh unfinished
  // name: created exclusively (an existing name, link or not, is never
  // opened; the next attempt number is tried), with mode 0666 less the
  // umask, and registered so that the internal-error exit removes it.
  // Throws OutputError naming `file_out` when it cannot be created.
  explicit OutputFile(OutputDestination destination);
  // Unless committed: empties and closes the file and removes it, so that a
  // failed request leaves the target as it was and no unfinished file.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  hid_t get() const { return file_.get(); }
  const std::string& unfinished_path() const { return unfinished_; }

  // Closes the file and, when the close succeeded, renames it over the
  // target. Throws OutputError naming `file_out` otherwise (the destructor
  // then removes the unfinished file).
  void commit();

 private:
  void discard() noexcept;

  OutputDestination destination_;
  std::string unfinished_;
  std::unique_ptr<FatalCleanupFile> cleanup_;
  Hdf5Handle file_;
  bool committed_ = false;
};

}  // namespace vexlam
