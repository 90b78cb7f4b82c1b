/*
 * Gives a building its kind, footprint, animation, power and work effects, link release, and its
 * saved and hashed forms. GetBuildingKind mixes the template record with the owner's race, and the
 * code uses either that result or the raw record kind, so the choice between the two matters at
 * each call. The animation methods share one current value, two targets and a segment number,
 * taken from the record through AnimFrame. Saving and loading walk the fields in one fixed order,
 * and loading ends by testing counts, indices and references before the building counts as read.
 * Counted references are let go both in ReleaseLinks, which also tells dependent objects, and in
 * the destructor, which does not.
 */
#include "game/buildings/building.h"

#include <algorithm>
#include "game/buildings/building_links.h"

#include "engine/Misc/error.h"
#include "game/objects/dynamic.h"
#include "game/objects/object_factory.h"
#include "game/objects/record_columns.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/units/unit_movement.h"

namespace building {

// Writes six bytes in the order x, y, z, which is the size CPositionElement declares as
// kStreamBytes; ReadPos must keep the same order.
void WritePos(CStream* s, const CPosition& p) {
  s->WriteU16(p.x);
  s->WriteU16(p.y);
  s->WriteU16(p.z);
}
// Does not report failure itself; callers look at the stream state afterwards.
void ReadPos(CStream* s, CPosition* p) {
  s->ReadU16(&p->x);
  s->ReadU16(&p->y);
  s->ReadU16(&p->z);
}

void WriteRef(CStream* s, CSerializable* o) { WriteObjectReference(s, o); }

// Lets LoadOwnFields reject data that was read without error but breaks a rule of the building.
void Fail(CStream* s) { s->m_State = STREAM_ERROR; }

// Puts x in the low and y in the high 16 bits: x 3 and y 2 give 0x00020003. The z word does not
// fit, so HashState adds it separately.
uint32_t Pack(const CPosition& p) { return uint32_t(p.x) | uint32_t(p.y) << 16; }

}  // namespace building

using namespace building_links;
using namespace building;

void CPositionElement::Save(CStream* stream, const CPosition& p) { WritePos(stream, p); }
bool CPositionElement::Load(CStream* stream, CPosition& p) {
  ReadPos(stream, &p);
  return stream->m_State == STREAM_OK;
}

CBuilding::CBuilding() = default;

// The flight controller is owned outright and is deleted here; the counted references go through
// ReleaseFields.
CBuilding::~CBuilding() {
  delete m_pFlight;
  m_pFlight = nullptr;
  ReleaseFields();
}

// Lets go of references and empties the lists without calling ReleaseLinks on the objects in them.
// Unlike ReleaseLinks it also clears the research, production and upgrade queues and the wall
// route.
void CBuilding::ReleaseFields() {
  Drop(&m_pLastShieldHit);
  Drop(&m_pLinked);
  m_arrInside.RemoveAll();
  m_arrInsideDead.RemoveAll();
  m_arrWallRoute.RemoveAll();
  Drop(&m_pStacked);
  Drop(&m_pServiced);
  Drop(&m_pSpecialMissile);
  m_arrLaunched.RemoveAll();
  m_arrHarvestSources.RemoveAll();
  m_arrUpgradeJobs.RemoveAll();
  m_arrCarried.RemoveAll();
  m_arrResearch.RemoveAll();
  m_arrProductionQueue.RemoveAll();
  m_arrInProduction.RemoveAll();
  Drop(&m_pStateEffect);
  m_arrWallLinks.RemoveAll();
  m_arrWallBeams.RemoveAll();
  m_arrWallBeamLink.RemoveAll();
  m_arrAttached.RemoveAll();
  Drop(&m_pHost);
}

// The function-local static is constructed on the first call, so later calls register nothing
// more.
void RegisterBuildingClass() { static CObjectFactoryRegistration<CBuilding> registration(CLASS_BUILDING); }

// --- kind, owner, record --------------------------------------------------------

CPlayer* CBuilding::Owner() const { return dynamic_cast<CPlayer*>(m_pPlayer); }

// Walls and laser posts map the record's variant to events 5 to 7: variant 0 gives 5, 1 gives 6, 2
// or more gives 7, and a negative one gives 5. The record kind is used, so the owner's race has no
// influence.
int32_t CBuilding::CompletionEvent() const {
  const int32_t kind = RecordKind();
  if (kind == BUILDING_KIND_WALL || kind == BUILDING_KIND_WALL_LIKE || kind == BUILDING_KIND_LASER_WALL_POST)
    return std::clamp(RecordInt(BV_ANNOUNCE_VARIANT) + 5, 5, 7);
  return 4;
}

// Returns 0 without an owner or without its game player.
int32_t CBuilding::OwnerRace() const {
  const CPlayer* p = Owner();
  return p && p->m_pGamePlayer ? p->m_pGamePlayer->m_nRace : 0;
}

// The order of the tests matters. A frame in its special state keeps its kind even under a foreign
// owner. Next, a template with a race, owned by a player of another race, becomes 18: race 2 under
// an owner of race 1, for example. A template of race 0 is never foreign. Last, a record kind
// outside the plain to teleporter range becomes 0.
int32_t CBuilding::GetBuildingKind() const {
  const int32_t kind = RecordKind();
  if (kind == BUILDING_KIND_FRAME && IsKind15SpecialState()) return kind;
  const int32_t race = GetRaceOfTemplate();
  if (Owner() && race != 0 && OwnerRace() != race) return 18;
  return kind < BUILDING_KIND_PLAIN || kind > BUILDING_KIND_TELEPORTER ? 0 : kind;
}

// A power building counts through its kind, a consumer through a positive power use. The range
// test relies on the power kinds having consecutive values.
bool CBuilding::IsPowerRelevant() const {
  const int32_t kind = GetBuildingKind();
  return (kind >= BUILDING_KIND_POWER_PLANT && kind <= BUILDING_KIND_POWER_SOURCE) || RecordInt(BV_POWER_USE) > 0;
}

// Tells whether the building takes up ground cells. Stack modules and wall cannons do not, nor do
// frames in the delivery states or anywhere from take-off to rising, so the order of those state
// values matters.
bool CBuilding::HasGroundFootprint() const {
  if (RecordInt(BV_ABILITY) & ABILITY_STACK_MODULE) return false;
  const int32_t kind = GetBuildingKind();
  if (kind == BUILDING_KIND_WALL_CANNON) return false;
  if (kind == BUILDING_KIND_FRAME) {
    if (m_nState == BSTATE_FRAME_DELIVERY || m_nState == BSTATE_FRAME_DELIVERY_TOUCH || (m_nState >= BSTATE_FRAME_TAKE_OFF && m_nState <= BSTATE_FRAME_RISING)) return false;
    // A frame that stands for a wall cannon, by either target, takes no ground because the cannon
    // itself takes none.
    if (KindOf(m_idStateTarget) == BUILDING_KIND_WALL_CANNON ||
        KindOf(m_idTransformTarget) == BUILDING_KIND_WALL_CANNON)
      return false;
  }
  return true;
}

// Record 0 is the value a segment starts from, 1 the value it runs towards, and 2 the second
// target; an index other than 0 or 1 falls through to the third.
int32_t CBuilding::AnimFrame(int32_t record, int32_t segment) const {
  switch (record) {
    case 0: return GetParam(segment);
    case 1: return GetParam2(segment);
    default: return GetParam3(segment);
  }
}

// --- template, initialisation -----------------------------------------------------

void CBuilding::SetTemplate(ParamID id) {
  // The base call comes first because the slot mask is read from the mount points of the new
  // template.
  CActive::SetTemplate(id);
  SetStateFlag10(1);
  UpdateCrewSlotMask();
}

// Bit i stands for mount point MP_CSLOT1 + i, so a model with the first and third slots gives
// binary 101, which is 5. The loader refuses a mask with bits above the eighth.
void CBuilding::UpdateCrewSlotMask() {
  m_nSlotMask = 0;
  for (int32_t i = 0; i < 8; ++i)
    if (HasMountPoint(MP_CSLOT1 + i)) m_nSlotMask |= 1 << i;
}

// The building watches for enemies while a crew slot is used or it has a cannon. CActive::m_nState
// must be written out, since the plain name means the building's own state field, which hides the
// base one.
void CBuilding::UpdateCrewFlag() {
  if (m_nSlotsUsed || GetFirstCannon())
    CActive::m_nState |= ACTIVE_WATCH_ENEMIES;
  else
    CActive::m_nState &= ~ACTIVE_WATCH_ENEMIES;
}

// Sets the starting state after the base class has done its part. The setup of gates, posts,
// mines, teleporters and platforms goes by the record kind, so it also happens under a foreign
// owner; power and stored resources go by the computed kind.
void CBuilding::InitForPlayer(void* design, void* player) {
  CActive::InitForPlayer(design, player);
  UpdateCrewSlotMask();
  const int32_t flags = RecordInt(BV_FLAGS), rkind = RecordKind();
  // Sets all 16 bits of the seen mask.
  if (flags & BFLAG_ALL_SEE) m_nSeenBy = 0xFFFF;
  const int32_t kind = GetBuildingKind();
  // Power buildings start switched on and consumers start without power. A building that has
  // nothing to do with power counts as powered, since IsWorking would otherwise never hold for it.
  m_bPowerOn = (kind >= BUILDING_KIND_POWER_PLANT && kind <= BUILDING_KIND_POWER_SOURCE) ? 1 : (IsPowerRelevant() ? 0 : 1);
  if (rkind == BUILDING_KIND_UNITS_EXIT || (rkind == BUILDING_KIND_PRODUCTION_HALL && (flags & BFLAG_EXIT_POINT))) RestartAnimation();
  if (rkind == BUILDING_KIND_WALL_GATE) {
    // The gate starts open: RestartAnimation sets the two targets, then the value is moved from
    // the first frame to the third so that the model matches the state.
    m_nState = BSTATE_GATE_OPEN;
    RestartAnimation();
    SetAnimationValue(AnimFrame(2, 0));
  }
  // The record names the basic missile; the owner's upgraded version replaces it when there is a
  // game player to ask.
  if (rkind == BUILDING_KIND_LASER_WALL_POST && RecordInt(BV_POST_MISSILE)) {
    ParamID id = static_cast<ParamID>(RecordInt(BV_POST_MISSILE));
    CPlayer* p = Owner();
    if (p && p->m_pGamePlayer) id = p->m_pGamePlayer->GetUpgradedId3(id);
    m_idSpecialWeapon = id;
  }
  if (rkind == BUILDING_KIND_TELEPORTER) {
    // The owner's charge base value is the players' (not kept yet): 100.
    m_nCounter = 100 * RecordInt(BV_CHARGE_PERCENT) / 100;
    m_nState = BSTATE_TELEPORTER_CHARGED;
  }
  if (rkind == BUILDING_KIND_MINE) {
    RestartAnimation();
    m_nState = BSTATE_MINE_NO_SOURCES;
  }
  if (rkind == BUILDING_KIND_SPECIAL_WEAPON && (flags & BFLAG_PLATFORM)) {
    m_nGateState = 0;
    m_nGateMode = 0;
    RestartAnimation();
  }
  // Shows the stock in the animation value, for buildings with any storage room that are not
  // foreign.
  if (kind != BUILDING_KIND_FOREIGN && (RecordInt(BV_STORE0) > 0 || RecordInt(BV_STORE0 + 1) > 0 || RecordInt(BV_STORE0 + 2) > 0))
    UpdateResourceAnimation();
  // Comes last. From segment 0 it goes to segment 1 if that one moves, replacing the value and
  // targets set above; otherwise it sets 255 and leaves them alone.
  SelectAnimationSegment(0);
}

// --- animation -------------------------------------------------------------------

void CBuilding::RestartAnimation() {
  // Puts segment 0 at its start value and loads both targets, without touching m_nAnimSegment.
  SetAnimationValue(AnimFrame(0, 0));
  m_nAnimTarget = AnimFrame(1, 0);
  m_nAnimTarget2 = AnimFrame(2, 0);
}

// Moves a running segment one step per call and picks the next one once the target is reached.
// With segment 1 going from 10 to 13, three calls reach 13 and the fourth, without preferSecond,
// starts again at 10. Segment 255 means none, and this method does not leave it again.
void CBuilding::SelectAnimationSegment(int32_t preferSecond) {
  if (m_nAnimSegment == 255) return;
  const int32_t rkind = RecordKind();
  // Platforms and wall cannons take no part in this selection, so they go straight to 255.
  if ((rkind == BUILDING_KIND_SPECIAL_WEAPON && (RecordInt(BV_FLAGS) & BFLAG_PLATFORM)) || rkind == BUILDING_KIND_WALL_CANNON) {
    m_nAnimSegment = 255;
    return;
  }
  if (m_nAnimSegment == 1 || m_nAnimSegment == 2) {
    // Returns after the step, so a new segment is chosen on a later call than the one that reaches
    // the target.
    if (m_nAnimationValue != m_nAnimTarget) {
      SetAnimationValue(m_nAnimationValue + (m_nAnimationValue < m_nAnimTarget ? 1 : -1));
      return;
    }
  }
  // A segment whose start and end values are equal has no movement and is not worth choosing.
  const bool seg1Equal = AnimFrame(0, 1) == AnimFrame(1, 1);
  const bool seg2Equal = AnimFrame(0, 2) == AnimFrame(1, 2);
  int32_t chosen = 1;
  // With the preference, segment 2 wins if it moves, then segment 1, and 255 is left when neither
  // does.
  if (preferSecond) {
    if (!seg2Equal)
      chosen = 2;
    else if (seg1Equal)
      chosen = 255;
  } else if (seg1Equal) {
    // Segment 1 does not move here. If segment 2 does, a running segment 1 or 2 is kept and
    // segment 0 turns into 255.
    chosen = seg2Equal ? 255 : m_nAnimSegment;
    if (chosen != 1 && chosen != 2 && chosen != 255) chosen = 255;
    // Keeping the segment means holding its end value; going on would restart it from its first
    // frame.
    if (chosen == m_nAnimSegment) return;
  }
  m_nAnimSegment = static_cast<uint8_t>(chosen);
  if (chosen == 255) return;
  SetAnimationValue(AnimFrame(0, chosen));
  m_nAnimTarget = AnimFrame(1, chosen);
  m_nAnimTarget2 = AnimFrame(2, chosen);
}

// Places the animation value between the two frames of segment 0 in proportion to the stock:
// frames 10 and 20 with 150 stored of 300 give 10 + 10 * 150 / 300 = 15. Mines are left out, as
// are models whose two frames are equal.
void CBuilding::UpdateResourceAnimation() {
  const int32_t f0 = AnimFrame(0, 0), f1 = AnimFrame(1, 0);
  if (f0 == f1 || RecordKind() == BUILDING_KIND_MINE) return;
  const int32_t capacity = RecordInt(BV_STORE0) + RecordInt(BV_STORE0 + 1) + RecordInt(BV_STORE0 + 2);
  // Avoids a division by zero for a building without storage.
  if (capacity == 0) return;
  // The 64-bit sum also makes the multiplication below run in 64 bits. A foreign building keeps 0
  // here and so shows the first frame.
  int64_t stored = 0;
  if (GetBuildingKind() != BUILDING_KIND_FOREIGN)
    for (const auto& kind : m_resStored.m_nAmounts)
      for (int32_t v : kind) stored += v;
  SetAnimationValue(static_cast<int32_t>(f0 + (f1 - f0) * stored / capacity));
}

// --- power and work effects --------------------------------------------------------

void (*CBuilding::s_PowerBalance)(CPlayer* owner, CBuilding* building) = nullptr;

// Calls the power hook for buildings that can affect a network; without an owner or an installed
// hook nothing happens.
void CBuilding::NotifyPowerChange() {
  CPlayer* owner = Owner();
  if (!owner || !s_PowerBalance) return;
  const int32_t kind = GetBuildingKind();
  // A building with a plug or the first socket reports too, even if it neither makes nor uses
  // power, unless its ability flag rules plugs out.
  const bool plugs = !(RecordInt(BV_ABILITY) & ABILITY_NO_PLUGS) && (HasMountPoint(MP_SOCKET1) || HasMountPoint(MP_PLUG));
  if ((kind >= BUILDING_KIND_POWER_PLANT && kind <= BUILDING_KIND_POWER_SOURCE) || RecordInt(BV_POWER_USE) > 0 || plugs) s_PowerBalance(owner, this);
}

// Needs power, a host if the record names a host table, undamaged electronics and a place on the
// grid. The effect methods below depend on this answer.
bool CBuilding::IsWorking() {
  return m_bPowerOn && (RecordInt(BV_HOST_TABLE) == 0 || m_pHost) && !IsElectronicsDamaged() &&
         (m_nFlags & OBJ_ON_GRID);
}

// Brings the effects in line with IsWorking. Stopping also removes the powered effect, but
// starting does not bring it back; that takes a call of SetPoweredEffect.
void CBuilding::RefreshWorkEffects() {
  if (IsWorking()) {
    ShowWorkEffect();
  } else {
    HideWorkEffect();
    SetPoweredEffect(0);
  }
}

// The sound event is raised before the effect is looked at, so buildings without a work effect
// still get it. The search by ID keeps a repeated call from attaching a second copy.
void CBuilding::ShowWorkEffect() {
  RaiseSoundEvent(256);
  const ParamID effect = static_cast<ParamID>(RecordInt(BV_WORK_EFFECT));
  if (!effect || !HasMountPoint(MP_FXEFFECT) || GetBuildingKind() == BUILDING_KIND_LASER_WALL_POST || FindPartByID(effect) >= 0) return;
  CDynamic* d = new CDynamic();
  if (!d) return;
  d->SetTemplate(effect);
  d->AttachTo(this, MP_FXEFFECT);
  AttachPart(d);
  // No pointer to the effect is kept; HideWorkEffect finds it again among the parts by its record
  // ID.
  d->Release();
}

// Clears the sound event in every case, then detaches the effect if it is among the parts.
void CBuilding::HideWorkEffect() {
  ClearSoundEvent(256);
  const ParamID effect = static_cast<ParamID>(RecordInt(BV_WORK_EFFECT));
  if (!effect || !HasMountPoint(MP_FXEFFECT) || GetBuildingKind() == BUILDING_KIND_LASER_WALL_POST) return;
  const int32_t i = FindPartByID(effect);
  if (i >= 0) DetachPart(m_Parts[i]);
}

// A request to switch on counts only while the building works; otherwise it acts as a request to
// switch off.
void CBuilding::SetPoweredEffect(int32_t on) {
  on = on && IsWorking();
  if (on)
    RaiseSoundEvent(512);
  else
    ClearSoundEvent(512);
  const ParamID effect = static_cast<ParamID>(RecordInt(BV_POWER_EFFECT));
  if (!effect || !HasMountPoint(MP_FXEFFECT)) return;
  // The object flag, not a search of the parts, tells whether the effect is attached, so repeated
  // calls with the same value leave the parts alone.
  if (on && !(m_nFlags & BUILDING_POWERED_EFFECT)) {
    CDynamic* d = new CDynamic();
    if (!d) return;
    d->SetTemplate(effect);
    d->AttachTo(this, MP_FXEFFECT);
    AttachPart(d);
    d->Release();
    m_nFlags |= BUILDING_POWERED_EFFECT;
  } else if (!on && (m_nFlags & BUILDING_POWERED_EFFECT)) {
    const int32_t i = FindPartByID(effect);
    if (i >= 0) DetachPart(m_Parts[i]);
    m_nFlags &= ~BUILDING_POWERED_EFFECT;
  }
}

// --- links -----------------------------------------------------------------------

void CBuilding::ReleaseLinks() {
  // The objects released below may lead back to this building, for instance through m_pLinked; the
  // flag ends such a circle.
  if (m_bReleasingLinks) return;
  CActive::ReleaseLinks();
  m_bReleasingLinks = true;
  // Must run before the lists are emptied, as the objects could not be reached through them
  // afterwards. Carried objects that stand on the grid keep their own links.
  for (CObjectEntry& e : m_arrCarried) {
    auto* o = dynamic_cast<CStoreable*>(e.m_Object.Get());
    if (o && !(o->m_nFlags & OBJ_ON_GRID)) o->ReleaseLinks();
  }
  // Units inside, living or dead, are released without the grid test that carried objects get.
  for (auto* list : {&m_arrInside, &m_arrInsideDead})
    for (CTaskOwnerEntry& e : *list)
      if (auto* u = dynamic_cast<CGameObject*>(e.m_Object.Get())) u->ReleaseLinks();
  if (m_pLinked && !(m_pLinked->m_nFlags & OBJ_ON_GRID)) m_pLinked->ReleaseLinks();
  Drop(&m_pHost);
  m_arrAttached.RemoveAll();
  m_arrWallLinks.RemoveAll();
  m_arrWallBeams.RemoveAll();
  m_arrWallBeamLink.RemoveAll();
  Drop(&m_pStateEffect);
  m_arrCarried.RemoveAll();
  m_arrHarvestSources.RemoveAll();
  m_arrLaunched.RemoveAll();
  Drop(&m_pSpecialMissile);
  Drop(&m_pServiced);
  Drop(&m_pStacked);
  m_arrInside.RemoveAll();
  m_arrInsideDead.RemoveAll();
  // The slots are occupied by units inside, so the mask is cleared together with those lists.
  m_nSlotsUsed = 0;
  Drop(&m_pLinked);
  Drop(&m_pLastShieldHit);
  m_bReleasingLinks = false;
}

// Goes further than ReleaseLinks: the upgrade jobs, whose entries hold objects, the wall route and
// the owned flight controller go as well. The research and production queues stay in both.
void CBuilding::DropStreamLinks() {
  CActive::DropStreamLinks();
  ReleaseLinks();
  m_arrUpgradeJobs.RemoveAll();
  m_arrWallRoute.RemoveAll();
  delete m_pFlight;
  m_pFlight = nullptr;
}

// --- saved form --------------------------------------------------------------------

void CBuilding::Save(CStream* s) {
  CActive::Save(s);
  SaveOwnFields(s);
}

void CBuilding::Load(CStream* s) {
  CActive::Load(s);
  // The building's own part follows the base part directly, so it is read only if that one
  // succeeded.
  if (s->m_State == STREAM_OK) LoadOwnFields(s);
}

// The order and width of these writes are the saved format, and LoadOwnFields must mirror each of
// them. The last two fields are read under a version test, so a further field belongs after them
// with a test of its own.
void CBuilding::SaveOwnFields(CStream* s) {
  s->WriteU32(static_cast<uint32_t>(m_nAnimTarget));
  s->WriteU32(static_cast<uint32_t>(m_nAnimTarget2));
  s->WriteU32(static_cast<uint32_t>(m_nSerial));
  WriteRef(s, m_pHost);
  m_arrAttached.Save(s);
  m_arrWallLinks.Save(s);
  m_arrWallBeams.Save(s);
  m_arrWallBeamLink.Save(s);
  WriteRef(s, m_pStateEffect);
  s->WriteU32(static_cast<uint32_t>(m_nPendingFlag));
  s->WriteU32(static_cast<uint32_t>(m_nState));
  WriteParamID(s, m_idStateTarget);
  s->WriteU32(static_cast<uint32_t>(m_nCounter));
  s->WriteU32(static_cast<uint32_t>(m_nCounter2));
  m_costTask.Save(s);
  m_arrResearch.Save(s);
  m_arrProductionQueue.Save(s);
  m_arrInProduction.Save(s);
  m_arrCarried.Save(s);
  m_arrUpgradeJobs.Save(s);
  s->WriteU32(static_cast<uint32_t>(m_bEnabled));
  s->WriteU32(static_cast<uint32_t>(m_bPowerOn));
  s->WriteByte(m_nAnimSegment);
  WriteResourceMatrix(s, m_resStored);
  m_arrHarvestSources.Save(s);
  s->WriteU32(static_cast<uint32_t>(m_nTicks));
  for (int32_t v : m_anAmounts) s->WriteU32(static_cast<uint32_t>(v));
  s->WriteByte(m_nHarvestMode);
  m_arrLaunched.Save(s);
  WriteRef(s, m_pFlight);
  WritePos(s, m_ptMoveTarget);
  s->WriteByte(m_nMoveTargetDir);
  s->WriteByte(m_nMoveTicks);
  s->WriteU16(m_nFallSpeed);
  WritePos(s, m_ptMoveStart);
  WriteParamID(s, m_idSpecialWeapon);
  m_costSpecialWeapon.Save(s);
  WriteRef(s, m_pSpecialMissile);
  WriteRef(s, m_pServiced);
  WritePos(s, m_ptUnitsExit);
  s->WriteByte(m_nGateState);
  s->WriteByte(m_nGateMode);
  WriteRef(s, m_pStacked);
  m_arrWallRoute.Save(s);
  s->WriteByte(m_bWallReserved);
  WritePos(s, m_ptWallCell);
  WritePos(s, m_ptPrevWallCell);
  m_arrInside.Save(s);
  m_arrInsideDead.Save(s);
  s->WriteU32(static_cast<uint32_t>(m_nSlotMask));
  s->WriteU32(static_cast<uint32_t>(m_nSlotsUsed));
  WritePos(s, m_ptWeaponTarget);
  WriteRef(s, m_pLinked);
  s->WriteU32(static_cast<uint32_t>(m_bEnergyDisperseMode));
  WriteParamID(s, m_idTransformTarget);
  WriteRef(s, m_pLastShieldHit);
  s->WriteU16(m_nSpecialWeaponParam);
  s->WriteU32(static_cast<uint32_t>(m_nWorkTicks));
}

// Returns the controller read from the stream, or null when the saved building had none. An object
// of another type or with another owner is refused: m_pFlight is deleted by this building, so it
// must not take a controller that belongs elsewhere.
CUnitMovement* CBuilding::LoadFlightController(CStream* s) {
  CSerializable* read = ReadObjectReference(s);
  if (!read) return nullptr;
  auto* movement = dynamic_cast<CUnitMovement*>(read);
  if (movement && movement->GetOwner() == this && s->m_State == STREAM_OK) return movement;
  RefuseObjectReference(s, read);
  return nullptr;
}

// Reads the fields in the order SaveOwnFields writes them, then tests them as a whole. Failure is
// reported through the stream state alone and the fields read so far stay in place, so callers
// must look at that state before using the building.
void CBuilding::LoadOwnFields(CStream* s) {
  s->ReadI32(&m_nAnimTarget);
  s->ReadI32(&m_nAnimTarget2);
  s->ReadI32(&m_nSerial);
  ReadObjectReference(s, &m_pHost);
  m_arrAttached.Load(s);
  m_arrWallLinks.Load(s);
  m_arrWallBeams.Load(s);
  m_arrWallBeamLink.Load(s);
  ReadObjectReference(s, &m_pStateEffect);
  s->ReadI32(&m_nPendingFlag);
  s->ReadI32(&m_nState);
  m_idStateTarget = ReadParamID(s);
  s->ReadI32(&m_nCounter);
  s->ReadI32(&m_nCounter2);
  m_costTask.Load(s);
  m_arrResearch.Load(s);
  m_arrProductionQueue.Load(s);
  m_arrInProduction.Load(s);
  m_arrCarried.Load(s);
  m_arrUpgradeJobs.Load(s);
  s->ReadI32(&m_bEnabled);
  s->ReadI32(&m_bPowerOn);
  s->ReadU8(&m_nAnimSegment);
  ReadResourceMatrix(s, m_resStored);
  m_arrHarvestSources.Load(s);
  s->ReadI32(&m_nTicks);
  for (int32_t& v : m_anAmounts) ReadAmount(s, &v);
  s->ReadU8(&m_nHarvestMode);
  m_arrLaunched.Load(s);
  // Stops before the present flight controller is deleted and another object is read from a stream
  // that has already failed.
  if (s->m_State != STREAM_OK) return;
  // A frame in flight keeps its flying controller; it must be one that
  // names this building as its owner.
  delete m_pFlight;
  m_pFlight = LoadFlightController(s);
  if (s->m_State != STREAM_OK) return;
  ReadPos(s, &m_ptMoveTarget);
  s->ReadU8(&m_nMoveTargetDir);
  s->ReadU8(&m_nMoveTicks);
  s->ReadU16(&m_nFallSpeed);
  ReadPos(s, &m_ptMoveStart);
  m_idSpecialWeapon = ReadParamID(s);
  m_costSpecialWeapon.Load(s);
  ReadObjectReference(s, &m_pSpecialMissile);
  ReadObjectReference(s, &m_pServiced);
  ReadPos(s, &m_ptUnitsExit);
  s->ReadU8(&m_nGateState);
  s->ReadU8(&m_nGateMode);
  ReadObjectReference(s, &m_pStacked);
  m_arrWallRoute.Load(s);
  s->ReadU8(&m_bWallReserved);
  ReadPos(s, &m_ptWallCell);
  ReadPos(s, &m_ptPrevWallCell);
  m_arrInside.Load(s);
  m_arrInsideDead.Load(s);
  s->ReadI32(&m_nSlotMask);
  s->ReadI32(&m_nSlotsUsed);
  ReadPos(s, &m_ptWeaponTarget);
  ReadObjectReference(s, &m_pLinked);
  s->ReadI32(&m_bEnergyDisperseMode);
  m_idTransformTarget = ReadParamID(s);
  ReadObjectReference(s, &m_pLastShieldHit);
  // Older streams lack these two fields, so both get a defined value first. Their version limits
  // differ, so a stream may hold the first without the second.
  m_nSpecialWeaponParam = 0;
  m_nWorkTicks = 0;
  if (s->IsVersionAtLeast(0x05025653)) s->ReadU16(&m_nSpecialWeaponParam);
  if (s->IsVersionAtLeast(0x07025653)) s->ReadI32(&m_nWorkTicks);
  if (s->m_State != STREAM_OK) return;
  // Counts and indices that later steps use without further checks.
  bool bad = m_pHost == this || m_pStacked == this || m_pLinked == this || m_arrWallLinks.GetSize() > 2 ||
             m_arrWallBeams.GetSize() > 16 || m_arrWallBeamLink.GetSize() != m_arrWallBeams.GetSize() ||
             (m_nSlotsUsed & ~0xFF) || (m_nSlotMask & ~0xFF) || m_arrAttached.GetSize() > 256 ||
             m_arrInside.GetSize() > 1024 || m_arrInsideDead.GetSize() > 1024 || m_arrWallRoute.GetSize() > 4096 ||
             (m_nAnimSegment > 2 && m_nAnimSegment != 255);
  // Queues: within their caps, categories and payment shares the payment
  // and dispatch steps index by.
  bad = bad || m_arrProductionQueue.GetSize() > kMaxProductionOrders || m_arrInProduction.GetSize() > 256 ||
        m_arrResearch.GetSize() > 256;
  // A payment share is -1 or one of 0 to 2.
  auto badShare = [](const CCostProgress& c) { return c.m_nKind < -1 || c.m_nKind > 2; };
  // Product categories are compared one by one, with 0 also accepted.
  auto badCategory = [](int32_t c) {
    return c != 0 && c != PRODUCT_VEHICLE && c != PRODUCT_INFANTRY && c != PRODUCT_PLANE && c != PRODUCT_NON_UNIT;
  };
  for (const CProductionEntry& e : m_arrProductionQueue) bad = bad || badShare(e.m_Cost) || badCategory(e.m_nProductKind);
  for (const CSecondaryProductionEntry& e : m_arrInProduction)
    bad = bad || badShare(e.m_Cost) || badCategory(e.m_nProductKind);
  for (const CResearchEntry& e : m_arrResearch) bad = bad || badShare(e.m_Cost);
  for (const CPaidPartEntry& e : m_arrUpgradeJobs) bad = bad || badShare(e.m_Cost);
  bad = bad || badShare(m_costTask) || badShare(m_costSpecialWeapon);
  // Each beam names its wall link by index. With two links, the most allowed, 0 and 1 are valid;
  // without links any beam entry fails.
  for (int32_t link : m_arrWallBeamLink) bad = bad || link < 0 || link >= m_arrWallLinks.GetSize();
  // Neither list may hold a null or the building itself.
  for (CBuilding* b : m_arrAttached) bad = bad || !b || b == this;
  for (CBuilding* b : m_arrWallLinks) bad = bad || !b || b == this;
  for (auto* list : {&m_arrInside, &m_arrInsideDead})
    for (const CTaskOwnerEntry& e : *list) {
      // Units inside must be active objects other than this building. The task range of -1 to 57
      // is tested for the living only.
      bad = bad || !dynamic_cast<CActive*>(e.m_Object.Get()) || e.m_Object.Get() == this;
      if (list == &m_arrInside) bad = bad || e.m_nTask < -1 || e.m_nTask > 57;
    }
  if (bad) Fail(s);
}

// Adds the building's state in a fixed order, so two copies of a game can be compared by their
// hashes. Most lists add their size before their elements, which keeps entries of neighbouring
// lists from being mistaken for each other.
void CBuilding::HashState(CStateHash& hash) const {
  CActive::HashState(hash);
  // Pointers enter as present or absent, because addresses differ between runs even when the game
  // state is the same.
  auto ref = [](const void* p) { return p ? 1u : 0u; };
  const uint32_t head[] = {
      static_cast<uint32_t>(m_nAnimTarget), static_cast<uint32_t>(m_nAnimTarget2), static_cast<uint32_t>(m_nSerial),
      ref(m_pHost), static_cast<uint32_t>(m_arrAttached.GetSize()), static_cast<uint32_t>(m_arrWallLinks.GetSize()),
      static_cast<uint32_t>(m_arrWallBeams.GetSize()), ref(m_pStateEffect), static_cast<uint32_t>(m_nPendingFlag),
      static_cast<uint32_t>(m_nState), m_idStateTarget, static_cast<uint32_t>(m_nCounter),
      static_cast<uint32_t>(m_nCounter2)};
  hash.AddBytes(head, sizeof(head));
  for (int32_t link : m_arrWallBeamLink) hash.AddI32(link);
  // Takes the raw bytes of the structure, so a pointer or padding added to it would make equal
  // states hash differently. The same goes for the other structures hashed this way.
  hash.AddBytes(&m_costTask, sizeof(m_costTask));
  hash.AddU32(static_cast<uint32_t>(m_arrResearch.GetSize()));
  for (const CResearchEntry& e : m_arrResearch) {
    hash.AddBytes(&e.m_Cost, sizeof(e.m_Cost));
    hash.AddU32(e.m_Research);
    hash.AddI32(e.m_nValue);
  }
  hash.AddU32(static_cast<uint32_t>(m_arrProductionQueue.GetSize()));
  for (const CProductionEntry& e : m_arrProductionQueue) {
    // The fields are copied into an array of plain words, with the two 16-bit words joined: 5 and
    // 1 give 5 + 65536 = 65541.
    const int32_t w[] = {e.m_nQueueNumber, e.m_nProductKind, static_cast<int32_t>(e.m_Product), e.m_nDesign,
                         e.m_nValue1, e.m_nValue2, e.m_nWord1 | e.m_nWord2 << 16, e.m_nState};
    hash.AddBytes(w, sizeof(w));
    hash.AddBytes(&e.m_Cost, sizeof(e.m_Cost));
  }
  hash.AddU32(static_cast<uint32_t>(m_arrInProduction.GetSize()));
  for (const CSecondaryProductionEntry& e : m_arrInProduction) {
    hash.AddBytes(&e.m_Cost, sizeof(e.m_Cost));
    const int32_t w[] = {e.m_nQueueNumber, e.m_nProductKind, static_cast<int32_t>(e.m_Product), e.m_nDesign,
                         e.m_nValue, e.m_nWord1 | e.m_nWord2 << 16, e.m_Position.x | e.m_Position.y << 16,
                         e.m_Position.z, e.m_nPlaced};
    hash.AddBytes(w, sizeof(w));
  }
  hash.AddU32(static_cast<uint32_t>(m_arrCarried.GetSize()));
  // The carried object counts as present or absent, while its values enter in full.
  for (const CObjectEntry& e : m_arrCarried) {
    hash.AddU32(ref(e.m_Object.Get()));
    hash.AddBytes(e.m_nValues, sizeof(e.m_nValues));
  }
  hash.AddU32(static_cast<uint32_t>(m_arrUpgradeJobs.GetSize()));
  for (const CPaidPartEntry& e : m_arrUpgradeJobs) {
    hash.AddBytes(&e.m_Cost, sizeof(e.m_Cost));
    const uint32_t w[] = {static_cast<uint32_t>(e.m_nValue), static_cast<uint32_t>(e.m_nKey), e.m_Part, e.m_Second,
                          ref(e.m_Object.Get())};
    hash.AddBytes(w, sizeof(w));
  }
  const uint32_t mid[] = {static_cast<uint32_t>(m_bEnabled), static_cast<uint32_t>(m_bPowerOn), m_nAnimSegment};
  hash.AddBytes(mid, sizeof(mid));
  hash.AddBytes(&m_resStored, sizeof(m_resStored));
  hash.AddU32(static_cast<uint32_t>(m_arrHarvestSources.GetSize()));
  for (const CResourceSourceLink& e : m_arrHarvestSources) {
    hash.AddBytes(e.m_nValues, sizeof(e.m_nValues));
    hash.AddU32(ref(e.m_Object.Get()));
    hash.AddU32(uint32_t(e.m_Position.x) | uint32_t(e.m_Position.y) << 16);
    hash.AddU32(e.m_Position.z);
  }
  // Direction, move ticks and fall speed share one word: direction 2, ticks 3 and speed 1 give 2 +
  // 768 + 65536 = 66306.
  const uint32_t tail[] = {
      static_cast<uint32_t>(m_nTicks), static_cast<uint32_t>(m_anAmounts[0]), static_cast<uint32_t>(m_anAmounts[1]),
      static_cast<uint32_t>(m_anAmounts[2]), m_nHarvestMode, static_cast<uint32_t>(m_arrLaunched.GetSize()),
      ref(m_pFlight), Pack(m_ptMoveTarget), m_ptMoveTarget.z,
      uint32_t(m_nMoveTargetDir) | uint32_t(m_nMoveTicks) << 8 | uint32_t(m_nFallSpeed) << 16, Pack(m_ptMoveStart),
      m_ptMoveStart.z, m_idSpecialWeapon};
  hash.AddBytes(tail, sizeof(tail));
  // The controller adds its own state; its presence is already part of the words above, which
  // keeps the two cases apart.
  if (m_pFlight) m_pFlight->HashState(hash);
  hash.AddBytes(&m_costSpecialWeapon, sizeof(m_costSpecialWeapon));
  const uint32_t more[] = {ref(m_pSpecialMissile), ref(m_pServiced), Pack(m_ptUnitsExit), m_ptUnitsExit.z,
                           uint32_t(m_nGateState) | uint32_t(m_nGateMode) << 8, ref(m_pStacked),
                           static_cast<uint32_t>(m_arrWallRoute.GetSize())};
  hash.AddBytes(more, sizeof(more));
  // The number of route points was added with the words just before, so only the points follow.
  for (const CPosition& p : m_arrWallRoute) {
    hash.AddU32(Pack(p));
    hash.AddU32(p.z);
  }
  const uint32_t walls[] = {m_bWallReserved, Pack(m_ptWallCell), m_ptWallCell.z, Pack(m_ptPrevWallCell),
                            m_ptPrevWallCell.z};
  hash.AddBytes(walls, sizeof(walls));
  for (auto* list : {&m_arrInside, &m_arrInsideDead}) {
    hash.AddU32(static_cast<uint32_t>(list->GetSize()));
    for (const CTaskOwnerEntry& e : *list) {
      hash.AddU32(ref(e.m_Object.Get()));
      hash.AddI32(e.m_nTask);
    }
  }
  const uint32_t last[] = {static_cast<uint32_t>(m_nSlotMask),
                           static_cast<uint32_t>(m_nSlotsUsed),
                           Pack(m_ptWeaponTarget),
                           m_ptWeaponTarget.z,
                           ref(m_pLinked),
                           static_cast<uint32_t>(m_bEnergyDisperseMode),
                           m_idTransformTarget,
                           ref(m_pLastShieldHit),
                           m_nSpecialWeaponParam,
                           static_cast<uint32_t>(m_nWorkTicks)};
  hash.AddBytes(last, sizeof(last));
}
