#include "engine/3dCore/Water/render_water.h"

#include <deque>

#include "engine/3dCore/Terrain/entity_mirror.h"

namespace render_water_cpp {
// A deque keeps earlier adapters in place while more are added: the renderer
// holds their addresses until it draws the frame.
std::deque<c_MIRROR_RENDER_WATER>& Adapters() {
  static std::deque<c_MIRROR_RENDER_WATER> adapters;
  return adapters;
}
}  // namespace render_water_cpp

c_AABB c_MIRROR_RENDER_WATER::GetBounds() {
  c_AABB b{};
  m_mirror->GetBounds(b);
  return b;
}

float c_MIRROR_RENDER_WATER::GetSurfaceHeight() { return m_mirror->Height(); }

int32_t c_MIRROR_RENDER_WATER::GetLavaType() { return m_mirror->params.field[WATER_FIELD_LAVA_TYPE].i; }

// The mirror's material is the shared c_SHADER_WATER made for its pair of names.
c_SHADER* c_MIRROR_RENDER_WATER::GetWaterShader() { return static_cast<c_SHADER*>(m_mirror->Material()); }

void c_MIRROR_RENDER_WATER::Queue(D3DTexture* reflection, const c_AABB& bounds) { m_mirror->Queue(reflection, bounds); }

void WaterBeginSurfaceSubmission() { render_water_cpp::Adapters().clear(); }

void WaterSubmitSurface(c_ENTITY_MIRROR* mirror) {
  c_RENDERER* r = c_RENDERER::Get();
  if (!r || !mirror) return;
  render_water_cpp::Adapters().emplace_back(mirror);
  r->AddWaterObject(&render_water_cpp::Adapters().back());
}

int32_t WaterSubmittedSurfaceCount() { return static_cast<int32_t>(render_water_cpp::Adapters().size()); }
