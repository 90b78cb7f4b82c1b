// Cubemap frames chosen by time or by index, the cube counterpart of
// D3DAnimatedTexture, described by the same ".mxani" texture scripts.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DCubemap.h"

class D3DAnimatedCubemap {
 public:
  D3DAnimatedCubemap(const char* name, int32_t mipmapped, int32_t compressed, D3DFORMAT format, int32_t unique);
  // One frame per name, each in the textures folder.
  D3DAnimatedCubemap(const char* const* names, int32_t count, int32_t mipmapped, int32_t compressed,
                     D3DFORMAT format, int32_t unique);
  // One frame; the animated cubemap takes over the caller's reference.
  explicit D3DAnimatedCubemap(D3DCubemap* cubemap);
  D3DAnimatedCubemap(const D3DAnimatedCubemap&) = delete;
  D3DAnimatedCubemap& operator=(const D3DAnimatedCubemap&) = delete;
  ~D3DAnimatedCubemap();

  void AddFrame(D3DCubemap* cubemap);
  D3DCubemap* GetFrame(int32_t index) const;
  D3DCubemap* GetCurrentFrame() const;
  int32_t GetFrameCount() const { return (int32_t)frames.size(); }

  int32_t frameTime = 0;
  int32_t pingPong = 0;
  std::vector<D3DCubemap*> frames;
};
