// Resource deposits, the searches for deposits and resource water cells, and
// the total of a connected field.
#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "engine/Misc/int_math.h"
#include "engine/Misc/stream.h"
#include "game/objects/dynamic.h"
#include "game/objects/object_factory.h"
#include "game/objects/param_database.h"
#include "game/objects/passive.h"
#include "game/objects/record_columns.h"
#include "game/objects/state_hash.h"
#include "game/objects/targets.h"

namespace passive_resource {
// Empty until SetResourceTakenTests copies a set in. DepositTaken and CellTaken check each pointer
// before calling it, so a test left null counts everything as untaken.
CResourceTakenTests g_Taken;
// Load's layout depends on these two: from kVersion21 on a save holds the unlimited word, from
// kVersion23 on amount and capacity are integers.
constexpr uint32_t kVersion21 = 0x01020000;
constexpr uint32_t kVersion23 = 0x03020000;
}  // namespace passive_resource

void SetResourceTakenTests(const CResourceTakenTests& tests) { passive_resource::g_Taken = tests; }

// Only drops the counted reference; taking the effect off the map is the work of Remove.
CPassiveResource::~CPassiveResource() { CRefObject::Release(&m_pStageEffect); }

void CPassiveResource::SetTemplate(ParamID id) {
  CPassive::SetTemplate(id);
  // A new deposit is full. The lower bound of 1 matters because UpdateStage and TakeResource
  // divide by the capacity.
  m_nCapacity = m_nAmount = std::max(1, RecordInt(RV_DEPOSIT_AMOUNT));
  m_bUnlimited = 0;
  m_nAnimationValue = GetParam(1);
  // In this class the bit means "has stock": HasResources and GetMinimapMark read it, and
  // TakeResource clears it when the amount reaches 0.
  m_nFlags |= OBJ_SELECTED;
}

// Creates the effect at the deposit's own position. The caller must store the result in
// m_pStageEffect, whose holder later releases it; the result is null for record 0 or while the
// deposit has no world.
CDynamic* CPassiveResource::MakeStageEffect(ParamID id) {
  if (!id || !m_pWorld) return nullptr;
  CDynamic* d = new CDynamic();
  if (!d) return nullptr;
  d->SetTemplate(id);
  // Set before CreatePosition, so the effect already has the deposit's visibility when it is
  // placed.
  d->m_nSeenBy = m_nSeenBy;
  d->CreatePosition(m_pWorld, m_Pos, m_Dir, 1, 0, 0);
  return d;  // the creation reference becomes the holder's
}

void CPassiveResource::CreatePosition(CObjectWorld* world, const CPosition& pos, const CDirection& dir, int32_t a,
                                      int32_t b, int32_t c) {
  // The base places the deposit first, because MakeStageEffect reads m_pWorld, m_Pos and m_Dir.
  CPassive::CreatePosition(world, pos, dir, a, b, c);
  if (const ParamID stage = static_cast<ParamID>(RecordInt(RV_DEPOSIT_STAGE_EFFECT))) {
    // Placing a deposit again must not leak the reference to an earlier effect.
    CRefObject::Release(&m_pStageEffect);
    m_pStageEffect = MakeStageEffect(stage);
  }
}

void CPassiveResource::Remove(int32_t permanently) {
  // Holds the object through its own removal, which may drop the last outside reference while this
  // method is still running.
  AddRef();
  if (CDynamic* e = m_pStageEffect) {
    // The member is cleared before the call, so nothing reached from the effect's removal can find
    // it through the deposit.
    m_pStageEffect = nullptr;
    e->Remove(1);
    e->Release();
  }
  CPassive::Remove(permanently);
  Release();
}

void CPassiveResource::ReleaseLinks() {
  CPassive::ReleaseLinks();
  CRefObject::Release(&m_pStageEffect);
  m_pStageEffect = nullptr;
}

int32_t CPassiveResource::GetMinimapMark(int32_t* column, int32_t* row) {
  // An exhausted deposit is marked like any passive object; one with stock gets row 17 and its
  // resource kind as the column.
  if (!(m_nFlags & OBJ_SELECTED)) return CPassive::GetMinimapMark(column, row);
  *column = RecordInt(RV_DEPOSIT_KIND);
  *row = 17;
  return 1;
}

void CPassiveResource::MarkSeenBy(uint16_t mask) {
  CPassive::MarkSeenBy(mask);
  // Copied after the base call so that the effect gets the merged mask, not just the new bits.
  if (m_pStageEffect) m_pStageEffect->m_nSeenBy = m_nSeenBy;
}

// Swaps the effect when the fill level crosses a stage. The stages are records 0, 1 and 2 of one
// table, so the low 16 bits of the effect's record id tell which one is showing.
void CPassiveResource::UpdateStage() {
  if (!m_pStageEffect) return;
  // Above 50 per cent is stage 0, anything left is stage 1, empty is stage 2. The division
  // truncates: with a capacity of 200, an amount of 102 gives 51 and stage 0, while 101 gives 50
  // and stage 1.
  const int32_t stage = int64_t(m_nAmount) * 100 / m_nCapacity > 50 ? 0 : (m_nAmount > 0 ? 1 : 2);
  const ParamID current = m_pStageEffect->m_nParamID;
  if (static_cast<int32_t>(current & 0xFFFF) == stage) return;
  const CParamTable* table = GetParamTable(static_cast<int32_t>(ParamTableIndex(current)));
  // A table without a record for this stage keeps the present effect.
  if (!table || table->GetRecordCount() <= stage) return;
  CDynamic* old = m_pStageEffect;
  m_pStageEffect = nullptr;
  old->Remove(1);
  old->Release();
  // Keeps the table half of the id and replaces only the record number.
  m_pStageEffect = MakeStageEffect((current & 0xFFFF0000u) | static_cast<uint32_t>(stage));
}

// Returns the amount really taken, which can differ from the request through the record's
// percentage and the stock left. The deposit may remove itself here, so a caller that uses it
// afterwards needs its own reference.
int32_t CPassiveResource::TakeResource(int32_t requested) {
  const int64_t t = int64_t(requested) * RecordInt(RV_DEPOSIT_TAKE_PERCENT);
  // Rounds up only above one half: at 25 per cent a request of 10 gives 250 and takes 2, a request
  // of 11 gives 275 and takes 3.
  int32_t taken = static_cast<int32_t>(t / 100 + (t % 100 > 50 ? 1 : 0));
  // An unlimited deposit hands out the full scaled amount and its stock never shrinks.
  if (!m_bUnlimited) {
    if (taken < m_nAmount) {
      m_nAmount -= taken;
    } else {
      taken = m_nAmount;
      m_nAmount = 0;
    }
  }
  // The animation value runs linearly between the two parameters: with full 100, empty 20 and 30
  // of 60 left it is 20 + 80 * 30 / 60 = 60.
  const int32_t full = GetParam(1), empty = GetParam2(1);
  // A capacity is at least 1 (SetTemplate, ScaleAmount and Load keep it so).
  m_nAnimationValue = empty + static_cast<int32_t>(int64_t(full - empty) * m_nAmount / m_nCapacity);
  UpdateStage();
  if (m_nAmount == 0) {
    // From here on the searches skip the deposit, since QualifyingDeposit asks HasResources.
    m_nFlags &= ~OBJ_SELECTED;
    if (RecordInt(RV_DEPOSIT_FLAGS) & 1) {
      // The reference keeps the object alive between the destruction effect and the end of Remove.
      // After Release only the local variable taken is used.
      AddRef();
      SpawnDestructionEffect();
      Remove(1);
      Release();
    } else {
      // The deposit stays on the map, but GetMinimapMark now answers differently, so its mark is
      // set again at the same cell.
      MoveMinimapMark(CellX(), CellY());
    }
  }
  return taken;
}

// Scales what is left as well as the capacity, so the fill level stays about the same. A negative
// value changes neither number.
void CPassiveResource::ScaleAmount(int32_t percent) {
  if (percent < 0) {
    m_bUnlimited = 1;
    return;
  }
  m_bUnlimited = 0;
  // The 64-bit product cannot overflow, and the result truncates: 7 at 50 per cent becomes 3.
  m_nAmount = static_cast<int32_t>(int64_t(m_nAmount) * percent / 100);
  // A capacity of 0 would divide the next take by zero: it stays at least 1.
  m_nCapacity = std::max(1, static_cast<int32_t>(int64_t(m_nCapacity) * percent / 100));
}

// The order must match Load. The unlimited word comes last, where Load can leave it out for older
// saves.
void CPassiveResource::Save(CStream* stream) {
  CPassive::Save(stream);
  stream->WriteU32(static_cast<uint32_t>(m_nAmount));
  stream->WriteU32(static_cast<uint32_t>(m_nCapacity));
  WriteObjectReference(stream, m_pStageEffect);
  stream->WriteU32(static_cast<uint32_t>(m_bUnlimited));
}

void CPassiveResource::Load(CStream* stream) {
  CPassive::Load(stream);
  if (stream->m_State != STREAM_OK) return;
  if (stream->IsVersionAtLeast(passive_resource::kVersion23)) {
    stream->ReadI32(&m_nAmount);
    stream->ReadI32(&m_nCapacity);
  } else {
    // Older saves: the amount as a double (truncated), the capacity as a
    // float (rounded up above one half).
    uint64_t amountBits = 0;
    uint32_t capacityBits = 0;
    stream->ReadU64(&amountBits);
    stream->ReadU32(&capacityBits);
    double amount;
    float capacity;
    std::memcpy(&amount, &amountBits, 8);
    std::memcpy(&capacity, &capacityBits, 4);
    // Written as negated range tests so that a NaN fails too. 2147483520 is the largest float
    // below 2^31, so the conversions to int32_t below cannot overflow.
    if (!(amount >= 0.0 && amount <= 2147483647.0) || !(capacity >= 0.0f && capacity <= 2147483520.0f)) {
      stream->m_State = STREAM_ERROR;
      return;
    }
    m_nAmount = static_cast<int32_t>(amount);
    const int32_t whole = static_cast<int32_t>(capacity);
    // A capacity of 99.5 becomes 99 and one of 99.75 becomes 100.
    m_nCapacity = whole + (capacity - static_cast<float>(whole) > 0.5f ? 1 : 0);
  }
  ReadObjectReference(stream, &m_pStageEffect);
  // Saves before kVersion21 have no such word, so their deposits load as limited.
  m_bUnlimited = 0;
  if (stream->IsVersionAtLeast(passive_resource::kVersion21)) stream->ReadI32(&m_bUnlimited);
  if (stream->m_State != STREAM_OK) return;
  // A capacity of 0 would reach the divisions in UpdateStage and TakeResource, so such a save is
  // refused.
  if (m_nAmount < 0 || m_nCapacity < 1) stream->m_State = STREAM_ERROR;
}

void CPassiveResource::HashState(CStateHash& hash) const {
  CPassive::HashState(hash);
  // The third word tells a deposit without an effect from one whose effect's own hash follows.
  const uint32_t words[] = {static_cast<uint32_t>(m_nAmount), static_cast<uint32_t>(m_nCapacity),
                            m_pStageEffect ? 1u : 0u, static_cast<uint32_t>(m_bUnlimited)};
  hash.AddBytes(words, sizeof(words));
  if (m_pStageEffect) m_pStageEffect->HashState(hash);
}

// --- searches -----------------------------------------------------------------

namespace passive_resource {

// Holds the rank of the best candidate so far; the caller stores the candidate itself whenever
// Offer returns true.
struct Best {
  bool found = false, taken = false, preferred = false;
  int32_t distance = 0;
  // The rule every search shares: untaken beats taken, then preferred kind,
  // then a strictly smaller distance.
  bool Offer(bool isTaken, bool isPreferred, int32_t d) {
    // An untaken deposit at distance 900 replaces a taken one of the preferred kind at 100. On a
    // full tie the earlier candidate stays, so the visiting order decides.
    if (!found || (taken && !isTaken) ||
        (taken == isTaken && ((isPreferred && !preferred) || (isPreferred == preferred && d < distance)))) {
      found = true, taken = isTaken, preferred = isPreferred, distance = d;
      return true;
    }
    return false;
  }
};

// Climbs from a list entry to its topmost owner, so several entries can lead to one deposit;
// callers filter the repeats. Returns null unless the deposit is seen by the mask, has stock and
// is of a wanted kind.
CPassiveResource* QualifyingDeposit(CStoreable* o, uint16_t playerMask, uint32_t kindMask) {
  while (o->m_pOwner) o = o->m_pOwner;
  if (!IsClassOf(o->GetClassID(), CLASS_PASSIVE_RESOURCE)) return nullptr;
  auto* d = static_cast<CPassiveResource*>(o);
  if (!d->IsSeenBy(playerMask) || !d->HasResources()) return nullptr;
  const int32_t kind = d->GetResourceKind();
  // The range test comes first because shifting a 32-bit mask by a negative count or by more than
  // 31 is undefined.
  if (kind < 0 || kind > 31 || !((kindMask >> kind) & 1)) return nullptr;
  return d;
}

bool DepositTaken(CStoreable* harvester, CPassiveResource* d) {
  return harvester && g_Taken.deposit && g_Taken.deposit(harvester, d);
}
bool CellTaken(CStoreable* harvester, int32_t x, int32_t y) {
  return harvester && g_Taken.cell && g_Taken.cell(harvester, x, y);
}

// Walks the blocks of the list, each deposit once; visit(d) returns true to stop.
template <class Visit>
void VisitDeposits(CObjectWorld* w, int32_t bx, int32_t by, const std::vector<CRangeOffset>& offsets,
                   uint16_t playerMask, uint32_t kindMask, Visit visit) {
  std::vector<CStoreable*> seen;
  for (const CRangeOffset& o : offsets) {
    const int32_t x = bx + o.dx, y = by + o.dy;
    // Offsets around a point near the edge can lead off the map.
    if (x < 0 || y < 0 || x >= w->GetBlocksX() || y >= w->GetBlocksY()) continue;
    for (CStoreable* s = w->GetBlockHead(x, y); s; s = s->m_pNext) {
      CPassiveResource* d = QualifyingDeposit(s, playerMask, kindMask);
      if (!d || std::find(seen.begin(), seen.end(), d) != seen.end()) continue;
      seen.push_back(d);
      if (visit(d)) return;
    }
  }
}

int32_t WaterKind(CObjectWorld* w, int32_t x, int32_t y, uint32_t kindMask) {
  // Only cells whose low four bits are 4 are asked for a water resource; -1 stands for no usable
  // kind.
  if ((w->GetCellByte(x, y) & 0x0F) != 4) return -1;
  const int32_t kind = w->GetWaterResourceKind(x, y);
  if (kind < 0 || kind > 31 || !((kindMask >> kind) & 1)) return -1;
  return kind;
}

bool OnMap(CObjectWorld* w, int32_t x, int32_t y) {
  return x >= 0 && y >= 0 && x < w->GetWidthInCells() && y < w->GetHeightInCells();
}

}  // namespace passive_resource

CPassiveResource* FindResourceObject(CObjectWorld* world, const CPosition& point, int32_t radiusCells,
                                     uint16_t playerMask, uint32_t kindMask, int32_t preferredKind,
                                     CStoreable* harvester, int32_t firstFound) {
  using namespace passive_resource;
  if (!world) return nullptr;
  BuildRangeOffsetTable();
  const int32_t r = std::max(0, radiusCells);
  // Converts cells to blocks of four, with one extra when the remainder is 2 or 3 and one more as
  // margin: a radius of 10 cells gives 2 + 1 + 1 = 4. The list number is capped at 19.
  const int32_t list = std::min(19, (r >> 2) + ((r >> 1) & 1) + 1);
  const int64_t limit = int64_t(r) * 256;
  Best best;
  CPassiveResource* result = nullptr;
  VisitDeposits(world, point.x >> 10, point.y >> 10, GetRangeOffsetsOfRadius(list), playerMask, kindMask,
                [&](CPassiveResource* d) {
                  const int32_t dist = Distance2D(d->m_Pos.x - point.x, d->m_Pos.y - point.y);
                  // The block list is only a coarse choice, so the exact radius is tested here, in
                  // map units of 256 to a cell.
                  if (dist > limit) return false;
                  // The first hit in block-list order, which need not be the nearest, and neither
                  // kind preference nor the taken test is asked.
                  if (firstFound) {
                    result = d;
                    return true;
                  }
                  if (best.Offer(DepositTaken(harvester, d), d->GetResourceKind() == preferredKind, dist))
                    result = d;
                  return false;
                });
  return result;
}

CPassiveResource* FindResourceObjectAnywhere(CObjectWorld* world, const CPosition& point, uint16_t playerMask,
                                             uint32_t kindMask, int32_t preferredKind, CStoreable* harvester,
                                             int32_t firstFound) {
  using namespace passive_resource;
  if (!world) return nullptr;
  Best best;
  CPassiveResource* result = nullptr;
  std::vector<CStoreable*> seen;
  // Leaves out a border of four blocks on every side; there is no radius limit.
  for (int32_t by = 4; by < world->GetBlocksY() - 4; ++by)
    for (int32_t bx = 4; bx < world->GetBlocksX() - 4; ++bx) {
      if (world->GetBlockVisibility(bx, by) & playerMask) continue;
      for (CStoreable* s = world->GetBlockHead(bx, by); s; s = s->m_pNext) {
        CPassiveResource* d = QualifyingDeposit(s, playerMask, kindMask);
        if (!d || std::find(seen.begin(), seen.end(), d) != seen.end()) continue;
        seen.push_back(d);
        if (firstFound) return d;
        const int32_t dist = GameDistance(d->m_Pos.x - point.x, d->m_Pos.y - point.y);
        if (best.Offer(DepositTaken(harvester, d), d->GetResourceKind() == preferredKind, dist)) result = d;
      }
    }
  return result;
}

bool FindNearestResourceCell(CObjectWorld* world, const CPosition& point, int32_t radiusCells, uint32_t kindMask,
                             int32_t preferredKind, int32_t shore, int32_t* outX, int32_t* outY,
                             CStoreable* harvester, int32_t firstFound) {
  using namespace passive_resource;
  // Without a hit the outputs keep the cell of the point itself, so callers must check the result.
  const int32_t px = point.x >> 8, py = point.y >> 8;
  *outX = px, *outY = py;
  if (!world) return false;
  BuildRangeOffsetTable();
  const int32_t r = std::max(0, radiusCells);
  const int64_t limit = int64_t(r) * 256;
  Best best;
  for (const CRangeOffset& o : GetRangeOffsetsOfRadius(std::min(r + 2, 19))) {
    const int32_t x = px + o.dx, y = py + o.dy;
    if (!OnMap(world, x, y)) continue;
    const int32_t kind = WaterKind(world, x, y, kindMask);
    if (kind < 0) continue;
    // Measured to the cell's centre: cell 3 lies at 3 * 256 + 128 = 896.
    const int32_t dist = Distance2D(x * 256 + 128 - point.x, y * 256 + 128 - point.y);
    if (dist > limit) continue;
    // With shore set, at least one of the neighbouring cells must have 2 in its low four bits.
    if (shore) {
      bool nearShore = false;
      for (int32_t dy = -1; dy <= 1 && !nearShore; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
          if (OnMap(world, x + dx, y + dy) && (world->GetCellByte(x + dx, y + dy) & 0x0F) == 2) nearShore = true;
      if (!nearShore) continue;
    }
    if (firstFound) {
      *outX = x, *outY = y;
      return true;
    }
    if (best.Offer(CellTaken(harvester, x, y), preferredKind >= 0 && kind == preferredKind, dist))
      *outX = x, *outY = y;
  }
  return best.found;
}

bool FindResourceCellAnywhere(CObjectWorld* world, const CPosition& point, uint16_t playerMask, uint32_t kindMask,
                              int32_t preferredKind, int32_t* outX, int32_t* outY, CStoreable* harvester,
                              int32_t firstFound) {
  using namespace passive_resource;
  if (!world) return false;
  Best best;
  for (int32_t by = 4; by < world->GetBlocksY() - 4; ++by)
    for (int32_t bx = 4; bx < world->GetBlocksX() - 4; ++bx) {
      if (world->GetBlockVisibility(bx, by) & playerMask) continue;
      // Tests one cell per block, its lowest corner: block 5 stands for cell 20. Unlike
      // FindNearestResourceCell, the outputs stay untouched when nothing is found.
      const int32_t x = bx * 4, y = by * 4;
      if (!OnMap(world, x, y)) continue;
      const int32_t kind = WaterKind(world, x, y, kindMask);
      if (kind < 0) continue;
      if (firstFound) {
        *outX = x, *outY = y;
        return true;
      }
      const int32_t dist = GameDistance(x * 256 + 128 - point.x, y * 256 + 128 - point.y);
      if (best.Offer(CellTaken(harvester, x, y), preferredKind >= 0 && kind == preferredKind, dist))
        *outX = x, *outY = y;
    }
  return best.found;
}

// Finds a deposit by the cells it covers, including an exhausted one, since neither stock nor
// visibility is checked.
CPassiveResource* GetResourceObjectAtCell(CObjectWorld* world, int32_t cx, int32_t cy) {
  if (!world || !passive_resource::OnMap(world, cx, cy)) return nullptr;
  const uint8_t* occupancy = world->OccupancyAt(cx, cy);
  // The occupancy bit spares the walk through the block list for free cells.
  if (!occupancy || !(*occupancy & 1)) return nullptr;
  for (CStoreable* s = world->GetBlockHead(cx >> 2, cy >> 2); s; s = s->m_pNext) {
    CStoreable* top = s;
    while (top->m_pOwner) top = top->m_pOwner;
    if (IsClassOf(top->GetClassID(), CLASS_PASSIVE_RESOURCE) && top->OccupiesCell(cx, cy))
      return static_cast<CPassiveResource*>(top);
  }
  return nullptr;
}

// Flood fill over the eight neighbours of each deposit's cell, with an explicit stack so that a
// large field cannot exhaust the call stack. With a kind given, deposits of other kinds neither
// count nor connect.
void SumResourceField(CObjectWorld* world, int32_t cx, int32_t cy, int32_t amounts[3], int32_t kind) {
  using passive_resource::OnMap;
  // Cleared first, so a cell without a matching deposit yields zeros.
  amounts[0] = amounts[1] = amounts[2] = 0;
  CPassiveResource* start = GetResourceObjectAtCell(world, cx, cy);
  if (!start || (kind >= 0 && start->GetResourceKind() != kind)) return;
  std::vector<CPassiveResource*> stack{start};
  std::set<std::pair<int32_t, int32_t>> visited{{cx, cy}};
  while (!stack.empty()) {
    CPassiveResource* d = stack.back();
    stack.pop_back();
    const int32_t ox = d->CellX(), oy = d->CellY();
    const int32_t k = d->GetResourceKind();
    // Totals saturate: a damaged or modded field cannot wrap them.
    if (k >= 0 && k < 3) amounts[k] = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, int64_t(amounts[k]) + d->GetResourceAmount()));
    for (int32_t y = oy - 1; y <= oy + 1; ++y)
      for (int32_t x = ox - 1; x <= ox + 1; ++x) {
        // The insert marks a cell as it is first looked at, whether or not it holds a deposit,
        // which also ends the loop.
        if ((x == ox && y == oy) || !OnMap(world, x, y) || !visited.insert({x, y}).second) continue;
        CPassiveResource* n = GetResourceObjectAtCell(world, x, y);
        if (n && (kind < 0 || n->GetResourceKind() == kind)) stack.push_back(n);
      }
  }
}
