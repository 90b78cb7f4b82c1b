// Console commands that stand in for the mouse and keyboard over the game
// screen, for scripted runs (autoexec lines): move the pointer, click at a
// pixel, press keys and type text through the window manager as the input
// layer would, and say what the interface shows there.
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "game/objects/order_types.h"
#include "game/objects/passive.h"
#include "game/objects/storeable.h"
#include "game/session/game.h"
#include "ingame/controller/camera_modes.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/controller/shortcuts.h"
#include "ingame/windows/ingame_services.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "platform/window/text_input.h"
#include "ui/ime.h"
#include "ui/interface_input.h"
#include "ui/text_element.h"
#include "ui/window_manager.h"
#include "ingame/windows/ingame_windows.h"
#include "view/camera.h"
#include "view/day_time.h"
#include "view/game_view.h"
#include "view/order_markers.h"
#include "view/placement.h"
#include "view/status_markers.h"

namespace scripted_input_cpp {

bool ReadPoint(const char* text, int32_t* x, int32_t* y) { return text && std::sscanf(text, "%d %d", x, y) == 2; }

int32_t KindAt(int32_t x, int32_t y) {
  CInterfaceElement* w = InterfaceWindowFromPoint(x, y, 0);
  auto* window = dynamic_cast<CInterfaceWindow*>(w);
  return window ? window->GetWindowKind() : -1;
}

void Move(int32_t x, int32_t y) {
  SetMousePosition(x, y, GetWheelValue());
  InterfaceHookMessage(WMSG_MOUSEMOVE, InterfaceEvent{x, y, 0, 0, 0}, GetInputModifiers());
}

// "X Y": the pointer goes there.
int32_t MouseTo(const char* text) {
  int32_t x = 0, y = 0;
  if (!ReadPoint(text, &x, &y)) return 0;
  Move(x, y);
  LogWarning("ic_mouse: (%d, %d), window kind %d", x, y, KindAt(x, y));
  return 1;
}

// "X Y": press, release and the click message at the point.
int32_t ClickAt(const char* text) {
  int32_t x = 0, y = 0;
  if (!ReadPoint(text, &x, &y)) return 0;
  Move(x, y);
  const int32_t kind = KindAt(x, y);
  const InterfaceEvent e{x, y, 0, 0, 0};
  InterfaceHookMessage(WMSG_LBUTTONDOWN, e, 1);
  InterfaceHookMessage(WMSG_LBUTTONUP, e, 0);
  InterfaceHookMessage(WMSG_LCLICK, e, 0);
  LogWarning("ic_click: (%d, %d), window kind %d, tick %d", x, y, kind, CGame::m_nTick);
  return 1;
}

// "N": the local player declares game player N an enemy, as the alliance
// dialog's button does (order 124 through the order entry).
int32_t DeclareEnemy(const char* text) {
  int32_t n = -1;
  if (!text || std::sscanf(text, "%d", &n) != 1 || n < 0 || n > 15) return 0;
  CPlayer* player = CGame::GetLocalPlayer();
  CGamePlayer* local = player ? player->GetGamePlayer() : nullptr;
  const int32_t self = local ? local->m_nNumber : CGame::m_nLocalPlayer;
  if (n == self) return 0;
  IssuePlayerOrder(eCommandPlayerMakeEnemyIFF, self, n, 0);
  LogWarning("ic_enemy: player %d declares player %d an enemy at tick %d", self, n, CGame::m_nTick);
  return 1;
}

// "DIK VK": the key goes down and up through the window manager.
int32_t KeyPress(const char* text) {
  uint32_t dik = 0, vk = 0;
  if (!text || std::sscanf(text, "%u %u", &dik, &vk) != 2 || dik > 255 || vk > 255) return 0;
  const InterfaceEvent e{0, 0, 0, dik, vk};
  InterfaceHookMessage(WMSG_KEYDOWN, e, 0);
  InterfaceHookMessage(WMSG_KEYUP, e, 0);
  LogWarning("ic_key: %u, tick %d", dik, CGame::m_nTick);
  return 1;
}

// Types text: while the platform delivers text to an edit it arrives as
// the platform's text (typed at the end of the next input pass), otherwise
// printable ASCII goes as key presses carrying their characters.
int32_t TypeText(const char* text) {
  if (!text) return 0;
  if (HWND window = GetImeMainWindow(); window && TextInput_IsActive()) {
    TextInput_PostText(window, text);
    LogWarning("ic_type: %d bytes of text", int(std::strlen(text)));
    return 1;
  }
  int32_t typed = 0;
  for (const char* p = text; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 32 || c > 126) continue;
    const uint32_t vk = (c >= 'a' && c <= 'z') ? uint32_t(c - 32) : uint32_t(c);
    const InterfaceEvent e{0, 0, 0, 0, vk | uint32_t(c) << 8};
    InterfaceHookMessage(WMSG_KEYDOWN, e, 0);
    InterfaceHookMessage(WMSG_KEYUP, InterfaceEvent{0, 0, 0, 0, vk}, 0);
    ++typed;
  }
  LogWarning("ic_type: %d characters", typed);
  return 1;
}

// Writes the hover label's text to the log.
int32_t HoverText() {
  CTextLabel* label = GetHoverLabel();
  if (!label) {
    const ControllerMouseState m = GetControllerMouse();
    CStoreable* object = GameViewObjectAt(m.x, m.y);
    LogWarning("ic_hover: no label at (%d, %d); object class 0x%x, input %d, mouse commands %d", m.x, m.y,
               object ? object->GetClassID() : 0u, IsInterfaceInputEnabled(), AreMouseCommandsEnabled());
    return 0;
  }
  // What the label shows: a mine with the slot it is armed for, a ghost.
  CStoreable* object = GetHoverObject();
  const uint32_t cls = object ? object->GetClassID() : 0u;
  char what[64] = "";
  if (IsClassOf(cls, CLASS_MINE)) std::snprintf(what, sizeof what, ", a mine of player %d", static_cast<CMine*>(object)->m_nOwnerSlot);
  else if (IsClassOf(cls, CLASS_FOG_GHOST)) std::snprintf(what, sizeof what, ", a fog ghost");
  LogWarning("ic_hover: \"%s\", object class 0x%x%s", CWString(label->GetText()).ToNarrow().c_str(), cls, what);
  return 1;
}

// Writes the building placement's state: the ghost's cell, whether it may
// stand there, a plug's direction, the free slots it may plug into and the
// pixel the mouse last moved it from.
int32_t PlacementText() {
  const PlacementModeView v = GetPlacementModeView();
  LogWarning("ic_placement: state %d, cell (%d, %d), %s, turned %d, %d slots (%d marked), from (%d, %d)", v.state,
             v.ghostCellX, v.ghostCellY, v.lastValid ? "valid" : "not valid", int32_t(v.plugDirection),
             int32_t(GetPlugSlots().size()), GetPlugSlotMarkerCount(), v.pointerX, v.pointerY);
  return 1;
}

// Keys held by "ic_hold" on top of the input layer's.
uint8_t g_held[256] = {};
const uint8_t* HeldKeys() {
  static uint8_t merged[256];
  const uint8_t* layer = GetInputKeys();
  for (int32_t i = 0; i < 256; ++i) merged[i] = uint8_t((layer ? layer[i] : 0) | g_held[i]);
  return merged;
}

// "DIK 1|0": the key stays held (1) or is let go (0) for the key tests.
int32_t HoldKey(const char* text) {
  uint32_t dik = 0, on = 0;
  if (!text || std::sscanf(text, "%u %u", &dik, &on) != 2 || dik > 255) return 0;
  g_held[dik] = on ? 0x80 : 0;
  SetShortcutKeyState(HeldKeys);
  LogWarning("ic_hold: %u %s, tick %d", dik, on ? "down" : "up", CGame::m_nTick);
  return 1;
}

// Writes the camera mode, the first-person unit's place and the main view's
// noise to the log.
int32_t CameraText() {
  const double noise = GetViewNoise(0);
  if (CStoreable* unit = GetFirstPersonUnit()) {
    LogWarning("ic_camera: first person in a unit at cell (%d, %d), heading %d; view noise %.2f", unit->m_Pos.x / 256,
               unit->m_Pos.y / 256, int32_t(unit->m_Dir.heading), noise);
    return 1;
  }
  LogWarning("ic_camera: %s; view noise %.2f", IsFollowCameraUnit() ? "following a unit" : "free", noise);
  return 1;
}

// Writes the picture-in-picture state, its camera's ground point, how many
// objects its last frame drew the status of, and the zoom and view angle
// (hundredths) of its camera and of the main one.
int32_t PipText() {
  const std::vector<CStoreable*>& list = GetPipObjects();
  const CGameCamera* c = GetPIPCamera();
  const CGameCamera* m = GetMainCamera();
  const RECT r = GetPipRect();
  const std::string first = list.empty() ? std::string()
                                         : " (first at cell (" + std::to_string(list[0]->m_Pos.x / 256) + ", " +
                                               std::to_string(list[0]->m_Pos.y / 256) + "))";
  LogWarning("ic_pip: %s, first person %d, %d objects%s, camera at (%d, %d), frame %d %d %d %d, status of %d, "
             "zoom %d angle %d, main camera zoom %d angle %d",
             IsPipShown() ? "shown" : "hidden", IsPipFirstPerson(), int32_t(list.size()), first.c_str(),
             c ? int32_t(c->m_fX) : -1, c ? int32_t(c->m_fY) : -1, int32_t(r.left), int32_t(r.top), int32_t(r.right),
             int32_t(r.bottom), StatusMarkersDrawnLastFrame(1), c ? int32_t(c->m_fZoom) : -1,
             c ? int32_t(c->m_fViewAngle * 100) : -1, m ? int32_t(m->m_fZoom) : -1,
             m ? int32_t(m->m_fViewAngle * 100) : -1);
  return 1;
}

// Writes the selection's shared order markers (kind and cell, "+" when it
// follows a target) and how many planned buildings show ghosts.
int32_t MarkersText() {
  std::string list;
  for (const OrderMarker& m : GetSharedOrderMarkers())
    list += (list.empty() ? "" : ", ") + std::to_string(m.kind) + " at (" + std::to_string(m.x / 256) + ", " +
            std::to_string(m.y / 256) + ")" + (m.target ? "+" : "");
  LogWarning("ic_markers: [%s], planned ghosts %d", list.c_str(), int32_t(GetPlannedGhostCount()));
  return 1;
}

// The running game saved under a title (a network game: on every machine).
int32_t SaveText(const char* text) {
  if (!text) return 0;
  return SaveFromConsole(CString(text).ToWide());
}

}  // namespace scripted_input_cpp

namespace {

struct Items {
  Items() {
    using namespace scripted_input_cpp;
    CConsoleItemDesc().BuildCmdIntString("ic_mouse", MouseTo).SetHelp("ic_mouse X Y: moves the pointer.").Register();
    CConsoleItemDesc().BuildCmdIntString("ic_click", ClickAt).SetHelp("ic_click X Y: a left click there.").Register();
    CConsoleItemDesc().BuildCmdIntString("ic_key", KeyPress).SetHelp("ic_key DIK VK: presses and releases a key.").Register();
    CConsoleItemDesc().BuildCmdIntVoid("ic_placement", PlacementText).SetHelp("Logs the building placement's state.").Register();
    CConsoleItemDesc().BuildCmdIntString("ic_type", TypeText).SetHelp("ic_type TEXT: types the text.").Register();
    CConsoleItemDesc().BuildCmdIntString("ic_hold", HoldKey).SetHelp("ic_hold DIK 1|0: holds or lets go a key.").Register();
    CConsoleItemDesc().BuildCmdIntString("ic_enemy", DeclareEnemy).SetHelp("ic_enemy N: declares player N an enemy.").Register();
    CConsoleItemDesc().BuildCmdIntVoid("ic_camera", CameraText).SetHelp("Logs the camera mode.").Register();
    CConsoleItemDesc().BuildCmdIntVoid("ic_pip", PipText).SetHelp("Logs the picture-in-picture view.").Register();
    CConsoleItemDesc()
        .BuildCmdIntVoid("ic_markers", MarkersText)
        .SetHelp("Logs the selection's order markers and the planned-building ghosts.")
        .Register();
    CConsoleItemDesc().BuildCmdIntString("ic_save", SaveText).SetHelp("ic_save TITLE: saves the game under TITLE.").Register();
    CConsoleItemDesc().BuildCmdIntVoid("ic_hover", HoverText).SetHelp("Logs the hover label's text.").Register();
  }
} g_items;

}  // namespace
