// Volume textures: creation limits, box locks, sampling by shaders and the
// fixed-function stages on OpenGL, and loading volume DDS files.
#include <cstring>

#include "platform/d3d9/d3d9_shader.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/d3dx9_effect.h"
#include "platform/d3d9/d3dx9_image.h"
#include "platform/d3d9/d3dx9_shader.h"
#include "tests/platform/d3d9/d3d9_test_support.h"
#include "tests/support/test_support.h"

using namespace d3d9test;

namespace d3d9_volume_test {

// 4 x 4 x 4 A8R8G8B8, one colour per slice.
const uint32_t kSlice[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};

// Returns a managed texture that the caller must release, or null if creation failed. As each
// slice has one colour of its own, a single pixel read back tells which slice was sampled.
IDirect3DVolumeTexture9* MakeSlices(IDirect3DDevice9* d) {
  IDirect3DVolumeTexture9* t = nullptr;
  EXPECT_EQ(d->CreateVolumeTexture(4, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  if (!t) return nullptr;
  D3DLOCKED_BOX box;
  EXPECT_EQ(t->LockBox(0, &box, nullptr, 0), D3D_OK);
  // A texel lies at z * SlicePitch + y * RowPitch bytes plus x texels. The pitches come from the
  // lock and are not assumed to be tightly packed.
  for (int z = 0; z < 4; ++z)
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        ((uint32_t*)((uint8_t*)box.pBits + z * box.SlicePitch + y * box.RowPitch))[x] = kSlice[z];
  EXPECT_EQ(t->UnlockBox(0), D3D_OK);
  return t;
}

TEST(D3D9Volume, CreationAndBoxLocksCheckTheirArguments) {
  TestDevice dev(D3D9_BACKEND_NULL);
  IDirect3DDevice9* d = dev.device;
  ASSERT_NE(d, nullptr);
  // The rows vary one argument at a time from an accepted 8 x 4 x 2 texture: zero sizes, too great
  // a depth, a compressed or depth format, and use as a render target.
  const struct {
    UINT w, h, depth;
    DWORD usage;
    D3DFORMAT format;
    HRESULT expected;
  } kCreate[] = {
      {8, 4, 2, 0, D3DFMT_A8R8G8B8, D3D_OK},
      {8, 4, 2, 0, D3DFMT_L8, D3D_OK},
      {0, 4, 2, 0, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL},
      {8, 4, 0, 0, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL},
      {8, 4, 512, 0, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL},  // past the volume extent
      {8, 4, 2, 0, D3DFMT_DXT1, D3DERR_INVALIDCALL},
      {8, 4, 2, 0, D3DFMT_D24X8, D3DERR_INVALIDCALL},
      {8, 4, 2, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DERR_INVALIDCALL},
  };
  for (const auto& c : kCreate) {
    // Null again for each row, so the check below shows that a refused call hands out no texture.
    IDirect3DVolumeTexture9* t = nullptr;
    EXPECT_EQ(d->CreateVolumeTexture(c.w, c.h, c.depth, 0, c.usage, c.format, D3DPOOL_MANAGED, &t, nullptr),
              c.expected)
        << c.w << "x" << c.h << "x" << c.depth << " format " << c.format;
    EXPECT_EQ(t != nullptr, c.expected == D3D_OK);
    if (t) t->Release();
  }

  IDirect3DVolumeTexture9* t = nullptr;
  ASSERT_EQ(d->CreateVolumeTexture(8, 4, 2, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  EXPECT_EQ(t->GetType(), D3DRTYPE_VOLUMETEXTURE);
  EXPECT_EQ(t->GetLevelCount(), 4u);  // 8x4x2, 4x2x1, 2x1x1, 1x1x1
  D3DVOLUME_DESC desc{};
  // Each size is halved and stops at 1, so 8 x 4 x 2 becomes 4 x 2 x 1.
  ASSERT_EQ(t->GetLevelDesc(1, &desc), D3D_OK);
  EXPECT_EQ(desc.Width, 4u);
  EXPECT_EQ(desc.Height, 2u);
  EXPECT_EQ(desc.Depth, 1u);
  EXPECT_EQ(t->GetLevelDesc(4, &desc), D3DERR_INVALIDCALL);

  // A box lock points at the box's first texel; the pitches are the level's.
  D3DLOCKED_BOX whole, part;
  ASSERT_EQ(t->LockBox(0, &whole, nullptr, 0), D3D_OK);
  // A row is 8 texels of 4 bytes, 32 in all, and a slice is 4 such rows, 128.
  EXPECT_EQ(whole.RowPitch, 32);
  EXPECT_EQ(whole.SlicePitch, 128);
  EXPECT_EQ(t->LockBox(0, &part, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
  // Locks are kept per level: level 0 is locked here, but level 1 is not and cannot be unlocked.
  EXPECT_EQ(t->UnlockBox(1), D3DERR_INVALIDCALL);
  ASSERT_EQ(t->UnlockBox(0), D3D_OK);
  EXPECT_EQ(t->UnlockBox(0), D3DERR_INVALIDCALL);
  // The order is left, top, right, bottom, front, back. The first texel is thus x 1, y 2, z 1,
  // which lies 128 + 2 * 32 + 4 = 196 bytes into the level. The old pointer in whole is used for
  // its address alone, as its lock has ended.
  const D3DBOX inside{1, 2, 3, 4, 1, 2};
  ASSERT_EQ(t->LockBox(0, &part, &inside, 0), D3D_OK);
  EXPECT_EQ((uint8_t*)part.pBits - (uint8_t*)whole.pBits, 128 + 2 * 32 + 4);
  t->UnlockBox(0);
  // In turn: right past 8, back past 2, left equal to right, and top below bottom.
  const D3DBOX kBad[] = {{0, 0, 9, 4, 0, 2}, {0, 0, 8, 4, 0, 3}, {2, 0, 2, 4, 0, 2}, {0, 3, 8, 1, 0, 2}};
  for (const D3DBOX& b : kBad) EXPECT_EQ(t->LockBox(0, &part, &b, 0), D3DERR_INVALIDCALL) << b.Right << "," << b.Back;
  EXPECT_EQ(t->LockBox(4, &part, nullptr, 0), D3DERR_INVALIDCALL);
  t->Release();
}

// Runs on a real OpenGL device with a 64 x 64 target. Lighting, culling and depth testing are off,
// so the texel's colour arrives in the target as it is.
class D3D9VolumeGL : public ::testing::Test {
 protected:
  void SetUp() override {
    dev = std::make_unique<TestDevice>(D3D9_BACKEND_OPENGL);
    ASSERT_NE(dev->device, nullptr) << "no OpenGL 3.3 device on this machine";
    d = dev->device;
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, 0);
  }
  // The pointer d refers to the device destroyed here, so tests release their own textures,
  // shaders and effects before they end.
  void TearDown() override { dev.reset(); }

  // A quad over the target with texture coordinates (u, v, w).
  void DrawQuad(float w) {
    // Four corners in pixels covering the 64 x 64 target. The same w in each corner makes the
    // whole quad sample at a single depth.
    struct V {
      float x, y, z, rhw, u, v, w;
    } q[4] = {{0, 0, 0.5f, 1, 0, 0, w}, {64, 0, 0.5f, 1, 1, 0, w}, {0, 64, 0.5f, 1, 0, 1, w}, {64, 64, 0.5f, 1, 1, 1, w}};
    // The size flag makes coordinate set 0 three floats instead of two. It has to agree with the
    // layout of V, whose size is passed as the stride.
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
    // Cleared on every call, so a colour left from the previous slice cannot pass for the result
    // of a draw that did nothing.
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(V));
    d->EndScene();
  }

  // Assembles the text and creates the shader through the device method passed in, which lets one
  // function serve vertex and pixel shaders. The caller owns the result; it is null if assembly or
  // creation failed, and the assembler's message goes to the test output.
  template <class T>
  T* Assemble(const char* text, HRESULT (IDirect3DDevice9::*create)(const DWORD*, T**)) {
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    EXPECT_EQ(D3DXAssembleShader(text, (UINT)strlen(text), nullptr, nullptr, 0, &code, &errors), D3D_OK)
        << (errors ? (const char*)errors->GetBufferPointer() : "");
    T* shader = nullptr;
    if (code) (d->*create)((const DWORD*)code->GetBufferPointer(), &shader);
    if (code) code->Release();
    if (errors) errors->Release();
    return shader;
  }

  std::unique_ptr<TestDevice> dev;
  IDirect3DDevice9* d = nullptr;
};

// Slice z of 4 lies at w = (z + 0.5) / 4 under point sampling.
TEST_F(D3D9VolumeGL, ShadersAndStagesSampleTheSliceTheThirdCoordinateNames) {
  IDirect3DVolumeTexture9* t = MakeSlices(d);
  ASSERT_NE(t, nullptr);
  d->SetTexture(0, t);
  // Point filtering returns one texel unmixed. Linear filtering could blend neighbouring slices
  // and the exact comparison would fail.
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  // Fixed function.
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  for (int z = 0; z < 4; ++z) {
    DrawQuad(((float)z + 0.5f) / 4.0f);
    // Pixel (32, 32), near the middle of the target. For z = 2 the quad has w = 2.5 / 4 = 0.625,
    // the centre of the third slice.
    EXPECT_EQ(dev->ReadTarget()[32 * 64 + 32], kSlice[z]) << "stage, slice " << z;
  }
  // A pixel shader declaring the sampler as a volume.
  IDirect3DVertexShader9* vs = Assemble<IDirect3DVertexShader9>(
      "vs_1_1\n dcl_position v0\n dcl_texcoord0 v1\n def c1, 0, 0, 0, 1\n mad oPos.xy, v0.xy, c0.xy, c0.zw\n"
      " mov oPos.z, v0.z\n mov oPos.w, c1.w\n mov oT0, v1\n",
      &IDirect3DDevice9::CreateVertexShader);
  IDirect3DPixelShader9* ps = Assemble<IDirect3DPixelShader9>(
      "ps_2_0\n dcl t0.xyz\n dcl_volume s0\n texld r0, t0, s0\n mov oC0, r0\n", &IDirect3DDevice9::CreatePixelShader);
  ASSERT_TRUE(vs && ps);
  // Turns pixels into clip space in the shader's mad: x * 2 / 64 - 1 and y * -2 / 64 + 1. Pixel 0,
  // 0 becomes -1, 1 and pixel 64, 64 becomes 1, -1. The sign of y flips because pixels count
  // downwards.
  const float c0[4] = {2.0f / 64, -2.0f / 64, -1, 1};
  d->SetVertexShaderConstantF(0, c0, 1);
  d->SetVertexShader(vs);
  d->SetPixelShader(ps);
  for (int z = 0; z < 4; ++z) {
    DrawQuad(((float)z + 0.5f) / 4.0f);
    EXPECT_EQ(dev->ReadTarget()[32 * 64 + 32], kSlice[z]) << "shader, slice " << z;
  }
  // A later box lock reaches the GPU copy.
  D3DLOCKED_BOX box;
  // Front 1 and back 2 select the second slice alone. The returned pointer already starts at that
  // slice, so the loop adds no slice offset.
  const D3DBOX one{0, 0, 4, 4, 1, 2};
  ASSERT_EQ(t->LockBox(0, &box, &one, 0), D3D_OK);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) ((uint32_t*)((uint8_t*)box.pBits + y * box.RowPitch))[x] = 0xFF808080u;
  t->UnlockBox(0);
  // w = 1.5 / 4 is the centre of the rewritten slice, which was green before.
  DrawQuad(1.5f / 4.0f);
  EXPECT_EQ(dev->ReadTarget()[32 * 64 + 32], 0xFF808080u);
  // Unbound before release, so the device does not keep references to the shaders and the texture.
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  d->SetTexture(0, nullptr);
  vs->Release();
  ps->Release();
  t->Release();
}

// An effect declares the volume as texture3D and samples it as a sampler3D.
TEST_F(D3D9VolumeGL, EffectsSampleTexture3DParameters) {
  // The third coordinate comes from the Depth parameter and not from the quad. The vertex shader
  // maps pixels to clip space with x / 32 - 1, so 64 becomes 1, and passes on just the first two
  // coordinates.
  static const char kEffect[] = R"(
texture3D Noise;
float Depth;
technique T {
  pass p0 {
    Texture[0] = Noise; MinFilter[0] = Point; MagFilter[0] = Point;
    VertexShader = glsl {
      out vec2 uv;
      void main() { uv = iTex0.xy; gl_Position = vec4(iPosition.x / 32.0 - 1.0, 1.0 - iPosition.y / 32.0, 0.5, 1.0); }
    };
    PixelShader = glsl { in vec2 uv; void main() { oColor = texture(Noise, vec3(uv, Depth)); } };
  }
}
)";
  IDirect3DVolumeTexture9* t = MakeSlices(d);
  ASSERT_NE(t, nullptr);
  ID3DXEffect* fx = nullptr;
  ID3DXBuffer* errors = nullptr;
  // The length leaves out the terminating zero of the string.
  ASSERT_EQ(D3DXCreateEffect(d, kEffect, sizeof(kEffect) - 1, nullptr, nullptr, 0, nullptr, &fx, &errors), D3D_OK)
      << (errors ? (const char*)errors->GetBufferPointer() : "");
  D3DXPARAMETER_DESC desc;
  ASSERT_EQ(fx->GetParameterDesc(fx->GetParameterByName(nullptr, "Noise"), &desc), D3D_OK);
  EXPECT_EQ(desc.Type, D3DXPT_TEXTURE3D);
  EXPECT_EQ(fx->SetTexture(fx->GetParameterByName(nullptr, "Noise"), t), D3D_OK);
  // 2.5 / 4 is the centre of slice 2, the colour expected below.
  EXPECT_EQ(fx->SetFloat(fx->GetParameterByName(nullptr, "Depth"), 2.5f / 4.0f), D3D_OK);
  UINT passes = 0;
  fx->SetTechnique(fx->GetTechniqueByName("T"));
  fx->Begin(&passes, 0);
  fx->BeginPass(0);
  // The quad's own w of 0 would name slice 0, so finding the colour of slice 2 proves that the
  // parameter was used.
  DrawQuad(0.0f);
  fx->EndPass();
  fx->End();
  EXPECT_EQ(dev->ReadTarget()[32 * 64 + 32], kSlice[2]);
  fx->Release();
  if (errors) errors->Release();
  d->SetTexture(0, nullptr);
  t->Release();
}

TEST(D3D9VolumeFile, LoadsVolumeDdsFilesAndRefusesDamagedOnes) {
  TestDevice dev(D3D9_BACKEND_NULL);
  ASSERT_NE(dev.device, nullptr);
  d3dximg::Image img;
  img.type = D3DRTYPE_VOLUMETEXTURE;
  img.format = D3DFMT_A8R8G8B8;
  img.width = img.height = img.depth = 4;
  img.levels = 1;
  // One entry per mip level, holding all slices of that level one after the other.
  img.data.resize(1);
  // Bytes are added lowest first, so blue comes before green, red and alpha. Red, 0xFFFF0000, is
  // stored as 00 00 FF FF. The level is 4 * 16 * 4 = 256 bytes.
  for (int z = 0; z < 4; ++z)
    for (int i = 0; i < 16; ++i)
      for (int k = 0; k < 4; ++k) img.data[0].push_back((uint8_t)(kSlice[z] >> (8 * k)));
  std::vector<uint8_t> dds;
  ASSERT_TRUE(d3dximg::WriteDDS(img, &dds));
  IDirect3DVolumeTexture9* t = nullptr;
  ASSERT_EQ(D3DXCreateVolumeTextureFromFileInMemory(dev.device, dds.data(), (UINT)dds.size(), &t), D3D_OK);
  D3DLOCKED_BOX box;
  ASSERT_EQ(t->LockBox(0, &box, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Byte 20 is one row of 16 bytes plus one texel, so texel (1, 1) is compared in every slice.
  for (int z = 0; z < 4; ++z) EXPECT_EQ(*(const uint32_t*)((uint8_t*)box.pBits + z * box.SlicePitch + 20), kSlice[z]);
  t->UnlockBox(0);
  t->Release();

  // A 2D image, a truncated file, a header claiming more slices than given.
  d3dximg::Image flat = img;
  flat.type = D3DRTYPE_TEXTURE;
  flat.depth = 1;
  // One slice of 4 x 4 texels at 4 bytes, which makes a valid 2D file that the volume loader must
  // still refuse.
  flat.data[0].resize(64);
  std::vector<uint8_t> flatDds, deeper = dds;
  ASSERT_TRUE(d3dximg::WriteDDS(flat, &flatDds));
  // The low byte of the depth, after the 4-byte magic and five 4-byte header fields. The header
  // now claims 64 slices, 4096 bytes, while the data still holds 256.
  deeper[24] = 64;  // depth field
  // Seven bytes short, so the last slice is incomplete.
  std::vector<uint8_t> truncated(dds.begin(), dds.begin() + (long)dds.size() - 7);
  for (const std::vector<uint8_t>* bad : {&flatDds, &truncated, &deeper}) {
    // Reset before each call, so the second check shows that a refused file leaves no texture
    // behind.
    t = nullptr;
    EXPECT_NE(D3DXCreateVolumeTextureFromFileInMemory(dev.device, bad->data(), (UINT)bad->size(), &t), D3D_OK);
    EXPECT_EQ(t, nullptr);
  }
  // No data at all has its own expected error code, while the damaged files above need only fail.
  EXPECT_EQ(D3DXCreateVolumeTextureFromFileInMemory(dev.device, nullptr, 0, &t), D3DXERR_INVALIDDATA);
}

}  // namespace d3d9_volume_test
