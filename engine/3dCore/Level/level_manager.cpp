/*
 * Owns the one level manager and passes the engine's calls to its current level, or on to that
 * level's terrain or atmosphere. LevelManagerCreate also points the entity hooks at functions
 * defined here, and LevelManagerDestroy clears them again. A manager can be without a level, so
 * the forwarding functions test for null before they forward. Those that go through CheckedLevel
 * report a missing manager, while those that use LevelGetCurrent mostly stay quiet.
 */
#include "engine/3dCore/Level/level_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/3dCore/Entity/entity_camera.h"
#include "engine/Math/det_math.h"
#include "engine/Misc/error.h"

namespace level_manager_cpp {

c_LEVEL_MANAGER* g_manager = nullptr;

void InstallEntityHooks(bool on) {
  if (!on) {
    g_EntityLevelHooks = EntityLevelHooks{};
    return;
  }
  g_EntityLevelHooks.addEntity = LevelAddEntity;
  g_EntityLevelHooks.removeEntity = LevelRemoveEntity;
  g_EntityLevelHooks.markVisible = LevelMarkEntityVisible;
}

// The manager, reported when missing.
c_LEVEL_MANAGER* Checked() {
  if (!g_manager) ReportError(nullptr);
  return g_manager;
}

// Reports only a missing manager; a manager that has no level gives null without a report.
c_LEVEL* CheckedLevel() {
  c_LEVEL_MANAGER* m = Checked();
  return m ? m->m_level : nullptr;
}

void FreeLevel(c_LEVEL_MANAGER* m) {
  // The pointer is cleared after the delete, so a call made from the level's destructor still
  // finds that level through LevelGetCurrent.
  delete m->m_level;
  m->m_level = nullptr;
}

void UpdateTrails() {
  if (g_LevelPartHooks.updateTrails) g_LevelPartHooks.updateTrails();
}

}  // namespace level_manager_cpp

using level_manager_cpp::CheckedLevel;

c_LEVEL_MANAGER* LevelManagerGet() { return level_manager_cpp::g_manager; }

c_LEVEL* LevelGetCurrent() { return level_manager_cpp::g_manager ? level_manager_cpp::g_manager->m_level : nullptr; }

// The lambdas look the level up when they are called, so one installation serves through level
// changes, and a device loss without a level does nothing.
void LevelInstallDeviceServices() {
  g_D3DServices.levelInvalidate = [] {
    if (c_LEVEL* level = LevelGetCurrent()) level->OnLostDevice();
  };
  g_D3DServices.levelRestore = [] {
    if (c_LEVEL* level = LevelGetCurrent()) level->OnResetDevice();
  };
}

// Destroys an existing manager first, so a second call starts over with default values and no
// level.
void LevelManagerCreate() {
  LevelManagerDestroy();
  level_manager_cpp::g_manager = new c_LEVEL_MANAGER;
  level_manager_cpp::InstallEntityHooks(true);
}

// c_LEVEL_MANAGER has no destructor that frees its level, so the level goes first. The manager and
// the entity hooks stay in place meanwhile, so entity removals during the level's destruction
// still get through.
void LevelManagerDestroy() {
  c_LEVEL_MANAGER* m = level_manager_cpp::g_manager;
  if (!m) return;
  level_manager_cpp::FreeLevel(m);
  delete m;
  level_manager_cpp::g_manager = nullptr;
  level_manager_cpp::InstallEntityHooks(false);
}

// The old level is deleted before the new one is made, so m_level is null while the c_LEVEL
// constructor runs. It is set before CreateAtmosphere and Update, so that code they call can find
// the new level.
void LevelManagerNewLevel(const char* name) {
  c_LEVEL_MANAGER* m = level_manager_cpp::Checked();
  if (!m) return;
  level_manager_cpp::FreeLevel(m);
  m->m_level = new c_LEVEL;
  m->m_level->CreateAtmosphere(name);
  m->m_level->Update(0);
  level_manager_cpp::UpdateTrails();
}

void LevelManagerDeleteLevel() {
  if (level_manager_cpp::g_manager) level_manager_cpp::FreeLevel(level_manager_cpp::g_manager);
}

void LevelAddEntity(c_ENTITY* entity) {
  if (c_LEVEL* l = CheckedLevel()) l->AddEntity(entity);
}

void LevelRemoveEntity(c_ENTITY* entity) {
  if (c_LEVEL* l = CheckedLevel()) l->RemoveEntity(entity);
}

// Unlike the add and remove calls, this reports a missing level as well as a missing manager.
void LevelMarkEntityVisible(c_ENTITY* entity) {
  c_LEVEL* l = LevelGetCurrent();
  if (!l) {
    ReportError(nullptr);
    return;
  }
  l->AddVisible(entity);
}

void LevelSetCamera(c_ENTITY_CAMERA* camera) {
  if (c_LEVEL* l = CheckedLevel()) l->SetCamera(camera);
}

void LevelPrepareFrame(int32_t full) {
  if (c_LEVEL* l = CheckedLevel()) l->PrepareVisibleList(full);
}

// The camera is updated ahead of the level, whose update then runs with this frame's camera.
// Trails are updated even when there is no level.
void LevelUpdateFrame(int32_t value) {
  c_LEVEL* l = LevelGetCurrent();
  if (l && l->GetCamera()) l->GetCamera()->Update();
  if (l) l->Update(value);
  level_manager_cpp::UpdateTrails();
}

void LevelRender() {
  if (c_LEVEL* l = CheckedLevel()) l->Render();
}

c_ENTITY* LevelPickEntity(const c_RAY& ray, float* distance) {
  c_LEVEL* l = CheckedLevel();
  return l ? l->PickEntity(ray, distance) : nullptr;
}

int32_t LevelTodoQuery(int32_t a, int32_t b, int32_t c, int32_t d) {
  c_LEVEL* l = CheckedLevel();
  return l ? l->TodoQuery(a, b, c, d) : 0;
}

void LevelSetFogRange(float start, float end) {
  c_LEVEL* l = CheckedLevel();
  if (!l) return;
  if (start < 0.0f) {
    l->SetFogRange(start, end);
    return;
  }
  // Full scale is 500 and larger values are capped there. With a view distance of 1000, start 100
  // and end 400 become the fractions 0.2 and 0.8, hence 200 and 800.
  const float s = std::fmin(start * 0.002f, 1.0f);
  const float e = std::fmin(end * 0.002f, 1.0f);
  // Keeps the start fraction below the end: 500 and 500 give 0.995 and 1.0.
  const float startFraction = s < e ? s : e - 0.005f;
  l->SetFogRange(g_ViewDistance * startFraction, g_ViewDistance * e);
}

void LevelSetAtmosphereEnabled(int32_t enabled) {
  if (c_LEVEL* l = CheckedLevel()) l->SetAtmosphereEnabled(enabled);
}

void LevelSetSunDirection(float angleA, float angleB, int32_t) {
  c_LEVEL_MANAGER* m = level_manager_cpp::g_manager;
  if (!m) return;
  constexpr float kTwoPi = 6.2831855f;
  const float a = angleA * (1.0f / 255.0f) * kTwoPi;
  const float b = angleB * (1.0f / 255.0f) * kTwoPi;
  // With angleB 0, an angleA of 0 gives (0, -1, 0) and 63.75, a quarter turn, gives about (1, 0,
  // 0). The squares of the three parts sum to 1, so Normalize3 only takes out rounding error.
  const float x = DetMath::Sin(a) * DetMath::Cos(b);
  const float y = -(DetMath::Cos(a) * DetMath::Cos(b));
  c_VECTOR4 d = Vec4(x, y, DetMath::Sin(b));
  d.Normalize3(d);
  if (m->m_level && m->m_level->GetAtmosphere()) m->m_level->GetAtmosphere()->SetSunDirection(d);
  // Stored even without a level or atmosphere to receive the direction.
  m->m_sunAngleA = -DetMath::Atan2(y, 1.0f);
  m->m_sunAngleB = -DetMath::Atan2(x, 1.0f);
}

void LevelSetSkyValue1(float value) {
  if (level_manager_cpp::g_manager) level_manager_cpp::g_manager->m_skyValue1 = value;
}

void LevelSetSkyValue2(float value) {
  if (level_manager_cpp::g_manager) level_manager_cpp::g_manager->m_skyValue2 = value;
}

int32_t LevelSetSkyColours(const c_VECTOR4& first, const c_VECTOR4& second) {
  c_LEVEL* l = CheckedLevel();
  if (!l || !l->GetAtmosphere()) return 0;
  l->GetAtmosphere()->SetSkyVectors(first, second);
  return 1;
}

namespace level_manager_cpp {
c_LEVEL_ATMOSPHERE* CheckedAtmosphere() {
  c_LEVEL* l = CheckedLevel();
  return l ? l->GetAtmosphere() : nullptr;
}
}  // namespace level_manager_cpp

void LevelSetAtmosphereTexture(const char* name) {
  c_LEVEL* l = LevelGetCurrent();
  if (c_LEVEL_ATMOSPHERE* a = l ? l->GetAtmosphere() : nullptr) a->SetAtmosphereTexture(name);
}

void LevelCreateSky(const char* name) {
  if (c_LEVEL_ATMOSPHERE* a = level_manager_cpp::CheckedAtmosphere()) a->CreateSky(name);
}

void LevelCreateSkyFromNames(const char* const* names, int32_t count) {
  if (c_LEVEL_ATMOSPHERE* a = level_manager_cpp::CheckedAtmosphere()) a->CreateSky(count > 0 ? names : nullptr, count);
}

// The count is cut to the list's size, so asking for 5 names from a list of 3 passes 3. The
// pointer array lasts only until this function returns.
void LevelCreateSkyFromList(const CStringList* list, int32_t count) {
  std::vector<const char*> names;
  const int32_t n = list ? std::min(count, list->GetSize()) : 0;
  for (int32_t i = 0; i < n; ++i) names.push_back((*list)[i].c_str());
  LevelCreateSkyFromNames(names.data(), n);
}

void LevelSetSkyTextures(const char* first, const char* second) {
  if (c_LEVEL_ATMOSPHERE* a = level_manager_cpp::CheckedAtmosphere()) a->SetSkyTextures(first, second);
}

void LevelSetSkyTextures2(const char* first, const char* second) {
  if (c_LEVEL_ATMOSPHERE* a = level_manager_cpp::CheckedAtmosphere()) a->SetSkyTextures2(first, second);
}

void LevelMarkTerrainDirty() {
  c_LEVEL* l = level_manager_cpp::g_manager ? level_manager_cpp::g_manager->m_level : nullptr;
  if (c_LEVEL_TERRAIN* t = l ? l->GetTerrain() : nullptr) t->MarkBorderLineDirty();
}

// Text after the number is ignored, so "1 x" passes 1, while "on" or null returns 0 and changes
// nothing. A result of 1 means the number was read, even if no level received it.
int32_t LevelAtmosphereEnabledCommand(const char* text) {
  int32_t value = 0;
  if (!text || std::sscanf(text, "%d", &value) != 1) return 0;
  LevelSetAtmosphereEnabled(value);
  return 1;
}

namespace level_manager_cpp {
// Null without a manager, level or terrain, and silent in each case, so the water calls that use
// it are then dropped.
c_LEVEL_TERRAIN* CurrentTerrain() {
  c_LEVEL* l = LevelGetCurrent();
  return l ? l->GetTerrain() : nullptr;
}
}  // namespace level_manager_cpp

void LevelSetWater(int32_t x, int32_t y, uint16_t height, const char* texture1, const char* texture2, float r, float g,
                   float b, float a, int32_t fumeDepth, int32_t absoluteColour, const c_WATER_PARAMS* params,
                   int32_t lava, int32_t reflective) {
  if (c_LEVEL* l = LevelGetCurrent())
    l->SetWater(x, y, height, texture1, texture2, r, g, b, a, fumeDepth, absoluteColour, params, lava, reflective);
}

void LevelRemoveWater(int32_t x, int32_t y) {
  if (c_LEVEL_TERRAIN* t = level_manager_cpp::CurrentTerrain()) t->RemoveCellWater(x, y);
}

void LevelSetWaterHeight(int32_t x, int32_t y, uint16_t height) {
  if (c_LEVEL_TERRAIN* t = level_manager_cpp::CurrentTerrain()) t->SetCellWaterHeight(x, y, height);
}

int32_t LevelHasWater(int32_t x, int32_t y) {
  c_LEVEL_TERRAIN* t = level_manager_cpp::CurrentTerrain();
  return t ? t->HasCellWater(x, y) : 0;
}

void LevelSetWaterColours(int32_t x, int32_t y, float r, float g, float b, float a, int32_t fumeDepth,
                          int32_t absoluteColour, int32_t rainRipples) {
  if (c_LEVEL* l = LevelGetCurrent()) l->SetWaterColours(x, y, r, g, b, a, fumeDepth, absoluteColour, rainRipples);
}

void LevelSetWaterKind(int32_t x, int32_t y, int32_t lava, int32_t reflective, const char* texture1,
                       const char* texture2) {
  if (c_LEVEL_TERRAIN* t = level_manager_cpp::CurrentTerrain()) t->SetCellWaterKind(x, y, lava, reflective, texture1, texture2);
}

void LevelSetWaterParameters(int32_t x, int32_t y, const c_WATER_PARAMS& params) {
  if (c_LEVEL_TERRAIN* t = level_manager_cpp::CurrentTerrain()) t->SetCellWaterParameters(x, y, params);
}
