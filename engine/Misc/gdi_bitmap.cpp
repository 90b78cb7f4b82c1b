#include "engine/Misc/gdi_bitmap.h"

#include <algorithm>
#include <cstring>

#include "engine/Misc/image_bmp_tga.h"
#include "engine/Misc/memory.h"

CGdiBitmap::~CGdiBitmap() { Release(); }

void CGdiBitmap::Release() {
  MemFree(m_pixels);
  m_pixels = nullptr;
}

int CGdiBitmap::Attach(uint32_t* pixels, int32_t width, int32_t height, int32_t usePalette, int32_t x, int32_t y) {
  Release();
  if (!pixels || width <= 0 || height <= 0) {
    m_width = m_height = 0;
    return 0;
  }
  m_pixels = pixels;
  m_width = width;
  m_height = height;
  m_usePalette = usePalette;
  m_x = x;
  m_y = y;
  return 1;
}

int CGdiBitmap::LoadFromFile(const char* path, int32_t usePalette, int32_t x, int32_t y) {
  Release();
  if (!path) return 0;
  uint8_t* pixels = nullptr;
  int32_t width = 0, height = 0;
  if (!ReadBMPAs32(path, &pixels, &width, &height, 0)) return 0;
  if (!Attach(reinterpret_cast<uint32_t*>(pixels), width, height, usePalette, x, y)) {
    MemFree(pixels);
    return 0;
  }
  return 1;
}

void CGdiBitmap::Draw(uint8_t* target, int32_t width, int32_t height, int32_t pitch) const {
  if (!m_pixels || !target || width <= 0 || height <= 0 || pitch < width * 4) return;
  int64_t left = std::max<int64_t>(m_x, 0), top = std::max<int64_t>(m_y, 0);
  int64_t right = std::min<int64_t>((int64_t)m_x + m_width, width);
  int64_t bottom = std::min<int64_t>((int64_t)m_y + m_height, height);
  if (left >= right || top >= bottom) return;
  for (int64_t ty = top; ty < bottom; ++ty) {
    const uint32_t* src = m_pixels + (size_t)(ty - m_y) * m_width + (left - m_x);
    memcpy(target + (size_t)ty * pitch + (size_t)left * 4, src, (size_t)(right - left) * 4);
  }
}

void CGdiBitmap::GetRect(RECT* rect) const {
  if (!rect) return;
  rect->left = m_x;
  rect->top = m_y;
  rect->right = m_x + m_width;
  rect->bottom = m_y + m_height;
}
