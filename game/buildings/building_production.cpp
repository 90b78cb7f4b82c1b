// Production: the group host's order queue, weapon upgrades, the halls' paid
// jobs and products set down or handed to an exit building, the production
// hall's and the refinery's kind handlers. The units exit's door and release
// are in building_units_exit.cpp, the research centre in building_research.cpp.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/Misc/error.h"
#include "game/buildings/building.h"
#include "game/buildings/building_kinds.h"
#include "game/buildings/buildings.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/object_creation.h"
#include "game/players/object_template.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/units/unit.h"
#include "game/world/world.h"

namespace building_production {

// A weapon upgrade takes 60 ticks; the owners have no upgrade price
// percentage of their own yet.
constexpr int32_t kUpgradeTicks = 60, kUpgradePricePercent = 100;
// Announcer event of the local owner.
constexpr int32_t kAnnounceUnitReady = 8;

// Running totals shared by the whole program: the finish paths below add to them, and
// GetProductionStatistics hands out a reference to this same object, so a caller can also change
// or reset them.
CBuildingProductionStatistics g_Products;

// The total counts the unit even without an owner. The per-player table has entries for numbers 0
// to 15, so an owner numbered 16, or none (-1), adds to the total alone.
void CountUnitMade(const CPlayer* owner) {
  g_Products.nUnits++;
  const int32_t n = owner ? owner->GetPlayerNumber() : -1;
  if (n >= 0 && n < 16) g_Products.nUnitsOf[n]++;
}

// Returns null for a missing owner, an owner without game data, a negative number or a number the
// owner has no template for. A design of -1 marks a product made from its record, so callers test
// the sign first and treat null for a design of 0 or more as a design that is gone.
const CObjectTemplate* Design(const CPlayer* owner, int32_t design) {
  return owner && owner->m_pGamePlayer && design >= 0 ? owner->m_pGamePlayer->FindUnitTemplate(design) : nullptr;
}

// The owner may produce the record: enabled for it and its researches done.
bool MayProduce(const CPlayer* owner, ParamID product) {
  // The record is looked up before its class is read; an id without a record may not be produced.
  if (!owner || !owner->m_pGamePlayer || !GetParamRecord(product)) return false;
  const CGamePlayer* g = owner->m_pGamePlayer;
  // Buildings and other products have separate enable lists, so the class decides which one is
  // asked.
  const bool enabled = IsClassOf(static_cast<uint32_t>(GetParamInt(product, RV_CLASS_ID)), CLASS_BUILDING)
                           ? g->IsBuildingEnabled(product)
                           : g->IsUnitEnabled(product);
  // Being enabled is not enough: a record whose researches are still open is refused too.
  return enabled && g->AreRecordResearchesDone(product);
}

}  // namespace building_production

using namespace building_production;
using building_kinds::OwnerOf;

// Builds the object but does not place it. The caller owns the returned reference and must release
// it. Null means that the design is gone or has no chassis, or that creation gave nothing. A
// product made from its record ignores the design path altogether.
CStoreable* CreateJobProduct(CBuilding* hall, ParamID record, int32_t design) {
  if (design < 0) return CreateObjectForPlayer(record, hall->m_pPlayer, -1, 0);
  const CObjectTemplate* d = Design(OwnerOf(hall), design);
  if (!d || !d->m_Chassis) return nullptr;
  return CreateObjectFromDesign(d->m_Chassis, d->Parts(), hall->m_pPlayer, -1);
}

namespace building_production {

// "production: design N made TankN with DesignCannonN, DesignKitN"; design
// -1 for a unit made from its record.
// The line names the building the unit left through (a hall, its garage
// door or a units exit).
void LogDesignUnit(const CActive* unit, int32_t design, const CBuilding* exit) {
  std::string parts;
  // Empty slots and parts without a named record are skipped. The separator depends on whether
  // text has been written yet, so " with " precedes the first named part even when slot 0 is
  // empty.
  for (int32_t i = 0; i < unit->m_Parts.GetSize(); ++i) {
    const CParamRecord* r = unit->m_Parts[i] ? unit->m_Parts[i]->m_pRecord : nullptr;
    if (!r || !r->GetName()) continue;
    parts += parts.empty() ? " with " : ", ";
    parts += r->GetName();
  }
  const char* chassis = unit->m_pRecord && unit->m_pRecord->GetName() ? unit->m_pRecord->GetName() : "?";
  const char* from = exit && exit->m_pRecord && exit->m_pRecord->GetName() ? exit->m_pRecord->GetName() : "?";
  LogWarning("production: design %d made %s%s from %s", design, chassis, parts.c_str(), from);
}

}  // namespace building_production

// Gives a new unit the orders stored with its design, in their stored order. A null unit, a design
// of -1 or a deleted design leaves the unit without them.
void RunDesignOrders(CBuilding* hall, CUnit* unit, int32_t design) {
  const CObjectTemplate* d = unit ? Design(OwnerOf(hall), design) : nullptr;
  if (!d) return;
  for (const auto& [type, param] : d->m_arrCommands) {
    if (type < eCommandFirstUnit || type > eCommandLastUnit) continue;  // unit-script orders only
    CCommand* order = new CCommand(static_cast<uint16_t>(type));
    if (!order) continue;
    order->m_nParam = param;
    unit->SetCommand(order, 0, 0, 0);
    // Drops the reference taken by new; from here the order lives on only if SetCommand kept one
    // of its own.
    order->Release();
  }
}

CBuildingProductionStatistics& GetProductionStatistics() { return building_production::g_Products; }

// The result is a single bit: CanTakeProductionOrder tests it against the hall's record flags, and
// DispatchProductionOrders picks its cursor by it. With a design, the product argument is ignored
// and the chassis decides.
int32_t CBuilding::GetProductCategory(ParamID product, int32_t design) const {
  if (design >= 0) {
    const CObjectTemplate* d = Design(OwnerOf(this), design);
    // A design that can't be found falls through to PRODUCT_VEHICLE, so callers check that the
    // design exists before relying on the category.
    return d && (GetParamInt(d->m_Chassis, RV_UNIT_ABILITY) & ABILITY_WINGED) ? PRODUCT_PLANE : PRODUCT_VEHICLE;
  }
  const uint32_t cls = static_cast<uint32_t>(GetParamInt(product, RV_CLASS_ID));
  if (IsClassOf(cls, CLASS_INFANTRY)) return PRODUCT_INFANTRY;
  // Reached after infantry is ruled out. What is no unit either becomes PRODUCT_NON_UNIT, and what
  // remains is split by the winged ability.
  if (!IsClassOf(cls, CLASS_UNIT)) return PRODUCT_NON_UNIT;
  return (GetParamInt(product, RV_UNIT_ABILITY) & ABILITY_WINGED) ? PRODUCT_PLANE : PRODUCT_VEHICLE;
}

// Fills in the price and time with the owner's percentages. With no owner, a missing design or an
// unknown record the cost object is left as the caller passed it.
void ComputeProductionCost(ParamID product, int32_t design, CPlayer* owner, CCostProgress* cost) {
  if (!owner) return;
  if (design >= 0) {
    const CObjectTemplate* d = Design(owner, design);
    if (!d) return;
    int32_t time = 0, costs[3] = {};
    d->GetCostAndTime(&time, costs);
    // A design is priced with the unit percentages; the building percentages apply solely to
    // records of a building class.
    cost->Setup(CCostProgress::KIND_OBJECT, time, costs, owner->m_nUnitTimePercent, owner->m_nUnitCostPercent);
    return;
  }
  if (!product || !GetParamRecord(product)) return;
  const bool building = IsClassOf(static_cast<uint32_t>(GetParamInt(product, RV_CLASS_ID)), CLASS_BUILDING);
  const int32_t costs[3] = {GetParamInt(product, RV_ACTIVE_COST0), GetParamInt(product, RV_ACTIVE_COST0 + 1),
                            GetParamInt(product, RV_ACTIVE_COST0 + 2)};
  cost->Setup(building ? CCostProgress::KIND_BUILDING : CCostProgress::KIND_OBJECT, GetParamInt(product, RV_ACTIVE_BUILD_TIME),
              costs, building ? owner->m_nBuildingTimePercent : owner->m_nUnitTimePercent,
              building ? owner->m_nBuildingCostPercent : owner->m_nUnitCostPercent);
}

// Adds an order to the queue and returns its number, or 0 when it is refused. The order waits here
// until DispatchProductionOrders turns it into a job of a hall, so nothing is built from the queue
// itself.
int32_t CBuilding::AddToProduction(ParamID product, int32_t design, int32_t front, int32_t repeat, uint16_t group,
                                   uint16_t extra) {
  CPlayer* owner = OwnerOf(this);
  // Orders are checked before any record value is read; a queue at its cap
  // takes no more (a flooding peer or script cannot grow it without bound).
  if (!owner || m_arrProductionQueue.GetCount() >= kMaxProductionOrders) return 0;
  // For a design the template must exist, otherwise the record must. The category and price code
  // below reads their values.
  if (design >= 0 ? !Design(owner, design) : !GetParamRecord(product)) return 0;
  CCostProgress cost;
  const int32_t category = GetProductCategory(product, design);
  if (category != 1 && product == 0) product = Design(owner, design)->m_Chassis;
  // With instant payment the full price is taken now, and the order is refused if the owner can't
  // pay. Otherwise the order carries an empty cost, and the price is worked out when it becomes a
  // job.
  if (owner->m_bInstantPayment) {
    ComputeProductionCost(product, design, owner, &cost);
    if (!owner->PayCostAtOnce(&cost)) return 0;
  }
  // A front order goes before the first order that is not itself a front order, so front orders
  // keep their own sequence. With the queue front, front, normal, a new front order lands at index
  // 2; without the flag it lands at index 3.
  int32_t at = m_arrProductionQueue.GetCount();
  if (front)
    for (int32_t i = 0; i < m_arrProductionQueue.GetCount(); ++i)
      if (!m_arrProductionQueue[i].m_nValue2) {
        at = i;
        break;
      }
  CProductionEntry order;
  // Jobs draw their numbers from the same owner counter, so an order and a job of one owner do not
  // share a number while the counter runs on.
  order.m_nQueueNumber = owner->m_nSpareCounter++;
  order.m_nProductKind = category;
  order.m_Product = product;
  order.m_nDesign = design;
  order.m_nValue1 = repeat;
  order.m_nValue2 = front;
  order.m_nWord1 = group;
  order.m_nWord2 = extra;
  order.m_nState = 0;
  order.m_Cost = cost;
  m_arrProductionQueue.InsertAt(at, order);
  return order.m_nQueueNumber;
}

// Sorts orders between production and the general dispatch. A null order counts as type 0 and goes
// to the general dispatch. For production orders the result 1 says that the order was handled, not
// that it succeeded: the results of AddToProduction, CancelProduction and StartWeaponUpgrade are
// dropped.
int32_t CBuilding::StartCommand(CCommand* order, int32_t immediate, int32_t extra) {
  const uint16_t type = order ? order->m_nType : 0;
  // Production and weapon-upgrade orders are the queues'; the rest go to
  // the building's order dispatch.
  if (type < eCommandAddObjectToProduction || type > eCommandCancelAllWeaponUpgrades || type == eCommandCurrentCannon)
    return StartBuildingOrder(order, extra);
  // Only a building on the map takes production orders.
  if (!(m_nFlags & OBJ_ON_GRID)) return 0;
  const uint16_t* v = order->m_nValues;
  switch (type) {
    case eCommandAddObjectToProduction:  // product, design, front, repeat, group (package), extra
      AddToProduction(order->m_ParamIDs[0], order->m_nParam, v[0] ? 1 : 0, v[1] ? 1 : 0, v[2], v[3]);
      break;
    case eCommandCancelProduction:
      CancelProduction(order->m_nParam);
      break;
    case eCommandSetRepeatFlag:
      SetRepeatFlag(order->m_nParam, v[0] ? 1 : 0);
      break;
    case eCommandUpgradeCannon:  // slot, upgrade, second upgrade
      StartWeaponUpgrade(order->m_nParam, order->m_ParamIDs[0], order->m_ParamIDs[1]);
      break;
    case eCommandCancelWeaponUpgrade:
      CancelWeaponUpgrade(order->m_nParam, order->m_ParamIDs[0]);
      break;
    default:  // 428
      CancelAllWeaponUpgrades();
      break;
  }
  return 1;
}

// --- weapon upgrades ----------------------------------------------------------------

namespace building_production {

// What an upgrade of the building reaches besides itself: the objects it
// carries, the units inside and its linked building unless that is in the
// owner's building list itself.
template <class F>
void EachHeldObject(CBuilding* b, F f) {
  // The objects are gathered before the callback runs, so an upgrade that changes the carried or
  // inside lists does not disturb the walk over them.
  std::vector<CActive*> held;
  for (const CObjectEntry& e : b->m_arrCarried)
    if (auto* a = dynamic_cast<CActive*>(e.m_Object.Get())) held.push_back(a);
  for (const CTaskOwnerEntry& e : b->m_arrInside)
    if (auto* a = dynamic_cast<CActive*>(e.m_Object.Get())) held.push_back(a);
  CBuilding* linked = b->GetLinkedBuilding();
  // A linked building in the owner's list gets the upgrade through that list; reaching it from
  // here as well would apply it twice.
  if (linked && !(linked->m_nFlags & BUILDING_COUNTED)) held.push_back(linked);
  for (CActive* a : held) f(a);
}

}  // namespace building_production

// Upgrades the building itself and what it holds, but returns the building's own result alone.
int32_t CBuilding::UpgradeCannons(ParamID missile) {
  const int32_t result = CActive::UpgradeCannons(missile);
  EachHeldObject(this, [&](CActive* a) { a->UpgradeCannons(missile); });
  const CPlayer* owner = Owner();
  if (owner && owner->m_pGamePlayer && GetBuildingKind() == BUILDING_KIND_LASER_WALL_POST && m_idSpecialWeapon) {
    const ParamID current = owner->m_pGamePlayer->GetUpgradedId3(m_idSpecialWeapon);
    // The special weapon of a laser wall post moves only to a higher id, so a lookup that gives 0
    // or the same id leaves it as it is.
    if (current > m_idSpecialWeapon) m_idSpecialWeapon = current;
  }
  return result;
}

// The record flag governs the building itself, not its contents: held objects receive the upgrade
// even when the building is excluded.
int32_t CBuilding::ApplyTemplateUpgrade(ParamID id) {
  if (RecordInt(BV_FLAGS) & BFLAG_TEMPLATE_UPGRADES) CActive::ApplyTemplateUpgrade(id);
  EachHeldObject(this, [&](CActive* a) { a->ApplyTemplateUpgrade(id); });
  return 0;
}

int32_t CBuilding::ApplyUpgrade(ParamID id) {
  const int32_t result = CActive::ApplyUpgrade(id);
  EachHeldObject(this, [&](CActive* a) { a->ApplyUpgrade(id); });
  return result;
}

// Adds up both records' prices for the three resources; an id of 0 or without a record adds
// nothing. Parts costing 300 and 200 of one resource give 500.
void GetObjectTypeCost(ParamID first, ParamID second, int32_t out[3]) {
  for (int32_t k = 0; k < 3; ++k) {
    // The sum is 64 bits wide and clamped afterwards, because two large 32-bit prices could
    // overflow an int.
    int64_t sum = 0;
    for (ParamID id : {first, second})
      if (id && GetParamRecord(id)) sum += GetParamInt(id, RV_PART_COST0 + k);
    out[k] = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
  }
}

// Bad input leaves the cost untouched: no owner, no upgrade at all, or a slot outside 0 to 3. One
// of the two upgrades may be 0.
void ComputeUpgradeCost(int32_t slot, ParamID upgrade, ParamID second, CPlayer* owner, CCostProgress* cost) {
  if (!owner || (!upgrade && !second) || slot < 0 || slot > 3) return;
  int32_t costs[3];
  GetObjectTypeCost(upgrade, second, costs);
  cost->Setup(CCostProgress::KIND_BUILDING, kUpgradeTicks, costs, 100, kUpgradePricePercent);
}

// Opens a paid job for one weapon slot and returns 1, or returns 0 with nothing charged. The
// checks come before the payment, so a refused order needs no refund.
int32_t CBuilding::StartWeaponUpgrade(int32_t slot, ParamID upgrade, ParamID second) {
  CPlayer* owner = OwnerOf(this);
  // The records are checked before any of their values is read.
  if (!owner || GetBuildingKind() == BUILDING_KIND_FOREIGN || (!upgrade && !second) || slot < 0 || slot > 3) return 0;
  if ((upgrade && !GetParamRecord(upgrade)) || (second && !GetParamRecord(second))) return 0;
  // A slot runs one upgrade at a time; the slot number serves as the job's key.
  for (const CPaidPartEntry& job : m_arrUpgradeJobs)
    if (job.m_nKey == slot) return 0;
  CPaidPartEntry job;
  ComputeUpgradeCost(slot, upgrade, second, owner, &job.m_Cost);
  if (owner->m_bInstantPayment && !owner->PayCostAtOnce(&job.m_Cost)) return 0;
  // Value 132 names the visual mounted at the slot while the upgrade runs:
  // it opens (phase 0), the upgrade is paid (1) and it folds away (2).
  job.m_nValue = 1;
  // Without a valid look record, or when the part can't be mounted, the job keeps phase 1 and goes
  // straight to being paid.
  const ParamID look = static_cast<ParamID>(RecordInt(BV_UPGRADE_LOOK));
  if (look && GetParamRecord(look))
    if (CGameObject* visual = CreateMountedPart(look, slot)) {
      visual->SetAnimationValue(CGameObject::GetLinkedParam(look, 0));
      job.m_Object.Set(visual);
      job.m_nValue = 0;
    }
  job.m_nKey = slot;
  job.m_Part = upgrade;
  job.m_Second = second;
  m_arrUpgradeJobs.Add(job);
  m_nFlags |= BUILDING_REFRESH;
  return 1;
}

// An upgrade of 0 matches whatever runs at the slot; otherwise the job's first upgrade must match
// too. The index advances only past jobs that stay, since RemoveAt moves the next one into the
// freed place.
void CBuilding::CancelWeaponUpgrade(int32_t slot, ParamID upgrade) {
  CPlayer* owner = OwnerOf(this);
  for (int32_t i = 0; i < m_arrUpgradeJobs.GetCount();) {
    const CPaidPartEntry& job = m_arrUpgradeJobs[i];
    if (job.m_nKey != slot || (upgrade && job.m_Part != upgrade)) {
      ++i;
      continue;
    }
    // Gives back what was paid so far, not the full price: a job with 120 of 400 paid returns 120.
    if (owner)
      for (int32_t k = 0; k < 3; ++k) owner->StoreResource(nullptr, k, job.m_Cost.m_nPaid[k], 0);
    // The visual must go before the job is removed, because it is found through the job's index
    // and its reference is held in that entry.
    DropUpgradeVisual(i);
    m_arrUpgradeJobs.RemoveAt(i);
  }
  m_nFlags |= BUILDING_REFRESH;
}

// Takes the visual off the building and clears the job's reference. The job itself stays in the
// list, so the caller removes it. A job without a visual passes through unharmed.
void CBuilding::DropUpgradeVisual(int32_t job) {
  CPaidPartEntry& e = m_arrUpgradeJobs[job];
  if (auto* visual = dynamic_cast<CGameObject*>(e.m_Object.Get())) DetachPart(visual);
  e.m_Object.Set(nullptr);
}

void CBuilding::CancelAllWeaponUpgrades() {
  CPlayer* owner = OwnerOf(this);
  for (int32_t i = 0; i < m_arrUpgradeJobs.GetCount(); ++i) {
    if (owner)
      for (int32_t k = 0; k < 3; ++k) owner->StoreResource(nullptr, k, m_arrUpgradeJobs[i].m_Cost.m_nPaid[k], 0);
    DropUpgradeVisual(i);
  }
  // The list is emptied after the loop, so the indexes passed to DropUpgradeVisual stay valid
  // during it.
  m_arrUpgradeJobs.RemoveAll();
  m_nFlags |= BUILDING_REFRESH;
}

// Looks among this building's running jobs first, then in its queue, and returns false when the
// number is in neither. Jobs of group members are not searched.
bool CBuilding::CancelProduction(int32_t serial) {
  CPlayer* owner = OwnerOf(this);
  for (int32_t i = 0; i < m_arrInProduction.GetCount(); ++i) {
    if (m_arrInProduction[i].m_nQueueNumber != serial) continue;
    // Copied because RemoveAt ends the life of the entry, and the refund below still needs the
    // paid amounts.
    const CCostProgress cost = m_arrInProduction[i].m_Cost;
    m_arrInProduction.RemoveAt(i);
    if (owner) {
      for (int32_t k = 0; k < 3; ++k) owner->StoreResource(nullptr, k, cost.m_nPaid[k], 0);
      // The unit limit is counted again after the removal, so that the cancelled job no longer
      // takes up room. The dispatch that follows can then fill the free place from the queue,
      // which the host keeps when there is one.
      owner->CountUnitsAgainstLimit(nullptr);
    }
    (m_pHost ? m_pHost : this)->DispatchProductionOrders();
    return true;
  }
  for (int32_t i = 0; i < m_arrProductionQueue.GetCount(); ++i) {
    if (m_arrProductionQueue[i].m_nQueueNumber != serial) continue;
    const CCostProgress cost = m_arrProductionQueue[i].m_Cost;
    m_arrProductionQueue.RemoveAt(i);
    // A queued order has been charged only under instant payment. Otherwise payment starts once it
    // is a job, and there is nothing to return.
    if (owner && owner->m_bInstantPayment)
      for (int32_t k = 0; k < 3; ++k) owner->StoreResource(nullptr, k, cost.m_nPaid[k], 0);
    return true;
  }
  return false;
}

// Brings running jobs in line with a changed design. Orders still queued are left alone: they are
// priced when they become jobs, or keep the cost they paid under instant payment.
void CBuilding::UpdateJobCostsForDesign(int32_t design) {
  CPlayer* owner = OwnerOf(this);
  const CObjectTemplate* d = Design(owner, design);
  // This also covers a missing owner, for which Design returns null, so the owner can be used
  // freely below.
  if (!d) return;
  int32_t time = 0, costs[3] = {};
  d->GetCostAndTime(&time, costs);
  const bool instant = owner->m_bInstantPayment != 0;
  for (CSecondaryProductionEntry& job : m_arrInProduction) {
    if (job.m_nDesign != design) continue;
    CCostProgress& c = job.m_Cost;
    c.Reprice(time, costs, instant ? 1 : 0);
    // A cheaper design returns the surplus. With 500 paid and 350 now required, 150 goes back and
    // the paid amount drops to 350, so a later cancel can't refund the same 150 again.
    for (int32_t k = 0; k < 3; ++k)
      if (c.m_nPaid[k] > c.m_nRequired[k]) {
        owner->StoreResource(nullptr, k, c.m_nPaid[k] - c.m_nRequired[k], 0);
        c.m_nPaid[k] = c.m_nRequired[k];
      }
    if (!instant) c.Recompute(0);
  }
}

namespace building_production {

// Cancels (with refunds) every job and order the test picks.
template <class Match>
void CancelMatching(CBuilding* b, Match match) {
  // The numbers are collected first, because CancelProduction removes entries and may dispatch
  // orders, which would upset a walk over either list.
  std::vector<int32_t> serials;
  for (const CSecondaryProductionEntry& job : b->m_arrInProduction)
    if (match(job.m_Product, job.m_nDesign)) serials.push_back(job.m_nQueueNumber);
  for (const CProductionEntry& order : b->m_arrProductionQueue)
    if (match(order.m_Product, order.m_nDesign)) serials.push_back(order.m_nQueueNumber);
  for (int32_t serial : serials) b->CancelProduction(serial);
}

}  // namespace building_production

void CBuilding::RemoveDesignFromProduction(int32_t design) {
  // Products made from their record carry design -1, so letting a negative number through would
  // cancel those jobs and orders.
  if (design < 0) return;
  CancelMatching(this, [&](ParamID, int32_t d) { return d == design; });
}

void CBuilding::RemoveTypeFromProduction(ParamID type) {
  const CPlayer* owner = OwnerOf(this);
  // Bits 16 to 30 of the id name the table; the low 16 bits and the top bit are ignored. Type
  // 0x00050003 gives 5, so product 0x00050007 matches as well.
  const uint32_t table = (type >> 16) & 0x7FFF;
  CancelMatching(this, [&](ParamID product, int32_t d) {
    // A design job is judged by whether its design still exists, not by its table. The design must
    // therefore be deleted before this call if its jobs are to go.
    return d >= 0 ? Design(owner, d) == nullptr : ((product >> 16) & 0x7FFF) == table;
  });
}

// Searches the queue, then this building's jobs, then those of the attached members, and stops at
// the first match. An unknown number changes nothing.
void CBuilding::SetRepeatFlag(int32_t serial, int32_t value) {
  for (CProductionEntry& e : m_arrProductionQueue)
    if (e.m_nQueueNumber == serial) {
      e.m_nValue1 = value;
      return;
    }
  auto jobs = [&](CBuilding* b) {
    for (CSecondaryProductionEntry& e : b->m_arrInProduction)
      if (e.m_nQueueNumber == serial) {
        e.m_nValue = value;
        return true;
      }
    return false;
  };
  if (jobs(this)) return;
  for (CBuilding* member : m_arrAttached)
    if (member && jobs(member)) return;
}

// Counts running unit jobs, the figure held against BV_MAX_JOBS. Non-unit jobs are left out, as
// they have their own limit of one in CanTakeProductionOrder.
int32_t CBuilding::CountQueuedJobs() const {
  int32_t n = 0;
  for (const CSecondaryProductionEntry& e : m_arrInProduction)
    if (e.m_nProductKind != PRODUCT_NON_UNIT) ++n;
  return n;
}

// Tells whether this hall can start the product now. Most refusals are silent; notify becomes 1
// only when the owner may not produce the record, a state that waiting for a free place would not
// cure.
int32_t CBuilding::CanTakeProductionOrder(ParamID product, int32_t design, int32_t* notify) {
  *notify = 0;
  CPlayer* owner = OwnerOf(this);
  if (!owner) return 0;
  const int32_t category = GetProductCategory(product, design);
  if (!(RecordInt(BV_FLAGS) & category)) return 0;
  if (!IsOperational()) return 0;
  if (category != PRODUCT_NON_UNIT) {
    // Units share the hall's job limit: with a limit of 3, three running unit jobs refuse a
    // fourth, while a non-unit job beside them takes no place.
    if (CountQueuedJobs() >= RecordInt(BV_MAX_JOBS)) return 0;
    // An airfield takes planes by design only, while they find parking room.
    if ((category & PRODUCT_PLANE) && IsAirfield() && !HasParkingRoomForDesign(design)) return 0;
  } else {
    for (const CSecondaryProductionEntry& e : m_arrInProduction)
      if (e.m_nProductKind == PRODUCT_NON_UNIT) return 0;
  }
  // A design is judged by its chassis record; a design that is gone gives 0.
  const ParamID record = design >= 0 ? (Design(owner, design) ? Design(owner, design)->m_Chassis : 0) : product;
  if (!MayProduce(owner, record)) {
    *notify = 1;
    return 0;
  }
  return 1;
}

// Adds up the prices of the unit jobs running in a building, seen from the given player, who also
// supplies the designs. Null arguments or an object that is no building give 0.
int32_t QueuedUnitPrice(CActive* object, CPlayer* player) {
  const CBuilding* building = dynamic_cast<const CBuilding*>(object);
  if (!building || !player) return 0;
  const CPlayerServices& s = GetPlayerServices();
  int32_t sum = 0;
  for (const CSecondaryProductionEntry& job : building->m_arrInProduction) {
    if (job.m_nDesign >= 0) {
      const CObjectTemplate* design = Design(player, job.m_nDesign);
      // Without a price service each such job counts as 1, so the sum becomes a plain count of
      // units.
      if (design) sum += s.designPrice ? s.designPrice(*design, player, 1) : 1;
    } else if (IsClassOf(static_cast<uint32_t>(GetParamInt(job.m_Product, RV_CLASS_ID)), CLASS_UNIT)) {
      CObjectTemplate design;
      // A unit made from its record has no stored design, so a temporary one is filled in from the
      // player's data to be priced the same way.
      design.SetFromPlayer(job.m_Product, player->m_pGamePlayer);
      sum += s.designPrice ? s.designPrice(design, player, 1) : 1;
    }
  }
  return sum;
}

// Turns a queued order into a running job of this hall. The order stays in the queue, and the
// caller must remove it, or it would be produced twice.
void CBuilding::EnqueueProductionJob(const CProductionEntry& order) {
  CPlayer* owner = OwnerOf(this);
  if (!owner) return;
  if (order.m_nDesign >= 0 ? !Design(owner, order.m_nDesign) : order.m_Product == 0) return;
  CSecondaryProductionEntry job;
  // Under instant payment the cost was already paid with the order and moves along with it;
  // computing it anew would lose the paid amounts.
  if (owner->m_bInstantPayment)
    job.m_Cost = order.m_Cost;
  else
    ComputeProductionCost(order.m_Product, order.m_nDesign, owner, &job.m_Cost);
  // The job takes a fresh number, so the one AddToProduction returned no longer finds it.
  job.m_nQueueNumber = owner->m_nSpareCounter++;
  job.m_nProductKind = GetProductCategory(order.m_Product, order.m_nDesign);
  job.m_Product = order.m_Product;
  job.m_nDesign = order.m_nDesign;
  // The repeat flag travels with the job and is read again when the job finishes.
  job.m_nValue = order.m_nValue1;
  job.m_nWord1 = order.m_nWord1;
  job.m_nWord2 = order.m_nWord2;
  m_arrInProduction.Add(job);
  owner->CountUnitsAgainstLimit(nullptr);
}

// Hands queued orders to the halls of the group, oldest place first. An order that finds no hall
// stays queued for a later call, and orders behind it are still tried.
void CBuilding::DispatchProductionOrders() {
  if (m_arrProductionQueue.IsEmpty()) return;
  CPlayer* owner = OwnerOf(this);
  // Candidates: the building itself, then its group members (a scratch list
  // kept between calls: no allocation per tick).
  static std::vector<CBuilding*> halls;
  // The list is shared by calls on different buildings, so nothing reached from the loop below may
  // call this method again.
  halls.clear();
  auto consider = [&](CBuilding* b) {
    if (b && b->GetBuildingKind() != BUILDING_KIND_FOREIGN && b->RecordKind() == BUILDING_KIND_PRODUCTION_HALL)
      halls.push_back(b);
  };
  consider(this);
  for (CBuilding* member : m_arrAttached) consider(member);
  // One cursor for non-units, infantry, planes and other units.
  size_t cursor[4] = {0, 0, 0, 0};
  for (int32_t i = 0; i < m_arrProductionQueue.GetCount();) {
    CProductionEntry& order = m_arrProductionQueue[i];
    // An order whose design is missing is passed over without moving a cursor.
    if (order.m_nDesign >= 0 && !Design(owner, order.m_nDesign)) {
      ++i;
      continue;
    }
    const int32_t category = GetProductCategory(order.m_Product, order.m_nDesign);
    // Cursors move forward only. If two halls have one free place each, the first vehicle goes to
    // hall 0; the second is refused there, moves the cursor and goes to hall 1; the third moves it
    // past the end, and later vehicles ask no hall in this call.
    size_t& c = cursor[category == 8 ? 0 : category == 2 ? 1 : category == 4 ? 2 : 3];
    bool taken = false;
    while (c < halls.size()) {
      int32_t notify = 0;
      if (halls[c]->CanTakeProductionOrder(order.m_Product, order.m_nDesign, &notify)) {
        halls[c]->EnqueueProductionJob(order);
        taken = true;
        break;
      }
      // The order's state remembers that the owner was told, so a blocked order is reported once
      // and not on each dispatch.
      if (notify && !order.m_nState) {
        order.m_nState = 1;
        if (owner) owner->NotifyProductionBlocked(this);
      }
      ++c;
    }
    if (taken)
      m_arrProductionQueue.RemoveAt(i);
    else
      ++i;
  }
  // Cleared again so that no building pointers outlive the call in the static list.
  halls.clear();
}

// Advances each running job by one step: unpaid jobs ask for payment, paid ones run their time,
// and done ones try to deliver. With a duration of 60 and progress at 0, a paid job takes 60 steps
// to fill up, one more to be marked done, and is delivered in the next at the earliest.
void CBuilding::StepProductionJobs() {
  CPlayer* owner = OwnerOf(this);
  bool finished = false;
  for (int32_t i = 0; i < m_arrInProduction.GetCount();) {
    CSecondaryProductionEntry& job = m_arrInProduction[i];
    if (!job.m_Cost.m_nDone) {
      // A job with nothing left to pay runs its time one a tick.
      const CCostProgress& c = job.m_Cost;
      if (c.m_nPaid[0] >= c.m_nRequired[0] && c.m_nPaid[1] >= c.m_nRequired[1] && c.m_nPaid[2] >= c.m_nRequired[2]) {
        if (job.m_Cost.m_nProgress < job.m_Cost.m_nDuration)
          ++job.m_Cost.m_nProgress;
        else
          job.m_Cost.m_nDone = 1;
      } else if (owner) {
        owner->RequestPayment(this, &job.m_Cost);
      }
      ++i;
      continue;
    }
    // A product that can't be delivered keeps its done job, and delivery is tried again in the
    // next step.
    if (!FinishProductionJob(job)) {
      ++i;
      continue;
    }
    // The copy is needed because RemoveAt invalidates the reference, while the repeat below still
    // reads the job.
    const CSecondaryProductionEntry done = job;
    m_arrInProduction.RemoveAt(i);
    finished = true;
    // A repeating product goes back through the host's queue as a new order with its repeat flag
    // set. Under instant payment it is charged again, and the series ends if the owner can't pay.
    if (done.m_nValue)
      (m_pHost ? m_pHost : this)->AddToProduction(done.m_Product, done.m_nDesign, 0, 1, done.m_nWord1, done.m_nWord2);
    if (owner) owner->CountUnitsAgainstLimit(nullptr);
  }
  // The dispatch waits until the loop is over, since it can add jobs to the very list being
  // walked.
  if (finished) (m_pHost ? m_pHost : this)->DispatchProductionOrders();
}

// Delivers one done job and returns 1, or returns 0 to keep it waiting. Buildings are set down on
// a nearby cell, planes at an airfield are parked, and other products leave through an exit
// building.
int32_t CBuilding::FinishProductionJob(CSecondaryProductionEntry& job) {
  CPlayer* owner = OwnerOf(this);
  CWorld* world = dynamic_cast<CWorld*>(m_pWorld);
  if (!world) return 0;
  if (IsClassOf(static_cast<uint32_t>(GetParamInt(job.m_Product, RV_CLASS_ID)), CLASS_BUILDING)) {
    CStoreable* made = CreateObjectForPlayer(job.m_Product, m_pPlayer, -1, 0);
    CBuilding* b = dynamic_cast<CBuilding*>(made);
    if (!b) {
      if (made) made->Release();
      return 0;
    }
    b->SetSeenMask(m_nSeenBy);
    // The world is set for the placement test and taken away again before CreatePosition, or after
    // the search if no cell was found.
    b->m_pWorld = world;
    const int32_t cx = CellX(), cy = CellY();
    bool placed = false;
    auto tryCell = [&](int32_t x, int32_t y) {
      int32_t h = 0;
      if (placed || !b->CanBePlacedAt(x, y, 0, &h, nullptr, 1, 1, 1, 0)) return;
      b->m_pWorld = nullptr;
      // A cell is 256 position units wide and 128 more gives its centre: cell 10 becomes 2688. The
      // height is raised to at least 0 because the field is unsigned.
      b->CreatePosition(world, CPosition{static_cast<uint16_t>(x * 256 + 128), static_cast<uint16_t>(y * 256 + 128),
                                         static_cast<uint16_t>(std::max(h, 0))},
                        CDirection(), 0, 0, 0);
      placed = true;
    };
    // Searches square rings outward from 2 to 30 cells away, two cells at a time, so a nearer ring
    // wins. For a hall at cell 50 the first ring spans 48 to 52.
    for (int32_t k = 2; k <= 30 && !placed; k += 2) {
      for (int32_t x = cx - k; x <= cx + k && !placed; x += 2) {
        tryCell(x, cy - k);
        tryCell(x, cy + k);
      }
      for (int32_t y = cy - k; y <= cy + k && !placed; y += 2) {
        tryCell(cx - k, y);
        tryCell(cx + k, y);
      }
    }
    if (!placed) b->m_pWorld = nullptr;
    // Drops the creation reference on both paths; a building that found no place is created anew
    // on the next try.
    b->Release();
    // A building that finds no place keeps its job waiting.
    if (!placed) return 0;
    g_Products.nBuildings++;
    return 1;
  }
  ParamID product = job.m_Product;
  if (job.m_nDesign >= 0) {
    const CObjectTemplate* d = Design(owner, job.m_nDesign);
    if (!d) return 0;
    product = d->m_Chassis;
  }
  // A plane made at an airfield waits on one of its slots for the launch.
  if (IsAirfield() && IsClassOf(static_cast<uint32_t>(GetParamInt(product, RV_CLASS_ID)), CLASS_PLANE)) {
    if (!ParkNewPlane(product, job)) return 0;
    CountUnitMade(owner);
    PlayAnnouncement(kAnnounceUnitReady, m_Pos, this);
    return 1;
  }
  CBuilding* exit = FindExitBuilding(this);
  // The exit is looked for before the unit is made, so a hall without one does not build and
  // discard a unit each step.
  if (!exit) return 0;
  CStoreable* made = CreateJobProduct(this, product, job.m_nDesign);
  CActive* unit = dynamic_cast<CActive*>(made);
  if (!unit) {
    if (made) made->Release();
    return 0;
  }
  unit->SetSeenMask(m_nSeenBy);
  // The group word names the computer player's platoon the unit was ordered
  // for: it joins that platoon when it joins its owner.
  if (job.m_nWord1 > 0) unit->m_nPlatoonValue = job.m_nWord1;
  CPosition destination;
  destination.x = job.m_Position.x, destination.y = job.m_Position.y, destination.z = job.m_Position.z;
  // The destination is zero unless order 443 stored one in the job.
  const int32_t released = exit->ReleaseUnit(unit, destination);
  if (released) {
    CUnit* u = dynamic_cast<CUnit*>(unit);
    if (owner) owner->CountNewUnit(unit, u && u->GetCrew());
    // The design's orders are given before the rally move below, and only to a unit that really
    // left.
    RunDesignOrders(this, u, job.m_nDesign);
    LogDesignUnit(unit, job.m_nDesign, exit);
    // A rally point kept by order 443: the unit drives there.
    if (u && (destination.x || destination.y)) {
      if (CCommand* move = new CCommand(eCommandMove)) {
        move->m_nValues[0] = destination.x;
        move->m_nValues[1] = destination.y;
        move->m_nValues[2] = destination.z;
        u->SetCommand(move, 0, 0, 0);
        move->Release();
      }
    }
  }
  unit->Release();
  // A unit its exit could not release keeps the job waiting with its cost.
  if (!released) return 0;
  // Statistics and the announcement come after the release is certain; a waiting job would
  // otherwise be counted on each try.
  CountUnitMade(owner);
  exit->PlayAnnouncement(kAnnounceUnitReady, exit->m_Pos, exit);
  return 1;
}

// Handles the order that sets where a job's unit should go; the rest, including this order on a
// jammed building unless the block is ignored, go to SetBuildingOrder.
int32_t CBuilding::SetCommand(CCommand* order, int32_t respond, int32_t ignoreBlock, int32_t replaceLast) {
  if (!order || order->m_nType != eCommandSetJobDestination || (!ignoreBlock && IsJammed()))
    return SetBuildingOrder(order, respond, ignoreBlock);
  CWorld* world = dynamic_cast<CWorld*>(m_pWorld);
  const int32_t x = order->m_nValues[0], y = order->m_nValues[1];
  // The coordinates are unsigned words, so checking the upper bound is enough. Shifting by 8 gives
  // the cell: 2688 is cell 10.
  if (world && (x >> 8) < world->m_nWidth && (y >> 8) < world->m_nHeight)
    for (int32_t i = 0; i < m_arrInProduction.GetCount(); ++i) {
      CSecondaryProductionEntry& job = m_arrInProduction[i];
      if (job.m_nQueueNumber != order->m_nParam) continue;
      job.m_Position.x = static_cast<uint16_t>(x);
      job.m_Position.y = static_cast<uint16_t>(y);
      // A negative surface height would wrap in the unsigned field, -5 becoming 65531, so it is
      // raised to 0.
      job.m_Position.z = static_cast<uint16_t>(std::max(world->GetSurfaceHeight(x, y), 0));
      break;
    }
  // The order is ended even when no job matched or the point lies off the map.
  EndCommand(order);
  return 1;
}

// A delivery station (both delivery bits) shows work while deliveries keep
// its work countdown above 0; any other hall while it has jobs.
bool CBuilding::HallWorking() {
  // Asking has a side effect for a delivery station: each true answer uses up one tick of the
  // countdown, so this should be called once per step.
  if (!ShowsWorkAfterDeliveries()) return !m_arrInProduction.IsEmpty();
  if (m_nWorkTicks <= 0) return false;
  --m_nWorkTicks;
  return true;
}

// One step of a production hall. Airfields have their own step; halls with an exit point also run
// the door through StepUnitsExit; the others just animate and work.
int32_t CBuilding::StepProductionHall() {
  if (IsAirfield()) return StepAirfield();
  if (RecordInt(BV_FLAGS) & BFLAG_EXIT_POINT) {
    if (m_nState == BSTATE_IDLE) m_nCounter = std::min(m_nCounter, 30);
    // Jobs advance while the exit is idle and its gate state is 0. At other times they pause,
    // unless the record lets them run on during the door's movement; the work animation and its
    // countdown are not touched then.
    if (m_nState == BSTATE_IDLE && m_nGateState == 0) {
      SelectAnimationSegment(HallWorking());
      StepProductionJobs();
    } else if (RecordInt(BV_FLAGS) & BFLAG_JOBS_DURING_DOOR) {
      StepProductionJobs();
    }
    return StepUnitsExit();
  }
  SelectAnimationSegment(HallWorking());
  StepProductionJobs();
  return 1;
}

// A refinery shows work while deliveries keep its counter above 0.
int32_t CBuilding::StepRefinery() {
  // The counter is tested before it is lowered, so a value of 3 shows work for exactly three
  // steps.
  SelectAnimationSegment(m_nCounter > 0);
  if (m_nCounter > 0) --m_nCounter;
  return 1;
}
