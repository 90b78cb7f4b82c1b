// The commander's step: standing platoons, production, anti-unit planning,
// base defence, attacks, patrols, and the world searches.
#include <algorithm>
#include <climits>
#include <functional>
#include <utility>

#include "game/ai/ai_commander.h"
#include "game/ai/ai_army_util.h"
#include "game/ai/ai_base.h"
#include "game/ai/ai_chains.h"
#include "game/ai/ai_harvest.h"
#include "game/ai/ai_research.h"
#include "game/ai/ai_player.h"
#include "game/buildings/building.h"
#include "game/objects/class_id.h"
#include "game/objects/record_columns.h"
#include "game/objects/unit_flags.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/units/unit.h"
#include "game/weapons/weapon_queries.h"
#include "game/world/world.h"

namespace ai_plan {

// GetObjectsAround drops an object farther than this many cells before it looks at its sight or
// weapon, so a gun with a longer range does not bring its owner in from outside.
constexpr int32_t kSearchRadius = 16;

// The player's production halls that stand and work (airfields make planes
// only and are none) and the entries waiting in them: all of them, those
// that make vehicles and those that make soldiers (value 72: 0x1, 0x2).
struct HallCounts {
  // A hall that makes both vehicles and soldiers is counted in both pairs with all its waiting
  // entries, so the two pairs can add up to more than the totals in this line.
  int32_t halls = 0, waiting = 0;
  int32_t vehicleHalls = 0, vehicleWaiting = 0;
  int32_t soldierHalls = 0, soldierWaiting = 0;
};
HallCounts CountHalls(CPlayer* p) {
  HallCounts n;
  for (CActive* o : p->m_arrBuildings) {
    CBuilding* b = dynamic_cast<CBuilding*>(o);
    if (!b || !IsLiveObject(b) || b->RecordKind() != BUILDING_KIND_PRODUCTION_HALL || b->IsAirfield()) continue;
    // Entries already being made count as waiting too. A hall with 2 queued and 1 in production
    // adds 3, which CapacityTables takes off the free places.
    const int32_t waiting = b->m_arrProductionQueue.GetCount() + b->m_arrInProduction.GetCount();
    const int32_t makes = b->RecordInt(BV_FLAGS);
    ++n.halls, n.waiting += waiting;
    if (makes & BFLAG_VEHICLES) ++n.vehicleHalls, n.vehicleWaiting += waiting;
    if (makes & BFLAG_INFANTRY) ++n.soldierHalls, n.soldierWaiting += waiting;
  }
  return n;
}

}  // namespace ai_plan

using namespace ai_army;
using namespace ai_plan;

// The order of the steps matters. Planning chooses the platoons and their unit types before
// production orders for them, and StepDefence sets m_bBaseUnderAttack before StepAttack and
// StepTargetSwitching read it. The platoons' own steps follow, so they act on the commands given
// above in the same step.
void CAIPlatoonCommander::Step() {
  if (!m_pAIPlayer || !GetPlayer()) return;
  StepStandingPlatoons();
  StepAntiUnitPlanning();
  StepUnitProduction();
  if (IsRaceFlag8()) {
    // The first pass adds platoons for further queen types before StepQueenProduction copies the
    // platoon list, so those can be ordered for at once. The second pass adds platoons of armed
    // units after it, and they wait for the next step.
    FillAvailableProductions(false);
    StepQueenProduction();
    FillAvailableProductions(true);
  }
  StepDefence();
  StepAttack();
  StepTargetSwitching();
  StepAttackSpecialWeapon();
  StepAttackCaptureBuildings();
  ForEachHeldPlatoon([this](CAIPlatoon* p) {
    if (IsPlatoonKindControlled(p->m_dwKinds)) p->Step();
  });
  StepPatrolBase();
  StepPatrolWorld();
}

void CAIPlatoonCommander::PeriodicStep() {
  ForEachHeldPlatoon([](CAIPlatoon* p) { p->PeriodicStep(); });
}

// A platoon's step can remove other platoons (their last members left):
// each is held for the walk, and one removed before its turn is passed over.
void CAIPlatoonCommander::ForEachHeldPlatoon(const std::function<void(CAIPlatoon*)>& visit) {
  // A platoon added by a visit is not in this copy and gets its first visit on the next walk. The
  // references are given back only after the last visit: until then no held platoon is freed, so
  // the pointer compared with the list below still means the same platoon.
  const std::vector<CAIPlatoon*> platoons = m_arrPlatoons;
  for (CAIPlatoon* p : platoons) p->AddRef();
  for (CAIPlatoon* p : platoons)
    if (std::find(m_arrPlatoons.begin(), m_arrPlatoons.end(), p) != m_arrPlatoons.end()) visit(p);
  for (CAIPlatoon* p : platoons) p->Release();
}

namespace ai_commander_plan {
// Declared ahead because EnsureFirstQueenPlatoon asks it before the definition further down.
bool IsQueenRecord(ParamID t);
}  // namespace ai_commander_plan

// --- standing platoons and production ------------------------------------------------------

void CAIPlatoonCommander::StepStandingPlatoons() {
  if (!m_pAIPlayer->IsEnabled()) return;
  // One platoon that has all the asked kinds and abilities is enough. The return in the loop
  // leaves just this lambda, and BuildPlatoon, which changes m_arrPlatoons, runs after the loop
  // over that list has ended.
  auto ensure = [&](uint32_t kinds, uint32_t abilities) {
    for (CAIPlatoon* p : m_arrPlatoons)
      if (p->HasKinds(kinds) && (p->m_dwAbilities & abilities) == abilities) return;
    BuildPlatoon(kinds, abilities, false);
  };
  if ((m_dwKinds & eHarvester) && m_pAIPlayer->HasOption(eAIControlHarvest)) ensure(eHarvester, 0);
  if ((m_dwKinds & eBuildRobot) && m_pAIPlayer->HasOption(eAIControlBuildBase)) ensure(eBuildRobot, 0);
  if (m_pAIPlayer->HasOption(eAIControlSpy)) {
    // A platoon with the spy bit serves as the scout whatever its other kinds are, so a second one
    // is not built beside a platoon that also does other work.
    bool scout = false;
    for (CAIPlatoon* p : m_arrPlatoons) scout = scout || (p->m_dwKinds & eUseSpyEnemy);
    if (!scout) BuildPlatoon(eUseSpyEnemy | eUseOffense, 0, false);
  }
  // One plane, bomber or laser platoon for each building that makes them,
  // finished or under way (and one before the first).
  auto onePerFactory = [&](uint32_t kind, uint32_t option, int32_t factory) {
    if (!(m_dwKinds & kind) || !m_pAIPlayer->HasOption(option)) return;
    const int32_t factories = m_pAIPlayer->m_pBase ? m_pAIPlayer->m_pBase->CountOfType(factory, true, true) : 0;
    const int32_t platoons = CountPlatoons(kind, 0, true, true);
    // At most one platoon is added for a kind in a call. With no factory and no platoon one is
    // built; with 3 factories and 1 platoon the count reaches 3 over two steps; with 1 of each
    // nothing happens.
    if (platoons == 0 || platoons < factories) BuildPlatoon(kind, 0, false);
  };
  onePerFactory(ePlane, eAIControlDefence, AI_PLANES_FACTORY);
  onePerFactory(ePlaneBomber, eAIControlDefence, AI_PLANES_FACTORY);
  onePerFactory(eLaserUnit, eAIControlAttack, AI_SPECIAL_WEAPON);
  // Repairers, suppliers, transporters and the first queens wait until an offence platoon is
  // counted. A platoon that must stand from the start belongs above this return.
  if (CountPlatoons(eUseOffense, 0, true, false) == 0) return;
  if ((m_dwKinds & eRepairer) && m_pAIPlayer->HasOption(eAIControlRepair)) ensure(eRepairer, 0);
  if ((m_dwKinds & eSupplier) && m_pAIPlayer->HasOption(eAIControlSupply)) ensure(eSupplier, 0);
  if ((m_dwKinds & eTransporter) && m_pAIPlayer->HasOption(eAIControlTransport)) ensure(eTransporter, 0);
  EnsureFirstQueenPlatoon();
}

// A race that breeds from queens but holds none has a queen platoon for the
// first queen type it can make that comes from no other: its halls make the
// first queens, which then clone and transform. Without a hall the platoon
// would only be dropped again, empty, by the queens' production step.
void CAIPlatoonCommander::EnsureFirstQueenPlatoon() {
  CPlayer* player = GetPlayer();
  if (!IsRaceFlag8() || !player || !player->m_pGamePlayer || CountHalls(player).halls < 1) return;
  for (CAIPlatoon* p : m_arrPlatoons)
    if (p->m_dwKinds & eQueen) return;
  for (ParamID t : player->m_pGamePlayer->m_AvailableUnits.Items()) {
    if (!ai_commander_plan::IsQueenRecord(t) || AIQueenTypeOf(t) != t) continue;
    // The design number has to be -1. StepQueenProduction and GetQueenDistance look for the
    // breeders by type and design together, and both ask for -1. After the first fitting type the
    // search ends, whether or not the platoon was built.
    if (CAIPlatoon* q = BuildPlatoon(eQueen, 0, false)) q->m_DefaultUnit = t, q->m_nTemplNum = -1;
    return;
  }
}

// The first match decides, so a mask with both a special-weapon bit and the plane bit gives the
// special-weapon building. A mask without unit kinds gives 0, which StepUnitProduction takes as a
// factory not known until the platoon has a unit type.
int32_t CAIPlatoonCommander::FactoryTypeForUnit(uint32_t k) {
  if (k & (eSpecialWeapon | eLaserUnit | eBombUnit)) return AI_SPECIAL_WEAPON;
  if (k & ePlane) return AI_PLANES_FACTORY;
  if (k & 0xC0003FC1u) return AI_UNITS_FACTORY;
  if (k & 0x1Eu) return 24;
  return (k & kAIUnitKindMask) ? AI_UNITS_FACTORY : 0;
}

// Once a platoon has a unit type, the class of that type decides and the platoon's kinds are not
// read. The kinds may cover several factories, while a type has one.
int32_t CAIPlatoonCommander::FactoryTypeOf(const CAIPlatoon* p) const {
  if (p->m_DefaultUnit) {
    const uint32_t cls = static_cast<uint32_t>(GetParamInt(p->m_DefaultUnit, RV_CLASS_ID));
    if (IsClassOf(cls, CLASS_INFANTRY)) return 24;
    if (IsClassOf(cls, CLASS_PLANE)) return AI_PLANES_FACTORY;
    if (IsClassOf(cls, CLASS_LASER_UNIT) || IsClassOf(cls, CLASS_BOMB_UNIT)) return AI_SPECIAL_WEAPON;
    return AI_UNITS_FACTORY;
  }
  return FactoryTypeForUnit(p->m_dwKinds);
}

// Type 0 gives false here, so StepUnitProduction asks only when it has a factory type; a platoon
// without one would otherwise never get as far as having its unit chosen.
bool CAIPlatoonCommander::HasFactoryTemplate(int32_t type) const {
  // Units and infantry come from any production hall here; planes need the
  // base builder's planes factory.
  if (type == AI_PLANES_FACTORY || type == AI_SPECIAL_WEAPON)
    return m_pAIPlayer->m_pBase && m_pAIPlayer->m_pBase->GetPlace(type);
  return type == AI_UNITS_FACTORY || type == AI_INFANTRY_FACTORY;
}

// Fills both tables for StepUnitProduction, indexed by building type: how many producers there
// are, and how many more entries they can take. Types not set below stay 0, which means that
// nothing can be ordered from them.
void CAIPlatoonCommander::CapacityTables(int32_t freeCap[AI_BUILDING_TYPE_COUNT],
                                         int32_t total[AI_BUILDING_TYPE_COUNT]) const {
  std::fill(freeCap, freeCap + AI_BUILDING_TYPE_COUNT, 0);
  std::fill(total, total + AI_BUILDING_TYPE_COUNT, 0);
  const ai_plan::HallCounts counted = ai_plan::CountHalls(GetPlayer());
  const int32_t halls = counted.halls, waiting = counted.waiting;
  // Units factories are the halls that make vehicles, infantry factories
  // those that make soldiers: a soldier ordered while only a vehicle hall
  // stands finds no hall and holds a place at the top of the order queue.
  total[AI_UNITS_FACTORY] = counted.vehicleHalls;
  // This can go below zero: 2 vehicle halls with 3 waiting entries give -1, and StepUnitProduction
  // then orders nothing from them. A result of 0 still lets one more entry through.
  freeCap[AI_UNITS_FACTORY] = counted.vehicleHalls - counted.vehicleWaiting;
  total[AI_INFANTRY_FACTORY] = counted.soldierHalls;
  freeCap[AI_INFANTRY_FACTORY] = counted.soldierHalls - counted.soldierWaiting;
  // Planes factories and special-weapon buildings: standing and ordered
  // ones; free are the idle special-weapon buildings no order waits for
  // (an order there would wait in the queue until one is idle).
  if (const CAIBaseBuilder* base = m_pAIPlayer->m_pBase) {
    total[AI_PLANES_FACTORY] = base->Capacity(AI_PLANES_FACTORY, false);
    freeCap[AI_PLANES_FACTORY] = base->Capacity(AI_PLANES_FACTORY, true);
    total[AI_SPECIAL_WEAPON] = base->Capacity(AI_SPECIAL_WEAPON, false);
    if (const CAIBuildPlace* special = base->GetPlace(AI_SPECIAL_WEAPON))
      for (CActive* o : GetPlayer()->m_arrBuildings) {
        // A building that is idle but has an order pending for it is not free, since that order
        // will take it.
        CBuilding* b = dynamic_cast<CBuilding*>(o);
        if (b && IsLiveObject(b) && b->m_nParamID == special->m_nParamID && b->IsIdle() &&
            !m_pAIPlayer->IsPendingOrderFor(b, eCommandBuildSpecialWeapon))
          ++freeCap[AI_SPECIAL_WEAPON];
      }
    // Orders still in the queue take places as well: with 2 free buildings and 1 counted order, 1
    // is left, and one unit more can be ordered.
    freeCap[AI_SPECIAL_WEAPON] -= m_pAIPlayer->CountProductionOrders(-1, AI_SPECIAL_WEAPON, false);
  }
  // Entry 0 sums up the producers for platoons whose factory type is not known yet. Halls count
  // twice, once for vehicles and once for soldiers: 2 halls, 1 planes factory and no
  // special-weapon building give 5, and 3 entries waiting in the halls take 6 off the free sum.
  total[0] = 2 * halls + total[AI_PLANES_FACTORY] + total[AI_SPECIAL_WEAPON];
  freeCap[0] = 2 * (halls - waiting) + freeCap[AI_PLANES_FACTORY] + freeCap[AI_SPECIAL_WEAPON];
}

// The design found by the research manager is dropped here; callers get the unit type alone and
// store -1 as the design. Without a research manager the answer is 0, which callers must take as
// no unit.
ParamID CAIPlatoonCommander::SearchBestUnit(uint32_t kinds, uint32_t abilities) const {
  int32_t design = -1;
  return m_pAIPlayer->m_pResearch ? m_pAIPlayer->m_pResearch->SearchBestUnit(kinds, abilities, &design) : 0;
}

// Makes a platoon and files it in the sorted list. With checks it returns null if the kinds cannot
// be obtained, if a needed hall is not there yet, or if a platoon of the same unit kinds still has
// room. Without checks it fails only when there is no player.
CAIPlatoon* CAIPlatoonCommander::BuildPlatoon(uint32_t kinds, uint32_t abilities, bool withChecks) {
  CPlayer* player = GetPlayer();
  if (!player) return nullptr;
  if (withChecks) {
    if (!CanObtainPlatoonKind(kinds, abilities)) return nullptr;
    const int32_t factory = FactoryTypeForUnit(kinds);
    if (!IsRaceFlag8() && factory && CountHalls(player).halls < 1) {
      // While no hall stands, this asks for the building the kinds need, and the count keeps
      // repeated calls from piling up the same order. The queue keeps the order after the Release
      // below.
      if (m_pAIPlayer->CountOrders(eCommandPlayerBuildBuilding, factory, 0, 3) == 0)
        if (CAIOrder* o = CAIOrder::Create(eCommandPlayerBuildBuilding, 3)) {
          o->m_nKindKey = factory;
          m_pAIPlayer->AddAIOrder(o);
          o->Release();
        }
      return nullptr;
    }
    const uint32_t unitKinds = kinds & kAIUnitKindMask;
    for (CAIPlatoon* p : m_arrPlatoons)
      if (unitKinds && p->HasKinds(unitKinds) && !p->IsFull()) return nullptr;
  }
  // The Release gives up the reference from the creation, so the returned pointer is borrowed: the
  // list keeps the platoon alive, and a caller that might remove platoons while using it must take
  // its own reference.
  CAIPlatoon* p = new CAIPlatoon(player, kinds, abilities, m_nNextPlatoonID++);
  InsertSorted(p);
  p->Release();
  ++g_activity.nCreated;
  return p;
}

// Finds the platoon with the most members that fits, the earlier one in the list on a tie. The
// design is compared only when a default unit is given, so a search by kinds alone accepts
// platoons of any design. Unless anyState is set, attacking and covering platoons are passed over.
CAIPlatoon* CAIPlatoonCommander::GetAIPlatoonByType(uint32_t kinds, uint32_t abilities, ParamID defaultUnit,
                                                    int32_t templNum, bool create, bool anyState) {
  const uint32_t unitKinds = kinds & kAIUnitKindMask;
  if ((m_dwKinds & unitKinds) != unitKinds || (m_dwAbilities & abilities) != abilities) return nullptr;
  CAIPlatoon* best = nullptr;
  for (CAIPlatoon* p : m_arrPlatoons) {
    if (!anyState && (p->m_nState == eStateAttackEnemy || p->m_nState == eStateAttackCover)) continue;
    if (defaultUnit && (p->m_DefaultUnit != defaultUnit || p->m_nTemplNum != templNum)) continue;
    if (!p->HasKinds(kinds) || (p->m_dwAbilities & abilities) != abilities) continue;
    if (!best || p->MemberCount() > best->MemberCount()) best = p;
  }
  // With nothing found, best is null here, so this also answers null when creating was not asked
  // for or the kinds cannot be obtained.
  if (best || !create || !CanObtainPlatoonKind(kinds, abilities)) return best;
  best = BuildPlatoon(kinds, abilities, false);
  if (best) best->m_DefaultUnit = defaultUnit, best->m_nTemplNum = templNum;
  return best;
}

void CAIPlatoonCommander::StepUnitProduction() {
  // Once the world's resources are finished nothing more is ordered, and all platoons are marked
  // as built so that they are not waited for.
  if (m_pAIPlayer->m_pHarvest && m_pAIPlayer->m_pHarvest->m_bWorldResourcesFinished) {
    for (CAIPlatoon* p : m_arrPlatoons) p->m_dwFlags |= eIsBuildFinished;
    return;
  }
  int32_t freeCap[AI_BUILDING_TYPE_COUNT], total[AI_BUILDING_TYPE_COUNT];
  CapacityTables(freeCap, total);
  StepUnitProduction(freeCap, total);
}

void CAIPlatoonCommander::StepUnitProduction(int32_t freeCap[AI_BUILDING_TYPE_COUNT],
                                             const int32_t total[AI_BUILDING_TYPE_COUNT]) {
  // The free places are shared by all platoons and used up in list order, so the sorting decides
  // who gets them when they are short.
  SortPlatoons();
  for (CAIPlatoon* p : m_arrPlatoons) {
    int32_t factory = FactoryTypeOf(p);
    if (!IsPlatoonKindControlled(p->m_dwKinds) || (factory && !HasFactoryTemplate(factory))) continue;
    // Units already ordered count as if they were there: a platoon that wants 6, counts 3 and has
    // 2 on order misses 1. Without the orders in this sum the same units would be ordered again in
    // each step until they came out.
    int32_t missing = p->WantedSize() - p->CountedMembers() - m_pAIPlayer->CountProductionOrders(p->GetID(), 0, true);
    if (missing <= 0) continue;
    if ((p->m_dwKinds & eHarvester) && total[factory] <= 0) continue;  // harvesters come with the harvest manager
    // More plane platoons than planes factories give room for: one more.
    if ((p->m_dwKinds & ePlane) && CountPlatoons(ePlane, 0, true, true) > total[AI_PLANES_FACTORY]) {
      if (m_pAIPlayer->m_pBase) m_pAIPlayer->m_pBase->BuildType(AI_PLANES_FACTORY, false);
      continue;
    }
    if (total[factory] <= 0 || freeCap[factory] < 0) continue;
    ParamID type = p->m_DefaultUnit;
    if (!type) {
      // The choice is stored in the platoon, so later steps go on with the same type instead of
      // searching again and mixing types within one platoon.
      type = SearchBestUnit(p->m_dwKinds, p->m_dwAbilities);
      if (!type) continue;
      p->m_DefaultUnit = type;
      p->m_nTemplNum = -1;
    }
    // Airfields make planes by design only: the player's design of the plane.
    if (p->m_nTemplNum < 0 && IsClassOf(static_cast<uint32_t>(GetParamInt(type, RV_CLASS_ID)), 0x1002025)) {
      CGamePlayer* gp = GetPlayer()->m_pGamePlayer;
      if (!gp) continue;
      CObjectTemplate d;
      d.SetFromPlayer(type, gp);
      d.m_nId = -1;
      p->m_nTemplNum = gp->AddTemplate(d, nullptr);
      // If the player takes no further design, the number stays negative, no order is made, and
      // the next step tries again. Ordering without a design would ask the airfield for something
      // it does not make.
      if (p->m_nTemplNum < 0) continue;
    }
    // A platoon that began with factory 0 has its type by now, so the real factory is known. From
    // here on the index is not 0, and the two decrements in the loop below hit different entries.
    if (!factory) factory = FactoryTypeOf(p);
    // Laser and bomb units are made by the special-weapon building, and
    // ordered only once the queue would pay for them: an order it cannot pay
    // holds the orders below it (the base's buildings among them).
    const CAIBuildPlace* special =
        factory == AI_SPECIAL_WEAPON && m_pAIPlayer->m_pBase ? m_pAIPlayer->m_pBase->GetPlace(AI_SPECIAL_WEAPON) : nullptr;
    if (factory == AI_SPECIAL_WEAPON && !special) continue;
    if (special && m_pAIPlayer->m_pHarvest && !m_pAIPlayer->m_pHarvest->CanAffordObjectType(type, true)) continue;
    // Halls and airfields get one entry beyond their free places, special-weapon buildings do not.
    // With 2 free places and 5 missing units, orders are made at 2, 1 and 0, three in all; with 2
    // free special-weapon buildings just two are made.
    for (int32_t i = 0; i < missing && freeCap[factory] >= (special ? 1 : 0); ++i) {
      CAIOrder* o = special ? CAIOrder::Create(eCommandBuildSpecialWeapon, 14)
                            : CAIOrder::Create(eCommandAddObjectToProduction, (p->m_dwKinds & eHarvester) ? 15 : 11);
      if (!o) return;
      if (special) {
        o->m_ParamIDs[0] = special->m_nParamID;
        o->m_ParamIDs[1] = type;
      } else {
        o->m_ParamIDs[0] = type;
        o->m_nParam = p->m_nTemplNum;
      }
      // The order carries the factory type and the platoon's ID, the same two numbers by which
      // CountProductionOrders is asked above and in CapacityTables. Both are kept in 16 bits.
      o->m_nValues[2] = static_cast<uint16_t>(factory);
      o->m_nValues[3] = static_cast<uint16_t>(p->GetID());
      o->m_nKindKey = static_cast<int32_t>(p->m_dwKinds & kAIUnitKindMask);
      m_pAIPlayer->AddAIOrder(o);
      o->Release();
      ++g_activity.nProductionOrders;
      --freeCap[0];
      --freeCap[factory];
    }
  }
  // Crews come last and get the free places the platoons have left over.
  StepCrewProduction(freeCap);
}

// --- queens --------------------------------------------------------------------------------

namespace ai_commander_plan {

// The class is tested before the flags are read, because the flag column has its meaning in unit
// records; other records must not get that far.
bool IsQueenRecord(ParamID t) {
  return t && IsClassOf(static_cast<uint32_t>(GetParamInt(t, RV_CLASS_ID)), CLASS_UNIT) &&
         (GetParamInt(t, RV_UNIT_FLAGS) & UNIT_FLAG_QUEEN);
}

}  // namespace ai_commander_plan

// Orders the units of a breeding race as transformations of queens. The order goes to the platoon
// that holds the queens, but carries the ID of the platoon that wants the units. Both loops walk
// copies of the list, which the removal at the end changes.
void CAIPlatoonCommander::StepQueenProduction() {
  using namespace ai_commander_plan;
  if (!IsRaceFlag8() || (m_pAIPlayer->m_pHarvest && m_pAIPlayer->m_pHarvest->m_bSourcesRunningOut)) return;
  const std::vector<CAIPlatoon*> platoons = m_arrPlatoons;
  for (CAIPlatoon* p : platoons) {
    const bool queens = (p->m_dwKinds & eQueen) != 0;
    if (!IsPlatoonKindControlled(p->m_dwKinds) || p->CountedMembers() >= p->WantedSize()) continue;
    // A queen platoon is ordered for only while it has no member. All platoons have at most one
    // order open here: the next is made when no production order for the platoon is counted any
    // more.
    if ((queens && p->MemberCount() > 0) || m_pAIPlayer->CountProductionOrders(p->GetID(), 0, true) > 0) continue;
    ParamID type = p->m_DefaultUnit;
    int32_t templ = p->m_nTemplNum;
    if (!type) type = SearchBestUnit(p->m_dwKinds, p->m_dwAbilities), templ = -1;
    if (!type) continue;
    const ParamID queen = AIQueenTypeOf(type);
    // For a queen type that comes from no other, AIQueenTypeOf gives the type itself. Such a
    // platoon, still empty, can find itself as the breeder and gets no transformation; its first
    // queens are ordered from the halls by StepUnitProduction.
    CAIPlatoon* breeders = queen ? GetAIPlatoonByType(eQueen, 0, queen, -1, false, true) : nullptr;
    if (!breeders || breeders->m_arrMembers.empty()) {
      // Marked as built since no queen is there to make its units. PlanAgainstEnemyObject takes
      // the mark away again when it gives the platoon a target.
      p->m_dwFlags |= eIsBuildFinished;
      continue;
    }
    const int32_t priority = queens ? 14 : (p->m_dwKinds & eUseSpyEnemy) ? 15 : 11;
    CAIOrder* o = CAIOrder::Create(eCommandTransformUnit, priority);
    if (!o) return;
    o->m_ParamIDs[0] = type;
    o->m_ParamIDs[1] = queen;
    o->m_nParam = templ;
    // The number of transformations, not of units. A platoon that misses 4 units, at 2 units for
    // each transformation, asks for 2; one that misses 1 would get 0 from the division and is
    // raised to 1. Queens and platoons of low build priority go one at a time.
    const int32_t size = queens || (p->m_dwFlags & eIsLowBuildPriority)
                             ? 1
                             : std::max(1, (p->WantedSize() - p->CountedMembers()) /
                                               std::max(1, AIUnitsPerTransformation(queen, type)));
    o->m_nValues[0] = static_cast<uint16_t>(size);
    o->m_nValues[2] = static_cast<uint16_t>(FactoryTypeOf(p));
    o->m_nValues[3] = static_cast<uint16_t>(p->GetID());
    o->m_nKindKey = static_cast<int32_t>(p->m_dwKinds & kAIUnitKindMask);
    breeders->SetCommand(o, 0, 0, 0);
    o->Release();
    ++g_activity.nProductionOrders;
  }
  // Queen platoons that are empty and have nothing on order are dropped. This runs after the
  // orders above, so a platoon whose order has just been counted stays.
  for (CAIPlatoon* p : std::vector<CAIPlatoon*>(m_arrPlatoons))
    if ((p->m_dwKinds & eQueen) && p->m_arrMembers.empty() && m_pAIPlayer->CountProductionOrders(p->GetID(), 0, true) == 0)
      RemovePlatoon(p);
}

// Widens what a breeding race makes, by at most one new platoon for each queen platoon in a call.
// The first pass opens further queen types that come from a queen at hand, the second opens armed
// units. It does nothing while resources are short.
void CAIPlatoonCommander::FillAvailableProductions(bool secondPass) {
  using namespace ai_commander_plan;
  CPlayer* player = GetPlayer();
  if (!IsRaceFlag8() || !player || !player->m_pGamePlayer ||
      (m_pAIPlayer->m_pHarvest && m_pAIPlayer->m_pHarvest->IsResourceShort()))
    return;
  const std::vector<uint32_t> types = player->m_pGamePlayer->m_AvailableUnits.Items();
  const bool tier2 = m_pAIPlayer->HasOption(eAIControlQueenType2), tier3 = m_pAIPlayer->HasOption(eAIControlQueenType3);
  for (CAIPlatoon* q : std::vector<CAIPlatoon*>(m_arrPlatoons)) {
    if (!(q->m_dwKinds & eQueen)) continue;
    if (!secondPass) {
      if (q->MemberCount() < 2) continue;
      for (ParamID t : types) {
        if (!IsQueenRecord(t) || t == q->m_DefaultUnit || AIQueenTypeOf(t) != q->m_DefaultUnit) continue;
        if (GetAIPlatoonByType(0, 0, t, -1, false, true)) continue;
        if (CAIPlatoon* n = BuildPlatoon(eQueen, 0, false)) n->m_DefaultUnit = t, n->m_nTemplNum = -1;
        break;
      }
      continue;
    }
    // Armed units are opened only from a queen platoon that is full and has no commands waiting,
    // so growing the queens and the orders already given go first.
    if (!q->IsFull() || !q->m_arrPlatoonCommands.empty()) continue;
    for (ParamID t : types) {
      if (IsQueenRecord(t) || !IsClassOf(static_cast<uint32_t>(GetParamInt(t, RV_CLASS_ID)), CLASS_UNIT) ||
          GetParamInt(t, RV_ACTIVE_WEAPON) == 0 || AIQueenTypeOf(t) != q->m_DefaultUnit)
        continue;
      const int32_t steps = AITransformationSteps(q->m_DefaultUnit, t);
      // Types one step away from the queen are open in any case. Two steps need the second option,
      // three or more need both: with the third option alone a type three steps away is still
      // passed over.
      if (steps >= kAIChainNone || (steps == 2 && !tier2) || (steps >= 3 && !(tier2 && tier3))) continue;
      if (GetAIPlatoonByType(0, 0, t, -1, false, true)) continue;
      // A type that the research manager finds no good use for is skipped, not counted as this
      // queen's new platoon; the search goes on with the next type.
      if (!m_pAIPlayer->m_pResearch || !m_pAIPlayer->m_pResearch->HasGoodAnswer(t)) continue;
      if (CAIPlatoon* n = BuildPlatoon(0, 0, false)) n->m_DefaultUnit = t, n->m_nTemplNum = -1;
      break;
    }
  }
}

// Tells how far a type is from being bred: 0 for races that do not breed, 1 for a queen type that
// already has a platoon, even an empty one, else the transformation steps from its queen. It is
// kAIFar if the type has no queen or the queen's platoon has no members.
int32_t CAIPlatoonCommander::GetQueenDistance(ParamID type) {
  using namespace ai_commander_plan;
  if (!IsRaceFlag8()) return 0;
  if (IsQueenRecord(type) && GetAIPlatoonByType(eQueen, 0, type, -1, false, true)) return 1;
  const ParamID q = AIQueenTypeOf(type);
  if (!q) return kAIFar;
  CAIPlatoon* p = GetAIPlatoonByType(eQueen, 0, q, -1, false, true);
  return p && !p->m_arrMembers.empty() ? AITransformationSteps(q, type) : kAIFar;
}

// --- planning ------------------------------------------------------------------------------

void CAIPlatoonCommander::StepAntiUnitPlanning() {
  if (!m_pAIPlayer->HasOption(eAIControlOn) ||
      !(m_pAIPlayer->HasOption(eAIControlAttack) || m_pAIPlayer->HasOption(eAIControlDefence)))
    return;
  if (m_pAIPlayer->m_pHarvest && m_pAIPlayer->m_pHarvest->m_bWorldResourcesFinished &&
      CountPlatoons(eUseOffense, 0, true, true) == 0)
    return;
  if (m_pAIPlayer->m_pResearch) m_pAIPlayer->m_pResearch->RebuildAntiUnitTable();
  // Clearing has to come before the planning: old records would make dead enemies look answered
  // and let their counts grow from step to step. With no main enemy the function ends after this,
  // and the platoons stand without targets but are not removed.
  for (CAIPlatoon* p : m_arrPlatoons) {
    p->ClearTargets();
    p->m_dwFlags &= ~eHasDefaultTargets;
  }
  CPlayer* enemy = MainEnemy();
  if (!enemy) return;
  int32_t cursor = -1;
  while (CStoreable* o = GetNextOwnObject(enemy, &cursor)) PlanAgainstEnemyObject(o, false);
  if (IsRaceFlag8()) {
    cursor = -1;
    while (CStoreable* o = GetNextOwnObject(enemy, &cursor)) PlanAgainstEnemyObject(o, true);
  }
  // Armed objects of other players at the base are planned against too.
  if (m_pAIPlayer->HasOption(eAIControlDefence))
    if (CStoreable* attacker = FindBaseAttacker()) {
      // A copy is taken because GetObjectsAround returns a list the commander reuses, and another
      // call during the planning would empty it. Objects of the main enemy are left out below
      // since the walk above has already counted them.
      const std::vector<CStoreable*> around = GetObjectsAround(nullptr, attacker->CellX(), attacker->CellY(), true);
      for (CStoreable* o : around) {
        CActive* a = dynamic_cast<CActive*>(o);
        if (a && a->m_pPlayer != enemy) PlanAgainstEnemyObject(o, false);
      }
    }
  PlanCapturePlatoon(enemy, CountHalls(GetPlayer()).halls > 0);
  // Reserve records come after the planning, because they are left out for an enemy that the
  // platoon already has as a default target.
  AddReserveTargets();
  const std::vector<CAIPlatoon*> platoons = m_arrPlatoons;
  for (CAIPlatoon* p : platoons) {
    if (!(p->m_dwFlags & eIsAntiPlatoon)) continue;
    if (!(p->m_dwFlags & (eHasDefaultTargets | eIsAttackUseless)) && !(p->m_dwKinds & eQueen) &&
        (p->m_dwKinds & eUseOffense)) {
      // An offence platoon that got no target stops being built and its hall orders are withdrawn,
      // but its members stay. It is removed below only when it is empty and no order is open that
      // would still deliver units to it.
      p->m_dwFlags |= eIsBuildFinished | eIsAttackUseless;
      m_pAIPlayer->RemoveOrders(eCommandAddObjectToProduction, p->GetID());
    }
    if ((p->m_dwFlags & eIsAttackUseless) && p->m_arrMembers.empty() &&
        m_pAIPlayer->CountProductionOrders(p->GetID(), 0, true) == 0)
      RemovePlatoon(p);
  }
}

// Every combat platoon learns which enemies its own chassis and weapon
// answer well, whatever its state: an attacking platoon has no default
// targets, and these reserve records let it take on what it meets there.
void CAIPlatoonCommander::AddReserveTargets() {
  if (!m_pAIPlayer->m_pResearch) return;
  const double minimum = m_pAIPlayer->m_pResearch->m_fAntiUnitMinRelation;
  for (const CAIAntiUnitEntry& e : m_pAIPlayer->m_pResearch->m_arrAntiUnits) {
    if (IsClassOf(static_cast<uint32_t>(GetParamInt(e.nChassis, RV_CLASS_ID)), 0x1002025)) continue;
    // An entry counts if the research manager selected it or if its relation lies above the
    // minimum; a relation equal to the minimum is not enough.
    if (!e.bSelected && !(e.Relation() > minimum)) continue;
    for (CAIPlatoon* p : m_arrPlatoons) {
      if (!p->IsCombat() || p->m_arrMembers.empty() || p->m_DefaultUnit != e.nChassis) continue;
      // The leader's weapon stands for the whole platoon. An entry for the same chassis with
      // another weapon is passed over, since its kill times would not hold for these units.
      CGameObject* w = p->Leader()->GetFirstCannon();
      if (!w || w->m_nParamID != e.nWeapon) continue;
      if ((p->m_dwFlags & eHasDefaultTargets) && p->HasTarget(e.pEnemy, e.nWeaponTable)) continue;
      p->AddTarget(e.pEnemy, e.nKillTicks, e.nKilledInTicks, e.nOnGround, true);
    }
  }
}

// Makes sure that some platoon answers this enemy object, and returns whether one does. It first
// looks for a platoon that already has such a target, then for one of the right chassis and design
// that is not attacking, and builds a new one last.
bool CAIPlatoonCommander::PlanAgainstEnemyObject(CStoreable* object, bool airPass) {
  CActive* a = dynamic_cast<CActive*>(object);
  if (!a) return false;
  // Without the attack option the commander only defends, so unarmed objects and buildings need no
  // answer: they do not come to the base.
  if (!m_pAIPlayer->HasOption(eAIControlAttack) && (!a->GetFirstCannon() || IsBuildingObject(a))) return false;
  if (IsBuildingObject(a) && !IsFinishedObject(a)) return false;
  const CAITargetRecord* rec = nullptr;
  if (CAIPlatoon* p = FindPlatoonWithTarget(object, false, false, false, airPass, &rec)) {
    // The count tells how many such objects there are. The second pass goes over the same objects
    // again, so one answered by a land platoon, which the first pass has counted, is not counted
    // twice.
    if (!(airPass && (p->m_dwKinds & eUnitLand))) const_cast<CAITargetRecord*>(rec)->nCount += 1;
    return true;
  }
  // The research manager's answer: a chassis, with a design of it when the
  // player makes designs. Without one: the type of the largest offence
  // platoon built from one, else the strongest armed unit the race has;
  // kill ticks from hit points.
  int32_t design = -1, kill = 0, killedIn = 0;
  ParamID chassis = m_pAIPlayer->m_pResearch
                        ? m_pAIPlayer->m_pResearch->ChooseAntiUnitDesign(object, airPass, &design, &kill, &killedIn)
                        : 0;
  if (!chassis) {
    int32_t most = 0;
    for (CAIPlatoon* q : m_arrPlatoons)
      if ((q->m_dwKinds & eUseOffense) && q->m_DefaultUnit && q->MemberCount() > most)
        most = q->MemberCount(), chassis = q->m_DefaultUnit;
    if (!chassis) chassis = SearchBestUnit(eUseOffense, 0);
    design = -1;
    // A rough guess in place of the research manager's figures: 450 hit points give 45 ticks, and
    // fewer than 10 are raised to 1, because a kill time below 1 has its own meaning in
    // ChooseAttackTarget. Both times are equal, so the fight counts as even.
    kill = killedIn = std::max(1, object->m_nHP / 10);
  }
  if (!chassis) return false;
  // Attacking platoons are passed over, so if the only platoon of this chassis is out fighting, a
  // second one is built for the new target.
  CAIPlatoon* p = GetAIPlatoonByType(eUseOffense, 0, chassis, design, false, false);
  if (!p) {
    CAIObjectType t;
    t.Classify(chassis);
    p = BuildPlatoon(t.m_dwKinds | eUseOffense | eUseDefense, t.m_dwAbilities, false);
    if (!p) return false;
    p->m_nTemplNum = design;
    p->m_DefaultUnit = chassis;
    p->m_dwFlags |= eIsAntiPlatoon;
    if (design >= 0) ++g_activity.nDesignPlatoons;
  }
  p->AddTarget(object, kill, killedIn, a->IsOnGround(), false);
  // The first flag keeps the platoon from being wound up at the end of the planning; clearing the
  // other lets a platoon that was held as built get units again.
  p->m_dwFlags |= eHasDefaultTargets;
  p->m_dwFlags &= ~eIsBuildFinished;
  return true;
}

// Looks for an armed enemy within 30 cells of the base position, then within 20 cells of the
// player's buildings and harvesters, and returns the first one found. Armed here includes the test
// that the weapon can be used now.
CStoreable* CAIPlatoonCommander::FindBaseAttacker() {
  int32_t bx = 0, by = 0;
  m_pAIPlayer->GetBasePosition(&bx, &by);
  if (CStoreable* e = FindEnemyNear(EnemyMask(), bx, by, 30, kAIFilterArmed, 0)) return e;
  std::vector<std::pair<int32_t, int32_t>> searched{{bx, by}};
  CPlayer* me = GetPlayer();
  const uint32_t since = m_pAIPlayer->GetTick() - static_cast<uint32_t>(m_pAIPlayer->m_nCycleLength);
  int32_t cursor = -1;
  while (CStoreable* o = GetNextOwnObject(me, &cursor)) {
    if (!IsBuildingObject(o) && !IsClassOf(o->GetClassID(), CLASS_HARVESTER)) continue;
    CActive* a = dynamic_cast<CActive*>(o);
    const bool hit = a && a->GetLastDamageTick() && a->GetLastDamageTick() >= since;
    bool near = false;
    // Spots within 5 cells of a searched one are passed over, since the two searches would cover
    // nearly the same ground. An object damaged within the last cycle is searched around in any
    // case, because its attacker may stand just outside the earlier circle.
    for (const auto& pt : searched) near = near || AIDistance(pt.first, pt.second, o->CellX(), o->CellY()) <= 5;
    if (!hit && near) continue;
    if (CStoreable* e = FindEnemyNear(EnemyMask(), o->CellX(), o->CellY(), 20, kAIFilterArmed, 0)) return e;
    searched.emplace_back(o->CellX(), o->CellY());
  }
  return nullptr;
}

void CAIPlatoonCommander::StepDefence() {
  if (!m_pAIPlayer->HasOption(eAIControlOn | eAIControlDefence)) return;
  CStoreable* attacker = FindBaseAttacker();
  if (!attacker) {
    m_bBaseUnderAttack = 0;
    return;
  }
  // A raid is an attacker a script has set on a target: the base holds its
  // attacks, and unless the race breeds its units, the platoons that do not
  // defend stop being built while it lasts.
  const CUnit* raider = dynamic_cast<const CUnit*>(attacker);
  if (raider && raider->GetScriptLink()) {
    // The orders are withdrawn only as the raid begins: in later steps the flag is already set. It
    // must therefore be set after this loop, not before.
    if (!m_bBaseUnderAttack && !IsRaceFlag8())
      for (CAIPlatoon* p : m_arrPlatoons)
        if (!(p->m_dwAbilities & eUseDefense)) m_pAIPlayer->RemovePlatoonProductionOrders(p->GetID());
    m_bBaseUnderAttack = 1;
  } else {
    m_bBaseUnderAttack = 0;
  }
  const std::vector<CStoreable*> around = GetObjectsAround(nullptr, attacker->CellX(), attacker->CellY(), true);
  for (CStoreable* e : around) {
    CAIPlatoon* p = GetBestPlatoonFor(eUseDefense, e, false);
    // A platoon that already attacks keeps its enemy, but one that covers an attack elsewhere is
    // called to the defence.
    if (p && p->m_nState != eStateAttackEnemy) {
      p->AttackEnemy(e);
      ++g_activity.nDefences;
    }
  }
}

// Starts one joint attack: it picks a target, finds a platoon that can lead, checks that the
// objects round the target are all answered, adds the supporting platoons, and then sends one to
// attack and the rest to cover it. Any failed check ends the step without an attack.
void CAIPlatoonCommander::StepAttack() {
  if (!m_pAIPlayer->HasOption(eAIControlOn | eAIControlAttack)) return;
  const int32_t now = Now();
  if (now - m_nLastAttackTime < m_nAttackDelay || now - m_nLastAttackCheckTime <= 14) return;
  // Set before the remaining checks, so a failed try also costs the wait: after a check at 100 the
  // next one comes at 115 at the earliest. The longer delay between attacks runs only from an
  // attack that was really started.
  m_nLastAttackCheckTime = now;
  if (CountPlatoons(eUseOffense, 0, true, false) == 0 || m_bBaseUnderAttack) return;
  CStoreable* target = ChooseAttackTarget();
  if (!target) return;
  // In this function the mark means that a platoon is not to be picked any more. Platoons already
  // attacking start with it, and old marks on the others are wiped.
  for (CAIPlatoon* p : m_arrPlatoons)
    p->m_dwFlags = p->IsAttacking() ? (p->m_dwFlags | eIsChecked) : (p->m_dwFlags & ~eIsChecked);
  CAIPlatoon* leader = FindPlatoonWithTarget(target, true, true, false, false);
  if (!leader) return;
  leader->m_dwFlags |= eIsChecked;
  std::vector<CAIPlatoon*> group{leader};
  CActive* ta = dynamic_cast<CActive*>(target);
  CPlayer* owner = ta ? dynamic_cast<CPlayer*>(ta->m_pPlayer) : nullptr;
  const std::vector<CStoreable*> around = GetObjectsAround(owner, target->CellX(), target->CellY(), false);
  for (CStoreable* o : around) {
    if (o == target) continue;
    bool held = false;
    for (auto it = m_arrPlatoons.rbegin(); it != m_arrPlatoons.rend(); ++it) {
      CAIPlatoon* p = *it;
      if (!p->FindTarget(o, true)) continue;
      held = true;
      if (p->IsFull() && !p->IsAttacking() && !(p->m_dwFlags & eIsChecked)) {
        p->m_dwFlags |= eIsChecked;
        group.push_back(p);
      }
    }
    // One object near the target that no platoon has an answer to calls the whole attack off. It
    // counts as answered even if the platoon that holds it is not full or is already fighting;
    // such a platoon just does not join.
    if (!held) return;
  }
  // The remaining platoons join without having to be full. Queens, special weapons and planes stay
  // behind even if they also carry an offence bit, as that test comes first.
  for (CAIPlatoon* p : m_arrPlatoons) {
    if ((p->m_dwFlags & eIsChecked) || p->m_arrMembers.empty() || (p->m_dwKinds & (eQueen | eSpecialWeapon | ePlane)))
      continue;
    if ((p->m_dwKinds & (eUseOffense | eSupplier | eRepairer | eRangeEfectUnit)) ||
        ((p->m_dwKinds & eUseDefense) && (p->m_dwAbilities & eAntiMissile)))
      group.push_back(p);
  }
  CAIPlatoon* first = group.front();
  // The first platoon in the group with a land member leads the attack. If the one chosen for the
  // target has none, it covers instead; if no platoon has one, it leads after all.
  for (CAIPlatoon* p : group)
    if (p->HasLandMember()) {
      first = p;
      break;
    }
  first->AttackEnemy(target);
  for (CAIPlatoon* p : group)
    if (p != first && !p->IsAttacking()) p->AttackCover(target);
  m_nLastAttackTime = now;
  ++g_activity.nAttacks;
  ++g_activity.nAttacksBy[m_pAIPlayer->GetPlayerNumber() & 15];
  if (owner && owner->m_pGamePlayer && !owner->m_pGamePlayer->m_bHuman && dynamic_cast<CAIPlayer*>(owner->GetBrain()))
    ++g_activity.nAttacksOnComputers;
}

// Rates an object as a target: a base value by its type, plus a share that grows with its damage.
// Dead objects and those with 1 hit point or less are worth 0, which also keeps the division at
// the end from a zero.
int32_t CAIPlatoonCommander::GetTargetValue(CStoreable* o) {
  if (!IsLiveObject(o) || o->m_nHP <= 1) return 0;
  CActive* a = dynamic_cast<CActive*>(o);
  int32_t base = 30;
  if (CBuilding* b = dynamic_cast<CBuilding*>(o)) {
    const int32_t k = b->GetBuildingKind();
    const int32_t type = b->RecordInt(BV_AI_TYPE);
    // The first match wins, so the kind of building goes before its gun: an armed power plant is
    // worth 70, not 50.
    base = k == BUILDING_KIND_FRAME                                               ? 90
           : k == BUILDING_KIND_MINE                                              ? 80
           : k == BUILDING_KIND_SPECIAL_WEAPON                                    ? 75
           : (k == BUILDING_KIND_POWER_PLANT || k == BUILDING_KIND_POWER_SOURCE)  ? 70
           : (type == AI_SINGLE_CONNECTOR || type == AI_MULTI_CONNECTOR)          ? 65
           : k == BUILDING_KIND_UNITS_EXIT                                        ? 60
           : b->GetFirstCannon()                                                  ? 50
           : (k == BUILDING_KIND_PRODUCTION_HALL || k == BUILDING_KIND_WALL_GATE) ? 40
                                                                                  : 20;
  } else if (IsClassOf(o->GetClassID(), CLASS_TRANSFORMATION_COPULA)) {
    base = 60;
  } else if (IsClassOf(o->GetClassID(), CLASS_HARVESTER)) {
    base = 80;
  } else if (IsClassOf(o->GetClassID(), CLASS_BUILD_ROBOT) || IsClassOf(o->GetClassID(), CLASS_SUPPLIER)) {
    base = 40;
  } else if (IsClassOf(o->GetClassID(), CLASS_TRANSPORTER)) {
    base = 10;
  } else if (IsClassOf(o->GetClassID(), CLASS_INFANTRY)) {
    // The tests by class come before the one for a weapon, so an armed soldier is worth 35 and
    // does not reach the 50 for armed objects.
    base = 35;
  } else if (a) {
    base = a->GetFirstCannon() ? 50 : 30;
  }
  // An undamaged object gets 30 on top, one with 100 of 400 hit points gets 120. A mine so damaged
  // comes to 80 + 120 = 200. The multiplication goes first, or the whole-number division would
  // lose the fraction.
  return base + o->GetMaxHP() * 30 / o->m_nHP;
}

// Groups the main enemy's objects into points, scores the surroundings of each, and picks a target
// near the best one. Weakly guarded, valuable and close places score high; the random part keeps
// the choice from being the same each time.
CStoreable* CAIPlatoonCommander::ChooseAttackTarget() {
  CPlayer* enemy = MainEnemy();
  if (!enemy) return nullptr;
  std::vector<std::pair<int32_t, int32_t>> points;
  CollectPointClusters(enemy, points, 6);
  const int32_t me = m_pAIPlayer->GetPlayerNumber();
  int32_t best = INT_MIN, bx = -1, by = -1;
  for (const auto& pt : points) {
    const std::vector<CStoreable*> around = GetObjectsAround(enemy, pt.first, pt.second, false);
    if (around.empty()) continue;
    // A unit of distance costs 10 and the random part reaches 199, so a point 20 units farther
    // cannot win by chance alone.
    int32_t score = AIRandom() % 200 - 10 * m_pAIPlayer->GetDistanceToPlayerStart(me, pt.first, pt.second);
    for (CStoreable* o : around) {
      if (o->CellX() == 0 || o->CellY() == 0) break;
      score += GetTargetValue(o);
      if (IsArmed(o)) {
        score -= 80;
        const CAITargetRecord* r = nullptr;
        FindPlatoonWithTarget(o, true, true, false, false, &r);
        // An armed object costs 80, and 1000 more unless a platoon holds a record that it does not
        // lose to. Killing in 40 ticks while being killed in 60 is good enough; with the times
        // swapped, or without a record, the 1000 is lost, which puts the place behind nearly any
        // other.
        if (!r || !(r->nKillTarget < 1 || r->nKillByTarget >= r->nKillTarget)) score -= 1000;
      }
    }
    if (score > best) best = score, bx = pt.first, by = pt.second;
  }
  // The best score starts at the lowest number, so points with negative scores can still win; bx
  // stays -1 only if there was no point with objects around it.
  if (bx < 0) return nullptr;
  int32_t sx = 0, sy = 0;
  m_pAIPlayer->GetBasePosition(&sx, &sy);
  // The point is shifted by 10 towards the own base, so the search that follows meets the enemy's
  // objects on the near side first.
  CAIPlatoon::MovePointToward(sx, sy, &bx, &by, 10);
  return ChooseTargetNear(bx, by, nullptr);
}

CStoreable* CAIPlatoonCommander::ChooseTargetNear(int32_t x, int32_t y, CAIPlatoon* platoon) {
  CStoreable* e = FindEnemyNear(EnemyMask(), x, y, 20, 0, 0);
  if (!e) return nullptr;
  const std::vector<CStoreable*> around = GetObjectsAround(nullptr, e->CellX(), e->CellY(), false);
  CStoreable *nearest = nullptr, *own = nullptr;
  int32_t dn = INT_MAX, dp = INT_MAX;
  for (CStoreable* o : around) {
    CGameObject* w = GetUsableWeapon(o, true);
    const bool held = platoon && platoon->FindTarget(o, true);
    if (!w && platoon && !held) continue;
    // An armed object counts as nearer by its range: at 12 cells with a range of 8 it comes to 4
    // and goes before an unarmed one at 6. So what can shoot first is chosen first.
    const int32_t d = AIDistance(x, y, o->CellX(), o->CellY()) - (w ? WeaponRange(w) : 0);
    if (d < dn) dn = d, nearest = o;
    if (held && d < dp) dp = d, own = o;
  }
  if (!own) return nearest;
  if (!m_pAIPlayer->HasOption(eAIControlSwitchTargets)) return own;
  // A target that the platoon holds but that cannot fight gives way to the nearest object, as long
  // as switching is allowed.
  return GetUsableWeapon(own, true) ? own : nearest;
}

// Ends all attacks at once when an attacking platoon has an armed enemy near it that no platoon
// holds as a target. The next planning can then find an answer to it.
void CAIPlatoonCommander::StepTargetSwitching() {
  if (!m_pAIPlayer->HasOption(eAIControlOn | eAIControlSwitchTargets) || m_bBaseUnderAttack) return;
  for (CAIPlatoon* p : m_arrPlatoons) {
    if (p->m_nState != eStateAttackEnemy && p->m_nState != eStateAttackCover) continue;
    int32_t x = 0, y = 0;
    p->GetCell(&x, &y);
    CStoreable* t = ChooseTargetNear(x, y, nullptr);
    if (!t || !IsArmed(t)) continue;
    // The planning step gives the main enemy's objects to platoons that are
    // not attacking, so a target any platoon holds is a known one; only an
    // armed object nobody planned against ends the attacks.
    bool held = false;
    for (CAIPlatoon* q : m_arrPlatoons) held = held || q->FindTarget(t, true);
    if (held) continue;
    for (CAIPlatoon* q : m_arrPlatoons)
      if (q->IsAttacking()) q->FinishAttack();
    return;
  }
}

// Tells whether an own building with a longer gun stands near enough to deal with this enemy. It
// compares the nearest such building with the nearest other own object, which the enemy could be
// after.
bool CAIPlatoonCommander::IsOutranged(CStoreable* enemy) {
  CActive* e = dynamic_cast<CActive*>(enemy);
  CGameObject* ew = e ? e->GetFirstCannon() : nullptr;
  if (!ew) return false;
  int32_t out = INT_MAX, plain = INT_MAX;
  int32_t cursor = -1;
  while (CStoreable* o = GetNextOwnObject(GetPlayer(), &cursor)) {
    const int32_t d = AIDistance(o->CellX(), o->CellY(), enemy->CellX(), enemy->CellY());
    CActive* a = dynamic_cast<CActive*>(o);
    CGameObject* w = a && IsBuildingObject(o) ? a->GetFirstCannon() : nullptr;
    if (w && WeaponRange(w) > WeaponRange(ew))
      out = std::min(out, d);
    else
      plain = std::min(plain, d);
  }
  // The building may be up to 4 cells farther away than the nearest other object: 12 against 8
  // passes, 12 against 6 does not. The test for INT_MAX must come first, since adding 5 to it
  // would overflow.
  return out < 20 && (plain == INT_MAX || out < plain + 5);
}

// --- patrols -------------------------------------------------------------------------------

void CAIPlatoonCommander::StepPatrolBase() {
  // At least 200 must pass between two base patrols. The time is set only when a platoon is sent,
  // so as long as none is free each step tries again.
  if (!m_pAIPlayer->HasOption(eAIControlOn | eAIControlSpy) || Now() - m_nLastBasePatrolTime <= 199) return;
  for (CAIPlatoon* p : m_arrPlatoons)
    if (!p->m_arrMembers.empty() && p->m_nState == eStateFree && (p->m_dwKinds & eUseSpyEnemy) &&
        !(p->m_dwKinds & ePlane)) {
      p->PatrolBase();
      m_nLastBasePatrolTime = Now();
      ++g_activity.nBasePatrols;
      return;
    }
}

void CAIPlatoonCommander::StepPatrolWorld() {
  if (!m_pAIPlayer->HasOption(eAIControlOn | eAIControlSpy) || Now() - m_nLastWorldPatrolTime <= 349) return;
  // Here planes may go too, unlike on the base patrol. StepPatrolBase runs first in the step and
  // so has the first pick of the free scouts.
  for (CAIPlatoon* p : m_arrPlatoons)
    if (!p->m_arrMembers.empty() && p->m_nState == eStateFree && (p->m_dwKinds & eUseSpyEnemy)) {
      p->PatrolWorld();
      m_nLastWorldPatrolTime = Now();
      ++g_activity.nWorldPatrols;
      return;
    }
}

// --- world searches ------------------------------------------------------------------------

CGameObject* CAIPlatoonCommander::GetUsableWeapon(CStoreable* object, bool withTest) {
  return GetUsableWeapon(dynamic_cast<CActive*>(object), withTest);
}

// Without the test this returns the weapon the object carries; with it, null unless the weapon can
// be used now. The object must be finished, have working electronics and not be out of ammunition.
CGameObject* CAIPlatoonCommander::GetUsableWeapon(CActive* a, bool withTest) {
  if (!a) return nullptr;
  CGameObject* w = a->GetFirstCannon();
  // An object without an ordinary weapon fights with its decoy launcher or
  // anti-missile weapon.
  if (!w) w = GetFirstSpecialWeapon(a);
  if (!withTest || !w) return w;
  if (!IsFinishedObject(a) || a->IsElectronicsDamaged()) return nullptr;
  int32_t cap = 0;
  const int32_t ammo = a->GetAmmo(&cap);
  // A capacity of 0 means that the object needs no ammunition, so its weapon is usable whatever
  // the amount. With a capacity of 20 and nothing left the answer is null.
  return cap > 0 && ammo <= 0 ? nullptr : w;
}

int32_t CAIPlatoonCommander::WeaponRange(CGameObject* weapon) {
  return weapon ? GetParamInt(weapon->m_nParamID, RV_CANNON_RANGE) : 0;
}

// Bit i stands for the player in slot i, the same layout that the searches take as their mask.
// Without a player or a world the loop does not run and the mask is 0, which finds nobody.
uint16_t CAIPlatoonCommander::EnemyMask() const {
  CPlayer* me = GetPlayer();
  CWorld* w = GetWorld();
  uint16_t mask = 0;
  for (int32_t i = 0; me && w && i < 16; ++i)
    if (w->m_arrPlayers[i] && w->m_arrPlayers[i] != me && me->IsEnemyPlayer(w->m_arrPlayers[i]))
      mask = static_cast<uint16_t>(mask | (1u << i));
  return mask;
}

CPlayer* CAIPlatoonCommander::MainEnemy() const {
  CWorld* w = GetWorld();
  CPlayer* me = GetPlayer();
  if (!w || !me) return nullptr;
  // The nearest active enemy by start position.
  CPlayer* best = nullptr;
  int32_t bestDistance = INT_MAX;
  for (int32_t i = 0; i < 16; ++i) {
    CPlayer* p = w->m_arrPlayers[i];
    if (!p || p == me || !m_pAIPlayer->IsActiveSlot(i) || !me->IsEnemyPlayer(p)) continue;
    const int32_t d = m_pAIPlayer->GetDistanceFromBase(i);
    // On equal distance the player with the lower number stays. With no active enemy the answer is
    // null, and callers must allow for that.
    if (d < bestDistance) bestDistance = d, best = p;
  }
  return best;
}

// Steps through the units and then the buildings, each from the end of its list. The cursor starts
// at -1: with 3 units and 2 buildings, 0 reads unit 2 and 3 reads building 1. The places are
// worked out from the sizes at each call, so changing the lists during a walk makes it skip or
// repeat objects.
CStoreable* CAIPlatoonCommander::GetNextOwnObject(CPlayer* player, int32_t* cursor) const {
  if (!player) return nullptr;
  const int32_t units = static_cast<int32_t>(player->m_arrUnits.size());
  const int32_t buildings = static_cast<int32_t>(player->m_arrBuildings.size());
  while (true) {
    const int32_t i = ++*cursor;
    if (i < units) {
      CActive* u = player->m_arrUnits[static_cast<size_t>(units - 1 - i)];
      // Units that are off the grid are passed over, as they have no cell to measure from;
      // buildings are returned without this test.
      if (IsOnGrid(u)) return u;
      continue;
    }
    if (i < units + buildings) return player->m_arrBuildings[static_cast<size_t>(units + buildings - 1 - i)];
    return nullptr;
  }
}

namespace {

// Calls f on each live object on the grid of the players in mask: players in
// number order, each one's units, then its buildings, in list order. The
// lists hold thousands of objects in a large game and a search reads a few
// fields of each: the objects some entries ahead are fetched into the cache
// while the ones in between are tested.
template <class F>
void ForLiveObjectsOf(CWorld* w, uint16_t mask, F f) {
  constexpr size_t kAhead = 8;
  for (int32_t i = 0; i < 16; ++i) {
    CPlayer* p = w->m_arrPlayers[i];
    if (!p || !(mask & (1u << i))) continue;
    for (auto* list : {&p->m_arrUnits, &p->m_arrBuildings}) {
      // The address and size of the list are read once, so f must not cause objects to be added to
      // or removed from it.
      CActive* const* items = list->data();
      const size_t n = list->size();
      // The loop below fetches from entry 8 onward, so the first 8 have to be fetched here.
      for (size_t k = 0; k < n && k < kAhead; ++k)
        if (items[k]) __builtin_prefetch(&items[k]->m_Pos);
      for (size_t k = 0; k < n; ++k) {
        if (k + kAhead < n)
          if (const CActive* ahead = items[k + kAhead]) {
            __builtin_prefetch(&ahead->m_nFlags);
            __builtin_prefetch(&ahead->m_Pos);
          }
        CActive* o = items[k];
        if (IsLiveObject(o) && IsOnGrid(o)) f(o);
      }
    }
  }
}

// Whether the object passes FindEnemyNear's weapon filter.
bool PassesEnemyFilter(CActive* o, uint32_t filter, uint32_t weaponFilter) {
  // The weapon filter has an effect only together with the armed filter. If both air and ground
  // are asked for, the weapon must be able to hit both.
  if (!(filter & kAIFilterArmed)) return true;
  CGameObject* wpn = CAIPlatoonCommander::GetUsableWeapon(o, true);
  if (!wpn) return false;
  const int32_t hits = GetParamInt(wpn->m_nParamID, RV_CANNON_TARGETS);
  if ((weaponFilter & kAIWeaponAir) && !(hits & WEAPON_HITS_AIR)) return false;
  if ((weaponFilter & kAIWeaponGround) && !(hits & WEAPON_HITS_GROUND)) return false;
  return true;
}

// The bit of an object's address in the candidates' filter (64 words).
inline uint32_t NearFilterBit(const void* p) {
  // The low 4 bits are dropped because they are mostly alike in aligned addresses. The product is
  // then shifted by 52, which leaves 12 bits: 0 to 4095, one for each bit of the 64 words. Two
  // objects may share a bit, so a set bit is only a hint.
  return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull >> 52);
}

}  // namespace

CStoreable* CAIPlatoonCommander::FindEnemyInLists(uint16_t mask, int32_t x, int32_t y, int32_t radius,
                                                  uint32_t filter, uint32_t weaponFilter) const {
  CWorld* w = GetWorld();
  if (!w) return nullptr;
  // Nearest first; players in number order break ties.
  CStoreable* best = nullptr;
  int32_t bestDistance = INT_MAX;
  ForLiveObjectsOf(w, mask, [&](CActive* o) {
    const int32_t d = AIDistance(x, y, o->CellX(), o->CellY());
    // Equal distance is refused too, so the earlier object in the walk keeps its place. The weapon
    // filter comes after this, since it costs more than comparing numbers.
    if (d > radius || d >= bestDistance) return;
    if (!PassesEnemyFilter(o, filter, weaponFilter)) return;
    best = o, bestDistance = d;
  });
  return best;
}

// The answer is the first object in the order of the walk over the lists
// (players in number order, each one's units, then its buildings) among the
// nearest that pass the filter. The objects that can be it lie on the grid
// in the blocks of the square round the point: those are read from the
// grid, and the walks over the lists then only compare addresses with
// theirs, reading no listed object that is not near.
CStoreable* CAIPlatoonCommander::FindEnemyNear(uint16_t mask, int32_t x, int32_t y, int32_t radius, uint32_t filter,
                                               uint32_t weaponFilter) const {
  CWorld* w = GetWorld();
  if (!w || radius < 0) return nullptr;
  const int32_t blocksX = w->GetBlocksX(), blocksY = w->GetBlocksY();
  if (blocksX <= 0 || blocksY <= 0) return nullptr;
  // An object is filed in the block of its cell (cells past the last whole
  // block in the last block); one within the radius lies in the square.
  auto blockOf = [](int64_t cell, int32_t blocks) {
    // Blocks are 4 cells wide: x = 10 with radius 5 covers cells 5 to 15 and so blocks 1 to 3. The
    // sums are made in 64 bits so that a very large radius does not overflow, and points outside
    // the map end up in the border blocks.
    return static_cast<int32_t>(std::clamp<int64_t>(cell >> 2, 0, blocks - 1));
  };
  const int32_t bx0 = blockOf(int64_t{x} - radius, blocksX), bx1 = blockOf(int64_t{x} + radius, blocksX);
  const int32_t by0 = blockOf(int64_t{y} - radius, blocksY), by1 = blockOf(int64_t{y} + radius, blocksY);
  const int64_t area = int64_t{bx1 - bx0 + 1} * (by1 - by0 + 1);
  // If the square covers more than a quarter of the map's blocks, walking the lists is used
  // instead. On 64 by 64 blocks, 1024 blocks still go through the grid. Both ways must give the
  // same answer.
  if (area * 4 > int64_t{blocksX} * blocksY) return FindEnemyInLists(mask, x, y, radius, filter, weaponFilter);

  // An object in a unit or building list of a player asked for has that
  // player's list bit: the near objects without any of them (the searcher's
  // own crowd, most often) can be none of those the walks below find.
  // A player without a bit (more than 16 exist) leaves the near objects
  // unfiltered.
  uint16_t listBits = 0;
  bool anyAsked = false, byList = true;
  for (int32_t i = 0; i < 16; ++i) {
    const CPlayer* p = w->m_arrPlayers[i];
    if (!p || !(mask & (1u << i))) continue;
    anyAsked = true;
    listBits |= p->GetListBit();
    byList = byList && p->GetListBit() != 0;
  }
  if (!anyAsked) return nullptr;
  std::vector<NearCandidate>& near = m_arrNearCandidates;
  // The buffer belongs to the commander and keeps its memory between searches. Because of that,
  // nothing called from here may start another such search on the same commander.
  near.clear();
  for (int32_t by = by0; by <= by1; ++by)
    for (int32_t bx = bx0; bx <= bx1; ++bx) {
      const CObjectBucket* bucket = w->GetBucket(bx, by);
      if (!bucket) continue;
      const CObjectOrder& order = bucket->Order();
      const uint32_t n = order.Size();
      for (uint32_t i = 0; i < n; ++i) {
        if (i + 4 < n) {
          __builtin_prefetch(&order.At(i + 4)->m_Pos);
          __builtin_prefetch(&order.At(i + 4)->m_nListedBy);
        }
        const CStoreable* o = order.At(i);
        if ((byList && !(o->m_nListedBy & listBits)) || !IsLiveObject(o) || !IsOnGrid(o)) continue;
        const int32_t d = AIDistance(x, y, o->CellX(), o->CellY());
        // Needed because the blocks form a square and reach past the radius at their edges.
        if (d > radius) continue;
        near.push_back({o, d});
      }
    }
  if (near.empty()) return nullptr;
  // The lists are walked for the nearest few first (every candidate as near
  // as the kFirst-th), then, when none of those is a listed one that passes,
  // for the others: each walk's set is sorted by address (which object is
  // which, not an order the answer depends on) and put in the bit filter.
  const std::less<const CStoreable*> before;
  auto byAddress = [&](const NearCandidate& a, const NearCandidate& b) { return before(a.object, b.object); };
  auto walk = [&](NearCandidate* first, NearCandidate* last) -> CStoreable* {
    std::sort(first, last, byAddress);
    int32_t nearestHere = INT_MAX;
    uint64_t* bits = m_arrNearFilter;
    std::fill(bits, bits + 64, 0);
    for (const NearCandidate* c = first; c != last; ++c) {
      const uint32_t b = NearFilterBit(c->object);
      bits[b >> 6] |= uint64_t{1} << (b & 63);
      nearestHere = std::min(nearestHere, c->distance);
    }
    CStoreable* best = nullptr;
    int32_t bestDistance = INT_MAX;
    for (int32_t i = 0; i < 16; ++i) {
      CPlayer* p = w->m_arrPlayers[i];
      if (!p || !(mask & (1u << i))) continue;
      for (auto* list : {&p->m_arrUnits, &p->m_arrBuildings}) {
        CActive* const* items = list->data();
        const size_t n = list->size();
        for (size_t k = 0; k < n; ++k) {
          CActive* o = items[k];
          // The cast gives the address under the same type as the one stored for the candidates;
          // for a class with several bases the two can differ, and then no object would be
          // recognised.
          const uint32_t b = NearFilterBit(static_cast<const CStoreable*>(o));
          if (!(bits[b >> 6] & (uint64_t{1} << (b & 63)))) continue;
          const NearCandidate* at = std::lower_bound(
              first, last, static_cast<const CStoreable*>(o),
              [&](const NearCandidate& c, const CStoreable* key) { return before(c.object, key); });
          // The bit was a hint, this is the proof: the address must really be among the
          // candidates. Equal distance is refused, so the first in the order of the lists wins.
          if (at == last || at->object != o || at->distance >= bestDistance) continue;
          if (!PassesEnemyFilter(o, filter, weaponFilter)) continue;
          best = o, bestDistance = at->distance;
          // The first in the lists' order as near as the nearest here.
          if (bestDistance == nearestHere) return best;
        }
      }
    }
    return best;
  };
  constexpr size_t kFirst = 16;
  NearCandidate* const all = near.data();
  NearCandidate* split = all + near.size();
  if (near.size() > kFirst) {
    std::nth_element(all, all + kFirst - 1, split,
                     [](const NearCandidate& a, const NearCandidate& b) { return a.distance < b.distance; });
    const int32_t limit = all[kFirst - 1].distance;
    // All candidates as near as the 16th go into the first group: if 20 lie within its distance,
    // the group has 20. Objects at equal distance are thus never split between the walks, and
    // whatever the first walk finds is nearer than anything in the second.
    split = std::partition(all, split, [&](const NearCandidate& c) { return c.distance <= limit; });
  }
  if (CStoreable* best = walk(all, split)) return best;
  return split == all + near.size() ? nullptr : walk(split, all + near.size());
}

// Collects the live objects of one player, or of all enemies when owner is null, that could act on
// the point. The result is a buffer that the next call overwrites, so a caller that goes on
// searching while it reads the list has to copy it.
std::vector<CStoreable*>& CAIPlatoonCommander::GetObjectsAround(CPlayer* owner, int32_t x, int32_t y,
                                                                bool armedOnly) {
  m_arrAround.clear();
  CWorld* w = GetWorld();
  if (!w) return m_arrAround;
  const uint16_t mask = owner ? static_cast<uint16_t>(1u << (owner->GetPlayerNumber() & 15)) : EnemyMask();
  ForLiveObjectsOf(w, mask, [&](CActive* o) {
    // The distance first: the weapon query is the dearer test.
    const int32_t d = AIDistance(x, y, o->CellX(), o->CellY());
    if (d > kSearchRadius) return;
    CGameObject* wpn = GetUsableWeapon(o, true);
    if (armedOnly && !wpn) return;
    // Armed buildings reach as far as their weapon, others as far as they see; units get 4 cells
    // more than their sight because they can move. A unit with sight 6 at distance 9 is included,
    // a building with the same sight and no weapon is not.
    const int32_t reach = IsBuildingObject(o) ? (wpn ? WeaponRange(wpn) : o->m_nSight) : o->m_nSight + 4;
    if (d <= reach) m_arrAround.push_back(o);
  });
  return m_arrAround;
}

// Takes down the positions once, so that many ArmedNear questions can be answered without walking
// the lists again. It must run before them, and the objects must still exist while they are asked;
// later moves are not seen.
void CAIPlatoonCommander::ReadNearTest(uint16_t mask) {
  m_arrNearTest.clear();
  CWorld* w = GetWorld();
  if (!w) return;
  ForLiveObjectsOf(w, mask, [&](CActive* o) { m_arrNearTest.push_back({o->CellX(), o->CellY(), o, -1}); });
}

bool CAIPlatoonCommander::ArmedNear(int32_t x, int32_t y, int32_t radius) {
  for (NearTestEntry& e : m_arrNearTest) {
    if (AIDistance(x, y, e.x, e.y) > radius) continue;
    // The weapon test is made when an object is first found in reach, and its result is kept: -1
    // is not tested yet, 0 unarmed, 1 armed.
    if (e.armed < 0) e.armed = GetUsableWeapon(e.object, true) ? 1 : 0;
    if (e.armed) return true;
  }
  return false;
}

// This also refills the buffer shared with GetObjectsAround, so a reference taken from there
// earlier shows the new objects.
int32_t CAIPlatoonCommander::CountObjectsAround(CPlayer* owner, int32_t x, int32_t y, bool armedOnly) {
  return static_cast<int32_t>(GetObjectsAround(owner, x, y, armedOnly).size());
}

// Thins the player's objects out to points: an object becomes a point unless one within the
// spacing already exists. With a spacing of 6, an object 5 cells from the first point is covered
// by it, one at 10 becomes a new point. The points depend on the order of the walk.
void CAIPlatoonCommander::CollectPointClusters(CPlayer* player, std::vector<std::pair<int32_t, int32_t>>& points,
                                               int32_t spacing) const {
  points.clear();
  int32_t cursor = -1;
  while (CStoreable* o = GetNextOwnObject(player, &cursor)) {
    const int32_t x = o->CellX(), y = o->CellY();
    if (x == 0 || y == 0) continue;
    bool near = false;
    for (const auto& pt : points) near = near || AIDistance(pt.first, pt.second, x, y) <= spacing;
    if (!near) points.emplace_back(x, y);
  }
}
