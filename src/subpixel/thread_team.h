#pragma once

#include <climits>
#include <cstdint>

namespace vexlam {

// The runtime's thread count as the driver holds it (read through the
// pointer): at least one thread, at most INT_MAX.
inline int runtime_thread_count(const int64_t* thread_count) {
  const int64_t n = *thread_count;
  return n < 1 ? 1 : (n > INT_MAX ? INT_MAX : static_cast<int>(n));
}

}  // namespace vexlam
