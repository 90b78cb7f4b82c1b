/*
 * Runs a harvesting unit: it picks deposits, liquid cells and refineries, loads resources, and
 * hands them to a refinery or straight to the owner. ProcessRequest passes load and unload
 * requests to TakeHarvestRequest, which checks them and sets the first state; StepState then goes
 * through begin, repeat and end states, calling the load or unload step whenever the countdown
 * runs out. A cleared load mode or a null unload refinery is the signal to wind down. Harvesters
 * avoid each other's goals by reading each other's targets, and what concerns buildings is asked
 * through hooks that may be null.
 */
#include "game/units/harvester.h"

#include <algorithm>
#include <cstdlib>

#include "engine/Misc/error.h"
#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/objects/command.h"
#include "game/objects/dynamic.h"
#include "game/objects/object_factory.h"
#include "game/objects/passive.h"
#include "game/objects/record_columns.h"
#include "game/objects/state_hash.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/units/unit_place.h"
#include "game/world/world.h"

namespace harvester {

const uint32_t kVersion27 = 0x07020000;
constexpr uint32_t kLoadSound = 0x400;

// One set of hooks for the whole process. Each pointer may be null, so it is tested before the
// call, and a missing hook makes the question answer no or keep its default.
CHarvesterBuildingHooks g_BuildingHooks;
CHarvestStatistics g_HarvestStatistics;

// Gives back the count the slot holds. A second call on the same slot does nothing, so the cleanup
// paths may overlap.
void Drop(CStoreable** slot) {
  if (*slot) (*slot)->Release();
  *slot = nullptr;
}

// The new object is counted before the old one is released; otherwise setting a slot to the object
// it already holds could destroy that object.
void Set(CStoreable** slot, CStoreable* object) {
  if (object) object->AddRef();
  Drop(slot);
  *slot = object;
}

// n / 100, plus one when the remainder is above 50.
int32_t RoundPercent(int64_t n) {
  // The remainder must exceed half: 150 gives 1, 151 gives 2.
  const int64_t q = n / 100;
  return static_cast<int32_t>(n % 100 > 50 ? q + 1 : q);
}

bool Live(const CStoreable* o) { return o && (o->m_nFlags & OBJ_LIVE) && (o->m_nFlags & OBJ_ON_GRID); }

CPassiveResource* AsDeposit(CStoreable* o) {
  return o && IsClassOf(o->GetClassID(), CLASS_PASSIVE_RESOURCE) ? dynamic_cast<CPassiveResource*>(o) : nullptr;
}

bool IsBuilding(const CStoreable* o) { return o && IsClassOf(o->GetClassID(), CLASS_BUILDING); }

CWorld* WorldOf(const CStoreable* o) { return o && o->m_pWorld ? dynamic_cast<CWorld*>(o->m_pWorld) : nullptr; }

// The water surface index of a cell; -1 without one.
int32_t SurfaceIndex(CWorld* w, int32_t cx, int32_t cy) {
  // A cell's stored number counts as water only if it indexes an existing surface; a number past
  // the end of the list means dry land.
  if (!w || w->m_arrWaterSurfaces.empty() || !w->m_arrWater.Contains(cx, cy)) return -1;
  const uint16_t i = w->m_arrWater.At(cx, cy);
  return i < w->m_arrWaterSurfaces.size() ? i : -1;
}

// A land cell for the shore tests: on the map and without a water surface.
bool IsShoreLand(CWorld* w, int32_t cx, int32_t cy) {
  // The bounds test is needed because SurfaceIndex also answers -1 for a cell outside the map,
  // which would otherwise pass as land.
  return w && cx >= 0 && cy >= 0 && cx < w->GetWidthInCells() && cy < w->GetHeightInCells() &&
         SurfaceIndex(w, cx, cy) < 0;
}

bool TakenDeposit(CStoreable* harvester, CPassiveResource* deposit) {
  auto* h = dynamic_cast<CHarvester*>(harvester);
  return h && h->IsResourceTakenByOther(deposit);
}

bool TakenCell(CStoreable* harvester, int32_t cx, int32_t cy) {
  auto* h = dynamic_cast<CHarvester*>(harvester);
  // Compares cell centres, so cell 3 is looked up as coordinate 896. A harvester whose target
  // point lies elsewhere in the same cell doesn't match.
  return h && h->IsCellTakenByOther(cx * 256 + 128, cy * 256 + 128);
}

}  // namespace harvester

using harvester::AsDeposit;
using harvester::Drop;
using harvester::IsBuilding;
using harvester::IsShoreLand;
using harvester::Live;
using harvester::RoundPercent;
using harvester::Set;
using harvester::SurfaceIndex;
using harvester::WorldOf;

CHarvesterBuildingHooks& GetHarvesterBuildingHooks() { return harvester::g_BuildingHooks; }
CHarvestStatistics& GetHarvestStatistics() { return harvester::g_HarvestStatistics; }

void RegisterHarvesterClass() {
  // A function-local static is constructed once, so repeated calls don't register the class again;
  // the taken tests are simply set anew.
  static CObjectFactoryRegistration<CHarvester> registration(CLASS_HARVESTER);
  CResourceTakenTests tests;
  tests.deposit = &harvester::TakenDeposit;
  tests.cell = &harvester::TakenCell;
  SetResourceTakenTests(tests);
}

CHarvester::CHarvester() = default;

CHarvester::~CHarvester() { DropHarvestLinks(); }

// Shared by the destructor, ReleaseLinks and Load. A new counted link has to be added here, or its
// count is never given back.
void CHarvester::DropHarvestLinks() {
  Drop(&m_pLoadSource);
  Drop(&m_pUnloadRefinery);
  Drop(&m_pTargetDeposit);
  Drop(&m_pAssignedRefinery);
}

void CHarvester::ReleaseLinks() {
  CUnit::ReleaseLinks();
  DropHarvestLinks();
}

// --- saved form ---------------------------------------------------------------------

void CHarvester::Save(CStream* stream) {
  // The order and widths written here are the save format and must stay in step with Load.
  CUnit::Save(stream);
  stream->WriteU32(static_cast<uint32_t>(m_nLoadMode));
  WriteObjectReference(stream, m_pLoadSource);
  for (int16_t v : m_nLoadCell) stream->WriteU16(static_cast<uint16_t>(v));
  stream->WriteU32(static_cast<uint32_t>(m_nAnimClass));
  stream->WriteU32(static_cast<uint32_t>(m_nCountdown));
  WriteObjectReference(stream, m_pUnloadRefinery);
  for (int32_t v : m_nCarried) stream->WriteU32(static_cast<uint32_t>(v));
  WriteResourceMatrix(stream, m_Storage);
  WriteObjectReference(stream, m_pTargetDeposit);
  for (int16_t v : m_nTargetPoint) stream->WriteU16(static_cast<uint16_t>(v));
  WriteObjectReference(stream, m_pAssignedRefinery);
  stream->WriteU32(static_cast<uint32_t>(m_nUnloadPoint));
}

void CHarvester::Load(CStream* stream) {
  CUnit::Load(stream);
  if (stream->m_State != STREAM_OK) return;
  // Empties the slots first, so counts held from before the load aren't lost when the references
  // are read.
  DropHarvestLinks();
  auto fail = [&] {
    // Keeps an error the stream already reports instead of overwriting it.
    if (stream->m_State == STREAM_OK) stream->m_State = STREAM_ERROR;
  };
  auto read16 = [&](int16_t* out) {
    uint16_t v = 0;
    stream->ReadU16(&v);
    *out = static_cast<int16_t>(v);
  };
  stream->ReadI32(&m_nLoadMode);
  ReadObjectReference(stream, &m_pLoadSource);
  for (int16_t& v : m_nLoadCell) read16(&v);
  stream->ReadI32(&m_nAnimClass);
  stream->ReadI32(&m_nCountdown);
  ReadObjectReference(stream, &m_pUnloadRefinery);
  for (int32_t& v : m_nCarried)
    if (!ReadAmount(stream, &v)) fail();
  ReadResourceMatrix(stream, m_Storage);
  ReadObjectReference(stream, &m_pTargetDeposit);
  for (int16_t& v : m_nTargetPoint) read16(&v);
  ReadObjectReference(stream, &m_pAssignedRefinery);
  // Saves older than this format carry no unload point, so -1 (none chosen) stands and
  // ChooseUnloadPoint picks one when needed.
  m_nUnloadPoint = -1;
  if (stream->IsVersionAtLeast(harvester::kVersion27)) stream->ReadI32(&m_nUnloadPoint);
  if (stream->m_State != STREAM_OK) return;
  // Rejects values the state code can't work with: the load mode selects the kind of load step,
  // and the animation class is multiplied into an animation number.
  bool bad = m_nLoadMode < 0 || m_nLoadMode > 2 || m_nAnimClass < 0 || m_nAnimClass > 3 || m_nUnloadPoint < -1 ||
             m_nUnloadPoint > 255;
  for (int32_t v : m_nCarried) bad = bad || v < 0;
  for (const auto& row : m_Storage.m_nAmounts)
    for (int32_t v : row) bad = bad || v < 0;
  CStoreable* self = this;
  // A link to itself would be a count the object holds on itself, which would keep it from ever
  // being freed by counting.
  for (CStoreable* link : {m_pLoadSource, m_pUnloadRefinery, m_pTargetDeposit, m_pAssignedRefinery})
    bad = bad || link == self;
  if (bad) fail();
}

void CHarvester::HashState(CStateHash& hash) const {
  CUnit::HashState(hash);
  hash.AddI32(m_nLoadMode);
  // Links enter the hash only as present or absent, since their addresses differ between
  // processes.
  hash.AddI32(m_pLoadSource ? 1 : 0);
  for (int16_t v : m_nLoadCell) hash.AddI32(v);
  hash.AddI32(m_nAnimClass);
  hash.AddI32(m_nCountdown);
  hash.AddI32(m_pUnloadRefinery ? 1 : 0);
  for (int32_t v : m_nCarried) hash.AddI32(v);
  for (const auto& row : m_Storage.m_nAmounts)
    for (int32_t v : row) hash.AddI32(v);
  hash.AddI32(m_pTargetDeposit ? 1 : 0);
  for (int16_t v : m_nTargetPoint) hash.AddI32(v);
  hash.AddI32(m_pAssignedRefinery ? 1 : 0);
  hash.AddI32(m_nUnloadPoint);
}

// --- race and storage -------------------------------------------------------------

int32_t CHarvester::OwnerRaceNumber() const {
  // A harvester without a player, or whose player has no game player, yields -1.
  const auto* p = dynamic_cast<const CPlayer*>(m_pPlayer);
  return p && p->m_pGamePlayer ? p->m_pGamePlayer->m_nRace : -1;
}

// Gate for most abilities here: under an owner of another race the harvester reports no capacity,
// carries nothing and finds no targets, although the stored amounts themselves stay.
bool CHarvester::IsSameRaceAsOwner() const { return m_pRecord && GetRaceOfTemplate() == OwnerRaceNumber(); }

uint32_t CHarvester::DepositKinds() const {
  // One bit per resource kind; a kind counts only if both the unit's record and the owner's race
  // have it.
  return static_cast<uint32_t>(RecordInt(RV_HARVESTER_DEPOSIT_KINDS)) & static_cast<uint32_t>(GetRaceValue(OwnerRaceNumber(), 4));
}

uint32_t CHarvester::LiquidKinds() const {
  return static_cast<uint32_t>(RecordInt(RV_HARVESTER_LIQUID_KINDS)) & static_cast<uint32_t>(GetRaceValue(OwnerRaceNumber(), 4));
}

bool CHarvester::CanCarryResources() const {
  if (!IsSameRaceAsOwner()) return false;
  for (int32_t k = 0; k < 3; ++k)
    if (GetStorageCapacity(k) > 0) return true;
  return false;
}

int32_t CHarvester::GetStorageCapacity(int32_t kind) const {
  // The three store columns lie next to each other in the record, so the kind is added to the
  // first column's number.
  return IsSameRaceAsOwner() && kind >= 0 && kind < 3 ? RecordInt(RV_HARVESTER_STORE0 + kind) : 0;
}

void CHarvester::GetResources(int32_t out[3]) const {
  for (int32_t k = 0; k < 3; ++k) out[k] = GetResource(k);
}

int32_t CHarvester::GetResource(int32_t kind) const {
  if (!IsSameRaceAsOwner() || kind < 0 || kind > 2) return 0;
  // Summed in 64 bits and capped at INT32_MAX, so large amounts can't wrap to a negative total.
  int64_t sum = 0;
  for (int32_t v : m_Storage.m_nAmounts[kind]) sum += v;
  return static_cast<int32_t>(std::min<int64_t>(sum, INT32_MAX));
}

void CHarvester::CopyStorage(CResourceMatrix* out) const { *out = IsSameRaceAsOwner() ? m_Storage : CResourceMatrix(); }

int32_t CHarvester::GetResourceAmount() {
  if (!IsSameRaceAsOwner()) return 0;
  // A load step may push the carried total past the hold, so the reported amount is cut to the
  // hold.
  return std::min(RecordInt(RV_HARVESTER_HOLD), GetTotalCarried());
}

int32_t CHarvester::GetResourceCapacity() { return IsSameRaceAsOwner() ? RecordInt(RV_HARVESTER_HOLD) : 0; }

int32_t CHarvester::GetStatusPair(int32_t pair, int32_t* max) {
  if (pair != STATUS_PAIR_LOAD) return CUnit::GetStatusPair(pair, max);
  *max = GetResourceCapacity();
  return GetResourceAmount();
}

// With a capacity of 0, as for a unit without a hold or under another race, 0 >= 0 makes this
// true.
bool CHarvester::IsFull() { return GetResourceAmount() >= GetResourceCapacity(); }

int32_t CHarvester::GetLoadPercent() {
  const int32_t capacity = GetResourceCapacity();
  // Widened before multiplying by 100 to avoid overflow, and rounded down: 50 of 120 gives 41.
  return capacity < 1 ? 0 : static_cast<int32_t>(int64_t(GetResourceAmount()) * 100 / capacity);
}

// Free for new work when it has neither a target point nor a target deposit. A unit with a hold
// also counts as free while it has no refinery assigned.
bool CHarvester::IsAvailable() const {
  int32_t x, y;
  if (!GetResourceCell(&x, &y) && !GetTargetResource()) return true;
  return IsSameRaceAsOwner() && (RecordInt(RV_HARVESTER_FLAGS) & HARVESTER_HOLD) && !GetTargetRefinery();
}

// A request still waiting to be taken counts too, so there is no gap between asking for a load and
// the state change.
bool CHarvester::IsHarvesting() const {
  return (m_nUnitState >= STATE_LOAD_BEGIN && m_nUnitState <= STATE_LOAD_END) ||
         IsRequestPending(REQUEST_LOAD_DEPOSIT) || IsRequestPending(REQUEST_LOAD_LIQUID);
}

bool CHarvester::IsUnloading() const {
  return (m_nUnitState >= STATE_UNLOAD_BEGIN && m_nUnitState <= STATE_UNLOAD_END) || IsRequestPending(REQUEST_UNLOAD);
}

// --- targets ---------------------------------------------------------------------

void CHarvester::SetTargetResource(CStoreable* deposit) { Set(&m_pTargetDeposit, deposit); }

void CHarvester::SetTargetRefinery(CStoreable* building) {
  Set(&m_pAssignedRefinery, building);
  // The point number belongs to the previous building, so a new refinery needs a new choice.
  m_nUnloadPoint = -1;
}

bool CHarvester::GetResourceCell(int32_t* x, int32_t* y) const {
  *x = static_cast<uint16_t>(m_nTargetPoint[0]);
  *y = static_cast<uint16_t>(m_nTargetPoint[1]);
  // Coordinates are kept in 16 signed bits and read back unsigned: 40000 is stored as -25536 and
  // returned as 40000. Zero in either one means no cell is set.
  return *x != 0 && *y != 0;
}

void CHarvester::SetResourceCell(int32_t x, int32_t y) {
  m_nTargetPoint[0] = static_cast<int16_t>(x);
  m_nTargetPoint[1] = static_cast<int16_t>(y);
  m_nTargetPoint[2] = 0;
}

int32_t CHarvester::GetResourceKindAtTarget() const {
  // A deposit takes precedence over the target point. If it is no longer live the answer is -1,
  // even when a point is set.
  if (m_pTargetDeposit) {
    CPassiveResource* d = AsDeposit(m_pTargetDeposit);
    return d && Live(d) ? d->GetResourceKind() : -1;
  }
  int32_t x, y;
  if (!GetResourceCell(&x, &y)) return -1;
  return LiquidKindAt(x, y);
}

// --- deposits ---------------------------------------------------------------------

bool CHarvester::IsHarvestable(CStoreable* object) const {
  CPassiveResource* d = AsDeposit(object);
  if (!d || !Live(d) || !IsSameRaceAsOwner()) return false;
  const int32_t kind = d->GetResourceKind();
  // The range test keeps the shift below within the 32 bits of the mask.
  if (kind < 0 || kind > 31 || !((DepositKinds() >> kind) & 1)) return false;
  return (d->m_nFlags & OBJ_SELECTED) && (d->m_nFlags & OBJ_ON_GRID);
}

// What counts as being there depends on the movement. A hovering unit that isn't a shore harvester
// must be over the deposit and at most 128 above its top; a hovering shore harvester must have
// landed, and then, like ground units, it must stand on the border cells around the footprint.
bool CHarvester::IsAtDeposit(CStoreable* deposit) {
  if (!deposit) return false;
  if (m_nMovementKind == MOVEMENT_HOVER) {
    if (IsShoreHarvester()) {
      if (!IsOnGround()) return false;
    } else {
      if (!deposit->OccupiesCell(CellX(), CellY())) return false;
      const bool onIt = deposit->OccupiesCell(CellX(), CellY());
      const int32_t top = onIt ? deposit->GetCellTopHeight(CellX(), CellY())
                               : deposit->GetCellTopHeight(deposit->CellX(), deposit->CellY());
      return m_Pos.z <= top + 128;
    }
  }
  const CFootprint* f = deposit->FootprintOf(deposit->m_Dir.heading);
  if (!f || f->border[1].empty()) {
    // A model without border cells: the deposit's cell and its 8 neighbours.
    return std::abs(CellX() - deposit->CellX()) <= 1 && std::abs(CellY() - deposit->CellY()) <= 1;
  }
  return deposit->CellIsOnFootprintBorder(m_Pos, 1);
}

uint8_t CHarvester::GetDirectionTo(CStoreable* deposit) const {
  if (!deposit || (m_nMovementKind == MOVEMENT_HOVER && !IsShoreHarvester())) return m_Dir.heading;
  int32_t cx = deposit->CellX(), cy = deposit->CellY();
  deposit->NearestFootprintCell(m_Pos, &cx, &cy);
  const int32_t c = deposit->RecordInt(RV_DEPOSIT_APPROACH);
  // The deposit's approach value selects one of four record columns with a turn offset: -1 and 0
  // use 105, 2 uses 107, and 7 is capped to 108. The sum wraps in a byte, so angle 200 plus offset
  // 100 gives 44.
  const int32_t value = c < 0 ? 105 : 105 + std::min(c, 3);
  return static_cast<uint8_t>(CalcAngle256(m_Pos.x, m_Pos.y, cx * 256 + 128, cy * 256 + 128) + (RecordInt(value) & 0xFF));
}

uint8_t CHarvester::GetDirectionToPoint(int32_t x, int32_t y) const {
  if (m_nMovementKind == MOVEMENT_HOVER && !IsShoreHarvester()) return m_Dir.heading;
  return static_cast<uint8_t>(CalcAngle256(m_Pos.x, m_Pos.y, x, y) + (RecordInt(RV_HARVESTER_POINT_APPROACH) & 0xFF));
}

// Finds the cell centre to drive to. Without a deposit or world it is the harvester's own
// position; for hovering units off the shore, or when no border cell is free, it is the deposit's
// own cell.
void CHarvester::GetApproachPoint(CStoreable* deposit, int32_t* x, int32_t* y) {
  if (!deposit || !m_pWorld) {
    *x = m_Pos.x, *y = m_Pos.y;
    return;
  }
  int32_t cx = deposit->CellX(), cy = deposit->CellY();
  const CFootprint* f = deposit->FootprintOf(deposit->m_Dir.heading);
  if (f && !(m_nMovementKind == MOVEMENT_HOVER && !IsShoreHarvester())) {
    // The nearest border cell a ground object of radius 128 fits on (this
    // harvester left out), holding no other deposit.
    static const std::vector<CCellOffset> kRing = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                                   {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    int32_t best = -1;
    for (const CCellOffset& c : f->border[1].empty() ? kRing : f->border[1]) {
      const int32_t bx = deposit->CellX() + c.dx, by = deposit->CellY() + c.dy;
      const int32_t px = bx * 256 + 128, py = by * 256 + 128;
      if (GetResourceObjectAtCell(m_pWorld, bx, by)) continue;
      if (!IsPlaceFreeForObject(m_pWorld, px, py, 128, this, 0, 1, 0, nullptr, 0)) continue;
      const int32_t d = GameDistance(px - m_Pos.x, py - m_Pos.y);
      // Strictly nearer, so among equally distant cells the first in the list wins and the choice
      // stays repeatable.
      if (best < 0 || d < best) best = d, cx = bx, cy = by;
    }
  }
  *x = cx * 256 + 128, *y = cy * 256 + 128;
}

// --- liquid cells -------------------------------------------------------------------

int32_t CHarvester::GetLiquidStandHeight(int32_t x, int32_t y) const {
  return m_pWorld ? m_pWorld->GetSurfaceHeight(x, y) + RecordInt(RV_HARVESTER_DRAW_HEIGHT) : RecordInt(RV_HARVESTER_DRAW_HEIGHT);
}

int32_t CHarvester::LiquidKindAt(int32_t x, int32_t y) const {
  CWorld* w = WorldOf(this);
  // Negative coordinates are refused before the shift. A null world gives surface -1, so w isn't
  // used below in that case.
  if (x < 0 || y < 0 || SurfaceIndex(w, x >> 8, y >> 8) < 0) return -1;
  return w->GetWaterResourceKind(x >> 8, y >> 8);
}

bool CHarvester::IsLiquidCellUsable(int32_t x, int32_t y) const {
  const int32_t k = LiquidKindAt(x, y);
  return k >= 0 && k < 32 && IsSameRaceAsOwner() && ((LiquidKinds() >> k) & 1);
}

// A shore harvester must stand on one of the eight neighbours of the given cell, not on the cell
// itself. For the others x and y play no part: any usable liquid under the unit's own position
// will do, if it is low enough.
bool CHarvester::IsAtLiquidCell(int32_t x, int32_t y) {
  if (IsShoreHarvester()) {
    if (m_nMovementKind == MOVEMENT_HOVER && !IsOnGround()) return false;
    const int32_t dx = CellX() - (x >> 8), dy = CellY() - (y >> 8);
    return (dx || dy) && std::abs(dx) <= 1 && std::abs(dy) <= 1;
  }
  return IsLiquidCellUsable(m_Pos.x, m_Pos.y) && m_Pos.z <= GetLiquidStandHeight(m_Pos.x, m_Pos.y) + 128;
}

// Picks the land cell next to a liquid cell where a shore harvester should stand. The output stays
// at x, y for other harvesters, and when no neighbour is land.
void CHarvester::GetShoreCell(int32_t x, int32_t y, int32_t* outX, int32_t* outY) {
  *outX = x, *outY = y;
  if (!IsShoreHarvester()) return;
  CWorld* w = WorldOf(this);
  const int32_t cx = x >> 8, cy = y >> 8;
  bool found = false, foundFree = false;
  int32_t best = 0;
  for (int32_t dy = -1; dy <= 1; ++dy)
    for (int32_t dx = -1; dx <= 1; ++dx) {
      if ((!dx && !dy) || !IsShoreLand(w, cx + dx, cy + dy)) continue;
      const int32_t px = (cx + dx) * 256 + 128, py = (cy + dy) * 256 + 128;
      const bool free = IsPlaceFreeForObject(w, px, py, 128, this, 0, 1, 0, nullptr, 0);
      const int32_t d = GameDistance(cx + dx - CellX(), cy + dy - CellY());
      // A free cell beats an occupied one at any distance, and distance decides only between
      // equals: a free cell 3 away replaces an occupied one 1 away. An occupied cell is still
      // returned if nothing is free.
      if (!found || (free && !foundFree) || (free == foundFree && d < best)) {
        found = true, foundFree = free, best = d;
        *outX = px, *outY = py;
      }
    }
}

// Floods outward over the cells of one water surface and keeps the land cell nearest to the
// harvester among those it meets. The point is replaced only on success; on false it is left as
// given.
bool CHarvester::FindShorePoint(int32_t* x, int32_t* y) {
  CWorld* w = WorldOf(this);
  if (!w || !IsSameRaceAsOwner() || !IsLiquidCellUsable(*x, *y)) return false;
  int32_t sx = *x >> 8, sy = *y >> 8;
  const int32_t surface = SurfaceIndex(w, sx, sy);
  // If the harvester already stands beside its last load cell on this same surface, the search
  // starts there, so it tends to find shore close by.
  if (m_nLoadMode == 2 && SurfaceIndex(w, m_nLoadCell[0], m_nLoadCell[1]) == surface &&
      IsAtLiquidCell(m_nLoadCell[0] * 256 + 128, m_nLoadCell[1] * 256 + 128))
    sx = m_nLoadCell[0], sy = m_nLoadCell[1];
  constexpr int32_t kQueue = 2049;
  std::vector<uint8_t> visited(256 * 256 / 8, 0);
  std::vector<int32_t> queue(kQueue);
  // Sets the cell's bit and tells whether it was clear before, so a cell enters the queue only
  // once. The map holds 256 by 256 bits, with coordinates taken modulo 256.
  auto mark = [&](int32_t cx, int32_t cy) {
    const int32_t i = (cy & 255) * 256 + (cx & 255);
    const bool was = (visited[i >> 3] >> (i & 7)) & 1;
    visited[i >> 3] |= static_cast<uint8_t>(1u << (i & 7));
    return !was;
  };
  int32_t head = 0, tail = 0, count = 0, candidates = 0, best = -1, bestX = 0, bestY = 0;
  mark(sx, sy);
  // A cell is packed with y in the high half and x in the low half: cell (3, 5) becomes 327683.
  queue[tail] = sy * 65536 + sx, tail = (tail + 1) % kQueue, ++count;
  while (count > 0) {
    const int32_t cell = queue[head];
    head = (head + 1) % kQueue, --count;
    const int32_t cx = cell & 0xFFFF, cy = cell >> 16;
    for (int32_t dy = -1; dy <= 1; ++dy)
      for (int32_t dx = -1; dx <= 1; ++dx) {
        const int32_t nx = cx + dx, ny = cy + dy;
        if (nx < 0 || ny < 0 || nx >= w->GetWidthInCells() || ny >= w->GetHeightInCells()) continue;
        if (SurfaceIndex(w, nx, ny) == surface) {
          // The room test comes first, so a cell that finds the queue full isn't marked and can
          // still be reached from another neighbour later.
          if (count < kQueue && mark(nx, ny)) {
            queue[tail] = ny * 65536 + nx, tail = (tail + 1) % kQueue, ++count;
          }
        } else if (IsShoreLand(w, nx, ny)) {
          // Counts sightings, not distinct cells; a land cell touching three water cells adds
          // three.
          ++candidates;
          const int32_t d = GameDistance(nx - CellX(), ny - CellY());
          if (best < 0 || d < best) best = d, bestX = nx, bestY = ny;
        }
      }
    // Limits the work: the search ends after more than 100 sightings, or after more than 10 once a
    // cell closer than 4 has turned up. The result is therefore a near shore cell, not necessarily
    // the nearest one.
    if (candidates > 100 || (candidates > 10 && best >= 0 && best < 4)) break;
  }
  if (best < 0) return false;
  *x = bestX * 256 + 128, *y = bestY * 256 + 128;
  return true;
}

// --- searches ---------------------------------------------------------------------

CPassiveResource* CHarvester::FindDeposit(CStoreable* hint, int32_t kind) {
  if (!IsSameRaceAsOwner() || !m_pWorld) return nullptr;
  // A hint that is a deposit moves the centre of the search to that deposit; otherwise it starts
  // from the harvester.
  const CPosition point = AsDeposit(hint) ? hint->m_Pos : m_Pos;
  const uint32_t kinds = DepositKinds();
  // A kind this harvester can't take becomes -1, the same as asking for no particular kind,
  // instead of failing the search.
  if (kind >= 0 && (kind > 31 || !((kinds >> kind) & 1))) kind = -1;
  return FindResourceObject(m_pWorld, point, m_nSight, GetOwnerVisionMask(), kinds, kind, this, 0);
}

// The outputs are set to the harvester's own position first, so they hold a usable point even when
// the result is false.
bool CHarvester::FindLiquidCell(int32_t kind, int32_t x, int32_t y, int32_t* outX, int32_t* outY) {
  *outX = m_Pos.x, *outY = m_Pos.y;
  if (!IsSameRaceAsOwner() || !m_pWorld) return false;
  const uint32_t kinds = LiquidKinds();
  if (kind >= 0 && (kind > 31 || !((kinds >> kind) & 1))) kind = -1;
  CPosition point = m_Pos;
  // Positions are unsigned 16-bit, so the point is clamped; a plain cast would wrap -1 to 65535,
  // the far edge.
  point.x = static_cast<uint16_t>(std::clamp(x, 0, 65535));
  point.y = static_cast<uint16_t>(std::clamp(y, 0, 65535));
  int32_t cx = 0, cy = 0;
  if (!FindNearestResourceCell(m_pWorld, point, m_nSight, kinds, kind, IsShoreHarvester() ? 1 : 0, &cx, &cy, this, 0))
    return false;
  *outX = cx * 256 + 128, *outY = cy * 256 + 128;
  return true;
}

// The owner's other harvesters that are live and operational, so a lost or disabled unit no longer
// blocks a target. The pointers aren't counted; use the list at once and don't keep it.
std::vector<CHarvester*> CHarvester::OtherHarvesters() const {
  std::vector<CHarvester*> out;
  const auto* p = dynamic_cast<const CPlayer*>(m_pPlayer);
  if (!p) return out;
  for (CActive* a : p->m_arrUnits) {
    auto* h = dynamic_cast<CHarvester*>(a);
    if (h && h != this && Live(h) && h->IsOperational()) out.push_back(h);
  }
  return out;
}

// Claims aren't recorded anywhere: a deposit is taken exactly while another harvester has it as
// its target, so clearing that target frees it.
bool CHarvester::IsResourceTakenByOther(CStoreable* deposit) const {
  if (!deposit) return false;
  for (CHarvester* h : OtherHarvesters())
    if (h->m_pTargetDeposit == deposit) return true;
  return false;
}

bool CHarvester::IsCellTakenByOther(int32_t x, int32_t y) const {
  for (CHarvester* h : OtherHarvesters())
    if (static_cast<uint16_t>(h->m_nTargetPoint[0]) == x && static_cast<uint16_t>(h->m_nTargetPoint[1]) == y)
      return true;
  return false;
}

// --- refineries -------------------------------------------------------------------

bool CHarvester::IsValidRefinery(CStoreable* b) const {
  // Besides being a live refinery, the building must belong to the same player and be of the
  // harvester's own race.
  if (!IsBuilding(b) || !Live(b) || !IsSameRaceAsOwner() || !harvester::g_BuildingHooks.isRefinery) return false;
  auto* building = dynamic_cast<CActive*>(b);
  if (!building || building->m_pPlayer != m_pPlayer || b->GetRaceOfTemplate() != GetRaceOfTemplate()) return false;
  return harvester::g_BuildingHooks.isRefinery(b) != 0;
}

// Gives the place and heading for unloading at b. The outputs start as the unit's current position
// and heading and stay so if b is no building or the hook can't name a point.
void CHarvester::ChooseUnloadPoint(CStoreable* b, int32_t* x, int32_t* y, int32_t* z, int32_t* direction) {
  *x = m_Pos.x, *y = m_Pos.y, *z = m_Pos.z, *direction = m_Dir.heading;
  if (!IsBuilding(b) || !harvester::g_BuildingHooks.unloadPoint) return;
  const int32_t n = harvester::g_BuildingHooks.unloadPointCount ? std::clamp(harvester::g_BuildingHooks.unloadPointCount(b), 1, 64) : 1;
  // The choice is made once and kept in m_nUnloadPoint until it is reset, so the harvester doesn't
  // switch points on the way. With a single point the field stays -1 and is read as point 0.
  if (n > 1 && m_nUnloadPoint < 0) {
    std::vector<int32_t> counts(static_cast<size_t>(n), 0);
    for (CHarvester* h : OtherHarvesters())
      if (h->m_pAssignedRefinery == b && h->m_nUnloadPoint >= 0 && h->m_nUnloadPoint < n) ++counts[h->m_nUnloadPoint];
    int32_t best = -1, bestCount = 0, bestDistance = 0;
    for (int32_t i = 0; i < n; ++i) {
      int32_t px, py, pz;
      uint8_t pd;
      if (!harvester::g_BuildingHooks.unloadPoint(b, i, &px, &py, &pz, &pd)) continue;
      const int32_t d = GameDistance(px - m_Pos.x, py - m_Pos.y);
      // Fewest harvesters first, then shortest distance: with two harvesters at point 0 and one at
      // point 1, point 1 wins even if it is farther away.
      if (best < 0 || counts[i] < bestCount || (counts[i] == bestCount && d < bestDistance))
        best = i, bestCount = counts[i], bestDistance = d;
    }
    m_nUnloadPoint = best;
  }
  int32_t px, py, pz;
  uint8_t pd;
  if (harvester::g_BuildingHooks.unloadPoint(b, std::max(m_nUnloadPoint, 0), &px, &py, &pz, &pd))
    *x = px, *y = py, *z = pz, *direction = pd;
}

bool CHarvester::IsAtUnloadPoint(CStoreable* b) {
  if (!IsBuilding(b) || !harvester::g_BuildingHooks.unloadPoint) return false;
  int32_t px, py, pz;
  uint8_t pd;
  if (!harvester::g_BuildingHooks.unloadPoint(b, std::max(m_nUnloadPoint, 0), &px, &py, &pz, &pd)) return false;
  // Within 128 on the ground and no more than 128 above the point; being lower than the point
  // doesn't matter.
  return GameDistance(px - m_Pos.x, py - m_Pos.y) <= 128 && pz + 128 >= m_Pos.z;
}

bool CHarvester::IsUnloadPointTaken(CStoreable* b) const {
  if (!b) return false;
  for (CHarvester* h : OtherHarvesters())
    if (h->m_pAssignedRefinery == b && h->m_nUnloadPoint == m_nUnloadPoint) return true;
  return false;
}

// Spreads harvesters over the refineries grouped with b by taking the one with the fewest
// assigned. On a tie b itself is preferred, otherwise the earlier one stays. If the group has at
// most one refinery, b is returned unchanged.
CStoreable* CHarvester::ChooseRefinery(CStoreable* b) {
  if (!IsBuilding(b)) return nullptr;
  std::vector<CStoreable*> group;
  if (harvester::g_BuildingHooks.groupMembers) harvester::g_BuildingHooks.groupMembers(b, &group);
  if (group.empty()) group.push_back(b);
  std::vector<CStoreable*> refineries;
  for (CStoreable* m : group)
    if (m && harvester::g_BuildingHooks.isRefinery && harvester::g_BuildingHooks.isRefinery(m)) refineries.push_back(m);
  if (refineries.size() <= 1) return b;
  const std::vector<CHarvester*> others = OtherHarvesters();
  CStoreable* best = nullptr;
  int32_t bestCount = 0;
  for (CStoreable* r : refineries) {
    int32_t count = 0;
    for (CHarvester* h : others) count += h->m_pAssignedRefinery == r ? 1 : 0;
    if (!best || count < bestCount || (count == bestCount && r == b)) best = r, bestCount = count;
  }
  return best;
}

bool CHarvester::RefineryLacksStorage(CStoreable* b) {
  if (!IsValidRefinery(b) || GetTotalCarried() <= 0 || !harvester::g_BuildingHooks.lacksStorageFor) return false;
  return harvester::g_BuildingHooks.lacksStorageFor(b, m_nCarried);
}

// One full kind among those carried is enough, even if the owner still has room for the others.
bool CHarvester::OwnerLacksStorage() {
  auto* p = dynamic_cast<CPlayer*>(m_pPlayer);
  if (!p || !IsSameRaceAsOwner() || GetTotalCarried() <= 0) return false;
  int32_t amounts[3], capacities[3];
  p->GetResourceAmounts(amounts, 0, 1, nullptr);
  p->GetResourceCapacities(capacities, 0, 1, nullptr);
  for (int32_t k = 0; k < 3; ++k)
    if (m_nCarried[k] > 0 && amounts[k] >= capacities[k]) return true;
  return false;
}

bool CHarvester::HasOtherKindLoaded(int32_t kind) const {
  if (!HasHold() || kind < 0 || kind > 2) return false;
  for (int32_t k = 0; k < 3; ++k)
    if (k != kind && m_nCarried[k] > 0) return true;
  return false;
}

// --- orders and owner ---------------------------------------------------------------

int32_t CHarvester::StartCommand(CCommand* order, int32_t immediate, int32_t extra) {
  // A new order may lead to another refinery or back to a busy one, so the unload point is chosen
  // afresh.
  m_nUnloadPoint = -1;
  return CUnit::StartCommand(order, immediate, extra);
}

// Order numbers by target: 46 for a harvestable deposit, 48 for an own refinery when there is a
// hold, 47 for bare usable liquid. Anything else is left to the unit.
int32_t CHarvester::GetCommandForTarget(const CPosition& place, CStoreable* target) {
  if (target && IsHarvestable(target)) return 46;
  if (target && HasHold() && IsValidRefinery(target)) return 48;
  if (!target && IsLiquidCellUsable(place.x, place.y)) return 47;
  return CUnit::GetCommandForTarget(place, target);
}

void CHarvester::SetOwner(COwnerPlayer* player) {
  const int32_t before = OwnerRaceNumber();
  CUnit::SetOwner(player);
  // Targets survive a change of owner within one race. Otherwise they are cleared, and load mode 0
  // makes StepState end a running load; the carried amounts are not touched here.
  if (OwnerRaceNumber() == before) return;
  SetResourceCell(0, 0);
  Drop(&m_pTargetDeposit);
  Drop(&m_pAssignedRefinery);
  m_nUnloadPoint = -1;
  m_nLoadMode = 0;
}

// --- requests -----------------------------------------------------------------------

void CHarvester::HoldPosition(int32_t on) {
  // Only switching it on has an effect; calls with 0 mark the end of the hold without doing
  // anything.
  if (on && m_pMovement && m_pMovement->IsBusy()) m_pMovement->Stop();
}

void CHarvester::PauseEffect(int32_t paused) {
  if (m_pEffect) m_pEffect->SetPaused(paused);
  if (paused) ClearSoundEvent(harvester::kLoadSound);
}

// Leaves the state as it is and only removes the reason to go on. StepState then sees load mode 0
// or a null refinery, plays the end animation and returns to idle. Units already in an end state
// just finish.
void CHarvester::AbortHarvesting() {
  if (m_nUnitState == STATE_LOAD_BEGIN || m_nUnitState == STATE_LOADING) {
    m_nLoadMode = 0;
    Drop(&m_pLoadSource);
  }
  if (m_nUnitState == STATE_UNLOAD_BEGIN || m_nUnitState == STATE_UNLOADING) Drop(&m_pUnloadRefinery);
  PauseEffect(1);
}

int32_t CHarvester::ProcessRequest() {
  const int32_t k = GetPendingRequestKind();
  const bool harvesting = m_nUnitState >= STATE_LOAD_BEGIN && m_nUnitState <= STATE_UNLOAD_END;
  if (k < REQUEST_LOAD_DEPOSIT || k > REQUEST_UNLOAD) {
    // Another kind of request during harvesting only starts the wind-down. It isn't taken here, so
    // it can be processed once the harvester is idle.
    if (harvesting) {
      AbortHarvesting();
      return 0;
    }
    return CUnit::ProcessRequest();
  }
  // A harvest request is also accepted in the middle of harvesting, which is how a stop request
  // reaches a running load.
  if (m_nUnitState != STATE_IDLE && !harvesting) return CUnit::ProcessRequest();
  TakeHarvestRequest();
  return 0;
}

// A hold carries one kind at a time, so the rest is discarded: with 40 of kind 0 aboard, starting
// on kind 1 loses the 40. Without a hold nothing is dropped.
void CHarvester::DropOtherKinds(int32_t kind) {
  if (!(RecordInt(RV_HARVESTER_FLAGS) & HARVESTER_HOLD) || kind < 0 || kind > 2) return;
  for (int32_t k = 0; k < 3; ++k)
    if (k != kind) m_nCarried[k] = 0;
}

// Checks the request against the present situation and enters the first state. The request brings
// a count on its target that is released at the end, so the cases leave by break and must not
// return early.
void CHarvester::TakeHarvestRequest() {
  CUnitRequest r;
  TakePendingRequest(&r);
  switch (r.nKind) {
    case REQUEST_LOAD_DEPOSIT: {
      if (!IsHarvestable(r.pTarget) || !IsAtDeposit(r.pTarget)) {
        SetState(STATE_IDLE);
        break;
      }
      m_nLoadMode = 1;
      Set(&m_pLoadSource, r.pTarget);
      m_nAnimClass = std::clamp(r.pTarget->RecordInt(RV_DEPOSIT_APPROACH), 0, 3);
      // Load animations come in threes per class: 21 + 3c to begin, 22 + 3c to repeat, 23 + 3c to
      // end. Classes 0 to 3 cover 21 to 32, and the liquid case uses class 3, which starts at 30.
      StartAnimation(21 + 3 * m_nAnimClass);
      DropOtherKinds(AsDeposit(r.pTarget)->GetResourceKind());
      SetState(STATE_LOAD_BEGIN);
      HoldPosition(1);
      break;
    }
    case REQUEST_LOAD_LIQUID:
      if (!IsLiquidCellUsable(r.nX, r.nY) || !IsAtLiquidCell(r.nX, r.nY)) {
        SetState(STATE_IDLE);
        break;
      }
      m_nLoadMode = 2;
      m_nLoadCell[0] = static_cast<int16_t>(r.nX >> 8);
      m_nLoadCell[1] = static_cast<int16_t>(r.nY >> 8);
      m_nLoadCell[2] = 0;
      Drop(&m_pLoadSource);
      m_nAnimClass = 3;
      StartAnimation(30);
      DropOtherKinds(LiquidKindAt(r.nX, r.nY));
      SetState(STATE_LOAD_BEGIN);
      HoldPosition(1);
      break;
    case REQUEST_STOP_LOADING:
      // No state change here; StepState lets the current animation run out and then goes to the
      // end state.
      m_nLoadMode = 0;
      Drop(&m_pLoadSource);
      break;
    case REQUEST_UNLOAD:
      if (!IsValidRefinery(r.pTarget) || !IsAtUnloadPoint(r.pTarget)) {
        SetState(STATE_IDLE);
        break;
      }
      Set(&m_pUnloadRefinery, r.pTarget);
      StartAnimation(33);
      SetState(STATE_UNLOAD_BEGIN);
      HoldPosition(1);
      break;
    default:
      break;
  }
  if (r.pTarget) r.pTarget->Release();
}

// --- states -----------------------------------------------------------------------

int32_t CHarvester::StepState() {
  // The unit's own states come first; if they used the step, harvesting doesn't run.
  if (CUnit::StepState()) return 1;
  const int32_t s = m_nUnitState;
  if (s < STATE_LOAD_BEGIN || s > STATE_UNLOAD_END) return 0;
  m_nFlags |= UNIT_ACTED;
  const int32_t cls = m_nAnimClass;
  // True while an animation still runs. With no animation (-1) it is false at once, so the states
  // move on instead of waiting.
  auto animating = [&] { return m_nAnimation >= 0 && AdvanceAnimation(); };
  switch (s) {
    case STATE_LOAD_BEGIN:
      if (animating()) break;
      // The load may have been stopped or its deposit lost during the begin animation; then
      // loading is skipped and the end animation follows directly.
      if (m_nLoadMode == 0 || (m_nLoadMode == 1 && !m_pLoadSource)) {
        StartAnimation(23 + 3 * cls);
        PauseEffect(1);
        SetStateAndContinue(STATE_LOAD_END);
      } else {
        if (m_pEffect) m_pEffect->SetPaused(0);
        RaiseSoundEvent(harvester::kLoadSound);
        StartAnimation(22 + 3 * cls);
        m_nCountdown = RecordInt(RV_HARVESTER_LOAD_TICKS);
        SetStateAndContinue(STATE_LOADING);
      }
      break;
    case STATE_LOADING: {
      // Tests the old value, then counts down: a countdown of 3 triggers on the third step, while
      // 0 or 1 triggers on each one. It runs independently of the animation, so load steps fall in
      // the middle of it.
      if (m_nCountdown-- <= 1) {
        m_nCountdown = RecordInt(RV_HARVESTER_LOAD_TICKS);
        if (m_nLoadMode == 1) LoadStepDeposit();
        else if (m_nLoadMode == 2) LoadStepLiquid();
      }
      if (animating()) break;
      // The load mode is examined only between animation rounds, so a finished load still plays
      // its current round to the end.
      if (m_nLoadMode != 0) {
        StartAnimation(22 + 3 * cls);
        SetStateAndContinue(STATE_LOADING);
      } else {
        Drop(&m_pLoadSource);
        StartAnimation(23 + 3 * cls);
        PauseEffect(1);
        SetStateAndContinue(STATE_LOAD_END);
      }
      break;
    }
    case STATE_LOAD_END:
      if (animating()) break;
      m_nLoadMode = 0;
      Drop(&m_pLoadSource);
      HoldPosition(0);
      SetStateAndContinue(STATE_IDLE);
      break;
    case STATE_UNLOAD_BEGIN:
      if (animating()) break;
      // Scales the interval by the harvest rate and rounds down: rate 150 with 10 ticks gives 15.
      m_nCountdown = HarvestRate() * RecordInt(RV_HARVESTER_UNLOAD_TICKS) / 100;
      StartAnimation(34);
      SetStateAndContinue(STATE_UNLOADING);
      break;
    case STATE_UNLOADING:
      if (m_nCountdown-- <= 1) {
        m_nCountdown = HarvestRate() * RecordInt(RV_HARVESTER_UNLOAD_TICKS) / 100;
        UnloadStep();
      }
      if (animating()) break;
      // UnloadStep clears the refinery link when it is done, and that chooses between another
      // round and the end animation.
      StartAnimation(m_pUnloadRefinery ? 34 : 35);
      SetStateAndContinue(m_pUnloadRefinery ? STATE_UNLOADING : STATE_UNLOAD_END);
      break;
    case STATE_UNLOAD_END:
      if (animating()) break;
      // Gives up the unload point, so other harvesters no longer count this one there.
      m_nUnloadPoint = -1;
      HoldPosition(0);
      SetStateAndContinue(STATE_IDLE);
      break;
    default:
      break;
  }
  return 1;
}

void CHarvester::OfferToOwner() {
  auto* p = dynamic_cast<CPlayer*>(m_pPlayer);
  if (!p) return;
  // Only what the owner accepted is subtracted; the rest stays aboard and is offered again after
  // the next load step.
  for (int32_t k = 0; k < 3; ++k)
    if (m_nCarried[k] > 0) m_nCarried[k] -= p->StoreResourceCounted(this, k, m_nCarried[k]);
}

void CHarvester::LoadStepDeposit() {
  CPassiveResource* d = AsDeposit(m_pLoadSource);
  if (!d || !(d->m_nFlags & OBJ_SELECTED) || !(d->m_nFlags & OBJ_ON_GRID)) {
    m_nLoadMode = 0;
    Drop(&m_pLoadSource);
    return;
  }
  ++harvester::g_HarvestStatistics.loadSteps;
  // Kept within the three carried slots, since it is used as an index.
  const int32_t kind = std::clamp(d->GetResourceKind(), 0, 2);
  const int32_t ask = RoundPercent(int64_t(HarvestRate()) * RecordInt(RV_HARVESTER_LOAD));
  // Evaluated after taking, which may have used the deposit up. The counted m_pLoadSource keeps d
  // valid until Drop, so this must be asked before the link is dropped.
  auto sourceGone = [&] { return !(d->m_nFlags & OBJ_LIVE) || !(d->m_nFlags & OBJ_SELECTED); };
  if (RecordInt(RV_HARVESTER_FLAGS) & HARVESTER_HOLD) {
    // The request isn't cut to the space left, so the last step may overshoot: with a hold of 100,
    // 95 aboard and 10 taken, the total is 105 and the load ends.
    if (GetTotalCarried() < RecordInt(RV_HARVESTER_HOLD)) m_nCarried[kind] += d->TakeResource(ask);
    if (sourceGone() || GetTotalCarried() >= RecordInt(RV_HARVESTER_HOLD)) {
      m_nLoadMode = 0;
      Drop(&m_pLoadSource);
    }
    return;
  }
  // Without a hold the carried slot is only a small buffer. Nothing more is taken while 2 or more
  // wait for the owner, so full stores halt the drain on the deposit.
  if (m_nCarried[kind] < 2) {
    m_nCarried[kind] += d->TakeResource(ask);
    if (sourceGone()) {
      m_nLoadMode = 0;
      Drop(&m_pLoadSource);
    }
  }
  OfferToOwner();
}

void CHarvester::LoadStepLiquid() {
  CWorld* w = WorldOf(this);
  const int32_t surface = SurfaceIndex(w, m_nLoadCell[0], m_nLoadCell[1]);
  // The kind and the yield both come from the water surface, looked up again at each step. Nothing
  // is subtracted from the surface.
  const int32_t k = surface >= 0 ? w->m_arrWaterSurfaces[static_cast<size_t>(surface)].nTail0 : -1;
  if (surface < 0 || k < 0 || k > 2) {
    m_nLoadMode = 0;
    return;
  }
  ++harvester::g_HarvestStatistics.loadSteps;
  const int64_t rate = w->m_arrWaterSurfaces[static_cast<size_t>(surface)].nTail1;
  const int64_t g = rate * RecordInt(RV_HARVESTER_LIQUID_FACTOR) * HarvestRate();
  // Two percentages are divided out at once, rounding up when the hundredths exceed 50: g = 17500
  // gives 2, g = 15000 gives 1.
  const int32_t gain = static_cast<int32_t>(g / 10000 + ((g / 100) % 100 > 50 ? 1 : 0));
  if (RecordInt(RV_HARVESTER_FLAGS) & HARVESTER_HOLD) {
    if (GetTotalCarried() < RecordInt(RV_HARVESTER_HOLD)) m_nCarried[k] += gain;
    if (GetTotalCarried() >= RecordInt(RV_HARVESTER_HOLD)) m_nLoadMode = 0;
    return;
  }
  if (m_nCarried[k] < 2) m_nCarried[k] += gain;
  OfferToOwner();
}

// Hands over at most one portion per step, lowest kind first. With a portion of 10, a refinery
// that takes everything and amounts 0, 25, 4, the steps move 10, 10, 5 and then 4; the next finds
// nothing and drops the refinery, which ends the unloading.
void CHarvester::UnloadStep() {
  CStoreable* b = m_pUnloadRefinery;
  if (!IsValidRefinery(b)) {
    Drop(&m_pUnloadRefinery);
    return;
  }
  ++harvester::g_HarvestStatistics.unloadSteps;
  // At least 1, so a small rate can't round the portion to nothing and end the unloading early.
  const int32_t c = std::max(1, RoundPercent(int64_t(RecordInt(RV_HARVESTER_UNLOAD)) * HarvestRate()));
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t d = std::min(m_nCarried[i], c);
    if (d <= 0) continue;
    // The hook's answer is clamped to what was offered, so a carried amount can neither grow nor
    // turn negative.
    const int32_t e = harvester::g_BuildingHooks.acceptResource ? std::clamp(harvester::g_BuildingHooks.acceptResource(b, this, i, d), 0, d) : 0;
    m_nCarried[i] -= e;
    harvester::g_HarvestStatistics.unloaded += e;
    // A portion accepted in full ends the step. A partial one lets the next kind try, and if none
    // is accepted in full the refinery is dropped with the remainder still aboard.
    if (e == d) return;
  }
  Drop(&m_pUnloadRefinery);
}

namespace harvester {

// A harvester of its owner's race that can take the kind, stands free
// (not inside or bound, object flags 0x3000) and can act.
bool MaySendFor(CHarvester* h, int32_t kind) {
  const uint32_t bit = 1u << kind;
  return h->IsSameRaceAsOwner() && ((h->DepositKinds() | h->LiquidKinds()) & bit) &&
         !(h->m_nFlags & (OBJ_INSIDE_OBJECT | 0x2000)) && h->IsAble();
}

}  // namespace harvester

// Sends one of the player's harvesters after a kind. The first suitable one without a valid target
// is preferred, then the first whose target holds another kind; if all already work on this kind,
// nobody is sent.
void SendHarvesterFor(CPlayer* player, int32_t kind) {
  if (!player || kind < 0 || kind > 2 || !player->GetGamePlayer()) return;
  if (!(GetRaceValue(player->GetGamePlayer()->m_nRace, RACE_VALUE_RESOURCE_MASK) & (1 << kind))) return;
  CHarvester* chosen = nullptr;
  CHarvester* other = nullptr;  // the first whose target holds another kind
  for (CActive* a : player->m_arrUnits) {
    auto* h = a && IsClassOf(a->GetClassID(), CLASS_HARVESTER) ? static_cast<CHarvester*>(a) : nullptr;
    if (!h || !harvester::MaySendFor(h, kind)) continue;
    const int32_t atTarget = h->GetResourceKindAtTarget();
    if (atTarget < 0) {
      chosen = h;
      break;
    }
    if (!other && atTarget != kind) other = h;
  }
  if (!chosen) chosen = other;
  if (!chosen) return;
  // Within sight first, then anywhere the owner has uncovered; deposits
  // before liquid cells in each round.
  const uint32_t bit = 1u << kind;
  const bool deposits = (chosen->DepositKinds() & bit) != 0, liquids = (chosen->LiquidKinds() & bit) != 0;
  const uint16_t vision = chosen->GetOwnerVisionMask();
  CObjectWorld* world = chosen->m_pWorld;
  CPassiveResource* deposit = nullptr;
  int32_t cx = -1, cy = -1;
  for (int32_t anywhere = 0; anywhere < 2 && !deposit && cx < 0; ++anywhere) {
    if (deposits)
      deposit = anywhere ? FindResourceObjectAnywhere(world, chosen->m_Pos, vision, bit, kind, chosen, 0)
                         : FindResourceObject(world, chosen->m_Pos, chosen->m_nSight, vision, bit, kind, chosen, 0);
    // Liquid is searched only when this round found no deposit; the loop condition ends the rounds
    // at the first find.
    if (deposit || !liquids) continue;
    int32_t fx = 0, fy = 0;
    const bool found =
        anywhere ? FindResourceCellAnywhere(world, chosen->m_Pos, vision, bit, kind, &fx, &fy, chosen, 0)
                 : FindNearestResourceCell(world, chosen->m_Pos, chosen->m_nSight, bit, kind,
                                           chosen->IsShoreHarvester() ? 1 : 0, &fx, &fy, chosen, 0);
    if (found) cx = fx, cy = fy;
  }
  CCommand* order = nullptr;
  if (deposit) {
    order = new CCommand(eCommandHarvestPassiveResource);
    if (order) order->SetTarget(deposit);
    // Only for the log line below; the order itself carries the deposit as its target.
    cx = deposit->CellX(), cy = deposit->CellY();
  } else if (cx >= 0) {
    order = new CCommand(eCommandHarvestLiquidResource);
    if (order) {
      order->m_nValues[0] = static_cast<uint16_t>(cx * 256 + 128);
      order->m_nValues[1] = static_cast<uint16_t>(cy * 256 + 128);
      // The value is stored as unsigned 16-bit, so a negative height is raised to 0 instead of
      // wrapping.
      order->m_nValues[2] = static_cast<uint16_t>(std::max(world->GetSurfaceHeight(cx * 256 + 128, cy * 256 + 128), 0));
    }
  }
  if (!order) return;
  const int32_t taken = chosen->SetCommand(order, 0, 0, 0);
  LogWarning("harvester: %s of player %d sent for kind %d (order %d to cell (%d, %d)%s)",
             chosen->m_pRecord && chosen->m_pRecord->GetName() ? chosen->m_pRecord->GetName() : "?",
             player->GetPlayerNumber(), kind, order->m_nType, cx, cy, taken ? "" : ", refused");
  // Gives back this function's own count, whether or not the harvester accepted the order.
  order->Release();
}
