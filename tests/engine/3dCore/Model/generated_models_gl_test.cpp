// A ground stamp, a terrain mark and a 3D text over the viewer's ground,
// drawn by the renderer on OpenGL (headless) and compared with a kept image
// within a tolerance.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/3dCore/Font/D3DFontManager.h"
#include "engine/3dCore/Material/shader_fonts.h"
#include "engine/3dCore/Model/geom_object.h"
#include "engine/3dCore/Model/model_render.h"
#include "engine/3dCore/Model/object_manager.h"
#include "engine/3dCore/Model/object_text.h"
#include "engine/3dCore/particles/particle_draw.h"
#include "platform/d3d9/d3dx9_image.h"
#include "tests/support/kept_image.h"
#include "tests/engine/3dCore/Render/render_support.h"
#include "tools/viewer/viewer_scene.h"

namespace generated_models_gl_test {

// Renders one small frame of the viewer scene with three generated items added and compares the
// pixels with a kept picture. SetUp writes the effects, materials and font settings below the test
// root, then creates the managers that work on them, builds the scene and merges two sets of model
// hooks into the one global table. The test fills the entity and mark lists, and Render hands the
// scene's visible list and the mark list to the renderer and reads the pixels back. The hook
// tables are globals, so they are set up in a fixed order and cleared again.
constexpr int kSize = 64;

// The viewer's fake models answer the viewer's hooks; generated models ours.
RendererModelHooks g_viewerHooks{}, g_modelHooks{};
// Picks the hook set by model type: stamps and texts go to the model library's hooks, and any
// other type goes to the viewer's.
const RendererModelHooks& For(c_MODEL_INSTANCE* i) {
  const int32_t t = i->GetModelType();
  return t == MODEL_TYPE_GROUND_STAMP || t == MODEL_TYPE_TEXT ? g_modelHooks : g_viewerHooks;
}
// The lambdas capture nothing and look up g_viewerHooks or g_modelHooks at each call, so both
// copies must be filled before the first frame. The isVisible, prepareDraw and isMeshVisible hooks
// may be null in either set: a missing visibility hook counts as visible (1) and a missing
// prepareDraw does nothing. The other hooks are called without a check, so a set has to provide
// those that are used for its models.
void InstallBothHooks() {
  RendererModelHooks& h = g_RendererModelHooks;
  h.isVisible = [](c_MODEL_INSTANCE* i, const c_MATRIX& vp) {
    return For(i).isVisible ? For(i).isVisible(i, vp) : 1;
  };
  h.prepareDraw = [](c_MODEL_INSTANCE* i, const c_MATRIX& vp) {
    if (For(i).prepareDraw) For(i).prepareDraw(i, vp);
  };
  h.getBoundingBox = [](c_MODEL_INSTANCE* i, c_AABB* out) { For(i).getBoundingBox(i, out); };
  h.getMeshCount = [](c_MODEL_INSTANCE* i) { return For(i).getMeshCount(i); };
  h.isMeshVisible = [](c_MODEL_INSTANCE* i, int32_t k) {
    return For(i).isMeshVisible ? For(i).isMeshVisible(i, k) : 1;
  };
  h.getMesh = [](c_MODEL_INSTANCE* i, int32_t k, c_AABB* b, c_MATRIX* w, c_MATRIX* n, float* a) {
    return For(i).getMesh(i, k, b, w, n, a);
  };
  h.castsShadow = [](c_MODEL_INSTANCE* i) { return For(i).castsShadow(i); };
  h.getShadowMeshCount = [](c_MODEL_INSTANCE* i) { return For(i).getShadowMeshCount(i); };
  h.getShadowMesh = [](c_MODEL_INSTANCE* i, int32_t k, c_MATRIX* w, c_MATRIX* n) {
    return For(i).getShadowMesh(i, k, w, n);
  };
}

// The simple mark effect: the vertex colour, translucent.
constexpr char kMarkEffect[] = R"(
bool FVF_RequestNormal = true;
bool FVF_RequestDiffuse = true;
int FVF_RequestT0Size = 2;
int FVF_RequestT1Size = 2;
bool Solid = false;
float4x4 IN_WorldViewProj;
technique RenderMain {
  pass p0 {
    ZEnable = true; ZWriteEnable = false; ZFunc = LessEqual; CullMode = None;
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    VertexShader = glsl { out vec4 c; void main() { gl_Position = IN_WorldViewProj * iPosition; c = iDiffuse; } };
    PixelShader = glsl { in vec4 c; void main() { oColor = c; } };
  }
}
technique RenderMain_Restore { pass { AlphaBlendEnable = false; ZWriteEnable = true; } }
)";

// A file that cannot be opened gives an empty string, not a failure.
std::string ReadSource(const std::string& rel) {
  std::ifstream in(std::string(Z_SOURCE_DIR) + "/" + rel, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class GeneratedModelsGL : public rendertest::RenderTest {
 protected:
  // Set in the constructor, so it already holds when RenderTest::SetUp runs.
  GeneratedModelsGL() { useGL = true; }
  void SetUp() override {
    RenderTest::SetUp();
    ASSERT_TRUE(viewer_scene::Scene::WriteEffects(root));
    // The game's own stamp material, effect and text programs.
    const std::string rel = root.substr(ztest::TempDir().size() + 1);
    // WriteTextFile takes paths relative to the temporary folder, which is why rel is root with
    // that folder and its separator cut off.
    for (const char* name : {"common.fxh", "terramark.efx"})
      ztest::WriteTextFile(rel + "/efx/" + name, ReadSource(std::string("data/effects/") + name));
    ztest::WriteTextFile(rel + "/material/terramark.material", ReadSource("data/materials/terramark.txt"));
    for (const char* name : {"Fonts/Fonts.vsh", "Fonts/Fonts.psh", "Color/Color.vsh", "Color/Color.psh"})
      ztest::WriteTextFile(rel + "/material/" + name, ReadSource(std::string("data/materials/") + name));
    WriteEffect("simple_with_light.efx", kMarkEffect);
    ztest::WriteTextFile(rel + "/interface/fontmng.cfg", "");
    // One font entry, 24 high with weight 700. The writer is deleted before the font manager is
    // created, so the file is finished by then.
    TexParser* w = TexParser::OpenWriteText((root + "/interface/fontmng.cfg").c_str());
    ASSERT_NE(w, nullptr);
    const int32_t one = 1, height = 24, weight = 700;
    w->PutInt("NumOfFonts", &one);
    w->BeginBlock(0);
    w->PutString("Facename", "DejaVu Sans");
    w->PutInt("Height", &height);
    w->PutInt("Weight", &weight);
    w->EndBlock();
    delete w;
    D3DFontManager::Create();
    MaterialInstallTextShaders();
    // Built-in effects are loaded when the manager is made: make it again
    // over the mark effect written above.
    c_MATERIAL_MANAGER::Destroy();
    c_MATERIAL_MANAGER::Create();

    scene.Build();
    // Order matters here: Build leaves the viewer's hooks in the global table and the next call
    // replaces them, so they are copied out first. The second copy takes the model hooks, and only
    // then may InstallBothHooks overwrite the table with the lambdas that choose between the
    // copies.
    g_viewerHooks = g_RendererModelHooks;
    ModelInstallRendererHooks();
    g_modelHooks = g_RendererModelHooks;
    InstallBothHooks();
    c_OBJECT_MANAGER::Init();
    c_OBJECT_MANAGER::InstallEntityFactory();
  }
  void TearDown() override {
    // The objects owned by the fixture go first, while the object manager, the font manager and
    // the device they were built with still exist.
    marks.clear();
    entities.clear();
    c_OBJECT_MANAGER::Shutdown();
    g_ModelMaterialHooks = ModelMaterialHooks{};
    scene.Destroy();
    D3DFontManager::Destroy();
    RenderTest::TearDown();
  }
  // Draws a single frame on a cleared target and returns its 64 x 64 = 4096 pixels row after row.
  // The visible and mark lists must be filled before the call.
  std::vector<uint32_t> Render() {
    IDirect3DDevice9* d = D3DInterface::GetDevice();
    r->SetViewport(0, 0, kSize, kSize);
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF6080A0u, 1.0f, 0);
    d->BeginScene();
    r->ResetScene();
    r->SetScene(&scene.camera, nullptr, nullptr, &scene.visible, &markList);
    r->PrepareFrame();
    r->RenderFrame();
    d->EndScene();
    std::vector<uint32_t> pixels(size_t(kSize) * kSize);
    // The corner coordinates are inclusive: 0 to 63 covers the 64 pixels of a side that the buffer
    // has room for.
    D3DInterface::GetPixels(0, 0, kSize - 1, kSize - 1, pixels.data());
    return pixels;
  }

  void ExpectKept(const std::vector<uint32_t>& frame, const std::string& name) {
    kept_image::ExpectMatches(frame, kSize, name, "tests/engine/3dCore/Model/golden/" + name);
  }

  // A flat mark quad of one colour, lying just above the ground.
  void AddMark(float x0, float y0, float x1, float y1, uint32_t argb) {
    auto mark = std::make_unique<c_TERRAIN_MARK_MESH>(nullptr, 0, 0);
    uint8_t* v = nullptr;
    uint32_t* idx = nullptr;
    mark->ReserveSimple(&v, 4, &idx, 6);
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (int k = 0; k < 4; ++k) {
      // One vertex is 11 slots of 4 bytes, 44 in all: position (3), normal (3, straight up),
      // colour (1) and two texture coordinate pairs (4). This matches what the mark effect
      // requests: normal, diffuse, T0 size 2 and T1 size 2.
      const float f[11] = {corners[k][0], corners[k][1], 0.05f, 0, 0, 1, 0, 0, 0, 0, 0};
      std::memcpy(v + 44 * k, f, sizeof(f));
      // The colour replaces slot 6 at byte 6 x 4 = 24 as raw bits, so it has to be written after
      // the floats, which put a zero there.
      std::memcpy(v + 44 * k + 24, &argb, 4);
    }
    const uint32_t quad[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(idx, quad, sizeof(quad));
    // The box runs from height 0 to 0.1, so the flat quad at 0.05 lies inside a box that has some
    // thickness.
    const c_AABB box{{x0, y0, 0, 0}, {x1, y1, 0.1f, 0}};
    mark->SetBox(&box);
    // markList borrows the pointer and marks owns the mesh. Take the pointer before the move
    // empties the unique_ptr; the mesh itself stays where it is.
    markList.push_back(mark.get());
    marks.push_back(std::move(mark));
  }

  viewer_scene::Scene scene;
  std::vector<std::unique_ptr<c_ENTITY_OBJECT>> entities;
  std::vector<std::unique_ptr<c_TERRAIN_MARK_MESH>> marks;
  LevelMarkList markList;
};

TEST_F(GeneratedModelsGL, StampMarkAndTextOverTheGroundMatchTheKeptImage) {
  g_RendererEffectHooks.markMesh = [](c_TERRAIN_MARK_MESH* m) { return m->GetMaterialMesh(); };
  // A 4 x 3 stamp left of the block, its far edge raised.
  std::vector<uint16_t> heights(12, 4096 + 8);
  // Heights are stored row by row, so entries 8 to 11 are the third row of four. A raw step is
  // 0.09375 units above 4096: the first two rows lie at 8 x 0.09375 = 0.75 and the last at 48 x
  // 0.09375 = 4.5.
  for (int i = 0; i < 4; ++i) heights[8 + i] = 4096 + 48;
  entities.push_back(std::make_unique<c_ENTITY_OBJECT>(4, 3, heights.data(), 0));
  // With 6 units between grid points the stamp covers x from -22 to -4 and y from -16 to -4.
  entities.back()->SetPosition(Vec4(-22, -16, 0));
  // A red mark right of the block, and a yellow 3D text above it.
  AddMark(5, -16, 16, -6, 0xC0E02020u);
  entities.push_back(std::make_unique<c_ENTITY_OBJECT>("Hi", int32_t(0xFFFFE040u), 0));
  entities.back()->SetPosition(Vec4(0, 0, 13));
  entities.back()->SetScale(Vec4(24, 24, 24));
  for (auto& e : entities) {
    ASSERT_NE(e->GetModelInstance(), nullptr);
    // Runs after position and scale are set, so the frame is drawn with the final placement. The
    // visible list only borrows the entity.
    e->Update();
    scene.visible.push_back(e.get());
  }
  ExpectKept(Render(), "stamp_mark_text.png");
  g_RendererEffectHooks = RendererEffectHooks{};
}

}  // namespace generated_models_gl_test
