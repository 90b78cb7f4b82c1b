// The renderer on the null device: creation and device loss, the frame's
// lights and water, reflection range, the pass order of a frame, light
// gathering and the water shader list.
#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "platform/d3d9/d3dx9_image.h"

#include "tests/engine/3dCore/Render/render_support.h"
#include "tools/viewer/viewer_scene.h"

namespace renderer_test {

using namespace rendertest;

// Checks creation, then the choice of depth buffer, then a release and restore. The lightmap
// target begins as 16-bit R5G6B5 and comes back as 32-bit A8R8G8B8, so code using it cannot take
// its format as fixed.
TEST_F(RenderTest, CreationMakesTheTargetsAndResetRebuildsFogAndLightmapLarger) {
  ASSERT_NE(r, nullptr);
  // The scene target is the same texture object as blur target A, so drawing into one overwrites
  // the other.
  EXPECT_EQ(r->m_sceneTarget, r->m_blurA);
  EXPECT_EQ(r->m_shadowTarget->width, 512);
  EXPECT_EQ(r->m_fogMapTarget->width, 512);
  EXPECT_EQ(r->m_lightmapTarget->GetFormat(), D3DFMT_R5G6B5);
  // The shadow target alone is stored 16-bit; the blur and focus pictures keep 8 bits a channel.
  EXPECT_TRUE(r->m_shadowTarget->packedStorage);
  for (D3DTexture* t : {r->m_blurA, r->m_blurB, r->m_focusTarget, r->m_glowSource, r->m_lightmapTarget})
    EXPECT_FALSE(t->packedStorage);
  EXPECT_EQ(r->m_previewTarget->width, 64);
  for (D3DTexture* t : r->m_noiseTextures) EXPECT_NE(t, nullptr);
  // Each slot needs a pixel or a vertex shader; RSH_PSBLUR is the one slot allowed to have
  // neither.
  for (int i = 0; i < RSH_COUNT; ++i)
    EXPECT_TRUE(r->m_pixelShaders[i] || r->m_vertexShaders[i] || i == RSH_PSBLUR) << i;

  // Multisampling off, but a 64 x 64 back buffer: the 512 targets get their
  // own depth buffer, the back buffer keeps the device's.
  ASSERT_NE(r->m_unaliasedDepth, nullptr);
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  IDirect3DSurface9 *s = nullptr, *back = nullptr, *depth = nullptr;
  r->m_blurA->texture->GetSurfaceLevel(0, &s);
  r->SetDepthBufferFor(s);
  d->GetDepthStencilSurface(&depth);
  EXPECT_EQ(depth, r->m_unaliasedDepth);
  // GetDepthStencilSurface adds a reference, so this one is given back before the pointer is used
  // again below.
  depth->Release();
  d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
  r->SetDepthBufferFor(back);
  d->GetDepthStencilSurface(&depth);
  EXPECT_EQ(depth, r->m_deviceDepth);
  for (IDirect3DSurface9* x : {s, back, depth}) x->Release();

  // Called directly, without a device loss, to test the release and restore pair by itself.
  r->ReleaseDeviceObjects();
  EXPECT_EQ(r->m_fogMapTarget, nullptr);
  EXPECT_EQ(r->m_shadowDepth, nullptr);
  r->RestoreDeviceObjects();
  EXPECT_EQ(r->m_fogMapTarget->width, 512);
  EXPECT_EQ(r->m_lightmapTarget->GetFormat(), D3DFMT_A8R8G8B8);
  EXPECT_NE(r->m_shadowDepth, nullptr);
}

// The fog map is the shadow map's size up to 512 x 512, after a device reset
// as at creation.
TEST_F(RenderTest, FogMapKeepsItsSizeThroughADeviceReset) {
  // One size below the limit and one above it: 256 gives a fog map of 256, 2048 gives one of 512.
  for (const int32_t shadow : {256, 2048}) {
    SCOPED_TRACE(shadow);
    const int32_t fog = shadow < 512 ? shadow : 512;
    // The size is read when the renderer is made, so changing the setting needs a new renderer,
    // and r must then be fetched again.
    c_RENDERER::Destroy();
    g_RendererSettings.shadowMapSize = shadow;
    c_RENDERER::Create();
    r = c_RENDERER::Get();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->m_shadowTarget->width, shadow);
    ASSERT_NE(r->m_fogMapTarget, nullptr);
    EXPECT_EQ(r->m_fogMapTarget->width, fog);
    EXPECT_EQ(r->m_fogMapTarget->height, fog);
    r->ReleaseDeviceObjects();
    r->RestoreDeviceObjects();
    ASSERT_NE(r->m_fogMapTarget, nullptr);
    EXPECT_EQ(r->m_fogMapTarget->width, fog);
    EXPECT_EQ(r->m_fogMapTarget->height, fog);
  }
}

// The device is lost between PrepareFrame and RenderFrame, so the renderer holds a prepared scene
// while its targets disappear.
TEST_F(RenderTest, DeviceLossInMidFrameLeavesTheFrameDrawableAndRestores) {
  AddObject(0);
  r->ResetScene();
  r->SetScene(&camera, nullptr, nullptr, &visible, nullptr);
  r->PrepareFrame();
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  D3D9_SimulateDeviceLoss(d, 1);
  // The frame begun right after the loss still succeeds. After one scene is begun and ended,
  // BeginFrame(2) returns 0 with the surfaces released, and BeginFrame(3) returns 1 with them made
  // again.
  ASSERT_EQ(D3DInterface::BeginFrame(1), 1);
  D3DInterface::BeginScene(0);
  D3DInterface::EndScene(1);
  EXPECT_EQ(D3DInterface::BeginFrame(2), 0);  // the release chain ran
  EXPECT_EQ(r->m_shadowSurface, nullptr);
  // Emptied so that the message checked next can come from RenderFrame alone.
  d3dtest::Errors().clear();
  r->RenderFrame();  // targets gone: reported, nothing dereferenced
  EXPECT_TRUE(HasError("Cannot setup rendertarget !"));
  EXPECT_EQ(D3DInterface::BeginFrame(3), 1);  // reset and restore chain
  EXPECT_NE(r->m_shadowSurface, nullptr);
  EXPECT_NE(r->m_fogMapTarget, nullptr);
  d3dtest::Errors().clear();
  Frame();
  EXPECT_FALSE(HasError("Cannot setup rendertarget !"));
  // No glow, water or post-effect is set up here, so a complete frame consists of these three
  // passes.
  EXPECT_EQ(r->GetPassLog(), (std::vector<std::string>{"shadow", "main", "overlays"}));
}

// The volume noise comes from "system/volumenoise.dds" of the texture folder;
// a missing, empty or damaged file is reported and leaves none.
TEST_F(RenderTest, VolumeNoiseLoadsFromItsFileOrIsReported) {
  char path[1024];
  EngineSettings::MakePath("system/volumenoise.dds", nullptr, EngineSettings::PATH_TEXTURES, path);
  EXPECT_EQ(r->m_volumeNoise, nullptr);  // no file yet
  d3dximg::Image img;
  img.type = D3DRTYPE_VOLUMETEXTURE;
  img.format = D3DFMT_L8;
  img.width = img.height = img.depth = 8;
  // One level of 8 x 8 x 8 texels at one byte each for L8, which makes 512 bytes.
  img.data.assign(1, std::vector<uint8_t>(512, 0x80));
  std::vector<uint8_t> dds;
  ASSERT_TRUE(d3dximg::WriteDDS(img, &dds));
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  const std::string missing = "Cannot open volume texture file [" + std::string(path) + "] !";
  AddObject(0);
  const struct {
    size_t keep;  // bytes of the file written
    const char* error;
  } kCases[] = {{dds.size(), nullptr}, {0, nullptr}, {40, "Failed to create volume texture !"}};
  for (const auto& c : kCases) {
    std::ofstream(path, std::ios::binary).write((const char*)dds.data(), (std::streamsize)c.keep);
    d3dtest::Errors().clear();
    // Each round makes the renderer again, since the noise is loaded at creation.
    c_RENDERER::Create();
    r = c_RENDERER::Get();
    EXPECT_EQ(r->m_volumeNoise != nullptr, c.keep == dds.size()) << c.keep;
    if (c.error) {
      EXPECT_TRUE(HasError(c.error));
    }
    if (c.keep == dds.size()) {
      EXPECT_FALSE(HasError(missing));
      EXPECT_FALSE(HasError("Failed to create volume texture !"));
      // A frame has to run before the check, because it is the frame that passes the noise on to
      // the shaders' shared scene data.
      r->ResetScene();
      r->SetScene(&camera, nullptr, nullptr, &visible, nullptr);
      r->PrepareFrame();
      r->RenderFrame();
      EXPECT_EQ(g_ShaderScene.volumeNoise, r->m_volumeNoise);
    }
  }
  // With the file gone a new renderer must name the full path in its message; removing it also
  // leaves nothing behind for other tests.
  std::filesystem::remove(path);
  d3dtest::Errors().clear();
  c_RENDERER::Create();
  r = c_RENDERER::Get();
  EXPECT_TRUE(HasError(missing));
}

// A refused SetScene without a camera does not use up the frame: the next call with one is
// accepted. After that, ResetScene is needed before the scene can be set up again.
TEST_F(RenderTest, SceneNeedsACameraAndOneSetUpPerFrame) {
  r->ResetScene();
  r->SetScene(nullptr, nullptr, nullptr, &visible, nullptr);
  EXPECT_TRUE(HasError("Camera must be assigned !"));
  r->SetScene(&camera, nullptr, nullptr, &visible, nullptr);
  r->PrepareFrame();  // no terrain, nothing visible: the flag only
  EXPECT_EQ(r->m_frameBegun, 1);
  // Both calls below repeat a step this frame has already had, and together they must give exactly
  // two errors.
  d3dtest::Errors().clear();
  r->SetScene(&camera, nullptr, nullptr, &visible, nullptr);
  r->PrepareFrame();
  EXPECT_EQ(d3dtest::Errors().size(), 2u);
  D3D9_ClearRecording(D3DInterface::GetDevice());
  r->RenderFrame();
  EXPECT_EQ(Draws(), 0u);  // not even the overlays
  EXPECT_TRUE(r->GetPassLog().empty());
}

// The same light is added over and over, so duplicates count towards the limit. The one after the
// last slot is reported and dropped, and the count stays at the limit.
TEST_F(RenderTest, DynamicLightsStopAt4096) {
  c_ENTITY_LIGHT light(LIGHT_TYPE_POINT);
  for (int i = 0; i < RENDERER_MAX_LIGHTS; ++i) r->AddDynamicLight(&light);
  EXPECT_FALSE(HasError("Too many dynamic lights on scene !"));
  r->AddDynamicLight(&light);
  EXPECT_TRUE(HasError("Too many dynamic lights on scene !"));
  EXPECT_EQ(r->m_dynamicLightCount, RENDERER_MAX_LIGHTS);
}

// There are two reflected heights. Heights 10 and 10.004 share the first, 20 takes the second, and
// 30 finds no slot, which is printed but does not refuse the object. The lava is left out of
// m_waterCount, so five objects give a count of 4.
TEST_F(RenderTest, WaterObjectsShareHeightsWithinTolerance) {
  FakeWater a(10.0f, nullptr), b(10.004f, nullptr), c(20.0f, nullptr), third(30.0f, nullptr),
      lava(40.0f, nullptr, 1);
  b.x = 50;
  for (FakeWater* w : {&a, &b, &c, &third, &lava}) r->AddWaterObject(w);
  ASSERT_EQ(r->m_waterHeightCount, 2);
  EXPECT_EQ(r->m_waterHeights[0].bounds.min.x, 0.0f);
  // The shared entry's box is the union of both: a covers x from 0 to 10 and b from 50 to 60,
  // giving 0 to 60.
  EXPECT_EQ(r->m_waterHeights[0].bounds.max.x, 60.0f);  // merged with b
  EXPECT_EQ(r->m_waterCount, 4);
  // Index into the heights, not a height: object b points at the entry that a opened.
  EXPECT_EQ(r->m_water[1].height, 0);
  EXPECT_EQ(r->m_water[3].height, -1);  // drawn without reflection
  EXPECT_EQ(Printed(), (std::vector<std::string>{"Too many different water heights on screen ! [2]"}));
  EXPECT_EQ(r->m_unreflectedWater.size(), 1u);

  // Fills the remaining places with an object whose height is already known, so no further message
  // about heights is printed and the count of messages stays 1.
  for (int i = r->m_waterCount; i < RENDERER_MAX_WATER; ++i) r->AddWaterObject(&a);
  r->AddWaterObject(&lava);  // effect lava never counts
  EXPECT_EQ(Printed().size(), 1u);
  r->AddWaterObject(&a);
  EXPECT_EQ(Printed().back(), "Too many visible water objects ! [4096]");
  EXPECT_EQ(r->m_waterCount, RENDERER_MAX_WATER);
}

TEST_F(RenderTest, ReflectionRangeHoldsOnlyDuringReflections) {
  // This box ends at z = -40, well under the reflection bounds set below, which begin at z = -1.
  const c_AABB below{{0, 0, -50, 0}, {1, 1, -40, 0}};
  EXPECT_EQ(r->IsInReflectionRange(below), 1);
  // The pass state is set by hand, so the range test can be checked without drawing a reflection.
  r->m_reflectionPass = 1;
  r->m_reflectionBounds = c_AABB{{0, 0, -1, 0}, {100, 100, 1, 0}};
  // Only 39 units separate the boxes, yet this one is refused: the 600 units allowed sideways do
  // not apply to things below the water.
  EXPECT_EQ(r->IsInReflectionRange(below), 0);
  EXPECT_EQ(r->IsInReflectionRange(c_AABB{{700, 0, 0, 0}, {701, 1, 1, 0}}), 1);  // 600 away
  // The bounds end at x = 100, so a box starting at 701 is 601 away and just out. The next case
  // does the same along y, 701 away on the negative side.
  EXPECT_EQ(r->IsInReflectionRange(c_AABB{{701, 0, 0, 0}, {702, 1, 1, 0}}), 0);
  EXPECT_EQ(r->IsInReflectionRange(c_AABB{{0, -702, 0, 0}, {1, -701, 1, 0}}), 0);
  // Put back so that the renderer is not left in a reflection pass when it is torn down.
  r->m_reflectionPass = 0;
}

// In the first case 5, 1 and 3 become 1, 3, 5; then 2 goes in after 1 and pushes 5 out. Equal
// values keep their order of arrival while there is room, but once three are held a newcomer equal
// to the last takes its place, so l2 replaces l3.
TEST_F(RenderTest, LightsAreKeptThreeLowestInAscendingOrder) {
  c_ENTITY_LIGHT l5(LIGHT_TYPE_POINT), l1(LIGHT_TYPE_POINT), l3(LIGHT_TYPE_POINT), l2(LIGHT_TYPE_POINT);
  struct Case {
    std::vector<std::pair<c_ENTITY_LIGHT*, float>> in;
    std::vector<c_ENTITY_LIGHT*> out;
  };
  const Case cases[] = {
      {{{&l5, 5}, {&l1, 1}, {&l3, 3}, {&l2, 2}}, {&l1, &l2, &l3}},
      {{{&l5, 1}, {&l1, 1}, {&l3, 1}, {&l2, 1}}, {&l5, &l1, &l2}},  // equal to the last: replaces it
      {{{&l5, 2}, {&l1, 0}}, {&l1, &l5}},
  };
  for (const Case& c : cases) {
    c_DRAW_RECORD rec;
    // The values run parallel to the record's lights and carry over between calls, so both must
    // start fresh for each record.
    float values[3] = {};
    for (auto [l, v] : c.in) c_RENDERER::InsertLightSorted(l, values, rec, v);
    ASSERT_EQ(rec.lightCount, (int32_t)c.out.size());
    for (size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ(rec.lights[i], c.out[i]) << i;
  }
}

TEST_F(RenderTest, GatheringSkipsLightsOutOfReach) {
  c_ENTITY_LIGHT near(LIGHT_TYPE_POINT), far(LIGHT_TYPE_POINT);
  near.SetRange(10.0f);
  far.SetRange(1.0f);
  far.SetPosition(Vec4(500, 500, 500));
  near.Update();
  far.Update();
  // The far light is listed first, so the check also shows that a skipped light leaves no gap in
  // the record.
  r->m_visibleLights[0] = &far;
  r->m_visibleLights[1] = &near;
  r->m_visibleLightCount = 2;
  c_DRAW_RECORD rec;
  rec.bounds = c_AABB{{0, 0, 0, 0}, {1, 1, 1, 0}};
  r->GatherLights(rec);
  ASSERT_EQ(rec.lightCount, 1);
  EXPECT_EQ(rec.lights[0], &near);
}

TEST_F(RenderTest, The33rdWaterShaderIsRefused) {
  std::vector<std::unique_ptr<FakeWater>> list;
  c_SHADER* fakeShaders[33];
  for (int i = 0; i < 33; ++i) {
    // Made-up addresses, 16 bytes apart, that serve as distinct identities only. Nothing in this
    // test may dereference them, which is why the water queue hook is replaced before drawing.
    fakeShaders[i] = reinterpret_cast<c_SHADER*>(static_cast<uintptr_t>(0x1000 + 16 * i));
    list.push_back(std::make_unique<FakeWater>(10.0f, fakeShaders[i]));
    r->AddWaterObject(list.back().get());
  }
  // A second object with a known shader needs no new place in the list, so it is accepted even
  // though the list is full.
  r->AddWaterObject(list[0].get());
  // Static because a lambda without captures cannot reach a local, and set to zero separately
  // because a static keeps its value if the test runs twice in one process.
  static int rendered;
  rendered = 0;
  g_RendererRenderWaterQueue = [](c_SHADER*) { ++rendered; };
  r->DrawWater(0);
  // The hook runs once for each shader, not for each object: 33 objects were accepted with 32
  // shaders between them.
  EXPECT_EQ(rendered, 32);
  EXPECT_TRUE(HasError("Too many water shaders on screen ! [32]"));
  // Object 0 was added twice and is queued twice; object 32, whose shader was refused, is never
  // queued.
  EXPECT_EQ(list[0]->reflections.size(), 2u);
  EXPECT_TRUE(list[32]->reflections.empty());
}

TEST_F(RenderTest, AFrameRunsItsPassesInOrder) {
  // The user value of 1 is what makes the glow pass appear; setting it to 0 further down removes
  // the pass.
  AddObject(0, 1);  // a glowing object
  camera.SetPostEffect(3);
  static c_SHADER* shaderStub = reinterpret_cast<c_SHADER*>(static_cast<uintptr_t>(0x2000));
  // Heights 0 and 5 are too far apart to share an entry, so each water gets a reflection pass and
  // a target of its own.
  water.push_back(std::make_unique<FakeWater>(0.0f, shaderStub));
  water.push_back(std::make_unique<FakeWater>(5.0f, shaderStub));
  g_RendererRenderWaterQueue = [](c_SHADER*) {};
  Frame();
  // The reflections come before the main pass because the water drawn there needs their finished
  // targets.
  EXPECT_EQ(r->GetPassLog(), (std::vector<std::string>{"shadow", "reflection 0", "reflection 1", "main", "glow",
                                                       "post 3", "overlays"}));
  EXPECT_EQ(water[0]->reflections.back(), r->m_reflectionTargets[0]);
  EXPECT_EQ(water[1]->reflections.back(), r->m_reflectionTargets[1]);
  // The reflection passes switch this state and the current matrices, so both must be back to the
  // main view's once the frame is over.
  EXPECT_EQ(r->m_reflectionPass, 0);
  // The main camera's matrices are current again.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(r->m_viewProjection.m[i][j], r->m_mainViewProjection.m[i][j]);

  // Without reflections no reflection view is drawn and the water has no
  // reflection target.
  g_RendererSettings.reflections = 0;
  Frame();
  EXPECT_EQ(r->GetPassLog(), (std::vector<std::string>{"shadow", "main", "glow", "post 3", "overlays"}));
  EXPECT_EQ(water[0]->reflections.back(), nullptr);
  EXPECT_EQ(water[1]->reflections.back(), nullptr);
  g_RendererSettings.reflections = 1;

  // Modes 4 and 5 keep the view off screen: no post-effect, no overlays.
  for (int mode : {4, 5}) {
    camera.SetPostEffect(mode);
    // Without water no reflection passes get into the log, which leaves only the difference made
    // by the mode.
    water.clear();
    Frame();
    EXPECT_EQ(r->GetPassLog(), (std::vector<std::string>{"shadow", "main", "glow", "post " + std::to_string(mode)}))
        << mode;
  }
  // Without a glowing entity the glow targets stay untouched.
  objects[0]->SetUserValue(0);
  camera.SetPostEffect(0);
  Frame();
  EXPECT_EQ(r->GetPassLog(), (std::vector<std::string>{"shadow", "main", "overlays"}));
}

// The main view's sky comes first; with the low-quality renderer it comes
// after the solid scene, on the far plane (behind everything drawn).
TEST_F(RenderTest, TheLowQualityRendererDrawsTheSkyAfterTheSolidScene) {
  AddObject(0);
  viewer_scene::Sky sky;
  struct Call {
    size_t drawsBefore;
    int32_t behind, reflection;
  };
  static std::vector<Call> calls;
  // The fixture's TearDown restores neither the atmosphere hooks nor the quality switch, so this
  // test saves both and puts them back itself.
  const RendererAtmosphereHooks savedHooks = g_RendererAtmosphereHooks;
  g_RendererAtmosphereHooks = RendererAtmosphereHooks{};
  g_RendererAtmosphereHooks.renderSky = [](c_LEVEL_ATMOSPHERE*, const c_MATRIX&, const c_MATRIX&, int32_t reflection) {
    // The number of draws recorded so far tells where in the frame the sky was drawn.
    calls.push_back({D3D9_CountDraws(D3DInterface::GetDevice()), g_RendererSkyBehindScene, reflection});
  };
  // Shadows are off because their pass comes before the main one: its draws would be counted as
  // drawn before the sky.
  g_ShadowsEnabled = 0;
  const int32_t saved = g_LowQualityRenderer;
  for (int32_t lowQuality : {0, 1}) {
    SCOPED_TRACE(lowQuality);
    g_LowQualityRenderer = lowQuality;
    calls.clear();
    r->ResetScene();
    r->SetScene(&camera, &sky, nullptr, &visible, nullptr);
    r->PrepareFrame();
    D3D9_ClearRecording(D3DInterface::GetDevice());
    r->RenderFrame();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].reflection, 0);
    EXPECT_EQ(calls[0].behind, lowQuality);
    if (lowQuality)
      EXPECT_GT(calls[0].drawsBefore, 0u);  // the solid object was drawn first
    else
      EXPECT_EQ(calls[0].drawsBefore, 0u);
    EXPECT_GT(Draws(), 0u);
    // The flag holds only while the sky is drawn; left set, it would affect the next frame.
    EXPECT_EQ(g_RendererSkyBehindScene, 0);
  }
  g_LowQualityRenderer = saved;
  g_RendererAtmosphereHooks = savedHooks;
}

TEST_F(RenderTest, MirrorOfAHorizontalQuadLooksUpAtItFromBelow) {
  c_MIRROR_FRUSTUM m;
  // The quad lies flat at z = 2, and this order of corners gives the identity orientation checked
  // next.
  m.SetQuad(Vec4(10, 10, 2), Vec4(0, 10, 2), Vec4(0, 0, 2), Vec4(10, 0, 2));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(m.orientation.m[i][j], i == j ? 1.0f : 0.0f, 1e-6f);
  c_MATRIX projection, view;
  float frustum[16];
  EXPECT_EQ(m.ComputeCamera(Vec4(5, 5, 12), &projection, &view, frustum), 1);
  // The eye is at z = 12 and the plane at z = 2, so the near distance is 10, and frustum[4]
  // repeats it.
  EXPECT_NEAR(m.nearDistance, 10.0f, 1e-5f);
  EXPECT_NEAR(frustum[4], 10.0f, 1e-5f);
  EXPECT_NEAR(frustum[5], 110.0f, 1e-4f);
  EXPECT_EQ(frustum[10], 1.0f);
  EXPECT_EQ(frustum[15], 1.0f);
  // The reflected eye lies below the plane.
  c_MATRIX inverse = view;
  // The inverse of a view matrix takes the view's origin to the eye's place in the world. An eye
  // 10 above the plane is mirrored to 10 below it: 2 - 10 = -8.
  inverse.Invert();
  c_VECTOR4 eye;
  inverse.TransformPoint(Vec4(0, 0, 0), eye);
  EXPECT_NEAR(eye.z, -8.0f, 1e-4f);

  EXPECT_FALSE(HasWarning("Camera behind mirror !"));
  // At z = 1 the eye is under the plane at z = 2, on the mirror's back, which must give the
  // warning.
  m.ComputeCamera(Vec4(5, 5, 1), &projection, &view, frustum);
  EXPECT_TRUE(HasWarning("Camera behind mirror !"));
}

}  // namespace renderer_test
