// A small material scene on OpenGL (headless): a lit textured cube, a
// translucent quad in front of it and the cube's glow pass, compared with the
// pixels the scene must give.
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "tests/engine/3dCore/Material/material_support.h"

namespace material_gl_test {

using namespace mattest;

// The FVF_ requests at the top decide the vertex layout: position, normal and one two-float set,
// eight floats in all. Point filtering keeps each texel a flat colour, so single pixels can be
// checked exactly. RenderGlow turns the depth test off and writes IN_GlowColor without any
// lighting.
const char kCube[] = R"(
bool FVF_RequestNormal = true;
int FVF_RequestT0Size = 2;
int TextureRequest0 = 2;
texture TextureSlot0;
float4x4 IN_WorldViewProj;
float4 IN_SunLightDirection;
float4 IN_SunColor;
float4 IN_GlobalAmbient;
float4 IN_GlowColor;
technique RenderMain {
  pass p0 {
    ZEnable = true; ZWriteEnable = true; ZFunc = LessEqual; CullMode = None;
    Texture[0] = TextureSlot0; MinFilter[0] = Point; MagFilter[0] = Point;
    VertexShader = glsl {
      out vec2 uv; out float light;
      void main() {
        gl_Position = IN_WorldViewProj * iPosition;
        uv = iTex0.xy;
        light = max(dot(iNormal.xyz, IN_SunLightDirection.xyz), 0.0);
      }
    };
    PixelShader = glsl {
      in vec2 uv; in float light;
      void main() {
        vec4 c = texture(TextureSlot0, uv);
        oColor = vec4(c.rgb * (IN_GlobalAmbient.rgb + IN_SunColor.rgb * light), 1.0);
      }
    };
  }
}
technique RenderGlow {
  pass g0 {
    ZEnable = false; CullMode = None;
    VertexShader = glsl { void main() { gl_Position = IN_WorldViewProj * iPosition; } };
    PixelShader = glsl { void main() { oColor = IN_GlowColor; } };
  }
}
)";

// Depth is tested but not written, and the colour is blended by IN_GlobalAlpha. RenderMain_Restore
// sets blending and depth writes back, so that later draws don't inherit the glass states. There
// is no RenderGlow technique, which is why the quad is missing from the glow image.
const char kGlass[] = R"(
bool Solid = false;
float4x4 IN_WorldViewProj;
float4 IN_ConstantColor;
float IN_GlobalAlpha = 1.0;
technique RenderMain {
  pass p0 {
    ZEnable = true; ZWriteEnable = false; CullMode = None;
    AlphaBlendEnable = true; SrcBlend = SrcAlpha; DestBlend = InvSrcAlpha;
    VertexShader = glsl { void main() { gl_Position = IN_WorldViewProj * iPosition; } };
    PixelShader = glsl { void main() { oColor = vec4(IN_ConstantColor.rgb, IN_GlobalAlpha); } };
  }
}
technique RenderMain_Restore { pass { AlphaBlendEnable = false; ZWriteEnable = true; } }
)";

// The unit cube's 36 vertices: position, normal, texture coordinates. Each
// face maps its texture upright as seen from outside.
std::vector<float> CubeVertices() {
  // Ends up with 6 faces x 6 corners x 8 floats = 288 values.
  std::vector<float> v;
  // In each row right x up gives the normal, which keeps the winding the same on all faces when
  // seen from outside.
  const float axes[6][3][3] = {
      // normal, right, up
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
      {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
  };
  // Two triangles that share the diagonal from (-1,-1) to (1,1), as factors for right and up.
  const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
  for (const auto& f : axes)
    for (const auto& c : corners) {
      // For the front face and corner (1,-1) this is 0.5 * ((0,0,1) + (1,0,0) - (0,1,0)) = (0.5,
      // -0.5, 0.5).
      for (int k = 0; k < 3; ++k) v.push_back(0.5f * (f[0][k] + c[0] * f[1][k] + c[1] * f[2][k]));
      for (int k = 0; k < 3; ++k) v.push_back(f[0][k]);
      v.push_back((c[0] + 1) / 2);
      // Flipped, because v = 0 is the first texture row: the upper left corner (-1,1) gets (0,0).
      v.push_back((1 - c[1]) / 2);
    }
  return v;
}

class MaterialScene : public MaterialTest {
 protected:
  // gtest constructs the fixture before it calls SetUp, so the flag is already set by then.
  MaterialScene() { useGL = true; }

  // Compares the three low bytes one by one and ignores alpha. The tolerance is per channel and
  // leaves room for rounding such as 127.5 to 127 or 128.
  static bool Near(uint32_t a, uint32_t b, int tolerance = 3) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = (int)((a >> shift) & 0xFF) - (int)((b >> shift) & 0xFF);
      if (d > tolerance || d < -tolerance) return false;
    }
    return true;
  }
};

TEST_F(MaterialScene, LitTexturedCubeTranslucentQuadAndGlow) {
  WriteEffect("cube.efx", kCube);
  WriteEffect("glass.efx", kGlass);
  c_MATERIAL_MANAGER::Create();
  auto* mm = c_MATERIAL_MANAGER::Get();

  // A 2 x 2 checker: red and blue.
  const uint32_t texels[4] = {0xFFFF0000, 0xFF0000FF, 0xFF0000FF, 0xFFFF0000};
  D3DTexture* checker = D3DInterface::CreateTexture(2, 2, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  checker->CopyPixels(texels, nullptr);
  D3DAnimatedTexture animated(checker, 0);
  c_MATERIAL* cube = mm->GetAnimatedTextureMaterial("cube.efx", &animated, nullptr);
  const float green[4] = {0, 1, 0, 1};
  c_MATERIAL* glass = mm->GetMaterial(WriteMaterial("glass.mat", "glass.efx", {}, green).c_str());
  ASSERT_EQ(cube->GetFVF(), (DWORD)(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));

  // Clip space: x and y as given, depth 0.5 - 0.4 z (the front face is nearest).
  c_MATRIX vp = Identity();
  // The cube's front face at z = 0.5 gets depth 0.3 and its back face 0.7; the quad at z = 1 gets
  // 0.1 and so passes the depth test over the cube.
  vp.m[2][2] = -0.4f;
  vp.m[3][2] = 0.5f;
  g_ShaderScene.viewProjection = vp;
  g_ShaderScene.hasAtmosphere = 1;
  g_ShaderScene.sunDirection = Vec4(0, 0, 1);  // the sun straight overhead
  g_ShaderScene.sunAmbient = Vec4(0.2f, 0.2f, 0.2f);
  g_ShaderScene.sunDiffuse = Vec4(0.6f, 0.6f, 0.6f);

  TestMesh cubeMesh("cube", nullptr), quadMesh("quad", nullptr);
  cubeMesh.material = cube;
  cubeMesh.vertices = CubeVertices();
  cubeMesh.floatsPerVertex = 8;
  quadMesh.material = glass;
  // Positions only, three floats each, since kGlass requests nothing more. On the 64 pixel target
  // x from 0 to 0.9 covers about columns 32 to 60, past the cube's edge at 48, so the glass can be
  // checked both over the cube and over the background.
  quadMesh.vertices = {0, -0.2f, 1, 0.9f, -0.2f, 1, 0.9f, 0.2f, 1, 0, -0.2f, 1, 0.9f, 0.2f, 1, 0, 0.2f, 1};
  c_OBJECT_EFFECTS glow;
  glow.glow = 1;
  glow.glowColor = 0xFFFF8000;
  // The effects go in by address; glow lives until the end of the test, beyond the RenderGlow
  // call.
  cube->QueueDrawItem(Item(&cubeMesh, 0, 1.0f, &glow));
  c_DRAW_ITEM quad = Item(&quadMesh, 0, 0.5f);
  // Clears the sideways offset of the world matrix, so the vertices alone place the quad.
  quad.world.m[3][0] = 0;
  glass->QueueDrawItem(quad);

  D3DInterface::BeginFrame(1);
  D3DInterface::BeginScene(1);
  // The cube must be in the frame before the quad blends over it. The other way round the cube
  // would overwrite the glass, which leaves no depth behind.
  mm->RenderPass(1);
  mm->RenderPass(0);
  D3DInterface::EndScene(0);
  std::vector<uint32_t> px(64 * 64);
  ASSERT_EQ(D3DInterface::GetPixels(0, 0, 63, 63, px.data()), 1);
  auto at = [&](int x, int y) { return px[(size_t)y * 64 + x] & 0xFFFFFF; };
  // The front face gets 0.2 ambient + 0.6 sun = 0.8, and 0.8 * 255 = 204 = 0xCC. Glass at alpha
  // 0.5 gives green 0x80 and halves the blue behind it from 0xCC to 0x66.
  const struct {
    int x, y;
    uint32_t rgb;
    const char* what;
  } expected[] = {
      {20, 20, 0xCC0000, "lit red texel"},     {44, 20, 0x0000CC, "lit blue texel"},
      {20, 44, 0x0000CC, "lit blue texel"},    {44, 44, 0xCC0000, "lit red texel"},
      {4, 4, 0x000000, "background"},          {40, 31, 0x008066, "glass over blue"},
      {58, 31, 0x008000, "glass over background"},
  };
  for (const auto& e : expected)
    EXPECT_TRUE(Near(at(e.x, e.y), e.rgb)) << e.what << " at " << e.x << "," << e.y << ": " << std::hex << at(e.x, e.y);

  // The glow image: the solid cube in its glow colour; the glass has no glow.
  D3DInterface::BeginFrame(2);
  D3DInterface::BeginScene(1);
  // Nothing is queued again: the glow comes from the items queued before the first frame.
  mm->RenderGlow();
  D3DInterface::EndScene(0);
  ASSERT_EQ(D3DInterface::GetPixels(0, 0, 63, 63, px.data()), 1);
  EXPECT_TRUE(Near(at(32, 32), 0xFF8000)) << std::hex << at(32, 32);
  EXPECT_TRUE(Near(at(58, 31), 0x000000)) << std::hex << at(58, 31);
  cube->Release();
  glass->Release();
  checker->Release();
}

// A D3D colour has blue in its lowest byte, so the zyxw swizzle puts the first bone index in
// bones.x. Scaling by 255 and adding 0.5 restores the whole number: 2/255 becomes 2.5, cut to 2.
// The weights are shown as the pixel colour.
const char kSkinned[] = R"(
bool FVF_RequestSkin = true;
float4x4 IN_SkinMatrixArray[3];
technique RenderMain {
  pass p0 {
    ZEnable = false; CullMode = None;
    VertexShader = glsl {
      out vec4 weights;
      void main() {
        ivec4 bones = ivec4(iDiffuse.zyxw * 255.0 + 0.5);
        gl_Position = IN_SkinMatrixArray[bones.x] * iPosition;
        weights = iBlendWeight;
      }
    };
    PixelShader = glsl { in vec4 weights; void main() { oColor = vec4(weights.xyz, 1.0); } };
  }
}
)";

// Skinned vertices bring their blend weights and, in the diffuse colour,
// their bone indices; the mesh's skin matrices go to the effect.
TEST_F(MaterialScene, SkinnedVerticesReachTheEffect) {
  WriteEffect("skin.efx", kSkinned);
  c_MATERIAL_MANAGER::Create();
  c_MATERIAL* skin = c_MATERIAL_MANAGER::Get()->GetMaterial(WriteMaterial("skin.mat", "skin.efx").c_str());
  ASSERT_EQ(skin->GetFVF(), (DWORD)0x04C);
  TestMesh mesh("skin", nullptr);
  mesh.material = skin;
  mesh.floatsPerVertex = 8;  // position, four weights, bone indices
  const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
  for (const auto& c : corners) {
    // The weights 1, 0.5 and 0.25 come back as red 0xFF, green 0x80 and blue 0x40 in the pixel
    // check below.
    const float v[7] = {c[0], c[1], 0.5f, 1.0f, 0.5f, 0.25f, 0.0f};
    mesh.vertices.insert(mesh.vertices.end(), v, v + 7);
    const uint32_t bones = 0x00000002;  // first index in the lowest byte
    float bits;
    // Copies the bit pattern. A plain conversion would store 2.0f, whose bytes are not the
    // indices.
    memcpy(&bits, &bones, 4);
    mesh.vertices.push_back(bits);
  }
  // An all-zero matrix sends every vertex to one point, so picking bone 0 or 1 would draw nothing.
  // Only index 2, the identity, fills the screen.
  c_MATRIX collapse{};
  mesh.skin = {collapse, collapse, Identity()};
  skin->QueueDrawItem(Item(&mesh, 0));
  D3DInterface::BeginFrame(1);
  D3DInterface::BeginScene(1);
  c_MATERIAL_MANAGER::Get()->RenderPass(1);
  D3DInterface::EndScene(0);
  std::vector<uint32_t> px(64 * 64);
  ASSERT_EQ(D3DInterface::GetPixels(0, 0, 63, 63, px.data()), 1);
  EXPECT_TRUE(Near(px[32 * 64 + 32] & 0xFFFFFF, 0xFF8040)) << std::hex << px[32 * 64 + 32];
  skin->Release();
}

// The demo effect files compile and link on the device with every technique.
TEST_F(MaterialScene, DemoEffectsBuildOnTheDevice) {
  const std::string source = std::string(Z_SOURCE_DIR) + "/data/effects/";
  // All the files are written out before the first effect is built; common.fxh is put beside the
  // others but not built on its own.
  for (const char* name : {"common.fxh", "ccolor.efx", "simple.efx", "simple_with_light.efx",
                           "simple_with_light_and_alpha.efx", "light_add.efx", "hwSkin.efx"}) {
    const std::vector<uint8_t> bytes = ztest::ReadFile(source + name);
    ASSERT_FALSE(bytes.empty()) << name;
    WriteEffect(name, std::string(bytes.begin(), bytes.end()));
  }
  for (const char* name : {"ccolor.efx", "simple.efx", "simple_with_light.efx", "simple_with_light_and_alpha.efx",
                           "light_add.efx", "hwSkin.efx"}) {
    // Cleared for each effect, so that a failure lists only its own messages.
    d3dtest::Errors().clear();
    c_SHADER_EFX shader(name);
    EXPECT_TRUE(d3dtest::Errors().empty()) << name << ": " << ::testing::PrintToString(d3dtest::Errors());
    EXPECT_NE(shader.Vocabulary().mainTechnique, nullptr) << name;
    EXPECT_EQ(ComparePaths(shader.GetName(), name), 0);
  }
}

}  // namespace material_gl_test
