// Post-effects of the camera's mode, the glow and the screen overlays: quads
// of pre-transformed vertices over the view or a whole target.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DStateManager.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/3dCore/Level/level.h"
#include "engine/3dCore/Level/level_manager.h"
#include "engine/3dCore/Render/renderer.h"
#include "engine/Misc/error.h"

namespace postprocess_cpp {

// Up to four texture-coordinate sets; (u, v) runs 0..1 over the quad and
// each set maps it.
struct QuadVertex {
  // The field order is the one Direct3D expects for a pre-transformed vertex with a diffuse colour
  // and texture coordinates: 16 bytes of position, 4 of colour, then 8 per coordinate set.
  float x, y, z, rhw;
  D3DCOLOR colour;
  // Kept last so that DrawQuad can cut off the unused sets at the end of each vertex.
  float uv[4][2];
};

using Mapping = void (*)(float u, float v, const float* k, float out[4][2]);

// Draws two triangles over the rectangle, given in target pixels. sets may be 0 to 4; map turns
// each corner's (u, v) into coordinates with the help of k, and may be null when no texture is
// used. States, textures and shaders have to be set by the caller beforehand.
void DrawQuad(float x0, float y0, float x1, float y1, D3DCOLOR colour, int32_t sets, Mapping map, const float* k) {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  if (c_RENDERER* r = c_RENDERER::Get(); r && r->m_screenShaderSet) r->SetScreenShaderViewport();
  const float corner[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
  QuadVertex v[6];
  for (int i = 0; i < 6; ++i) {
    const float u = corner[i][0], t = corner[i][1];
    v[i] = QuadVertex{x0 + (x1 - x0) * u, y0 + (y1 - y0) * t, 0.5f, 1.0f, colour, {}};
    if (map) map(u, t, k, v[i].uv);
  }
  // Only the used part of each vertex is submitted: 20 bytes for no set, 28 for one, 52 for four.
  // The stride has to agree with the FVF below, so the vertices are repacked without the unused
  // tail.
  const UINT stride = 20 + 8 * (UINT)sets;
  uint8_t packed[6 * sizeof(QuadVertex)];
  for (int i = 0; i < 6; ++i) std::copy((uint8_t*)&v[i], (uint8_t*)&v[i] + stride, packed + i * stride);
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | ((DWORD)sets << D3DFVF_TEXCOUNT_SHIFT));
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, packed, stride);
  D3DInterface::AddPrimitiveStats(2);
}

void Plain(float u, float v, const float*, float out[4][2]) { out[0][0] = u, out[0][1] = v; }
void Same3(float u, float v, const float*, float out[4][2]) {
  for (int s = 0; s < 3; ++s) out[s][0] = u, out[s][1] = v;
}
// Cross taps at f texels.
void Cross(float u, float v, const float* k, float out[4][2]) {
  // The step is in texture coordinates and serves both axes; on a texture 256 wide, BlurChain
  // passes 1.1 / 256, about 0.0043.
  const float f = k[0];
  out[0][0] = u - f, out[0][1] = v;
  out[1][0] = u + f, out[1][1] = v;
  out[2][0] = u, out[2][1] = v - f;
  out[3][0] = u, out[3][1] = v + f;
}
// Four corner taps, each a fixed 1/256 of the quad away from the centre on both axes, whatever the
// size of the source.
void Diagonal(float u, float v, const float*, float out[4][2]) {
  const float f = 1.0f / 256.0f;
  out[0][0] = u - f, out[0][1] = v - f;
  out[1][0] = u - f, out[1][1] = v + f;
  out[2][0] = u + f, out[2][1] = v - f;
  out[3][0] = u + f, out[3][1] = v + f;
}
// k: offset u, offset v, repeat u, repeat v; set 1 is the plain (u, v).
void Offset(float u, float v, const float* k, float out[4][2]) {
  // Here the offset is added after the repeat, while RepeatOffset scales it too: offset 0.25,
  // repeat 4 and u 0.5 give 2.25 here and 3 there. Callers that draw with one set lose set 1 to
  // DrawQuad's packing.
  out[0][0] = k[0] + k[2] * u, out[0][1] = k[1] + k[3] * v;
  out[1][0] = u, out[1][1] = v;
}
// The noise layer: repeat x (coordinate + offset).
void RepeatOffset(float u, float v, const float* k, float out[4][2]) {
  out[0][0] = k[2] * (u + k[0]), out[0][1] = k[3] * (v + k[1]);
}

// -1..1 from 15 random bits (the host's RAND_MAX may be far larger; offsets
// in the hundreds of thousands would lose the coordinates' precision).
float RandomOffset() { return (float)((rand() & 0x7FFF) - 16383) * 0.00006103702f; }
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
// Expects 0..1 and truncates: 0.5 becomes 127, giving 0x7FFFFFFF. Larger values wrap, as only the
// low byte survives the shift: 1.5 gives 382 and so an alpha of 126.
D3DCOLOR AlphaWhite(float a) { return (D3DCOLOR)((uint32_t)(int32_t)(a * 255.0f) << 24 | 0xFFFFFFu); }

void WhiteMaterial() {
  D3DMATERIAL9 m{};
  m.Diffuse = m.Ambient = m.Specular = D3DCOLORVALUE{1, 1, 1, 1};
  m.Emissive = D3DCOLORVALUE{0, 0, 0, 1};
  D3DInterface::GetDevice()->SetMaterial(&m);
}

// Sets the fixed-function stages, which matter only while no pixel shader is bound. Alpha comes
// from the vertex colour alone, so callers that want the texture's alpha must change the alpha
// stage after this call, not before. Disabling stage 1 ends the cascade there.
void QuadStates(bool textured) {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ZENABLE, 0);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  WhiteMaterial();
  d->SetTextureStageState(0, D3DTSS_COLOROP, textured ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, textured ? D3DTA_TEXTURE : D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// The factors are written even when blending is off. The defaults are ordinary alpha blending;
// PostGlow passes ONE, ONE to add instead.
void Blend(bool on, DWORD src = D3DBLEND_SRCALPHA, DWORD dst = D3DBLEND_INVSRCALPHA) {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, on ? 1 : 0);
  d->SetRenderState(D3DRS_SRCBLEND, src);
  d->SetRenderState(D3DRS_DESTBLEND, dst);
}

// A null texture unbinds the stage but still sets its sampler states.
void Sampler(DWORD stage, D3DTexture* t, DWORD filter, DWORD address) {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  d->SetTexture(stage, t ? t->texture : nullptr);
  d->SetSamplerState(stage, D3DSAMP_MINFILTER, filter);
  d->SetSamplerState(stage, D3DSAMP_MAGFILTER, filter);
  d->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  d->SetSamplerState(stage, D3DSAMP_ADDRESSU, address);
  d->SetSamplerState(stage, D3DSAMP_ADDRESSV, address);
}

}  // namespace postprocess_cpp

using namespace postprocess_cpp;

void c_RENDERER::ApplyPostEffect() {
  // Without a camera the mode is 0, so the cases below may use m_camera unchecked.
  const int32_t mode = m_camera ? m_camera->GetPostEffect() : 0;
  switch (mode) {
    case 0: case 4: case 5: break;
    case 1: CompositeSceneTarget(1.0f); break;
    case 2: PostBlur(); break;
    case 3:
      PostSepia();
      // The effect has just been drawn opaque, and the untouched scene is now laid over it. A
      // strength of 0.7 leaves the scene at 0.3, so the effect keeps 0.7; at full strength the
      // composite is skipped.
      CompositeSceneTarget(1.0f - m_camera->m_sepiaStrength);
      break;
    case 6:
      PostDistort();
      CompositeSceneTarget(1.0f - m_camera->m_distortionMix);
      break;
    case 7: PostFocus(); break;
    case 8: PostFocusPS20(); break;
    default: ReportError(nullptr); break;
  }
}

namespace postprocess_cpp {
// The view grown by one pixel on every side.
void ScreenRect(const c_RENDERER* r, float* x0, float* y0, float* x1, float* y1) {
  *x0 = (float)r->m_viewport.X - 1.0f;
  *y0 = (float)r->m_viewport.Y - 1.0f;
  *x1 = *x0 + (float)r->m_targetWidth + 2.0f;
  *y1 = *y0 + (float)r->m_targetHeight + 2.0f;
}
// The defaults have to come first, since they could otherwise undo what QuadStates sets.
void Begin() {
  D3DStateManager::RestoreDefaultStates(0);
  QuadStates(true);
}
}  // namespace postprocess_cpp

void c_RENDERER::CompositeSceneTarget(float opacity) {
  // Below this the alpha would be at most 1 of 255, so the quad is not worth drawing.
  if (opacity < 0.005f) return;
  Begin();
  float x0, y0, x1, y1;
  ScreenRect(this, &x0, &y0, &x1, &y1);
  Blend(true);
  Sampler(0, m_sceneTarget, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
  DrawQuad(x0, y0, x1, y1, AlphaWhite(opacity), 1, Plain, nullptr);
}

// Blurs back and forth between the two textures, overwriting both. The render target, the viewport
// and the blur shader are left changed, so the callers save the old target beforehand and reset
// the shader and target afterwards.
void c_RENDERER::BlurChain(D3DTexture* a, D3DTexture* b) {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  const float k[1] = {a ? 1.1f / (float)a->width : 0.0f};
  SetScreenShader(RSH_BLUR_PS);
  Blend(true);
  D3DTexture* from = a;
  D3DTexture* to = b;
  // The count must stay odd: pass 0 writes b, pass 1 writes a, and pass 8 writes b again, which is
  // where PostBlur and PostGlow look for the result.
  for (int pass = 0; pass < 9; ++pass) {
    SetTarget(to);
    for (DWORD s = 0; s < 4; ++s) Sampler(s, from, D3DTEXF_POINT, D3DTADDRESS_CLAMP);
    DrawQuad(0, 0, to ? (float)to->width : 0, to ? (float)to->height : 0, 0xFFFFFFFF, 4, Cross, k);
    std::swap(from, to);
  }
  // Direct3D 9 does not allow a texture to be read while it is the render target, so neither
  // texture stays bound for later use as a target.
  for (DWORD s = 0; s < 4; ++s) d->SetTexture(s, nullptr);
}

void c_RENDERER::PostBlur() {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  Begin();
  IDirect3DSurface9* old = nullptr;
  // GetRenderTarget adds a reference to the surface, which the Release below gives back once the
  // target is restored.
  d->GetRenderTarget(0, &old);
  BlurChain(m_blurA, m_blurB);
  SetScreenShader(-1);
  SetTargetSurface(old);
  if (old) old->Release();
  // Setting a render target resets the viewport to the whole surface, so the view's own rectangle
  // has to be put back before the final quad.
  d->SetViewport(&m_viewport);
  QueryViewport();
  float x0, y0, x1, y1;
  ScreenRect(this, &x0, &y0, &x1, &y1);
  Blend(false);
  Sampler(0, m_blurB, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
  DrawQuad(x0, y0, x1, y1, 0xFFFFFFFF, 1, Plain, nullptr);
}

void c_RENDERER::PostSepia() {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  Begin();
  float x0, y0, x1, y1;
  ScreenRect(this, &x0, &y0, &x1, &y1);
  // Drawn opaque; the mix with the plain scene is left to ApplyPostEffect.
  Blend(false);
  Sampler(0, m_sceneTarget, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
  SetScreenShader(RSH_SEPIA_PS);
  const c_VECTOR4& c = m_camera->m_sepiaColour;
  const float c1[4] = {c.x, c.y, c.z, c.w};
  d->SetPixelShaderConstantF(1, c1, 1);
  DrawQuad(x0, y0, x1, y1, 0xFFFFFFFF, 1, Plain, nullptr);
  SetScreenShader(-1);
}

void c_RENDERER::PostDistort() {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  Begin();
  const c_ENTITY_CAMERA* c = m_camera;
  // Fresh random offsets on every call make the distortion pattern jump between frames by up to
  // the jitter amount in either direction.
  const float r1 = RandomOffset() * c->m_distortionJitter[0];
  const float r2 = RandomOffset() * c->m_distortionJitter[1];
  const float k[4] = {r1, r2, c->m_distortionRepeat[0], c->m_distortionRepeat[1]};
  float x0, y0, x1, y1;
  ScreenRect(this, &x0, &y0, &x1, &y1);
  Blend(false);
  D3DTexture* frame = c->m_distortionTexture ? c->m_distortionTexture->GetCurrentFrame() : nullptr;
  d->SetTexture(0, frame ? frame->texture : nullptr);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  // The repeat and the random offset take the coordinates outside 0..1, so this texture must wrap,
  // whereas the scene on stage 1 is clamped at its edges.
  d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
  d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  Sampler(1, m_sceneTarget, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
  SetScreenShader(RSH_DISSORT_PS);
  const c_VECTOR4& col = c->m_distortionColour;
  const float c1[4] = {col.x, col.y, col.z, col.w};
  const float c3[4] = {0, 0, 0, Clamp(c->m_distortionConstant, 0.01f, 0.99f)};
  d->SetPixelShaderConstantF(1, c1, 1);
  d->SetPixelShaderConstantF(3, c3, 1);
  // The strength is scaled by 0.01, so 5 becomes 0.05. The value goes both to the shader constant
  // and to the diagonal of the stage's bump matrix; the zeros off the diagonal keep the u and v
  // shifts independent.
  const float s = c->m_distortionStrength * 0.01f;
  const float c4[4] = {s, s, 0, 0};
  d->SetPixelShaderConstantF(4, c4, 1);
  DWORD bits;
  // Texture stage states take a DWORD, so the float's bits are copied unchanged; a plain cast
  // would turn 0.05 into 0.
  std::memcpy(&bits, &s, sizeof(bits));
  d->SetTextureStageState(1, D3DTSS_BUMPENVMAT00, bits);
  d->SetTextureStageState(1, D3DTSS_BUMPENVMAT11, bits);
  d->SetTextureStageState(1, D3DTSS_BUMPENVMAT01, 0);
  d->SetTextureStageState(1, D3DTSS_BUMPENVMAT10, 0);
  DrawQuad(x0, y0, x1, y1, 0xFFFFFFFF, 2, Offset, k);
  SetScreenShader(-1);
  d->SetTexture(1, nullptr);
}

// Works in two steps: the scene is blurred into the focus target with one diagonal pass, then the
// sharp scene, the blurred copy and the radial mask are combined over the view by the focus
// shader.
void c_RENDERER::PostFocus() {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  Begin();
  Blend(false);
  IDirect3DSurface9* old = nullptr;
  d->GetRenderTarget(0, &old);
  SetTarget(m_focusTarget);
  for (DWORD s = 0; s < 4; ++s) Sampler(s, m_sceneTarget, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
  SetScreenShader(RSH_BLUR_PS);
  DrawQuad(0, 0, m_focusTarget ? (float)m_focusTarget->width : 0, m_focusTarget ? (float)m_focusTarget->height : 0,
           0xFFFFFFFF, 4, Diagonal, nullptr);
  SetTargetSurface(old);
  if (old) old->Release();
  d->SetViewport(&m_viewport);
  QueryViewport();
  float x0, y0, x1, y1;
  ScreenRect(this, &x0, &y0, &x1, &y1);
  Sampler(0, m_sceneTarget, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
  Sampler(1, m_focusTarget, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
  Sampler(2, m_radialMask, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
  // The first step left the scene bound on this stage, and the combining step uses only three
  // textures.
  Sampler(3, nullptr, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
  SetScreenShader(RSH_FOCUS_PS);
  DrawQuad(x0, y0, x1, y1, 0xFFFFFFFF, 3, Same3, nullptr);
  SetScreenShader(-1);
  // Frees the focus target and the mask from their stages, so that the focus target can be
  // rendered to again next time.
  for (DWORD s = 1; s < 3; ++s) d->SetTexture(s, nullptr);
}

void c_RENDERER::PostFocusPS20() {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  Begin();
  float x0, y0, x1, y1;
  ScreenRect(this, &x0, &y0, &x1, &y1);
  Blend(true);
  Sampler(0, m_sceneTarget, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
  SetScreenShader(RSH_PSBLUR);
  // The width is a divisor below, so a missing or zero-width target counts as 1.
  const float w = m_sceneTarget && m_sceneTarget->width ? (float)m_sceneTarget->width : 1.0f;
  const float c0[4] = {1.0f / w, 1.0f / w, m_camera->m_focusAmount, 0};
  d->SetPixelShaderConstantF(0, c0, 1);
  DrawQuad(x0, y0, x1, y1, 0xFFFFFFFF, 1, Plain, nullptr);
}

// A width or height of -1 selects the view's extent on that axis, and other values cover 0 up to
// the given size. With the view at X 100 and a target width of 800, -1 spans 100 to 900, while 512
// spans 0 to 512.
void c_RENDERER::PostGlow(int32_t width, int32_t height) {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  Begin();
  IDirect3DSurface9* old = nullptr;
  d->GetRenderTarget(0, &old);
  BlurChain(m_glowSource, m_glowBlur);
  SetScreenShader(-1);
  SetTargetSurface(old);
  if (old) old->Release();
  const float x0 = width == -1 ? (float)m_viewport.X : 0.0f;
  const float x1 = width == -1 ? x0 + (float)m_targetWidth : (float)width;
  const float y0 = height == -1 ? (float)m_viewport.Y : 0.0f;
  const float y1 = height == -1 ? y0 + (float)m_targetHeight : (float)height;
  Sampler(0, m_glowBlur, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
  // Source and destination are both taken in full, so the glow only brightens what is already in
  // the target.
  Blend(true, D3DBLEND_ONE, D3DBLEND_ONE);
  DrawQuad(x0, y0, x1, y1, 0xFFFFFFFF, 1, Plain, nullptr);
}

void c_RENDERER::DrawBorderMapView() {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  if (!d) return;
  D3DStateManager::RestoreDefaultStates(0);
  c_LEVEL* level = LevelGetCurrent();
  c_LEVEL_TERRAIN* terrain = level ? level->GetTerrain() : nullptr;
  D3DTexture* map = terrain && g_RendererTerrainHooks.borderLineMap ? g_RendererTerrainHooks.borderLineMap(terrain)
                                                                    : nullptr;
  QuadStates(true);
  // Overrides the alpha stage that QuadStates has just set, so that the map's own alpha decides
  // where it shows.
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  Blend(true);
  Sampler(0, map, D3DTEXF_LINEAR, D3DTADDRESS_CLAMP);
  const float x = (float)m_viewport.X, y = (float)m_viewport.Y;
  // Covers the top left quarter of the view: 640 by 360 pixels in a view of 1280 by 720.
  DrawQuad(x, y, x + (float)(m_viewport.Width / 2), y + (float)(m_viewport.Height / 2), 0xFFFFFFFF, 1, Plain,
           nullptr);
  d->SetTexture(0, nullptr);
}

// Each overlay is drawn over the ones before it, so the order matters: noise, the two scrolling
// layers, grain, fade, and finally the letterbox bars, which the fade therefore does not tint.
// Amounts of 0.005 or less skip the overlay.
void c_RENDERER::DrawScreenOverlays() {
  IDirect3DDevice9* d = D3DInterface::GetDevice();
  const c_ENTITY_CAMERA* c = m_camera;
  if (!c || !d) return;
  float x0, y0, x1, y1;
  ScreenRect(this, &x0, &y0, &x1, &y1);
  // Must follow QuadStates, which sets the same stage. With true, the texture's alpha is
  // multiplied by the quad's; with false, the quad's alpha alone sets the opacity.
  auto modulateStage = [&](bool alphaFromTexture) {
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, alphaFromTexture ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, alphaFromTexture ? D3DTA_TEXTURE : D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  };
  if (c->m_noiseColour.w > 0.005f) {
    QuadStates(true);
    const float k[4] = {RandomOffset(), RandomOffset(), c->m_noiseRepeat[0], c->m_noiseRepeat[1]};
    Blend(true);
    modulateStage(true);
    SetScreenShader(RSH_NOISE_PS);
    Sampler(0, m_currentNoise, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
    DrawQuad(x0, y0, x1, y1, c->m_noiseColour.GetARGB(), 1, RepeatOffset, k);
    SetScreenShader(-1);
  }
  // Either opacity is enough to draw both layers; one that is 0 then goes in at the clamp's lower
  // bound of 0.01.
  if (c->m_layerAOpacity > 0.005f || c->m_layerBOpacity > 0.005f) {
    QuadStates(true);
    const float t = (float)D3DInterface::GetTime() * 0.001f;
    // The remainder keeps the offset small however long the program runs, so the coordinates hold
    // their precision. For a whole repeat the jump back is a whole number of tiles and does not
    // show: scroll 0.5, repeat 4 and t 9 give 4.5, reduced to 0.5. A repeat of 0 would make the
    // result NaN.
    const float ka[4] = {std::fmod(c->m_layerAScroll[0] * t, c->m_layerARepeat[0]),
                         std::fmod(c->m_layerAScroll[1] * t, c->m_layerARepeat[1]), c->m_layerARepeat[0],
                         c->m_layerARepeat[1]};
    const float kb[4] = {std::fmod(c->m_layerBScroll[0] * t, c->m_layerBRepeat[0]),
                         std::fmod(c->m_layerBScroll[1] * t, c->m_layerBRepeat[1]), c->m_layerBRepeat[0],
                         c->m_layerBRepeat[1]};
    Blend(true);
    modulateStage(true);
    SetScreenShader(RSH_NOISE2_PS);
    D3DTexture* overlay = c->m_overlayTexture ? c->m_overlayTexture->GetCurrentFrame() : nullptr;
    d->SetTexture(0, overlay ? overlay->texture : nullptr);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    const c_VECTOR4 &a = c->m_layerAColour, &b = c->m_layerBColour;
    // The two draws share texture and shader and differ in the scroll, in the colour with opacity,
    // and in which component of the second constant is 1.
    const float ca[4] = {a.x, a.y, a.z, Clamp(c->m_layerAOpacity, 0.01f, 0.99f)}, sa[4] = {0, 1, 0, 0};
    const float cb[4] = {b.x, b.y, b.z, Clamp(c->m_layerBOpacity, 0.01f, 0.99f)}, sb[4] = {0, 0, 1, 0};
    d->SetPixelShaderConstantF(0, ca, 1);
    d->SetPixelShaderConstantF(2, sa, 1);
    DrawQuad(x0, y0, x1, y1, 0xFFFFFFFF, 1, Offset, ka);
    d->SetPixelShaderConstantF(0, cb, 1);
    d->SetPixelShaderConstantF(2, sb, 1);
    DrawQuad(x0, y0, x1, y1, 0xFFFFFFFF, 1, Offset, kb);
    SetScreenShader(-1);
    Blend(true);
  }
  if (c->m_grainAmount > 0.005f) {
    QuadStates(true);
    const float k[4] = {RandomOffset(), RandomOffset(), g_RendererSettings.grainRepeat[0],
                        g_RendererSettings.grainRepeat[1]};
    Blend(true);
    modulateStage(false);
    // Grain uses the fixed-function stages set just above, so no pixel shader may be bound.
    SetScreenShader(-1);
    Sampler(0, m_currentNoise, D3DTEXF_LINEAR, D3DTADDRESS_WRAP);
    DrawQuad(x0, y0, x1, y1, AlphaWhite(c->m_grainAmount), 1, Offset, k);
  }
  if (c->m_fadeAmount > 0.005f) {
    QuadStates(false);
    const float f = c->m_fadeAmount;
    // The amount scales alpha as well as colour, and blending then multiplies the two. Opaque
    // white at 0.5 gives half the scene plus 0.25, and at 1 the fade colour replaces the scene
    // completely.
    const c_VECTOR4 fade{c->m_fadeColour.x * f, c->m_fadeColour.y * f, c->m_fadeColour.z * f, c->m_fadeColour.w * f};
    Blend(true);
    d->SetTexture(0, nullptr);
    DrawQuad(x0, y0, x1, y1, fade.GetARGB(), 0, nullptr, nullptr);
  }
  if (c->m_letterbox) {
    QuadStates(false);
    Blend(false);
    d->SetTexture(0, nullptr);
    // Each bar takes a tenth of the height per unit of size: size 1 on a rectangle 722 high gives
    // bars of 72.2 pixels, and at size 5 they meet in the middle.
    const float b = c->m_letterboxSize * 0.1f;
    const float h = y1 - y0;
    DrawQuad(x0, y0, x1, y0 + h * b, 0xFF000000, 0, nullptr, nullptr);
    DrawQuad(x0, y0 + h * (1.0f - b), x1, y1, 0xFF000000, 0, nullptr, nullptr);
  }
}
