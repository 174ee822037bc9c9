#include "subpixel/cell_pass_job.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace vexlam {
namespace {

// A box with its low corner at (lo, lo + 1, lo + 2) and the given extents.
std::array<IndexRange, 3> box_of(uint64_t lo, uint64_t ex, uint64_t ey, uint64_t ez) {
  return {IndexRange{lo, lo + ex}, IndexRange{lo + 1, lo + 1 + ey},
          IndexRange{lo + 2, lo + 2 + ez}};
}

// Counts the visits of every index of `box` when `threads` threads share
// `loop` (none: outside a region); indices outside the box count in `stray`.
std::vector<int> visits(const JobLoop& loop, const std::array<IndexRange, 3>& box, int threads,
                        int& stray) {
  const uint64_t e[3] = {box[0].extent(), box[1].extent(), box[2].extent()};
  std::vector<std::atomic<int>> count(e[0] * e[1] * e[2]);
  std::atomic<int> outside{0};
  auto visit = [&](int64_t i, int64_t j, int64_t k) {
    const int64_t l[3] = {i - static_cast<int64_t>(box[0].lo), j - static_cast<int64_t>(box[1].lo),
                          k - static_cast<int64_t>(box[2].lo)};
    for (int a = 0; a < 3; ++a) {
      if (l[a] < 0 || static_cast<uint64_t>(l[a]) >= e[a]) {
        outside.fetch_add(1);
        return;
      }
    }
    count[(static_cast<uint64_t>(l[0]) * e[1] + static_cast<uint64_t>(l[1])) * e[2] +
          static_cast<uint64_t>(l[2])]
        .fetch_add(1);
  };
  if (threads == 0) {
    for_each_job_index(loop, visit);  // outside a region
  } else {
#pragma omp parallel num_threads(threads)
    for_each_job_index(loop, visit);
  }
  stray = outside.load();
  std::vector<int> out;
  for (const auto& c : count) out.push_back(c.load());
  return out;
}

// Boxes of every shape the cut of the rows must handle: a full grid, thin
// rows that are cut into runs (down to runs of one cell), a single row,
// rows of one cell and empty axes.
const std::array<uint64_t, 3> SHAPES[] = {{20, 30, 17}, {1, 1, 5000}, {3, 7, 100}, {2, 2, 3},
                                          {40, 40, 1},  {1, 1, 1},    {0, 5, 5},   {5, 0, 5},
                                          {5, 5, 0},    {1, 1023, 2}};

TEST(JobLoop, StorageOrderLoopVisitsEveryCellOnceForAnyThreadCount) {
  for (const auto& s : SHAPES) {
    const auto box = box_of(3, s[0], s[1], s[2]);
    const JobLoop loop = storage_order_loop(box.data());
    for (int threads : {0, 1, 3, 8}) {
      int stray = 0;
      for (int c : visits(loop, box, threads, stray)) {
        ASSERT_EQ(c, 1) << s[0] << "x" << s[1] << "x" << s[2] << " threads " << threads;
      }
      EXPECT_EQ(stray, 0);
    }
  }
}

TEST(JobLoop, StorageOrderLoopWalksTheCellsAsTheyAreStored) {
  // Walked on one thread the iterations come in turn, so the cells must come
  // x slowest and z fastest, each one place after the last in the results;
  // a box of few rows is still cut into CELL_PASS_MIN_ITERATIONS iterations
  // when it holds that many cells.
  for (const auto& s : SHAPES) {
    const auto box = box_of(4, s[0], s[1], s[2]);
    const JobLoop loop = storage_order_loop(box.data());
    const uint64_t rows = s[0] * s[1];
    const uint64_t cells = rows * s[2];
    int64_t expected = 0;
    bool in_order = true;
    for_each_job_index(loop, [&](int64_t i, int64_t j, int64_t k) {
      const int64_t position = ((i - static_cast<int64_t>(box[0].lo)) * static_cast<int64_t>(s[1]) +
                                (j - static_cast<int64_t>(box[1].lo))) *
                                   static_cast<int64_t>(s[2]) +
                               (k - static_cast<int64_t>(box[2].lo));
      in_order = in_order && position == expected;
      ++expected;
    });
    EXPECT_TRUE(in_order) << s[0] << "x" << s[1] << "x" << s[2];
    EXPECT_EQ(static_cast<uint64_t>(expected), cells);
    if (cells == 0) continue;
    ASSERT_GE(loop.inner_block, 1u);
    const uint64_t block = loop.inner_block;
    const uint64_t runs = block >= s[2] ? 1 : (s[2] + block - 1) / block;
    EXPECT_GE(rows * runs, std::min<uint64_t>(cells, CELL_PASS_MIN_ITERATIONS))
        << s[0] << "x" << s[1] << "x" << s[2];
  }
}

TEST(JobLoop, CollapsedLoopOfTheOtherPassesVisitsEveryIndexOnce) {
  for (const auto& s : SHAPES) {
    const auto box = box_of(2, s[0], s[1], s[2]);
    const JobLoop loop = collapsed_loop(box.data());
    for (int threads : {0, 4}) {
      int stray = 0;
      for (int c : visits(loop, box, threads, stray)) ASSERT_EQ(c, 1);
      EXPECT_EQ(stray, 0);
    }
  }
}

}  // namespace
}  // namespace vexlam
