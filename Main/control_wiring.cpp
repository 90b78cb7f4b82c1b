// The game control in the program: the local player's mouse clicks and keys
// on the game view become game-control calls (the least path until the
// in-game interface's controller takes the messages over), orders of a
// network game go into the command stream and delivered orders pass the
// game control's checks, and the demo benchmark gives one scripted order
// through the click path. See docs/game-control.md.
#include "Main/control_wiring.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "Main/main_loop.h"
#include "Main/shell_services.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/console.h"
#include "game/control/game_control_ops.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/players/player.h"
#include "game/session/benchmark.h"
#include "game/session/game.h"
#include "net/game/net_game_messages.h"
#include "net/net_lockstep.h"
#include "platform/input/dik.h"
#include "ui/edit_console_line.h"
#include "ui/interface_input.h"
#include "view/camera.h"
#include "view/game_view.h"
#include "view/picking.h"
#include "view/placement.h"

namespace control_wiring {

ShellServices g_previous;
void (*g_nextExecute)(void*, const uint8_t*, uint32_t, int32_t) = nullptr;
// Game tick of the demo's scripted click order.
constexpr int32_t kDemoOrderTick = 45;
// A player-level order type without an operation.
constexpr uint8_t kInertPlayerOrder = 163;

// Engine units (ground points of the view) to map units (1/256 cell).
CPosition MapPoint(const float point[3]) {
  CPosition p;
  p.x = static_cast<uint16_t>(std::clamp(point[0] * 64.0f / 6.0f, 0.0f, 65535.0f));
  p.y = static_cast<uint16_t>(std::clamp(point[1] * 64.0f / 6.0f, 0.0f, 65535.0f));
  return p;
}

int32_t ScreenWidth() { return D3DInterface::Exists() ? D3DInterface::GetScreenWidth() : 0; }
int32_t ScreenHeight() { return D3DInterface::Exists() ? D3DInterface::GetScreenHeight() : 0; }

int32_t IsCellInView(int32_t x, int32_t y) {
  const float point[3] = {(x * 256 + 128) * 6 / 64.0f, (y * 256 + 128) * 6 / 64.0f, 0};
  float sx = 0, sy = 0;
  if (!ProjectToScreen(point, &sx, &sy)) return 0;
  return sx >= 0 && sy >= 0 && sx < ScreenWidth() && sy < ScreenHeight() ? 1 : 0;
}

// The cells under the screen's corners and edge middles, as a rectangle.
int32_t ViewCellRect(int32_t rect[4]) {
  const int32_t w = ScreenWidth(), h = ScreenHeight();
  if (w <= 0 || h <= 0) return 0;
  bool any = false;
  for (int32_t i = 0; i < 9; ++i) {
    float point[3];
    if (!GroundPointAtPixel(float(w * (i % 3)) / 2, float(h * (i / 3)) / 2, point)) continue;
    const CPosition p = MapPoint(point);
    const int32_t cx = p.x >> 8, cy = p.y >> 8;
    if (!any) rect[0] = rect[2] = cx, rect[1] = rect[3] = cy;
    rect[0] = std::min(rect[0], cx), rect[1] = std::min(rect[1], cy);
    rect[2] = std::max(rect[2], cx), rect[3] = std::max(rect[3], cy);
    any = true;
  }
  return any ? 1 : 0;
}

int32_t Modifiers() {
  const uint32_t m = GetInputModifiers();
  return ((m & IMOD_CONTROL) ? GC_MOD_CTRL : 0) | ((m & IMOD_SHIFT) ? GC_MOD_SHIFT : 0) |
         ((m & IMOD_ALT) ? GC_MOD_ALT : 0);
}

// --- mouse and keys ---

struct Press {
  int32_t x = 0, y = 0;
  bool down = false;
};
Press g_press[2];

bool GameRuns() { return CGame::m_bGameRunning && !CGame::m_bMenuScene && CGame::m_pActiveWorld; }

void ClickAt(int32_t x, int32_t y, bool left, bool doubleClick) {
  float point[3];
  if (!GroundPointAtPixel(float(x), float(y), point)) return;
  const CPosition at = MapPoint(point);
  CStoreable* object = PickObjectAtPixel(float(x), float(y));
  if (doubleClick) GameControl::DoubleClickAtPoint(at, object, left ? 1 : 0, 0);
  else GameControl::OrderAtPoint(at, object, left ? 1 : 0, 0);
}

// A drag of the select button that ends away from its press: a box.
void BoxAt(const Press& press, int32_t x, int32_t y) {
  SetSelectionRect(RECT{press.x, press.y, x, y}, 1, 0);
  RequestObjectsInRect();
  CollectObjectsInRect();
  std::vector<CActive*> box;
  for (CStoreable* o : GetObjectsInRect())
    if (IsClassOf(o->GetClassID(), CLASS_ACTIVE)) box.push_back(static_cast<CActive*>(o));
  GameControl::ApplyBoxSelection(box);
  ClearObjectsInRect();
  ClearSelectionRect();
}

void GroupKey(uint32_t key, uint32_t modifiers) {
  const int32_t n = key == DIK_0 ? 9 : int32_t(key) - DIK_1;
  if (modifiers & IMOD_CONTROL) GameControl::CreateGroup(n);
  else if (modifiers & IMOD_SHIFT) GameControl::AddSelectionToGroup(n);
  else if (modifiers & IMOD_ALT) GameControl::RemoveSelectionFromGroup(n);
  else GameControl::SelectGroup(n, 0, LoopTime);
}

void InputHook(uint32_t message, uint32_t modifiers, const uint32_t data[3]) {
  ConsoleLineInputHook(message, modifiers, data);
  if (!GameRuns() || IsConsoleLineOpen()) return;
  const int32_t x = int32_t(data[0]), y = int32_t(data[1]);
  switch (message) {
    case IMSG_LBUTTONDOWN:
    case IMSG_RBUTTONDOWN: {
      Press& p = g_press[message == IMSG_RBUTTONDOWN];
      p = Press{x, y, true};
      break;
    }
    case IMSG_LBUTTONUP:
    case IMSG_LBUTTONUP + 3: {
      const bool right = message != IMSG_LBUTTONUP;
      Press& p = g_press[right];
      const bool selectButton = right == (GameControl::RightClickModeClicks == 0);
      if (p.down && selectButton && (std::abs(x - p.x) >= 8 || std::abs(y - p.y) >= 8)) BoxAt(p, x, y);
      p.down = false;
      break;
    }
    case IMSG_LCLICK:
    case IMSG_LCLICK + 1:
      // The placement mode takes the clicks first while it is on.
      if (message == IMSG_LCLICK ? PlacementClick(x, y) : PlacementCancel(x, y)) break;
      ClickAt(x, y, message == IMSG_LCLICK, false);
      break;
    case IMSG_LBUTTONDBLCLK:
    case IMSG_LBUTTONDBLCLK + 3: ClickAt(x, y, message == IMSG_LBUTTONDBLCLK, true); break;
    case IMSG_KEYDOWN:
      if (modifiers & IMOD_REPEAT) break;
      if (data[0] >= DIK_1 && data[0] <= DIK_0) GroupKey(data[0], modifiers);
      else if (data[0] == DIK_COMMA && !(modifiers & (IMOD_CONTROL | IMOD_SHIFT | IMOD_ALT)))
        GameControl::SelectSameDesignInView();
      break;
    default: break;
  }
}

// --- network ---

uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

// Delivered game messages: an order first passes the game control (session
// orders end there, refused ones are dropped), the rest goes on.
void Execute(void* context, const uint8_t* bytes, uint32_t size, int32_t sender) {
  if (size >= kNetOrderHeaderSize && bytes[0] == NET_MSG_ORDER && !NetCheckGameMessage(bytes, size)) {
    CCommand* order = new CCommand(uint16_t(Get16(bytes + 12)));
    if (!order) return;
    for (int i = 0; i < 5; ++i) order->m_nValues[i] = uint16_t(Get16(bytes + 14 + 2 * i));
    order->m_nParam = int32_t(Get32(bytes + 24));
    const int32_t goesOn = GameControl::HandleNetCommand(*order, sender);
    order->Release();
    if (!goesOn) {
      // The record still carries the sender's selection difference, which
      // every peer must apply: it goes on as player-level type 163, which
      // no player carries out.
      if (g_nextExecute) {
        std::vector<uint8_t> copy(bytes, bytes + size);
        copy[12] = kInertPlayerOrder;
        copy[13] = 0;
        g_nextExecute(context, copy.data(), size, sender);
      }
      return;
    }
  }
  if (g_nextExecute) g_nextExecute(context, bytes, size, sender);
}

void SendToSession(CCommand* order, const std::vector<CActive*>& objects) {
  NetSendOrder(order, objects, CGame::m_nLocalPlayer);
}

// --- the demo's scripted order ---

// The benchmark's local player clicks its first tank, then the ground eight
// cells east of it: the tank is selected and moves there.
void DemoScriptedOrder() {
  if (!IsBenchmarkActive() || CGame::m_nTick != kDemoOrderTick) return;
  CPlayer* player = CGame::GetLocalPlayer();
  if (!player) return;
  for (CActive* unit : player->m_arrUnits) {
    if (!IsClassOf(unit->GetClassID(), CLASS_UNIT) || IsClassOf(unit->GetClassID(), CLASS_BUILD_ROBOT) ||
        !(unit->m_nFlags & OBJ_ON_GRID))
      continue;
    GameControl::LeftClickAtPoint(unit->m_Pos, unit);
    CPosition to = unit->m_Pos;
    to.x = static_cast<uint16_t>(std::min(int32_t(to.x) + 8 * 256, 65535));
    GameControl::LeftClickAtPoint(to, nullptr);
    return;
  }
}

void GameInit() {
  g_previous.gameInit();
  GameControl::InstallGameControl();
  // The player option until the options screen stores it: 1 lets the right
  // button give orders and the left one select.
  CConsoleItemDesc().BuildVarInt("RightClickModeClicks", &GameControl::RightClickModeClicks).Register();
  if (NetLockstep.m_services.execute != Execute) {
    g_nextExecute = NetLockstep.m_services.execute;
    NetLockstep.m_services.execute = Execute;
  }
  GameControlViewHooks h = GetGameControlViewHooks();
  // A jump of the view: it ends a timed move and sets the ground height at
  // once (distance is the camera's zoom).
  h.cameraMoveTo = [](float x, float y, float distance, float angle1, float angle2, int32_t, int32_t) {
    CameraSetView(x, y, distance, angle1, angle2, 1, 1);
  };
  h.isCellInView = IsCellInView;
  h.viewCellRect = ViewCellRect;
  h.modifiers = Modifiers;
  h.consoleMessage = [](const CWString& text) { g_ShellServices.ingameConsoleOutput(text.c_str()); };
  h.sendToSession = SendToSession;
  SetGameControlViewHooks(h);
  PlacementEnvironment placement = DefaultPlacementEnvironment();
  placement.issue = [](CCommand* order, CActive* object) { GameControl::IssueCommand(order, object, nullptr, 0); };
  SetPlacementEnvironment(placement);
}

void TickHousekeeping() {
  g_previous.gameTickHousekeeping();
  if (!CGame::m_bGameRunning) return;
  GameControl::GameControlTick();
  PlacementTick(CGame::m_nTick);
  DemoScriptedOrder();
}

}  // namespace control_wiring

void InstallGameControlShellServices() {
  using namespace control_wiring;
  ShellServices& s = g_ShellServices;
  if (s.gameInit == GameInit) return;
  g_previous = s;
  s.gameInit = GameInit;
  s.gameTickHousekeeping = TickHousekeeping;
  SetInterfaceMessageHook(InputHook);
}
