// The enemy search as a walk over the players' lists: the answer the grid
// search must give (tests) and the baseline it is measured against (bench).
#pragma once

#include <climits>
#include <cstdint>

#include "game/ai/ai_commander.h"
#include "game/ai/ai_platoon.h"
#include "game/objects/param_database.h"
#include "game/objects/record_columns.h"
#include "game/world/world.h"

// The search as it was: every listed live object on the grid of the
// players in mask, in list order, the first of the nearest kept.
inline CStoreable* ListedNearest(CWorld* w, uint16_t mask, int32_t x, int32_t y, int32_t radius, uint32_t filter = 0,
                                 uint32_t weaponFilter = 0) {
  CStoreable* best = nullptr;
  int32_t bestDistance = INT_MAX;
  for (int32_t i = 0; i < 16; ++i) {
    CPlayer* p = w->m_arrPlayers[i];
    if (!p || !(mask & (1u << i))) continue;
    for (auto* list : {&p->m_arrUnits, &p->m_arrBuildings})
      for (CActive* o : *list) {
        if (!o || !(o->m_nFlags & OBJ_LIVE) || o->m_nHP <= 0 || !(o->m_nFlags & OBJ_ON_GRID)) continue;
        const int32_t d = AIDistance(x, y, o->CellX(), o->CellY());
        if (d > radius || d >= bestDistance) continue;
        if (filter & kAIFilterArmed) {
          CGameObject* wpn = CAIPlatoonCommander::GetUsableWeapon(o, true);
          if (!wpn) continue;
          const int32_t hits = GetParamInt(wpn->m_nParamID, RV_CANNON_TARGETS);
          if ((weaponFilter & kAIWeaponAir) && !(hits & 0x2)) continue;
          if ((weaponFilter & kAIWeaponGround) && !(hits & 0x1)) continue;
        }
        best = o, bestDistance = d;
      }
  }
  return best;
}
