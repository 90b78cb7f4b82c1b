// The terrain baked to a picture: the processor resample, the water tints,
// the effect holder and the bake's steps on the null device, and the 128 x
// 128 picture on OpenGL against a kept one (Z_UPDATE_GOLDEN=1 rewrites it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Terrain/terrain_bake.h"
#include "engine/3dCore/Terrain/terrain_lightmap.h"
#include "platform/d3d9/d3dx9_image.h"
#include "tests/engine/3dCore/D3DInterface/d3d_engine_support.h"
#include "tests/engine/3dCore/Terrain/terrain_fixture.h"
#include "tests/support/test_support.h"

namespace terrain_bake_test {

using terraintest::MapArrays;

// Each source texel holds its own row and column, so a result shows exactly which texel was read.
// Those values leave the top byte 0, so an alpha of 0xFF can only have been put there by the
// resample.
TEST(TerrainBake, ResampleTakesTheNearestTexel) {
  // 512 x 512 to 128 x 128: row 4i, column 4k; alpha forced opaque.
  std::vector<uint32_t> big(512 * 512);
  for (uint32_t y = 0; y < 512; ++y)
    for (uint32_t x = 0; x < 512; ++x) big[y * 512 + x] = y << 12 | x;
  std::vector<uint32_t> small(128 * 128, 0);
  for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}) {
    // Pitches are in bytes: 512 texels of 4 bytes make 2048, and 128 make 512.
    ASSERT_EQ(TerrainBakeResample(reinterpret_cast<uint8_t*>(big.data()), 2048, 512, 512, f,
                                  reinterpret_cast<uint8_t*>(small.data()), 512, 128, 128), 1);
    // The steps of 17 and 13 spread the checks over the picture without testing every texel.
    // Target row 17, for example, must come from source row 68.
    for (uint32_t i = 0; i < 128; i += 17)
      for (uint32_t k = 0; k < 128; k += 13) EXPECT_EQ(small[i * 128 + k], 0xFF000000u | (4 * i) << 12 | 4 * k);
  }
  // Stretching a 3 x 2 picture over 7 x 5 texels (target rows padded).
  const uint32_t tiny[6] = {1, 2, 3, 4, 5, 6};
  // Rows are 8 texels long but only 7 are written; the eighth keeps the filler, which would expose
  // a write past the width.
  std::vector<uint32_t> out(8 * 5, 0xDEADBEEF);
  ASSERT_EQ(TerrainBakeResample(reinterpret_cast<const uint8_t*>(tiny), 12, 3, 2, D3DFMT_X8R8G8B8,
                                reinterpret_cast<uint8_t*>(out.data()), 32, 7, 5), 1);
  // Integer division picks the source texel. The last one, i = 4 and k = 6, reads row 4 * 2 / 5 =
  // 1 and column 6 * 3 / 7 = 2, which holds the value 6.
  for (int i = 0; i < 5; ++i) {
    for (int k = 0; k < 7; ++k)
      EXPECT_EQ(out[i * 8 + k], 0xFF000000u | tiny[(i * 2 / 5) * 3 + k * 3 / 7]) << i << "," << k;
    EXPECT_EQ(out[i * 8 + 7], 0xDEADBEEFu) << "the row's padding stays";
  }
}

// Each channel is shifted up and its low bits stay 0 instead of repeating the high ones, so full
// white becomes F8FCF8 and not FFFFFF. For 0x8410 the channels are 16, 32 and 16, and 16 * 8, 32 *
// 4 and 16 * 8 all give 0x80.
TEST(TerrainBake, SixteenBitTexelsExpandWithZeroLowBits) {
  struct Case {
    uint16_t in;
    uint32_t out;
  } cases[] = {{0x8410, 0xFF808080}, {0xFFFF, 0xFFF8FCF8}, {0x0000, 0xFF000000}, {0xF800, 0xFFF80000},
               {0x07E0, 0xFF00FC00}, {0x001F, 0xFF0000F8}};
  for (const Case& c : cases) {
    EXPECT_EQ(TerrainBakeExpand565(c.in), c.out) << std::hex << c.in;
    uint32_t texel = 0;
    // The same value goes through a 1 x 1 resample, so the helper and the resample cannot drift
    // apart.
    ASSERT_EQ(TerrainBakeResample(reinterpret_cast<const uint8_t*>(&c.in), 2, 1, 1, D3DFMT_R5G6B5,
                                  reinterpret_cast<uint8_t*>(&texel), 4, 1, 1), 1);
    EXPECT_EQ(texel, c.out);
  }
}

// A refusal returns 0 and must come before the first write: the target is filled with 7 and has to
// stay so. A short row means 4 bytes of pitch where two 32-bit texels need 8, and a negative
// height counts as empty.
TEST(TerrainBake, ResampleRefusesWhatItCannotRead) {
  const uint32_t source[4] = {1, 2, 3, 4};
  struct Case {
    const char* name;
    D3DFORMAT format;
    int32_t sourcePitch, w, h, targetPitch, W, H;
  } cases[] = {
      {"16-bit ARGB", D3DFMT_A4R4G4B4, 8, 2, 2, 8, 2, 2},
      {"DXT", D3DFMT_DXT1, 8, 2, 2, 8, 2, 2},
      {"empty source", D3DFMT_A8R8G8B8, 8, 0, 2, 8, 2, 2},
      {"empty target", D3DFMT_A8R8G8B8, 8, 2, 2, 8, 2, -1},
      {"short source row", D3DFMT_A8R8G8B8, 4, 2, 2, 8, 2, 2},
      {"short target row", D3DFMT_A8R8G8B8, 8, 2, 2, 4, 2, 2},
  };
  for (const Case& c : cases) {
    // Filled anew for each case, so a write in one cannot hide in the next.
    uint32_t target[4] = {7, 7, 7, 7};
    EXPECT_EQ(TerrainBakeResample(reinterpret_cast<const uint8_t*>(source), c.sourcePitch, c.w, c.h, c.format,
                                  reinterpret_cast<uint8_t*>(target), c.targetPitch, c.W, c.H), 0) << c.name;
    for (uint32_t t : target) EXPECT_EQ(t, 7u) << c.name;
  }
}

// Types 1 and 2 share the lava tint, while 0 and 3 share the water tint. The comparison is exact,
// so the constants must be the same floats and not just close ones.
TEST(TerrainBake, WaterAndLavaTints) {
  const float water[4] = {0.25f, 0.5f, 1.0f, 0.33f}, lava[4] = {0.6f, 0.0f, 0.0f, 0.5f};
  const struct {
    int32_t type;
    const float* tint;
  } cases[] = {{0, water}, {1, lava}, {2, lava}, {3, water}};
  for (const auto& c : cases) {
    float out[4];
    TerrainBakeBlendColour(c.type, out);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], c.tint[k]) << c.type;
  }
}

// SetUp makes no device. Each test first calls Create with the backend it wants and then Prepare,
// which needs that device for its textures.
class BakeDevice : public d3dtest::EngineDeviceTest {
 protected:
  void SetUp() override {
    EngineDeviceTest::SetUp();
    g_TerrainLightmapView = TerrainLightmapView{};
    g_TerrainBakeOff = 0;
    g_FirstLoadableMipLevelTerrain = 0;
  }
  void TearDown() override {
    // The view is cleared first, since its bakeTarget still points at the canvas that is released
    // below. The textures then go before the base class takes its own state down.
    g_TerrainLightmapView = TerrainLightmapView{};
    g_TerrainBakeOff = 0;
    g_FirstLoadableMipLevelTerrain = 0;
    if (canvas) canvas->Release();
    if (target) target->Release();
    EngineSettings::Destroy();
    EngineDeviceTest::TearDown();
  }
  // Demo data, blur target B and a target of the given format and size.
  void Prepare(D3DFORMAT format, int32_t size) {
    EngineSettings::Create();
    EngineSettings::SetDataPath((std::string(Z_TOOLS_DIR) + "/../demo").c_str());
    // The canvas is always 512 x 512 in 16 bits, whatever the size and format of the target.
    canvas = D3DInterface::CreateTexture(512, 512, 0, 0, D3DFMT_R5G6B5, 1, 0);
    ASSERT_NE(canvas->GetD3DTexture(), nullptr);
    g_TerrainLightmapView.bakeTarget = canvas;
    target = D3DInterface::CreateTexture(size, size, 0, 0, format, 0, 0);
    ASSERT_NE(target->GetD3DTexture(), nullptr);
  }
  // For 32-bit targets only. Rows are copied one at a time because the pitch may be larger than
  // the width times 4. If the lock fails the result is empty, so a caller that indexes it must
  // check the size first.
  std::vector<uint32_t> Target() {
    std::vector<uint32_t> out;
    D3DLOCKED_RECT locked{};
    if (FAILED(target->GetD3DTexture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY))) return out;
    for (int32_t y = 0; y < target->height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
      out.insert(out.end(), row, row + target->width);
    }
    target->GetD3DTexture()->UnlockRect(0);
    return out;
  }
  // The pixels are handed over as 32-bit values without row padding, so this too suits 32-bit
  // targets only.
  void FillTarget(uint32_t value) {
    std::vector<uint32_t> fill(static_cast<size_t>(target->width) * target->height, value);
    target->CopyPixels(fill.data(), nullptr);
  }
  // The pointers lead into the recording itself, so they hold only until it is cleared or more
  // events are added.
  std::vector<const D3D9Event*> Draws() {
    std::vector<const D3D9Event*> out;
    for (const auto& e : Record().events)
      if (e.kind == D3D9_EVENT_DRAW) out.push_back(&e);
    return out;
  }
  // Null until Prepare has run, which TearDown relies on. A test that releases the textures itself
  // must set both back to null.
  D3DTexture* canvas = nullptr;
  D3DTexture* target = nullptr;
};

// All terrains share one effect, and LoadCount tells how many hold it: two terrains give 2. The
// inner block ends their lives, after which the count must be 0 and the effect gone.
TEST_F(BakeDevice, HolderLoadsOnceAndFollowsTheDevice) {
  ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
  Prepare(D3DFMT_A8R8G8B8, 64);
  MapArrays map(4, 4);
  {
    auto first = map.Make();
    auto second = map.Make();
    EXPECT_EQ(c_TERRAIN_TEX::LoadCount(), 2);
    ASSERT_NE(c_TERRAIN_TEX::Effect(), nullptr);
    EXPECT_NE(c_TERRAIN_TEX::TechniqueHandle(c_TERRAIN_TEX::RENDER_MAIN), nullptr);
    EXPECT_NE(c_TERRAIN_TEX::TechniqueHandle(c_TERRAIN_TEX::RENDER_MAIN_WL), nullptr);
    for (int p = 0; p < c_TERRAIN_TEX::PARAM_COUNT; ++p)
      EXPECT_NE(c_TERRAIN_TEX::Parameter(static_cast<c_TERRAIN_TEX::Param>(p)), nullptr) << p;
    // Reloading must not count as another holder; otherwise the count would never come back to 0
    // when the terrains go.
    first->ReloadEffects();
    EXPECT_EQ(c_TERRAIN_TEX::LoadCount(), 2);
    first->OnLostDevice();
    first->OnResetDevice();
    // The effect's own reaction cannot be seen from here, so the logged warnings serve as proof
    // that both device calls reached it.
    EXPECT_TRUE(d3dtest::Contains(d3dtest::Warnings(), "c_TERRAIN_TEX=>m_Effect->OnLostDevice();"));
    EXPECT_TRUE(d3dtest::Contains(d3dtest::Warnings(), "c_TERRAIN_TEX=>m_Effect->OnResetDevice();"));
  }
  EXPECT_EQ(c_TERRAIN_TEX::LoadCount(), 0);
  EXPECT_EQ(c_TERRAIN_TEX::Effect(), nullptr);
}

// The highest mip level is 10 less the reduction and never below 0: reductions of 0, 2 and 12 give
// 10, 8 and 0.
TEST_F(BakeDevice, PaintsNodesThenWaterWithSmallMipLevels) {
  ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
  Prepare(D3DFMT_X8R8G8B8, 128);
  // With 4 cells to a big node's side, 8 x 8 cells make 2 x 2 nodes, the 4 node draws expected
  // below.
  MapArrays map(8, 8);
  auto terrain = map.Make();
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  struct Case {
    int32_t mipReduction;
    DWORD maxMip;
    int water;
  } cases[] = {{0, 10, 0}, {2, 8, 3}, {12, 0, 3}};
  for (const Case& c : cases) {
    // The terrain is shared by all cases and keeps its water, so the case without water has to run
    // first. The last case sets the same three cells again, and the count stays 3.
    if (c.water)
      for (int x = 2; x < 5; ++x) terrain->SetCellWater(x, 6, 4300, nullptr, nullptr, 1, 1, 1, 1, 0, 0, nullptr, x == 4, 0);
    g_FirstLoadableMipLevelTerrain = c.mipReduction;
    // A pattern the bake would not produce, so the black found at the end must have been written
    // by it.
    FillTarget(0x12345678);
    D3D9_ClearRecording(device);
    terrain->RenderToTexture(target);
    EXPECT_TRUE(d3dtest::Errors().empty()) << d3dtest::Errors().front();
    int nodes = 0, squares = 0;
    for (const D3D9Event* d : Draws()) {
      // A stride of 12 bytes is a bare position of three floats, which marks a water square; each
      // is two triangles. Other draws are counted as terrain nodes.
      if (d->stride == 12) {
        ++squares;
        EXPECT_EQ(d->primitiveCount, 2u);
        EXPECT_EQ(d->state->fvf, static_cast<DWORD>(D3DFVF_XYZ));
      } else {
        ++nodes;
        EXPECT_EQ(squares, 0) << "water comes last";
      }
      // Read from the state stored with each draw, since the samplers are set back before
      // RenderToTexture returns.
      for (DWORD s = 0; s < 4; ++s) EXPECT_EQ(d->state->samplerStates[s][D3DSAMP_MAXMIPLEVEL], c.maxMip);
      EXPECT_EQ(d->state->renderStates[D3DRS_ZENABLE], 0u);
    }
    EXPECT_EQ(nodes, 4) << "every big node, visible or not";
    EXPECT_EQ(squares, c.water);
    // Starts at a value that is not expected, so the check cannot pass unless the call fills it
    // in. The bake must leave the sampler's highest level at 0 for later drawing.
    DWORD after = 99;
    device->GetSamplerState(2, D3DSAMP_MAXMIPLEVEL, &after);
    EXPECT_EQ(after, 0u);
    // The null device paints nothing: the black clear, opaque, everywhere.
    for (uint32_t t : Target()) ASSERT_EQ(t, 0xFF000000u);
  }
}

// Covers two refusals that are reported and one that is silent: with the bake switched off, doing
// nothing is the wanted result and no error may appear.
TEST_F(BakeDevice, LeavesTheTargetAloneWhenItCannot) {
  ASSERT_EQ(Create(D3D9_BACKEND_NULL), 1);
  MapArrays map(4, 4);
  struct Case {
    const char* name;
    D3DFORMAT format;
    int32_t off;
    bool canvas;
    int errors;
  } cases[] = {
      {"16-bit target", D3DFMT_R5G6B5, 0, true, 1},
      {"bake switched off", D3DFMT_A8R8G8B8, 1, true, 0},
      {"no blur target", D3DFMT_A8R8G8B8, 0, false, 1},
  };
  for (const Case& c : cases) {
    Prepare(c.format, 32);
    auto terrain = map.Make();
    // Set after the terrain is made, so the switch and the missing canvas have to be noticed when
    // the bake runs, not at construction.
    g_TerrainBakeOff = c.off;
    if (!c.canvas) g_TerrainLightmapView.bakeTarget = nullptr;
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(target->GetD3DTexture()->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Filling and comparing by bytes over the whole pitch works for 16-bit and 32-bit targets
    // alike and includes any padding. The 32 is the target's height.
    std::memset(locked.pBits, 0x5A, static_cast<size_t>(locked.Pitch) * 32);
    target->GetD3DTexture()->UnlockRect(0);
    // Drops messages from the preparation, so the count below belongs to RenderToTexture alone.
    d3dtest::Errors().clear();
    terrain->RenderToTexture(target);
    EXPECT_EQ(static_cast<int>(d3dtest::Errors().size()), c.errors) << c.name;
    ASSERT_EQ(target->GetD3DTexture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* bytes = static_cast<const uint8_t*>(locked.pBits);
    bool untouched = true;
    for (int i = 0; i < locked.Pitch * 32; ++i) untouched = untouched && bytes[i] == 0x5A;
    target->GetD3DTexture()->UnlockRect(0);
    EXPECT_TRUE(untouched) << c.name;
    // Prepare makes new textures and settings each round, so this round's are released here, the
    // terrain first. The null pointers keep TearDown from releasing them a second time.
    terrain.reset();
    canvas->Release();
    target->Release();
    canvas = target = nullptr;
    g_TerrainBakeOff = 0;
    EngineSettings::Destroy();
  }
}

// Heights of a round hill with a valley, colours of a warm ground.
void ShapeMap(MapArrays* map) {
  // Heights are laid out at 4 samples per cell. For 16 cells n is 64, which puts the hill's centre
  // at (21, 32) with a height of 4096 + 2400 + 6 * 21 = 6622, well inside 16 bits.
  const int n = 4 * map->width;
  map->SetHeights([n](int32_t x, int32_t y) {
    const float dx = static_cast<float>(x - n / 3), dy = static_cast<float>(y - n / 2);
    const float hill = 2400.0f * std::exp(-(dx * dx + dy * dy) / (n * n / 12.0f));
    return static_cast<uint16_t>(4096 + hill + 6.0f * static_cast<float>(x));
  });
  for (uint32_t& c : map->colours) c = 0x00E0D0B0;
  // The selection has one entry for each block of 4 x 4 cells.
  for (int by = 0; by < map->height / 4; ++by)
    for (int bx = 0; bx < map->width / 4; ++bx) map->selection[by * (map->width / 4) + bx] = 0x01010100;
  // Layer 2 (the second texture) on the left third.
  const int ww = map->width + map->width / 4;
  // Weights have 5 columns for every 4 cells: 16 cells give 20 columns, of which the first 6 are
  // set. That covers cell column 1, where the picture test looks for the pale layer, and leaves
  // column 12 plain.
  for (int y = 0; y < map->height + map->height / 4; ++y)
    for (int x = 0; x < ww / 3; ++x) map->weights[y * ww + x] = 0x00FF0000;
}

// The one test here that looks at real pixels. It first checks broad colour relations, which hold
// whatever picture is kept, and then compares with the kept one.
TEST_F(BakeDevice, PictureOfTheMapMatchesTheKeptOne) {
  if (Create(D3D9_BACKEND_OPENGL, 64, 64) != 1) GTEST_SKIP() << "no OpenGL device";
  Prepare(D3DFMT_A8R8G8B8, 128);
  MapArrays map(16, 16);
  ShapeMap(&map);
  TerrainTextureSet set;
  set.names = {"terrain/ground.dds", "Clouds/shadow/clouds.dds"};
  c_TERRAIN terrain(nullptr, 16, 16, set, map.Arrays());
  // Water covers cells 10 to 14 by 11 to 14, and the lava below cells 2 to 4 of row 14. The texels
  // sampled later lie inside these areas or well away from them, so moving one means moving the
  // other.
  for (int y = 11; y < 15; ++y)
    for (int x = 10; x < 15; ++x) terrain.SetCellWater(x, y, 4000, nullptr, nullptr, 0, 0, 1, 1, 0, 0, nullptr, 0, 0);
  for (int x = 2; x < 5; ++x) terrain.SetCellWater(x, 14, 4000, nullptr, nullptr, 1, 0, 0, 1, 0, 0, nullptr, 1, 0);
  D3DInterface::BeginFrame(1);
  terrain.RenderToTexture(target);
  EXPECT_TRUE(d3dtest::Errors().empty()) << d3dtest::Errors().front();
  const std::vector<uint32_t> pixels = Target();
  ASSERT_EQ(pixels.size(), 128u * 128u);

  // 16 cells over 128 texels: cell (x, y) covers texels 8x..8x+7 of row 8y..8y+7.
  auto texel = [&](int cx, int cy) { return pixels[static_cast<size_t>(8 * cy + 4) * 128 + 8 * cx + 4]; };
  auto channel = [](uint32_t t, int shift) { return static_cast<int>((t >> shift) & 0xFF); };
  const uint32_t water = texel(12, 12), lava = texel(3, 14), ground = texel(12, 3), pale = texel(1, 3);
  // Shift 0 is blue and 16 is red in A8R8G8B8, so water must be bluer than it is red and lava the
  // other way round. The margins keep a nearly grey texel from passing.
  EXPECT_GT(channel(water, 0), channel(water, 16) + 8) << std::hex << water;
  EXPECT_GT(channel(lava, 16), channel(lava, 0) + 20) << std::hex << lava;
  EXPECT_GT(channel(ground, 16) + channel(ground, 8), 64) << std::hex << ground;
  EXPECT_GT(channel(pale, 8), channel(ground, 8) + 32) << std::hex << pale << " the pale layer on the left";
  for (uint32_t t : pixels) ASSERT_EQ(t >> 24, 0xFFu);

  const std::string golden = std::string(Z_SOURCE_DIR) + "/tests/engine/3dCore/Terrain/golden/terrain_bake_128.png";
  // The comparison still runs after a rewrite, but against the picture just written, so such a run
  // says nothing about a change from the earlier one.
  if (std::getenv("Z_UPDATE_GOLDEN")) {
    std::vector<uint8_t> png;
    ASSERT_TRUE(d3dximg::EncodePNG(reinterpret_cast<const uint8_t*>(pixels.data()), 128, 128, &png));
    std::ofstream(golden, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  const auto bytes = ztest::ReadFile(golden);
  d3dximg::Image image;
  ASSERT_EQ(d3dximg::DecodePNG(bytes.data(), bytes.size(), &image), D3D_OK);
  ASSERT_EQ(image.width, 128u);
  ASSERT_EQ(image.height, 128u);
  std::vector<uint8_t> bgra;
  // Brought to blue, green, red, alpha byte order, so that byte c of a texel matches a shift of 8
  // * c in the baked value.
  ASSERT_TRUE(d3dximg::LevelToBGRA(image.format, image.Level(0, 0).data(), 128, 128, &bgra));
  int off = 0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    int worst = 0;
    // The worst of the three colour channels decides; alpha is left out because it was checked
    // above.
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(channel(pixels[i], 8 * c) - bgra[4 * i + c]));
    off += worst > 16;
  }
  // Small differences in rasterizing are tolerated: fewer than 163 of the 16384 texels may be off
  // by more than 16.
  EXPECT_LT(off, 128 * 128 / 100) << "texels off by more than 16 levels";
}

}  // namespace terrain_bake_test
