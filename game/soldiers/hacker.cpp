/*
 * Runs a soldier that drains enemy robot vehicles of their electronics until they change sides,
 * and restores those of its own player's vehicles. A hack request passes through ProcessRequest to
 * StartWork, which takes the target and enters the first of three states; StepState then leads
 * through start, work and end, with StepWork acting once per countdown. Target and reach are
 * tested again at each work step, so a vehicle that dies or moves off ends the work. The work
 * target and the assigned target are separate counted references: the first drives the states, the
 * second is what other hackers count in FindHackTarget.
 */
#include "game/soldiers/hacker.h"

#include <algorithm>
#include <vector>

#include "engine/Misc/stream.h"
#include "game/objects/object_factory.h"
#include "game/objects/record_columns.h"
#include "game/objects/state_hash.h"
#include "game/players/player.h"
#include "game/units/specialists.h"
#include "game/world/world.h"

namespace hacker {

// The widest block radius of the target search.
constexpr int32_t kMaxBlockRadius = 19;

// The new object gains its reference before the old one loses its own, so setting a slot to the
// object it already holds cannot free it in between.
void Set(CStoreable** slot, CStoreable* object) {
  if (object) object->AddRef();
  if (*slot) (*slot)->Release();
  *slot = object;
}

bool Live(const CStoreable* o) { return o && (o->m_nFlags & OBJ_LIVE) && (o->m_nFlags & OBJ_ON_GRID); }

}  // namespace hacker

void RegisterHackerClass() { static CObjectFactoryRegistration<CHacker> registration(CLASS_HACKER); }

CHacker::CHacker() = default;

CHacker::~CHacker() { DropTargets(); }

void CHacker::DropTargets() {
  hacker::Set(&m_pTarget, nullptr);
  hacker::Set(&m_pAssigned, nullptr);
}

void CHacker::ReleaseLinks() {
  CInfantry::ReleaseLinks();
  DropTargets();
}

void CHacker::EnterCarrierAt(CStoreable* carrier, int32_t slot, int32_t stopAttack) {
  CInfantry::EnterCarrierAt(carrier, slot, stopAttack);
  // Both links are given up on boarding, so a hacker inside a carrier keeps no vehicle referenced.
  DropTargets();
}

// --- saved form ---------------------------------------------------------------------

void CHacker::Save(CStream* stream) {
  CInfantry::Save(stream);
  WriteObjectReference(stream, m_pTarget);
  stream->WriteU32(static_cast<uint32_t>(m_nCountdown));
  WriteObjectReference(stream, m_pAssigned);
}

// Reads in the order Save writes: target, countdown, assigned target. The old links are released
// first, so a save from before SPECIALISTS_SAVE_VERSION ends with no targets and a countdown of 0.
void CHacker::Load(CStream* stream) {
  CInfantry::Load(stream);
  if (stream->m_State != STREAM_OK) return;
  DropTargets();
  m_nCountdown = 0;
  if (!stream->IsVersionAtLeast(SPECIALISTS_SAVE_VERSION)) return;
  ReadObjectReference(stream, &m_pTarget);
  stream->ReadI32(&m_nCountdown);
  ReadObjectReference(stream, &m_pAssigned);
  if (stream->m_State != STREAM_OK) return;
  const CStoreable* self = this;
  // A hacker linked to itself would hold a reference on itself, and a negative countdown is never
  // stored by a running one; both mark the stream as damaged.
  if (m_nCountdown < 0 || m_pTarget == self || m_pAssigned == self) stream->m_State = STREAM_ERROR;
}

void CHacker::HashState(CStateHash& hash) const {
  CInfantry::HashState(hash);
  // The links enter as 0 or 1, so nothing added here depends on object addresses.
  hash.AddI32(m_pTarget ? 1 : 0);
  hash.AddI32(m_nCountdown);
  hash.AddI32(m_pAssigned ? 1 : 0);
}

// --- targets ------------------------------------------------------------------------

bool CHacker::IsWorkable(CStoreable* t, bool* own) {
  if (own) *own = false;
  if (!hacker::Live(t) || t == this || m_nMovementKind == MOVEMENT_HOVER) return false;
  if (!IsClassOf(t->GetClassID(), CLASS_UNIT) || IsClassOf(t->GetClassID(), CLASS_INFANTRY)) return false;
  auto* unit = dynamic_cast<CUnit*>(t);
  // Only robot vehicles: units that need no crew and have electronics.
  if (!unit || unit->GetMaxElectronics() <= 0 || unit->NeedsCrew()) return false;
  if (unit->m_pPlayer == m_pPlayer) {
    if (own) *own = true;
    return unit->GetElectronicsLossCountdown() != 0 && RecordInt(RV_HACKER_RESTORE) != 0;
  }
  const auto* p = dynamic_cast<const CPlayer*>(m_pPlayer);
  return p && p->IsEnemyObject(unit);
}

bool CHacker::IsInReach(CStoreable* t) const {
  // The reach is in cells and the distance in 1/256 cell: a reach of 4 allows up to 1024. The
  // product is taken in 64 bits so that a large record value cannot overflow.
  return t && static_cast<int64_t>(DistanceTo(t)) <= static_cast<int64_t>(RecordInt(RV_HACKER_REACH)) * 256;
}

void CHacker::SetAssignedTarget(CStoreable* t) { hacker::Set(&m_pAssigned, t); }

CStoreable* CHacker::FindHackTarget(int32_t withinReachOnly) {
  if (!m_pWorld) return nullptr;
  const int32_t sight = m_nSight;
  // A block is 4 cells wide, so the sight is turned into blocks and rounded up: sight 9 gives (8
  // >> 2) + 1 = 3, sight 72 gives 18, and from 73 on the limit of 19 holds. Sight 0 gives 0 and
  // ends the search.
  const int32_t radius = sight >= 73 ? hacker::kMaxBlockRadius : ((sight - 1) >> 2) + 1;
  if (radius <= 0) return nullptr;
  const auto* owner = dynamic_cast<const CPlayer*>(m_pPlayer);
  const uint16_t mask = GetOwnerVisionMask();
  const int64_t reach = static_cast<int64_t>(RecordInt(RV_HACKER_REACH)) * 256;
  const bool spread = (RecordInt(RV_HACKER_FLAGS) & HACKER_SPREAD_REPAIRS) != 0;
  const int32_t cbx = m_Pos.x >> 10, cby = m_Pos.y >> 10;
  std::vector<CStoreable*> seen;
  CStoreable* best = nullptr;
  bool bestOwn = false;
  int32_t bestDistance = 0, bestCount = 0;
  for (int32_t by = std::max(cby - radius, 0); by <= std::min(cby + radius, m_pWorld->GetBlocksY() - 1); ++by)
    for (int32_t bx = std::max(cbx - radius, 0); bx <= std::min(cbx + radius, m_pWorld->GetBlocksX() - 1); ++bx)
      for (CStoreable* o = m_pWorld->GetBlockHead(bx, by); o; o = o->m_pNext) {
        CStoreable* top = o;
        while (top->m_pOwner) top = top->m_pOwner;
        // Passengers lead to the same outermost carrier, which is therefore judged once.
        if (std::find(seen.begin(), seen.end(), top) != seen.end()) continue;
        seen.push_back(top);
        bool own = false;
        if (!top->IsSeenBy(mask) || !IsWorkable(top, &own)) continue;
        const int32_t u = GameDistance(top->m_Pos.x - m_Pos.x, top->m_Pos.y - m_Pos.y);
        if (withinReachOnly && u >= reach) continue;
        int32_t h = 0;
        auto* unit = dynamic_cast<CActive*>(top);
        // With the spread flag, an own vehicle whose gain countdown is running is weighed by how
        // many other hackers of this player are assigned to it; otherwise the count stays 0.
        if (spread && own && owner && unit && unit->GetElectronicsGainCountdown() != 0)
          for (CActive* a : owner->m_arrUnits) {
            auto* other = dynamic_cast<CHacker*>(a);
            h += other && other != this && other->m_pAssigned == top ? 1 : 0;
          }
        bool take;
        // An own vehicle beats an enemy at any distance. Among own ones with the spread flag,
        // fewer assigned hackers win before distance: count 0 at 900 beats count 1 at 200.
        // Otherwise the nearer wins, and a full tie keeps the one found first.
        if (!best) take = true;
        else if (own != bestOwn) take = own;
        else if (own && spread) take = h < bestCount || (h == bestCount && u < bestDistance);
        else take = u < bestDistance;
        if (take) best = top, bestOwn = own, bestDistance = u, bestCount = h;
      }
  return best;
}

// --- orders -------------------------------------------------------------------------

int32_t CHacker::GetCommandForTarget(const CPosition& place, CStoreable* target) {
  if (target && IsWorkable(target)) return eCommandCaptureObject;
  return CInfantry::GetCommandForTarget(place, target);
}

int32_t CHacker::IsCommandAvailable(int32_t type, int32_t* out) {
  if (type == eCommandSetMovementMode) return 1;
  if (type == eCommandCaptureObject) {
    // *out is 1 while hovering, the mode in which IsWorkable turns down every target.
    if (out) *out = m_nMovementKind == MOVEMENT_HOVER ? 1 : 0;
    return 1;
  }
  return CInfantry::IsCommandAvailable(type, out);
}

// --- requests and states ------------------------------------------------------------

void CHacker::StartWork(CStoreable* t) {
  if (IsWorkable(t) && IsInReach(t)) {
    hacker::Set(&m_pTarget, t);
    m_nCountdown = RecordInt(RV_HACKER_TICKS);
    StartAnimation(56);
    SetState(STATE_HACK_START);
  } else {
    SetState(STATE_IDLE);
  }
}

int32_t CHacker::ProcessRequest() {
  const int32_t k = GetPendingRequestKind();
  const int32_t s = m_nUnitState;
  const bool working = s >= STATE_HACK_START && s <= STATE_HACK_END;
  if (k == REQUEST_HACK) {
    // A hack request is taken up from state 0 or in the middle of other hacking, which it
    // restarts; in other states the infantry code handles it.
    if (s != 0 && !working) return CInfantry::ProcessRequest();
    if (m_nAnimation >= 0 && m_nAnimation <= 8) m_nAnimation = -1;
    CUnitRequest r;
    TakePendingRequest(&r);
    StartWork(r.pTarget);
    // The request's reference is dropped only after StartWork has taken its own.
    CRefObject::Release(&r.pTarget);
    return 1;
  }
  if (k && working) {
    // The work runs out through its end.
    if (s != STATE_HACK_END) {
      hacker::Set(&m_pTarget, nullptr);
      StartAnimation(58);
      SetState(STATE_HACK_END);
    }
    // The request stays pending while the end animation plays and is handled once the hacker has
    // left the hacking states.
    return 0;
  }
  return CInfantry::ProcessRequest();
}

void CHacker::StepWork() {
  if (m_nAnimation < 0 || !AdvanceAnimation()) {
    // The loop restarts only while there is a target. Once one is lost or taken over, the running
    // animation plays out first and the next pass through here starts the end state.
    if (m_pTarget) {
      StartAnimation(57);
    } else {
      StartAnimation(58);
      SetState(STATE_HACK_END);
      return;
    }
  }
  CStoreable* t = m_pTarget;
  bool own = false;
  if (!t || !IsWorkable(t, &own) || !IsInReach(t)) {
    hacker::Set(&m_pTarget, nullptr);
    return;
  }
  // Acts once in RV_HACKER_TICKS steps: from 3 the values 3 and 2 return, and 1 falls through and
  // reloads. A value of 0 or 1 acts at each step.
  if (m_nCountdown-- >= 2) return;
  m_nCountdown = RecordInt(RV_HACKER_TICKS);
  auto* unit = dynamic_cast<CUnit*>(t);
  if (!unit) return;
  if (own) {
    if (unit->GetElectronics() < unit->GetMaxElectronics()) {
      unit->RestoreElectronics(RecordInt(RV_HACKER_RESTORE), RecordInt(RV_HACKER_TICKS));
      ++GetSpecialistStatistics().hackSteps;
    }
    return;
  }
  // Electronics at or below one drain step mean capture instead: with a drain of 10, a vehicle at
  // 11 is drained once more and one at 10 is taken over.
  if (unit->GetElectronics() > RecordInt(RV_HACKER_DRAIN)) {
    unit->DrainElectronics(RecordInt(RV_HACKER_DRAIN), RecordInt(RV_HACKER_TICKS));
    ++GetSpecialistStatistics().hackSteps;
    return;
  }
  // Taken over: the vehicle joins the hacker's player with whole electronics.
  unit->AddRef();
  // The extra reference keeps the vehicle alive through the change of owner and the calls after
  // it.
  unit->SetOwner(m_pPlayer);
  unit->RepairElectronics();
  unit->ClearElectronicsCountdowns();
  unit->Release();
  ++GetSpecialistStatistics().takeOvers;
  hacker::Set(&m_pTarget, nullptr);
}

int32_t CHacker::StepState() {
  const int32_t s = m_nUnitState;
  if (s < STATE_HACK_START || s > STATE_HACK_END) return CInfantry::StepState();
  if (HasPendingRequest()) {
    const int32_t kind = GetPendingRequestKind();
    ProcessRequest();
    // A request that changed the state, or was consumed, uses up this step; one that merely waits
    // lets the current state go on, so the end animation still advances.
    if (m_nUnitState != s || GetPendingRequestKind() != kind) return 1;
  }
  m_nFlags |= UNIT_ACTED;
  switch (m_nUnitState) {
    case STATE_HACK_START:
      if (m_nAnimation >= 0 && AdvanceAnimation()) break;
      StartAnimation(57);
      SetState(STATE_HACKING);
      break;
    case STATE_HACKING:
      StepWork();
      break;
    case STATE_HACK_END:
      if (m_nAnimation >= 0 && AdvanceAnimation()) break;
      ResetPose();
      SetStateAndContinue(STATE_IDLE);
      break;
    default:
      break;
  }
  return 1;
}
