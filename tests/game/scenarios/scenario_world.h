// The set-up the scenarios share: a small open world of their own with two
// sides of one race that are enemies of each other and that no game slot
// knows. While a scene lives, units stand still and are not the game's,
// the headless services serve the engine's part, and the weapons' and
// buildings' statistics are the game's again once it goes. Objects made
// through the scene are removed and released with it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "tests/game/scenarios/scenario_services.h"
#include "game/objects/object_creation.h"
#include "game/players/game_player.h"
#include "game/weapons/weapons.h"

class CScenarioWorld {
 public:
  CScenarioWorld(const char* name, int32_t size, int32_t ground, int32_t race);
  ~CScenarioWorld();
  CScenarioWorld(const CScenarioWorld&) = delete;
  CScenarioWorld& operator=(const CScenarioWorld&) = delete;

  CWorld& World() { return m_world; }
  int32_t Ground() const { return m_ground; }
  // Null when the world took no player.
  CPlayer* Own() const { return m_own; }
  CPlayer* Enemy() const { return m_enemy; }

  // An object of the record for the owner at full hit points, held by the
  // scene; null when the record makes no T.
  template <class T>
  T* Make(ParamID id, CPlayer* owner) {
    CStoreable* made = CreateObjectForPlayer(id, owner, -1, 0);
    T* o = dynamic_cast<T*>(made);
    if (!o) {
      if (made) made->Release();
      return nullptr;
    }
    m_held.push_back(o);
    o->m_nHP = o->GetMaxHP();
    return o;
  }
  // On the cell's centre at height z, seen by everyone.
  void PlaceAt(CStoreable* o, int32_t cx, int32_t cy, int32_t z);

 private:
  // Restores the statistics last, after everything else went.
  struct KeptStatistics {
    CWeaponStatistics weapons = GetWeaponStatistics();
    CBuildingStatistics buildings = GetBuildingStatistics();
    ~KeptStatistics() {
      GetWeaponStatistics() = weapons;
      GetBuildingStatistics() = buildings;
    }
  };
  KeptStatistics m_statistics;
  CScenarioUnitHooks m_unitHooks;
  CHeadlessScenarioServices m_headless;
  CWorld m_world;
  CGamePlayer m_ownSide, m_enemySide;
  CPlayer* m_own = nullptr;
  CPlayer* m_enemy = nullptr;
  int32_t m_ground = 0;
  std::vector<CGameObject*> m_held;
};
