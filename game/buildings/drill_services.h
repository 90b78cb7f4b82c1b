// The drills' own worlds stay away from the engine: while one of these
// lives, the headless services take their terrain, models, sounds and
// minimap, and no load stage is reported; the services come back when it
// goes.
#pragma once

#include "game/objects/game_services.h"
#include "game/world/world_services.h"

class CHeadlessDrillServices {
 public:
  CHeadlessDrillServices() : m_game(GetGameServices()), m_world(GetWorldServices()), m_hooks(GetWorldHooks()) {
    CGameServices headless = m_game;
    headless.visual = nullptr, headless.sound = nullptr, headless.minimap = nullptr;
    SetGameServices(headless);
    CWorldServices quiet = m_world;
    quiet.level = nullptr;
    SetWorldServices(quiet);
    CWorldHooks hooks = m_hooks;
    hooks.reportLoadStage = nullptr;
    SetWorldHooks(hooks);
  }
  ~CHeadlessDrillServices() {
    SetWorldHooks(m_hooks);
    SetWorldServices(m_world);
    SetGameServices(m_game);
  }
  CHeadlessDrillServices(const CHeadlessDrillServices&) = delete;
  CHeadlessDrillServices& operator=(const CHeadlessDrillServices&) = delete;

 private:
  const CGameServices m_game;
  const CWorldServices m_world;
  const CWorldHooks m_hooks;
};
