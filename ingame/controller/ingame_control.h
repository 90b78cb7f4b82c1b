// The in-game interface controller: creates the panels over the game view
// when a game starts and releases them when it ends, answers the
// permission tests of the mission's restriction bits, runs the per-tick
// step (questions, message-line timers), dispatches the game's interface
// events to the registered listeners, keeps the message lines, and owns
// the game view's mouse and key messages (selection box, clicks, shortcut
// keys). See docs/ingame-controller.md.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Misc/cstring.h"
#include "engine/Misc/guid.h"
#include "platform/window/win_types.h"
#include "game/objects/storeable.h"
#include "game/players/player_events.h"
#include "ingame/windows/ingame_dialog.h"

class CActive;
class CInterfaceWindow;
class CObjectStream;
class CTextLabel;
class CWorld;
struct InterfaceEvent;

// --- game-event listeners ---
class CGameEventListener {
 public:
  CGameEventListener();
  virtual ~CGameEventListener();
  CGameEventListener(const CGameEventListener&) = delete;
  CGameEventListener& operator=(const CGameEventListener&) = delete;
  // Events PLAYER_EVENT_RESEARCH_DONE..PLAYER_EVENT_DESIGN_DELETED: value (or
  // object) and the first-of-its-type flag.
  virtual void OnGameEvent(int32_t type, CRefObject* object, int32_t value, int32_t first) {
    (void)type, (void)object, (void)value, (void)first;
  }
  virtual void OnSelectionChanged(int32_t flag) { (void)flag; }
  // The local player's unit groups changed.
  virtual void OnGroupsChanged() {}
};
void RegisterGameEventListener(CGameEventListener* listener);
// Returns the former index, -1 when it was not registered.
int32_t UnregisterGameEventListener(CGameEventListener* listener);
int32_t GameEventListenerCount();
// One interface event (types 1..22) from the game control's hand-over.
void DispatchGameEvent(int32_t type, CRefObject* object, int32_t value, int32_t value2, int32_t first);
void NotifySelectionChanged(int32_t flag);
void NotifyGroupsChanged();

// --- life cycle ---
void CreateIngameInterface(int32_t reenterFirstPerson, int32_t keepState);
void CloseIngameInterface(int32_t keepCamera);
void ResetIngameControlState(int32_t keepView);
void RebuildMainInterface();
// The local player changed in a running game: the placement ends and the
// build, command and agents panels are made again, as at the game's start,
// for the new player's race, lists and agents.
void RebuildPanelsForLocalPlayer();
// Once per game tick.
void IngameControlTick();
int32_t IngameInterfaceExists();

// --- panels ---
// Creators of the panels other work builds; a null entry makes an empty
// window of the kind, so the slot exists and the layout can account for it.
struct IngamePanelCreators {
  CInterfaceWindow* (*buildPanel)(CStoreable* source, int32_t slideIn) = nullptr;
  CInterfaceWindow* (*commandPanel)(int32_t param) = nullptr;
  CInterfaceWindow* (*groupPanel)() = nullptr;
  CInterfaceWindow* (*agentsPanel)() = nullptr;
  // The build and command panels' animated close: the panel slides out and
  // asks for its closing at the end. Null: closed at once.
  void (*slideOutBuildPanel)(CInterfaceWindow* panel) = nullptr;
  void (*slideOutCommandPanel)(CInterfaceWindow* panel) = nullptr;
  // Whether the build panel can show a build list for the object.
  int32_t (*hasBuildList)(CStoreable* object) = nullptr;
  // The command panel pops up centred on (x, y) for the object.
  void (*popUpCommandPanel)(CInterfaceWindow* panel, CStoreable* object, int32_t createdNow, int32_t x,
                            int32_t y) = nullptr;
  // Shortcut 482: the build-package window opens or closes.
  void (*toggleBuildPackageWindow)() = nullptr;
  // In build-shortcut mode: 1 when the key is a build key (a digit or a
  // letter of the configured layout); on key-down the build panel, else
  // its first list, gets it.
  int32_t (*buildShortcutKey)(int32_t key, int32_t down) = nullptr;
  // Saved games: the build panel's remembered object (the placement
  // context) and its share of the panel block.
  CStoreable* (*placementContextObject)() = nullptr;
  void (*saveBuildPanelState)(CObjectStream* stream) = nullptr;
  // The panels' other references of the panel block: the object the
  // agents panel and the inventory dialog share (the inventory's hero),
  // the agents panel's entries (each entry's agent and unit), the upgrade
  // dialog's buildings and the command panel's pop-up object.
  CStoreable* (*sharedPanelObject)() = nullptr;
  void (*agentsPanelEntries)(std::vector<CStoreable*>* first, std::vector<CStoreable*>* second) = nullptr;
  void (*upgradeDialogEntries)(std::vector<CStoreable*>* buildings) = nullptr;
  CStoreable* (*commandPopUpObject)() = nullptr;
  // The same references of a loaded game given back to the live panels once
  // the interface is up (null entries included; each panel skips the
  // objects that are gone); each answers how many it took. The upgrade
  // dialog's buildings have none: nothing in a running game opens that
  // dialog, so a load leaves it closed.
  int32_t (*restoreSharedPanelObject)(CStoreable* object) = nullptr;
  int32_t (*restoreAgentsPanelEntries)(const std::vector<CStoreable*>& first,
                                       const std::vector<CStoreable*>& second) = nullptr;
  int32_t (*restoreCommandPopUpObject)(CStoreable* object) = nullptr;
  // Shortcuts 545..548: the command panel's n-th transform button.
  int32_t (*pressTransformButton)(int32_t n) = nullptr;
};
void SetIngamePanelCreators(const IngamePanelCreators& creators);
const IngamePanelCreators& GetIngamePanelCreators();
// Closes the command panel and opens a new one (another template); a slide
// under way goes on in the new panel.
void ReopenCommandPanel();
void ShowMinimap(int32_t show, int32_t param);
void ShowCommandPanel(int32_t show, int32_t param);
// param: the panel slides out (hide) or in (show).
CInterfaceWindow* ShowBuildPanel(int32_t show, int32_t param, CStoreable* source);
// A click on a selected object: the command panel pops up at the mouse for
// it (made for the purpose when none was open).
void PopUpCommandPanel(CStoreable* object);
// The build panel, or for a single selected object with a build list one
// that slides in for it; null otherwise.
CInterfaceWindow* ShowBuildPanelForSelection();
// Build panel, minimap and command panel where missing, the top dialog
// closed; 0 (nothing done) while a briefing overlay is open.
int32_t ShowStandardPanels();
// The active world is about to change: the placement ends; without a new
// world the build and command panels close.
void PrepareWorldSwitch(CWorld* oldWorld, CWorld* newWorld);
// The topmost open window that is neither a resident window nor a panel of
// the controller; null when none.
CInterfaceWindow* GetTopDialog();
CInterfaceWindow* GetCommandPanel();
CInterfaceWindow* GetBuildPanel();
CInterfaceWindow* GetGroupPanel();
CInterfaceWindow* GetAgentsPanel();
// Research orders of a right click with Ctrl (build lists, command panel):
// order 132 for each research the type (or the next variant of it) still
// needs that the local player has not ordered yet (state 0 or 1). Returns
// the number of orders.
int32_t OrderResearchForTemplate(ParamID type);
int32_t OrderResearchForNextVariant(ParamID type);
// Kinds of the windows the controller holds now, in slot order.
std::vector<int32_t> HeldWindowKinds();

// --- switches and permission tests ---
void EnableInterfaceInput(int32_t enable);
void ShowInterface(int32_t show, int32_t alsoMouseCommands);
int32_t IsInterfaceInputEnabled();
int32_t AreMouseCommandsEnabled();
int32_t ArePanelsVisible();
int32_t CanShowBuildPanel();
int32_t CanShowCommandPanel();
int32_t CanShowMinimap();
int32_t CanOpenGoals();
int32_t CanOpenAlliances();
int32_t CanOpenUnitConstructor();
int32_t CanOpenResearchTree();
int32_t CanOpenBuildingUpgrades();
int32_t IsReplayPlaying();

// --- questions ---
void ShowQuestionMessage(const CWString& text, int32_t endMarker, int32_t victory, int32_t defeat);
void AskEndGameQuestion(int32_t reopenMenu);
// The restart question (Yes/No into slot B); its Yes restarts through the
// hooks' restart. With reopenMenu its No opens the game menu again.
void AskRestartQuestion(int32_t reopenMenu);
// The end of a played-back replay: "translateReplayEndGame" into slot A
// (OK ends the game), unless the statistics dialog holds the input.
void AskReplayEnd();
// The answer slots (-1: none; 1 OK, 6 Yes, 7 No).
int32_t* AnswerSlot(int32_t which);
// What ends the game, what restarts it and what opens the statistics
// (program or tests). Without endGame the session's EndGame (1) runs.
struct IngameQuestionHooks {
  void (*endGame)() = nullptr;
  void (*restart)() = nullptr;
  void (*openStatistics)(int32_t end, int32_t notify, int32_t victory, int32_t defeat) = nullptr;
  // The player option "AutoSoldBuilding": sell without asking when the
  // stores take the whole return (null: ask).
  int32_t (*autoSellBuilding)() = nullptr;
};
void SetIngameQuestionHooks(const IngameQuestionHooks& hooks);
const IngameQuestionHooks& GetIngameQuestionHooks();
void OnPlayerVictory(int32_t player, int32_t endMarker, int32_t first);
void OnPlayerDefeated(int32_t player, int32_t endMarker, int32_t first);
// Order 441 of the single selected building: asks whether to sell it (the
// stores' room for its return said), and sells it on Yes. 1 when it asked;
// 0: the order goes on at once.
int32_t AskSellBuilding();
// Order 27 of an agent, of a vehicle an agent crews or of a transporter
// carrying one (the object, else the single selected object): asks whether
// to release the agent and releases it on Yes. 1 when it asked.
int32_t AskReleaseAgent(CActive* object);
// The agent an object is or holds (as its crew or a passenger), of the
// given type when it is not 0; null when none.
CStoreable* FindHeldAgent(CStoreable* object, ParamID type);

// --- message lines ---
void SetMessageLine1Text(const CWString& text, int32_t time, int32_t fade);
void ShowLevel1Text(const CWString& text);
void ShowLevel4Text(const CWString& text);
void PopMessageLine1(int32_t force, int32_t fade);
void SetMessageLine2Text(const CWString& text, int32_t time, int32_t fade);
void SetMessageLine3Text(const CWString& text, int32_t time, int32_t fade);
// The text line 1 shows now (the highest level with a text), and its level.
const CWString& GetMessageLine1Text();
int32_t GetMessageLine1Level();
const CWString& GetMessageLine2Text();
const CWString& GetMessageLine3Text();
void TickMessageLines();
// Whether a briefing overlay is open (line 1 and 2 timers stop).
void SetBriefingOverlayOpen(int32_t open);
// A fixed line of the message window (index i is its control 2210 + i; the
// pause message uses 0); nothing without the window.
void SetMessageLineText(const CWString& text, int32_t index);
// Shows a text on line 1 at once without touching the levels (the loading
// screen).
void ShowMessageLine1Now(const CWString& text, int32_t fade);
// A chat line: to the chat history when it is open, else a chat row of the
// message window; 0 when neither exists.
int32_t AddChatLine(const CWString& text);
// The console's output: a line of the message window's list.
void OnConsoleOutput(const char16_t* text);
// The chat input line: one message line high, right above the bottom panels
// while a game runs and nothing pauses it, beside the agents panel when that
// reaches so low.
RECT GetChatInputRect();
// Opens the chat input line there (chat in a network game, the console line
// otherwise); null without the interface.
CInterfaceWindow* OpenChatInput();
// Removes the chat input line when it holds the input capture (before a
// modal window opens).
void CloseChatInput();
// The console's fallback: a line whose first word names a parameter record
// goes to the object-placement command. Refused in network games.
struct ConsolePlacementHooks {
  int32_t (*isParamRecord)(const char* name) = nullptr;
  int32_t (*placeObject)(const char* line) = nullptr;
};
void SetConsolePlacementHooks(const ConsolePlacementHooks& hooks);
const ConsolePlacementHooks& GetConsolePlacementHooks();
int32_t OnConsoleUnknownLine(const char* line);
// The three console line commands' text rule ("null", translation keys,
// "xxx" removed, "\n" a line break).
CWString ConsoleLineText(const char* argument);
void RegisterIngameControlConsoleItems();
// The message window's most rows: the console variable "MessageRowsMax"
// (10), read as 0 to 100 (0: the window shows no rows).
int32_t GetMessageRowsMax();

// --- the game view's mouse and keys ---
// The window manager's game-input step: -1 when no game runs (the manager
// goes on), else the result of the interface window or the game view.
int32_t OnGameViewMessage(uint32_t message, const InterfaceEvent& event, uint32_t flags);
void OnGameKey(int32_t key, int32_t down);
int32_t DispatchShortcut(int32_t id, int32_t down);
// Once per tick and frame: the drag box.
void UpdateSelectionBox();
int32_t IsSelectionBoxActive();
// The formation drag: Ctrl and the order button pressed on a move target
// start it; while the left button stays down the selection's formation
// turns toward the pointer (the groups' directions, previewed by the group
// move markers); the release orders the move at the first point.
int32_t BeginFormationDrag(const CPosition& mapPoint, CStoreable* object);
// Once a tick: turns the formation to the pointer, or ends the drag when
// the left button is up.
void UpdateFormationDrag();
void EndFormationDrag();
int32_t IsFormationDragActive();
int32_t IsKeyConsumed(int32_t key);
int32_t IsBuildShortcutMode();
// Where shortcut 544 puts its map sign: the camera's look-at point in cells
// (null: the game view's camera; tests).
void SetCameraLookAtSource(int32_t (*source)(float* x, float* y));

// A mode that owns game-view clicks for a while (the building placement):
// the click goes to it first, and when it uses it (1) no order follows.
struct GameViewMouseMode {
  int32_t (*click)(int32_t left, const CPosition& at, CStoreable* object) = nullptr;
  int32_t (*cancel)() = nullptr;
};
void SetGameViewMouseMode(const GameViewMouseMode& mode);
// Ends the drag box and tells the mouse mode to cancel (input or the
// interface switched, the state reset).
void ClearMouseModes();

// What the view tells the controller: the map point and object under a
// screen pixel, the objects inside a screen box. Null entries: nothing there.
struct GameViewPicking {
  int32_t (*mapPointAt)(int32_t x, int32_t y, CPosition* at) = nullptr;
  CStoreable* (*objectAt)(int32_t x, int32_t y) = nullptr;
  void (*showBox)(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t on) = nullptr;
  void (*objectsInBox)(int32_t x0, int32_t y0, int32_t x1, int32_t y1, std::vector<CStoreable*>* out) = nullptr;
};
void SetGameViewPicking(const GameViewPicking& picking);
// The mouse position (pixels) and left/right held, for the box step.
struct ControllerMouseState {
  int32_t x = 0, y = 0;
  int32_t left = 0, right = 0, middle = 0;
};
void SetControllerMouseSource(ControllerMouseState (*source)());
ControllerMouseState GetControllerMouse();
// The object the view shows under a pixel (null: none, or no picking).
CStoreable* GameViewObjectAt(int32_t x, int32_t y);
// The map point under a pixel (0: none, or no picking).
int32_t GameViewMapPointAt(int32_t x, int32_t y, CPosition* at);

// The picks when no drawn object is under the pointer. Near the cursor's
// map point: a unit within its pick radius, else the top of a tall unit
// (along its direction, then the camera's), else a resource deposit on the
// cell; objects the local player sees and that show on the map.
CStoreable* PickObjectNearCursor(const CPosition& at);
// The object under the pointer, else the fog ghost on the point's cell or
// a ghost or mine the local player sees there (hover labels).
CStoreable* GetObjectOrMineUnderCursor(CStoreable* objectUnderCursor, const CPosition& at);
// 1 while no placement runs and the one selected object is a teleporter
// that will send the object (the object's marker shows it).
int32_t IsLinkTargetOfSelectedBuilding(CStoreable* object);
// The object GetObjectOrMineUnderCursor gives at a pixel of the game view.
CStoreable* GameViewObjectOrMineAt(int32_t x, int32_t y);

// --- the game cursor ---
// Where the cursor kind goes and what placement shows: the placement's
// cursor for a map point (negative: not placing).
struct GameCursorHooks {
  void (*show)(int32_t kind) = nullptr;
  int32_t (*placementCursor)(const CPosition& at, CStoreable* object) = nullptr;
  // The marker on the cursor cell: shown with the acting building's
  // direction while a selected teleporter would send its units there.
  void (*cursorCellMarker)(int32_t show, uint8_t direction) = nullptr;
};
void SetGameCursorHooks(const GameCursorHooks& hooks);
const GameCursorHooks& GetGameCursorHooks();
// The cursor kind for a pixel and the object there: -1 none; interface
// kinds have bit 31; 5 the drag box; else the placement's or the order's
// cursor (index in byte 0, 0x32 / 0x33 in byte 1 while orders are recorded
// or one building is selected). hasTarget and the point: the order's point.
int32_t GetCursorKind(int32_t x, int32_t y, uint32_t flags, CStoreable* object, int32_t* hasTarget,
                      CPosition* targetPoint);
int32_t GetInterfaceCursorKind(int32_t x, int32_t y, uint32_t flags);
// Once a frame: the kind at the pointer goes to the hook.
void UpdateGameCursor();
int32_t GetGameCursorKind();
int32_t GetGameCursorOrder();  // the default order of the last kind (0 none)
// A first-person camera view runs (the game control's view hooks).
int32_t IsFirstPersonActive();
// The panels show or hide after the switches or the first-person view changed.
void ApplyInterfaceVisibility();

// --- saves from the interface and the autosave ---
struct IngameSaveHooks {
  // The player options "AutoSave" and "AutoSaveMin" (null: off, 5).
  int32_t (*autoSaveOn)() = nullptr;
  int32_t (*autoSaveMinutes)() = nullptr;
  // Network games: the request to every machine, and the layer's
  // save-done flag once this machine wrote its save (not for a save that
  // failed: that one is reported as failed).
  void (*requestNetworkSave)(const CWString& title, int32_t kind) = nullptr;
  void (*networkSaveDone)() = nullptr;
};
void SetIngameSaveHooks(const IngameSaveHooks& hooks);
const IngameSaveHooks& GetIngameSaveHooks();
// The save page's save: written two ticks later, after the page closed and
// a frame was drawn. Nothing while a replay plays.
void RequestSaveFromInterface(const char* fileName, const CWString& title, int32_t replayFlag);
int32_t LoadGameFromInterface(const char* fileName, int32_t progress);
void QuickSaveFromInterface();
void AutoSaveFromInterface();
// The console's save under a title: in a network game a save request to
// every machine (the title must be a plain file name), else a new numbered
// save. 1 when written or requested.
int32_t SaveFromConsole(const CWString& title);
// kind: 0 save, 1 quick save, 2 autosave.
void RequestNetworkSave(const CWString& title, int32_t kind);
// A save request carried by the lock step, the sender's own included: kind
// 0 writes "<title>.sav" in the network save folder (refused unless the
// title is a plain file name), 1 and 2 the quick and auto rings.
void OnNetworkSaveRequest(int32_t playerIndex, const CWString& title, const GUID& guid, int32_t kind);
// After a fast-forward: the autosave clock moves by the skipped seconds, at
// most to the world's time. Returns ticks.
int32_t AddFastForwardTimeToAutosave(int32_t ticks);
// The program's fast-forward, which shortcut 496 runs for 1800 ticks outside
// network games; null: the shortcut does nothing.
void SetInterfaceFastForward(void (*start)(int32_t ticks));
// The pause key in a network game: a pause request to every machine (null:
// the key does nothing there).
void SetNetworkPauseRequest(int32_t (*request)());
// Shortcut 471: centres the camera on the local player's next unit that is
// alive on the map (counting on from the last one chosen).
void GoToNextUnit();
// Steps of IngameControlTick.
void RunDeferredSave();
void UpdateAutosave();
int32_t GetAutosaveClock();
int32_t IsAutosavePending();
// clockOnly: the active world changed (the clock restarts from its time).
void ResetInterfaceSaves(int32_t clockOnly);

// --- message-line state (saved with the interface) ---
struct IngameLineState {
  CWString levelText[5];
  int32_t levelTimer[5] = {};
  int32_t currentLevel = -1;
  CWString line2Text, line3Text;
  int32_t line2Timer = 0, line3Timer = 0;
};
IngameLineState GetIngameLineState();
void SetIngameLineState(const IngameLineState& state);

// --- camera-mode objects ---
// The unit the first-person view sits in (mode: its control mode) and the
// unit the camera follows; counted, null when none.
void SetFirstPersonUnit(CStoreable* unit, int32_t mode);
CStoreable* GetFirstPersonUnit();
int32_t GetFirstPersonMode();
void SetFollowedUnit(CStoreable* unit);
CStoreable* GetFollowedUnit();
void ReleaseInterfaceStateObjects();

// --- interface state in saved games ---
// The block of the save's in-game control row (docs/ingame-controller.md).
// Loading reads the whole block before it changes anything; 0 when it is
// damaged. missionStart: the save starts a mission (switches on, lines
// empty, no first-person unit).
void SaveInterfaceState(CObjectStream* stream);
int32_t LoadInterfaceState(CObjectStream* stream, int32_t missionStart);
void SavePanelState(CObjectStream* stream);
int32_t LoadPanelState(CObjectStream* stream);
// The panel block's references a load keeps (counted; the building
// placement's and the build panel's are read and dropped). ClearPanelState
// releases them and empties the lists.
struct IngamePanelState {
  CStoreable* sharedObject = nullptr;
  std::vector<CStoreable*> agentsFirst, agentsSecond;
  std::vector<CStoreable*> upgradeEntries;
  CStoreable* popUpObject = nullptr;
};
const IngamePanelState& GetLoadedPanelState();
void ClearPanelState();
// A block loaded while no interface exists is kept for the interface the
// loaded game creates: 1 once, and only from the loaded tick on; then the
// loaded panels are applied over the default ones.
int32_t TakeLoadedInterfaceState();
void ApplyLoadedPanels();
// Gives the loaded panel references to the live panels (nothing during
// replay playback); the block keeps them until ClearPanelState.
void RestoreLoadedPanelState();

// --- question objects ---
// The agent a release question names and the building a sell question
// names while the question is open; counted, null when none.
void SetReleaseAgentObject(CStoreable* agent);
CStoreable* GetReleaseAgentObject();
void SetSellBuildingObject(CStoreable* building);
CStoreable* GetSellBuildingObject();
void ReleaseQuestionObjects();
// Makes the block the save's in-game control row.
void InstallInterfaceStateBlock();

// --- hover label ---
// Step of IngameControlTick: after the pointer rested on an object for a
// third of a second a label shows its name and description; it follows the
// object's texts while the pointer stays within 15 scaled pixels.
void UpdateHoverLabel();
void ShowHoverLabel();
void RefreshHoverLabel();
void RemoveHoverLabel();
// Buildings with a race, units, resources, artefacts and mines.
int32_t HasHoverLabel(CStoreable* object);
void GetHoverTexts(CStoreable* object, CWString* name, CWString* description);
CTextLabel* GetHoverLabel();
CStoreable* GetHoverObject();
