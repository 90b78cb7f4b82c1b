// Soldiers inside carriers: building firing slots with turning arcs, the
// interior of buildings and vehicle crews.
#include <algorithm>
#include <vector>

#include "engine/Misc/int_math.h"
#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/soldiers/infantry.h"
#include "game/objects/model_desc.h"
#include "game/objects/passive.h"
#include "game/objects/record_columns.h"
#include "game/objects/targets.h"
#include "game/objects/unit_share.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/players/player_services.h"
#include "game/weapons/cannon.h"
#include "game/world/world.h"

namespace infantry_slots {

// Without a weapon the tolerance is 0, which leaves an arc at its bare limits.
int32_t Tolerance(const CCannon* weapon) { return weapon ? weapon->RecordInt(RV_CANNON_AIM_TOLERANCE) : 0; }

bool IsEnemy(CActive* self, CStoreable* other) {
  if (!self->m_pPlayer || !other || !IsClassOf(other->GetClassID(), CLASS_ACTIVE)) return false;
  const COwnerPlayer* p = static_cast<CActive*>(other)->m_pPlayer;
  // The mask has one bit per player number: player 3 is tested with 8. Objects without an owner,
  // or that are not CActive, are no enemies.
  return p && (self->m_pPlayer->GetEnemyMask() & (1u << (p->GetPlayerNumber() & 15)));
}

void SetVisualPlace(CInfantry* s) {
  if (!GetGameServices().visual || !s->m_Visual.pEntity) return;
  s->UpdateVisualTransform();
}

void AttachVisual(CInfantry* s, CBuilding* b, int32_t slot) {
  if (!GetGameServices().visual) return;
  // A null building takes the visual off its mount point again; callers then pass -1 as the slot.
  GetGameServices().visual->AttachToMountPoint(&s->m_Visual, b ? &b->m_Visual : nullptr, slot);
}

// Soldiers inside a building without a slot do not count against the unit
// limit; slot soldiers, crews and passengers do.
bool InsideCounts(CActive* unit) {
  const CInfantry* s = dynamic_cast<const CInfantry*>(unit);
  return !s || !s->GetCarrierBuilding() || s->m_nCarrierSlot >= 0;
}

// The owner's count against the unit limit, after a soldier went into or
// out of a building without a slot.
void RecountUnits(CInfantry* s) {
  CPlayer* owner = dynamic_cast<CPlayer*>(s->m_pPlayer);
  // A soldier who is not in the owner's unit list is left out, so the owner is asked to recount
  // only for units he already has.
  if (!owner || std::find(owner->m_arrUnits.begin(), owner->m_arrUnits.end(), s) == owner->m_arrUnits.end()) return;
  owner->CountUnitsAgainstLimit(s);
}

}  // namespace infantry_slots

// Works out where a slot's soldier stands, which way he faces and how far he may turn. A null
// building leaves the defaults, and a slot that is out of range or has no mount point gives the
// building's own place and heading.
CSlotDescription DescribeSlot(CBuilding* b, int32_t slot) {
  CSlotDescription d;
  d.nSlot = slot;
  if (!b) return d;
  d.pos = b->m_Pos;
  d.nDirection = b->m_Dir.heading;
  CModelMountPoint mp;
  if (slot < MP_CSLOT1 || slot >= MP_CSLOT1 + 8 || !b->FindMountPoint(slot, &mp)) return d;
  uint8_t dir = 0;
  b->GetCrewSlotPlacement(slot, &d.pos, &dir);
  // The sum is not wrapped to a byte: a heading of 200 and a mount direction of 100 give 300, and
  // the heading is narrowed to 44 only when it is used.
  d.nDirection = static_cast<int16_t>(b->m_Dir.heading + static_cast<uint8_t>(mp.direction));
  // Other code knows an unlimited arc by exactly -128 and 128, so such an arc must not be shifted
  // by the building's heading.
  if (mp.minTurn == -128 && mp.maxTurn == 128) return d;
  // The limits are clamped so that the sum fits 16 bits. A turn of -32 to 32 on a building with
  // heading 64 becomes an arc of 32 to 96.
  d.nArcMin = static_cast<int16_t>(std::clamp(mp.minTurn, -1024, 1024) + b->m_Dir.heading);
  d.nArcMax = static_cast<int16_t>(std::clamp(mp.maxTurn, -1024, 1024) + b->m_Dir.heading);
  return d;
}

// Tests a byte direction against an arc whose limits may lie outside -128 to 127. The direction is
// first read as signed and then moved by a full turn when the arc reaches over that end.
bool IsDirectionInArc(uint8_t direction, int32_t arcMin, int32_t arcMax, int32_t tolerance) {
  int32_t v = static_cast<int8_t>(direction);
  // For an arc of -160 to -100 the low byte of the minimum is 96, so direction 110 becomes -146
  // and lies inside.
  if (arcMin < -128 && v > 0 && v > (arcMin & 0xFF)) v -= 256;
  // For an arc of 100 to 160 direction 150 would read as -106; kept unsigned, it lies inside.
  if (arcMax > 128 && direction >= 128 && direction < arcMax) v = direction;
  return arcMin - tolerance <= v && v <= arcMax + tolerance;
}

CBuilding* CInfantry::GetCarrierBuilding() const {
  // Null also for a soldier carried by a vehicle, as only a building passes the cast.
  return (m_nFlags & UNIT_CARRIED) ? dynamic_cast<CBuilding*>(m_pCarrier) : nullptr;
}

void CInfantry::CreateDeferredVisual() {
  // The flag is cleared with the first call, so later calls do nothing and callers need not check.
  if (!(m_nFlags & OBJ_DEFERRED_MODEL)) return;
  m_nFlags &= ~OBJ_DEFERRED_MODEL;
  CreateVisual(1);
  // The radius is taken from the new model and kept at 1 or more.
  if (m_Visual.pModel) m_nRadius = std::max(GetVisualExtent(m_Visual.pModel), 1);
  RefreshVisual(1);
}

void CInfantry::EnterCarrierAt(CStoreable* carrier, int32_t slot, int32_t stopAttack) {
  // Off the map first: the grid finds the soldier only at the place it stood.
  if (m_nFlags & OBJ_ON_GRID) Remove(0);
  // Only a soldier in a slot is shown, so the model of one who goes inside can wait until he takes
  // a slot or leaves.
  if (slot >= 0) CreateDeferredVisual();
  CCannon* weapon = GetWeapon();
  if (stopAttack) {
    // The weapon and the visual are dealt with before the carrier and slot fields change, because
    // IsInSlot and GetCarrierBuilding still have to answer for the old place.
    if (IsInSlot() && weapon) weapon->StopAttack();
    if (GetCarrierBuilding()) infantry_slots::AttachVisual(this, nullptr, -1);
  }
  // The new carrier is referenced before the old one is released, which matters when both are the
  // same.
  if (carrier) carrier->AddRef();
  CRefObject::Release(&m_pCarrier);
  m_pCarrier = carrier;
  // Anything outside the eight slot mounts is stored as -1, meaning inside without a slot.
  m_nCarrierSlot = static_cast<int8_t>(slot >= MP_CSLOT1 && slot < MP_CSLOT1 + 8 ? slot : -1);
  m_nFlags |= uint32_t(UNIT_CARRIED) | OBJ_INSIDE;
  NoteUnitShareChange(this);
  EndAllCommands();
  CBuilding* b = dynamic_cast<CBuilding*>(carrier);
  if (m_nCarrierSlot >= 0 && b) {
    const CSlotDescription d = DescribeSlot(b, m_nCarrierSlot);
    m_nSlotDirection = d.nDirection;
    m_nArcMin = d.nArcMin, m_nArcMax = d.nArcMax;
    // TurnInsideArc uses the middle to tell the two halves of the arc apart; for 32 to 96 it is
    // 64.
    m_nArcMiddle = static_cast<int16_t>((m_nArcMin + m_nArcMax) / 2);
    m_nSlotBaseDirection = m_nSlotDirection;
    if (!m_pMovement) CreateMovementController(MOVEMENT_GROUND);
    m_Pos = d.pos;
    UseSlotDirection();
    infantry_slots::SetVisualPlace(this);
    infantry_slots::AttachVisual(this, b, m_nCarrierSlot);
    if (m_nFlags & INFANTRY_CRAWLING) {
      // Nobody crawls inside a carrier. The held flag remembers the posture, and ExitCarrier and
      // LeaveCarrier turn it back into crawling.
      m_nFlags &= ~INFANTRY_CRAWLING;
      m_nFlags |= INFANTRY_CRAWL_HELD;
      RefreshMovementValues();
    }
    // The first wait is drawn from the table by position, so soldiers in different slots tend not
    // to search in the same tick.
    m_nSearchCountdown = g_RandomTable[((m_Pos.y & 0xFF) + (m_Pos.x & 0xFF) * ((m_Pos.y & 0xFF) + 1)) & 0xFF];
    ResetPose();
    SetSeenMask(b->GetSeenMask());
  } else if (m_nFlags & INFANTRY_CRAWLING) {
    m_nFlags &= ~INFANTRY_CRAWLING;
    m_nFlags |= INFANTRY_CRAWL_HELD;
  }
  // Done last, because whether a soldier inside counts depends on the carrier and slot set above.
  if (b && m_nCarrierSlot < 0) infantry_slots::RecountUnits(this);
}

// Moves a soldier to another slot of the building he is already in. Whether the new slot is free
// is not tested here; FindSlotFacing hands out only free ones.
void CInfantry::TakeSlot(int32_t slot) {
  CBuilding* b = GetCarrierBuilding();
  if (!b || slot < MP_CSLOT1 || slot >= MP_CSLOT1 + 8) return;
  CreateDeferredVisual();
  const int32_t old = m_nCarrierSlot;
  // A soldier who had no slot frees none. A move from MP_CSLOT1 + 2 to MP_CSLOT1 + 5 clears bit
  // value 4 and sets 32.
  if (old >= MP_CSLOT1 && old < MP_CSLOT1 + 8) b->m_nSlotsUsed &= ~(1 << (old - MP_CSLOT1));
  b->m_nSlotsUsed |= 1 << (slot - MP_CSLOT1);
  // The building keeps the slot in its own list of those inside, which has to agree with
  // m_nCarrierSlot.
  for (int32_t i = 0; i < b->m_arrInside.GetSize(); ++i)
    if (b->m_arrInside[i].m_Object.Get() == this) b->m_arrInside[i].m_nTask = slot;
  m_nCarrierSlot = static_cast<int8_t>(slot);
  NoteUnitShareChange(this);
  const CSlotDescription d = DescribeSlot(b, slot);
  m_nSlotDirection = d.nDirection;
  m_nArcMin = d.nArcMin, m_nArcMax = d.nArcMax;
  m_nArcMiddle = static_cast<int16_t>((m_nArcMin + m_nArcMax) / 2);
  m_nSlotBaseDirection = m_nSlotDirection;
  m_Pos = d.pos;
  infantry_slots::SetVisualPlace(this);
  infantry_slots::AttachVisual(this, b, slot);
  if (d.pos.x || d.pos.y || d.pos.z) m_Dir.heading = static_cast<uint8_t>(m_nSlotBaseDirection);
}

void CInfantry::ExitCarrier(const CPosition& pos, uint8_t dir) {
  CreateDeferredVisual();
  CCannon* weapon = GetWeapon();
  // Both answers are noted now, because the slot is reset below and the carrier is left in
  // CUnit::ExitCarrier.
  const bool inSlot = IsInSlot();
  const bool fromInside = GetCarrierBuilding() && !inSlot;
  if (inSlot && weapon) weapon->StopAttack();
  // The seen mask is taken while the carrier pointer is still set.
  if (m_pCarrier) SetSeenMask(m_pCarrier->GetSeenMask());
  if (inSlot) infantry_slots::AttachVisual(this, nullptr, -1);
  m_nCarrierSlot = -1;
  NoteUnitShareChange(this);
  if (m_nFlags & INFANTRY_CRAWL_HELD) {
    m_nFlags &= ~INFANTRY_CRAWL_HELD;
    m_nFlags |= INFANTRY_CRAWLING;
    RefreshMovementValues();
  }
  CUnit::ExitCarrier(pos, dir);
  // Fits the soldier to the ground only after CUnit::ExitCarrier has been given his new place.
  if (m_nFlags & INFANTRY_CRAWLING) AlignToTerrainNow();
  if (fromInside) infantry_slots::RecountUnits(this);
}

// Takes the soldier out of his carrier without giving him a place on the map; ExitCarrier is the
// way out with a place. Does nothing when he is not carried.
void CInfantry::LeaveCarrier() {
  if (!(m_nFlags & UNIT_CARRIED)) return;
  // The carrier may hold the last reference, and the soldier's fields are still used after it lets
  // him go.
  AddRef();
  CStoreable* carrier = m_pCarrier;
  // Read before the fields are cleared; at the end it tells whether the owner's count has changed.
  const bool fromInside = GetCarrierBuilding() && !IsInSlot();
  if (CBuilding* b = dynamic_cast<CBuilding*>(carrier)) {
    b->RemoveInside(this);
  } else if (CUnit* u = dynamic_cast<CUnit*>(carrier)) {
    u->ReleaseCrew(this);
  }
  CCannon* weapon = GetWeapon();
  if (IsInSlot() && weapon) weapon->StopAttack();
  if (IsInSlot()) infantry_slots::AttachVisual(this, nullptr, -1);
  // Must precede the release, as the carrier is passed on here.
  if (m_pCarrier) SetLastContact(m_pCarrier);
  CRefObject::Release(&m_pCarrier);
  m_pCarrier = nullptr;
  m_nCarrierSlot = -1;
  m_nFlags &= ~(uint32_t(UNIT_CARRIED) | OBJ_INSIDE);
  NoteUnitShareChange(this);
  if (m_nFlags & INFANTRY_CRAWL_HELD) {
    m_nFlags &= ~INFANTRY_CRAWL_HELD;
    m_nFlags |= INFANTRY_CRAWLING;
    RefreshMovementValues();
  }
  if (fromInside) infantry_slots::RecountUnits(this);
  Release();
}

// --- the tick inside a carrier ------------------------------------------------------------

int32_t CInfantry::UpdateInsideCarrier(CUnit* vehicle) {
  (void)vehicle;
  // A dying soldier runs nothing but his dying steps. When they are over his links are released,
  // and 0 tells the caller that his updates are finished.
  if (m_nFlags & INFANTRY_DYING) {
    if (!StepDying()) {
      ReleaseLinks();
      return 0;
    }
    return 1;
  }
  if (!(m_nFlags & OBJ_LIVE)) return 0;
  if (!CStoreable::Update()) return 0;
  // The regeneration steps are skipped unless one of their state bits is set, and the mind has a
  // bit of its own.
  if (m_nState & (ACTIVE_UPKEEP | ACTIVE_REGEN_MIND)) {
    StepHPRegeneration();
    StepShieldRegeneration();
    StepElectronicsRegeneration();
    StepReflectRegeneration();
    StepTimedEffect();
    if (m_nState & ACTIVE_REGEN_MIND) StepMindRegeneration();
  }
  // Tested after the regeneration, so damaged electronics can still recover while they keep the
  // soldier from acting.
  if (IsElectronicsDamaged()) return 1;
  StepWandering();
  if (!IsInSlot()) {
    // Without a slot the parts are not updated and nothing is searched for or fired; the cannons
    // and their sub-weapons only regain ammunition.
    for (int32_t i = 0; i < m_Parts.GetSize(); ++i)
      if (CCannon* c = dynamic_cast<CCannon*>(m_Parts[i])) {
        c->RegainAmmo();
        if (CCannon* sub = c->GetSubWeapon()) sub->RegainAmmo();
      }
    return 1;
  }
  // Weapons and states work with an absolute heading, so the slot's direction is put aside for the
  // tick and taken up again at the end.
  UseAbsoluteDirection();
  if (m_pCarrier) SetSeenMask(m_pCarrier->GetSeenMask());
  // A part's update may remove parts. Counting down, with the size checked again, keeps the index
  // valid.
  for (int32_t i = m_Parts.GetSize() - 1; i >= 0; --i)
    if (i < m_Parts.GetSize() && m_Parts[i]) m_Parts[i]->Update();
  StepState();
  if (m_nUnitState == STATE_IDLE) {
    const int32_t was = m_nSearchCountdown;
    if (was > 0) --m_nSearchCountdown;
    // The old value is tested, so after a search 30 idle ticks count down and the next one
    // searches again.
    if (was <= 0) {
      m_nSearchCountdown = 30;
      FindTargetFromSlot(nullptr);
    }
  }
  // The states above may have taken the soldier out of his slot, and then there is no slot
  // direction to go back to.
  if (IsInSlot()) UseSlotDirection();
  return 1;
}

// --- target search from a slot ----------------------------------------------------------------

bool CInfantry::IsTargetInArc(const CPosition& point) {
  // A soldier on foot, or one whose arc is unlimited, can turn to whatever point he likes.
  if (!(m_nFlags & UNIT_CARRIED) || (m_nArcMin == -128 && m_nArcMax == 128)) return true;
  const uint8_t d = CalcAngle256(m_Pos.x, m_Pos.y, point.x, point.y);
  return IsDirectionInArc(d, m_nArcMin, m_nArcMax, infantry_slots::Tolerance(GetWeapon()));
}

namespace infantry_slots {

// The free slots of a building whose arc faces the point (widened by the
// tolerance), in slot order.
int32_t FindSlotFacing(CBuilding* b, const CPosition& point, int32_t tolerance) {
  // Only slots the building has and that are not in use are tried. With a mask of 1011 and 0001
  // used, 1010 remains, so the second slot is tried and then the fourth.
  const int32_t free = b->m_nSlotMask & ~b->m_nSlotsUsed;
  for (int32_t i = 0; i < 8; ++i) {
    if (!(free >> i & 1)) continue;
    const CSlotDescription d = DescribeSlot(b, MP_CSLOT1 + i);
    // An unlimited arc needs no angle. The first slot that fits is taken, even if a later one
    // faces the point more directly.
    if (d.nArcMin == -128 && d.nArcMax == 128) return MP_CSLOT1 + i;
    const uint8_t dir = CalcAngle256(d.pos.x, d.pos.y, point.x, point.y);
    if (IsDirectionInArc(dir, d.nArcMin, d.nArcMax, tolerance)) return MP_CSLOT1 + i;
  }
  return -1;
}

}  // namespace infantry_slots

// Searches for a target and starts the attack on it. With a current target only one of higher
// priority is accepted; without one any that can be hit will do. Null means that nothing new was
// started. The returned pointer carries no reference for the caller.
CStoreable* CInfantry::FindTargetFromSlot(CStoreable* current) {
  CCannon* weapon = GetWeapon();
  CBuilding* b = GetCarrierBuilding();
  if (!weapon || !b || weapon->IsOutOfAmmo()) return nullptr;
  const uint32_t word = static_cast<uint32_t>(weapon->RecordInt(RV_CANNON_PRIORITIES));
  int32_t p = 0;
  CActive* cur = current && IsClassOf(current->GetClassID(), CLASS_ACTIVE) ? static_cast<CActive*>(current) : nullptr;
  if (cur) {
    p = GetTargetPriority(cur, word);
    // Nothing can beat a current target of the highest priority, so the search is saved.
    if (p >= GetMaxTargetPriority(word)) return nullptr;
  }
  const uint32_t kinds = 0x10F | ((weapon->RecordInt(RV_CANNON_TARGETS) & WEAPON_HITS_GROUND) ? 0x10u : 0u) | ((weapon->RecordInt(RV_CANNON_TARGETS) & WEAPON_HITS_AIR) ? 0x20u : 0u);
  const uint16_t enemies = m_pPlayer ? m_pPlayer->GetEnemyMask() : 0;
  const int32_t n = FindTargets(kinds, enemies, word, 0, 0);
  const bool freeSlots = (b->m_nSlotMask & ~b->m_nSlotsUsed) != 0;
  CActive* taken = nullptr;
  std::vector<CActive*> deferred;
  for (int32_t i = 0; i < n && !taken; ++i) {
    CActive* c = GetTargetListEntry(i)->object;
    if (!c || c == b) continue;
    // Breaking off here depends on the list running from high to low priority: after the first
    // entry that is no better, the rest are not looked at.
    if (cur && GetTargetPriority(c, word) <= p) break;
    const int32_t aim = weapon->CanHitTarget(c, 1);
    if (aim == AIM_READY) {
      taken = c;
    } else if (aim == AIM_TURN) {
      // A target that needs a turn is taken when the arc reaches it. Others are kept for later,
      // and only if the building has a slot to move to.
      if (IsTargetInArc(c->m_Pos))
        taken = c;
      else if (freeSlots)
        deferred.push_back(c);
    }
  }
  // Changing the slot is the second choice: it is tried only when no target in the whole list can
  // be attacked from the present one.
  if (!taken) {
    for (CActive* c : deferred) {
      const int32_t slot = infantry_slots::FindSlotFacing(b, c->m_Pos, infantry_slots::Tolerance(weapon));
      if (slot >= 0) {
        TakeSlot(slot);
        // TakeSlot has set new slot directions, so the absolute heading has to be taken up again
        // before the attack starts.
        UseAbsoluteDirection();
        taken = c;
        break;
      }
    }
  }
  if (taken) {
    // Keeps the target alive while the list is cleared and the attack is started.
    taken->AddRef();
    ClearTargetList();
    StartAttackObject(taken, infantry_slots::IsEnemy(this, taken) ? -1 : 1);
    // Set after the request, because HandleRequest clears the flag. If the weapon did not accept
    // the target, the flag stays off.
    if (weapon->m_pTarget == taken) weapon->m_nCannonFlags |= CANNON_AUTOMATIC;
    // The grid holds the target; the search's reference is given back.
    taken->Release();
    return taken;
  }
  ClearTargetList();
  return nullptr;
}

void CInfantry::FaceSlotToward(CStoreable* target) {
  CCannon* weapon = GetWeapon();
  CBuilding* b = GetCarrierBuilding();
  if (!weapon || !b || !target) return;
  // The slot is changed only when the weapon has to turn and the present arc does not reach the
  // target. If no free slot faces it either, the soldier stays where he is.
  if (weapon->CanHitTarget(target, 1) != AIM_TURN || IsTargetInArc(target->m_Pos)) return;
  const int32_t slot = infantry_slots::FindSlotFacing(b, target->m_Pos, infantry_slots::Tolerance(weapon));
  if (slot >= 0) {
    TakeSlot(slot);
    UseAbsoluteDirection();
  }
}

void CInfantry::AttackFromSlot(CStoreable* target) {
  if (!target || target == m_pCarrier) return;
  // The heading is absolute for the whole request, including a change of slot, and goes back to
  // the slot's direction afterwards.
  UseAbsoluteDirection();
  FaceSlotToward(target);
  StartAttackObject(target, infantry_slots::IsEnemy(this, target) ? -1 : 1);
  UseSlotDirection();
}

void CInfantry::AttackPointFromSlot(int32_t x, int32_t y) {
  // Unlike AttackFromSlot this does not look for a better slot; the point is attacked from the
  // present one.
  UseAbsoluteDirection();
  StartAttackPoint(x, y, 1);
  UseSlotDirection();
}

void CInfantry::StopAttackFromSlot() {
  UseAbsoluteDirection();
  CUnitRequest r;
  r.nKind = REQUEST_STOP_ATTACK;
  HandleRequest(r);
  UseSlotDirection();
}

// --- turning inside an arc ------------------------------------------------------------------

void CInfantry::SetBaseDirection(int32_t direction) {
  // The base direction keeps its full value, so it can be compared with arc limits beyond a byte,
  // while the heading gets only the low byte: -10 is stored as -10 and faces 246.
  m_nSlotBaseDirection = static_cast<int16_t>(direction);
  if (m_nFlags & OBJ_ON_GRID) {
    CDirection d = m_Dir;
    d.heading = static_cast<uint8_t>(direction);
    SetPosition(m_Pos, d);
  } else {
    m_Dir.heading = static_cast<uint8_t>(direction);
  }
}

// Turns one step toward the target without leaving the arc, and returns 1 when the weapon may
// fire. The steps are counted on the unwrapped base direction, while the angle still to go is
// worked out from the byte heading.
int32_t CInfantry::TurnInsideArc(CCannon* weapon) {
  const CPosition& t = weapon->m_TargetPoint;
  const uint8_t c = CalcAngle256(m_Pos.x, m_Pos.y, t.x, t.y);
  const int32_t a = std::max(RecordInt(m_nMovementKind == MOVEMENT_GROUND ? RV_UNIT_GROUND_TURN : RV_UNIT_AIR_TURN), 1);
  // The sign is heading minus target, the opposite of TurnTowardTarget: from 20 to 50 it is -30,
  // and a negative value means turning up.
  const int32_t diff = static_cast<int8_t>(uint8_t(m_Dir.heading - c));
  const int32_t base = m_nSlotBaseDirection;
  const int32_t tolerance = infantry_slots::Tolerance(weapon);
  if (m_nArcMin == -128 && m_nArcMax == 128) {
    if (std::abs(diff) > a) {
      SetBaseDirection(diff <= 0 ? base + a : base - a);
      return 0;
    }
    SetBaseDirection(c);
    return 1;
  }
  // Tells on which side of the arc's middle a direction lies, wrapped to the shorter way.
  auto below = [&](int32_t x) { return static_cast<int8_t>(uint8_t(x - m_nArcMiddle)) < 0; };
  auto clampToArc = [&](int32_t v) {
    // Called only with a value outside the arc, so one that is not below the minimum must be above
    // the maximum. Standing at the limit still counts as aimed if the target is within the
    // tolerance of it.
    const int32_t limit = v >= m_nArcMin ? m_nArcMax : m_nArcMin;
    SetBaseDirection(limit);
    return std::abs(static_cast<int8_t>(uint8_t(limit - c))) <= tolerance ? 1 : 0;
  };
  if (std::abs(diff) > a) {
    int32_t v;
    // With the target on the other side of the middle the turn goes through the arc, even if that
    // way is longer. In an arc of -100 to 100, from 90 to a target at 166, the shorter way up
    // would run into the limit, so the soldier turns down.
    if (below(m_Dir.heading) != below(c))
      v = below(m_Dir.heading) ? base + a : base - a;
    else
      v = diff > 0 ? base - a : base + a;
    if (v >= m_nArcMin && v <= m_nArcMax) {
      SetBaseDirection(v);
      return 0;
    }
    return clampToArc(v);
  }
  // The last short step lands on the target in the base's own numbering: base 300, heading 44 and
  // target 50 give a difference of -6 and a new base of 306.
  const int32_t v = base - diff;
  if (v >= m_nArcMin && v <= m_nArcMax) {
    SetBaseDirection(v);
    return 1;
  }
  return clampToArc(v);
}

// --- the buildings' side ------------------------------------------------------------------

namespace infantry_slots {

CInfantry* AsInfantry(CActive* unit) { return dynamic_cast<CInfantry*>(unit); }

void Entered(CActive* unit, CBuilding* building, int32_t slot, int32_t flag) {
  if (CInfantry* s = AsInfantry(unit)) s->EnterCarrierAt(building, slot, flag);
}

// Lets a soldier out and returns whether he is gone; false means that he stays inside. Units that
// are not infantry give true without being moved.
bool Exit(CActive* unit, CBuilding* building) {
  CInfantry* s = AsInfantry(unit);
  if (!s) return true;
  CPosition p;
  uint8_t dir = 0;
  const int32_t r = std::max(s->GetRadius(), 32);
  // Outside an entrance segment of the group; the soldier stays when none
  // is free.
  if (building->FindExitPlace(&p, &dir, r, s, nullptr, nullptr)) {
    s->ExitCarrier(p, dir);
    return true;
  }
  const CModelDesc* model = building->m_Visual.pModel;
  // The top two bits of the heading choose one of four entrance lists; 130 gives list 2. If that
  // list has entrances they are merely blocked, so the soldier waits instead of appearing
  // elsewhere.
  if (model && !model->entrances[building->m_Dir.heading >> 6].empty()) return false;
  // A model without entrances: a place in rings around the building.
  CUnit* probe = s;
  CPosition centre = building->m_Pos;
  const uint8_t a0 = building->m_Dir.heading;
  // The rings begin outside the building and widen by a little more than the radius. With an
  // extent of 100 and a radius of 32 the first lies at 164, the next at 201.
  for (int32_t d = GetVisualExtent(building->m_Visual.pModel) + r + 32; d < 1280; d += r + 5) {
    for (int32_t i = 0; i < 16; ++i) {
      // The directions alternate about the building's heading: 0, +16, -16, +32 and so on to +128,
      // which makes 16 even steps round the circle.
      const uint8_t a = static_cast<uint8_t>(i % 2 ? a0 + 16 * (i / 2 + 1) : a0 - 16 * (i / 2));
      const int32_t x = centre.x + static_cast<int32_t>(d * SinTable256(a)), y = centre.y + static_cast<int32_t>(d * CosTable256(a));
      // Tested on the full numbers, before they are narrowed to the 16 bits of a position.
      if (x < 0 || y < 0 || !building->m_pWorld || x >= building->m_pWorld->GetWidthInCells() * 256 ||
          y >= building->m_pWorld->GetHeightInCells() * 256)
        continue;
      if (probe->IsPlaceFree(building->m_pWorld, x, y, nullptr, 0)) {
        p.x = static_cast<uint16_t>(x), p.y = static_cast<uint16_t>(y);
        p.z = static_cast<uint16_t>(building->m_pWorld->GetSurfaceHeight(x, y));
        dir = a;
        s->ExitCarrier(p, dir);
        return true;
      }
    }
  }
  return false;
}

void DestroyWithContainer(CActive* unit, CStoreable* killer, int32_t mode) {
  CInfantry* s = AsInfantry(unit);
  if (!s) {
    unit->m_nHP = 0;
    unit->m_nFlags &= ~OBJ_LIVE;
    unit->ReleaseLinks();
    return;
  }
  // Unregistering and releasing the links may drop the other references, so the soldier is held
  // until both are done.
  s->AddRef();
  s->m_nHP = 0;
  // In mode 1 a killer who is still live is told of the kill, before the soldier loses his live
  // flag.
  if (mode == 1 && killer && (killer->m_nFlags & OBJ_LIVE)) killer->OnKill(s);
  s->m_nFlags &= ~OBJ_LIVE;
  s->UnregisterFromOwner(1, 0);
  s->ReleaseLinks();
  s->Release();
}

int32_t CaptureStrength(CActive* unit) {
  CInfantry* s = AsInfantry(unit);
  return s ? s->GetCaptureStrength() : 0;
}

void SetCaptureStrength(CActive* unit, int32_t value) {
  // A negative strength is stored as 0.
  if (CInfantry* s = AsInfantry(unit)) s->m_nCaptureStrength = std::max(value, 0);
}

int32_t InsideStep(CActive* unit) {
  CInfantry* s = AsInfantry(unit);
  // Only soldiers are updated here; for other units the answer is 1, the same as for a soldier who
  // goes on.
  return s ? s->UpdateInsideCarrier(nullptr) : 1;
}

}  // namespace infantry_slots

void RegisterInfantryClasses();

namespace infantry_slots {
CPlayer* SlotPlayer(CObjectWorld* world, int32_t slot) {
  CWorld* w = dynamic_cast<CWorld*>(world);
  // Null for a world that is not a CWorld and for a slot outside 0 to 15, so the hooks below test
  // the player before using it.
  return w && slot >= 0 && slot < 16 ? w->m_arrPlayers[slot] : nullptr;
}

// The owner race's experience levels: the race names level 0, and the levels
// are that record and the ones after it in its table. 0 when it names none.
int32_t RaceExperienceTable(COwnerPlayer* owner, ParamID* level0) {
  const auto* player = dynamic_cast<const CPlayer*>(owner);
  const CGamePlayer* g = player ? player->GetGamePlayer() : nullptr;
  if (!g) return 0;
  const ParamID first = static_cast<ParamID>(GetRaceValue(g->m_nRace, RACE_VALUE_EXPERIENCE));
  CParamTable* table = first ? GetParamTable(static_cast<int32_t>(ParamTableIndex(first))) : nullptr;
  const int32_t index = static_cast<int32_t>(ParamRecordIndex(first));
  // The race's record must lie within its table. The output is written only after this test, so it
  // is left as it was when the answer is 0.
  if (!table || index >= table->GetRecordCount()) return 0;
  *level0 = first;
  // Level 0 counts as well: with 40 records and the first level at index 35 there are 5 levels.
  return table->GetRecordCount() - index;
}

// A mind-hitting missile's chances (per cent) that the broken mind goes to
// the world's slot 14, to the shooter's owner or to slot 0: the first three
// values of the block its hit passes along.
void MissileMindChances(CStoreable* missile, int32_t chances[3]) {
  // Without a missile all three chances are 0.
  for (int32_t k = 0; k < 3; ++k) chances[k] = missile ? missile->RecordInt(RV_MISSILE_HIT_BLOCK + k) : 0;
}
}  // namespace infantry_slots

// Registers the infantry classes and connects the building, infantry, player and passive object
// code to the functions above, so that code can reach soldiers through hooks.
void InstallInfantry() {
  RegisterInfantryClasses();
  CBuildingUnitHooks& h = GetBuildingUnitHooks();
  h.entered = infantry_slots::Entered;
  h.exit = infantry_slots::Exit;
  h.destroyWithContainer = infantry_slots::DestroyWithContainer;
  h.captureStrength = infantry_slots::CaptureStrength;
  h.setCaptureStrength = infantry_slots::SetCaptureStrength;
  h.insideStep = infantry_slots::InsideStep;
  CInfantryHooks& soldiers = GetInfantryHooks();
  soldiers.experienceTable = infantry_slots::RaceExperienceTable;
  soldiers.mindChances = infantry_slots::MissileMindChances;
  // The services are copied, changed in one field and set again, so the fields filled in elsewhere
  // are kept. The passive hooks below are handled the same way.
  CPlayerServices services = GetPlayerServices();
  services.infantryInsideCounts = infantry_slots::InsideCounts;
  SetPlayerServices(services);
  CPassiveHooks passive = GetPassiveHooks();
  passive.heroTakesArtefact = [](CActive* object, CStoreable* artefact) {
    CHero* h = dynamic_cast<CHero*>(object);
    // A hero takes the artefact by his own method; for other objects its record is applied
    // directly, with 0 standing in for a missing artefact.
    return h ? h->TakeArtefact(artefact) : ApplyArtefact(artefact ? artefact->m_nParamID : 0, object);
  };
  // An armed mine's owner slot: its allies see the mine, its enemies set it off.
  passive.slotAllyMask = [](CObjectWorld* world, int32_t slot) -> uint16_t {
    const CPlayer* p = infantry_slots::SlotPlayer(world, slot);
    return p ? p->GetVisionAllyMask() : 0;
  };
  passive.isEnemyObject = [](CObjectWorld* world, int32_t slot, CStoreable* object) -> int32_t {
    const CPlayer* p = infantry_slots::SlotPlayer(world, slot);
    // A slot without a player gives -1, which keeps it apart from 0 for an object that is no
    // enemy.
    if (!p) return -1;
    const CActive* a = object && IsClassOf(object->GetClassID(), CLASS_ACTIVE) ? static_cast<CActive*>(object) : nullptr;
    return a && p->IsEnemyObject(a) ? 1 : 0;
  };
  passive.isMissileBlocked = [](CObjectWorld* world, int32_t slot, ParamID missile) {
    const CPlayer* p = infantry_slots::SlotPlayer(world, slot);
    return p && p->IsMissileTypeBlocked(missile);
  };
  passive.artefactEvent = [](CObjectWorld* world, int32_t scriptValue, CActive* object) {
    CWorld* w = dynamic_cast<CWorld*>(world);
    return w ? w->OnArtefactTouched(scriptValue, object) : 0;
  };
  // The hooks were filled in on a copy, so none of them takes effect until this call.
  SetPassiveHooks(passive);
}
