// The water or lava surface of one terrain cell: a horizontal plane at the
// surface height over the cell, its two texture names, its water parameter
// block and the shared water material made for the pair of names.
#pragma once

#include <cstdint>

#include "engine/3dCore/Terrain/water_params.h"
#include "engine/Math/matrix.h"

class c_LEVEL_TERRAIN_CELL;
class D3DTexture;
class c_ENTITY_MIRROR;

// The water shader's side: its defaults and the shared materials per pair of
// texture names. Missing entries give an all-zero block, no material and no
// queueing.
struct WaterMaterialHooks {
  void (*defaults)(c_WATER_PARAMS* out);
  void* (*get)(const char* texture1, const char* texture2);
  void (*release)(void* material);
  void (*queue)(void* material, c_ENTITY_MIRROR* surface, D3DTexture* reflection, const c_AABB& bounds);
};
extern WaterMaterialHooks g_WaterMaterialHooks;

void WaterParamsDefaults(c_WATER_PARAMS* out);
// Surface height of a map height: (h - 4096) * 0.09375, never strictly between -1 and 1.
float WaterSurfaceHeight(uint16_t mapHeight);

class c_ENTITY_MIRROR {
 public:
  c_ENTITY_MIRROR(c_LEVEL_TERRAIN_CELL* cell, const char* texture1, const char* texture2, int32_t lavaType,
                  const c_WATER_PARAMS* params);
  ~c_ENTITY_MIRROR();
  c_ENTITY_MIRROR(const c_ENTITY_MIRROR&) = delete;
  c_ENTITY_MIRROR& operator=(const c_ENTITY_MIRROR&) = delete;

  void SetTexture1(const char* name);
  void SetTexture2(const char* name);
  void GetBounds(c_AABB& out) const;
  // Height followed by the normal (0, 0, 1, 0).
  void GetPlane(float* out) const;
  void UpdateScroll();
  void Queue(D3DTexture* reflection, const c_AABB& bounds);
  int32_t Draw();

  float Height() const { return params.field[WATER_FIELD_HEIGHT].f; }
  const char* Texture1() const { return m_texture1; }
  const char* Texture2() const { return m_texture2; }
  void* Material() const { return m_material; }

  c_LEVEL_TERRAIN_CELL* cell;
  c_WATER_PARAMS params;
  float scrollU = 0.0f, scrollV = 0.0f;

 private:
  void SetName(char** slot, const char* name);
  char* m_texture1 = nullptr;
  char* m_texture2 = nullptr;
  void* m_material = nullptr;
};
