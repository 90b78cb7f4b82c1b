/*
 * Turns mouse and keyboard messages into selection, orders, camera moves and shortcuts.
 * OnGameViewMessage is the entry: it holds back spent keys, gives the windows what belongs to them
 * and passes the rest to GameViewMessage, which works the drag box, the formation drag and clicks.
 * Keys go on to OnGameKey, which matches the bindings and calls DispatchShortcut or issues an
 * order. The box and the formation drag live in file globals that the messages and the two polling
 * functions, UpdateSelectionBox and UpdateFormationDrag, both change, so every way out must go
 * through EndBox or EndFormationDrag. Picking, the mouse source and several actions are hooks set
 * from outside.
 */
#include <cstdlib>
#include "Core/Sound/talk_events.h"
#include "engine/Misc/int_math.h"
#include "game/movement/unit_land_manager.h"

#include "game/control/game_control_ops.h"
#include "game/control/interface_commands.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/objects/owned.h"
#include "game/players/player.h"
#include "game/session/game.h"
#include "game/world/world.h"
#include "ingame/controller/camera_modes.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/controller/shortcuts.h"
#include "ingame/windows/briefing_dialog.h"
#include "ingame/windows/game_menu.h"
#include "ingame/windows/ingame_services.h"
#include "ingame/windows/ingame_windows.h"
#include "ingame/windows/minimap_dialog.h"
#include "platform/input/dik.h"
#include "ui/interface_input.h"
#include "ui/window_manager.h"
#include "view/camera.h"
#include "view/game_view.h"
#include "view/order_markers.h"
#include "view/placement.h"

namespace game_view_input_cpp {

// Null until SetInterfaceFastForward is called; the step-ahead shortcut does nothing while it is
// null.
void (*g_fastForward)(int32_t ticks) = nullptr;
// Asked instead of CGame::SetPause in a network game, where this machine does not set the pause by
// itself.
int32_t (*g_networkPause)() = nullptr;
// Kept between calls of GoToNextUnit, so that each press goes on from where the last search
// stopped.
uint32_t g_nextUnit = 0;
// At the default speed of 30 ticks per second this is 1800 / 30 = 60 seconds of game time.
constexpr int32_t kShortcutFastForwardTicks = 1800;

// Its click hook may take single clicks before the selection and order code sees them; see
// ClickAt.
GameViewMouseMode g_mouseMode;
GameViewPicking g_picking;

// The default mouse source. The input layer keeps the position in eighths of a pixel, so a stored
// 803 gives pixel 100.
ControllerMouseState InputLayerMouse() {
  ControllerMouseState s;
  s.x = GetMouseX8() / 8;
  s.y = GetMouseY8() / 8;
  const uint32_t m = GetInputModifiers();
  s.left = (m & IMOD_LBUTTON) ? 1 : 0;
  s.right = (m & IMOD_RBUTTON) ? 1 : 0;
  s.middle = (m & IMOD_MBUTTON) ? 1 : 0;
  return s;
}
// Can be called without a check: SetControllerMouseSource puts InputLayerMouse back when it is
// given null.
ControllerMouseState (*g_mouse)() = InputLayerMouse;

// The camera's look-at point in cells (the view's main camera).
int32_t ViewLookAt(float* x, float* y) {
  // Without a camera the answer is 0 and the caller's x and y stay untouched.
  float eye[3], at[2], side[2];
  int direction = 0;
  if (!GameViewSoundCamera(eye, at, side, &direction)) return 0;
  *x = at[0];
  *y = at[1];
  return 1;
}
int32_t (*g_lookAt)(float* x, float* y) = ViewLookAt;

// The map-sign shortcut: a map sign for the allies where the camera looks. In a
// network game it goes to every machine as an order naming its sender;
// otherwise it is the local world's marker at once.
void SendMapSignToAllies() {
  float fx = 0, fy = 0;
  // Written as !(fx >= 0) so that a NaN is refused too. The upper limit of 255 keeps the order's
  // 16-bit coordinates from overflowing: 255 * 256 + 128 = 65408.
  if (!g_lookAt || !g_lookAt(&fx, &fy) || !(fx >= 0) || !(fy >= 0) || fx > 255 || fy > 255) return;
  const int32_t x = int32_t(fx), y = int32_t(fy);
  if (CGame::m_nGameState == GAME_STATE_NETWORK_GAME) {
    CCommand* order = new CCommand(eShortcutSendMapSignToAllies);
    // The order carries map units, 256 to a cell, and the 128 aims at the cell's middle: cell 10
    // becomes 2688. The local marker below takes plain cells instead.
    order->m_nValues[0] = uint16_t(x * 256 + 128);
    order->m_nValues[1] = uint16_t(y * 256 + 128);
    order->m_nParam = CGame::m_nLocalPlayer;
    GameControl::IssueCommand(order, nullptr, nullptr, 0);
    order->Release();
  } else if (CWorld* world = CGame::m_pActiveWorld) {
    world->AddMapMarker(x, y, 0, MAP_SIGNAL_LIFETIME, MAP_MARKER_SIGNAL);
  }
}

// One flag for each key code. While it is set, OnGameViewMessage swallows that key's messages,
// auto-repeat included; the key-up clears it.
int32_t g_consumed[256] = {};
// While on, OnGameKey offers each key to the build panel before it looks at the bindings.
int32_t g_buildShortcutMode = 0;

// The drag box: pending from the press on the game view, active once the
// pointer is more than 10 pixels away on both axes.
struct Box {
  // Active is set only while pending is set, and EndBox clears both together.
  int32_t pending = 0, active = 0;
  int32_t x = 0, y = 0;
} g_box;

// The formation drag: the screen point and map point it started at.
struct FormationDrag {
  int32_t active = 0;
  int32_t x = 0, y = 0;
  CPosition at{};
} g_formation;

// A formation drag may start only where the default order is one of these.
bool IsMoveOrder(int32_t type) {
  return type == eCommandMove || type == eCommandMoveDblClk || type == eCommandMoveAttack ||
         type == eCommandMoveAttackDblClk;
}

// The selection's formation at the drag's point, turned to facing when it
// is given (every group of the formation takes it), and its preview.
bool ShowFormation(const int32_t* facing) {
  // The selection is split into five groups, and the same index names a group in lists, units and
  // positions. False means the selection gives no formation, and then nothing is shown.
  std::vector<CActive*> lists[5];
  std::vector<uint8_t> used;
  uint8_t direction = 0;
  if (!GameControl::SplitSelectionByFormation(lists, &used, &direction)) return false;
  if (facing) {
    // Directions are bytes, 256 steps to the full circle, which is the range CalcAngle256 works
    // in.
    direction = uint8_t(*facing);
    // Without a facing the groups are left alone, and the preview uses the direction that came out
    // of the split.
    for (size_t g = 0; g < used.size(); ++g)
      if (used[g]) GameControl::SetGroupDirection(int32_t(g), direction);
  }
  std::vector<CStoreable*> units[5];
  std::vector<CPosition> positions[5];
  // A vector of CActive pointers does not convert to one of CStoreable pointers, so each list is
  // copied element by element.
  for (int32_t k = 0; k < 5; ++k) units[k].assign(lists[k].begin(), lists[k].end());
  GetUnitLandManager().PreviewFormation(g_formation.at.x, g_formation.at.y, direction, units, positions);
  ShowGroupMoveMarkers(g_formation.at.x, g_formation.at.y, direction, units, positions);
  return true;
}

// Menu scenes have a world too, so they are ruled out by name; message handling and the box both
// stop when this fails.
bool GameRuns() {
  return CGame::m_bGameRunning && !CGame::m_bMenuScene && CGame::m_pActiveWorld && IngameInterfaceExists();
}

bool IsKeyMessage(uint32_t m) { return m == WMSG_KEYDOWN || m == WMSG_KEYUP; }

// Decides who owns a message. Keys belong to the interface only while some element has the input
// capture. Mouse messages belong to it when a window lies under the pointer, or anywhere on the
// screen while the capture's root window is modal. A capture in a window that isn't modal leaves
// clicks on the map to the game.
bool OverInterface(uint32_t message, int32_t x, int32_t y) {
  int32_t exclusive = 0;
  CInterfaceElement* capture = GetInputCapture(&exclusive);
  if (IsKeyMessage(message)) return capture != nullptr;
  if (InterfaceWindowFromPoint(x, y, 0)) return true;
  CInterfaceElement* root = capture ? GetRootWindow(capture) : nullptr;
  auto* window = dynamic_cast<CInterfaceWindow*>(root);
  return window && window->IsModal();
}

// Codes outside the table are ignored; marking a key twice changes nothing.
void Consume(int32_t key) {
  if (key >= 0 && key < 256) g_consumed[key] = 1;
}

// Without a picking hook each point counts as off the map, so clicks and formation drags end
// early.
bool MapPoint(int32_t x, int32_t y, CPosition* at) { return g_picking.mapPointAt && g_picking.mapPointAt(x, y, at); }
CStoreable* ObjectAt(int32_t x, int32_t y) { return g_picking.objectAt ? g_picking.objectAt(x, y) : nullptr; }

// The first corner comes from g_box, so this must run before g_box is reset.
void ShowBox(int32_t x, int32_t y, int32_t on) {
  if (g_picking.showBox) g_picking.showBox(g_box.x, g_box.y, x, y, on);
}

// Both distances must pass 10: from a press at (100, 100) the pointer at (111, 140) opens the box,
// at (110, 140) it does not. A box can't open over a window, but once open it stays so there, and
// also when the pointer comes back near its start.
void UpdateBoxAt(int32_t x, int32_t y) {
  if (g_box.pending && !g_box.active && std::abs(x - g_box.x) > 10 && std::abs(y - g_box.y) > 10 &&
      !InterfaceWindowFromPoint(x, y, 0))
    g_box.active = 1;
  if (g_box.active) ShowBox(x, y, 1);
}

// Hides the box only if it was shown, then forgets it. Calling it with no box does no harm, which
// is why the callers don't test first.
void EndBox() {
  if (g_box.active) ShowBox(g_box.x, g_box.y, 0);
  g_box = Box{};
}

// The cast to CActive rests on the class test, so other objects are dropped here. An empty result
// is still passed on, and GameControl decides what that does to the selection.
void SelectBox(int32_t x, int32_t y) {
  std::vector<CStoreable*> found;
  if (g_picking.objectsInBox) g_picking.objectsInBox(g_box.x, g_box.y, x, y, &found);
  std::vector<CActive*> box;
  for (CStoreable* o : found)
    if (IsClassOf(o->GetClassID(), CLASS_ACTIVE)) box.push_back(static_cast<CActive*>(o));
  GameControl::ApplyBoxSelection(box);
}

// A point off the map gives no click at all. Double clicks go straight to GameControl and skip the
// mouse mode.
void ClickAt(int32_t x, int32_t y, bool left, bool doubleClick) {
  CPosition at;
  if (!MapPoint(x, y, &at)) return;
  CStoreable* object = ObjectAt(x, y);
  if (doubleClick) {
    if (left) GameControl::LeftDoubleClickAtPoint(at, object);
    else GameControl::RightDoubleClickAtPoint(at, object);
    return;
  }
  // The mouse mode is asked first; a nonzero answer means it used the click, and no selection or
  // order follows.
  if (g_mouseMode.click && g_mouseMode.click(left ? 1 : 0, at, object)) return;
  if (left) GameControl::LeftClickAtPoint(at, object);
  else GameControl::RightClickAtPoint(at, object);
}

// BeginFormationDrag records the position of the mouse source; the event's own position replaces
// it here.
bool BeginFormationDragAt(int32_t x, int32_t y) {
  CPosition at;
  if (!MapPoint(x, y, &at) || !BeginFormationDrag(at, ObjectAt(x, y))) return false;
  g_formation.x = x, g_formation.y = y;
  return true;
}

// Works on messages that belong to the game view and answers 1 for each, used or not. It relies on
// OnGameViewMessage having sorted out the interface's share.
int32_t GameViewMessage(uint32_t message, const InterfaceEvent& e, uint32_t flags) {
  switch (message) {
    case WMSG_KEYDOWN:
      // Auto-repeat is dropped, so a held key fires its shortcut once.
      if (!(flags & IMOD_REPEAT)) OnGameKey(int32_t(e.keyCode), 1);
      break;
    case WMSG_KEYUP: OnGameKey(int32_t(e.keyCode), 0); break;
    case WMSG_MOUSEMOVE:
      UpdateBoxAt(e.x, e.y);
      // Windows are told of moves over the game view as well, so that hover and drags of theirs
      // keep following the pointer.
      DispatchMouseMove(e.x, e.y, flags);
      break;
    case WMSG_LBUTTONDOWN:
      // RightClickModeClicks chooses the button that starts a formation drag: left when it is off,
      // right when it is on. A drag that starts here keeps the press from also starting a box.
      if (!GameControl::RightClickModeClicks && BeginFormationDragAt(e.x, e.y)) break;
      // The press only arms the box. It stays pending until UpdateBoxAt sees enough movement, so a
      // plain click never shows one.
      if (!(flags & IMOD_RBUTTON) && !CGame::m_bReplayPlaying) g_box = Box{1, 0, e.x, e.y};
      break;
    // The messages run down, up, double click for each button, so the right button's are three
    // above the left's.
    case WMSG_LBUTTONDOWN + 3:
      if (GameControl::RightClickModeClicks) BeginFormationDragAt(e.x, e.y);
      break;
    case WMSG_LBUTTONUP:
      if (!(flags & IMOD_REPEAT) && !CGame::m_bReplayPlaying && AreMouseCommandsEnabled()) {
        // The release point is tested first, so a quick drag with no move message in between still
        // selects as a box.
        UpdateBoxAt(e.x, e.y);
        if (g_box.active) {
          SelectBox(e.x, e.y);
        } else if (g_formation.active) {
          // The order goes to the point where the drag began, not to where the pointer is now; the
          // pointer only set the facing. EndFormationDrag must come after, because it clears that
          // point.
          GameControl::LeftClickAtPoint(g_formation.at, nullptr);
          EndFormationDrag();
        } else {
          ClickAt(e.x, e.y, true, false);
        }
      }
      // Runs even when the release was refused above, so no pending box outlives its button.
      EndBox();
      break;
    case WMSG_LBUTTONDBLCLK:
      if (!CGame::m_bReplayPlaying && AreMouseCommandsEnabled()) ClickAt(e.x, e.y, true, true);
      break;
    case WMSG_LBUTTONUP + 3:
      if (!(flags & IMOD_REPEAT) && !CGame::m_bReplayPlaying && AreMouseCommandsEnabled()) {
        if (g_formation.active) {
          GameControl::RightClickAtPoint(g_formation.at, nullptr);
          EndFormationDrag();
        } else {
          ClickAt(e.x, e.y, false, false);
        }
      }
      break;
    case WMSG_LBUTTONDBLCLK + 3:
      if (!CGame::m_bReplayPlaying && AreMouseCommandsEnabled()) ClickAt(e.x, e.y, false, true);
      break;
    case WMSG_MOUSEWHEEL:
      // Over the picture-in-picture window the wheel does not move the main camera.
      if (IsInterfaceInputEnabled() && !IsPointInPipWindow(e.x, e.y)) CameraWheelInput(e.delta);
      break;
    default: break;
  }
  return 1;
}

bool IsNetworkGame() { return CGame::m_nGameState == GAME_STATE_NETWORK_GAME; }

// Selection may hold empty entries, which are skipped. Null when nothing is selected.
CActive* FirstSelected() {
  for (CRefObject* o : GameControl::State().Selection)
    if (o) return static_cast<CActive*>(o);
  return nullptr;
}

}  // namespace game_view_input_cpp

using namespace game_view_input_cpp;

void SetInterfaceFastForward(void (*start)(int32_t ticks)) { g_fastForward = start; }
void SetNetworkPauseRequest(int32_t (*request)()) { g_networkPause = request; }

void GoToNextUnit() {
  CPlayer* player = CGame::GetLocalPlayer();
  if (!player) return;
  const std::vector<CActive*>& units = player->m_arrUnits;
  // With no units the loop body never runs, so the modulo is not reached with a size of zero.
  for (size_t i = 0; i < units.size(); ++i) {
    CActive* unit = units[(i + g_nextUnit++) % units.size()];
    // Units off the grid or no longer live are passed over, as are entries that are not of the
    // unit class.
    if (unit && (unit->m_nFlags & OBJ_ON_GRID) && (unit->m_nFlags & OBJ_LIVE) &&
        IsClassOf(unit->GetClassID(), CLASS_UNIT)) {
      GameControl::CenterCameraOnObject(unit);
      return;
    }
  }
}

void SetGameViewMouseMode(const GameViewMouseMode& mode) { g_mouseMode = mode; }
// Drops all three kinds of mouse state: the box, the formation drag and the mode set from outside.
// The mode stays installed; only its cancel hook is called.
void ClearMouseModes() {
  EndBox();
  EndFormationDrag();
  if (g_mouseMode.cancel) g_mouseMode.cancel();
}

void SetGameViewPicking(const GameViewPicking& picking) { g_picking = picking; }
void SetControllerMouseSource(ControllerMouseState (*source)()) { g_mouse = source ? source : InputLayerMouse; }
ControllerMouseState GetControllerMouse() { return g_mouse(); }
CStoreable* GameViewObjectAt(int32_t x, int32_t y) { return ObjectAt(x, y); }

// An object found by picking wins. The mine lookup needs a map point, so off the map the answer is
// null.
CStoreable* GameViewObjectOrMineAt(int32_t x, int32_t y) {
  CStoreable* object = ObjectAt(x, y);
  CPosition at;
  if (object || !MapPoint(x, y, &at)) return object;
  return GetObjectOrMineUnderCursor(nullptr, at);
}
int32_t GameViewMapPointAt(int32_t x, int32_t y, CPosition* at) { return MapPoint(x, y, at) ? 1 : 0; }
// Either the controller's own camera or the view hook can report first person; a missing hook
// counts as no.
int32_t IsFirstPersonActive() {
  if (IsFirstPersonCamera()) return 1;
  const GameControlViewHooks& h = GetGameControlViewHooks();
  return h.isFirstPersonCamera && h.isFirstPersonCamera() ? 1 : 0;
}
int32_t IsSelectionBoxActive() { return g_box.active; }

// Answers 1 only if the drag has begun, and the caller then leaves the press alone. Ctrl must be
// held, with no pause, camera drag, box, placement or other formation drag going on.
int32_t BeginFormationDrag(const CPosition& mapPoint, CStoreable* object) {
  if (!IsKeyHeld(DIK_LCONTROL) && !IsKeyHeld(DIK_RCONTROL)) return 0;
  if (!AreMouseCommandsEnabled() || GetInterfaceGamePause() || IsCameraDragActive() || g_box.active ||
      g_formation.active || !CGame::m_pActiveWorld || !IsPlacementModeOff())
    return 0;
  const ControllerMouseState m = g_mouse();
  if (OverInterface(WMSG_LBUTTONDOWN, m.x, m.y)) return 0;
  // The point must be one where a click would give a move order; over a target with another
  // default order, Ctrl and click keep their usual meaning.
  if (!IsMoveOrder(GameControl::GetDefaultCommandAt(mapPoint, object, 0))) return 0;
  // Set before ShowFormation, which reads it. The drag becomes active only after the preview has
  // worked.
  g_formation.at = mapPoint;
  if (!ShowFormation(nullptr)) return 0;
  g_formation.active = 1;
  g_formation.x = m.x, g_formation.y = m.y;
  return 1;
}

void UpdateFormationDrag() {
  const ControllerMouseState m = g_mouse();
  if (!m.left) {
    EndFormationDrag();
    return;
  }
  if (!g_formation.active) return;
  CPosition cursor;
  // Stays -1 while the pointer is off the map or still on the starting point, where no angle
  // exists; the preview then keeps the selection's own direction.
  int32_t facing = -1;
  if (MapPoint(m.x, m.y, &cursor) && (cursor.x != g_formation.at.x || cursor.y != g_formation.at.y))
    facing = CalcAngle256(g_formation.at.x, g_formation.at.y, cursor.x, cursor.y);
  // The selection can change during the drag; when it no longer splits into a formation, the drag
  // ends.
  if (!ShowFormation(facing >= 0 ? &facing : nullptr)) EndFormationDrag();
}

// The markers are hidden only if a drag was active, so this may be called at any time.
void EndFormationDrag() {
  if (g_formation.active) HideGroupMoveMarkers();
  g_formation = FormationDrag{};
}

int32_t IsFormationDragActive() { return g_formation.active; }
int32_t IsKeyConsumed(int32_t key) { return key >= 0 && key < 256 ? g_consumed[key] : 0; }
int32_t IsBuildShortcutMode() { return g_buildShortcutMode; }

// Answers -1 when no game runs and 0 when input is switched off; otherwise 1 or whatever the
// windows answer.
int32_t OnGameViewMessage(uint32_t message, const InterfaceEvent& event, uint32_t flags) {
  if (!GameRuns()) return -1;
  if (IsKeyMessage(message)) {
    // The mask keeps the code within the 256 entries of g_consumed.
    const int32_t key = int32_t(event.keyCode & 0xFF);
    if (g_consumed[key]) {
      // The release is swallowed as well, and the next press works again.
      if (message == WMSG_KEYUP) g_consumed[key] = 0;
      return 1;
    }
  }
  // Escape skips a shown briefing's line; the key is spent until released.
  if (message == WMSG_KEYDOWN && (event.keyCode & 0xFF) == DIK_ESCAPE && SkipBriefing(1)) {
    g_consumed[1] = 1;
    return 1;
  }
  const bool over = OverInterface(message, event.x, event.y);
  if (!IsInterfaceInputEnabled() && !over) {
    // Cut-scenes: only pause (while paused) gets through.
    if (IsKeyMessage(message) && CGame::IsPaused() &&
        IsShortcutBindingMatch(eShortcutPause, int32_t(event.keyCode), message == WMSG_KEYDOWN))
      return GameViewMessage(message, event, flags);
    return 0;
  }
  // An active box keeps its messages even above a window, so the release there still completes the
  // selection.
  if (over && !g_box.active) {
    if (message == WMSG_MOUSEMOVE) return DispatchMouseMove(event.x, event.y, flags);
    // A press on the map released over a window gives up its pending box, with nothing selected.
    if (message == WMSG_LBUTTONUP) EndBox();
    // The picture-in-picture window gets the wheel first; if it declines, the other windows do.
    if (message == WMSG_MOUSEWHEEL && PipWheelInput(event.x, event.y, event.delta)) return 1;
    return DispatchInterfaceMessage(message, event, flags);
  }
  return GameViewMessage(message, event, flags);
}

// Follows the box from the polled mouse, without waiting for messages. If the left button is up
// and no release message came, the box is dropped without selecting. While the right button is
// also held, the box stays as it is.
void UpdateSelectionBox() {
  if (!GameRuns() || !IsInterfaceInputEnabled()) {
    EndBox();
    return;
  }
  const ControllerMouseState m = g_mouse();
  if (g_box.pending && m.left && !m.right) UpdateBoxAt(m.x, m.y);
  else if (g_box.pending && !m.left) EndBox();
}

void SetCameraLookAtSource(int32_t (*source)(float* x, float* y)) { g_lookAt = source ? source : ViewLookAt; }

// Walks the bindings in row order and stops at the first match that acts.
void OnGameKey(int32_t key, int32_t down) {
  // Build keys belong to the build panel and its list while the mode is on;
  // the event ends there.
  if (g_buildShortcutMode && GetBuildPanel() && GetIngamePanelCreators().buildShortcutKey &&
      GetIngamePanelCreators().buildShortcutKey(key, down))
    return;
  const std::vector<KeyBinding>& bindings = ActiveKeyBindings();
  bool acted = false;
  int32_t row = 0;
  for (; row < int32_t(bindings.size()) && row < kShortcutRows; ++row) {
    if (!MatchShortcutBinding(row, key, down)) continue;
    const int32_t id = GetShortcutRow(row).id;
    // Ids in this range are interface shortcuts and end the search whatever DispatchShortcut
    // answers. Other ids are orders for the selection.
    if (id >= eShortcutCameraLeft && id <= eInterfaceCommandLast) {
      DispatchShortcut(id, down);
      acted = true;
      break;
    }
    // A replay takes no orders from the player.
    if (CGame::m_bReplayPlaying) break;
    // If the selection can't take this order, the search goes on, so one key can be bound to
    // several orders.
    if (GameControl::IssueShortcutCommand(id)) {
      acted = true;
      break;
    }
  }
  // A key that acted on its press is spent until released. Rows that fire on key-up are left out,
  // since spending the key would swallow the release they wait for. The test of acted comes first
  // because row may be past the end when nothing matched.
  if (acted && down && !FiresOnKeyUp(row)) Consume(key);
}

// Answers 1 when the shortcut is dealt with, 0 when it is not taken.
int32_t DispatchShortcut(int32_t id, int32_t down) {
  static const int32_t kPausedNet[] = {eShortcutMenu, eShortcutShowChatInput, eShortcutShowChatDialog, eShortcutPause};
  // During a network pause only menu, chat and pause work. The rest answer 1, so they count as
  // dealt with though nothing happens.
  if (IsNetworkGame() && CGame::IsNetworkPaused()) {
    bool allowed = false;
    for (int32_t a : kPausedNet) allowed = allowed || a == id;
    if (!allowed) return 1;
  }
  // In a replay only viewing, dialogs and speed ranges pass; the others answer 0.
  if (CGame::m_bReplayPlaying) {
    const bool allowed = (id >= eShortcutCameraShowNorth && id <= eShortcutMoneyConfig) ||
                         (id >= eShortcutConstructor && id <= eShortcutAllianceConfig) ||
                         (id >= eShortcutShowMap && id <= eShortcutShowChatDialog) ||
                         (id >= eShortcutPause && id <= eShortcutStepGameAhead);
    if (!allowed) return 0;
  }
  if (id < eShortcutCameraShowNorth || id > eShortcutSwitchBuildShortcuts) return 0;
  const IngameServices& s = GetIngameServices();
  const uint32_t clock = GetInterfaceClock();
  // The ten ids of each group block follow one another, so the difference is the group's index:
  // the first id gives 0, the last 9.
  if (id >= eShortcutCreateGroup1 && id <= eShortcutCreateGroup1 + 9)
    GameControl::CreateGroup(id - eShortcutCreateGroup1);
  else if (id >= eShortcutSelectGroup1 && id <= eShortcutSelectGroup1 + 9)
    GameControl::SelectGroup(id - eShortcutSelectGroup1, 0, clock);
  else if (id >= eShortcutAddSelToGroup1 && id <= eShortcutAddSelToGroup1 + 9)
    GameControl::AddSelectionToGroup(id - eShortcutAddSelToGroup1);
  else if (id >= eShortcutRemoveSelFromGroup1 && id <= eShortcutRemoveSelFromGroup1 + 9)
    GameControl::RemoveSelectionFromGroup(id - eShortcutRemoveSelFromGroup1);
  else switch (id) {
      case eShortcutCameraShowNorth:
        if (IsFirstPersonCamera()) LookStraightAhead();
        else CameraSetView(-1, -1, -1, 0, -1, 1, 0);
        break;
      case eShortcutCameraScrollToObject:
        if (IsFirstPersonCamera()) LookStraightAhead();
        else if (CActive* first = FirstSelected(); first && !IsFollowCameraUnit()) GameControl::CenterCameraOnObject(first);
        break;
      case eShortcutCameraSetFPPMode: SetFirstPersonCamera(IsFirstPersonCamera() ? 0 : 1, 1, 0); break;
      case eShortcutSetFollowCameraOnUnit: SetFollowCameraUnit(IsFollowCameraUnit() ? 0 : 1, 1); break;
      case eShortcutCameraSetPIPMode: SetPipMode(1, 1); break;
      case eShortcutCameraSetPIPFPPMode: SetPipFirstPersonMode(); break;
      case eShortcutCameraSetPIPObject: SetPipObject(); break;
      case eShortcutMenu:
        if (s.openGameMenu) s.openGameMenu();
        break;
      case eShortcutGoals:
        if (CanOpenGoals() && s.openBriefingsOrGoals) s.openBriefingsOrGoals(-1);
        break;
      case eShortcutMoneyConfig:
        if (s.openMoneyConfig) s.openMoneyConfig();
        break;
      case eShortcutSave:
        if (!CGame::m_bReplayPlaying && s.openSaveLoad) s.openSaveLoad(0);
        break;
      case eShortcutLoad:
        if (!IsNetworkGame() && !CGame::m_bReplayPlaying && s.openSaveLoad) s.openSaveLoad(3);
        break;
      case eShortcutConstructor:
        if (s.openUnitDesigner) s.openUnitDesigner();
        break;
      case eShortcutResearchTree:
        if (s.openResearchTree) s.openResearchTree();
        break;
      case eShortcutBuildingsPanel: ShowBuildPanel(GetBuildPanel() ? 0 : 1, 1, nullptr); break;
      case eShortcutStartDefineBuildPackage:
        if (GetIngamePanelCreators().toggleBuildPackageWindow) GetIngamePanelCreators().toggleBuildPackageWindow();
        break;
      case eShortcutAllianceConfig:
        if (CanOpenAlliances() && s.openAllianceDialog) s.openAllianceDialog();
        break;
      case eShortcutShowMap: {
        CMinimapDialog* m = GetMinimapDialog();
        // A map that was never made and one that is closed both lead to showing it.
        ShowMinimap(!(m && m->IsOpen()), 1);
        break;
      }
      case eShortcutShowCommands:
        // An open panel slides out through its hide button.
        if (CInterfaceWindow* panel = GetCommandPanel()) {
          if (!panel->HandleMessage(WMSG_COMMAND, CONTROL_CLOSE, 0)) ShowCommandPanel(0, 1);
        } else {
          ShowCommandPanel(1, 1);
        }
        break;
      case eShortcutShowChatInput: OpenChatInput(); break;
      case eShortcutShowChatDialog: OpenChatDialog(); break;
      case eShortcutRecord: GameControl::ToggleOrderRecording(); break;
      // Takes the key's state rather than a toggle: queueing lasts from the press to the release.
      case eShortcutQuickRecord: GameControl::SetOrderQueueing(down); break;
      case eShortcutRepeatRecord: GameControl::RepeatRecordedOrders(); break;
      case eShortcutExecuteRecord: GameControl::RunRecordedOrders(); break;
      case eShortcutQuickSave: QuickSaveFromInterface(); break;
      case eShortcutPause:
        if (!IsNetworkGame()) CGame::SetPause(!CGame::IsPaused());
        else if (g_networkPause) g_networkPause();
        break;
      case eShortcutSpeedUp:
        // Local speed stays between 5 and 50 ticks per second by these two tests; network games
        // keep theirs.
        if (!IsNetworkGame() && CGame::m_nTicksPerSecond < 50) CGame::SpeedUp();
        break;
      case eShortcutSpeedDown:
        if (!IsNetworkGame() && CGame::m_nTicksPerSecond > 5) CGame::SpeedDown();
        break;
      case eShortcutSpeedDefault:
        if (!IsNetworkGame() && CGame::m_nTicksPerSecond != 30) CGame::ResetSpeed();
        break;
      case eShortcutStepGameAhead:
        // The picture shows on the frame drawn as the minute is run.
        if (!IsNetworkGame() && g_fastForward) {
          ShowStepAheadPicture();
          g_fastForward(kShortcutFastForwardTicks);
        }
        break;
      case eShortcutCameraGoToNextUnit: GoToNextUnit(); break;
      case eShortcutShowLastTalkEvent: {
        // The camera goes to where the last talk event came from; pressed
        // again, to the one before it.
        int16_t at[3] = {};
        if (ShowLastTalkEvent(at)) {
          CPosition p;
          // The position comes back in signed 16-bit values, and the cast restores the upper half
          // of the map: -25536 becomes 40000.
          p.x = uint16_t(at[0]), p.y = uint16_t(at[1]), p.z = uint16_t(at[2]);
          GameControl::MoveCameraToPosition(p);
        }
        break;
      }
      case eShortcutNextAngle: RotatePlacement(); break;
      case eShortcutBuildingUpgrades: CanOpenBuildingUpgrades(); break;  // the permission only: no dialog opens
      case eShortcutTransformUnitShortcut1:
      case eShortcutTransformUnitShortcut2:
      case eShortcutTransformUnitShortcut3:
      case eShortcutTransformUnitShortcut4:
        if (GetIngamePanelCreators().pressTransformButton)
          GetIngamePanelCreators().pressTransformButton(id - eShortcutTransformUnitShortcut1);
        break;
      case eShortcutSelectAllVisibleUnits:
        GameControl::SelectVisibleByFilter(0, IsCtrlOrShiftDown(), IsAltDown(), nullptr);
        break;
      case eShortcutSelectAllVisibleMilitaryUnits:
        GameControl::SelectVisibleByFilter(3, IsCtrlOrShiftDown(), IsAltDown(), nullptr);
        break;
      case eShortcutSelectAllVisibleAirUnits:
        GameControl::SelectVisibleByFilter(2, IsCtrlOrShiftDown(), IsAltDown(), nullptr);
        break;
      case eShortcutSelectAllVisibleInfantryUnits:
        GameControl::SelectVisibleByFilter(6, IsCtrlOrShiftDown(), IsAltDown(), nullptr);
        break;
      case eShortcutSelectNextTheSameVisibleUnit: GameControl::SelectSameDesignInView(); break;
      case eShortcutVoiceMute: return 0;
      case eShortcutSendMapSignToAllies: SendMapSignToAllies(); break;
      case eShortcutSwitchBuildShortcuts:
        if (CanShowBuildPanel()) g_buildShortcutMode = !g_buildShortcutMode;
        break;
      default: break;
    }
  return 1;
}
