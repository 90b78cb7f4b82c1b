// The renderer object: creation, device loss, viewport and depth surfaces,
// the frame's scene inputs, lights and water.
#include "engine/3dCore/Render/renderer.h"

#include <cstdlib>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DStateManager.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Entity/entity_light.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/d3d9_shader.h"
#include "platform/d3d9/d3dx9_shader.h"

// Builds and tears down the single c_RENDERER and gathers what a frame will draw. Create and
// Destroy bracket its life, while ReleaseDeviceObjects and RestoreDeviceObjects give up and remake
// the part that depends on the device's state. For a frame, SetScene stores borrowed pointers,
// then PrepareFrame sets m_frameBegun, computes the main camera's matrices and collects lights and
// water into fixed arrays. ResetScene empties those arrays and clears the flag. Other parts of the
// engine reach all this through the Hook functions, which RendererInstallDeviceServices puts into
// the shared tables.
c_RENDERER_SETTINGS g_RendererSettings;
int32_t g_RendererSkyBehindScene = 0;
// The hook tables start zeroed, so an entry nobody has filled is null; the code below tests an
// entry before calling it.
RendererModelHooks g_RendererModelHooks{};
RendererTerrainHooks g_RendererTerrainHooks{};
RendererAtmosphereHooks g_RendererAtmosphereHooks{};
RendererEffectHooks g_RendererEffectHooks{};
void (*g_RendererRenderWaterQueue)(c_SHADER* shader) = nullptr;
c_RENDERER* c_RENDERER::s_renderer = nullptr;

namespace renderer_cpp {

c_MATRIX Identity() {
  c_MATRIX m;
  m.SetIdentity();
  return m;
}

// The utility shaders, assembled at load. Pixel constants: c0..c3 as the
// passes set them.
struct ShaderSource {
  const char* name;
  bool pixel;
  // A shader marked here is skipped on hardware below pixel shader 2.0. Its slot then stays null,
  // and SetScreenShader falls back to fixed function.
  bool needsPs20;
  const char* text;
};

// The order must match the RendererShader enum: LoadUtilityShaders stores entry i in slot i of
// m_pixelShaders or m_vertexShaders, and users look it up by the enum value. Insert or move a
// shader in both places together.
const ShaderSource kShaders[RSH_COUNT] = {
    {"psblur.psh", true, true,
     "ps_2_0\n dcl t0.xy\n dcl_2d s0\n def c5, 0.25, 0.25, 0.25, 0.25\n"
     " mul r4, c0, c0.z\n add r0, t0, r4\n texld r0, r0, s0\n sub r1, t0, r4\n texld r1, r1, s0\n"
     " texld r2, t0, s0\n add r0, r0, r1\n add r0, r0, r2\n add r0, r0, r2\n mul r0, r0, c5\n mov oC0, r0\n"},
    // c4..c7: the pass's transposed view-projection; the beam's colour times the spot texture.
    {"lightvolume.vsh", false, false,
     "vs_1_1\n dcl_position v0\n dcl_color v1\n dcl_texcoord0 v2\n m4x4 oPos, v0, c4\n mov oD0, v1\n mov oT0, v2\n"},
    {"lightvolume.psh", true, false, "ps_1_1\n tex t0\n mul r0, t0, v0\n"},
    {"clear.vsh", false, false, "vs_1_1\n dcl_position v0\n dcl_color v1\n m4x4 oPos, v0, c0\n mov oD0, v1\n"},
    {"clear_nomv.vsh", false, false, "vs_1_1\n dcl_position v0\n dcl_color v1\n mov oPos, v0\n mov oD0, v1\n"},
    {"clear_vc.vsh", false, false, "vs_1_1\n dcl_position v0\n dcl_color v1\n m4x4 oPos, v0, c0\n mov oD0, v1\n"},
    {"clear.psh", true, false, "ps_1_1\n mov r0, v0\n"},
    {"blur.psh", true, false,
     "ps_1_1\n def c5, 0.25, 0.25, 0.25, 0.25\n tex t0\n tex t1\n tex t2\n tex t3\n mul r0, t0, c5\n"
     " mad r0, t1, c5, r0\n mad r0, t2, c5, r0\n mad r0, t3, c5, r0\n"},
    {"sepia.psh", true, false,
     "ps_1_1\n def c2, 0.3, 0.59, 0.11, 1.0\n tex t0\n dp3 r1, t0, c2\n mul r0.rgb, r1, c1\n +mov r0.a, c2.a\n"},
    // c4: the bump matrix scale (the stage's bump-environment values).
    {"dissort.psh", true, false,
     "ps_2_0\n def c5, 2.0, -1.0, 0.0, 0.0\n dcl t0.xy\n dcl t1.xy\n dcl_2d s0\n dcl_2d s1\n"
     " texld r0, t0, s0\n mad r0, r0, c5.x, c5.y\n mad r1, r0, c4, t1\n texld r1, r1, s1\n"
     " mul r1, r1, c1\n mov r1.a, c3.a\n mov oC0, r1\n"},
    {"noise.psh", true, false, "ps_1_1\n tex t0\n mul r0, t0, v0\n"},
    {"noise2.psh", true, false,
     "ps_1_1\n tex t0\n dp3 r1, t0, c2\n mul r0.rgb, r1, c0\n +mul r0.a, r1.b, c0.a\n"},
    {"focus.psh", true, false, "ps_1_1\n tex t0\n tex t1\n tex t2\n lrp r0, t2, t1, t0\n"},
};

// Pairs with the utility pixel shaders on pre-transformed quads: target
// pixels to clip space by c0 (scale x, y, offset x, y), colour and four
// texture-coordinate sets passed through.
const char kScreenQuadShader[] =
    "vs_1_1\n dcl_position v0\n dcl_color v1\n dcl_texcoord0 v2\n dcl_texcoord1 v3\n dcl_texcoord2 v4\n"
    " dcl_texcoord3 v5\n def c1, 0.0, 0.0, 0.0, 1.0\n mad oPos.xy, v0.xy, c0.xy, c0.zw\n mov oPos.z, v0.z\n"
    " mov oPos.w, c1.w\n mov oD0, v1\n mov oT0, v2\n mov oT1, v3\n mov oT2, v4\n mov oT3, v5\n";

}  // namespace renderer_cpp

using renderer_cpp::Identity;

// Resets only the box and the two matrices. Sort key, mesh, entity, alpha and lights keep what
// they held, so a reused record needs those set separately.
void c_DRAW_RECORD::Init() {
  bounds = c_AABB{};
  world.SetIdentity();
  normal.SetIdentity();
}

// These seven matrices are declared without an initialiser in the class, so they get a defined
// value here.
c_RENDERER::c_RENDERER() {
  for (c_MATRIX* m : {&m_view, &m_projection, &m_viewProjection, &m_viewProjectionT, &m_mainView,
                      &m_mainProjection, &m_mainViewProjection})
    m->SetIdentity();
}

// Frees no D3D object; Destroy releases them all before it deletes the renderer.
c_RENDERER::~c_RENDERER() = default;

namespace renderer_cpp {

// Takes the pointer by reference and nulls it, so releasing the same member twice does nothing the
// second time.
void ReleaseTexture(D3DTexture*& t) {
  if (t) D3DInterface::ReleaseTexture(t);
  t = nullptr;
}

template <class T>
void ReleaseCom(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Makes a square depth surface without multisampling. The caller owns the returned reference; a
// missing device or a failed call is reported with the given text and gives null.
IDirect3DSurface9* MakeDepth(int32_t side, D3DFORMAT format, const char* failure) {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  IDirect3DSurface9* s = nullptr;
  if (!d || FAILED(d->CreateDepthStencilSurface((UINT)side, (UINT)side, format, D3DMULTISAMPLE_NONE, 0, 1, &s,
                                                 nullptr))) {
    ReportError("%s", failure);
    return nullptr;
  }
  return s;
}

// The off-screen targets need their own depth buffer with multisampling, and
// also when the device's depth surface is smaller than the largest of them.
bool NeedsUnaliasedDepth(int32_t reflectionSize) {
  if (g_MultisampleLevel != 0) return true;
  IDirect3DSurface9* depth = nullptr;
  if (FAILED(D3DInterface::GetDevice()->GetDepthStencilSurface(&depth)) || !depth) return false;
  D3DSURFACE_DESC desc{};
  depth->GetDesc(&desc);
  // GetDepthStencilSurface added a reference, which is dropped as soon as the description has been
  // copied.
  depth->Release();
  // The floor of 512 covers the two blur targets, which are fixed at 512 x 512. With reflections
  // at 1024 and a 1280 x 720 depth surface, the height 720 is below 1024, so a separate surface is
  // needed.
  const UINT side = (UINT)(reflectionSize > 512 ? reflectionSize : 512);
  return desc.Width < side || desc.Height < side;
}

// "system/volumenoise.dds" of the texture folder, or null after a report.
IDirect3DVolumeTexture9* LoadVolumeNoise() {
  char path[1024];
  EngineSettings::MakePath("system/volumenoise.dds", nullptr, EngineSettings::PATH_TEXTURES, path);
  c_ENGINE_FILE* file = OpenEngineFile(path);
  if (!file) {
    ReportError("Cannot open volume texture file [%s] !", path);
    return nullptr;
  }
  const uint32_t size = file->GetSize();
  std::vector<uint8_t> bytes(size);
  // A short read counts as a failure, so a truncated file is never handed to D3DX. An empty file
  // is caught separately below, after the file has been closed.
  const bool read = size != 0 && file->Read(bytes.data(), size) == size;
  file->Close();
  if (size == 0) {
    ReportError(nullptr);
    return nullptr;
  }
  IDirect3DVolumeTexture9* t = nullptr;
  if (!read || FAILED(D3DXCreateVolumeTextureFromFileInMemory(D3DInterface::GetDevice(), bytes.data(), size, &t))) {
    ReportError("Failed to create volume texture !");
    return nullptr;
  }
  return t;
}

// The fog map is the shadow map's size, at most 512 x 512.
int32_t FogMapSize() {
  const int32_t S = g_RendererSettings.shadowMapSize;
  return S < 512 ? S : 512;
}

// GetSurfaceLevel adds a reference, so the caller must release the surface. A null or empty
// texture gives null.
IDirect3DSurface9* Level0(D3DTexture* t) {
  IDirect3DSurface9* s = nullptr;
  if (t && t->texture) t->texture->GetSurfaceLevel(0, &s);
  return s;
}

}  // namespace renderer_cpp

// Destroys an existing renderer first, so a second call replaces it instead of leaking it. Without
// a D3DInterface no renderer is made and Get() returns null. A texture or surface that fails to be
// created leaves its member null and the rest of the set-up continues.
void c_RENDERER::Create() {
  using namespace renderer_cpp;
  Destroy();
  if (!D3DInterface::Exists()) return;
  s_renderer = new c_RENDERER();
  c_RENDERER* r = s_renderer;
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  d->GetViewport(&r->m_viewport);
  r->QueryViewport();
  const int32_t S = g_RendererSettings.shadowMapSize, L = g_RendererSettings.lightmapSize,
                R = g_RendererSettings.reflectionSize;
  r->m_shadowDepth = MakeDepth(S, D3DFMT_D16, "Cannot create shadowmaps depthbuffer !");
  // The shadow target is stored 16-bit as its format says; the other R5G6B5
  // targets keep the driver's 8 bits a channel, which their look needs.
  r->m_shadowTarget = D3DInterface::CreateTextureWithFallback(S, S, 0, 0, D3DFMT_R5G6B5, D3DFMT_R5G6B5, 1, 0, 1);
  r->m_lightmapTarget = D3DInterface::CreateTexture(L, L, 0, 0, D3DFMT_R5G6B5, 1, 0);
  r->m_focusTarget = D3DInterface::CreateTexture(256, 256, 0, 0, D3DFMT_R5G6B5, 1, 0);
  r->m_previewTarget = D3DInterface::CreateTexture(64, 64, 0, 0, D3DFMT_A8R8G8B8, 1, 0);
  for (D3DTexture*& t : r->m_reflectionTargets) t = D3DInterface::CreateTexture(R, R, 0, 0, D3DFMT_R5G6B5, 1, 0);
  r->m_glowSource = D3DInterface::CreateTexture(256, 256, 0, 0, D3DFMT_R5G6B5, 1, 0);
  r->m_glowBlur = D3DInterface::CreateTexture(256, 256, 0, 0, D3DFMT_R5G6B5, 1, 0);
  const int32_t fog = FogMapSize();
  r->m_fogMapTarget = D3DInterface::CreateTexture(fog, fog, 0, 0, D3DFMT_A8R8G8B8, 1, 0);
  r->m_blankFogMap = D3DInterface::CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
  if (r->m_blankFogMap) {
    // 64 texels are exactly the 8 x 8 texture, all zero in colour and alpha.
    uint32_t zeros[64] = {};
    r->m_blankFogMap->CopyPixels(zeros, nullptr);
  }
  // The side must be worked out as in NeedsUnaliasedDepth, or the new surface could still be too
  // small for the target that asked for it.
  if (NeedsUnaliasedDepth(R))
    r->m_unaliasedDepth = MakeDepth(R > 512 ? R : 512, D3DFMT_D24X8, "Cannot create unaliased depthbuffer !");
  r->m_blurA = D3DInterface::CreateTexture(512, 512, 0, 0, D3DFMT_R5G6B5, 1, 0);
  r->m_blurB = D3DInterface::CreateTexture(512, 512, 0, 0, D3DFMT_R5G6B5, 1, 0);
  // A second name for m_blurA with no reference of its own. It has to be set after m_blurA exists,
  // and Destroy nulls it without releasing it.
  r->m_sceneTarget = r->m_blurA;
  r->m_shadowSurface = Level0(r->m_shadowTarget);
  char path[1024];
  EngineSettings::MakePath("system/radial512.png", nullptr, EngineSettings::PATH_TEXTURES, path);
  r->m_radialMask = D3DInterface::LoadTexture(path, 0, 0, D3DFMT_UNKNOWN, 1, 0, 0);
  std::vector<uint32_t> texels(128 * 128);
  for (D3DTexture*& t : r->m_noiseTextures) {
    for (uint32_t& texel : texels) {
      // One random byte fills all four channels, giving grey noise whose alpha equals its
      // brightness: 0x7F becomes 0x7F7F7F7F. The buffer is refilled for each texture, so the eight
      // patterns differ.
      const uint32_t v = (uint32_t)(rand() % 256);
      texel = v | v << 8 | v << 16 | v << 24;
    }
    t = D3DInterface::CreateTexture(128, 128, 0, 0, D3DFMT_A8R8G8B8, 0, 0);
    if (t) t->CopyPixels(texels.data(), nullptr);
  }
  r->m_currentNoise = r->m_noiseTextures[0];
  r->LoadUtilityShaders();
  EngineSettings::MakePath("SpotLight.dds", nullptr, EngineSettings::PATH_TEXTURES, path);
  r->m_spotLight = D3DInterface::LoadTexture(path, 0, 0, D3DFMT_UNKNOWN, 1, 0, 0);
  r->m_volumeNoise = LoadVolumeNoise();
  // Keeps a reference to the device's own depth surface so that SetDepthBufferFor can put it back.
  // It must be released before a device reset, which ReleaseDeviceObjects does.
  d->GetDepthStencilSurface(&r->m_deviceDepth);
  r->ResetScene();
  r->ClearFogMap();
}

// Does nothing when no renderer exists. Textures are given back through D3DInterface and so only
// while it exists; plain COM objects are released directly. s_renderer is nulled before the
// delete, so Get() never returns a deleted object.
void c_RENDERER::Destroy() {
  using namespace renderer_cpp;
  c_RENDERER* r = s_renderer;
  if (!r) return;
  r->ReleaseUtilityShaders();
  ReleaseCom(r->m_unaliasedDepth);
  ReleaseCom(r->m_deviceDepth);
  ReleaseCom(r->m_shadowSurface);
  if (D3DInterface::Exists()) {
    for (D3DTexture** t : {&r->m_lightmapTarget, &r->m_focusTarget, &r->m_previewTarget, &r->m_reflectionTargets[0],
                           &r->m_reflectionTargets[1], &r->m_glowSource, &r->m_glowBlur, &r->m_fogMapTarget,
                           &r->m_blankFogMap, &r->m_blurA, &r->m_blurB, &r->m_radialMask, &r->m_spotLight,
                           &r->m_shadowTarget})
      ReleaseTexture(*t);
    for (D3DTexture*& t : r->m_noiseTextures) ReleaseTexture(t);
  }
  ReleaseCom(r->m_shadowDepth);
  ReleaseCom(r->m_volumeNoise);
  // These two only point at textures already released above, so they are cleared and not released.
  r->m_sceneTarget = nullptr;
  r->m_currentNoise = nullptr;
  s_renderer = nullptr;
  delete r;
}

// Assembles each table entry into its slot. An entry that fails is reported and leaves its slot
// null, so one bad shader does not stop the others.
void c_RENDERER::LoadUtilityShaders() {
  using namespace renderer_cpp;
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  D3DCAPS9 caps{};
  D3DInterface::GetCaps(&caps);
  // The version word grows with major, then minor version, so a plain comparison works: 1.4 ends
  // in 0x0104, which is below 0x0200 for 2.0.
  const bool ps20 = caps.PixelShaderVersion >= D3DPS_VERSION(2, 0);
  for (int32_t i = 0; i < RSH_COUNT; ++i) {
    const ShaderSource& s = kShaders[i];
    if (s.needsPs20 && !ps20) continue;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* errors = nullptr;
    if (FAILED(D3DXAssembleShader(s.text, (UINT)strlen(s.text), nullptr, nullptr, 0, &code, &errors))) {
      ReportError("Cannot load shader [%s] !", s.name);
    } else if (s.pixel) {
      d->CreatePixelShader((const DWORD*)code->GetBufferPointer(), &m_pixelShaders[i]);
    } else {
      d->CreateVertexShader((const DWORD*)code->GetBufferPointer(), &m_vertexShaders[i]);
    }
    // Both buffers are released on success and failure alike; D3DX may return an error text even
    // when no code was made.
    ReleaseCom(code);
    ReleaseCom(errors);
  }
  // The screen-quad vertex shader has no RendererShader number, so it is assembled outside the
  // table loop into its own member.
  ID3DXBuffer* code = nullptr;
  if (FAILED(D3DXAssembleShader(kScreenQuadShader, (UINT)strlen(kScreenQuadShader), nullptr, nullptr, 0, &code,
                                nullptr)))
    ReportError("Cannot load shader [%s] !", "screenquad.vsh");
  else
    d->CreateVertexShader((const DWORD*)code->GetBufferPointer(), &m_screenQuadShader);
  ReleaseCom(code);
}

// Binds the vertex and pixel shader as a pair. An index out of range, a vertex shader's index or a
// slot left null all give ps == nullptr, and then both stages go back to fixed function.
void c_RENDERER::SetScreenShader(int32_t pixelShader) {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  IDirect3DPixelShader9* ps = pixelShader >= 0 && pixelShader < RSH_COUNT ? m_pixelShaders[pixelShader] : nullptr;
  d->SetVertexShader(ps ? m_screenQuadShader : nullptr);
  d->SetPixelShader(ps);
  m_screenShaderSet = ps != nullptr;
  if (ps) SetScreenShaderViewport();
}

void c_RENDERER::SetScreenShaderViewport() {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  D3DVIEWPORT9 v{};
  d->GetViewport(&v);
  // An empty viewport would divide by zero below, so a zero side counts as 1.
  const float w = v.Width ? (float)v.Width : 1.0f, h = v.Height ? (float)v.Height : 1.0f;
  // Maps target pixels to clip space with y flipped. For 800 x 600 at the origin, c0 is (0.0025,
  // -0.00333, -1, 1), so pixel (400, 300) lands on (0, 0). With X = 100 the x offset is -1.25, and
  // pixel 100 gives 0.25 - 1.25 = -1, the left edge.
  const float c0[4] = {2.0f / w, -2.0f / h, -1.0f - 2.0f * (float)v.X / w, 1.0f + 2.0f * (float)v.Y / h};
  d->SetVertexShaderConstantF(0, c0, 1);
}

void c_RENDERER::ReleaseUtilityShaders() {
  for (auto& s : m_vertexShaders) renderer_cpp::ReleaseCom(s);
  for (auto& s : m_pixelShaders) renderer_cpp::ReleaseCom(s);
  renderer_cpp::ReleaseCom(m_screenQuadShader);
}

// Clears the fog map to zero and puts the previous target and depth surface back. Setting a render
// target resets the device viewport to the whole target, so a caller using a smaller viewport must
// set it again afterwards.
void c_RENDERER::ClearFogMap() {
  if (!m_fogMapTarget || !m_fogMapTarget->texture) return;
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  IDirect3DSurface9* oldTarget = nullptr;
  IDirect3DSurface9* oldDepth = nullptr;
  d->GetRenderTarget(0, &oldTarget);
  d->GetDepthStencilSurface(&oldDepth);
  IDirect3DSurface9* s = renderer_cpp::Level0(m_fogMapTarget);
  d->SetRenderTarget(0, s);
  QueryViewport();
  d->SetDepthStencilSurface(nullptr);  // the colour alone: the shadow map's depth is its own pass's
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  d->SetRenderTarget(0, oldTarget);
  QueryViewport();
  d->SetDepthStencilSurface(oldDepth);
  // The Get calls and Level0 each added a reference; one left over would keep its surface alive
  // and make a later device reset fail.
  renderer_cpp::ReleaseCom(s);
  renderer_cpp::ReleaseCom(oldTarget);
  renderer_cpp::ReleaseCom(oldDepth);
}

// Drops what must be gone before the device is reset. The shadow texture itself is not released
// here, only the reference to its top level, which RestoreDeviceObjects fetches again.
void c_RENDERER::ReleaseDeviceObjects() {
  using namespace renderer_cpp;
  ReleaseCom(m_shadowDepth);
  ReleaseCom(m_shadowSurface);
  ReleaseCom(m_unaliasedDepth);
  ReleaseCom(m_deviceDepth);
  ReleaseTexture(m_fogMapTarget);
  ReleaseTexture(m_lightmapTarget);
  c_LEVEL* level = LevelGetCurrent();
  // The fog map's contents are lost with its texture, so the current level's terrain is told,
  // provided there is one and the hook is filled.
  if (level && level->GetTerrain() && g_RendererTerrainHooks.fogDataChanged)
    g_RendererTerrainHooks.fogDataChanged(level->GetTerrain());
}

// Overwrites the members without releasing them, so it must follow ReleaseDeviceObjects or the old
// references leak. m_shadowTarget has to hold a valid texture again by then, since its top level
// is fetched first.
void c_RENDERER::RestoreDeviceObjects() {
  using namespace renderer_cpp;
  const int32_t S = g_RendererSettings.shadowMapSize, L = g_RendererSettings.lightmapSize,
                R = g_RendererSettings.reflectionSize;
  m_shadowSurface = Level0(m_shadowTarget);
  m_shadowDepth = MakeDepth(S, D3DFMT_D16, "Cannot create shadowmaps depthbuffer !");
  m_lightmapTarget = D3DInterface::CreateTexture(L, L, 0, 0, D3DFMT_A8R8G8B8, 1, 0);
  // Decided afresh, because the device's depth surface or the multisample level may have changed
  // with the reset.
  if (NeedsUnaliasedDepth(R))
    m_unaliasedDepth = MakeDepth(R > 512 ? R : 512, D3DFMT_D24X8, "Cannot create unaliased depthbuffer !");
  D3DInterface::GetDevice()->GetDepthStencilSurface(&m_deviceDepth);
  const int32_t fog = FogMapSize();
  m_fogMapTarget = D3DInterface::CreateTexture(fog, fog, 0, 0, D3DFMT_A8R8G8B8, 1, 0);
  // A new render target has undefined contents, so it is cleared before anything samples it.
  ClearFogMap();
}

void c_RENDERER::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  m_viewport.X = (DWORD)x;
  m_viewport.Y = (DWORD)y;
  m_viewport.Width = (DWORD)width;
  m_viewport.Height = (DWORD)height;
  // m_viewport keeps the rectangle as asked for, while QueryViewport reads the size back from the
  // device; if the device refuses the rectangle, the two differ.
  D3DInterface::GetDevice()->SetViewport(&m_viewport);
  QueryViewport();
}

// Refreshes only m_targetWidth and m_targetHeight and leaves m_viewport alone. Without a device
// both become 0.
int32_t c_RENDERER::QueryViewport() {
  D3DVIEWPORT9 v{};
  if (IDirect3DDevice9* d = D3DInterface::GetDevice()) d->GetViewport(&v);
  m_targetWidth = (int32_t)v.Width;
  m_targetHeight = (int32_t)v.Height;
  return m_targetWidth;
}

// Direct3D 9 needs a depth surface at least as large as the colour target and of the same
// multisample type, so this has to run when the target changes. A null surface changes nothing.
void c_RENDERER::SetDepthBufferFor(IDirect3DSurface9* surface) {
  if (!surface) return;
  D3DSURFACE_DESC desc{};
  surface->GetDesc(&desc);
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  if (g_MultisampleLevel == 0) {
    // Only a device depth surface smaller than the target needs a change.
    if (!m_unaliasedDepth || !m_deviceDepth) return;
    D3DSURFACE_DESC device{};
    m_deviceDepth->GetDesc(&device);
    // Both sides must fit. Against an 800 x 600 device surface a 512 x 512 target passes, but a
    // 1024 x 1024 one fails and gets m_unaliasedDepth.
    const bool fits = desc.Width <= device.Width && desc.Height <= device.Height;
    if (FAILED(d->SetDepthStencilSurface(fits ? m_deviceDepth : m_unaliasedDepth)))
      ReportError("Cannot set unaliased depth buffer !");
    return;
  }
  // With multisampling on, the target's sample type decides: multisampled targets take the
  // device's depth surface, plain ones m_unaliasedDepth.
  if (desc.MultiSampleType != D3DMULTISAMPLE_NONE) {
    if (FAILED(d->SetDepthStencilSurface(m_deviceDepth))) ReportError("Cannot set aliased depth buffer !");
  } else if (FAILED(d->SetDepthStencilSurface(m_unaliasedDepth))) {
    ReportError("Cannot set unaliased depth buffer !");
  }
}

// m_viewProjectionT does not follow m_viewProjection by itself, so this must run after a change
// before the transposed matrix is sent to a shader. The shaders' m4x4 takes dot products with
// registers, which for row vectors must hold the matrix's columns.
void c_RENDERER::UpdateTransposed() { m_viewProjection.Transpose(m_viewProjectionT); }

// Forgets the scene without deleting any of it: lights, water, camera and lists are borrowed
// pointers. The fixed arrays keep stale entries, so only those below their counts may be read.
void c_RENDERER::ResetScene() {
  m_visibleLightCount = m_dynamicLightCount = m_waterCount = m_waterHeightCount = 0;
  m_camera = nullptr;
  m_atmosphere = nullptr;
  m_terrain = nullptr;
  m_visible = nullptr;
  m_marks = nullptr;
  for (c_MATRIX* m : {&m_view, &m_projection, &m_viewProjection, &m_mainView, &m_mainProjection,
                      &m_mainViewProjection, &m_viewProjectionT})
    m->SetIdentity();
  m_cameraPosition = c_VECTOR4{0, 0, 0, 0};
  // Swapping with an empty vector also frees the memory, which clear() would keep.
  std::vector<c_RENDER_WATER*>().swap(m_unreflectedWater);
  // Opens the renderer for a new scene; SetScene and PrepareFrame both refuse while this is set.
  m_frameBegun = 0;
  m_records.clear();
  m_objectEffects.clear();
  if (c_MATERIAL_MANAGER* mm = c_MATERIAL_MANAGER::Get()) {
    mm->TrimQueues();
    mm->TrimShadowQueues();
  }
}

// Stores the pointers without copying, so the camera and both lists must stay alive until the
// frame is done. A call after PrepareFrame is reported and ignored.
void c_RENDERER::SetScene(c_ENTITY_CAMERA* camera, c_LEVEL_ATMOSPHERE* atmosphere, c_LEVEL_TERRAIN* terrain,
                          LevelEntityList* visible, LevelMarkList* marks) {
  if (m_frameBegun) {
    ReportError(nullptr);
    return;
  }
  // A null camera is reported but still stored; PrepareFrame then stops before it computes any
  // matrix.
  if (!camera) ReportError("Camera must be assigned !");
  m_camera = camera;
  m_atmosphere = atmosphere;
  m_terrain = terrain;
  m_visible = visible;
  m_marks = marks;
}

void c_RENDERER::PrepareFrame() {
  if (m_frameBegun) {
    ReportError(nullptr);
    return;
  }
  // Set before the early returns below, so even an empty frame counts as begun.
  m_frameBegun = 1;
  m_passLog.clear();
  if (!m_terrain && (!m_visible || m_visible->empty())) return;
  if (!m_camera) return;
  c_VECTOR4 up, eye, at;
  m_camera->GetUp(up);
  m_camera->GetPosition(eye);
  m_camera->GetLookAtPoint(at);
  m_mainView.SetLookAt(eye.x, eye.y, eye.z, at.x, at.y, at.z, up.x, up.y, up.z);
  m_mainProjection.SetPerspective(m_camera->GetFieldOfView(), m_camera->GetAspect(), m_camera->GetNearPlane(),
                                  m_camera->GetFarPlane());
  m_mainViewProjection.Multiply(m_mainProjection, m_mainView);  // view, then projection
  // Must be in place before the water hook runs, as that hook is given m_viewProjection.
  m_viewProjection = m_mainViewProjection;
  if (m_terrain && g_RendererTerrainHooks.submitVisibleWater)
    g_RendererTerrainHooks.submitVisibleWater(m_terrain, m_viewProjection);
  // Water is submitted before this test, so a terrain without an entity list still gets its water.
  if (!m_visible) return;
  for (c_ENTITY* e : *m_visible) {
    if (!e->IsVisible()) continue;
    if (e->GetKind() == ENTITY_KIND_LIGHT) {
      // The kind check above is what makes this cast valid.
      auto* light = static_cast<c_ENTITY_LIGHT*>(e);
      if (light->GetEmitLight() && g_RendererSettings.dynamicLights) AddDynamicLight(light);
    } else if (e->GetKind() == ENTITY_KIND_PARTICLE) {
      if (g_RendererSettings.dynamicLights && g_RendererSettings.particles && g_RendererEffectHooks.addParticleLights)
        g_RendererEffectHooks.addParticleLights(e);
    }
  }
}

// Stores the pointer only. Light number 4097 and later ones are reported and dropped.
void c_RENDERER::AddDynamicLight(c_ENTITY_LIGHT* light) {
  if (m_dynamicLightCount >= RENDERER_MAX_LIGHTS) {
    ReportError("Too many dynamic lights on scene !");
    return;
  }
  m_dynamicLights[m_dynamicLightCount++] = light;
}

// Sorts a surface into a height group, so that surfaces at the same level can share one
// reflection. Each group holds a height and a box that grows to cover its members.
void c_RENDERER::AddWaterObject(c_RENDER_WATER* water) {
  const c_AABB b = water->GetBounds();
  // Effect lava is set aside first, so it uses up neither a water slot nor a height group.
  if (water->GetLavaType() == 1) {
    m_unreflectedWater.push_back(water);
    return;
  }
  char line[128];
  if (m_waterCount >= RENDERER_MAX_WATER) {
    snprintf(line, sizeof(line), "Too many visible water objects ! [%i]", RENDERER_MAX_WATER);
    if (g_D3DServices.print) g_D3DServices.print(line);
    return;
  }
  const float h = water->GetSurfaceHeight();
  int32_t index = -1;
  for (int32_t i = 0; i < m_waterHeightCount; ++i) {
    // Compares with the height of the group's first surface. After 10.000, a surface at 10.003
    // joins the group, while one at 10.010 opens another.
    if (std::fabs(m_waterHeights[i].height - h) < 0.005f) {
      c_AABB& g = m_waterHeights[i].bounds;
      g.min.x = std::min(g.min.x, b.min.x);
      g.min.y = std::min(g.min.y, b.min.y);
      g.min.z = std::min(g.min.z, b.min.z);
      g.max.x = std::max(g.max.x, b.max.x);
      g.max.y = std::max(g.max.y, b.max.y);
      g.max.z = std::max(g.max.z, b.max.z);
      index = i;
      break;
    }
  }
  if (index < 0) {
    // There are two groups, matching the two reflection targets. A surface at a third height is
    // reported and keeps index -1.
    if (m_waterHeightCount >= RENDERER_MAX_WATER_HEIGHTS) {
      snprintf(line, sizeof(line), "Too many different water heights on screen ! [%d]", RENDERER_MAX_WATER_HEIGHTS);
      if (g_D3DServices.print) g_D3DServices.print(line);
    } else {
      m_waterHeights[m_waterHeightCount] = WaterHeight{h, b};
      index = m_waterHeightCount++;
    }
  }
  // Stored even with index -1, so code that reads the entry must check height before using it as
  // an index into m_waterHeights.
  m_water[m_waterCount++] = WaterEntry{index, water};
}

// Outside a reflection pass everything is in range. Otherwise the box is tested against the bounds
// of the water being reflected.
int32_t c_RENDERER::IsInReflectionRange(const c_AABB& box) const {
  if (!m_reflectionPass) return 1;
  const c_AABB& r = m_reflectionBounds;
  // A box whose top is below the lowest point of the water cannot show in its reflection.
  if (r.min.z > box.max.z) return 0;
  const float D = g_RendererSettings.detailDistance;
  // Checks the gap on each side separately. With a distance of 600 and water ending at x = 100, a
  // box starting at 650 leaves a gap of 550 and stays; one starting at 750 leaves 650 and is
  // dropped. Overlapping boxes give negative gaps and pass.
  return box.min.x - r.max.x <= D && box.min.y - r.max.y <= D && r.min.x - box.max.x <= D &&
         r.min.y - box.max.y <= D;
}

// Hooks

namespace renderer_cpp {

// The tables hold plain function pointers, so these wrappers forward to the current renderer. They
// stay installed while none exists, which is why the ones that use Get() test it first.
void HookCreate() { c_RENDERER::Create(); }
void HookDestroy() { c_RENDERER::Destroy(); }
void HookInvalidate() {
  if (c_RENDERER::Get()) c_RENDERER::Get()->ReleaseDeviceObjects();
}
void HookRestore() {
  if (c_RENDERER::Get()) c_RENDERER::Get()->RestoreDeviceObjects();
}
void HookQueryViewport() {
  if (c_RENDERER::Get()) c_RENDERER::Get()->QueryViewport();
}
void HookDepthFor(IDirect3DSurface9* s) {
  if (c_RENDERER::Get()) c_RENDERER::Get()->SetDepthBufferFor(s);
}
void HookResetScene() {
  if (c_RENDERER::Get()) c_RENDERER::Get()->ResetScene();
}
void HookSetScene(c_ENTITY_CAMERA* c, c_LEVEL_ATMOSPHERE* a, c_LEVEL_TERRAIN* t, LevelEntityList* v,
                  LevelMarkList* m) {
  if (c_RENDERER::Get()) c_RENDERER::Get()->SetScene(c, a, t, v, m);
}
void HookPrepareFrame() {
  if (c_RENDERER::Get()) c_RENDERER::Get()->PrepareFrame();
}
void HookRenderFrame() {
  if (c_RENDERER::Get()) c_RENDERER::Get()->RenderFrame();
}
D3DTexture* HookOffscreen() { return c_RENDERER::Get() ? c_RENDERER::Get()->m_previewTarget : nullptr; }
const c_MATRIX* HookView() {
  // Lets callers use the result without a null check when there is no renderer. Otherwise the
  // pointer is to the live member: it follows later changes and dies with the renderer, so it
  // should not be kept.
  static const c_MATRIX identity = Identity();
  return c_RENDERER::Get() ? &c_RENDERER::Get()->m_view : &identity;
}
const c_MATRIX* HookProjection() {
  static const c_MATRIX identity = Identity();
  return c_RENDERER::Get() ? &c_RENDERER::Get()->m_projection : &identity;
}
void HookSetViewport(const int32_t* rect) {
  if (c_RENDERER::Get()) c_RENDERER::Get()->SetViewport(rect[0], rect[1], rect[2], rect[3]);
}
// Without a renderer rect is left untouched, so the caller should fill it beforehand;
// HookViewportSize writes zeros instead.
void HookGetViewport(int32_t* rect) {
  if (const c_RENDERER* r = c_RENDERER::Get()) {
    rect[0] = int32_t(r->m_viewport.X), rect[1] = int32_t(r->m_viewport.Y);
    rect[2] = int32_t(r->m_viewport.Width), rect[3] = int32_t(r->m_viewport.Height);
  }
}
void HookViewportSize(float* w, float* h) {
  c_RENDERER* r = c_RENDERER::Get();
  *w = r ? (float)r->m_viewport.Width : 0.0f;
  *h = r ? (float)r->m_viewport.Height : 0.0f;
}

}  // namespace renderer_cpp

void RendererInstallDeviceServices() {
  using namespace renderer_cpp;
  // Sets only the renderer's entries of g_D3DServices and leaves others, such as print, as they
  // are. The two tables below are replaced whole.
  g_D3DServices.rendererCreate = HookCreate;
  g_D3DServices.rendererDestroy = HookDestroy;
  g_D3DServices.rendererInvalidate = HookInvalidate;
  g_D3DServices.rendererRestore = HookRestore;
  g_D3DServices.rendererQueryViewport = HookQueryViewport;
  g_D3DServices.rendererSetDepthBufferFor = HookDepthFor;
  // The values are matched by position, so their order must follow the member order of
  // LevelRendererHooks; the same holds for TransformRendererHooks below.
  g_LevelRendererHooks = LevelRendererHooks{HookResetScene,  HookSetScene,      HookPrepareFrame, HookRenderFrame,
                                            HookOffscreen,   HookQueryViewport, HookSetViewport,  HookGetViewport};
  g_TransformRendererHooks = TransformRendererHooks{HookView, HookProjection, HookViewportSize};
}
