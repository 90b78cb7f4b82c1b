// Relations, unit limit, lookups and the scripts' type lists of a player.
#include <algorithm>

#include "engine/Misc/int_math.h"
#include "game/objects/building_flags.h"
#include "game/objects/building_kinds.h"
#include "game/objects/class_id.h"
#include "game/objects/record_columns.h"
#include "game/objects/unit_share.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/players/race_table.h"
#include "game/world/world.h"

namespace player_relations {

// Gives the owner as one bit of the relation masks, player 3 as 8. Zero stands for no owner or no
// active object, and makes each relation test below answer false.
uint32_t OwnerBit(const CActive* object) {
  if (!object || !IsClassOf(object->GetClassID(), CLASS_ACTIVE) || !object->m_pPlayer) return 0;
  return 1u << (object->m_pPlayer->GetPlayerNumber() & 15);
}

uint32_t PlayerBit(const CPlayer* player) { return player ? 1u << (player->GetPlayerNumber() & 15) : 0; }

// Without the pricing hook each unit costs 1, so the limit simply counts units.
int32_t UnitPrice(CActive* unit, int32_t withCrew) {
  const CPlayerServices& s = GetPlayerServices();
  return s.unitPrice ? s.unitPrice(unit, withCrew) : 1;
}

// What a listed unit adds to its owner's count: soldiers only while on the
// grid, or inside where the soldier rules count them.
uint32_t UnitShare(CActive* unit) {
  if (IsClassOf(unit->GetClassID(), CLASS_INFANTRY) && !(unit->m_nFlags & OBJ_ON_GRID)) {
    // A soldier that is neither on the grid nor inside an object costs nothing; one inside counts
    // unless the hook says otherwise.
    if (!(unit->m_nFlags & OBJ_INSIDE_OBJECT)) return 0;
    const CPlayerServices& s = GetPlayerServices();
    if (s.infantryInsideCounts && !s.infantryInsideCounts(unit)) return 0;
  }
  return static_cast<uint32_t>(UnitPrice(unit, 0));
}

// Units in production count with their crews (a player has few buildings:
// they are summed at every count).
uint32_t QueuedShares(CPlayer* player) {
  const CPlayerServices& s = GetPlayerServices();
  uint32_t sum = 0;
  if (s.queuedUnitPrice)
    for (CActive* building : player->m_arrBuildings) sum += static_cast<uint32_t>(s.queuedUnitPrice(building, player));
  return sum;
}

// A sorted key list: index of the key, inserted or removed as asked.
int32_t SetKey(std::vector<uint32_t>& list, uint32_t key, int32_t add) {
  auto it = std::lower_bound(list.begin(), list.end(), key);
  bool present = it != list.end() && *it == key;
  if (add) {
    if (!present) it = list.insert(it, key);
    return static_cast<int32_t>(it - list.begin());
  }
  if (!present) return -1;
  int32_t index = static_cast<int32_t>(it - list.begin());
  list.erase(it);
  return index;
}

bool HasKey(const std::vector<uint32_t>& list, uint32_t key) { return std::binary_search(list.begin(), list.end(), key); }

}  // namespace player_relations

using namespace player_relations;

// --- relations ---------------------------------------------------------------------------

bool CPlayer::IsEnemyObject(const CActive* object) const {
  uint32_t bit = OwnerBit(object);
  // An extra alliance overrides the enemy mask, so a player in both is no enemy. Without a game
  // player no relation holds at all.
  return bit && m_pGamePlayer && (m_pGamePlayer->m_dwEnemies & bit) && !(m_pGamePlayer->m_dwExtraAllies & bit);
}
bool CPlayer::IsAllyObject(const CActive* object) const {
  uint32_t bit = OwnerBit(object);
  // Either mask is enough here, while the enemy and neutral tests give way to m_dwExtraAllies; the
  // extra mask therefore wins in all three.
  return bit && m_pGamePlayer && ((m_pGamePlayer->m_dwAllyMask | m_pGamePlayer->m_dwExtraAllies) & bit);
}
bool CPlayer::IsNeutralObject(const CActive* object) const {
  uint32_t bit = OwnerBit(object);
  return bit && m_pGamePlayer && (m_pGamePlayer->m_dwNeutral & bit) && !(m_pGamePlayer->m_dwExtraAllies & bit);
}
bool CPlayer::IsEnemyPlayer(const CPlayer* player) const {
  uint32_t bit = PlayerBit(player);
  return bit && m_pGamePlayer && (m_pGamePlayer->m_dwEnemies & bit) && !(m_pGamePlayer->m_dwExtraAllies & bit);
}
bool CPlayer::IsAllyPlayer(const CPlayer* player) const {
  uint32_t bit = PlayerBit(player);
  return bit && m_pGamePlayer && ((m_pGamePlayer->m_dwAllyMask | m_pGamePlayer->m_dwExtraAllies) & bit);
}
bool CPlayer::IsNeutralPlayer(const CPlayer* player) const {
  uint32_t bit = PlayerBit(player);
  return bit && m_pGamePlayer && (m_pGamePlayer->m_dwNeutral & bit) && !(m_pGamePlayer->m_dwExtraAllies & bit);
}

// --- unit limit --------------------------------------------------------------------------

void CPlayer::RecomputeUnitLimit() {
  if (!m_nUseUnitLimit) {
    m_nUnitLimit = 0;
    return;
  }
  m_nUnitLimit = m_nBaseUnitLimit;
  if (!m_nLimitFromBuildings) return;
  int32_t race = m_pGamePlayer ? m_pGamePlayer->m_nRace : 0;
  for (CActive* building : m_arrBuildings) {
    // Only buildings from the player's own race's table or from a table of race 0 raise the limit.
    // A base of 20 and two such buildings worth 10 each give 40.
    CParamTable* table = GetParamTable(static_cast<int32_t>(ParamTableIndex(building->m_nParamID)));
    if (table && (table->m_nRace == race || table->m_nRace == 0)) m_nUnitLimit += building->RecordInt(BV_UNIT_LIMIT);
  }
}

int32_t CPlayer::SumUnitShares() const {
  // Unsigned so that an overflow wraps in a defined way.
  uint32_t sum = 0;  // wraps as the count always did
  for (CActive* unit : m_arrUnits) sum += player_relations::UnitShare(unit);
  return static_cast<int32_t>(sum);
}

// The full count, which also renews the cached sum that CountUnitsAfterListChange builds on.
void CPlayer::CountUnitsAgainstLimit(CActive* object) {
  (void)object;
  // Marks the cache as invalid. With the limit switched off it stays so, and the next list change
  // ends up in a full count.
  m_nUnitShareListSize = SIZE_MAX;
  if (!m_nUseUnitLimit) {
    m_nUnitsCounted = 0;
    return;
  }
  // Read before summing, so a change of generation during the sum leaves an older stamp behind and
  // forces a recount next time.
  m_nUnitShareGeneration = GetUnitShareGeneration();
  m_nUnitShareSum = SumUnitShares();
  m_nUnitShareListSize = m_arrUnits.size();
  m_nUnitsCounted = static_cast<int32_t>(static_cast<uint32_t>(m_nUnitShareSum) + player_relations::QueuedShares(this));
}

// A player without a list bit cannot tell its objects' changes from others'.
void CPlayer::CountUnitsAfterListChange(CActive* unit, int32_t sign) {
  // The list size before the change: 5 units after adding give 4, 5 after a removal give 6. The
  // conversion of -1 wraps, and the subtraction wraps back.
  const size_t before = m_arrUnits.size() - static_cast<size_t>(sign);
  // The cache counts only if it was taken at exactly that size and no share has changed since;
  // otherwise everything is summed again.
  if (!m_nUseUnitLimit || !m_nListBit || m_nUnitShareListSize != before ||
      m_nUnitShareGeneration != GetUnitShareGeneration()) {
    CountUnitsAgainstLimit(unit);
    return;
  }
  const uint32_t share = player_relations::UnitShare(unit), sum = static_cast<uint32_t>(m_nUnitShareSum);
  m_nUnitShareSum = static_cast<int32_t>(sign > 0 ? sum + share : sum - share);
  m_nUnitShareListSize = m_arrUnits.size();
  m_nUnitsCounted = static_cast<int32_t>(static_cast<uint32_t>(m_nUnitShareSum) + player_relations::QueuedShares(this));
}

void CPlayer::NotifyProductionBlocked(CActive* building) {
  // Heard by the local player only, at the building's position.
  if (building && IsLocal()) building->PlayAnnouncement(17, building->m_Pos, building);
}

bool CPlayer::FitsUnitLimitDesign(const CObjectTemplate& design, int32_t withCrew) {
  if (!m_nUseUnitLimit) return true;
  const CPlayerServices& s = GetPlayerServices();
  int32_t price = s.designPrice ? s.designPrice(design, this, withCrew) : 1;
  // Reaching the limit exactly is allowed: 18 counted, price 2 and limit 20 fits, price 3 does
  // not.
  return m_nUnitsCounted + price <= m_nUnitLimit;
}

bool CPlayer::FitsUnitLimitForUnit(CActive* unit, int32_t withCrew) {
  // No unit or no limit in use means nothing can be exceeded.
  if (!unit || !m_nUseUnitLimit) return true;
  return m_nUnitsCounted + UnitPrice(unit, withCrew) <= m_nUnitLimit;
}

bool CPlayer::FitsUnitLimitForTemplate(int32_t templateId, int32_t withCrew) {
  // Order matters: without a limit even an unknown template fits, with one a missing game player
  // or template is refused.
  if (!m_nUseUnitLimit) return true;
  if (!m_pGamePlayer) return false;
  int32_t i = m_pGamePlayer->FindTemplateIndex(templateId);
  return i >= 0 && FitsUnitLimitDesign(m_pGamePlayer->m_arrTemplates[static_cast<size_t>(i)], withCrew);
}

bool CPlayer::FitsUnitLimitForType(ParamID type, int32_t withCrew) {
  if (!m_nUseUnitLimit) return true;
  // Builds a temporary design from the bare type so that it is priced like any other design.
  CObjectTemplate design;
  design.SetFromPlayer(type, m_pGamePlayer);
  return FitsUnitLimitDesign(design, withCrew);
}

// Takes positions in map units and drops the fraction: a distance of 700 gives 2 cells.
int32_t CellDistance(int32_t x1, int32_t y1, int32_t x2, int32_t y2) { return Distance2D(x2 - x1, y2 - y1) / 256; }

int32_t ObjectCellDistance(const CStoreable* a, const CStoreable* b) {
  return CellDistance(a->m_Pos.x, a->m_Pos.y, b->m_Pos.x, b->m_Pos.y);
}

void CPlayer::SetBaseUnitLimit(int32_t n) {
  m_nBaseUnitLimit = n;
  RecomputeUnitLimit();
}

void CPlayer::SetUseUnitLimit(int32_t flag) {
  // For races without a unit limit the request is ignored, whether it switches on or off;
  // ForceUseUnitLimit skips this test.
  if (GetRaceValue(m_pGamePlayer ? m_pGamePlayer->m_nRace : 0, RACE_VALUE_FLAGS) & RACE_FLAG_NO_UNIT_LIMIT) return;
  ForceUseUnitLimit(flag);
}

void CPlayer::ForceUseUnitLimit(int32_t flag) {
  m_nUseUnitLimit = flag;
  // Both halves of the comparison are renewed, so FitsUnitLimitDesign does not see a new limit
  // beside an old count. Switching off sets both to 0.
  RecomputeUnitLimit();
  CountUnitsAgainstLimit(nullptr);
}

void CPlayer::SetLimitFromBuildings(int32_t flag) {
  m_nLimitFromBuildings = flag;
  // The count needs no refresh, as this flag affects the limit only.
  RecomputeUnitLimit();
}

bool CPlayer::IsBelowRaceLimit() const {
  // True while one more slot may be reserved; without a game player the value of race 0 applies.
  return static_cast<int32_t>(m_arrReservedSlots.size()) < GetRaceValue(m_pGamePlayer ? m_pGamePlayer->m_nRace : 0, RACE_VALUE_RESERVED_SLOTS);
}

// --- lookups -----------------------------------------------------------------------------

CActive* CPlayer::FindNearestBuilding(int32_t x, int32_t y, int32_t kind, int32_t readyOnly,
                                      int32_t preferReady) const {
  // Stays null when no building matches, so callers must expect null.
  CActive* best = nullptr;
  int32_t bestDistance = 0;
  bool bestReady = false;
  for (CActive* building : m_arrBuildings) {
    int32_t k = building->RecordInt(BV_KIND);
    // Kind -1 accepts each building, and a search for a refinery also accepts a production hall
    // that has the delivery flag.
    bool match =
        kind == -1 || k == kind ||
        (kind == BUILDING_KIND_REFINERY && k == BUILDING_KIND_PRODUCTION_HALL && (building->RecordInt(BV_FLAGS) & BFLAG_DELIVERY));
    if (!match) continue;
    bool ready = (building->m_nFlags & OBJ_LIVE) != 0;
    if (readyOnly && !ready) continue;
    int32_t a = std::abs(x - building->CellX()), b = std::abs(y - building->CellY());
    // Distance estimate without a square root: the longer side plus half the shorter. 6 and 3
    // cells give 6 + 3 / 2 = 7.
    int32_t d = a >= b ? a + b / 2 : b + a / 2;
    if (!best || (preferReady && !bestReady && ready) || d < bestDistance) {
      best = building;
      bestDistance = d;
      bestReady = ready;
    }
  }
  return best;
}

int32_t CPlayer::CountUnitsWithChassis(ParamID id, int32_t exact) const {
  if (id == 0) return 0;
  int32_t n = 0;
  // Without exact only the upper 16 bits are compared, so 0x00030001 and 0x00030005 count as the
  // same type.
  for (const CActive* unit : m_arrUnits)
    if (exact ? unit->m_nParamID == id : (unit->m_nParamID & 0xFFFF0000u) == (id & 0xFFFF0000u)) ++n;
  return n;
}

// --- type lists --------------------------------------------------------------------------

int32_t CPlayer::SetIgnoreAttackWarning(ParamID id, int32_t add) {
  // The lower 16 bits are cut off, so one entry covers all ids with the same upper half; the query
  // below must mask in the same way to find it.
  return SetKey(m_arrIgnoredWarnings, id & 0xFFFF0000u, add);
}
bool CPlayer::IsAttackWarningIgnored(ParamID id) const { return HasKey(m_arrIgnoredWarnings, id & 0xFFFF0000u); }
int32_t CPlayer::SetMissileTypeBlocked(ParamID id, int32_t add) {
  // Same scheme as the warnings, in a list of its own; the result is the index from SetKey.
  return SetKey(m_arrBlockedMissiles, id & 0xFFFF0000u, add);
}
bool CPlayer::IsMissileTypeBlocked(ParamID id) const { return HasKey(m_arrBlockedMissiles, id & 0xFFFF0000u); }

void CPlayer::AssignUnitToFactory(ParamID factory, ParamID unit) {
  uint32_t key = factory & 0xFFFF0000u;
  // The pairs are sorted by factory key with one unit per factory. A new assignment replaces the
  // old one, and inserting at this position keeps the order that the binary searches need.
  auto it = std::lower_bound(m_arrFactoryUnits.begin(), m_arrFactoryUnits.end(), key,
                             [](const auto& pair, uint32_t k) { return pair.first < k; });
  if (it != m_arrFactoryUnits.end() && it->first == key)
    it->second = unit & 0xFFFF0000u;
  else
    m_arrFactoryUnits.insert(it, {key, unit & 0xFFFF0000u});
}

ParamID CPlayer::GetFactoryUnit(ParamID factory) const {
  uint32_t key = factory & 0xFFFF0000u;
  auto it = std::lower_bound(m_arrFactoryUnits.begin(), m_arrFactoryUnits.end(), key,
                             [](const auto& pair, uint32_t k) { return pair.first < k; });
  // 0 means that nothing is assigned; stored units have their lower 16 bits cut off.
  return it != m_arrFactoryUnits.end() && it->first == key ? it->second : 0;
}

bool CPlayer::IsUnitAssignedToFactoryTemplate(int32_t templateId, ParamID unit) const {
  if (!m_pGamePlayer) return false;
  const int32_t i = m_pGamePlayer->FindTemplateIndex(templateId);
  // The template is judged by its chassis; an unknown template is never assigned.
  return i >= 0 && IsUnitAssignedToFactory(m_pGamePlayer->m_arrTemplates[static_cast<size_t>(i)].m_Chassis, unit);
}

bool CPlayer::IsUnitAssignedToFactory(ParamID factory, ParamID unit) const {
  uint32_t key = factory & 0xFFFF0000u;
  auto it = std::lower_bound(m_arrFactoryUnits.begin(), m_arrFactoryUnits.end(), key,
                             [](const auto& pair, uint32_t k) { return pair.first < k; });
  if (it != m_arrFactoryUnits.end() && it->first == key) return (unit & 0xFFFF0000u) == it->second;
  // With no entry only ids whose upper half is 0 pass, in line with the 0 that GetFactoryUnit
  // returns: 5 passes, 0x00020001 does not.
  return unit < 65536;
}
