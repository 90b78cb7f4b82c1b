// State lines of the active world's objects for window runs: where a cell
// shows on the screen ("ic_cellpixel X Y"), the local player's units and
// buildings with their cells, pixels, ammunition and teleporter state
// ("ic_objects"), and the revealing points of the view's last world pass
// with the other players' unseen units and buildings it drew as ghosts
// ("ic_revealing"), and how the main view shows the other players' units
// and buildings and the fog ghosts ("ic_looks").
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "game/buildings/building.h"
#include "game/objects/class_id.h"
#include "game/objects/ghost.h"
#include "game/objects/mount_points.h"
#include "game/objects/owned.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/session/game.h"
#include "game/world/object_grid.h"
#include "game/world/world.h"
#include "view/game_view.h"
#include "view/picking.h"

namespace world_objects_console {

// The screen pixel of a map point; "off screen" when it projects nowhere.
std::string Pixel(int32_t x, int32_t y, int32_t z) {
  const float point[3] = {x * 6 / 64.0f, y * 6 / 64.0f, (z - 4096) * 0.09375f};
  float px = 0, py = 0;
  if (!ProjectToScreen(point, &px, &py)) return "off screen";
  char text[48];
  std::snprintf(text, sizeof text, "at (%d, %d)", int32_t(px + 0.5f), int32_t(py + 0.5f));
  return text;
}

const char* Name(const CGameObject* o) {
  return o->m_pRecord && o->m_pRecord->GetName() ? o->m_pRecord->GetName() : "?";
}

// Every object of the world once (a multi-cell object has several parts).
std::vector<CStoreable*> WorldObjects(CWorld* w) {
  std::vector<CStoreable*> all;
  CObjectAreaIterator walk(w, false, true);
  while (CStoreable* o = walk.NextObject())
    if (std::find(all.begin(), all.end(), o) == all.end()) all.push_back(o);
  return all;
}

// "X Y": the middle of the cell on the ground.
int32_t CellPixel(const char* text) {
  CWorld* w = CGame::m_pActiveWorld;
  int32_t cx = 0, cy = 0;
  if (!w || !text || std::sscanf(text, "%d %d", &cx, &cy) != 2) return 0;
  const int32_t x = cx * 256 + 128, y = cy * 256 + 128;
  LogWarning("ic_cellpixel: cell (%d, %d) %s", cx, cy, Pixel(x, y, w->GetHeight(x, y)).c_str());
  return 1;
}

// The local player's units (mounted parts, cell, pixel, ammunition) and
// buildings (cell, pixel, state; a teleporter also its target cell and its
// first pad's cell and pixel), then the ammunition carriers on the map and
// the game's supply counts (carriers launched, units queued at depots,
// refills by suppliers).
int32_t ObjectsText() {
  CPlayer* p = CGame::GetLocalPlayer();
  CWorld* w = CGame::m_pActiveWorld;
  if (!p || !w) return 0;
  std::string line;
  char one[256];
  for (CActive* a : p->m_arrUnits) {
    if (!a || !(a->m_nFlags & OBJ_ON_GRID)) continue;
    int32_t capacity = 0;
    const int32_t ammo = a->GetAmmo(&capacity);
    std::string parts;
    for (int32_t i = 0; i < a->m_Parts.GetSize(); ++i)
      if (CGameObject* part = a->m_Parts[i]; part && IsClassOf(part->GetClassID(), CLASS_MOUNTED_PART))
        parts += (parts.empty() ? "" : ",") + std::string(Name(part));
    std::snprintf(one, sizeof one, "%s%s [%s] (%d, %d) %s ammo %d/%d", line.empty() ? "" : "; ", Name(a),
                  parts.c_str(), a->CellX(), a->CellY(), Pixel(a->m_Pos.x, a->m_Pos.y, a->m_Pos.z).c_str(), ammo,
                  capacity);
    line += one;
  }
  for (CActive* a : p->m_arrBuildings) {
    auto* b = dynamic_cast<CBuilding*>(a);
    if (!b || !(b->m_nFlags & OBJ_ON_GRID)) continue;
    std::snprintf(one, sizeof one, "%s%s (%d, %d) %s state %d", line.empty() ? "" : "; ", Name(b), b->CellX(),
                  b->CellY(), Pixel(b->m_Pos.x, b->m_Pos.y, b->m_Pos.z).c_str(), b->m_nState);
    line += one;
    int32_t ox = 0, oy = 0, oz = 0;
    if (b->GetBuildingKind() == BUILDING_KIND_TELEPORTER &&
        b->GetMountPointOffset(MP_USLOT1, b->m_Dir.heading, &ox, &oy, &oz)) {
      const int32_t px = b->m_Pos.x + ox, py = b->m_Pos.y + oy;
      std::snprintf(one, sizeof one, " target (%d, %d) pad (%d, %d) %s", b->m_ptWeaponTarget.x >> 8,
                    b->m_ptWeaponTarget.y >> 8, px >> 8, py >> 8, Pixel(px, py, w->GetHeight(px, py)).c_str());
      line += one;
    }
  }
  int32_t carriers = 0;
  for (CStoreable* o : WorldObjects(w)) carriers += IsClassOf(o->GetClassID(), CLASS_AMMO_CARRIER) ? 1 : 0;
  const CPlayerSupplyStatistics& supply = GetPlayerSupplyStatistics();
  LogWarning("ic_objects: [%s], carriers %d (%d launched), %lld queued at depots, %lld refilled by suppliers",
             line.c_str(), carriers, GetSupplyStatistics().nCarriers, static_cast<long long>(supply.nQueuedAtDepots),
             static_cast<long long>(supply.nRefilled));
  return 1;
}

// The last world pass's revealing points (cell and radius in cells), then
// the units and buildings of other players that the local player does not
// see: how many, and those the pass drew as ghosts.
int32_t RevealingText() {
  CPlayer* p = CGame::GetLocalPlayer();
  CWorld* w = CGame::m_pActiveWorld;
  if (!p || !w) return 0;
  const std::vector<RevealingPoint>& points = GetWorldPassRevealingPoints();
  std::string line;
  char one[128];
  for (const RevealingPoint& r : points) {
    std::snprintf(one, sizeof one, "%s(%d, %d) r %d", line.empty() ? "" : "; ", r.x >> 8, r.y >> 8, r.radius / 256);
    line += one;
  }
  const uint16_t mask = static_cast<uint16_t>(1u << (p->GetPlayerNumber() & 15));
  int32_t unseen = 0;
  std::string ghosts;
  for (CStoreable* o : WorldObjects(w)) {
    auto* a = dynamic_cast<CActive*>(o);
    if (!a || a->GetOwnerIFF() == p->GetPlayerNumber() || a->IsSeenBy(mask)) continue;
    if (!IsClassOf(a->GetClassID(), CLASS_UNIT) && !IsClassOf(a->GetClassID(), CLASS_BUILDING)) continue;
    ++unseen;
    if (!a->WasDrawnRecently() || !IsDrawnAsGhost(*a, points)) continue;
    std::snprintf(one, sizeof one, "%s%s (%d, %d)", ghosts.empty() ? "" : "; ", Name(a), a->CellX(), a->CellY());
    ghosts += one;
  }
  LogWarning("ic_revealing: points [%s], unseen %d, ghosts [%s]", line.c_str(), unseen, ghosts.c_str());
  return 1;
}

// Each unit and building of another player and each fog ghost on the map:
// its name (a ghost's with "ghost "), cell, its look in the main view
// (drawn, ghost, hidden) and pixel.
int32_t LooksText() {
  CPlayer* p = CGame::GetLocalPlayer();
  CWorld* w = CGame::m_pActiveWorld;
  if (!p || !w) return 0;
  PassSight sight;
  sight.all = CGame::m_nGameState == GAME_STATE_EDITOR || GetWorldRevealAll();
  sight.replay = CGame::m_bReplayPlaying;
  sight.mask = CGame::m_bReplayPlaying ? 0x3FFE : static_cast<uint16_t>(1u << (CGame::m_nLocalPlayer & 15));
  sight.points = &GetWorldPassRevealingPoints();
  static const char* const kLooks[] = {"drawn", "ghost", "hidden"};
  std::string line;
  char one[160];
  for (CStoreable* o : WorldObjects(w)) {
    const uint32_t id = o->GetClassID();
    const bool ghost = id == CLASS_FOG_GHOST;
    auto* a = dynamic_cast<CActive*>(o);
    if (!ghost && (!a || a->GetOwnerIFF() == p->GetPlayerNumber())) continue;
    if (!ghost && !IsClassOf(id, CLASS_UNIT) && !IsClassOf(id, CLASS_BUILDING)) continue;
    std::snprintf(one, sizeof one, "%s%s%s (%d, %d) %s %s", line.empty() ? "" : "; ", ghost ? "ghost " : "", Name(o),
                  o->CellX(), o->CellY(), kLooks[static_cast<int>(LookInPass(*o, sight))],
                  Pixel(o->m_Pos.x, o->m_Pos.y, o->m_Pos.z).c_str());
    line += one;
  }
  LogWarning("ic_looks: [%s]", line.c_str());
  return 1;
}

}  // namespace world_objects_console

namespace {

struct Items {
  Items() {
    using namespace world_objects_console;
    CConsoleItemDesc().BuildCmdIntString("ic_cellpixel", CellPixel).SetHelp("ic_cellpixel X Y: logs the cell's pixel.").Register();
    CConsoleItemDesc().BuildCmdIntVoid("ic_objects", ObjectsText).SetHelp("Logs the local player's units and buildings.").Register();
    CConsoleItemDesc()
        .BuildCmdIntVoid("ic_revealing", RevealingText)
        .SetHelp("Logs the revealing points and the ghosts the view drew.")
        .Register();
    CConsoleItemDesc()
        .BuildCmdIntVoid("ic_looks", LooksText)
        .SetHelp("Logs how the view shows the other players' units and buildings and the fog ghosts.")
        .Register();
  }
} g_items;

}  // namespace
