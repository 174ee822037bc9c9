/*
 * Checks when check_available_memory prints its warning and where the system figure comes from.
 * The fixture's run() replaces the memory source with a fixed number and returns what was printed;
 * the last test leaves the source alone and compares with sysconf.
 */
#include "subpixel/memory_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace vexlam {
namespace {

const std::string WARNING = "Warning: getting close to exhausting RAM, may crash\n";

class MemoryCheck : public ::testing::Test {
 protected:
  // The source outlives a single test, so it is reset here; otherwise a later test could read the
  // number left by run().
  void TearDown() override { set_available_memory_source({}); }

  std::string run(double available, double estimate) {
    set_available_memory_source([available] { return available; });
    ::testing::internal::CaptureStdout();
    check_available_memory(estimate);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(MemoryCheck, WarnsOnlyWhenOneAndAHalfTimesTheEstimateExceedsTheAvailableMemory) {
  EXPECT_EQ(run(1500.0, 1000.0), "");  // 1500 is not above 1500
  EXPECT_EQ(run(1499.0, 1000.0), WARNING);
  EXPECT_EQ(run(0.0, 0.0), "");
  EXPECT_EQ(run(0.0, 1.0), WARNING);
  EXPECT_EQ(run(1e18, 1e12), "");
}

TEST_F(MemoryCheck, SystemFigureIsAvailablePagesTimesPageSize) {
  const double pages = static_cast<double>(sysconf(_SC_AVPHYS_PAGES));
  const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
  const double figure = available_physical_memory();
  EXPECT_GT(figure, 0.0);
  // The figure is read anew at every call, so it may move a little.
  EXPECT_NEAR(figure, pages * page, 0.25 * pages * page);
  ::testing::internal::CaptureStdout();
  check_available_memory(1.0);
  // Only this call warns: 1.5e30 exceeds the memory, 1.5 does not, so the text appears once.
  check_available_memory(1e30);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), WARNING);
}

}  // namespace
}  // namespace vexlam
