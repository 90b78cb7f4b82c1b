/*
 * Loads or creates the Direct3D cube texture behind one cubemap record and remakes it after a
 * device reset or a reload. LoadFromFile goes through the file loader and Create through MakeCube;
 * a failure in LoadFile or MakeCube leaves texture null, so users must test it. The defaultPool
 * flag separates the two kinds: created cubes are released and remade around a reset, while cubes
 * read by LoadFile sit in the managed pool and stay until Reload replaces them.
 */
#include "engine/3dCore/D3DInterface/D3DCubemap.h"

#include <cstdio>

#include "engine/3dCore/D3DInterface/BitBitmap.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/D3DInterface/TextureFile.h"
#include "engine/Misc/error.h"
#include "platform/d3d9/d3dx9.h"

D3DCubemap::FileLoader D3DCubemap::s_fileLoader = nullptr;

namespace d3dcubemap_cpp {

HRESULT LoadCube(const TextureFileData& file, int32_t mipmapped, D3DFORMAT format, D3DXIMAGE_INFO* info,
                 IDirect3DCubeTexture9** cube) {
  return D3DXCreateCubeTextureFromFileInMemoryEx(D3DInterface::GetDevice(), file.data, file.size, 0,
                                                 mipmapped ? 0 : 1, 0, format, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR,
                                                 D3DX_FILTER_LINEAR, 0, info, nullptr, cube);
}

}  // namespace d3dcubemap_cpp

using namespace d3dcubemap_cpp;

int32_t D3DCubemap::LoadImageFile(D3DCubemap* c) { return c->LoadFile(true); }

int32_t D3DCubemap::LoadFile(bool withDefault) {
  texture = nullptr;
  TextureFileData file;
  if (!ReadTextureFile(name, "Cannot open cubemap file [%s] !", "system/defaultcube.dds", &file)) return 0;
  D3DFORMAT loadFormat = format;
  // With compressed set, a DDS keeps the format stored in it, since D3DFMT_UNKNOWN tells D3DX to
  // take the format from the file: "sky.dds" loads as stored, "sky.tga" is converted to the
  // requested format. The fallback flag covers a missing file, where the data is the default DDS
  // whatever the name's ending.
  if (compressed && (EndsWithNoCase(name, ".dds") || file.fallback)) loadFormat = D3DFMT_UNKNOWN;
  D3DXIMAGE_INFO info{};
  HRESULT hr = LoadCube(file, mipmapped, loadFormat, &info, &texture);
  if (FAILED(hr)) {
    ReportError("Failed to load [%s]", name);
    texture = nullptr;
    if (!withDefault) return 0;
    char path[512];
    DefaultTexturePath("system/defaultcube.dds", path);
    TextureFileData fallback;
    if (!ReadWholeTextureFile(path, &fallback) || FAILED(LoadCube(fallback, mipmapped, loadFormat, &info, &texture))) {
      ReportError(nullptr);
      texture = nullptr;
      return 0;
    }
  }
  width = (int32_t)info.Width;
  height = (int32_t)info.Height;
  return 1;
}

void D3DCubemap::ReadSurfaceSize() {
  D3DSURFACE_DESC desc;
  if (texture && SUCCEEDED(texture->GetLevelDesc(0, &desc))) {
    surfaceWidth = (int32_t)desc.Width;
    surfaceHeight = (int32_t)desc.Height;
  }
}

void D3DCubemap::LoadFromFile(const char* fileName, int32_t mip, int32_t comp, D3DFORMAT fmt, int32_t uniq) {
  snprintf(name, sizeof(name), "%s", fileName ? fileName : "");
  mipmapped = mip;
  compressed = comp;
  format = fmt;
  unique = uniq;
  referenceCount = 1;
  renderTarget = defaultPool = 0;
  texture = nullptr;
  FileLoader loader = s_fileLoader ? s_fileLoader : LoadImageFile;
  if (loader(this)) ReadSurfaceSize();
}

bool D3DCubemap::MakeCube() {
  texture = nullptr;
  HRESULT hr = D3DXCreateCubeTexture(D3DInterface::GetDevice(), (UINT)width, mipmapped ? D3DX_DEFAULT : 1,
                                     renderTarget ? (DWORD)D3DUSAGE_RENDERTARGET : 0u, format,
                                     renderTarget ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &texture);
  if (FAILED(hr)) {
    texture = nullptr;
    ReportError("Failed to create [%i x %i]", width, height);
    return false;
  }
  ReadSurfaceSize();
  return true;
}

void D3DCubemap::Create(int32_t edge, int32_t mip, int32_t comp, D3DFORMAT fmt, int32_t rt) {
  // An empty name makes Reload skip this cube, and unique keeps Matches from sharing it with a
  // later load.
  name[0] = 0;
  width = height = edge;
  mipmapped = mip;
  compressed = comp;
  format = fmt;
  renderTarget = rt;
  unique = 1;
  referenceCount = 1;
  defaultPool = 1;  // every created cube is made again after a reset
  if (!MakeCube()) return;
  if (texture->Format() != format)
    ReportError("Specified format cannot be created (format mismatch)! (%s != %s)", GetFormatName(texture->Format()),
                GetFormatName(format));
}

bool D3DCubemap::Matches(const char* n, int32_t mip, int32_t comp, D3DFORMAT fmt) const {
  return !unique && ComparePaths(name, n ? n : "") == 0 && mipmapped == mip && compressed == comp && format == fmt;
}

void D3DCubemap::ReleaseDefaultPool() {
  if (defaultPool) ReleaseD3D();
}

void D3DCubemap::RestoreDefaultPool() {
  // A cube that still has its texture is left alone, because MakeCube overwrites the pointer
  // without releasing it. Only the surfaces come back, not what was drawn into them.
  if (!defaultPool || texture) return;
  if (MakeCube() && texture->Format() != format)
    ReportError("Specified format cannot be created ! (%X != %X)", (unsigned)texture->Format(), (unsigned)format);
}

void D3DCubemap::Reload() {
  if (defaultPool || !name[0]) return;
  // The record and its reference count stay, so holders keep a valid D3DCubemap pointer. The old
  // texture goes first, so when LoadFile fails here texture is left null.
  ReleaseD3D();
  if (s_fileLoader ? s_fileLoader(this) : LoadFile(false)) ReadSurfaceSize();
}

void D3DCubemap::ReleaseD3D() {
  if (texture) texture->Release();
  texture = nullptr;
}
