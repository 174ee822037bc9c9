#include "subpixel/region_failure.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "subpixel/cell_pass_job.h"

namespace vexlam {
namespace {

TEST(RunRegion, AThreadsExceptionIsRethrownOnceTheWholeTeamHasFinished) {
  std::atomic<int> finished{0};
  int team = 0;
  try {
    run_region(4, [&] {
      if (omp_get_thread_num() == 0) team = omp_get_num_threads();
      if (omp_get_thread_num() == 2) throw std::runtime_error("thread two");
      finished++;
    });
    FAIL() << "nothing was rethrown";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "thread two");
  }
  EXPECT_EQ(team, 4);
  EXPECT_EQ(finished.load(), 3);
  // Without an exception nothing is thrown.
  EXPECT_NO_THROW(run_region(3, [] {}));
}

TEST(RunRegion, AnIterationsExceptionLeavesTheLoopAfterItsBarrierAndThenTheRegion) {
  const IndexRange box[3] = {{0, 6}, {0, 5}, {0, 4}};
  const JobLoop loop = collapsed_loop(box);
  std::atomic<int> visited{0};
  EXPECT_THROW(run_region(4,
                          [&] {
                            for_each_job_index(loop, [&](int64_t i, int64_t j, int64_t k) {
                              if (i == 3 && j == 2 && k == 1) throw std::out_of_range("cell");
                              visited++;
                            });
                          }),
               std::out_of_range);
  // The loop runs x outer, y second, z inner: the rows before the failing
  // one ran in full, the rest of the failing row never ran.
  EXPECT_GE(visited.load(), (3 * 5 + 2) * 4 + 1);
  EXPECT_LE(visited.load(), 6 * 5 * 4 - 3);
}

}  // namespace
}  // namespace vexlam
