// Object and level previews: a composed object drawn through the view's
// preview camera into a screen rectangle or a texture, and the current
// terrain's colours sampled into a grid for level files.
#pragma once

#include <cstdint>
#include <vector>

class D3DTexture;
class c_ENTITY;
class c_ENTITY_CAMERA;

void CreatePreviewCamera(int32_t width, int32_t height);
void DestroyPreviewCamera();
c_ENTITY_CAMERA* GetPreviewCamera();

// Fills columns x rows colours (row by row) from the current terrain through
// a 64, 128 or 256 square texture; nothing (false) without a level or
// terrain.
bool SampleTerrainColours(uint32_t* out, int32_t columns, int32_t rows);
// The texture side SampleTerrainColours uses.
int32_t TerrainSampleTextureSize(int32_t columns, int32_t rows);

// A 64 x 64 preview target: the level around one entity drawn through the
// preview camera from a yaw, pitch and distance (cells) into a texture by
// the level's render-to-texture operation. Drawn again after a device loss.
class CObjectPreviewTarget {
 public:
  static constexpr int32_t kSize = 64;
  CObjectPreviewTarget();
  ~CObjectPreviewTarget();
  CObjectPreviewTarget(const CObjectPreviewTarget&) = delete;
  CObjectPreviewTarget& operator=(const CObjectPreviewTarget&) = delete;
  void Set(c_ENTITY* entity, float yaw, float pitch, float distance);
  // The level picture's outline colour, its blur passes and tint (passed to
  // the level's render-to-texture operation unchanged).
  void SetPictureStyle(uint32_t outline, int32_t passes, uint32_t tint) {
    m_outline = outline, m_passes = passes, m_tint = tint;
  }
  // Draws the entity into the target; false without a device or camera.
  bool Render();
  D3DTexture* Texture() const { return m_texture; }
  // Every live target draws again (after a device reset).
  static void RenderAll();

 private:
  D3DTexture* m_texture = nullptr;
  c_ENTITY* m_entity = nullptr;
  float m_yaw = 0.0f, m_pitch = 0.0f, m_distance = 4.0f;
  uint32_t m_outline = 0xFF000000u, m_tint = 0xFFFFFFFFu;
  int32_t m_passes = 1;
};
