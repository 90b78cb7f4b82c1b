/*
 * Builds a flat world with two hostile sides and takes it down in order: objects leave the grid,
 * links and references go, then the sides leave.
 */
#include "tests/game/scenarios/scenario_world.h"

#include "game/players/player.h"

CScenarioWorld::CScenarioWorld(const char* name, int32_t size, int32_t ground, int32_t race) : m_ground(ground) {
  MakeScenarioWorld(&m_world, name, size, ground);
  m_ownSide.Setup(1, race, 0, 0, CWString(), 1, -1);
  m_enemySide.Setup(2, race, 0, 0, CWString(), 1, -1);
  // Bits stand for side numbers: 1u << 2 names side 2 as the enemy of side 1.
  m_ownSide.m_dwEnemies = 1u << 2;
  m_enemySide.m_dwEnemies = 1u << 1;
  m_own = m_ownSide.CreatePlayerInWorld(&m_world, 0, "", 1, 0);
  m_enemy = m_enemySide.CreatePlayerInWorld(&m_world, 0, "", 1, 0);
}

CScenarioWorld::~CScenarioWorld() {
  for (CGameObject* o : m_held)
    if (auto* s = dynamic_cast<CStoreable*>(o); s && (s->m_nFlags & OBJ_ON_GRID)) s->Remove(1);
  // A second pass, so no object is released before the held ones are off the grid.
  for (CGameObject* o : m_held) {
    o->ReleaseLinks();
    o->Release();
  }
  m_ownSide.LeaveWorld(0);
  m_enemySide.LeaveWorld(0);
}

void CScenarioWorld::PlaceAt(CStoreable* o, int32_t cx, int32_t cy, int32_t z) {
  const CPosition p{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128),
                    static_cast<uint16_t>(z)};
  o->CreatePosition(&m_world, p, CDirection{}, 0, 0, 0);
  o->SetSeenMask(0xFFFF);
}
