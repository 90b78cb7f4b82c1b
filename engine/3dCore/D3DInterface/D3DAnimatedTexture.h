// Texture frames shown one after another at a fixed frame time, or a single
// texture behind the same interface. An animation is a ".mxani" texture
// script (text TexParser) with "Frequency", "SineAnim" and "Frame_0",
// "Frame_1", ... naming frame files relative to the script's folder.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DTexture.h"

// Index of the frame shown at `time` ms: 0 for a frame time of 0 or a single
// frame; t = time / frameTime (unsigned), then t mod n, or with ping-pong
// c = t mod 2n giving c, or 2n - c - 1 past the end. -1 without frames.
int32_t AnimationFrameIndex(uint32_t time, int32_t frameTime, int32_t pingPong, int32_t count);
// |index| mod count; -1 without frames.
int32_t AnimationWrapIndex(int32_t index, int32_t count);

class D3DAnimatedTexture {
 public:
  D3DAnimatedTexture(const char* name, int32_t mipmapped, int32_t compressed, D3DFORMAT format, int32_t unique,
                     int32_t reducible);
  // Terrain frames: each name in the textures folder, DXT1, shared, terrain.
  D3DAnimatedTexture(const char* const* names, int32_t count, int32_t mipmapped, int32_t compressed,
                     int32_t reducible);
  D3DAnimatedTexture(D3DTexture* texture, int32_t addReference);
  // Every frame gets one more reference. A unique frame is reported ("!::TODO::!")
  // and still gets its reference, so that both copies may release it.
  D3DAnimatedTexture(const D3DAnimatedTexture& other);
  D3DAnimatedTexture& operator=(const D3DAnimatedTexture&) = delete;
  ~D3DAnimatedTexture();

  void AddFrame(D3DTexture* texture, int32_t addReference);
  D3DTexture* GetFrame(int32_t index) const;
  D3DTexture* GetCurrentFrame() const;
  // The preferred detail level of every frame texture (the constructors set 0).
  void SetFramesFlag(int32_t level);
  // Same frame time, mode and frames in the same order.
  bool SameAnimation(const D3DAnimatedTexture& other) const;
  int32_t GetFrameCount() const { return (int32_t)frames.size(); }

  int32_t frameTime = 0;
  int32_t pingPong = 0;
  std::vector<D3DTexture*> frames;
};
