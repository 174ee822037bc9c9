#pragma once

#include <cstdint>

namespace vexlam {

// A child node of a bounding tree with a lower bound of the distance from
// the query point to anything below it.
struct ChildCandidate {
  double bound;
  int32_t index;
};

// Orders at most eight candidates nearest first, ties by node index, so that
// searches visit children in an order that does not depend on their storage
// and can stop at the first bound beyond the best distance found.
inline void sort_child_candidates(ChildCandidate* candidates, int count) {
  for (int i = 1; i < count; ++i) {
    const ChildCandidate c = candidates[i];
    int j = i;
    while (j > 0 && (c.bound < candidates[j - 1].bound ||
                     (c.bound == candidates[j - 1].bound && c.index < candidates[j - 1].index))) {
      candidates[j] = candidates[j - 1];
      --j;
    }
    candidates[j] = c;
  }
}

}  // namespace vexlam
