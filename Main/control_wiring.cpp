// The game control in the program: the in-game controller owns the game
// view's mouse and keys (ingame/controller) and reaches the view's picking
// through the hooks filled here; orders of a
// network game go into the command stream and delivered orders pass the
// game control's checks. See docs/game-control.md.
#include "Main/control_wiring.h"
#include "Main/frontend_wiring.h"
#include "Main/input_capture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Main/main_loop.h"
#include "Main/shell_services.h"
#include "engine/3dCore/D3DInterface/D3DInterface.h"
#include "engine/Misc/console.h"
#include "engine/Misc/error.h"
#include "game/control/game_control_ops.h"
#include "game/objects/class_id.h"
#include "game/objects/command.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/players/player_services.h"
#include "game/control/game_control.h"
#include "game/saves/replay.h"
#include "game/saves/saves.h"
#include "game/world/world.h"
#include "game/session/benchmark.h"
#include "frontend/options_record.h"
#include "frontend/options_screen.h"
#include "game/session/game.h"
#include "ingame/build/build_panels.h"
#include "ingame/controller/camera_modes.h"
#include "ingame/controller/ingame_control.h"
#include "ingame/panels/ingame_panels.h"
#include "ingame/research/agent_notices.h"
#include "ingame/research/game_dialogs.h"
#include "ingame/research/research_dialogs.h"
#include "ingame/controller/shortcuts.h"
#include "ingame/windows/corruption_dialog.h"
#include "ingame/windows/goals_dialog.h"
#include "ingame/windows/statistics_dialog.h"
#include "ingame/windows/ingame_services.h"
#include "ingame/windows/ingame_windows.h"
#include "net/game/net_game_messages.h"
#include "platform/input/dik.h"
#include "ui/edit_console_line.h"
#include "ui/interface_input.h"
#include "ui/window.h"
#include "ui/window_manager.h"
#include "view/camera.h"
#include "view/game_view.h"
#include "view/marker_effects.h"
#include "view/picking.h"
#include "view/order_markers.h"
#include "view/minimap_image.h"
#include "view/cursors.h"
#include "ingame/controller/targeting.h"
#include "view/placement.h"

namespace control_wiring {

// The questions before orders: an agent's corruption command opens the
// corruption dialog, a sale and an agent's release ask, a hero's inventory
// order opens the inventory. A nonzero answer keeps the order back.
int32_t AskBeforeOrder(int32_t type, CActive* object) {
  if (type == eCommandSwitchAgentAI) return OpenCorruptionDialog() ? 1 : 0;
  if (type == eCommandSellBuilding) return AskSellBuilding();
  if (type == eCommandReleaseAgentFromHire) return AskReleaseAgent(object);
  if (type == eCommandShowHeroInventoryDialog) return AskHeroInventory(object);
  return 0;
}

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

// --- the in-game controller ---

bool GameRuns() { return CGame::m_bGameRunning && !CGame::m_bMenuScene && CGame::m_pActiveWorld; }

int32_t MapPointAt(int32_t x, int32_t y, CPosition* at) {
  float point[3];
  if (!GroundPointAtPixel(float(x), float(y), point)) return 0;
  *at = MapPoint(point);
  return 1;
}

void ShowBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t on) {
  if (on) SetSelectionRect(RECT{x0, y0, x1, y1}, IsCtrlOrShiftDown(), IsAltDown());
  else ClearSelectionRect();
}

void ObjectsInBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1, std::vector<CStoreable*>* out) {
  SetSelectionRect(RECT{x0, y0, x1, y1}, 1, 0);
  RequestObjectsInRect();
  CollectObjectsInRect();
  *out = GetObjectsInRect();
  ClearObjectsInRect();
  ClearSelectionRect();
}

// The in-game interface's frame: the controller creates its interface when a
// game runs and closes it when the game ended, around the resident windows'
// own frame step.
void IngameFrame() {
  const bool game = GameRuns();
  if (game && !IngameInterfaceExists()) CreateIngameInterface(0, 0);
  else if (!game && IngameInterfaceExists()) CloseIngameInterface(0);
  IngameWindowsFrame();
  if (game && CGame::m_pActiveWorld) {
    UpdateGameCursor();
    UpdatePipCamera();
  }
}

// --- network ---

uint32_t Get16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

// An order the game control ends itself (a session order, or a refused one)
// goes on only for its selection difference.
NetOrderAtControl TakeNetOrder(const uint8_t* bytes, uint32_t size, int32_t sender) {
  if (size < kNetOrderHeaderSize || bytes[0] != NET_MSG_ORDER || NetCheckGameMessage(bytes, size))
    return NetOrderAtControl::GoesOn;
  CCommand* order = new CCommand(uint16_t(Get16(bytes + 12)));
  if (!order) return NetOrderAtControl::Dropped;
  for (int i = 0; i < 5; ++i) order->m_nValues[i] = uint16_t(Get16(bytes + 14 + 2 * i));
  order->m_nParam = int32_t(Get32(bytes + 24));
  const int32_t goesOn = GameControl::HandleNetCommand(*order, sender);
  order->Release();
  return goesOn ? NetOrderAtControl::GoesOn : NetOrderAtControl::SelectionOnly;
}

// Options applied in a running game: the panels that show shortcut keys or
// tooltips show the new ones.
void IngameSettingsChanged(int32_t keysChanged, int32_t tooltipsChanged) {
  if (!keysChanged && !tooltipsChanged) return;
  if (CBuildPanel* panel = GetOpenBuildPanel()) panel->Refresh(keysChanged, tooltipsChanged);
  for (CBuildListPanel* list : {GetFirstList(), GetSecondList(), GetPackagesList()})
    if (list) list->Refresh(keysChanged, tooltipsChanged);
  ReopenCommandPanel();
}

void RefreshOpenBuildLists() {
  for (CBuildListPanel* list : {GetFirstList(), GetSecondList()})
    if (list) list->RefreshKeepingScroll();
}

void SendToSession(CCommand* order, const std::vector<CActive*>& objects) {
  NetSendOrder(order, objects, CGame::m_nLocalPlayer);
}

void GameInit() {
  GameControl::InstallGameControl();
  // The player option until the options screen stores it: 1 lets the right
  // button give orders and the left one select.
  CConsoleItemDesc().BuildVarInt("RightClickModeClicks", &GameControl::RightClickModeClicks).Register();
  GameControlViewHooks h = GetGameControlViewHooks();
  // A jump of the view: it ends a timed move and sets the ground height at
  // once (distance is the camera's zoom); an input replay holds the camera.
  h.cameraMoveTo = [](float x, float y, float distance, float angle1, float angle2, int32_t, int32_t) {
    CameraMoveTo(x, y, distance, angle1, angle2, 1, 1);
  };
  h.isCellInView = IsCellInView;
  h.viewCellRect = ViewCellRect;
  h.modifiers = Modifiers;
  h.consoleMessage = [](const CWString& text) { g_ShellServices.ingameConsoleOutput(text.c_str()); };
  h.sendToSession = SendToSession;
  h.sendDesignToSession = [](const CObjectTemplate& design) { NetSendDesign(design, CGame::m_nLocalPlayer); };
  h.askBeforeOrder = AskBeforeOrder;
  h.gameEvent = [](const GameControlEvent& e, int32_t first) {
    DispatchGameEvent(e.nType, e.pObject, e.nValue, e.nValue2, first);
  };
  h.openOrderPopup = [](CActive* object) { PopUpCommandPanel(object); };
  h.isFirstPersonCamera = IsFirstPersonCamera;
  SetMainViewHiddenObjectSource(GetFirstPersonUnit);
  SetPipViewHiddenObjectSource(GetPipFirstPersonObject);
  h.leaveFirstPersonCamera = [] { SwitchFirstPersonCamera(0); };
  h.stopFollowCamera = [] { SetFollowCameraUnit(0, 0); };
  h.startPlacement = StartPlacementForOrder;
  // The order's click marker plays once at the pointer.
  h.showClickMarker = [](int32_t marker, const CPosition&) { PlayCursorEffectOnce(marker); };
  h.redrawMinimap = [] { MinimapRebuild(1); };
  // A speed reset or a player's return: the loop takes its tick grid anew.
  h.restartTickTiming = [] { g_Loop.rebaseRequest = 1; };
  // The open build lists show the packages and each item's build group.
  h.packageChanged = [](int32_t, int32_t) { RefreshOpenBuildLists(); };
  h.buildGroupsChanged = RefreshOpenBuildLists;
  OptionsScreenHooks screen = GetOptionsScreenHooks();
  screen.settingsChanged = IngameSettingsChanged;
  SetOptionsScreenHooks(screen);
  SetGameControlViewHooks(h);
  SetCameraControlOptionsSource([] {
    const COptions& o = GetCurrentOptions();
    CameraControlOptions c;
    c.mouseScroll = o.Float(OPT_MOUSE_SCROLL);
    c.kbdScroll = o.Float(OPT_KBD_SCROLL);
    c.enableMouseScroll = o.Int(OPT_ENABLE_MOUSE_SCROLL);
    c.autoZoom = o.Int(OPT_AUTO_ZOOM);
    c.lockedAngle = o.Int(OPT_LOCKED_CAMERA);
    c.noRightButtonRotate = o.Int(OPT_NO_RMB_ROTATE);
    return c;
  });
  PlacementEnvironment placement = DefaultPlacementEnvironment();
  placement.issue = [](CCommand* order, CActive* object) { GameControl::IssueCommand(order, object, nullptr, 0); };
  placement.captureActive = IsCaptureActive;
  SetPlacementEnvironment(placement);
  InstallAgentDropRequests();
  InstallAgentNotices();
  // Agent notices and script natives end a fast-forward so the player sees them.
  CPlayerServices players = GetPlayerServices();
  players.redrawMinimap = [] { MinimapRebuild(1); };
  players.stopFastForward = StopFastForward;
  SetPlayerServices(players);
  OrderMarkerSources markers;
  markers.selection = []() {
    std::vector<CStoreable*> out;
    for (CRefObject* o : GameControl::State().Selection)
      if (auto* s = dynamic_cast<CStoreable*>(o)) out.push_back(s);
    return out;
  };
  markers.race = []() -> int32_t {
    CPlayer* p = CGame::GetLocalPlayer();
    return p && p->m_pGamePlayer ? p->m_pGamePlayer->m_nRace : 0;
  };
  markers.paused = []() -> int32_t { return CGame::IsPaused(); };
  markers.firstPersonUnit = GetFirstPersonUnit;
  SetOrderMarkerSources(markers);
  GameViewPicking picking;
  picking.mapPointAt = MapPointAt;
  // Between frames the last frame's objects answer at any pixel: the
  // frame's own pick under the pointer was made where the pointer was then.
  picking.objectAt = [](int32_t x, int32_t y) { return PickObjectAtPixelOrNear(float(x), float(y)); };
  SetNearPointPick(PickObjectNearCursor);
  SetMarkerSpecialTargetTest(IsLinkTargetOfSelectedBuilding);
  picking.showBox = ShowBox;
  picking.objectsInBox = ObjectsInBox;
  SetGameViewPicking(picking);
  RegisterIngameControlConsoleItems();
  // Building placement owns the game view's clicks while it is on.
  GameViewMouseMode placementMode;
  placementMode.click = [](int32_t left, const CPosition& at, CStoreable* object) -> int32_t {
    if (IsPlacementModeOff()) return 0;
    if (!left) return CancelPlacementClick(at);
    UpdatePlacementCursor(at, object);
    return ConfirmPlacementClick(at, object);
  };
  placementMode.cancel = []() -> int32_t {
    CancelPlacement();
    return 1;
  };
  SetGameViewMouseMode(placementMode);
  GameCursorHooks cursorHooks;
  cursorHooks.show = SetCursorId;
  cursorHooks.placementCursor = GetPlacementCursorAt;
  cursorHooks.cursorCellMarker = [](int32_t show, uint8_t direction) { ShowCursorCellMarker(show != 0, direction); };
  SetGameCursorHooks(cursorHooks);
}

// The replay's camera record: the main camera's five set-view values as
// float bits, and whether the first-person view is on.
int32_t ReadReplayCamera(int32_t values[5], int32_t* firstPerson) {
  const CGameCamera* c = GetMainCamera();
  if (!c) return 0;
  const float view[5] = {c->m_fX, c->m_fY, c->m_fZoom, c->m_fDirection, c->m_fViewAngle};
  std::memcpy(values, view, sizeof(view));
  *firstPerson = IsFirstPersonCamera();
  return 1;
}

// A replay file's values are outside data: a value that is no finite
// number leaves the camera as it is.
void SetReplayCamera(const int32_t values[5]) {
  float view[5];
  std::memcpy(view, values, sizeof(view));
  for (float v : view)
    if (!std::isfinite(v)) return;
  CameraSetView(view[0], view[1], view[2], view[3], view[4], 1, 0);
}

void SetReplayFirstPerson(int32_t on) {
  if ((on != 0) == (IsFirstPersonCamera() != 0)) return;
  SetFirstPersonCamera(on, 0, on ? 0 : 1);
}

// The game control's housekeeping after each tick; the online lobby's step
// comes first, also when no game runs.
void TickHousekeeping() {
  FrontEndTickHousekeeping();
  if (!CGame::m_bGameRunning) return;
  GameControl::GameControlTick();
  PlacementTick(CGame::m_nTick);
  IngameControlTick();
}

}  // namespace control_wiring

void GameControlGameInit() { control_wiring::GameInit(); }

NetOrderAtControl GameControlTakeNetOrder(const uint8_t* bytes, uint32_t size, int32_t sender) {
  return control_wiring::TakeNetOrder(bytes, size, sender);
}

void GameControlWorldChanged(CWorld* oldWorld, CWorld* newWorld) {
  if (oldWorld == newWorld || !IngameInterfaceExists()) return;
  PrepareWorldSwitch(oldWorld, newWorld);
  if (newWorld) {
    ShowBuildPanel(1, 0, nullptr);
    ShowCommandPanel(1, 0);
  }
}

void InstallGameControlShellServices() {
  using namespace control_wiring;
  ShellServices& s = g_ShellServices;
  if (s.gameTickHousekeeping == TickHousekeeping) return;
  s.gameTickHousekeeping = TickHousekeeping;
  s.ingameInterfaceFrame = IngameFrame;
  // Every drawn frame of a running game: a finished drag box selects and
  // the game events reach the interface, also while the game is paused.
  s.gameControlFrameUpdate = [] { GameControl::UpdateGameControl(); };
  s.closeIngameInterface = [](int32_t keep) { CloseIngameInterface(keep); };
  // After a display-mode change a running game's windows are made again.
  s.rebuildIngameInterface = [](int32_t rebuild) {
    if (rebuild && CGame::m_bGameRunning) CreateIngameInterface(0, 1);
  };
  InitShortcutTable();
  // A modal window takes the input from the chat input line, and no object
  // label stays over it.
  InterfaceGameHooks gameHooks = GetInterfaceGameHooks();
  gameHooks.beforeModalOpen = [] {
    CloseChatInput();
    RemoveHoverLabel();
  };
  // A system-modal message box pauses a single-player game while it stands.
  // A benchmark runs unattended: its boxes wait for nobody.
  gameHooks.shouldPauseForMessageBox = [] {
    return CGame::m_bGameRunning && !CGame::m_bMenuScene && CGame::m_nGameState != GAME_STATE_NETWORK_GAME &&
                   !CGame::IsPaused() && !IsCaptureActive() && !IsBenchmarkActive()
               ? 1
               : 0;
  };
  gameHooks.pauseGame = [](int32_t paused) {
    if (!paused && IsCaptureActive()) return;
    CGame::SetPause(paused);
  };
  SetInterfaceGameHooks(gameHooks);
  InstallIngamePanels();
  InstallResearchDialogs();
  InstallInterfaceStateBlock();
  IngameSaveHooks saveHooks;
  saveHooks.autoSaveOn = [] { return GetCurrentOptions().Int(OPT_AUTO_SAVE); };
  saveHooks.autoSaveMinutes = [] { return std::clamp(GetCurrentOptions().Int(OPT_AUTO_SAVE_MIN), 1, 30); };
  SetIngameSaveHooks(saveHooks);
  ReplayHooks replayHooks;
  replayHooks.readCamera = ReadReplayCamera;
  replayHooks.setCamera = SetReplayCamera;
  replayHooks.setFirstPerson = SetReplayFirstPerson;
  replayHooks.consoleMessage = [](const CWString& text) { g_ShellServices.ingameConsoleOutput(text.c_str()); };
  replayHooks.selectionChanged = [] {
    if (const auto changed = GameControl::Hooks().selectionChanged) changed(2);
  };
  CGameReplay::SetHooks(replayHooks);
  SaveHooks endHooks = GetSaveHooks();
  endHooks.replayEnded = AskReplayEnd;
  SetSaveHooks(endHooks);
  SetInterfaceFastForward(StartFastForward);
  // The ticks a fast-forward skipped move the autosave clock, so that the
  // fast-forward brings no autosave by itself.
  s.creditFastForwardTime = [](int32_t ticks) { AddFastForwardTimeToAutosave(ticks); };
  // The in-game windows' shortcut keys, key texts and commands.
  IngameServices services = GetIngameServices();
  services.isShortcutKey = [](int32_t command, uint32_t) { return IsShortcutKey(command, GetLastInterfaceKey()); };
  services.appendShortcutKeyText = [](int32_t command, CWString* text) {
    return text ? GetShortcutKeyText(command, *text, 0, 1) : 0;
  };
  services.dispatchShortcut = [](int32_t command, int32_t) { DispatchShortcut(command, 1); };
  services.openBriefingsOrGoals = [](int32_t which) {
    if (CanOpenGoals() && !IsReplayPlaying()) OpenBriefingsOrGoals(which);
  };
  services.showInterface = [](int32_t show) { ShowInterface(show, 0); };
  // The main window's Commands and Build buttons stand in for their panels.
  services.isCommandPanelShown = [] {
    CInterfaceWindow* p = GetCommandPanel();
    return int32_t(p && p->IsOpen() && p->IsVisible());
  };
  services.isBuildPanelOpen = [] {
    CInterfaceWindow* p = GetBuildPanel();
    return int32_t(p && p->IsOpen());
  };
  services.isCaptureActive = IsCaptureActive;
  services.maxMessageRows = GetMessageRowsMax;
  // Map clicks: 0 left, 1 right, 2 left double, 3 right double. The order
  // button gives the selection's order there, the other moves the camera.
  services.mapClick = [](int32_t kind, int32_t x, int32_t y) {
    GameControl::MinimapClick(x, y, kind == 0 || kind == 2 ? 1 : 0, kind >= 2 ? 1 : 0);
  };
  // A cut scene takes the player's input and hides the panels while it plays.
  CameraInterfaceHooks cutScene;
  cutScene.enableInput = EnableInterfaceInput;
  cutScene.showInterface = ShowInterface;
  SetCameraInterfaceHooks(cutScene);
  services.briefingShown = SetBriefingOverlayOpen;
  services.setPipObject = SetPipObject;
  services.setPipFirstPersonMode = SetPipFirstPersonMode;
  services.isPipFirstPerson = IsPipFirstPerson;
  services.openStatisticsDialog = [](int32_t end, int32_t notify, int32_t victory, int32_t defeat) {
    ShowEndOfGameStatistics(end, notify, victory, defeat);
  };
  // The game menu's questions, the defeat dialog's and the statistics'
  // answers go through the controller's answer slots.
  services.showQuestionMessage = ShowQuestionMessage;
  services.askEndGame = [] { AskEndGameQuestion(1); };
  services.askRestart = [] { AskRestartQuestion(1); };
  SetIngameServices(services);
  IngameQuestionHooks questions;
  questions.openStatistics = services.openStatisticsDialog;
  // Both run at the next interface frame, outside the tick.
  questions.endGame = RequestIngameEnd;
  questions.restart = RequestIngameRestart;
  questions.autoSellBuilding = [] { return GetCurrentOptions().Int(OPT_AUTO_SOLD_BUILDING); };
  SetIngameQuestionHooks(questions);
}

int32_t GameViewInputHook(uint32_t message, const InterfaceEvent& event, uint32_t mods) {
  // The open console line takes the keys: no shortcut fires while typing.
  if (IsConsoleLineOpen()) return -1;
  const int32_t r = OnGameViewMessage(message, event, mods);
  return r >= 0 ? r : IngameInputHook(message, event, mods);
}
