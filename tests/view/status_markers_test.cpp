// The status bars' layout: which atlas column a value takes, how a bar is
// cut, and the order of the rows.
#include <gtest/gtest.h>

#include "view/status_markers.h"

namespace {

TEST(StatusMarkersTest, ABarTakesItsColumnByShareAndTheRemainderFromTheLastColumn) {
  const struct {
    const char* what;
    int32_t cur, max;
    std::vector<int32_t> columns;  // atlas x0 of each piece
    float split;                   // screen x where the filled part ends
  } cases[] = {
      {"full", 90, 90, {1}, 60},
      {"two thirds exactly", 60, 90, {1, 193}, 40},
      {"half", 45, 90, {65, 193}, 30},
      {"one third exactly", 30, 90, {65, 193}, 20},
      {"low", 10, 90, {129, 193}, 60.0f * 10 / 90},
      {"empty", 0, 90, {193}, 0},
      {"above the maximum counts as full", 120, 90, {1}, 60},
  };
  for (const auto& c : cases) {
    ObjectStatus s;
    s.pairs[0][0] = c.cur;
    s.pairs[0][1] = c.max;
    const std::vector<StatusQuad> q = LayOutStatusBars(s, 0, 60, 0, 10, 1);
    ASSERT_EQ(q.size(), c.columns.size()) << c.what;
    for (size_t i = 0; i < q.size(); ++i) {
      EXPECT_EQ(q[i].x0 - (q[i].x0 - 1) % 64, c.columns[i]) << c.what;
      EXPECT_EQ(q[i].y0, 2) << c.what << ": hit points use row 0";
    }
    EXPECT_NEAR(q.front().right, c.columns.front() == 193 ? 60 : c.split, 0.01) << c.what;
    EXPECT_FLOAT_EQ(q.back().right, 60) << c.what;
    // The atlas is cut in the same share.
    if (q.size() == 2) {
      EXPECT_EQ(q[0].x1 - q[0].x0 + (q[1].x1 - q[1].x0), 61) << c.what;
    }
  }
}

TEST(StatusMarkersTest, RowsStackShieldAboveHitPointsAndSkipPairsWithoutAMaximum) {
  ObjectStatus s;
  s.pairs[0][0] = 50, s.pairs[0][1] = 50;  // hit points
  s.pairs[1][0] = 20, s.pairs[1][1] = 20;  // shield
  s.pairs[2][0] = 5, s.pairs[2][1] = 0;    // no electronics
  s.pairs[11][0] = 1, s.pairs[11][1] = 1;  // pair 12: the top row
  const std::vector<StatusQuad> q = LayOutStatusBars(s, 5, 20, 100, 4, 1);
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].y0, 2 + 18 * 11);
  EXPECT_EQ(q[1].y0, 2 + 18 * 1);
  EXPECT_EQ(q[2].y0, 2);
  EXPECT_FLOAT_EQ(q[0].top, 100);
  EXPECT_FLOAT_EQ(q[1].top, 105);
  EXPECT_FLOAT_EQ(q[2].top, 110);
  EXPECT_FLOAT_EQ(q[2].left, 5);
  EXPECT_FLOAT_EQ(q[2].right, 25);
  EXPECT_TRUE(LayOutStatusBars(ObjectStatus{}, 0, 10, 0, 4, 1).empty());
}

TEST(StatusMarkersTest, AtlasCellsFollowTheGridAndClampTheirIndexes) {
  int32_t x0, x1, y0, y1;
  StatusAtlasCell(11, 3, &x0, &x1, &y0, &y1);
  EXPECT_EQ((std::vector<int32_t>{x0, x1, y0, y1}), (std::vector<int32_t>{193, 254, 200, 216}));
  StatusAtlasCell(40, -2, &x0, &x1, &y0, &y1);
  EXPECT_EQ((std::vector<int32_t>{x0, x1, y0, y1}), (std::vector<int32_t>{1, 62, 200, 216}));
}

}  // namespace
