// Crew, contacts, mounting and building launches of units.
#include <algorithm>

#include "game/objects/command.h"
#include "game/objects/record_columns.h"
#include "game/objects/unit_share.h"
#include "game/units/unit.h"

namespace unit_crew {
uint32_t Tick() { return GetGameServices().session->GetGameTick(); }
}  // namespace unit_crew

// A damaged electronics system stops a unit just as a missing crew does; the crew is checked
// first.
int32_t CUnit::IsOperational() {
  if (!HasRequiredCrew()) return 0;
  return IsElectronicsDamaged() ? 0 : 1;
}

// A crew mask of 0 admits a soldier of any crew type; otherwise one shared bit is enough. With
// mask 6, crew bits 4 pass and crew bits 1 are refused. An occupied vehicle refuses, as does one
// off the ground.
int32_t CUnit::CanTakeCrew(CUnit* s) {
  if (!s || !(s->RecordInt(RV_SOLDIER_FLAGS) & 0x1)) return 0;
  if (!NeedsCrew() || m_pCrew) return 0;
  const int32_t mask = RecordInt(RV_UNIT_CREW_MASK);
  if (mask != 0 && !(mask & s->RecordInt(RV_SOLDIER_CREW_BITS))) return 0;
  return IsOnGround();
}

// Swaps the crew reference and then corrects the hit points, because the maximum may depend on who
// is inside. A full unit stays full and a larger figure is cut down: 100 of 100 becomes 120 when
// the maximum rises to 120, 60 of 100 stays 60, and 60 becomes 50 when the maximum drops to 50.
void CUnit::SetCrewLink(CUnit* crew) {
  if (crew == this) return;
  const int32_t m0 = GetMaxHP();
  const int32_t hp = m_nHP;
  // The new reference is taken before the old one is dropped, so setting the same crew again
  // cannot destroy it in between.
  if (crew) crew->AddRef();
  if (m_pCrew) m_pCrew->Release();
  m_pCrew = crew;
  const int32_t m1 = GetMaxHP();
  if (m1 != m0 && (m1 < hp || hp == m0)) m_nHP = m1;
  UpdateRegenerationFlags();
}

// Ties both directions: the vehicle holds a reference to the crew and the crew holds one to its
// carrier, so each link has to be undone on its own side. The vehicle then passes to the crew's
// player, not the other way round.
void CUnit::PutCrewInside(CUnit* s) {
  if (!s || s == this) return;
  s->m_pWorld = m_pWorld;
  SetCrewLink(s);
  s->EnterCarrier(this);
  if (s->m_pPlayer != m_pPlayer) SetOwner(s->m_pPlayer);
}

void CUnit::EnterCarrier(CUnit* vehicle) {
  m_nFlags |= uint32_t(UNIT_CARRIED) | OBJ_INSIDE;
  if (vehicle) vehicle->AddRef();
  if (m_pCarrier) m_pCarrier->Release();
  m_pCarrier = vehicle;
  NoteUnitShareChange(this);
}

// Undoes EnterCarrier and puts the unit back on the map. The carried flags are cleared before
// CreatePosition, so the unit is no longer marked as inside when it is placed.
void CUnit::ExitCarrier(const CPosition& pos, uint8_t dir) {
  CStoreable* carrier = m_pCarrier;
  m_pCarrier = nullptr;
  m_nFlags &= ~(uint32_t(UNIT_CARRIED) | OBJ_INSIDE);
  NoteUnitShareChange(this);
  // The carrier's world is read while this unit still holds its reference; after the Release below
  // the carrier may be gone.
  CObjectWorld* world = carrier ? carrier->m_pWorld : m_pWorld;
  if (carrier) {
    SetLastContact(carrier);
    carrier->Release();
  }
  CDirection d;
  d.heading = dir;
  if (world) CreatePosition(world, pos, d, 0, 0, 0);
}

// Answers only for the soldier who is the current crew. The link is tested again after ClearCrew,
// so the vehicle counts as abandoned only if the link is really empty.
int32_t CUnit::ReleaseCrew(CUnit* s) {
  if (!s || s != m_pCrew) return 0;
  ClearCrew();
  if (!m_pCrew) {
    OnCrewLost();
    m_nFlags |= UNIT_DISPLAY_CHANGED;
  }
  return 1;
}

// An abandoned vehicle stops and goes to player 0 of its world. Without the hook or a world it
// keeps its present owner.
void CUnit::OnCrewLost() {
  if (GetUnitHooks().resetWeapons) GetUnitHooks().resetWeapons(this);
  if (m_pMovement && m_pMovement->IsMoving()) m_pMovement->Stop();
  COwnerPlayer* neutral = GetUnitHooks().worldPlayer && m_pWorld ? GetUnitHooks().worldPlayer(m_pWorld, 0) : nullptr;
  if (neutral) SetOwner(neutral);
}

void CUnit::RemoveCrew() {
  if (!m_pCrew) return;
  // The crew is discarded while the vehicle's reference still keeps the object valid; only then is
  // the link dropped.
  m_pCrew->Discard(0, 2);
  SetCrewLink(nullptr);
}

// The unit stops being live at once but is not removed here: the crashing flag and the falling
// hook carry it on from this point.
void CUnit::StartCrash() {
  m_nFlags &= ~OBJ_LIVE;
  m_nFlags |= UNIT_CRASHING;
  if (m_pMovement && GetUnitHooks().startFalling) GetUnitHooks().startFalling(m_pMovement);
}

// Returns 0 only after KillNow, so a caller must not carry on with the unit then. A vehicle with
// no crew link passes at once; one whose crew has died or fails its update loses the link, and
// what follows depends on where it is.
int32_t CUnit::CrewCheck() {
  if (!m_pCrew) return 1;
  if ((m_pCrew->m_nFlags & OBJ_LIVE) && m_pCrew->UpdateInsideCarrier(this)) return 1;
  ClearCrew();
  if (m_pCrew) return 1;
  // A hovering unit without a controller counts as landed, since nothing could be holding it in
  // the air.
  const bool onGround = m_nMovementKind == MOVEMENT_GROUND ||
                        (m_nMovementKind == MOVEMENT_HOVER && (!m_pMovement || IsControllerLanded()));
  if (onGround) {
    OnCrewLost();
    return 1;
  }
  if (m_nFlags & OBJ_ON_GRID) {
    StartCrash();
    return 1;
  }
  KillNow(nullptr);
  return 0;
}

namespace unit_crew {

// The crew steps out at a free point beside the vehicle; 0 when none is free.
int32_t PutCrewOutside(CUnit* vehicle) {
  CUnit* crew = vehicle->GetCrew();
  CPosition p;
  uint8_t dir = 0;
  if (!crew || !vehicle->FindFreePointAround(&p, &dir, crew->m_nRadius, nullptr)) return 0;
  // ClearCrew may drop the vehicle's reference, so this extra one keeps the crew alive until it
  // has been placed outside.
  crew->AddRef();
  vehicle->ClearCrew();
  crew->ExitCarrier(p, dir);
  crew->Release();
  if (!vehicle->GetCrew()) {
    vehicle->OnCrewLost();
    vehicle->m_nFlags |= UNIT_DISPLAY_CHANGED;
  }
  return 1;
}

}  // namespace unit_crew

// The state returns to idle even when no free point was found; the crew then simply stays inside.
void CUnit::StepCrewLeaving() {
  unit_crew::PutCrewOutside(this);
  SetStateAndContinue(STATE_IDLE);
}

void CUnit::LetCrewOut() {
  if (!m_pCrew) return;
  if (m_nMovementKind == MOVEMENT_GROUND || (m_nMovementKind == MOVEMENT_HOVER && IsControllerLanded()))
    unit_crew::PutCrewOutside(this);
}

// For the timed effect the value is the time left: a duration of 100 with 30 elapsed gives 70, and
// elapsed time beyond the duration gives 0. With no effect running, both value and maximum are 0.
int32_t CUnit::GetStatusPair(int32_t pair, int32_t* max) {
  *max = 0;
  switch (pair) {
    case STATUS_PAIR_MIND:
      *max = GetMaxMind();
      return GetMind();
    case STATUS_PAIR_TIMED_EFFECT:
      if (m_nTimedEffect < 0 || m_nTimedDuration == 0) return 0;
      *max = m_nTimedDuration;
      return m_nTimedDuration - std::min(m_nTimedElapsed, m_nTimedDuration);
    default:
      return 0;
  }
}

// The hit goes to the crew, not to the vehicle. A crew that survives but has changed player takes
// the vehicle along; a crew that dies credits the shooter, if that one is still live, and leaves
// the vehicle abandoned, crashing or at zero hit points.
int32_t CUnit::HitMind(CStoreable* missile, int32_t damage, int32_t a, int32_t b) {
  CUnit* crew = m_pCrew;
  if (!crew) return 0;
  crew->AddRef();
  crew->CrewHitMind(missile, damage, a, b);
  if (crew->m_nFlags & OBJ_LIVE) {
    if (crew->m_pPlayer != m_pPlayer) SetOwner(crew->m_pPlayer);
  } else {
    CStoreable* shooter = missile ? missile->GetShooter() : nullptr;
    if (shooter && (shooter->m_nFlags & OBJ_LIVE)) shooter->OnKill(crew);
    ClearCrew();
    const bool onGround = m_nMovementKind == MOVEMENT_GROUND ||
                          (m_nMovementKind == MOVEMENT_HOVER && (!m_pMovement || IsControllerLanded()));
    if (onGround)
      OnCrewLost();
    else if (m_nFlags & OBJ_ON_GRID)
      StartCrash();
    else
      SetHP(0);
  }
  crew->Release();
  return 1;
}

// --- contacts -----------------------------------------------------------------------------

void CUnit::SetLastContact(CStoreable* o) {
  if (o) o->AddRef();
  if (m_pLastContact) m_pLastContact->Release();
  m_pLastContact = o;
  m_nLastContactTick = unit_crew::Tick();
}

void CUnit::ClearLastContact() {
  if (m_pLastContact) m_pLastContact->Release();
  m_pLastContact = nullptr;
}

// Drops the contact only if it is still this object and more than 90 ticks old; at exactly 90 it
// is kept.
void CUnit::ForgetContactIfOld(CStoreable* o) {
  if (o && o == m_pLastContact && unit_crew::Tick() - m_nLastContactTick > 90) ClearLastContact();
}

// --- mounting and launches -------------------------------------------------------------------

void CUnit::MountOn(CActive* o, int32_t index) {
  if (!o || o == this) return;
  o->AddRef();
  if (m_pMountedOn) m_pMountedOn->Release();
  m_pMountedOn = o;
  // The index stops at 254 because Dismount uses 255 to mark a unit that is not mounted.
  m_nMountIndex = static_cast<uint8_t>(std::clamp(index, 0, 254));
  o->AttachPart(this);
}

void CUnit::Dismount() {
  CActive* o = m_pMountedOn;
  if (!o) return;
  // The member is cleared before DetachPart, so a nested call to Dismount finds nothing to do; the
  // local pointer keeps the reference until Release.
  m_pMountedOn = nullptr;
  o->DetachPart(this);
  o->Release();
  m_nMountIndex = 255;
}

void CUnit::HoldForBuildingLaunch(const CPosition& pos) {
  m_nFlags |= UNIT_BUILDING_LAUNCH;
  if (m_nMovementKind == MOVEMENT_HOVER) {
    SetPosition(pos, m_Dir);
    if (m_pMovement) m_pMovement->Replan();
  }
}

// A unit that was flying off with commands waiting is told to execute them now that the launch no
// longer holds it.
void CUnit::EndBuildingLaunch() {
  m_nFlags &= ~UNIT_BUILDING_LAUNCH;
  if (m_nUnitState == STATE_FLY_OFF && m_Commands.GetSize() > 0) {
    if (CCommand* order = new CCommand(eCommandExecuteRecord)) {
      SetCommand(order, 0, 1, 0);
      order->Release();
    }
  }
}

// Takes over sight, cloak, detector and effects from the source. Effect bytes come in pairs of
// current and previous value, and both are merged so that an effect present in only one of them is
// not lost. Only sight passes from a source that is not a unit of the same player.
void CUnit::InheritEffects(CActive* source) {
  if (!source) return;
  m_nSeenBy = source->GetSeenMask();
  const bool sameOwner = IsClassOf(source->GetClassID(), CLASS_UNIT) && source->m_pPlayer == m_pPlayer;
  for (int i = 0; i < 10; ++i) m_Effects[i] = 0;
  m_Effects[2] = m_Effects[3] = m_Effects[4] = m_Effects[5] = 1;
  if (!sameOwner) {
    m_nCloak = m_nPrevCloak = m_nDetector = m_nPrevDetector = 0;
    return;
  }
  m_nCloak = static_cast<uint16_t>(source->m_nCloak | source->m_nPrevCloak);
  m_nDetector = static_cast<uint16_t>(source->m_nDetector | source->m_nPrevDetector);
  m_nPrevCloak = m_nPrevDetector = 0;
  const uint8_t* e = source->m_Effects;
  const uint8_t flags = static_cast<uint8_t>(e[0] | e[1]);
  m_Effects[0] = flags;
  if (flags & EFFECT_HP_MULTIPLIER) m_Effects[2] = std::max(e[2], e[3]);
  if (flags & EFFECT_SHIELD_MULTIPLIER) m_Effects[4] = std::max(e[4], e[5]);
  if (flags & EFFECT_DAMAGE_REDUCTION) m_Effects[6] = std::max(e[6], e[7]);
  if (flags & EFFECT_WEAPON_MODIFIER) {
    // These bytes are signed and 0 means no modifier, so a plain maximum would lose a negative
    // one: -3 with 0 gives -3, while -3 with -5 gives -3.
    const int8_t cur = static_cast<int8_t>(e[8]), prev = static_cast<int8_t>(e[9]);
    m_Effects[8] = static_cast<uint8_t>(prev == 0 ? cur : cur == 0 ? prev : std::max(cur, prev));
  }
}
