/*
 * Places buildings and construction sites in the world, and supplies the functions through which
 * other game systems query or change a building they hold as a general object. InstallBuildings
 * puts these functions into the hook tables for player services, command buttons, build robots,
 * rolling objects and ghosts. An order carried out at once and a robot reaching its site both end
 * in PlaceConstructionSite, which tests the cell with a throwaway building before creating the
 * lasting one. The unit hooks and the statistics are file-level objects shared through accessor
 * functions.
 */
#include "game/buildings/buildings.h"

#include <algorithm>

#include "game/buildings/building.h"
#include "game/buildings/copula.h"
#include "game/buildings/building_links.h"
#include "game/buildings/equipment_ranges.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/game_services.h"
#include "game/objects/ghost.h"
#include "game/objects/object_creation.h"
#include "game/objects/rolling.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/units/build_robot.h"
#include "game/units/unit.h"
#include "game/weapons/missile.h"
#include "game/weapons/mounted_part.h"
#include "game/weapons/weapons.h"
#include "game/world/world.h"

namespace buildings {

CBuildingUnitHooks g_UnitHooks;
// PlaceConstructionSite raises nSitesPlaced for each placed object, but nBuilt only for a building
// that stands without a frame.
CBuildingStatistics g_Statistics;

// The building a build order names, made for the player but not placed:
// the order's placeholder, and the object the placement rules ask.
CBuilding* MakeBuilding(ParamID type, COwnerPlayer* owner, CObjectWorld* world) {
  // The caller of MakeBuilding owns the reference made here and must release it or pass it on; an
  // object that is not a building is released before returning null.
  CStoreable* made = CreateObjectForPlayer(type, owner, -1, 0);
  CBuilding* b = dynamic_cast<CBuilding*>(made);
  if (!b) {
    if (made) made->Release();
    return nullptr;
  }
  // The world is lent for the placement query alone. Code that queries placement sets it back to
  // null afterwards, because the object has not been positioned in that world.
  b->m_pWorld = world;
  return b;
}

// On success the caller receives the unplaced building together with its reference. On refusal the
// object is released and null is returned. The type and direction are read through their pointers,
// and the placement test gets the height pointer to fill.
CActive* PrepareBuildingPlace(CPlayer* player, ParamID* type, int32_t cx, int32_t cy, uint8_t* direction,
                              int32_t* height) {
  CWorld* world = player ? player->GetWorld() : nullptr;
  CBuilding* b = MakeBuilding(*type, player, world);
  if (!b) return nullptr;
  if (!b->CanBePlacedAt(cx, cy, *direction, height, nullptr, 1, 1, 1, 1)) {
    b->m_pWorld = nullptr;
    b->Release();
    return nullptr;
  }
  b->m_pWorld = nullptr;
  return b;
}

// A hired agents' building bonus (agent effect 1: time, 3: price) while its
// race mask (the next effect) holds the player's race; 100 otherwise.
int32_t AgentBuildingPercent(const CPlayer* player, int32_t effect) {
  const CGamePlayer* gp = player->GetGamePlayer();
  const int32_t race = gp ? gp->m_nRace : -1;
  const uint32_t races = static_cast<uint32_t>(player->m_arrAgentEffects[effect + 1]);
  // The bounds on race also keep the shift valid, since shifting a 32-bit value by 32 or more is
  // undefined. With a mask of 6 (binary 110), races 1 and 2 get the agent's percentage while race
  // 0 gets 100.
  return race >= 0 && race < 32 && ((races >> race) & 1u) ? player->m_arrAgentEffects[effect] : 100;
}

// Build time (value 65, ticks) and the three costs (values 61..63) with the
// owner's building percentages, each combined with its hired agents' bonus
// for the owner's race.
void InitConstructionRecord(ParamID type, CPlayer* player, CCostProgress* record) {
  const int32_t costs[3] = {GetParamInt(type, RV_ACTIVE_COST0), GetParamInt(type, RV_ACTIVE_COST0 + 1),
                            GetParamInt(type, RV_ACTIVE_COST0 + 2)};
  // Effect 1 takes its race mask from slot 2, and effect 3 takes its mask from slot 4. Without a
  // player both percentages stay at 100, so the type's own values apply.
  const int32_t timePercent = player ? ScalePercent(AgentBuildingPercent(player, 1), player->m_nBuildingTimePercent) : 100;
  const int32_t costPercent = player ? ScalePercent(AgentBuildingPercent(player, 3), player->m_nBuildingCostPercent) : 100;
  record->Setup(CCostProgress::KIND_BUILDING, GetParamInt(type, RV_ACTIVE_BUILD_TIME), costs, timePercent, costPercent);
}

// Order 137 for a building created at once (its race builds without
// robots, no reserved slot): the construction site, or the building itself
// when its record names no frame; with instant payment the site is paid
// when ordered or not placed.
void ExecuteDeferredOrder(CPlayer* player, CCommand* command) {
  const ParamID type = command ? command->m_ParamIDs[0] : 0;
  // The null test must come first because the later conditions read the command. Types with the
  // ABILITY_SITE_PAID bit are left alone here.
  if (!command || command->m_nType != eCommandPlayerBuildBuilding || !GetParamRecord(type) ||
      (GetParamInt(type, BV_ABILITY) & ABILITY_SITE_PAID))
    return;
  CCostProgress record;
  const bool instant = player->m_bInstantPayment != 0;
  if (instant) {
    InitConstructionRecord(type, player, &record);
    // Payment comes before placement, so a player who cannot pay gets no site and nothing has to
    // be undone.
    if (!player->PayCostAtOnce(&record)) return;
  }
  // Order coordinates count 256 units per cell, so the shift drops the offset within the cell:
  // 1408 becomes cell 5.
  const int32_t cx = command->m_nValues[0] >> 8, cy = command->m_nValues[1] >> 8;
  const uint8_t direction = static_cast<uint8_t>(command->m_nValues[2] & 0xFF);
  // The paid record goes along only with instant payment; otherwise the site sets up its own. If
  // placement fails, the amount in m_nPaid goes back to the player.
  if (!PlaceConstructionSite(player->GetWorld(), player, type, cx, cy, direction, 1, instant ? &record : nullptr) &&
      instant)
    player->StoreResources(record.m_nPaid);
}

int32_t DeliveryState(CActive* building) {
  CBuilding* b = dynamic_cast<CBuilding*>(building);
  // The range test depends on the order of the state constants: the states from
  // BSTATE_FRAME_OPENING to BSTATE_FRAME_PROGRESS are returned as they are, and other states or
  // kinds give 0.
  return b && b->GetBuildingKind() == BUILDING_KIND_FRAME && b->m_nState >= BSTATE_FRAME_OPENING && b->m_nState <= BSTATE_FRAME_PROGRESS ? b->m_nState : 0;
}

// A robot at its site: the site is placed and the player's robot order for
// it is done.
int32_t PlaceRobotSite(CActive* robot, ParamID type, int32_t cx, int32_t cy, uint8_t direction) {
  CPlayer* player = dynamic_cast<CPlayer*>(robot->m_pPlayer);
  // The order's record keeps what instant payment paid for the site.
  CCostProgress record;
  bool paid = false;
  if (player) {
    auto& orders = player->m_arrRobotOrders;
    // An order matches on type and both cell coordinates, and only the first match is taken.
    for (size_t i = 0; i < orders.size(); ++i)
      if (orders[i].nType == type && orders[i].x == cx && orders[i].y == cy) {
        // The cost is copied and the placeholder dropped while the entry still exists. Erasing
        // shifts the later entries down, so the loop stops right after it.
        record = orders[i].cost;
        paid = true;
        Drop(&orders[i].pPlaceholder);
        orders.erase(orders.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
  }
  // Without a matching order a null record is passed, and the site then starts with a fresh one.
  // Unlike the direct order, this call passes 0 for needUnitRoom.
  CBuilding* site = PlaceConstructionSite(robot->m_pWorld, robot->m_pPlayer, type, cx, cy, direction, 0, paid ? &record : nullptr);
  return site ? 1 : 0;
}

CResourceMatrix* ResourceStore(CActive* object, int32_t includeUnready, int32_t capacity[3]) {
  // A dynamic_cast of a null pointer gives null, so a missing object and one that is not a
  // building take the same path here and in the similar functions below.
  CBuilding* b = dynamic_cast<CBuilding*>(object);
  return b ? b->GetResourceStore(includeUnready, capacity) : nullptr;
}

void StoreChanged(CActive* object) {
  if (CBuilding* b = dynamic_cast<CBuilding*>(object)) b->UpdateResourceAnimation();
}

CCostProgress* FindCostRecord(CActive* payer, int32_t key) {
  CBuilding* b = dynamic_cast<CBuilding*>(payer);
  return b ? b->FindCostRecord(key) : nullptr;
}

int32_t ResearchBuildingState(CActive* object) {
  CBuilding* b = dynamic_cast<CBuilding*>(object);
  if (!b || b->GetBuildingKind() != BUILDING_KIND_RESEARCH_CENTRE) return 0;
  // The base flag marks the object as a research centre; the others are added independently, so a
  // centre can be ready, have room and hold research at once.
  int32_t state = RESEARCH_BUILDING;
  if ((b->m_nFlags & OBJ_LIVE) && b->IsOperational()) state |= RESEARCH_BUILDING_READY;
  if (b->CanQueueMoreResearch()) state |= RESEARCH_BUILDING_ROOM;
  if (!b->m_arrResearch.IsEmpty()) state |= RESEARCH_BUILDING_HOLDS;
  if (b->m_pLinked && b->m_pLinked->GetBuildingKind() == BUILDING_KIND_FRAME) state |= RESEARCH_BUILDING_FRAMED;
  return state;
}

void AssignResearch(CActive* object, ResearchID r, const CCostProgress* paid) {
  if (CBuilding* b = dynamic_cast<CBuilding*>(object)) b->AddResearch(r, paid);
}

void CancelBuildingResearch(CActive* object, ResearchID r) {
  if (CBuilding* b = dynamic_cast<CBuilding*>(object)) b->CancelResearchEntry(r);
}

// Writes the hold value into each matching entry; ResearchQueueValue reads the same field back.
void HoldBuildingResearch(CActive* object, ResearchID r, int32_t hold) {
  if (CBuilding* b = dynamic_cast<CBuilding*>(object))
    for (CResearchEntry& e : b->m_arrResearch)
      if (e.m_Research == r) e.m_nValue = hold;
}

void MoveResearches(CActive* from, CActive* to) {
  CBuilding* a = dynamic_cast<CBuilding*>(from);
  CBuilding* b = dynamic_cast<CBuilding*>(to);
  // Moving a list onto its own building is skipped.
  if (a && b && a != b) a->MoveResearchTo(b);
}

// Searches the player's buildings in list order and returns the first that holds the research,
// without adding a reference. The player must not be null.
CActive* FindResearchBuilding(CPlayer* player, ResearchID r) {
  for (CActive* object : player->m_arrBuildings)
    if (CBuilding* b = dynamic_cast<CBuilding*>(object))
      for (const CResearchEntry& e : b->m_arrResearch)
        if (e.m_Research == r) return b;
  return nullptr;
}

int32_t ResearchQueueValue(CActive* object, ResearchID r) {
  if (CBuilding* b = dynamic_cast<CBuilding*>(object))
    for (const CResearchEntry& e : b->m_arrResearch)
      if (e.m_Research == r) return e.m_nValue;
  // A result of 0 can mean that the research is not queued here or that its entry holds 0.
  return 0;
}

bool SellTest(CStoreable* building) {
  CBuilding* b = dynamic_cast<CBuilding*>(building);
  return b && b->HasGroundFootprint();
}

}  // namespace buildings

using building_links::Drop;

using namespace buildings;

CBuildingUnitHooks& GetBuildingUnitHooks() { return g_UnitHooks; }
CBuildingStatistics& GetBuildingStatistics() { return g_Statistics; }
void ExecuteBuildingDeferredOrder(CPlayer* player, CCommand* command) { ExecuteDeferredOrder(player, command); }

// Returns the placed object, or null if the type, cell or placement test fails. The pointer
// carries no reference for the caller, so it must not be released.
CBuilding* PlaceConstructionSite(CObjectWorld* world, COwnerPlayer* owner, ParamID type, int32_t cellX, int32_t cellY,
                                 uint8_t direction, int32_t needUnitRoom, const CCostProgress* paid) {
  CWorld* w = dynamic_cast<CWorld*>(world);
  if (!w || !GetParamRecord(type) || cellX < 0 || cellY < 0 || cellX >= w->GetWidthInCells() ||
      cellY >= w->GetHeightInCells())
    return nullptr;
  // This first building exists only to answer the placement test and is released whatever the
  // answer. The test uses the final type, not the frame.
  CBuilding* building = MakeBuilding(type, owner, world);
  if (!building) return nullptr;
  int32_t height = 0;
  const bool allowed = building->CanBePlacedAt(cellX, cellY, direction, &height, nullptr, needUnitRoom, 1, 0, 0);
  building->m_pWorld = nullptr;
  building->Release();
  if (!allowed) return nullptr;
  // The frame record (value 69) stands for the building while it is built;
  // without one the building's own record stands in.
  const ParamID frameType = static_cast<ParamID>(GetParamInt(type, BV_FRAME));
  // Both tests are needed: value 69 may name no record, or a record of another kind, and in either
  // case the building itself is placed.
  const bool framed = GetParamRecord(frameType) && GetParamInt(frameType, BV_KIND) == BUILDING_KIND_FRAME;
  CBuilding* frame = MakeBuilding(framed ? frameType : type, owner, nullptr);
  if (!frame) return nullptr;
  if (framed) {
    // The frame remembers which type it is to become, since its own record describes only the
    // frame.
    frame->m_idStateTarget = type;
    // A supplied record is copied whole, so what was already paid stays counted and the caller may
    // discard its own copy.
    if (paid)
      frame->m_costTask = *paid;
    else
      InitConstructionRecord(type, dynamic_cast<CPlayer*>(owner), &frame->m_costTask);
    frame->m_nState = (frame->RecordInt(BV_ABILITY) & ABILITY_FRAME_OPENS) ? BSTATE_FRAME_OPENING : BSTATE_FRAME_PROGRESS;
  } else {
    // Without a frame there is no construction phase, so the building counts as built now and
    // enters the player's statistics at once.
    g_Statistics.nBuilt++;
    if (CPlayer* p = dynamic_cast<CPlayer*>(owner)) p->AddStatisticsObject(frame, frame->InsideCount());
  }
  const bool standsAtOnce = !framed;
  CPosition pos;
  // Adding 128 puts the object at the middle of its cell: cell 5 gives 5 * 256 + 128 = 1408.
  // Sixteen bits hold cells 0 to 255 in this form.
  pos.x = static_cast<uint16_t>(cellX * 256 + 128);
  pos.y = static_cast<uint16_t>(cellY * 256 + 128);
  // A negative height is raised to 0 first, since the unsigned cast would turn -1 into 65535.
  pos.z = static_cast<uint16_t>(std::max(height, 0));
  frame->CreatePosition(world, pos, CDirection{direction, 0, 0}, 0, 0, 0);
  if (framed && frame->m_nState == BSTATE_FRAME_OPENING) frame->PlayAnimationSegment(0);
  if (standsAtOnce) frame->PlayAnnouncement(frame->CompletionEvent(), frame->m_Pos, frame);
  g_Statistics.nSitesPlaced++;
  frame->Release();  // the grid and the owner's list hold it
  return frame;
}

// The owner's type lists that command buttons offer as targets and options.
void OwnerTypeLists(CActive* object, std::vector<ParamID>* versions, std::vector<ParamID>* buildable,
                    std::vector<ParamID>* parts, std::vector<ParamID>* missingUpgrades) {
  // Types are appended to whatever the lists already hold, and a null list is skipped. Without a
  // game player the lists stay untouched.
  auto* player = object ? dynamic_cast<CPlayer*>(object->m_pPlayer) : nullptr;
  const CGamePlayer* gp = player ? player->GetGamePlayer() : nullptr;
  if (!gp) return;
  auto copy = [](const CParamSet& set, std::vector<ParamID>* out) {
    if (out)
      for (int32_t i = 0; i < set.Count(); ++i) out->push_back(set[i]);
  };
  copy(gp->m_UnitTypes, versions);
  copy(gp->m_AvailableBuildings, buildable);
  copy(gp->m_PartTypes, parts);
  if (missingUpgrades) gp->ListMissingUpgrades(*missingUpgrades);
}

namespace buildings_hooks {

// What rolling objects and fog ghosts ask of missiles, units, buildings and
// mounted parts.
uint32_t MissileState(CStoreable* missile) {
  auto* m = dynamic_cast<CMissile*>(missile);
  return m ? m->m_nMissileFlags : 0;
}

int32_t UnitRadius(CStoreable* unit) {
  auto* u = dynamic_cast<CUnit*>(unit);
  // Objects that are not units fall back to their pick radius.
  return u ? u->GetRadius() : GetPickRadius(unit);
}

bool CrewEmpty(CStoreable* building) {
  auto* b = dynamic_cast<CBuilding*>(building);
  // An object that is not a building counts as empty.
  return !b || b->InsideCount() == 0;
}

bool PartAngles(CGameObject* part, CDirection* out) {
  auto* p = dynamic_cast<CMountedPart*>(part);
  // On false the output is left unwritten, so the caller must check the result before using the
  // angles.
  if (!p) return false;
  *out = CDirection{p->m_nDirection, static_cast<uint8_t>(p->m_nElevation), p->m_nMountDirection};
  return true;
}

CRefObjectArray<CGameObject>* SubParts(CGameObject* part) {
  auto* p = dynamic_cast<CMountedPart*>(part);
  // This is the part's own list, not a copy, so changes through the pointer reach the part.
  return p ? &p->m_Items : nullptr;
}

void RepriceDesignJobs(CActive* building, int32_t design) {
  if (auto* b = dynamic_cast<CBuilding*>(building)) b->UpdateJobCostsForDesign(design);
}
void DropDesignJobs(CActive* building, int32_t design) {
  if (auto* b = dynamic_cast<CBuilding*>(building)) b->RemoveDesignFromProduction(design);
}
void DropTypeJobs(CActive* building, ParamID type) {
  if (auto* b = dynamic_cast<CBuilding*>(building)) b->RemoveTypeFromProduction(type);
}

// Strike and teleport alerts reach the announcer of the player at this
// machine.
void PlayerAlert(CPlayer* player, int32_t event) {
  if (player && player->IsUserPlayer()) GetGameServices().sound->PlayAnnouncerMessage(event);
}

// Area equipment reaches the units a building holds.
int32_t UnitsInside(CActive* holder, CActive** out, int32_t max) {
  auto* b = dynamic_cast<CBuilding*>(holder);
  if (!b) return 0;
  int32_t n = 0;
  for (const CTaskOwnerEntry& e : b->m_arrInside)
    if (auto* u = dynamic_cast<CActive*>(e.m_Object.Get())) {
      // At most max units are written, but the count goes on: with 5 units and max 3, three are
      // stored and 5 is returned. The caller must limit its reading to max.
      if (n < max) out[n] = u;
      ++n;
    }
  return n;
}

// The players that detected the owner's objects this tick or the last (the
// first equipment mask).
uint16_t OwnerDetection(COwnerPlayer* owner) {
  auto* p = dynamic_cast<CPlayer*>(owner);
  // The two masks are joined bit by bit: 1 from this tick and 4 from the last give 5.
  return p ? static_cast<uint16_t>(p->m_nSignalA | p->m_nSignalPrevA) : 0;
}

}  // namespace buildings_hooks

void InstallBuildings() {
  RegisterBuildingClass();
  RegisterCopulaClass();
  // The current table is copied, changed and set again, so entries installed by others survive.
  // The player services below are handled the same way.
  CommandButtonHooks buttons = GetCommandButtonHooks();
  buttons.ownerTypeLists = OwnerTypeLists;
  SetCommandButtonHooks(buttons);
  CPlayerServices services = GetPlayerServices();
  services.prepareBuildingPlace = PrepareBuildingPlace;
  services.initConstructionRecord = InitConstructionRecord;
  services.buildingDeliveryState = DeliveryState;
  services.resourceStore = ResourceStore;
  services.storeChanged = StoreChanged;
  services.findCostRecord = FindCostRecord;
  services.researchBuildingState = ResearchBuildingState;
  services.assignResearch = AssignResearch;
  services.cancelBuildingResearch = CancelBuildingResearch;
  services.holdBuildingResearch = HoldBuildingResearch;
  services.moveResearches = MoveResearches;
  services.researchCost = ComputeResearchCost;
  services.findResearchBuilding = FindResearchBuilding;
  services.researchQueueValue = ResearchQueueValue;
  services.queuedUnitPrice = QueuedUnitPrice;
  services.repriceDesignJobs = buildings_hooks::RepriceDesignJobs;
  services.dropDesignJobs = buildings_hooks::DropDesignJobs;
  services.dropTypeJobs = buildings_hooks::DropTypeJobs;
  services.revealingPoint = RevealingPointOf;
  // Both calls receive the local copy and must run before SetPlayerServices, or whatever they add
  // to it would not be installed.
  InstallBuildingPower(&services);
  InstallBuildingSlots(&services);
  SetPlayerServices(services);
  // This table is changed in place through the returned reference, so no set call follows.
  GetBuildRobotHooks().placeSite = PlaceRobotSite;
  InstallBuildingHarvestHooks();
  InstallAirfields();
  SetBuildingSellTest(SellTest);
  CBuilding::s_PlayerAlert = buildings_hooks::PlayerAlert;
  CBuilding::s_OwnerDetection = buildings_hooks::OwnerDetection;
  SetEquipmentUnitsInside(buildings_hooks::UnitsInside);
  // The rolling and ghost tables start from new objects instead of the installed ones, so entries
  // not filled here keep their defaults.
  CRollingHooks rolling;
  rolling.missileState = buildings_hooks::MissileState;
  rolling.unitRadius = buildings_hooks::UnitRadius;
  rolling.crewEmpty = buildings_hooks::CrewEmpty;
  SetRollingHooks(rolling);
  CGhostHooks ghosts;
  ghosts.partAngles = buildings_hooks::PartAngles;
  ghosts.subParts = buildings_hooks::SubParts;
  SetGhostHooks(ghosts);
}
