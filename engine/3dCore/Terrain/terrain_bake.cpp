/*
 * Loads a shared effect, draws a terrain through it into the renderer's own target and copies the
 * result into a texture the caller passes in. RenderToTexture runs the whole path: it draws the
 * land and then the water into the canvas, pulls the pixels into the system-memory texture from
 * CopyTexture, and hands both locked pictures to TerrainBakeResample. The effect, its handles and
 * the copy are static and shared by all terrains, so Load and Release have to be called in pairs.
 * Without a loaded effect the canvas is only cleared to black, and that black picture is still
 * copied out.
 */
#include "engine/3dCore/Terrain/terrain_bake.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DStateManager.h"
#include "engine/3dCore/D3DInterface/D3DTexture.h"
#include "engine/3dCore/Material/EffectTechnique.h"
#include "engine/3dCore/Material/shader_efx.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/3dCore/Terrain/terrain_lightmap.h"
#include "engine/Misc/error.h"

int32_t g_TerrainBakeOff = 0;

const char* c_TERRAIN_TEX::s_fileName = "TerrainToTexture.efx";
ID3DXEffect* c_TERRAIN_TEX::m_Effect = nullptr;
int32_t c_TERRAIN_TEX::s_loadCount = 0;
IDirect3DTexture9* c_TERRAIN_TEX::s_copy = nullptr;
// The handles belong to m_Effect and mean nothing without it, so Release clears both tables
// together with the effect.
D3DXHANDLE c_TERRAIN_TEX::s_techniques[TECHNIQUE_COUNT] = {};
D3DXHANDLE c_TERRAIN_TEX::s_params[PARAM_COUNT] = {};

namespace terrain_bake_cpp {

constexpr const char* kOwner = "TERRAIN_TO_TEXTURE";
// Both name tables are indexed by the enums in the header, so their order must follow Technique
// and Param exactly.
constexpr const char* kTechniqueNames[c_TERRAIN_TEX::TECHNIQUE_COUNT] = {"RenderMain", "RenderMainWL"};
constexpr const char* kParamNames[c_TERRAIN_TEX::PARAM_COUNT] = {
    "IN_TerraTex0", "IN_TerraTex1", "IN_TerraTex2", "IN_TerraTex3", "IN_BoxInfo", "IN_SunVector", "IN_BlendColor"};

// The hook is optional. RenderToTexture calls this after both of its target switches, because
// SetRenderTarget resets the device viewport to the whole new target.
void QueryViewport() {
  if (g_D3DServices.rendererQueryViewport) g_D3DServices.rendererQueryViewport();
}

// Covers samplers 0 to 3, one for each terrain layer. D3DSAMP_MAXMIPLEVEL names the most detailed
// level a sampler may use, so 0 lifts the limit.
void SetMaxMipLevel(IDirect3DDevice9* device, DWORD level) {
  for (DWORD stage = 0; stage < 4; ++stage) device->SetSamplerState(stage, D3DSAMP_MAXMIPLEVEL, level);
}

bool Is32Bit(D3DFORMAT f) { return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8; }

}  // namespace terrain_bake_cpp

namespace bake_fn = terrain_bake_cpp;

// Types other than 1 and 2 get the water colour, including values outside the known range. Both
// tables hold four floats, so the one size fits either source.
void TerrainBakeBlendColour(int32_t lavaType, float out[4]) {
  static const float water[4] = {0.25f, 0.5f, 1.0f, 0.33f};
  static const float lava[4] = {0.6f, 0.0f, 0.0f, 0.5f};
  std::memcpy(out, lavaType == 1 || lavaType == 2 ? lava : water, sizeof(water));
}

int32_t TerrainBakeResample(const uint8_t* source, int32_t sourcePitch, int32_t w, int32_t h, D3DFORMAT format,
                            uint8_t* target, int32_t targetPitch, int32_t W, int32_t H) {
  // An unsupported format gives a texel size of 0, which the next check rejects together with null
  // pointers and empty sizes.
  const int32_t texel = bake_fn::Is32Bit(format) ? 4 : (format == D3DFMT_R5G6B5 ? 2 : 0);
  if (!texel || !source || !target || w <= 0 || h <= 0 || W <= 0 || H <= 0) return 0;
  if (sourcePitch < w * texel || targetPitch < W * 4) return 0;
  const float rowStep = static_cast<float>(h) / static_cast<float>(H);
  const float columnStep = static_cast<float>(w) / static_cast<float>(W);
  // Source column of every target column, worked out once per picture.
  int32_t columns[4096];
  // The table lives on the stack with a fixed size. Wider targets skip it and work out the column
  // for each texel instead, with the same result.
  const bool table = W <= 4096;
  // The scaled index is truncated, so one source texel is picked and nothing is averaged. With w =
  // 4 and W = 8 the step is 0.5, and target columns 0 to 7 read source columns 0, 0, 1, 1, 2, 2,
  // 3, 3. The clamp to w - 1 keeps float rounding from reaching past the row.
  auto column = [&](int32_t k) { return std::min(static_cast<int32_t>(static_cast<float>(k) * columnStep), w - 1); };
  if (table)
    for (int32_t k = 0; k < W; ++k) columns[k] = column(k);
  for (int32_t i = 0; i < H; ++i) {
    const int32_t row = std::min(static_cast<int32_t>(static_cast<float>(i) * rowStep), h - 1);
    const uint8_t* in = source + static_cast<size_t>(row) * sourcePitch;
    uint32_t* out = reinterpret_cast<uint32_t*>(target + static_cast<size_t>(i) * targetPitch);
    if (texel == 4) {
      const uint32_t* from = reinterpret_cast<const uint32_t*>(in);
      // Alpha is forced to 255 because the X8 format leaves that byte undefined and the canvas
      // alpha holds whatever the shaders wrote.
      for (int32_t k = 0; k < W; ++k) out[k] = from[table ? columns[k] : column(k)] | 0xFF000000u;
    } else {
      const uint16_t* from = reinterpret_cast<const uint16_t*>(in);
      for (int32_t k = 0; k < W; ++k) out[k] = TerrainBakeExpand565(from[table ? columns[k] : column(k)]);
    }
  }
  return 1;
}

// Returns the cached texture without adding a reference, so callers must not release it. A pointer
// kept from an earlier call dies when a different size or format is asked for. The result is null
// without a device or when creation fails.
IDirect3DTexture9* c_TERRAIN_TEX::CopyTexture(UINT width, UINT height, D3DFORMAT format) {
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  if (!device) return nullptr;
  if (s_copy) {
    D3DSURFACE_DESC desc{};
    if (SUCCEEDED(s_copy->GetLevelDesc(0, &desc)) && desc.Width == width && desc.Height == height &&
        desc.Format == format)
      return s_copy;
    s_copy->Release();
    s_copy = nullptr;
  }
  // GetRenderTargetData needs a system-memory destination with the same size and format as the
  // render target, hence the exact match above. One level is enough, as only level 0 is read.
  if (FAILED(device->CreateTexture(width, height, 1, 0, format, D3DPOOL_SYSTEMMEM, &s_copy, nullptr))) {
    ReportError(nullptr);
    s_copy = nullptr;
  }
  return s_copy;
}

void c_TERRAIN_TEX::Load() {
  // Only the first call loads; later ones just raise the count.
  if (s_loadCount++ >= 1) return;
  s_loadCount = 1;
  D3DTexture* canvas = g_TerrainLightmapView.bakeTarget;
  // Makes the copy early when the canvas already exists. RenderToTexture asks for it again anyway,
  // so a missing canvas does no harm here.
  if (canvas && canvas->GetD3DTexture()) {
    D3DSURFACE_DESC desc{};
    canvas->GetD3DTexture()->GetLevelDesc(0, &desc);
    CopyTexture(desc.Width, desc.Height, desc.Format);
  }
  m_Effect = EffectLoadPlainFile(s_fileName);
  if (!m_Effect) return;
  for (int t = 0; t < TECHNIQUE_COUNT; ++t) {
    s_techniques[t] = m_Effect->GetTechniqueByName(bake_fn::kTechniqueNames[t]);
    // A missing technique or parameter is reported but does not stop the load. The drawing code
    // tests each handle before using it.
    if (!s_techniques[t]) ReportError(nullptr);
    EffectValidateTechnique(m_Effect, s_techniques[t], bake_fn::kOwner);
  }
  for (int p = 0; p < PARAM_COUNT; ++p) {
    s_params[p] = m_Effect->GetParameterByName(nullptr, bake_fn::kParamNames[p]);
    if (!s_params[p]) ReportError(nullptr);
  }
}

void c_TERRAIN_TEX::Release() {
  // With a count of 2 this leaves 1 and returns; with 1 it goes on and frees everything. An extra
  // call at 0 drops to -1, and the next line sets it back to 0.
  if (s_loadCount-- > 1) return;
  s_loadCount = 0;
  if (m_Effect) m_Effect->Release();
  m_Effect = nullptr;
  if (s_copy) s_copy->Release();
  s_copy = nullptr;
  std::memset(s_techniques, 0, sizeof(s_techniques));
  std::memset(s_params, 0, sizeof(s_params));
}

// The count is forced to 1 so that Release really frees the effect and Load really reads it again.
// The users' count is then put back, so their later Release calls still balance.
void c_TERRAIN_TEX::Reload() {
  const int32_t count = s_loadCount;
  s_loadCount = 1;
  Release();
  Load();
  s_loadCount = count;
}

// Must run before the device is reset, with OnResetDevice after it. The copy needs no handling
// here, because system-memory textures survive a reset.
void c_TERRAIN_TEX::OnLostDevice() {
  if (!m_Effect) return;
  m_Effect->OnLostDevice();
  LogWarning("c_TERRAIN_TEX=>m_Effect->OnLostDevice();");
}

void c_TERRAIN_TEX::OnResetDevice() {
  if (!m_Effect) return;
  m_Effect->OnResetDevice();
  LogWarning("c_TERRAIN_TEX=>m_Effect->OnResetDevice();");
}

// Expects a 32-bit target of any size, as the resample stretches the canvas to fit. With the
// switch set, or with the device absent or lost, it returns quietly and leaves the target as it
// was.
void c_TERRAIN::RenderToTexture(D3DTexture* target) {
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  if (g_TerrainBakeOff || !device || device->TestCooperativeLevel() != D3D_OK) return;
  D3DTexture* canvas = g_TerrainLightmapView.bakeTarget;
  if (!canvas || !canvas->GetD3DTexture()) {
    ReportError("Cannot setup rendertarget !");
    return;
  }
  Update();
  // BeginScene fails when a scene is already open. The result is kept so that EndScene closes only
  // a scene opened here.
  const bool began = SUCCEEDED(device->BeginScene());
  IDirect3DSurface9 *oldTarget = nullptr, *oldDepth = nullptr, *surface = nullptr;
  // These getters add a reference to what they return, so the old target, old depth surface and
  // canvas surface are all released further down.
  device->GetRenderTarget(0, &oldTarget);
  device->GetDepthStencilSurface(&oldDepth);
  canvas->GetD3DTexture()->GetSurfaceLevel(0, &surface);
  if (!surface || FAILED(device->SetRenderTarget(0, surface))) ReportError("Cannot setup rendertarget !");
  // No depth buffer is needed, since what is drawn later simply covers what came before. Unbinding
  // it also avoids a mismatch with the size of the canvas.
  device->SetDepthStencilSurface(nullptr);
  bake_fn::QueryViewport();
  if (D3DStateManager::Exists()) D3DStateManager::RestoreDefaultStates(0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  // Keeps the samplers away from mip levels finer than the setting allows. A setting of 8 gives
  // level 2, while 10 or more gives 0, the full texture.
  bake_fn::SetMaxMipLevel(device, static_cast<DWORD>(std::max(10 - g_FirstLoadableMipLevelTerrain, 0)));

  using TT = c_TERRAIN_TEX;
  ID3DXEffect* effect = TT::Effect();
  const float mapWidth = static_cast<float>(m_sampleWidth) * TERRAIN_SAMPLE_SIZE;
  const float mapHeight = static_cast<float>(m_sampleHeight) * TERRAIN_SAMPLE_SIZE;
  if (effect && mapWidth > 0.0f && mapHeight > 0.0f) {
    auto setVector = [&](TT::Param p, float x, float y, float z, float w) {
      if (!TT::Parameter(p)) return;
      const D3DXVECTOR4 v{x, y, z, w};
      effect->SetVector(TT::Parameter(p), &v);
    };
    // Scales that take 0..mapWidth and 0..mapHeight to 0..2, the width of clip space. The size
    // check above keeps the divisions away from zero.
    const float boxX = 2.0f / mapWidth, boxY = 2.0f / mapHeight;
    // Normalises the direction (-0.35, -0.35, 1). Its squared length is 1.245, so the factor is
    // about 0.896 and the vector becomes about (-0.314, -0.314, 0.896).
    const float sun = 1.0f / std::sqrt(0.35f * 0.35f * 2.0f + 1.0f);
    UINT passes = 0;
    if (TT::TechniqueHandle(TT::RENDER_MAIN)) {
      effect->SetTechnique(TT::TechniqueHandle(TT::RENDER_MAIN));
      setVector(TT::BOX_INFO, boxX, boxY, 0, 0);
      setVector(TT::SUN_VECTOR, -0.35f * sun, -0.35f * sun, sun, 0);
      if (SUCCEEDED(effect->Begin(&passes, g_ShaderSettings.effectBeginFlags))) {
        for (UINT pass = 0; pass < passes; ++pass) {
          effect->BeginPass(pass);
          D3DInterface::CountShaderSwitches(1);
          for (c_LEVEL_TERRAIN_NODE_LARGE* large : m_largeNodes)
            for (c_LEVEL_TERRAIN_NODE_BIG* big : large->bigNodes) {
              const uint32_t key = big->GetTextureKey();
              // Each byte of the key is a frame index in the texture set, lowest byte first. Key
              // 0x03020100 puts frames 0, 1, 2 and 3 in layers 0 to 3. A missing frame sets a null
              // texture, so the previous node's layer does not linger.
              for (int k = 0; k < 4; ++k) {
                D3DTexture* frame = m_textureSet ? m_textureSet->GetFrame(static_cast<int32_t>((key >> (8 * k)) & 0xFF)) : nullptr;
                if (TT::Parameter(static_cast<TT::Param>(TT::TERRA_TEX0 + k)))
                  effect->SetTexture(TT::Parameter(static_cast<TT::Param>(TT::TERRA_TEX0 + k)),
                                     frame ? frame->GetD3DTexture() : nullptr);
              }
              // Inside BeginPass, changed effect parameters reach the device only through
              // CommitChanges, so it has to come before the draw.
              effect->CommitChanges();
              big->Draw(0xFFFF);
            }
          effect->EndPass();
        }
        effect->End();
      }
    }
    // Water comes second because the depth test is off and drawing order alone decides what lies
    // on top.
    if (TT::TechniqueHandle(TT::RENDER_MAIN_WL)) {
      effect->SetTechnique(TT::TechniqueHandle(TT::RENDER_MAIN_WL));
      setVector(TT::BOX_INFO, boxX, boxY, 0, 0);
      if (SUCCEEDED(effect->Begin(&passes, g_ShaderSettings.effectBeginFlags))) {
        device->SetFVF(D3DFVF_XYZ);
        device->SetIndices(nullptr);
        for (UINT pass = 0; pass < passes; ++pass) {
          effect->BeginPass(pass);
          D3DInterface::CountShaderSwitches(1);
          for (c_LEVEL_TERRAIN_CELL* cell : m_cells) {
            if (!cell || !cell->water) continue;
            float tint[4];
            TerrainBakeBlendColour(cell->water->params.field[WATER_FIELD_LAVA_TYPE].i, tint);
            setVector(TT::BLEND_COLOR, tint[0], tint[1], tint[2], tint[3]);
            effect->CommitChanges();
            const float x0 = TERRAIN_CELL_SIZE * static_cast<float>(cell->x), y0 = TERRAIN_CELL_SIZE * static_cast<float>(cell->y);
            const float x1 = x0 + TERRAIN_CELL_SIZE, y1 = y0 + TERRAIN_CELL_SIZE;
            // Two triangles of three vertices, each x, y, z, which makes 18 floats at a 12-byte
            // stride. The height stays 0, since the picture is seen from above and depth is
            // ignored. Winding does not matter with culling off.
            const float square[18] = {x0, y0, 0, x0, y1, 0, x1, y0, 0, x0, y1, 0, x1, y1, 0, x1, y0, 0};
            device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, square, 12);
            D3DInterface::AddPrimitiveStats(2);
          }
          effect->EndPass();
        }
        effect->End();
      }
    }
  }

  // The old surfaces go back before the pixels are read, so the canvas is no longer bound when it
  // is copied.
  device->SetDepthStencilSurface(oldDepth);
  device->SetRenderTarget(0, oldTarget);
  bake_fn::QueryViewport();
  if (oldTarget) oldTarget->Release();
  if (oldDepth) oldDepth->Release();

  D3DSURFACE_DESC desc{};
  canvas->GetD3DTexture()->GetLevelDesc(0, &desc);
  IDirect3DTexture9* copy = TT::CopyTexture(desc.Width, desc.Height, desc.Format);
  IDirect3DSurface9* copySurface = nullptr;
  bool copied = copy && SUCCEEDED(copy->GetSurfaceLevel(0, &copySurface));
  // Copies the picture from video memory to system memory, where it can be locked. On failure the
  // target texture is left unwritten.
  copied = copied && surface && SUCCEEDED(device->GetRenderTargetData(surface, copySurface));
  if (!copied) ReportError(nullptr);
  if (copySurface) copySurface->Release();
  if (surface) surface->Release();
  bake_fn::SetMaxMipLevel(device, 0);

  IDirect3DTexture9* out = target ? target->GetD3DTexture() : nullptr;
  D3DSURFACE_DESC outDesc{};
  // The resample writes four bytes per texel, so a target in another format would be overrun or
  // garbled and is refused here.
  if (!out || FAILED(out->GetLevelDesc(0, &outDesc)) || !bake_fn::Is32Bit(outDesc.Format)) {
    ReportError(nullptr);
  } else if (copied) {
    D3DLOCKED_RECT to{}, from{};
    const bool lockedOut = SUCCEEDED(out->LockRect(0, &to, nullptr, 0));
    const bool lockedCopy = SUCCEEDED(copy->LockRect(0, &from, nullptr, D3DLOCK_READONLY));
    if (!lockedOut || !lockedCopy) ReportError(nullptr);
    if (lockedOut && lockedCopy &&
        !TerrainBakeResample(static_cast<const uint8_t*>(from.pBits), from.Pitch, static_cast<int32_t>(desc.Width),
                             static_cast<int32_t>(desc.Height), desc.Format, static_cast<uint8_t*>(to.pBits), to.Pitch,
                             static_cast<int32_t>(outDesc.Width), static_cast<int32_t>(outDesc.Height)))
      ReportError(nullptr);
    // Each texture is unlocked only if its own lock worked, so one failed lock does not leave the
    // other texture locked.
    if (lockedOut) out->UnlockRect(0);
    if (lockedCopy) copy->UnlockRect(0);
  }
  if (began) device->EndScene();
}
