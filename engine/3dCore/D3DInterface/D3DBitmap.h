// An image, possibly animated, drawn as one screen-aligned quad in pixel
// coordinates with a blend mode and a colour, optionally clipped.
#pragma once

#include <cstdint>

#include "engine/3dCore/D3DInterface/D3DAnimatedTexture.h"

class D3DBitmap {
 public:
  enum { BLEND_ADD = 1, BLEND_MULTIPLY = 2, BLEND_BLEND = 3 };

  // Width or height of 0 or less take the first frame's size.
  D3DBitmap(const char* fileName, int32_t width, int32_t height, int32_t blendMode, D3DCOLOR colour);
  ~D3DBitmap();
  D3DBitmap(const D3DBitmap&) = delete;
  D3DBitmap& operator=(const D3DBitmap&) = delete;

  // Top-left at (x, y); frame -1 takes the current frame. With a clip
  // rectangle the quad is cut to it (stretch then has no effect).
  void Draw(int32_t x, int32_t y, int32_t frame, const RECT* clip, int32_t stretch, int32_t restoreStates);
  // "Add" 1, "Mull" 2, "Blend" 3 (exact names); others are reported and give 3.
  static int32_t BlendModeFromName(const char* name);

  int32_t blendMode;
  D3DCOLOR colour;
  D3DAnimatedTexture* image;
  int32_t width, height;
  uint8_t linearFilter;
};
