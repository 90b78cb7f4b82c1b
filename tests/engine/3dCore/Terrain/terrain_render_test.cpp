// The terrain on the null device: the effect holder, the draw, grass and
// glow passes, the debug overlays, the fog map, the border-line map and the
// grass mask textures, device loss; and the terrain tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Level/level.h"
#include "engine/3dCore/Terrain/terrain_effect.h"
#include "engine/3dCore/Terrain/terrain_masks.h"
#include "platform/d3d9/d3dx9_image.h"
#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"
#include "tests/engine/3dCore/Terrain/terrain_fixture.h"
#include "tests/support/test_support.h"

namespace terrain_render_test {

using terraintest::MapArrays;

// A 4 x 4 layer texture filled with the name's first byte, where the
// terrain's texture set finds it by name.
void WriteLayerTexture(const char* name) {
  d3dximg::Image img;
  img.format = D3DFMT_X8R8G8B8;
  img.width = img.height = 4;
  std::vector<uint8_t> bgra(4 * 4 * 4, static_cast<uint8_t>(name[0])), bytes;
  d3dximg::LevelFromBGRA(img.format, bgra.data(), 4, 4, false, &bytes);
  img.data.push_back(bytes);
  std::vector<uint8_t> dds;
  ASSERT_TRUE(d3dximg::WriteDDS(img, &dds));
  ztest::WriteFile(std::string("terrain_data/textures/terrains/") + name + ".dds", dds);
}

class TerrainDevice : public d3dtest::EngineDeviceTest {
 protected:
  void SetUp() override {
    EngineDeviceTest::SetUp();
    ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
    root = ztest::TempDir() + "/terrain_data";
    EngineSettings::Create();
    EngineSettings::SetDataPath(root.c_str());
    const auto efx = ztest::ReadFile(std::string(Z_SOURCE_DIR) + "/data/terrain/Zendar.efx");
    ztest::WriteFile("terrain_data/efx/Zendar.efx", efx);
    ztest::WriteFile("terrain_data/ps/localfog.psh", ztest::ReadFile(std::string(Z_SOURCE_DIR) + "/data/terrain/localfog.psh"));
    std::vector<uint8_t> grey(GRASS_SOURCE_WIDTH * GRASS_SOURCE_HEIGHT, 255);
    for (int x = 0; x < 32; ++x) grey[x] = 7;  // tile of bit 1 (top row, column 0)
    ztest::WriteFile("terrain_data/textures/Grasses/GrassMaskSource.bmp", WriteGrassMaskSource(grey.data(), 8, false));
    c_SHADER_TERRAIN::s_fileName = "Zendar.efx";
    g_TerrainView.viewProjection = terraintest::TopView(400);
    g_TerrainView.worldViewProjection = g_TerrainView.viewProjection;
    g_TerrainView.reflection = 0;
    g_TerrainView.cameraPosition = Vec4(96, 96, 2000, 1);
    g_MainViewFlag = 1;
    savedFarDistance = g_TerrainFarDistance;
    g_TerrainFarDistance = 1e9f;  // no far nodes unless a test asks
  }
  void TearDown() override {
    g_TerrainFarDistance = savedFarDistance;
    g_TerrainView.fogMap = nullptr;
    g_TerrainView.viewProjection.SetIdentity();
    g_TerrainView.worldViewProjection.SetIdentity();
    c_SHADER_TERRAIN::s_fileName = "Zendar.efx";
    EngineSettings::Destroy();
    EngineDeviceTest::TearDown();
  }
  std::vector<const D3D9Event*> Draws() {
    std::vector<const D3D9Event*> out;
    const auto& events = Record().events;
    for (size_t k = first; k < events.size(); ++k)
      if (events[k].kind == D3D9_EVENT_DRAW) out.push_back(&events[k]);
    return out;
  }
  void StartRecording() {
    D3D9_SetRecording(D3DInterface::GetDevice(), true);
    first = Record().events.size();
  }
  int CountErrors(const std::string& prefix) {
    return static_cast<int>(std::count_if(d3dtest::Errors().begin(), d3dtest::Errors().end(),
                                          [&](const std::string& e) { return e.rfind(prefix, 0) == 0; }));
  }
  std::string root;
  size_t first = 0;
  float savedFarDistance = 0;
};

TEST_F(TerrainDevice, EffectHolderIsSharedAndFindsEveryName) {
  MapArrays map(8, 8);
  {
    auto first = map.Make();
    EXPECT_EQ(CountErrors("FXShadcer"), 0);
    ASSERT_NE(c_SHADER_TERRAIN::Effect(), nullptr);
    for (int t = 0; t < TT_COUNT; ++t) EXPECT_NE(c_SHADER_TERRAIN::Technique(static_cast<TerrainTechnique>(t)), nullptr) << t;
    D3DXTECHNIQUE_DESC desc{};
    c_SHADER_TERRAIN::Effect()->GetTechniqueDesc(c_SHADER_TERRAIN::Technique(TT_BASE), &desc);
    EXPECT_STREQ(desc.Name, "Terrain_base");  // no "_ps20" form: the plain name
    EXPECT_EQ(c_SHADER_TERRAIN::Technique(TT_SOFT_SHADOW), c_SHADER_TERRAIN::Technique(TT_BASE));
    {
      auto second = map.Make();
      EXPECT_EQ(c_SHADER_TERRAIN::LoadCount(), 2);
      c_SHADER_TERRAIN::Load();
      c_SHADER_TERRAIN::Reload();
      EXPECT_EQ(c_SHADER_TERRAIN::LoadCount(), 3);
      EXPECT_NE(c_SHADER_TERRAIN::Technique(TT_GLOW), nullptr);
      c_SHADER_TERRAIN::Release();
    }
    EXPECT_NE(c_SHADER_TERRAIN::Effect(), nullptr);
    first->OnLostDevice();
    EXPECT_TRUE(d3dtest::Contains(d3dtest::Warnings(), "c_SHADER_TERRAIN=>m_Effect->OnLostDevice();"));
    first->OnResetDevice();
  }
  EXPECT_EQ(c_SHADER_TERRAIN::LoadCount(), 0);
  EXPECT_EQ(c_SHADER_TERRAIN::Effect(), nullptr);
  EXPECT_EQ(c_SHADER_TERRAIN::Technique(TT_BASE), nullptr);
  EXPECT_EQ(FogMapShaderCount(), 0);
}

// The low-quality pass binds only the node's two main layers (by their
// shares of the vertices' weights) to its first two slots; a node whose
// second main layer has no weight at any vertex is drawn with the first
// layer alone (one sample a pixel). The full pass binds all four layers in
// order.
TEST_F(TerrainDevice, TheLowQualityPassDrawsEachNodesTwoMainLayers) {
  for (const char* name : {"a", "b", "c", "d"}) WriteLayerTexture(name);
  TerrainTextureSet set;
  set.names = {"terrains/a.dds", "terrains/b.dds", "terrains/c.dds", "terrains/d.dds"};
  const struct {
    const char* what;
    uint32_t weights;  // layers 1..3 in bytes 1..3; layer 0 takes the rest
    int32_t lowQuality;
    std::vector<int> bound;  // the layer textures in slots 0.. of the base draw (-1: none)
    const char* program;
  } rows[] = {
      {"full pass", 0xC8000000u, 0, {0, 1, 2, 3}, "Terrain_base/pass_main"},
      {"layer 3 first, the base layer second", 0xC8000000u, 1, {3, 0}, "Terrain_base_volari/pass_main"},
      {"layer 1 alone: the base layer's share is 0", 0x0000FF00u, 1, {1, -1}, "Terrain_base_single_volari/pass_main"},
      {"the base layer alone", 0x00000000u, 1, {0, -1}, "Terrain_base_single_volari/pass_main"},
      {"layers 2 and 1 over a thin base", 0x00A05000u, 1, {2, 1}, "Terrain_base_volari/pass_main"},
  };
  const int32_t saved = g_LowQualityRenderer;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    g_LowQualityRenderer = row.lowQuality;
    MapArrays map(4, 4);
    std::fill(map.weights.begin(), map.weights.end(), row.weights);
    map.selection[0] = 0x03020100u;  // slot k shows texture k
    auto t = std::make_unique<c_TERRAIN>(nullptr, 4, 4, set, map.Arrays());
    ASSERT_EQ(t->CollectVisibleNodes(), 1);
    StartRecording();
    t->Render();
    D3DAnimatedTexture* frames = t->GetTextureSet();
    ASSERT_NE(frames, nullptr);
    const D3D9Event* base = nullptr;
    for (const D3D9Event* e : Draws())
      if (e->indexed && e->primitiveCount == (row.lowQuality ? 16u * TERRAIN_COARSE_CELL_TRIANGLES : 512u))
        base = base ? base : e;
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(base->program, row.program);
    for (size_t k = 0; k < row.bound.size(); ++k)
      EXPECT_EQ(base->state->textures[k],
                row.bound[k] < 0 ? nullptr : frames->GetFrame(row.bound[k])->GetD3DTexture())
          << "slot " << k;
  }
  g_LowQualityRenderer = saved;
}

TEST_F(TerrainDevice, VariantsMissingParametersAndInvalidTechniques) {
  ztest::WriteTextFile("terrain_data/efx/Small.efx",
                       "float4x4 IN_WorldViewProj;\n"
                       "technique Terrain_base { pass { VertexShader = glsl { void main() {} }; PixelShader = glsl { void main() {} }; } }\n"
                       "technique Terrain_base_ps20_SoftShadow { pass { ZEnable = true; } }\n"
                       "technique Terrain_glow_ps20 { pass { VertexShader = glsl { void main() { float x = (1.0; } }; PixelShader = glsl { void main() {} }; } }\n"
                       "technique Terrain_glow { pass { VertexShader = glsl { void main() { float x = (1.0; } }; PixelShader = glsl { void main() {} }; } }\n");
  c_SHADER_TERRAIN::s_fileName = "Small.efx";
  MapArrays map(4, 4);
  auto t = map.Make();
  EXPECT_EQ(CountErrors("FXShadcer: Requied parameter not found ["), TP_COUNT - 1);
  EXPECT_TRUE(d3dtest::Contains(d3dtest::Errors(), "FXShadcer: Requied parameter not found [IN_MapBordersAlpha] !"));
  EXPECT_EQ(CountErrors("No valid technique found !"), 1);
  D3DXTECHNIQUE_DESC desc{};
  c_SHADER_TERRAIN::Effect()->GetTechniqueDesc(c_SHADER_TERRAIN::Technique(TT_GLOW), &desc);
  EXPECT_STREQ(desc.Name, "Terrain_glow");
  c_SHADER_TERRAIN::Effect()->GetTechniqueDesc(c_SHADER_TERRAIN::Technique(TT_SOFT_SHADOW), &desc);
  EXPECT_STREQ(desc.Name, "Terrain_base_ps20_SoftShadow");
  EXPECT_EQ(c_SHADER_TERRAIN::Technique(TT_INWATER), nullptr);
  EXPECT_EQ(c_SHADER_TERRAIN::Technique(TT_GRASS), nullptr);
}

TEST_F(TerrainDevice, MissingEffectSkipsTheDrawAndTheLevelGoesOn) {
  c_SHADER_TERRAIN::s_fileName = "absent.efx";
  MapArrays map(8, 8);
  auto t = map.Make();
  EXPECT_EQ(c_SHADER_TERRAIN::Effect(), nullptr);
  ASSERT_EQ(t->CollectVisibleNodes(), 1);
  StartRecording();
  t->Render();
  t->RenderGrass();
  t->RenderGlow();
  EXPECT_TRUE(Draws().empty());
}

TEST_F(TerrainDevice, BaseRunDrawsEachVisibleNodeWholeThenMarksAndOverlays) {
  MapArrays map(8, 8);
  auto t = map.Make();
  t->SetCellValue(1, 1, 3);
  t->SetSampleHighlight(20, 20, 1);
  t->ShowCellOverlay(1);
  t->SetCellOverlay(6, 6, 1, 0x80FF0000);
  ASSERT_EQ(t->CollectVisibleNodes(), 1);
  StartRecording();
  t->Render();
  auto draws = Draws();
  ASSERT_EQ(draws.size(), 4u + 1 + 1 + 1);
  for (int k = 0; k < 4; ++k) {
    EXPECT_TRUE(draws[k]->indexed);
    EXPECT_EQ(draws[k]->primitiveCount, 512u);
  }
  EXPECT_EQ(draws[4]->primitiveCount, 32u);  // small mark: one cell
  EXPECT_EQ(draws[4]->baseVertex, 25 * 5);
  EXPECT_FALSE(draws[5]->indexed);           // the highlighted square from memory
  EXPECT_EQ(draws[5]->primitiveCount, 2u);
  EXPECT_EQ(draws[6]->primitiveCount, 32u);  // cell overlay
  EXPECT_EQ(t->IsGrassVisible(), 0);

  // A reflection view draws the base run only.
  g_TerrainView.reflection = 1;
  StartRecording();
  t->Render();
  EXPECT_EQ(Draws().size(), 4u);
  g_TerrainView.reflection = 0;
}

// A node drawn with some of its slots draws each run of neighbouring slots
// in one call, and that call reads the triangles the slots drawn one by one
// read, in their order.
TEST_F(TerrainDevice, APartialNodeDrawsEachRunOfNeighbouringSlotsInOneCall) {
  MapArrays map(8, 8);
  auto t = map.Make();
  ASSERT_EQ(t->CollectVisibleNodes(), 1);
  t->Render();
  c_LEVEL_TERRAIN_NODE_BIG* node = t->GetVisibleNodes()[0];
  StartRecording();
  node->Draw(1);
  ASSERT_EQ(Draws().size(), 1u);
  const std::vector<uint32_t> pattern = Draws()[0]->indexList;  // slot 0's indices
  ASSERT_EQ(pattern.size(), 96u);
  struct Case {
    uint16_t mask;
    std::vector<std::pair<int, int>> runs;  // first slot, slots
  } cases[] = {
      {0x0001, {{0, 1}}},
      {0x0007, {{0, 3}}},
      {0x8000, {{15, 1}}},
      {0x7FFE, {{1, 14}}},
      {0xB607, {{0, 3}, {9, 2}, {12, 2}, {15, 1}}},
      {0x5555, {{0, 1}, {2, 1}, {4, 1}, {6, 1}, {8, 1}, {10, 1}, {12, 1}, {14, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mask);
    StartRecording();
    node->Draw(c.mask);
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), c.runs.size());
    for (size_t r = 0; r < draws.size(); ++r) {
      const auto [slot, slots] = c.runs[r];
      EXPECT_EQ(draws[r]->primitiveCount, 32u * slots);
      ASSERT_EQ(draws[r]->indexList.size(), 96u * slots);
      for (size_t k = 0; k < draws[r]->indexList.size(); ++k)
        ASSERT_EQ(draws[r]->indexList[k] + uint32_t(draws[r]->baseVertex),
                  pattern[k % 96] + uint32_t(25 * (slot + int(k / 96))))
            << k;
    }
  }
}

// The low-quality renderer draws each cell from every second sample: 8
// triangles over the even vertices of its 5 x 5, covering the cell once, so
// neighbours meet at the same vertices; a partial node's runs keep the slot
// offsets. What is laid on a coarse cell ends on its triangles.
TEST_F(TerrainDevice, TheLowQualityRendererDrawsEveryCellCoarse) {
  const int32_t saved = g_LowQualityRenderer;
  g_LowQualityRenderer = 1;
  MapArrays map(8, 8);
  auto t = map.Make();
  ASSERT_EQ(t->CollectVisibleNodes(), 1);
  t->Render();
  c_LEVEL_TERRAIN_NODE_BIG* node = t->GetVisibleNodes()[0];
  StartRecording();
  node->Draw(0xFFFF);
  ASSERT_EQ(Draws().size(), 1u);
  const D3D9Event whole = *Draws()[0];  // a copy: later draws grow the record
  EXPECT_EQ(whole.primitiveCount, 16u * TERRAIN_COARSE_CELL_TRIANGLES);
  ASSERT_EQ(whole.indexList.size(), 48u * TERRAIN_COARSE_CELL_TRIANGLES);
  for (int slot = 0; slot < 16; ++slot) {
    SCOPED_TRACE(slot);
    double area = 0;
    for (int k = 0; k < 3 * TERRAIN_COARSE_CELL_TRIANGLES; k += 3) {
      int u[3], v[3];
      for (int j = 0; j < 3; ++j) {
        const uint32_t i = whole.indexList[3 * TERRAIN_COARSE_CELL_TRIANGLES * slot + k + j] + uint32_t(whole.baseVertex);
        ASSERT_EQ(int(i / 25), slot);
        u[j] = int(i % 25) % 5, v[j] = int(i % 25) / 5;
        EXPECT_EQ(u[j] % 2, 0);
        EXPECT_EQ(v[j] % 2, 0);
      }
      // Counter-clockwise, as the full cell's triangles.
      const int cross = (u[1] - u[0]) * (v[2] - v[0]) - (v[1] - v[0]) * (u[2] - u[0]);
      EXPECT_GT(cross, 0);
      area += 0.5 * cross;
    }
    EXPECT_EQ(area, 16.0);
  }
  StartRecording();
  node->Draw(0xB607);
  const auto runs = Draws();
  ASSERT_EQ(runs.size(), 4u);
  const int firstSlots[4] = {0, 9, 12, 15}, slots[4] = {3, 2, 2, 1};
  for (size_t r = 0; r < runs.size(); ++r) {
    EXPECT_EQ(runs[r]->primitiveCount, uint32_t(TERRAIN_COARSE_CELL_TRIANGLES * slots[r]));
    ASSERT_EQ(runs[r]->indexList.size(), size_t(3 * TERRAIN_COARSE_CELL_TRIANGLES * slots[r]));
    for (size_t k = 0; k < runs[r]->indexList.size(); ++k)
      ASSERT_EQ(runs[r]->indexList[k] + uint32_t(runs[r]->baseVertex),
                whole.indexList[k] + uint32_t(whole.baseVertex) + uint32_t(25 * firstSlots[r]))
          << k;
  }
  g_LowQualityRenderer = saved;

  // The even vertices keep their heights; an odd one takes the coarse
  // triangle's under it (split from (2, 0) to (0, 2) as drawn); a plane stays.
  c_VECTOR4 grid[25], plane[25];
  for (int i = 0; i < 25; ++i) {
    grid[i] = Vec4(float(i % 5), float(i / 5), float((i * 37) % 11), 1.0f);
    plane[i] = Vec4(float(i % 5), float(i / 5), 3.0f * float(i % 5) - 2.0f * float(i / 5) + 7.0f, 1.0f);
  }
  c_VECTOR4 before[25];
  std::copy(grid, grid + 25, before);
  TerrainFlattenToCoarse(grid);
  TerrainFlattenToCoarse(plane);
  for (int i = 0; i < 25; ++i) {
    if ((i % 5) % 2 == 0 && (i / 5) % 2 == 0) EXPECT_EQ(grid[i].z, before[i].z) << i;
    EXPECT_FLOAT_EQ(plane[i].z, 3.0f * float(i % 5) - 2.0f * float(i / 5) + 7.0f) << i;
  }
  EXPECT_FLOAT_EQ(grid[6].z, 0.5f * (before[2].z + before[10].z));    // (1, 1): the diagonal's middle
  EXPECT_FLOAT_EQ(grid[1].z, 0.5f * (before[0].z + before[2].z));     // (1, 0): an edge's middle
  EXPECT_FLOAT_EQ(grid[19].z, 0.5f * (before[14].z + before[24].z));  // (4, 3)
  EXPECT_FLOAT_EQ(grid[18].z, 0.5f * (before[14].z + before[22].z));  // (3, 3): the second triangle's diagonal
}

// Far from the camera the low-quality renderer draws a cell's corners alone,
// and the middle of each side that meets a coarse cell: over the map every
// edge of a drawn triangle is another's too, or the map's border (no crack,
// no gap), and the triangles cover the map once. A node with highlighted
// squares stays coarse.
TEST_F(TerrainDevice, FarNodesKeepTheMiddlesOfTheSidesTheirCoarseNeighboursHave) {
  for (int32_t sides = 0; sides < 16; ++sides) {
    SCOPED_TRACE(sides);
    uint16_t cell[24];
    const int32_t count = TerrainFarCellPattern(cell, 0, sides);
    ASSERT_EQ(count % 3, 0);
    EXPECT_EQ(count / 3, sides ? 4 + __builtin_popcount(unsigned(sides)) : 2);
    double area = 0;
    for (int k = 0; k < count; k += 3) {
      int u[3], v[3];
      for (int j = 0; j < 3; ++j) u[j] = cell[k + j] % 5, v[j] = cell[k + j] / 5;
      const int cross = (u[1] - u[0]) * (v[2] - v[0]) - (v[1] - v[0]) * (u[2] - u[0]);
      EXPECT_GT(cross, 0);
      area += 0.5 * cross;
    }
    EXPECT_EQ(area, 16.0);
  }

  const int32_t saved = g_LowQualityRenderer;
  g_LowQualityRenderer = 1;
  MapArrays map(8, 8);  // 2 x 2 nodes
  auto t = map.Make();
  ASSERT_EQ(t->CollectVisibleNodes(), 1);
  ASSERT_EQ(t->GetVisibleNodes().size(), 4u);
  g_TerrainView.cameraPosition = Vec4(48, 48, 50, 1);  // above node (0, 0)
  g_TerrainFarDistance = 60;
  struct Case {
    const char* what;
    bool highlight;  // a highlighted square in node (1, 1)
    int32_t sides[2][2];  // by node y, x (-1: coarse)
  } cases[] = {
      {"one coarse node", false, {{-1, 8}, {1, 0}}},
      {"and a highlighted one", true, {{-1, 12}, {3, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto* node : t->GetVisibleNodes())
      for (auto* cell : node->cells) cell->highlightMask = 0;
    if (c.highlight)
      for (auto* node : t->GetVisibleNodes())
        if (node->x == 1 && node->y == 1) node->cells[5]->highlightMask = 1;
    t->Render();
    std::map<std::pair<std::pair<int, int>, std::pair<int, int>>, int> edges;
    double area = 0;
    for (auto* node : t->GetVisibleNodes()) {
      EXPECT_EQ(node->farSides, c.sides[node->y][node->x]) << node->x << "," << node->y;
      StartRecording();
      node->Draw(0xFFFF);
      for (const D3D9Event* e : Draws()) {
        std::vector<std::pair<int, int>> points;
        for (uint32_t i : e->indexList) {
          const uint32_t k = i + uint32_t(e->baseVertex), slot = k / 25, at = k % 25;
          points.push_back({4 * (4 * node->x + int(slot & 3)) + int(at % 5), 4 * (4 * node->y + int(slot >> 2)) + int(at / 5)});
        }
        for (size_t p = 0; p + 2 < points.size(); p += 3) {
          const auto& a = points[p];
          const auto& b = points[p + 1];
          const auto& d = points[p + 2];
          area += 0.5 * ((b.first - a.first) * (d.second - a.second) - (b.second - a.second) * (d.first - a.first));
          for (auto [from, to] : {std::pair{a, b}, std::pair{b, d}, std::pair{d, a}}) ++edges[{std::min(from, to), std::max(from, to)}];
        }
      }
    }
    EXPECT_EQ(area, 32.0 * 32.0);
    for (const auto& [edge, uses] : edges) {
      const auto [a, b] = edge;
      const bool border = (a.first == b.first && (a.first == 0 || a.first == 32)) ||
                          (a.second == b.second && (a.second == 0 || a.second == 32));
      EXPECT_EQ(uses, border ? 1 : 2) << a.first << "," << a.second << " - " << b.first << "," << b.second;
    }
  }
  g_LowQualityRenderer = saved;
}

// Large nodes get their vertex buffer at their first draw: every node's box
// is filled at creation, only drawn nodes hold vertices, and those are the
// vertices a fill gives (also after a height change).
TEST_F(TerrainDevice, OnlyDrawnNodesMakeVertexBuffersWithTheFilledVertices) {
  MapArrays map(64, 64);
  auto t = map.Make();
  ASSERT_EQ(t->LargeNodes().size(), 16u);
  for (auto* node : t->LargeNodes()) {
    EXPECT_EQ(node->vertexBuffer, nullptr);
    EXPECT_LE(node->box.min.z, node->box.max.z);  // filled
    EXPECT_EQ(node->fillCount, 1);
  }
  auto drawAndCheck = [&]() {
    ASSERT_GT(t->CollectVisibleNodes(), 0);
    StartRecording();
    t->Render();
    auto* node = t->LargeNodes()[0];
    ASSERT_NE(node->vertexBuffer, nullptr);
    std::vector<uint8_t> expected(TERRAIN_LARGE_BYTES);
    const int32_t fills = node->fillCount;
    node->FillInto(expected.data());
    node->fillCount = fills;
    bool seen = false;
    for (const D3D9Event* e : Draws()) {
      if (!e->indexed || e->primitiveCount != 512u || e->state->stream != node->vertexBuffer) continue;
      const size_t at = e->state->streamOffset;
      ASSERT_LE(at + e->vertices.size(), expected.size());
      EXPECT_EQ(0, memcmp(e->vertices.data(), expected.data() + at, e->vertices.size()));
      seen = true;
    }
    EXPECT_TRUE(seen);
  };
  drawAndCheck();
  // Nodes outside the view (x or y of 2 and more) were never drawn.
  for (auto* node : t->LargeNodes()) {
    if (node->x >= 2 || node->y >= 2) {
      EXPECT_EQ(node->vertexBuffer, nullptr) << node->x << "," << node->y;
    }
  }
  // A height change refills the drawn node's buffer in place.
  map.altitudes[5 + 5 * 256] = 4600;
  t->InvalidateRegion(5, 5, 1, 1);
  t->Update();
  EXPECT_EQ(t->LargeNodes()[0]->fillCount, 2);
  drawAndCheck();
}

TEST_F(TerrainDevice, NodesNearTheCameraAreDrawnOnlyBySoftShadow) {
  ztest::WriteTextFile("terrain_data/efx/Soft.efx",
                       "float4x4 IN_WorldViewProj;\n"
                       "technique Terrain_base_ps20 { pass { ZEnable = true; } }\n"
                       "technique Terrain_base_ps20_SoftShadow { pass { ZEnable = true; } }\n");
  c_SHADER_TERRAIN::s_fileName = "Soft.efx";
  MapArrays map(8, 8);
  auto t = map.Make();
  g_TerrainView.cameraPosition = Vec4(10, 10, 5, 1);  // inside node (0, 0)
  ASSERT_EQ(t->CollectVisibleNodes(), 1);
  StartRecording();
  t->Render();
  auto draws = Draws();
  ASSERT_EQ(draws.size(), 4u);  // each node once
  int soft = 0;
  for (auto* node : t->GetVisibleNodes()) soft += node->softShadow;
  EXPECT_EQ(soft, 4);  // the whole 8 x 8 map lies within 1.5 x 160 of the camera
}

TEST_F(TerrainDevice, GrassLavaAndGlowPasses) {
  MapArrays map(8, 8);
  auto t = map.Make();
  TerrainSurfaceLayer grass{};
  grass.wave = 1;
  TerrainSurfaceLayer lava{};
  lava.lava = 1;
  lava.lavaColourA = 0xFF0000FF;
  t->SetCellSurfaceLayer(2, 2, &grass);
  t->SetCellSurfaceLayer(3, 2, &grass);
  t->SetCellSurfaceLayer(5, 5, &lava);
  ASSERT_EQ(t->CollectVisibleNodes(), 1);
  EXPECT_EQ(t->IsGrassVisible(), 0);
  StartRecording();
  t->Render();
  EXPECT_EQ(t->IsGrassVisible(), 1);
  EXPECT_EQ(Draws().size(), 4u + 1);  // base run and the lava cell
  StartRecording();
  t->RenderGrass();
  auto draws = Draws();
  ASSERT_EQ(draws.size(), 4u);  // two layers per grass cell
  for (auto* d : draws) EXPECT_EQ(d->primitiveCount, 32u);
  g_TerrainGrass = 0;
  StartRecording();
  t->RenderGrass();
  EXPECT_TRUE(Draws().empty());
  g_TerrainGrass = 1;
  g_TerrainView.reflection = 1;
  t->RenderGrass();
  EXPECT_TRUE(Draws().empty());
  g_TerrainView.reflection = 0;
  StartRecording();
  t->RenderGlow();
  EXPECT_EQ(Draws().size(), 4u);
}

TEST_F(TerrainDevice, CellsInViewAndSkyFollowTheLevelCamera) {
  c_LEVEL level;
  auto* camera = new c_ENTITY_CAMERA;
  level.SetCamera(camera);
  MapArrays map(32, 32);
  auto t = map.Make(&level);
  // Looking straight down at cell (16, 16) from close by: a small square of cells.
  camera->Setup(Vec4(16 * 24 + 12, 16 * 24 + 12, 60, 1), Vec4(0, 0, -1, 0), Vec4(0, 1, 0, 0), 1.0f, 45.0f, 1.0f, 1200.0f, 0);
  t->UpdateCellsInView();
  const int32_t* rect = t->GetViewRect();
  EXPECT_LE(rect[0], 16);
  EXPECT_GE(rect[2], 16);
  EXPECT_GT(rect[0], 10);
  EXPECT_LT(rect[2], 22);
  EXPECT_EQ(t->IsCellInView(16, 16), 1);
  EXPECT_EQ(t->IsCellInView(2, 2), 0);
  EXPECT_EQ(t->IsCellVisible(16, 16), 1);
  camera->GetViewProjection(g_TerrainView.viewProjection, 0);
  EXPECT_EQ(t->IsSkyVisible(), 0);  // only near cells far from the border
  // Looking away from the map: nothing in view.
  camera->Setup(Vec4(-500, -500, 60, 1), Vec4(-1, 0, 0, 0), Vec4(0, 0, 1, 0), 1.0f, 45.0f, 1.0f, 1200.0f, 0);
  t->UpdateCellsInView();
  EXPECT_EQ(rect[0], 32);
  EXPECT_EQ(rect[1], 32);
  EXPECT_EQ(rect[2], 0);
  EXPECT_EQ(rect[3], 0);
  // Looking upwards: the sky is always drawn.
  camera->Setup(Vec4(100, 100, 60, 1), Vec4(0, 0.6f, 0.8f, 0), Vec4(0, 0, 1, 0), 1.0f, 45.0f, 1.0f, 1200.0f, 0);
  EXPECT_EQ(t->IsSkyVisible(), 1);
  t.reset();
  level.SetCamera(nullptr);
  delete camera;
}

TEST_F(TerrainDevice, MissingBaseTechniqueSkipsTheDraw) {
  ztest::WriteTextFile("terrain_data/efx/NoBase.efx",
                       "float4x4 IN_WorldViewProj;\n"
                       "technique Terrain_glow { pass { ZEnable = true; } }\n");
  c_SHADER_TERRAIN::s_fileName = "NoBase.efx";
  MapArrays map(8, 8);
  auto t = map.Make();
  EXPECT_EQ(c_SHADER_TERRAIN::Technique(TT_BASE), nullptr);
  ASSERT_EQ(t->CollectVisibleNodes(), 1);
  StartRecording();
  t->Render();
  EXPECT_TRUE(Draws().empty());
  t->RenderGlow();
  EXPECT_EQ(Draws().size(), 4u);
}

TEST_F(TerrainDevice, GrassLayersUseTheTileTableAndTheWind) {
  g_TerrainAtmosphereHooks.windStrength = [] { return 12.0f; };
  MapArrays map(8, 8);
  auto t = map.Make();
  TerrainSurfaceLayer grass{};
  t->SetCellSurfaceLayer(2, 2, &grass);
  ASSERT_EQ(t->CollectVisibleNodes(), 1);
  t->Render();
  ID3DXEffect* effect = c_SHADER_TERRAIN::Effect();
  auto vec = [&](TerrainParam p) {
    D3DXVECTOR4 v{};
    effect->GetVector(c_SHADER_TERRAIN::Param(p), &v);
    return v;
  };
  const struct {
    uint8_t offset;
    int32_t wave;
    float tileU, tileV, layerX;
  } cases[] = {{3, 1, 0.5f, 0.0f, 0.5f}, {2, 0, 0.0f, 0.0f, 0.0f}, {0, 1, 0.5f, 0.0f, 0.5f}};
  for (const auto& c : cases) {
    t->GetCell(2, 2)->MutableLayer()->offsets[0] = c.offset;
    t->GetCell(2, 2)->MutableLayer()->wave = c.wave;
    t->RenderGrass();  // engine time 0: the second layer's offset is (0.5 a, 0, 2.4)
    const D3DXVECTOR4 tiles = vec(TP_GRASS_TILES), layer = vec(TP_GRASS_LAYER_OFFSET);
    EXPECT_EQ(tiles.z, c.tileU) << int(c.offset);
    EXPECT_EQ(tiles.w, c.tileV) << int(c.offset);
    EXPECT_NEAR(tiles.x, 0.5f / 24.01f, 1e-5f);
    EXPECT_FLOAT_EQ(layer.x, c.layerX) << int(c.offset);
    EXPECT_EQ(layer.z, 2.4f);
  }
  g_TerrainAtmosphereHooks = TerrainAtmosphereHooks{};
}

TEST_F(TerrainDevice, EngineTimeDrivesWaterScrollAndLavaPulse) {
  MapArrays map(8, 8);
  auto t = map.Make();
  c_WATER_PARAMS block{};
  block.field[WATER_FIELD_SCROLL_U].f = 0.5f;
  t->SetCellWater(1, 1, 4200, nullptr, nullptr, 0, 0, 0, 1, 1, 0, &block, 0, 0);
  TerrainSurfaceLayer lava{};
  lava.lava = 1;
  t->SetCellSurfaceLayer(5, 5, &lava);
  D3DInterface::BeginFrame(60);  // 2000 ms
  t->Update();
  EXPECT_FLOAT_EQ(t->GetCell(1, 1)->water->scrollU, 1.0f);
  EXPECT_EQ(t->GetCell(1, 1)->water->scrollV, 0.0f);
  D3DInterface::BeginFrame(75);  // 2500 ms: the top of the 5-second pulse
  ASSERT_EQ(t->CollectVisibleNodes(), 1);
  t->Render();
  D3DXVECTOR4 pulse{};
  c_SHADER_TERRAIN::Effect()->GetVector(c_SHADER_TERRAIN::Param(TP_GRASS_LAYER_OFFSET), &pulse);
  EXPECT_FLOAT_EQ(pulse.x, 1.0f);
  EXPECT_EQ(pulse.w, 0.0f);
}

TEST_F(TerrainDevice, DebugLinesBatchGridAndRectangle) {
  MapArrays map(16, 16);
  auto t = map.Make();
  StartRecording();
  const float a[3] = {0, 0, 0}, b[3] = {1, 1, 1};
  for (int k = 0; k < 512; ++k) t->AddDebugLine(a, b);
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0]->primitiveCount, 511u);
  t->FlushDebugLines();
  ASSERT_EQ(Draws().size(), 2u);
  EXPECT_EQ(Draws()[1]->primitiveCount, 1u);

  // Grid with a border of 2: red inner edges skip every fourth row and column.
  t->SetBorderWidth(2);
  t->SetGridOverlay(1);
  StartRecording();
  t->DrawGridOverlay();
  auto draws = Draws();
  ASSERT_GE(draws.size(), 3u);
  // Inner cells 2..13: top edges on 9 rows of 12 cells, left edges on 9 columns of 12, 4 segments each,
  // in full batches of 511.
  EXPECT_EQ(draws[0]->primitiveCount, 511u);
  EXPECT_EQ(draws[1]->primitiveCount, (9u * 12 + 9u * 12) * 4 - 511);

  t->SetDebugRect(1, 0, 0, 1, 4);
  d3dtest::Errors().clear();
  StartRecording();
  t->DrawDebugRect();
  EXPECT_EQ(d3dtest::Errors().size(), 1u);
  EXPECT_TRUE(Draws().empty());
  t->SetDebugRect(1, 0, 0, 3, 2);
  t->DrawDebugRect();
  EXPECT_EQ(Draws().size(), 4u);  // two squares, two triangles each

  t->AddEdgeMark(4, 0, -1);
  StartRecording();
  t->DrawEdgeMarks();
  ASSERT_EQ(Draws().size(), 1u);
  EXPECT_EQ(Draws()[0]->primitiveCount, 1u);  // only the line towards row 1
}

TEST_F(TerrainDevice, FogMapIsDrawnInTheMainViewOnlyAndRedrawnFromKeptLists) {
  MapArrays map(4, 4);
  auto t = map.Make();
  D3DTexture* target = D3DInterface::CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, 1, 0);
  ASSERT_NE(target, nullptr);
  g_TerrainView.fogMap = target;
  t->SetCellFog(1, 1, 0x00FF0000, 10, 1, 4096);
  g_MainViewFlag = 0;
  StartRecording();
  t->Update();
  EXPECT_TRUE(Draws().empty());
  EXPECT_EQ(t->FogDataChanged(), 1);
  g_MainViewFlag = 1;
  t->Update();
  auto draws = Draws();
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0]->primitiveCount, 2u);
  EXPECT_EQ(draws[0]->state->fvf, 0x144u);
  EXPECT_EQ(t->FogDataChanged(), 0);
  t->Update();
  EXPECT_EQ(Draws().size(), 1u);  // nothing changed: nothing drawn
  // After device loss the kept lists are drawn again.
  t->OnLostDevice();
  t->OnResetDevice();
  for (auto* node : t->LargeNodes()) node->fillCount = 0;
  t->Update();
  EXPECT_EQ(Draws().size(), 2u);
  EXPECT_EQ(t->LargeNodes()[0]->fillCount, 1);
  t->Update();
  EXPECT_EQ(t->LargeNodes()[0]->fillCount, 1);
  g_TerrainView.fogMap = nullptr;
  t.reset();
  target->Release();
}

TEST_F(TerrainDevice, BorderLineMapSizeAndGrassMaskFrames) {
  MapArrays map(64, 48);
  auto t = map.Make();
  ASSERT_NE(t->GetBorderLineMap(), nullptr);
  EXPECT_EQ(t->GetBorderLineMap()->width, 256);
  EXPECT_EQ(t->GetBorderLineMap()->height, 256);
  EXPECT_EQ(t->BorderLineOutOfDate(), 0);  // built in the first update
  t->SetCellWaterColours(1, 1, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(t->BorderLineOutOfDate(), 0);
  t->SetCellWater(1, 1, 4200, nullptr, nullptr, 0, 0, 0, 1, 1, 0, nullptr, 0, 0);
  EXPECT_EQ(t->BorderLineOutOfDate(), 1);
  EXPECT_EQ(t->BuildBorderLineMap(), 1);
  EXPECT_EQ(t->BuildBorderLineMap(), 0);

  D3DAnimatedTexture* mask = t->GetGrassMask();
  ASSERT_NE(mask, nullptr);
  ASSERT_EQ(mask->GetFrameCount(), 256);
  auto texel = [&](int frame) {
    D3DLOCKED_RECT locked{};
    IDirect3DTexture9* tex = mask->GetFrame(frame)->GetD3DTexture();
    EXPECT_EQ(tex->LockRect(0, &locked, nullptr, 0), D3D_OK);
    const uint8_t v = static_cast<uint8_t*>(locked.pBits)[0];
    tex->UnlockRect(0);
    return v;
  };
  EXPECT_EQ(texel(255), 255);
  EXPECT_EQ(texel(0), 7);
  EXPECT_EQ(texel(2), 255);  // the top neighbour shares the kind
}

TEST_F(TerrainDevice, DamagedGrassMaskSourceIsReportedAndFramesStayWhite) {
  std::vector<uint8_t> grey(GRASS_SOURCE_WIDTH * GRASS_SOURCE_HEIGHT, 3);
  auto file = WriteGrassMaskSource(grey.data(), 8, false);
  file[18] = 100;  // width
  ztest::WriteFile("terrain_data/textures/Grasses/GrassMaskSource.bmp", file);
  MapArrays map(4, 4);
  auto t = map.Make();
  EXPECT_TRUE(d3dtest::Contains(d3dtest::Errors(), "Must be 128x64 bitmap !"));
  D3DLOCKED_RECT locked{};
  IDirect3DTexture9* tex = t->GetGrassMask()->GetFrame(0)->GetD3DTexture();
  ASSERT_EQ(tex->LockRect(0, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(static_cast<uint8_t*>(locked.pBits)[0], 255);
  tex->UnlockRect(0);
}

// Texture-selection bytes and layer indices come from level files: one past
// the set's names falls back to the first texture instead of wrapping into
// another layer's texture.
TEST_F(TerrainDevice, LayerIndicesPastTheTextureNamesUseTheFirstTexture) {
  for (const char* name : {"a", "b", "c"}) WriteLayerTexture(name);
  MapArrays map(4, 4);
  TerrainTextureSet set;
  set.names = {"terrains/a.dds", "terrains/b.dds", "terrains/c.dds"};
  auto t = std::make_unique<c_TERRAIN>(nullptr, 4, 4, set, map.Arrays());
  D3DAnimatedTexture* frames = t->GetTextureSet();
  ASSERT_NE(frames, nullptr);
  ASSERT_EQ(frames->GetFrameCount(), 3);
  for (int k = 0; k < 3; ++k) ASSERT_NE(frames->GetFrame(k), nullptr);
  struct Case {
    const char* what;
    uint32_t index;
    int frame;
  } cases[] = {
      {"first", 0, 0}, {"last", 2, 2}, {"one past", 3, 0}, {"selection byte 255", 255, 0}, {"negative layer", 0xFFFFFFFFu, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(t->LayerTexture(c.index), frames->GetFrame(c.frame)) << c.what;
  // A damaged selection word and lava layer still draw.
  map.selection[0] = 0xFFFFFF00u;
  TerrainSurfaceLayer lava{};
  lava.texture = 1000;
  lava.lava = 1;
  t->SetCellSurfaceLayer(1, 1, &lava);
  ASSERT_EQ(t->CollectVisibleNodes(), 1);
  StartRecording();
  t->Render();
  EXPECT_FALSE(Draws().empty());
  TerrainTextureSet none;
  t->SetTextureSet(none);
  EXPECT_EQ(t->LayerTexture(0), nullptr);
}

TEST(TerrainTool, WritesSourcesTheReaderAcceptsAndRefusesJunk) {
  const std::string tool = ztest::ToolPath("terrain");
  const std::string dir = ztest::TempDir();
  ASSERT_EQ(ztest::RunCommand(tool + " grassmask " + dir + "/mask24.bmp --bits 24 --top-down"), 0);
  ASSERT_EQ(ztest::RunCommand(tool + " whitemask " + dir + "/white.bmp"), 0);
  for (const char* name : {"/mask24.bmp", "/white.bmp"}) {
    const auto bytes = ztest::ReadFile(dir + name);
    std::vector<uint8_t> out(GRASS_SOURCE_WIDTH * GRASS_SOURCE_HEIGHT);
    EXPECT_EQ(ParseGrassMaskSource(bytes.data(), bytes.size(), out.data(), nullptr), 1) << name;
  }
  ztest::WriteFile("junk.bmp", std::vector<uint8_t>(300, 0x42));
  std::string output;
  EXPECT_EQ(ztest::RunCommand(tool + " check " + dir + "/junk.bmp 2>&1", &output), 1);
  EXPECT_NE(output.find("error"), std::string::npos);
  EXPECT_EQ(ztest::RunCommand(tool + " grassmask " + dir + "/x.bmp --bits 16 2>/dev/null"), 1);
}

}  // namespace terrain_render_test
