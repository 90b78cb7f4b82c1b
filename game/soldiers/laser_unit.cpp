/*
 * Carries a hovering unit through its cycle of charging at a base and spending the whole charge on
 * one destructive run. LaserAttack only posts a request; ProcessRequest later passes it to
 * StartRun, which empties the charge, sets the run speed and enters the run state. StepState then
 * drives and sweeps on each step until the drive ends, and EndRun restores the normal speeds.
 * Update refills the charge while the unit is at its dock point. The base and the run effect are
 * counted references, so they must change through laser_unit::Set or the reference count goes
 * wrong.
 */
#include "game/soldiers/laser_unit.h"

#include <algorithm>
#include <vector>

#include "engine/Misc/stream.h"
#include "game/buildings/building.h"
#include "game/objects/command.h"
#include "game/objects/dynamic.h"
#include "game/objects/object_factory.h"
#include "game/objects/record_columns.h"
#include "game/objects/state_hash.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/units/specialists.h"
#include "game/world/world.h"

namespace laser_unit {

// Hovering controller flags: high flight once placed, objects ignored on a
// run, resting at the dock.
constexpr uint32_t kPlacedFlag = 0x8000;
constexpr uint32_t kRunOption = 0x20000;
constexpr uint32_t kDockFlag = 0x40000;

// Takes the new reference before releasing the old one, so storing the object already in the slot
// cannot drop its last reference. Null just empties the slot.
void Set(CStoreable** slot, CStoreable* object) {
  if (object) object->AddRef();
  if (*slot) (*slot)->Release();
  *slot = object;
}

bool IsMove(uint16_t t) { return t == 6 || t == 7 || t == 8 || t == 13 || t == 16 || t == 17; }

void SetOption(CUnitMovement* m, uint32_t bits, int32_t on) {
  if (m && GetUnitHooks().setOption) GetUnitHooks().setOption(m, bits, on);
}

// Largest + half the middle + a quarter of the smallest difference.
int32_t ApproxDistance3(int32_t dx, int32_t dy, int32_t dz) {
  int32_t v[3] = {std::abs(dx), std::abs(dy), std::abs(dz)};
  // Sorted ascending, so differences of 40, -30 and 20 give 40 + 15 + 5 = 60, which IsAtDock still
  // accepts.
  std::sort(v, v + 3);
  return v[2] + v[1] / 2 + v[0] / 4;
}

}  // namespace laser_unit

// The function-local static is built on the first call only, so repeated calls register nothing
// more.
void RegisterLaserUnitClass() { static CObjectFactoryRegistration<CLaserUnit> registration(CLASS_LASER_UNIT); }

CLaserUnit::CLaserUnit() = default;

CLaserUnit::~CLaserUnit() {
  laser_unit::Set(&m_pRunEffect, nullptr);
  laser_unit::Set(&m_pBase, nullptr);
}

// Set leaves both slots null, so the destructor can run the same releases again without releasing
// twice.
void CLaserUnit::ReleaseLinks() {
  CUnit::ReleaseLinks();
  laser_unit::Set(&m_pBase, nullptr);
  laser_unit::Set(&m_pRunEffect, nullptr);
}

// --- saved form ---------------------------------------------------------------------

void CLaserUnit::Save(CStream* stream) {
  CUnit::Save(stream);
  WriteObjectReference(stream, m_pBase);
  stream->WriteU32(static_cast<uint32_t>(m_nCharge));
  WriteObjectReference(stream, m_pRunEffect);
}

void CLaserUnit::Load(CStream* stream) {
  CUnit::Load(stream);
  if (stream->m_State != STREAM_OK) return;
  // Cleared before the version test, so an older save ends up with no base, no effect and zero
  // charge.
  laser_unit::Set(&m_pBase, nullptr);
  laser_unit::Set(&m_pRunEffect, nullptr);
  m_nCharge = 0;
  if (!stream->IsVersionAtLeast(SPECIALISTS_SAVE_VERSION)) return;
  // Must read in the order Save writes: base, charge, effect.
  ReadObjectReference(stream, &m_pBase);
  stream->ReadI32(&m_nCharge);
  ReadObjectReference(stream, &m_pRunEffect);
  if (stream->m_State != STREAM_OK) return;
  const CStoreable* self = this;
  // Refuses a negative charge, a link from the unit to itself, and a base that is not a building,
  // since later code relies on none of these occurring.
  if (m_nCharge < 0 || m_pBase == self || m_pRunEffect == self ||
      (m_pBase && !IsClassOf(m_pBase->GetClassID(), CLASS_BUILDING)))
    stream->m_State = STREAM_ERROR;
}

void CLaserUnit::HashState(CStateHash& hash) const {
  CUnit::HashState(hash);
  // Hashes only whether a link is set, as an object's address can differ from one process to
  // another.
  hash.AddI32(m_pBase ? 1 : 0);
  hash.AddI32(m_nCharge);
  hash.AddI32(m_pRunEffect ? 1 : 0);
}

// --- charge -------------------------------------------------------------------------

int32_t CLaserUnit::GetMaxCharge() const { return std::max(RecordInt(RV_LASER_UNIT_CHARGE), 0) * 100 / 100; }

void CLaserUnit::InitForPlayer(void* design, void* player) {
  CUnit::InitForPlayer(design, player);
  m_nCharge = GetMaxCharge();
}

void CLaserUnit::CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a,
                                int32_t b, int32_t c) {
  CUnit::CreatePosition(world, pos, dir, a, b, c);
  laser_unit::SetOption(m_pMovement, laser_unit::kPlacedFlag, 1);
}

// --- base ---------------------------------------------------------------------------

bool CLaserUnit::CanBeBase(CStoreable* o) const {
  auto* b = o ? dynamic_cast<CBuilding*>(o) : nullptr;
  if (!b || !(b->m_nFlags & OBJ_LIVE) || b->m_pPlayer != m_pPlayer) return false;
  if (b->RecordInt(BV_KIND) != BUILDING_KIND_SPECIAL_WEAPON || !(b->RecordInt(BV_FLAGS) & BFLAG_PLATFORM)) return false;
  if (b->GetRaceOfTemplate() != GetRaceOfTemplate() || b->m_nState != BSTATE_IDLE) return false;
  // No other laser unit of the owner docks there.
  if (const auto* p = dynamic_cast<const CPlayer*>(m_pPlayer))
    for (CActive* a : p->m_arrUnits) {
      // A unit that merely has this building as its base does not block it; it must also be within
      // docking distance at the moment.
      auto* other = dynamic_cast<CLaserUnit*>(a);
      if (other && other != this && other->m_pBase == b && other->IsAtDock()) return false;
    }
  return true;
}

// Tests the stored base afresh on each call and leaves m_pBase set when it fails, so a building
// that returns to its idle state serves again without a new SetBase.
CBuilding* CLaserUnit::GetValidBase() const {
  auto* b = m_pBase ? dynamic_cast<CBuilding*>(m_pBase) : nullptr;
  if (!b || !(b->m_nFlags & OBJ_LIVE) || !(b->m_nFlags & OBJ_ON_GRID) || b->m_pPlayer != m_pPlayer || b->m_nState != BSTATE_IDLE)
    return nullptr;
  return b;
}

// Fills both outputs with the unit's own place first, so they are usable even when the result is
// 0.
int32_t CLaserUnit::GetDockPoint(CPosition* pos, uint8_t* direction) const {
  CBuilding* b = GetValidBase();
  *pos = m_Pos;
  *direction = m_Dir.heading;
  if (!b) return 0;
  int32_t x = 0, y = 0, z = 0;
  if (b->HasMountPoint(MP_USLOT1) &&
      b->GetMountPointOffset(MP_USLOT1, b->m_Dir.heading, &x, &y, &z)) {
    // Coordinates are 16 bits wide, so the clamp stops a wrap at the map's edge: 100 with an
    // offset of -300 becomes 0, not 65336.
    pos->x = static_cast<uint16_t>(std::clamp(b->m_Pos.x + x, 0, 0xFFFF));
    pos->y = static_cast<uint16_t>(std::clamp(b->m_Pos.y + y, 0, 0xFFFF));
    pos->z = static_cast<uint16_t>(std::clamp(b->m_Pos.z + z, 0, 0xFFFF));
    *direction = static_cast<uint8_t>(b->m_Dir.heading + b->GetMountPointDirection(MP_USLOT1));
  } else {
    *pos = b->m_Pos;
    pos->z = static_cast<uint16_t>(std::clamp(b->m_Pos.z + b->ModelHeight(), 0, 0xFFFF));
    *direction = b->m_Dir.heading;
  }
  return 1;
}

bool CLaserUnit::IsAtDock() const {
  CPosition p;
  uint8_t d;
  if (!GetDockPoint(&p, &d)) return false;
  return laser_unit::ApproxDistance3(p.x - m_Pos.x, p.y - m_Pos.y, p.z - m_Pos.z) <= 64;
}

int32_t CLaserUnit::SetBase(CStoreable* building) {
  laser_unit::Set(&m_pBase, building && IsClassOf(building->GetClassID(), CLASS_BUILDING) ? building : nullptr);
  // Asked only after the new base is stored, because IsAtDock works from m_pBase.
  const bool at = IsAtDock();
  if (at && m_nMovementKind == MOVEMENT_HOVER) laser_unit::SetOption(m_pMovement, laser_unit::kDockFlag, 1);
  return at ? 1 : 0;
}

// --- runs ---------------------------------------------------------------------------

bool CLaserUnit::CanRun(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  if (!IsCharged() || !m_pWorld) return false;
  // A cell is 256 units wide, so a map of 64 cells accepts coordinates 0 to 16383.
  const int32_t w = m_pWorld->GetWidthInCells() * 256, h = m_pWorld->GetHeightInCells() * 256;
  auto inside = [&](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < w && y < h; };
  if (!inside(x1, y1) || !inside(x2, y2)) return false;
  // Multiplied in 64 bits so that a large range value cannot overflow. A range of 10 cells allows
  // 2560 units.
  return static_cast<int64_t>(GameDistance(x2 - x1, y2 - y1)) <= static_cast<int64_t>(RecordInt(RV_LASER_UNIT_RANGE)) * 256;
}

// Tests neither charge nor range; CanRun answers that separately. The charge stays untouched until
// the request is taken up.
void CLaserUnit::LaserAttack(int32_t x, int32_t y) {
  TakeOffIfLanded(0);
  PostRequest(REQUEST_LASER_RUN, x, y);
}

void CLaserUnit::NormalSpeeds() {
  laser_unit::SetOption(m_pMovement, laser_unit::kRunOption, 0);
  if (m_pMovement) m_pMovement->SetSpeed(RecordInt(RV_UNIT_AIR_SPEED), RecordInt(RV_UNIT_AIR_TURN));
}

void CLaserUnit::DropRunEffect() {
  // Removal comes before the release, so our reference keeps the effect alive during the call.
  if (m_pRunEffect && (m_pRunEffect->m_nFlags & OBJ_ON_GRID)) m_pRunEffect->Remove(1);
  laser_unit::Set(&m_pRunEffect, nullptr);
}

void CLaserUnit::StartRun(int32_t x, int32_t y) {
  m_nFlags |= UNIT_DISPLAY_CHANGED;
  // Spent at the start, so a run that is cut short gives nothing back.
  m_nCharge = 0;
  if (m_pMovement) m_pMovement->SetSpeed(RecordInt(RV_LASER_UNIT_RUN_SPEED), RecordInt(RV_UNIT_AIR_TURN));
  laser_unit::SetOption(m_pMovement, laser_unit::kRunOption, 1);
  if (m_pMovement) m_pMovement->MoveTo(x, y, -1, -1, 0);
  // A run can be started during another, so the earlier effect has to go before m_pRunEffect is
  // overwritten.
  DropRunEffect();
  if (const ParamID effect = static_cast<ParamID>(RecordInt(RV_LASER_UNIT_EFFECT)); effect && m_pWorld) {
    CDynamic* d = new CDynamic();
    if (d) {
      d->SetTemplate(effect);
      d->SetSeenMask(GetSeenMask());
      d->CreatePosition(m_pWorld, m_Pos, m_Dir, 0, 0, 0);
      m_pRunEffect = d;  // the creation reference
    }
  }
  ++GetSpecialistStatistics().laserRuns;
  SetState(STATE_LASER_RUN);
}

void CLaserUnit::EndRun() {
  NormalSpeeds();
  DropRunEffect();
}

void CLaserUnit::Sweep() {
  if (!m_pWorld) return;
  // Blocks are 1024 units, or 4 cells, on a side: x = 5000 lies in block 4. Only this block's list
  // is walked, so targets listed solely in a neighbouring block are not found.
  const int32_t bx = m_Pos.x >> 10, by = m_Pos.y >> 10;
  if (bx >= m_pWorld->GetBlocksX() || by >= m_pWorld->GetBlocksY()) return;
  std::vector<CStoreable*> seen, hits;
  const int32_t half = RecordInt(RV_LASER_UNIT_WIDTH) / 2;
  for (CStoreable* o = m_pWorld->GetBlockHead(bx, by); o; o = o->m_pNext) {
    // Climbs to the outermost owner, so several parts of one object lead to a single test.
    CStoreable* top = o;
    while (top->m_pOwner) top = top->m_pOwner;
    if (top == this || std::find(seen.begin(), seen.end(), top) != seen.end()) continue;
    seen.push_back(top);
    auto* active = dynamic_cast<CActive*>(top);
    if (!(top->m_nFlags & OBJ_LIVE) || !active || !active->IsTargetable() || top->m_Pos.z >= m_Pos.z) continue;
    CStoreable* hit = nullptr;
    if (IsClassOf(top->GetClassID(), CLASS_UNIT)) {
      auto* u = dynamic_cast<CUnit*>(top);
      // With a radius of 100 and a path width of 256, a unit is hit up to 100 + 128 = 228 units
      // away.
      if (u && GameDistance(u->m_Pos.x - m_Pos.x, u->m_Pos.y - m_Pos.y) <= u->GetRadius() + half) hit = top;
    } else if (top->ContainsPoint(m_Pos, 0)) {
      hit = top;
      auto* b = dynamic_cast<CBuilding*>(top);
      if (b && (b->RecordInt(BV_ABILITY) & ABILITY_STACK_MODULE) && b->m_pHost) hit = b->m_pHost;
    }
    if (hit && std::find(hits.begin(), hits.end(), hit) == hits.end()) hits.push_back(hit);
  }
  // Killing waits until the list walk is over, and all hits are held first, because one kill may
  // affect the list or free a later hit. The live flag is tested again below for the same reason.
  for (CStoreable* h : hits) h->AddRef();
  for (CStoreable* h : hits) {
    if (h->m_nFlags & OBJ_LIVE) {
      h->KillNow(this);
      OnKill(h);
      ++GetSpecialistStatistics().laserHits;
    }
    h->Release();
  }
}

// --- orders -------------------------------------------------------------------------

int32_t CLaserUnit::SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) {
  if (order && laser_unit::IsMove(order->m_nType)) {
    EndCommand(order);
    return 0;
  }
  return CUnit::SetCommand(order, respond, ignoreBlock, replaceLast);
}

int32_t CLaserUnit::GetCommandForTarget(const CPosition& place, CStoreable* target) {
  (void)place;
  return target && CanBeLaserBase(target) ? eCommandSetLaserUnitBaseBuilding : 0;
}

int32_t CLaserUnit::IsCommandAvailable(int32_t type, int32_t* out) {
  if (type == eCommandLaserAttack) {
    // The order is reported as available even without charge; only *out, set to 1, shows that it
    // cannot be used yet.
    if (out) *out = IsCharged() ? 0 : 1;
    return 1;
  }
  return CUnit::IsCommandAvailable(type, out);
}

// --- requests and states ------------------------------------------------------------

int32_t CLaserUnit::ProcessRequest() {
  const int32_t k = GetPendingRequestKind();
  // A new run request is also taken during a run, which redirects the unit and empties the charge
  // again.
  if (k == REQUEST_LASER_RUN && (m_nUnitState == STATE_IDLE || m_nUnitState == STATE_LASER_RUN)) {
    HideGathering();
    CUnitRequest r;
    TakePendingRequest(&r);
    // The run needs only the coordinates, so the target reference that came with the request is
    // given back here.
    CRefObject::Release(&r.pTarget);
    StartRun(r.nX, r.nY);
    return 0;
  }
  // Anything else waits until the run ends.
  if (m_nUnitState == STATE_LASER_RUN) return 0;
  return CUnit::ProcessRequest();
}

int32_t CLaserUnit::StepState() {
  if (m_nUnitState != STATE_LASER_RUN) {
    if (CUnit::StepState()) return 1;
    // A state beyond the base class's range that it did not handle would otherwise leave the unit
    // stuck, so it falls back to idle.
    if (m_nUnitState > STATE_LAST_OF_UNIT) SetState(STATE_IDLE);
    return 0;
  }
  m_nFlags |= UNIT_ACTED;
  if (StepDrive()) {
    if (m_pRunEffect && m_pWorld) {
      CPosition p = m_Pos;
      // The effect follows the unit's x and y but lies at surface height, beneath the flying unit.
      p.z = static_cast<uint16_t>(std::clamp(m_pWorld->GetSurfaceHeight(m_Pos.x, m_Pos.y), 0, 0xFFFF));
      m_pRunEffect->SetPosition(p, m_Dir);
    }
    Sweep();
    return 1;
  }
  EndRun();
  SetStateAndContinue(STATE_IDLE);
  return 1;
}

int32_t CLaserUnit::Update() {
  const int32_t max = GetMaxCharge();
  if (m_nCharge < max) {
    CBuilding* b = GetValidBase();
    // The increment stands last in the chain, so a point is added only when every docking
    // condition holds. A maximum of 250 takes 250 such updates from empty.
    if (b && b->IsOperational() && IsAtDock() && ++m_nCharge >= max) m_nFlags |= UNIT_DISPLAY_CHANGED;
  } else if (m_nCharge > max) {
    m_nCharge = max;
    m_nFlags |= UNIT_DISPLAY_CHANGED;
  }
  // Cleans up when the run state was left by some way other than StepState. A pending run request
  // postpones this.
  if (m_pRunEffect && m_nUnitState != STATE_LASER_RUN && !IsRequestPending(REQUEST_LASER_RUN)) EndRun();
  return CUnit::Update();
}

void CLaserUnit::Remove(int32_t full) {
  // The effect is a separate object in the world, so it must be removed here or it would outlast
  // the unit's presence.
  DropRunEffect();
  CUnit::Remove(full);
}

void CLaserUnit::Kill(CStoreable* missile, CStoreable* killer, int32_t hitValue, int32_t chemical) {
  DropRunEffect();
  CUnit::Kill(missile, killer, hitValue, chemical);
}
