// One loaded level: terrain, atmosphere, camera, the registered entities,
// the entities of the current frame and the terrain marks to draw. It runs
// the per-frame entity pass, picking and the off-screen object pictures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/3dCore/Level/level_parts.h"

constexpr int32_t LEVEL_PICTURE_SIZE = 64;

// The picture post-process on 64 x 64 ARGB pixels: the transparent pixels get
// the outline colour with a blurred coverage mask as alpha; with a tint
// (other than -1) the opaque pixels become tinted grey.
void LevelProcessPicture(uint32_t* pixels, uint32_t outline, int32_t passes, uint32_t tint);

class c_LEVEL {
 public:
  c_LEVEL();
  ~c_LEVEL();
  c_LEVEL(const c_LEVEL&) = delete;
  c_LEVEL& operator=(const c_LEVEL&) = delete;

  c_LEVEL_ATMOSPHERE* CreateAtmosphere(const char* name);
  // Replaces the current terrain with one of width x height cells built on
  // the game's arrays (borrowed: the game keeps them alive). Without a
  // terrain maker the level stays without terrain.
  c_LEVEL_TERRAIN* CreateTerrain(int32_t width, int32_t height, const TerrainTextureSet& textureSet,
                                 const TerrainMapArrays& arrays);
  // Takes ownership; replaces the current terrain (a terrain made elsewhere).
  void SetTerrain(c_LEVEL_TERRAIN* terrain);
  void SetCamera(c_ENTITY_CAMERA* camera);
  c_ENTITY_CAMERA* GetCamera() const { return m_camera; }
  c_LEVEL_TERRAIN* GetTerrain() const { return m_terrain; }
  c_LEVEL_ATMOSPHERE* GetAtmosphere() const { return m_atmosphere; }

  void AddEntity(c_ENTITY* entity);
  void RemoveEntity(c_ENTITY* entity);
  void AddVisible(c_ENTITY* entity) { m_visible.push_back(entity); }
  const LevelEntityList& GetEntities() const { return m_entities; }
  const LevelEntityList& GetVisible() const { return m_visible; }
  LevelMarkList& GetMarks() { return m_marks; }

  void PrepareVisibleList(int32_t full);
  void Update(int32_t unused);
  void Render();
  c_ENTITY* PickEntity(const c_RAY& ray, float* distance);
  c_AABB& GetShadowBounds(c_AABB& out, const c_MATRIX& viewProjection);
  c_VECTOR4& GetSunDirection(c_VECTOR4& out);
  void SetFogRange(float start, float end);
  void SetAtmosphereEnabled(int32_t enabled);
  // The cell's water surface (lava type 0 water, 1 lava, 2 reflective lava);
  // nothing without a terrain.
  void SetWater(int32_t x, int32_t y, uint16_t height, const char* texture1, const char* texture2, float r, float g,
                float b, float a, int32_t fumeDepth, int32_t absoluteColour, const c_WATER_PARAMS* params,
                int32_t lava, int32_t reflective);
  void SetWaterColours(int32_t x, int32_t y, float r, float g, float b, float a, int32_t fumeDepth,
                       int32_t absoluteColour, int32_t rainRipples);
  int32_t TodoQuery(int32_t, int32_t, int32_t, int32_t);
  void OnLostDevice();
  void OnResetDevice();
  // left, top, right, bottom in map cells.
  const int32_t* GetViewRectangle() const { return m_viewRect; }

  void RenderToViewport(const int32_t* rect, c_ENTITY_CAMERA* camera);
  void RenderToTexture(D3DTexture* target, c_ENTITY_CAMERA* camera, uint32_t outline, int32_t passes,
                       uint32_t tint);

  // How far outside the view rectangle (cells) an entity still counts as in
  // view: the largest model's reach and its shadow.
  static constexpr int32_t kViewMargin = 16;

 private:
  void ComputeViewRectangle();
  // Leaves out of the visible list the families of model entities whose top
  // entity stands farther than kViewMargin outside both the view rectangle
  // and the ground under the camera's frustum.
  void LeaveOutFarFamilies();
  // The whole list back, for a view with another camera.
  void RestoreFarFamilies();

  IDirect3DTexture9* m_picture = nullptr;
  c_LEVEL_TERRAIN* m_terrain = nullptr;
  c_LEVEL_ATMOSPHERE* m_atmosphere = nullptr;
  c_ENTITY_CAMERA* m_camera = nullptr;
  LevelEntityList m_entities;
  LevelEntityList m_visible;
  LevelMarkList m_marks;
  int32_t m_viewRect[4] = {0, 0, 0, 0};
  // Set by a full visible list, taken by the next update.
  bool m_viewPassPending = false;
  // The full list while far families are left out of m_visible, and how
  // many of m_visible's entries came from it (later ones were added since).
  LevelEntityList m_fullVisible;
  size_t m_keptCount = 0;
  uint32_t m_viewPassStamp = 0;
};
