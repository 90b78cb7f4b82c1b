/*
 * Keeps the fog set on terrain cells and renders it into the fog map, one textured square per
 * fogged cell. SetCellFog stores a cell's values and marks the map as out of date; DrawFogMap then
 * sorts the fogged cells into triangle lists by which neighbours also have fog, and draws each
 * list with the matching mask frame. The lists and the counted pixel shader are shared by all
 * terrains. AcquireFogMapShader has to run before DrawFogMap for the map to be drawn through that
 * shader.
 */
#include <cstring>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DStateManager.h"
#include "engine/3dCore/D3DInterface/EngineSettings.h"
#include "engine/3dCore/Level/level_parts.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"
#include "platform/d3d9/d3d9_shader.h"
#include "platform/d3d9/d3dx9_shader.h"

namespace terrain_fog_cpp {

// One triangle list per combination of fogged neighbours. The contents outlive a draw, so a lost
// map can be redrawn without walking the cells again.
std::vector<TerrainFogVertex> g_lists[256];
int32_t g_shaderCount = 0;
IDirect3DPixelShader9* g_shader = nullptr;

// Assembles a pixel-shader file of the ps folder; null on any failure.
IDirect3DPixelShader9* LoadPixelShader(const char* name) {
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  if (!device) return nullptr;
  char path[512] = {};
  EngineSettings::MakePath(name, nullptr, EngineSettings::PATH_PS, path);
  std::vector<char> text;
  if (!ReadEngineFile(path, &text)) return nullptr;
  const uint32_t size = static_cast<uint32_t>(text.size());
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  IDirect3DPixelShader9* shader = nullptr;
  if (SUCCEEDED(D3DXAssembleShader(text.data(), size, nullptr, nullptr, 0, &code, &errors)) && code)
    device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader);
  else
    ReportError("Cannot assemble [%s] !", path);
  if (code) code->Release();
  if (errors) errors->Release();
  return shader;
}

}  // namespace terrain_fog_cpp

using namespace terrain_fog_cpp;

const std::vector<TerrainFogVertex>& TerrainFogList(int32_t pattern) { return g_lists[pattern & 255]; }

// Only the step up from zero holders loads the file. A failed load still counts as held, so it is
// not tried again until the count has dropped to zero.
void AcquireFogMapShader() {
  if (g_shaderCount++ <= 0) {
    g_shaderCount = 1;
    g_shader = LoadPixelShader("localfog.psh");
  }
}

// The last holder frees the shader. A surplus call finds nothing to free and puts the count back
// to 0, so it cannot go negative.
void ReleaseFogMapShader() {
  if (g_shaderCount-- <= 1) {
    if (g_shader) g_shader->Release();
    g_shader = nullptr;
    g_shaderCount = 0;
  }
}

int32_t FogMapShaderCount() { return g_shaderCount; }

// A thickness of exactly -1 removes the fog. Otherwise heights count from 4096 as zero: base 4196
// with thickness 50 stores a bottom of 100 and a top of 150, each times TERRAIN_HEIGHT_SCALE.
void c_TERRAIN::SetCellFog(int32_t x, int32_t y, uint32_t colour, float thickness, int32_t flag, float base) {
  if (!CheckCell(x, y)) return;
  c_LEVEL_TERRAIN_CELL* cell = GetCell(x, y);
  if (thickness == -1.0f) {
    cell->fogTop = -1.0f;
    cell->fogColour = 0xFF000000;
    cell->fogBottom = 0.0f;
    cell->fogFlag = 0;
  } else {
    float top = (thickness + base - 4096.0f) * TERRAIN_HEIGHT_SCALE;
    // The clearing branch stores -1 as the top, so a real top that lands on that value is moved
    // aside to stay distinct.
    if (top == -1.0f) top = -0.995f;
    cell->fogTop = top;
    cell->fogBottom = (base - 4096.0f) * TERRAIN_HEIGHT_SCALE;
    cell->fogColour = colour;
    cell->fogFlag = flag ? 1 : 0;
  }
  // The first flag makes DrawFogMap rebuild the lists; the second alone would only redraw the old
  // ones.
  m_fogChanged = 1;
  m_fogLost = 1;
}

c_VECTOR4 c_TERRAIN::LocalFogScale() const {
  return Vec4(1.0f / (m_sampleWidth * TERRAIN_SAMPLE_SIZE), 1.0f / (m_sampleHeight * TERRAIN_SAMPLE_SIZE), 0, 0);
}

// x and y scale a world position to 0 to 1 across the terrain; z and w describe the height band,
// so that (height - w) * z runs from 0 at its bottom to 1 at its top. With bottom 100 and top 300,
// z is 0.005 and height 200 gives 0.5.
c_VECTOR4 c_LEVEL_TERRAIN_CELL::GetFogVector() const {
  c_TERRAIN* const terrain = Terrain();
  c_VECTOR4 v = terrain->LocalFogScale();
  if (HasFog() && fogTop != fogBottom) {
    v.z = 1.0f / (fogTop - fogBottom);
    v.w = fogBottom;
  } else if (HasFog()) {
    // A band of no thickness: keep the factor finite.
    v.z = 1.0f;
    v.w = fogBottom;
  } else {
    v.z = 1.0f;
    v.w = -4096.0f;
  }
  return v;
}

// The scales are target pixels per cell: a 512 pixel map over 64 cells gives 8, so column 3 covers
// pixels 24 to 32.
void c_TERRAIN::BuildFogLists(float sx, float sy) {
  for (auto& list : g_lists) list.clear();
  for (int32_t y = 0; y < m_height; ++y)
    for (int32_t x = 0; x < m_width; ++x) {
      const c_LEVEL_TERRAIN_CELL* cell = GetCell(x, y);
      if (!cell || !cell->HasFog()) continue;
      // The flag travels in the vertex alpha, 255 when set and 0 when not; the stored colour's own
      // top byte is dropped.
      const uint32_t colour = cell->fogFlag ? ((cell->fogColour & 0x00FFFFFF) | 0xFF000000) : (cell->fogColour & 0x00FFFFFF);
      int32_t pattern = 0;
      for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
          const c_LEVEL_TERRAIN_CELL* n = (dx || dy) ? GetCell(x + dx, y + dy) : nullptr;
          if (n && n->HasFog()) pattern |= TerrainNeighbourBit(dx, dy);
        }
      // The two triangles share a diagonal but wind opposite ways, so both show only with culling
      // off, as DrawFogMap sets it.
      static const float corners[6][2] = {{0, 0}, {0, 1}, {1, 1}, {0, 0}, {1, 0}, {1, 1}};
      for (const auto& c : corners)
        g_lists[pattern].push_back(TerrainFogVertex{(x + c[0]) * sx, (y + c[1]) * sy, 0.0f, 1.0f, colour, c[0], c[1]});
    }
}

void c_TERRAIN::DrawFogMap() {
  if (!(m_fogChanged || m_fogLost) || g_MainViewFlag != 1) return;
  IDirect3DDevice9* device = D3DInterface::DeviceIfAny();
  if (!device) return;
  device->SetTexture(0, nullptr);
  D3DTexture* target = g_TerrainView.fogMap;
  if (!target || !target->GetD3DTexture()) return;
  const bool redrawOnly = !m_fogChanged && m_fogLost;
  // Cleared only once the device and target are known to exist; an earlier return leaves the
  // request pending for the next call.
  m_fogChanged = 0;
  m_fogLost = 0;
  // BeginScene fails when a scene is already open; that scene is then left for its owner to end.
  const bool began = SUCCEEDED(device->BeginScene());
  if (D3DStateManager::Exists()) D3DStateManager::RestoreDefaultStates(0);
  IDirect3DSurface9 *oldTarget = nullptr, *oldDepth = nullptr, *surface = nullptr;
  device->GetRenderTarget(0, &oldTarget);
  device->GetDepthStencilSurface(&oldDepth);
  target->GetD3DTexture()->GetSurfaceLevel(0, &surface);
  device->SetRenderTarget(0, surface);
  if (g_TerrainView.queryViewport) g_TerrainView.queryViewport();
  if (g_TerrainView.depthSurface) device->SetDepthStencilSurface(g_TerrainView.depthSurface);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  D3DMATRIX identity{};
  identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = identity.m[3][3] = 1.0f;
  device->SetTransform(D3DTS_WORLD, &identity);
  device->SetTransform(D3DTS_VIEW, &identity);
  device->SetTransform(D3DTS_PROJECTION, &identity);
  device->SetPixelShader(g_shader);
  device->SetVertexShader(nullptr);
  D3DInterface::CountShaderSwitches(2);
  const c_VECTOR4 tint = TerrainWaterTint(this);
  const float constant[4] = {tint.x, tint.y, tint.z, tint.w};
  device->SetPixelShaderConstantF(0, constant, 1);
  if (!redrawOnly)
    BuildFogLists(static_cast<float>(target->width) / m_width, static_cast<float>(target->height) / m_height);
  device->SetFVF(0x144);
  for (int n = 0; n < 256; ++n) {
    const auto& list = g_lists[n];
    if (list.empty()) continue;
    // The neighbour pattern doubles as the frame number, so the mask's frame order has to agree
    // with TerrainNeighbourBit.
    D3DTexture* frame = m_grassMask ? m_grassMask->GetFrame(n) : nullptr;
    device->SetTexture(0, frame ? frame->GetD3DTexture() : nullptr);
    const UINT triangles = static_cast<UINT>(list.size() / 3);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, triangles, list.data(), sizeof(TerrainFogVertex));
    D3DInterface::AddPrimitiveStats(static_cast<int32_t>(triangles));
  }
  device->SetPixelShader(nullptr);
  device->SetRenderTarget(0, oldTarget);
  if (g_TerrainView.queryViewport) g_TerrainView.queryViewport();
  device->SetDepthStencilSurface(oldDepth);
  if (surface) surface->Release();
  if (oldTarget) oldTarget->Release();
  if (oldDepth) oldDepth->Release();
  if (began) device->EndScene();
}
