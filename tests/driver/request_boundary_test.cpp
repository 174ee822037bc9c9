// The exception boundary the module puts around every request.
#include "driver/request_boundary.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/input_error.h"

namespace vexlam {
namespace {

TEST(RequestBoundary, ReturnsTheStatus) {
  const RequestOutcome ok = run_guarded([] { return 0; });
  EXPECT_EQ(ok.kind, RequestOutcome::RETURNED);
  EXPECT_EQ(ok.status, 0);
  // A nonzero status is still RETURNED: the kind says how the request ended, not whether it
  // succeeded.
  const RequestOutcome failed = run_guarded([] { return 1; });
  EXPECT_EQ(failed.kind, RequestOutcome::RETURNED);
  EXPECT_EQ(failed.status, 1);
}

TEST(RequestBoundary, AllocationFailureIsOutOfMemory) {
  // The return type is spelled out because a lambda that only throws would otherwise be deduced to
  // return void.
  const RequestOutcome a = run_guarded([]() -> int32_t { throw std::bad_alloc(); });
  EXPECT_EQ(a.kind, RequestOutcome::OUT_OF_MEMORY);
}

TEST(RequestBoundary, AnyOtherExceptionKeepsItsMessage) {
  const RequestOutcome a =
      run_guarded([]() -> int32_t { throw std::runtime_error("disk on fire"); });
  EXPECT_EQ(a.kind, RequestOutcome::FAILED);
  EXPECT_EQ(a.message, "disk on fire");
  const RequestOutcome b = run_guarded([]() -> int32_t { throw InputError("grid/x"); });
  EXPECT_EQ(b.kind, RequestOutcome::FAILED);
  EXPECT_EQ(b.message, "grid/x");
  // at(7) on three elements throws std::out_of_range, whose library text is expected to mention
  // the index.
  const RequestOutcome c = run_guarded([]() -> int32_t { throw std::vector<int>(3).at(7); });
  EXPECT_EQ(c.kind, RequestOutcome::FAILED);
  EXPECT_NE(c.message.find("7"), std::string::npos) << c.message;
  // An int is no std::exception and has no what(), so the boundary has to supply a message of its
  // own; its wording is left open.
  const RequestOutcome d = run_guarded([]() -> int32_t { throw 42; });
  EXPECT_EQ(d.kind, RequestOutcome::FAILED);
  EXPECT_FALSE(d.message.empty());
}

}  // namespace
}  // namespace vexlam
