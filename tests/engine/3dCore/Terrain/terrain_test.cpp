// The terrain's data side without a device: the node tree, vertex fill,
// samples, invalidation, surface layers, views, picking, fog and water.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "tests/engine/3dCore/Terrain/terrain_fixture.h"
#include "tests/engine/support/report_capture.h"

namespace terrain_test {

using terraintest::MapArrays;
using terraintest::Ray;

// Has large node index write its vertices into a raw byte buffer, the form FillInto takes, and
// copies the bytes into typed vertices. The index is not checked, so the node must exist.
// Refilling also rewrites the node's boxes and marked points, which a later test relies on.
std::vector<TerrainVertex> FillLarge(c_TERRAIN& t, int index) {
  std::vector<uint8_t> bytes(TERRAIN_LARGE_BYTES);
  t.LargeNodes()[index]->FillInto(bytes.data());
  std::vector<TerrainVertex> v(TERRAIN_LARGE_BYTES / sizeof(TerrainVertex));
  std::memcpy(v.data(), bytes.data(), bytes.size());
  return v;
}

TEST(Terrain, TreeOfTwentyCellsHasFourLargeNodesOfCompleteBigNodes) {
  ztest::ReportCapture capture;
  MapArrays map(20, 20);
  auto t = map.Make();
  ASSERT_EQ(t->LargeNodes().size(), 4u);
  // A large node spans 16 x 16 cells, or 4 x 4 big nodes of 4 x 4 cells. Twenty cells split into
  // 16 + 4, so the large nodes hold 4 x 4, 1 x 4, 4 x 1 and 1 x 1 big nodes.
  const size_t expected[4] = {16, 4, 4, 1};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(t->LargeNodes()[k]->bigNodes.size(), expected[k]);
    for (auto* big : t->LargeNodes()[k]->bigNodes) EXPECT_EQ(big->cells.size(), 16u);
  }
  EXPECT_TRUE(ztest::ReportCapture::Reports().empty());
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) ASSERT_EQ(t->GetCell(x, y)->x, x);
  // Cell 19 is the last one. Coordinates just past either end must give null, which the neighbour
  // count in a later test depends on.
  EXPECT_EQ(t->GetCell(20, 0), nullptr);
  EXPECT_EQ(t->GetCell(0, -1), nullptr);
}

// A node that is not drawn fills its boxes and marked points only; they must
// be what the full vertex fill leaves (culling and picking read them).
TEST(Terrain, BoundsOnlyFillLeavesTheBoxesAndMarkedPointsOfTheVertexFill) {
  MapArrays map(36, 20);  // whole and partial large nodes
  map.SetHeights([](int32_t x, int32_t y) {
    // Heights run from 3000 to 5499, on both sides of the zero level 4096, with one spike of 13078
    // at (7, 9). All stay below 0x8000, which leaves the top bit free to mark samples.
    const uint16_t h = static_cast<uint16_t>(3000 + (x * 37 + y * 91) % 2500 + (x == 7 && y == 9 ? 9000 : 0));
    return static_cast<uint16_t>(h | ((x + 3 * y) % 11 == 0 ? 0x8000 : 0));
  });
  auto t = map.Make();
  struct Seen {
    c_AABB box;
    std::vector<c_VECTOR4> points;
    int32_t first;
  };
  // A byte comparison is stricter than comparing floats: it also covers the w components and tells
  // 0.0 from -0.0.
  auto same = [](const c_AABB& a, const c_AABB& b) { return std::memcmp(&a, &b, sizeof(c_AABB)) == 0; };
  for (size_t k = 0; k < t->LargeNodes().size(); ++k) {
    auto* large = t->LargeNodes()[k];
    // No vertex buffer but a fill count of one shows that the node has been through a fill without
    // vertices, so the values saved below come from that path.
    ASSERT_EQ(large->vertexBuffer, nullptr);
    ASSERT_EQ(large->fillCount, 1);
    // The boxes and points must be copied out before FillLarge runs, because that call overwrites
    // them in place.
    const c_AABB largeBox = large->box;
    std::vector<Seen> cells;
    std::vector<Seen> bigs;
    for (auto* big : large->bigNodes) {
      bigs.push_back({big->box, {}, big->firstVertex});
      for (auto* cell : big->cells)
        cells.push_back({cell->box, {cell->markedPoints.data(), cell->markedPoints.data() + cell->markedPoints.size()}, 0});
    }
    FillLarge(*t, static_cast<int>(k));
    EXPECT_TRUE(same(largeBox, large->box)) << "large node " << k;
    // The saved cells form one flat list in big node order, so this running index must advance
    // once per cell in the same nested order.
    size_t c = 0;
    for (size_t b = 0; b < large->bigNodes.size(); ++b) {
      auto* big = large->bigNodes[b];
      EXPECT_TRUE(same(bigs[b].box, big->box)) << "big node " << b << " of " << k;
      EXPECT_EQ(bigs[b].first, big->firstVertex);
      for (auto* cell : big->cells) {
        const Seen& seen = cells[c++];
        EXPECT_TRUE(same(seen.box, cell->box)) << cell->x << "," << cell->y;
        ASSERT_EQ(seen.points.size(), cell->markedPoints.size()) << cell->x << "," << cell->y;
        for (size_t p = 0; p < seen.points.size(); ++p)
          EXPECT_EQ(0, std::memcmp(&seen.points[p], &cell->markedPoints[p], sizeof(c_VECTOR4)));
      }
    }
  }
  // Guards against comparing nothing but empty lists: sample (6, 9) lies in this cell and is
  // marked, since 6 + 3 * 9 = 33 is a multiple of 11.
  EXPECT_FALSE(t->GetCell(1, 2)->markedPoints.empty());
}

TEST(Terrain, MapNotMultipleOfFourReportsPartialNodesAndKeepsKeysInsideTheSelection) {
  ztest::ReportCapture capture;
  MapArrays map(6, 5);  // one whole block; selection array holds 1 word
  map.selection[0] = 0x01020304;
  auto t = map.Make();
  int partial = 0;
  for (const auto& r : ztest::ReportCapture::Reports()) partial += r.rfind("Partial terrain node found !", 0) == 0;
  // The four big nodes hold 16, 8, 4 and 2 of their 16 cells. One report per missing cell gives 0
  // + 8 + 12 + 14 = 34.
  EXPECT_EQ(partial, 4 * 4 - 2 * 1 + (4 * 4 - 2 * 4) + (4 * 4 - 4 * 1));  // missing cells of the three partial nodes
  for (auto* big : t->LargeNodes()[0]->bigNodes) {
    // The three partial nodes have no word in the selection array, so they must answer 0 instead
    // of reading past its end.
    const uint32_t key = big->GetTextureKey();
    EXPECT_EQ(key, big->x == 0 && big->y == 0 ? 0x01020304u : 0u);
  }
}

TEST(Terrain, FlatMapGivesUpNormalsAndZeroHeights) {
  MapArrays map(4, 4);
  auto t = map.Make();
  auto v = FillLarge(*t, 0);
  for (int i = 0; i < TERRAIN_BIG_VERTICES; ++i) {
    EXPECT_EQ(v[i].z, 0.0f);
    // The top byte of each colour is 127, the middle of the byte range, which means no tilt to
    // either side on flat ground.
    EXPECT_EQ(v[i].diffuse >> 24, 127u);
    EXPECT_EQ(v[i].specular >> 24, 127u);
    EXPECT_EQ(v[i].diffuse & 0xFFFFFF, 0xFFFFFFu);
  }
  // Cell (1, 2) sits in slot 9, vertices 225..249; vertex (3, 4) of it.
  const TerrainVertex& p = v[25 * 9 + 3 + 5 * 4];
  // Index 225 + 3 + 20 = 248. A cell has 5 x 5 vertices over four squares of 6 units, so this
  // vertex lies at (42, 72).
  EXPECT_EQ(p.x, (4 * 1 + 3) * 6.0f);
  EXPECT_EQ(p.y, (4 * 2 + 4) * 6.0f);
  EXPECT_EQ(p.slot, 9.0f);
}

TEST(Terrain, BorderCellsRepeatTheLastSampleRowAndColumn) {
  MapArrays map(4, 4);
  // Each sample has its own value, with x in the units and y in the hundreds, so a wrong row or
  // column shows up in the result.
  map.SetHeights([](int32_t x, int32_t y) { return static_cast<uint16_t>(4096 + x + 100 * y); });
  auto t = map.Make();
  auto v = FillLarge(*t, 0);
  // Last cell (3, 3), slot 15: its fifth column and row lie beyond the grid.
  const TerrainVertex& corner = v[25 * 15 + 24];
  EXPECT_EQ(corner.x, 16 * 6.0f);
  EXPECT_EQ(corner.y, 16 * 6.0f);
  // The corner would need sample (16, 16), but the grid ends at 15, so it takes (15, 15): 4096 +
  // 15 + 1500 = 5611.
  EXPECT_FLOAT_EQ(corner.z, TerrainHeightToWorld(4096 + 15 + 1500));
  // Reads outside the grid are clamped on each axis separately: (-5, 19) becomes (0, 15).
  EXPECT_EQ(t->GetHeightSample(-5, 16 + 3), 4096 + 0 + 1500);
  map.altitudes[0] |= 0x8000;
  // The top bit is a mark and not part of the height: the stored word is now 36864, yet the sample
  // still reads 4096.
  EXPECT_EQ(t->GetHeightSample(0, 0), 4096);
}

TEST(Terrain, LayerWeightsInterpolateBetweenPoints) {
  MapArrays map(4, 4);
  // Points of block 0 along x: 0..4. Layer bytes: byte k = value of layer k.
  const int pw = 5;
  // Both rows of points get the same values, so the result depends on the x step alone.
  map.weights[0 + 0 * pw] = 0x10203040;
  map.weights[1 + 0 * pw] = 0x20406080;
  map.weights[0 + 1 * pw] = 0x10203040;
  map.weights[1 + 1 * pw] = 0x20406080;
  auto t = map.Make();
  // Vertex i = 4 equals the next point; i = 2 the truncated mean.
  const uint32_t next = t->GetTextureWeights(0, 4, 0, 0);
  // The result holds layers 1, 2 and 3 in its low bytes and layer 0 in the top byte. Point 1
  // stores 0x80, 0x60, 0x40, 0x20 for layers 0 to 3, hence this order.
  EXPECT_EQ(next, 0x60u | 0x40u << 8 | 0x20u << 16 | 0x80u << 24);
  const uint32_t mid = t->GetTextureWeights(0, 2, 0, 0);
  // Halfway between the points, layer 1 is (0x30 + 0x60) / 2 = 0x48; the other layers follow in
  // the same way.
  EXPECT_EQ(mid, 0x48u | 0x30u << 8 | 0x18u << 16 | 0x60u << 24);
  EXPECT_EQ(t->GetTextureWeights(-3, 0, 99, 0), t->GetTextureWeights(0, 0, 4, 0));  // clamped
}

// Regions are given in samples, four to a cell, and are widened by a neighbouring cell because a
// changed height also affects the cells beside it. Update then refills the marked nodes, and the
// fill counts show which ones it touched.
TEST(Terrain, InvalidateRegionMarksTheLargeNodesUnderTheWidenedRegion) {
  ztest::ReportCapture capture;
  MapArrays map(32, 32);  // 2 x 2 large nodes of 64 samples
  auto t = map.Make();
  struct Case {
    int32_t x, y, w, h;
    int expected[4];
  } cases[] = {
      {0, 0, 1, 1, {1, 0, 0, 0}},
      {59, 0, 1, 1, {1, 0, 0, 0}},   // cell 14: widened to cell 15, same node
      {60, 0, 1, 1, {1, 1, 0, 0}},   // last cell of the node: the neighbour too
      {60, 60, 1, 1, {1, 1, 1, 1}},
      {10, 10, -1, 4, {0, 0, 0, 0}},
      {127, 127, 1, 1, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    // The counts start from zero for each case, so a mark that Update failed to clear would show
    // up as an extra fill in the next case.
    for (auto* node : t->LargeNodes()) node->fillCount = 0;
    t->InvalidateRegion(c.x, c.y, c.w, c.h);
    t->Update();
    for (int k = 0; k < 4; ++k) EXPECT_EQ(t->LargeNodes()[k]->fillCount, c.expected[k]) << c.x << "," << c.y << " node " << k;
  }
  // An empty region and one whose widening runs off the map, such as the one at (127, 127), are
  // both normal input and give no report.
  EXPECT_TRUE(ztest::ReportCapture::Reports().empty());
  t->InvalidateRegion(-1, 0, 1, 1);
  t->InvalidateRegion(120, 0, 20, 1);  // beyond the grid: reported, clamped
  EXPECT_EQ(ztest::ReportCapture::Reports().size(), 2u);
}

TEST(Terrain, SurfaceLayersSetEdgeMasksOfSameTextureNeighbours) {
  MapArrays map(8, 8);
  auto t = map.Make();
  TerrainSurfaceLayer grass{};
  grass.texture = 3;
  TerrainSurfaceLayer other = grass;
  other.texture = 5;
  t->SetCellSurfaceLayer(2, 2, &grass);
  t->SetCellSurfaceLayer(3, 2, &grass);
  t->SetCellSurfaceLayer(2, 3, &other);
  // Setting (3, 2) after (2, 2) must also update the cell set earlier: the bit for the right
  // neighbour is 8, and the bit for the left one is 128.
  EXPECT_EQ(t->GetCell(2, 2)->edgeMask, 8);    // right neighbour only; the other texture sets no bit
  EXPECT_EQ(t->GetCell(3, 2)->edgeMask, 128);  // left
  EXPECT_EQ(t->GetCell(3, 3)->edgeMask, 0);    // no layer: cell texture 0 matches nothing
  EXPECT_EQ(t->GetCell(1, 1)->edgeMask, 0);
  t->SetCellSurfaceLayer(3, 2, nullptr);
  // Removing a layer takes the bit away from the neighbours as well, not just from the cell
  // itself.
  EXPECT_EQ(t->GetCell(2, 2)->edgeMask, 0);
  EXPECT_FALSE(t->GetCell(3, 2)->HasLayer());
  // A cell without a layer returns to a record whose four offsets are 0, 1, 2, 3 and not all zero.
  const uint8_t cleared[4] = {0, 1, 2, 3};
  EXPECT_EQ(std::memcmp(t->GetCell(3, 2)->Layer().offsets, cleared, 4), 0);
  for (uint8_t b : t->GetCell(2, 2)->Layer().offsets) EXPECT_LT(b, 4);
  // Corner cell: outside neighbours set no bits.
  t->SetCellSurfaceLayer(0, 0, &grass);
  t->SetCellSurfaceLayer(1, 1, &grass);
  // Cell (1, 1) is the diagonal neighbour towards higher x and y, which has bit 16.
  EXPECT_EQ(t->GetCell(0, 0)->edgeMask, 16);
}

// Setting a cell again with no layer, or with a layer of the same texture,
// leaves the masks as they are; after every set of a random run each mask is
// what its neighbours give when counted afresh.
TEST(Terrain, EdgeMasksStayCurrentThroughRepeatedAndUnchangedSets) {
  MapArrays map(6, 5);
  auto t = map.Make();
  // Counts a mask from scratch. A neighbour needs a layer to set a bit, but the cell itself does
  // not: without one its texture is 0, so it still matches neighbours whose layer has texture 0.
  // Null from GetCell covers the map edge.
  auto fresh = [&](int32_t x, int32_t y) {
    const c_LEVEL_TERRAIN_CELL* cell = t->GetCell(x, y);
    int32_t mask = 0;
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) {
        const c_LEVEL_TERRAIN_CELL* n = (dx || dy) ? t->GetCell(x + dx, y + dy) : nullptr;
        if (n && n->HasLayer() && n->Layer().texture == cell->Layer().texture) mask |= TerrainNeighbourBit(dx, dy);
      }
    return mask;
  };
  uint32_t seed = 77;
  // A small generator with a fixed seed makes each run identical, so a failing step can be
  // repeated. The unsigned arithmetic wraps by definition, and the upper bits are used for the
  // result.
  auto next = [&](uint32_t n) { return ((seed = seed * 1103515245u + 12345u) >> 16) % n; };
  for (int step = 0; step < 400; ++step) {
    const int32_t x = int32_t(next(6)), y = int32_t(next(5));
    TerrainSurfaceLayer layer{};
    layer.texture = int32_t(next(3));  // texture 0 is also the empty record's
    // About one set in three removes the layer. With 400 sets on 30 cells, many hit a cell that
    // already has the same state.
    t->SetCellSurfaceLayer(x, y, next(3) ? &layer : nullptr);
    for (int32_t cy = 0; cy < 5; ++cy)
      for (int32_t cx = 0; cx < 6; ++cx)
        ASSERT_EQ(t->GetCell(cx, cy)->edgeMask, fresh(cx, cy)) << "step " << step << ", cell " << cx << "," << cy;
  }
}

TEST(Terrain, CellSettersRefuseCoordinatesOutsideTheMap) {
  ztest::ReportCapture capture;
  MapArrays map(4, 4);
  auto t = map.Make();
  TerrainSurfaceLayer layer{};
  t->SetCellSurfaceLayer(4, 0, &layer);
  t->SetCellOverlay(-1, 0, 1, 0);
  t->SetCellValue(0, 4, 1);
  // This call counts in samples, so 16 is the first x outside a map of four cells.
  t->SetSampleHighlight(16, 0, 1);
  t->SetCellFog(0, -2, 0, 10, 0, 4096);
  t->SetCellWater(9, 9, 4200, "a", "b", 1, 1, 1, 1, 1, 0, nullptr, 0, 0);
  t->RemoveCellWater(-1, -1);
  EXPECT_EQ(t->IsCellInView(7, 0), 0);
  EXPECT_EQ(t->GetWaterCount(), 0);
  // Seven setters and the view query were refused, and each must leave at least one report.
  EXPECT_GE(ztest::ReportCapture::Reports().size(), 8u);
}

TEST(Terrain, SizesOutOfRangeMakeAnEmptyTerrain) {
  ztest::ReportCapture capture;
  // One bad side is enough to refuse the size: the first pair has a negative width, the second a
  // height that is too large.
  for (const auto& size : {std::pair{-4, 8}, std::pair{8, 9000}}) {
    c_TERRAIN t(nullptr, size.first, size.second, TerrainTextureSet{}, TerrainMapArrays{});
    EXPECT_EQ(t.Width(), 0);
    EXPECT_TRUE(t.LargeNodes().empty());
    EXPECT_EQ(t.Pick(Ray(0, 0, 10, 0, 0, -1), nullptr, nullptr, 1), -1.0f);
    // With no samples to read, the height falls back to 4096, which is world height zero.
    EXPECT_EQ(t.GetHeightSample(3, 3), 4096);
  }
  // One report comes from each constructor; the queries on the empty terrain add none.
  EXPECT_EQ(ztest::ReportCapture::Reports().size(), 2u);
}

TEST(Terrain, MarksAndHighlights) {
  MapArrays map(4, 4);
  auto t = map.Make();
  t->SetSampleHighlight(5, 6, 1);  // cell (1, 1), square (1, 2)
  // Sample (5, 6) divided by four gives cell (1, 1) with remainders 1 and 2, so the bit is 1 + 2 *
  // 4 = 9.
  EXPECT_EQ(t->GetCell(1, 1)->highlightMask, 1 << (1 + 2 * 4));
  t->SetSampleHighlight(5, 6, 0);
  EXPECT_EQ(t->GetCell(1, 1)->highlightMask, 0);
  t->SetCellValue(2, 2, 7);
  t->SetSampleHighlight(8, 8, 1);
  // Clearing must remove both kinds of mark, the value 7 and the highlight of sample (8, 8), which
  // is square (0, 0) of this cell.
  t->ClearCellMarks({t->GetCell(2, 2)});
  EXPECT_EQ(t->GetCell(2, 2)->value, 0);
  EXPECT_EQ(t->GetCell(2, 2)->highlightMask, 0);

  // Highlight lists: square (0, 0) then (3, 3).
  FreeHighlightList();
  t->GetCell(0, 0)->highlightMask = 0x0001;
  t->GetCell(0, 0)->BuildHighlight();
  // One square becomes two triangles. The list is shared and not owned by the terrain, so it is
  // emptied before each build and again at the end.
  ASSERT_EQ(HighlightList().size(), 6u);
  EXPECT_EQ(HighlightList()[0].x, 0.0f);
  EXPECT_EQ(HighlightList()[2].y, 6.0f);
  FreeHighlightList();
  t->GetCell(0, 0)->highlightMask = 0x8000;
  t->GetCell(0, 0)->BuildHighlight();
  ASSERT_EQ(HighlightList().size(), 6u);
  // Bit 15 is square (3, 3), which starts at 3 * 6 = 18 on both axes.
  EXPECT_EQ(HighlightList()[0].x, 18.0f);
  EXPECT_EQ(HighlightList()[0].y, 18.0f);
  FreeHighlightList();
}

TEST(Terrain, MarkedSamplesBecomePoints) {
  MapArrays map(4, 4);
  // The grid is 16 samples wide, so this index is sample (1, 1), marked and at zero height.
  map.altitudes[1 + 1 * 16] = 0x8000 | 4096;
  auto t = map.Make();
  const auto& points = t->GetCell(0, 0)->markedPoints;
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0].x, 6.0f);
  // The point floats half a unit above its sample, whose own height is 0.
  EXPECT_EQ(points[0].z, 0.5f);
  EXPECT_EQ(points[0].w, 1.0f);
}

TEST(Terrain, VisibleNodesAreSortedByTextureKeyAndViewRectangleCoversTheMap) {
  MapArrays map(8, 4);
  // The first node gets the larger key, so the order checked below can come from sorting and not
  // from the order in the tree.
  map.selection[0] = 7;
  map.selection[1] = 3;
  auto t = map.Make();
  g_TerrainView.viewProjection = terraintest::TopView(400);
  ASSERT_EQ(t->CollectVisibleNodes(), 1);
  ASSERT_EQ(t->GetVisibleNodes().size(), 2u);
  EXPECT_EQ(t->GetVisibleNodes()[0]->GetTextureKey(), 3u);
  EXPECT_EQ(t->GetVisibleNodes()[1]->GetTextureKey(), 7u);
  const c_AABB bounds = t->GetVisibleBounds(g_TerrainView.viewProjection);
  EXPECT_NEAR(bounds.max.x, 8 * 24.0f, 0.01f);
  // The value 1e8 is the starting minimum. The w component is not narrowed, and in the empty
  // result below x keeps it too.
  EXPECT_EQ(bounds.min.w, 1e8f);
  // Looking away: nothing.
  c_MATRIX away = terraintest::TopView(400);
  away.m[3][0] += 100.0f;
  EXPECT_EQ(t->GetVisibleBounds(away).min.x, 1e8f);
  // The view is global, so it is put back for the tests that run later.
  g_TerrainView.viewProjection.SetIdentity();
}

TEST(TerrainPick, RaysAgainstBoxesAndTheSurface) {
  const c_AABB box{Vec4(0, 0, 0, 0), Vec4(10, 10, 10, 0)};
  // A ray starting inside the box gives 0, which must stay distinct from the -1 of a miss.
  EXPECT_EQ(BoxIntersectRay(box, Ray(5, 5, 5, 0, 0, 1)), 0.0f);
  EXPECT_FLOAT_EQ(BoxIntersectRay(box, Ray(5, 5, 30, 0, 0, -1)), 20.0f);
  EXPECT_FLOAT_EQ(BoxIntersectRaySquared(box, Ray(5, 5, 30, 0, 0, -1)), 400.0f);
  EXPECT_EQ(BoxIntersectRay(box, Ray(50, 5, 30, 0, 0, -1)), -1.0f);
  // The box lies behind the origin, and hits behind the ray do not count.
  EXPECT_EQ(BoxIntersectRay(box, Ray(5, 5, 30, 0, 0, 1)), -1.0f);

  MapArrays map(8, 8);
  auto t = map.Make();
  int32_t x = -1, y = -1;
  EXPECT_FLOAT_EQ(t->Pick(Ray(30, 55, 100, 0, 0, -1), &x, &y, 1), 100.0f);
  // Cells are 24 units wide: 30 / 24 gives column 1 and 55 / 24 gives row 2.
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
  EXPECT_FLOAT_EQ(t->Pick(Ray(30, 55, 100, 0, 0, -1), nullptr, nullptr, 0), 100.0f);
  // Parallel to the flat surface: no hit.
  EXPECT_EQ(t->Pick(Ray(-10, 30, 0.0f, 1, 0, 0), nullptr, nullptr, 1), -1.0f);
  // Starting inside a cell box tests its triangles.
  EXPECT_NEAR(t->GetCell(0, 0)->IntersectRay(Ray(5, 5, 0.002f, 0, 0, -1), 1, -1), 0.002f, 1e-4f);
}

TEST(TerrainPick, WaterSquaresAreHitUnlessTerrainOnly) {
  MapArrays map(8, 8);
  auto t = map.Make();
  t->SetCellWater(2, 2, 4096 + 200, nullptr, nullptr, 0, 0, 0, 1, 10, 0, nullptr, 0, 0);  // height 18.75
  const c_RAY ray = Ray(60, 60, 100, 0, 0, -1);
  int32_t x = -1, y = -1;
  // The surface is (4296 - 4096) * 0.09375 = 18.75 high, so the ray stops there, 81.25 from its
  // start. With the last argument set to 1 it goes on to the ground at 100.
  EXPECT_FLOAT_EQ(t->Pick(ray, &x, &y, 0), 100.0f - 18.75f);
  EXPECT_EQ(x, 2);
  EXPECT_FLOAT_EQ(t->Pick(ray, nullptr, nullptr, 1), 100.0f);
  // A slanted ray that misses every terrain box but crosses the water square.
  const c_RAY high = Ray(48.5f, 60, 18.75f + 5, 1, 0, -1);
  EXPECT_GT(t->Pick(high, nullptr, nullptr, 0), 0.0f);
  // Water below the ground is hit only where it is nearer than the triangles.
  t->SetCellWater(2, 2, 4096 - 200, nullptr, nullptr, 0, 0, 0, 1, 10, 0, nullptr, 0, 0);
  EXPECT_FLOAT_EQ(t->Pick(ray, nullptr, nullptr, 0), 100.0f);
}

TEST(TerrainPick, FourRaysReportTheirOwnDistances) {
  MapArrays map(8, 8);
  auto t = map.Make();
  const float s = std::sqrt(0.5f);
  // The four rays share an origin 10 above the ground: straight down, slanted at 45 degrees, up
  // and level. Each result must land in the slot of its own ray, with -1 for the two that miss.
  const c_RAY rays[4] = {Ray(50, 50, 10, 0, 0, -1), Ray(50, 50, 10, 0, s, -s), Ray(50, 50, 10, 0, 0, 1),
                         Ray(50, 50, 10, 1, 0, 0)};
  float outs[4];
  t->TraceFourRays(rays, outs, 100.0f);
  EXPECT_FLOAT_EQ(outs[0], 10.0f);
  // The direction has unit length and falls by s per unit, so the ground is 10 / 0.7071, about
  // 14.14, away.
  EXPECT_NEAR(outs[1], 10.0f / s, 1e-3f);
  EXPECT_EQ(outs[2], -1.0f);
  EXPECT_EQ(outs[3], -1.0f);
  t->TraceFourRays(rays, outs, 5.0f);
  EXPECT_EQ(outs[0], -1.0f);  // the cell box starts beyond the maximum
}

TEST(TerrainFog, CellFogValuesVectorsAndPatternLists) {
  MapArrays map(4, 4);
  auto t = map.Make();
  t->SetCellFog(1, 1, 0x00112233, 100.0f, 1, 4096.0f);
  const c_LEVEL_TERRAIN_CELL* c = t->GetCell(1, 1);
  // The top is (100 + 4096 - 4096) * 0.09375 = 9.375.
  EXPECT_FLOAT_EQ(c->fogTop, 9.375f);
  EXPECT_EQ(c->fogBottom, 0.0f);
  const c_VECTOR4 v = c->GetFogVector();
  // The horizontal scale is one over the map's width, 4 cells * 24 units = 96.
  EXPECT_FLOAT_EQ(v.x, 1.0f / 96.0f);
  EXPECT_FLOAT_EQ(v.z, 1.0f / 9.375f);
  EXPECT_EQ(v.w, 0.0f);
  const c_VECTOR4 none = t->GetCell(0, 0)->GetFogVector();
  // A cell without fog still gets a finite scale of 1, and a w value of -4096 sets it apart.
  EXPECT_EQ(none.z, 1.0f);
  EXPECT_EQ(none.w, -4096.0f);
  // A top of exactly -1 would read as "no fog".
  float base = 4085.0f;
  while ((0.0f + base - 4096.0f) * 0.09375f > -1.0f) base = std::nextafter(base, 0.0f);
  while ((0.0f + base - 4096.0f) * 0.09375f < -1.0f) base = std::nextafter(base, 5000.0f);
  if ((base - 4096.0f) * 0.09375f == -1.0f) {
    t->SetCellFog(3, 3, 0, 0.0f, 0, base);
    EXPECT_EQ(t->GetCell(3, 3)->fogTop, -0.995f);
  }
  // A height of -1 removes the fog from a cell. Clearing these two leaves (1, 1) as the one foggy
  // cell for the list check below.
  t->SetCellFog(2, 2, 0, -1.0f, 0, 0);
  t->SetCellFog(3, 3, 0, -1.0f, 0, 0);
  EXPECT_EQ(t->GetCell(3, 3)->fogColour, 0xFF000000u);

  // One lonely cell: list 0; fog all around: the centre in list 255; border cells lose outside bits.
  t->BuildFogLists(8, 8);
  EXPECT_EQ(TerrainFogList(0).size(), 6u);
  EXPECT_EQ(TerrainFogList(0)[0].colour, 0xFF112233u);
  // Each cell covers 8 units here, so cell (1, 1) runs from 8 to 16.
  EXPECT_EQ(TerrainFogList(0)[2].x, 16.0f);
  // The block fills columns and rows 0 to 2, so (1, 1) is the one cell with all eight neighbours
  // and (0, 0) has three.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) t->SetCellFog(x, y, 0x00445566, 10, 0, 4096);
  t->BuildFogLists(8, 8);
  EXPECT_EQ(TerrainFogList(255).size(), 6u);
  EXPECT_EQ(TerrainFogList(8 | 16 | 32).size(), 6u);  // corner (0, 0)
  // The top byte is 0 here, while the lonely cell above had 0xFF at the same vertex.
  EXPECT_EQ(TerrainFogList(8 | 16 | 32)[0].colour, 0x00445566u);
}

TEST(TerrainWater, SurfaceHeightsFromMapHeights) {
  const struct {
    uint16_t h;
    // The scaled height is kept at least 1 away from zero: 4100 gives 0.375 and becomes 1, and
    // 4090 gives -0.5625 and becomes -1. Exactly zero goes up. From 4107 and 4085 outwards the
    // height is used unchanged.
    float z;
  } cases[] = {{4096, 1.0f}, {4095, -1.0f}, {4107, 1.03125f}, {4085, -1.03125f}, {4100, 1.0f}, {4000, -9.0f}, {4090, -1.0f}};
  for (const auto& c : cases) EXPECT_EQ(WaterSurfaceHeight(c.h), c.z) << c.h;
}

namespace {
int g_gets = 0, g_releases = 0;
std::vector<std::string> g_pairs;
// Stands in for the material loader. It records the names, with "-" for null, and returns the
// running count as a handle that is non-null and different on each call. The handle must not be
// dereferenced.
void* GetMaterial(const char* a, const char* b) {
  ++g_gets;
  g_pairs.push_back(std::string(a ? a : "-") + "|" + (b ? b : "-"));
  return reinterpret_cast<void*>(static_cast<uintptr_t>(g_gets));
}
void ReleaseMaterial(void*) { ++g_releases; }
// Half is written to each field, so a test can tell a default from a zeroed block.
void Defaults(c_WATER_PARAMS* p) {
  for (auto& f : p->field) f.f = 0.5f;
}
}  // namespace

TEST(TerrainWater, CellSurfacesCountsParametersAndNames) {
  g_gets = g_releases = 0;
  g_pairs.clear();
  // The hooks must be in place before the first surface is created, and the inner scope ends the
  // terrain's life while they still are.
  g_WaterMaterialHooks = WaterMaterialHooks{Defaults, GetMaterial, ReleaseMaterial, nullptr};
  {
    MapArrays map(4, 4);
    auto t = map.Make();
    t->SetCellWater(1, 1, 4107, "water\\a.dds", "b.dds", 0.1f, 0.2f, 0.3f, 1.0f, 8, 1, nullptr, 1, 0);
    c_ENTITY_MIRROR* w = t->GetCell(1, 1)->water;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(t->GetWaterCount(), 1);
    EXPECT_EQ(w->params.field[WATER_FIELD_LAVA_TYPE].i, 1);
    EXPECT_EQ(w->params.field[1].f, 0.5f);  // defaults of the water shader
    EXPECT_EQ(w->Height(), 1.03125f);
    EXPECT_EQ(w->params.field[WATER_FIELD_FUME_DEPTH].i, 8);
    EXPECT_EQ(w->params.field[48].f, 0.2f);

    // Same path with the other slash keeps the material.
    w->SetTexture1("water/A.dds");
    // The letter case differs as well, and still no second material is requested.
    EXPECT_EQ(g_gets, 1);
    w->SetTexture1("");
    EXPECT_EQ(w->Texture1(), nullptr);
    // An empty name becomes null. The pair has changed, so a new material is requested and the old
    // one is released, one release for two requests.
    EXPECT_EQ(g_pairs.back(), "-|b.dds");
    EXPECT_EQ(g_releases, 1);

    // Reconfiguring keeps the count, replaces the block and clears the ripples.
    w->params.field[WATER_FIELD_RIPPLES].i = 1;
    c_WATER_PARAMS block{};
    block.field[3].f = 9.0f;
    t->SetCellWater(1, 1, 4096, "c.dds", "d.dds", 0, 0, 0, 1, 2, 0, &block, 1, 1);
    EXPECT_EQ(t->GetWaterCount(), 1);
    EXPECT_EQ(w->params.field[3].f, 9.0f);
    // The given block replaces the defaults, so this field is 0 and no longer 0.5.
    EXPECT_EQ(w->params.field[1].f, 0.0f);
    // The last two arguments choose the type: 1, 0 gave type 1 above, 1, 1 gives 2, and 0, 0 gives
    // 0 below. The type is written after the block, whose own field is 0.
    EXPECT_EQ(w->params.field[WATER_FIELD_LAVA_TYPE].i, 2);
    EXPECT_EQ(w->params.field[WATER_FIELD_RIPPLES].i, 0);

    // The kind setter takes its names in the same order as SetCellWater.
    t->SetCellWaterKind(1, 1, 0, 0, "first.dds", "second.dds");
    EXPECT_STREQ(w->Texture1(), "first.dds");
    EXPECT_STREQ(w->Texture2(), "second.dds");
    EXPECT_EQ(w->params.field[WATER_FIELD_LAVA_TYPE].i, 0);

    // Parameters copy fields 0..43 only.
    c_WATER_PARAMS all;
    for (auto& f : all.field) f.f = 7.0f;
    t->SetCellWaterParameters(1, 1, all);
    EXPECT_EQ(w->params.field[43].f, 7.0f);
    // The height still comes from 4096. A copy of the sevens that went too far would have replaced
    // it.
    EXPECT_EQ(w->Height(), 1.0f);

    t->SetCellWaterColours(1, 1, 1, 1, 1, 1, 3, 1, 1);
    EXPECT_EQ(w->params.field[WATER_FIELD_RIPPLES].i, 1);
    t->SetCellWaterHeight(1, 1, 4000);
    EXPECT_EQ(w->Height(), -9.0f);

    c_AABB bounds;
    w->GetBounds(bounds);
    // The box reaches one unit below the surface at -9; sideways it matches the cell's box.
    EXPECT_EQ(bounds.min.z, -10.0f);
    EXPECT_EQ(bounds.max.x, t->GetCell(1, 1)->box.max.x);

    t->RemoveCellWater(1, 1);
    // Removing a surface twice must do nothing the second time, so the count stops at 0.
    t->RemoveCellWater(1, 1);
    EXPECT_EQ(t->GetWaterCount(), 0);
    EXPECT_EQ(t->HasCellWater(1, 1), 0);
    // This surface is left in place on purpose, so that the destructor has something to release.
    t->SetCellWater(2, 2, 4096, "x", "y", 0, 0, 0, 1, 1, 0, nullptr, 0, 0);
  }
  EXPECT_EQ(g_releases, g_gets);  // the terrain's cells release their surfaces
  // The hooks are cleared only after the terrain is gone, since its cells release their materials
  // through them.
  g_WaterMaterialHooks = WaterMaterialHooks{};
}

TEST(TerrainWater, SubmitsSurfacesInViewEvenBelowTheirCellBox) {
  // The callback is a lambda without captures, so the list it fills has to be static. It therefore
  // outlives the test body and is cleared first.
  static std::vector<c_ENTITY_MIRROR*> submitted;
  submitted.clear();
  MapArrays map(8, 8);
  auto t = map.Make();
  t->SubmitVisibleWater();  // no surface: nothing, no view needed
  // The surface is at 400 * 0.09375 = 37.5, well above the flat ground and inside the band seen
  // below.
  t->SetCellWater(1, 1, 4096 + 400, nullptr, nullptr, 0, 0, 0, 1, 1, 0, nullptr, 0, 0);
  // A view that sees only the band from z = 20 to 60 above the map.
  c_MATRIX view, projection;
  view.SetLookAt(96, -500, 40, 96, 0, 40, 0, 0, 1);
  // The camera looks along y at height 40, and a half height of 20 limits the view to z from 20 to
  // 60.
  projection.SetOrtho(-200, 200, -20, 20, 1, 5000);
  g_TerrainView.viewProjection.Multiply(projection, view);
  g_TerrainView.addWaterObject = [](c_ENTITY_MIRROR* m) { submitted.push_back(m); };
  // Confirms the setup: the cell's own box is out of view, so culling by that box would lose the
  // surface.
  EXPECT_FALSE(t->GetCell(1, 1)->box.IsInFrustum(g_TerrainView.viewProjection));
  t->SubmitVisibleWater();
  ASSERT_EQ(submitted.size(), 1u);
  EXPECT_EQ(submitted[0], t->GetCell(1, 1)->water);
  // The callback and the matrix are global state and must not reach later tests.
  g_TerrainView.addWaterObject = nullptr;
  g_TerrainView.viewProjection.SetIdentity();
}

}  // namespace terrain_test
