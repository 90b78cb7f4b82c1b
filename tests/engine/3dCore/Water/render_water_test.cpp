// Terrain water in a renderer frame: the terrain's visible water cells reach
// the renderer through the mirror adapters and are drawn by the mirrors' own
// water shaders.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/3dCore/Terrain/entity_mirror.h"
#include "engine/3dCore/Water/render_water.h"
#include "engine/3dCore/Water/shader_water.h"
#include "engine/3dCore/Water/water_waves.h"
#include "tests/engine/3dCore/Render/render_support.h"
#include "tests/engine/3dCore/Terrain/terrain_fixture.h"

namespace render_water_test {

// Runs terrain water through whole renderer frames and checks which surfaces are submitted, how
// the renderer sorts them and which get drawn. The fixture writes the shader sources under the
// test's root, installs the water hooks and replaces the last step, the draw, with one that
// records the mirror in g_drawn. Its terrain hook starts a fresh submission and has the terrain
// hand its water to WaterSubmitSurface. A test fills terrain first and then calls LevelFrame,
// which takes the cells all the way to the recorder.
std::string ReadSource(const std::string& rel) {
  std::ifstream in(std::string(Z_SOURCE_DIR) + "/" + rel, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Filled by the draw hook in call order. Besides the clear in SetUp, a test that runs a second
// frame must empty it, or the first frame's mirrors are counted again.
std::vector<c_ENTITY_MIRROR*> g_drawn;

class TerrainWaterFrame : public rendertest::RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    const std::string rel = root.substr(ztest::TempDir().size() + 1);
    for (const char* f : {"Standard.vsh", "Lava_Reflection.vsh"})
      ztest::WriteTextFile(rel + "/vs/materials/Water/" + f, ReadSource(std::string("data/water/") + f));
    for (const char* f : {"Normal.psh", "Normal_20.psh", "Lava_Reflection.psh"})
      ztest::WriteTextFile(rel + "/ps/materials/Water/" + f, ReadSource(std::string("data/water/") + f));
    WriteEffect("lava_shader.efx", ReadSource("data/water/lava_shader.efx"));
    WaterShaderInstallHooks();
    // Set after the install call, so the recorder is the hook in force whatever that call put
    // there.
    g_WaterShaderHooks.drawSurface = [](c_ENTITY_MIRROR* m, DWORD) { g_drawn.push_back(m); };
    g_drawn.clear();
    c_WATER_WAVES_MANAGER::Create();
    // As the level view hands the terrain to the renderer.
    g_RendererTerrainHooks.submitVisibleWater = [](c_LEVEL_TERRAIN* t, const c_MATRIX& vp) {
      g_TerrainView.viewProjection = vp;
      g_TerrainView.addWaterObject = WaterSubmitSurface;
      // Must come before the cells are submitted, so that the count starts afresh with this frame.
      WaterBeginSurfaceSubmission();
      static_cast<c_TERRAIN*>(t)->SubmitVisibleWater();
    };
  }
  void TearDown() override {
    // The terrain goes first, while the waves manager and the hooks its water was made with are
    // still in place.
    terrain.reset();
    WaterBeginSurfaceSubmission();
    g_RendererTerrainHooks = RendererTerrainHooks{};
    g_TerrainView.addWaterObject = nullptr;
    g_TerrainView.viewProjection.SetIdentity();
    c_WATER_WAVES_MANAGER::Destroy();
    g_WaterShaderHooks = WaterShaderHooks{};
    g_WaterShaderHooks.drawSurface = [](c_ENTITY_MIRROR* m, DWORD) { m->Draw(); };
    g_WaterMaterialHooks = WaterMaterialHooks{};
    g_MaterialHooks.createWaterShader = nullptr;
    RenderTest::TearDown();
  }
  void LevelFrame() {
    // Above the 8 x 8 cell map's centre, seeing all of it.
    camera.Setup(Vec4(96, 90, 400), Vec4(0, 0, -1), Vec4(0, 1, 0), 1.0f, 60.0f, 1.0f, 1000.0f, 0);
    camera.SetUseTarget(1);
    camera.SetTarget(96, 96, 0, 0);
    r->ResetScene();
    r->SetScene(&camera, nullptr, terrain.get(), &visible, nullptr);
    r->PrepareFrame();
    r->RenderFrame();
  }
  terraintest::MapArrays map{8, 8};
  std::unique_ptr<c_TERRAIN> terrain;
};

TEST_F(TerrainWaterFrame, VisibleWaterCellsAreDrawnByTheirWaterShaders) {
  terrain = map.Make();
  terrain->SetCellWater(1, 1, 4200, "water/wave.dds", nullptr, 0.1f, 0.3f, 0.6f, 1, 0, 0, nullptr, 0, 0);
  terrain->SetCellWater(2, 1, 4200, "water/wave.dds", nullptr, 0.1f, 0.3f, 0.6f, 1, 0, 0, nullptr, 0, 0);
  terrain->SetCellWater(5, 5, 4300, "water/lava1.dds", "water/lava2.dds", 1, 0.5f, 0, 1, 0, 0, nullptr, 1, 0);
  c_ENTITY_MIRROR* pool = terrain->GetCell(1, 1)->water;
  c_ENTITY_MIRROR* lava = terrain->GetCell(5, 5)->water;
  ASSERT_NE(pool->Material(), nullptr);
  EXPECT_EQ(pool->Material(), terrain->GetCell(2, 1)->water->Material());  // shared per pair of names

  LevelFrame();
  EXPECT_EQ(WaterSubmittedSurfaceCount(), 3);
  EXPECT_EQ(r->m_waterCount, 2);
  ASSERT_EQ(r->m_unreflectedWater.size(), 1u);  // effect lava is never reflected
  // The cast is unchecked and relies on the entry being an adapter made by the water submission;
  // the size assertion above guards the index.
  auto* adapter = static_cast<c_MIRROR_RENDER_WATER*>(r->m_unreflectedWater[0]);
  EXPECT_EQ(adapter->Mirror(), lava);
  EXPECT_EQ(adapter->GetWaterShader(), static_cast<c_SHADER*>(lava->Material()));
  EXPECT_EQ(adapter->GetLavaType(), 1);
  EXPECT_FLOAT_EQ(adapter->GetSurfaceHeight(), lava->Height());
  std::vector<c_ENTITY_MIRROR*> expected = {pool, terrain->GetCell(2, 1)->water, lava};
  // Both lists are sorted by address, so draw order does not matter, yet a surface drawn twice
  // would still fail with four entries against three.
  std::sort(g_drawn.begin(), g_drawn.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(g_drawn, expected);

  // The next frame drops the previous adapters; removed water is not drawn.
  g_drawn.clear();
  terrain->RemoveCellWater(5, 5);
  LevelFrame();
  EXPECT_EQ(WaterSubmittedSurfaceCount(), 2);
  EXPECT_TRUE(r->m_unreflectedWater.empty());
  EXPECT_EQ(g_drawn.size(), 2u);
}

// The submission calls are made directly, because no frame can run once the renderer is gone. A
// real surface and a null one must both leave the count at 0.
TEST_F(TerrainWaterFrame, WithoutARendererNothingIsSubmitted) {
  terrain = map.Make();
  terrain->SetCellWater(1, 1, 4200, nullptr, nullptr, 0, 0, 0, 1, 0, 0, nullptr, 0, 0);
  c_RENDERER::Destroy();
  WaterBeginSurfaceSubmission();
  WaterSubmitSurface(terrain->GetCell(1, 1)->water);
  WaterSubmitSurface(nullptr);
  EXPECT_EQ(WaterSubmittedSurfaceCount(), 0);
}

}  // namespace render_water_test
