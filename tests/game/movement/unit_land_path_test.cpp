// The land path: points from lines, cell routes and turns on the spot,
// corner arcs, the stepping limits, restarts, the saved form and damaged
// saves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/movement/unit_land_path.h"
#include "game/objects/storeable.h"
#include "game/world/route_map.h"
#include "tests/game/objects/objects_test_util.h"

namespace unit_land_path_test {

// Coordinates are cut to 16 bits, so they wrap at 65536. The heading goes into dir[0]; the other
// two directions stay 0.
CLandPoint At(int32_t x, int32_t y, uint8_t heading = 0) {
  return CLandPoint{static_cast<uint16_t>(x), static_cast<uint16_t>(y), 0, {heading, 0, 0}};
}

CCellRoute Cells(std::vector<CCellPoint> cells) { return CCellRoute(std::move(cells)); }

// Every state of the path until it ends (at most limit).
std::vector<CLandPathState> Drive(CUnitLandPath& path, int32_t limit = 2000) {
  // The start is not in the list: the first entry is what the first Advance returned. The limit
  // ends the loop for a path that would not finish.
  std::vector<CLandPathState> states;
  while (!path.IsFinished() && static_cast<int32_t>(states.size()) < limit) states.push_back(path.Advance());
  return states;
}

// Wraps the difference of two byte headings to -128..127, so a turn across zero stays small: 2 -
// 250 = -248 becomes 8.
int32_t SignedByte(int32_t v) { return static_cast<int8_t>(static_cast<uint8_t>(v)); }

}  // namespace unit_land_path_test

using namespace unit_land_path_test;

TEST(UnitLandPathTest, StraightLinesGetAPointEvery1024) {
  struct Case {
    const char* name;
    int32_t length;
    // Distances from the start. At 2080 the point at 2048 lies 32 before the target and merges
    // with it; at 1057 the gap is 33, so the point at 1024 stays.
    std::vector<int32_t> points;
  } cases[] = {
      {"2500: points at 1024 and 2048", 2500, {0, 1024, 2048, 2500}},
      {"2080: the second point is within 32 and becomes the target", 2080, {0, 1024, 2080}},
      {"1024: no intermediate point", 1024, {0, 1024}},
      {"1057: the appended point lies 33 away", 1057, {0, 1024, 1057}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUnitLandPath path;
    // The target takes the place of the last cell, so with a single cell its coordinates do not
    // show in the path.
    CCellRoute route = Cells({{5, 20}});
    path.BuildFromCells(&route, At(1000, 1000), At(1000, 1000 + c.length), 0, 0, 0);
    ASSERT_EQ(path.GetCount(), static_cast<int32_t>(c.points.size()));
    for (int32_t i = 0; i < path.GetCount(); ++i) {
      EXPECT_EQ(path.PointAt(i).x, 1000);
      EXPECT_EQ(path.PointAt(i).y, 1000 + c.points[i]);
      EXPECT_EQ(path.PointAt(i).dir[0], 0);  // all headed along +y
    }
  }
}

TEST(UnitLandPathTest, CellRoutesRunThroughCellCentresWithTheStartOffset) {
  CUnitLandPath path;
  CCellRoute route = Cells({{5, 6}, {6, 6}, {9, 9}});
  // The start lies at (100, 140) inside its cell, which is (-28, 12) from the centre at 128.
  // Passing that offset shifts the inner points alike: x of cell 5 is 1280 + 128 - 28 = 1380. The
  // final 1 keeps the heading of the target.
  path.BuildFromCells(&route, At(4 * 256 + 100, 6 * 256 + 140), At(9 * 256 + 10, 9 * 256 + 20, 77), -28, 12, 1);
  // The route leaves out the start's own cell, so three cells make four points.
  ASSERT_EQ(path.GetCount(), 4);
  EXPECT_EQ(path.PointAt(1).x, 5 * 256 + 100);
  EXPECT_EQ(path.PointAt(1).y, 6 * 256 + 140);
  EXPECT_EQ(path.PointAt(2).x, 6 * 256 + 100);
  EXPECT_EQ(path.PointAt(3).x, 9 * 256 + 10);  // the last cell is the target itself
  EXPECT_EQ(path.PointAt(0).dir[0], 64);       // headings toward the next point
  EXPECT_EQ(path.PointAt(3).dir[0], 77);       // kept final direction
}

TEST(UnitLandPathTest, RightAngleCornerArcStartsAndEnds256AwayAndTurnsSmoothly) {
  CUnitLandPath path;
  path.SetSpeed(30, 16);
  CCellRoute route = Cells({{4, 7}, {7, 7}});
  const int32_t c = 4 * 256 + 128;  // 1152
  path.BuildFromCells(&route, At(c, c), At(7 * 256 + 128, 7 * 256 + 128), 0, 0, 0);
  ASSERT_EQ(path.GetCount(), 3);  // legs of 768
  // Peeking computes states ahead without taking them. The step state is the farthest one
  // computed, so a growing k moves it until it reaches point 1, whose corner data is then
  // available; 100 bounds the search.
  for (int32_t k = 0; path.GetStepState().index < 1 && k < 100; ++k) path.PeekAhead(k);
  ASSERT_EQ(path.GetStepState().index, 1);
  EXPECT_EQ(path.GetArcRadius(), 256);
  // The corner is at (1152, 1920). The arc leaves the first leg 256 before it, at (1152, 1664),
  // and meets the second 256 after it, at (1408, 1920), so its centre is (1408, 1664).
  EXPECT_EQ(path.GetArcStart().x, c);
  EXPECT_EQ(path.GetArcStart().y, c + 768 - 256);
  EXPECT_EQ(path.GetArcEnd().x, c + 256);
  EXPECT_EQ(path.GetArcEnd().y, c + 768);
  // Nothing has been taken yet, so this drives the whole path from its start.
  std::vector<CLandPathState> states = Drive(path);
  // Two straights of 512 and a quarter circle of about 402 make 1426, or some 47 steps at speed
  // 30.
  ASSERT_GT(states.size(), 40u);
  bool onArc = false;
  for (size_t i = 1; i < states.size(); ++i) {
    const CLandPoint &a = states[i - 1].pt, &b = states[i].pt;
    // Speed 30; the octagonal game distance reads diagonal chords up to 12% long.
    EXPECT_LE(GameDistance(b.x - a.x, b.y - a.y), 34) << "state " << i;
    EXPECT_LE(std::abs(SignedByte(b.dir[0] - a.dir[0])), 16) << "state " << i;
    // Headings strictly between the two legs' 0 and 64 occur only in the corner.
    if (b.dir[0] > 0 && b.dir[0] < 64) {
      onArc = true;
      // On the arc the unit stays about 256 from the centre.
      const int32_t r = Distance2D(b.x - (c + 256), b.y - (c + 768 - 256));
      // The tolerance of 4 leaves room for integer rounding in positions and distance.
      EXPECT_NEAR(r, 256, 4) << "state " << i;
    }
  }
  // Without this, a path that snapped from 0 to 64 would skip the radius check unnoticed.
  EXPECT_TRUE(onArc);
  EXPECT_EQ(states.back().pt.x, 7 * 256 + 128);
  EXPECT_EQ(states.back().pt.y, 7 * 256 + 128);
  EXPECT_EQ(states.back().pt.dir[0], 64);
}

TEST(UnitLandPathTest, SmallCornerHasNoArcAndTurnsWhileDrivingOn) {
  CUnitLandPath bend;
  bend.SetSpeed(20, 2);
  // A bend of a few direction steps at the centre of cell (3, 7).
  CCellRoute inner = Cells({{3, 7}, {9, 9}});
  // The legs run from (896, 896) to (896, 1920) and on to (916, 2944), so the second drifts only
  // 20 sideways over 1024.
  bend.BuildFromCells(&inner, At(3 * 256 + 128, 3 * 256 + 128), At(3 * 256 + 128 + 20, 11 * 256 + 128), 0, 0, 0);
  for (int32_t k = 0; bend.GetStepState().index < 1 && k < 100; ++k) bend.PeekAhead(k);
  ASSERT_EQ(bend.GetStepState().index, 1);
  // Radius 0 means that no arc was laid; the corner then reports state 2.
  EXPECT_EQ(bend.GetArcRadius(), 0);
  EXPECT_EQ(bend.GetCornerState(), 2);
  const std::vector<CLandPathState> states = Drive(bend);
  const int32_t cornerY = 7 * 256 + 128;
  bool turnedWhileMoving = false;
  for (size_t i = 1; i < states.size(); ++i) {
    const CLandPoint &a = states[i - 1].pt, &b = states[i].pt;
    // Straight up to the corner point, then turning while driving on.
    if (b.y <= cornerY) {
      EXPECT_EQ(b.x, 3 * 256 + 128);
      EXPECT_EQ(b.dir[0], 0);
    }
    // Heading and place must change in the same step, which tells this apart from a turn on the
    // spot.
    if (b.dir[0] != a.dir[0] && !b.SamePlace(a)) turnedWhileMoving = true;
    EXPECT_LE(std::abs(SignedByte(b.dir[0] - a.dir[0])), 2);
  }
  EXPECT_TRUE(turnedWhileMoving);
  EXPECT_EQ(states.back().pt.x, 3 * 256 + 128 + 20);
  EXPECT_EQ(states.back().pt.y, 11 * 256 + 128);
}

TEST(UnitLandPathTest, TurnOnTheSpotEndsWhenTheHeadingMatches) {
  CUnitLandPath path;
  path.SetSpeed(40, 10);
  // A null route with start and target in one place gives a pure turn. The final 1 makes the
  // target's heading of 64 count.
  path.BuildFromCells(nullptr, At(3000, 3000, 0), At(3000, 3000, 64), 0, 0, 1);
  std::vector<CLandPathState> states = Drive(path);
  // Six steps of 10 reach 60, and the seventh is shortened to 4 so that the turn does not
  // overshoot.
  ASSERT_EQ(states.size(), 7u);  // 10, 20 ... 60, then 64
  for (size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(states[i].pt.x, 3000);
    EXPECT_EQ(states[i].pt.y, 3000);
  }
  EXPECT_EQ(states[0].pt.dir[0], 10);
  EXPECT_EQ(states.back().pt.dir[0], 64);
  EXPECT_TRUE(path.IsFinished());
}

TEST(UnitLandPathTest, SpeedChangeRecomputesFromTheTakenState) {
  CUnitLandPath path;
  path.SetSpeed(10, 16);
  CCellRoute route = Cells({{0, 0}});
  path.BuildFromCells(&route, At(1000, 1000), At(1000, 3000), 0, 0, 0);
  path.Advance();
  // Index 0 is the state after the taken one, so index 5 is six steps on: 1010 + 6 * 10 = 1070.
  EXPECT_EQ(path.PeekAhead(5).pt.y, 1070);  // taken at 1010
  EXPECT_GT(path.RingSize(), 5);
  path.SetSpeed(25, 16);
  // The states ahead were computed at the old speed and are dropped; the taken state stays, so the
  // next one is 1010 + 25 = 1035.
  EXPECT_EQ(path.RingSize(), 0);
  EXPECT_EQ(path.PeekAhead(0).pt.y, 1035);
  path.SetSpeed(25, 16);  // unchanged: the ring stays
  // The single entry comes from the PeekAhead(0) above.
  EXPECT_EQ(path.RingSize(), 1);
}

TEST(UnitLandPathTest, ReplaceLastPointNeedsMoreThanThreePointsFromTheMark) {
  struct Case {
    const char* name;
    int32_t cells;
    bool accepted;
  } cases[] = {{"three points", 2, false}, {"four points", 3, true}, {"six points", 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CUnitLandPath path;
    std::vector<CCellPoint> cells;
    // The unit starts in cell 9 and the cells begin at 10, so the path has one point more than
    // there are cells.
    for (int32_t i = 0; i < c.cells; ++i) cells.push_back({10 + i, 10});
    CCellRoute route(cells);
    path.BuildFromCells(&route, At(9 * 256 + 128, 10 * 256 + 128), At((9 + c.cells) * 256 + 128, 10 * 256 + 128), 0,
                        0, 0);
    EXPECT_EQ(path.ReplaceLastPoint(5000, 5000) != 0, c.accepted);
    if (c.accepted) {
      EXPECT_EQ(path.PointAt(path.GetCount() - 1).x, 5000);
    }
  }
  CUnitLandPath empty;
  // A path without points refuses too, as there is no last point to replace.
  EXPECT_EQ(empty.ReplaceLastPoint(1, 1), 0);
}

TEST(UnitLandPathTest, SavedFormRoundTripsAndOldAccumulatorsConvert) {
  CUnitLandPath path;
  path.SetSpeed(30, 16);
  CCellRoute route = Cells({{4, 7}, {7, 7}});
  path.BuildFromCells(&route, At(1152, 1152), At(7 * 256 + 128, 7 * 256 + 128), 0, 0, 0);
  // Onto the arc.
  while (path.GetTaken().phase == 0) path.Advance();
  objtest::Block block;
  {
    CMemoryStream out(&block.data, &block.size, STREAM_WRITE, 0, 0);
    path.Save(&out);
  }
  // Sizes in bytes: 9 for each of the three points, 21 for each state. After the 8 leading bytes
  // and the points come 257 ring states, two indices, then the step state and the taken state, and
  // 34 bytes more: 5516 in all.
  EXPECT_EQ(block.size, 8u + 3 * 9 + 257 * 21 + 8 + 2 * 21 + 18 + 16);
  {
    objtest::PlainReader in(block, objtest::kVersion24);
    CUnitLandPath loaded;
    ASSERT_EQ(loaded.Load(&in.stream), 1);
    CStateHash a, b;
    path.HashState(a);
    loaded.HashState(b);
    EXPECT_EQ(a.Value(), b.Value());
    // Driving uses both paths up, so it comes after the hashes.
    EXPECT_EQ(Drive(path).back().pt.x, Drive(loaded).back().pt.x);
  }
  // A 2.2 save held the accumulators as angles in floating point: the taken
  // state's float 0.75 becomes trunc(256 * 0.75) = 192.
  std::vector<uint8_t> bytes = block.Bytes();
  // Skips the leading bytes, the points, the ring, the two indices and the step state, which puts
  // the taken state at 5461.
  const size_t taken = 8 + 3 * 9 + 257 * 21 + 8 + 21;
  const float angle = 0.75f;
  uint32_t bits;
  std::memcpy(&bits, &angle, 4);
  // The accumulator is the last four bytes of the 21-byte state, at offset 17, stored with the low
  // byte first.
  for (int i = 0; i < 4; ++i) bytes[taken + 17 + i] = static_cast<uint8_t>(bits >> (8 * i));
  block.Assign(bytes);
  objtest::PlainReader old(block, objtest::kVersion22);
  CUnitLandPath loaded;
  ASSERT_EQ(loaded.Load(&old.stream), 1);
  EXPECT_EQ(loaded.GetTaken().acc, 192);
  // Only the taken state was patched, yet the step state shows the same value: with the older
  // version it restarts from the taken state, and the ring comes back empty.
  EXPECT_EQ(loaded.GetStepState().acc, 192);
  EXPECT_EQ(loaded.RingSize(), 0);
}

TEST(UnitLandPathTest, DamagedSavesAreRefused) {
  CUnitLandPath path;
  CCellRoute route = Cells({{4, 7}, {7, 7}});
  path.BuildFromCells(&route, At(1152, 1152), At(1920, 1920), 0, 0, 0);
  path.SetSpeed(30, 16);
  path.Advance();
  objtest::Block block;
  {
    CMemoryStream out(&block.data, &block.size, STREAM_WRITE, 0, 0);
    path.Save(&out);
  }
  const std::vector<uint8_t> good = block.Bytes();
  // With three points these come to 35, 5432, 5440 and 5500. A change to the saved layout must be
  // followed here, or the cases will patch the wrong fields.
  const size_t ring = 8 + 3 * 9, indices = ring + 257 * 21, step = indices + 8, tail = step + 42 + 18;
  // Going through uint32_t makes the shifts well defined for negative values such as -1.
  auto put = [](std::vector<uint8_t>& b, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i));
  };
  struct Case {
    const char* name;
    size_t at;
    int32_t value;
    // Nonzero cuts the data to this length; zero means that the value is written at the given
    // offset instead.
    size_t truncate;
  } cases[] = {
      {"negative point count", 0, -1, 0},
      {"point count beyond the data", 0, 0x10000000, 0},
      {"read index 257", indices, 257, 0},
      {"write index -1", indices + 4, -1, 0},
      {"step index beyond the points", step + 9, 4, 0},
      {"taken phase 2", step + 21 + 13, 2, 0},
      {"corner state 3", tail + 12, 3, 0},
      {"truncated in the ring", 0, 0, ring + 100},
      {"truncated at the end", 0, 0, good.size() - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = good;
    if (c.truncate) {
      bytes.resize(c.truncate);
    } else {
      put(bytes, c.at, c.value);
    }
    block.Assign(bytes);
    objtest::PlainReader in(block, objtest::kVersion24);
    CUnitLandPath loaded;
    EXPECT_EQ(loaded.Load(&in.stream), 0);
    EXPECT_FALSE(in.stream.IsOk());
    // A refused load must leave an empty path behind that can still be asked: it counts as
    // finished, and looking ahead answers index -1.
    EXPECT_TRUE(loaded.IsFinished());
    EXPECT_EQ(loaded.PeekAhead(3).index, -1);
  }
}

TEST(UnitLandPathTest, ClearedPathsRoundTripAndOlderClearedPathsLoad) {
  CUnitLandPath path;
  CCellRoute route = Cells({{4, 7}, {7, 7}});
  path.BuildFromCells(&route, At(1152, 1152), At(1920, 1920), 0, 0, 0);
  path.SetSpeed(30, 16);
  // Forty steps at speed 30 cover about 1200 of the roughly 1426 units, so the path is cleared
  // while still under way, past its corner.
  for (int i = 0; i < 40; ++i) path.Advance();
  path.Clear();
  objtest::Block block;
  {
    CMemoryStream out(&block.data, &block.size, STREAM_WRITE, 0, 0);
    path.Save(&out);
  }
  {
    objtest::PlainReader in(block, objtest::kVersion24);
    CUnitLandPath loaded;
    ASSERT_EQ(loaded.Load(&in.stream), 1);
    CStateHash a, b;
    path.HashState(a);
    loaded.HashState(b);
    EXPECT_EQ(a.Value(), b.Value());
  }
  // Older builds kept the last states' point indices when a path was
  // cleared; such a path loads as a finished one.
  std::vector<uint8_t> bytes = block.Bytes();
  // A cleared path saves no points, so the ring follows the 8 leading bytes directly.
  const size_t step = 8 + 257 * 21 + 8;
  // Byte 9 of a state begins its point index. Indices 2 and 1 point at nothing here, since the
  // path has no points.
  bytes[step + 9] = 2;
  bytes[step + 21 + 9] = 1;
  block.Assign(bytes);
  objtest::PlainReader in(block, objtest::kVersion24);
  CUnitLandPath loaded;
  ASSERT_EQ(loaded.Load(&in.stream), 1);
  EXPECT_TRUE(loaded.IsFinished());
  // The loader sets the stale indices to 0 instead of refusing the save, and the taken position is
  // kept.
  EXPECT_EQ(loaded.GetStepState().index, 0);
  EXPECT_EQ(loaded.GetTaken().index, 0);
  EXPECT_EQ(loaded.GetTaken().pt.x, path.GetTaken().pt.x);
}

// The traffic check reads states it already holds without stepping the path:
// PeekStepped answers as PeekAhead for every state in the ring (and for any
// state once the path has no steps left) and refuses the others, leaving the
// ring as it was.
TEST(UnitLandPathTest, PeekSteppedAnswersAsPeekAheadWithoutStepping) {
  CUnitLandPath path;
  CCellRoute route = Cells({{5, 20}});
  path.BuildFromCells(&route, At(1000, 1000), At(1000, 1000 + 3000), 0, 0, 0);
  path.SetSpeed(40, 4);
  CLandPathState s;
  ASSERT_FALSE(path.PeekStepped(0, &s));  // nothing stepped yet
  EXPECT_EQ(path.RingSize(), 0);
  path.PeekAhead(5);
  // Looking at index 5 computes states 0 to 5, hence six entries.
  ASSERT_EQ(path.RingSize(), 6);
  for (int32_t k = -1; k <= 5; ++k) {
    // PeekStepped must come first, because PeekAhead could compute the state itself and hide a
    // refusal.
    ASSERT_TRUE(path.PeekStepped(k, &s)) << k;
    const CLandPathState p = path.PeekAhead(k);
    EXPECT_TRUE(s.pt.SamePlace(p.pt)) << k;
    EXPECT_EQ(s.index, p.index) << k;
  }
  // Index 6 is the first one not yet computed; the refusal must not add it to the ring.
  EXPECT_FALSE(path.PeekStepped(6, &s));
  EXPECT_EQ(path.RingSize(), 6);
  // Stepped to its end: every look beyond answers the last state.
  path.PeekAhead(CUnitLandPath::kRing);
  const CLandPathState last = path.PeekAhead(CUnitLandPath::kRing);
  const int32_t size = path.RingSize();
  // The ring still has room, so stepping stopped because the path ended: 3000 at speed 40 takes
  // about 75 steps.
  ASSERT_LT(size, CUnitLandPath::kRing - 1);
  ASSERT_TRUE(path.PeekStepped(size + 10, &s));
  EXPECT_TRUE(s.pt.SamePlace(last.pt));
  EXPECT_EQ(path.RingSize(), size);
  // A path driven to its end answers its step state.
  while (!path.IsFinished()) path.Advance();
  ASSERT_TRUE(path.PeekStepped(3, &s));
  const CLandPathState end = path.PeekAhead(3);
  EXPECT_TRUE(s.pt.SamePlace(end.pt));
  // Index -1 marks a path with no points left to drive to; both ways of looking agree on it.
  EXPECT_EQ(s.index, -1);
  EXPECT_EQ(end.index, -1);
}
