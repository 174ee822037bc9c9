#include "model/medium_index.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "common/fatal_test_support.h"

namespace vexlam {
namespace {

// Three media: a labelled one, one without a label and a labelled one
// after it.
std::vector<std::shared_ptr<MediumModel>> three_media() {
  std::vector<std::shared_ptr<MediumModel>> media;
  for (int n = 0; n < 3; ++n) media.push_back(std::make_shared<UniformMedium>(3, MEDIUM));
  media[0]->label = "medium_list[0]";
  media[2]->label = "medium_list[2]";
  return media;
}

TEST(MediumAtIndex, PositionsNameTheirMediumAndCodesNone) {
  const auto media = three_media();
  for (uint16_t n = 0; n < 3; ++n) EXPECT_EQ(medium_at_index(media, n), media[n].get()) << n;
  for (uint16_t code : {MEDIUM_INDEX_BACKGROUND, uint16_t{0xfffb}, MEDIUM_INDEX_PEC,
                        MEDIUM_INDEX_PMC, uint16_t{0xfffe}, MEDIUM_INDEX_NONE}) {
    EXPECT_EQ(medium_at_index(media, code), nullptr) << code;
  }
}

TEST(MediumAtIndexDeathTest, APositionPastTheListIsAnInternalError) {
  auto media = three_media();
  EXPECT_EXIT(medium_at_index(media, 3), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text("the medium index 3 names none of the 3 loaded "
                                                 "media"));
  // The last position, in a list that has no medium there.
  media.push_back(nullptr);
  EXPECT_EXIT(medium_at_index(media, 3), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text("the medium index 3 names none of the 4 loaded "
                                                 "media"));
  EXPECT_EXIT(medium_at_index(media, MEDIUM_INDEX_LAST_POSITION), ::testing::ExitedWithCode(1),
              fatal_test::fatal_with_reason_text("the medium index 65529 names none of the 4 "
                                                 "loaded media"));
}

TEST(MediumIndexName, NamesMediaCodesAndIndicesThatNameNothing) {
  auto media = three_media();
  media.push_back(nullptr);
  EXPECT_STREQ(medium_index_name(media, 0), "medium_list[0]");
  EXPECT_STREQ(medium_index_name(media, 1), "an unnamed medium");
  EXPECT_STREQ(medium_index_name(media, 2), "medium_list[2]");
  EXPECT_STREQ(medium_index_name(media, 3), "an unknown medium index");
  EXPECT_STREQ(medium_index_name(media, 4), "an unknown medium index");
  EXPECT_STREQ(medium_index_name(media, MEDIUM_INDEX_BACKGROUND), "the background");
  EXPECT_STREQ(medium_index_name(media, MEDIUM_INDEX_PEC), "PEC");
  EXPECT_STREQ(medium_index_name(media, MEDIUM_INDEX_PMC), "PMC");
  EXPECT_STREQ(medium_index_name(media, MEDIUM_INDEX_NONE), "no medium");
  EXPECT_STREQ(medium_index_name(media, 0xfffb), "an unknown medium index");
}

}  // namespace
}  // namespace vexlam
