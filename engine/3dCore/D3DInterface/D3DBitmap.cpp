/*
 * Draws one textured rectangle at screen pixel coordinates through the fixed-function pipeline.
 * The constructor loads the image as an animated texture and settles the size; each draw then
 * picks a frame, cuts the rectangle to an optional clip, works out matching texture coordinates,
 * sets the device states and submits two triangles from local memory. Blend mode, tint colour and
 * filter are kept in the object and read at draw time.
 */
#include "engine/3dCore/D3DInterface/D3DBitmap.h"

#include <algorithm>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/D3DStateManager.h"
#include "engine/Misc/error.h"

namespace d3dbitmap_cpp {

// The field order must match D3DFVF_XYZRHW | D3DFVF_TEX1. Positions are already in screen space,
// so the device applies no transform to them.
struct Vertex {
  float x, y, z, rhw, u, v;
};

const D3DMATRIX kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

}  // namespace d3dbitmap_cpp

using namespace d3dbitmap_cpp;

// A width or height of zero or less takes the first frame's size. Without a first frame it becomes
// 0, and Draw then returns silently.
D3DBitmap::D3DBitmap(const char* fileName, int32_t w, int32_t h, int32_t mode, D3DCOLOR c)
    : blendMode(mode), colour(c), image(new D3DAnimatedTexture(fileName, 0, 0, D3DFMT_UNKNOWN, 0, 0)), width(w),
      height(h), linearFilter(1) {
  D3DTexture* first = image->GetFrame(0);
  if (width <= 0) width = first ? first->width : 0;
  if (height <= 0) height = first ? first->height : 0;
}

D3DBitmap::~D3DBitmap() { delete image; }

// Matching is exact and case-sensitive; null or an unknown name is reported and falls back to
// normal alpha blending.
int32_t D3DBitmap::BlendModeFromName(const char* name) {
  if (name && strcmp(name, "Add") == 0) return BLEND_ADD;
  if (name && strcmp(name, "Mull") == 0) return BLEND_MULTIPLY;
  if (name && strcmp(name, "Blend") == 0) return BLEND_BLEND;
  ReportError("Unknown blend mode [%s] !", name ? name : "");
  return BLEND_BLEND;
}

void D3DBitmap::Draw(int32_t x, int32_t y, int32_t frame, const RECT* clip, int32_t stretch, int32_t restoreStates) {
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  if (!device || width <= 0 || height <= 0) return;
  if (clip) {
    if (clip->bottom - clip->top < 1 || clip->right - clip->left < 1) return;
    if (x + width < clip->left || y + height < clip->top || x >= clip->right || y >= clip->bottom) return;
  }
  // Frame -1 means the frame currently due in the animation.
  D3DTexture* t = frame == -1 ? image->GetCurrentFrame() : image->GetFrame(frame);
  if (!t || t->width <= 0 || t->height <= 0) {
    ReportError(nullptr);
    return;
  }
  // Unstretched, one texel covers one pixel: a width of 64 on a 256-texel texture gives 64.5 /
  // 256, about 0.252.
  double U = (width + 0.5) / t->width, V = (height + 0.5) / t->height;
  float left, top, right, bottom, u0 = 0, v0 = 0, u1, v1;
  if (!clip) {
    left = (float)x, top = (float)y, right = (float)(x + width), bottom = (float)(y + height);
    u1 = stretch ? 1.0f : (float)U;
    v1 = stretch ? 1.0f : (float)V;
  } else {
    // Cutting the rectangle moves the texture coordinates in proportion, so the image stays in
    // place. With x 10, width 100, clip 35 to 200 and a 128-texel texture, U is 0.785; the left
    // edge moves to 35, u0 is 0.785 * 25 / 100 = 0.196 and u1 stays 0.785.
    int32_t e = std::max((int32_t)clip->left, x), f = std::max((int32_t)clip->top, y);
    int32_t r = std::min(x + width, (int32_t)clip->right), b = std::min(y + height, (int32_t)clip->bottom);
    left = (float)e, top = (float)f, right = (float)r, bottom = (float)b;
    auto clamp01 = [](double v) { return (float)std::clamp(v, 0.0, 1.0); };
    double du = U * ((double)(e - x) / width), dv = V * ((double)(f - y) / height);
    u0 = clamp01(du);
    v0 = clamp01(dv);
    u1 = clamp01(du + U * ((double)(r - e) / width));
    v1 = clamp01(dv + V * ((double)(b - f) / height));
  }
  Vertex v[6] = {{left, top, 0.5f, 1, u0, v0},     {left, bottom, 0.5f, 1, u0, v1}, {right, bottom, 0.5f, 1, u1, v1},
                 {left, top, 0.5f, 1, u0, v0},     {right, top, 0.5f, 1, u1, v0},   {right, bottom, 0.5f, 1, u1, v1}};
  if (restoreStates) {
    D3DStateManager::RestoreDefaultStates(0);
  } else {
    device->SetTransform(D3DTS_VIEW, &kIdentity);
    device->SetTransform(D3DTS_PROJECTION, &kIdentity);
    device->SetTransform(D3DTS_WORLD, &kIdentity);
  }
  // The two triangles wind in opposite directions, so with culling on one half would vanish.
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  D3DMATERIAL9 white{{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, 0};
  device->SetMaterial(&white);
  switch (blendMode) {
    case BLEND_ADD:
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      // Bright sources dim the target first, so the sum cannot pass 1: 0.5 over 0.8 at full alpha
      // gives 0.5 + 0.8 * 0.5 = 0.9.
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
      break;
    case BLEND_MULTIPLY:
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
      break;
    case BLEND_BLEND:
      device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
      break;
    default:
      ReportError(nullptr);
      break;
  }
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  if (!t->GetD3DTexture()) ReportError(nullptr);
  device->SetTexture(0, t->GetD3DTexture());
  // The texture factor tints every texel, and its alpha fades the bitmap in the add and blend
  // modes.
  device->SetRenderState(D3DRS_TEXTUREFACTOR, colour);
  device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
  device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
  device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  device->SetTextureStageState(1, D3DTSS_RESULTARG, D3DTA_CURRENT);
  DWORD filter = linearFilter ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  // This call leaves stream 0 unset, so later vertex-buffer drawing must bind its stream again.
  device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v, sizeof(Vertex));
  D3DInterface::AddPrimitiveStats(2);
  if (g_LowQualityRenderer && g_D3DServices.fontsDrawText) {
    RECT screen{0, 0, D3DInterface::GetScreenWidth(), D3DInterface::GetScreenHeight()};
    g_D3DServices.fontsDrawText(0, "Volari.", &screen, 0x0000FF00);
  }
  if (restoreStates) D3DStateManager::RestoreDefaultStates(0);
}
