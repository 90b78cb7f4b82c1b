// The status bars' layout: which atlas column a value takes, how a bar is
// cut, the order of the rows and the second atlas's pictures below them.
#include <gtest/gtest.h>

#include <array>

#include "view/status_markers.h"

namespace {

// The filled part's column follows its share: x 1 from two thirds up, 65 from one third, 129 below
// that, while 193 holds the unfilled rest. 60 of 90 still takes column 1 and 30 of 90 still takes
// 65, so both limits belong to the fuller column.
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
    // The bar starts at x 0 and is 60 wide, so the split in each case is 60 times the share.
    const std::vector<StatusQuad> q = LayOutStatusBars(s, 0, 60, 0, 10, 1);
    ASSERT_EQ(q.size(), c.columns.size()) << c.what;
    for (size_t i = 0; i < q.size(); ++i) {
      // The remainder starts partway into its cell, so its x is brought back to the column's start
      // before comparing. A piece starting at 223 gives 223 - 222 % 64 = 193.
      EXPECT_EQ(q[i].x0 - (q[i].x0 - 1) % 64, c.columns[i]) << c.what;
      EXPECT_EQ(q[i].y0, 2) << c.what << ": hit points use row 0";
    }
    // An empty bar has the remainder as its first piece, which ends at the right edge and not at
    // the split of 0.
    EXPECT_NEAR(q.front().right, c.columns.front() == 193 ? 60 : c.split, 0.01) << c.what;
    EXPECT_FLOAT_EQ(q.back().right, 60) << c.what;
    // The atlas is cut in the same share.
    if (q.size() == 2) {
      // A cell is 61 pixels wide, so the two widths must add up to 61 wherever the cut is rounded
      // to.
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
  // Quads come from the highest pair down to pair 0, and each pair's atlas row starts at 2 + 18
  // times its index. The index stays that of the pair, even when pairs between are skipped.
  EXPECT_EQ(q[0].y0, 2 + 18 * 11);
  EXPECT_EQ(q[1].y0, 2 + 18 * 1);
  EXPECT_EQ(q[2].y0, 2);
  EXPECT_FLOAT_EQ(q[0].top, 100);
  // Tops advance by the height 4 plus the gap 1. The skipped pairs take no space, so the rows stay
  // at 100, 105 and 110.
  EXPECT_FLOAT_EQ(q[1].top, 105);
  EXPECT_FLOAT_EQ(q[2].top, 110);
  EXPECT_FLOAT_EQ(q[2].left, 5);
  EXPECT_FLOAT_EQ(q[2].right, 25);
  EXPECT_TRUE(LayOutStatusBars(ObjectStatus{}, 0, 10, 0, 4, 1).empty());
}

TEST(StatusMarkersTest, TheCountedValueFollowsTheBarsThenTheKindAndGroupPictures) {
  const struct {
    const char* what;
    // Current value, maximum and flag, in that order. A maximum of 0 drops the row even when the
    // flag is set.
    int32_t counted[3];
    // second-atlas pieces of the counted row: (x0, x1, y0)
    std::vector<std::array<int32_t, 3>> pieces;
  } cases[] = {
      {"full", {20, 20, 0}, {{108, 179, 18}}},
      {"half: full strip cut, empty strip for the rest", {10, 20, 0}, {{108, 144, 18}, {144, 179, 0}}},
      {"empty", {0, 20, 0}, {{108, 179, 0}}},
      {"flag wins over the value", {20, 20, 1}, {{108, 143, 36}}},
      {"no maximum: no row", {5, 0, 1}, {}},
  };
  for (const auto& c : cases) {
    ObjectStatus s;
    s.pairs[0][0] = s.pairs[0][1] = 100;
    for (int i = 0; i < 3; ++i) s.counted[i] = c.counted[i];
    const std::vector<StatusQuad> q = LayOutStatusBars(s, 0, 72, 0, 16, 2);
    // The full hit point bar always gives one quad, so the counted row's pieces start at index 1.
    ASSERT_EQ(q.size(), 1 + c.pieces.size()) << c.what;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      const StatusQuad& p = q[1 + i];
      EXPECT_EQ(p.atlas, 1) << c.what;
      EXPECT_EQ((std::array<int32_t, 3>{p.x0, p.x1, p.y0}), c.pieces[i]) << c.what << " piece " << i;
      EXPECT_FLOAT_EQ(p.top, 18) << c.what << ": below the hit points";
    }
  }

  // Kind code 3 and group 10 (key 0) on the last row, scaled by 8 / 16.
  ObjectStatus s;
  s.pairs[0][0] = s.pairs[0][1] = 100;
  s.counted[0] = s.counted[1] = 4;
  s.kind = 3;
  s.group = 10;
  const std::vector<StatusQuad> q = LayOutStatusBars(s, 10, 40, 0, 8, 1);
  // One full bar, one full counted strip, the kind picture and the group digit.
  ASSERT_EQ(q.size(), 4u);
  const StatusQuad &kind = q[2], &digit = q[3];
  EXPECT_EQ((std::array<int32_t, 4>{kind.x0, kind.x1, kind.y0, kind.y1}), (std::array<int32_t, 4>{69, 88, 64, 95}));
  EXPECT_FLOAT_EQ(kind.left, 10);
  // The bar takes 8 and the counted strip 8.5 at half scale, each followed by a gap of 1, so the
  // last row starts at 18.5.
  EXPECT_FLOAT_EQ(kind.top, 8 + 1 + 8.5f + 1);
  EXPECT_EQ((std::array<int32_t, 2>{digit.x0, digit.y0}), (std::array<int32_t, 2>{0, 96}));
  // The digit is aligned to the right edge, 10 + 40 = 50, while the kind picture starts at the
  // left edge.
  EXPECT_FLOAT_EQ(digit.right, 50);
  EXPECT_FLOAT_EQ(digit.left, 38);
  int32_t x0, x1;
  StatusKindGlyph(12, &x0, &x1);
  EXPECT_EQ(x0, 227) << "kind codes above 8 take the last glyph";
}

TEST(StatusMarkersTest, AtlasCellsFollowTheGridAndClampTheirIndexes) {
  int32_t x0, x1, y0, y1;
  // The row comes first, then the column: x0 is 1 + 3 * 64 = 193 and y0 is 2 + 11 * 18 = 200.
  StatusAtlasCell(11, 3, &x0, &x1, &y0, &y1);
  EXPECT_EQ((std::vector<int32_t>{x0, x1, y0, y1}), (std::vector<int32_t>{193, 254, 200, 216}));
  // Row 40 is held to 11 and column -2 to 0, so neither index reaches outside the grid.
  StatusAtlasCell(40, -2, &x0, &x1, &y0, &y1);
  EXPECT_EQ((std::vector<int32_t>{x0, x1, y0, y1}), (std::vector<int32_t>{1, 62, 200, 216}));
}

}  // namespace
