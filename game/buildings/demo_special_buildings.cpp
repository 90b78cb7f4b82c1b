#include "game/buildings/demo_special_buildings.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "game/buildings/building.h"
#include "game/buildings/buildings.h"
#include "game/objects/command.h"
#include "game/objects/object_creation.h"
#include "game/players/player.h"
#include "game/world/world.h"

namespace demo_special_buildings {

// The ticks of the placing, the cannon's move and the post's switch; the
// cells the posts and the wall line are looked for around (west of the
// first base, away from its robot's building rings and the airfield).
constexpr int32_t kPlaceTick = 1, kMoveTick = 40, kOffTick = 60, kOnTick = 90;
constexpr int32_t kPostCellX = 20, kPostCellY = 56, kPostGap = 6, kWallCellX = 20, kWallCellY = 62, kWalls = 4;
constexpr int32_t kFarthest = 4;

// Like the level's own objects the demo's stand where the demo puts them:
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

std::vector<CBuilding*> OfRecord(CPlayer* player, ParamID type) {
  std::vector<CBuilding*> out;
  for (CActive* a : player->m_arrBuildings)
    if (auto* b = dynamic_cast<CBuilding*>(a); b && b->m_nParamID == type && (b->m_nFlags & OBJ_ON_GRID))
      out.push_back(b);
  return out;
}

void Give(CBuilding* b, uint16_t type, int32_t param, CStoreable* target) {
  CCommand* order = new CCommand(type);
  if (!order) return;
  order->m_nParam = param;
  order->SetTarget(target);
  b->SetCommand(order, 0, 1, 0);
  order->Release();
}

}  // namespace demo_special_buildings

void StepDemoSpecialBuildings(CWorld* world, CPlayer* player) {
  using namespace demo_special_buildings;
  const ParamID post = FindParamID("LaserPostN"), cannon = FindParamID("WallCannonN"), wall = FindParamID("WallN");
  if (!post || !cannon || !wall) return;
  const int32_t tick = world->m_nTick;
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
