// Water, lava and sky on OpenGL (headless): the demo data's sky effect,
// water programs and lava effect draw a small frame that is compared with a
// kept image within a tolerance. The sky's cube map feeds the reflection.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>

#include "engine/3dCore/Atmosphere/atmosphere.h"
#include "engine/3dCore/Atmosphere/skybox.h"
#include "engine/3dCore/Console/engine_console.h"
#include "engine/3dCore/D3DInterface/D3DAnimatedCubemap.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Terrain/entity_mirror.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/Water/shader_water.h"
#include "engine/3dCore/Water/water_waves.h"
#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/engine/3dCore/Render/render_support.h"

namespace water_gl_test {

// Draws sky, water and lava through the OpenGL device and judges the pixels, once against a kept
// image and once against a second way of drawing the same sky. The fixture writes the shader and
// effect sources and builds the textures with the tex tool, all before a test makes a shader.
// Surfaces have no mesh of their own: Surface notes an x offset in g_quads, and DrawQuad,
// installed as the draw hook, looks it up. Both tests call DaylightLevel first and render the cube
// faces before anything reads the cube map.
constexpr int kSize = 64;

std::string Source(const std::string& rel) { return std::string(Z_SOURCE_DIR) + "/" + rel; }

std::string ReadSource(const std::string& rel) {
  std::ifstream in(Source(rel), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each surface is a 30 x 30 square at its x offset, drawn at the height the program sets.
std::vector<std::pair<c_ENTITY_MIRROR*, float>> g_quads;

// Looks the mirror up by pointer; one that is not in g_quads is drawn at x 0. The square is two
// triangles, six corners of three floats, which gives the stride of 12 bytes, so fvf must describe
// a bare position.
void DrawQuad(c_ENTITY_MIRROR* mirror, DWORD fvf) {
  float x0 = 0;
  for (auto& q : g_quads)
    if (q.first == mirror) x0 = q.second;
  const float y0 = 0, s = 30;
  const float v[18] = {x0, y0, 0, x0 + s, y0, 0, x0 + s, y0 + s, 0, x0, y0, 0, x0 + s, y0 + s, 0, x0, y0 + s, 0};
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  d->SetFVF(fvf);
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, 12);
}

class WaterGL : public rendertest::RenderTest {
 protected:
  // Set in the constructor because it has to be known before the base SetUp runs.
  WaterGL() { useGL = true; }
  void SetUp() override {
    RenderTest::SetUp();
    AtmosphereInstallHooks();
    const std::string rel = root.substr(ztest::TempDir().size() + 1);
    for (const char* f : {"Standard.vsh", "Lava_Reflection.vsh"})
      ztest::WriteTextFile(rel + "/vs/materials/Water/" + f, ReadSource(std::string("data/water/") + f));
    for (const char* f : {"Normal.psh", "Normal_20.psh", "Lava_Reflection.psh"})
      ztest::WriteTextFile(rel + "/ps/materials/Water/" + f, ReadSource(std::string("data/water/") + f));
    WriteEffect("lava_shader.efx", ReadSource("data/water/lava_shader.efx"));
    WriteEffect("sky.efx", ReadSource("data/sky/sky.efx"));
    // The empty files bring the two directories into being, so that the tool has somewhere to
    // write its output.
    ztest::WriteTextFile(rel + "/textures/skyboxes/.keep", "");
    ztest::WriteTextFile(rel + "/textures/water/.keep", "");
    const std::string tex = ztest::ToolPath("tex"), out = root + "/textures/";
    std::string faces;
    // Six faces from three pictures: the third and fourth places take top and bottom, and the four
    // sides share one picture.
    for (const char* f : {"side", "side", "top", "bottom", "side", "side"})
      faces.append(" ").append(Source(std::string("data/sky/day_") + f + ".tpat"));
    // A failed assertion here leaves SetUp early and skips the test body, but TearDown still runs,
    // so it has to cope with a fixture that is only partly made.
    ASSERT_EQ(ztest::RunCommand(tex + " cube " + out + "skyboxes/demo_day.dds" + faces + " --format xrgb"), 0);
    for (const char* f : {"lava1", "lava2", "wave"})
      ASSERT_EQ(ztest::RunCommand(tex + " convert " + Source(std::string("data/water/") + f + ".tpat") + " " + out +
                                  "water/" + f + ".dds --format xrgb"),
                0);
    ASSERT_EQ(ztest::RunCommand(tex + " convert " + Source("data/water/borderline.tpat") + " " + out +
                                "Borderline.dds --format xrgb"),
              0);
    g_SkySettings = c_SKY_SETTINGS{};
    // Set for every test, because a test may switch it to 0 while it draws.
    g_WaterAndSky = 1;
    g_WaterShaderHooks.drawSurface = DrawQuad;
    c_WATER_WAVES_MANAGER::Create();
  }
  void TearDown() override {
    // g_quads holds plain pointers to the surfaces owned by mirrors, so it is emptied first.
    g_quads.clear();
    mirrors.clear();
    // The level goes while the hooks are still set, since its atmosphere was made through them.
    LevelManagerDestroy();
    g_RendererAtmosphereHooks = RendererAtmosphereHooks{};
    g_WaterMaterialHooks = WaterMaterialHooks{};
    g_TerrainAtmosphereHooks = TerrainAtmosphereHooks{};
    g_LevelPartHooks.createAtmosphere = nullptr;
    g_EngineConsoleHooks = EngineConsoleHooks{};
    g_WaterShaderHooks.touchSkyCubemap = nullptr;
    // Cleared before the manager is destroyed, so that device events during the base TearDown no
    // longer reach it.
    g_D3DServices.waterWavesCreate = nullptr;
    g_D3DServices.waterWavesDestroy = nullptr;
    g_D3DServices.waterWavesInvalidate = nullptr;
    g_D3DServices.waterWavesRestore = nullptr;
    g_D3DServices.waterWavesBeginFrame = nullptr;
    c_WATER_WAVES_MANAGER::Destroy();
    g_WaterShaderHooks.drawSurface = [](c_ENTITY_MIRROR* m, DWORD) { m->Draw(); };
    RenderTest::TearDown();
  }

  // Enters the surface in two places: mirrors owns it, and g_quads tells DrawQuad where to put it.
  // A surface missing from the second would land on top of whatever is drawn at x 0.
  c_ENTITY_MIRROR* Surface(int32_t lava, float x0) {
    c_WATER_PARAMS p;
    WaterParamsSetDefaults(&p);
    p.field[WATER_FIELD_LAVA_TYPE].i = lava;
    mirrors.push_back(std::make_unique<c_ENTITY_MIRROR>(nullptr, nullptr, nullptr, lava, &p));
    g_quads.emplace_back(mirrors.back().get(), x0);
    return mirrors.back().get();
  }

  // A level with a camera and a daylight atmosphere.
  void DaylightLevel() {
    LevelManagerCreate();
    LevelManagerNewLevel(nullptr);
    // The direction matches the view built in the image test: from (20, -30, 12) to (20, 20, 4) is
    // 50 forward and 8 down, and -8 / 50 is -0.16.
    camera.Setup(Vec4(20, -30, 12), Vec4(0, 1, -0.16f), Vec4(0, 0, 1), 1.0f, 60.0f, 1.0f, 500.0f, 0);
    LevelSetCamera(&camera);
    auto* atmosphere = dynamic_cast<c_ATMOSPHERE*>(LevelGetCurrent()->GetAtmosphere());
    // Fails if the atmosphere hook was not installed. The assertion leaves only this helper, and
    // the calling test goes on.
    ASSERT_NE(atmosphere, nullptr);
    atmosphere->SetEnabled(1);
    atmosphere->fogColour = Vec4(0.75f, 0.82f, 0.9f, 1.0f);
    atmosphere->SetSunDiffuse(Vec4(1.0f, 0.95f, 0.85f, 1.0f));
    atmosphere->SetSunAmbient(Vec4(0.3f, 0.3f, 0.35f, 1.0f));
    atmosphere->SetSunDirection(Vec4(0.3f, 0.8f, 0.3f, 0.0f));
    LevelManagerGet()->m_skyValue1 = 0.6f;
    LevelManagerGet()->m_skyValue2 = 0.8f;
    LevelManagerGet()->m_skyVector1 = Vec4(0.5f, 0.5f, 0.55f, 1.0f);
    LevelManagerGet()->m_skyVector2 = Vec4(0.4f, 0.4f, 0.4f, 1.0f);
  }

  std::vector<uint32_t> Frame() {
    std::vector<uint32_t> frame(kSize * kSize);
    // The corner coordinates are inclusive, so 0 to 63 fills the 64 x 64 buffer. EXPECT is used
    // because ASSERT cannot stand in a function that returns a value.
    EXPECT_EQ(D3DInterface::GetPixels(0, 0, kSize - 1, kSize - 1, frame.data()), 1);
    return frame;
  }

  // Channel 0 is the lowest byte: for 0x00112233, k = 1 gives 0x22. Callers stop at k = 2, which
  // leaves alpha out.
  static int Channel(uint32_t p, int k) { return (int)((p >> (8 * k)) & 0xFF); }
  std::vector<std::unique_ptr<c_ENTITY_MIRROR>> mirrors;
};

TEST_F(WaterGL, SkyWaterAndLavaMatchTheKeptImage) {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  DaylightLevel();
  c_SHADER_SKYBOX sky("skyboxes/demo_day.dds");
  ASSERT_NE(sky.Effect(), nullptr);
  c_SHADER_WATER water("water/lava1.dds", "water/lava2.dds");
  ASSERT_NE(c_SHADER_WATER::WaterPixelShader(), nullptr);

  c_MATRIX view, projection;
  view.SetLookAt(20, -30, 12, 20, 20, 4, 0, 0, 1);
  projection.SetPerspective(60.0f, 1.0f, 1.0f, 500.0f);
  // The renderer's matrix, eye and viewport are set by hand, because this test runs no renderer
  // frame that would fill them in.
  r->m_viewProjection.Multiply(projection, view);
  r->m_cameraPosition = Vec4(20, -30, 12, 1);
  r->SetViewport(0, 0, kSize, kSize);

  // The sky's cube map, then the reflection: the simple sky read from the
  // cube map, seen from the mirrored eye.
  sky.RenderCubeFaces(-1);
  EXPECT_EQ(sky.renderedFaces.size(), 6u);
  D3DTexture* reflection = D3DInterface::CreateTexture(kSize, kSize, 0, 0, D3DFMT_A8R8G8B8, 1, 0);
  ASSERT_NE(reflection, nullptr);
  D3DInterface::SetRenderTexture(reflection, 1, 0xFF000000u);
  c_MATRIX mirrored;
  // The eye and the target are mirrored in the plane z = 0: height 12 becomes -12 and 4 becomes
  // -4.
  mirrored.SetLookAt(20, -30, -12, 20, 20, -4, 0, 0, 1);
  g_WaterAndSky = 0;
  sky.Render(mirrored, projection, 1);
  // Without this the frame below would go into the reflection texture, and the read-back would
  // miss it.
  D3DInterface::RestoreRenderTarget();

  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  d->BeginScene();
  sky.RenderFull(view, projection, 0);
  // With squares 30 wide, the offsets -20, 10 and 40 give the spans -20..10, 10..40 and 40..70,
  // which touch but do not overlap. The boxes passed to the queue below must keep to the same
  // spans.
  c_ENTITY_MIRROR* pool = Surface(0, -20);
  c_ENTITY_MIRROR* lava = Surface(1, 10);
  c_ENTITY_MIRROR* glassy = Surface(2, 40);
  lava->scrollU = 0.5f;
  for (c_ENTITY_MIRROR* m : {lava, glassy}) {
    const float hot[8] = {1.0f, 0.6f, 0.1f, 1.0f, 0.6f, 0.05f, 0.0f, 1.0f};
    // Eight floats written from COLOUR1 onwards fill two colours of four, which relies on the
    // second following directly after the first in the block.
    for (int k = 0; k < 8; ++k) m->params.field[WATER_FIELD_COLOUR1 + k].f = hot[k];
  }
  water.AddToQueue(pool, reflection, c_AABB{{-20, 0, -1, 0}, {10, 30, 1, 0}});
  water.AddToQueue(lava, nullptr, c_AABB{{10, 0, -1, 0}, {40, 30, 1, 0}});
  water.AddToQueue(glassy, reflection, c_AABB{{40, 0, -1, 0}, {70, 30, 1, 0}});
  water.RenderQueue();
  d->EndScene();
  std::vector<uint32_t> frame(kSize * kSize);
  ASSERT_EQ(D3DInterface::GetPixels(0, 0, kSize - 1, kSize - 1, frame.data()), 1);
  D3DInterface::ReleaseTexture(reflection);

  kept_image::ExpectMatches(frame, kSize, "water_sky.png", "tests/engine/3dCore/Water/golden/water_sky.png");
}

// The sky cube map holds the sky as the cube technique draws it live: the
// simple sky, which reads the cube map, looks like the live sky in every
// direction (each face, its orientation and its seams).
TEST_F(WaterGL, SimpleSkyFromTheCubeMapLooksLikeTheLiveSky) {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  DaylightLevel();
  g_SkySettings.shader11 = 1;  // the live sky with the cube technique
  camera.Setup(Vec4(0, 0, 0), Vec4(0, 1, 0), Vec4(0, 0, 1), 1.0f, 80.0f, 1.0f, 500.0f, 0);  // the dome's centre
  c_SHADER_SKYBOX sky("skyboxes/demo_day.dds");
  ASSERT_NE(sky.Effect(), nullptr);
  sky.RenderCubeFaces(-1);
  ASSERT_EQ(sky.renderedFaces.size(), 6u);
  r->SetViewport(0, 0, kSize, kSize);
  c_MATRIX projection;
  projection.SetPerspective(80.0f, 1.0f, 1.0f, 500.0f);
  struct Case {
    const char* what;
    float x, y, z;
  } cases[] = {{"north, low", 0, 1, 0.3f},  {"east, low", 1, 0, 0.3f},    {"south, low", 0, -1, 0.3f},
               {"west, low", -1, 0, 0.3f},  {"up", 0.01f, 0.02f, 1},      {"north-east, high", 1, 1, 1.5f},
               {"south-west, high", -1, -1, 1.2f}};
  for (const Case& c : cases) {
    c_MATRIX view;
    // Up is (0, 0, 1), so no case may look exactly along it, or the view would have no sideways
    // axis. That is why the "up" case leans by 0.01 and 0.02.
    view.SetLookAt(0, 0, 0, c.x, c.y, c.z, 0, 0, 1);
    std::vector<uint32_t> live, simple;
    // The live sky is drawn first and the cube map sky second, with the same view and projection,
    // so simpleMain is the only difference between the two frames.
    for (int32_t simpleMain : {0, 1}) {
      g_SkySettings.simpleMain = simpleMain;
      d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
      d->BeginScene();
      sky.Render(view, projection, 0);
      d->EndScene();
      (simpleMain ? simple : live) = Frame();
    }
    double sum = 0;
    int compared = 0;
    for (size_t i = 0; i < live.size(); ++i) {
      // Only the live frame decides what is skipped. A pixel that the live sky covers and the
      // simple sky leaves black is still compared and counts as a large difference.
      if ((live[i] & 0xFFFFFF) == 0) continue;  // below the dome
      ++compared;
      for (int k = 0; k < 3; ++k) sum += std::abs(Channel(live[i], k) - Channel(simple[i], k));
    }
    // At least 1025 of the 4096 pixels must have been compared, so that the average below cannot
    // pass on a nearly empty frame or divide by zero.
    ASSERT_GT(compared, kSize * kSize / 4) << c.what;
    // The mean difference per colour channel, on a scale of 0 to 255; the factor 3 is for the
    // three channels summed per pixel.
    EXPECT_LT(sum / (compared * 3.0), 6.0) << c.what;
  }
  // A failed assertion in the loop skips this line, but SetUp resets the settings again for the
  // next test of this fixture.
  g_SkySettings = c_SKY_SETTINGS{};
}

}  // namespace water_gl_test
