// The engine's record of one cubemap in the device object's cubemap list.
// Loading from files is supplied by the cubemap codecs through a loader.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"

class D3DCubemap {
 public:
  typedef int32_t (*FileLoader)(D3DCubemap* cubemap);
  static FileLoader s_fileLoader;

  void LoadFromFile(const char* name, int32_t options, int32_t unique);
  void Create(int32_t edge, D3DFORMAT format, int32_t renderTarget);
  bool Matches(const char* name, int32_t options) const;
  void ReleaseDefaultPool();
  void RestoreDefaultPool();
  void Reload();
  void ReleaseD3D();

  IDirect3DCubeTexture9* GetD3DCubemap() const { return cubemap; }

  char name[512];
  int32_t options;
  int32_t unique;
  int32_t referenceCount;
  int32_t edge;
  D3DFORMAT format;
  int32_t renderTarget;
  int32_t defaultPool;
  IDirect3DCubeTexture9* cubemap;
};
