#include "driver/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "common/input_error.h"
#include "common/message_text.h"
#include "common/regular_file.h"
#include "driver/request_error.h"

namespace vexlam {

namespace {

// Attempt numbers are unique within the process, so two outputs of one
// process never race for a name; other processes differ in the pid.
std::atomic<unsigned long> next_attempt{0};

// Names taken by someone else in a row before creation gives up.
constexpr int MAX_ATTEMPTS = 1000;

constexpr size_t MAX_NAME_BYTES = 255;

[[noreturn]] void refuse_output(const std::string& path, const std::string& reason) {
  throw InputError("cannot write the output file " + path_in_quotes(path) + ": " + reason);
}

}  // namespace

OutputDestination resolve_output_destination(const char* file_out) {
  const std::string path(file_out);
  if (path.empty()) refuse_output(path, "the path is empty");
  std::string target = path;
  struct stat entry;
  if (::lstat(file_out, &entry) == 0) {
    if (S_ISLNK(entry.st_mode)) {
      struct stat info;
      if (::stat(file_out, &info) != 0) {
        refuse_output(path, std::string("it is a symbolic link that leads to no file (") +
                                std::strerror(errno) + ")");
      }
      if (!S_ISREG(info.st_mode)) {
        refuse_output(path, "it is a symbolic link to " + file_kind_name(info.st_mode) +
                                ", not to a regular file");
      }
      char* resolved = ::realpath(file_out, nullptr);
      if (resolved == nullptr) refuse_output(path, std::strerror(errno));
      target = resolved;
      std::free(resolved);
    } else if (!S_ISREG(entry.st_mode)) {
      refuse_output(path, not_regular_file_reason(entry.st_mode));
    }
    // Replacing needs only the folder's permission; a file that its owner
    // made read-only stays as protected as writing into it would be.
    if (::access(target.c_str(), W_OK) != 0) refuse_output(path, std::strerror(errno));
  } else if (errno != ENOENT) {
    refuse_output(path, std::strerror(errno));
  }
  OutputDestination destination;
  destination.requested = path;
  const size_t slash = target.rfind('/');
  destination.folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  destination.name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (destination.name.empty() || destination.name == "." || destination.name == "..") {
    refuse_output(path, "it does not name a file");
  }
  destination.target = std::move(target);
  return destination;
}

std::string unfinished_file_name(const std::string& name, long pid, unsigned long n) {
  const std::string suffix = ".unfinished-" + std::to_string(pid) + "-" + std::to_string(n);
  // Never cut a multi-byte character.
  return utf8_prefix(name, MAX_NAME_BYTES - suffix.size()) + suffix;
}

OutputFile::OutputFile(OutputDestination destination) : destination_(std::move(destination)) {
  const long pid = static_cast<long>(::getpid());
  // Claimed with O_EXCL: an existing name, a symbolic link included, is
  // never opened, so nothing else in the folder can be clobbered.
  for (int attempt = 1;; ++attempt) {
    unfinished_ = destination_.folder +
                  unfinished_file_name(destination_.name, pid, next_attempt.fetch_add(1));
    const int fd = ::open(unfinished_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    if (errno != EEXIST || attempt == MAX_ATTEMPTS) {
      throw OutputError("cannot create the output file " + path_in_quotes(destination_.requested) +
                        ": cannot create " + path_in_quotes(unfinished_) +
                        " in its folder: " + std::strerror(errno));
    }
  }
  try {
    cleanup_ = std::make_unique<FatalCleanupFile>(unfinished_);
    file_ = Hdf5Handle(H5Fcreate(unfinished_.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    if (!file_) {
      throw OutputError("cannot create the output file " + path_in_quotes(destination_.requested) +
                        ": cannot create " + path_in_quotes(unfinished_) + " as an HDF5 file");
    }
  } catch (...) {
    ::unlink(unfinished_.c_str());
    throw;
  }
}

OutputFile::~OutputFile() {
  if (!committed_) discard();
}

void OutputFile::discard() noexcept {
  // Unlinking everything first frees the space of a dataset whose write
  // failed, so that closing does not have to extend the file again (a close
  // that fails leaves the HDF5 library unable to shut down cleanly).
  H5E_BEGIN_TRY {
    H5G_info_t info;
    if (file_ && H5Gget_info(file_.get(), &info) >= 0) {
      for (hsize_t n = info.nlinks; n > 0; --n) {
        if (H5Ldelete_by_idx(file_.get(), ".", H5_INDEX_NAME, H5_ITER_DEC, 0, H5P_DEFAULT) < 0) {
          break;
        }
      }
    }
    file_.close();
  }
  H5E_END_TRY;
  ::unlink(unfinished_.c_str());
  if (cleanup_) cleanup_->release();
}

void OutputFile::commit() {
  if (!file_.close()) {
    throw OutputError("cannot finish writing the output file " +
                      path_in_quotes(destination_.requested));
  }
  if (::rename(unfinished_.c_str(), destination_.target.c_str()) != 0) {
    throw OutputError("cannot replace the output file " + path_in_quotes(destination_.requested) +
                      " with the finished " + path_in_quotes(unfinished_) + ": " +
                      std::strerror(errno));
  }
  committed_ = true;
  cleanup_->release();
}

}  // namespace vexlam
