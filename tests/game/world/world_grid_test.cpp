// Height queries, flatness tests, flight heights, cell tests, rectangles and
// the cell classes computed from heights and water.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/Misc/memory.h"
#include "engine/Misc/stream.h"
#include "game/world/cell_classes.h"
#include "game/world/world.h"
#include "game/world/world_services.h"
#include "tests/game/world/world_test_util.h"

using namespace worldtest;

namespace world_grid_test {

// A 8 x 8 world whose sample (i, j) is 100 * i + j, so every sample is known.
std::unique_ptr<CWorld> RampWorld() {
  auto w = MakeWorld(8, 8);
  for (int32_t j = 0; j < 32; ++j)
    for (int32_t i = 0; i < 32; ++i) w->m_arrAltitudesEx.At(i, j) = static_cast<uint16_t>(100 * i + j);
  return w;
}

}  // namespace world_grid_test

TEST(WorldGridTest, GetHeight) {
  auto w = world_grid_test::RampWorld();
  w->m_arrAltitudesEx.At(1, 0) |= 0x8000;  // the marker bit is masked off
  struct Case {
    const char* name;
    int32_t x, y, expect;
  } cases[] = {
      {"origin sample", 0, 0, 0},
      {"63 along x", 63, 0, (1 * 0 + 63 * 100) / 64},
      {"left of the map: first sample of the edge cell", -5, 100, 0},
      {"right of the map: first sample of the last cell", 8 * 256, 300, 100 * 28 + 4},
      {"below the map", 300, 8 * 256 + 7, 100 * 4 + 28},
      {"midway in both", 32, 32, (32 * (32 * 0 + 32 * 100) + 32 * (32 * 1 + 32 * 101)) / 4096},
      // Last sample column: the right neighbour is the sample itself.
      {"last column", 31 * 64 + 32, 5 * 64, 100 * 31 + 5 + 32 / 64},
      // Cell-corner sample of the last column on a non-last row: the
      // diagonal neighbour is h00, not h01.
      {"last column, cell corner", 31 * 64 + 32, 3 * 64 + 32,
       ((64 - 32) * ((64 - 32) * 3103 + 32 * 3103) + 32 * ((64 - 32) * 3104 + 32 * 3103)) / 4096},
  };
  for (const Case& c : cases) EXPECT_EQ(w->GetHeight(c.x, c.y), c.expect) << c.name;
}

TEST(WorldGridTest, SurfaceHeightAndWater) {
  auto w = MakeWorld(8, 8);
  w->m_arrWaterSurfaces.resize(1);
  w->m_arrWaterSurfaces[0].nLevel = 5000;
  w->m_arrWater.At(2, 2) = 0;
  w->m_arrWater.At(3, 3) = 7;  // an index past the surfaces counts as dry
  EXPECT_EQ(w->GetSurfaceHeight(2 * 256 + 10, 2 * 256 + 10), 5000);
  EXPECT_EQ(w->GetSurfaceHeight(3 * 256 + 10, 3 * 256 + 10), 4096);
  EXPECT_EQ(w->GetSurfaceHeight(-100, 9000), 4096);
}

TEST(WorldGridTest, AreaHeightAndCornerFlatness) {
  auto w = MakeWorld(16, 16);
  int32_t avg = -1;
  EXPECT_FALSE(w->GetAreaHeight({0, 2, 3, 4}, &avg));
  EXPECT_EQ(avg, 0);
  EXPECT_FALSE(w->GetAreaHeight({2, 2, 15, 4}, &avg));  // right at width - 1
  EXPECT_FALSE(w->GetAreaHeight({2, 4, 3, 3}, &avg));   // bottom above top
  w->m_arrAltitudesEx.At(12, 12) = 4096 + 149;
  EXPECT_TRUE(w->GetAreaHeight({3, 3, 3, 3}, &avg));  // one sample
  EXPECT_EQ(avg, 4245);
  EXPECT_TRUE(w->GetAreaHeight({2, 2, 3, 3}, &avg));
  w->m_arrAltitudesEx.At(12, 12) = 4096 + 150;
  EXPECT_FALSE(w->GetAreaHeight({2, 2, 3, 3}, &avg));
  EXPECT_EQ(avg, (4096 * 24 + 4246) / 25);  // samples 8..12 in both directions

  struct Case {
    int32_t h[4];
    bool flat;
  } cases[] = {
      {{0, 180, 0, 0}, false},   {{0, 179, 0, 0}, false}, {{100, 0, 100, 0}, false},
      {{0, 0, 0, 0}, true},      {{0, 160, 160, 0}, true}, {{80, 0, 80, 0}, true},
      {{170, 0, 170, 170}, false}, {{0, 170, 0, 0}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CWorld::IsCornerQuadFlat(c.h[0], c.h[1], c.h[2], c.h[3]), c.flat)
        << c.h[0] << "," << c.h[1] << "," << c.h[2] << "," << c.h[3];
}

TEST(WorldGridTest, CellTestsRectsAndFlightHeights) {
  auto w = MakeWorld(64, 64);
  w->m_arrTerrainBits.At(20, 20) = 3;
  w->m_arrTerrainBits.At(21, 20) = 4;
  w->m_arrTerrainBits.At(22, 20) = 0x10;
  w->m_arrTerrainBits.At(23, 20) = 0;
  *w->OccupancyAt(23, 20) = 0x1;
  EXPECT_TRUE(w->IsCellWalkable(20, 20));
  EXPECT_FALSE(w->IsCellWalkable(21, 20));
  EXPECT_FALSE(w->IsCellWalkable(22, 20));
  EXPECT_TRUE(w->IsCellWalkable(23, 20));
  EXPECT_FALSE(w->IsCellPassable(23, 20));
  EXPECT_FALSE(w->IsCellWalkable(-1, 0));
  EXPECT_FALSE(w->IsCellPassable(64, 0));
  EXPECT_EQ(w->GetMapRectValue(1, 0), (CRect32{16, 16, 48, 48}));
  w->SetGameRect({20, 0, 40, 30});
  EXPECT_EQ(w->GetMapRectValue(1, 1), (CRect32{20, 16, 40, 30}));

  w->m_arrAltitudesEx.At(4 * 30 + 1, 4 * 30 + 2) = 6000;
  w->BuildFlightHeightGrid();
  EXPECT_EQ(w->m_arrFlightHeights.At(30, 30), 6128);
  // Cell c takes the highest top of cells c - 4 .. c + 3.
  EXPECT_EQ(w->m_arrFlightHeights.At(27, 27), 6128);
  EXPECT_EQ(w->m_arrFlightHeights.At(34, 34), 6128);
  EXPECT_EQ(w->m_arrFlightHeights.At(26, 26), 4096 + 128);
  EXPECT_EQ(w->m_arrFlightHeights.At(35, 35), 4096 + 128);
  EXPECT_EQ(w->m_arrFlightHeights.At(0, 0), 4096 + 128);
}

TEST(CellClassTest, ClassifyCells) {
  auto w = MakeWorld(64, 64);
  // Whole-map run of a flat world: border 6, inside 0.
  for (int32_t y = 0; y < 64; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      bool border = x < 16 || y < 16 || x > 47 || y > 47;
      ASSERT_EQ(w->m_arrTerrainBits.At(x, y), border ? 6 : 0) << x << "," << y;
    }
  auto setCell = [&](int32_t x, int32_t y, int32_t spread) {
    for (int32_t j = 4 * y; j <= 4 * y + 4; ++j)
      for (int32_t i = 4 * x; i <= 4 * x + 4; ++i) w->m_arrAltitudesEx.At(i, j) = 4096;
    w->m_arrAltitudesEx.At(4 * x + 2, 4 * y + 2) = static_cast<uint16_t>(4096 + spread);
  };
  struct Spread {
    int32_t spread;
    uint8_t cls;
  } spreads[] = {{93, 0}, {94, 1}, {179, 1}, {180, 5}};
  int32_t x = 20;
  for (const Spread& s : spreads) {
    setCell(x, 20, s.spread);
    x += 3;
  }
  w->m_arrTerrainBits.At(40, 40) = 0xA3;  // class 3 and high bits
  w->m_arrAltitudesEx.At(4 * 40 + 1, 4 * 40 + 1) = 9000;
  w->m_arrTerrainBits.At(30, 30) = 0x80;  // high bits survive
  w->ClassifyCells(w->m_rcMap);
  x = 20;
  for (const Spread& s : spreads) {
    EXPECT_EQ(w->m_arrTerrainBits.At(x, 20), s.cls) << s.spread;
    x += 3;
  }
  EXPECT_EQ(w->m_arrTerrainBits.At(40, 40), 0xA3);
  EXPECT_EQ(w->m_arrTerrainBits.At(30, 30), 0x80);

  // Foot of a cliff: a raised corner makes the four cells around it cliffs;
  // the cells below them (processed later) see the cliff's outer corner.
  auto w2 = MakeWorld(64, 64);
  w2->m_arrAltitudesEx.At(128, 120) = 4096 + 400;
  w2->ClassifyCells(w2->m_rcMap);
  EXPECT_EQ(w2->m_arrTerrainBits.At(32, 30), 5);
  EXPECT_EQ(w2->m_arrTerrainBits.At(32, 31), 1);  // above: corner (4x, 4y - 4)
  EXPECT_EQ(w2->m_arrTerrainBits.At(33, 31), 1);  // above-left: corner (4x - 4, 4y - 4)
  EXPECT_EQ(w2->m_arrTerrainBits.At(34, 31), 0);
  w2->m_arrAltitudesEx.At(128, 120) = 4096 - 400;  // a lower cliff
  w2->ClassifyCells(w2->m_rcMap);
  EXPECT_EQ(w2->m_arrTerrainBits.At(32, 30), 5);
  EXPECT_EQ(w2->m_arrTerrainBits.At(32, 31), 0);

  // Water: corners compared with the water of the cell each belongs to.
  auto w3 = MakeWorld(64, 64);
  w3->m_arrWaterSurfaces.resize(1);
  w3->m_arrWaterSurfaces[0].nLevel = 4100;
  for (int32_t y = 20; y <= 21; ++y)
    for (int32_t x = 20; x <= 21; ++x) w3->m_arrWater.At(x, y) = 0;
  w3->m_arrWater.At(25, 25) = 0;
  w3->m_arrAltitudesEx.At(4 * 25 + 2, 4 * 25 + 2) = 4096 + 300;  // a cliff, one corner wet
  w3->ClassifyCells(w3->m_rcMap);
  EXPECT_EQ(w3->m_arrTerrainBits.At(20, 20), 4);  // all four corners wet
  EXPECT_EQ(w3->m_arrTerrainBits.At(21, 20), 2);  // corners in (22, *) are dry
  EXPECT_EQ(w3->m_arrTerrainBits.At(19, 19), 2);  // one corner in a wet cell
  EXPECT_EQ(w3->m_arrTerrainBits.At(25, 25), 5);
  EXPECT_EQ(w3->m_arrTerrainBits.At(23, 23), 0);
}

// Recomputing after the heights changed answers exactly the number of cells
// whose class changed, and only inside the rectangle.
TEST(CellClassTest, RecomputeCountsChangedCellsInsideItsRectangle) {
  auto w = MakeWorld(64, 64);
  EXPECT_EQ(RecomputeCellClasses(w.get(), w->m_rcMap), 0);  // classified when made
  const auto recompute = [&](const CRect32& rect, int32_t* outside) {
    const CCellBuffer<uint8_t> before = w->m_arrTerrainBits;
    const int32_t answered = RecomputeCellClasses(w.get(), rect);
    int32_t changed = 0;
    *outside = 0;
    for (int32_t y = 0; y < 64; ++y)
      for (int32_t x = 0; x < 64; ++x) {
        if (before.At(x, y) == w->m_arrTerrainBits.At(x, y)) continue;
        ++changed;
        if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom) ++*outside;
      }
    EXPECT_EQ(answered, changed);
    return changed;
  };
  int32_t outside = 0;
  w->m_arrAltitudesEx.At(128, 120) = 4096 + 400;  // a raised corner: cliffs around it
  EXPECT_GE(recompute(w->m_rcMap, &outside), 4);
  EXPECT_EQ(w->m_arrTerrainBits.At(32, 30), 5);
  w->m_arrAltitudesEx.At(128, 120) = 4096;
  EXPECT_GT(recompute(CRect32{0, 0, 32, 64}, &outside), 0);
  EXPECT_EQ(outside, 0);
  EXPECT_EQ(w->m_arrTerrainBits.At(32, 30), 5);  // right of the rectangle: kept
  EXPECT_EQ(w->m_arrTerrainBits.At(31, 30), 0);
}

namespace world_grid_test {

struct CRecordingLevel final : public ILevelService {
  std::vector<std::string> calls;
  bool HasLevel() override { return true; }
  void BuildTerrain(CWorld*) override { calls.push_back("terrain"); }
  void SetCellLayer(int32_t x, int32_t y, const CLayerRequest* r) override {
    char text[96];
    if (r)
      std::snprintf(text, sizeof(text), "layer %d,%d slot %d special %d on %d density %.2f", x, y, r->nTextureSlot,
                    r->bSpecial, r->bEnabled, r->fDensity);
    else
      std::snprintf(text, sizeof(text), "layer %d,%d none", x, y);
    calls.push_back(text);
  }
  void SetCellFog(int32_t, int32_t, uint32_t, float, uint32_t, float) override {}
  void RefreshTerrainRect(int32_t x, int32_t y, int32_t w, int32_t h) override {
    calls.push_back("refresh " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(w) + "," +
                    std::to_string(h));
  }
  bool WaterHasCell(int32_t, int32_t) override { return false; }
  void WaterSetCell(int32_t x, int32_t y, const CWaterSurface&) override {
    calls.push_back("water " + std::to_string(x) + "," + std::to_string(y));
  }
  void WaterSetLevel(int32_t, int32_t, uint16_t) override {}
  void WaterRemoveCell(int32_t, int32_t) override {}
  void ReportStage(const char* name) override {
    if (recordStages) calls.push_back(name);
  }
  bool recordStages = false;
};

}  // namespace world_grid_test

TEST(WorldGridTest, GrassAndWaterReachTheTerrainEngine) {
  auto w = MakeWorld(8, 8);
  world_grid_test::CRecordingLevel level;
  SetWorldServices({&level, nullptr});
  w->m_arrGrasses.At(1, 0).b[0] = 0;
  w->m_arrGrasses.At(1, 0).b[1] = 0x23;  // special layer 3
  w->m_arrGrasses.At(2, 0).b[0] = 1;
  w->m_arrGrasses.At(2, 0).b[1] = 2;
  w->m_arrGrasses.At(2, 0).b[2] = 255;
  w->PushGrassCells({-5, 0, 3, 1});  // clipped to the map; right and bottom exclusive
  EXPECT_EQ(level.calls, (std::vector<std::string>{"layer 0,0 none", "layer 1,0 slot 18 special 1 on 0 density 0.00",
                                                   "layer 2,0 slot 21 special 0 on 1 density 1.00"}));
  level.calls.clear();
  w->m_arrWaterSurfaces.resize(1);
  w->m_arrWater.At(3, 3) = 0;
  w->m_arrWater.At(4, 3) = 5;  // past the surfaces: none
  EXPECT_EQ(w->UpdateTerrainRect({3, 3, 5, 4}, 0x02), 0);
  EXPECT_EQ(level.calls, (std::vector<std::string>{"water 3,3", "refresh 12,12,8,4"}));
  level.calls.clear();
  EXPECT_EQ(w->UpdateTerrainRect({3, 3, 5, 4}, 0x140), 0x40);  // 0x100: no refresh, low byte back
  EXPECT_TRUE(level.calls.empty());
  SetWorldServices({});
}

TEST(WorldGridTest, HandOverGivesWaterForTheWholeMapAtItsStage) {
  auto w = MakeWorld(8, 8);
  world_grid_test::CRecordingLevel level;
  level.recordStages = true;
  SetWorldServices({&level, nullptr});
  w->m_arrWaterSurfaces.resize(1);
  w->m_arrWater.At(0, 0) = 0;
  w->m_arrWater.At(7, 7) = 0;
  w->HandLevelToEngine();
  std::vector<std::string> order;
  for (const std::string& c : level.calls)
    if (c.rfind("layer", 0) != 0) order.push_back(c);  // grass cells left out
  EXPECT_EQ(order, (std::vector<std::string>{"terrain", "c_LEVEL_MANAGER", "water 0,0", "water 7,7",
                                             "c_LEVEL_MANAGER_WATER", "c_LEVEL_MANAGER_GRASS",
                                             "c_LEVEL_MANAGER_FOG"}));
  SetWorldServices({});
}

namespace world_grid_test {

template <class T>
std::vector<uint8_t> SavedGrid(const CCellBuffer<T>& grid) {
  uint8_t* block = nullptr;
  uint32_t size = 0;
  {
    CMemoryStream s(&block, &size, STREAM_WRITE, -1, 256);
    grid.Save(&s);
  }
  std::vector<uint8_t> bytes(block, block + size);
  MemFree(block);
  return bytes;
}

// Loads bytes into grid; the stream's state after the read.
template <class T>
uint32_t LoadGrid(CCellBuffer<T>* grid, std::vector<uint8_t> bytes, int32_t expectX = -1, int32_t expectY = -1) {
  auto* block = static_cast<uint8_t*>(MemAlloc(bytes.size()));
  std::copy(bytes.begin(), bytes.end(), block);
  uint32_t size = static_cast<uint32_t>(bytes.size());
  uint32_t state = 0;
  {
    CMemoryStream s(&block, &size, STREAM_READ, static_cast<int32_t>(size), 256);
    grid->Load(&s, expectX, expectY);
    state = s.m_State;
  }
  MemFree(block);
  return state;
}

}  // namespace world_grid_test

// A grid is read over whatever its storage held before (it is not cleared
// first): every element comes from the stream, for plain words and for the
// grass cells' records alike. Damaged sizes and cut elements leave it empty.
TEST(CellBufferTest, LoadReadsEveryElementAndRefusesDamagedSizes) {
  using world_grid_test::LoadGrid;
  using world_grid_test::SavedGrid;
  CCellBuffer<uint16_t> words;
  words.Create(3, 2, 0);
  for (size_t i = 0; i < words.Count(); ++i) words.Data()[i] = static_cast<uint16_t>(0x1234 + 0x0101 * i);
  const std::vector<uint8_t> bytes = SavedGrid(words);
  CCellBuffer<uint16_t> back;
  back.Create(8, 8, 0xFFFF);
  back.Clear();  // the storage keeps its old values
  EXPECT_EQ(LoadGrid(&back, bytes), STREAM_OK);
  ASSERT_EQ(back.SizeX(), 3);
  ASSERT_EQ(back.SizeY(), 2);
  EXPECT_TRUE(std::equal(back.Data(), back.Data() + back.Count(), words.Data()));
  EXPECT_EQ(SavedGrid(back), bytes);

  CCellBuffer<CGrassCell> grass, grassBack;
  grass.Create(2, 2, CGrassCell{});
  grass.At(1, 0) = CGrassCell{{1, 2, 3, 4}, {0x01020304u, 0xA0B0C0D0u}};
  grass.At(0, 1).params[1] = 7;
  grassBack.Create(5, 5, CGrassCell{{9, 9, 9, 9}, {9, 9}});
  EXPECT_EQ(LoadGrid(&grassBack, SavedGrid(grass)), STREAM_OK);
  EXPECT_EQ(SavedGrid(grassBack), SavedGrid(grass));
  EXPECT_EQ(grassBack.At(1, 0).params[1], 0xA0B0C0D0u);

  auto withWord = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = bytes;
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t expectX;
  } cases[] = {
      {"another width than expected", bytes, 4},
      {"elements cut", std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), -1},
      {"sizes cut", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6), -1},
      {"more elements than the stream holds", withWord(4, 3), -1},
      {"more elements than any map", withWord(0, 0x01000000), -1},
  };
  for (const auto& c : cases) {
    CCellBuffer<uint16_t> grid;
    grid.Create(4, 4, 5);
    EXPECT_NE(LoadGrid(&grid, c.bytes, c.expectX), STREAM_OK) << c.what;
    EXPECT_EQ(grid.Count(), 0u) << c.what;
    EXPECT_EQ(grid.SizeX(), 0) << c.what;
  }
}
