// Cube-face render targets on OpenGL: fixed-function, assembly-shader and
// effect draws into each face of a cube texture read back as drawn.
#include <cstring>
#include <string>

#include "platform/d3d9/d3dx9_effect.h"
#include "platform/d3d9/d3d9_shader.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "tests/platform/d3d9/d3d9_test_support.h"

using namespace d3d9test;

namespace d3d9_cube_target_test {

// Paints the upper half of every face of a cube texture in that face's colour and checks one pixel
// near the top and one near the bottom. The fixture holds the OpenGL device, and ReadFace copies a
// face through system memory into 24-bit words, so both tested formats compare alike. The test
// builds its shaders and effect once, then makes a new cube for each format and drawing path.
// OpenGL counts rows from the bottom and Direct3D from the top, so a path that misses the flip
// shows its halves swapped.
constexpr UINT kEdge = 16;

// The pass passes clip-space positions through unchanged and turns depth and culling off itself.
// iPosition and oColor are not declared in this text, so the effect layer has to supply them.
const char kEffect[] = R"(
float4 IN_Color;
technique Flat {
  pass {
    ZEnable = false;
    CullMode = None;
    VertexShader = glsl { void main() { gl_Position = vec4(iPosition.xyz, 1.0); } };
    PixelShader = glsl { void main() { oColor = IN_Color; } };
  }
}
)";

class CubeTargetGL : public ::testing::Test {
 protected:
  void SetUp() override {
    dev = std::make_unique<TestDevice>(D3D9_BACKEND_OPENGL);
    ASSERT_NE(dev->device, nullptr) << "no OpenGL 3.3 device on this machine";
    d = dev->device;
  }
  void TearDown() override { dev.reset(); }

  // One face of the cube as 0x00RRGGBB words (top row first).
  std::vector<uint32_t> ReadFace(IDirect3DSurface9* face, D3DFORMAT format) {
    IDirect3DSurface9* sys = nullptr;
    std::vector<uint32_t> out;
    // The copy goes to a system-memory surface of the same size and format. If either call fails
    // the result stays empty, and the caller's size check reports it.
    if (SUCCEEDED(d->CreateOffscreenPlainSurface(kEdge, kEdge, format, D3DPOOL_SYSTEMMEM, &sys, nullptr)) &&
        SUCCEEDED(d->GetRenderTargetData(face, sys))) {
      D3DLOCKED_RECT lr;
      sys->LockRect(&lr, nullptr, D3DLOCK_READONLY);
      for (UINT y = 0; y < kEdge; ++y)
        for (UINT x = 0; x < kEdge; ++x) {
          // Rows lie Pitch bytes apart, which may be more than the pixels need.
          const uint8_t* row = (const uint8_t*)lr.pBits + (size_t)y * lr.Pitch;
          if (format == D3DFMT_R5G6B5) {
            uint16_t p;
            memcpy(&p, row + x * 2, 2);
            // Scales 5- and 6-bit channels to 0..255, so a full channel gives 31 * 255 / 31 = 255
            // and matches the 32-bit format.
            const uint32_t r = (p >> 11) * 255 / 31, g = ((p >> 5) & 63) * 255 / 63, b = (p & 31) * 255 / 31;
            out.push_back(r << 16 | g << 8 | b);
          } else {
            uint32_t p;
            memcpy(&p, row + x * 4, 4);
            // Drops the unused top byte, which holds no colour.
            out.push_back(p & 0xFFFFFF);
          }
        }
      sys->UnlockRect();
    }
    if (sys) sys->Release();
    return out;
  }

  std::unique_ptr<TestDevice> dev;
  // Borrowed from dev, so it is good only until TearDown resets that.
  IDirect3DDevice9* d = nullptr;
};

// The upper half of the face in the given colour: clip-space y > 0 must land
// in the face's top rows whatever path draws it.
enum class Path { FixedFunction, AssemblyShader, Effect };

TEST_F(CubeTargetGL, EveryPathDrawsIntoEveryFaceUpright) {
  IDirect3DVertexShader9* vs = nullptr;
  IDirect3DPixelShader9* ps = nullptr;
  {
    const char vsText[] = "vs.1.1\ndcl_position v0\nmov oPos, v0\n";
    const char psText[] = "ps.1.1\nmov r0, c0\n";
    ID3DXBuffer* code = nullptr;
    // The length leaves out the terminating null.
    ASSERT_EQ(D3DXAssembleShader(vsText, sizeof(vsText) - 1, nullptr, nullptr, 0, &code, nullptr), D3D_OK);
    ASSERT_EQ(d->CreateVertexShader((const DWORD*)code->GetBufferPointer(), &vs), D3D_OK);
    code->Release();
    ASSERT_EQ(D3DXAssembleShader(psText, sizeof(psText) - 1, nullptr, nullptr, 0, &code, nullptr), D3D_OK);
    ASSERT_EQ(d->CreatePixelShader((const DWORD*)code->GetBufferPointer(), &ps), D3D_OK);
    code->Release();
  }
  ID3DXEffect* fx = nullptr;
  ASSERT_EQ(D3DXCreateEffect(d, kEffect, sizeof(kEffect) - 1, nullptr, nullptr, 0, nullptr, &fx, nullptr), D3D_OK);
  IDirect3DSurface9* back = nullptr;
  d->GetRenderTarget(0, &back);

  const D3DCOLOR colours[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};
  struct V {
    float x, y, z;
    D3DCOLOR c;
  };
  for (D3DFORMAT format : {D3DFMT_R5G6B5, D3DFMT_X8R8G8B8})
    for (Path path : {Path::FixedFunction, Path::AssemblyShader, Path::Effect}) {
      const std::string what = std::to_string((int)path) + " format " + std::to_string((int)format);
      IDirect3DCubeTexture9* cube = nullptr;
      ASSERT_EQ(d->CreateCubeTexture(kEdge, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &cube, nullptr),
                D3D_OK);
      for (int f = 0; f < 6; ++f) {
        IDirect3DSurface9* face = nullptr;
        ASSERT_EQ(cube->GetCubeMapSurface((D3DCUBEMAP_FACES)f, 0, &face), D3D_OK);
        // Each face is cleared and read back right around its own draw, so a draw that lands in
        // another face leaves this one black at the top.
        d->SetRenderTarget(0, face);
        d->SetDepthStencilSurface(nullptr);  // as the sky renders its cube
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
        d->BeginScene();
        d->SetRenderState(D3DRS_LIGHTING, 0);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ZENABLE, 1);  // no depth surface: the test is off
        d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        // A strip over x -1..1 and y 0..1. No transform is set, so fixed function keeps its
        // identity matrices and ends up at the same clip positions as both shader paths.
        const V upper[4] = {{-1, 0, 0.5f, colours[f]}, {1, 0, 0.5f, colours[f]}, {-1, 1, 0.5f, colours[f]},
                            {1, 1, 0.5f, colours[f]}};
        // Shader constants are RGBA floats: 0xFFFFFF00 becomes (1, 1, 0, 1).
        const D3DXVECTOR4 c{(float)((colours[f] >> 16) & 0xFF) / 255, (float)((colours[f] >> 8) & 0xFF) / 255,
                            (float)(colours[f] & 0xFF) / 255, 1};
        if (path == Path::Effect) {
          fx->SetTechnique(fx->GetTechniqueByName("Flat"));
          fx->SetVector(fx->GetParameterByName(nullptr, "IN_Color"), &c);
          UINT passes = 0;
          fx->Begin(&passes, 0);
          fx->BeginPass(0);
          d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, upper, sizeof(V));
          fx->EndPass();
          fx->End();
        } else {
          if (path == Path::AssemblyShader) {
            d->SetVertexShader(vs);
            d->SetPixelShader(ps);
            d->SetPixelShaderConstantF(0, &c.x, 1);
          }
          d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, upper, sizeof(V));
          // Unbound so that the fixed-function draws of the next format do not run with these
          // shaders.
          d->SetVertexShader(nullptr);
          d->SetPixelShader(nullptr);
        }
        d->EndScene();
        const std::vector<uint32_t> px = ReadFace(face, format);
        face->Release();
        ASSERT_EQ(px.size(), (size_t)kEdge * kEdge) << what;
        // Rows 2 and 13 of 16 lie well inside the two halves, away from the edge at row 8.
        EXPECT_TRUE(Near(px[2 * kEdge + 8], colours[f] & 0xFFFFFF, 8))
            << what << " face " << f << " top: " << std::hex << px[2 * kEdge + 8];
        EXPECT_TRUE(Near(px[13 * kEdge + 8], 0, 8)) << what << " face " << f << " bottom: " << std::hex
                                                    << px[13 * kEdge + 8];
      }
      cube->Release();
    }
  d->SetRenderTarget(0, back);
  back->Release();
  fx->Release();
  ps->Release();
  vs->Release();
}

}  // namespace d3d9_cube_target_test
