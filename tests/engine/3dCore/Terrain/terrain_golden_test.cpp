// The 64 x 64 demo terrain (heights from the demo level's own height picture,
// its pond and grass patch) with water cells, grass and the debug grid,
// drawn on OpenGL from a fixed camera and compared with a kept picture.
// Z_UPDATE_GOLDEN=1 rewrites the picture.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Level/level.h"
#include "engine/3dCore/Terrain/terrain_effect.h"
#include "platform/d3d9/d3d9_shader.h"
#include "platform/d3d9/d3dx9_image.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"
#include "tests/engine/3dCore/Terrain/terrain_fixture.h"
#include "tests/support/test_support.h"

namespace terrain_golden_test {

constexpr int kWidth = 256, kHeight = 192;

// The sun is constant and the setters do nothing, so no call made while drawing can change the
// light the kept picture was drawn with.
struct SunnyAtmosphere : c_LEVEL_ATMOSPHERE {
  void FrameStep() override {}
  void SetFogRange(float, float) override {}
  void SetEnabled(int32_t) override {}
  void SetSunDirection(const c_VECTOR4&) override {}
  c_VECTOR4 GetSunDirection() override { return Vec4(-0.4f, -0.5f, 0.77f, 0); }  // towards the sun
  c_VECTOR4 GetSunAmbient() override { return Vec4(0.35f, 0.35f, 0.4f, 1); }
  c_VECTOR4 GetSunDiffuse() override { return Vec4(0.8f, 0.78f, 0.7f, 1); }
  void SetSunAmbient(const c_VECTOR4&) override {}
  void SetSunDiffuse(const c_VECTOR4&) override {}
  void SetSkySuppressed(int32_t) override {}
  void OnLostDevice() override {}
  void OnResetDevice() override {}
};

// The demo level's height picture, stretched over the samples as the level tool does.
bool LoadDemoHeights(terraintest::MapArrays* map) {
  std::ifstream in(std::string(Z_SOURCE_DIR) + "/data/levels/test64_heights.pgm");
  std::string magic, line;
  in >> magic;
  // P2 is the plain text form of PGM. A file that cannot be opened leaves magic empty and fails
  // here too.
  if (magic != "P2") return false;
  // Ends the magic line first, so that the loop can look at the start of each following line and
  // skip comments and blank lines before the sizes.
  std::getline(in, line);
  while (in.peek() == '#' || in.peek() == '\n') std::getline(in, line);
  int pw = 0, ph = 0, maxValue = 0;
  in >> pw >> ph >> maxValue;
  if (pw <= 0 || ph <= 0 || maxValue <= 0) return false;
  std::vector<int> pixels(static_cast<size_t>(pw) * ph);
  for (int& p : pixels) in >> p;
  // A file with too few numbers puts the stream in a failed state, and the map keeps the heights
  // it had.
  if (!in) return false;
  const int sw = 4 * map->width, sh = 4 * map->height;
  map->SetHeights([&](int32_t i, int32_t j) {
    // Nearest pixel without blending. Multiplying before dividing keeps the index exact and below
    // the picture size: with 256 samples over a 64 pixel row, sample 255 reads pixel 255 * 64 /
    // 256 = 63.
    const int p = pixels[static_cast<size_t>(j * ph / sh) * pw + i * pw / sw];
    // Black gives 4096, the fixture's default height, and the brightest value gives 4096 + 8192 =
    // 12288, which fits 16 bits.
    return static_cast<uint16_t>(4096 + 8192 * p / maxValue);
  });
  return true;
}

// Transforms the position by the matrix in c0 to c3 and gives each vertex the constant colour in
// c8. Returns null if assembling or creating fails; otherwise the caller owns the reference and
// must release it.
IDirect3DVertexShader9* LineShader(IDirect3DDevice9* device) {
  const char text[] = "vs.1.1\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oD0, c8\n";
  ID3DXBuffer* code = nullptr;
  IDirect3DVertexShader9* shader = nullptr;
  if (SUCCEEDED(D3DXAssembleShader(text, sizeof(text) - 1, nullptr, nullptr, 0, &code, nullptr)) && code)
    device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
  if (code) code->Release();
  return shader;
}

IDirect3DPixelShader9* ColourShader(IDirect3DDevice9* device) {
  const char text[] = "ps.1.1\nmov r0, v0\n";
  ID3DXBuffer* code = nullptr;
  IDirect3DPixelShader9* shader = nullptr;
  if (SUCCEEDED(D3DXAssembleShader(text, sizeof(text) - 1, nullptr, nullptr, 0, &code, nullptr)) && code)
    device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
  if (code) code->Release();
  return shader;
}

class TerrainGolden : public d3dtest::EngineDeviceTest {};

TEST_F(TerrainGolden, DemoTerrainWithWaterGrassAndGridMatchesThePicture) {
  if (Create(D3D9_BACKEND_OPENGL, kWidth, kHeight) != 1) GTEST_SKIP() << "no OpenGL device";
  const std::string demo = std::string(Z_TOOLS_DIR) + "/../demo";
  EngineSettings::Create();
  EngineSettings::SetDataPath(demo.c_str());
  g_LevelPartHooks.createAtmosphere = [](const char*) -> c_LEVEL_ATMOSPHERE* { return new SunnyAtmosphere; };
  {
    // This scope ends the terrain and then the level before the hooks are reset and the settings
    // destroyed below.
    c_LEVEL level;
    level.CreateAtmosphere("demo");
    terraintest::MapArrays map(64, 64);
    ASSERT_TRUE(LoadDemoHeights(&map));
    for (size_t k = 0; k < map.colours.size(); ++k) map.colours[k] = 0x00E0D8C0;
    TerrainTextureSet set;
    set.names = {"terrain/ground.dds", "terrain/grass.dds"};
    c_TERRAIN terrain(&level, 64, 64, set, map.Arrays());
    ASSERT_NE(c_SHADER_TERRAIN::Effect(), nullptr);
    // The demo level's pond and grass patch.
    for (int y = 28; y <= 33; ++y)
      for (int x = 28; x <= 33; ++x)
        terrain.SetCellWater(x, y, 5600, nullptr, nullptr, 0.1f, 0.3f, 0.6f, 1.0f, 20, 1, nullptr, 0, 0);
    // The other fields start at zero. Texture 1 is the place of terrain/grass.dds in set.names,
    // counted from zero.
    TerrainSurfaceLayer grass{};
    grass.texture = 1;
    for (int y = 40; y <= 44; ++y)
      for (int x = 20; x <= 30; ++x) terrain.SetCellSurfaceLayer(x, y, &grass);
    terrain.SetGridOverlay(1);
    terrain.SetBorderWidth(4);
    terrain.Update();

    IDirect3DDevice9* device = D3DInterface::GetDevice();
    IDirect3DVertexShader9* vs = LineShader(device);
    IDirect3DPixelShader9* ps = ColourShader(device);
    ASSERT_NE(vs, nullptr);
    ASSERT_NE(ps, nullptr);
    c_MATRIX view, projection;
    // Eye and target share x = 768, so the camera looks straight along y, with z up. The eye and
    // the far distance are repeated in g_TerrainView below and must be changed together with these
    // lines.
    view.SetLookAt(768, -350, 900, 768, 760, 0, 0, 0, 1);
    projection.SetPerspective(55.0f, static_cast<float>(kWidth) / kHeight, 50.0f, 4000.0f);
    g_TerrainView.viewProjection.Multiply(projection, view);
    g_TerrainView.worldViewProjection = g_TerrainView.viewProjection;
    g_TerrainView.cameraPosition = Vec4(768, -350, 900, 1);
    g_TerrainView.farPlane = 4000.0f;
    g_TerrainView.lineVertexShader = vs;
    g_TerrainView.colourPixelShader = ps;

    D3DInterface::BeginFrame(1);
    D3DInterface::BeginScene(1);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF406080, 1.0f, 0);
    // The depth states are set here so that the picture does not hang on what an earlier draw
    // left. With LESS, the clear to 1.0 above lets the first surface at each pixel pass.
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
    // Has to come before Render: it picks the nodes to draw and returns 0 when none is in view.
    ASSERT_EQ(terrain.CollectVisibleNodes(), 1);
    terrain.Render();
    terrain.RenderGrass();
    D3DInterface::EndScene(0);
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    ASSERT_EQ(D3DInterface::GetPixels(0, 0, kWidth - 1, kHeight - 1, pixels.data()), 1);
    // g_TerrainView is global and outlives this test, so its shader pointers are cleared before
    // the shaders are released.
    g_TerrainView.lineVertexShader = nullptr;
    g_TerrainView.colourPixelShader = nullptr;
    g_TerrainView.viewProjection.SetIdentity();
    g_TerrainView.worldViewProjection.SetIdentity();
    vs->Release();
    ps->Release();

    const std::string golden = std::string(Z_SOURCE_DIR) + "/tests/engine/3dCore/Terrain/golden/demo_terrain.png";
    // Setting the variable to any value is enough. The new picture is then read back and compared
    // like a kept one, so an update run also checks the encoding round trip.
    if (std::getenv("Z_UPDATE_GOLDEN")) {
      std::vector<uint8_t> png;
      ASSERT_TRUE(d3dximg::EncodePNG(reinterpret_cast<const uint8_t*>(pixels.data()), kWidth, kHeight, &png));
      ztest::WriteFile("demo_terrain.png", png);
      std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    const auto bytes = ztest::ReadFile(golden);
    d3dximg::Image image;
    ASSERT_EQ(d3dximg::DecodePNG(bytes.data(), bytes.size(), &image), D3D_OK);
    // The loop below indexes the decoded bytes by the drawn picture's size, so both sizes must
    // agree first.
    ASSERT_EQ(image.width, static_cast<uint32_t>(kWidth));
    ASSERT_EQ(image.height, static_cast<uint32_t>(kHeight));
    std::vector<uint8_t> bgra;
    ASSERT_TRUE(d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), kWidth, kHeight, &bgra));
    int off = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
      const uint32_t p = pixels[i];
      int worst = 0;
      // Channel 0 is blue in the low byte of the pixel and the first byte of the BGRA data; alpha
      // is left out. A pixel counts once by its worst channel: differences of 10, 30 and 5 give
      // 30, which is over 24.
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(static_cast<int>((p >> (8 * c)) & 0xFF) - bgra[4 * i + c]));
      off += worst > 24;
    }
    // 256 * 192 / 100 is 491, so at most 490 pixels may differ.
    EXPECT_LT(off, static_cast<int>(pixels.size() / 100)) << "pixels off by more than 24 levels";
  }
  // The hooks are global too; without this, later tests would still get the fixed sun.
  g_LevelPartHooks = LevelPartHooks{};
  EngineSettings::Destroy();
}

}  // namespace terrain_golden_test
