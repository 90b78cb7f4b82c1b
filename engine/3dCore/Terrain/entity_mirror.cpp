/*
 * Keeps the water or lava surface of a terrain cell and passes its drawing on to the water
 * material and the cell. The material comes from g_WaterMaterialHooks for the current pair of
 * texture names, so a change of either name releases it and gets another. Height, scroll speed and
 * lava type are read from the parameter block, while the horizontal extent comes from the cell,
 * which must outlive the surface.
 */
#include "engine/3dCore/Terrain/entity_mirror.h"

#include <cstdlib>
#include <cstring>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Terrain/terrain.h"
#include "engine/Misc/error.h"

WaterMaterialHooks g_WaterMaterialHooks{};

// Lava type is cleared after the hook has run, so whatever the hook puts there is dropped.
void WaterParamsDefaults(c_WATER_PARAMS* out) {
  std::memset(out, 0, sizeof(*out));
  if (g_WaterMaterialHooks.defaults) g_WaterMaterialHooks.defaults(out);
  out->field[WATER_FIELD_LAVA_TYPE].i = 0;
}

// A map height of 4090 gives -0.5625 and becomes -1, while 4096 gives exactly 0 and becomes 1.
float WaterSurfaceHeight(uint16_t mapHeight) {
  const float z = (static_cast<float>(mapHeight) - 4096.0f) * TERRAIN_HEIGHT_SCALE;
  if (z > -1.0f && z < 1.0f) return z < 0.0f ? -1.0f : 1.0f;
  return z;
}

namespace entity_mirror_cpp {
void* GetMaterial(const char* a, const char* b) {
  return g_WaterMaterialHooks.get ? g_WaterMaterialHooks.get(a, b) : nullptr;
}
void ReleaseMaterial(void* material) {
  if (material && g_WaterMaterialHooks.release) g_WaterMaterialHooks.release(material);
}
}  // namespace entity_mirror_cpp

c_ENTITY_MIRROR::c_ENTITY_MIRROR(c_LEVEL_TERRAIN_CELL* c, const char* texture1, const char* texture2,
                                 int32_t lavaType, const c_WATER_PARAMS* p)
    : cell(c) {
  // A given block is taken whole and lavaType is then ignored.
  if (p) {
    params = *p;
  } else {
    WaterParamsDefaults(&params);
    params.field[WATER_FIELD_LAVA_TYPE].i = lavaType;
  }
  SetName(&m_texture1, texture1);
  SetName(&m_texture2, texture2);
  m_material = entity_mirror_cpp::GetMaterial(m_texture1, m_texture2);
}

c_ENTITY_MIRROR::~c_ENTITY_MIRROR() {
  entity_mirror_cpp::ReleaseMaterial(m_material);
  std::free(m_texture1);
  std::free(m_texture2);
}

// The old string is freed before the new one is copied, so name must not point into it. Null and
// empty names are both stored as null.
void c_ENTITY_MIRROR::SetName(char** slot, const char* name) {
  std::free(*slot);
  *slot = (name && *name) ? strdup(name) : nullptr;
}

// The early return keeps the material when nothing changes, and also covers Texture1() being
// passed back in, which SetName would free before copying.
void c_ENTITY_MIRROR::SetTexture1(const char* name) {
  const bool bothNone = !m_texture1 && !(name && *name);
  if (bothNone || (m_texture1 && name && *name && ComparePaths(m_texture1, name) == 0)) return;
  entity_mirror_cpp::ReleaseMaterial(m_material);
  SetName(&m_texture1, name);
  m_material = entity_mirror_cpp::GetMaterial(m_texture1, m_texture2);
}

void c_ENTITY_MIRROR::SetTexture2(const char* name) {
  const bool bothNone = !m_texture2 && !(name && *name);
  if (bothNone || (m_texture2 && name && *name && ComparePaths(m_texture2, name) == 0)) return;
  entity_mirror_cpp::ReleaseMaterial(m_material);
  SetName(&m_texture2, name);
  m_material = entity_mirror_cpp::GetMaterial(m_texture1, m_texture2);
}

void c_ENTITY_MIRROR::GetBounds(c_AABB& out) const {
  const float h = Height();
  out.min = Vec4(cell->box.min.x, cell->box.min.y, h - 1.0f, cell->box.min.w);
  out.max = Vec4(cell->box.max.x, cell->box.max.y, h + 1.0f, cell->box.max.w);
}

void c_ENTITY_MIRROR::GetPlane(float* out) const {
  out[0] = Height();
  out[1] = 0.0f, out[2] = 0.0f, out[3] = 1.0f, out[4] = 0.0f;
}

// Worked out from the clock, not added up, so skipped updates cause no drift: a speed of 0.5 at
// time 4000 gives 2.0.
void c_ENTITY_MIRROR::UpdateScroll() {
  const float t = static_cast<float>(static_cast<uint32_t>(D3DInterface::TimeIfAny()));
  scrollU = params.field[WATER_FIELD_SCROLL_U].f * t * 0.001f;
  scrollV = params.field[WATER_FIELD_SCROLL_V].f * t * 0.001f;
}

void c_ENTITY_MIRROR::Queue(D3DTexture* reflection, const c_AABB& bounds) {
  if (m_material && g_WaterMaterialHooks.queue) g_WaterMaterialHooks.queue(m_material, this, reflection, bounds);
}

int32_t c_ENTITY_MIRROR::Draw() { return cell->Draw(); }
