// What the level needs of its terrain and atmosphere, and the renderer calls
// it makes. The terrain, atmosphere and renderer libraries fill these in;
// until then a level has neither part and renders nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Math/matrix.h"

class c_ENTITY;
class c_LEVEL;
class c_ENTITY_CAMERA;
class c_TERRAIN_MARK_MESH;
class D3DTexture;
class IDirect3DTexture9;
struct c_WATER_PARAMS;

// The game's texture-set list: entry i becomes frame i of the terrain.
struct TerrainTextureSet {
  std::vector<const char*> names;
};

// The map arrays a terrain borrows from the game's world (W x H cells).
struct TerrainMapArrays {
  const uint16_t* altitudes = nullptr;        // (4W) x (4H)
  const uint32_t* colours = nullptr;          // (4W) x (4H)
  const uint32_t* textureWeights = nullptr;   // (W + W/4) x (H + H/4)
  const uint32_t* textureSelection = nullptr; // (W/4) x (H/4)
};

class c_LEVEL_TERRAIN {
 public:
  virtual ~c_LEVEL_TERRAIN() = default;
  virtual void PrepareFrame() = 0;
  virtual c_AABB& GetShadowBounds(c_AABB& out, const c_MATRIX& viewProjection) = 0;
  virtual void OnLostDevice() = 0;
  virtual void OnResetDevice() = 0;

  // Water surfaces of cells (column, row); a terrain without water keeps
  // these empty.
  virtual void SetCellWater(int32_t, int32_t, uint16_t, const char*, const char*, float, float, float, float,
                            int32_t, int32_t, const c_WATER_PARAMS*, int32_t, int32_t) {}
  virtual void RemoveCellWater(int32_t, int32_t) {}
  virtual void SetCellWaterHeight(int32_t, int32_t, uint16_t) {}
  virtual int32_t HasCellWater(int32_t, int32_t) const { return 0; }
  virtual void SetCellWaterColours(int32_t, int32_t, float, float, float, float, int32_t, int32_t, int32_t) {}
  virtual void SetCellWaterKind(int32_t, int32_t, int32_t, int32_t, const char*, const char*) {}
  virtual void SetCellWaterParameters(int32_t, int32_t, const c_WATER_PARAMS&) {}
  // The border-line map is drawn again at the next update.
  virtual void MarkBorderLineDirty() {}
};

class c_LEVEL_ATMOSPHERE {
 public:
  virtual ~c_LEVEL_ATMOSPHERE() = default;
  virtual void FrameStep() = 0;
  virtual void SetFogRange(float start, float end) = 0;
  virtual void SetEnabled(int32_t enabled) = 0;
  virtual void SetSunDirection(const c_VECTOR4& direction) = 0;
  virtual c_VECTOR4 GetSunDirection() = 0;
  virtual c_VECTOR4 GetSunAmbient() = 0;
  virtual c_VECTOR4 GetSunDiffuse() = 0;
  virtual void SetSunAmbient(const c_VECTOR4& colour) = 0;
  virtual void SetSunDiffuse(const c_VECTOR4& colour) = 0;
  // While set the atmosphere draws no sky (off-screen views).
  virtual void SetSkySuppressed(int32_t suppressed) = 0;
  // The sky's cloud colours, kept and passed to the sky object.
  virtual void SetSkyVectors(const c_VECTOR4&, const c_VECTOR4&) {}
  // The sky object: each form deletes the old one and, with names, makes a
  // new one from one name or from a list of names.
  virtual void CreateSky(const char*) {}
  virtual void CreateSky(const char* const*, int32_t) {}
  // The sky's first and second pair of texture names (sun and moon, and
  // their second forms), kept and passed to the sky object.
  virtual void SetSkyTextures(const char*, const char*) {}
  virtual void SetSkyTextures2(const char*, const char*) {}
  virtual void SetSkyMorph(int32_t, int32_t, float) {}
  // The animated texture of the atmosphere (textures folder); none removes it.
  virtual void SetAtmosphereTexture(const char*) {}
  virtual void OnLostDevice() = 0;
  virtual void OnResetDevice() = 0;
};

using LevelEntityList = std::vector<c_ENTITY*>;
using LevelMarkList = std::vector<c_TERRAIN_MARK_MESH*>;

struct LevelRendererHooks {
  void (*resetScene)();
  void (*setScene)(c_ENTITY_CAMERA* camera, c_LEVEL_ATMOSPHERE* atmosphere, c_LEVEL_TERRAIN* terrain,
                   LevelEntityList* visible, LevelMarkList* marks);
  void (*prepareFrame)();
  void (*renderFrame)();
  // The renderer's off-screen colour target the object pictures are drawn into.
  D3DTexture* (*offscreenTarget)();
  void (*queryViewport)();
  // The renderer's own viewport (its frame draws every pass there), given
  // and read back in pixels: x, y, width, height.
  void (*setViewport)(const int32_t* rect);
  void (*getViewport)(int32_t* rect);
};
extern LevelRendererHooks g_LevelRendererHooks;

// Makers of the level's parts and the trails' per-frame update.
struct LevelPartHooks {
  c_LEVEL_ATMOSPHERE* (*createAtmosphere)(const char* levelName);
  // A new terrain of W x H cells for the level on the game's arrays.
  c_LEVEL_TERRAIN* (*createTerrain)(c_LEVEL* level, int32_t width, int32_t height, const TerrainTextureSet& textureSet,
                                    const TerrainMapArrays& arrays);
  void (*updateTrails)();
};
extern LevelPartHooks g_LevelPartHooks;

// Program-wide switches an off-screen view turns off while it renders: the
// main-view flag (the fog map is drawn only in the main view), the models'
// detail levels and the sun's shadows.
extern int32_t g_MainViewFlag;
extern int32_t g_ModelDetailLevels;
extern int32_t g_ShadowsEnabled;
