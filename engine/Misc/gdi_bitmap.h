// A memory bitmap with a position, drawn into a 32-bit pixel target.
#pragma once

#include <cstdint>

#include "platform/window/win_types.h"

class CGdiBitmap {
 public:
  CGdiBitmap() = default;
  virtual ~CGdiBitmap();
  CGdiBitmap(const CGdiBitmap&) = delete;
  CGdiBitmap& operator=(const CGdiBitmap&) = delete;

  // Frees the pixels.
  void Release();
  // Takes ownership of a MemAlloc'ed top-down buffer of width x height words
  // (blue, green, red, unused). 0 for a null buffer or a non-positive size.
  // The palette flag is kept; on a true-colour target it has no effect.
  int Attach(uint32_t* pixels, int32_t width, int32_t height, int32_t usePalette, int32_t x, int32_t y);
  // Loads a 24-bit BMP through the file index; a null path only releases.
  int LoadFromFile(const char* path, int32_t usePalette, int32_t x, int32_t y);
  // Copies the bitmap to (x, y) of a target of width x height words with the
  // given pitch in bytes; what falls outside the target is left out.
  void Draw(uint8_t* target, int32_t width, int32_t height, int32_t pitch) const;

  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  const uint32_t* GetHandle() const { return m_pixels; }
  void SetPosition(int32_t x, int32_t y) {
    m_x = x;
    m_y = y;
  }
  void GetRect(RECT* rect) const;

 private:
  uint32_t* m_pixels = nullptr;
  int32_t m_usePalette = 0;
  int32_t m_x = 0, m_y = 0;
  int32_t m_width = 0, m_height = 0;
};
