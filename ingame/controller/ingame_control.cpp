#include "ingame/controller/ingame_control.h"

#include "ingame/controller/camera_modes.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/Misc/console.h"
#include "engine/Misc/language.h"
#include "game/control/game_control_ops.h"
#include "game/objects/command.h"
#include "game/players/game_player.h"
#include "game/players/player.h"
#include "game/buildings/building.h"
#include "game/players/player_events.h"
#include "game/players/player_services.h"
#include "game/players/race_table.h"
#include "ingame/windows/ingame_services.h"
#include "game/session/game.h"
#include "ingame/windows/goals_dialog.h"
#include "ingame/windows/ingame_dialog.h"
#include "ingame/windows/ingame_windows.h"
#include "ingame/windows/main_interface.h"
#include "ingame/windows/message_window.h"
#include "ingame/windows/minimap_dialog.h"
#include "ingame/windows/pip_window.h"
#include "ui/message_box.h"
#include "ui/rich_text_escape.h"
#include "ui/window_manager.h"
#include "view/placement.h"

namespace ingame_control_cpp {

// --- listeners ---
std::vector<CGameEventListener*> g_listeners;

// --- windows ---
// An empty panel of a kind until the panel's own window is built: it draws
// nothing and takes no mouse.
class CEmptyPanel : public CIngameDialog {
 public:
  explicit CEmptyPanel(int32_t kind) : m_kind(kind) {}
  int32_t GetWindowKind() override { return m_kind; }
  int32_t HitTest(int32_t, int32_t, int32_t) override { return 0; }
  void Draw() override {}
  void PrepareDraw() override {}
  CInterfaceElement* ChildFromPoint(int32_t, int32_t, int32_t) override { return nullptr; }

 private:
  int32_t m_kind;
};

// The result is an open panel carrying one reference, or null when creating or opening fails. On
// failure the object is released here, so the caller has nothing to free.
CInterfaceWindow* MakeEmptyPanel(int32_t kind) {
  auto* panel = new CEmptyPanel(kind);
  if (!panel->Create(WSTYLE_VISIBLE, RECT{0, 0, 0, 0}, nullptr) || !panel->Open(nullptr, 0, 0, 0)) {
    panel->Release();
    return nullptr;
  }
  return panel;  // the creation reference goes to the slot
}

// Hooks that build the real panels. A panel hook that is null makes the slot receive an empty
// panel of the same kind, so the rest of the code can treat the slot as filled.
IngamePanelCreators g_creators;
// Each panel slot owns one reference, and null means that no panel is held. Change the slots
// through Store and Drop, or the reference count goes wrong.
CInterfaceWindow* g_buildPanel = nullptr;
CInterfaceWindow* g_commandPanel = nullptr;
CInterfaceWindow* g_groupPanel = nullptr;
CInterfaceWindow* g_agentsPanel = nullptr;
bool g_exists = false;

// Puts a window, or null, into a slot. Unlike Drop it doesn't close the old window, it just gives
// back its reference.
void Store(CInterfaceWindow*& slot, CInterfaceWindow* window) {
  CInterfaceWindow* old = slot;
  // The slot changes before the old window is released, so code run by that release already finds
  // the new window here.
  slot = window;  // takes the caller's reference
  if (old) old->Release();
}

// Empties a slot: closes the window if it is open, then gives back the slot's reference. An empty
// slot is left alone.
void Drop(CInterfaceWindow*& slot) {
  if (!slot) return;
  CInterfaceWindow* w = slot;
  // Cleared before Close, so that code run while closing sees an empty slot and a nested Drop
  // can't release the window twice.
  slot = nullptr;
  if (w->IsOpen()) w->Close();
  w->Release();
}

// The main interface may not exist, so callers can use this at any stage of opening or closing.
void RefreshMain() {
  if (CIngameInterface* m = GetMainInterface()) m->UpdatePanelButtons();
}

// --- switches ---
int32_t g_inputEnabled = 1, g_interfaceShown = 1, g_mouseCommands = 1;
// Requests to disable or hide that came before the message window existed; CreateIngameInterface
// takes them up.
int32_t g_pendingDisableInput = 0, g_pendingHide = 0;

// --- questions ---
int32_t g_answer[2] = {-1, -1};
// What a question leaves for HandleAnswer: the first three decide whether statistics open and with
// which result, and g_reopenMenu brings the game menu back when the question was not confirmed.
int32_t g_endMarker = 0, g_victory = 0, g_defeat = 0, g_reopenMenu = 0;
IngameQuestionHooks g_questionHooks;

// --- message lines ---
struct Line {
  CWString text;
  // Ticks left to show the text. Zero or a negative value never runs out, so such a line stays
  // until it is replaced or popped.
  int32_t timer = 0;
};
// The index is the priority: a higher level covers the lower ones, whose texts wait here until
// they come to the top again.
Line g_level[5];
int32_t g_currentLevel = -1;
Line g_line2, g_line3;
// The game tick last counted by TickMessageLines, so that several calls within one tick count
// once.
int32_t g_lastLineTick = -1;
int32_t g_briefingOpen = 0;
int32_t g_lastPaused = 0;  // the pause state the message line shows
// The time given to texts set by the msg_line console commands. The default -1 lets them stay
// without limit.
int32_t g_consoleLineTime = -1;
int32_t g_messageRowsMax = 10;  // rows of the message window
ConsolePlacementHooks g_placement;
const CWString g_empty;

void ShowLine1(const CWString& text, int32_t fade) {
  if (CMessageWindow* m = GetMessageWindow()) m->SetScriptLine1Text(text, fade);
}

CGamePlayer* LocalGamePlayer() {
  CPlayer* p = CGame::GetLocalPlayer();
  return p ? p->GetGamePlayer() : nullptr;
}

// Observers and replays may look but not act. Without a local player the answer depends on the
// replay flag alone.
bool LocalCanAct() {
  CGamePlayer* me = LocalGamePlayer();
  return !(me && me->m_bObserver) && !CGame::m_bReplayPlaying;
}

// The mission's restriction bit and the matching flag of the local race both
// switch a feature off.
int32_t Permitted(int32_t sessionBit, int32_t raceBit) {
  // An observer or a running replay is refused as well, whatever the two masks say.
  return !(CGame::m_nInterfaceLockMask & sessionBit) &&
                 !(GetRaceValue(CGame::m_nLocalRace, RACE_VALUE_FLAGS) & raceBit) && LocalCanAct()
             ? 1
             : 0;
}

bool WorldIsActive() { return CGame::m_pActiveWorld != nullptr; }

// Carries the shown switch and the first-person state over to the windows. The switch itself isn't
// changed, so calling this again after first-person view ends brings the panels back. It must run
// after either input changes.
void ApplyVisibility() {
  // The first-person view shows the world alone.
  const int32_t visible = ArePanelsVisible() && !GetFirstPersonUnit();
  for (CInterfaceWindow* w : {static_cast<CInterfaceWindow*>(GetMainInterface()),
                              static_cast<CInterfaceWindow*>(GetMinimapDialog()), g_commandPanel, g_buildPanel,
                              g_agentsPanel, g_groupPanel})
    if (w) w->Show(visible ? 5 : 0);
  if (CMessageWindow* m = GetMessageWindow()) m->UpdateScriptLineVisibility(!visible);
  // The group panel shows itself only while a group has members.
  if (visible && g_groupPanel) NotifyGroupsChanged();
}

}  // namespace ingame_control_cpp

using namespace ingame_control_cpp;

// --- listeners ---

CGameEventListener::CGameEventListener() { RegisterGameEventListener(this); }
// Leaves no pointer to a destroyed listener in the list. This also works during a dispatch,
// because ForEachListener compares the pointer after the call and doesn't follow it.
CGameEventListener::~CGameEventListener() { UnregisterGameEventListener(this); }

// Null is ignored, but duplicates are not checked. The constructor already registers, so
// registering the same object again by hand makes it receive each event twice and need two
// removals.
void RegisterGameEventListener(CGameEventListener* listener) {
  if (listener) g_listeners.push_back(listener);
}

// Removes the first matching entry and returns the index it had, or -1 when the listener was not
// registered.
int32_t UnregisterGameEventListener(CGameEventListener* listener) {
  auto it = std::find(g_listeners.begin(), g_listeners.end(), listener);
  if (it == g_listeners.end()) return -1;
  const int32_t index = int32_t(it - g_listeners.begin());
  g_listeners.erase(it);
  return index;
}

int32_t GameEventListenerCount() { return int32_t(g_listeners.size()); }

namespace ingame_control_cpp {
// Calls every listener in order; one that unregisters itself or others
// during its call makes nobody be skipped: the index advances only while the
// array still holds the called listener there.
template <class F>
void ForEachListener(F call) {
  // The size is read again on each round, so a listener added during a call is still reached in
  // the same pass.
  for (size_t i = 0; i < g_listeners.size();) {
    CGameEventListener* l = g_listeners[i];
    call(l);
    // With A, B, C in the list, A removing itself at index 0 moves B there. The index then stays
    // at 0 and B is called next; advancing would have passed over B.
    if (i < g_listeners.size() && g_listeners[i] == l) ++i;
  }
}
}  // namespace ingame_control_cpp

// Types from PLAYER_EVENT_RESEARCH_DONE to PLAYER_EVENT_DESIGN_DELETED go to the listeners, which
// don't get value2; other types are handled here and reach no listener. The test relies on the
// order of the constants, so a new event placed inside that range is broadcast.
void DispatchGameEvent(int32_t type, CRefObject* object, int32_t value, int32_t value2, int32_t first) {
  if (type >= PLAYER_EVENT_RESEARCH_DONE && type <= PLAYER_EVENT_DESIGN_DELETED) {
    ForEachListener([&](CGameEventListener* l) { l->OnGameEvent(type, object, value, first); });
    // The placement mode re-checks itself against the local player's
    // buildings and plans.
    switch (type) {
      // The cast gives null for an object that is no building, and that null is passed on.
      case PLAYER_EVENT_BUILDING_ADDED: OnLocalBuildingGained(dynamic_cast<CBuilding*>(object), first); break;
      case PLAYER_EVENT_BUILDING_REMOVED: OnLocalBuildingLost(dynamic_cast<CBuilding*>(object), first); break;
      case PLAYER_EVENT_SLOT_ADDED: OnPlannedBuildingAdded(first); break;
      case PLAYER_EVENT_SLOTS_CHANGED: OnPlannedBuildingRemoved(first); break;
      case PLAYER_EVENT_ROBOT_ORDER_ADDED: OnPlannedBuilding2Added(first); break;
      default: break;
    }
    return;
  }
  switch (type) {
    case PLAYER_EVENT_GOAL: {
      CWString text;
      Translate(text, "translateGoalListUpdated");
      // ShowLevel1Text drops the text while the panels are hidden, but the goals are marked as
      // updated all the same.
      ShowLevel1Text(text);
      SetGoalsUpdated(1);
      break;
    }
    case PLAYER_EVENT_VICTORY: OnPlayerVictory(value, value2, first); break;
    case PLAYER_EVENT_DEFEAT: OnPlayerDefeated(value, value2, first); break;
    case PLAYER_EVENT_OBSERVER: RebuildMainInterface(); break;
    default: break;
  }
}

void NotifySelectionChanged(int32_t flag) {
  ForEachListener([&](CGameEventListener* l) { l->OnSelectionChanged(flag); });
}

void NotifyGroupsChanged() {
  ForEachListener([&](CGameEventListener* l) { l->OnGroupsChanged(); });
}

// --- panels ---

void SetIngamePanelCreators(const IngamePanelCreators& creators) { g_creators = creators; }
const IngamePanelCreators& GetIngamePanelCreators() { return g_creators; }
CInterfaceWindow* GetCommandPanel() { return g_commandPanel; }
CInterfaceWindow* GetBuildPanel() { return g_buildPanel; }
CInterfaceWindow* GetGroupPanel() { return g_groupPanel; }
CInterfaceWindow* GetAgentsPanel() { return g_agentsPanel; }

// Collects the kinds of the controller's own windows that are open now, in this fixed order. Empty
// slots and closed windows are left out.
std::vector<int32_t> HeldWindowKinds() {
  std::vector<int32_t> kinds;
  for (CInterfaceWindow* w :
       {static_cast<CInterfaceWindow*>(GetMessageWindow()), static_cast<CInterfaceWindow*>(GetMainInterface()),
        static_cast<CInterfaceWindow*>(GetPipWindow()), static_cast<CInterfaceWindow*>(GetMinimapDialog()),
        g_commandPanel, g_groupPanel, g_buildPanel, g_agentsPanel})
    if (w && w->IsOpen()) kinds.push_back(w->GetWindowKind());
  return kinds;
}

// The mission lock stops showing the map but never closing it. A refused show returns before the
// buttons are refreshed, since nothing changed.
void ShowMinimap(int32_t show, int32_t param) {
  if (show) {
    if (!CanShowMinimap()) return;
    ShowMinimapDialog(1, param);
    // A map opened while the interface is hidden is hidden straight away; it stays open and
    // appears when ApplyVisibility next shows the panels.
    if (CMinimapDialog* m = GetMinimapDialog(); m && !ArePanelsVisible()) m->Show(0);
  } else {
    ShowMinimapDialog(0, param);
  }
  RefreshMain();
}

// Opening does nothing when a panel is already in the slot or the mission, observer state or
// replay forbids it. When closing, a nonzero param hands the panel to the slide-out hook instead
// of dropping it, so the slot isn't emptied here. Without that hook the panel is dropped at once.
void ShowCommandPanel(int32_t show, int32_t param) {
  if (show) {
    if (!CanShowCommandPanel() || g_commandPanel) return;
    Store(g_commandPanel, g_creators.commandPanel ? g_creators.commandPanel(param) : MakeEmptyPanel(PANEL_KIND_COMMAND));
    if (g_commandPanel && !ArePanelsVisible()) g_commandPanel->Show(0);
  } else if (param && g_commandPanel && g_creators.slideOutCommandPanel) {
    g_creators.slideOutCommandPanel(g_commandPanel);
  } else {
    Drop(g_commandPanel);
  }
  RefreshMain();
}

// Brings an object up in the command panel, opening the panel first if needed. The hook also gets
// the mouse position and whether the panel was created by this call.
void PopUpCommandPanel(CStoreable* object) {
  if (!object) return;
  const bool createdNow = !g_commandPanel;
  if (createdNow) ShowCommandPanel(1, 0);
  // Opening can be refused by CanShowCommandPanel, and a creator may return null, so the slot is
  // checked again.
  if (!g_commandPanel) return;
  const ControllerMouseState mouse = GetControllerMouse();
  if (g_creators.popUpCommandPanel) g_creators.popUpCommandPanel(g_commandPanel, object, createdNow ? 1 : 0, mouse.x, mouse.y);
  RefreshMain();
}

// Replaces the command panel by a new one and carries a slide in progress over to it. If the old
// panel was not sliding, the new one stays where its creator put it.
void ReopenCommandPanel() {
  if (!g_commandPanel) return;
  int32_t placement[6] = {};
  // Read before the drop, because afterwards the panel may no longer exist. Of the six values, the
  // first (direction) and the last (step) are used again.
  const int32_t sliding = g_commandPanel->GetPlacement(&placement[0], &placement[1], &placement[2], &placement[3],
                                                       &placement[4], &placement[5]);
  Drop(g_commandPanel);
  ShowCommandPanel(1, 0);
  if (!g_commandPanel || !sliding) return;
  // The new panel may differ in height: the slide keeps its direction and
  // step between the new panel's docked place and one height below it.
  const RECT r = g_commandPanel->GetRect();
  const int32_t h = r.bottom - r.top;
  // For a new panel with top 600 and bottom 720 the height is 120: a nonzero direction passes 720
  // and then 600, a zero one 600 and then 720.
  if (placement[0]) g_commandPanel->SetPlacement(1, r.left, r.top + h, r.left, r.top, placement[5]);
  else g_commandPanel->SetPlacement(0, r.left, r.top, r.left, r.top + h, placement[5]);
}

// Opens or closes the build panel and returns the one held afterwards, or null when closing or
// refused. Closing with a nonzero param slides the panel out, provided that the window is of kind
// PANEL_KIND_BUILD and the hook is set; otherwise it is dropped at once.
CInterfaceWindow* ShowBuildPanel(int32_t show, int32_t param, CStoreable* source) {
  if (!show) {
    if (param && g_buildPanel && g_buildPanel->GetWindowKind() == PANEL_KIND_BUILD && g_creators.slideOutBuildPanel)
      g_creators.slideOutBuildPanel(g_buildPanel);
    else
      Drop(g_buildPanel);
    RefreshMain();
    return nullptr;
  }
  // A refusal leaves a panel that is already in the slot untouched, although null is returned.
  if (!CanShowBuildPanel() || CGame::m_bReplayPlaying) return nullptr;
  if (g_buildPanel && g_buildPanel->GetWindowKind() == PANEL_KIND_BUILD) return g_buildPanel;
  if (g_buildPanel) {
    Drop(g_buildPanel);  // a stand-in of the slot
    param = 0;
  }
  Store(g_buildPanel, g_creators.buildPanel ? g_creators.buildPanel(source, param) : MakeEmptyPanel(PANEL_KIND_BUILD));
  if (g_buildPanel && !ArePanelsVisible()) g_buildPanel->Show(0);
  RefreshMain();
  return g_buildPanel;
}

// A panel already in the slot is returned whatever is selected. Otherwise exactly one selected
// object with a build list is needed, and without the hasBuildList hook no object counts as having
// one.
CInterfaceWindow* ShowBuildPanelForSelection() {
  if (g_buildPanel) return g_buildPanel;
  CActive* one = GameControl::GetSingleSelectedObject();
  if (!one || !g_creators.hasBuildList || !g_creators.hasBuildList(one)) return nullptr;
  return ShowBuildPanel(1, 1, one);
}

namespace ingame_control_cpp {
// Tells the controller's own windows from ordinary dialogs, so that GetTopDialog passes over them.
// The upper bound is exclusive: PANEL_KIND_BUILD + 99 belongs to the range, PANEL_KIND_BUILD + 100
// doesn't.
bool IsControllerWindowKind(int32_t kind) {
  switch (kind) {
    case DIALOG_KIND_MESSAGE_WINDOW:
    case DIALOG_KIND_MINIMAP:
    case DIALOG_KIND_MAIN_INTERFACE:
    case DIALOG_KIND_PIP:
    case PANEL_KIND_AGENTS:
    case PANEL_KIND_COMMAND:
    case PANEL_KIND_GROUP:
      return true;
    default:
      return kind >= PANEL_KIND_BUILD && kind < PANEL_KIND_BUILD + 100;  // the build panel and its lists
  }
}
}  // namespace ingame_control_cpp

// Searches the window list from its highest index down and returns the first open in-game dialog
// that has a kind and is not one of the controller's own. Null means that there is none.
CInterfaceWindow* GetTopDialog() {
  for (int32_t i = GetInterfaceWindowCount() - 1; i >= 0; --i) {
    CInterfaceWindow* w = GetInterfaceWindow(i);
    if (!w || !w->IsOpen() || !dynamic_cast<CIngameDialog*>(w)) continue;
    const int32_t kind = w->GetWindowKind();
    if (kind != DIALOG_KIND_NONE && !IsControllerWindowKind(kind)) return w;
  }
  return nullptr;
}

// Opens whichever of the three panels is not there and closes at most one dialog per call. It
// returns 0 during a briefing and otherwise 1, even if a mission lock kept a panel from opening.
int32_t ShowStandardPanels() {
  if (g_briefingOpen) return 0;
  if (!g_buildPanel) ShowBuildPanel(1, 0, nullptr);
  if (!GetMinimapDialog()) ShowMinimap(1, 0);
  if (!g_commandPanel) ShowCommandPanel(1, 0);
  if (CInterfaceWindow* top = GetTopDialog()) top->Close();
  return 1;
}

// Mouse modes end with each switch, as they may refer to the world being left. The build and
// command panels survive a change between worlds and are closed only when no world follows.
void PrepareWorldSwitch(CWorld*, CWorld* newWorld) {
  ClearMouseModes();
  if (newWorld) return;
  ShowBuildPanel(0, 0, nullptr);
  Drop(g_commandPanel);
  RefreshMain();
}

namespace ingame_control_cpp {
// Sends one start order for each research in one of the two accepted states and skips the rest.
// The result counts the orders issued, not the researches that really start.
int32_t OrderResearches(const std::vector<ResearchID>& list) {
  CGamePlayer* me = LocalGamePlayer();
  int32_t n = 0;
  for (ResearchID r : list) {
    const int32_t state = me ? me->GetMappedValue(r) : -1;
    if (state != RESEARCH_UNAVAILABLE && state != RESEARCH_AVAILABLE) continue;
    CCommand* order = new CCommand(eCommandPlayerStartResearch);
    order->m_ResearchID = r;
    // The order concerns a research and no units, so an empty list goes with it.
    const std::vector<CActive*> none;
    GameControl::IssueCommand(order, nullptr, &none, 0);
    // Gives back the reference from new, now that IssueCommand has been handed the order.
    order->Release();
    ++n;
  }
  return n;
}
}  // namespace ingame_control_cpp

// Orders the researches the player still needs for the given type. Without a local player or a
// type nothing is ordered and the result is 0.
int32_t OrderResearchForTemplate(ParamID type) {
  CGamePlayer* me = LocalGamePlayer();
  if (!me || !type) return 0;
  std::vector<ResearchID> list;
  me->ListRequiredResearches(type, list);
  return OrderResearches(list);
}

int32_t OrderResearchForNextVariant(ParamID type) {
  CGamePlayer* me = LocalGamePlayer();
  if (!me || !type) return 0;
  std::vector<ResearchID> list;
  me->ListNextVariant(type, list, nullptr);
  return OrderResearches(list);
}

// --- life cycle ---

int32_t IngameInterfaceExists() { return g_exists ? 1 : 0; }

// Opens the windows, restores the texts and then adds the panels. The order matters: the loaded
// mark is taken first because it decides what the reset keeps, and texts can be written only once
// the message window is open.
void CreateIngameInterface(int32_t reenterFirstPerson, int32_t keepState) {
  // A loaded game keeps the switches, lines and camera units it loaded.
  const int32_t loaded = TakeLoadedInterfaceState();
  if (!keepState) ResetIngameControlState(reenterFirstPerson || loaded);
  OpenIngameWindows();
  g_exists = true;
  if (CMessageWindow* m = GetMessageWindow()) {
    g_line2.timer = g_line3.timer = 0;
    m->SetScriptLine2Text(g_line2.text, 1);
    m->SetScriptLine3Text(g_line3.text, 1);
    if (g_currentLevel >= 0) m->SetScriptLine1Text(g_level[g_currentLevel].text, 0);
  }
  // A replay gets neither the group panel nor the agents panel.
  if (!CGame::m_bReplayPlaying) {
    if (!g_groupPanel)
      Store(g_groupPanel, g_creators.groupPanel ? g_creators.groupPanel() : MakeEmptyPanel(PANEL_KIND_GROUP));
    if (!g_agentsPanel)
      Store(g_agentsPanel, g_creators.agentsPanel ? g_creators.agentsPanel() : MakeEmptyPanel(PANEL_KIND_AGENTS));
  }
  // A request that came too early takes effect here. The switch is tested too, so that a kept or
  // loaded "off" state goes through the same steps.
  if (g_pendingDisableInput || !g_inputEnabled) {
    if (GetMessageWindow()) g_inputEnabled = 0;
    g_pendingDisableInput = 0;
  }
  if (g_pendingHide || !g_interfaceShown) {
    // A hide taken up here also switches the mouse commands off, whereas in ShowInterface the
    // caller decides about that.
    if (GetMessageWindow()) g_interfaceShown = 0, g_mouseCommands = 0;
    g_pendingHide = 0;
  }
  // The resident windows open the map themselves; the mission may forbid it.
  if (!CanShowMinimap()) ShowMinimapDialog(0, 0);
  // The build and command panels work on a world, so they wait until one is active.
  if (WorldIsActive()) {
    ShowBuildPanel(1, 0, nullptr);
    ShowCommandPanel(1, 0);
  }
  if (loaded) ApplyLoadedPanels();
  // Comes after the panels are opened, so that a hidden interface or first-person view covers them
  // too.
  ApplyVisibility();
  RefreshMain();
}

// Lets go of the panels first and the resident windows last. No switch or message text is reset
// here, so a later CreateIngameInterface with keepState can show them again.
void CloseIngameInterface(int32_t) {
  Drop(g_buildPanel);
  Drop(g_commandPanel);
  Drop(g_groupPanel);
  Drop(g_agentsPanel);
  RemoveHoverLabel();
  ClearPanelState();
  CloseIngameWindows();
  g_exists = false;
}

// Prepares the state for a new session. A nonzero keepView spares the switches, message lines,
// goal marks and camera modes, while mouse modes, open questions and the tick trackers are reset
// in either case.
void ResetIngameControlState(int32_t keepView) {
  if (!keepView) {
    g_inputEnabled = g_interfaceShown = g_mouseCommands = 1;
    for (Line& l : g_level) l = Line{};
    g_currentLevel = -1;
    g_line2 = g_line3 = Line{};
    SetGoalsUpdated(0);
    SetGoalsShownOnce(1);
    SetAllianceProposalWatch(0, -1);
  }
  ClearMouseModes();
  RemoveHoverLabel();
  ResetInterfaceSaves(0);
  if (!keepView) {
    ReleaseInterfaceStateObjects();
    ResetCameraModes();
  }
  ReleaseQuestionObjects();
  // -1 means no answer. A leftover answer would otherwise be acted on by the next
  // IngameControlTick.
  g_answer[0] = g_answer[1] = -1;
  g_endMarker = g_victory = g_defeat = g_reopenMenu = 0;
  g_lastLineTick = -1;
  // Treated as not paused, so a session that starts paused counts as a change and
  // UpdatePauseMessage reacts to it.
  g_lastPaused = 0;
}

// Fits the open panels to the current locks and observer state, without rebuilding panels that may
// stay. The map is only ever closed here, not opened.
void RebuildMainInterface() {
  if (!GetMainInterface()) return;
  const bool worldOk = WorldIsActive();
  // When the build panel is permitted but no world is active, neither branch runs and the slot
  // stays as it is.
  if (CanShowBuildPanel() && worldOk) ShowBuildPanel(1, 0, nullptr);
  else if (!CanShowBuildPanel()) ShowBuildPanel(0, 0, nullptr);
  if ((CGame::m_nInterfaceLockMask & LOCK_COMMAND_PANEL) || !LocalCanAct()) {
    Drop(g_commandPanel);
    RefreshMain();
  } else if (worldOk) {
    ShowCommandPanel(1, 0);
  }
  if (CGame::m_nInterfaceLockMask & LOCK_MINIMAP) {
    ShowMinimapDialog(0, 0);
    RefreshMain();
  }
}

// Closes and recreates the build, command and agents panels, so that they are built for the
// current local player. The group panel is kept.
void RebuildPanelsForLocalPlayer() {
  if (!g_exists) return;
  ClearMouseModes();
  RemoveHoverLabel();
  // Remembered before the panel is closed: the build panel returns only if it was there, while the
  // command panel is asked for in any case.
  const bool buildShown = g_buildPanel != nullptr;
  ShowBuildPanel(0, 0, nullptr);
  Drop(g_commandPanel);
  if (g_agentsPanel) {
    Drop(g_agentsPanel);
    if (!CGame::m_bReplayPlaying)
      Store(g_agentsPanel, g_creators.agentsPanel ? g_creators.agentsPanel() : MakeEmptyPanel(PANEL_KIND_AGENTS));
  }
  if (WorldIsActive()) {
    if (buildShown) ShowBuildPanel(1, 0, nullptr);
    ShowCommandPanel(1, 0);
  }
  ApplyVisibility();
  RefreshMain();
}

// --- switches and permissions ---

void EnableInterfaceInput(int32_t enable) {
  // Enabling works at once. Disabling needs the message window; before that exists the request is
  // kept for CreateIngameInterface.
  if (enable || GetMessageWindow()) {
    g_inputEnabled = enable ? 1 : 0;
    ClearMouseModes();
  } else {
    g_pendingDisableInput = 1;
  }
}

// Follows the same rule as EnableInterfaceInput: a hide without a message window is put off. With
// alsoMouseCommands zero, the panels can be hidden while mouse commands keep their current
// setting.
void ShowInterface(int32_t show, int32_t alsoMouseCommands) {
  if (show || GetMessageWindow()) {
    g_interfaceShown = show ? 1 : 0;
    if (alsoMouseCommands) g_mouseCommands = show ? 1 : 0;
    ApplyVisibility();
    ClearMouseModes();
  } else {
    g_pendingHide = 1;
  }
}

int32_t IsInterfaceInputEnabled() { return g_inputEnabled; }
int32_t AreMouseCommandsEnabled() { return g_mouseCommands; }
int32_t ArePanelsVisible() { return g_interfaceShown; }
int32_t CanShowBuildPanel() { return Permitted(LOCK_BUILD_PANEL, RACE_FLAG_NO_BUILD_PANEL); }
int32_t CanShowCommandPanel() { return !(CGame::m_nInterfaceLockMask & LOCK_COMMAND_PANEL) && LocalCanAct() ? 1 : 0; }
// Observers and replays may use the map, so unlike the command panel it depends on the mission
// lock alone.
int32_t CanShowMinimap() { return !(CGame::m_nInterfaceLockMask & LOCK_MINIMAP) ? 1 : 0; }
int32_t CanOpenGoals() { return !(CGame::m_nInterfaceLockMask & LOCK_GOALS) && LocalCanAct() ? 1 : 0; }
// Alliances belong to network games unless the mission unlocks them elsewhere. The lock wins over
// both: with LOCK_ALLIANCES and UNLOCK_ALLIANCES set together the result is 0.
int32_t CanOpenAlliances() {
  const int32_t m = CGame::m_nInterfaceLockMask;
  return !(m & LOCK_ALLIANCES) && (CGame::m_nGameState == GAME_STATE_NETWORK_GAME || (m & UNLOCK_ALLIANCES)) ? 1 : 0;
}
int32_t CanOpenUnitConstructor() { return Permitted(LOCK_DESIGNER, RACE_FLAG_NO_DESIGNER); }
int32_t CanOpenResearchTree() { return Permitted(LOCK_RESEARCH_TREE, RACE_FLAG_NO_RESEARCH_TREE); }
int32_t CanOpenBuildingUpgrades() { return Permitted(LOCK_UPGRADES, RACE_FLAG_NO_UPGRADES); }
int32_t IsReplayPlaying() { return CGame::m_bReplayPlaying ? 1 : 0; }

// --- questions ---

int32_t* AnswerSlot(int32_t which) { return &g_answer[which ? 1 : 0]; }
void SetIngameQuestionHooks(const IngameQuestionHooks& hooks) { g_questionHooks = hooks; }
const IngameQuestionHooks& GetIngameQuestionHooks() { return g_questionHooks; }

// An empty text asks nothing and counts as confirmed at once. In both cases the outcome is stored
// here and acted on by a later IngameControlTick.
void ShowQuestionMessage(const CWString& text, int32_t endMarker, int32_t victory, int32_t defeat) {
  if (text.IsEmpty()) g_answer[0] = CONTROL_OK;
  else ShowMessageBox(text, MESSAGE_BOX_PAUSES, nullptr, &g_answer[0], nullptr, 1, 1, 1);
  g_endMarker = endMarker;
  g_victory = victory;
  g_defeat = defeat;
}

// Shares answer slot 0 with ShowQuestionMessage. HandleAnswer tells them apart by the button: yes
// means quitting, OK confirms a message.
void AskEndGameQuestion(int32_t reopenMenu) {
  g_reopenMenu = reopenMenu;
  CWString text;
  Translate(text, "translateMenuEndGameQuestion");
  ShowMessageBox(text, MESSAGE_BOX_PAUSES | MESSAGE_BOX_YES_NO, nullptr, &g_answer[0], nullptr, 1, 1, 1);
}

// Uses slot 1, so that a yes here restarts the game instead of ending it.
void AskRestartQuestion(int32_t reopenMenu) {
  g_reopenMenu = reopenMenu;
  CWString text;
  Translate(text, CGame::m_nGameState == GAME_STATE_CAMPAIGN ? "translateRestartMissionMessage"
                                                             : "translateRestartGameSingleMessage");
  ShowMessageBox(text, MESSAGE_BOX_PAUSES | MESSAGE_BOX_YES_NO, nullptr, &g_answer[1], nullptr, 1, 1, 1);
}

// While the statistics dialog holds the input no question is asked. Otherwise the zero end marker
// makes an OK end the game directly, without statistics.
void AskReplayEnd() {
  int32_t exclusive = 0;
  auto* held = dynamic_cast<CIngameDialog*>(GetInputCapture(&exclusive));
  if (held && held->GetDialogKind() == DIALOG_KIND_STATISTICS) return;
  CWString text;
  Translate(text, "translateReplayEndGame");
  ShowQuestionMessage(text, 0, 0, 0);
}

// Another player's victory is ignored here.
void OnPlayerVictory(int32_t player, int32_t endMarker, int32_t) {
  if (player != CGame::m_nLocalPlayer) return;
  CWString text;
  Translate(text, "translateVictoryMessage");
  ShowQuestionMessage(text, endMarker, 1, 0);
}

// The local player gets the defeat notice or, when OpenDefeatNotice returns zero, a message whose
// OK ends the game or opens the statistics. For another player only a console message appears.
void OnPlayerDefeated(int32_t player, int32_t endMarker, int32_t) {
  CWString text;
  if (player == CGame::m_nLocalPlayer) {
    if (OpenDefeatNotice(endMarker)) return;
    Translate(text, "translateDefeatMessage");
    ShowQuestionMessage(text, endMarker, 0, 1);
    return;
  }
  CGamePlayer* other = GetGamePlayer(player);
  if (!other) return;
  const CWString name = EscapeRichText(GetShownPlayerName(other));
  AddConsoleMessage(FormatTranslated("translatePlayerEliminatedMessage", name.c_str()));
}

namespace ingame_control_cpp {

void EndTheGame() {
  if (g_questionHooks.endGame) g_questionHooks.endGame();
  else CGame::EndGame(1);
}

// Acts on one answer. Slot 0 ends the game or opens the statistics, slot 1 restarts, and any
// answer that fits neither can bring the game menu back.
void HandleAnswer(int32_t slot) {
  const int32_t answer = g_answer[slot];
  // Cleared before any hook runs, so the answer is handled once and a new one set by a hook, as
  // ShowQuestionMessage does for an empty text, is kept for the next tick.
  g_answer[slot] = -1;
  const bool game = CGame::m_bGameRunning != 0;
  if (slot == 0 && answer == CONTROL_YES && game) {
    // Quitting counts as a defeat for the online service, except for an observer.
    const CGamePlayer* local = GetGamePlayer(CGame::m_nLocalPlayer);
    if ((!local || !local->m_bObserver) && GetPlayerServices().lobbySetGameResult)
      GetPlayerServices().lobbySetGameResult(0);
    // Statistics before leaving need all of this: a skirmish or network game, no replay, the
    // mission's unlock bit and an installed hook. If one fails, the game ends right away.
    if ((CGame::m_nGameState == GAME_STATE_SKIRMISH || CGame::m_nGameState == GAME_STATE_NETWORK_GAME) && !CGame::m_bReplayPlaying &&
        (CGame::m_nInterfaceLockMask & UNLOCK_END_STATISTICS) && g_questionHooks.openStatistics)
      g_questionHooks.openStatistics(1, 0, 0, 0);
    else EndTheGame();
  } else if (slot == 0 && answer == CONTROL_OK && game) {
    if (g_endMarker && g_questionHooks.openStatistics) {
      // Cleared before the statistics open, so that a later OK takes the other branch and ends the
      // game.
      g_endMarker = 0;
      g_questionHooks.openStatistics(1, 0, g_victory, g_defeat);
      g_victory = g_defeat = 0;
    } else {
      g_endMarker = 0;
      EndTheGame();
    }
  } else if (slot == 1 && answer == CONTROL_YES && game) {
    g_reopenMenu = 0;
    if (g_questionHooks.restart) g_questionHooks.restart();
  } else if (g_reopenMenu) {
    // Reached, for instance, by a no, or by a yes after the game has stopped running; the menu
    // opens only for a game that still runs.
    g_reopenMenu = 0;
    if (game) GetIngameServices().openGameMenu();
  }
}

// A single-player pause shows on fixed line 0; a network game's session
// shows its own; resuming empties the line in every game.
void UpdatePauseMessage() {
  const int32_t paused = CGame::IsPaused() ? 1 : 0;
  // Acts only on a change, so a text that something else puts on the line during a pause is not
  // overwritten on each tick.
  if (paused == g_lastPaused) return;
  g_lastPaused = paused;
  if (!paused) {
    SetMessageLineText(CWString(), 0);
  } else if (CGame::m_nGameState != GAME_STATE_NETWORK_GAME) {
    // Translated on first use and kept for later pauses.
    static CWString text;
    if (text.IsEmpty()) Translate(text, "translatePauseMode");
    SetMessageLineText(text, 0);
  }
}

}  // namespace ingame_control_cpp

void ApplyInterfaceVisibility() {
  ApplyVisibility();
  RefreshMain();
}

// Handles at most one answer per call and then stops, because the answer may have ended or
// restarted the game that the remaining steps work on. Answers are taken even when no game runs.
// The pause message needs a running game, and the steps after it need an active world as well.
void IngameControlTick() {
  if (g_answer[0] != -1) {
    HandleAnswer(0);
    return;
  }
  if (g_answer[1] != -1) {
    HandleAnswer(1);
    return;
  }
  if (!CGame::m_bGameRunning) return;
  UpdatePauseMessage();
  if (!WorldIsActive()) return;
  UpdateCameraInput();
  UpdateSelectionBox();
  TickMessageLines();
  RunDeferredSave();
  UpdateAutosave();
  UpdateHoverLabel();
}

// --- message lines ---

const CWString& GetMessageLine1Text() { return g_currentLevel >= 0 ? g_level[g_currentLevel].text : g_empty; }
int32_t GetMessageLine1Level() { return g_currentLevel; }
const CWString& GetMessageLine2Text() { return g_line2.text; }
const CWString& GetMessageLine3Text() { return g_line3.text; }
void SetBriefingOverlayOpen(int32_t open) {
  g_briefingOpen = open;
  SetPipBriefingOverlay(open);
}

// Takes the shown level off and falls to the next lower one that has text. With level 4 on show, 3
// and 2 empty and texts on 1 and 0, level 1 appears and level 0 keeps waiting. A nonzero force
// clears all the levels below as well and leaves the line empty.
void PopMessageLine1(int32_t force, int32_t fade) {
  if (g_currentLevel < 0) return;
  g_level[g_currentLevel].text = CWString();
  for (;;) {
    g_level[g_currentLevel].timer = -1;
    // Falling below level 0 leaves -1, the mark for an empty line, and the loop ends.
    if (--g_currentLevel < 0) break;
    if (!g_level[g_currentLevel].text.IsEmpty() && !force) {
      ShowLine1(g_level[g_currentLevel].text, fade);
      return;
    }
    g_level[g_currentLevel].text = CWString();
  }
  ShowLine1(CWString(), fade);
}

// Sets the lowest level. If a higher one is on show, the text is only stored and appears once that
// one is popped. An empty text pops the line only when level 0 itself is showing.
void SetMessageLine1Text(const CWString& text, int32_t time, int32_t fade) {
  g_level[0].text = text;
  g_level[0].timer = time;
  if (!text.IsEmpty()) {
    if (g_currentLevel <= 0) {
      g_currentLevel = 0;
      ShowLine1(text, fade);
    }
  } else if (g_currentLevel == 0) {
    PopMessageLine1(0, fade);
  }
}

namespace ingame_control_cpp {
// Does nothing while the panels are hidden, not even for an empty text; level 0 has no such limit
// in SetMessageLine1Text. If level 4 is on show, a level 1 text is stored with its full time and
// starts counting when it comes to the top.
void SetLevel(int32_t level, const CWString& text, int32_t time) {
  if (!ArePanelsVisible()) return;
  g_level[level].text = text;
  g_level[level].timer = time;
  if (!text.IsEmpty()) {
    if (g_currentLevel <= level) {
      g_currentLevel = level;
      ShowLine1(text, 1);
    }
  } else if (g_currentLevel == level) {
    g_level[level].timer = -1;
    PopMessageLine1(0, 1);
  }
}

// Counts a timer down; 1 when it expired this tick.
bool CountDown(int32_t& timer) {
  // A timer set to 240 expires on the 240th call. It is then left at -1, so that it can't expire a
  // second time.
  if (timer <= 0) return false;
  if (--timer > 0) return false;
  timer = -1;
  return true;
}
}  // namespace ingame_control_cpp

void ShowLevel1Text(const CWString& text) { SetLevel(1, text, 240); }
void ShowLevel4Text(const CWString& text) { SetLevel(4, text, -1); }

// The text is stored even without a message window, and CreateIngameInterface shows it once the
// window opens.
void SetMessageLine2Text(const CWString& text, int32_t time, int32_t fade) {
  g_line2 = Line{text, time};
  if (CMessageWindow* m = GetMessageWindow()) m->SetScriptLine2Text(text, fade);
}

void SetMessageLine3Text(const CWString& text, int32_t time, int32_t fade) {
  g_line3 = Line{text, time};
  if (CMessageWindow* m = GetMessageWindow()) m->SetScriptLine3Text(text, fade);
}

IngameLineState GetIngameLineState() {
  IngameLineState st;
  for (int32_t i = 0; i < 5; ++i) st.levelText[i] = g_level[i].text, st.levelTimer[i] = g_level[i].timer;
  st.currentLevel = g_currentLevel;
  st.line2Text = g_line2.text, st.line2Timer = g_line2.timer;
  st.line3Text = g_line3.text, st.line3Timer = g_line3.timer;
  return st;
}

// Replaces all three lines at once and shows them without a new countdown start: the timers go on
// from the stored values.
void SetIngameLineState(const IngameLineState& st) {
  for (int32_t i = 0; i < 5; ++i) g_level[i] = Line{st.levelText[i], st.levelTimer[i]};
  g_currentLevel = st.currentLevel >= -1 && st.currentLevel <= 4 ? st.currentLevel : -1;
  g_line2 = Line{st.line2Text, st.line2Timer};
  g_line3 = Line{st.line3Text, st.line3Timer};
  if (CMessageWindow* m = GetMessageWindow()) {
    m->SetScriptLine2Text(g_line2.text, 1);
    m->SetScriptLine3Text(g_line3.text, 1);
    m->SetScriptLine1Text(g_currentLevel >= 0 ? g_level[g_currentLevel].text : CWString(), 0);
  }
}

void TickMessageLines() {
  if (CGame::m_nTick == g_lastLineTick) return;
  g_lastLineTick = CGame::m_nTick;
  if (!g_briefingOpen) {
    // Only the level on show is counted; covered levels keep their remaining time.
    if (g_currentLevel >= 0 && CountDown(g_level[g_currentLevel].timer)) PopMessageLine1(0, 1);
    if (CountDown(g_line2.timer)) SetMessageLine2Text(CWString(), -1, 1);
  }
  if (CountDown(g_line3.timer)) SetMessageLine3Text(CWString(), -1, 1);
}

// Turns a console argument into line text. "null" gives an empty text, and an argument containing
// "translate" is looked up as a whole as a translation key. In other text each "xxx" is removed
// and a backslash followed by n becomes a line break: onexxx\ntwo gives "one" and "two" on
// separate lines.
CWString ConsoleLineText(const char* argument) {
  std::string a = argument ? argument : "";
  if (a == "null") return CWString();
  CWString text;
  if (a.find("translate") != std::string::npos) {
    Translate(text, a.c_str());
    return text;
  }
  for (size_t p; (p = a.find("xxx")) != std::string::npos;) a.erase(p, 3);
  std::string out;
  for (size_t i = 0; i < a.size(); ++i) {
    // The length check comes before the next character is read; a backslash at the very end, or
    // before another letter, is kept as it is.
    if (a[i] == '\\' && i + 1 < a.size() && a[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += a[i];
    }
  }
  return CString(out.c_str()).ToWide();
}

void SetConsolePlacementHooks(const ConsolePlacementHooks& hooks) { g_placement = hooks; }
const ConsolePlacementHooks& GetConsolePlacementHooks() { return g_placement; }

// Tries to read a line the console doesn't know as an object to place. A result of 0 means that
// nothing was placed, which covers null, blank and unrecognised lines as well as an unset hook.
int32_t OnConsoleUnknownLine(const char* line) {
  if (!line) return 0;
  std::string s = line;
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return 0;
  s = s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
  const size_t hash = s.find('#');
  // The name ends at a '#' if there is one, otherwise at the first space: "ABC#1 5" and "ABC 5"
  // both give "ABC". With neither, the whole line is the name. The hook that places the object
  // still gets the full trimmed line.
  const std::string word = s.substr(0, hash != std::string::npos ? hash : s.find(' '));
  if (!g_placement.isParamRecord || !g_placement.isParamRecord(word.c_str())) return 0;
  // Placing objects outside the lock step would make the peers' worlds differ.
  if (CGame::m_nGameState == GAME_STATE_NETWORK_GAME) {
    CWString refused;
    Translate(refused, "translateConsolePlacementNotInNetworkGame");
    AddConsoleMessage(refused);
    return 0;
  }
  return g_placement.placeObject ? g_placement.placeObject(s.c_str()) : 0;
}

// More rows than any screen holds would only cost memory: at most 100.
int32_t GetMessageRowsMax() { return std::clamp(g_messageRowsMax, int32_t(0), int32_t(100)); }

// Safe to call repeatedly in the sense that only the first call registers anything.
void RegisterIngameControlConsoleItems() {
  static bool done = false;
  if (done) return;
  done = true;
  CConsoleItemDesc().BuildVarInt("MessageLineTime", &g_consoleLineTime).Register();
  // The console writes this variable directly and may set any number, so readers should go through
  // GetMessageRowsMax, which limits it.
  CConsoleItemDesc().BuildVarInt("MessageRowsMax", &g_messageRowsMax).Register();
  RegisterCameraModeConsoleItems();
  CConsoleItemDesc()
      .BuildCmdIntString("msg_line1", [](const char* a) {
        // The time is read when the command runs, so a change to MessageLineTime affects later
        // texts and not the one already shown.
        SetMessageLine1Text(ConsoleLineText(a), g_consoleLineTime, 1);
        return 1;
      })
      .SetHelp("msg_line1 TEXT: the script line 1 (\"null\" empties it).")
      .Register();
  CConsoleItemDesc()
      .BuildCmdIntString("msg_line2", [](const char* a) {
        SetMessageLine2Text(ConsoleLineText(a), g_consoleLineTime, 1);
        return 1;
      })
      .SetHelp("msg_line2 TEXT: the script line 2.")
      .Register();
  CConsoleItemDesc()
      .BuildCmdIntString("msg_line3", [](const char* a) {
        SetMessageLine3Text(ConsoleLineText(a), g_consoleLineTime, 1);
        return 1;
      })
      .SetHelp("msg_line3 TEXT: the script line 3.")
      .Register();
}
