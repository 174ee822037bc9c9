#include "subpixel/collapse_order.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace vexlam {
namespace {

CollapseOrder order_of(uint64_t ex, uint64_t ey, uint64_t ez) {
  const IndexRange box[3] = {{10, 10 + ex}, {20, 20 + ey}, {30, 30 + ez}};
  return choose_collapse_order(box);
}

std::array<int32_t, 3> order_array(const CollapseOrder& c) {
  return {c.order[0], c.order[1], c.order[2]};
}

TEST(CollapseOrder, LargestExtentOuterWithTiesToTheLaterAxis) {
  struct Case {
    uint64_t ex, ey, ez;
    std::array<int32_t, 3> order;
  };
  const Case cases[] = {
      {5, 5, 3, {1, 2, 0}},  // tie x/y goes to y
      {4, 4, 4, {2, 0, 1}},  // three-way tie goes to z
      {7, 3, 7, {2, 0, 1}},  // tie x/z goes to z
      {7, 3, 2, {0, 1, 2}},
      {1, 9, 9, {2, 0, 1}},
      {2, 9, 1, {1, 2, 0}},
      {0, 0, 0, {2, 0, 1}},
  };
  for (const Case& c : cases) {
    const CollapseOrder o = order_of(c.ex, c.ey, c.ez);
    EXPECT_EQ(order_array(o), c.order) << c.ex << " " << c.ey << " " << c.ez;
    for (int a = 0; a < 3; ++a) EXPECT_EQ(o.order[o.position[a]], a);
  }
}

TEST(CollapseOrder, EmptyRangesCountAsExtentZero) {
  // The empty union box (lo = 2^64 - 1, hi = 0) must not look like a huge extent.
  const IndexRange box[3] = {{}, {0, 4}, {2, 3}};
  EXPECT_EQ(order_array(choose_collapse_order(box)), (std::array<int32_t, 3>{1, 2, 0}));
  const IndexRange inverted[3] = {{9, 2}, {0, 1}, {5, 5}};
  EXPECT_EQ(order_array(choose_collapse_order(inverted)), (std::array<int32_t, 3>{1, 2, 0}));
  EXPECT_EQ(IndexRange{}.extent(), 0u);
  EXPECT_EQ(collapsed_iterations(IndexRange{}, IndexRange{0, 5}), 0u);
}

TEST(CollapseOrder, LoopIndicesVisitEveryCellOnce) {
  const IndexRange box[3] = {{3, 6}, {1, 3}, {7, 11}};
  const CollapseOrder c = choose_collapse_order(box);
  const IndexRange& outer = box[c.order[0]];
  const IndexRange& second = box[c.order[1]];
  const IndexRange& inner = box[c.order[2]];
  std::set<std::array<int64_t, 3>> seen;
  const uint64_t e = second.extent();
  for (uint64_t t = 0; t < collapsed_iterations(outer, second); ++t) {
    for (uint64_t n = inner.lo; n < inner.hi; ++n) {
      int64_t cell[3];
      indices_from_loop(c, outer.lo + t / e, second.lo + t % e, n, cell);
      for (int a = 0; a < 3; ++a) {
        EXPECT_GE(static_cast<uint64_t>(cell[a]), box[a].lo);
        EXPECT_LT(static_cast<uint64_t>(cell[a]), box[a].hi);
      }
      EXPECT_TRUE(seen.insert({cell[0], cell[1], cell[2]}).second);
    }
  }
  EXPECT_EQ(seen.size(), 3u * 2u * 4u);
}

}  // namespace
}  // namespace vexlam
