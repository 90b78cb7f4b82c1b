// The scenarios' own worlds stay away from the engine: while one of these
// lives, the headless services take their terrain, models, sounds and
// minimap, no load stage is reported, and the random streams and the
// object numbers are the scenario's own, as a new game's; the services and
// the game's streams come back when it goes.
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine/Misc/int_math.h"
#include "game/objects/game_services.h"
#include "game/objects/model_desc.h"
#include "game/objects/object_numbering.h"
#include "game/units/unit.h"
#include "game/world/world.h"
#include "game/world/world_services.h"

// A scenario builds its world without a game start, which would seed the
// streams: it draws from streams as a new process has them, whatever an
// earlier scenario or game drew, and leaves the game's streams as they were.
class CScenarioRandomStreams {
 public:
  CScenarioRandomStreams() {
    std::copy(g_RandomStreams, g_RandomStreams + kRandomStreamCount, m_saved);
    ResetRandomStreams();
  }
  ~CScenarioRandomStreams() { std::copy(m_saved, m_saved + kRandomStreamCount, g_RandomStreams); }
  CScenarioRandomStreams(const CScenarioRandomStreams&) = delete;
  CScenarioRandomStreams& operator=(const CScenarioRandomStreams&) = delete;

 private:
  uint32_t m_saved[kRandomStreamCount];
};

class CHeadlessScenarioServices {
 public:
  CHeadlessScenarioServices() : m_game(GetGameServices()), m_world(GetWorldServices()), m_hooks(GetWorldHooks()) {
    CGameServices headless = m_game;
    headless.visual = nullptr, headless.sound = nullptr, headless.minimap = nullptr;
    headless.net = &m_numbering;
    SetGameServices(headless);
    CWorldServices quiet = m_world;
    quiet.level = nullptr;
    SetWorldServices(quiet);
    CWorldHooks hooks = m_hooks;
    hooks.reportLoadStage = nullptr;
    SetWorldHooks(hooks);
  }
  ~CHeadlessScenarioServices() {
    SetWorldHooks(m_hooks);
    SetWorldServices(m_world);
    SetGameServices(m_game);
  }
  CHeadlessScenarioServices(const CHeadlessScenarioServices&) = delete;
  CHeadlessScenarioServices& operator=(const CHeadlessScenarioServices&) = delete;

 private:
  const CGameServices m_game;
  const CWorldServices m_world;
  const CWorldHooks m_hooks;
  const CScenarioRandomStreams m_streams;
  // Numbers from 1 for the scenario's objects; the game's numbering keeps
  // its counter.
  CObjectNumbering m_numbering;
};

// While one of these lives, units stand still (no movement controllers,
// unless kept) and are not the game's (no registration with the session).
class CScenarioUnitHooks {
 public:
  explicit CScenarioUnitHooks(bool keepControllers = false) : m_saved(GetUnitHooks()) {
    CUnitHooks& hooks = GetUnitHooks();
    if (!keepControllers) hooks.createController = nullptr;
    hooks.registerUnit = nullptr;
    hooks.unitKilled = nullptr;
  }
  ~CScenarioUnitHooks() { GetUnitHooks() = m_saved; }
  CScenarioUnitHooks(const CScenarioUnitHooks&) = delete;
  CScenarioUnitHooks& operator=(const CScenarioUnitHooks&) = delete;

 private:
  const CUnitHooks m_saved;
};

// A scenario's own open size x size world, its ground at `ground` everywhere.
inline void MakeScenarioWorld(CWorld* world, const char* name, int32_t size, int32_t ground) {
  world->Create(name, size, size, 0);
  world->SetGameRect(CRect32{0, 0, size, size});
  for (int32_t sy = 0; sy < world->m_arrAltitudesEx.SizeY(); ++sy)
    for (int32_t sx = 0; sx < world->m_arrAltitudesEx.SizeX(); ++sx) world->m_arrAltitudesEx.At(sx, sy) = ground;
  for (int32_t y = 0; y < size; ++y)
    for (int32_t x = 0; x < size; ++x) world->m_arrTerrainBits.At(x, y) = 0;
}

// A box of the given half width and height, without a footprint.
inline CModelDesc ScenarioBoxModel(int32_t extent, int32_t height) {
  CModelDesc m;
  m.nLeft = -extent, m.nRight = extent, m.nFront = extent, m.nBack = -extent;
  m.nHeight = height;
  BuildModelPatterns(&m);
  return m;
}
