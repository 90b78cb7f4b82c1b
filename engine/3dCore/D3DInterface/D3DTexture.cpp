#include "engine/3dCore/D3DInterface/D3DTexture.h"

#include <cstdio>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/error.h"

D3DTexture::FileLoader D3DTexture::s_fileLoader = nullptr;

const char* GetFormatName(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_UNKNOWN: return "D3DFMT_UNKNOWN";
    case D3DFMT_A8R8G8B8: return "D3DFMT_A8R8G8B8";
    case D3DFMT_X8R8G8B8: return "D3DFMT_X8R8G8B8";
    case D3DFMT_R5G6B5: return "D3DFMT_R5G6B5";
    case D3DFMT_A4R4G4B4: return "D3DFMT_A4R4G4B4";
    case D3DFMT_L8: return "D3DFMT_L8";
    case D3DFMT_V8U8: return "D3DFMT_V8U8";
    case D3DFMT_D24S8: return "D3DFMT_D24S8";
    case D3DFMT_D24X8: return "D3DFMT_D24X8";
    case D3DFMT_D16: return "D3DFMT_D16";
    case D3DFMT_INDEX16: return "D3DFMT_INDEX16";
    case D3DFMT_INDEX32: return "D3DFMT_INDEX32";
    case D3DFMT_DXT1: return "D3DFMT_DXT1";
    case D3DFMT_DXT2: return "D3DFMT_DXT2";
    case D3DFMT_DXT3: return "D3DFMT_DXT3";
    case D3DFMT_DXT4: return "D3DFMT_DXT4";
    case D3DFMT_DXT5: return "D3DFMT_DXT5";
    default: return "UnknownFormat";
  }
}

void D3DTexture::LoadFromFile(const char* fileName, int32_t mip, int32_t comp, D3DFORMAT fmt, int32_t uniq,
                              int32_t reduce, int32_t terr) {
  snprintf(name, sizeof(name), "%s", fileName ? fileName : "");
  mipmapped = mip;
  compressed = comp;
  requestedFormat = fmt;
  format = fmt;
  unique = uniq;
  reducible = reduce;
  terrain = terr;
  referenceCount = 1;
  if (s_fileLoader && s_fileLoader(this)) ReadSurfaceSize();
}

bool D3DTexture::MakeTexture(D3DFORMAT fmt) {
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  DWORD usage = (renderTarget ? (DWORD)D3DUSAGE_RENDERTARGET : 0u) | (dynamic ? (DWORD)D3DUSAGE_DYNAMIC : 0u);
  D3DPOOL pool = usage ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
  if (depth) {
    usage = D3DUSAGE_DEPTHSTENCIL;
    pool = D3DPOOL_DEFAULT;
  }
  UINT levels = mipmapped && !depth ? 0 : 1;
  texture = nullptr;
  return device && SUCCEEDED(device->CreateTexture((UINT)width, (UINT)height, levels, usage, fmt, pool, &texture,
                                                   nullptr));
}

void D3DTexture::ReadSurfaceSize() {
  D3DSURFACE_DESC desc;
  if (texture && SUCCEEDED(texture->GetLevelDesc(0, &desc))) {
    surfaceWidth = (int32_t)desc.Width;
    surfaceHeight = (int32_t)desc.Height;
  }
}

void D3DTexture::SetCreated(int32_t w, int32_t h, int32_t mip, D3DFORMAT fmt, int32_t rt, int32_t dyn) {
  width = w;
  height = h;
  mipmapped = mip;
  compressed = 0;
  requestedFormat = format = fmt;
  renderTarget = rt;
  dynamic = dyn;
  unique = 1;
  referenceCount = 1;
}

void D3DTexture::Create(int32_t w, int32_t h, int32_t mip, int32_t, D3DFORMAT fmt, int32_t rt, int32_t dyn) {
  SetCreated(w, h, mip, fmt, rt, dyn);
  defaultPool = (rt || dyn) ? 1 : 0;
  if (!MakeTexture(fmt)) {
    ReportError("Failed to create [%i x %i x %s]", w, h, GetFormatName(fmt));
    return;
  }
  ReadSurfaceSize();
}

void D3DTexture::CreateWithFallback(int32_t w, int32_t h, int32_t mip, int32_t comp, D3DFORMAT fmt,
                                    D3DFORMAT fallback, int32_t rt, int32_t dyn) {
  SetCreated(w, h, mip, fmt, rt, dyn);
  defaultPool = 1;
  (void)comp;
  if (!MakeTexture(fmt)) {
    requestedFormat = format = fallback;
    if (!MakeTexture(fallback)) {
      ReportError("Failed to create [%i x %i x %s]", w, h, GetFormatName(fmt));
      return;
    }
  }
  ReadSurfaceSize();
}

void D3DTexture::CreateDepth(int32_t w, int32_t h, D3DFORMAT fmt) {
  width = w;
  height = h;
  requestedFormat = format = fmt;
  unique = 1;
  referenceCount = 1;
  defaultPool = 1;
  depth = 1;
  if (!MakeTexture(fmt)) {
    ReportError("Failed to create [%i x %i x %s]", w, h, GetFormatName(fmt));
    return;
  }
  ReadSurfaceSize();
}

bool D3DTexture::Matches(const char* n, int32_t mip, int32_t comp, D3DFORMAT fmt, int32_t reduce,
                         int32_t terr) const {
  return !unique && terrain == terr && reducible == reduce && ComparePaths(name, n ? n : "") == 0 &&
         mipmapped == mip && compressed == comp && requestedFormat == fmt;
}

void D3DTexture::ReleaseDefaultPool() {
  if (!defaultPool || !texture) return;
  texture->Release();
  texture = nullptr;
}

void D3DTexture::RestoreDefaultPool() {
  if (!defaultPool || texture) return;
  if (!MakeTexture(format)) {
    if (depth) ReportError("Failed to create depth texture [%i x %i]", width, height);
    else ReportError("Failed to create [%i x %i]", width, height);
    return;
  }
  ReadSurfaceSize();
}

void D3DTexture::Reload() {
  if (defaultPool || !name[0]) return;
  ReleaseD3D();
  if (s_fileLoader && s_fileLoader(this)) ReadSurfaceSize();
  lod = 0;
}

void D3DTexture::CopyPixels(const uint32_t* pixels, const RECT* rect) {
  if (!texture || !pixels || (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8)) return;
  D3DLOCKED_RECT locked;
  if (FAILED(texture->LockRect(0, &locked, rect, 0))) return;
  if (!rect && locked.Pitch == width * 4) {
    memcpy(locked.pBits, pixels, (size_t)width * height * 4);
  } else {
    RECT r = rect ? *rect : RECT{0, 0, width, height};
    uint8_t* dst = (uint8_t*)locked.pBits;
    if (!D3DInterface::GetPartialLocks()) dst += (size_t)r.top * locked.Pitch + (size_t)r.left * 4;
    for (LONG row = r.top; row < r.bottom; ++row, dst += locked.Pitch)
      memcpy(dst, pixels + (size_t)row * width + r.left, (size_t)(r.right - r.left) * 4);
  }
  texture->UnlockRect(0);
}

void D3DTexture::Release() { D3DInterface::ReleaseTexture(this); }

void D3DTexture::ReleaseD3D() {
  if (texture) texture->Release();
  texture = nullptr;
}
