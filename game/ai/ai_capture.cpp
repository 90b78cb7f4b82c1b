// Capturing with soldiers and crews for the player's own buildings: the
// commander's capture targets and staging points, the crew homes, and the
// capture platoon's approach and step.
#include <algorithm>
#include <climits>
#include <vector>

#include "game/ai/ai_army_util.h"
#include "game/ai/ai_base.h"
#include "game/ai/ai_commander.h"
#include "game/ai/ai_harvest.h"
#include "game/ai/ai_player.h"
#include "game/buildings/building.h"
#include "game/soldiers/infantry.h"
#include "game/objects/class_id.h"
#include "game/objects/order_types.h"
#include "game/players/player.h"
#include "game/units/unit.h"
#include "game/world/world.h"

using namespace ai_army;

namespace ai_capture {

// Sends soldiers into buildings, the player's own as crew and foreign ones to take them over. The
// commander side fills crew homes from idle or newly ordered soldiers, sees to a capture platoon
// and chooses its targets. The platoon side records the approach and the entering as one order
// list, then StepCapture watches m_pAttackTarget until its owner changes. A captured building is
// emptied first and sold on a later step, after which the platoon takes the next target or goes
// home.
constexpr uint32_t kInfantryClass = 0x202025;

bool IsInfantry(const CStoreable* o) { return o && IsClassOf(o->GetClassID(), kInfantryClass); }

// An order with a target (and no point), given to the object at once.
void GiveOrder(CActive* object, uint16_t type, CStoreable* target) {
  CCommand* c = new CCommand(type);
  if (target) c->SetTarget(target);
  object->SetCommand(c, 0, 0, 0);
  c->Release();
}

}  // namespace ai_capture

using namespace ai_capture;

// --- crews ---------------------------------------------------------------------------------

CBuilding* CAIPlatoonCommander::FindCrewHome(bool firstFit) const {
  // Gives no home while one of the player's infantry is still walking to an entry, so a free place
  // is not promised twice.
  CPlayer* p = GetPlayer();
  if (!p) return nullptr;
  for (CActive* u : p->m_arrUnits)
    if (IsInfantry(u) && u->m_pCommand && u->m_pCommand->m_nType == eCommandMoveCrewInsideObject) return nullptr;
  CBuilding* best = nullptr;
  int32_t bestScore = 0;
  for (CActive* o : p->m_arrBuildings) {
    CBuilding* b = dynamic_cast<CBuilding*>(o);
    if (!b || !IsLiveObject(b) || !IsFinishedObject(b)) continue;
    const int32_t room = b->GetInsideCapacity(), inside = b->GetInsideCount();
    if (room <= 0 || inside >= room) continue;
    // Whole-number percentage less 70, so a building must be more than 70% full to qualify: 3 of 4
    // gives 5, 2 of 4 gives -20 and is passed over. A research centre with room scores 200 even
    // when empty and beats the others, which stay below 30.
    const int32_t score = b->RecordKind() == BUILDING_KIND_RESEARCH_CENTRE ? 200 : inside * 100 / room - 70;
    if (score <= 0) continue;
    // Enough for a caller that needs to know whether a home exists, not which is best.
    if (firstFit) return b;
    if (score > bestScore) best = b, bestScore = score;
  }
  return best;
}

bool CAIPlatoonCommander::SendUnitAsCrew(CActive* unit) {
  CBuilding* home = unit ? FindCrewHome(false) : nullptr;
  if (!home) return false;
  GiveOrder(unit, eCommandMoveCrewInsideObject, home);
  ++GetAIArmyActivity().nCrewsSent;
  return true;
}

// Tries a waiting crew soldier before ordering a new one. The caller's freeCap is lowered for an
// order placed here, so later planning with the same array sees the capacity as taken.
void CAIPlatoonCommander::StepCrewProduction(int32_t freeCap[AI_BUILDING_TYPE_COUNT]) {
  // A crew soldier whose way in the factory's exit order replaced, or whose
  // home went, is sent again once idle.
  for (CActive* u : GetPlayer()->m_arrUnits)
    if (IsInfantry(u) && u->m_nPlatoonValue == kAIPlatoonCrew && !u->m_pCommand && IsOnGrid(u) && IsLiveObject(u)) {
      // One soldier per call is enough, since FindCrewHome offers nothing more while that one is
      // on its way.
      SendUnitAsCrew(u);
      break;
    }
  if (freeCap[AI_INFANTRY_FACTORY] <= 0 || m_pAIPlayer->CountProductionOrders(kAIPlatoonCrew, 0, true) > 0 ||
      !FindCrewHome(true))
    return;
  const ParamID type = SearchBestUnit(eInfantry | eCapturer, 0);
  if (!type || (m_pAIPlayer->m_pHarvest && !m_pAIPlayer->m_pHarvest->CanAffordObjectType(type, false))) return;
  CAIOrder* o = CAIOrder::Create(eCommandAddObjectToProduction, 4);
  if (!o) return;
  o->m_ParamIDs[0] = type;
  o->m_nParam = -1;
  o->m_nValues[2] = static_cast<uint16_t>(AI_INFANTRY_FACTORY);
  // The same value the outstanding-order test above asks for; it keeps a second crew soldier from
  // being ordered while this one is pending.
  o->m_nValues[3] = static_cast<uint16_t>(kAIPlatoonCrew);
  o->m_nKindKey = static_cast<int32_t>(eInfantry | eCapturer);
  m_pAIPlayer->AddAIOrder(o);
  o->Release();
  ++GetAIArmyActivity().nProductionOrders;
  --freeCap[0];
  --freeCap[AI_INFANTRY_FACTORY];
}

// --- capture targets -----------------------------------------------------------------------

void CAIPlatoonCommander::PlanCapturePlatoon(CPlayer* enemy, bool factoryStands) {
  // A capture platoon is asked for when the enemy has at least one live building that can hold
  // soldiers.
  if (!m_pAIPlayer->HasOption(eAIControlCapture) || !(m_dwKinds & eCapturer) || !factoryStands || !enemy) return;
  bool room = false;
  for (CActive* o : enemy->m_arrBuildings) {
    CBuilding* b = dynamic_cast<CBuilding*>(o);
    room = room || (b && IsLiveObject(b) && b->GetInsideCapacity() > 0);
  }
  if (!room) return;
  if (CAIPlatoon* p =
          GetAIPlatoonByType(eInfantry | eCapturer | eUseOffense | eUseDefense, 0, 0, -1, true, true)) {
    p->m_dwFlags |= eHasDefaultTargets;
    p->m_dwFlags &= ~eIsBuildFinished;
  }
}

void CAIPlatoonCommander::StepAttackCaptureBuildings() {
  if (!m_pAIPlayer->HasOption(eAIControlOn | eAIControlAttack | eAIControlCapture) || !(m_dwKinds & eCapturer))
    return;
  CAIPlatoon* p = GetAIPlatoonByType(eCapturer, 0, 0, -1, false, true);
  if (!p || p->m_nState == eStateAttackCapture || !p->IsHalfFull()) return;
  if (CStoreable* t = ChooseCaptureTarget(p)) p->PlanAttackCapture(t);
}

CStoreable* CAIPlatoonCommander::ChooseCaptureTarget(CAIPlatoon* platoon) {
  CInfantry* first = platoon ? dynamic_cast<CInfantry*>(platoon->Leader()) : nullptr;
  CWorld* w = GetWorld();
  if (!first || !w) return nullptr;
  CStoreable* target = nullptr;
  int32_t best = INT_MIN;
  // Main enemy first, then the player in slot 0. Should both be the same, the second pass changes
  // nothing, because an equal score does not replace the best.
  for (CPlayer* owner : {MainEnemy(), w->m_arrPlayers[0]}) {
    if (!owner || owner == GetPlayer()) continue;
    int32_t cursor = -1;
    while (CStoreable* o = GetNextOwnObject(owner, &cursor)) {
      if (o->CellX() == 0 || o->CellY() == 0 || !IsLiveObject(o) || !first->CanEnter(o)) continue;
      int32_t score = 0;
      if (CBuilding* b = dynamic_cast<CBuilding*>(o)) {
        // The platoon needs at least as many members as there are soldiers inside: 4 members may
        // go for a building holding 4, not 5.
        if (b->GetInsideCapacity() <= 0 || platoon->MemberCount() < b->GetInsideCount()) continue;
        score = -3 * b->GetInsideCount();
      } else {
        // Only buildings and empty vehicles are taken by entering.
        const CUnit* u = dynamic_cast<const CUnit*>(o);
        if (!u || u->GetCrew()) continue;
      }
      // Each cell of distance costs 5 and each soldier inside 3, so 2 inside at distance 10 take
      // 56 off the target's value.
      score += GetTargetValue(o) - 5 * platoon->DistanceTo(o);
      if (score <= best) continue;
      int32_t sx = 0, sy = 0;
      // The point itself is dropped; what counts is that one exists. A target without one leaves
      // the best score alone, so a lower-scored target can still win.
      if (FindCaptureStagingPoint(o, &sx, &sy)) best = score, target = o;
    }
  }
  return target;
}

bool CAIPlatoonCommander::FindCaptureStagingPoint(CStoreable* object, int32_t* x, int32_t* y) {
  const int32_t me = m_pAIPlayer->GetPlayerNumber();
  const int32_t ox = object->CellX(), oy = object->CellY();
  // Keeps out corners that lie well behind the target as seen from the player's start: for a
  // target 40 away, a corner must be nearer than 46.
  const int32_t limit = m_pAIPlayer->GetDistanceToPlayerStart(me, ox, oy) + 6;
  static const int32_t kCorners[4][2] = {{5, 5}, {-5, 5}, {5, -5}, {-5, -5}};
  int32_t fewest = INT_MAX, nearest = INT_MAX;
  for (const auto& c : kCorners) {
    const int32_t px = ox + c[0], py = oy + c[1];
    const int32_t d = m_pAIPlayer->GetDistanceToPlayerStart(me, px, py);
    if (d >= limit) continue;
    const int32_t n = CountObjectsAround(nullptr, px, py, true);
    // Fewer objects around wins, and distance to the own start decides ties. x and y stay
    // unwritten when no corner passes, so callers must check the result.
    if (n < fewest || (n == fewest && d < nearest)) fewest = n, nearest = d, *x = px, *y = py;
  }
  return fewest != INT_MAX;
}

// --- the capture platoon -------------------------------------------------------------------

void CAIPlatoon::PlanAttackCapture(CStoreable* b) {
  // Orders between eCommandBeginRecord and eCommandEndRecord form one list that RunRecordedList
  // starts, so their order here is the order of the attack. At distance 7 or less the approach is
  // left out and the platoon goes straight to entering.
  CAIPlatoonCommander* c = GetCommander();
  if (!c || !b || m_arrMembers.empty()) return;
  SetState(eStateAttackCapture);
  HoldCounted(&m_pAttackTarget, b);
  ++GetAIArmyActivity().nCaptureAttacks;
  OrderSelf(eCommandBeginRecord, 0, 0, 0, nullptr);
  int32_t lx = 0, ly = 0;
  GetCell(&lx, &ly);
  const int32_t bx = b->CellX(), by = b->CellY();
  const int32_t d = DistanceTo(b);
  // An extra leg for a long way with armed enemies near the platoon. It is recorded before crawl
  // mode is set, so crawling begins with the second leg.
  if (d > 15 && c->FindEnemyNear(c->EnemyMask(), lx, ly, 8, kAIFilterArmed, 0)) {
    if ((m_dwKinds & eUnitAir) && HasLandMember()) OrderSelf(eCommandSetLandAirMode, 0, 0, 0, nullptr);
    int32_t ax = bx, ay = by;
    MovePointToward(lx, ly, &ax, &ay, 14);
    FreeCellNear(&ax, &ay);
    OrderSelf(eCommandMove, 0, ax, ay, nullptr);
  }
  if ((m_dwKinds & eUnitAir) && (m_dwKinds & eUnitLand)) OrderSelf(eCommandSetLandAirMode, 1, 0, 0, nullptr);
  if (d > 7) {
    OrderSelf(eCommandSetCrawlMode, 1, 0, 0, nullptr);
    OrderSelf(eCommandMove, 0, bx, by, nullptr);
  }
  OrderSelf(eCommandMoveCrewInsideObject, 0, bx, by, b);
  OrderSelf(eCommandEndRecord, 0, 0, 0, nullptr);
  RunRecordedList();
}

void CAIPlatoon::StepCapture() {
  CAIPlatoonCommander* c = GetCommander();
  if (!c) return;
  if (m_nState != eStateAttackCapture) {
    if (IsHalfFull())
      if (CStoreable* t = c->ChooseCaptureTarget(this)) PlanAttackCapture(t);
    return;
  }
  CActive* t = dynamic_cast<CActive*>(m_pAttackTarget);
  if (!t || !IsLiveObject(t) || m_arrMembers.empty()) {
    FinishAttack();
    return;
  }
  // Still in other hands: the recorded orders go on, and the next step looks again.
  if (t->m_pPlayer != GetPlayer()) return;
  CBuilding* b = dynamic_cast<CBuilding*>(t);
  // A captured vehicle ends the attack here; the emptying and selling below are for buildings.
  if (!b) {
    FinishAttack();
    return;
  }
  // Captured: the soldiers come out, then the building is sold.
  if (const int32_t inside = b->GetInsideCount(); inside > 0) {
    // One command object is given once per soldier inside, so 3 soldiers mean 3 calls, and it is
    // released after the last. Returning here puts off the sale until a later step finds the
    // building empty.
    CCommand* exit = new CCommand(eCommandExitCrew);
    for (int32_t i = 0; i < inside; ++i) b->SetCommand(exit, 0, 0, 0);
    exit->Release();
    return;
  }
  ++GetAIArmyActivity().nCaptures;
  GiveOrder(b, eCommandSellBuilding, nullptr);
  if (CStoreable* next = c->ChooseCaptureTarget(this))
    PlanAttackCapture(next);
  else
    MoveToBase();
}
