#include "tests/game/scenarios/special_buildings_scenario.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/objects/command.h"
#include "game/objects/object_creation.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/weapons/cannon.h"
#include "game/world/world.h"

namespace special_buildings_scenario {

// The ticks of the placing, the cannon's move and the post's switch; the
// cells the posts and the wall line are looked for around (west of the
// first base, away from its robot's building rings and the airfield).
constexpr int32_t kPlaceTick = 1, kMoveTick = 40, kOffTick = 60, kOnTick = 90;
constexpr int32_t kPostCellX = 20, kPostCellY = 56, kPostGap = 6, kWallCellX = 20, kWallCellY = 62, kWalls = 4;
constexpr int32_t kFarthest = 4, kFarthestPaid = 12;
// The silo and the teleporter (with a tank on its first pad) north of the
// laser wall, the armed post out of the laser posts' reach; the silo, a
// paid site, builds its missile once it stands and launches it when ready,
// west of itself; the teleporter sends its tank east.
constexpr int32_t kSiloCellX = 14, kSiloCellY = 50, kTeleCellX = 20, kTeleCellY = 50, kArmedCellX = 34,
                  kArmedCellY = 44;
constexpr int32_t kBuildBefore = 10, kTeleportTick = 30, kStrikeDx = -8, kTeleportDx = 6;

// Like the level's own objects the scenario's stand where it puts them:
// on free cells (a wall cannon on a free wall), without the rules of
// spread and unit room that a player's placement follows.
bool Fits(CBuilding* b, int32_t x, int32_t y) {
  if (b->GetBuildingKind() == 16) return b->CanBePlacedAtDefault(x, y, 0);
  return b->AreFootprintCellsFree(x, y, 0);
}

// A building of the record placed at once at the first cell around (x, y)
// where it fits (rings of cells).
CBuilding* PlaceNear(CWorld* world, CPlayer* player, ParamID type, int32_t x, int32_t y) {
  CStoreable* made = CreateObjectForPlayer(type, player, -1, 0);
  CBuilding* b = dynamic_cast<CBuilding*>(made);
  if (!b) {
    if (made) made->Release();
    return nullptr;
  }
  b->m_pWorld = world;
  for (int32_t ring = 0; ring <= kFarthest; ++ring)
    for (int32_t dy = -ring; dy <= ring; ++dy)
      for (int32_t dx = -ring; dx <= ring; ++dx) {
        if (std::max(std::abs(dx), std::abs(dy)) != ring || !Fits(b, x + dx, y + dy)) continue;
        b->m_pWorld = nullptr;
        b->m_nHP = b->GetMaxHP();
        const int32_t cx = x + dx, cy = y + dy;
        const CPosition at{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128),
                           static_cast<uint16_t>(std::max(world->GetHeight(cx * 256 + 128, cy * 256 + 128), 0))};
        b->CreatePosition(world, at, CDirection{}, 0, 0, 0);
        b->Release();
        return b;
      }
  b->m_pWorld = nullptr;
  b->Release();
  return nullptr;
}

// The first cell around (x, y) where the player's own placement rules take
// the record (the place a player's order needs).
bool FindPlayerPlace(CWorld* world, CPlayer* player, ParamID type, int32_t x, int32_t y, int32_t* outX, int32_t* outY) {
  CStoreable* made = CreateObjectForPlayer(type, player, -1, 0);
  CBuilding* b = dynamic_cast<CBuilding*>(made);
  bool found = false;
  if (b) {
    b->m_pWorld = world;
    for (int32_t ring = 0; ring <= kFarthestPaid && !found; ++ring)
      for (int32_t dy = -ring; dy <= ring && !found; ++dy)
        for (int32_t dx = -ring; dx <= ring && !found; ++dx) {
          int32_t height = 0;
          if (std::max(std::abs(dx), std::abs(dy)) != ring ||
              !b->CanBePlacedAt(x + dx, y + dy, 0, &height, nullptr, 1, 1, 1, 1))
            continue;
          *outX = x + dx, *outY = y + dy;
          found = true;
        }
    b->m_pWorld = nullptr;
  }
  if (made) made->Release();
  return found;
}

std::vector<CBuilding*> OfRecord(CPlayer* player, ParamID type) {
  std::vector<CBuilding*> out;
  for (CActive* a : player->m_arrBuildings)
    if (auto* b = dynamic_cast<CBuilding*>(a); b && b->m_nParamID == type && (b->m_nFlags & OBJ_ON_GRID))
      out.push_back(b);
  return out;
}

void Give(CBuilding* b, uint16_t type, int32_t param, CStoreable* target, int32_t x = 0, int32_t y = 0,
          ParamID first = 0, ParamID second = 0) {
  CCommand* order = new CCommand(type);
  if (!order) return;
  order->m_nParam = param;
  order->SetTarget(target);
  order->m_nValues[0] = static_cast<uint16_t>(std::clamp(x, 0, 0xFFFF));
  order->m_nValues[1] = static_cast<uint16_t>(std::clamp(y, 0, 0xFFFF));
  order->m_ParamIDs[0] = first;
  order->m_ParamIDs[1] = second;
  b->SetCommand(order, 0, 1, 0);
  order->Release();
}

// A tank of the player standing on the teleporter's first pad.
void PlaceTankOnPad(CWorld* world, CPlayer* player, CBuilding* teleporter) {
  const ParamID tank = FindParamID("TankN");
  int32_t ox = 0, oy = 0, oz = 0;
  if (!tank || !teleporter->GetMountPointOffset(MP_USLOT1, teleporter->m_Dir.heading, &ox, &oy, &oz)) return;
  CStoreable* made = CreateObjectForPlayer(tank, player, -1, 0);
  if (!made) return;
  const int32_t x = std::clamp(teleporter->m_Pos.x + ox, 0, 0xFFFF), y = std::clamp(teleporter->m_Pos.y + oy, 0, 0xFFFF);
  made->m_nHP = made->GetMaxHP();
  made->CreatePosition(world,
                       CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                 static_cast<uint16_t>(std::max(world->GetHeight(x, y), 0))},
                       CDirection{}, 0, 0, 0);
  made->Release();
}

CBuilding* FirstOf(CPlayer* player, ParamID type) {
  const std::vector<CBuilding*> found = OfRecord(player, type);
  return found.empty() ? nullptr : found[0];
}

// The silo, the teleporter and the armed post; the orders of their ticks.
void StepWeaponBuildings(CWorld* world, CPlayer* player, int32_t tick) {
  const ParamID silo = FindParamID("SiloN"), strike = FindParamID("StrikeMissileN"),
                teleporter = FindParamID("TeleporterN"), armed = FindParamID("ArmedPostN");
  if (!silo || !strike || !teleporter || !armed) return;
  if (tick == kPlaceTick) {
    // The silo is a paid site: the order reserves its place, the owner
    // pays, and it stands once paid.
    int32_t cx = 0, cy = 0;
    CCommand* order = FindPlayerPlace(world, player, silo, kSiloCellX, kSiloCellY, &cx, &cy) ? new CCommand(137)
                                                                                             : nullptr;
    if (order) {
      order->m_nValues[0] = static_cast<uint16_t>(cx * 256 + 128);
      order->m_nValues[1] = static_cast<uint16_t>(cy * 256 + 128);
      order->m_ParamIDs[0] = silo;
      player->ExecutePlayerCommand(order, {});
      order->Release();
    }
    if (CBuilding* t = PlaceNear(world, player, teleporter, kTeleCellX, kTeleCellY)) PlaceTankOnPad(world, player, t);
    PlaceNear(world, player, armed, kArmedCellX, kArmedCellY);
    return;
  }
  CBuilding* s = FirstOf(player, silo);
  // Its missile is ordered once it stands (only before kBuildBefore).
  if (s && tick <= kBuildBefore && s->IsIdle() && !s->m_idSpecialWeapon) Give(s, 431, 0, nullptr, 0, 0, silo, strike);
  // Ready (state 24): launched at once.
  if (s && s->m_nState == 24) Give(s, 433, 0, nullptr, s->m_Pos.x + kStrikeDx * 256, s->m_Pos.y);
  CBuilding* t = FirstOf(player, teleporter);
  if (t && tick == kTeleportTick) Give(t, 438, 0, nullptr, t->m_Pos.x + kTeleportDx * 256, t->m_Pos.y + 256);
}

// The depot: delivered from above at kDeliverTick onto the first free
// place around its cell, flown kFlyDx cells east at kFlyTick. Its gunner
// stands kGunnerDy cells south of the depot's cell; at kSupplyTick it has
// fired all its ammunition.
constexpr int32_t kDeliverTick = 2, kFlyTick = 110, kSupplyTick = 60, kDepotCellX = 28, kDepotCellY = 50,
                  kFlyDx = 5, kGunnerDy = 4;

CDepotScenario g_Depot;

CActive* FirstUnitOf(CPlayer* player, ParamID type) {
  for (CActive* a : player->m_arrUnits)
    if (a && a->m_nParamID == type && (a->m_nFlags & OBJ_ON_GRID)) return a;
  return nullptr;
}

void PlaceUnit(CWorld* world, CPlayer* player, ParamID type, int32_t cx, int32_t cy) {
  CStoreable* made = CreateObjectForPlayer(type, player, -1, 0);
  if (!made) return;
  const int32_t x = cx * 256 + 128, y = cy * 256 + 128;
  made->m_nHP = made->GetMaxHP();
  made->CreatePosition(world,
                       CPosition{static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                 static_cast<uint16_t>(std::max(world->GetHeight(x, y), 0))},
                       CDirection{}, 0, 0, 0);
  made->Release();
}

int32_t AmmoOf(CActive* unit) {
  int32_t ammo = 0;
  for (int32_t i = 0; unit && i < unit->m_Parts.GetSize(); ++i)
    if (auto* c = dynamic_cast<CCannon*>(unit->m_Parts[i])) ammo += c->GetAmmo();
  return ammo;
}

void StepCarriedDepot(CWorld* world, CPlayer* player, int32_t tick) {
  const ParamID depot = FindParamID("DepotN"), gunner = FindParamID("GunnerN");
  const CPlayerServices& services = GetPlayerServices();
  if (!depot || !gunner || !services.createBuildingAt) return;
  CActive* g = FirstUnitOf(player, gunner);
  if (g) g_Depot.nAmmo = AmmoOf(g);
  if (g_Depot.bSpent && !g_Depot.nRefillTick && g_Depot.nAmmo > g_Depot.nAmmoSpent)
    g_Depot.nRefillTick = tick;
  if (tick == kDeliverTick) {
    int32_t cx = 0, cy = 0;
    if (FindPlayerPlace(world, player, depot, kDepotCellX, kDepotCellY, &cx, &cy)) {
      services.createBuildingAt(player, depot, cx, cy, 0,
                                std::max(world->GetSurfaceHeight(cx * 256 + 128, cy * 256 + 128), 0));
      PlaceUnit(world, player, gunner, cx, cy + kGunnerDy);
    }
    return;
  }
  if (tick == kSupplyTick && g) {
    // Its shots are spent: the cannon asks the owner for supply as a shot
    // past half its load does.
    for (int32_t i = 0; i < g->m_Parts.GetSize(); ++i)
      if (auto* c = dynamic_cast<CCannon*>(g->m_Parts[i])) {
        const int32_t before = c->m_nAmmo;
        c->m_nAmmo = 0;
        c->HalfAmmoNotice(before);
      }
    g_Depot.nAmmoSpent = AmmoOf(g);
    g_Depot.nAmmo = g_Depot.nAmmoSpent;
    g_Depot.bSpent = true;
    g_Depot.nRefillTick = 0;
  }
  if (tick != kFlyTick) return;
  CBuilding* d = FirstOf(player, depot);
  int32_t cx = 0, cy = 0;
  if (d && FindPlayerPlace(world, player, depot, d->CellX() + kFlyDx, d->CellY(), &cx, &cy))
    Give(d, 439, 0, nullptr, cx * 256 + 128, cy * 256 + 128);
}

}  // namespace special_buildings_scenario

const CDepotScenario& GetDepotScenario() { return special_buildings_scenario::g_Depot; }

void StepSpecialBuildingsScenario(CWorld* world, CPlayer* player) {
  using namespace special_buildings_scenario;
  StepCarriedDepot(world, player, world->m_nTick);
  const ParamID post = FindParamID("LaserPostN"), cannon = FindParamID("WallCannonN"), wall = FindParamID("WallN");
  if (!post || !cannon || !wall) return;
  const int32_t tick = world->m_nTick;
  StepWeaponBuildings(world, player, tick);
  if (tick == kPlaceTick) {
    PlaceNear(world, player, post, kPostCellX, kPostCellY);
    PlaceNear(world, player, post, kPostCellX + kPostGap, kPostCellY);
    CBuilding* first = nullptr;
    for (int32_t i = 0; i < kWalls; ++i) {
      // The line needs every piece in its row: a refused cell ends it.
      CStoreable* probe = CreateObjectForPlayer(wall, player, -1, 0);
      CBuilding* b = dynamic_cast<CBuilding*>(probe);
      bool placed = false;
      if (b) {
        b->m_pWorld = world;
        const int32_t cx = kWallCellX + i, cy = kWallCellY;
        // Wall pieces join their neighbours: a cell without a building is
        // enough.
        if (!FindBuildingOnCell(world, cx, cy)) {
          b->m_pWorld = nullptr;
          b->m_nHP = b->GetMaxHP();
          b->CreatePosition(world,
                            CPosition{static_cast<uint16_t>(cx * 256 + 128), static_cast<uint16_t>(cy * 256 + 128),
                                      static_cast<uint16_t>(std::max(world->GetHeight(cx * 256 + 128, cy * 256 + 128), 0))},
                            CDirection{64, 0, 0}, 0, 0, 0);
          placed = true;
          if (!first) first = b;
        } else {
          b->m_pWorld = nullptr;
        }
      }
      if (probe) probe->Release();
      if (!placed) break;
    }
    if (first) PlaceNear(world, player, cannon, first->CellX(), first->CellY());
    return;
  }
  if (tick == kMoveTick) {
    // Wall pieces take the record of their shape: the line is found by kind.
    CBuilding* last = nullptr;
    for (CActive* a : player->m_arrBuildings)
      if (auto* w = dynamic_cast<CBuilding*>(a); w && w->RecordKind() == 11 && (w->m_nFlags & OBJ_ON_GRID) &&
                                                   w->CellY() == kWallCellY && w->CellX() >= kWallCellX &&
                                                   (!last || w->CellX() > last->CellX()))
        last = w;
    for (CBuilding* c : OfRecord(player, cannon))
      if (last) Give(c, 437, 0, last);
  }
  if (tick == kOffTick || tick == kOnTick) {
    const std::vector<CBuilding*> posts = OfRecord(player, post);
    if (!posts.empty()) Give(posts[0], 429, tick == kOffTick ? 0 : 1, nullptr);
  }
}
