// The harvest manager's life, saved form, notices, step and its answers
// about affordability, harvest rates and wanted harvesters.
#include "game/ai/ai_harvest.h"

#include <algorithm>
#include <climits>

#include "engine/Misc/stream.h"
#include "game/ai/ai_base.h"
#include "game/ai/ai_base_util.h"
#include "game/ai/ai_player.h"
#include "game/ai/ai_platoon.h"
#include "game/ai/ai_types.h"
#include "game/buildings/building.h"
#include "game/objects/class_id.h"
#include "game/objects/cost_progress.h"
#include "game/objects/object_creation.h"
#include "game/objects/object_factory.h"
#include "game/objects/passive.h"
#include "game/objects/record_columns.h"
#include "game/objects/resource_matrix.h"
#include "game/objects/state_hash.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/units/harvester.h"

namespace ai_harvest {

// Saves from 2.11 on hold the harvest manager.
constexpr uint32_t kHarvestVersion211 = 0x0B025653;
// The triple values were floats before 2.3.
constexpr uint32_t kHarvestVersion23 = 0x03025653;
// Upper bound of a saved list, far beyond a real economy.
constexpr uint32_t kHarvestMaxSaved = 65536;

// Counters shared by every manager in the process; Step, GiveFreeResources and StepLandingZones
// increment them, so they give totals over all computer players rather than figures for one.
CAIHarvestActivity g_harvestActivity;

bool HvOk(CStream* s) { return s->m_State == STREAM_OK; }
// An error state already set on the stream is kept, so the first cause of a failed load is not
// overwritten.
void HvDamage(CStream* s) {
  if (s->m_State == STREAM_OK) s->m_State = STREAM_ERROR;
}

// A frame answers with the template stored as its state target, so a refinery or mine is
// classified by what it will become. Without a target, the building's own template is used; null
// gives 0.
ParamID HvTemplateOf(const CBuilding* b) {
  if (b && b->RecordKind() == BUILDING_KIND_FRAME && b->m_idStateTarget) return b->m_idStateTarget;
  return b ? b->m_nParamID : 0;
}

template <typename T>
void HvHold(T* o) {
  if (o) o->AddRef();
}
// Each list entry owns one reference, so the references are given back before the pointers are
// forgotten. Clearing a list directly would leak them.
template <typename T>
void HvDropAll(std::vector<T*>& list) {
  for (T* o : list)
    if (o) o->Release();
  list.clear();
}
// Gives back the list's reference and tells whether the object was there. The entry is erased
// before the release, because the release may destroy the object and the list must not still point
// at it then.
template <typename T>
bool HvRemoveFrom(std::vector<T*>& list, const void* o) {
  auto it = std::find(list.begin(), list.end(), o);
  if (it == list.end()) return false;
  T* held = *it;
  list.erase(it);
  held->Release();
  return true;
}

// Adds in 64 bits and saturates, so large sums stick at the limit instead of wrapping: 2147483600
// + 100 gives 2147483647.
int32_t HvAdd(int32_t a, int64_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX));
}

// A saved reference list: count, grow-by, references.
template <typename T>
void HvSaveList(CStream* s, const std::vector<T*>& list, int32_t growBy) {
  s->WriteU32(static_cast<uint32_t>(list.size()));
  s->WriteU32(static_cast<uint32_t>(growBy));
  for (T* o : list) WriteObjectReference(s, o);
}
template <typename T>
void HvLoadList(CStream* s, std::vector<T*>& list, int32_t* growBy) {
  // Reads what HvSaveList wrote. The caller's list is appended to, not cleared, so it has to be
  // empty beforehand; Load sees to that through Reset.
  uint32_t n = 0;
  int32_t grow = 0;
  s->ReadU32(&n);
  s->ReadI32(&grow);
  if (!HvOk(s)) return;
  // The count is tested first, which keeps n * 4 small enough not to overflow; then at least four
  // bytes per reference must remain in the stream. A damaged count therefore stops here and not
  // after a long loop.
  if (n > kHarvestMaxSaved || n * 4u > static_cast<uint32_t>(s->GetRemaining())) return HvDamage(s);
  // A stored -1 leaves the current grow-by value in place.
  if (grow != -1) *growBy = grow;
  for (uint32_t i = 0; i < n && HvOk(s); ++i) {
    CSerializable* o = ReadObjectReference(s);
    T* t = dynamic_cast<T*>(o);
    // An object of the wrong class is refused, while a null reference is just skipped, so the
    // loaded list can be shorter than the saved count.
    if (o && !t) RefuseObjectReference(s, o);
    if (!t) continue;
    // The list takes its own reference, matching the release in HvDropAll and HvRemoveFrom.
    t->AddRef();
    list.push_back(t);
  }
}

// Costs of an object type: missiles in values 52..54, mounted parts in
// 11..13, active objects in 61..63; false for any other type.
bool HvCostOf(ParamID type, int32_t cost[3]) {
  const uint32_t cls = static_cast<uint32_t>(GetParamInt(type, RV_CLASS_ID));
  int32_t first = 0;
  if (IsClassOf(cls, CLASS_MISSILE)) first = RV_MISSILE_COST0;
  else if (IsClassOf(cls, CLASS_MOUNTED_PART)) first = RV_PART_COST0;
  else if (IsClassOf(cls, CLASS_ACTIVE)) first = RV_ACTIVE_COST0;
  // On false the cost array is left untouched, so callers that ignore the result must zero it
  // first, as HvOrderCost and CanAffordAIOrder do.
  if (!type || !first) return false;
  for (int32_t k = 0; k < 3; ++k) cost[k] = GetParamInt(type, first + k);
  return true;
}

// What an AI order will spend: its object type's costs, or for a building
// order the template of its building type.
void HvOrderCost(const CAIPlayer* ai, const CAIOrder* o, int32_t cost[3]) {
  cost[0] = cost[1] = cost[2] = 0;
  // The object type in the order wins; the base's building place is asked only when a building
  // order carries none. If neither yields a type, the cost stays zero.
  ParamID type = o->m_ParamIDs[0];
  if (!type && o->m_nType == eCommandPlayerBuildBuilding && ai->m_pBase)
    if (const CAIBuildPlace* p = ai->m_pBase->GetPlace(o->m_nKindKey)) type = p->m_nParamID;
  if (type) HvCostOf(type, cost);
}

}  // namespace ai_harvest

using namespace ai_harvest;

CAIHarvestActivity& GetAIHarvestActivity() { return g_harvestActivity; }

// A production hall with the delivery flag counts as a refinery too, so it ends up in
// m_arrRefineries.
bool IsAIRefineryTemplate(ParamID id) {
  const int32_t kind = GetParamInt(id, BV_KIND);
  return kind == BUILDING_KIND_REFINERY || (kind == BUILDING_KIND_PRODUCTION_HALL && (GetParamInt(id, BV_FLAGS) & BFLAG_DELIVERY));
}

// The first value tells the two source forms apart: 0 names a deposit object, anything else is a
// plain position and gives null here.
CPassiveResource* AISourceDeposit(const CResourceSourceLink& source) {
  return source.m_nValues[0] == 0 ? dynamic_cast<CPassiveResource*>(source.m_Object.Get()) : nullptr;
}
// Positions hold 256 units per cell, so a shift by 8 gives the cell: x = 1000 lies in cell 3. A
// deposit source whose object is gone answers 0.
int32_t AISourceCellX(const CResourceSourceLink& source) {
  if (source.m_nValues[0] != 0) return source.m_Position.x >> 8;
  const CPassiveResource* d = AISourceDeposit(source);
  return d ? d->CellX() : 0;
}
int32_t AISourceCellY(const CResourceSourceLink& source) {
  if (source.m_nValues[0] != 0) return source.m_Position.y >> 8;
  const CPassiveResource* d = AISourceDeposit(source);
  return d ? d->CellY() : 0;
}

CAIHarvestManager::CAIHarvestManager(CAIPlayer* owner) : m_pAIPlayer(owner) { Reset(); }

CAIHarvestManager::~CAIHarvestManager() { ClearArrays(); }

// Sources are held by value and can simply be cleared; the other three lists hold counted
// references and must be released.
void CAIHarvestManager::ClearArrays() {
  m_arrSources.clear();
  HvDropAll(m_arrRefineries);
  HvDropAll(m_arrMines);
  HvDropAll(m_arrHarvesters);
}

// Returns the lists, sums, flags and grant allowance to their starting values. The owner, the
// grow-by values and m_nMaxHarvestingObjects are left as they are.
void CAIHarvestManager::Reset() {
  ClearArrays();
  for (int32_t k = 0; k < 3; ++k)
    m_arrStoredResources[k] = m_arrResourcesCommittedThisTick[k] = m_arrResourcesToSpendIn1000Ticks[k] = 0;
  m_bSourcesRunningOut = m_bWorldResourcesFinished = 0;
  m_nMaxCheatResources = kAIDefaultCheatResources;
}

CPlayer* CAIHarvestManager::Player() const { return m_pAIPlayer ? m_pAIPlayer->GetOwner() : nullptr; }

// Bit k is set when the race uses resource kind k, for k from 0 to 2. Without a player the mask is
// 0, and the loops that test it then skip all kinds.
uint32_t CAIHarvestManager::UsedKinds() const {
  const CPlayer* p = Player();
  if (!p || !p->m_pGamePlayer) return 0;
  return static_cast<uint32_t>(GetRaceValue(p->m_pGamePlayer->m_nRace, RACE_VALUE_RESOURCE_MASK)) & 7u;
}

bool CAIHarvestManager::IsQueenRace() const {
  const CPlayer* p = Player();
  return p && p->m_pGamePlayer && (GetRaceValue(p->m_pGamePlayer->m_nRace, RACE_VALUE_FLAGS) & RACE_FLAG_QUEEN);
}

bool CAIHarvestManager::IsInsideBase(int32_t x, int32_t y) const {
  return m_pAIPlayer && m_pAIPlayer->GetDistanceToPlayerStart(m_pAIPlayer->GetPlayerNumber(), x, y) <= 25;
}

// --- notices -------------------------------------------------------------------------------

void CAIHarvestManager::ClearTickCounters() {
  // Both sums build up through NotifyPaymentRegistered, so they must be cleared before the
  // payments of a new tick are registered, or old ones would be counted twice.
  for (int32_t k = 0; k < 3; ++k) m_arrResourcesCommittedThisTick[k] = m_arrResourcesToSpendIn1000Ticks[k] = 0;
}

// Adds what is still unpaid to this tick's commitments and the full cost, spread over the
// duration, to the spending rate. With 400 required, 100 paid and a duration of 2000, the
// commitment grows by 300 and the rate by 400 * 1000 / 2000 = 200, or by 160 for a building.
void CAIHarvestManager::NotifyPaymentRegistered(const CCostProgress& r) {
  // A duration of zero would divide by zero below.
  const int64_t duration = std::max(r.m_nDuration, 1);
  for (int32_t k = 0; k < 3; ++k) {
    m_arrResourcesCommittedThisTick[k] =
        HvAdd(m_arrResourcesCommittedThisTick[k], int64_t(r.m_nRequired[k]) - r.m_nPaid[k]);
    int64_t rate = int64_t(r.m_nRequired[k]) * 1000 / duration;
    // Buildings are counted at 80 per cent.
    if (r.m_nKind == 0) rate = rate * 80 / 100;
    m_arrResourcesToSpendIn1000Ticks[k] = HvAdd(m_arrResourcesToSpendIn1000Ticks[k], rate);
  }
}

void CAIHarvestManager::NotifyAddBuilding(CBuilding* b) {
  if (!b) return;
  const ParamID id = HvTemplateOf(b);
  // A building goes into one list at most, with the refinery test first. Other kinds and buildings
  // already listed are ignored, so repeated notices do not add references.
  std::vector<CBuilding*>* list = IsAIRefineryTemplate(id)                     ? &m_arrRefineries
                                  : GetParamInt(id, BV_KIND) == BUILDING_KIND_MINE ? &m_arrMines
                                                                               : nullptr;
  if (!list || std::find(list->begin(), list->end(), b) != list->end()) return;
  b->AddRef();
  list->push_back(b);
}

void CAIHarvestManager::NotifyRemoveBuilding(CBuilding* b) {
  if (!b) return;
  // Both lists are searched by pointer instead of classifying the building again, so it is found
  // even if its template has changed since it was added.
  if (!HvRemoveFrom(m_arrRefineries, b)) HvRemoveFrom(m_arrMines, b);
}

// Accepts any unit and keeps just the harvesters, each one once.
void CAIHarvestManager::NotifyAddUnit(CActive* unit) {
  CHarvester* h = dynamic_cast<CHarvester*>(unit);
  if (!h || std::find(m_arrHarvesters.begin(), m_arrHarvesters.end(), h) != m_arrHarvesters.end()) return;
  h->AddRef();
  m_arrHarvesters.push_back(h);
}

void CAIHarvestManager::NotifyRemoveUnit(CActive* unit) {
  if (CHarvester* h = dynamic_cast<CHarvester*>(unit)) HvRemoveFrom(m_arrHarvesters, h);
}

// --- step ----------------------------------------------------------------------------------

void CAIHarvestManager::Step() {
  // The order matters: source amounts set the running-out flag, the flag and the fresh stock
  // decide whether resources are finished, and IsEconomyStuck then reads both the stock and the
  // lists. Harvester assignment, free grants and landing zones follow on the updated state.
  CPlayer* p = Player();
  if (!p || !m_pAIPlayer) return;
  ++g_harvestActivity.nSteps;
  const uint32_t used = UsedKinds();
  int32_t safe[3] = {};
  GetSafeSourceAmounts(safe);
  // One used kind with less than 10 left in safe sources is enough to raise the flag.
  m_bSourcesRunningOut = 0;
  for (int32_t k = 0; k < 3; ++k)
    if ((used >> k & 1) && safe[k] < 10) m_bSourcesRunningOut = 1;
  // This snapshot is what HasStockOf and CanAfford read until the next step, so it has to be
  // refreshed before the tests below.
  p->GetResourceAmounts(m_arrStoredResources, 0, 1, nullptr);
  m_bWorldResourcesFinished = 0;
  // The empty kind need not be the scarce one: safe amounts of 5 and 500 with stocks of 40 and 0
  // also count as finished, provided both kinds are used.
  if (m_bSourcesRunningOut)
    for (int32_t k = 0; k < 3; ++k)
      if ((used >> k & 1) && m_arrStoredResources[k] == 0) m_bWorldResourcesFinished = 1;
  if (m_bWorldResourcesFinished) {
    m_pAIPlayer->OnWorldResourcesFinished();
  } else if (IsEconomyStuck() && m_pAIPlayer->m_pBase) {
    // A stuck economy first tries to raise resources by selling buildings. If nothing could be
    // sold it is treated like finished resources; otherwise production orders of the defence
    // platoons are dropped.
    if (!m_pAIPlayer->m_pBase->SellBuildings()) {
      m_pAIPlayer->OnWorldResourcesFinished();
    } else if (CAIPlatoonCommander* c = m_pAIPlayer->m_pCommander) {
      // The loop runs over a copy of the platoon list, so a change to the commander's list during
      // these calls cannot invalidate it.
      for (CAIPlatoon* platoon : std::vector<CAIPlatoon*>(c->m_arrPlatoons))
        if (platoon->m_dwAbilities & eUseDefense) m_pAIPlayer->RemovePlatoonProductionOrders(platoon->GetID());
    }
  }
  if (m_pAIPlayer->HasOption(eAIControlOn | eAIControlHarvest)) {
    int32_t cap[3] = {}, held[3] = {};
    p->GetResourceCapacities(cap, 0, 0, nullptr);
    p->GetResourceAmounts(held, 0, 0, nullptr);
    bool wanted[3] = {};
    // Harvesters are sent for a kind only if the race uses it, some of it lies in safe sources and
    // the storage has room for more.
    for (int32_t k = 0; k < 3; ++k) wanted[k] = (used >> k & 1) && safe[k] >= 1 && cap[k] > held[k];
    AssignHarvesters(wanted);
    StepOutsideHarvesting();
  }
  GiveFreeResources();
  StepLandingZones();
}

void CAIHarvestManager::GiveFreeResources() {
  // Helps a computer player whose economy has stalled, but not a user player, a queen race or one
  // whose sources are running out.
  CPlayer* p = Player();
  if (!p || p->IsUserPlayer() || m_nMaxCheatResources <= 0 || IsQueenRace() || m_bSourcesRunningOut ||
      !IsEconomyStuck())
    return;
  const uint32_t used = UsedKinds();
  for (int32_t k = 0; k < 3; ++k)
    if (used >> k & 1) p->StoreResourceWithReserve(k, kAIFreeResourceAmount);
  // The allowance counts grants, not resource units: one grant covers every used kind and costs
  // one.
  --m_nMaxCheatResources;
  ++g_harvestActivity.nFreeGrants;
}

void CAIHarvestManager::StepLandingZones() {
  CAIBaseBuilder* base = m_pAIPlayer ? m_pAIPlayer->m_pBase : nullptr;
  // No zone is wanted while one is already counted by CountOfType or the harvesting objects have
  // reached their limit.
  if (!base || !m_pAIPlayer->HasOption(eAIControlOn | eAIControlHarvest) || !base->GetPlace(AI_REFINERY_LANDING_ZONE) ||
      GetHarvestingObjectCount() >= m_nMaxHarvestingObjects || base->CountOfType(AI_REFINERY_LANDING_ZONE, false, true) > 0)
    return;
  for (CHarvester* h : m_arrHarvesters) {
    // Looks for a working harvester with fewer than two refineries within 25 cells, and asks for
    // the zone near it.
    if (!h->IsHarvesting() || CountRefineriesAround(h->CellX(), h->CellY(), 25) >= 2) continue;
    base->BuildTypeNear(AI_REFINERY_LANDING_ZONE, h->CellX(), h->CellY(), 25);
    ++g_harvestActivity.nLandingZones;
    // One request per step; further harvesters wait until this zone no longer counts above.
    return;
  }
}

// --- answers -------------------------------------------------------------------------------

int32_t CAIHarvestManager::GetHarvestingObjectCount() const {
  // Every listed mine counts here, even one not yet settled, unlike in GetHarvestingCapacity. A
  // queen race is counted by the units whose AI kinds contain bit 0x10 instead.
  if (!IsQueenRace()) return static_cast<int32_t>(m_arrHarvesters.size() + m_arrMines.size());
  int32_t n = 0;
  if (const CPlayer* p = Player())
    for (CActive* u : p->m_arrUnits)
      if (GetParamInt(u->m_nParamID, RV_UNIT_AI_KINDS) & 0x10) ++n;
  return n;
}

// Counts what can bring in resources now. If the base has a place for a refinery but no settled
// one, the answer is 0, since an empty refinery list also passes none_of. With a settled refinery,
// three harvesters and two mines of which one is settled give 4.
int32_t CAIHarvestManager::GetHarvestingCapacity() const {
  const CAIBaseBuilder* base = m_pAIPlayer ? m_pAIPlayer->m_pBase : nullptr;
  if (base && base->GetPlace(AI_RESOURCE_REFINERY) &&
      std::none_of(m_arrRefineries.begin(), m_arrRefineries.end(),
                   [&](const CBuilding* r) { return base->IsSettled(r); }))
    return 0;
  int32_t n = static_cast<int32_t>(m_arrHarvesters.size());
  for (const CBuilding* m : m_arrMines)
    if (!base || base->IsSettled(m)) ++n;
  return n;
}

// Stuck means that some used kind is at zero, nothing can harvest and the base reports no building
// under way that could change this. The stock comes from the last snapshot, so Step refreshes it
// first.
bool CAIHarvestManager::IsEconomyStuck() const {
  if (IsQueenRace() || HasStockOf(1) || GetHarvestingCapacity() != 0) return false;
  const CAIBaseBuilder* base = m_pAIPlayer ? m_pAIPlayer->m_pBase : nullptr;
  return !base || (!base->AnyBuildingInState3() && !base->HasFlyingOfType(AI_RESOURCE_MINE) &&
                   !base->HasFlyingOfType(AI_RESOURCE_STORAGE));
}

bool CAIHarvestManager::IsResourceShort() const {
  int32_t safe[3] = {};
  const_cast<CAIHarvestManager*>(this)->GetSafeSourceAmounts(safe);
  // The threshold grows with the number of active players: four players need 120000 of each used
  // kind in safe sources. The product is formed in 64 bits.
  const int64_t least = int64_t(m_pAIPlayer ? m_pAIPlayer->CountActivePlayers() : 1) * 30000;
  const uint32_t used = UsedKinds();
  for (int32_t k = 0; k < 3; ++k)
    if ((used >> k & 1) && safe[k] < least) return true;
  return false;
}

// Every used kind must reach the amount. A queen race passes at once, so tests built on this do
// not hold it back.
bool CAIHarvestManager::HasStockOf(int32_t amount) const {
  if (IsQueenRace()) return true;
  const uint32_t used = UsedKinds();
  for (int32_t k = 0; k < 3; ++k)
    if ((used >> k & 1) && m_arrStoredResources[k] < amount) return false;
  return true;
}

// Room in one used kind is enough. A capacity above 8000 passes even when full; below that the
// free space must exceed the amount, so capacity 5000 with 4200 held has room for 500 but not for
// 800.
bool CAIHarvestManager::HasStorageRoom(int32_t amount) const {
  const CPlayer* p = Player();
  if (!p) return false;
  int32_t cap[3] = {}, have[3] = {};
  p->GetResourceCapacities(cap, 1, 0, nullptr);
  p->GetResourceAmounts(have, 1, 0, nullptr);
  const uint32_t used = UsedKinds();
  for (int32_t k = 0; k < 3; ++k)
    if ((used >> k & 1) && (cap[k] > 8000 || int64_t(cap[k]) - have[k] > amount)) return true;
  return false;
}

int32_t CAIHarvestManager::GetHarvesterPlatoonQuota() const {
  CAIPlatoonCommander* c = m_pAIPlayer ? m_pAIPlayer->m_pCommander : nullptr;
  const CAIPlatoon* p = c ? c->GetAIPlatoonByType(eHarvester, 0, 0, 0, false, true) : nullptr;
  // Integer division rounds down: seven members give 2, and two members give 0.
  return p ? p->MemberCount() / 3 : 0;
}

// Estimates income per 1000 ticks, the same unit as m_arrResourcesToSpendIn1000Ticks, so
// GetWantedHarvesters can compare the two directly.
void CAIHarvestManager::GetHarvestRates(int32_t out[3]) const {
  int64_t rate[3] = {};
  const CAIBaseBuilder* base = m_pAIPlayer ? m_pAIPlayer->m_pBase : nullptr;
  for (CBuilding* m : m_arrMines) {
    // The larger of the two yield values is used, and the cycle is at least one tick to avoid
    // dividing by zero. A yield of 20 every 400 ticks gives 50.
    const int64_t r = int64_t(std::max(m->RecordInt(BV_MINE_OBJECT_PERCENT), m->RecordInt(BV_MINE_CELL_FACTOR))) * 1000 / std::max(m->RecordInt(BV_MINE_CYCLE_TICKS), 1);
    // A working mine adds its rate once for each count GetMineKinds reports for a kind. A mine not
    // yet working is credited to all three kinds, as its share is not established here.
    if ((!base || base->IsSettled(m)) && m->IsOperational()) {
      int32_t counts[3] = {};
      GetMineKinds(m, counts);
      for (int32_t k = 0; k < 3; ++k) rate[k] += r * counts[k];
    } else {
      for (int64_t& v : rate) v += r;
    }
  }
  for (const CHarvester* h : m_arrHarvesters) {
    int64_t r = int64_t(std::max(h->RecordInt(RV_HARVESTER_LOAD), h->RecordInt(RV_HARVESTER_LIQUID_FACTOR))) * 1000 / std::max(h->RecordInt(RV_HARVESTER_LOAD_TICKS), 1);
    // Harvesters with the hold flag are counted at half rate.
    if (h->RecordInt(RV_HARVESTER_FLAGS) & HARVESTER_HOLD) r /= 2;
    // A harvester without a valid kind is credited to all three, so the three rates may add up to
    // more than it can deliver at once.
    const int32_t kind = GetHarvestedKind(h);
    if (kind >= 0 && kind < 3)
      rate[kind] += r;
    else
      for (int64_t& v : rate) v += r;
  }
  // The player's harvest percentage, whole hundreds only.
  const int32_t factor = 100 / 100;
  // The sums are kept in 64 bits and cut to the int32 range at the end.
  for (int32_t k = 0; k < 3; ++k) out[k] = static_cast<int32_t>(std::clamp<int64_t>(rate[k] * factor, 0, INT32_MAX));
}

// Returns a desired total, not a number to add: 0 when harvesting is pointless or impossible, at
// least 2 otherwise, and no more than the limit once that is reached.
int32_t CAIHarvestManager::GetWantedHarvesters() const {
  if (m_bSourcesRunningOut) return 0;
  const CAIBaseBuilder* base = m_pAIPlayer ? m_pAIPlayer->m_pBase : nullptr;
  const CAIPlatoonCommander* c = m_pAIPlayer ? m_pAIPlayer->m_pCommander : nullptr;
  if ((!base || !base->GetPlace(AI_RESOURCE_MINE)) && !(c && (c->m_dwKinds & eHarvester))) return 0;
  const int32_t n = GetHarvestingObjectCount();
  if (n < 2) return 2;
  if (n >= m_nMaxHarvestingObjects) return m_nMaxHarvestingObjects;
  // While a harvester, mine, landing zone or refinery is pending, or 3000 of every used kind is in
  // stock, the present count is kept. Growth thus goes one object at a time, and each is judged by
  // its effect on the rates.
  if ((c && c->HasPendingOrdersForKinds(eHarvester)) ||
      (base && (base->CountOfType(AI_RESOURCE_MINE, false, true) > 0 ||
                base->CountOfType(AI_REFINERY_LANDING_ZONE, false, true) > 0 ||
                base->CountOfType(AI_RESOURCE_REFINERY, false, true) > 0)) ||
      HasStockOf(3000))
    return n;
  int32_t rates[3] = {};
  GetHarvestRates(rates);
  // One kind spent faster than it comes in asks for one more: with 4 objects, a rate of 150
  // against spending of 200 gives 5.
  for (int32_t k = 0; k < 3; ++k)
    if (rates[k] < m_arrResourcesToSpendIn1000Ticks[k]) return n + 1;
  return n;
}

bool CAIHarvestManager::CanAfford(const int32_t cost[3], bool relaxed) const {
  int64_t have[3] = {m_arrStoredResources[0], m_arrStoredResources[1], m_arrStoredResources[2]};
  // With at least two harvesting objects and sources left, the strict test wants the full cost and
  // a reserve of 350; the relaxed one wants just 10 of each needed kind and leaves the rest to
  // income. A cost of 200 with 300 in stock fails strictly but passes relaxed, as does a cost of
  // 500 with 50 in stock.
  if (!m_bSourcesRunningOut && GetHarvestingCapacity() >= 2) {
    const int32_t least = relaxed ? 10 : 350;
    for (int32_t k = 0; k < 3; ++k) {
      if (!relaxed && cost[k] > have[k]) return false;
      if (cost[k] > 0 && have[k] < least) return false;
    }
    return true;
  }
  // A stalled economy counts what the queue's resource orders and this
  // tick's payments will take first.
  if (m_pAIPlayer) {
    const CAIOrderQueue& q = m_pAIPlayer->m_Queue;
    // Looks at the first 15 orders at most. The first order with priority 0 is still deducted
    // before the loop ends, and later ones are left out.
    for (int32_t i = 0; i < q.Size() && i < 15; ++i) {
      const CAIOrder* o = q.At(i);
      if (o->IsResourceOrder()) {
        int32_t c[3];
        HvOrderCost(m_pAIPlayer, o, c);
        for (int32_t k = 0; k < 3; ++k) have[k] -= c[k];
      }
      if (o->m_nPriority == 0) break;
    }
  }
  for (int32_t k = 0; k < 3; ++k) {
    have[k] -= m_arrResourcesCommittedThisTick[k];
    // The cost is tested for kinds with payments registered this tick: a stock of 500 with 200
    // committed leaves 300, so a cost of 350 is refused.
    if (m_arrResourcesCommittedThisTick[k] > 0 && have[k] < cost[k]) return false;
  }
  return true;
}

bool CAIHarvestManager::CanAffordObjectType(ParamID type, bool relaxed) const {
  // Harvesters, refineries, mines and storage pass without a cost check while sources last, since
  // holding them back could keep the economy from recovering.
  if (!m_bSourcesRunningOut) {
    const uint32_t cls = static_cast<uint32_t>(GetParamInt(type, RV_CLASS_ID));
    if (IsClassOf(cls, CLASS_HARVESTER)) return true;
    if (IsClassOf(cls, CLASS_BUILDING)) {
      const int32_t kind = GetParamInt(type, BV_KIND);
      if (kind == BUILDING_KIND_REFINERY || kind == BUILDING_KIND_MINE || GetBuildingAIType(type) == AI_RESOURCE_STORAGE) return true;
    }
  }
  int32_t cost[3] = {};
  // A type without cost columns counts as affordable.
  if (!HvCostOf(type, cost)) return true;
  return CanAfford(cost, relaxed);
}

bool CAIHarvestManager::CanAffordAIOrder(const CAIOrder* order, bool relaxed) const {
  if (!order) return false;
  switch (order->m_nType) {
    // The weapon is the second parameter; the first is the building that makes it, as
    // StepAttackSpecialWeapon fills the order.
    case eCommandBuildSpecialWeapon: return CanAffordObjectType(order->m_ParamIDs[1], relaxed);
    case eCommandUpgradeCannon: {
      // The cost applies when the target is a building; for other targets the order passes here.
      if (!dynamic_cast<const CBuilding*>(order->m_pTarget)) return true;
      int32_t a[3] = {}, b[3] = {}, cost[3];
      HvCostOf(order->m_ParamIDs[0], a);
      HvCostOf(order->m_ParamIDs[1], b);
      // Both parameter types are paid for together. Their arrays start at zero, so a type without
      // costs adds nothing.
      for (int32_t k = 0; k < 3; ++k) cost[k] = HvAdd(a[k], b[k]);
      return CanAfford(cost, relaxed);
    }
    default: break;
  }
  if (order->m_ParamIDs[0]) return CanAffordObjectType(order->m_ParamIDs[0], relaxed);
  if (order->m_nType == eCommandPlayerBuildBuilding && order->m_nKindKey > 0) {
    const CAIBuildPlace* p = m_pAIPlayer && m_pAIPlayer->m_pBase ? m_pAIPlayer->m_pBase->GetPlace(order->m_nKindKey)
                                                                  : nullptr;
    // Without a building place there is no template to price, and the order is let through.
    return !p || CanAffordObjectType(p->m_nParamID, relaxed);
  }
  if (order->m_nType == eCommandPlayerStartResearch && order->m_ResearchID > 0) {
    const CPlayerServices& s = GetPlayerServices();
    // The research cost comes through an optional service; without it or a player the order is not
    // held back.
    if (!s.researchCost || !Player()) return true;
    CCostProgress record;
    s.researchCost(order->m_ResearchID, Player(), &record);
    return CanAfford(record.m_nRequired, relaxed);
  }
  return true;
}

// --- saved form ----------------------------------------------------------------------------

void CAIHarvestManager::Save(CStream* s) {
  // Load reads these fields in the same order, so any change here needs the same change there and
  // a version check for older saves.
  WriteObjectReference(s, m_pAIPlayer);
  s->WriteU32(static_cast<uint32_t>(m_arrSources.size()));
  s->WriteU32(static_cast<uint32_t>(m_nSourcesGrowBy));
  for (CResourceSourceLink& r : m_arrSources) r.Save(s);
  HvSaveList(s, m_arrRefineries, m_nRefineriesGrowBy);
  HvSaveList(s, m_arrMines, m_nMinesGrowBy);
  HvSaveList(s, m_arrHarvesters, m_nHarvestersGrowBy);
  // The three amounts are written together for each kind, not array by array.
  for (int32_t k = 0; k < 3; ++k) {
    s->WriteU32(static_cast<uint32_t>(m_arrStoredResources[k]));
    s->WriteU32(static_cast<uint32_t>(m_arrResourcesCommittedThisTick[k]));
    s->WriteU32(static_cast<uint32_t>(m_arrResourcesToSpendIn1000Ticks[k]));
  }
  s->WriteU32(static_cast<uint32_t>(m_bSourcesRunningOut));
  s->WriteU32(static_cast<uint32_t>(m_bWorldResourcesFinished));
  s->WriteU32(static_cast<uint32_t>(m_nMaxCheatResources));
  s->WriteU32(static_cast<uint32_t>(m_nMaxHarvestingObjects));
}

void CAIHarvestManager::Load(CStream* s) {
  // Releases the references held before and empties the lists, which the loading below only
  // appends to.
  Reset();
  // The computer player owns this; a fresh one read here would have no owner.
  m_pAIPlayer = ReadBorrowedReference<CAIPlayer>(s);
  uint32_t n = 0;
  int32_t grow = 0;
  s->ReadU32(&n);
  s->ReadI32(&grow);
  if (!HvOk(s)) return;
  // A record is at least 18 bytes: two words, a reference, three halves.
  if (n > kHarvestMaxSaved || n * 18u > static_cast<uint32_t>(s->GetRemaining())) return HvDamage(s);
  if (grow != -1) m_nSourcesGrowBy = grow;
  for (uint32_t i = 0; i < n && HvOk(s); ++i) {
    CResourceSourceLink r;
    r.Load(s);
    if (!HvOk(s)) break;
    // A deposit source names a deposit; a place source names nothing.
    const CRefObject* o = r.m_Object.Get();
    // Values outside their ranges, a deposit source without a deposit or a place source with an
    // object mark the stream as damaged, because later code relies on the first value to choose
    // between object and position.
    if (r.m_nValues[0] < 0 || r.m_nValues[0] > 1 || r.m_nValues[1] < 0 || r.m_nValues[1] > 2 ||
        (r.m_nValues[0] == 0 ? !AISourceDeposit(r) : o != nullptr))
      return HvDamage(s);
    m_arrSources.push_back(r);
  }
  // After a stream error these calls add nothing, so no further check is needed between them.
  HvLoadList(s, m_arrRefineries, &m_nRefineriesGrowBy);
  HvLoadList(s, m_arrMines, &m_nMinesGrowBy);
  HvLoadList(s, m_arrHarvesters, &m_nHarvestersGrowBy);
  for (int32_t k = 0; k < 3; ++k) {
    if (s->IsVersionAtLeast(kHarvestVersion23)) {
      s->ReadI32(&m_arrStoredResources[k]);
      s->ReadI32(&m_arrResourcesCommittedThisTick[k]);
      s->ReadI32(&m_arrResourcesToSpendIn1000Ticks[k]);
    } else {
      ReadAmount(s, &m_arrStoredResources[k]);
      ReadAmount(s, &m_arrResourcesCommittedThisTick[k]);
      ReadAmount(s, &m_arrResourcesToSpendIn1000Ticks[k]);
    }
  }
  s->ReadI32(&m_bSourcesRunningOut);
  s->ReadI32(&m_bWorldResourcesFinished);
  s->ReadI32(&m_nMaxCheatResources);
  // Saves before 2.3 do not hold this limit and get 8.
  m_nMaxHarvestingObjects = 8;
  if (s->IsVersionAtLeast(kHarvestVersion23)) s->ReadI32(&m_nMaxHarvestingObjects);
}

void CAIHarvestManager::HashState(CStateHash& hash) const {
  // Pointers differ between runs, so objects enter the hash by stable values: deposits and
  // harvesters by position, buildings by serial. List lengths and order count too, so two equal
  // states need their lists in the same order.
  hash.AddI32(static_cast<int32_t>(m_arrSources.size()));
  for (const CResourceSourceLink& r : m_arrSources) {
    hash.AddI32(r.m_nValues[0]);
    hash.AddI32(r.m_nValues[1]);
    const CPassiveResource* d = AISourceDeposit(r);
    // A source without a deposit adds -1 twice, keeping the number of hashed values per source
    // constant.
    hash.AddI32(d ? d->m_Pos.x : -1);
    hash.AddI32(d ? d->m_Pos.y : -1);
    hash.AddU32(r.m_Position.x);
    hash.AddU32(r.m_Position.y);
    hash.AddU32(r.m_Position.z);
  }
  for (const auto* list : {&m_arrRefineries, &m_arrMines}) {
    hash.AddI32(static_cast<int32_t>(list->size()));
    for (const CBuilding* b : *list) hash.AddI32(b->m_nSerial);
  }
  hash.AddI32(static_cast<int32_t>(m_arrHarvesters.size()));
  for (const CHarvester* h : m_arrHarvesters) hash.AddU32(h->m_nParamID), hash.AddI32(h->m_Pos.x), hash.AddI32(h->m_Pos.y);
  for (int32_t k = 0; k < 3; ++k) {
    hash.AddI32(m_arrStoredResources[k]);
    hash.AddI32(m_arrResourcesCommittedThisTick[k]);
    hash.AddI32(m_arrResourcesToSpendIn1000Ticks[k]);
  }
  hash.AddI32(m_bSourcesRunningOut);
  hash.AddI32(m_bWorldResourcesFinished);
  hash.AddI32(m_nMaxCheatResources);
  hash.AddI32(m_nMaxHarvestingObjects);
}

// --- the base builder's questions ----------------------------------------------------------

namespace ai_harvest {

CAIHarvestManager* HvOf(CAIPlayer* ai) { return ai ? ai->m_pHarvest : nullptr; }

}  // namespace ai_harvest

void InstallAIHarvestQueries() {
  // The callbacks capture nothing and look up the manager through the player at each call, so they
  // stay valid when a player's manager is replaced.
  CAIHarvestQueries q;
  q.sourcesRunningOut = [](CAIPlayer* ai) {
    const CAIHarvestManager* h = HvOf(ai);
    return h && h->m_bSourcesRunningOut != 0;
  };
  q.resourcesFinished = [](CAIPlayer* ai) {
    const CAIHarvestManager* h = HvOf(ai);
    return h && h->m_bWorldResourcesFinished != 0;
  };
  q.hasStockOf = [](CAIPlayer* ai, int32_t amount) {
    const CAIHarvestManager* h = HvOf(ai);
    return h && h->HasStockOf(amount);
  };
  q.hasStorageRoom = [](CAIPlayer* ai, int32_t amount) {
    const CAIHarvestManager* h = HvOf(ai);
    return h && h->HasStorageRoom(amount);
  };
  q.canAffordObjectType = [](CAIPlayer* ai, ParamID type, bool relaxed) {
    const CAIHarvestManager* h = HvOf(ai);
    // Without a manager this one answers yes, unlike the others, which answer false or 0: lacking
    // an economy to ask, building is not blocked.
    return !h || h->CanAffordObjectType(type, relaxed);
  };
  q.isResourceShort = [](CAIPlayer* ai) {
    const CAIHarvestManager* h = HvOf(ai);
    return h && h->IsResourceShort();
  };
  q.wantedHarvesters = [](CAIPlayer* ai) {
    const CAIHarvestManager* h = HvOf(ai);
    return h ? h->GetWantedHarvesters() : 0;
  };
  q.harvesterQuota = [](CAIPlayer* ai) {
    const CAIHarvestManager* h = HvOf(ai);
    return h ? h->GetHarvesterPlatoonQuota() : 0;
  };
  q.resourceValueAround = [](CAIPlayer* ai, int32_t x, int32_t y, int32_t radius) {
    const CAIHarvestManager* h = HvOf(ai);
    return h ? h->GetMinePlaceValue(x, y, radius, -1) : 0;
  };
  q.harvestingCapacity = [](CAIPlayer* ai) {
    const CAIHarvestManager* h = HvOf(ai);
    return h ? h->GetHarvestingCapacity() : 0;
  };
  q.economyStuck = [](CAIPlayer* ai) {
    const CAIHarvestManager* h = HvOf(ai);
    return h && h->IsEconomyStuck();
  };
  // The table is handed over once every callback is set.
  SetAIHarvestQueries(q);
}

void RegisterAIHarvestManagerClass() {
  // The static registers the class on the first call, and later calls do nothing more. Until then
  // the factory has no entry from here.
  static CObjectFactoryRegistration<CAIHarvestManager> manager(CLASS_AI_HARVEST_MANAGER);
}
