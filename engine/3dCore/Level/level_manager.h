// The engine's single entry point to the current level. Callers never hold a
// level: these functions find the manager, check it and forward to its level.
#pragma once

#include <cstdint>

#include "engine/3dCore/Level/level.h"
#include "engine/Misc/containers.h"

class c_LEVEL_MANAGER {
 public:
  float m_sunAngleA = 0.0f;
  float m_sunAngleB = 0.0f;
  float m_skyValue1 = 1.0f;
  float m_skyValue2 = 1.0f;
  c_VECTOR4 m_skyVector1{0, 0, 0, 0};
  c_VECTOR4 m_skyVector2{0, 0, 0, 0};
  c_LEVEL* m_level = nullptr;
};

// The manager, or none before LevelManagerCreate and after LevelManagerDestroy.
c_LEVEL_MANAGER* LevelManagerGet();
void LevelManagerCreate();
void LevelManagerDestroy();
void LevelManagerNewLevel(const char* name);
void LevelManagerDeleteLevel();
c_LEVEL* LevelGetCurrent();
// The device object's entries for the current level: its terrain and
// atmosphere release their default-pool objects on a device loss and make
// them again after the reset.
void LevelInstallDeviceServices();

void LevelAddEntity(c_ENTITY* entity);
void LevelRemoveEntity(c_ENTITY* entity);
void LevelMarkEntityVisible(c_ENTITY* entity);
void LevelSetCamera(c_ENTITY_CAMERA* camera);
void LevelPrepareFrame(int32_t full);
void LevelUpdateFrame(int32_t value);
void LevelRender();
c_ENTITY* LevelPickEntity(const c_RAY& ray, float* distance);
int32_t LevelTodoQuery(int32_t a, int32_t b, int32_t c, int32_t d);

// start and end in 1/500 of the view distance; a negative start switches the
// fog range off.
void LevelSetFogRange(float start, float end);
void LevelSetAtmosphereEnabled(int32_t enabled);
// Angles in 1/255 of a full turn.
void LevelSetSunDirection(float angleA, float angleB, int32_t unused);
void LevelSetSkyValue1(float value);
void LevelSetSkyValue2(float value);
// The sky's cloud colours, through the atmosphere to the sky object; 0
// without a level or atmosphere.
int32_t LevelSetSkyColours(const c_VECTOR4& first, const c_VECTOR4& second);
// The atmosphere's animated texture by name; none removes it.
void LevelSetAtmosphereTexture(const char* name);
// A new sky from one texture name, or from a list of names; none (or no
// names) only removes the sky.
void LevelCreateSky(const char* name);
void LevelCreateSkyFromNames(const char* const* names, int32_t count);
// The same from the first `count` names of a string list (null or 0: no sky).
void LevelCreateSkyFromList(const CStringList* list, int32_t count);
// The sky's two pairs of texture names (sun and moon, and their second forms).
void LevelSetSkyTextures(const char* first, const char* second);
void LevelSetSkyTextures2(const char* first, const char* second);
// Console callback: the terrain's border-line map is drawn again.
void LevelMarkTerrainDirty();
// Console command: "%d" to LevelSetAtmosphereEnabled; 1 when read.
int32_t LevelAtmosphereEnabledCommand(const char* text);

// Water surfaces of terrain cells (column, row), forwarded to the current
// level's terrain; nothing (0 for LevelHasWater) without level or terrain.
void LevelSetWater(int32_t x, int32_t y, uint16_t height, const char* texture1, const char* texture2, float r, float g,
                   float b, float a, int32_t fumeDepth, int32_t absoluteColour, const c_WATER_PARAMS* params,
                   int32_t lava, int32_t reflective);
void LevelRemoveWater(int32_t x, int32_t y);
void LevelSetWaterHeight(int32_t x, int32_t y, uint16_t height);
int32_t LevelHasWater(int32_t x, int32_t y);
void LevelSetWaterColours(int32_t x, int32_t y, float r, float g, float b, float a, int32_t fumeDepth,
                          int32_t absoluteColour, int32_t rainRipples);
void LevelSetWaterKind(int32_t x, int32_t y, int32_t lava, int32_t reflective, const char* texture1,
                       const char* texture2);
void LevelSetWaterParameters(int32_t x, int32_t y, const c_WATER_PARAMS& params);
