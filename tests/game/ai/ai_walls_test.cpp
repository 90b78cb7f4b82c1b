// The wall planner on small ASCII maps: '#' rock, '.' open ground, 'B' a
// building of the base (the base distance starts beside it).
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "game/ai/ai_walls.h"

namespace ai_walls_test {

// Answers the planner's questions about the world from rows of text indexed row first, then
// column. Width reads row 0 and At checks no bounds, so a map needs at least one row, rows of
// equal length, and callers that clip coordinates first.
class AsciiMap : public CAIWallMap {
 public:
  explicit AsciiMap(std::vector<std::string> rows) : m_Rows(std::move(rows)) {}
  AsciiMap(int32_t w, int32_t h) : m_Rows(static_cast<size_t>(h), std::string(static_cast<size_t>(w), '.')) {}

  char At(int32_t x, int32_t y) const { return m_Rows[static_cast<size_t>(y)][static_cast<size_t>(x)]; }
  int32_t Width() const override { return static_cast<int32_t>(m_Rows[0].size()); }
  int32_t Height() const override { return static_cast<int32_t>(m_Rows.size()); }
  uint8_t CellByte(int32_t x, int32_t y) const override { return At(x, y) == '#' ? 3 : At(x, y) == 'B' ? 0x10 : 0; }
  bool IsPassable(int32_t x, int32_t y) const override { return At(x, y) == '.'; }
  // The rectangle is half-open: the base of CorridorMap, on columns 5..6 and rows 14..15, gives
  // {5, 14, 7, 16}. Without a 'B' it stays inverted, with the left edge at the largest int and the
  // right edge at 0.
  void BaseRect(int32_t r[4]) const override {
    r[0] = r[1] = 0x7FFFFFFF, r[2] = r[3] = 0;
    for (int32_t y = 0; y < Height(); ++y)
      for (int32_t x = 0; x < Width(); ++x)
        if (At(x, y) == 'B')
          r[0] = std::min(r[0], x), r[1] = std::min(r[1], y), r[2] = std::max(r[2], x + 1),
          r[3] = std::max(r[3], y + 1);
  }
  // Collects the 3x3 block around each 'B' cell, clipped to the map. Neighbouring 'B' cells give
  // duplicates, and the building's own cells are included; Reaches drops both through its
  // passability and seen checks.
  void BaseSeeds(std::vector<std::pair<int32_t, int32_t>>* out) override {
    out->clear();
    for (int32_t y = 0; y < Height(); ++y)
      for (int32_t x = 0; x < Width(); ++x)
        if (At(x, y) == 'B')
          for (int32_t dy = -1; dy <= 1; ++dy)
            for (int32_t dx = -1; dx <= 1; ++dx)
              if (x + dx >= 0 && y + dy >= 0 && x + dx < Width() && y + dy < Height()) out->emplace_back(x + dx, y + dy);
  }
  void MarkReserved(bool) override {}
  bool HasWallTemplate() const override { return m_bWall; }
  bool WallParams(int32_t* a, int32_t* b, int32_t* kind) const override {
    if (!m_bParams) return false;
    *a = m_nA, *b = m_nB, *kind = m_nKind;
    return true;
  }
  bool HasGate() const override { return m_bGate; }
  // A gate of three cells across the passage: unit slot in the middle.
  void GateAt(int32_t x, int32_t y, uint8_t direction, AIGateCells* g) override {
    // The direction falls into quarters of 64: even quarters lay the footprint along x, odd ones
    // along y, and the upper two flip the sign s, which only swaps the order of the two passage
    // cells. Direction 0 at (15, 15) covers x 14..16 of row 15, with passage cells (13, 15) and
    // (17, 15).
    const int32_t q = direction / 64;
    const int32_t ux = q % 2 == 0 ? 1 : 0, uy = 1 - ux, s = q >= 2 ? -1 : 1;
    *g = AIGateCells();
    for (int32_t i = -1; i <= 1; ++i) g->footprint.emplace_back(x + i * ux, y + i * uy);
    g->passage = {{x - 2 * ux * s, y - 2 * uy * s}, {x + 2 * ux * s, y + 2 * uy * s}};
    g->slots = {{x, y}};
    g->sides = {{x + uy, y + ux}, {x - uy, y - ux}};
    g->rect[0] = x - ux, g->rect[1] = y - uy, g->rect[2] = x + ux + 1, g->rect[3] = y + uy + 1;
    // The border is the one-cell ring around the half-open rect, corners included: 12 cells for a
    // three-cell gate. It isn't clipped, so a gate at the map's edge yields border cells outside
    // the map.
    for (int32_t bx = g->rect[0] - 1; bx <= g->rect[2]; ++bx)
      for (int32_t by = g->rect[1] - 1; by <= g->rect[3]; ++by)
        if (bx < g->rect[0] || by < g->rect[1] || bx >= g->rect[2] || by >= g->rect[3]) g->border.emplace_back(bx, by);
  }
  // Here the right and bottom edges are scanned as part of the rectangle, after clipping to the
  // map.
  bool AnyBuildingInRect(const int32_t r[4]) const override {
    for (int32_t y = std::max(0, r[1]); y <= std::min(Height() - 1, r[3]); ++y)
      for (int32_t x = std::max(0, r[0]); x <= std::min(Width() - 1, r[2]); ++x)
        if (At(x, y) == 'B') return true;
    return false;
  }
  int32_t MinDistanceToOthers(int32_t, int32_t) const override { return 256; }

  // Whether open ground reaches from the base to column x without
  // crossing a planned point.
  bool Reaches(const std::vector<AIWallPoint>& points, int32_t column) const {
    // Blocked and visited cells share one grid, indexed column first unlike m_Rows. Marking the
    // planned points before the flood starts makes it stop at them as if already visited.
    std::vector<std::vector<bool>> seen(static_cast<size_t>(Width()), std::vector<bool>(static_cast<size_t>(Height())));
    for (const AIWallPoint& p : points) {
      seen[static_cast<size_t>(p.x)][static_cast<size_t>(p.y)] = true;
      // Without a gate template a type 30 point blocks just its own cell, so a passage kept free
      // counts as closed here too. With one, the whole gate footprint is blocked and must lie on
      // the map, as these writes aren't bounds-checked.
      if (p.nType != 30 || !m_bGate) continue;
      AIGateCells g;
      const_cast<AsciiMap*>(this)->GateAt(p.x, p.y, p.nDirection, &g);
      for (const auto& c : g.footprint) seen[static_cast<size_t>(c.first)][static_cast<size_t>(c.second)] = true;
    }
    std::deque<std::pair<int32_t, int32_t>> q;
    std::vector<std::pair<int32_t, int32_t>> seeds;
    const_cast<AsciiMap*>(this)->BaseSeeds(&seeds);
    for (const auto& s : seeds) q.push_back(s);
    while (!q.empty()) {
      const auto [x, y] = q.front();
      q.pop_front();
      // The bounds test has to come first, since neighbours are queued unchecked and both
      // IsPassable and the grid index directly.
      if (x < 0 || y < 0 || x >= Width() || y >= Height() || !IsPassable(x, y)) continue;
      if (seen[static_cast<size_t>(x)][static_cast<size_t>(y)]) continue;
      seen[static_cast<size_t>(x)][static_cast<size_t>(y)] = true;
      if (x >= column) return true;
      // The flood takes only the four straight steps, so a wall whose cells touch just at their
      // corners still holds it back.
      q.emplace_back(x + 1, y), q.emplace_back(x - 1, y), q.emplace_back(x, y + 1), q.emplace_back(x, y - 1);
    }
    return false;
  }

  std::vector<std::string> m_Rows;
  // By default a map has a wall template but no gate and no wall parameters; tests switch these
  // before planning.
  bool m_bWall = true, m_bGate = false, m_bParams = false;
  int32_t m_nA = 0, m_nB = 0, m_nKind = 0;
};

// A room with the base, closed by rock at columns 14..16 except a corridor
// `width` rows wide, and open ground beyond it far enough for 71 steps.
AsciiMap CorridorMap(int32_t width) {
  AsciiMap m(110, 31);
  // Width 7 opens rows 12..18, width 3 rows 14..16 and width 2 rows 14..15. Width 0 turns every
  // row of the three columns to rock, which encloses the base.
  const int32_t top = 15 - width / 2;
  for (int32_t y = 0; y < 31; ++y)
    for (int32_t x = 14; x <= 16; ++x)
      if (y < top || y >= top + width) m.m_Rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = '#';
  for (int32_t y = 14; y <= 15; ++y)
    for (int32_t x = 5; x <= 6; ++x) m.m_Rows[static_cast<size_t>(y)][static_cast<size_t>(x)] = 'B';
  return m;
}

TEST(AIWallPlanner, ClosesTheCorridorOutOfTheBase) {
  for (bool gate : {false, true}) {
    SCOPED_TRACE(gate ? "with gate" : "without gate");
    AsciiMap map = CorridorMap(7);
    map.m_bGate = gate;
    // Proves the corridor is open before planning, so that the later failure to reach column 17,
    // the first one past the rock, is due to the planned points.
    ASSERT_TRUE(map.Reaches({}, 100));
    CAIWallPlanner planner;
    std::vector<AIWallPoint> points;
    int32_t rect[4] = {};
    ASSERT_TRUE(planner.PlanWalls(&map, &points, rect));
    ASSERT_FALSE(points.empty());
    EXPECT_FALSE(map.Reaches(points, 17));
    for (const AIWallPoint& p : points) {
      EXPECT_GE(p.x, 12);  // at the corridor's mouth or in it
      EXPECT_LE(p.x, 16);
    }
    int32_t gates = 0;
    for (const AIWallPoint& p : points)
      if (p.nType == 30) {
        ++gates;
        // The gate must face along an axis, as GateAt rounds other directions down to a quarter.
        EXPECT_EQ(p.nDirection % 64, 0);
      }
    // A gate, or (without a gate template) the passage kept free beside the first wall cell.
    if (gate) EXPECT_EQ(gates, 1);
    else EXPECT_GE(gates, 1);
    // The walls enclose the room: the rectangle stays left of the rock.
    EXPECT_LE(rect[2], 16);
    EXPECT_GE(rect[0], 0);
  }
}

TEST(AIWallPlanner, AnEnclosedBaseGetsNoWalls) {
  AsciiMap map = CorridorMap(0);
  CAIWallPlanner planner;
  planner.Begin(&map);
  planner.ComputeFields();
  EXPECT_TRUE(planner.m_bEnclosed);
  // An open corridor clears the flag.
  AsciiMap open = CorridorMap(7);
  planner.Begin(&open);
  planner.ComputeFields();
  EXPECT_FALSE(planner.m_bEnclosed);

  // The stale point shows that planning an enclosed base succeeds and empties the list, where a
  // refusal leaves it as it was.
  std::vector<AIWallPoint> points{AIWallPoint{1, 1, 0, 29}};
  int32_t rect[4] = {};
  ASSERT_TRUE(planner.PlanWalls(&map, &points, rect));
  EXPECT_TRUE(points.empty());
  // The room's open ground away from the rock and the map edge.
  EXPECT_EQ(rect[0], 1);
  EXPECT_EQ(rect[1], 1);
  EXPECT_LE(rect[2], 13);
  // Open ground spans columns 0..13, so the last column not beside rock is 12; the right edge may
  // be given as 12 or 13.
  EXPECT_GE(rect[2], 12);
  EXPECT_EQ(rect[3], 29);
}

TEST(AIWallPlanner, RefusesWithoutAWallTemplateOrOnAWorldBeyondTheGrid) {
  CAIWallPlanner planner;
  const std::vector<AIWallPoint> before{AIWallPoint{3, 4, 64, 30}};
  for (int32_t c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    // Case 1 is 257 cells wide and case 2 is 257 high, so each dimension is checked against the
    // grid by itself.
    AsciiMap map = c == 0 ? CorridorMap(7) : AsciiMap(c == 1 ? 257 : 20, c == 1 ? 20 : 257);
    if (c == 0) map.m_bWall = false;
    std::vector<AIWallPoint> points = before;
    int32_t rect[4] = {1, 2, 3, 4};
    EXPECT_FALSE(planner.PlanWalls(&map, &points, rect));
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].nDirection, 64);
    // The untouched rectangle {1, 2, 3, 4} sums to 10.
    EXPECT_EQ(rect[0] + rect[1] + rect[2] + rect[3], 10);
  }
}

// The segment is built by hand and passed straight to WritePoints, so the spacing is tested apart
// from the search for walls. With length 6 the steps give 1 and 4, and cell 6 is added because a
// run's last cell is written even off the step.
TEST(AIWallPlanner, PieceSpacingWritesEveryThirdCellAndTheRunsLast) {
  struct Case {
    int32_t length;
    std::vector<int32_t> written;
  };
  for (const Case& c : {Case{7, {1, 4, 7}}, Case{6, {1, 4, 6}}, Case{1, {1}}}) {
    SCOPED_TRACE(c.length);
    AsciiMap map(40, 20);
    map.m_bGate = true;  // no passage cells
    map.m_bParams = true, map.m_nA = 4, map.m_nB = 3, map.m_nKind = 14;
    CAIWallPlanner planner;
    planner.Begin(&map);
    EXPECT_EQ(planner.m_nPieceSpacing, 3);
    auto seg = std::make_unique<AIWallSegment>();
    for (int32_t i = 1; i <= c.length; ++i) {
      seg->arrWalls.push_back(AIWallPoint{10 + i, 5, 0, 29});
      planner.m_arrBase[CAIWallPlanner::Idx(10 + i, 5)] = i;  // the chain starts at cell 1
    }
    planner.m_arrSegments.push_back(std::move(seg));
    std::vector<AIWallPoint> points;
    planner.WritePoints(&points);
    std::vector<int32_t> got;
    for (const AIWallPoint& p : points) got.push_back(p.x - 10);
    EXPECT_EQ(got, c.written);
  }
}

TEST(AIWallPlanner, WithoutGateTemplateTheFirstCellsStayAPassage) {
  AsciiMap map(40, 20);
  CAIWallPlanner planner;
  planner.Begin(&map);
  auto seg = std::make_unique<AIWallSegment>();
  for (int32_t i = 0; i < 5; ++i) {
    seg->arrWalls.push_back(AIWallPoint{12 + i, 5, 0, 29});
    // Base distances fall from 10 at x 12 to 6 at x 16, so the points come out from x 16
    // backwards. The segment's first two cells, 12 and 13, are therefore written last, as type 30.
    planner.m_arrBase[CAIWallPlanner::Idx(12 + i, 5)] = 10 - i;  // the chain starts at x 16
  }
  planner.m_arrSegments.push_back(std::move(seg));
  std::vector<AIWallPoint> points;
  planner.WritePoints(&points);
  std::vector<std::pair<int32_t, int32_t>> got;
  for (const AIWallPoint& p : points) got.emplace_back(p.x, p.nType);
  const std::vector<std::pair<int32_t, int32_t>> want{{16, 29}, {15, 29}, {14, 29}, {13, 30}, {12, 30}};
  EXPECT_EQ(got, want);
}

TEST(AIWallPlanner, CrossingScoresAndTraces) {
  AsciiMap map = CorridorMap(3);
  CAIWallPlanner planner;
  planner.Begin(&map);
  planner.ComputeFields();
  // The middle of a three-wide corridor: across 3, along -1.
  EXPECT_EQ(planner.Clr(15, 15), 2);
  // The two neighbours passed in set the axis: (15, 16) and (15, 14) lie across the corridor, (16,
  // 15) and (14, 15) along it.
  EXPECT_EQ(planner.CrossingScore(15, 15, 15, 16, 15, 14), 3);
  EXPECT_EQ(planner.CrossingScore(15, 15, 16, 15, 14, 15), -1);
  // A two-wide corridor has none: the neighbour across is rock.
  AsciiMap narrow = CorridorMap(2);
  planner.Begin(&narrow);
  planner.ComputeFields();
  EXPECT_EQ(planner.CrossingScore(15, 15, 15, 16, 15, 14), -1);
  // A trace started beside rock ends at once.
  AIWallSegment seg;
  // In the two-wide map row 13 is rock, so (15, 14) already touches it: the trace holds that one
  // cell, and its end is its start.
  EXPECT_TRUE(planner.TraceWall(15, 14, &planner.m_arrClear, &seg, &seg.endA, true, 1));
  EXPECT_EQ(seg.endA.x, 15);
  EXPECT_EQ(seg.endA.y, 14);
  EXPECT_EQ(seg.arrWalls.size(), 1u);
}

TEST(AIWallPlanner, EndRunsAndRectHelpersStayInBounds) {
  AsciiMap map(64, 64);
  CAIWallPlanner planner;
  planner.Begin(&map);
  // An end marked as wall whose own cells are not beside it is a run of one.
  AIWallSegment seg;
  // The end sits in the map's corner, where some neighbours fall outside the grid. Layout marks
  // alone don't lengthen the run; (1, 0) counts once it is also in the segment's arrWalls.
  seg.endA = AIWallPoint{0, 0, 0, 29};
  planner.m_arrLayout[CAIWallPlanner::Idx(0, 0)] = 29;
  planner.m_arrLayout[CAIWallPlanner::Idx(1, 0)] = 29;
  EXPECT_EQ(planner.EndRunLength(seg, seg.endA), 1);
  seg.arrWalls = {AIWallPoint{1, 0, 0, 29}};
  EXPECT_EQ(planner.EndRunLength(seg, seg.endA), 2);

  int32_t r[4] = {0, 0, 0, 0};
  // Growing by 70 would pass the far edges of a 64-cell map, so they stop at its last cell, 63.
  AIGrowRect(r, 70, 64, 64);
  EXPECT_EQ(r[2], 63);
  EXPECT_EQ(r[3], 63);
  int32_t x = 0, y = 0;
  // A negative corner number is refused, while 5, past the four corners, is accepted and lands on
  // the right edge.
  EXPECT_FALSE(AIGetRectCorner(r, -1, &x, &y));
  EXPECT_TRUE(AIGetRectCorner(r, 5, &x, &y));
  EXPECT_EQ(x, 63);
}

}  // namespace ai_walls_test
