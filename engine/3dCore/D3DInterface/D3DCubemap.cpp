#include "engine/3dCore/D3DInterface/D3DCubemap.h"

#include <cstdio>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/error.h"

D3DCubemap::FileLoader D3DCubemap::s_fileLoader = nullptr;

void D3DCubemap::LoadFromFile(const char* fileName, int32_t opts, int32_t uniq) {
  snprintf(name, sizeof(name), "%s", fileName ? fileName : "");
  options = opts;
  unique = uniq;
  referenceCount = 1;
  if (s_fileLoader) s_fileLoader(this);
}

void D3DCubemap::Create(int32_t size, D3DFORMAT fmt, int32_t rt) {
  edge = size;
  format = fmt;
  renderTarget = rt;
  unique = 1;
  referenceCount = 1;
  defaultPool = rt ? 1 : 0;
  RestoreDefaultPool();
  if (!defaultPool) {
    IDirect3DDevice9* device = D3DInterface::GetDevice();
    if (!device || FAILED(device->CreateCubeTexture((UINT)edge, 1, 0, fmt, D3DPOOL_MANAGED, &cubemap, nullptr)))
      ReportError("Failed to create [%i x %i]", edge, edge);
  }
}

bool D3DCubemap::Matches(const char* n, int32_t opts) const {
  return !unique && options == opts && ComparePaths(name, n ? n : "") == 0;
}

void D3DCubemap::ReleaseDefaultPool() {
  if (defaultPool) ReleaseD3D();
}

void D3DCubemap::RestoreDefaultPool() {
  if (!defaultPool || cubemap) return;
  IDirect3DDevice9* device = D3DInterface::GetDevice();
  if (!device || FAILED(device->CreateCubeTexture((UINT)edge, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                                  &cubemap, nullptr)))
    ReportError("Failed to create [%i x %i]", edge, edge);
}

void D3DCubemap::Reload() {
  if (defaultPool || !name[0]) return;
  ReleaseD3D();
  if (s_fileLoader) s_fileLoader(this);
}

void D3DCubemap::ReleaseD3D() {
  if (cubemap) cubemap->Release();
  cubemap = nullptr;
}
