// Shader assembly: translation errors, and a translated pair drawing the
// same picture as the fixed-function stage it replaces.
#include <cstring>
#include <string>

#include "platform/d3d9/d3d9_shader.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "tests/platform/d3d9/d3d9_test_support.h"

using namespace d3d9test;

namespace d3dx9_shader_test {

TEST(ShaderAssembly, RejectsDamagedProgramsWithALine) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "expected a vs or ps version"},
      {"mov r0, c0\n", "line 1: expected a vs or ps version"},
      {"vs.3.0\n", "unsupported version"},
      {"ps.1.1\nfoo r0, r1\n", "line 2: unknown instruction foo"},
      {"ps.1.1\nmov r0\n", "mov takes 2 operands"},
      {"vs.1.1\nmov oPos, v0\n", "input v0 is not declared"},
      {"vs.1.1\ndcl_position v0\nmov oPos, c99\n", "bad register c99"},
      {"ps.2.0\nmov c0, r0\n", "constants cannot be written"},
      {"ps.1.1\nmov r0.q, v0\n", "bad write mask"},
      {"ps.1.1\nmov r0, v0.xq\n", "bad swizzle"},
      {"ps.1.1\nmov r0, v0_foo\n", "unknown source modifier"},
      {"ps.1.1\nmov_x9 r0, v0\n", "unknown instruction modifier"},
      {"vs.1.1\ndcl_blendweight v1\n", "unknown input usage"},
      {"ps.1.1\ndef c0, 1, 2, x, 4\n", "bad value x"},
  };
  for (const Case& c : cases) {
    std::string glsl, error;
    EXPECT_FALSE(D3DX_TranslateShaderAssembly(c.text, strlen(c.text), nullptr, &glsl, &error)) << c.text;
    // The message is matched as a substring, so a row may leave out the "line N:" prefix and check
    // the wording alone.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
  }
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  // The length leaves out the terminator: 7 bytes for the version line and 4 for "bad" make 11. A
  // failed call gives no code, but the error buffer belongs to the caller.
  EXPECT_EQ(D3DXAssembleShader("ps.1.1\nbad\n", 11, nullptr, nullptr, 1, &code, &errors), D3DXERR_INVALIDDATA);
  EXPECT_EQ(code, nullptr);
  ASSERT_NE(errors, nullptr);
  errors->Release();
}

class ShaderGL : public ::testing::Test {
 protected:
  void SetUp() override {
    dev = std::make_unique<TestDevice>(D3D9_BACKEND_OPENGL);
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with d still null.
    ASSERT_NE(dev->device, nullptr) << "no OpenGL 3.3 device on this machine";
    d = dev->device;
  }
  void TearDown() override { dev.reset(); }
  // The member pointer picks the create call and fixes T, so one helper serves both shader kinds.
  // Returns null when assembly yields no code; the caller releases the shader.
  template <class T>
  T* Assemble(const char* text, HRESULT (IDirect3DDevice9::*create)(const DWORD*, T**)) {
    ID3DXBuffer* code = nullptr;
    EXPECT_EQ(D3DXAssembleShader(text, (UINT)strlen(text), nullptr, nullptr, 1, &code, nullptr), D3D_OK) << text;
    if (!code) return nullptr;
    T* s = nullptr;
    EXPECT_EQ((d->*create)((const DWORD*)code->GetBufferPointer(), &s), D3D_OK);
    code->Release();
    return s;
  }
  std::unique_ptr<TestDevice> dev;
  IDirect3DDevice9* d = nullptr;
};

TEST_F(ShaderGL, TranslatedPairMatchesTheFixedFunctionStage) {
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(d->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  t->LockRect(0, &lr, nullptr, 0);
  const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  // Each row is 8 bytes, two texels, and is copied on its own because Pitch may be larger than
  // that.
  for (int y = 0; y < 2; ++y) memcpy((uint8_t*)lr.pBits + y * lr.Pitch, &texels[y * 2], 8);
  t->UnlockRect(0);
  // The field order must follow the FVF set in draw: position, diffuse colour, then one pair of
  // texture coordinates.
  struct V {
    float x, y, z;
    D3DCOLOR c;
    float u, v;
  } quad[4] = {{-0.8f, 0.8f, 0.5f, 0xFFFFFFFF, 0, 0},
               {0.8f, 0.8f, 0.5f, 0xFF808080, 1, 0},
               {-0.8f, -0.8f, 0.5f, 0xFFFF8000, 0, 1},
               {0.8f, -0.8f, 0.5f, 0xFF4080C0, 1, 1}};
  // Sets the same states on every call and leaves the shaders alone, so the bound shaders are what
  // differs between two pictures.
  auto draw = [&]() {
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1, 0);
    d->BeginScene();
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, 0);
    d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    d->SetTexture(0, t);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    d->EndScene();
    return dev->ReadTarget();
  };
  std::vector<uint32_t> fixed = draw();

  IDirect3DVertexShader9* vs = Assemble(
      "vs.1.1\ndcl_position v0\ndcl_color v1\ndcl_texcoord0 v2\n"
      "m4x4 oPos, v0, c0\nmov oD0, v1\nmov oT0, v2 ; pass the coordinates\n",
      &IDirect3DDevice9::CreateVertexShader);
  IDirect3DPixelShader9* ps = Assemble("ps.1.1\ntex t0\nmul r0, t0, v0\n", &IDirect3DDevice9::CreatePixelShader);
  ASSERT_NE(vs, nullptr);
  ASSERT_NE(ps, nullptr);
  // m4x4 reads c0 to c3, hence four vectors. The identity is its own transpose, so row or column
  // order cannot affect the result.
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(d->SetVertexShaderConstantF(0, identity, 4), D3D_OK);
  // Four vectors from 94 would reach register 97, and the device has to refuse that range.
  EXPECT_EQ(d->SetVertexShaderConstantF(94, identity, 4), D3DERR_INVALIDCALL);
  d->SetVertexShader(vs);
  d->SetPixelShader(ps);
  std::vector<uint32_t> shaded = draw();
  ASSERT_EQ(fixed.size(), shaded.size());
  int worst = 0;
  // Shifts 0, 8 and 16 compare the three colour channels; the top byte is left out.
  for (size_t i = 0; i < fixed.size(); ++i)
    for (int s = 0; s < 24; s += 8)
      worst = std::max(worst, std::abs((int)((fixed[i] >> s) & 0xFF) - (int)((shaded[i] >> s) & 0xFF)));
  EXPECT_LE(worst, 2);
  EXPECT_TRUE(Near(shaded[32 * 64 + 32], fixed[32 * 64 + 32], 2));
  EXPECT_FALSE(Near(shaded[32 * 64 + 32], 0x102030, 8));  // the quad was drawn
  // Releasing a shader that is set returns the device to fixed function.
  ps->Release();
  std::vector<uint32_t> again = draw();
  EXPECT_TRUE(Near(again[32 * 64 + 32], fixed[32 * 64 + 32], 2));
  vs->Release();
  t->Release();
}

}  // namespace d3dx9_shader_test
