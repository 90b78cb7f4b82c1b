// CPlayer: construction, initialisation, the per-tick steps, reset, the
// object lists, building fake slots and the state hash.
#include "game/players/player.h"

#include <algorithm>
#include <atomic>

#include "engine/Misc/object_stream.h"
#include "game/objects/state_hash.h"
#include "game/world/world_hash.h"
#include "game/players/player_events.h"
#include "game/players/player_services.h"
#include "game/players/race_table.h"
#include "game/script/script_handles.h"
#include "game/script/script_instance.h"
#include "game/world/world.h"

namespace player {

// Never returns null: without a factory, or when the factory makes nothing, a plain CPlayerBrain
// stands in. The player owns the result and deletes it in its destructor.
CPlayerBrain* NewBrain(CPlayer* player) {
  const CPlayerServices& s = GetPlayerServices();
  CPlayerBrain* brain = s.createBrain ? s.createBrain(player) : nullptr;
  return brain ? brain : new CPlayerBrain();
}

// The list is swapped out first, so it is already empty while the references are dropped. Code
// that a Release sets off can then touch the member list without upsetting this loop.
void ReleaseAll(std::vector<CActive*>& list) {
  std::vector<CActive*> old;
  old.swap(list);
  for (CActive* object : old)
    if (object) object->Release();
}

// Same swap-first pattern as ReleaseAll; a place may have no placeholder, hence the test.
void ClearPlaces(std::vector<PlannedPlace>& places) {
  std::vector<PlannedPlace> old;
  old.swap(places);
  for (PlannedPlace& place : old)
    if (place.pPlaceholder) place.pPlaceholder->Release();
}

// Each network holds references in three separate lists, and all three must be dropped before the
// records go.
void ClearNetworks(std::vector<PowerNetwork>& networks) {
  std::vector<PowerNetwork> old;
  old.swap(networks);
  for (PowerNetwork& n : old) {
    ReleaseAll(n.arrSources);
    ReleaseAll(n.arrMembers);
    ReleaseAll(n.arrConsumers);
  }
}

void ClearRequests(std::vector<PaymentRequest>& requests) {
  std::vector<PaymentRequest> old;
  old.swap(requests);
  for (PaymentRequest& r : old)
    if (r.pPayer) r.pPayer->Release();
}

// The values are copied into a plain array of 32-bit words, so padding inside the record cannot
// reach the hash. A new field that affects the game has to be added here by hand.
void HashCost(CStateHash& hash, const CCostProgress& c) {
  const int32_t words[] = {c.m_nKind,        c.m_nTask,       c.m_nDone,          c.m_nProgress,    c.m_nDuration,
                           c.m_nRequired[0], c.m_nRequired[1], c.m_nRequired[2],  c.m_nTotalRequired, c.m_nPaid[0],
                           c.m_nPaid[1],     c.m_nPaid[2],     c.m_nStep[0],       c.m_nStep[1],     c.m_nStep[2],
                           c.m_nTimePercent, c.m_nPricePercent, c.m_nStepCounter};
  hash.AddBytes(words, sizeof(words));
}

}  // namespace player

namespace {
// The list bits of the players that exist (players may be made on a
// loading thread).
std::atomic<uint16_t> g_nListBitsTaken{0};
}  // namespace

// Claims one of sixteen list bits without a lock. When all sixteen are taken the loop does not
// run, and m_nListBit keeps its initial value.
CPlayer::CPlayer() {
  uint16_t taken = g_nListBitsTaken.load();
  while (taken != 0xFFFF) {
    // Adding 1 carries through the low set bits to the first clear one. With taken = 0101 the sum
    // is 0110, the complement ends in 1010, and the result is 0010.
    const uint16_t bit = static_cast<uint16_t>(~taken & (taken + 1));  // the lowest free one
    // A failed exchange reloads taken with the current mask, so the next round works out a new bit
    // instead of claiming one that another thread has just got.
    if (g_nListBitsTaken.compare_exchange_weak(taken, static_cast<uint16_t>(taken | bit))) {
      m_nListBit = bit;
      break;
    }
  }
}

// AddObject calls this only for units and buildings; sites and copulas never get the bit from it.
void CPlayer::MarkListed(CActive* object) {
  if (object) object->m_nListedBy |= m_nListBit;
}

// The object must already be erased from the list it leaves, or the search still finds it and the
// bit stays. One that remains in the units or buildings list keeps its mark.
void CPlayer::UnmarkListed(CActive* object) {
  if (!object || std::find(m_arrUnits.begin(), m_arrUnits.end(), object) != m_arrUnits.end() ||
      std::find(m_arrBuildings.begin(), m_arrBuildings.end(), object) != m_arrBuildings.end())
    return;
  object->m_nListedBy &= static_cast<uint16_t>(~m_nListBit);
}

CPlayer::~CPlayer() {
  // The brain goes first, while the object lists and the script it may refer to still exist.
  delete m_pAI;
  m_pAI = nullptr;
  // The end entry runs here with the object lists still filled, so it has to come before they are
  // released.
  DestroyScript(true);
  for (PendingCommand& entry : m_arrPending) FreePending(entry);
  m_arrPending.clear();
  ClearTaskLists();
  // Objects outliving their player (the world goes after its players) must
  // not reach it any more.
  for (auto* list : {&m_arrUnits, &m_arrCopulas, &m_arrBuildingSites, &m_arrBuildings})
    for (CActive* object : *list)
      if (object->m_pPlayer == this) object->m_pPlayer = nullptr;
  // The marks are cleared while the lists still hold their references; after the release below an
  // object may no longer exist.
  for (auto* list : {&m_arrUnits, &m_arrBuildings})
    for (CActive* object : *list)
      if (object) object->m_nListedBy &= static_cast<uint16_t>(~m_nListBit);
  // The bit is given back only after the marks are gone. Otherwise a new player could claim it and
  // appear to list this player's old objects.
  g_nListBitsTaken.fetch_and(static_cast<uint16_t>(~m_nListBit));
  player::ReleaseAll(m_arrUnits);
  player::ReleaseAll(m_arrCopulas);
  player::ReleaseAll(m_arrBuildingSites);
  player::ReleaseAll(m_arrBuildings);
  // The world slot is emptied only if it still holds this player, so a successor already placed
  // there is left alone.
  if (m_pWorld && m_pGamePlayer && m_pWorld->m_arrPlayers[m_pGamePlayer->m_nNumber] == this)
    m_pWorld->SetPlayer(m_pGamePlayer->m_nNumber, nullptr);
  ScriptHandles().Remove(static_cast<CSerializable*>(this));
}

// --- COwnerPlayer ------------------------------------------------------------------------

uint16_t CPlayer::GetVisionAllyMask() const {
  // Without a game player there are no allies at all, not even the player's own bit.
  if (!m_pGamePlayer) return 0;
  return static_cast<uint16_t>(m_pGamePlayer->m_dwAllyMask | m_pGamePlayer->m_dwExtraAllies);
}

bool CPlayer::IsAllyOf(const COwnerPlayer* other) const {
  if (!other) return false;
  // A player is its own ally even without a game player, so this test comes before the mask is
  // needed.
  if (other == this) return true;
  // Masking with 15 keeps the shift within the sixteen player bits.
  uint32_t bit = 1u << (other->GetPlayerNumber() & 15);
  return m_pGamePlayer && ((m_pGamePlayer->m_dwAllyMask | m_pGamePlayer->m_dwExtraAllies) & bit) != 0;
}

uint16_t CPlayer::GetEnemyMask() const {
  if (!m_pGamePlayer) return 0;
  // An extra alliance overrides enmity: enemies 0110 with extra allies 0010 leave 0100.
  return static_cast<uint16_t>(m_pGamePlayer->m_dwEnemies & ~m_pGamePlayer->m_dwExtraAllies);
}

// --- life cycle --------------------------------------------------------------------------

uint32_t CPlayer::ScriptHandle() { return ScriptHandles().HandleOf(static_cast<CSerializable*>(this)); }

// If the module or the instance cannot be made, the script already running stays in place.
void CPlayer::StartScriptFrom(const char* path) {
  CScriptModule* module = CScriptModule::AcquireByPath(path);
  if (!module) return;
  CScriptInstance* instance = CScriptInstance::Create(module, ScriptHandle(), SCRIPT_LOOP_BUDGET_OBJECT);
  // The module is released before the instance is tested, so a failed Create drops the acquired
  // reference as well.
  CScriptModule::Release(module);
  if (!instance) return;
  // A user script replaces one started from a given path: the first one is
  // ended without its end entry, as the replacement happens before it ran.
  if (m_pScript) CScriptInstance::Destroy(m_pScript);
  // The member is set before entry 3 runs, so code called from that entry already finds the new
  // instance.
  m_pScript = instance;
  m_pScript->CallEntry(3);
}

void CPlayer::DestroyScript(bool callEnd) {
  if (!m_pScript) return;
  CScriptInstance* instance = m_pScript;
  // Clearing the member before the end entry makes a nested DestroyScript return at once, so the
  // instance is not destroyed twice.
  m_pScript = nullptr;
  if (callEnd) instance->CallEntry(4);
  CScriptInstance::Destroy(instance);
}

// Decides for players that are not human. Numbers 1 to 8 are controlled in every kind of game;
// from 9 up only in a campaign, with 14 left out even there.
bool CPlayer::IsControlledByNumber() const {
  int32_t n = GetPlayerNumber();
  if (n == 0 || n == 14) return false;
  return n < 9 || PlayerGameKind() == GAME_KIND_CAMPAIGN;
}

void CPlayer::Initialize(CGamePlayer* gamePlayer, CWorld* world, int32_t worldSlot, const char* scriptPath,
                         int32_t noUserAI, int32_t reserved) {
  m_pGamePlayer = gamePlayer;
  m_pWorld = world;
  m_nWorldSlot = worldSlot;
  // The player is entered in the world before any script starts, so a script's first entry can
  // already find it there.
  if (world && gamePlayer) world->SetPlayer(gamePlayer->m_nNumber, this);
  bool user = gamePlayer && gamePlayer->m_bHuman;
  // For a human, either noUserAI or reserved turns control off. For the others only the number
  // decides, and reserved merely changes the flags at the end.
  bool controlled = user ? (noUserAI == 0 && reserved == 0) : IsControlledByNumber();
  if (scriptPath && *scriptPath) {
    m_strScriptPath = scriptPath;
    StartScriptFrom(scriptPath);
  }
  // For a controlled human this runs after the given script and replaces it. The stored path
  // changes even if the user script fails to start, in which case the earlier one keeps running.
  if (controlled && user) {
    m_strScriptPath = USER_PLAYER_SCRIPT;
    StartScriptFrom(USER_PLAYER_SCRIPT);
  }
  std::fill(std::begin(m_arrTimerPeriods), std::end(m_arrTimerPeriods), 0);
  std::fill(std::begin(m_arrTimerCountdowns), std::end(m_arrTimerCountdowns), 0);
  int32_t race = gamePlayer ? gamePlayer->m_nRace : 0;
  // The three capacities are consecutive values of the race table; without a game player race 0 is
  // used.
  for (int32_t k = 0; k < 3; ++k) m_arrReserveCapacity[k] = GetRaceValue(race, RACE_VALUE_CAPACITY + k);
  m_nReserveCounted = 1;
  m_nBaseUnitLimit = m_nUnitLimit = GetRaceValue(race, RACE_VALUE_BASE_UNIT_LIMIT);
  // The race flag is inverted here: a race with RACE_FLAG_NO_UNIT_LIMIT gets 0, any other gets 1.
  m_nUseUnitLimit = (GetRaceValue(race, RACE_VALUE_FLAGS) & RACE_FLAG_NO_UNIT_LIMIT) ? 0 : 1;
  m_nLimitFromBuildings = 1;
  m_nUnitsCounted = 0;
  // A controlled human needs a running script to get a brain, while a computer player gets one
  // without a script too.
  if (controlled && (!user || m_pScript)) m_pAI = player::NewBrain(this);
  // A computer player with no script path keeps its brain but has it switched off, so Step passes
  // over it.
  if (m_pAI && ((!user && m_strScriptPath.IsEmpty()) || (user && !m_pScript))) m_pAI->SetEnabled(false);
  if (reserved) m_dwFlags = (m_dwFlags & ~PLAYER_IN_GAME) | PLAYER_EXCLUDED;
}

// Drops the references held by planned places, networks, payment requests and waiting supplies.
// The four object lists are left to the caller.
void CPlayer::ClearTaskLists() {
  player::ClearPlaces(m_arrReservedSlots);
  player::ClearPlaces(m_arrRobotOrders);
  m_arrResearchQueue.clear();
  player::ClearNetworks(m_arrPowerNetworks);
  player::ClearRequests(m_arrPaymentRequests);
  player::ReleaseAll(m_arrSupplyWaiting);
}

// The order is fixed: the script runs before the pending commands, and the brain comes last, so it
// acts on what the other steps left behind. A disabled brain is kept but not stepped.
void CPlayer::Step() {
  ClearPaymentRequests();
  TickScript();
  ExecutePendingCommands();
  ProcessReservedSlots();
  AssignWaitingResearches();
  MoveResearchesToReadyBuildings();
  ServeSupplyRequests();
  if (m_pAI && m_pAI->IsEnabled()) m_pAI->Step();
}

// Not part of Step's sequence, so the caller has to run it separately, after Step, for resources
// to be shared out.
void CPlayer::PostStep() { DistributeResources(); }

// Returns the running state to its defaults, but keeps the object lists, the script, the pending
// commands, the goals and the unit limit.
void CPlayer::Reset() {
  m_nSpareCounter = 0;
  player::ClearPlaces(m_arrReservedSlots);
  player::ClearPlaces(m_arrRobotOrders);
  m_arrResearchQueue.clear();
  m_nSpareValue = 0;
  player::ClearNetworks(m_arrPowerNetworks);
  m_Reserve = CResourceMatrix();
  m_nLastGoal = -1;
  // Shares start at equal weights of 100, while the rotations below start at 0.
  std::fill(std::begin(m_arrShareWeights), std::end(m_arrShareWeights), 100);
  player::ClearRequests(m_arrPaymentRequests);
  m_nRequestKey = 0;
  m_nTakeStart = 0;
  std::fill(std::begin(m_arrShareRotation), std::end(m_arrShareRotation), 0);
  std::fill(std::begin(m_arrKindRotation), std::end(m_arrKindRotation), 0);
  player::ReleaseAll(m_arrSupplyWaiting);
  m_nAgentSpending = 0;
  std::fill(std::begin(m_arrAgentEffects), std::end(m_arrAgentEffects), 0);
  m_arrDismissedAgents.clear();
  m_nForcedAgentAITypes = 0;
  m_nAgentLimitOverride = -1;
  m_nBuildingCostPercent = m_nBuildingTimePercent = 100;
  m_nResearchCostPercent = m_nResearchTimePercent = 100;
  m_arrIgnoredWarnings.clear();
  m_arrBlockedMissiles.clear();
  // The brain is only switched off, not deleted; it does nothing in Step until something enables
  // it again.
  if (m_pAI) m_pAI->SetEnabled(false);
}

// --- object lists ------------------------------------------------------------------------
// The unit limit and the units counted follow every change of the lists.

void CPlayer::AddObject(CActive* object, int32_t value) {
  if (!object) return;
  uint32_t id = object->GetClassID();
  // The first matching class decides the list. Building sites are not taken in here, and an object
  // of any other class is ignored.
  std::vector<CActive*>* list = IsClassOf(id, CLASS_BUILDING)                  ? &m_arrBuildings
                                : IsClassOf(id, CLASS_UNIT)                    ? &m_arrUnits
                                : IsClassOf(id, CLASS_TRANSFORMATION_COPULA) ? &m_arrCopulas
                                                                               : nullptr;
  // A duplicate is turned away before AddRef, so each list holds exactly one reference per object.
  if (!list || std::find(list->begin(), list->end(), object) != list->end()) return;
  object->AddRef();
  list->push_back(object);
  if (list == &m_arrUnits || list == &m_arrBuildings) MarkListed(object);
  // This compares the exact class, not the class family, and RemoveObject tests the same way so
  // that the count stays balanced.
  if (id == CLASS_SUPPLIER) ++m_nSupplierCount;
  // The limit and the count are brought up to date before the world, the brain and the interface
  // are told, so their handlers see current numbers.
  if (list == &m_arrBuildings) RecomputeUnitLimit();
  if (list == &m_arrUnits) CountUnitsAfterListChange(object, 1);
  // The mission script hears of units and buildings joining (events 6, 7).
  if (m_pWorld && list == &m_arrUnits) m_pWorld->OnUnitAdded(object, value);
  if (m_pWorld && list == &m_arrBuildings) m_pWorld->OnBuildingAdded(object, value);
  // The brain hears of units joining (the computer player's platoons).
  // A unit made for a computer player's platoon carries the platoon's number.
  if (m_pAI && list == &m_arrUnits)
    m_pAI->OnUnitAdded(object, object->m_nPlatoonValue ? static_cast<int32_t>(object->m_nPlatoonValue) : -1, 0, 0);
  if (m_pAI && list == &m_arrBuildings) m_pAI->OnBuildingAdded(object);
  // The interface hears of it (the session keeps the local player's events).
  if (list == &m_arrUnits) PostPlayerObjectEvent(this, PLAYER_EVENT_UNIT_ADDED, object);
  if (list == &m_arrBuildings) PostPlayerObjectEvent(this, PLAYER_EVENT_BUILDING_ADDED, object);
}

void CPlayer::RemoveObject(CActive* object, CActive* destroyer, int32_t code) {
  // There is no break after a hit: an object found in several lists is removed, announced and
  // released once for each.
  for (auto* list : {&m_arrBuildings, &m_arrBuildingSites, &m_arrCopulas, &m_arrUnits}) {
    auto it = std::find(list->begin(), list->end(), object);
    if (it == list->end()) continue;
    // The erase must come before UnmarkListed, which searches the lists and would otherwise keep
    // the bit.
    list->erase(it);
    if (list == &m_arrUnits || list == &m_arrBuildings) UnmarkListed(object);
    // The test for a positive count keeps it from going below 0.
    if (list == &m_arrUnits && object->GetClassID() == CLASS_SUPPLIER && m_nSupplierCount > 0) --m_nSupplierCount;
    if (list == &m_arrBuildings) RecomputeUnitLimit();
    if (list == &m_arrUnits) CountUnitsAfterListChange(object, -1);
    // Events 8 and 9, while the list's reference still keeps the object.
    CActive* by = code == 1 ? destroyer : nullptr;
    // The destroyer is passed on only for code 1; with any other code the handlers get null, even
    // if the caller named one.
    if (m_pWorld && list == &m_arrUnits) m_pWorld->OnUnitLost(object, by, code);
    if (m_pWorld && list == &m_arrBuildings) m_pWorld->OnBuildingLost(object, by, code);
    if (m_pAI && list == &m_arrUnits) m_pAI->OnUnitRemoved(object);
    if (m_pAI && list == &m_arrBuildings) m_pAI->OnBuildingRemoved(object);
    if (list == &m_arrUnits) PostPlayerObjectEvent(this, PLAYER_EVENT_UNIT_REMOVED, object);
    if (list == &m_arrBuildings) PostPlayerObjectEvent(this, PLAYER_EVENT_BUILDING_REMOVED, object);
    // Released last, as the handlers above still use the object. The next rounds only compare its
    // address unless another list holds it, and that list then has its own reference.
    object->Release();
  }
}

// --- building fake slots -----------------------------------------------------------------

int32_t CPlayer::GetBuildingFakeSlot(ParamID type, int32_t slot, BuildingFakeSlot* out) const {
  // Two binary searches, first by type and then by slot. They depend on the sorted order that
  // AddBuildingFakeSlot keeps, so nothing may be appended to these lists directly.
  auto group = std::lower_bound(m_arrFakeSlots.begin(), m_arrFakeSlots.end(), type,
                                [](const BuildingFakeSlotEntry& e, ParamID key) { return e.nType < key; });
  if (group == m_arrFakeSlots.end() || group->nType != type) return 0;
  auto it = std::lower_bound(group->arrSlots.begin(), group->arrSlots.end(), slot,
                             [](const BuildingFakeSlot& s, int32_t key) { return s.nSlot < key; });
  if (it == group->arrSlots.end() || it->nSlot != slot) return 0;
  // Callers may pass null to ask only whether the slot exists; on a return of 0 the output is left
  // untouched.
  if (out) *out = *it;
  return 1;
}

void CPlayer::AddBuildingFakeSlot(ParamID type, int32_t slot, int16_t x, int16_t y, int16_t z, int32_t a, int32_t b,
                                  int32_t c) {
  auto group = std::lower_bound(m_arrFakeSlots.begin(), m_arrFakeSlots.end(), type,
                                [](const BuildingFakeSlotEntry& e, ParamID key) { return e.nType < key; });
  if (group == m_arrFakeSlots.end() || group->nType != type) {
    BuildingFakeSlotEntry entry;
    entry.nType = type;
    // Inserting at the lower bound keeps the types sorted. The returned iterator replaces the old
    // one, which the insertion may have made invalid.
    group = m_arrFakeSlots.insert(group, entry);
  }
  BuildingFakeSlot record;
  record.x = x, record.y = y, record.z = z, record.nSlot = slot;
  record.values[0] = a, record.values[1] = b, record.values[2] = c;
  auto it = std::lower_bound(group->arrSlots.begin(), group->arrSlots.end(), slot,
                             [](const BuildingFakeSlot& s, int32_t key) { return s.nSlot < key; });
  // A known slot is overwritten instead of doubled. With slots 2, 5 and 9, adding 7 inserts it
  // before 9, while adding 5 replaces the record in place.
  if (it != group->arrSlots.end() && it->nSlot == slot)
    *it = record;
  else
    group->arrSlots.insert(it, record);
}

// --- research on the player side --------------------------------------------------------

bool CPlayer::HasResearchUnderWay(ResearchID r) const {
  // Looks only at this player's queue, so a finished research answers false once its entry has
  // gone.
  for (const ResearchQueueEntry& e : m_arrResearchQueue)
    if (e.nResearch == r) return true;
  return false;
}

CActive* CPlayer::FindResearchBuilding(ResearchID r) {
  const CPlayerServices& s = GetPlayerServices();
  // Null can mean either that the service is not set or that it found no building.
  return s.findResearchBuilding ? s.findResearchBuilding(this, r) : nullptr;
}

void CPlayer::OnResearchDone(ResearchID r) {
  // The brain gets the same call, with 1, as when a research is enabled, so it cannot tell the two
  // apart from this call alone.
  if (m_pAI) m_pAI->OnResearchChanged(r, 1);
  // The interface hears of it (the session posts it for the local player only).
  PostPlayerEvent(this, PLAYER_EVENT_RESEARCH_DONE, r, 0);
}
void CPlayer::OnNewType(ParamID id) {
  if (m_pAI) m_pAI->OnNewType(id);
}
void CPlayer::OnTypeEnabled(ParamID type, int32_t on) {
  if (m_pAI) m_pAI->OnTypeEnabled(type, on);
}
void CPlayer::OnResearchEnabled(ResearchID r, int32_t on) {
  if (m_pAI) m_pAI->OnResearchChanged(r, on);
}

// --- world events ------------------------------------------------------------------------

void CPlayer::RaiseWorldEvent(int32_t event, int32_t a, int32_t b, int32_t c, int32_t d) {
  // Without a world or a mission script the event is dropped, not kept for later.
  if (m_pWorld && m_pWorld->m_pScript) m_pWorld->m_pScript->RaiseEvent(event, a, b, c, d);
}

int32_t CPlayer::RaiseWorldEventResult(int32_t event, int32_t a, int32_t b, int32_t c, int32_t d) {
  // This 0 looks the same to the caller as a script that answers 0.
  if (!m_pWorld || !m_pWorld->m_pScript) return 0;
  return static_cast<int32_t>(m_pWorld->m_pScript->RaiseEventResult(event, a, b, c, d));
}

// --- state hash --------------------------------------------------------------------------

void CPlayer::HashState(CStateHash& hash) const {
  // Pointers enter the hash only as present or absent, because addresses differ between runs that
  // hold the same game state.
  hash.AddU32(m_pGamePlayer ? 1 : 0);
  hash.AddU32(m_pWorld ? 1 : 0);
  hash.AddI32(m_nWorldSlot);
  // 0 stands for no brain, 1 for a disabled one and 3 for an enabled one.
  hash.AddU32(m_pAI ? (m_pAI->IsEnabled() ? 3 : 1) : 0);
  if (m_pAI) m_pAI->HashState(hash);
  hash.AddText(m_strScriptPath.c_str());
  HashScriptInstance(m_pScript, hash);
  hash.AddI32(m_bScriptStarted);
  hash.AddU32(m_dwFlags);
  hash.AddBytes(m_arrTimerPeriods, sizeof(m_arrTimerPeriods));
  hash.AddBytes(m_arrTimerCountdowns, sizeof(m_arrTimerCountdowns));
  // Only the orders waiting to run: an entry freed after its order ran is
  // kept for reuse and changes nothing that follows; how many the list
  // keeps tells only when orders came, not what the game holds.
  uint32_t waiting = 0;
  for (const PendingCommand& e : m_arrPending) waiting += e.nKind != PENDING_FREE ? 1u : 0u;
  // The count of waiting orders goes in ahead of them, and freed entries are left out of both, so
  // two lists differing only in spare entries hash alike.
  hash.AddU32(waiting);
  for (const PendingCommand& e : m_arrPending) {
    if (e.nKind == PENDING_FREE) continue;
    hash.AddI32(e.nKind);
    if (e.nKind == PENDING_ORDER && e.pCommand) {
      const CCommand& c = *e.pCommand;
      // The target counts only as set or not set, and the selected objects below only by their
      // number.
      const uint32_t words[] = {c.m_nType, c.m_nValues[0], c.m_nValues[1], c.m_nValues[2], c.m_nValues[3],
                                c.m_nValues[4], static_cast<uint32_t>(c.m_nParam), c.m_ParamIDs[0], c.m_ParamIDs[1],
                                static_cast<uint32_t>(c.m_ResearchID), c.m_pTarget ? 1u : 0u};
      hash.AddBytes(words, sizeof(words));
      hash.AddU32(static_cast<uint32_t>(e.arrObjects.size()));
    }
    if (e.nKind == PENDING_DESIGN) e.design.HashState(hash);
  }
  // Only the lengths are hashed; which objects are listed, and their state, does not show up here.
  for (const auto* list : {&m_arrBuildings, &m_arrBuildingSites, &m_arrCopulas, &m_arrUnits})
    hash.AddU32(static_cast<uint32_t>(list->size()));
  hash.AddI32(m_nSupplierCount);
  hash.AddI32(m_nSpareCounter);
  for (const auto* places : {&m_arrReservedSlots, &m_arrRobotOrders}) {
    hash.AddU32(static_cast<uint32_t>(places->size()));
    for (const PlannedPlace& p : *places) {
      player::HashCost(hash, p.cost);
      // Each value is widened to 32 bits in a local array, which keeps padding and the
      // placeholder's address out of the hash.
      const int32_t words[] = {static_cast<int32_t>(p.nType), p.x, p.y, p.nDirection, p.nHeight, p.pPlaceholder ? 1 : 0};
      hash.AddBytes(words, sizeof(words));
    }
  }
  hash.AddI32(m_nBuildingCostPercent);
  hash.AddI32(m_nBuildingTimePercent);
  hash.AddU32(static_cast<uint32_t>(m_arrResearchQueue.size()));
  for (const ResearchQueueEntry& e : m_arrResearchQueue) {
    player::HashCost(hash, e.cost);
    hash.AddI32(e.nResearch);
    hash.AddI32(e.nValue);
  }
  hash.AddI32(m_nResearchCostPercent);
  hash.AddI32(m_nResearchTimePercent);
  hash.AddI32(m_nSpareValue);
  hash.AddU32(static_cast<uint32_t>(m_arrPowerNetworks.size()));
  for (const PowerNetwork& n : m_arrPowerNetworks) {
    // Networks contribute their list sizes and power figures, not the identity of their members.
    const uint32_t words[] = {static_cast<uint32_t>(n.arrSources.size()), static_cast<uint32_t>(n.nTotalPower),
                              static_cast<uint32_t>(n.nSupplied), static_cast<uint32_t>(n.nDemand),
                              static_cast<uint32_t>(n.arrMembers.size()), static_cast<uint32_t>(n.arrConsumers.size())};
    hash.AddBytes(words, sizeof(words));
  }
  hash.AddU32(static_cast<uint32_t>(m_arrGoals.size()));
  for (const PlayerGoal& g : m_arrGoals) {
    const int32_t words[] = {g.nKey, g.nStatus, g.nActive, g.nEverActive};
    hash.AddBytes(words, sizeof(words));
    // The length is in 16-bit characters, hence the factor 2 for bytes.
    hash.AddBytes(g.strText.c_str(), static_cast<size_t>(g.strText.GetLength()) * 2);
  }
  hash.AddI32(m_nLastGoal);
  hash.AddI32(m_nStoreStart);
  hash.AddBytes(m_arrReserveCapacity, sizeof(m_arrReserveCapacity));
  hash.AddI32(m_nReserveCounted);
  hash.AddBytes(m_Reserve.m_nAmounts, sizeof(m_Reserve.m_nAmounts));
  const int32_t limits[] = {m_nBaseUnitLimit, m_nUseUnitLimit, m_nLimitFromBuildings, m_nUnitLimit, m_nUnitsCounted};
  hash.AddBytes(limits, sizeof(limits));
  hash.AddBytes(m_arrShareWeights, sizeof(m_arrShareWeights));
  hash.AddU32(static_cast<uint32_t>(m_arrPaymentRequests.size()));
  for (const PaymentRequest& r : m_arrPaymentRequests) {
    hash.AddU32(r.pPayer ? 1 : 0);
    hash.AddI32(r.nKey);
  }
  hash.AddI32(m_nRequestKey);
  hash.AddI32(m_nTakeStart);
  hash.AddBytes(m_arrShareRotation, sizeof(m_arrShareRotation));
  hash.AddBytes(m_arrKindRotation, sizeof(m_arrKindRotation));
  hash.AddU32(static_cast<uint32_t>(m_arrSupplyWaiting.size()));
  hash.AddI32(m_nSupplyCountdown);
  hash.AddI32(m_nAgentSpending);
  hash.AddBytes(m_arrAgentEffects, sizeof(m_arrAgentEffects));
  hash.AddI32(m_nAgentLimitOverride);
  for (const auto& pair : m_arrDismissedAgents) {
    hash.AddU32(pair.first);
    hash.AddI32(pair.second);
  }
  hash.AddI32(m_nForcedAgentAITypes);
  hash.AddI32(m_nPublishedAgentAITypes);
  // The factor 4 is the element size in bytes; both vectors must keep 32-bit elements for the
  // whole content to be covered.
  hash.AddBytes(m_arrIgnoredWarnings.data(), m_arrIgnoredWarnings.size() * 4);
  hash.AddBytes(m_arrBlockedMissiles.data(), m_arrBlockedMissiles.size() * 4);
  const uint32_t masks[] = {m_nSignalA, m_nSignalPrevA, m_nSignalB,     m_nSignalPrevB,
                            static_cast<uint32_t>(m_nSignalC), m_nSignalPrevC, m_nSignalD, m_nSignalPrevD};
  hash.AddBytes(masks, sizeof(masks));
  hash.AddBytes(m_arrStatistics, sizeof(m_arrStatistics));
  hash.AddI32(m_nSpareTotal);
  hash.AddI32(m_bUsesAgentReputation);
  hash.AddI32(m_nUnitCostPercent);
  hash.AddI32(m_nUnitTimePercent);
  hash.AddI32(m_bInstantPayment);
  for (const auto& pair : m_arrFactoryUnits) {
    hash.AddU32(pair.first);
    hash.AddU32(pair.second);
  }
  hash.AddU32(static_cast<uint32_t>(m_arrFakeSlots.size()));
  // The groups and their slots are kept sorted, so the order in which they were added does not
  // change the hash.
  for (const BuildingFakeSlotEntry& group : m_arrFakeSlots) {
    hash.AddU32(group.nType);
    for (const BuildingFakeSlot& s : group.arrSlots) {
      const int32_t words[] = {s.x, s.y, s.z, s.nSlot, s.values[0], s.values[1], s.values[2]};
      hash.AddBytes(words, sizeof(words));
    }
  }
}

