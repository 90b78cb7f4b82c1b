// The water shader on the null device: class-wide state, the queue's sort and
// passes, the per-surface constants, the lava effect and the hooks that make
// and queue shaders. The shader files are the demo data's own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/3dCore/Render/renderer.h"
#include "engine/3dCore/Terrain/entity_mirror.h"
#include "engine/3dCore/Water/shader_water.h"
#include "engine/3dCore/Water/water_waves.h"
#include "platform/d3d9/d3d9_shader.h"
#include "tests/engine/3dCore/Material/material_support.h"

namespace shader_water_test {

// Drives the water shader directly, with surfaces that belong to no terrain cell, and checks what
// the device held at the moment of each draw. The fixture writes the shader sources before a test
// makes its first shader, since the class-wide programs are loaded then. Tests queue surfaces with
// AddToQueue and call RenderQueue; the draw hook, RecordDraw, copies constants and textures into
// g_drawn for comparison. The hooks, g_drawn and the class-wide shaders are shared between tests,
// so they have to be put back or released at the end of each.
std::string ReadSource(const std::string& rel) {
  std::ifstream in(std::string(Z_SOURCE_DIR) + "/" + rel, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A copy of device state for one draw, needed because the next surface overwrites the same
// registers. The number in a field name is the register: vc fields come from the vertex constants,
// pc4 from the pixel constants.
struct Drawn {
  c_ENTITY_MIRROR* mirror;
  float vc0[4], vc8[4], vc12[4], vc16[4], pc4[4];
  IDirect3DBaseTexture9* stage1;
  IDirect3DBaseTexture9* stage0;
  D3DXVECTOR4 scaler;
};
std::vector<Drawn> g_drawn;

// Points straight into the live constant words: which is 0 for vertex and 1 for pixel, and a
// register is four floats, so register 12 starts at float 48. Later uploads change what it points
// to, so callers copy at once.
const float* Const(int which, UINT reg) {
  const auto& words = D3DInterface::GetDevice()->m_shaders->constants.uniforms[(size_t)which].words;
  return reinterpret_cast<const float*>(words.data()) + reg * 4;
}

void RecordDraw(c_ENTITY_MIRROR* mirror, DWORD) {
  // The zero start matters: without a lava effect, scaler is never written and stays at zero.
  Drawn d{};
  d.mirror = mirror;
  std::memcpy(d.vc0, Const(0, 0), 16);
  std::memcpy(d.vc8, Const(0, 8), 16);
  std::memcpy(d.vc12, Const(0, 12), 16);
  std::memcpy(d.vc16, Const(0, 16), 16);
  std::memcpy(d.pc4, Const(1, 4), 16);
  IDirect3DDevice9* dev = D3DInterface::GetDevice();
  dev->GetTexture(1, &d.stage1);
  dev->GetTexture(0, &d.stage0);
  // GetTexture adds a reference, which is given back here or the texture would never be freed. The
  // pointer kept in the record serves only for identity checks.
  if (d.stage1) d.stage1->Release();
  if (d.stage0) d.stage0->Release();
  if (ID3DXEffect* e = c_SHADER_WATER::LavaEffect())
    e->GetVector(c_SHADER_WATER::LavaInput(LAVA_IN_TextureScaler), &d.scaler);
  g_drawn.push_back(d);
}

class WaterShaderTest : public mattest::MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    const std::string rel = root.substr(ztest::TempDir().size() + 1);
    for (const char* f : {"Standard.vsh", "Lava_Reflection.vsh"})
      ztest::WriteTextFile(rel + "/vs/materials/Water/" + f, ReadSource(std::string("data/water/") + f));
    for (const char* f : {"Normal.psh", "Normal_20.psh", "Lava_Reflection.psh"})
      ztest::WriteTextFile(rel + "/ps/materials/Water/" + f, ReadSource(std::string("data/water/") + f));
    WriteEffect("lava_shader.efx", ReadSource("data/water/lava_shader.efx"));
    // Replaces the real draw, which these surfaces could not do without a cell.
    g_WaterShaderHooks.drawSurface = RecordDraw;
    g_drawn.clear();
    c_WATER_WAVES_MANAGER::Create();
  }
  void TearDown() override {
    // The surfaces go before the waves manager and the hooks are taken away.
    mirrors.clear();
    c_WATER_WAVES_MANAGER::Destroy();
    g_WaterShaderHooks = WaterShaderHooks{};
    g_WaterShaderHooks.drawSurface = [](c_ENTITY_MIRROR* m, DWORD) { m->Draw(); };
    MaterialTest::TearDown();
  }

  // A surface of the given lava type (no cell: the draw hook records it).
  c_ENTITY_MIRROR* Surface(int32_t lava, int32_t ripples = 0, float height = 2.0f) {
    c_WATER_PARAMS p;
    // The defaults fill the whole block, so they must be set before the single fields are changed.
    WaterParamsSetDefaults(&p);
    p.field[WATER_FIELD_LAVA_TYPE].i = lava;
    p.field[WATER_FIELD_RIPPLES].i = ripples;
    p.field[WATER_FIELD_HEIGHT].f = height;
    // The lava type is given both in the block and as an argument, and the two must agree. The
    // vector owns the surface; as it holds pointers, growing it does not move earlier surfaces,
    // and the returned pointer stays good until TearDown.
    mirrors.push_back(std::make_unique<c_ENTITY_MIRROR>(nullptr, nullptr, nullptr, lava, &p));
    return mirrors.back().get();
  }
  static c_AABB Box(float x) { return c_AABB{{x, 0, 0, 0}, {x + 4, 8, 1, 0}}; }

  std::vector<std::unique_ptr<c_ENTITY_MIRROR>> mirrors;
};

// The inner scope adds a second instance and takes it away again, which must neither reload nor
// free the shared vertex shader. Only when the outer instance goes as well do the count reach 0
// and the class-wide pointers become null.
TEST_F(WaterShaderTest, ClassStateIsSharedAndReleasedWithTheLastInstance) {
  {
    c_SHADER_WATER a("", nullptr);
    EXPECT_EQ(c_SHADER_WATER::InstanceCount(), 1);
    EXPECT_EQ(a.GetKind(), SHADER_KIND_WATER);
    EXPECT_EQ(a.GetFVF(), (DWORD)D3DFVF_XYZ);
    EXPECT_EQ(a.IsWaterClass(), 1);
    // Our data files assemble and the lava effect has every input.
    ASSERT_NE(c_SHADER_WATER::WaterVertexShader(), nullptr);
    ASSERT_NE(c_SHADER_WATER::WaterPixelShader(), nullptr);
    ASSERT_NE(c_SHADER_WATER::LavaEffect(), nullptr);
    EXPECT_NE(c_SHADER_WATER::LavaTechnique(), nullptr);
    EXPECT_NE(c_SHADER_WATER::LavaRestoreTechnique(), nullptr);
    for (int32_t i = 0; i < LAVA_IN_COUNT; ++i)
      EXPECT_NE(c_SHADER_WATER::LavaInput(i), nullptr) << g_WaterLavaInputNames[i];
    EXPECT_EQ(a.Texture1(), nullptr);
    EXPECT_EQ(a.Texture2(), nullptr);
    IDirect3DVertexShader9* shared = c_SHADER_WATER::WaterVertexShader();
    {
      c_SHADER_WATER b("water/wave.dds", "water/wave.dds");
      EXPECT_EQ(c_SHADER_WATER::InstanceCount(), 2);
      EXPECT_EQ(c_SHADER_WATER::WaterVertexShader(), shared);
      EXPECT_NE(b.Texture1(), nullptr);
      EXPECT_NE(b.Texture2(), nullptr);
    }
    EXPECT_EQ(c_SHADER_WATER::WaterVertexShader(), shared);
    // The effect's handling of a lost and a reset device is observed through the warnings that the
    // two calls log.
    a.OnLostDevice();
    a.OnResetDevice();
    EXPECT_TRUE(HasWarning("c_SHADER_WATER=>m_EffectLava->OnLostDevice();"));
    EXPECT_TRUE(HasWarning("c_SHADER_WATER=>m_EffectLava->OnResetDevice();"));
  }
  EXPECT_EQ(c_SHADER_WATER::InstanceCount(), 0);
  EXPECT_EQ(c_SHADER_WATER::WaterVertexShader(), nullptr);
  EXPECT_EQ(c_SHADER_WATER::LavaEffect(), nullptr);
}

// Six surfaces are queued in an order unlike the expected one: the effect lava goes in first but
// must be drawn last, and waterHigh goes in before waterLow. The type 7 surface matches no pass,
// so six entries give five draws and one logged error.
TEST_F(WaterShaderTest, PassesRunInOrderAndEmptyTheQueue) {
  c_SHADER_WATER s(nullptr, nullptr);
  D3DTexture* r1 = D3DInterface::CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, 1, 0);
  D3DTexture* r2 = D3DInterface::CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, 1, 0);
  // The queue sorts by texture address, and the allocator may return the two textures in either
  // order, so the test finds out which is higher. Converting to integers gives a well-defined
  // comparison of unrelated pointers.
  D3DTexture* high = reinterpret_cast<uintptr_t>(r1) > reinterpret_cast<uintptr_t>(r2) ? r1 : r2;
  D3DTexture* low = high == r1 ? r2 : r1;
  c_ENTITY_MIRROR* effectLava = Surface(1);
  c_ENTITY_MIRROR* waterHigh = Surface(0);
  c_ENTITY_MIRROR* ripples = Surface(0, 1);
  c_ENTITY_MIRROR* reflective = Surface(2);
  c_ENTITY_MIRROR* unknown = Surface(7);
  c_ENTITY_MIRROR* waterLow = Surface(0);
  s.AddToQueue(effectLava, nullptr, Box(0));
  s.AddToQueue(waterHigh, high, Box(0));
  s.AddToQueue(ripples, low, Box(0));
  s.AddToQueue(reflective, low, Box(0));
  s.AddToQueue(unknown, nullptr, Box(0));
  s.AddToQueue(waterLow, low, Box(0));
  ASSERT_EQ(s.Queue().size(), 6u);
  s.RenderQueue();
  EXPECT_TRUE(s.Queue().empty());
  EXPECT_TRUE(HasError("Unknown lava type !"));
  // Water sorted by reflection (low first), rain-ripple water, reflective lava, effect lava.
  std::vector<c_ENTITY_MIRROR*> order;
  for (const Drawn& d : g_drawn) order.push_back(d.mirror);
  EXPECT_EQ(order, (std::vector<c_ENTITY_MIRROR*>{waterLow, waterHigh, ripples, reflective, effectLava}));
  EXPECT_EQ(g_drawn[0].stage1, low->texture);
  EXPECT_EQ(g_drawn[1].stage1, high->texture);
  // The rain ripples draw over the ripple texture; the wave textures are bound again afterwards.
  EXPECT_EQ(g_drawn[2].stage0, c_WATER_WAVES_MANAGER::RainPerturbationTexture()->texture);
  IDirect3DBaseTexture9* stage0 = nullptr;
  D3DInterface::GetDevice()->GetTexture(0, &stage0);
  // The reference is dropped before the comparison, which needs only the address.
  if (stage0) stage0->Release();
  EXPECT_NE(stage0, c_WATER_WAVES_MANAGER::RainPerturbationTexture()->texture);
  D3DInterface::ReleaseTexture(r1);
  D3DInterface::ReleaseTexture(r2);
}

TEST_F(WaterShaderTest, EmptyQueueSetsNothing) {
  c_SHADER_WATER s(nullptr, nullptr);
  const unsigned before = D3D9_GetRecording(D3DInterface::GetDevice()).stateCalls;
  D3D9_SetRecording(D3DInterface::GetDevice(), true);
  // The count is read after recording is switched on, so only calls made by RenderQueue itself
  // could make the two numbers differ.
  const unsigned start = D3D9_GetRecording(D3DInterface::GetDevice()).stateCalls;
  s.RenderQueue();
  EXPECT_EQ(D3D9_GetRecording(D3DInterface::GetDevice()).stateCalls, start);
  (void)before;
  EXPECT_TRUE(g_drawn.empty());
}

// Three surfaces go through one queue: a has its own scroll and box, b shares a's parameter block,
// and c has a changed block. Reading the records in turn shows which constants follow the surface
// and which follow the block.
TEST_F(WaterShaderTest, PerSurfaceConstants) {
  c_SHADER_WATER s(nullptr, nullptr);
  c_ENTITY_MIRROR* a = Surface(0, 0, 5.0f);
  // The two values test the reduction to a fraction: 2.25 loses its whole part and becomes 0.25,
  // while -0.75 has none to lose and must stay negative.
  a->scrollU = 2.25f, a->scrollV = -0.75f;
  c_ENTITY_MIRROR* b = Surface(0, 0, 5.0f);  // same block: only c0, c8 and c12 change
  c_ENTITY_MIRROR* c = Surface(0, 0, 5.0f);
  c->params.field[WATER_FIELD_WAVE2 + WATER_WAVE_LENGTH].f = 6.0f;
  c->params.field[WATER_FIELD_BUMP_SCALE].f = 0.5f;
  s.AddToQueue(a, nullptr, c_AABB{{10, 20, 0, 0}, {14, 28, 1, 0}});
  s.AddToQueue(b, nullptr, Box(0));
  s.AddToQueue(c, nullptr, Box(0));
  s.RenderQueue();
  ASSERT_EQ(g_drawn.size(), 3u);
  const Drawn& d = g_drawn[0];
  EXPECT_FLOAT_EQ(d.vc0[2], 5.0f);
  EXPECT_FLOAT_EQ(d.vc8[0], 1.0f / 48);
  EXPECT_FLOAT_EQ(d.vc8[1], -1.0f / 48);
  EXPECT_FLOAT_EQ(d.vc8[2], 0.25f);
  EXPECT_FLOAT_EQ(d.vc8[3], -0.75f);  // fmod keeps the sign
  // Taken from the box 10..14 by 20..28: one over the width 4 is 0.25, and minus one over the
  // depth 8 is -0.125. The next two values are its lower corner, 10 and 20.
  EXPECT_FLOAT_EQ(d.vc12[0], 0.25f);
  EXPECT_FLOAT_EQ(d.vc12[1], -0.125f);
  EXPECT_FLOAT_EQ(d.vc12[2], 10.0f);
  EXPECT_FLOAT_EQ(d.vc12[3], 20.0f);
  EXPECT_FLOAT_EQ(d.pc4[0], 0.1f);  // no wind: bump scale x (1, 0, 0, 1)
  EXPECT_FLOAT_EQ(d.pc4[3], 0.1f);
  // b has no scroll and its box starts at 0, so a's 0.25 and 10 must have been replaced although
  // the block is the same.
  EXPECT_FLOAT_EQ(g_drawn[1].vc8[2], 0.0f);
  EXPECT_FLOAT_EQ(g_drawn[1].vc12[2], 0.0f);
  EXPECT_EQ(std::memcmp(g_drawn[1].vc16, d.vc16, 16), 0);
  // c's changed block must be uploaded again; if the shader kept the earlier one, this would still
  // read 0.1.
  EXPECT_FLOAT_EQ(g_drawn[2].pc4[0], 0.5f);
  // Wave 1 direction (1, 0) over length 6, unturned without wind.
  EXPECT_FLOAT_EQ(d.vc16[0], 1.0f / 6);
  EXPECT_FLOAT_EQ(d.vc16[1], 0.0f);
}

// The scroll offset reaches the effect whole on this device: 2.25 stays 2.25. Calling
// WaterLavaTextureScaler with 0 as its last argument takes the other branch, where only the
// fraction 0.25 is left.
TEST_F(WaterShaderTest, EffectLavaRunsOnItsOwnAndScalesScrollByDevice) {
  c_SHADER_WATER s(nullptr, nullptr);
  c_ENTITY_MIRROR* a = Surface(1);
  a->scrollU = 2.25f, a->scrollV = 0.0f;
  c_ENTITY_MIRROR* b = Surface(1);
  s.AddToQueue(a, nullptr, Box(0));
  s.AddToQueue(b, nullptr, Box(0));
  D3D9_SetRecording(D3DInterface::GetDevice(), true);
  s.RenderQueue();
  ASSERT_EQ(g_drawn.size(), 2u);  // one pass, each type-1 entry once
  EXPECT_EQ(g_drawn[0].mirror, a);
  EXPECT_FLOAT_EQ(g_drawn[0].scaler.x, 1.0f / 48);
  EXPECT_FLOAT_EQ(g_drawn[0].scaler.z, 2.25f);  // pixel shader 2.0 keeps the scroll whole
  // The second surface has no scroll, so a zero here proves that the scaler is set for every
  // surface and not left over from the first.
  EXPECT_FLOAT_EQ(g_drawn[1].scaler.z, 0.0f);
  const c_VECTOR4 reduced = WaterLavaTextureScaler(2.25f, 0.0f, 0);
  EXPECT_FLOAT_EQ(reduced.z, 0.25f);
  EXPECT_FLOAT_EQ(reduced.w, 0.0f);
}

TEST_F(WaterShaderTest, LavaEffectWithoutOptionalInputsStillDraws) {
  // The file must be replaced before the shader below is made, because the effect is loaded with
  // the first instance. This version declares no IN_LavaColor1, so that handle is null and setting
  // the colour has to be skipped without stopping the draw.
  WriteEffect("lava_shader.efx",
              "texture IN_BaseTexture0; texture IN_BaseTexture1; texture IN_BorderMap; texture IN_BorderTexture;\n"
              "float4x4 IN_CameraProjectionMatrix; float4 IN_TextureScaler; float4 IN_BorderMapScaler;\n"
              "float4 IN_GlobalFogAB; float4 IN_CameraPosition; float4 IN_SunDirection; float4 IN_SunAmbient;\n"
              "float4 IN_SunDiffuse; float IN_Time; float IN_TimeNM;\n"
              "technique RenderMain { pass p { VertexShader = glsl { void main() { gl_Position = iPosition; } };"
              " PixelShader = glsl { void main() { oColor = vec4(1.0); } }; } }\n"
              "technique RenderMain_Restore { pass p { } }\n");
  c_SHADER_WATER s(nullptr, nullptr);
  EXPECT_EQ(c_SHADER_WATER::LavaInput(LAVA_IN_LavaColor1), nullptr);
  EXPECT_NE(c_SHADER_WATER::LavaTechnique(), nullptr);  // RenderMain when RenderMain_20 is missing
  s.AddToQueue(Surface(1), nullptr, Box(0));
  s.RenderQueue();
  EXPECT_EQ(g_drawn.size(), 1u);
}

TEST_F(WaterShaderTest, MissingLavaEffectSkipsOnlyTheLava) {
  // Must also happen before the first instance. The result of remove is not looked at, but the
  // null check on the effect would show a file that is still there.
  std::remove((root + "/efx/lava_shader.efx").c_str());
  c_SHADER_WATER s(nullptr, nullptr);
  EXPECT_EQ(c_SHADER_WATER::LavaEffect(), nullptr);
  c_ENTITY_MIRROR* water = Surface(0);
  s.AddToQueue(Surface(1), nullptr, Box(0));
  s.AddToQueue(water, nullptr, Box(0));
  s.RenderQueue();
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_EQ(g_drawn[0].mirror, water);
}

// Goes through the mirrors' own constructors and Queue instead of AddToQueue. m1 and m2 name the
// same texture with different case and slashes and must share one shader, while m3 gets its own,
// so three mirrors make two instances.
TEST_F(WaterShaderTest, HooksShareShadersByNamesAndDrawTheQueue) {
  WaterShaderInstallHooks();
  g_WaterShaderHooks.drawSurface = RecordDraw;
  c_MATERIAL_MANAGER::Create();
  {
    c_ENTITY_MIRROR m1(nullptr, "water/wave.dds", nullptr, 0, nullptr);
    c_ENTITY_MIRROR m2(nullptr, "Water\\Wave.dds", nullptr, 0, nullptr);
    c_ENTITY_MIRROR m3(nullptr, "water/lava1.dds", nullptr, 0, nullptr);
    ASSERT_NE(m1.Material(), nullptr);
    EXPECT_EQ(m1.Material(), m2.Material());
    EXPECT_NE(m1.Material(), m3.Material());
    EXPECT_FLOAT_EQ(m1.params.field[WATER_FIELD_BUMP_SCALE].f, 0.1f);  // the shader's defaults
    m1.Queue(nullptr, Box(0));
    m2.Queue(nullptr, Box(0));
    // Only m1's shader is drawn, yet both surfaces appear, because m2 was queued on the same
    // shared shader.
    g_RendererRenderWaterQueue(static_cast<c_SHADER*>(m1.Material()));
    EXPECT_EQ(g_drawn.size(), 2u);
    EXPECT_EQ(c_SHADER_WATER::InstanceCount(), 2);
  }
  // The mirrors left scope above, and with them the last users of both shaders.
  EXPECT_EQ(c_SHADER_WATER::InstanceCount(), 0);
  // Put back by hand, as this fixture's own TearDown resets only g_WaterShaderHooks.
  g_RendererRenderWaterQueue = nullptr;
  g_WaterMaterialHooks = WaterMaterialHooks{};
}

}  // namespace shader_water_test
