#pragma once

#include <cstddef>
#include <string>

namespace vexlam {

// A file that the internal-error exit removes before it ends the process:
// an unfinished output, which must not outlive a request that cannot
// complete. Registered for the lifetime of this object; the destructor (or
// release()) only forgets the path, it never removes the file.
//
// The registry is a small fixed table of path buffers, so the exit needs no
// allocation and no lock: fatal_internal_error() may run on any thread,
// inside a parallel region, while the owner of a registration is busy.
// Registration and release run on the thread that owns the file. Throws
// std::invalid_argument for a path longer than MAX_PATH_BYTES (no file that
// open(2) created has one) and std::runtime_error when every slot is taken.
class FatalCleanupFile {
 public:
  static constexpr size_t MAX_PATH_BYTES = 4095;
  static constexpr size_t SLOTS = 16;

  explicit FatalCleanupFile(const std::string& path);
  ~FatalCleanupFile() { release(); }
  FatalCleanupFile(const FatalCleanupFile&) = delete;
  FatalCleanupFile& operator=(const FatalCleanupFile&) = delete;

  // Forgets the path now (the file stays where it is).
  void release() noexcept;

 private:
  size_t slot_;
  bool armed_ = true;
};

// Removes every registered file with unlink(2) and forgets it. Only
// async-signal-safe calls; safe from any thread. Run by
// fatal_internal_error() just before the process ends.
void remove_fatal_cleanup_files() noexcept;

}  // namespace vexlam
