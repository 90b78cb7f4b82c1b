// The screen-text grid: wrapping, tabs, scrolling, positioned printing and
// its limits, and the switches the statistics overlay follows.
#include <gtest/gtest.h>

#include <string>

#include "view/screen_text.h"

namespace screen_text_test {

// 10 + 2 columns and 3 + 2 rows of 8 x 16 pixels: 10 columns, 3 rows.
struct ScreenTextFixture : ::testing::Test {
  void SetUp() override {
    ScreenTextCreateSized(96, 80, 8, 16);
    ScreenTextEnable(1);
    ScreenTextSetPrintfEnabled(1);
    ScreenTextSetPrintAtEnabled(1);
  }
  void TearDown() override {
    ScreenTextEnable(0);
    ScreenTextDestroy();
  }
};

TEST_F(ScreenTextFixture, PrintfWrapsTabsAndScrolls) {
  int32_t columns = 0, rows = 0;
  ScreenTextGetSize(&columns, &rows);
  ASSERT_EQ(columns, 10);
  ASSERT_EQ(rows, 3);
  ScreenTextPrintf("0123456789");  // a full row: the next starts without an empty line
  EXPECT_EQ(ScreenTextPosition(), 11);
  ScreenTextPrintf("ab\tc");
  EXPECT_STREQ(ScreenTextRow(1), "ab");
  EXPECT_EQ(ScreenTextRow(1)[5], 'c');  // tab stops count from the buffer's start: index 16
  ScreenTextPrintf("%s", "");
  EXPECT_EQ(ScreenTextPosition(), 17);
  ScreenTextPrintf("\nlast\n");  // a new line on the last row scrolls
  EXPECT_STREQ(ScreenTextRow(0), "ab");
  EXPECT_STREQ(ScreenTextRow(1), "last");
  EXPECT_STREQ(ScreenTextRow(2), "");
  EXPECT_EQ(ScreenTextPosition(), 22);
}

TEST_F(ScreenTextFixture, PrintAtCutsAndClampsRows) {
  EXPECT_EQ(ScreenTextPrintAt(6, 1000, "%s", "abcdefgh"), 4);  // the last row, cut at the edge
  EXPECT_STREQ(ScreenTextRow(2) + 6, "abcd");
  EXPECT_EQ(ScreenTextPrintAt(0, 2, "xy"), 2);
  EXPECT_STREQ(ScreenTextRow(2), "xy");  // the cells after it keep theirs
  EXPECT_EQ(ScreenTextRow(2)[6], 'a');
  EXPECT_EQ(ScreenTextPrintAt(-1, 0, "no"), 0);
  EXPECT_EQ(ScreenTextPrintAt(0, -1, "no"), 0);
  EXPECT_EQ(ScreenTextPrintAt(12, 0, "no"), 0);
  ScreenTextSetPrintAtEnabled(0);
  EXPECT_EQ(ScreenTextPrintAt(0, 0, "no"), 0);
  ScreenTextDestroy();
  ScreenTextSetPrintAtEnabled(1);
  EXPECT_EQ(ScreenTextPrintAt(0, 0, "no grid"), 0);
  ScreenTextPrintf("no grid");
}

TEST_F(ScreenTextFixture, HidingTheGridStopsTheStatistics) {
  ScreenTextSetStatistics(1);
  EXPECT_EQ(ScreenTextStatisticsShown(), 1);
  ScreenTextEnable(0);
  EXPECT_EQ(ScreenTextStatisticsShown(), 0);
  ScreenTextPrintf("hidden");
  EXPECT_EQ(ScreenTextPosition(), 0);
  ScreenTextEnable(1);
  EXPECT_EQ(ScreenTextStatisticsShown(), 1);
  ScreenTextSetStatistics(0);
  EXPECT_EQ(ScreenTextStatisticsShown(), 0);
  ScreenTextSetStatistics(1);
}

}  // namespace screen_text_test
