// The game cursor: what the pointer shows over the game view (the order a
// click would give, placement, the drag box) and over the interface.
#include <cstdio>

#include "game/buildings/building.h"
#include "game/control/game_control_ops.h"
#include "game/objects/class_id.h"
#include "game/objects/order_types.h"
#include "game/objects/owned.h"
#include "game/session/game.h"
#include "ingame/controller/ingame_control.h"
#include "view/cursors.h"
#include "view/order_markers.h"
#include "ui/interface_input.h"
#include "ui/window.h"
#include "ui/window_manager.h"

namespace game_cursor_cpp {

struct Cursor {
  int32_t kind = 0;
  int32_t order = 0;
  int32_t hasTarget = 0;
  CPosition target{};
} g_gameCursor;

GameCursorHooks g_cursorHooks;

bool CursorOverInterface(int32_t x, int32_t y) {
  if (InterfaceWindowFromPoint(x, y, 0)) return true;
  int32_t exclusive = 0;
  auto* window = dynamic_cast<CInterfaceWindow*>(GetRootWindow(GetInputCapture(&exclusive)));
  return window && window->IsModal();
}

int32_t g_cursorLastOrder = 0;

}  // namespace game_cursor_cpp

using namespace game_cursor_cpp;

void SetGameCursorHooks(const GameCursorHooks& hooks) { g_cursorHooks = hooks; }
const GameCursorHooks& GetGameCursorHooks() { return g_cursorHooks; }

// The pointer's place of this frame goes to the windows (hover and their
// mouse moves: drags, held buttons); answers 2 and 3 name special cursors.
int32_t GetInterfaceCursorKind(int32_t x, int32_t y, uint32_t flags) {
  const int32_t hit = DispatchMouseMove(x, y, flags);
  return hit == 2 ? int32_t(0x80000001u) : hit == 3 ? int32_t(0x80000004u) : 0;
}

int32_t GetCursorKind(int32_t x, int32_t y, uint32_t flags, CStoreable* object, int32_t* hasTarget,
                      CPosition* targetPoint) {
  *hasTarget = 0;
  g_cursorLastOrder = 0;
  if (!AreMouseCommandsEnabled()) return -1;
  if (GetInterfaceGamePause()) return GetInterfaceCursorKind(x, y, flags);
  if (IsSelectionBoxActive()) return 5;
  if (IsFormationDragActive()) return 7;
  CPosition at{};
  if (CursorOverInterface(x, y) || !CGame::m_pActiveWorld || !GameViewMapPointAt(x, y, &at))
    return GetInterfaceCursorKind(x, y, flags);
  if (g_cursorHooks.placementCursor) {
    const int32_t placement = g_cursorHooks.placementCursor(at, object);
    if (placement >= 0) return placement;
  }
  int32_t order = 0;
  const int32_t kind = GameControl::GetCursorForPoint(at, object, &order);
  g_cursorLastOrder = order;
  if (order > 0) {
    *hasTarget = 1;
    *targetPoint = at;
  }
  return kind;
}

void UpdateGameCursor() {
  const ControllerMouseState m = GetControllerMouse();
  CStoreable* object = CGame::m_pActiveWorld ? GameViewObjectAt(m.x, m.y) : nullptr;
  int32_t hasTarget = 0;
  CPosition target{};
  int32_t kind = GetCursorKind(m.x, m.y, GetInputModifiers(), object, &hasTarget, &target);
  int32_t exclusive = 0;
  if (kind != -1 && IsFirstPersonActive() && !GetInputCapture(&exclusive)) kind = int32_t(uint32_t(kind) | 0x80000000u);
  g_gameCursor = Cursor{kind, g_cursorLastOrder, hasTarget, target};
  if (g_cursorHooks.show) g_cursorHooks.show(kind);
  if (g_cursorHooks.cursorCellMarker) {
    // A single selected teleporter whose order would act on the cell, or
    // that refuses the cell itself (not the play area's edge), marks it.
    // Placement answers first and leaves no order.
    const int32_t order = g_cursorLastOrder;
    auto* b = order == eCommandSetTeleportTarget || (order == eCommandBlockedPlace && !object)
                  ? dynamic_cast<CBuilding*>(GameControl::GetSingleSelectedBuilding())
                  : nullptr;
    const bool show = b && b->GetBuildingKind() == BUILDING_KIND_TELEPORTER &&
                      (order == eCommandSetTeleportTarget || b->GetCommandForTarget(target, nullptr) == order);
    g_cursorHooks.cursorCellMarker(show ? 1 : 0, show ? b->m_Dir.heading : 0);
  }
}

int32_t GetGameCursorKind() { return g_gameCursor.kind; }
int32_t GetGameCursorOrder() { return g_gameCursor.order; }
