#include "common/page_release.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vexlam {

void release_pages(void* begin, std::size_t bytes) noexcept {
  static const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size <= 0 || begin == nullptr || bytes == 0) return;
  const uintptr_t page = static_cast<uintptr_t>(page_size);
  const uintptr_t first = reinterpret_cast<uintptr_t>(begin);
  const uintptr_t end = first + bytes;
  const uintptr_t lo = (first + page - 1) / page * page;
  const uintptr_t hi = end / page * page;
  if (hi <= lo) return;
  // Private anonymous pages (what every heap or mapped allocation of this
  // process is) read as zero after MADV_DONTNEED; the mapping itself stays.
  (void)madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED);
}

}  // namespace vexlam
