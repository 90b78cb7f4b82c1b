// Effect shaders: the vocabulary read from the effect, damaged effects,
// reload, material parameters and texture slots, and the engine inputs.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DAnimatedCubemap.h"
#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "tests/engine/3dCore/Material/material_support.h"

namespace shader_efx_test {

using namespace mattest;

// Builds effect shaders straight from text, without a manager unless the test creates one, and
// reads values back from the effect by name.
class EffectShader : public MaterialTest {
 protected:
  // A shader on an effect written from the given declarations and techniques.
  std::unique_ptr<c_SHADER_EFX> Make(const std::string& name, const std::string& text) {
    WriteEffect(name, text);
    // Cleared just before construction, so that the logs hold only what loading this effect
    // reported.
    d3dtest::Errors().clear();
    d3dtest::Warnings().clear();
    return std::make_unique<c_SHADER_EFX>(name.c_str());
  }
  std::string Main(const std::string& passes = Pass("p0")) {
    return "float4x4 IN_WorldViewProj;\n" + Technique("RenderMain", passes);
  }
  D3DXVECTOR4 Vector(c_SHADER_EFX* s, const char* name) {
    // The -9 in this and the next two helpers makes a parameter that was not read stand out from a
    // real 0.
    D3DXVECTOR4 v{-9, -9, -9, -9};
    s->GetEffect()->GetVector(s->GetEffect()->GetParameterByName(nullptr, name), &v);
    return v;
  }
  float Float(c_SHADER_EFX* s, const char* name) {
    float v = -9;
    s->GetEffect()->GetFloat(s->GetEffect()->GetParameterByName(nullptr, name), &v);
    return v;
  }
  int Bool(c_SHADER_EFX* s, const char* name) {
    BOOL v = -9;
    s->GetEffect()->GetBool(s->GetEffect()->GetParameterByName(nullptr, name), &v);
    return v;
  }
};

TEST_F(EffectShader, ReadsVertexFormatsAndValues) {
  struct Case {
    const char* values;
    DWORD fvf;
  } cases[] = {
      {"int FVF_RequestT1Size = 2;", 0x202},
      {"bool FVF_RequestNormal = true; int FVF_RequestT0Size = 3;",
       D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0)},
      {"bool FVF_RequestSkin = true; bool FVF_RequestNormal = true; int FVF_RequestT0Size = 2;", 0x15C},
  };
  // 0x202 is D3DFVF_XYZ with two texture sets: asking only for set 1 also brings in set 0. 0x15C
  // is D3DFVF_XYZB4 (0x00C), normal (0x010), diffuse (0x040) and one texture set (0x100), so the
  // skin request adds both blend weights and a colour.
  for (const Case& c : cases) {
    auto s = Make("fvf.efx", std::string(c.values) + "\n" + Main());
    EXPECT_EQ(s->GetFVF(), c.fvf) << c.values;
  }
  auto s = Make("plain.efx", Main());
  // An effect that declares none of the optional values gets these defaults without an error being
  // reported.
  EXPECT_EQ(s->GetDrawPriority(), 0);
  EXPECT_EQ(s->IsSolid(), 1);
  EXPECT_EQ(s->GetHaveTangent(), 0);
  EXPECT_EQ(s->GetTangentChannel(), -1);
  EXPECT_EQ(s->GetBinormalChannel(), -1);
  EXPECT_EQ(s->CanFade(), 0);
  EXPECT_EQ(s->GetKind(), SHADER_KIND_EFFECT);
  EXPECT_TRUE(d3dtest::Errors().empty());

  s = Make("full.efx",
           "int DrawPriority = 7; bool Solid = false; bool ReceiveLight = true; bool HaveTangent = true;"
           " int TangentChannel = 2; bool HaveBinormal = true; int BinormalChannel = 3; bool IN_NormalAsDiffuse = true;"
           " bool IN_AlphaInDestruction = true; int TextureRequest3 = 2; texture TextureSlot3;\n" +
               Main());
  EXPECT_EQ(s->GetDrawPriority(), 7);
  EXPECT_EQ(s->IsSolid(), 0);
  EXPECT_EQ(s->GetReceiveLight(), 1);
  // The channels are read because HaveTangent and HaveBinormal are true; an effect that sets
  // HaveTangent and leaves out TangentChannel is reported as damaged.
  EXPECT_EQ(s->GetTangentChannel(), 2);
  EXPECT_EQ(s->GetBinormalChannel(), 3);
  EXPECT_EQ(s->IsNormalAsDiffuse(), 1);
  EXPECT_EQ(s->IsAlphaInDestruction(), 1);
  EXPECT_EQ(s->Vocabulary().textureRequest[3], 2);
  EXPECT_NE(s->Vocabulary().textureSlot[3], nullptr);
  EXPECT_TRUE(d3dtest::Errors().empty());
}

TEST_F(EffectShader, FindsTheSpecialPassesByExactName) {
  auto s = Make("passes.efx", Main(Pass("p0") + Pass("pass_localfog2") + Pass("pass_forcefield") + Pass("pass_localfog")));
  // The passes are numbered 0 to 3 in the order written. "pass_localfog2" at index 1 merely begins
  // like the wanted name, so the answer is 3. A pass that is absent is reported as -1.
  EXPECT_EQ(s->GetLocalFogPass(), 3);
  EXPECT_EQ(s->GetForcefieldPass(), 2);
  EXPECT_TRUE(HasWarning("ForceFieldPass: [2] LocalFogPass: [3]"));
  s = Make("none.efx", Main());
  EXPECT_TRUE(HasWarning("ForceFieldPass: [-1] LocalFogPass: [-1]"));
}

// Each row is a different kind of damage. If the file cannot be assembled there is no effect at
// all; in the other rows the effect object stays and the shader works with what could be read.
// Either way the three render calls must return without failing.
TEST_F(EffectShader, DamagedEffectsReportAndDegrade) {
  struct Case {
    const char* what;
    std::string text;
    const char* error;  // expected report
    bool hasEffect;
  } cases[] = {
      {"syntax", "float4 x = ;\n" + Main(), "Cannot assemble fx shader from file [%] !", false},
      {"unknown state", Technique("RenderMain", "pass { Bogus = 1; }"), "Cannot assemble fx shader from file [%] !",
       false},
      {"no main technique", "float4x4 IN_WorldViewProj;\n" + Technique("RenderGlow", Pass("p0")),
       "FXShader: Base technique must be present !", true},
      {"GLSL that does not compile",
       Technique("RenderMain", "pass { VertexShader = glsl { void main() { gl_Position = vec4(iPosition; } };"
                               " PixelShader = glsl { void main() { oColor = vec4(1.0); } }; }"),
       "No valid technique found !", true},
      {"request conflict", "bool DestructionMapAsNormalAlpha = true;\n" + Main(), "Shader requests conflict !", true},
      {"tangent channel missing", "bool HaveTangent = true;\n" + Main(),
       "FXShader: Requied value not found [TangentChannel] !", true},
  };
  for (const Case& c : cases) {
    auto s = Make("damaged.efx", c.text);
    std::string expected = c.error;
    // The assembler's message contains the full path, which depends on the test's folder, so the
    // table holds a % that is replaced here.
    const size_t at = expected.find('%');
    if (at != std::string::npos) expected.replace(at, 1, root + "/efx/damaged.efx");
    EXPECT_TRUE(HasError(expected)) << c.what << ": " << ::testing::PrintToString(d3dtest::Errors());
    EXPECT_EQ(s->GetEffect() != nullptr, c.hasEffect) << c.what;
    // Whatever was left, drawing it is safe.
    c_MATERIAL_MANAGER::Create();
    TestMesh mesh("m", &trace);
    // The manager loads the same damaged file into a second shader of its own, so the drawing
    // below runs through a normal material and queue.
    c_MATERIAL* m = c_MATERIAL_MANAGER::Get()->GetMaterial(WriteMaterial("d.mat", "damaged.efx").c_str());
    m->QueueDrawItem(Item(&mesh, 0));
    m->shader->RenderMain(0);
    m->shader->RenderGlow();
    m->shader->RenderShadow();
    // Each row reuses the name damaged.efx. A manager kept alive would return the shader of the
    // previous row instead of reading the new text.
    c_MATERIAL_MANAGER::Destroy();
  }
}

// An include may not climb out of the effect's folder here (an absolute
// path: the data folder's bounds are not known below it).
TEST_F(EffectShader, IncludesStayInsideTheDataFolder) {
  // The file really exists, so the failure below comes from the folder check and not from a
  // missing include.
  ztest::WriteTextFile(root.substr(ztest::TempDir().size() + 1) + "/outside.fxh", "float IN_Outside = 1;\n");
  WriteEffect("inner.fxh", "float IN_Inner = 1;\n");
  auto climbing = Make("climb.efx", "#include \"../outside.fxh\"\n" + Main());
  EXPECT_EQ(climbing->GetEffect(), nullptr);
  EXPECT_TRUE(HasError("Include [" + root + "/efx/../outside.fxh] leaves the data folder !"))
      << ::testing::PrintToString(d3dtest::Errors());
  auto inside = Make("inside.efx", "#include \"inner.fxh\"\n" + Main());
  EXPECT_NE(inside->GetEffect(), nullptr);
}

// Reload reads the new file beside the old effect and switches only if the vocabulary still fits.
// Materials and queued items depend on formats and values read earlier, so a refused reload has to
// leave all of them as they were.
TEST_F(EffectShader, ReloadKeepsTheShaderUnlessTheNewEffectIsCompatible) {
  const std::string base = "int DrawPriority = 2; float4 IN_SideColor;\n";
  auto s = Make("r.efx", base + Main(Pass("p0")));
  // Kept only to compare addresses. The old effect is still alive while the new one is built, so
  // the two cannot share an address.
  ID3DXEffect* first = s->GetEffect();
  // Other shader code, same vocabulary: taken.
  WriteEffect("r.efx", base + Main(Pass("p0") + Pass("pass_forcefield")));
  s->Reload();
  EXPECT_TRUE(HasWarning("Shader [r.efx] reloaded OK !"));
  EXPECT_NE(s->GetEffect(), first);
  // The passes were looked up again in the new effect; the old one had no forcefield pass.
  EXPECT_EQ(s->GetForcefieldPass(), 1);
  // A glow technique changes the glow vertex format: refused, nothing changes.
  ID3DXEffect* second = s->GetEffect();
  d3dtest::Errors().clear();
  WriteEffect("r.efx", base + Main() + Technique("RenderGlow", Pass("g0")));
  s->Reload();
  EXPECT_EQ(d3dtest::Errors(), std::vector<std::string>{"New shader is incompatible with old one [r.efx]"});
  EXPECT_EQ(s->GetEffect(), second);
  EXPECT_EQ(s->Vocabulary().glowTechnique, nullptr);
  // Changed values are refused too; a changed alpha-in-destruction is reported and kept.
  const struct {
    const char* change;
    std::vector<std::string> errors;
  } cases[] = {
      {"int DrawPriority = 3; float4 IN_SideColor;\n", {"New shader is incompatible with old one [r.efx]"}},
      {"int DrawPriority = 2; float4 IN_SideColor; int TextureRequest0 = 1;\n",
       {"New shader is incompatible with old one [r.efx]"}},
      {"int DrawPriority = 2; float4 IN_SideColor; bool IN_AlphaInDestruction = true;\n",
       {"Shaders are incompatible !"}},
  };
  for (const auto& c : cases) {
    d3dtest::Errors().clear();
    // The passes match those of the effect now loaded, so the changed declaration in each row is
    // the only possible cause of the report.
    WriteEffect("r.efx", std::string(c.change) + Main(Pass("p0") + Pass("pass_forcefield")));
    s->Reload();
    EXPECT_EQ(d3dtest::Errors(), c.errors) << c.change;
    EXPECT_EQ(s->GetDrawPriority(), 2);
    EXPECT_EQ(s->IsAlphaInDestruction(), 0);
  }
  // A file that no longer compiles leaves the shader as it was.
  ID3DXEffect* current = s->GetEffect();
  WriteEffect("r.efx", "broken");
  s->Reload();
  EXPECT_EQ(s->GetEffect(), current);
}

// Follows a material's values from its file into the parameter block and from there into the
// effect, then does the same for a texture handed over in code.
TEST_F(EffectShader, MaterialParametersFollowTheEffectsInputs) {
  c_MATERIAL_MANAGER::Create();
  auto* mm = c_MATERIAL_MANAGER::Get();
  WriteEffect("nocolor.efx", Main());
  WriteEffect("slots.efx", "float4 IN_ConstantColor; float4 IN_SpecularColorTweak; texture IN_DestructionTexture;\n"
                           "int TextureRequest0 = 2; int TextureRequest1 = 4; int TextureRequest2 = 1;"
                           " int TextureRequest3 = 8; int TextureRequest4 = 0; int TextureRequest5 = 2;\n"
                           "texture TextureSlot0; textureCUBE TextureSlot1; texture TextureSlot2; texture TextureSlot3;"
                           " texture TextureSlot4; texture TextureSlot5;\n" +
                               Main());
  const float tweak[4] = {0.2f, 0.3f, 0.4f, 1.0f};
  c_MATERIAL* plain = mm->GetMaterial(WriteMaterial("p.mat", "nocolor.efx", {}, tweak).c_str());
  // The file gives a constant colour, but the effect has no IN_ConstantColor, so the block keeps
  // zeros.
  for (float v : plain->params->constantColor) EXPECT_EQ(v, 0.0f);

  // The sign of the fourth component chooses the cubemap for a slot of kind 4: -1 loads the
  // material's own, 1 leaves the slot empty for the atmosphere's. The block stores the -1 as 1, so
  // the sign does not reach the shader.
  const float ownCube[4] = {1, 1, 1, -1};
  c_MATERIAL* own = mm->GetMaterial(WriteMaterial("own.mat", "slots.efx", {"a.dds", "cube.dds"}, tweak, ownCube).c_str());
  EXPECT_NE(own->params->textures[0], nullptr);
  EXPECT_NE(own->params->cubemaps[1], nullptr);
  EXPECT_EQ(own->params->specularTweak[3], 1.0f);
  EXPECT_EQ(own->params->constantColor[1], 0.3f);
  // Slot 5 has no "EFXTex5" key: reported by the reader, left empty.
  EXPECT_EQ(own->params->textures[5], nullptr);

  const float atmosphereCube[4] = {1, 1, 1, 1};
  d3dtest::Errors().clear();
  c_MATERIAL* shared =
      mm->GetMaterial(WriteMaterial("shared.mat", "slots.efx", {"a.dds", "cube.dds"}, tweak, atmosphereCube).c_str());
  EXPECT_EQ(shared->params->cubemaps[1], nullptr);

  // Binding: kind 4 falls back to the atmosphere's cubemap; kind 1 keeps the
  // effect's texture; kind 8 with its setting off binds the blank texture;
  // kind 0 clears; an empty kind 2 slot binds nothing.
  auto* s = Efx(shared);
  ID3DXEffect* fx = s->GetEffect();
  D3DTexture* blank = D3DInterface::CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  D3DTexture* effectOwn = D3DInterface::CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  D3DCubemap* envCube = D3DInterface::CreateCubemap(4, 0, 0, D3DFMT_A8R8G8B8, 0);
  D3DAnimatedCubemap environment(envCube);
  g_ShaderScene.environmentCubemap = &environment;
  g_ShaderScene.blankTexture = blank->GetD3DTexture();
  // This is the setting that slot 3, of kind 8, depends on; at 0 the blank texture takes its
  // place.
  g_ShaderSettings.auxColourSelect = 0;
  auto handle = [&](const char* n) { return fx->GetParameterByName(nullptr, n); };
  // Slots 2 and 4 get a texture beforehand, so that a slot left alone can be told from one that
  // was cleared.
  fx->SetTexture(handle("TextureSlot2"), effectOwn->GetD3DTexture());
  fx->SetTexture(handle("TextureSlot4"), effectOwn->GetD3DTexture());
  s->BindMaterial(shared, EFX_PASS_MAIN);
  auto bound = [&](const char* n) {
    IDirect3DBaseTexture9* t = nullptr;
    fx->GetTexture(handle(n), &t);
    // GetTexture adds a reference, which is given back at once. The returned pointer is used only
    // for comparison.
    if (t) t->Release();
    return t;
  };
  EXPECT_EQ(bound("TextureSlot1"), envCube->GetD3DCubemap());
  EXPECT_EQ(bound("TextureSlot2"), effectOwn->GetD3DTexture());
  EXPECT_EQ(bound("TextureSlot3"), blank->GetD3DTexture());
  EXPECT_EQ(bound("TextureSlot4"), nullptr);
  EXPECT_EQ(bound("TextureSlot5"), nullptr);
  EXPECT_EQ(Vector(s, "IN_ConstantColor").y, 0.3f);
  // The scene holds a pointer to the cubemap on this test's stack, so it is reset before later
  // code can use it.
  g_ShaderScene = c_SHADER_SCENE{};
  // Textures handed over in code are borrowed, not destroyed with the material.
  D3DAnimatedTexture* handed = new D3DAnimatedTexture(effectOwn, 1);
  c_MATERIAL* animated = mm->GetAnimatedTextureMaterial("slots.efx", handed, nullptr);
  EXPECT_EQ(animated->params->textures[0], handed);
  EXPECT_EQ(animated->params->borrowed[0], 1);
  // The same texture object and a shader name differing only in case find the existing material.
  // That makes two references, hence the two releases below.
  EXPECT_EQ(mm->GetAnimatedTextureMaterial("SLOTS.EFX", handed, nullptr), animated);
  // A level of detail is limited by a smaller preferred one, unless that is -1.
  effectOwn->preferredLod = 1;
  // The smaller value wins: a preferred level of 1 stays under a limit of 3. A -1 means no
  // preference, so there the limit itself is stored.
  animated->LimitTextureLod(3);
  EXPECT_EQ(effectOwn->preferredLod, 1);
  effectOwn->preferredLod = -1;
  animated->LimitTextureLod(3);
  EXPECT_EQ(effectOwn->preferredLod, 3);
  animated->Release();
  animated->Release();
  // The material is gone by now, and reading the frame count shows that the borrowed texture
  // survived it. The test still owns the texture and deletes it.
  EXPECT_EQ(handed->GetFrameCount(), 1);
  delete handed;
  effectOwn->Release();
  blank->Release();
}

// Fills the scene with values whose results can be worked out by hand, runs the per-pass setup and
// reads the inputs back from the effect.
TEST_F(EffectShader, PerPassSceneAndShadowInputs) {
  auto s = Make("scene.efx",
                "float4 IN_FogColor; float4 IN_CameraAlphasDist; float4 IN_GlobalAmbient; float4 IN_ShadowColor;"
                " float4 IN_ShadowFactors; float4 IN_ShadowMinRange; float4 IN_ShadowmapTexelSize;"
                " float4x4 IN_ShadowMatrix; float4x4 IN_ViewIT; float4x4 IN_CameraProjectionMatrix;"
                " float4x4 IN_IdentityMatrix; float IN_GlobalTime;\n" +
                    Main());
  c_SHADER_SCENE& sc = g_ShaderScene;
  sc.hasAtmosphere = 1;
  sc.fogColor = Vec4(0.5f, 1.5f, -1.0f, 1.0f);  // channels are clamped before packing
  sc.sunAmbient = Vec4(0.1f, 0.2f, 0.3f, 0.0f);
  sc.hasCamera = 1;
  sc.cameraFar = 600.0f;
  // The two cascades' numbers sit in two groups of four, and the third of each is used here: 10
  // and 50. IN_ShadowFactors then holds 10 and 1 / (50 - 10) = 1/40.
  const float ranges[8] = {0, 0, 10, 0, 0, 0, 50, 0};
  memcpy(sc.shadowRanges, ranges, sizeof(ranges));
  sc.shadowMapWidth = 512;
  sc.shadowMapHeight = 256;
  sc.viewProjection.m[3][0] = 2.0f;  // a translation: only the camera matrix shows it
  sc.view.m[3][1] = 4.0f;
  // The shadow and main passes are set up by separate calls; both run before anything is read, so
  // the checks see the inputs of either.
  s->SetSceneInputs(EFX_PASS_SHADOW);
  s->SetSceneInputs(EFX_PASS_MAIN);
  D3DXVECTOR4 fog = Vector(s.get(), "IN_FogColor");
  // The colour goes through 8-bit channels and is cut, not rounded: 0.5 x 255 = 127.5 becomes 127.
  // Without the clamp 1.5 and -1 would not fit in a byte.
  EXPECT_NEAR(fog.x, 127 / 255.0f, 1e-6);
  EXPECT_EQ(fog.y, 1.0f);
  EXPECT_EQ(fog.z, 0.0f);
  EXPECT_EQ(Vector(s.get(), "IN_CameraAlphasDist").x, 500.0f);
  EXPECT_EQ(Vector(s.get(), "IN_GlobalAmbient").w, 1.0f);
  EXPECT_EQ(Vector(s.get(), "IN_ShadowColor").w, 0.5f);
  EXPECT_EQ(Vector(s.get(), "IN_ShadowmapTexelSize").y, 1.0f / 256);
  D3DXVECTOR4 factors = Vector(s.get(), "IN_ShadowFactors"), range = Vector(s.get(), "IN_ShadowMinRange");
  EXPECT_EQ(factors.x, 10.0f);
  EXPECT_EQ(factors.y, 1.0f / 40);
  EXPECT_EQ(range.z, 90000.0f);
  EXPECT_EQ(range.w, 1.0f / 90000);
  ID3DXEffect* fx = s->GetEffect();
  auto matrix = [&](const char* n) {
    D3DMATRIX m{};
    fx->GetMatrix(fx->GetParameterByName(nullptr, n), &m);
    return m;
  };
  // The effect receives the matrices as the engine holds them.
  EXPECT_EQ(matrix("IN_CameraProjectionMatrix").m[3][0], 2.0f);
  EXPECT_EQ(matrix("IN_IdentityMatrix").m[2][2], 1.0f);
  // The view moves y by 4, so its inverse holds -4 at [3][1], and transposing puts that at [1][3].
  EXPECT_EQ(matrix("IN_ViewIT").m[1][3], -4.0f);
  // inverse(view x projection) x identity x bias.
  const D3DMATRIX shadow = matrix("IN_ShadowMatrix");
  // The bias halves and flips y, which gives -0.5. For x, the inverse of the translation by 2 is
  // -2, and -2 x 0.5 + 0.5 = -0.5.
  EXPECT_EQ(shadow.m[1][1], -0.5f);
  EXPECT_EQ(shadow.m[3][0], -0.5f);
  // A water view casts no shadow colour; without a camera the distance is 0.
  sc.waterView = 1;
  sc.hasCamera = 0;
  s->SetSceneInputs(EFX_PASS_MAIN);
  EXPECT_EQ(Vector(s.get(), "IN_ShadowColor").w, 0.0f);
  EXPECT_EQ(Vector(s.get(), "IN_CameraAlphasDist").x, 0.0f);
}

// One shader that declares the light, wind, forcefield and colour inputs, so the setters can be
// called directly without queueing or drawing.
class EffectInputs : public EffectShader {
 protected:
  void SetUp() override {
    EffectShader::SetUp();
    shader = Make("in.efx", "float4 IN_LightFactor; float4 IN_WindData; float4 IN_ForcefieldAlpha;"
                            " float4 IN_ForcefieldColor; float4 IN_GlowColor; float4 IN_SideColor;\n" +
                                LightInputs() + Main());
    mesh = std::make_unique<TestMesh>("m", &trace);
  }
  std::unique_ptr<c_SHADER_EFX> shader;
  std::unique_ptr<TestMesh> mesh;
};

// GetLightSlotWrites() counts how often a slot is really written, clearing included, so the cache
// can be checked by how the total grows.
TEST_F(EffectInputs, LightSlotsAndTheirCache) {
  D3DLIGHT9 spot{};
  spot.Type = D3DLIGHT_SPOT;
  // Ranges are passed on squared, 10 becoming 100, but one this large is replaced by FLT_MAX.
  spot.Range = 2e8f;
  spot.Theta = 0.5f;
  spot.Phi = 1.0f;
  spot.Attenuation0 = 0.25f;
  D3DLIGHT9 point{};
  point.Type = D3DLIGHT_POINT;
  point.Range = 10.0f;
  point.Diffuse = {1, 0.5f, 0.25f, 1};
  // Equal in value to point but a different object, so slot 2 has a light of its own.
  D3DLIGHT9 other = point;

  // After a reset the contents of the slots count as unknown, so the first item writes or clears
  // each of them.
  shader->ResetLightCache();
  c_DRAW_ITEM three = Item(mesh.get(), 0);
  three.lights[0] = &point;
  three.lights[1] = &spot;
  three.lights[2] = &other;
  three.lightCount = 3;
  // The second argument marks the first pass of a technique, the only one in which lights are
  // written.
  shader->SetObjectInputs(three, 1);
  EXPECT_EQ(shader->GetLightSlotWrites(), 3);
  EXPECT_EQ(Float(shader.get(), "IN_L0_Range"), 100.0f);
  EXPECT_EQ(Float(shader.get(), "IN_L1_Range"), FLT_MAX);
  EXPECT_NEAR(Float(shader.get(), "IN_L1_Umbra"), std::cos(0.5f), 1e-6);
  // The penumbra value is a ready-made factor for the falloff between the cones: cos 1.0 - cos 0.5
  // is about -0.337, which gives about 2.96. A point light gets an umbra of -1, below any cosine
  // of a cone.
  EXPECT_NEAR(Float(shader.get(), "IN_L1_Penumbra"), -1.0f / (std::cos(1.0f) - std::cos(0.5f)), 1e-5);
  EXPECT_EQ(Float(shader.get(), "IN_L1_CutOff"), 0.0f);
  EXPECT_EQ(Float(shader.get(), "IN_L0_Umbra"), -1.0f);
  EXPECT_EQ(Vector(shader.get(), "IN_L0_Diffuse").y, 0.5f);
  EXPECT_EQ(Vector(shader.get(), "IN_L0_Diffuse").w, 0.0f);
  EXPECT_EQ(Bool(shader.get(), "IN_L2_Factor"), 1);
  EXPECT_EQ(Vector(shader.get(), "IN_LightFactor").x, 0.0f);

  // One light, the same in slot 0: slot 0 is not rewritten, 1 and 2 are cleared.
  c_DRAW_ITEM one = three;
  one.lightCount = 1;
  shader->SetObjectInputs(one, 1);
  // Two more writes, for clearing slots 1 and 2, take the total from 3 to 5. Slot 0 still holds
  // the same light and is skipped.
  EXPECT_EQ(shader->GetLightSlotWrites(), 5);
  EXPECT_EQ(shader->GetCachedLight(0), &point);
  EXPECT_EQ(shader->GetCachedLight(1), nullptr);
  EXPECT_EQ(Bool(shader.get(), "IN_L1_Factor"), 0);
  EXPECT_EQ(Vector(shader.get(), "IN_L2_Diffuse").x, 0.0f);
  // The slots now match the item, with 1 and 2 already cleared, so even a first pass adds no
  // writes.
  shader->SetObjectInputs(one, 1);
  shader->SetObjectInputs(one, 0);  // later passes write no lights
  EXPECT_EQ(shader->GetLightSlotWrites(), 5);

  // Object lights off: factor 1 and every slot cleared.
  g_ShaderSettings.objectLights = 0;
  shader->SetObjectInputs(one, 1);
  EXPECT_EQ(Vector(shader.get(), "IN_LightFactor").x, 1.0f);
  EXPECT_EQ(shader->GetCachedLight(0), nullptr);

  // An unknown light type is reported; the slot keeps its factor.
  D3DLIGHT9 odd{};
  // Direct3D 9 defines the light types 1 to 3, so 7 matches none of them. Slot 0 was cleared just
  // before, which is why its factor still reads 0.
  odd.Type = (D3DLIGHTTYPE)7;
  d3dtest::Errors().clear();
  shader->SetLight(&odd, 0);
  EXPECT_EQ(d3dtest::Errors(), std::vector<std::string>{"<assertion>"});
  EXPECT_EQ(Bool(shader.get(), "IN_L0_Factor"), 0);
}

TEST_F(EffectInputs, WindForcefieldGlowAndSideColour) {
  g_ShaderScene.hasAtmosphere = 1;
  g_ShaderScene.windStrength = 0.5f;
  c_AABB box{{0, 0, 2, 0}, {1, 1, 6, 0}};
  shader->SetWindInputs(Identity(), box);
  D3DXVECTOR4 w = Vector(shader.get(), "IN_WindData");
  EXPECT_EQ(w.x, 0.0f);
  EXPECT_EQ(w.y, 0.0f);
  EXPECT_EQ(w.z, 2.0f);
  // z is the foot of the box and w the inverse of its height: from 2 to 6 that is 1/4, so a shader
  // can turn a height into a fraction of the object.
  EXPECT_EQ(w.w, 0.25f);
  g_ShaderScene.windStrength = 10.0f;
  c_MATRIX placed = Identity();
  placed.m[3][0] = 100.0f;
  shader->SetWindInputs(placed, box);
  w = Vector(shader.get(), "IN_WindData");
  EXPECT_NE(w.x, 0.0f);
  // A flat box gives no infinite scale.
  box.max.z = 2;
  shader->SetWindInputs(Identity(), box);
  EXPECT_EQ(Vector(shader.get(), "IN_WindData").w, 0.0f);

  c_OBJECT_EFFECTS fx;
  c_DRAW_ITEM item = Item(mesh.get(), 0, 1.0f, &fx);
  // Alpha x carries the item's strength unchanged and the remaining values depend on the type.
  // Type 8 stands for no forcefield and gives zeros whatever the strength.
  const struct {
    int32_t type;
    float strength;
    D3DXVECTOR4 alpha, colour;
  } cases[] = {
      {0, 0.7f, {0.7f, 0.06f, 0.13f, 0}, {0.2f, 0.8f, 1.0f, 0}},
      {6, 0.5f, {0.5f, 0.02f, 0.08f, 0}, {1.1f, 0.5f, 0.0f, 0}},
      {8, 0.5f, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {9, 0.4f, {0.4f, 0.06f, 0.19f, 0}, {1, 1, 1, 0}},
  };
  for (const auto& c : cases) {
    fx.forcefieldType = c.type;
    fx.forcefieldStrength = c.strength;
    shader->SetForcefieldInputs(item);
    D3DXVECTOR4 a = Vector(shader.get(), "IN_ForcefieldAlpha"), col = Vector(shader.get(), "IN_ForcefieldColor");
    EXPECT_EQ(a.x, c.alpha.x) << c.type;
    EXPECT_EQ(a.z, c.alpha.z) << c.type;
    EXPECT_EQ(col.x, c.colour.x) << c.type;
    EXPECT_EQ(col.y, c.colour.y) << c.type;
  }
  fx.forcefieldType = 12;  // nothing is written
  shader->SetForcefieldInputs(item);
  // The 1.0 is left over from type 9, the last row of the table, which shows that an unknown type
  // touches nothing.
  EXPECT_EQ(Vector(shader.get(), "IN_ForcefieldColor").x, 1.0f);
  shader->SetForcefieldInputs(Item(mesh.get(), 0));  // no record: type 8
  EXPECT_EQ(Vector(shader.get(), "IN_ForcefieldColor").x, 0.0f);

  // Packed as alpha, red, green, blue, so x is 0x33, z is 0x99 and w is 0xFF / 255 = 1. The 0
  // passed below skips only the lights; the side colour is written in later passes too.
  fx.sideColor = 0xFF336699;
  shader->SetObjectInputs(item, 0);
  D3DXVECTOR4 side = Vector(shader.get(), "IN_SideColor");
  EXPECT_NEAR(side.x, 0x33 / 255.0f, 1e-6);
  EXPECT_NEAR(side.z, 0x99 / 255.0f, 1e-6);
  EXPECT_EQ(side.w, 1.0f);
}

TEST_F(EffectInputs, LocalFogVectorUnderTheBoxCentre) {
  // Without terrain there are no nodes to ask, and the result carries -4096 in w.
  EXPECT_EQ(GetLocalFogVector(g_ShaderScene, c_AABB{}).w, -4096.0f);
  c_SHADER_SCENE scene;
  scene.hasTerrain = 1;
  scene.fogColumns = 4;
  scene.fogRows = 3;
  // Each node returns its own column and row, so the result tells which node was chosen.
  scene.localFogNode = [](int32_t column, int32_t row) { return Vec4((float)column, (float)row, 0.5f, 0); };
  const struct {
    float x, y;
    // Positions off the grid take the nearest edge node: -100 gives 0, and 1e9 gives the last of 4
    // columns and 3 rows, 3 and 2. NaN gives 0. The limits must apply before the conversion to
    // int, which is undefined for NaN and for values this large.
    float column, row;
  } cases[] = {{30, 30, 1, 1}, {-100, 10, 0, 0}, {1e9f, 1e9f, 3, 2}, {NAN, 0, 0, 0}};
  for (const auto& c : cases) {
    // Equal corners make a box of no size, so its centre is exactly the position in the table.
    c_VECTOR4 v = GetLocalFogVector(scene, c_AABB{{c.x, c.y, 0, 0}, {c.x, c.y, 0, 0}});
    EXPECT_EQ(v.x, c.column) << c.x;
    EXPECT_EQ(v.y, c.row) << c.y;
  }
}

}  // namespace shader_efx_test
