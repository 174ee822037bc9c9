/*
 * Checks how the loop over a box of cells picks its axis order, and that a loop built with that
 * order covers the box. The axis with the largest extent goes outermost and the other two follow
 * in cyclic order. The last test ties both together by running the loop on thread teams and
 * collecting the cells visited.
 */
#include "subpixel/collapse_order.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

#include "subpixel/cell_pass_job.h"

namespace vexlam {
namespace {

CollapseOrder order_of(uint64_t ex, uint64_t ey, uint64_t ez) {
  const IndexRange box[3] = {{10, 10 + ex}, {20, 20 + ey}, {30, 30 + ez}};
  return choose_collapse_order(box);
}

std::array<int32_t, 3> order_array(const CollapseOrder& c) {
  return {c.order[0], c.order[1], c.order[2]};
}

// Only the outer axis is chosen by size. For extents 2, 9, 1 the order is y, z, x, although z is
// shorter than x.
TEST(CollapseOrder, LargestExtentOuterWithTiesToTheLaterAxis) {
  struct Case {
    uint64_t ex, ey, ez;
    std::array<int32_t, 3> order;
  };
  const Case cases[] = {
      {5, 5, 3, {1, 2, 0}},  // tie x/y goes to y
      {4, 4, 4, {2, 0, 1}},  // three-way tie goes to z
      {7, 3, 7, {2, 0, 1}},  // tie x/z goes to z
      {7, 3, 2, {0, 1, 2}}, {1, 9, 9, {2, 0, 1}}, {2, 9, 1, {1, 2, 0}}, {0, 0, 0, {2, 0, 1}},
  };
  for (const Case& c : cases) {
    const CollapseOrder o = order_of(c.ex, c.ey, c.ez);
    EXPECT_EQ(order_array(o), c.order) << c.ex << " " << c.ey << " " << c.ez;
    // position must be the inverse of order.
    for (int a = 0; a < 3; ++a) EXPECT_EQ(o.order[o.position[a]], a);
  }
}

// Unsigned hi - lo would wrap for an inverted range: 2 - 9 becomes 2^64 - 7 and would win the
// outer place. Counted as zero, the extents are 0, 4, 1 and then 0, 1, 0, so y leads both times.
TEST(CollapseOrder, EmptyRangesCountAsExtentZero) {
  // The empty union box (lo = 2^64 - 1, hi = 0) must not look like a huge extent.
  const IndexRange box[3] = {{}, {0, 4}, {2, 3}};
  EXPECT_EQ(order_array(choose_collapse_order(box)), (std::array<int32_t, 3>{1, 2, 0}));
  const IndexRange inverted[3] = {{9, 2}, {0, 1}, {5, 5}};
  EXPECT_EQ(order_array(choose_collapse_order(inverted)), (std::array<int32_t, 3>{1, 2, 0}));
  EXPECT_EQ(IndexRange{}.extent(), 0u);
  EXPECT_EQ(collapsed_iterations(IndexRange{}, IndexRange{0, 5}), 0u);
}

TEST(CollapseOrder, TheRegionLoopVisitsEveryCellOnceOnAnyTeam) {
  const IndexRange box[3] = {{3, 6}, {1, 3}, {7, 11}};
  const JobLoop loop = collapsed_loop(box);
  EXPECT_EQ((std::array<int32_t, 3>{loop.order[0], loop.order[1], loop.order[2]}),
            order_array(choose_collapse_order(box)));
  for (int team : {1, 4}) {
    std::vector<std::array<int64_t, 3>> seen;
#pragma omp parallel num_threads(team)
    {
      // Each thread fills its own list, since push_back on a shared vector would race; the
      // critical section then merges them.
      std::vector<std::array<int64_t, 3>> mine;
      for_each_job_index(loop, [&mine](int64_t i, int64_t j, int64_t k) {
        mine.push_back({i, j, k});
      });
#pragma omp critical
      seen.insert(seen.end(), mine.begin(), mine.end());
    }
    std::set<std::array<int64_t, 3>> cells(seen.begin(), seen.end());
    // Equal sizes mean no cell came twice; with 24 cells, all within bounds, none is missing
    // either.
    EXPECT_EQ(seen.size(), cells.size()) << "team " << team;
    EXPECT_EQ(cells.size(), 3u * 2u * 4u) << "team " << team;
    for (const auto& cell : cells) {
      for (int a = 0; a < 3; ++a) {
        EXPECT_GE(static_cast<uint64_t>(cell[a]), box[a].lo);
        EXPECT_LT(static_cast<uint64_t>(cell[a]), box[a].hi);
      }
    }
  }
}

}  // namespace
}  // namespace vexlam
