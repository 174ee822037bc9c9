#include "common/page_release.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace vexlam {
namespace {

// Exactly the pages wholly inside the range come back as zeros; the bytes
// of the partial pages at both ends, and everything outside, keep their
// values, whether the range starts and ends on page boundaries or not.
TEST(ReleasePages, OnlyWholePagesInsideTheRangeAreGivenBack) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  struct Case {
    size_t begin, bytes;  // offsets from the first page boundary of the buffer
  };
  const Case cases[] = {
      {0, 4 * page},             // whole pages
      {100, 4 * page},           // partial at both ends
      {page - 1, 2 * page + 2},  // one whole page between two partial ones
      {10, page},                // no whole page: nothing changes
      {3 * page, 0},             // empty
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> storage(8 * page);
    unsigned char* base = storage.data();
    const uintptr_t first = (reinterpret_cast<uintptr_t>(base) + page - 1) / page * page;
    unsigned char* aligned = reinterpret_cast<unsigned char*>(first);
    const size_t usable = 6 * page;
    for (size_t q = 0; q < usable; ++q) aligned[q] = 0xab;
    release_pages(aligned + c.begin, c.bytes);
    const size_t lo = (c.begin + page - 1) / page * page;
    const size_t hi = (c.begin + c.bytes) / page * page;
    for (size_t q = 0; q < usable; ++q) {
      const bool released = hi > lo && q >= lo && q < hi;
      ASSERT_EQ(aligned[q], released ? 0 : 0xab) << c.begin << " " << c.bytes << " at " << q;
    }
  }
}

}  // namespace
}  // namespace vexlam
