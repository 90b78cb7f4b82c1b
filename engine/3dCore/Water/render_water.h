// Terrain water surfaces as the renderer's visible water objects: the
// terrain's per-cell mirrors are handed to the renderer through adapters that
// live until the next submission.
#pragma once

#include "engine/3dCore/Render/renderer.h"

class c_ENTITY_MIRROR;

// One terrain water surface seen by the renderer: its bounds, height and lava
// type come from the mirror, its shader is the mirror's shared water material
// and queueing goes through the mirror to that shader.
class c_MIRROR_RENDER_WATER final : public c_RENDER_WATER {
 public:
  explicit c_MIRROR_RENDER_WATER(c_ENTITY_MIRROR* mirror) : m_mirror(mirror) {}
  c_AABB GetBounds() override;
  float GetSurfaceHeight() override;
  int32_t GetLavaType() override;
  c_SHADER* GetWaterShader() override;
  void Queue(D3DTexture* reflection, const c_AABB& bounds) override;
  c_ENTITY_MIRROR* Mirror() const { return m_mirror; }

 private:
  c_ENTITY_MIRROR* m_mirror;
};

// Drops the adapters of the previous submission; call before the terrain
// submits its visible water for a new frame.
void WaterBeginSurfaceSubmission();
// Hands a visible terrain surface to the renderer (the terrain view's
// addWaterObject). Without a renderer nothing happens.
void WaterSubmitSurface(c_ENTITY_MIRROR* mirror);
// Adapters made since the last WaterBeginSurfaceSubmission.
int32_t WaterSubmittedSurfaceCount();
