#include "subpixel/conformal_metal_data.h"

#include <gtest/gtest.h>

#include "common/fatal_test_support.h"

namespace vexlam {
namespace {

// A face looked up by the passes must have a record; the reasons name the
// face by its cell and the axis it is normal to.
TEST(FaceRecordPositionDeathTest, FacesWithoutARecordAreInternalErrors) {
  ConformalMetalData data;
  data.index_words.assign(2, 3, 4);
  ConformalFaceRecord record;
  data.records.push_back(record);
  const int64_t cell[3] = {1, 2, 3};
  data.index_word(data.cell_position(1, 2, 3), 0) = CONFORMAL_RECORD_BIT;
  EXPECT_EQ(face_record_position(data, cell, 0), 0u);
  EXPECT_EXIT(face_record_position(data, cell, 1), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "the conformal face normal to y of cell (1, 2, 3) of the span was read as "
                  "flagged but has no record"));
  data.index_word(data.cell_position(1, 2, 3), 2) = CONFORMAL_RECORD_BIT | 5u;
  EXPECT_EXIT(
      face_record_position(data, cell, 2), ::testing::ExitedWithCode(1),
      fatal_test::fatal_with_reason_text("the conformal face index word points at record 5 of 1"));
  const int64_t outside[3] = {2, 0, 0};
  EXPECT_EXIT(face_record_position(data, outside, 0), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text(
                  "a conformal face record was looked up for cell (2, 0, 0) of the span, which "
                  "lies outside the conformal data"));
}

}  // namespace
}  // namespace vexlam
