// What the level needs of its terrain and atmosphere, and the renderer calls
// it makes. The terrain, atmosphere and renderer libraries fill these in;
// until then a level has neither part and renders nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Math/matrix.h"

class c_ENTITY;
class c_ENTITY_CAMERA;
class c_TERRAIN_MARK_MESH;
class D3DTexture;
class IDirect3DTexture9;

class c_LEVEL_TERRAIN {
 public:
  virtual ~c_LEVEL_TERRAIN() = default;
  virtual void PrepareFrame() = 0;
  virtual c_AABB& GetShadowBounds(c_AABB& out, const c_MATRIX& viewProjection) = 0;
  virtual void OnLostDevice() = 0;
  virtual void OnResetDevice() = 0;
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
};
extern LevelRendererHooks g_LevelRendererHooks;

// Makers of the level's parts and the trails' per-frame update.
struct LevelPartHooks {
  c_LEVEL_ATMOSPHERE* (*createAtmosphere)(const char* levelName);
  void (*updateTrails)();
};
extern LevelPartHooks g_LevelPartHooks;

// Program-wide switches an off-screen view turns off while it renders: the
// main-view flag (the fog map is drawn only in the main view), the models'
// detail levels and the sun's shadows.
extern int32_t g_MainViewFlag;
extern int32_t g_ModelDetailLevels;
extern int32_t g_ShadowsEnabled;
