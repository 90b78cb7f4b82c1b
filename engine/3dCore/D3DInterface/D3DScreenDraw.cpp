// Screen-space quads, polygons and lines, and the render-target switch.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DStateManager.h"
#include "engine/Misc/error.h"

namespace {

// Field order and size must match the FVF code set before the draw. The rhw member marks positions
// as already transformed, so x and y are pixels and no matrix applies.
struct ScreenVertexTex1 {
  float x, y, z, rhw, u, v;
};
struct ScreenVertexTex2 {
  float x, y, z, rhw, u0, v0, u1, v1;
};
struct ScreenVertexLine {
  float x, y, z, rhw;
};

// Size of the three shared vertex arrays below. The polygon and line functions return without
// drawing or reporting when given more points than this.
constexpr int kMaxScreenPoints = 63;
ScreenVertexTex1 g_polygonVertices[kMaxScreenPoints];
ScreenVertexTex2 g_maskedVertices[kMaxScreenPoints];
ScreenVertexLine g_lineVertices[kMaxScreenPoints];
// Corners are numbered left top, right top, left bottom, right bottom; the two triangles share the
// edge from 1 to 2.
const uint16_t kQuadIndices[6] = {0, 1, 2, 2, 1, 3};

// Formats listed here switch blending on even when the caller passes blend 0. A null texture does
// not, so a plain coloured quad is opaque unless blend is set.
bool BlendsByFormat(D3DTexture* t) {
  if (!t) return false;
  D3DFORMAT f = t->GetFormat();
  return f == D3DFMT_A8R8G8B8 || f == D3DFMT_DXT3 || f == D3DFMT_DXT5;
}

// Filter 1 is point and 2 or 3 linear; another value leaves the sampler's min and mag filters as
// the previous draw set them. Mipmapping is off, so the top level is sampled.
void SetSamplerFor(IDirect3DDevice9* d, DWORD sampler, int32_t filter, int32_t wrap) {
  if (filter == 1) {
    d->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    d->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  } else if (filter == 2 || filter == 3) {
    d->SetSamplerState(sampler, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  }
  d->SetSamplerState(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  DWORD address = wrap ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
  d->SetSamplerState(sampler, D3DSAMP_ADDRESSU, address);
  d->SetSamplerState(sampler, D3DSAMP_ADDRESSV, address);
}

// The Direct3D texture of an engine texture; a record without one is an
// engine assertion.
IDirect3DBaseTexture9* StageTexture(D3DTexture* t) {
  if (!t) return nullptr;
  if (!t->GetD3DTexture()) ReportError(nullptr);
  return t->GetD3DTexture();
}

}  // namespace

// Steps 1 to 6 of the common set-up (the quad sets its own depth function after).
void D3DInterface::SetupScreenStates(D3DTexture* texture, D3DCOLOR color, int32_t blend, int32_t filter, int32_t wrap,
                                     bool textured, bool blendByFormat) {
  // Reads s_object without a check, so callers must have passed Object() first. The states set
  // here stay on the device after the draw unless the caller resets them.
  IDirect3DDevice9* d = s_object->m_device;
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  // With depth test and depth writes off, screen drawing layers by call order.
  d->SetRenderState(D3DRS_ZENABLE, 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  D3DMATERIAL9 m{};
  m.Diffuse = m.Ambient = m.Specular = D3DCOLORVALUE{1, 1, 1, 1};
  m.Emissive = D3DCOLORVALUE{0, 0, 0, 1};
  m.Power = 0;
  d->SetMaterial(&m);
  if (blend || (blendByFormat && BlendsByFormat(texture))) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  } else {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  }
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetTexture(0, textured ? StageTexture(texture) : nullptr);
  // The vertices carry no colour of their own, so the draw colour travels as the texture factor.
  d->SetRenderState(D3DRS_TEXTUREFACTOR, color);
  // Texture and colour are multiplied, alpha included: an opaque texel with colour 0x80FFFFFF
  // comes out with alpha 0x80. Without a texture the colour is used alone.
  if (textured && texture) {
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  } else {
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  }
  // Ends the stage cascade after stage 0, so a second texture stage left on by an earlier draw
  // cannot affect this one. The masked polygon turns stage 1 on again after this call.
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_RESULTARG, D3DTA_CURRENT);
  SetSamplerFor(d, 0, filter, wrap);
}

void D3DInterface::DrawScreenQuad(D3DTexture* texture, float left, float right, float top, float bottom, float uLeft,
                                  float uRight, float vTop, float vBottom, D3DCOLOR color, int32_t blend,
                                  int32_t filter, int32_t wrap, int32_t far, int32_t reset) {
  D3DInterface* o = Object();
  if (!o) return;
  IDirect3DDevice9* d = o->m_device;
  // With reset set, default states are restored both before the set-up and after the draw. Without
  // it, the caller's next draw meets the states left here.
  if (reset) D3DStateManager::RestoreDefaultStates(0);
  SetupScreenStates(texture, color, blend, filter, wrap, true, true);
  d->SetRenderState(D3DRS_ZFUNC, far ? D3DCMP_ALWAYS : D3DCMP_LESSEQUAL);
  float z = far ? 0.999f : 0.5f;
  ScreenVertexTex1 v[4] = {{left, top, z, 1.0f, uLeft, vTop},
                           {right, top, z, 1.0f, uRight, vTop},
                           {left, bottom, z, 1.0f, uLeft, vBottom},
                           {right, bottom, z, 1.0f, uRight, vBottom}};
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kQuadIndices, D3DFMT_INDEX16, v, sizeof(v[0]));
  AddPrimitiveStats(2);
  if (reset) D3DStateManager::RestoreDefaultStates(0);
}

void D3DInterface::DrawScreenQuads(D3DTexture* texture, const float* quads, int32_t count, D3DCOLOR color,
                                   int32_t blend, int32_t filter, int32_t wrap, int32_t far) {
  D3DInterface* o = Object();
  // An empty or null list returns before any device state is touched.
  if (!o || count <= 0 || !quads) return;
  IDirect3DDevice9* d = o->m_device;
  SetupScreenStates(texture, color, blend, filter, wrap, true, true);
  d->SetRenderState(D3DRS_ZFUNC, far ? D3DCMP_ALWAYS : D3DCMP_LESSEQUAL);
  const float z = far ? 0.999f : 0.5f;
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  // 16-bit indices reach 16,384 quads a draw.
  constexpr int32_t kQuadsADraw = 16384;
  // Static buffers keep their memory between calls, which avoids an allocation for each batch.
  static std::vector<ScreenVertexTex1> vertices;
  static std::vector<uint16_t> indices;
  // Splits long lists: 20,000 quads go out as 16,384 and then 3,616. The last quad of a full batch
  // has first vertex 16,383 * 4 = 65,532, so its highest index is 65,535, the limit of 16 bits.
  for (int32_t first = 0; first < count; first += kQuadsADraw) {
    const int32_t n = std::min(count - first, kQuadsADraw);
    vertices.resize(size_t(n) * 4);
    // The index pattern depends only on the quad's position in the batch, so the buffer grows but
    // is never rewritten. Going from 10 quads to 25 fills quads 10 to 24, the first of them with
    // 40, 41, 42, 42, 41, 43.
    if (indices.size() < size_t(n) * 6) {
      const size_t had = indices.size() / 6;
      indices.resize(size_t(n) * 6);
      for (size_t q = had; q < size_t(n); ++q)
        for (size_t k = 0; k < 6; ++k) indices[q * 6 + k] = uint16_t(q * 4 + kQuadIndices[k]);
    }
    for (int32_t q = 0; q < n; ++q) {
      // Each run is eight floats: p[0] and p[1] are left and right, p[2] and p[3] top and bottom,
      // p[4] and p[5] the u pair, p[6] and p[7] the v pair.
      const float* p = quads + size_t(first + q) * 8;
      ScreenVertexTex1* v = &vertices[size_t(q) * 4];
      v[0] = {p[0], p[2], z, 1.0f, p[4], p[6]};
      v[1] = {p[1], p[2], z, 1.0f, p[5], p[6]};
      v[2] = {p[0], p[3], z, 1.0f, p[4], p[7]};
      v[3] = {p[1], p[3], z, 1.0f, p[5], p[7]};
    }
    d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(n) * 4, UINT(n) * 2, indices.data(), D3DFMT_INDEX16,
                              vertices.data(), sizeof(ScreenVertexTex1));
    AddPrimitiveStats(n * 2);
  }
}

void D3DInterface::DrawScreenPolygon(D3DTexture* texture, const float* positions, const float* coords,
                                     int32_t vertexCount, int32_t triangleCount, const uint16_t* indices,
                                     D3DCOLOR color, int32_t blend, int32_t filter, int32_t wrap, int32_t reset) {
  D3DInterface* o = Object();
  // The caller must supply three indices per triangle, each below vertexCount; the counts are not
  // checked against the index array.
  if (!o || vertexCount < 0 || vertexCount > kMaxScreenPoints || !positions || !indices) return;
  IDirect3DDevice9* d = o->m_device;
  if (reset) D3DStateManager::RestoreDefaultStates(0);
  SetupScreenStates(texture, color, blend, filter, wrap, true, true);
  // Positions and coordinates are x, y and u, v pairs. Null coords give 0, 0 at each vertex, so a
  // texture would show one texel over the whole shape.
  for (int32_t i = 0; i < vertexCount; ++i)
    g_polygonVertices[i] = ScreenVertexTex1{positions[i * 2], positions[i * 2 + 1], 0.5f, 1.0f,
                                            coords ? coords[i * 2] : 0.0f, coords ? coords[i * 2 + 1] : 0.0f};
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, (UINT)vertexCount, (UINT)triangleCount, indices, D3DFMT_INDEX16,
                            g_polygonVertices, sizeof(ScreenVertexTex1));
  AddPrimitiveStats(triangleCount);
  if (reset) D3DStateManager::RestoreDefaultStates(0);
}

void D3DInterface::DrawScreenPolygonMasked(D3DTexture* texture, D3DTexture* mask, const float* positions,
                                           const float* coords, const float* maskCoords, int32_t vertexCount,
                                           int32_t triangleCount, const uint16_t* indices, D3DCOLOR color,
                                           int32_t blend, int32_t filter, int32_t wrap, int32_t reset) {
  D3DInterface* o = Object();
  if (!o || vertexCount < 0 || vertexCount > kMaxScreenPoints || !positions || !indices) return;
  IDirect3DDevice9* d = o->m_device;
  if (reset) D3DStateManager::RestoreDefaultStates(0);
  SetupScreenStates(texture, color, blend, filter, wrap, true, true);
  // Alpha is to come from the mask, so stage 0 stops supplying the texture's own alpha and stage 1
  // takes over. Whether the result blends still depends on blend or the first texture's format;
  // the mask's format is not consulted.
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  d->SetTexture(1, StageTexture(mask));
  // Stage 1 passes the colour of stage 0 through and multiplies the mask's alpha by the draw
  // colour's alpha. With a null mask it stays disabled, as the common set-up left it.
  if (mask) {
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  }
  SetSamplerFor(d, 1, filter, wrap);
  for (int32_t i = 0; i < vertexCount; ++i)
    g_maskedVertices[i] = ScreenVertexTex2{positions[i * 2], positions[i * 2 + 1], 0.5f, 1.0f,
                                           coords ? coords[i * 2] : 0.0f, coords ? coords[i * 2 + 1] : 0.0f,
                                           maskCoords ? maskCoords[i * 2] : 0.0f,
                                           maskCoords ? maskCoords[i * 2 + 1] : 0.0f};
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX2);
  d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, (UINT)vertexCount, (UINT)triangleCount, indices, D3DFMT_INDEX16,
                            g_maskedVertices, sizeof(ScreenVertexTex2));
  AddPrimitiveStats(triangleCount);
  // Unbinds the mask so that the device does not keep it on stage 1 after the draw.
  d->SetTexture(1, nullptr);
  if (reset) D3DStateManager::RestoreDefaultStates(0);
}

void D3DInterface::DrawScreenLines(const float* points, int32_t count, int32_t strip, D3DCOLOR color, int32_t blend,
                                   int32_t filter, int32_t wrap, int32_t reset) {
  D3DInterface* o = Object();
  if (!o || count < 0 || count > kMaxScreenPoints || !points) return;
  IDirect3DDevice9* d = o->m_device;
  if (reset) D3DStateManager::RestoreDefaultStates(0);
  // Lines pass no texture and no format test, so they blend only when the caller sets blend.
  SetupScreenStates(nullptr, color, blend, filter, wrap, false, false);
  for (int32_t i = 0; i < count; ++i) g_lineVertices[i] = ScreenVertexLine{points[i * 2], points[i * 2 + 1], 0.5f, 1.0f};
  // Five points make 4 lines as a strip, or 2 as a list with the fifth ignored. No points as a
  // strip gives -1, which the test below keeps from reaching the unsigned draw count.
  int32_t lines = strip ? count - 1 : count / 2;
  d->SetFVF(D3DFVF_XYZRHW);
  if (lines > 0) {
    d->DrawPrimitiveUP(strip ? D3DPT_LINESTRIP : D3DPT_LINELIST, (UINT)lines, g_lineVertices, sizeof(ScreenVertexLine));
    AddPrimitiveStats(lines);
  }
  if (reset) D3DStateManager::RestoreDefaultStates(0);
}

// ---------------------------------------------------------------------------
// Render-target switch

void D3DInterface::SetRenderTextureSlot(IDirect3DSurface9** saved, D3DTexture* texture, int32_t clear,
                                        D3DCOLOR color, bool alt) {
  IDirect3DDevice9* d = s_object->m_device;
  // Saves the target only when the slot is empty, so several switches in a row still restore the
  // one that was active before the first. GetRenderTarget adds a reference, which the slot holds
  // until the restore.
  if (!*saved) d->GetRenderTarget(0, saved);
  IDirect3DTexture9* tex = texture ? texture->GetD3DTexture() : nullptr;
  IDirect3DSurface9* surface = nullptr;
  // A null texture, or one without a Direct3D texture, takes the same error path as a failed call.
  // The current target then stays in place and the slot stays filled, so a matching restore still
  // works.
  HRESULT hr = tex ? tex->GetSurfaceLevel(0, &surface) : D3DERR_INVALIDCALL;
  if (FAILED(hr)) {
    if (alt) ReportError("Error [%X] !", (unsigned)hr);
    else ReportError("Cannot setup rendertarget !");
    return;
  }
  // The renderer gets the new surface for its depth buffer before the target changes.
  if (g_D3DServices.rendererSetDepthBufferFor) g_D3DServices.rendererSetDepthBufferFor(surface);
  hr = d->SetRenderTarget(0, surface);
  // SetRenderTarget resets the viewport to the whole new target, so the renderer's viewport query
  // has to follow it.
  if (g_D3DServices.rendererQueryViewport) g_D3DServices.rendererQueryViewport();
  // Drops the reference from GetSurfaceLevel; the device holds its own on a bound target.
  surface->Release();
  if (FAILED(hr)) ReportError("Cannot setup rendertarget !");
  if (clear) {
    // Clears depth to the far value 1.0 together with the colour; a failure is only logged.
    hr = d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0);
    if (FAILED(hr)) {
      if (alt) LogWarning("WARNING::Failed to clear rendertarget [%X] !", (unsigned)hr);
      else LogWarning("WARNING::Cannot clear rendertarget !");
    }
  }
}

void D3DInterface::RestoreRenderTargetSlot(IDirect3DSurface9** saved) {
  // An empty slot means a restore without a preceding switch, or a second restore. It is reported
  // and the current target is left alone.
  if (!*saved) {
    ReportError(nullptr);
    return;
  }
  IDirect3DDevice9* d = s_object->m_device;
  // Same order as the switch: depth buffer, target, viewport query. The slot is emptied last, so
  // the next switch saves afresh.
  if (g_D3DServices.rendererSetDepthBufferFor) g_D3DServices.rendererSetDepthBufferFor(*saved);
  d->SetRenderTarget(0, *saved);
  if (g_D3DServices.rendererQueryViewport) g_D3DServices.rendererQueryViewport();
  (*saved)->Release();
  *saved = nullptr;
}

void D3DInterface::SetRenderTexture(D3DTexture* texture, int32_t clear, D3DCOLOR color) {
  if (Object()) SetRenderTextureSlot(&s_object->m_savedBackBuffer, texture, clear, color, false);
}

void D3DInterface::RestoreRenderTarget() {
  if (Object()) RestoreRenderTargetSlot(&s_object->m_savedBackBuffer);
}

// Uses a second slot, so this pair can nest inside the first: it saves whatever target is active,
// possibly the first pair's texture. Nested pairs must be restored innermost first.
void D3DInterface::SetRenderTextureAlt(D3DTexture* texture, int32_t clear, D3DCOLOR color) {
  if (Object()) SetRenderTextureSlot(&s_object->m_savedBackBuffer2, texture, clear, color, true);
}

void D3DInterface::RestoreRenderTargetAlt() {
  if (Object()) RestoreRenderTargetSlot(&s_object->m_savedBackBuffer2);
}
