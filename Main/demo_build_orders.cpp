#include "Main/demo_build_orders.h"

#include "Main/demo_flights.h"
#include "Main/demo_places.h"
#include "game/buildings/demo_special_buildings.h"

#include <algorithm>
#include <cstdlib>

#include "game/ai/ai_base.h"
#include "game/ai/ai_harvest.h"
#include "game/ai/ai_player.h"
#include "game/ai/ai_research.h"
#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/object_creation.h"
#include "game/objects/passive.h"
#include "game/objects/rolling.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/session/benchmark.h"
#include "game/world/world.h"
#include "game/world/world_services.h"

namespace demo_build_orders {

enum : uint16_t { ORDER_BUILD_BUILDING = 137 };
// The world ticks of the orders (a hall first, then a power plant), and how
// far from the robot a place is looked for (cells).
constexpr int32_t kHallTick = 2, kOrderTick = 30, kOrderEvery = 30;
// Each player with a build robot keeps this many halls and power plants,
// built in this share of their build time (so that the second hall makes a
// tank before the benchmark's mission decides the game at world tick 240).
constexpr int32_t kHallsWanted = 2, kPlantsWanted = 2, kBuildingTimePercent = 60;
// The start stock of every kind, given at the first tick.
constexpr int32_t kStartTick = 1, kStartStock = 1000;
constexpr int32_t kNearest = 3, kFarthest = 10;

void (*g_nextPlayerStep)(CWorld* world, CPlayer* player) = nullptr;

// The race's first record of a class (and building kind, -1 any).
ParamID FirstRecordOf(int32_t race, uint32_t cls, int32_t kind) {
  for (int32_t t = 0; t < GetParamTableCount(); ++t) {
    const CParamTable* table = GetParamTable(t);
    if (!table || table->m_nRace != race) continue;
    for (int32_t r = 0; r < table->GetRecordCount(); ++r) {
      const ParamID id = static_cast<ParamID>(t) << 16 | static_cast<ParamID>(r);
      if (GetParamInt(id, 0) == static_cast<int32_t>(cls) && (kind < 0 || GetParamInt(id, BV_KIND) == kind))
        return id;
    }
  }
  return 0;
}

// A standing building of the kind (airfields are not halls).
bool StandsAs(const CBuilding* b, int32_t kind) { return b->RecordKind() == kind && !b->IsAirfield(); }

// A construction site (kind 15) for a building of the kind.
bool IsSiteFor(const CBuilding* b, int32_t kind) {
  return b->RecordKind() == 15 && b->m_idStateTarget && GetParamInt(b->m_idStateTarget, BV_KIND) == kind;
}

// What the player has of a building kind: 2 standing, 1 a site for it, 0.
int32_t HasBuildingKind(const CPlayer* player, int32_t kind) {
  int32_t found = 0;
  for (CActive* object : player->m_arrBuildings) {
    const CBuilding* b = dynamic_cast<const CBuilding*>(object);
    if (!b || !(b->m_nFlags & OBJ_LIVE)) continue;
    if (StandsAs(b, kind)) return 2;
    if (IsSiteFor(b, kind)) found = 1;
  }
  return found;
}

// The player's standing halls and sites for halls (kind 7) or power plants
// (kind 1).
int32_t CountBuildingKind(const CPlayer* player, int32_t kind) {
  int32_t count = 0;
  for (CActive* object : player->m_arrBuildings) {
    const CBuilding* b = dynamic_cast<const CBuilding*>(object);
    if (b && (b->m_nFlags & OBJ_LIVE) && (StandsAs(b, kind) || IsSiteFor(b, kind))) ++count;
  }
  return count;
}

CBuilding* HallOf(const CPlayer* player) {
  for (CActive* object : player->m_arrBuildings)
    if (CBuilding* b = dynamic_cast<CBuilding*>(object))
      if ((b->m_nFlags & OBJ_LIVE) && b->RecordKind() == 7 && !b->IsAirfield()) return b;
  return nullptr;
}

CDemoEconomy g_Economy;

// The soldiers the first player's hall makes beside its vehicles.
constexpr int32_t kDemoSoldiers = 2;

bool HasSoldierJob(const CBuilding* hall) {
  for (const CProductionEntry& order : hall->m_arrProductionQueue)
    if (order.m_nProductKind == 2) return true;
  for (const CSecondaryProductionEntry& job : hall->m_arrInProduction)
    if (job.m_nProductKind == 2) return true;
  return false;
}

// Orders the soldiers once (the player has made none and none is queued);
// counts what became of them for the summary.
void StepDemoSoldiers(CPlayer* player, CBuilding* hall) {
  const int32_t made = player->m_arrStatistics[PLAYER_STAT_CREATED_INFANTRY];
  g_Economy.soldiersProduced = made;
  g_Economy.soldiersOnMap = 0;
  for (CActive* unit : player->m_arrUnits)
    if (IsClassOf(unit->GetClassID(), CLASS_INFANTRY) && (unit->m_nFlags & OBJ_ON_GRID) && (unit->m_nFlags & OBJ_LIVE))
      ++g_Economy.soldiersOnMap;
  if (!hall || made > 0 || HasSoldierJob(hall)) return;
  const ParamID soldier = FirstRecordOf(player->m_pGamePlayer->m_nRace, CLASS_INFANTRY, -1);
  for (int32_t i = 0; soldier && i < kDemoSoldiers; ++i) {
    const int32_t before = hall->m_arrProductionQueue.GetCount();
    hall->AddToProduction(soldier, -1, 0, 0, 0, 0);
    if (hall->m_arrProductionQueue.GetCount() > before) ++g_Economy.soldiersOrdered;
  }
}

// The level's rolling objects get a push towards +y at this world tick.
constexpr int32_t kRollTick = 12;
constexpr double kRollSpeed = 300;

void StartRolling(CWorld* world) {
  for (int32_t by = 0; by < world->GetBlocksY(); ++by)
    for (int32_t bx = 0; bx < world->GetBlocksX(); ++bx)
      for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext)
        if (auto* r = dynamic_cast<CRollingPassive*>(o)) r->StartRolling(0, kRollSpeed);
}

// The first place in growing square rings around the robot that the
// placement rules allow; false when none.
bool FindPlace(CWorld* world, CPlayer* player, ParamID type, const CStoreable* robot, int32_t* cx, int32_t* cy) {
  return FindBuildingPlace(world, player, type, robot->CellX(), robot->CellY(), kNearest, kFarthest, cx, cy);
}

// The player's hall or site for a hall stands on the cell the summary
// tracks (a cell left from an earlier game holds none).
bool HoldsTrackedHall(const CPlayer* player) {
  const int32_t n = player->GetPlayerNumber();
  if (n < 0 || n >= 16 || g_Economy.hallCell[n][0] < 0) return false;
  for (CActive* object : player->m_arrBuildings) {
    const CBuilding* b = dynamic_cast<const CBuilding*>(object);
    if (b && (b->m_nFlags & OBJ_LIVE) && b->CellX() == g_Economy.hallCell[n][0] &&
        b->CellY() == g_Economy.hallCell[n][1] && (StandsAs(b, 7) || IsSiteFor(b, 7)))
      return true;
  }
  return false;
}

// Orders a building of the race's first record of the kind near the
// player's build robot when the robot is free; the first hall's cell is kept
// for the summary.
void OrderBuilding(CWorld* world, CPlayer* player, int32_t kind) {
  if (!player->m_pGamePlayer || !player->m_arrRobotOrders.empty()) return;
  const CActive* robot = nullptr;
  for (CActive* unit : player->m_arrUnits)
    if (IsClassOf(unit->GetClassID(), CLASS_BUILD_ROBOT) && (unit->m_nFlags & OBJ_ON_GRID)) {
      robot = unit;
      break;
    }
  const ParamID type = FirstRecordOf(player->m_pGamePlayer->m_nRace, CLASS_BUILDING, kind);
  int32_t cx = 0, cy = 0;
  if (!robot || !type || !FindPlace(world, player, type, robot, &cx, &cy)) return;
  CCommand* order = new CCommand(ORDER_BUILD_BUILDING);
  order->m_nValues[0] = static_cast<uint16_t>(cx * 256 + 128);
  order->m_nValues[1] = static_cast<uint16_t>(cy * 256 + 128);
  order->m_nValues[2] = 0;
  order->m_ParamIDs[0] = type;
  player->ExecutePlayerCommand(order, {});
  order->Release();
  const int32_t n = player->GetPlayerNumber();
  if (kind == 7 && n >= 0 && n < 16 && !HoldsTrackedHall(player))
    g_Economy.hallCell[n][0] = cx, g_Economy.hallCell[n][1] = cy;
}

// The first hall the demo ordered for the player, once it stands: it gets one
// tank at a time, and each order it finishes counts for the summary.
void StepBuiltHall(CPlayer* player) {
  const int32_t n = player->GetPlayerNumber();
  if (n < 0 || n >= 16 || g_Economy.hallCell[n][0] < 0) return;
  for (CActive* object : player->m_arrBuildings) {
    CBuilding* b = dynamic_cast<CBuilding*>(object);
    if (!b || !(b->m_nFlags & OBJ_LIVE) || b->RecordKind() != 7 || b->CellX() != g_Economy.hallCell[n][0] ||
        b->CellY() != g_Economy.hallCell[n][1])
      continue;
    g_Economy.hallBuilt[n] = true;
    if (!b->m_arrProductionQueue.IsEmpty() || !b->m_arrInProduction.IsEmpty()) return;
    if (g_Economy.hallOrdered[n]) ++g_Economy.hallUnits[n];
    g_Economy.hallOrdered[n] = false;
    const ParamID tank = FirstRecordOf(player->m_pGamePlayer->m_nRace, CLASS_UNIT, -1);
    if (!tank) return;
    b->AddToProduction(tank, -1, 0, 0, 0, 0);
    g_Economy.hallOrdered[n] = !b->m_arrProductionQueue.IsEmpty() || !b->m_arrInProduction.IsEmpty();
    return;
  }
}

// A player whose level gave it harvesters gets a refinery of its race near
// the first one (placed at once: the record has no construction frame).
void PlaceRefinery(CWorld* world, CPlayer* player) {
  if (HasBuildingKind(player, 5)) return;
  const CActive* harvester = nullptr;
  for (CActive* unit : player->m_arrUnits)
    if (IsClassOf(unit->GetClassID(), CLASS_HARVESTER) && (unit->m_nFlags & OBJ_ON_GRID)) {
      harvester = unit;
      break;
    }
  const ParamID type = harvester ? FirstRecordOf(player->m_pGamePlayer->m_nRace, CLASS_BUILDING, 5) : 0;
  int32_t cx = 0, cy = 0;
  if (type && FindPlace(world, player, type, harvester, &cx, &cy))
    PlaceConstructionSite(world, player, type, cx, cy, 0, 1);
}

// A player with a hall gets a mine of its race beside the resource object
// nearest to the hall (placed at once: the record has no construction
// frame).
void PlaceMine(CWorld* world, CPlayer* player) {
  const CBuilding* hall = HallOf(player);
  const ParamID type = hall ? FirstRecordOf(player->m_pGamePlayer->m_nRace, CLASS_BUILDING, 6) : 0;
  if (!type || HasBuildingKind(player, 6)) return;
  const CStoreable* nearest = nullptr;
  int64_t best = INT64_MAX;
  for (int32_t by = 0; by < world->GetBlocksY(); ++by)
    for (int32_t bx = 0; bx < world->GetBlocksX(); ++bx)
      for (CStoreable* o = world->GetBlockHead(bx, by); o; o = o->m_pNext) {
        const auto* d = dynamic_cast<const CPassiveResource*>(o);
        if (!d || !d->HasResources()) continue;
        const int64_t dx = d->m_Pos.x - hall->m_Pos.x, dy = d->m_Pos.y - hall->m_Pos.y;
        if (dx * dx + dy * dy < best) best = dx * dx + dy * dy, nearest = d;
      }
  // The first place in growing square rings around it (a mine needs no
  // room for units beside it).
  if (nearest)
    TakeCellOnRings(nearest->CellX(), nearest->CellY(), kNearest, kFarthest, [&](int32_t x, int32_t y) {
      return PlaceConstructionSite(world, player, type, x, y, 0, 0) != nullptr;
    });
}

// Intruders at the first player's base: at this world tick a worn tank and
// a worn wall piece of the fourth player (a computer player with no level
// objects, its base in its own far corner, hostile to everyone) appear a few cells from the first
// player's first tank. The first player, at peace with everyone until
// then, declares that player its enemy, and its guns destroy both before
// the game is decided.
constexpr int32_t kIntruderTick = 90, kIntruderSide = 3, kIntruderHP = 40, kWallKind = 11;
constexpr int32_t kIntruderDx = 4, kIntruderDy = -3, kWallDy = 2;

CPosition CellCentre(CWorld* world, int32_t cx, int32_t cy) {
  const int32_t x = std::clamp(cx, 0, 255) * 256 + 128, y = std::clamp(cy, 0, 255) * 256 + 128;
  return CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                   static_cast<uint16_t>(std::max(world->GetHeight(x, y), 0))};
}

void PlaceIntruders(CWorld* world, CPlayer* player) {
  CPlayer* enemy = world->m_arrPlayers[kIntruderSide];
  if (!enemy || !enemy->m_pGamePlayer || !player->m_pGamePlayer) return;
  const ParamID ownTank = FirstRecordOf(player->m_pGamePlayer->m_nRace, CLASS_UNIT, -1);
  const CActive* guard = nullptr;
  for (CActive* unit : player->m_arrUnits)
    if (unit->m_nParamID == ownTank && (unit->m_nFlags & OBJ_ON_GRID) && (unit->m_nFlags & OBJ_LIVE)) {
      guard = unit;
      break;
    }
  const int32_t race = enemy->m_pGamePlayer->m_nRace;
  const ParamID tank = FirstRecordOf(race, CLASS_UNIT, -1), wall = FirstRecordOf(race, CLASS_BUILDING, kWallKind);
  if (!guard || !tank) return;
  CGamePlayer::DeclareEnemy(player->GetPlayerNumber(), kIntruderSide);
  const int32_t cx = guard->CellX() + kIntruderDx, cy = guard->CellY() + kIntruderDy;
  if (CStoreable* made = CreateObjectForPlayer(tank, enemy, -1, 0)) {
    made->m_nHP = kIntruderHP;
    made->CreatePosition(world, CellCentre(world, cx, cy), CDirection{}, 0, 0, 0);
    made->Release();
  }
  CStoreable* made = wall ? CreateObjectForPlayer(wall, enemy, -1, 0) : nullptr;
  CBuilding* b = dynamic_cast<CBuilding*>(made);
  if (b) {
    // The first free cell on a ring around the place beside the tank.
    b->m_pWorld = world;
    int32_t wx = 0, wy = 0;
    const bool found = TakeCellOnRings(cx, cy + kWallDy, 0, kNearest, [&](int32_t x, int32_t y) {
      wx = x, wy = y;
      return b->AreFootprintCellsFree(x, y, 0);
    });
    b->m_pWorld = nullptr;
    if (found) {
      b->m_nHP = kIntruderHP;
      b->CreatePosition(world, CellCentre(world, wx, wy), CDirection{}, 0, 0, 0);
    }
  }
  if (made) made->Release();
}

// A player whose level gave it no build robot gets one of its race on the
// first free cell around its starting point (far from the fight), so that
// the demo's orders give every player a hall.
bool IsFreeGroundCell(CWorld* world, int32_t x, int32_t y) {
  if (x < 0 || y < 0 || x >= world->GetWidthInCells() || y >= world->GetHeightInCells()) return false;
  const uint8_t cell = world->GetCellByte(x, y);
  const uint8_t* occupied = world->OccupancyAt(x, y);
  return (cell & 0x0F) <= 1 && !(cell & 0x10) && !(occupied && (*occupied & 1));
}

void PlaceBuildRobot(CWorld* world, CPlayer* player) {
  for (CActive* unit : player->m_arrUnits)
    if (IsClassOf(unit->GetClassID(), CLASS_BUILD_ROBOT)) return;
  int32_t sx = 0, sy = 0;
  const ParamID type = FirstRecordOf(player->m_pGamePlayer->m_nRace, CLASS_BUILD_ROBOT, -1);
  if (!type || !world->GetStartingPoint(player->GetPlayerNumber(), &sx, &sy)) return;
  TakeCellOnRings(sx, sy, 0, kFarthest, [&](int32_t x, int32_t y) {
    if (!IsFreeGroundCell(world, x, y)) return false;
    if (CStoreable* made = CreateObjectForPlayer(type, player, -1, 0)) {
      made->CreatePosition(world, CellCentre(world, x, y), CDirection{}, 0, 0, 0);
      made->Release();
    }
    return true;
  });
}

// The demo's economy: the start stock, a power plant, a hall for a player
// without one, and vehicles from the hall as soon as it stands (one
// repeated order).
void StepEconomy(CWorld* world, CPlayer* player) {
  if (!player->m_pGamePlayer) return;
  if (world->m_nTick == kRollTick && player->GetPlayerNumber() == 0) StartRolling(world);
  if (player->GetPlayerNumber() == 0) StepDemoFlights(world, player);
  if (player->GetPlayerNumber() == 0) StepDemoSpecialBuildings(world, player);
  if (world->m_nTick == kIntruderTick && player->GetPlayerNumber() == 0) PlaceIntruders(world, player);
  if (world->m_nTick == kStartTick) {
    for (int32_t k = 0; k < 3; ++k) player->StoreResourceWithReserve(k, kStartStock);
    player->m_nBuildingTimePercent = kBuildingTimePercent;
    PlaceBuildRobot(world, player);
    PlaceRefinery(world, player);
    PlaceMine(world, player);
    // The mission has no script to switch the computer players on
    // ("EnableAI"); they keep their quarrel (no peace among computer players).
    // The demo orders their buildings itself: their base builders watch
    // (power, places) without building or ordering plants.
    if (CAIPlayer* ai = dynamic_cast<CAIPlayer*>(player->GetBrain()); ai && !player->m_pGamePlayer->m_bHuman) {
      ai->m_dwOptions &= ~static_cast<uint32_t>(eAIControlPeaceWithAI | eAIControlBuildBase | eAIControlPower);
      ai->SetEnabled(true);
    }
    return;
  }
  // A power plant first for a player without one (a hall without power makes
  // nothing), then a second hall, then a second power plant; a hall again
  // whenever the player has fewer.
  if (world->m_nTick == kHallTick) {
    OrderBuilding(world, player, 7);
  } else if (world->m_nTick >= kOrderTick && (world->m_nTick - kOrderTick) % kOrderEvery == 0) {
    if (CountBuildingKind(player, 1) == 0)
      OrderBuilding(world, player, 1);
    else if (CountBuildingKind(player, 7) < kHallsWanted)
      OrderBuilding(world, player, 7);
    else if (CountBuildingKind(player, 1) < kPlantsWanted)
      OrderBuilding(world, player, 1);
  }
  StepBuiltHall(player);
  // A computer player's platoons order their own units.
  CAIPlayer* ai = dynamic_cast<CAIPlayer*>(player->GetBrain());
  CBuilding* hall = ai && ai->HasOption(eAIControlAttack) ? nullptr : HallOf(player);
  if (hall && hall->m_arrProductionQueue.IsEmpty() && hall->m_arrInProduction.IsEmpty())
    if (const ParamID tank = FirstRecordOf(player->m_pGamePlayer->m_nRace, CLASS_UNIT, -1))
      hall->AddToProduction(tank, -1, 0, 1, 0, 0);
  if (player->GetPlayerNumber() == 0) StepDemoSoldiers(player, hall);
  const int32_t n = player->GetPlayerNumber();
  if (n < 0 || n >= 16) return;
  if (g_Economy.counted[n] || !player->m_arrBuildings.empty() || !player->m_arrUnits.empty()) {
    std::copy(std::begin(player->m_arrStatistics), std::end(player->m_arrStatistics), g_Economy.statistics[n]);
    g_Economy.counted[n] = true;
  }
  if (player->m_arrBuildings.empty() && player->m_arrUnits.empty()) return;
  player->GetResourceAmounts(g_Economy.resources[n], 0, 1, nullptr);
  g_Economy.seen[n] = true;
}

void PlayerStep(CWorld* world, CPlayer* player) {
  // The session may wrap this step again; the chain is followed once.
  static bool inside = false;
  if (inside) return;
  inside = true;
  if (g_nextPlayerStep) g_nextPlayerStep(world, player);
  inside = false;
  if (world && player && IsBenchmarkActive()) StepEconomy(world, player);
}

}  // namespace demo_build_orders

const CDemoEconomy& GetDemoEconomy() { return demo_build_orders::g_Economy; }

std::string DescribeAIBases(CWorld* world) {
  std::string text;
  for (int32_t n = 0; world && n < 16; ++n) {
    CPlayer* p = world->m_arrPlayers[n];
    CAIPlayer* ai = p && p->m_pGamePlayer && !p->m_pGamePlayer->m_bHuman ? dynamic_cast<CAIPlayer*>(p->GetBrain())
                                                                          : nullptr;
    CAIBaseBuilder* base = ai ? ai->m_pBase : nullptr;
    if (!base || !ai->IsStarted()) continue;
    text += text.empty() ? " player " : "; player ";
    text += std::to_string(n) + " types";
    for (int32_t t = 1; t < kAIBaseTypeCount; ++t)
      if (base->GetPlace(t)) {
        text += ' ';
        text += std::to_string(t);
      }
    const int32_t balance = base->GetPowerBalance(0, false);
    text += ", power balance " + (balance == INT32_MIN ? std::string("none") : std::to_string(balance));
    text += ", base " + std::to_string(base->m_rcBase[0]) + ".." + std::to_string(base->m_rcBase[2]) + " x " +
            std::to_string(base->m_rcBase[1]) + ".." + std::to_string(base->m_rcBase[3]);
    AIPlaceCandidate c;
    CAIBuildPlace* hall = base->GetPlace(AI_UNITS_FACTORY);
    if (hall && base->FindPlaceForBuilding(hall, &c))
      text += ", a hall fits at " + std::to_string(c.x) + "," + std::to_string(c.y);
  }
  return text;
}

namespace demo_build_orders {
std::string RecordName(ParamID id) {
  const CParamRecord* r = id ? GetParamRecord(id) : nullptr;
  return r && r->GetName() ? r->GetName() : "none";
}
std::string DescribeAnswer(const CAIAntiUnitEntry* e) {
  if (!e) return "none";
  return RecordName(e->nChassis) + " with " + RecordName(e->nWeapon) + " against " +
         RecordName(e->pEnemy->m_nParamID) + " (kill " + std::to_string(e->nKillTicks) + ", killed in " +
         std::to_string(e->nKilledInTicks) + " ticks)";
}
}  // namespace demo_build_orders

std::string DescribeAIAntiUnits(CWorld* world) {
  using namespace demo_build_orders;
  std::string text;
  for (int32_t n = 0; world && n < 16; ++n) {
    CPlayer* p = world->m_arrPlayers[n];
    CAIPlayer* ai = p && p->m_pGamePlayer && !p->m_pGamePlayer->m_bHuman ? dynamic_cast<CAIPlayer*>(p->GetBrain())
                                                                          : nullptr;
    if (!ai || !ai->IsStarted() || !ai->m_pResearch) continue;
    // The brain is off once its player lost; the table is made as if on.
    const uint32_t options = ai->m_dwOptions;
    ai->m_dwOptions |= eAIControlOn | eAIControlAttack;
    std::vector<CAIAntiUnitEntry> table;
    ai->m_pResearch->BuildAntiUnitTable(table);
    const CAIAntiUnitEntry* land = ai->m_pResearch->SelectEntry(table, true, true, eUnitLand);
    const CAIAntiUnitEntry* air = ai->m_pResearch->SelectEntry(table, true, true, eUnitAir);
    const bool good = ai->m_pResearch->AnswersAreGood(table);
    ai->m_dwOptions = options;
    int32_t enemies = 0;
    for (const CAIAntiUnitEntry& e : table) enemies += e.bSelected;
    text += text.empty() ? " player " : "; player ";
    text += std::to_string(n) + " " + std::to_string(table.size()) + " answers to " + std::to_string(enemies) +
            " enemy objects, land " + DescribeAnswer(land) + ", air " + DescribeAnswer(air) +
            (good ? ", answers good" : ", answers weak");
  }
  return text;
}

std::string DescribeAIHarvest(CWorld* world) {
  std::string text;
  for (int32_t n = 0; world && n < 16; ++n) {
    CPlayer* p = world->m_arrPlayers[n];
    CAIPlayer* ai = p && p->m_pGamePlayer && !p->m_pGamePlayer->m_bHuman ? dynamic_cast<CAIPlayer*>(p->GetBrain())
                                                                          : nullptr;
    const CAIHarvestManager* h = ai ? ai->m_pHarvest : nullptr;
    if (!h || !ai->IsStarted()) continue;
    // Harvesters ordered for the harvester platoons and not made yet.
    int32_t ordered = 0;
    if (ai->m_pCommander)
      for (const CAIPlatoon* platoon : ai->m_pCommander->m_arrPlatoons)
        if (platoon && platoon->HasKinds(eHarvester)) ordered += ai->CountProductionOrders(platoon->GetID(), 0, true);
    text += text.empty() ? " player " : "; player ";
    text += std::to_string(n) + " " + std::to_string(h->m_arrHarvesters.size()) + " harvesters (" +
            std::to_string(ordered) + " ordered), " +
            std::to_string(h->m_arrRefineries.size()) + " refineries, " + std::to_string(h->m_arrMines.size()) +
            " mines, " + std::to_string(h->m_arrSources.size()) + " sources, wants " +
            std::to_string(h->GetWantedHarvesters()) + ", capacity " + std::to_string(h->GetHarvestingCapacity()) +
            ", " + std::to_string(h->m_nMaxCheatResources) + " free grants left" +
            (h->m_bSourcesRunningOut ? ", sources running out" : "");
  }
  return text;
}

void InstallDemoBuildOrders() {
  using namespace demo_build_orders;
  CWorldHooks hooks = GetWorldHooks();
  if (hooks.playerStep == PlayerStep) return;
  g_nextPlayerStep = hooks.playerStep;
  hooks.playerStep = PlayerStep;
  SetWorldHooks(hooks);
}
