// Post-effect compositions, screen overlays and the shadow map on the null
// device, read from the recorded draws.
#include <cmath>
#include <cstring>

#include "engine/3dCore/Level/level_manager.h"
#include "tests/engine/3dCore/Render/render_support.h"

namespace postprocess_test {

using namespace rendertest;

struct Quad {
  uint32_t colour;
  float y0, y1;
  IDirect3DBaseTexture9* texture;
  UINT primitives;
};

// Pre-transformed quads drawn since the recording was cleared.
std::vector<Quad> Quads() {
  std::vector<Quad> out;
  for (const D3D9Event& e : D3D9_GetRecording(D3DInterface::GetDevice()).events) {
    if (e.kind != D3D9_EVENT_DRAW || e.vertices.size() < 20) continue;
    Quad q{};
    std::memcpy(&q.colour, e.vertices.data() + 16, 4);
    float y[2];
    std::memcpy(&y[0], e.vertices.data() + 4, 4);
    std::memcpy(&y[1], e.vertices.data() + e.stride * 2 + 4, 4);  // the third corner is (0, 1)
    q.y0 = y[0], q.y1 = y[1];
    q.texture = e.state ? e.state->textures[0] : nullptr;
    q.primitives = e.primitiveCount;
    out.push_back(q);
  }
  return out;
}

class PostTest : public RenderTest {
 protected:
  void SetUp() override {
    RenderTest::SetUp();
    r->m_camera = &camera;
    r->SetViewport(0, 0, 64, 64);
  }
  void TearDown() override {
    r->m_camera = nullptr;
    RenderTest::TearDown();
  }
  template <class Step>
  std::vector<Quad> Run(Step step) {
    D3D9_ClearRecording(D3DInterface::GetDevice());
    step();
    return Quads();
  }
  IDirect3DBaseTexture9* Scene() { return r->m_sceneTarget->texture; }
};

TEST_F(PostTest, CompositionsOfTheModes) {
  camera.SetPostEffect(1);
  auto q = Run([&] { r->ApplyPostEffect(); });
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].colour, 0xFFFFFFFFu);
  EXPECT_EQ(q[0].texture, Scene());

  camera.SetPostEffect(3);
  camera.m_sepiaStrength = 0.0f;  // sepia, then the plain scene fully over it
  q = Run([&] { r->ApplyPostEffect(); });
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[1].colour, 0xFFFFFFFFu);
  EXPECT_EQ(q[1].texture, Scene());
  camera.m_sepiaStrength = 1.0f;  // opacity 0: pure sepia
  EXPECT_EQ(Run([&] { r->ApplyPostEffect(); }).size(), 1u);

  camera.SetPostEffect(6);
  camera.m_distortionMix = 0.0f;
  q = Run([&] { r->ApplyPostEffect(); });
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[1].colour, 0xFFFFFFFFu);
  camera.m_distortionMix = 1.0f;
  EXPECT_EQ(Run([&] { r->ApplyPostEffect(); }).size(), 1u);

  camera.SetPostEffect(2);  // nine blur passes and the result
  q = Run([&] { r->ApplyPostEffect(); });
  ASSERT_EQ(q.size(), 10u);
  EXPECT_EQ(q.back().texture, r->m_blurB->texture);

  camera.SetPostEffect(7);  // shrink into the focus target, then mix
  EXPECT_EQ(Run([&] { r->ApplyPostEffect(); }).size(), 2u);

  for (int mode : {0, 4, 5}) {
    camera.SetPostEffect(mode);
    EXPECT_TRUE(Run([&] { r->ApplyPostEffect(); }).empty()) << mode;
  }

  D3D9_ClearRecording(D3DInterface::GetDevice());
  r->CompositeSceneTarget(0.004f);
  EXPECT_TRUE(Quads().empty());
  r->CompositeSceneTarget(0.5f);
  EXPECT_EQ(Quads().at(0).colour, 0x7FFFFFFFu);
}

TEST_F(PostTest, OverlaysFollowTheirThresholds) {
  EXPECT_TRUE(Run([&] { r->DrawScreenOverlays(); }).empty());

  camera.m_noiseColour = Vec4(1, 0, 0, 0.005f);
  EXPECT_TRUE(Run([&] { r->DrawScreenOverlays(); }).empty());
  camera.m_noiseColour.w = 0.006f;
  EXPECT_EQ(Run([&] { r->DrawScreenOverlays(); }).size(), 1u);
  camera.m_noiseColour.w = 0.0f;

  camera.m_layerBOpacity = 0.5f;  // both layers drawn
  EXPECT_EQ(Run([&] { r->DrawScreenOverlays(); }).size(), 2u);
  camera.m_layerBOpacity = 0.0f;

  camera.m_fadeColour = Vec4(0, 0, 0, 1);
  camera.m_fadeAmount = 0.5f;
  auto q = Run([&] { r->DrawScreenOverlays(); });
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].colour, 0x7F000000u);
  camera.m_fadeAmount = 0.0f;

  camera.m_letterbox = 1;
  camera.m_letterboxSize = 1.0f;  // a tenth of the grown view at top and bottom
  q = Run([&] { r->DrawScreenOverlays(); });
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(q[0].colour, 0xFF000000u);
  EXPECT_FLOAT_EQ(q[0].y0, -1.0f);
  EXPECT_FLOAT_EQ(q[0].y1, -1.0f + 6.6f);
  EXPECT_FLOAT_EQ(q[1].y0, -1.0f + 66.0f * 0.9f);
  EXPECT_FLOAT_EQ(q[1].y1, 65.0f);
}

TEST_F(RenderTest, SunAnglesAreClampedAndTurnTheBoxAboutItsCentre) {
  LevelManagerCreate();
  LevelManagerGet()->m_sunAngleA = 0.9f;
  LevelManagerGet()->m_sunAngleB = -1.2f;
  const c_AABB box{{-10, -10, 0, 0}, {10, 10, 4, 0}};
  c_MATRIX vp, view, projection;
  c_RENDERER::ComputeShadowMatrices(box, &vp, &view, &projection);
  // The centre stays put; the vertical axis turns by 40 degrees about x and y.
  c_VECTOR4 centre;
  view.TransformPoint(Vec4(0, 0, 2), centre);
  EXPECT_NEAR(centre.x, 0.0f, 1e-4f);
  EXPECT_NEAR(centre.z, 2.0f, 1e-4f);
  c_MATRIX ry, rx, expected;
  ry.SetAxisRotation(-0.6981317f, 0, 1, 0);
  rx.SetAxisRotation(-0.6981317f, 1, 0, 0);
  expected.Multiply(rx, ry);  // y first, then x
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(view.m[i][j], expected.m[i][j], 1e-5f) << i << j;
  // The turned box maps onto the whole map, depth 0 at its top.
  c_VECTOR4 top, out;
  view.TransformPoint(Vec4(0, 0, 2), top);
  vp.TransformPoint(Vec4(0, 0, 2), out);
  EXPECT_NEAR(out.z, 0.5f, 1e-4f);
  LevelManagerDestroy();
}

int g_shadowMeshes = 0;

TEST_F(RenderTest, ShadowMapClipsCastersToTheReceiverAreaAndDrawsItsBorder) {
  g_RendererSettings.shadowMapSize = 2048;
  c_RENDERER::Create();
  r = c_RENDERER::Get();
  g_RendererModelHooks.getShadowMesh = [](c_MODEL_INSTANCE* i, int32_t k, c_MATRIX*, c_MATRIX*) {
    ++g_shadowMeshes;
    return static_cast<FakeModel*>(i)->meshes[(size_t)k];
  };
  AddObject(-40);    // partly outside the receivers: clipped to them in x
  AddObject(100000);  // wholly outside: not a caster
  models[0]->box = c_AABB{{-40, 0, 0, 0}, {1, 1, 3, 0}};
  auto borders = [] {
    int n = 0;
    for (const D3D9Event& e : D3D9_GetRecording(D3DInterface::GetDevice()).events)
      n += e.kind == D3D9_EVENT_DRAW && e.primitiveCount == 8;
    return n;
  };
  // Nothing samples the map: its casters are drawn (depth), its colour is not.
  g_shadowMeshes = 0;
  Frame();
  EXPECT_EQ(g_shadowMeshes, 1);
  EXPECT_EQ(borders(), 0);
  D3D9_ClearRecording(D3DInterface::GetDevice());

  g_RendererTerrainHooks.readsShadowMap = [] { return 1; };
  g_shadowMeshes = 0;
  Frame();
  EXPECT_EQ(g_shadowMeshes, 1);
  // No level: the receiver box is the zero box widened by 32; then 5 more.
  EXPECT_FLOAT_EQ(r->m_shadowBox.min.x, -37.0f);
  EXPECT_FLOAT_EQ(r->m_shadowBox.max.x, 6.0f);
  EXPECT_FLOAT_EQ(r->m_shadowBox.max.z, 8.0f);  // heights are the casters'
  // The border's last strip runs from 2046 to 2048.
  const D3D9Event* border = nullptr;
  for (const D3D9Event& e : D3D9_GetRecording(D3DInterface::GetDevice()).events)
    if (e.kind == D3D9_EVENT_DRAW && e.primitiveCount == 8) border = &e;
  ASSERT_NE(border, nullptr);
  float y[24];
  for (int i = 0; i < 24; ++i) std::memcpy(&y[i], border->vertices.data() + i * 28 + 4, 4);
  EXPECT_EQ(*std::min_element(y + 18, y + 24), 2046.0f);
  EXPECT_EQ(*std::max_element(y + 18, y + 24), 2048.0f);

  // Only tinted previews visible: the map is cleared and bordered, nothing queued.
  for (auto& o : objects) o->SetRenderMode(1);
  g_shadowMeshes = 0;
  Frame();
  EXPECT_EQ(g_shadowMeshes, 0);
  EXPECT_GT(r->m_shadowBox.min.x, r->m_shadowBox.max.x);
  g_RendererTerrainHooks.readsShadowMap = nullptr;
}

}  // namespace postprocess_test
