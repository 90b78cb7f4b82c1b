// The engine's record of one cube texture in the device object's cubemap
// list: loaded from a cube map DDS (shared by name and options) or created
// empty (render-target cubes for reflections).
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"

class D3DCubemap {
 public:
  // Fills the cube texture from the file; returns 0 on failure. Tests may
  // replace the file loader; null restores it.
  typedef int32_t (*FileLoader)(D3DCubemap* cubemap);
  static FileLoader s_fileLoader;
  static int32_t LoadImageFile(D3DCubemap* cubemap);

  void LoadFromFile(const char* name, int32_t mipmapped, int32_t compressed, D3DFORMAT format, int32_t unique);
  void Create(int32_t edge, int32_t mipmapped, int32_t compressed, D3DFORMAT format, int32_t renderTarget);
  bool Matches(const char* name, int32_t mipmapped, int32_t compressed, D3DFORMAT format) const;
  void ReleaseDefaultPool();
  void RestoreDefaultPool();
  void Reload();
  void ReleaseD3D();

  IDirect3DCubeTexture9* GetD3DCubemap() const { return texture; }

  char name[512];
  IDirect3DCubeTexture9* texture;
  int32_t surfaceWidth, surfaceHeight;
  int32_t width, height;
  D3DFORMAT format;
  int32_t mipmapped;
  int32_t compressed;
  int32_t renderTarget;
  int32_t unique;
  int32_t referenceCount;
  int32_t defaultPool;

 private:
  // Loads the file in place (a missing file reads the default cube);
  // `withDefault` also falls back to it when the file cannot be decoded.
  int32_t LoadFile(bool withDefault);
  bool MakeCube();
  void ReadSurfaceSize();
};
