// Platoon service work: transporters fetching soldiers home, and combat
// platoons far from home claiming a resource spot with a tower.
#include <algorithm>
#include <climits>

#include "game/ai/ai_base.h"
#include "game/ai/ai_commander.h"
#include "game/ai/ai_harvest.h"
#include "game/ai/ai_platoon.h"
#include "game/ai/ai_player.h"
#include "game/objects/class_id.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "game/units/transporter.h"
#include "game/world/world.h"

namespace ai_platoon_service {

constexpr int32_t kNearHome = 25;

CCommand* MakeOrder(uint16_t type, int32_t cx, int32_t cy, CStoreable* target) {
  CCommand* c = new CCommand(type);
  if (!c) return nullptr;
  c->m_nValues[0] = static_cast<uint16_t>(std::clamp(cx, 0, 255) * 256);
  c->m_nValues[1] = static_cast<uint16_t>(std::clamp(cy, 0, 255) * 256);
  if (target) c->SetTarget(target);
  return c;
}

}  // namespace ai_platoon_service

// Idle transporters with passengers bring them home and let them out there;
// the last idle empty one fetches soldiers standing far from home.
void CAIPlatoon::StepTransport() {
  CAIPlayer* ai = GetAI();
  CPlayer* p = GetPlayer();
  if (!(m_dwKinds & eTransporter) || !ai || !p) return;
  const int32_t me = ai->GetPlayerNumber();
  int32_t lx = 0, ly = 0;
  GetCell(&lx, &ly);
  CTransporter* free = nullptr;
  CAIMemberWalk walk(this);
  while (CActive* m = walk.Next()) {
    auto* t = dynamic_cast<CTransporter*>(m);
    if (!t || t->m_pCommand) continue;
    if (!t->HasPassengers()) {
      free = t;
      continue;
    }
    SetState(eStateTransportUnits);
    CCommand* c = nullptr;
    if (ai->GetDistanceToPlayerStart(me, lx, ly) <= ai_platoon_service::kNearHome) {
      c = new CCommand(eCommandLandAndExitTransportedCrew);
    } else {
      int32_t x = 0, y = 0;
      BestBasePlace(&x, &y);
      c = ai_platoon_service::MakeOrder(eCommandMove, x, y, nullptr);
    }
    if (!c) return;
    t->StartCommand(c, 0, 0);
    c->Release();
    ++GetAIArmyActivity().nTransports;
  }
  if (!free) return;
  for (CActive* u : std::vector<CActive*>(p->m_arrUnits)) {
    if (!IsLiveObject(u) || !IsClassOf(u->GetClassID(), 0x202025) || u->m_pCommand) continue;
    if (ai->GetDistanceToPlayerStart(me, u->CellX(), u->CellY()) <= ai_platoon_service::kNearHome) continue;
    SetState(eStateTransportUnits);
    CCommand* c = ai_platoon_service::MakeOrder(eCommandMoveAndLandToEnterTransportedCrew, u->CellX(), u->CellY(), u);
    if (!c) return;
    free->StartCommand(c, 0, 0);
    c->Release();
    ++GetAIArmyActivity().nTransports;
  }
}

// A combat platoon standing by a known resource source well away from home
// and from its friends, with no enemy or neutral near and no tower of its
// own close, has a tower built there, with power and a refinery as needed.
void CAIPlatoon::StepTakeOverResources() {
  CAIPlayer* ai = GetAI();
  CPlayer* p = GetPlayer();
  CAIPlatoonCommander* c = GetCommander();
  if (!ai || !p || !c || !ai->m_pBase || !ai->m_pHarvest || !IsCombat()) return;
  if (!ai->HasOption(eAIControlHarvest | eAIControlMoveMines)) return;
  CAIBaseBuilder* base = ai->m_pBase;
  if (base->GetPlace(AI_RESEARCH_CENTER) && base->CountOfType(AI_RESEARCH_CENTER, true, false) < 2) return;
  if (p->m_arrBuildings.size() + p->m_arrBuildingSites.size() <= 3) return;
  int32_t x = 0, y = 0;
  GetCell(&x, &y);
  const int32_t me = ai->GetPlayerNumber();
  const int32_t home = ai->GetDistanceToPlayerStart(me, x, y);
  if (home > 100 || home <= ai_platoon_service::kNearHome || ai->GetMinDistanceToFriends(x, y) <= ai_platoon_service::kNearHome) return;
  if (!base->GetPlace(AI_DEFENCE_TOWER) || base->GetPlace(AI_MAIN_BASE_BUILDING)) return;
  if (c->FindEnemyNear(c->EnemyMask(), x, y, 15, kAIFilterArmed, 0)) return;
  if (const uint16_t neutral = ai->NeutralMask(); neutral && c->FindEnemyNear(neutral, x, y, 10, 0, 0)) return;
  if (base->DistanceToType(AI_DEFENCE_TOWER, x, y, 0) < 16) return;
  if (!ai->m_pHarvest->IsSourceWithin(x, y, 5)) return;
  base->BuildTypeNear(AI_DEFENCE_TOWER, x, y, 10);
  ++GetAIArmyActivity().nTakeOvers;
  if (const CAIBuildPlace* plant = base->GetPlace(AI_POWER_PLANT);
      plant && plant->RecordInt(BV_RANGE) < 50 && base->DistanceToType(AI_POWER_PLANT, x, y, 0) > 15)
    base->BuildTypeNear(AI_POWER_PLANT, x + 3, y - 3, 10);
  if (ai->m_pHarvest->GetHarvestingCapacity() < ai->m_pHarvest->m_nMaxHarvestingObjects &&
      base->GetPlace(AI_RESOURCE_REFINERY) && base->CountOfType(AI_RESOURCE_REFINERY, false, true) <= 0 &&
      ai->m_pHarvest->CountRefineriesAround(x, y, 20) == 0)
    base->BuildTypeNear(AI_RESOURCE_REFINERY, x, y, 10);
}

// The laser unit runs at the object from where it stands; the order's second
// point lies beyond the object on the first side (straight ways first) where
// something stands 4 cells off, a laser range away (0.7 of it diagonally).
void CAIPlatoon::LaserAttack(CStoreable* object) {
  CActive* l = Leader();
  CPlayer* p = GetPlayer();
  CWorld* w = p ? p->GetWorld() : nullptr;
  if (!object || !l || !w || !IsClassOf(l->GetClassID(), 0x4002025)) return;
  SetState(eStateAttackEnemy);
  OrderSelf(eCommandBeginRecord, 0, 0, 0, nullptr);
  static const int32_t kWays[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  const int32_t ox = object->CellX(), oy = object->CellY(), range = l->RecordInt(RV_LASER_UNIT_RANGE);
  int32_t sx = ox, sy = oy;
  for (int32_t k = 0; k < 8; ++k) {
    const int32_t x = ox + 4 * kWays[k][0], y = oy + 4 * kWays[k][1];
    if (x < 0 || y < 0 || x >= w->GetWidthInCells() || y >= w->GetHeightInCells()) continue;
    const uint8_t* taken = w->OccupancyAt(x, y);
    if (!taken || !(*taken & 0x1)) continue;
    const int32_t s = k < 4 ? range : range * 7 / 10;
    sx = ox + kWays[k][0] * s, sy = oy + kWays[k][1] * s;
    break;
  }
  CCommand* run = ai_platoon_service::MakeOrder(eCommandLaserAttack, ox, oy, nullptr);
  if (!run) return;
  run->m_nValues[2] = static_cast<uint16_t>(std::clamp(sx, 0, 255) * 256);
  run->m_nValues[3] = static_cast<uint16_t>(std::clamp(sy, 0, 255) * 256);
  SetCommand(run, 0, 0, 0);
  run->Release();
  OrderSelf(eCommandEndRecord, 0, 0, 0, nullptr);
  RunRecordedList();
  ++GetAIArmyActivity().nLaserAttacks;
}
