// The picks behind the pointer when the view's own pick finds nothing: a
// unit close to the cursor point (or the top of a tall one), a resource
// deposit on the cursor cell, a fog ghost or a mine the local player sees;
// and the selected teleporter's link test the markers use.
#include <algorithm>
#include <cstdlib>

#include "game/buildings/building.h"
#include "game/control/game_control.h"
#include "game/objects/building_kinds.h"
#include "game/objects/class_id.h"
#include "game/objects/ghost.h"
#include "game/objects/model_desc.h"
#include "game/objects/passive.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "ingame/controller/ingame_control.h"
#include "view/camera.h"
#include "view/picking.h"
#include "view/placement.h"

namespace cursor_picks_cpp {

constexpr int32_t kBlock = 1024;  // map units of a world block (4 cells)

// The blocks of one axis: the point's block and, within 180 units of its
// edge, the neighbour there.
void AxisBlocks(int32_t p, int32_t blocks, int32_t* first, int32_t* last) {
  const int32_t b = std::clamp(p / kBlock, 0, std::max(blocks - 1, 0));
  *first = *last = b;
  if (p % kBlock <= 180 && b > 0) *first = b - 1;
  else if (p % kBlock > 842 && b + 1 < blocks) *last = b + 1;
}

// The players whose sight counts: the local one, every player during a
// replay.
uint16_t LocalMask() {
  return CGame::m_bReplayPlaying ? 0x3FFE : static_cast<uint16_t>(1u << (CGame::m_nLocalPlayer & 15));
}

// Who must see an object for the pick: those players, nobody while the
// world is revealed or outside a game.
bool Seen(CStoreable* o) {
  if (CGame::m_nGameState == GAME_STATE_EDITOR || GetWorldRevealAll()) return true;
  return o->IsSeenBy(LocalMask()) != 0;
}

// A unit whose model stands higher than its pick radius is also picked at
// its top, which the camera sees displaced along its direction.
bool IsTall(CStoreable* unit, int32_t radius) {
  const auto* object = dynamic_cast<CGameObject*>(unit);
  const CModelDesc* model = object ? object->m_Visual.pModel : nullptr;
  return model && model->nHeight > radius;
}

bool Within(int32_t x, int32_t y, const CStoreable* o, int32_t r) {
  return GameDistance(o->m_Pos.x - x, o->m_Pos.y - y) <= r;
}

// Every object of the blocks around a point, examined as its owner.
template <typename F>
void ForEachNear(CWorld* w, int32_t x, int32_t y, F visit) {
  int32_t x0, x1, y0, y1;
  AxisBlocks(x, w->GetBlocksX(), &x0, &x1);
  AxisBlocks(y, w->GetBlocksY(), &y0, &y1);
  for (int32_t by = y0; by <= y1; ++by)
    for (int32_t bx = x0; bx <= x1; ++bx)
      for (CStoreable* s = w->GetBlockHead(bx, by); s; s = s->m_pNext) {
        CStoreable* top = s;
        while (top->m_pOwner) top = top->m_pOwner;
        if (visit(top)) return;
      }
}

}  // namespace cursor_picks_cpp

namespace cpk = cursor_picks_cpp;

CStoreable* PickObjectNearCursor(const CPosition& at) {
  CWorld* w = CGame::m_pActiveWorld;
  if (!w) return nullptr;
  const int32_t x = at.x, y = at.y;
  const int32_t cellX = x >> 8, cellY = y >> 8;
  const CGameCamera* camera = GetMainCamera();
  const uint8_t cameraDirection = camera ? static_cast<uint8_t>(camera->m_nDirectionByte) : 0;
  CStoreable *hit = nullptr, *byDirection = nullptr, *byCamera = nullptr, *passive = nullptr;
  cpk::ForEachNear(w, x, y, [&](CStoreable* o) {
    const uint32_t id = o->GetClassID();
    const bool unit = IsClassOf(id, CLASS_UNIT);
    if (!unit && !IsClassOf(id, CLASS_PASSIVE_RESOURCE)) return false;
    if (!(o->m_nFlags & OBJ_ON_GRID) || !cpk::Seen(o)) return false;
    if (!unit) {
      if (o->OccupiesCell(cellX, cellY)) passive = o;
      return false;
    }
    const int32_t r = std::max(GetPickRadius(o), IsClassOf(id, CLASS_INFANTRY) ? 64 : 128);
    if (cpk::Within(x, y, o, r)) {
      hit = o;
      return true;
    }
    if (!cpk::IsTall(o, r)) return false;
    // The top: 1.5 r along the unit's direction, then as far again along
    // the camera's.
    const int32_t step = r * 3 / 2;
    const uint8_t d = o->m_Dir.heading;
    const int32_t tx = o->m_Pos.x + static_cast<int32_t>(SinTable256(d) * step),
                  ty = o->m_Pos.y + static_cast<int32_t>(CosTable256(d) * step);
    if (GameDistance(tx - x, ty - y) <= r) {
      byDirection = o;
      return false;
    }
    const int32_t cx = tx + static_cast<int32_t>(SinTable256(cameraDirection) * step),
                  cy = ty + static_cast<int32_t>(CosTable256(cameraDirection) * step);
    if (GameDistance(cx - x, cy - y) <= r) byCamera = o;
    return false;
  });
  if (hit) return hit;
  return byCamera ? byCamera : byDirection ? byDirection : passive;
}

CStoreable* GetObjectOrMineUnderCursor(CStoreable* objectUnderCursor, const CPosition& at) {
  if (objectUnderCursor) return objectUnderCursor;
  CWorld* w = CGame::m_pActiveWorld;
  if (!w) return nullptr;
  const int32_t cellX = at.x >> 8, cellY = at.y >> 8;
  const uint16_t mask = cpk::LocalMask();
  CStoreable* ghost = nullptr;
  cpk::ForEachNear(w, at.x, at.y, [&](CStoreable* o) {
    auto* g = dynamic_cast<CFogGhost*>(o);
    if (!g || !g->IsSeenBy(mask)) return false;
    const bool mine = (g->GetGhostFlags() & GHOST_MINE) != 0;
    if (mine ? cpk::Within(at.x, at.y, g, std::max(GetPickRadius(g), 69)) : g->OccupiesCell(cellX, cellY)) ghost = g;
    return ghost != nullptr;
  });
  if (ghost) return ghost;
  return FindVisibleMineAt(w, at, mask);
}

int32_t IsLinkTargetOfSelectedBuilding(CStoreable* object) {
  if (!IsPlacementModeOff()) return 0;
  const auto& selection = GameControl::State().Selection;
  if (selection.size() != 1) return 0;
  auto* building = dynamic_cast<CBuilding*>(selection.front());
  if (!building || building->GetBuildingKind() != BUILDING_KIND_TELEPORTER) return 0;
  return building->IsUnitToTeleport(dynamic_cast<CActive*>(object)) ? 1 : 0;
}
