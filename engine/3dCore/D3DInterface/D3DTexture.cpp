/*
 * Loads, creates, restores and updates Direct3D 9 textures. File textures pass from LoadFromFile
 * through a replaceable loader, by default LoadImageFile, which can skip the largest mip levels
 * and falls back to a default texture. Created textures go through MakeTexture, which derives
 * usage and pool from the object's fields, so those must be set first. The defaultPool flag
 * divides the two later paths: flagged textures are released and made again around a device reset,
 * while named ones without it can be reloaded from their file.
 */
#include "engine/3dCore/D3DInterface/D3DTexture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/3dCore/D3DInterface/BitBitmap.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/TextureFile.h"
#include "engine/Misc/engine_file.h"
#include "engine/Misc/error.h"

D3DTexture::FileLoader D3DTexture::s_fileLoader = nullptr;
int32_t g_FirstLoadableMipLevel = 0;
int32_t g_FirstLoadableMipLevelTerrain = 0;

namespace d3dtexture_cpp {

// Halves until 1 is left, so 256 and 300 both give 8, and 0 and 1 give 0.
int32_t FloorLog2(uint32_t v) {
  int32_t n = 0;
  while (v > 1) {
    v /= 2;
    ++n;
  }
  return n;
}

// The plain load every path ends in: managed pool, linear filters.
HRESULT LoadPlain(const void* data, uint32_t size, int32_t mipmapped, D3DFORMAT format, D3DXIMAGE_INFO* info,
                  IDirect3DTexture9** texture) {
  // A level count of 0 asks for the full mip chain, 1 for the top level alone.
  return D3DXCreateTextureFromFileInMemoryEx(D3DInterface::GetDevice(), data, size, 0, 0, mipmapped ? 0 : 1, 0,
                                             format, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, D3DX_FILTER_LINEAR, 0, info,
                                             nullptr, texture);
}

// D3DFMT_UNKNOWN counts because it lets the loader take the format of the file.
bool ReducibleFormat(D3DFORMAT f) {
  return f == D3DFMT_UNKNOWN || f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_DXT1 ||
         f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

}  // namespace d3dtexture_cpp

using namespace d3dtexture_cpp;

// Decodes the full chain into system memory, then copies it from the wanted level down into a
// smaller managed texture. On success the caller owns the texture; on failure it gets null.
HRESULT LoadTextureFromMipLevel(int32_t level, const void* data, uint32_t size, D3DXIMAGE_INFO* info,
                                IDirect3DTexture9** texture) {
  *texture = nullptr;
  IDirect3DTexture9* system = nullptr;
  D3DXIMAGE_INFO fileInfo{};
  HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(D3DInterface::GetDevice(), data, size, 0, 0, 0, 0, D3DFMT_UNKNOWN,
                                                   D3DPOOL_SYSTEMMEM, D3DX_DEFAULT, D3DX_DEFAULT, 0, &fileInfo,
                                                   nullptr, &system);
  if (FAILED(hr)) return hr;
  D3DSURFACE_DESC top;
  system->GetLevelDesc(0, &top);
  int32_t smallest = std::min(FloorLog2(top.Width), FloorLog2(top.Height));
  // For 1024x256 the smaller side gives 8, so level 9 is pulled back to 7, which is 8x2. Level 2
  // passes unchanged and gives 256x64.
  if (level > smallest) level = std::max(0, smallest - 1);
  D3DSURFACE_DESC desc;
  system->GetLevelDesc((UINT)level, &desc);
  // Stops the chain before the smaller side reaches 1: 256x64 gets 6 levels, the last being 8x2.
  int32_t levels = std::min(FloorLog2(desc.Width), FloorLog2(desc.Height));
  ReportWarning("New texture resolution [%i][%i][%s][%i]", (int)desc.Width, (int)desc.Height,
                GetFormatName(desc.Format), levels);
  hr = D3DXCreateTexture(D3DInterface::GetDevice(), desc.Width, desc.Height, (UINT)levels, 0, desc.Format,
                         D3DPOOL_MANAGED, texture);
  if (FAILED(hr)) {
    *texture = nullptr;
    system->Release();
    return hr;
  }
  for (int32_t j = 0;; ++j) {
    IDirect3DSurface9* from = nullptr;
    IDirect3DSurface9* to = nullptr;
    if (FAILED(system->GetSurfaceLevel((UINT)(level + j), &from)) || FAILED((*texture)->GetSurfaceLevel((UINT)j, &to))) {
      // The first call may have succeeded before the second failed, so its surface still has to be
      // released.
      if (from) from->Release();
      break;
    }
    D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, D3DX_DEFAULT, 0);
    bool tiny = from->m_width < 2 || from->m_height < 2;
    from->Release();
    to->Release();
    if (j + 1 >= levels || tiny) break;
  }
  system->Release();
  // Reports the reduced size, so that LoadImageFile stores the dimensions of the level really
  // loaded and not those of the file.
  if (info) {
    *info = fileInfo;
    info->Width = desc.Width;
    info->Height = desc.Height;
    info->Format = desc.Format;
  }
  return D3D_OK;
}

// Returns 1 when the object ends up with a texture, even if it is the default one, and 0
// otherwise.
int32_t D3DTexture::LoadImageFile(D3DTexture* t) {
  int32_t skip = t->terrain ? g_FirstLoadableMipLevelTerrain : g_FirstLoadableMipLevel;
  D3DXIMAGE_INFO info{};
  HRESULT hr = E_FAIL;
  D3DFORMAT loadFormat = D3DFMT_UNKNOWN;
  IDirect3DTexture9* tex = nullptr;
  bool fallback = false;
  // Opened only to learn whether the file exists; both branches close it before the image is read
  // by name.
  c_ENGINE_FILE* probe = t->compressed ? OpenEngineFile(t->name) : nullptr;
  if (probe && !EndsWithNoCase(t->name, ".dds")) {
    // A plain picture compressed on the way in.
    probe->Close();
    BitBitmap bitmap(t->name, 0);
    DXTBuffer dds = bitmap.texture ? bitmap.CompressToDXT(t->mipmapped, t->requestedFormat) : DXTBuffer{};
    if (t->reducible && skip) {
      ReportWarning("Texture [%s] ==> Forcing load from mipmap: %i", t->name, skip);
      hr = LoadTextureFromMipLevel(skip, dds.data, dds.size, &info, &tex);
    } else {
      hr = LoadPlain(dds.data, dds.size, t->mipmapped, loadFormat, &info, &tex);
    }
    // The texture has its own copy of the pixels by now, so the buffer can go.
    FreeDXTBuffer(&dds);
  } else {
    if (probe) probe->Close();
    TextureFileData file;
    if (ReadTextureFile(t->name, "Cannot open texture file [%s] !", "system/defaulttexture.dds", &file)) {
      fallback = file.fallback;
      // A compressed texture keeps D3DFMT_UNKNOWN here, so the format stored in the file is used.
      if (!t->compressed) loadFormat = t->requestedFormat;
      // The default texture is never reduced, and an uncompressed request only when its format is
      // on the reducible list.
      bool reduce = t->reducible && skip && !fallback && (t->compressed || ReducibleFormat(t->requestedFormat));
      if (reduce) {
        ReportWarning("Texture [%s] ==> Forcing load from mipmap: %i", t->name, skip);
        hr = LoadTextureFromMipLevel(skip, file.data, file.size, &info, &tex);
      } else {
        hr = LoadPlain(file.data, file.size, t->mipmapped, loadFormat, &info, &tex);
      }
    }
  }
  // hr starts as E_FAIL, so a file that could not be read at all ends up here too. The default
  // texture is then loaded without skipping levels.
  if (FAILED(hr)) {
    ReportTextureLoadFailure(hr, t->name);
    char path[512];
    DefaultTexturePath("system/defaulttexture.dds", path);
    TextureFileData file;
    if (ReadWholeTextureFile(path, &file)) hr = LoadPlain(file.data, file.size, t->mipmapped, loadFormat, &info, &tex);
    if (FAILED(hr)) {
      ReportError(nullptr);
      tex = nullptr;
    }
  }
  t->texture = tex;
  if (!tex) return 0;
  // The size is the image's; the format is the one the texture really has, so
  // that pixel copies never write 32-bit pixels into a smaller format.
  D3DSURFACE_DESC desc;
  tex->GetLevelDesc(0, &desc);
  t->width = (int32_t)info.Width;
  t->height = (int32_t)info.Height;
  t->format = desc.Format;
  return 1;
}

// Used for messages; a format not listed gives "UnknownFormat", never null.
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

// All fields are set before the loader runs, because the loader reads its options from the object.
// The requested format is kept apart from format, which LoadImageFile replaces with the real one.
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
  renderTarget = dynamic = defaultPool = depth = lod = preferredLod = 0;
  texture = nullptr;
  FileLoader loader = s_fileLoader ? s_fileLoader : LoadImageFile;
  if (loader(this)) ReadSurfaceSize();
}

HRESULT D3DTexture::MakeTexture(D3DFORMAT fmt) {
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  DWORD usage = (renderTarget ? (DWORD)D3DUSAGE_RENDERTARGET : 0u) | (dynamic ? (DWORD)D3DUSAGE_DYNAMIC : 0u);
  // Direct3D does not allow render targets or dynamic textures in the managed pool. The packed
  // flag is added after this choice and so does not affect it.
  D3DPOOL pool = usage ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
  if (packedStorage) usage |= D3DUSAGE_PACKEDSTORAGE;
  // Depth overrides the other usage flags and, below, also rules out mip levels.
  if (depth) {
    usage = D3DUSAGE_DEPTHSTENCIL;
    pool = D3DPOOL_DEFAULT;
  }
  UINT levels = mipmapped && !depth ? 0 : 1;
  texture = nullptr;
  if (!device) return D3DERR_INVALIDCALL;
  HRESULT hr = device->CreateTexture((UINT)width, (UINT)height, levels, usage, fmt, pool, &texture, nullptr);
  if (FAILED(hr)) texture = nullptr;
  return hr;
}

void D3DTexture::ReportCreateFailure(HRESULT hr, D3DFORMAT fmt) const {
  if (hr == D3DERR_OUTOFVIDEOMEMORY)
    ReportError("Failed to create [%i x %i x %s] -- Out of video memory", width, height, GetFormatName(fmt));
  else if (hr == E_OUTOFMEMORY)
    ReportError("Failed to create [%i x %i x %s] -- Out of memory", width, height, GetFormatName(fmt));
  else
    ReportError("Failed to create [%i x %i x %s]", width, height, GetFormatName(fmt));
}

// Keeps the old sizes when there is no texture to ask.
void D3DTexture::ReadSurfaceSize() {
  D3DSURFACE_DESC desc;
  if (texture && SUCCEEDED(texture->GetLevelDesc(0, &desc))) {
    surfaceWidth = (int32_t)desc.Width;
    surfaceHeight = (int32_t)desc.Height;
  }
}

// Marks the texture unique, so Matches never offers it for sharing.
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

// The fourth parameter is ignored. defaultPool follows the same condition by which MakeTexture
// picks the pool.
void D3DTexture::Create(int32_t w, int32_t h, int32_t mip, int32_t, D3DFORMAT fmt, int32_t rt, int32_t dyn) {
  SetCreated(w, h, mip, fmt, rt, dyn);
  defaultPool = (rt || dyn) ? 1 : 0;
  HRESULT hr = MakeTexture(fmt);
  if (FAILED(hr)) {
    ReportCreateFailure(hr, fmt);
    return;
  }
  ReadSurfaceSize();
}

void D3DTexture::CreateWithFallback(int32_t w, int32_t h, int32_t mip, int32_t comp, D3DFORMAT fmt,
                                    D3DFORMAT fallback, int32_t rt, int32_t dyn, int32_t packed) {
  SetCreated(w, h, mip, fmt, rt, dyn);
  defaultPool = 1;
  packedStorage = packed;
  (void)comp;
  if (FAILED(MakeTexture(fmt))) {
    // The fallback is stored in the object so that RestoreDefaultPool later asks for the format
    // that replaced the first one.
    requestedFormat = format = fallback;
    HRESULT hr = MakeTexture(fallback);
    if (FAILED(hr)) {
      ReportCreateFailure(hr, fmt);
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
  // Must be set before MakeTexture, which chooses depth usage from it.
  depth = 1;
  HRESULT hr = MakeTexture(fmt);
  if (FAILED(hr)) {
    ReportCreateFailure(hr, fmt);
    return;
  }
  ReadSurfaceSize();
}

// Compares the requested format, since the loaded one may differ and the same request would then
// not find its texture again.
bool D3DTexture::Matches(const char* n, int32_t mip, int32_t comp, D3DFORMAT fmt, int32_t reduce,
                         int32_t terr) const {
  return !unique && terrain == terr && reducible == reduce && ComparePaths(name, n ? n : "") == 0 &&
         mipmapped == mip && compressed == comp && requestedFormat == fmt;
}

// Direct3D refuses to reset a device while default pool resources exist. All fields stay, as
// RestoreDefaultPool needs them to make the texture again.
void D3DTexture::ReleaseDefaultPool() {
  if (!defaultPool || !texture) return;
  texture->Release();
  texture = nullptr;
}

// Brings back size and format but not the pixels, which have to be drawn or copied again.
void D3DTexture::RestoreDefaultPool() {
  if (!defaultPool || texture) return;
  if (FAILED(MakeTexture(format))) {
    if (depth) ReportError("Failed to create depth texture [%i x %i]", width, height);
    else ReportError("Failed to create [%i x %i]", width, height);
    return;
  }
  ReadSurfaceSize();
}

// Skips textures without a file name. Loading again applies the current skip levels, and the
// detail level goes back to 0.
void D3DTexture::Reload() {
  if (defaultPool || !name[0]) return;
  ReleaseD3D();
  FileLoader loader = s_fileLoader ? s_fileLoader : LoadImageFile;
  if (loader(this)) ReadSurfaceSize();
  SetLOD(0);
}

// Acts only on mipmapped file textures outside the default pool, as Direct3D supports this for
// managed textures alone. A negative level reaches the device as 0, but lod keeps the value passed
// in.
void D3DTexture::SetLOD(int32_t level) {
  if (!mipmapped || defaultPool || !name[0] || !texture) return;
  texture->SetLOD((DWORD)std::max(0, level));
  lod = level;
}

void ResetTextureLods() {
  for (D3DTexture* t : D3DInterface::GetTextureList()) t->SetLOD(0);
}

void ApplyPreferredTextureLods() {
  // A preferredLod of -1 means the texture's current level is left as it is.
  for (D3DTexture* t : D3DInterface::GetTextureList())
    if (t->preferredLod != -1) t->SetLOD(t->preferredLod);
}

// The source is a full image of width pixels per row, and rect picks the same area in source and
// texture. Formats other than the two 32-bit ones are ignored.
void D3DTexture::CopyPixels(const uint32_t* pixels, const RECT* rect) {
  if (!texture || !pixels || (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8)) return;
  D3DLOCKED_RECT locked;
  // A whole level is written whole (nothing read back, no copy kept).
  if (FAILED(texture->LockRect(0, &locked, rect, rect ? 0u : (DWORD)D3DLOCK_DISCARD))) return;
  // Without padding in the pitch the whole level can go in one copy.
  if (!rect && locked.Pitch == width * 4) {
    memcpy(locked.pBits, pixels, (size_t)width * height * 4);
  } else {
    RECT r = rect ? *rect : RECT{0, 0, width, height};
    uint8_t* dst = (uint8_t*)locked.pBits;
    // Without partial locks the pointer is taken as the start of the level, so the corner is
    // added: top 4, left 8 and pitch 1024 give 4128 bytes.
    if (!D3DInterface::GetPartialLocks()) dst += (size_t)r.top * locked.Pitch + (size_t)r.left * 4;
    for (LONG row = r.top; row < r.bottom; ++row, dst += locked.Pitch)
      memcpy(dst, pixels + (size_t)row * width + r.left, (size_t)(r.right - r.left) * 4);
  }
  texture->UnlockRect(0);
}

void D3DTexture::Release() { D3DInterface::ReleaseTexture(this); }

// Drops only the Direct3D object and can be called repeatedly; Release instead hands the whole
// texture to D3DInterface.
void D3DTexture::ReleaseD3D() {
  if (texture) texture->Release();
  texture = nullptr;
}
