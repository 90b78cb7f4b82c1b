// The colour and font shaders on the recording device: creation by name,
// the font read from a ".font" material's name, and the draws of their passes.
#include <fstream>
#include <sstream>

#include "engine/3dCore/Font/D3DFontManager.h"
#include "engine/3dCore/Material/shader_fonts.h"
#include "tests/engine/3dCore/Material/material_support.h"

namespace text_shaders_test {

// Checks how text and flat-colour materials are created and drawn, using a device that records its
// draw calls. The fixture copies real shader sources and a generated two-font configuration under
// a temporary root, then brings up the font manager, the text shaders and the material manager in
// that order. Tests fetch materials by name, queue meshes on them, run a pass and read back the
// recorded draws. ReadSource supplies the shader text from the source tree and yields an empty
// string when a file cannot be opened.
std::string ReadSource(const std::string& rel) {
  std::ifstream in(std::string(Z_SOURCE_DIR) + "/" + rel, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class TextShaders : public mattest::MaterialTest {
 protected:
  void SetUp() override {
    MaterialTest::SetUp();
    // The file helper takes paths relative to the temporary directory, so that prefix and its
    // slash are cut from root.
    const std::string rel = root.substr(ztest::TempDir().size() + 1);
    for (const char* name : {"Fonts/Fonts.vsh", "Fonts/Fonts.psh", "Color/Color.vsh", "Color/Color.psh"})
      ztest::WriteTextFile(rel + "/material/" + name, ReadSource(std::string("data/materials/") + name));
    ztest::WriteTextFile(rel + "/interface/fontmng.cfg", "");
    TexParser* w = TexParser::OpenWriteText((root + "/interface/fontmng.cfg").c_str());
    // PutInt takes addresses, so the values need named variables. Block 0 gets height 10 and block
    // 1 height 30, which gives the two fonts separate atlases to tell apart.
    const int32_t two = 2, small = 10, large = 30;
    w->PutInt("NumOfFonts", &two);
    for (int32_t i = 0; i < 2; ++i) {
      w->BeginBlock(i);
      w->PutString("Facename", "DejaVu Sans");
      w->PutInt("Height", i ? &large : &small);
      w->EndBlock();
    }
    delete w;
    D3DFontManager::Create();
    MaterialInstallTextShaders();
    c_MATERIAL_MANAGER::Create();
    mm = c_MATERIAL_MANAGER::Get();
  }
  void TearDown() override {
    // The fonts are destroyed before the base fixture tears down what it set up.
    D3DFontManager::Destroy();
    MaterialTest::TearDown();
  }
  // Queues one item of the material at the given world position and scale.
  void Queue(c_MATERIAL* m, mattest::TestMesh* mesh, float x, float scale) {
    mesh->material = m;
    c_DRAW_ITEM item;
    item.mesh = mesh;
    item.world.SetIdentity();
    // Scale sits on the diagonal and the x position in the fourth row, Direct3D's row-vector
    // layout.
    item.world.m[0][0] = item.world.m[1][1] = item.world.m[2][2] = scale;
    item.world.m[3][0] = x;
    item.worldIT.SetIdentity();
    m->QueueDrawItem(item);
  }
  // The returned pointers refer into the recording, so use them before the trace is cleared.
  std::vector<const D3D9Event*> DrawEvents() {
    std::vector<const D3D9Event*> out;
    for (const D3D9Event& e : Record().events)
      if (e.kind == D3D9_EVENT_DRAW) out.push_back(&e);
    return out;
  }
  c_MATERIAL_MANAGER* mm = nullptr;
};

TEST_F(TextShaders, FontMaterialsReadTheirFontFromTheName) {
  struct Case {
    const char* name;
    int32_t font;
    bool reported;
  };
  // The number before the underscore picks the font and is stored unclamped: 7 stays 7 although
  // two fonts exist. A name without a number, or with a second extension as in 3_font.fontx.font,
  // falls back to font 0 and reports an error.
  for (const Case c : {Case{"0_font.font", 0, false}, Case{"1_font.font", 1, false}, Case{"7_font.font", 7, false},
                       Case{"font.font", 0, true}, Case{"3_font.fontx.font", 0, true}}) {
    SCOPED_TRACE(c.name);
    // Clearing per case keeps an earlier case's error from counting for this one.
    d3dtest::Errors().clear();
    c_MATERIAL* m = mm->GetMaterial(c.name);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->shader, nullptr);
    EXPECT_EQ(m->shader->GetKind(), SHADER_KIND_FONT);
    EXPECT_EQ(m->GetFVF(), 0x10142u);
    EXPECT_EQ(static_cast<c_FONT_SHADER_PARAMS*>(m->params)->font, c.font);
    EXPECT_EQ(!d3dtest::Errors().empty(), c.reported);
    m->Release();
  }
}

TEST_F(TextShaders, FontPassDrawsEachMaterialWithItsFontsAtlas) {
  c_MATERIAL* small = mm->GetMaterial("0_font.font");
  c_MATERIAL* large = mm->GetMaterial("1_font.font");
  c_MATERIAL* beyond = mm->GetMaterial("9_font.font");  // past the list: the first font's atlas
  mattest::TestMesh a("a", &trace), b("b", &trace), c("c", &trace);
  // Only b has culled set to 0, so the second draw must show D3DCULL_NONE while the first keeps
  // D3DCULL_CCW.
  b.culled = 0;
  Queue(small, &a, 1, 1);
  Queue(large, &b, 2, 2);
  Queue(beyond, &c, 3, 1);
  ClearTrace();
  mm->RenderPass(1);
  const auto draws = DrawEvents();
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(a.drawnFVF, 0x10142u);
  IDirect3DBaseTexture9* atlas0 = D3DFontManager::GetFontTexture(0)->GetD3DTexture();
  IDirect3DBaseTexture9* atlas1 = D3DFontManager::GetFontTexture(1)->GetD3DTexture();
  EXPECT_NE(atlas0, atlas1);
  std::vector<IDirect3DBaseTexture9*> bound;
  for (const D3D9Event* e : draws) {
    bound.push_back(e->state->textures[0]);
    EXPECT_EQ(e->state->renderStates[D3DRS_ALPHATESTENABLE], 1u);
    EXPECT_EQ(e->state->renderStates[D3DRS_ALPHAREF], 250u);
    EXPECT_EQ(e->state->renderStates[D3DRS_ALPHABLENDENABLE], 1u);
  }
  EXPECT_EQ(draws[0]->state->renderStates[D3DRS_CULLMODE], DWORD(D3DCULL_CCW));
  EXPECT_EQ(draws[1]->state->renderStates[D3DRS_CULLMODE], DWORD(D3DCULL_NONE));
  // Both lists are sorted, so the texture check ignores draw order: atlas0 must appear twice
  // (fonts 0 and 9) and atlas1 once.
  std::sort(bound.begin(), bound.end());
  std::vector<IDirect3DBaseTexture9*> expected = {atlas0, atlas1, atlas0};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(bound, expected);
  // Starting at 1 means the check passes only if the device writes back 0, that is, if the pass
  // switched alpha testing off again.
  DWORD alphaTest = 1;
  D3DInterface::GetDevice()->GetRenderState(D3DRS_ALPHATESTENABLE, &alphaTest);
  EXPECT_EQ(alphaTest, 0u);
  // Nothing queued: nothing drawn; the font shader has no glow.
  mm->TrimQueues();
  ClearTrace();
  mm->RenderPass(1);
  // One check covers both halves: the empty pass before this line and the glow call after it must
  // together record no draw.
  Queue(small, &a, 1, 1);
  mm->RenderGlow();
  EXPECT_TRUE(DrawEvents().empty());
  mm->TrimQueues();
  for (c_MATERIAL* m : {small, large, beyond}) m->Release();
}

TEST_F(TextShaders, OtherShaderNamesDrawFlatGreyAndOccludeGlow) {
  // A shader name that is not a font one still gets a usable material, of the colour kind and
  // without parameters.
  const std::string path = WriteMaterial("plain.mat", "plain_colour");
  c_MATERIAL* m = mm->GetMaterial(path.c_str());
  ASSERT_NE(m, nullptr);
  ASSERT_NE(m->shader, nullptr);
  EXPECT_EQ(m->shader->GetKind(), SHADER_KIND_COLOR);
  EXPECT_EQ(m->params, nullptr);
  EXPECT_EQ(m->GetFVF(), DWORD(D3DFVF_XYZ));
  mattest::TestMesh a("a", &trace);
  Queue(m, &a, 0, 1);
  ClearTrace();
  mm->RenderPass(1);
  mm->RenderGlow();
  // One item gives two draws, because both the normal pass and the glow pass draw it.
  EXPECT_EQ(DrawEvents().size(), 2u);
  EXPECT_EQ(a.drawnFVF, DWORD(D3DFVF_XYZ));
  mm->TrimQueues();
  m->Release();
}

TEST_F(TextShaders, MissingProgramsAreReportedAndDrawNothing) {
  // The file must go before GetMaterial, since the programs are read while the material is being
  // created. The material is still returned and can be queued and released.
  std::remove((root + "/material/Fonts/Fonts.psh").c_str());
  c_MATERIAL* m = mm->GetMaterial("0_font.font");
  EXPECT_TRUE(d3dtest::Contains(d3dtest::Errors(), "Cannot open shader [" + root + "/material/Fonts/Fonts.psh] !"));
  mattest::TestMesh a("a", &trace);
  Queue(m, &a, 0, 1);
  ClearTrace();
  mm->RenderPass(1);
  EXPECT_TRUE(DrawEvents().empty());
  mm->TrimQueues();
  m->Release();
}

}  // namespace text_shaders_test
