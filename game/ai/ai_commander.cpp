/*
 * Keeps the platoon list of one computer player and decides which platoon a new unit joins. Units
 * enter through NotifyAddUnit, which widens the commander's own kinds and abilities, then asks
 * GetBestPlatoonFor for a place or has BuildPlatoon found one; NotifyRemoveUnit takes them out and
 * drops a platoon left empty. InsertSorted and SortPlatoons order the list by falling fill
 * priority, and ties in the searches go to the earlier platoon. The list holds one reference to
 * each platoon, given up on removal, reset, load or destruction. Save and Load must follow the
 * same field order.
 */
#include "game/ai/ai_commander.h"

#include <algorithm>
#include <climits>

#include "engine/Misc/stream.h"
#include "game/ai/ai_army_util.h"
#include "game/ai/ai_player.h"
#include "game/buildings/building.h"
#include "game/objects/class_id.h"
#include "game/objects/object_factory.h"
#include "game/objects/state_hash.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/race_table.h"
#include "game/units/unit.h"
#include "game/world/world.h"

namespace ai_commander {

constexpr uint32_t kCommanderV21 = 0x01020000, kCommanderV23 = 0x03020000, kCommanderV24 = 0x04020000;
// Upper bound Load accepts for the platoon count, so a damaged count cannot start a huge loop.
constexpr uint32_t kMaxSavedPlatoons = 4096;

// One set of counters and one log serve the commanders of all players.
CAIArmyActivity g_activity;
CAIPlatoonCommandLog g_commandLog;


}  // namespace ai_commander

using namespace ai_army;
using namespace ai_commander;

CAIArmyActivity& GetAIArmyActivity() { return g_activity; }
CAIPlatoonCommandLog& GetAIPlatoonCommandLog() { return g_commandLog; }

uint64_t CAIPlatoonCommandLog::Digest() const {
  uint64_t h = 0xCBF29CE484222325ull;
  auto mix = [&h](uint32_t v) {
    // Bytes are taken by shifting, lowest first, so the digest depends neither on the machine's
    // byte order nor on padding in the entry.
    for (int32_t i = 0; i < 4; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 0x100000001B3ull;
  };
  for (const CAIPlatoonCommandEntry& e : entries)
    for (uint32_t v : {uint32_t(e.nTick), uint32_t(e.nPlayer), uint32_t(e.nPlatoon), uint32_t(e.nCommand), uint32_t(e.nX),
                       uint32_t(e.nY), uint32_t(e.nParam), e.nTarget})
      mix(v);
  return h;
}

int32_t CAIPlatoonCommandLog::Count(std::initializer_list<int32_t> commands) const {
  int32_t n = 0;
  // A command listed twice in `commands` is counted twice for each entry that has it.
  for (const CAIPlatoonCommandEntry& e : entries)
    for (int32_t c : commands) n += e.nCommand == c ? 1 : 0;
  return n;
}

// The owner has to be set before Reset runs, because Reset reads the clock through it.
CAIPlatoonCommander::CAIPlatoonCommander(CAIPlayer* owner) : m_pAIPlayer(owner) { Reset(); }

CAIPlatoonCommander::~CAIPlatoonCommander() {
  for (CAIPlatoon* p : m_arrPlatoons) p->Release();
}

CPlayer* CAIPlatoonCommander::GetPlayer() const { return m_pAIPlayer ? m_pAIPlayer->GetOwner() : nullptr; }
CWorld* CAIPlatoonCommander::GetWorld() const { return m_pAIPlayer ? m_pAIPlayer->GetWorld() : nullptr; }
// Game time in seconds, at 30 ticks each; the commander's stored times use this unit. Without an
// owner it is 0.
int32_t CAIPlatoonCommander::Now() const { return m_pAIPlayer ? static_cast<int32_t>(m_pAIPlayer->GetTick() / 30) : 0; }

void CAIPlatoonCommander::Reset() {
  for (CAIPlatoon* p : m_arrPlatoons) p->Release();
  m_arrPlatoons.clear();
  const int32_t now = Now();
  // The patrol times start in the past, as if the last patrols were 190 and 320 seconds ago, while
  // the attack check time below starts 45 seconds ahead.
  m_nLastBasePatrolTime = now - 190;
  m_nLastWorldPatrolTime = now - 320;
  m_nLastAttackTime = 0;
  m_bBaseUnderAttack = 0;
  m_nLastAttackCheckTime = now + 45;
  m_nAttackDelay = 60;
  m_nNextPlatoonID = 1;
  m_nArtilleryPlatoonSize = 3, m_nTankPlatoonSize = 4, m_nCombatPlatoonSize = 6, m_nCapturePlatoonSize = 7;
  m_nQueenOrderThreshold = 5;
  m_nQueenPlatoonMaxSize = 20;
}

// --- control -------------------------------------------------------------------------------

bool CAIPlatoonCommander::IsPlatoonKindControlled(uint32_t k) const {
  if (!m_pAIPlayer) return false;
  auto on = [&](uint32_t bits) { return m_pAIPlayer->HasOption(bits | eAIControlOn); };
  // The order decides for platoons with several purposes: NotifyAddUnit can give a platoon both
  // the spy and the offense bit, and it then answers to the spy option alone.
  if (k & eUseSpyEnemy) return on(eAIControlSpy);
  if ((k & (eUseOffense | eRangeEfectUnit)) || (k & kAICombatKindMask)) return on(eAIControlAttack);
  if (k & eUseDefense) return on(eAIControlDefence);
  if (k & eHarvester) return on(eAIControlHarvest);
  if (k & eSupplier) return on(eAIControlSupply);
  if (k & eBuildRobot) return on(eAIControlBuildBase);
  if (k & eRepairer) return on(eAIControlRepair);
  if (k & eQueen) return on(eAIControlOn);
  if (k & eTransporter) return on(eAIControlTransport);
  // Kinds that no test above names are controlled whenever there is an owner.
  return true;
}

bool CAIPlatoonCommander::CanObtainPlatoonKind(uint32_t kinds, uint32_t abilities) const {
  kinds &= kAIUnitKindMask;
  // With no unit kind asked for, the answer is yes and the abilities are not looked at.
  if (!kinds) return true;
  return (m_dwKinds & kinds) == kinds && (m_dwAbilities & abilities) == abilities;
}

bool CAIPlatoonCommander::IsRaceFlag8() const {
  CPlayer* p = GetPlayer();
  return p && p->m_pGamePlayer && (GetRaceValue(p->m_pGamePlayer->m_nRace, RACE_VALUE_FLAGS) & RACE_FLAG_QUEEN);
}

void CAIPlatoonCommander::AddAvailableType(ParamID type) {
  CAIObjectType t;
  t.Classify(type);
  // Bits are only added here, so the masks gather everything the types offered so far can do, and
  // CanObtainPlatoonKind tests against that sum.
  m_dwKinds |= t.m_dwKinds;
  m_dwAbilities |= t.m_dwAbilities;
}

// --- platoon list --------------------------------------------------------------------------

CAIPlatoon* CAIPlatoonCommander::FindPlatoonByID(int32_t id, int32_t* index) const {
  // IDs are handed out from 1, so 0 and negative hints mean no platoon. `index` is written only on
  // a find.
  if (id <= 0) return nullptr;
  for (size_t i = 0; i < m_arrPlatoons.size(); ++i)
    if (m_arrPlatoons[i]->GetID() == id) {
      if (index) *index = static_cast<int32_t>(i);
      return m_arrPlatoons[i];
    }
  return nullptr;
}

CAIPlatoon* CAIPlatoonCommander::FindPlatoonInState(int32_t state) const {
  for (CAIPlatoon* p : m_arrPlatoons)
    if (p->m_nState == state) return p;
  return nullptr;
}

int32_t CAIPlatoonCommander::CountPlatoons(uint32_t kinds, uint32_t abilities, bool full, bool notFull) const {
  int32_t n = 0;
  for (CAIPlatoon* p : m_arrPlatoons)
    if (p->HasKinds(kinds) && (p->m_dwAbilities & abilities) == abilities && (p->IsFull() ? full : notFull)) ++n;
  return n;
}

bool CAIPlatoonCommander::AreCombatPlatoonsReady() const {
  for (CAIPlatoon* p : m_arrPlatoons)
    if (p->IsCombat() && !p->EnoughUnitsForTargets()) return false;
  // Also true when there is no combat platoon at all.
  return true;
}

bool CAIPlatoonCommander::HasPendingOrdersForKinds(uint32_t kinds) const {
  if ((m_dwKinds & kinds) != kinds || !m_pAIPlayer) return false;
  for (CAIPlatoon* p : m_arrPlatoons)
    if (p->HasKinds(kinds) && m_pAIPlayer->CountProductionOrders(p->GetID(), 0, true) > 0) return true;
  return false;
}

void CAIPlatoonCommander::InsertSorted(CAIPlatoon* platoon) {
  const int32_t key = platoon->FillPriority();
  // Stops at the first lower priority, so a newcomer lands behind its equals: 5 put into 9, 5, 2
  // goes between 5 and 2. This agrees with the stable sort in SortPlatoons.
  auto at = std::find_if(m_arrPlatoons.begin(), m_arrPlatoons.end(),
                         [key](const CAIPlatoon* p) { return p->FillPriority() < key; });
  platoon->AddRef();
  m_arrPlatoons.insert(at, platoon);
}

void CAIPlatoonCommander::RemovePlatoon(CAIPlatoon* platoon) {
  auto it = std::find(m_arrPlatoons.begin(), m_arrPlatoons.end(), platoon);
  if (it == m_arrPlatoons.end()) return;
  // Leaves the list before the reference is given up, since Release may destroy the platoon. One
  // that is not listed returned above, without a Release.
  m_arrPlatoons.erase(it);
  ++g_activity.nRemoved;
  platoon->Release();
}

void CAIPlatoonCommander::SortPlatoons() {
  // Stable, so equal priorities keep their order on every machine.
  std::vector<std::pair<int32_t, CAIPlatoon*>> keyed;
  // Each priority is computed once, so the comparisons work on fixed keys. The pointers only
  // change places, so no reference count changes.
  for (CAIPlatoon* p : m_arrPlatoons) keyed.emplace_back(p->FillPriority(), p);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = 0; i < keyed.size(); ++i) m_arrPlatoons[i] = keyed[i].second;
}

// --- units ---------------------------------------------------------------------------------

void CAIPlatoonCommander::NotifyAddUnit(CActive* unit, int32_t hint, int32_t flagA, int32_t flagB) {
  if (!unit || !IsClassOf(unit->GetClassID(), CLASS_UNIT) || !m_pAIPlayer) return;
  // A flagged unit with a weapon and no platoon hint is left alone unless the option allows taking
  // it; unarmed ones and those with a hint of 0 or more go on.
  if ((flagA || flagB) && !m_pAIPlayer->HasOption(eAIControlTakeScriptUnits) && hint < 0 && unit->GetFirstCannon())
    return;
  CAIObjectType type;
  type.ClassifyObject(unit);
  m_dwKinds |= type.m_dwKinds;
  m_dwAbilities |= type.m_dwAbilities;
  ++g_activity.nUnitsJoined;
  if (type.m_dwKinds & eHacker) ++g_activity.nHackers;
  // When no crew place is found, the unit goes on to a platoon like any other.
  if (hint == kAIPlatoonCrew && SendUnitAsCrew(unit)) return;
  CAIPlatoon* target = FindPlatoonByID(hint);
  // A hint naming a platoon that is gone falls back to the best one that wants the unit.
  if (!target) target = GetBestPlatoonFor(eUseProdUnits, unit, false);
  if (target) {
    target->AddUnit(unit, type);
    if (target->m_dwKinds & eUseSpyEnemy) {
      ++g_activity.nScouts;
      if (!unit->GetFirstCannon()) ++g_activity.nUnarmedScouts;
    }
    return;
  }
  uint32_t kinds = type.m_dwKinds;
  if (unit->GetFirstCannon()) {
    bool scout = false;
    for (CAIPlatoon* p : m_arrPlatoons) scout = scout || (p->m_dwKinds & eUseSpyEnemy);
    // The first armed unit with a fitting kind founds the scout platoon if none exists; later ones
    // found platoons for both attack and defence.
    kinds |= (!scout && (type.m_dwKinds & 0x5E)) ? (eUseSpyEnemy | eUseOffense) : (eUseOffense | eUseDefense);
  }
  CAIPlatoon* p = BuildPlatoon(kinds, type.m_dwAbilities, false);
  // Without a new platoon the unit stays outside the list.
  if (!p) return;
  p->AddUnit(unit, type);
  // Until designs are chosen per enemy, an armed unit's platoon is built
  // from its own type, so the planning finds it by its design.
  if (unit->GetFirstCannon()) p->m_DefaultUnit = unit->m_nParamID;
}

bool CAIPlatoonCommander::NotifyRemoveUnit(CActive* unit) {
  if (!unit) return false;
  auto drop = [&](CAIPlatoon* p) {
    if (!p->RemoveUnit(unit)) return false;
    // p may be destroyed by this call and must not be used after it.
    if (p->m_arrMembers.empty()) RemovePlatoon(p);
    return true;
  };
  // The platoon number stored on the unit is the quick way; if it is stale, the walk below asks
  // every platoon.
  if (CAIPlatoon* p = FindPlatoonByID(static_cast<int32_t>(unit->m_nPlatoonValue)); p && drop(p)) return true;
  // Walks a copy, because drop can erase from the live list.
  const std::vector<CAIPlatoon*> all = m_arrPlatoons;
  for (CAIPlatoon* p : all)
    if (drop(p)) return true;
  return false;
}

CAIPlatoon* CAIPlatoonCommander::GetBestPlatoonFor(uint32_t purpose, CStoreable* object, bool skipChecked) {
  CAIPlatoon* best = nullptr;
  int32_t bestScore = INT_MIN;
  CActive* unit = dynamic_cast<CActive*>(object);
  const uint32_t unitKinds = purpose & kAIUnitKindMask;
  for (CAIPlatoon* p : m_arrPlatoons) {
    if (skipChecked && (p->m_dwFlags & eIsChecked)) continue;
    int32_t score = 0;
    // One member in special mode is enough to rule the whole platoon out of a fight.
    auto fitForFight = [&] {
      for (CActive* m : p->m_arrMembers)
        if (CUnit* u = dynamic_cast<CUnit*>(m); u && u->IsSpecialMode()) return false;
      return !p->HalfOutOfAmmo() && !p->IsElectronicsDamaged();
    };
    if (purpose == eUseProdUnits) {
      if (!unit || !IsClassOf(unit->GetClassID(), CLASS_UNIT) || !p->WantsUnit(unit)) continue;
      // Favours the platoon nearest its wanted size: 5 of 6 members score -2, 2 of 6 score -8. A
      // matching design adds 100, so there the second one would win with 92.
      score = 2 * (p->CountedMembers() - p->WantedSize()) + (p->m_DefaultUnit == unit->m_nParamID ? 100 : 0);
    } else if (purpose == eUseOffense) {
      if (!(p->m_dwKinds & eUseOffense) || (p->m_dwFlags & eIsChecked) || p->m_arrMembers.empty() || !fitForFight())
        continue;
      // An attack needs at least half strength, unless the platoon's building is marked finished;
      // defence below has no such demand.
      if (!p->IsHalfFull() && !(p->m_dwFlags & eIsBuildFinished)) continue;
      const int32_t r = p->Rating(object);
      // INT_MIN marks an unsuitable platoon and must be skipped before the subtraction, which
      // would overflow.
      if (r == INT_MIN) continue;
      score = r - (p->IsAttacking() ? 100 : 0);
    } else if (purpose == eUseDefense) {
      if (!(p->m_dwKinds & (eUseOffense | eUseDefense)) || p->m_arrMembers.empty() || !fitForFight()) continue;
      const int32_t r = p->Rating(object);
      if (r == INT_MIN) continue;
      // The 110 for default targets outweighs the 100 taken off for attacking, so a busy platoon
      // with such targets still ends 10 above its rating.
      score = r - (p->IsAttacking() ? 100 : 0) + ((p->m_dwFlags & eHasDefaultTargets) ? 110 : 0);
    } else if (unitKinds && !(purpose & eUseSpyEnemy)) {
      if (!p->HasKinds(unitKinds) || !p->IsHalfFull()) continue;
      score = 2 * p->MemberCount() - (p->IsAttacking() ? 100 : 0);
    }
    // Strictly greater, so the earlier platoon keeps a tie.
    if (score > bestScore) bestScore = score, best = p;
  }
  return best;
}

CAIPlatoon* CAIPlatoonCommander::FindPlatoonWithTarget(CStoreable* object, bool anyRecord, bool fullOnly,
                                                       bool attacking, bool raceFilter,
                                                       const CAITargetRecord** record) const {
  CAIPlatoon* best = nullptr;
  const CAITargetRecord* bestRecord = nullptr;
  // The query is built once and reused for every platoon in the loop.
  const CAIPlatoon::TargetQuery query = CAIPlatoon::MakeTargetQuery(object);
  for (CAIPlatoon* p : m_arrPlatoons) {
    if (fullOnly && !p->IsFull()) continue;
    const bool inAttack = p->m_nState == eStateAttackEnemy || p->m_nState == eStateAttackCover;
    // `attacking` selects one group or the other: false finds only platoons that are not in an
    // attack state.
    if (inAttack != attacking) continue;
    if (raceFilter && IsRaceFlag8() && !(p->m_dwKinds & eUnitAir)) continue;
    const CAITargetRecord* r = p->FindTarget(query, anyRecord);
    // The platoon with the most members wins, and its target record travels with it; without a
    // match `record` receives null.
    if (r && (!best || p->MemberCount() > best->MemberCount())) best = p, bestRecord = r;
  }
  if (record) *record = bestRecord;
  return best;
}

// --- saved form ----------------------------------------------------------------------------

void CAIPlatoonCommander::Save(CStream* s) {
  s->WriteU32(m_dwKinds);
  s->WriteU32(m_dwAbilities);
  WriteObjectReference(s, m_pAIPlayer);
  s->WriteU32(static_cast<uint32_t>(m_arrPlatoons.size()));
  s->WriteU32(static_cast<uint32_t>(m_nPlatoonsGrowBy));
  // Platoons go out in list order, and Load appends them in that order without sorting again.
  for (CAIPlatoon* p : m_arrPlatoons) WriteObjectReference(s, p);
  // This sequence differs from the declaration order in the class; Load reads it field by field,
  // so a change here needs the same change there and a new version test.
  for (int32_t v : {m_nLastBasePatrolTime, m_nLastWorldPatrolTime, m_nNextPlatoonID, m_bBaseUnderAttack,
                    m_nLastAttackCheckTime, m_nLastAttackTime, m_nAttackDelay, m_nArtilleryPlatoonSize,
                    m_nTankPlatoonSize, m_nCombatPlatoonSize, m_nCapturePlatoonSize, m_nQueenPlatoonMaxSize,
                    m_nQueenOrderThreshold})
    s->WriteU32(static_cast<uint32_t>(v));
}

void CAIPlatoonCommander::Load(CStream* s) {
  for (CAIPlatoon* p : m_arrPlatoons) p->Release();
  m_arrPlatoons.clear();
  s->ReadU32(&m_dwKinds);
  s->ReadU32(&m_dwAbilities);
  // The computer player owns this; a fresh one read here would have no owner.
  m_pAIPlayer = ReadBorrowedReference<CAIPlayer>(s);
  uint32_t n = 0;
  s->ReadU32(&n);
  s->ReadI32(&m_nPlatoonsGrowBy);
  // The limit is tested first, which keeps n * 4 from overflowing; then the stream must still hold
  // four bytes for each platoon.
  if (!StreamOk(s) || n > kMaxSavedPlatoons || n * 4u > static_cast<uint32_t>(s->GetRemaining())) return DamageStream(s);
  for (uint32_t i = 0; i < n && StreamOk(s); ++i) {
    CAIPlatoon* p = nullptr;
    ReadObjectReference(s, &p);
    // A null entry counts as damage, because the rest of the class uses listed platoons without
    // testing them.
    if (!p) return DamageStream(s);
    // No AddRef as in InsertSorted: the reference that was read becomes the list's own.
    m_arrPlatoons.push_back(p);
  }
  s->ReadI32(&m_nLastBasePatrolTime);
  s->ReadI32(&m_nLastWorldPatrolTime);
  s->ReadI32(&m_nNextPlatoonID);
  s->ReadI32(&m_bBaseUnderAttack);
  // Older streams carry one more value here, which must be consumed to keep the following reads in
  // place.
  if (!s->IsVersionAtLeast(kCommanderV23)) {
    int32_t dropped = 0;
    s->ReadI32(&dropped);
  }
  if (!s->IsVersionAtLeast(kCommanderV21)) {
    // Streams before this version lack these fields. The sizes and the delay equal those of Reset,
    // but the two times are fixed at 20 and not taken from the clock.
    m_nLastAttackCheckTime = 20, m_nLastAttackTime = 20, m_nAttackDelay = 60;
    m_nArtilleryPlatoonSize = 3, m_nTankPlatoonSize = 4, m_nCombatPlatoonSize = 6, m_nCapturePlatoonSize = 7;
  } else {
    s->ReadI32(&m_nLastAttackCheckTime);
    s->ReadI32(&m_nLastAttackTime);
    s->ReadI32(&m_nAttackDelay);
    s->ReadI32(&m_nArtilleryPlatoonSize);
    s->ReadI32(&m_nTankPlatoonSize);
    s->ReadI32(&m_nCombatPlatoonSize);
    s->ReadI32(&m_nCapturePlatoonSize);
  }
  if (s->IsVersionAtLeast(kCommanderV24)) {
    s->ReadI32(&m_nQueenPlatoonMaxSize);
    s->ReadI32(&m_nQueenOrderThreshold);
  } else {
    m_nQueenPlatoonMaxSize = 20, m_nQueenOrderThreshold = 5;
  }
}

void CAIPlatoonCommander::HashState(CStateHash& hash) const {
  hash.AddU32(m_dwKinds);
  hash.AddU32(m_dwAbilities);
  hash.AddI32(static_cast<int32_t>(m_arrPlatoons.size()));
  // Platoons are hashed in list order, so two machines agree only if their lists are ordered
  // alike, equal priorities included.
  for (const CAIPlatoon* p : m_arrPlatoons) p->HashState(hash);
  for (int32_t v : {m_nLastBasePatrolTime, m_nLastWorldPatrolTime, m_nNextPlatoonID, m_bBaseUnderAttack,
                    m_nLastAttackCheckTime, m_nLastAttackTime, m_nAttackDelay, m_nArtilleryPlatoonSize,
                    m_nTankPlatoonSize, m_nCombatPlatoonSize, m_nCapturePlatoonSize, m_nQueenPlatoonMaxSize,
                    m_nQueenOrderThreshold})
    hash.AddI32(v);
}

void RegisterAIPlatoonCommanderClass() {
  // The static registers the commander once, on the first call.
  static CObjectFactoryRegistration<CAIPlatoonCommander> commander(CLASS_AI_PLATOON_COMMANDER);
  RegisterAIPlatoonClass();
}
