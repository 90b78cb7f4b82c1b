// The platoon's own step: attacking and covering, returning home, keeping
// together, places, patrols and the periodic stop check.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "game/ai/ai_army_util.h"
#include "game/ai/ai_base.h"
#include "game/ai/ai_chains.h"
#include "game/ai/ai_commander.h"
#include "game/ai/ai_platoon.h"
#include "game/ai/ai_player.h"
#include "game/objects/class_id.h"
#include "game/objects/movement_kinds.h"
#include "game/objects/record_columns.h"
#include "game/players/player.h"
#include "game/units/build_robot.h"
#include "game/units/unit.h"
#include "game/world/world.h"

namespace ai_platoon_step {

// Distance in cells from the player's start up to which a place counts as home. An idle platoon
// goes home only from beyond it, harvesters within it do not flee, and PlaceValue weighs base
// layout only for a platoon standing inside it.
constexpr int32_t kHome = 25;
// A computer player's robots repair on home ground only: within this many
// cells of the player's start, nearer it than any enemy start, and with no
// armed enemy this close to the object.
constexpr int32_t kRepairReach = 40;
constexpr int32_t kRepairDanger = 10;

}  // namespace ai_platoon_step

using namespace ai_army;
using namespace ai_platoon_step;

// --- step ----------------------------------------------------------------------------------

int32_t CAIPlatoon::Step() {
  CAIPlatoonCommander* c = GetCommander();
  CAIPlayer* ai = GetAI();
  if (!c || !ai) return 1;
  // A platoon with harvesters stops here: it runs its escape check and takes part in none of the
  // combat, service or return steps below.
  if (m_dwKinds & eHarvester) {
    HarvesterEscape();
    return 1;
  }
  ExecutePlatoonCommands();
  // Tested after the platoon commands rather than before, so an empty platoon still has its
  // commands carried out. The steps below need members.
  if (m_arrMembers.empty()) return 1;
  // The finished command is cleared before the next one is started, so a queued order can follow
  // in the same step.
  FinishCommandWhenDone();
  StartNextCommand();
  StepAttack();
  if (m_dwKinds & eCapturer) StepCapture();
  StepAirCover();
  StepTransport();
  StepRepair();
  StepSupply();
  StepTakeOverResources();
  Fortify();
  int32_t x = 0, y = 0;
  GetCell(&x, &y);
  const int32_t home = ai->GetDistanceToPlayerStart(ai->GetPlayerNumber(), x, y);
  switch (m_nState) {
    case eStatePatrolWorld:
    case eStatePatrolBase:
      // An armed enemy within 8 cells breaks a patrol off and sends the platoon home. Otherwise a
      // patrol ends by itself, falling back to the free state once its recorded orders have run
      // out.
      if (c->FindEnemyNear(c->EnemyMask(), x, y, 8, kAIFilterArmed, 0))
        MoveToBase();
      else if (!IsBusy())
        SetState(eStateFree);
      break;
    case eStateFree:
      // An idle platoon with no target that is left far from home returns after 15 units of Now()
      // in the free state, or at once when it was hit or an armed enemy is within 8 cells. Queens
      // are left where they are. CurrentAttackTarget may itself pick up a target here, which then
      // keeps the platoon out.
      if (!(m_dwKinds & eQueen) && !IsBusy() && !CurrentAttackTarget() && home > kHome &&
          (Now() - m_nStateTime >= 15 || RecentlyAttacked() ||
           c->FindEnemyNear(c->EnemyMask(), x, y, 8, kAIFilterArmed, 0)))
        MoveToBase();
      break;
    default: break;
  }
  // Runs last because it reads the state and target that the steps above may have changed, and
  // then gives orders to single members.
  KeepTogether();
  return 1;
}

// Stores a counted reference to the target and sets the state, but gives no order. The movement
// and firing orders come from StepAttack, which acts in this state and in the cover state.
void CAIPlatoon::AttackEnemy(CStoreable* object) {
  HoldCounted(&m_pAttackTarget, object);
  SetState(eStateAttackEnemy);
}

// Holds the target as AttackEnemy does, but in the cover state StepAttack comes no closer than
// about 8 cells outside the range of an armed target, and closes in to fire only if the target has
// no usable weapon.
void CAIPlatoon::AttackCover(CStoreable* object) {
  HoldCounted(&m_pAttackTarget, object);
  SetState(eStateAttackCover);
}

// Drops the counted target, stops the members and leaves the platoon free, so that Step can send
// it home later or Fortify can move it.
void CAIPlatoon::FinishAttack() {
  if (m_pAttackTarget) m_pAttackTarget->Release();
  m_pAttackTarget = nullptr;
  StopAll();
  SetState(eStateFree);
}

int32_t CAIPlatoon::Reach() const { return ReachOf(Leader()); }

// Range in cells from which the object can do its work. For fighters it is the smallest of weapon
// range, sight and 15: sight 12 with weapon range 9 gives 9, sight 20 with weapon range 18 gives
// 15. An unarmed object gets its plain sight, without the cap of 15. A null object gives kAIFar.
int32_t CAIPlatoon::ReachOf(CActive* l) {
  if (!l) return kAIFar;
  const uint32_t cls = l->GetClassID();
  if (IsClassOf(cls, CLASS_SUPPLIER)) return GetParamInt(l->m_nParamID, RV_SUPPLIER_RANGE) - 2;
  if (IsClassOf(cls, CLASS_HARVESTER) || IsClassOf(cls, CLASS_BUILD_ROBOT)) return 20;
  int32_t r = l->m_nSight;
  if (CGameObject* w = l->GetFirstCannon()) r = std::min({CAIPlatoonCommander::WeaponRange(w), r, 15});
  return r;
}

// Moves threatened harvesters aside one by one. For a member away from home it looks for an armed
// enemy within 17 cells, tries eight points 7 cells off, drops those within that enemy's reach and
// orders a move to the best one left.
void CAIPlatoon::HarvesterEscape() {
  CAIPlatoonCommander* c = GetCommander();
  CAIPlayer* ai = GetAI();
  if (!c || !ai) return;
  static const int32_t kWays[8][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  CAIMemberWalk walk(this);
  while (CActive* h = walk.Next()) {
    const int32_t hx = h->CellX(), hy = h->CellY();
    if (ai->GetDistanceToPlayerStart(ai->GetPlayerNumber(), hx, hy) <= kHome) continue;
    auto* e = dynamic_cast<CActive*>(c->FindEnemyNear(c->EnemyMask(), hx, hy, 17, kAIFilterArmed, kAIWeaponAir));
    CGameObject* w = e ? e->GetFirstCannon() : nullptr;
    // An unarmed enemy, or one that would need 500 ticks or more to kill the harvester, is ignored
    // so that work is not broken off for a weak threat.
    if (!w || AIKillTicks(h, w->m_nParamID) >= 500) continue;
    const int32_t r = ReachOf(e);
    CUnit* u = dynamic_cast<CUnit*>(h);
    const bool moving = IsMemberMoving(h) && u && u->GetMovement();
    int32_t mx = hx, my = hy;
    if (moving) {
      int32_t dir = 0;
      u->GetMovement()->GetDestination(&mx, &my, &dir);
      // Movement destinations are in 1/256 of a cell, so the shift gives the cell: 5248 >> 8 is
      // 20.
      mx >>= 8, my >>= 8;
    }
    // bx and by start at the member's own cell, which remains the order's place when none of the
    // eight points lies outside the enemy's reach.
    int32_t bx = hx, by = hy, best = INT_MIN;
    for (const auto& d : kWays) {
      const int32_t x = hx + 7 * d[0], y = hy + 7 * d[1];
      if (AIDistance(x, y, e->CellX(), e->CellY()) <= r) continue;
      // A moving harvester takes the point nearest its destination, so that it goes round the
      // enemy and loses little way; a standing one takes the point farthest from the enemy. With
      // the harvester at 50,50 and an enemy of reach 9 at 56,50, the point 57,50 is 1 cell from it
      // and dropped, while 43,50 is 13 away and kept.
      const int32_t score = moving ? -AIDistance(x, y, mx, my) : AIDistance(x, y, e->CellX(), e->CellY());
      if (score > best) best = score, bx = x, by = y;
    }
    CCommand* move = new CCommand(eCommandMove);
    // The cell goes into the high byte of a 16-bit value. The clamp keeps it within range: 255 *
    // 256 is 65280, while 256 * 256 would wrap to 0.
    move->m_nValues[0] = static_cast<uint16_t>(std::clamp(bx, 0, 255) * 256);
    move->m_nValues[1] = static_cast<uint16_t>(std::clamp(by, 0, 255) * 256);
    h->StartCommand(move, 0, 0);
    move->Release();
    ++GetAIArmyActivity().nEscapes;
  }
}

// The nearest distance the platoon should keep from its target. For suppliers, harvesters, build
// robots and unarmed leaders it equals Reach(), so StepAttack holds those at about one distance
// instead of within a band.
int32_t CAIPlatoon::MinimumRange() const {
  CActive* l = Leader();
  if (!l) return kAIFar;
  const uint32_t cls = l->GetClassID();
  if (IsClassOf(cls, CLASS_SUPPLIER)) return GetParamInt(l->m_nParamID, RV_SUPPLIER_RANGE) - 2;
  if (IsClassOf(cls, CLASS_HARVESTER) || IsClassOf(cls, CLASS_BUILD_ROBOT)) return 20;
  if (CGameObject* w = l->GetFirstCannon()) return GetParamInt(w->m_nParamID, RV_CANNON_MIN_RANGE);
  return l->m_nSight;
}

// The nearest enemy building within r cells of the cell that is not settled
// (a site, one under construction, flying or changing).
CStoreable* CAIPlatoon::FindEnemySiteNear(int32_t x, int32_t y, int32_t r) const {
  CAIPlayer* ai = GetAI();
  CAIPlatoonCommander* c = GetCommander();
  CWorld* w = ai ? ai->GetWorld() : nullptr;
  if (!w || !c || !ai->m_pBase) return nullptr;
  const uint16_t mask = c->EnemyMask();
  CStoreable* best = nullptr;
  int32_t bestDistance = INT_MAX;
  for (int32_t i = 0; i < 16; ++i) {
    CPlayer* q = w->m_arrPlayers[i];
    // Bit i of the mask stands for player slot i.
    if (!q || !(mask & (1u << i))) continue;
    for (CActive* b : q->m_arrBuildings) {
      if (!IsLiveObject(b) || !IsOnGrid(b)) continue;
      const int32_t d = AIDistance(x, y, b->CellX(), b->CellY());
      // A building exactly r cells away still counts, and of two equally near ones the first found
      // stays. IsSettled is asked last, so only for a building that would become the new best.
      if (d > r || d >= bestDistance || ai->m_pBase->IsSettled(b)) continue;
      best = b, bestDistance = d;
    }
  }
  return best;
}

// More than a getter: it can replace or clear m_pAttackTarget when the held one is no longer a
// live enemy, and it can adopt the first member's script link. Callers such as StepAirCover can
// therefore change another platoon's target just by asking.
CStoreable* CAIPlatoon::CurrentAttackTarget() {
  if (m_arrMembers.empty() || !IsCombat()) return nullptr;
  // Attacking or defending, a site near the leader comes first: what the
  // enemy is building goes down before it stands.
  if (IsAttacking() && (m_dwAbilities & eAntiLandUnits)) {
    int32_t x = 0, y = 0;
    GetCell(&x, &y);
    // The site is returned without being stored, so the held target stays in place and comes back
    // into use once no site is in reach.
    if (CStoreable* site = FindEnemySiteNear(x, y, Reach())) return site;
  }
  if (m_nState == eStateAttackCapture) return nullptr;
  CPlayer* p = GetPlayer();
  if (m_pAttackTarget) {
    CActive* a = dynamic_cast<CActive*>(m_pAttackTarget);
    if (a && IsLiveObject(a) && p && p->IsEnemyObject(a)) return a;
    CAIPlatoonCommander* c = GetCommander();
    // The replacement is sought around the cell of the old target, which must be read before
    // HoldCounted lets go of that object. When nothing is found, null is stored and returned.
    CStoreable* next = c ? c->ChooseTargetNear(m_pAttackTarget->CellX(), m_pAttackTarget->CellY(), this) : nullptr;
    HoldCounted(&m_pAttackTarget, next);
    return next;
  }
  // Without an attack target, the first member's script link, when it is an
  // active object, becomes it.
  const CUnit* first = dynamic_cast<const CUnit*>(m_arrMembers.front());
  CActive* linked = first ? dynamic_cast<CActive*>(first->GetScriptLink()) : nullptr;
  if (!linked) return nullptr;
  HoldCounted<CStoreable>(&m_pAttackTarget, linked);
  return linked;
}

// Runs one attack decision per call: break off if unfit, choose a target, then go through range
// tests from far to near. Most branches give one order and return, so the order of the tests sets
// their priority, and firing is reached only when no move is needed.
void CAIPlatoon::StepAttack() {
  if (m_nState != eStateAttackEnemy && m_nState != eStateAttackCover) return;
  CAIPlatoonCommander* c = GetCommander();
  CPlayer* p = GetPlayer();
  if (!c || !p) return;
  // A laser run is over once nobody is at it.
  if (m_dwKinds & eLaserUnit) {
    if (!m_pNextCommand && !IsBusy()) FinishAttack();
    return;
  }
  // FinishAttack is called here because MoveToBase calls it only in the attack state; a covering
  // platoon has to be stopped as well before it is sent home.
  if (HalfOutOfAmmo() || IsElectronicsDamaged()) {
    FinishAttack();
    MoveToBase();
    return;
  }
  int32_t lx = 0, ly = 0;
  GetCell(&lx, &ly);
  // The target is looked for anew around the platoon on each pass. FindTarget decides between
  // attacking and covering, so a platoon can switch between the two states from one step to the
  // next.
  if (CStoreable* near = c->ChooseTargetNear(lx, ly, this)) {
    if (FindTarget(near, true))
      AttackEnemy(near);
    else
      AttackCover(near);
  }
  CStoreable* t = CurrentAttackTarget();
  if (!t) {
    // A covering platoon left without a target takes over that of a platoon in the attack state.
    // Without such a platoon, or when it was attacking itself, the attack ends.
    CAIPlatoon* leader = m_nState == eStateAttackCover ? c->FindPlatoonInState(eStateAttackEnemy) : nullptr;
    if (leader) {
      if (CActive* q = dynamic_cast<CActive*>(leader->m_pAttackTarget)) AttackCover(q);
    } else {
      FinishAttack();
    }
    return;
  }
  int32_t ox = 0, oy = 0;
  GetOrderPlace(&ox, &oy);
  const int32_t tx = t->CellX(), ty = t->CellY();
  // dl is measured from the platoon's own cell, dp from its order place. The tests for closing in
  // use dp, those for standing too near and for opening fire use dl.
  const int32_t dl = AIDistance(lx, ly, tx, ty), dp = AIDistance(ox, oy, tx, ty);
  const int32_t r = Reach(), m = MinimumRange();
  CGameObject* tw = CAIPlatoonCommander::GetUsableWeapon(t, true);
  // A target without a usable weapon counts as range 0, so the approach below then starts beyond
  // 10 cells and ends 8 cells off.
  const int32_t rt = tw ? CAIPlatoonCommander::WeaponRange(tw) : 0;
  CAIPlayer* ai = GetAI();
  const bool switching = ai && ai->HasOption(eAIControlSwitchTargets);
  CActive* ta = dynamic_cast<CActive*>(t);
  // The bit of the platoon's own player. It serves as the viewer in IsSeenBy and, further down, as
  // the search mask for the player's own objects.
  const uint16_t iff = static_cast<uint16_t>(1u << (p->GetPlayerNumber() & 15));
  // A raided base: against a target its own buildings outrange, the platoon
  // holds by the nearest defence instead of chasing it.
  if (c->m_bBaseUnderAttack && c->IsOutranged(t)) {
    int32_t bx = 0, by = 0;
    // A defence place 3 cells or less from the order place counts as reached, which keeps the same
    // move from being ordered again. The step ends here even when no order is given, so the target
    // is not chased.
    if (ai && ai->m_pBase && ai->m_pBase->NearestDefence(tx, ty, &bx, &by) < 100 &&
        AIDistance(ox, oy, bx, by) > 3 && FreeCellNear(&bx, &by))
      OrderSelf(eCommandMove, 0, bx, by, nullptr);
    return;
  }
  // Keeping out of reach while covering.
  if (tw && switching && m_nState == eStateAttackCover && dp <= rt + 3 &&
      !((m_dwKinds & eUnitAir) && (m_dwAbilities & eNoAttackFromAir)) && RecentlyAttacked()) {
    // The point lies rt + 6 cells from the target on the platoon's side. With rt 10, a platoon hit
    // at 13 cells or less falls back to 16, which is outside this test and still inside the limit
    // of 20 below.
    int32_t x = tx, y = ty;
    TowardLeader(&x, &y, rt + 6);
    OrderSelf(eCommandMove, 0, x, y, nullptr);
    return;
  }
  // Approach to just outside the target's range: with rt 10, an order place 21 cells away is
  // replaced by one 18 away, which no longer meets this test.
  if (dp > rt + 10) {
    int32_t x = tx, y = ty;
    TowardLeader(&x, &y, rt + 8);
    OrderSelf(eCommandMoveAttack, 0, x, y, nullptr);
    return;
  }
  // A spread-out platoon waits for its moving members before it closes in, unless the search with
  // the player's own bit finds something of its own already near the target.
  if (tw && switching && AnyMemberMoving() && Spread() > 10 &&
      !c->FindEnemyNear(iff, tx, ty, rt + 1, 0, 0))
    return;
  // The platoon stands almost on the spot and still does not see the target, so it is given up.
  // The state is kept, and the next step looks for a new target.
  if (dl <= 5 && ta && !ta->IsSeenBy(iff)) {
    if (m_pAttackTarget) m_pAttackTarget->Release();
    m_pAttackTarget = nullptr;
    return;
  }
  if (m_nState == eStateAttackEnemy || !tw) {
    // Too far to fire: with reach 9, an order place 11 cells away is moved to 8 cells from the
    // target, one cell inside reach.
    if (dp > r + 1) {
      int32_t x = tx, y = ty;
      TowardLeader(&x, &y, r - 1);
      OrderSelf(eCommandMoveAttack, 0, x, y, nullptr);
      return;
    }
    // Too near for the weapon: the new point is m + 1 cells from the target, which lies behind the
    // platoon because MovePointToward may go past the point it heads for.
    if (dl < m) {
      int32_t x = tx, y = ty;
      TowardLeader(&x, &y, m + 1);
      OrderSelf(eCommandMoveAttack, 0, x, y, nullptr);
      return;
    }
  } else {
    return;
  }
  // The order place is in range but the platoon itself is not yet there, so it is left to carry
  // on.
  if (dl > r + 1) return;
  // Members a script has set on a target of their own are left to it.
  const bool scripted = AnyMemberHasScriptTarget();
  if (!scripted && ta && ta->IsSeenBy(iff) && AnyMemberCanAttack(t)) {
    // An attack on this same target that is already the platoon's command is left alone; ordering
    // it again would start it over.
    if (!m_pCommand || m_pCommand->m_nType != eCommandAttack || m_pCommand->m_pTarget != t)
      OrderSelf(eCommandAttack, 0, tx, ty, t);
    return;
  }
  // The target is unseen or no member can hit it from here. Once everyone stands still, the
  // platoon advances on the target's own cell.
  if (AnyMemberMoving() || scripted) return;
  OrderSelf(eCommandMoveAttack, 0, tx, ty, t);
}

// Planes without a target of their own attack what the first combat
// platoon that is fighting something they can hit has as its target.
void CAIPlatoon::StepAirCover() {
  CAIPlatoonCommander* c = GetCommander();
  CPlayer* p = GetPlayer();
  if (!(m_dwKinds & (ePlane | ePlaneBomber)) || m_arrMembers.empty() || !c || !p || CurrentAttackTarget()) return;
  // What the planes can hit: the platoon's abilities and its members' weapons
  // (a member joins before its parts are mounted).
  uint32_t reach = m_dwAbilities & (eAntiLandUnits | eAntiAirUnits);
  for (CActive* m : m_arrMembers) {
    int32_t cap = 0;
    CGameObject* w = m->GetFirstCannon();
    // One member with an empty magazine keeps the whole platoon from going. A capacity of 0 does
    // not count as empty.
    if (w && m->GetAmmo(&cap) <= 0 && cap > 0) return;
    const int32_t hits = w ? GetParamInt(w->m_nParamID, RV_CANNON_TARGETS) : 0;
    if (hits & WEAPON_HITS_GROUND) reach |= eAntiLandUnits;
    if (hits & WEAPON_HITS_AIR) reach |= eAntiAirUnits;
  }
  const uint16_t iff = static_cast<uint16_t>(1u << (p->GetPlayerNumber() & 15));
  // A copy of the list, so the loop stays valid should the commander's platoons change during the
  // calls below.
  const std::vector<CAIPlatoon*> platoons = c->m_arrPlatoons;
  for (CAIPlatoon* q : platoons) {
    if (q == this || !q->IsCombat()) continue;
    CActive* t = dynamic_cast<CActive*>(q->CurrentAttackTarget());
    if (!t || !t->IsSeenBy(iff)) continue;
    if (!(reach & (t->IsOnGround() ? eAntiLandUnits : eAntiAirUnits))) continue;
    CCommand* attack = new CCommand(eCommandAttack);
    if (!attack) return;
    attack->m_nValues[0] = static_cast<uint16_t>(std::clamp(t->CellX(), 0, 255) * 256);
    attack->m_nValues[1] = static_cast<uint16_t>(std::clamp(t->CellY(), 0, 255) * 256);
    attack->SetTarget(t);
    SetCommand(attack, 0, 0, 0);
    attack->Release();
    ++GetAIArmyActivity().nAirCover;
    return;
  }
}

// --- service runs --------------------------------------------------------------------------

namespace ai_platoon_step {

// Whether a computer player's robot may drive to the object to repair it:
// the object stands on the player's home ground and no armed enemy is near.
bool IsHomeRepairTarget(CAIPlayer* ai, CAIPlatoonCommander* c, const CStoreable* o) {
  const CWorld* w = ai->GetWorld();
  CPlayer* me = ai->GetOwner();
  if (!w || !me) return false;
  const int32_t x = o->CellX(), y = o->CellY();
  const int32_t home = ai->GetDistanceToPlayerStart(ai->GetPlayerNumber(), x, y);
  if (home > kRepairReach) return false;
  for (int32_t i = 0; i < 16; ++i) {
    CPlayer* other = w->m_arrPlayers[i];
    if (i == ai->GetPlayerNumber() || !other || !ai->IsActiveSlot(i) || !me->IsEnemyPlayer(other)) continue;
    // A tie goes to the enemy: an object 30 cells from home and 30 from an enemy start is not on
    // home ground.
    if (ai->GetDistanceToPlayerStart(i, x, y) <= home) return false;
  }
  return c->FindEnemyNear(c->EnemyMask(), x, y, kRepairDanger, kAIFilterArmed, 0) == nullptr;
}

}  // namespace ai_platoon_step

// The first idle repairing robot that finds a damaged object of the player
// on home ground that no member repairs yet is sent to it; one order a step.
// A robot whose repair target has left home ground is stopped (its script
// ends a repair whose target died, changed owner or is whole by itself).
void CAIPlatoon::StepRepair() {
  CAIPlayer* ai = GetAI();
  CAIPlatoonCommander* c = GetCommander();
  if (!(m_dwKinds & eRepairer) || !ai || !c || !ai->HasOption(eAIControlRepair)) return;
  CAIMemberWalk walk(this);
  while (CActive* m = walk.Next()) {
    auto* robot = dynamic_cast<CBuildRobot*>(m);
    CCommand* current = robot ? robot->m_pCommand : nullptr;
    if (!current || current->m_nType != eCommandRepair || !current->m_pTarget) continue;
    auto* t = dynamic_cast<CStoreable*>(current->m_pTarget);
    // A robot already repairing is not called back; the stop is meant for one still on its way.
    if (!t || !(t->m_nFlags & OBJ_LIVE) || !(t->m_nFlags & OBJ_ON_GRID) || robot->IsRepairing() ||
        IsHomeRepairTarget(ai, c, t))
      continue;
    CCommand* stop = new CCommand(eCommandStop);
    robot->SetCommand(stop, 0, 0, 0);
    stop->Release();
  }
  for (CActive* m : m_arrMembers) {
    auto* robot = dynamic_cast<CBuildRobot*>(m);
    if (!robot || robot->m_pCommand || !robot->CanRepairAtAll()) continue;
    CStoreable* best = nullptr;
    uint32_t bestDistance = UINT32_MAX;
    int32_t cursor = -1;
    while (CStoreable* o = c->GetNextOwnObject(GetPlayer(), &cursor)) {
      if (!robot->CanRepair(o)) continue;
      bool taken = false;
      for (CActive* other : m_arrMembers)
        if (auto* r = dynamic_cast<CBuildRobot*>(other); r && r->IsRepairing() && r->GetClaimedObject() == o) taken = true;
      const uint32_t d = robot->DistanceTo(o);
      // The home ground test comes last because it measures distances to the enemy starts and
      // searches for enemies, which is needless for an object that is taken or farther off.
      if (taken || d >= bestDistance || !IsHomeRepairTarget(ai, c, o)) continue;
      best = o, bestDistance = d;
    }
    if (!best) continue;
    CCommand* repair = new CCommand(eCommandRepair);
    // Adding 128 aims at the middle of the cell: cell 20 gives 5248.
    repair->m_nValues[0] = static_cast<uint16_t>(best->CellX() * 256 + 128);
    repair->m_nValues[1] = static_cast<uint16_t>(best->CellY() * 256 + 128);
    repair->SetTarget(best);
    robot->SetCommand(repair, 0, 0, 0);
    repair->Release();
    ++GetAIArmyActivity().nRepairs;
    return;
  }
}

// Idle suppliers go to the objects of the player that wait for supplies,
// stopping within their supply range; a supply platoon far from home that
// found no work and was hit goes home.
void CAIPlatoon::StepSupply() {
  CAIPlayer* ai = GetAI();
  CPlayer* p = GetPlayer();
  if (!(m_dwKinds & eSupplier) || !ai || !p || !ai->HasOption(eAIControlSupply)) return;
  bool sent = false;
  CAIMemberWalk walk(this);
  while (CActive* s = walk.Next()) {
    if (!IsClassOf(s->GetClassID(), CLASS_SUPPLIER) || s->m_pCommand) continue;
    CActive* q = p->PickSupplyTarget(s);
    if (!q) continue;
    int32_t x = q->CellX(), y = q->CellY();
    // Stops 3 cells short of full supply range, measured from the object back toward the supplier.
    // With range 8, a supplier at 30,40 and an object at 50,40, the point is 45,40.
    MovePointToward(s->CellX(), s->CellY(), &x, &y, std::max(0, s->RecordInt(RV_SUPPLIER_RANGE) - 3));
    if (!FreeCellNear(&x, &y)) continue;
    CCommand* move = new CCommand(eCommandMove);
    move->m_nValues[0] = static_cast<uint16_t>(std::clamp(x, 0, 255) * 256);
    move->m_nValues[1] = static_cast<uint16_t>(std::clamp(y, 0, 255) * 256);
    s->SetCommand(move, 0, 0, 0);
    move->Release();
    sent = true;
    ++GetAIArmyActivity().nSupplyRuns;
  }
  int32_t lx = 0, ly = 0;
  GetCell(&lx, &ly);
  if (!sent && RecentlyAttacked() && ai->GetDistanceToPlayerStart(ai->GetPlayerNumber(), lx, ly) > kHome) MoveToBase();
}

// Gives single members the orders that bring them in line with the platoon: fire at its target,
// change between ground and air, or catch up with the leader. A member gets at most one such order
// per call.
void CAIPlatoon::KeepTogether() {
  if (m_nState == eStateHarvesting || (m_dwKinds & (eQueen | eBuildRobot | eHarvester))) return;
  CActive* l = Leader();
  if (!l) return;
  // The target counts only while the player sees it and someone can fire.
  CStoreable* t = CurrentAttackTarget();
  CActive* ta = dynamic_cast<CActive*>(t);
  CPlayer* p = GetPlayer();
  if (!ta || !p || !ta->IsSeenBy(static_cast<uint16_t>(1u << (p->GetPlayerNumber() & 15))) || !AnyMemberCanAttack(t))
    t = nullptr;
  const bool fighting = m_nState == eStateAttackEnemy || m_nState == eStateAttackCover ||
                        m_nState == eStateAttackCapture || m_nState == eStateDefence;
  auto start = [](CActive* m, CCommand* c) {
    m->StartCommand(c, 0, 0);
    c->Release();
  };
  auto landAir = [&](CActive* m, int32_t land) {
    CCommand* c = new CCommand(eCommandSetLandAirMode);
    // 1 lands the member, 0 makes it rise.
    c->m_nParam = land;
    start(m, c);
  };
  const bool leaderFlies = l->GetMovementKind() != MOVEMENT_GROUND;
  const CUnit* lu = dynamic_cast<const CUnit*>(l);
  const bool leaderLanding = lu && lu->IsInSpecialState();
  int32_t ox = 0, oy = 0;
  GetOrderPlace(&ox, &oy);
  CAIMemberWalk walk(this);
  while (CActive* m = walk.Next()) {
    // Members inside another object or still being launched from a building cannot follow orders
    // of their own yet.
    if ((m->m_nFlags & OBJ_INSIDE_OBJECT) || (m->m_nFlags & UNIT_BUILDING_LAUNCH)) continue;
    const CUnit* u = dynamic_cast<const CUnit*>(m);
    CStoreable* linked = u ? u->GetScriptLink() : nullptr;
    // A member busy with the target (or, without one, busy at all).
    if (m->m_pCommand && linked == t) continue;
    const int32_t kind = m->GetMovementKind();
    const bool flies = kind == MOVEMENT_HOVER || kind == MOVEMENT_WINGED;
    const int32_t movement = GetParamInt(m->m_nParamID, RV_UNIT_ABILITY);
    if (!fighting && t) {
      // Land or rise to the side the member fires at the target from.
      const bool fires = m->GetFirstCannon() && m->CanAttack(t);
      if (flies && (movement & ABILITY_LANDS_TO_FIRE) && fires) landAir(m, 1);
      else if (kind == MOVEMENT_GROUND && (movement & ABILITY_RISES_TO_FIRE) && fires) landAir(m, 0);
      continue;
    }
    if (m_nState == eStateAttackEnemy && t) {
      // Every armed member fires at the platoon's target; an attack on it
      // already under way is not started again.
      const bool attacking = m->m_pCommand && m->m_pCommand->m_nType == eCommandAttack && m->m_pCommand->m_pTarget == t;
      if (linked == t || attacking || !m->GetFirstCannon() || !m->CanAttack(t)) continue;
      CCommand* attack = new CCommand(eCommandAttack);
      attack->m_nValues[0] = static_cast<uint16_t>(t->CellX() * 256 + 128);
      attack->m_nValues[1] = static_cast<uint16_t>(t->CellY() * 256 + 128);
      attack->SetTarget(t);
      start(m, attack);
      continue;
    }
    if (linked || m == l) continue;
    if (!fighting && AIDistance(m->CellX(), m->CellY(), l->CellX(), l->CellY()) > 10) {
      // A straggler catches up: in the air when it can, else to the order place.
      constexpr uint32_t kDrivesAndFlies = ABILITY_GROUND | ABILITY_HOVER;
      // A unit that can both drive and fly rises first. It gets its move order in a later step,
      // when its movement kind is no longer ground.
      if (kind == MOVEMENT_GROUND && (movement & kDrivesAndFlies) == kDrivesAndFlies) {
        landAir(m, 0);
        continue;
      }
      int32_t x = ox, y = oy;
      if (!FreeCellNear(&x, &y)) continue;
      CCommand* move = new CCommand(eCommandMove);
      move->m_nValues[0] = static_cast<uint16_t>(x * 256);
      move->m_nValues[1] = static_cast<uint16_t>(y * 256);
      start(m, move);
      continue;
    }
    // On the ground or in the air with the leader.
    if (flies != leaderFlies) landAir(m, !leaderFlies || leaderLanding ? 1 : 0);
  }
}

// Scores an object as a target, higher being better; INT_MIN means the platoon cannot attack it.
// Without an object the result is the number of members still wanted.
int32_t CAIPlatoon::Rating(CStoreable* o) {
  if (!o) return WantedSize() - CountedMembers();
  int32_t b = (!m_arrPlatoonCommands.empty() || !IsFull()) ? -20 : 0;
  for (CActive* m : m_arrMembers)
    if (CUnit* u = dynamic_cast<CUnit*>(m); u && u->IsSpecialMode()) b = -20;
  CActive* a = dynamic_cast<CActive*>(o);
  const bool ground = !a || a->IsOnGround();
  if (ground && !(m_dwAbilities & eAntiLandUnits) && !(m_dwKinds & eUnitLand)) return INT_MIN;
  if (!ground && !(m_dwAbilities & eAntiAirUnits)) return INT_MIN;
  const int32_t k = AIPlatoonKillSeconds(this, o);
  if (k == kAIChainNone) return INT_MIN;
  // Five members needing 12 seconds with no deduction give 10 - 12 = -2; an unarmed object then
  // gets 100 more, which makes 98.
  int32_t e = b + 2 * CountedMembers() - k;
  CGameObject* w = a ? a->GetFirstCannon() : nullptr;
  if (!w) {
    e += 100;
  } else {
    // The side the platoon fights from, and whether the object's weapon
    // reaches it.
    const int32_t hits = GetParamInt(w->m_nParamID, RV_CANNON_TARGETS);
    // A platoon with both air and land units that may fire from the air takes the side the
    // object's weapon cannot hit: the ground if it hits air, otherwise the air.
    bool fromGround = true;
    if (!(m_dwAbilities & eNoAttackFromAir))
      fromGround = (m_dwKinds & eUnitAir) && (m_dwKinds & eUnitLand) ? (hits & WEAPON_HITS_AIR) != 0 : !(m_dwKinds & eUnitAir);
    if (!(hits & (fromGround ? WEAPON_HITS_GROUND : WEAPON_HITS_AIR)) ||
        (IsBuildingObject(o) && CAIPlatoonCommander::WeaponRange(w) < Reach())) {
      e += 200;
    } else {
      // How long the object needs against the leader.
      const int32_t kb = AITimeToKill(Leader(), o, 3) / 30;
      if (kb < k) e -= 100;
      // Computed in 64 bits because the kill time can be huge. The lower limit of INT_MIN + 1
      // keeps INT_MIN free as the mark for an impossible target.
      e = static_cast<int32_t>(std::clamp<int64_t>(int64_t(e) + 2 * int64_t(kb), INT_MIN + 1, INT_MAX));
    }
  }
  if (IsClassOf(o->GetClassID(), CLASS_INFANTRY) && (m_dwAbilities & eStrongVsInfantry)) e += 150;
  else if (IsBuildingObject(o) && (m_dwAbilities & eStrongVsBuildings)) e += 150;
  else if (!IsBuildingObject(o) && (m_dwAbilities & eAntiVehicles)) e += 150;
  return e;
}

// --- places --------------------------------------------------------------------------------

void CAIPlatoon::MovePointToward(int32_t tx, int32_t ty, int32_t* x, int32_t* y, int32_t n) {
  // Moves the point n cells toward tx, ty without stopping there: if the distance is 2 and n is 5,
  // it ends 3 cells beyond. Callers rely on this to get a point at distance n from where they
  // started. The minimum of 1 avoids dividing by zero when both points are the same.
  const int32_t d = std::max(1, AIDistance(*x, *y, tx, ty));
  *x += n * (tx - *x) / d;
  *y += n * (ty - *y) / d;
}

bool CAIPlatoon::TowardLeader(int32_t* x, int32_t* y, int32_t n) const {
  int32_t lx = 0, ly = 0;
  GetCell(&lx, &ly);
  MovePointToward(lx, ly, x, y, n);
  return FreeCellNear(x, y);
}

// Tries the cell itself, then its four straight and four diagonal neighbours, and writes the first
// usable one back. Air platoons that can attack from the air accept the point unchecked; on
// failure x and y are left as they were.
bool CAIPlatoon::FreeCellNear(int32_t* x, int32_t* y) const {
  if ((m_dwKinds & eUnitAir) && !(m_dwAbilities & eNoAttackFromAir)) return true;
  CPlayer* p = GetPlayer();
  CWorld* w = p ? p->GetWorld() : nullptr;
  if (!w) return false;
  static const int32_t ring[9][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {1, -1}, {-1, -1}};
  for (const auto& d : ring) {
    const int32_t cx = *x + d[0], cy = *y + d[1];
    if (cx < 0 || cy < 0 || cx >= w->GetWidthInCells() || cy >= w->GetHeightInCells()) continue;
    const uint8_t cell = w->GetCellByte(cx, cy);
    if (!w->IsCellPassable(cx, cy) || (cell & 0xF) >= 3 || (cell & 0x10)) continue;
    *x = cx, *y = cy;
    return true;
  }
  return false;
}

// Does not check the map bounds, so callers must do so first, as PlaceValue does. The land rule
// comes before the air rule, so a mixed platoon gets the land rule.
bool CAIPlatoon::CellAllowed(int32_t x, int32_t y) const {
  CPlayer* p = GetPlayer();
  CWorld* w = p ? p->GetWorld() : nullptr;
  if (!w) return false;
  if (const uint8_t* o = w->OccupancyAt(x, y); o && (*o & 0x1)) return false;
  const uint8_t cell = w->GetCellByte(x, y);
  if (m_dwKinds & eUnitLand) return (cell & 0xF) <= 2 && !(cell & 0x10);
  if (m_dwKinds & eUnitAir) return (cell & 0xF) != 6;
  return true;
}

int32_t CAIPlatoon::DistanceToOtherPlatoons(int32_t x, int32_t y) const {
  // 100 is both the cap and the answer when there is no other platoon with members; PlaceValue
  // treats it as far enough away to have no effect.
  int32_t best = 100;
  const CAIPlatoonCommander* c = GetCommander();
  for (const CAIPlatoon* q : c ? c->m_arrPlatoons : std::vector<CAIPlatoon*>()) {
    if (q == this || q->m_arrMembers.empty()) continue;
    int32_t px = 0, py = 0;
    q->GetOrderPlace(&px, &py);
    best = std::min(best, AIDistance(x, y, px, py));
  }
  return best;
}

int32_t CAIPlatoon::PlaceValue(int32_t x, int32_t y) const {
  CPlayer* p = GetPlayer();
  CWorld* w = p ? p->GetWorld() : nullptr;
  CAIPlayer* ai = GetAI();
  if (!w || !ai || x < 0 || y < 0 || x >= w->GetWidthInCells() || y >= w->GetHeightInCells() || !CellAllowed(x, y))
    return INT_MIN;
  int32_t lx = 0, ly = 0;
  GetCell(&lx, &ly);
  // Moving costs 10 points, so another cell must be better by more than that before the platoon
  // leaves its own.
  int32_t v = (x == lx && y == ly) ? 0 : -10;
  const int32_t me = ai->GetPlayerNumber();
  if (ai->GetDistanceToPlayerStart(me, lx, ly) > kHome) return v;
  if (!p->m_arrBuildings.empty()) {
    // Stand-in for the base builder's distances: the nearest building.
    int32_t f = 100;
    for (CActive* b : p->m_arrBuildings) f = std::min(f, AIDistance(x, y, b->CellX(), b->CellY()));
    // Three to 8 cells from the nearest building is the neutral band. At 10 cells the value drops
    // by 150, at 2 by 15 and at 0 by 45.
    if (f > 8) v -= 15 * f;
    if (f < 4) v += 15 * f - 45;
  } else {
    const int32_t f = ai->GetDistanceToPlayerStart(me, x, y);
    if (f > 10) v -= f;
  }
  if (IsCombat()) {
    int32_t sum = 0, n = 0;
    for (int32_t i = 0; i < 16; ++i)
      if (i != me && ai->IsActiveSlot(i)) sum += ai->GetDistanceToPlayerStart(i, x, y), ++n;
    // Pulls combat platoons toward the side of the other active players: a mean distance of 60
    // costs 120, one of 50 only 100.
    if (n) v -= 2 * (sum / n);
  }
  const int32_t d = DistanceToOtherPlatoons(x, y);
  // Other platoons should be 4 to 8 cells off. A distance of 3 costs 50 and 0 costs 125; 9 costs
  // 10 and 24 costs 160, while from 25 on the others no longer count.
  if (d < 4) v += 25 * d - 125;
  if (d > 8 && d < 25) v += 80 - 10 * d;
  return v;
}

void CAIPlatoon::BestBasePlace(int32_t* x, int32_t* y) const {
  CAIPlayer* ai = GetAI();
  int32_t sx = 0, sy = 0;
  if (ai) ai->GetBasePosition(&sx, &sy);
  *x = sx, *y = sy;
  // Rates points 3 cells apart within 15 cells of the base position. If none of them is allowed,
  // no value beats INT_MIN and the base position itself is kept.
  int32_t best = INT_MIN;
  for (int32_t dy = -5; dy <= 5; ++dy)
    for (int32_t dx = -5; dx <= 5; ++dx) {
      if (AIDistance(0, 0, dx, dy) > 5) continue;
      const int32_t v = PlaceValue(sx + 3 * dx, sy + 3 * dy);
      if (v > best) best = v, *x = sx + 3 * dx, *y = sy + 3 * dy;
    }
}

void CAIPlatoon::MoveToBase() {
  // An attacking platoon is stopped before the move is ordered; doing it afterwards would cancel
  // the way home. In other states the target is released below.
  if (m_nState == eStateAttackEnemy) FinishAttack();
  int32_t x = 0, y = 0;
  BestBasePlace(&x, &y);
  OrderSelf(eCommandMove, 0, x, y, nullptr);
  SetState(eStateFree);
  if (m_pAttackTarget) m_pAttackTarget->Release();
  m_pAttackTarget = nullptr;
  ++GetAIArmyActivity().nReturns;
}

void CAIPlatoon::Fortify() {
  const int32_t now = Now();
  if (now - m_nFortifyTime < 10) return;
  // The time is set before the other tests, so a platoon that fails them also waits 10 before it
  // is looked at again.
  m_nFortifyTime = now;
  if (m_arrMembers.empty() || m_nState != eStateFree || now - m_nStateTime < 15) return;
  if ((m_dwKinds & (ePlane | eBuildRobot)) || m_pNextCommand || IsBusy() || PromisedUnits(0, true, 0) > 0) return;
  int32_t c = 0, d = 0;
  GetCell(&c, &d);
  int32_t best = PlaceValue(c, d);
  const int32_t s = 4;
  static const int32_t dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  int32_t choice = -1;
  for (int32_t k = 0; k < 4; ++k) {
    const int32_t h = PlaceValue(c + s * dirs[k][0], d + s * dirs[k][1]);
    // The move must beat the platoon's present place, and with the 10 points for leaving included.
    // If no direction does, choice stays -1 and it holds its ground.
    if (h > best) best = h, choice = k;
  }
  if (choice >= 0) OrderSelf(eCommandMove, 0, c + s * dirs[choice][0], d + s * dirs[choice][1], nullptr);
}

// --- patrols -------------------------------------------------------------------------------

void CAIPlatoon::PatrolBase() {
  SetState(eStatePatrolBase);
  CPlayer* p = GetPlayer();
  CWorld* w = p ? p->GetWorld() : nullptr;
  if (!w) return;
  // Stand-in for the base rectangle: the box of the player's buildings (the
  // start cell without any), grown by 7 cells.
  int32_t l = 0, t = 0, r = 0, b = 0;
  CAIPlayer* ai = GetAI();
  ai->GetBasePosition(&l, &t);
  r = l, b = t;
  for (CActive* o : p->m_arrBuildings)
    l = std::min(l, o->CellX()), r = std::max(r, o->CellX()), t = std::min(t, o->CellY()), b = std::max(b, o->CellY());
  l = std::max(0, l - 7), t = std::max(0, t - 7);
  r = std::min(w->GetWidthInCells() - 1, r + 8), b = std::min(w->GetHeightInCells() - 1, b + 8);
  const int32_t corners[4][2] = {{l, b}, {r, b}, {r, t}, {l, t}};
  OrderSelf(eCommandBeginRecord, 0, 0, 0, nullptr);
  // The round starts at a random corner and wraps with k % 4: a start of 2 visits 2, 3, 0, 1.
  const int32_t start = AIRandom() & 3;
  for (int32_t k = start; k < start + 4; ++k) {
    int32_t x = corners[k % 4][0], y = corners[k % 4][1];
    if ((m_dwKinds & eUnitAir) || FreeCellNear(&x, &y)) OrderSelf(eCommandMoveAttack, 0, x, y, nullptr);
  }
  int32_t lx = 0, ly = 0;
  GetCell(&lx, &ly);
  // The last recorded leg leads back to the cell where the platoon stands now.
  OrderSelf(eCommandMoveAttack, 0, lx, ly, nullptr);
  OrderSelf(eCommandEndRecord, 0, 0, 0, nullptr);
  RunRecordedList();
}

void CAIPlatoon::PatrolWorld() {
  SetState(eStatePatrolWorld);
  CPlayer* p = GetPlayer();
  CWorld* w = p ? p->GetWorld() : nullptr;
  if (!w) return;
  OrderSelf(eCommandBeginRecord, 0, 0, 0, nullptr);
  CRect32 rc;
  if (!w->GetGameRect(&rc)) rc = CRect32{0, 0, w->GetWidthInCells(), w->GetHeightInCells()};
  // The smaller side serves for both axes, less a margin of 17 cells at either edge. A rectangle
  // of 100 by 80 at 0,0 gives 46, so x and y both fall between 17 and 62.
  const int32_t a = std::min(rc.right - rc.left - 34, rc.bottom - rc.top - 34);
  // A game rectangle of 34 cells or less leaves no room for random points.
  for (int32_t tries = 0, taken = 0; a > 0 && tries < 20 && taken < 3; ++tries) {
    const int32_t x = rc.left + 17 + AIRandom() % a;
    const int32_t y = rc.top + 17 + AIRandom() % a;
    if (x < 0 || y < 0 || x >= w->GetWidthInCells() || y >= w->GetHeightInCells()) continue;
    if (!(m_dwKinds & eUnitAir)) {
      const uint8_t* o = w->OccupancyAt(x, y);
      const uint8_t cell = w->GetCellByte(x, y);
      if ((o && (*o & 0x3)) || (cell & 0x10) || (cell & 0xF) >= 3 || !w->IsCellPassable(x, y)) continue;
    }
    OrderSelf(eCommandMove, 0, x, y, nullptr);
    ++taken;
  }
  int32_t bx = 0, by = 0;
  // The recorded route ends at a place in the base, also when none of the random points was
  // usable.
  BestBasePlace(&bx, &by);
  OrderSelf(eCommandMove, 0, bx, by, nullptr);
  OrderSelf(eCommandEndRecord, 0, 0, 0, nullptr);
  RunRecordedList();
}

// --- service work --------------------------------------------------------------------------

void CAIPlatoon::PeriodicStep() {
  // Stops moving members that have come close enough to their destination. Platoons attacking or
  // covering are left out, since StepAttack directs their moves.
  if (m_nState == eStateAttackEnemy || m_nState == eStateAttackCover) return;
  CCommand* stop = nullptr;
  CAIMemberWalk walk(this);
  while (CActive* m = walk.Next()) {
    const CCommand* c = m->m_pCommand;
    if (!c || (c->m_nType != eCommandMove && c->m_nType != eCommandMoveAttack) || !IsMemberMoving(m)) continue;
    const int32_t r = c->m_nParam;
    // The command's parameter is the stopping distance; with 0 or 1 the member goes all the way.
    // With 4 and a destination of 20,20, a member at 17,20 is 3 cells off and stops.
    if (r <= 1) continue;
    if (AIDistance(m->CellX(), m->CellY(), c->m_nValues[0] >> 8, c->m_nValues[1] >> 8) >= r) continue;
    // One stop command is made when first needed and shared by the members; the reference held
    // here is released after the walk.
    if (!stop) stop = new CCommand(eCommandStop);
    m->SetCommand(stop, 0, 0, 0);
  }
  if (stop) stop->Release();
}
